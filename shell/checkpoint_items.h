// The checkpoint item kinds beyond node trees and a document's modified state: each saves
// one piece of program state just before a command changes it and puts it back on undo
// (windows, whole documents, the title document's selection, cursor, data, layers and
// background, tab lists), and the shared forms the kinds of the floors above build on. A
// floor above keeps its own kinds beside its state and registers them (shell/checkpoint.h):
// the motion engine's, the sequence's and the style's are such.
//
// The state of the kinds here belongs to other subsystems, so every item reaches it
// through a small owner interface below (TITLE_UNDO_STATE, WINDOW_UNDO_STATE). Each has a default that answers as if the
// owner were not there (no document, nothing to set); the owner installs its own when it
// exists. Every record function does nothing unless an undo step is recording.
//
// Item fields are written without a schema word, 4 bytes each unless stated; memory
// images (CHECKPOINT_IMAGE) as their length and bytes.
#pragma once

#include "core/geometry.h"
#include "shell/checkpoint.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class ARCHIVE;
class DIVUD_DOC;
class KNODE;
class KOBJ;
struct SERIAL_CLASS;

// ---------------------------------------------------------------------------------------
// Owner interfaces

// The title document's state that undo puts back (title model). Selection and cursor
// work on the tree of node_undo_model(): by default a node's selected mark is the KOBJ
// flag bit, never set on the ROOT, and the current node is the one of knode_hooks().
class TITLE_UNDO_STATE {
public:
    virtual ~TITLE_UNDO_STATE();

    // Whether a document is a title document (default: its kind is the graphic kind).
    virtual bool IsTitleDocument(const DIVUD_DOC* document);

    // Selection: the extend-selection flag, the selected mark of one node, and the
    // recount that follows a restore.
    virtual uint32_t ExtendFlag(DIVUD_DOC* document);
    virtual void SetExtendFlag(DIVUD_DOC* document, uint32_t flag);
    virtual bool IsSelected(const KNODE* node);
    virtual void SetSelect(KNODE* node, bool selected);
    virtual void RecountSelection(DIVUD_DOC* document);
    // How many nodes are selected, as the document counts them; -1 when it keeps no count
    // (the default), and the tree is searched.
    virtual int SelectedCount(DIVUD_DOC* document);

    // Text cursor: the current node and, for a letter, its field's click offset.
    virtual KNODE* CurrentNode(DIVUD_DOC* document);
    virtual void SetCurrentNode(DIVUD_DOC* document, KNODE* node);
    virtual DPOINT CursorOffset(KNODE* letter);
    virtual void SetCursorOffset(KNODE* letter, const DPOINT& offset);

    // Graphic-level data. The setters are the title document's own, in the order a
    // restore calls them.
    virtual uint32_t InsertMode(DIVUD_DOC* document);
    virtual uint32_t HorizontalScroll(DIVUD_DOC* document);
    virtual uint32_t VerticalScroll(DIVUD_DOC* document);
    virtual QString AssociatedClip(DIVUD_DOC* document);
    virtual QString AssociatedEffect(DIVUD_DOC* document);
    virtual void SetInsertMode(DIVUD_DOC* document, uint32_t mode);
    virtual void SetHorizontalScroll(DIVUD_DOC* document, uint32_t flag);
    virtual void SetVerticalScroll(DIVUD_DOC* document, uint32_t flag);
    virtual void SetAssociatedClip(DIVUD_DOC* document, const QString& name);
    virtual void SetAssociatedEffect(DIVUD_DOC* document, const QString& name);

    // Background: the shader (not counted for the caller) and its hide flag.
    virtual const SERIAL_CLASS* ShaderClass();
    virtual KOBJ* BackgroundShader(DIVUD_DOC* document);
    virtual bool IsBackgroundHidden(DIVUD_DOC* document);
    virtual void SetBackgroundHidden(DIVUD_DOC* document, bool hidden);
    // Sets both together, as the title document's background setter does.
    virtual void SetBackgroundShader(DIVUD_DOC* document, KOBJ* shader, bool hidden);

