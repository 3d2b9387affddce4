/*
 * Records and undoes changes at the level of windows and whole documents: the active view, a
 * closed or opened document, a document's full contents, the preview/program swap and the bars.
 * The record functions fill an item and hand it to the open undo step. On undo the item's Restore
 * acts through the interface window_undo_state() returns, either an installed one or a default
 * without windows. Items name documents by numbers, not pointers, so the document is looked up or
 * created again when the item is restored. A whole-document save goes through
 * checkpoint_begin_whole_save first, which limits it to one per step and puts older records in
 * order.
 */
#include "shell/checkpoint_items.h"

#include "core/errors.h"
#include "core/knode.h"
#include "core/log_file.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "shell/shell_registrations.h"

#include <exception>
#include <memory>

IMPLEMENT_KCLASS(ACTIVE_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp6")
IMPLEMENT_KCLASS(CLOSED_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck13")
IMPLEMENT_KCLASS(DOC_TO_CLOSE_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck11")
IMPLEMENT_KCLASS(SAVED_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp7")
IMPLEMENT_KCLASS(SWAP_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck18")
IMPLEMENT_KCLASS(TOOLBAR_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck15")

namespace
{
const char text_failed_to_load_checkpoint[] = "Failed to load checkpoint";

// ---------------------------------------------------------------------------------------
// The installed window interface

WINDOW_UNDO_STATE g_default_window;
// Null selects g_default_window. The pointer is not owned here, so whoever installs a state must
// keep it alive while it is installed.
WINDOW_UNDO_STATE* g_window = nullptr;

// Changes to the tree document's nodes recorded so far in the step form their own item
// before the whole document is saved. Otherwise the pending node item would only join the
// step at commit, be restored first and then be overwritten by the older whole image.
void flush_node_records(const DIVUD_DOC* document)
{
    UNDOER* undoer = get_undoer();
    // Pending node records follow the tree document, so for any other document there is nothing to
    // flush.
    if (!undoer || !document || document != node_undo_model().TreeDocument())
        return;
    undoer->FlushRemovedNodes();
    undoer->FlushChangedNodes();
}


// The error may be null. Without a document to report through, the message goes to the log
// instead.
void report_restore_failure(DIVUD_DOC* document, const std::exception* error)
{
    if (document)
        document->ReportSaveLoadException(document->GetPathName(), error, false,
                                          QString::fromLatin1(text_failed_to_load_checkpoint));
    else
        log_line(QString::fromLatin1(text_failed_to_load_checkpoint) +
                  (error ? QStringLiteral(": ") + QString::fromLocal8Bit(error->what()) : QString()));
}

// Rewinds first, so the same image can be read more than once. SerializeExtra goes on from where
// Serialize stopped in the same archive, so their order is fixed. Read errors pass to the caller.
void read_document(CHECKPOINT_IMAGE& image, DIVUD_DOC& target)
{
    MEMFILE& file = image.File();
    file.Seek(0);
    ARCHIVE archive(&file, ARCHIVE::load, &target);
    target.Serialize(archive);
    target.SerializeExtra(archive);
}
} // namespace

// An empty image gives null, not an error. The object returned is on the thread's temporary list,
// so the caller must take hold of it to keep it. The cast relies on expected naming a class
// derived from KOBJ.
KOBJ* checkpoint_image_object(CHECKPOINT_IMAGE& image, const SERIAL_CLASS* expected)
{
    if (image.IsEmpty())
        return nullptr;
    std::vector<SERIAL_OBJECT*> objects = image.LoadObjects(1, expected);
    return objects.empty() ? nullptr : static_cast<KOBJ*>(objects.front());
}

// Turns a std::exception into a report so that the caller carries on. Whatever restore had changed
// before it threw stays changed, and other exception types pass through.
void checkpoint_guarded_restore(DIVUD_DOC* document, const std::function<void()>& restore)
{
    try {
        restore();
    } catch (const std::exception& error) {
        report_restore_failure(document, &error);
    }
}

// True tells the caller to store the document's image now, before changing it. Asking also sets
// the mark, so a second call in the same step returns false. Steps restore newest first: the image
// recorded after this call goes back first, then the modified flag and path, then the node records
// flushed here, which thus meet the tree they were taken from.
bool checkpoint_begin_whole_save(DIVUD_DOC* document)
{
    if (!document || !checkpoint_recording_on())
        return false;
    UNDOER* undoer = get_undoer();
    if (!undoer || undoer->MarkSaved(document))
        return false;
    flush_node_records(document);
    record_doc_modified_checkpoint(document);
    return true;
}

// ---------------------------------------------------------------------------------------
// The default window interface: the document manager's documents, no windows

WINDOW_UNDO_STATE::~WINDOW_UNDO_STATE() = default;

DIVUD_DOC* WINDOW_UNDO_STATE::FindDocument(int selector)
{
    // The output documents are the channel controller's; asked without creating one.
    if (selector == select_preview || selector == select_program || selector == select_render) {
        const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
        return hooks.output_document ? hooks.output_document(selector, false) : nullptr;
    }
    // create_never keeps a lookup during undo from opening a document. A caller must expect null.
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetDocument(selector, create_never) : nullptr;
}

void WINDOW_UNDO_STATE::ViewShow(int, int, int, int, int) {}
void WINDOW_UNDO_STATE::ViewHide(int, int, int, int) {}
void WINDOW_UNDO_STATE::FileClose(int, int, int, int) {}

DIVUD_DOC* WINDOW_UNDO_STATE::NewDocument(int kind, int position, int channel, bool visible)
{
    return new_document_of_kind(kind, position, channel, visible);
}

// Returning false makes record_closed_doc_checkpoint record nothing while the default interface is
// in use.
bool WINDOW_UNDO_STATE::FramePlacement(DIVUD_DOC*, WINDOW_PLACEMENT*) { return false; }
void WINDOW_UNDO_STATE::SetFramePlacement(DIVUD_DOC*, const WINDOW_PLACEMENT&) {}
namespace
{
// While this is null, undoing a swap through the default interface does nothing.
void (*g_preview_program_swap)() = nullptr;
} // namespace

void set_preview_program_swap(void (*swap)())
{
    g_preview_program_swap = swap;
}

void WINDOW_UNDO_STATE::SwapPreviewProgram()
{
    if (g_preview_program_swap)
        g_preview_program_swap();
}

WINDOW_UNDO_STATE& window_undo_state() { return g_window ? *g_window : g_default_window; }

// Returns what was installed before, possibly null, so that a caller can put it back. Passing null
// returns to the default interface.
WINDOW_UNDO_STATE* set_window_undo_state(WINDOW_UNDO_STATE* state)
{
    WINDOW_UNDO_STATE* previous = g_window;
    g_window = state;
    return previous;
}

// ---------------------------------------------------------------------------------------
// Shared forms

void WINDOW_PLACEMENT::Serialize(ARCHIVE& archive)
{
    // Storing and loading walk these same two lists, so their order is the stored format: three
    // unsigned fields, then eight signed ones, 11 x 4 = 44 bytes. Reordering an entry would
    // misread steps already stored.
    uint32_t* unsigned_fields[] = {&length, &flags, &show_command};
    int32_t* signed_fields[] = {&min_x, &min_y, &max_x, &max_y, &left, &top, &right, &bottom};
    if (archive.IsStoring()) {
        for (uint32_t* field : unsigned_fields)
            archive.WriteU32(*field);
        for (int32_t* field : signed_fields)
            archive.WriteI32(*field);
        return;
    }
    // Asks for the whole block before the first field is overwritten.
    archive.Require(byte_size);
    for (uint32_t* field : unsigned_fields)
        *field = archive.ReadU32();
    for (int32_t* field : signed_fields)
        *field = archive.ReadI32();
}

void VALUE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, value);
}

IMAGE_CHECKPOINT_ITEM::IMAGE_CHECKPOINT_ITEM(KCLASS* record) : CHECKPOINT_ITEM(record) {}
IMAGE_CHECKPOINT_ITEM::~IMAGE_CHECKPOINT_ITEM() = default;

void IMAGE_CHECKPOINT_ITEM::Snapshot()
{
    image.Compact();
}

// The kind's own fields come before the image in both directions. A derived kind adds fields by
// overriding SerializeFields, which keeps this order.
void IMAGE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    SerializeFields(archive);
    image.Serialize(archive);
}

void IMAGE_CHECKPOINT_ITEM::SerializeFields(ARCHIVE&) {}

DOC_IMAGE_CHECKPOINT_ITEM::DOC_IMAGE_CHECKPOINT_ITEM(KCLASS* record) : IMAGE_CHECKPOINT_ITEM(record) {}

void DOC_IMAGE_CHECKPOINT_ITEM::SerializeFields(ARCHIVE& archive)
{
    checkpoint_fields(archive, selector);
}

void DOC_IMAGE_CHECKPOINT_ITEM::StoreDocument(DIVUD_DOC* document)
{
    selector = document->GetDisplayKind();
    MEMFILE& file = image.File();
    // Empties the file before writing, since a shorter image would otherwise leave the tail of the
    // old one: 500 bytes written over 800 would keep 300 stale bytes.
    file.SetLength(0);
    file.Seek(0);
    document->StoreToFile(file);
}

// Returns false for an empty image, without a report, and for a failed read, with one. The image
// is read twice: into a trial document, then into the live one.
bool DOC_IMAGE_CHECKPOINT_ITEM::LoadDocument(DIVUD_DOC* document)
{
    if (image.IsEmpty())
        return false;
    try {
        // Read into a fresh document first: only an image that reads whole replaces the
        // document's contents.
        std::unique_ptr<DIVUD_DOC> trial(dynamic_cast<DIVUD_DOC*>(document->GetSerialClass()->CreateObject()));
        if (trial) {
            // The trial gets the live document's template, kind, channel and number before it
            // reads, so both reads start from the same settings.
            trial->SetDocTemplate(document->GetDocTemplate());
            trial->SetKind(document->GetKind());
            trial->SetChannelIndex(document->GetChannel());
            trial->SetChannel(document->GetNumber());
            read_document(image, *trial);
        }
        // From here the old contents are gone. An exception from the trial read skips this line
        // and leaves them in place.
        document->DeleteContents();
        read_document(image, *document);
    } catch (const std::exception& error) {
        report_restore_failure(document, &error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Windows and documents

ACTIVE_DOC_CHECKPOINT_ITEM::ACTIVE_DOC_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_ACTIVE_DOC_CHECKPOINT_ITEM) {}

void ACTIVE_DOC_CHECKPOINT_ITEM::Fill(const DIVUD_DOC* document)
{
    kind = document->GetKind();
    number = document->GetNumber();
    channel = document->GetChannel();
}

void ACTIVE_DOC_CHECKPOINT_ITEM::Restore()
{
    window_undo_state().ViewShow(kind, number, channel, 0, 1);
}

void ACTIVE_DOC_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, kind, number, channel);
}

void record_active_doc_checkpoint(DIVUD_DOC* document)
{
    // The null test stays outside because the fill dereferences the document. The fill runs before
    // checkpoint_record returns, so capturing by reference is enough.
    if (document)
        checkpoint_record<ACTIVE_DOC_CHECKPOINT_ITEM>([&](ACTIVE_DOC_CHECKPOINT_ITEM& item) { item.Fill(document); });
}

CLOSED_DOC_CHECKPOINT_ITEM::CLOSED_DOC_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_CLOSED_DOC_CHECKPOINT_ITEM) {}

// Creates a visible document in the old place and gives its frame the saved placement. The item
// holds no contents, so it brings none back.
void CLOSED_DOC_CHECKPOINT_ITEM::Restore()
{
    WINDOW_UNDO_STATE& windows = window_undo_state();
    DIVUD_DOC* document = windows.NewDocument(kind, number, channel, true);
    if (document)
        windows.SetFramePlacement(document, placement);
}

void CLOSED_DOC_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, kind, number, channel);
    placement.Serialize(archive);
}

