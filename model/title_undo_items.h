// The undo items of the title document: its graphic-level data (insert mode, scroll flags,
// associated clip and effect), its selection and text cursor, the tab list given to its
// current field, its layers saved whole and its background shader. Each saves its piece
// just before a command changes it and puts it back on undo. The selection, the cursor,
// the data and the tab list belong to the title document node undo works on
// (node_undo_model()); the layers and the background name their document by its display
// selector. The kinds register with the undo framework through register_title_undo_items,
// which the title model's install calls.
#pragma once

#include "core/geometry.h"
#include "klang/remote_mark.h"
#include "shell/checkpoint_items.h"

#include <QString>
#include <cstdint>
#include <memory>

class KGEN_DOC;
class TABLIST;

// The title document's layers: the document saved with its background hidden; a restore
// leaves the background that is current at the time of the undo.
class SAVED_LAYERS_CHECKPOINT_ITEM : public DOC_IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_LAYERS_CHECKPOINT_ITEM)

public:
    SAVED_LAYERS_CHECKPOINT_ITEM();
    void Restore() override;
};

class KGEN_DATA_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(KGEN_DATA_CHECKPOINT_ITEM)

public:
    KGEN_DATA_CHECKPOINT_ITEM();
    void Fill(const KGEN_DOC& document);
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    uint32_t insert_mode = 0;
    uint32_t horizontal_scroll = 0;
    uint32_t vertical_scroll = 0;
    QString associated_clip;
    QString associated_effect;
    // Who gave the names, put back with them.
    REMOTE_MARK associated_clip_mark;
    REMOTE_MARK associated_effect_mark;
};

// A TABLIST, given back to the current title document's current field.
class TABLIST_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(TABLIST_CHECKPOINT_ITEM)

public:
    TABLIST_CHECKPOINT_ITEM();
    void Restore() override;
};

// The current title document's selection: the pre-order indexes of the selected nodes
// and the extend-selection flag. Filled by Snapshot.
class SELECTED_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(SELECTED_CHECKPOINT_ITEM)

public:
    SELECTED_CHECKPOINT_ITEM();
    ~SELECTED_CHECKPOINT_ITEM() override;
    void Snapshot() override;
    void Restore() override;
    // The extend flag, then the index list (u32 count and values).
    void Serialize(ARCHIVE& archive) override;

    uint32_t extend_flag = 0;
    std::unique_ptr<UINT_ARRAY> indexes;
};

// The background shader of the document of a display selector and its hidden flag.
class SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM)

public:
    SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM();
    void Restore() override;

    int32_t selector = -1;
    uint32_t hidden = 0;

protected:
    // The selector, then the flag (before the image).
    void SerializeFields(ARCHIVE& archive) override;
};

// The text cursor: the current node's tree index and, for a letter, its field's click
// offset. Filled by Snapshot.
class CURSOR_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(CURSOR_CHECKPOINT_ITEM)

public:
    CURSOR_CHECKPOINT_ITEM();
    void Snapshot() override;
    void Restore() override;
    // The node index, then the offset as two doubles (x, y).
    void Serialize(ARCHIVE& archive) override;

    uint32_t node = 0;
    DPOINT offset;
};

// Record functions: each does nothing unless an undo step is recording. The layers are a
// whole save of the document: its modified item first, at most once per step.
void record_kgen_data_checkpoint();
void record_saved_layers_checkpoint(KGEN_DOC* document);
// The current title document's selection and text cursor.
void record_selected_checkpoint();
void record_cursor_checkpoint();
// Both, in that order, from one walk of the tree.
void record_selected_and_cursor_checkpoints();
// Once per step and document, after the document's modified item; node records of the
// same step go on.
void record_background_shader_checkpoint(KGEN_DOC* document);
// A tab list; null takes the shared default one.
void record_tablist_checkpoint(TABLIST* tablist = nullptr);

// Registers the kinds with the undo framework (again is nothing).
void register_title_undo_items();
