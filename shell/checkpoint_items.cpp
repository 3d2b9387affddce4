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

#include <exception>
#include <memory>

IMPLEMENT_KCLASS(ACTIVE_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp6")
IMPLEMENT_KCLASS(CLOSED_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck13")
IMPLEMENT_KCLASS(DOC_TO_CLOSE_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck11")
IMPLEMENT_KCLASS(SAVED_DOC_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp7")
IMPLEMENT_KCLASS(KGEN_DATA_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck14")
IMPLEMENT_KCLASS(SAVED_LAYERS_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck17")
IMPLEMENT_KCLASS(SELECTED_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp2")
IMPLEMENT_KCLASS(SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck10")
IMPLEMENT_KCLASS(SWAP_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck18")
IMPLEMENT_KCLASS(TABLIST_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck16")
IMPLEMENT_KCLASS(TOOLBAR_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ck15")
IMPLEMENT_KCLASS(CURSOR_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp1")

namespace
{
const char text_failed_to_load_checkpoint[] = "Failed to load checkpoint";

// ---------------------------------------------------------------------------------------
// Installed owner interfaces

TITLE_UNDO_STATE g_default_title;
WINDOW_UNDO_STATE g_default_window;

TITLE_UNDO_STATE* g_title = nullptr;
WINDOW_UNDO_STATE* g_window = nullptr;

template <class T>
T* exchange_state(T*& slot, T* state)
{
    T* previous = slot;
    slot = state;
    return previous;
}

// The background item is kept once per step like a whole-document save, but under a key
// of its own: entering the document itself in the step's saved map would stop the node
// records of the rest of the step, and the background item does not hold the nodes.
const void* background_key(const DIVUD_DOC* document)
{
    return reinterpret_cast<const char*>(document) + 1;
}

// Changes to the title document's nodes recorded so far in the step form their own item
// before the whole document is saved. Otherwise the pending node item would only join the
// step at commit, be restored first and then be overwritten by the older whole image.
void flush_node_records(const DIVUD_DOC* document)
{
    UNDOER* undoer = get_undoer();
    if (!undoer || !document || document != node_undo_model().TitleDocument())
        return;
    undoer->FlushRemovedNodes();
    undoer->FlushChangedNodes();
}

// True when the step may take a whole save of the document (the first in this step).
bool begin_whole_save(DIVUD_DOC* document)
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

// The one object of an image, read back; null when the image is empty.
KOBJ* load_one(CHECKPOINT_IMAGE& image, const SERIAL_CLASS* expected)
{
    if (image.IsEmpty())
        return nullptr;
    std::vector<SERIAL_OBJECT*> objects = image.LoadObjects(1, expected);
    return objects.empty() ? nullptr : static_cast<KOBJ*>(objects.front());
}

void report_restore_failure(DIVUD_DOC* document, const std::exception* error)
{
    if (document)
        document->ReportSaveLoadException(document->GetPathName(), error, false,
                                          QString::fromLatin1(text_failed_to_load_checkpoint));
    else
        log_line(QString::fromLatin1(text_failed_to_load_checkpoint) +
                  (error ? QStringLiteral(": ") + QString::fromLocal8Bit(error->what()) : QString()));
}

// Runs a restore that reads objects from an image; a damaged image is reported and
// changes nothing.
template <class F>
void guarded_restore(DIVUD_DOC* document, F&& restore)
{
    try {
        restore();
    } catch (const std::exception& error) {
        report_restore_failure(document, &error);
    }
}

void read_document(CHECKPOINT_IMAGE& image, DIVUD_DOC& target)
{
    MEMFILE& file = image.File();
    file.Seek(0);
    ARCHIVE archive(&file, ARCHIVE::load, &target);
    target.Serialize(archive);
    target.SerializeExtra(archive);
}
} // namespace

KOBJ* checkpoint_image_object(CHECKPOINT_IMAGE& image, const SERIAL_CLASS* expected)
{
    return load_one(image, expected);
}

void checkpoint_guarded_restore(DIVUD_DOC* document, const std::function<void()>& restore)
{
    guarded_restore(document, restore);
}

// ---------------------------------------------------------------------------------------
// Default owner interfaces: no owner, nothing to read or set

TITLE_UNDO_STATE::~TITLE_UNDO_STATE() = default;

bool TITLE_UNDO_STATE::IsTitleDocument(const DIVUD_DOC* document)
{
    return document && document->GetKind() == DIVUD_DOC::kind_graphic;
}

uint32_t TITLE_UNDO_STATE::ExtendFlag(DIVUD_DOC*) { return 0; }
void TITLE_UNDO_STATE::SetExtendFlag(DIVUD_DOC*, uint32_t) {}

bool TITLE_UNDO_STATE::IsSelected(const KNODE* node)
{
    return node && (node->Flags() & KOBJ::flag_selected);
}

void TITLE_UNDO_STATE::SetSelect(KNODE* node, bool selected)
{
    // A ROOT is never selected.
    if (!node || (selected && !node->GetParent()))
        return;
    if (selected)
        node->SetFlags(KOBJ::flag_selected);
    else
        node->ClearFlags(KOBJ::flag_selected);
}

void TITLE_UNDO_STATE::RecountSelection(DIVUD_DOC*) {}

int TITLE_UNDO_STATE::SelectedCount(DIVUD_DOC*)
{
    return -1;
}

KNODE* TITLE_UNDO_STATE::CurrentNode(DIVUD_DOC*)
{
    const KNODE_HOOKS& hooks = knode_hooks();
    return hooks.current_node ? hooks.current_node() : nullptr;
}

void TITLE_UNDO_STATE::SetCurrentNode(DIVUD_DOC*, KNODE* node)
{
    const KNODE_HOOKS& hooks = knode_hooks();
    if (hooks.set_current_node)
        hooks.set_current_node(node);
}

DPOINT TITLE_UNDO_STATE::CursorOffset(KNODE*) { return {}; }
void TITLE_UNDO_STATE::SetCursorOffset(KNODE*, const DPOINT&) {}
uint32_t TITLE_UNDO_STATE::InsertMode(DIVUD_DOC*) { return 0; }
uint32_t TITLE_UNDO_STATE::HorizontalScroll(DIVUD_DOC*) { return 0; }
uint32_t TITLE_UNDO_STATE::VerticalScroll(DIVUD_DOC*) { return 0; }
QString TITLE_UNDO_STATE::AssociatedClip(DIVUD_DOC*) { return {}; }
QString TITLE_UNDO_STATE::AssociatedEffect(DIVUD_DOC*) { return {}; }
void TITLE_UNDO_STATE::SetInsertMode(DIVUD_DOC*, uint32_t) {}
void TITLE_UNDO_STATE::SetHorizontalScroll(DIVUD_DOC*, uint32_t) {}
void TITLE_UNDO_STATE::SetVerticalScroll(DIVUD_DOC*, uint32_t) {}
void TITLE_UNDO_STATE::SetAssociatedClip(DIVUD_DOC*, const QString&) {}
void TITLE_UNDO_STATE::SetAssociatedEffect(DIVUD_DOC*, const QString&) {}
const SERIAL_CLASS* TITLE_UNDO_STATE::ShaderClass() { return KOBJ::StaticSerialClass(); }
KOBJ* TITLE_UNDO_STATE::BackgroundShader(DIVUD_DOC*) { return nullptr; }
bool TITLE_UNDO_STATE::IsBackgroundHidden(DIVUD_DOC*) { return false; }
void TITLE_UNDO_STATE::SetBackgroundHidden(DIVUD_DOC*, bool) {}
void TITLE_UNDO_STATE::SetBackgroundShader(DIVUD_DOC*, KOBJ*, bool) {}
const SERIAL_CLASS* TITLE_UNDO_STATE::TabListClass() { return KOBJ::StaticSerialClass(); }
KOBJ* TITLE_UNDO_STATE::DefaultTabList() { return nullptr; }
void TITLE_UNDO_STATE::SetCurrentFieldTabList(DIVUD_DOC*, KOBJ*) {}

WINDOW_UNDO_STATE::~WINDOW_UNDO_STATE() = default;

DIVUD_DOC* WINDOW_UNDO_STATE::FindDocument(int selector)
{
    // The output documents are the channel controller's; asked without creating one.
    if (selector == select_preview || selector == select_program || selector == select_render) {
        const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
        return hooks.output_document ? hooks.output_document(selector, false) : nullptr;
    }
    if (DOC_MANAGER* manager = get_doc_manager())
        return manager->GetDocument(selector, create_never);
    const DIVUD_DOC_HOOKS& hooks = divud_doc_hooks();
    return hooks.find_document ? hooks.find_document(selector) : nullptr;
}

void WINDOW_UNDO_STATE::ViewShow(int, int, int, int, int) {}
void WINDOW_UNDO_STATE::ViewHide(int, int, int, int) {}
void WINDOW_UNDO_STATE::FileClose(int, int, int, int) {}

DIVUD_DOC* WINDOW_UNDO_STATE::NewDocument(int kind, int position, int channel, bool visible)
{
    return new_document_of_kind(kind, position, channel, visible);
}

bool WINDOW_UNDO_STATE::FramePlacement(DIVUD_DOC*, WINDOW_PLACEMENT*) { return false; }
void WINDOW_UNDO_STATE::SetFramePlacement(DIVUD_DOC*, const WINDOW_PLACEMENT&) {}
namespace
{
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

TITLE_UNDO_STATE& title_undo_state() { return g_title ? *g_title : g_default_title; }
TITLE_UNDO_STATE* set_title_undo_state(TITLE_UNDO_STATE* state) { return exchange_state(g_title, state); }
WINDOW_UNDO_STATE& window_undo_state() { return g_window ? *g_window : g_default_window; }
WINDOW_UNDO_STATE* set_window_undo_state(WINDOW_UNDO_STATE* state) { return exchange_state(g_window, state); }

// ---------------------------------------------------------------------------------------
// Shared forms

void WINDOW_PLACEMENT::Serialize(ARCHIVE& archive)
{
    uint32_t* unsigned_fields[] = {&length, &flags, &show_command};
    int32_t* signed_fields[] = {&min_x, &min_y, &max_x, &max_y, &left, &top, &right, &bottom};
    if (archive.IsStoring()) {
        for (uint32_t* field : unsigned_fields)
            archive.WriteU32(*field);
        for (int32_t* field : signed_fields)
            archive.WriteI32(*field);
        return;
    }
    archive.Require(byte_size);
    for (uint32_t* field : unsigned_fields)
        *field = archive.ReadU32();
    for (int32_t* field : signed_fields)
        *field = archive.ReadI32();
}

void VALUE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteI32(value);
    else
        value = archive.ReadI32();
}

IMAGE_CHECKPOINT_ITEM::IMAGE_CHECKPOINT_ITEM(KCLASS* record) : CHECKPOINT_ITEM(record) {}
IMAGE_CHECKPOINT_ITEM::~IMAGE_CHECKPOINT_ITEM() = default;

void IMAGE_CHECKPOINT_ITEM::Snapshot()
{
    image.Compact();
}

void IMAGE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    image.Serialize(archive);
}

DOC_IMAGE_CHECKPOINT_ITEM::DOC_IMAGE_CHECKPOINT_ITEM(KCLASS* record) : CHECKPOINT_ITEM(record) {}
DOC_IMAGE_CHECKPOINT_ITEM::~DOC_IMAGE_CHECKPOINT_ITEM() = default;

void DOC_IMAGE_CHECKPOINT_ITEM::Snapshot()
{
    image.Compact();
}

void DOC_IMAGE_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteI32(selector);
    else
        selector = archive.ReadI32();
    image.Serialize(archive);
}

void DOC_IMAGE_CHECKPOINT_ITEM::StoreDocument(DIVUD_DOC* document)
{
    selector = document->GetDisplayKind();
    MEMFILE& file = image.File();
    file.SetLength(0);
    file.Seek(0);
    document->StoreToFile(file);
}

bool DOC_IMAGE_CHECKPOINT_ITEM::LoadDocument(DIVUD_DOC* document)
{
    if (image.IsEmpty())
        return false;
    try {
        // Read into a fresh document first: only an image that reads whole replaces the
        // document's contents.
        std::unique_ptr<DIVUD_DOC> trial(dynamic_cast<DIVUD_DOC*>(document->GetSerialClass()->CreateObject()));
        if (trial) {
            trial->SetDocTemplate(document->GetDocTemplate());
            trial->SetKind(document->GetKind());
            trial->SetChannelIndex(document->GetChannel());
            trial->SetChannel(document->GetNumber());
            read_document(image, *trial);
        }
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
    if (archive.IsStoring()) {
        archive.WriteI32(kind);
        archive.WriteI32(number);
        archive.WriteI32(channel);
    } else {
        kind = archive.ReadI32();
        number = archive.ReadI32();
        channel = archive.ReadI32();
    }
}

void record_active_doc_checkpoint(DIVUD_DOC* document)
{
    if (!document || !checkpoint_recording_on())
        return;
    KPTR<ACTIVE_DOC_CHECKPOINT_ITEM> item(new ACTIVE_DOC_CHECKPOINT_ITEM);
    item->Fill(document);
    checkpoint_item_record(item.get());
}

CLOSED_DOC_CHECKPOINT_ITEM::CLOSED_DOC_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_CLOSED_DOC_CHECKPOINT_ITEM) {}

void CLOSED_DOC_CHECKPOINT_ITEM::Restore()
{
    WINDOW_UNDO_STATE& windows = window_undo_state();
    DIVUD_DOC* document = windows.NewDocument(kind, number, channel, true);
    if (document)
        windows.SetFramePlacement(document, placement);
}

void CLOSED_DOC_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(kind);
        archive.WriteI32(number);
        archive.WriteI32(channel);
    } else {
        kind = archive.ReadI32();
        number = archive.ReadI32();
        channel = archive.ReadI32();
    }
    placement.Serialize(archive);
}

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
    if (archive.IsStoring()) {
        archive.WriteI32(kind);
        archive.WriteI32(number);
    } else {
        kind = archive.ReadI32();
        number = archive.ReadI32();
    }
}

void record_doc_to_close_checkpoint(DIVUD_DOC* document)
{
    if (!document || !checkpoint_recording_on())
        return;
    KPTR<DOC_TO_CLOSE_CHECKPOINT_ITEM> item(new DOC_TO_CLOSE_CHECKPOINT_ITEM);
    item->kind = document->GetKind();
    item->number = document->GetNumber();
    checkpoint_item_record(item.get());
}

SAVED_DOC_CHECKPOINT_ITEM::SAVED_DOC_CHECKPOINT_ITEM() : DOC_IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_DOC_CHECKPOINT_ITEM) {}

void SAVED_DOC_CHECKPOINT_ITEM::Restore()
{
    DIVUD_DOC* document = window_undo_state().FindDocument(selector);
    if (!document || !LoadDocument(document))
        return;
    document->UpdateTitle();
    document->SetChangeLevel(3);
}

void record_saved_doc_checkpoint(DIVUD_DOC* document)
{
    if (!begin_whole_save(document))
        return;
    KPTR<SAVED_DOC_CHECKPOINT_ITEM> item(new SAVED_DOC_CHECKPOINT_ITEM);
    item->StoreDocument(document);
    checkpoint_item_record(item.get());
}

SAVED_LAYERS_CHECKPOINT_ITEM::SAVED_LAYERS_CHECKPOINT_ITEM()
    : DOC_IMAGE_CHECKPOINT_ITEM(&kclass_SAVED_LAYERS_CHECKPOINT_ITEM)
{
}

void SAVED_LAYERS_CHECKPOINT_ITEM::Restore()
{
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = window_undo_state().FindDocument(selector);
    if (!document || !title.IsTitleDocument(document))
        return;
    // The background current at the time of the undo stays; held across the read.
    KPTR<KOBJ> shader(title.BackgroundShader(document));
    const bool hidden = title.IsBackgroundHidden(document);
    if (!LoadDocument(document))
        return;
    document->UpdateTitle();
    title.SetBackgroundShader(document, shader.get(), hidden);
    document->SetChangeLevel(3);
}

void record_saved_layers_checkpoint(DIVUD_DOC* document)
{
    if (!begin_whole_save(document))
        return;
    TITLE_UNDO_STATE& title = title_undo_state();
    KPTR<SAVED_LAYERS_CHECKPOINT_ITEM> item(new SAVED_LAYERS_CHECKPOINT_ITEM);
    // The layers are written with the background hidden; the flag goes back even when
    // the write fails.
    const bool hidden = title.IsBackgroundHidden(document);
    title.SetBackgroundHidden(document, true);
    struct PUT_BACK {
        TITLE_UNDO_STATE& title;
        DIVUD_DOC* document;
        bool hidden;
        ~PUT_BACK() { title.SetBackgroundHidden(document, hidden); }
    } put_back{title, document, hidden};
    item->StoreDocument(document);
    checkpoint_item_record(item.get());
}

// ---------------------------------------------------------------------------------------
// The title document

KGEN_DATA_CHECKPOINT_ITEM::KGEN_DATA_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_KGEN_DATA_CHECKPOINT_ITEM) {}

void KGEN_DATA_CHECKPOINT_ITEM::Fill(DIVUD_DOC* document)
{
    TITLE_UNDO_STATE& title = title_undo_state();
    insert_mode = title.InsertMode(document);
    horizontal_scroll = title.HorizontalScroll(document);
    vertical_scroll = title.VerticalScroll(document);
    associated_clip = title.AssociatedClip(document);
    associated_effect = title.AssociatedEffect(document);
}

void KGEN_DATA_CHECKPOINT_ITEM::Restore()
{
    DIVUD_DOC* document = node_undo_model().TitleDocument();
    if (!document)
        return;
    TITLE_UNDO_STATE& title = title_undo_state();
    title.SetInsertMode(document, insert_mode);
    title.SetHorizontalScroll(document, horizontal_scroll);
    title.SetVerticalScroll(document, vertical_scroll);
    title.SetAssociatedClip(document, associated_clip);
    title.SetAssociatedEffect(document, associated_effect);
}

void KGEN_DATA_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteU32(insert_mode);
        archive.WriteU32(horizontal_scroll);
        archive.WriteU32(vertical_scroll);
        archive.WriteString(associated_clip);
        archive.WriteString(associated_effect);
    } else {
        insert_mode = archive.ReadU32();
        horizontal_scroll = archive.ReadU32();
        vertical_scroll = archive.ReadU32();
        associated_clip = archive.ReadString();
        associated_effect = archive.ReadString();
    }
}

void record_kgen_data_checkpoint()
{
    if (!checkpoint_recording_on())
        return;
    DIVUD_DOC* document = node_undo_model().TitleDocument();
    if (!document)
        return;
    KPTR<KGEN_DATA_CHECKPOINT_ITEM> item(new KGEN_DATA_CHECKPOINT_ITEM);
    item->Fill(document);
    checkpoint_item_record(item.get());
}

SELECTED_CHECKPOINT_ITEM::SELECTED_CHECKPOINT_ITEM()
    : CHECKPOINT_ITEM(&kclass_SELECTED_CHECKPOINT_ITEM), indexes(std::make_unique<UINT_ARRAY>())
{
}

SELECTED_CHECKPOINT_ITEM::~SELECTED_CHECKPOINT_ITEM() = default;

namespace
{
// One pre-order walk of the current title document's tree: the indexes of its selected
// nodes, and the index of the node looked for (0xFFFFFFFF when it is not in the tree).
uint32_t take_selection(std::vector<uint32_t>& selected, const KNODE* wanted)
{
    TITLE_UNDO_STATE& title = title_undo_state();
    NODE_UNDO_MODEL& model = node_undo_model();
    KNODE* root = model.TitleRoot();
    selected.clear();
    // Nothing selected: the tree's kept numbers give the node's index without a walk.
    if (DIVUD_DOC* document = model.TitleDocument(); document && title.SelectedCount(document) == 0) {
        const int64_t index = wanted ? tree_index_of(wanted, root) : -1;
        return index < 0 || index > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(index);
    }
    uint32_t found = UINT32_MAX;
    uint32_t index = 0;
    for (KNODE* node = root; node; node = next_in_tree(node, root), ++index) {
        if (title.IsSelected(node))
            selected.push_back(index);
        if (node == wanted)
            found = index;
    }
    return found;
}
} // namespace

void SELECTED_CHECKPOINT_ITEM::Snapshot()
{
    DIVUD_DOC* document = node_undo_model().TitleDocument();
    extend_flag = document ? title_undo_state().ExtendFlag(document) : 0;
    take_selection(indexes->values, nullptr);
}

void SELECTED_CHECKPOINT_ITEM::Restore()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = model.TitleDocument();
    KNODE* root = model.TitleRoot();
    if (!document || !root)
        return;
    title.SetExtendFlag(document, 0);
    // The list is ascending: each node is selected exactly when its index is the next one.
    const std::vector<uint32_t>& list = indexes->values;
    size_t next = 0;
    uint32_t index = 0;
    for (KNODE* node = root; node; node = next_in_tree(node, root), ++index) {
        const bool selected = next < list.size() && list[next] == index;
        if (selected)
            ++next;
        title.SetSelect(node, selected);
    }
    title.SetExtendFlag(document, extend_flag);
    title.RecountSelection(document);
    model.NotifyViews(document, HINT_SELECTION_RESTORED, 0);
}

void SELECTED_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteU32(extend_flag);
    else
        extend_flag = archive.ReadU32();
    indexes->Serialize(archive);
}

void record_selected_checkpoint()
{
    if (!checkpoint_recording_on())
        return;
    KPTR<SELECTED_CHECKPOINT_ITEM> item(new SELECTED_CHECKPOINT_ITEM);
    checkpoint_item_record(item.get());
}

CURSOR_CHECKPOINT_ITEM::CURSOR_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_CURSOR_CHECKPOINT_ITEM) {}