// The number comes from the caller, not from the document, and undo passes it on as the new
// document's position. Without a frame placement nothing is recorded.
void record_closed_doc_checkpoint(DIVUD_DOC* document, int number)
{
    if (!document || !checkpoint_recording_on())
        return;
    WINDOW_PLACEMENT placement;
    if (!window_undo_state().FramePlacement(document, &placement))
        return;
    KPTR<CLOSED_DOC_CHECKPOINT_ITEM> item(new CLOSED_DOC_CHECKPOINT_ITEM);
    item->kind = document->GetKind();
    item->number = number;
    item->channel = document->GetChannel();
    item->placement = placement;
    // Set here whatever FramePlacement filled in, because Windows expects a placement's length
    // field to hold the structure's size.
    item->placement.length = WINDOW_PLACEMENT::byte_size;
    checkpoint_item_record(item.get());
}

DOC_TO_CLOSE_CHECKPOINT_ITEM::DOC_TO_CLOSE_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_DOC_TO_CLOSE_CHECKPOINT_ITEM) {}

void DOC_TO_CLOSE_CHECKPOINT_ITEM::Restore()
{
    window_undo_state().FileClose(kind, number, 2, 0);
}

void DOC_TO_CLOSE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, kind, number);
}

void record_doc_to_close_checkpoint(DIVUD_DOC* document)
{
    if (!document)
        return;
    checkpoint_record<DOC_TO_CLOSE_CHECKPOINT_ITEM>([&](DOC_TO_CLOSE_CHECKPOINT_ITEM& item) {
        item.kind = document->GetKind();
        item.number = document->GetNumber();
    });
}