    // Tab lists: the shared default list and the current field's setter (which records
    // undo for the field itself and marks it changed).
    virtual const SERIAL_CLASS* TabListClass();
    virtual KOBJ* DefaultTabList();
    virtual void SetCurrentFieldTabList(DIVUD_DOC* document, KOBJ* tablist);
};

// The platform's window-placement record as undo keeps it: 44 bytes, the length field
// first (always 44), then flags, show state, minimised and maximised positions and the
// normal rectangle.
struct WINDOW_PLACEMENT {
    static constexpr uint32_t byte_size = 44;

    uint32_t length = byte_size;
    uint32_t flags = 0;
    uint32_t show_command = 0;
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t max_x = 0;
    int32_t max_y = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const WINDOW_PLACEMENT& other) const = default;
    void Serialize(ARCHIVE& archive);
};

// Windows, bars, documents by selector and the preview/program swap (desktop manager,
// document manager, file commands, channel controller).
class WINDOW_UNDO_STATE {
public:
    virtual ~WINDOW_UNDO_STATE();

    // A document by its display selector, never created (default: the document manager's
    // current document of that kind).
    virtual DIVUD_DOC* FindDocument(int selector);
    // view_show (kind, number, channel, all, activate) and view_hide (kind, number,
    // channel, all).
    virtual void ViewShow(int kind, int number, int channel, int all, int activate);
    virtual void ViewHide(int kind, int number, int channel, int all);
    // file_close (kind, number, channel, all).
    virtual void FileClose(int kind, int number, int channel, int all);
    // A new document of the kind (default: new_document_of_kind).
    virtual DIVUD_DOC* NewDocument(int kind, int position, int channel, bool visible);
    // The placement of the document's frame; false when it has no frame.
    virtual bool FramePlacement(DIVUD_DOC* document, WINDOW_PLACEMENT* placement);
    virtual void SetFramePlacement(DIVUD_DOC* document, const WINDOW_PLACEMENT& placement);
    // Default: the channel controller swaps preview and program again (through the swap
    // the video layer puts in with set_preview_program_swap).
    virtual void SwapPreviewProgram();
};
// The channel controller's preview/program swap, which the default window state runs; the
// video layer above puts it here as it is linked. Unset: nothing is swapped.
void set_preview_program_swap(void (*swap)());

// The installed interfaces (defaults when none is installed); setters return the
// previous one. Not owned.
TITLE_UNDO_STATE& title_undo_state();
TITLE_UNDO_STATE* set_title_undo_state(TITLE_UNDO_STATE* state);
WINDOW_UNDO_STATE& window_undo_state();
WINDOW_UNDO_STATE* set_window_undo_state(WINDOW_UNDO_STATE* state);

// Shared by the item kinds of every floor. The one object of an image, read back; null
// when the image is empty (archive errors pass on).
KOBJ* checkpoint_image_object(CHECKPOINT_IMAGE& image, const SERIAL_CLASS* expected);
// Runs a restore that reads objects from an image: a damaged image is reported (against
// the document when one is given, else in the log) and changes nothing.
void checkpoint_guarded_restore(DIVUD_DOC* document, const std::function<void()>& restore);

// View hint of a restored selection.
inline constexpr int HINT_SELECTION_RESTORED = 9275;

// ---------------------------------------------------------------------------------------
// Record functions: each does nothing unless an undo step is recording. Those that save a
// whole document record its modified item first and save it at most once per step.

// A window made active as an undoable step (or by the preview/program swap).
void record_active_doc_checkpoint(DIVUD_DOC* document);
// A document being closed; number as it was before the document left the manager.
// Only a document with a frame is recorded.
void record_closed_doc_checkpoint(DIVUD_DOC* document, int number);
// A document just made: undo closes its window.
void record_doc_to_close_checkpoint(DIVUD_DOC* document);
void record_saved_doc_checkpoint(DIVUD_DOC* document);
void record_kgen_data_checkpoint();
void record_saved_layers_checkpoint(DIVUD_DOC* document);
// The current title document's selection and text cursor.
void record_selected_checkpoint();
void record_cursor_checkpoint();
// Both, in that order, from one walk of the tree.
void record_selected_and_cursor_checkpoints();
void record_background_shader_checkpoint(DIVUD_DOC* document);
void record_swap_checkpoint();
// A tab list; null takes the shared default one.
void record_tablist_checkpoint(KOBJ* tablist = nullptr);
// A bar shown (shown 1) or hidden (0) by the step.
void record_toolbar_checkpoint(int kind, int shown);