void CURSOR_CHECKPOINT_ITEM::Snapshot()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = model.TitleDocument();
    KNODE* current = document ? title.CurrentNode(document) : nullptr;
    // No current node in the tree: an index that finds no node on restore.
    node = static_cast<uint32_t>(current ? tree_index_of(current, model.TitleRoot()) : -1);
    offset = current && model.IsLetter(current) ? title.CursorOffset(current) : DPOINT();
}

void CURSOR_CHECKPOINT_ITEM::Restore()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = model.TitleDocument();
    KNODE* root = model.TitleRoot();
    KNODE* current = document && root ? node_at_tree_index(root, node) : nullptr;
    if (!current)
        return;
    title.SetCurrentNode(document, current);
    if (model.IsLetter(current))
        title.SetCursorOffset(current, offset);
}

void CURSOR_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteU32(node);
        archive.WriteF64(offset.x);
        archive.WriteF64(offset.y);
    } else {
        node = archive.ReadU32();
        offset.x = archive.ReadF64();
        offset.y = archive.ReadF64();
    }
}

void record_cursor_checkpoint()
{
    if (!checkpoint_recording_on())
        return;
    KPTR<CURSOR_CHECKPOINT_ITEM> item(new CURSOR_CHECKPOINT_ITEM);
    checkpoint_item_record(item.get());
}