SAVED_DOC_CHECKPOINT_ITEM::SAVED_DOC_CHECKPOINT_ITEM() : DOC_IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_DOC_CHECKPOINT_ITEM) {}

// If the document is not found or its image does not load, the title and change level are left
// alone.
void SAVED_DOC_CHECKPOINT_ITEM::Restore()
{
    DIVUD_DOC* document = window_undo_state().FindDocument(selector);
    if (!document || !LoadDocument(document))
        return;
    document->UpdateTitle();
    document->SetChangeLevel(3);
}

// Call before the document changes, as the image is taken at once. Later calls in the same step do
// nothing, so the earliest state is the one kept.
void record_saved_doc_checkpoint(DIVUD_DOC* document)
{
    if (!checkpoint_begin_whole_save(document))
        return;
    KPTR<SAVED_DOC_CHECKPOINT_ITEM> item(new SAVED_DOC_CHECKPOINT_ITEM);
    item->StoreDocument(document);
    checkpoint_item_record(item.get());
}

// ---------------------------------------------------------------------------------------
// Preview and program, bars

SWAP_CHECKPOINT_ITEM::SWAP_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_SWAP_CHECKPOINT_ITEM) {}

// A swap is its own inverse, so the item stores no state and undo just swaps again.
void SWAP_CHECKPOINT_ITEM::Restore()
{
    window_undo_state().SwapPreviewProgram();
}

