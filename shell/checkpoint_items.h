// The checkpoint item kinds beyond node trees and a document's modified state that belong
// to the framework: each saves one piece of program state just before a command changes
// it and puts it back on undo (windows, bars, whole documents, the preview/program swap),
// and the shared forms the kinds of the floors above build on. A floor above keeps its
// own kinds beside its state and registers them (shell/checkpoint.h): the title model's,
// the motion engine's, the sequence's and the style's are such.
//
// Windows and documents by selector are reached through WINDOW_UNDO_STATE, whose default
// answers through the document manager; the desktop installs its own. Every record
// function does nothing unless an undo step is recording.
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

// The installed interface (the default when none is installed); the setter returns the
// previous one. Not owned.
WINDOW_UNDO_STATE& window_undo_state();
WINDOW_UNDO_STATE* set_window_undo_state(WINDOW_UNDO_STATE* state);

// Shared by the item kinds of every floor. The one object of an image, read back; null
// when the image is empty (archive errors pass on).
KOBJ* checkpoint_image_object(CHECKPOINT_IMAGE& image, const SERIAL_CLASS* expected);
// Runs a restore that reads objects from an image: a damaged image is reported (against
// the document when one is given, else in the log) and changes nothing.
void checkpoint_guarded_restore(DIVUD_DOC* document, const std::function<void()>& restore);
// Opens a whole save of the document in the recording step: false when nothing records,
// or the document was saved whole in this step already. Else the step's pending node
// records become their own item first, the document's modified item is recorded, and
// true is returned: the caller stores the document.
bool checkpoint_begin_whole_save(DIVUD_DOC* document);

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
void record_swap_checkpoint();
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

// Records a new item of a value kind holding what read returns; read runs only while a
// step records.
template <class ITEM, class READ>
void checkpoint_record_value(READ&& read)
{
    checkpoint_record<ITEM>([&](ITEM& item) { item.value = read(); });
}

// Shared form of the kinds that hold objects in a memory image, after fields of their own.
class IMAGE_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
public:
    explicit IMAGE_CHECKPOINT_ITEM(KCLASS* record);
    ~IMAGE_CHECKPOINT_ITEM() override;
    void Snapshot() override;
    // The kind's fields (SerializeFields), then the image.
    void Serialize(ARCHIVE& archive) final;

    CHECKPOINT_IMAGE image;

protected:
    // The fields the kind writes before the image; none by default.
    virtual void SerializeFields(ARCHIVE& archive);

    // Reads the image's one object back and hands it to put (null for a null reference):
    // nothing without the document or with an empty image. An image that does not hold an
    // OBJECT, or is damaged, is reported against the document and put is not called.
    template <class OBJECT, class DOCUMENT, class PUT>
    void RestoreObject(DOCUMENT* document, PUT&& put)
    {
        if (!document || image.IsEmpty())
            return;
        checkpoint_guarded_restore(document, [&] {
            KPTR<KOBJ> object(checkpoint_image_object(image, OBJECT::StaticSerialClass()));
            put(dynamic_cast<OBJECT*>(object.get()));
        });
    }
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
class DOC_IMAGE_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
public:
    explicit DOC_IMAGE_CHECKPOINT_ITEM(KCLASS* record);
    // Writes the whole document into the image; the selector follows the document.
    void StoreDocument(DIVUD_DOC* document);

    int32_t selector = -1;

protected:
    void SerializeFields(ARCHIVE& archive) override;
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