void record_selected_and_cursor_checkpoints()
{
    UNDOER* undoer = get_undoer();
    if (!undoer || !checkpoint_recording_on())
        return;
    NODE_UNDO_MODEL& model = node_undo_model();
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = model.TitleDocument();
    KPTR<SELECTED_CHECKPOINT_ITEM> selected(new SELECTED_CHECKPOINT_ITEM);
    selected->extend_flag = document ? title.ExtendFlag(document) : 0;
    KPTR<CURSOR_CHECKPOINT_ITEM> cursor(new CURSOR_CHECKPOINT_ITEM);
    KNODE* current = document ? title.CurrentNode(document) : nullptr;
    cursor->node = take_selection(selected->indexes->values, current);
    cursor->offset = current && model.IsLetter(current) ? title.CursorOffset(current) : DPOINT();
    // Both are what their own snapshots would take: they join the step as they are.
    undoer->AddItem(selected.get());
    undoer->AddItem(cursor.get());
}

SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM()
    : CHECKPOINT_ITEM(&kclass_SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM)
{
}

SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::~SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM() = default;

void SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::Snapshot()
{
    image.Compact();
}

void SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::Restore()
{
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = window_undo_state().FindDocument(selector);
    if (!document || !title.IsTitleDocument(document))
        return;
    guarded_restore(document, [&] {
        KPTR<KOBJ> shader(load_one(image, title.ShaderClass()));
        title.SetBackgroundShader(document, shader.get(), hidden != 0);
    });
}

void SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(selector);
        archive.WriteU32(hidden);
    } else {
        selector = archive.ReadI32();
        hidden = archive.ReadU32();
    }
    image.Serialize(archive);
}

void record_background_shader_checkpoint(DIVUD_DOC* document)
{
    if (!document || !checkpoint_recording_on())
        return;
    UNDOER* undoer = get_undoer();
    if (!undoer || undoer->MarkSaved(background_key(document)))
        return;
    record_doc_modified_checkpoint(document);
    TITLE_UNDO_STATE& title = title_undo_state();
    KPTR<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM> item(new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM);
    item->selector = document->GetDisplayKind();
    item->hidden = title.IsBackgroundHidden(document) ? 1 : 0;
    item->image.StoreObjects({title.BackgroundShader(document)});
    checkpoint_item_record(item.get());
}

TABLIST_CHECKPOINT_ITEM::TABLIST_CHECKPOINT_ITEM() : IMAGE_CHECKPOINT_ITEM(&kclass_TABLIST_CHECKPOINT_ITEM) {}

void TABLIST_CHECKPOINT_ITEM::Restore()
{
    TITLE_UNDO_STATE& title = title_undo_state();
    DIVUD_DOC* document = node_undo_model().TitleDocument();
    if (!document || image.IsEmpty())
        return;
    guarded_restore(document, [&] {
        KPTR<KOBJ> tablist(load_one(image, title.TabListClass()));
        title.SetCurrentFieldTabList(document, tablist.get());
    });
}