void record_swap_checkpoint()
{
    checkpoint_record<SWAP_CHECKPOINT_ITEM>();
}

TOOLBAR_CHECKPOINT_ITEM::TOOLBAR_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_TOOLBAR_CHECKPOINT_ITEM) {}

void TOOLBAR_CHECKPOINT_ITEM::Restore()
{
    // The recorded value is inverted: 0 shows the bar and 1 hides it. The caller therefore passes
    // the state the command brings about, not the one before it.
    if (shown == 0)
        window_undo_state().ViewShow(kind, 0, 2, 0, 0);
    else
        window_undo_state().ViewHide(kind, 0, 2, 0);
}

void TOOLBAR_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, kind, shown);
}

void record_toolbar_checkpoint(int kind, int shown)
{
    checkpoint_record<TOOLBAR_CHECKPOINT_ITEM>([&](TOOLBAR_CHECKPOINT_ITEM& item) {
        item.kind = kind;
        // Any nonzero value is stored as 1, so a call with 5 stores 1 and undo hides the bar.
        item.shown = shown ? 1 : 0;
    });
}

// Must run before a stored step is read back, so that its items can be recreated from their codes.
// A new kind here needs its IMPLEMENT_KCLASS line above and a call in this list.
void register_checkpoint_items_classes()
{
    register_class_ACTIVE_DOC_CHECKPOINT_ITEM();
    register_class_CLOSED_DOC_CHECKPOINT_ITEM();
    register_class_DOC_TO_CLOSE_CHECKPOINT_ITEM();
    register_class_SAVED_DOC_CHECKPOINT_ITEM();
    register_class_SWAP_CHECKPOINT_ITEM();
    register_class_TOOLBAR_CHECKPOINT_ITEM();
}