// ---------------------------------------------------------------------------------------
// The item kinds

class ACTIVE_DOC_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(ACTIVE_DOC_CHECKPOINT_ITEM)

public:
    ACTIVE_DOC_CHECKPOINT_ITEM();
    void Fill(const DIVUD_DOC* document);
    // Shows and activates that window again.
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t kind = 0;
    int32_t number = 0;
    int32_t channel = 0;
};

class CLOSED_DOC_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(CLOSED_DOC_CHECKPOINT_ITEM)

public:
    CLOSED_DOC_CHECKPOINT_ITEM();
    // Makes a document of the kind again at the old number and channel, visible, and
    // gives its frame the old placement.
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t kind = 0;
    int32_t number = 0;
    int32_t channel = 0;
    WINDOW_PLACEMENT placement;
};

// Shared form of the kinds that hold one 32-bit value.
class VALUE_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
public:
    explicit VALUE_CHECKPOINT_ITEM(KCLASS* record) : CHECKPOINT_ITEM(record) {}
    void Serialize(ARCHIVE& archive) override;

    int32_t value = 0;
};

class DOC_TO_CLOSE_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(DOC_TO_CLOSE_CHECKPOINT_ITEM)

public:
    DOC_TO_CLOSE_CHECKPOINT_ITEM();
    // Closes the matching document windows.
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t kind = 0;
    int32_t number = 0;
};

// Shared form of the kinds that hold a document selector and a memory image of it.
class DOC_IMAGE_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
public:
    explicit DOC_IMAGE_CHECKPOINT_ITEM(KCLASS* record);
    ~DOC_IMAGE_CHECKPOINT_ITEM() override;
    void Snapshot() override;
    void Serialize(ARCHIVE& archive) override;
    // Writes the whole document into the image; the selector follows the document.
    void StoreDocument(DIVUD_DOC* document);

    int32_t selector = -1;
    CHECKPOINT_IMAGE image;

protected:
    // Reads the document back from the image. The image is tried on a fresh document of
    // the same class first, so a damaged image leaves the document as it was (reported);
    // true when the document was read.
    bool LoadDocument(DIVUD_DOC* document);
};

// A whole document, saved before a change to it.
class SAVED_DOC_CHECKPOINT_ITEM : public DOC_IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_DOC_CHECKPOINT_ITEM)

public:
    SAVED_DOC_CHECKPOINT_ITEM();
    void Restore() override;
};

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
    void Fill(DIVUD_DOC* document);
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    uint32_t insert_mode = 0;
    uint32_t horizontal_scroll = 0;
    uint32_t vertical_scroll = 0;
    QString associated_clip;
    QString associated_effect;
};

// Shared form of the kinds that hold objects in a memory image alone.
class IMAGE_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
public:
    explicit IMAGE_CHECKPOINT_ITEM(KCLASS* record);
    ~IMAGE_CHECKPOINT_ITEM() override;
    void Snapshot() override;
    void Serialize(ARCHIVE& archive) override;

    CHECKPOINT_IMAGE image;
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

class SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM)

public:
    SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM();
    ~SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM() override;
    void Snapshot() override;
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t selector = -1;
    uint32_t hidden = 0;
    CHECKPOINT_IMAGE image;
};

class SWAP_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(SWAP_CHECKPOINT_ITEM)

public:
    SWAP_CHECKPOINT_ITEM();
    void Restore() override;
};

class TOOLBAR_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(TOOLBAR_CHECKPOINT_ITEM)

public:
    TOOLBAR_CHECKPOINT_ITEM();
    // Hides a bar the step showed; shows one it hid.
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t kind = -1;
    uint32_t shown = 0;
};

// The text cursor: the current node's tree index and, for a letter, the click offset.
// Filled by Snapshot.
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