void record_tablist_checkpoint(KOBJ* tablist)
{
    if (!checkpoint_recording_on())
        return;
    if (!tablist)
        tablist = title_undo_state().DefaultTabList();
    KPTR<TABLIST_CHECKPOINT_ITEM> item(new TABLIST_CHECKPOINT_ITEM);
    item->image.StoreObjects({tablist});
    checkpoint_item_record(item.get());
}

// ---------------------------------------------------------------------------------------
// Preview and program, bars

SWAP_CHECKPOINT_ITEM::SWAP_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_SWAP_CHECKPOINT_ITEM) {}

void SWAP_CHECKPOINT_ITEM::Restore()
{
    window_undo_state().SwapPreviewProgram();
}

void record_swap_checkpoint()
{
    if (!checkpoint_recording_on())
        return;
    KPTR<SWAP_CHECKPOINT_ITEM> item(new SWAP_CHECKPOINT_ITEM);
    checkpoint_item_record(item.get());
}

TOOLBAR_CHECKPOINT_ITEM::TOOLBAR_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_TOOLBAR_CHECKPOINT_ITEM) {}

void TOOLBAR_CHECKPOINT_ITEM::Restore()
{
    if (shown == 0)
        window_undo_state().ViewShow(kind, 0, 2, 0, 0);
    else
        window_undo_state().ViewHide(kind, 0, 2, 0);
}

void TOOLBAR_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(kind);
        archive.WriteU32(shown);
    } else {
        kind = archive.ReadI32();
        shown = archive.ReadU32();
    }
}

void record_toolbar_checkpoint(int kind, int shown)
{
    if (!checkpoint_recording_on())
        return;
    KPTR<TOOLBAR_CHECKPOINT_ITEM> item(new TOOLBAR_CHECKPOINT_ITEM);
    item->kind = kind;
    item->shown = shown ? 1 : 0;
    checkpoint_item_record(item.get());
}
