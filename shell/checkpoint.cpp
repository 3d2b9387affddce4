/*
 * Records what an undo step needs and puts it back. A CHECKPOINT holds the items of one step; each
 * item takes its snapshot as it is recorded and does its own restoring. Node items name tree nodes
 * by their pre-order index, not by address, so an item fits only a tree of the shape it was
 * numbered in, and the order in which items are restored matters. The document, the tree and node
 * operations are reached through the current NODE_UNDO_MODEL, and recording happens only while the
 * undoer says so.
 */
#include "shell/checkpoint.h"

#include "core/knode.h"
#include "core/memfile.h"
#include "core/tree_numbering.h"
#include "core/uint_array.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "shell/shell_registrations.h"

#include <algorithm>

IMPLEMENT_KCLASS(CHECKPOINT_ITEM, KOBJ, 1, "ckp0")
IMPLEMENT_KCLASS(CHECKPOINT, KOBJ, 1, "ckpt")
IMPLEMENT_KCLASS(DOC_MODIFIED_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp5")
IMPLEMENT_KCLASS(DELETE_NODES_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp4")
IMPLEMENT_KCLASS(SAVED_NODES_CHECKPOINT_ITEM, CHECKPOINT_ITEM, 1, "ckp3")

namespace
{
constexpr int64_t image_growth = 10000;
constexpr int change_level_redraw = 3;

// Walks a tree in pre-order and tells each node's index, depth and attach code.
struct TREE_WALK {
    // The walk covers this node and what lies below it; the node's own siblings and ancestors are
    // not visited.
    const KNODE* root;
    KNODE* node;
    uint32_t index = 0;
    uint32_t depth = 0;
    // 'h' marks the start node, 'd' a first child of the node before it, 'r' that node's next
    // sibling, and 't' a node reached by climbing past one or more parents.
    uint32_t code = 'h';

    explicit TREE_WALK(KNODE* start) : root(start), node(start) {}

    // Moves to the next node in pre-order, or returns false with node null at the end. If the root
    // has children B and D, and B has a child C, the steps give B index 1, depth 1, 'd'; C index
    // 2, depth 2, 'd'; and D index 3, depth 1, 't'.
    bool Next()
    {
        KNODE* previous = node;
        if (KNODE* child = previous->GetFirstChild()) {
            node = child;
            ++depth;
            code = 'd';
        } else if (previous != root && previous->GetNext()) {
            node = previous->GetNext();
            code = 'r';
        } else {
            KNODE* up = previous;
            node = nullptr;
            while (up && up != root) {
                up = up->GetParent();
                if (!up || up == root)
                    break;
                // One level less for each parent climbed, so the depth is right for that parent's
                // next sibling too.
                --depth;
                if (up->GetNext()) {
                    node = up->GetNext();
                    break;
                }
            }
            code = 't';
        }
        if (!node)
            return false;
        ++index;
        return true;
    }
};

// Counts the parent links up to the root, which itself gives 0.
uint32_t depth_below(const KNODE* node, const KNODE* root)
{
    uint32_t depth = 0;
    while (node && node != root) {
        node = node->GetParent();
        ++depth;
    }
    return depth;
}

DIVUD_DOC* find_document_by_selector(int selector)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetDocument(selector, create_never) : nullptr;
}

// The tree document when the node belongs to it, else null.
DIVUD_DOC* tree_document_of(const KNODE* node)
{
    NODE_UNDO_MODEL& model = node_undo_model();
    DIVUD_DOC* document = model.NodeDocument(node);
    return document && document == model.TreeDocument() && model.TreeRoot() ? document : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------
// CHECKPOINT_ITEM

CHECKPOINT_ITEM::CHECKPOINT_ITEM(KCLASS* record) : KOBJ(record) {}

// The three base methods do nothing, so a kind of item defines only what it needs. The item for
// deleted nodes has no Snapshot, for example, because its indexes are complete when it is
// recorded.
void CHECKPOINT_ITEM::Restore() {}

void CHECKPOINT_ITEM::Snapshot() {}

void CHECKPOINT_ITEM::Serialize(ARCHIVE&) {}

// ---------------------------------------------------------------------------------------
// CHECKPOINT

CHECKPOINT::CHECKPOINT() : KOBJ(&kclass_CHECKPOINT) {}

CHECKPOINT::~CHECKPOINT() = default;

void CHECKPOINT::AddItem(CHECKPOINT_ITEM* item)
{
    // The newest item goes to the head, so Restore undoes the changes in the reverse of the order
    // they were recorded in. Items that hold tree indexes depend on this: each has to meet the
    // tree as it stood right after its own change.
    if (item)
        m_items.AddHead(item);
}

void CHECKPOINT::Restore()
{
    for (KOBJ* item : m_items)
        static_cast<CHECKPOINT_ITEM*>(item)->Restore();
}

// Tests and marks in one call: the first call for an address gives false, later ones true. Only
// the address is compared, whatever the object's type.
bool CHECKPOINT::MarkRecorded(const void* object)
{
    if (m_recorded.contains(object))
        return true;
    m_recorded.insert(object);
    return false;
}

// The same test on a set of its own, so an object can be marked here without counting as recorded.
bool CHECKPOINT::MarkSaved(const void* object)
{
    if (m_saved.contains(object))
        return true;
    m_saved.insert(object);
    return false;
}

void CHECKPOINT::Serialize(ARCHIVE& archive)
{
    // The flag travels through the archive as a 32-bit number and is copied back after the call.
    // When storing, this leaves it as it was.
    uint32_t untrusted = giver.untrusted ? 1 : 0;
    checkpoint_fields(archive, command_text, previous_title, continuation, passed_to_undoer, giver.caller, untrusted);
    giver.untrusted = untrusted != 0;
    if (archive.IsStoring()) {
        m_items.Serialize(archive);
        return;
    }
    // Loaded items are checked in a local list before they replace the checkpoint's own, because
    // Restore casts each one to CHECKPOINT_ITEM without a test.
    KOBJ_LIST items;
    items.Serialize(archive);
    for (KOBJ* item : items) {
        if (!item->IsKindOf(SERIAL_CLASS_OF(CHECKPOINT_ITEM)))
            archive.Fail(ARCHIVE_ERROR::badClass);
    }
    m_items.RemoveAll();
    m_items.TakeAll(items);
}

// ---------------------------------------------------------------------------------------
// Recording

bool checkpoint_recording_on()
{
    const UNDOER* undoer = get_undoer();
    return undoer && undoer->Recording();
}

void register_checkpoint_item_kind(KCLASS* record, SERIAL_CLASS* runtime_class, const char* code)
{
    // A record linked twice would close the registry's chain on itself.
    if (record->runtime_class)
        return;
    serial_class_register(runtime_class);
    RegisterKClass(record, kclass_code(code), runtime_class);
}

void checkpoint_item_record(CHECKPOINT_ITEM* item)
{
    if (!item)
        return;
    // Hold the item across Snapshot: a caller may hand over a fresh temporary.
    KPTR<CHECKPOINT_ITEM> hold(item);
    UNDOER* undoer = get_undoer();
    if (!undoer || !undoer->Recording())
        return;
    // The snapshot comes before the item joins the step, so what is added has already closed its
    // image and dropped its working tables.
    item->Snapshot();
    undoer->AddItem(item);
}

namespace
{
// One field through the archive, by its direction.
template <class FIELD, class WRITE, class READ>
void transfer_field(ARCHIVE& archive, FIELD& field, WRITE write, READ read)
{
    // One call serves both directions, so a Serialize built on these functions stores and loads
    // its fields in the same order. Changing that order changes the stored layout.
    if (archive.IsStoring())
        (archive.*write)(field);
    else
        field = (archive.*read)();
}
} // namespace

void checkpoint_field(ARCHIVE& archive, int32_t& field)
{
    transfer_field(archive, field, &ARCHIVE::WriteI32, &ARCHIVE::ReadI32);
}

void checkpoint_field(ARCHIVE& archive, uint32_t& field)
{
    transfer_field(archive, field, &ARCHIVE::WriteU32, &ARCHIVE::ReadU32);
}

void checkpoint_field(ARCHIVE& archive, double& field)
{
    transfer_field(archive, field, &ARCHIVE::WriteF64, &ARCHIVE::ReadF64);
}

void checkpoint_field(ARCHIVE& archive, QString& field)
{
    transfer_field(archive, field, &ARCHIVE::WriteString, &ARCHIVE::ReadString);
}

// ---------------------------------------------------------------------------------------
// CHECKPOINT_IMAGE

CHECKPOINT_IMAGE::CHECKPOINT_IMAGE() : m_file(std::make_unique<MEMFILE>(image_growth))
{
    // Undo gives back who gave the names the objects keep.
    m_file->SetGiverFlag(1);
}

CHECKPOINT_IMAGE::~CHECKPOINT_IMAGE() = default;

int64_t CHECKPOINT_IMAGE::Length() const
{
    return m_file->Length();
}

void CHECKPOINT_IMAGE::StoreObjects(const std::vector<const SERIAL_OBJECT*>& objects, SERIAL_OBJECT* document)
{
    // Starts the image over, so that a shorter set of objects leaves no bytes of an earlier one
    // behind it.
    m_file->SetLength(0);
    m_file->Seek(0);
    ARCHIVE archive(m_file.get(), ARCHIVE::store, document);
    for (const SERIAL_OBJECT* object : objects)
        archive.WriteObject(object);
}

// The image holds no count of its own: the caller must pass the number of objects it stored, and
// gets them back in the order they were written.
std::vector<SERIAL_OBJECT*> CHECKPOINT_IMAGE::LoadObjects(int count, const SERIAL_CLASS* expected,
                                                          SERIAL_OBJECT* document)
{
    std::vector<SERIAL_OBJECT*> objects;
    m_file->Seek(0);
    ARCHIVE archive(m_file.get(), ARCHIVE::load, document);
    for (int i = 0; i < count; ++i)
        objects.push_back(archive.ReadObject(expected));
    return objects;
}

void CHECKPOINT_IMAGE::Compact()
{
    m_file->ShrinkToLength();
}

void CHECKPOINT_IMAGE::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        const int64_t length = m_file->Length();
        archive.WriteU32(static_cast<uint32_t>(length));
        archive.WriteBytes(m_file->Data(), length);
        return;
    }
    const uint32_t length = archive.ReadU32();
    // Comes before the allocation, so that a length the archive refuses never sizes the buffer.
    archive.Require(length);
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    archive.ReadBytes(bytes.data(), length);
    m_file->Attach(bytes.constData(), length);
}

// ---------------------------------------------------------------------------------------
// The node undo model

NODE_UNDO_MODEL::~NODE_UNDO_MODEL() = default;

// The base model has neither a tree document nor a root. With it the node items' Restore returns
// early, and no node is taken to belong to a document.
DIVUD_DOC* NODE_UNDO_MODEL::TreeDocument()
{
    return nullptr;
}

KNODE* NODE_UNDO_MODEL::TreeRoot()
{
    return nullptr;
}

DIVUD_DOC* NODE_UNDO_MODEL::NodeDocument(const KNODE* node)
{
    if (!node)
        return nullptr;
    // Climbs to the topmost ancestor; the node belongs to the tree document only if that is the
    // tree's root. A detached node ends at the top of its own piece and gives null.
    while (node->GetParent())
        node = node->GetParent();
    KNODE* root = TreeRoot();
    return root && node == root ? TreeDocument() : nullptr;
}

KNODE* NODE_UNDO_MODEL::CloneNode(const KNODE* node)
{
    KOBJ* copy = KOBJ::CloneOrNull(node);
    // A copy of another class stays on the temporary list, which frees it.
    if (copy && !copy->IsKindOf(SERIAL_CLASS_OF(KNODE)))
        return nullptr;
    return static_cast<KNODE*>(copy);
}

void NODE_UNDO_MODEL::CopyNodeValues(KNODE*, const KNODE*) {}

void NODE_UNDO_MODEL::MarkNodeChanged(KNODE*) {}

void NODE_UNDO_MODEL::AttachNode(KNODE* anchor, KNODE* node, int mode)
{
    attach_node(anchor, node, mode);
}

void NODE_UNDO_MODEL::DetachNode(KNODE* node)
{
    node->Detach();
}

void NODE_UNDO_MODEL::DetachNodes(DIVUD_DOC*, const std::vector<KPTR<KNODE>>& nodes)
{
    // A node without a parent is already out of the tree and is skipped. If the list holds both a
    // node and one of its descendants, the descendant still has its parent and is detached from it
    // as well.
    for (const KPTR<KNODE>& node : nodes)
        if (node->GetParent())
            DetachNode(node.get());
}

void NODE_UNDO_MODEL::NodeRestored(DIVUD_DOC*, KNODE*) {}

void NODE_UNDO_MODEL::RecordModelState(DIVUD_DOC*) {}

// 0 means that nothing is shared, and ShareAgain then makes no ShareParts call for the node.
uint32_t NODE_UNDO_MODEL::SharedParts(const KNODE*)
{
    return 0;
}

void NODE_UNDO_MODEL::ShareParts(KNODE*, uint32_t) {}

namespace
{
NODE_UNDO_MODEL g_default_model;
NODE_UNDO_MODEL* g_model = nullptr;
} // namespace

NODE_UNDO_MODEL& node_undo_model()
{
    return g_model ? *g_model : g_default_model;
}

// The model is not owned, so it must outlive its time as the current one. Passing null brings back
// the default model.
NODE_UNDO_MODEL* set_node_undo_model(NODE_UNDO_MODEL* model)
{
    NODE_UNDO_MODEL* previous = g_model;
    g_model = model;
    return previous;
}

// Takes the first child, else the next sibling of the node or of its nearest ancestor that has
// one. The climb stops at the root before looking at its siblings, so the walk stays inside the
// subtree and ends with null.
KNODE* next_in_tree(const KNODE* node, const KNODE* root)
{
    if (!node)
        return nullptr;
    if (KNODE* child = node->GetFirstChild())
        return child;
    for (const KNODE* up = node; up && up != root; up = up->GetParent()) {
        if (KNODE* next = up->GetNext())
            return next;
    }
    return nullptr;
}

int64_t tree_index_of(const KNODE* node, const KNODE* root)
{
    // The tree keeps its numbers current: no walk.
    return tree_order_below(node, root);
}

// Index 0 is the root and an index past the last node gives null. Each call walks from the root,
// so a loop over many indexes should step with next_in_tree instead, as the Restore methods do.
KNODE* node_at_tree_index(const KNODE* root, uint32_t index)
{
    const KNODE* at = root;
    for (uint32_t i = 0; at && i < index; ++i)
        at = next_in_tree(at, root);
    return const_cast<KNODE*>(at);
}

// ---------------------------------------------------------------------------------------
// DOC_MODIFIED_CHECKPOINT_ITEM

DOC_MODIFIED_CHECKPOINT_ITEM::DOC_MODIFIED_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_DOC_MODIFIED_CHECKPOINT_ITEM)
{}

// The document is remembered by its display kind, not by pointer, so the item can outlive it;
// Restore does nothing when no document is found for that kind.
void DOC_MODIFIED_CHECKPOINT_ITEM::Fill(DIVUD_DOC* document)
{
    selector = document->GetDisplayKind();
    modified = document->IsModified() ? 1 : 0;
    path = document->GetPathName();
}

void DOC_MODIFIED_CHECKPOINT_ITEM::Restore()
{
    DIVUD_DOC* document = find_document_by_selector(selector);
    if (!document)
        return;
    document->SetModified(modified != 0);
    document->SetPathText(path);
}

void DOC_MODIFIED_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    checkpoint_fields(archive, selector, modified, path);
}

// ---------------------------------------------------------------------------------------
// DELETE_NODES_CHECKPOINT_ITEM

DELETE_NODES_CHECKPOINT_ITEM::DELETE_NODES_CHECKPOINT_ITEM()
    : CHECKPOINT_ITEM(&kclass_DELETE_NODES_CHECKPOINT_ITEM), indexes(std::make_unique<UINT_ARRAY>())
{}

DELETE_NODES_CHECKPOINT_ITEM::~DELETE_NODES_CHECKPOINT_ITEM() = default;

void DELETE_NODES_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    indexes->Serialize(archive);
}

void DELETE_NODES_CHECKPOINT_ITEM::Restore()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    KNODE* root = model.TreeRoot();
    DIVUD_DOC* document = model.TreeDocument();
    if (!root || indexes->values.empty())
        return;
    // Find every node first: the indexes number the tree as it stands before any of them
    // goes. The root itself is never detached.
    std::vector<uint32_t> wanted = indexes->values;
    // Sorted indexes can be matched in a single walk. For 7, 3, 3 the walk takes node 3 once,
    // drops the second 3 at index 4 and stops after taking node 7.
    std::sort(wanted.begin(), wanted.end());
    // The references keep the found nodes alive while they are taken out of the tree one after
    // another.
    std::vector<KPTR<KNODE>> found;
    size_t next = 0;
    uint32_t index = 0;
    for (KNODE* at = root; at && next < wanted.size(); at = next_in_tree(at, root), ++index) {
        while (next < wanted.size() && wanted[next] < index)
            ++next;
        if (next < wanted.size() && wanted[next] == index) {
            if (at != root)
                found.emplace_back(at);
            ++next;
        }
    }
    model.DetachNodes(document, found);
    if (document)
        document->SetChangeLevel(change_level_redraw);
}

// ---------------------------------------------------------------------------------------
// SAVED_NODES_CHECKPOINT_ITEM

SAVED_NODES_CHECKPOINT_ITEM::SAVED_NODES_CHECKPOINT_ITEM() : CHECKPOINT_ITEM(&kclass_SAVED_NODES_CHECKPOINT_ITEM)
{
    m_by_index.reserve(997);
}

SAVED_NODES_CHECKPOINT_ITEM::~SAVED_NODES_CHECKPOINT_ITEM()
{
    // The archive works on the image and the scratch document, so it has to go before either of
    // them, whatever the order of the members.
    m_store.reset();
}

// Numbers the tree as it stands now, and AddNode looks its nodes up in this numbering. It must
// therefore run before the step changes the tree's shape. The kind decides later whether Restore
// copies values back or reattaches nodes.
void SAVED_NODES_CHECKPOINT_ITEM::Begin(KNODE* root, uint32_t kind)
{
    m_kind = kind;
    m_order.clear();
    m_numbering.clear();
    m_lookups = 0;
    if (!root)
        return;
    TREE_WALK walk(root);
    do {
        m_order.emplace_back(walk.node, PLACE{walk.index, walk.depth, walk.code});
    } while (walk.Next());
}

const SAVED_NODES_CHECKPOINT_ITEM::PLACE* SAVED_NODES_CHECKPOINT_ITEM::FindPlace(const KNODE* node)
{
    // Most steps save a node or a few (a letter typed over, one deleted): a look along the
    // numbered order costs less than a table of every node of the tree. A step that asks
    // for more places (a field deleted with its letters) makes the table once.
    constexpr uint32_t looks_along = 8;
    // Lookups 1 to 8 scan the list; the ninth builds the table, and from then on the count no
    // longer matters.
    if (m_numbering.isEmpty() && ++m_lookups <= looks_along) {
        for (auto at = m_order.crbegin(); at != m_order.crend(); ++at)
            if (at->first == node)
                return &at->second;
        return nullptr;
    }
    if (m_numbering.isEmpty()) {
        m_numbering.reserve(qsizetype(m_order.size()));
        for (size_t i = 0; i < m_order.size(); ++i)
            m_numbering.insert(m_order[i].first, uint32_t(i));
    }
    const auto found = m_numbering.constFind(node);
    return found == m_numbering.constEnd() ? nullptr : &m_order[found.value()].second;
}

void SAVED_NODES_CHECKPOINT_ITEM::AddNode(KNODE* node, uint32_t mode)
{
    if (!node)
        return;
    const PLACE* found = FindPlace(node);
    if (!found)
        return;
    PLACE place = *found;
    // A node that has lost its parent since Begin no longer stands at its numbered place. Only the
    // start node, coded 'h', may be without one.
    if (!node->GetParent() && place.code != 'h')
        return;
    // The first save of a place wins, so a node changed several times in one step keeps the values
    // from its earliest save.
    if (m_by_index.contains(place.index))
        return;

    // One archive stays open across the calls, since later objects may be written as references
    // back to earlier ones. Serialize likewise reads all the nodes through a single archive.
    if (!m_store) {
        if (!m_image) {
            m_image = std::make_unique<MEMFILE>(image_growth);
            m_image->SetGiverFlag(1);
        }
        if (!m_scratch)
            m_scratch = std::make_unique<DIVUD_DOC>();
        m_store = std::make_unique<ARCHIVE>(m_image.get(), ARCHIVE::store, m_scratch.get());
    }

    // A node is written without its children: they are saved as nodes of their own.
    KPTR<KNODE> written(node);
    if (node->GetFirstChild()) {
        written = node_undo_model().CloneNode(node);
        if (!written)
            return;
    }
    place.shared = node_undo_model().SharedParts(node);
    // The mode applies to this one node, so the previous flag is put back on both ways out,
    // including when a write throws.
    const uint32_t old_flag = m_image->SetGlyphRecordFlag(mode);
    try {
        // The order of index, depth, code, object and shared parts is the record layout that
        // Serialize reads back; change both together.
        m_store->WriteU32(place.index);
        m_store->WriteU32(place.depth);
        m_store->WriteU32(place.code);
        m_store->WriteObject(written.get());
        m_store->WriteU32(place.shared);
    } catch (...) {
        m_image->SetGlyphRecordFlag(old_flag);
        throw;
    }
    m_image->SetGlyphRecordFlag(old_flag);
    // The list keeps each written object alive, so that no later object can take its
    // address and be written as a back-reference to it.
    m_nodes.AddTail(written.get());
    m_by_index.insert(place.index, {written.get(), place});
    ++m_node_count;
}

void SAVED_NODES_CHECKPOINT_ITEM::CloseStore()
{
    m_store.reset();
}

void SAVED_NODES_CHECKPOINT_ITEM::Snapshot()
{
    // The archive must be finished with the image before its unused space is given up.
    CloseStore();
    if (m_image)
        m_image->ShrinkToLength();
    // The numbering served only AddNode. Once it is gone, a further AddNode finds no place and
    // saves nothing until Begin runs again.
    m_order.clear();
    m_order.shrink_to_fit();
    m_numbering.clear();
    m_numbering.squeeze();
}

void SAVED_NODES_CHECKPOINT_ITEM::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        // Closes the archive first, so that the length and the bytes taken below belong to a
        // finished image.
        CloseStore();
        const int64_t length = m_image ? m_image->Length() : 0;
        archive.WriteU32(m_kind);
        archive.WriteU32(m_node_count);
        archive.WriteU32(static_cast<uint32_t>(length));
        if (length)
            archive.WriteBytes(m_image->Data(), length);
        return;
    }
    m_kind = archive.ReadU32();
    const uint32_t count = archive.ReadU32();
    const uint32_t length = archive.ReadU32();
    archive.Require(length);
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    archive.ReadBytes(bytes.data(), length);

    m_image = std::make_unique<MEMFILE>(image_growth);
    m_image->SetGiverFlag(1);
    m_image->Attach(bytes.constData(), length);
    m_scratch = std::make_unique<DIVUD_DOC>();
    m_nodes.RemoveAll();
    m_by_index.clear();
    m_node_count = 0;
    ARCHIVE nodes(m_image.get(), ARCHIVE::load, m_scratch.get());
    // Each node takes its place (12 bytes), at least an object tag and its shared parts (4).
    if (count > uint64_t(length) / 18)
        archive.Fail(ARCHIVE_ERROR::endOfFile);
    for (uint32_t i = 0; i < count; ++i) {
        PLACE place;
        place.index = nodes.ReadU32();
        place.depth = nodes.ReadU32();
        place.code = nodes.ReadU32();
        auto* node = static_cast<KNODE*>(nodes.ReadObject(SERIAL_CLASS_OF(KNODE)));
        // An index may hold only one node, the same rule that AddNode keeps when saving.
        if (!node || m_by_index.contains(place.index))
            archive.Fail(ARCHIVE_ERROR::badIndex);   // the node stays on the temporary list
        place.shared = nodes.ReadU32();
        m_nodes.AddTail(node);
        m_by_index.insert(place.index, {node, place});
        ++m_node_count;
    }
}

void SAVED_NODES_CHECKPOINT_ITEM::Restore()
{
    if (m_kind == changed_nodes)
        RestoreChanged();
    else
        RestoreRemoved();
}

// Copies saved values onto the live nodes with the same index, leaving the nodes themselves in
// place. This is right only while the tree has the shape it had at Begin. The walk ends with the
// last saved index: with nodes 2 and 5 saved, it visits 0 to 5.
void SAVED_NODES_CHECKPOINT_ITEM::RestoreChanged()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    KNODE* root = model.TreeRoot();
    DIVUD_DOC* document = model.TreeDocument();
    if (!root)
        return;
    qsizetype left = m_by_index.size();
    uint32_t index = 0;
    std::vector<std::pair<KNODE*, uint32_t>> restored;
    for (KNODE* live = root; live && left > 0; live = next_in_tree(live, root), ++index) {
        const auto found = m_by_index.constFind(index);
        if (found == m_by_index.constEnd())
            continue;
        --left;
        const KNODE* saved = found.value().first;
        model.CopyNodeValues(live, saved);
        live->Touch();
        model.MarkNodeChanged(live);
        restored.emplace_back(live, found.value().second.shared);
    }
    ShareAgain(restored);
    if (document)
        document->SetChangeLevel(change_level_redraw);
}

// Rebuilds the old pre-order one index at a time. A saved index is attached relative to the node
// before it; any other index must be the live node that comes next. Take a root with child B,
// where B's child C (index 2, depth 2, 'd') and B's sibling D (index 3, depth 1, 't') were
// removed. Index 1 steps to B, C goes below B, and for D the anchor climbs from C to B and D
// becomes its next sibling.
void SAVED_NODES_CHECKPOINT_ITEM::RestoreRemoved()
{
    NODE_UNDO_MODEL& model = node_undo_model();
    KNODE* root = model.TreeRoot();
    DIVUD_DOC* document = model.TreeDocument();
    if (!root)
        return;
    // The root is never put back: the walk starts after it.
    qsizetype left = m_by_index.size() - (m_by_index.contains(0) ? 1 : 0);
    KNODE* previous = root;
    uint32_t previous_depth = 0;
    uint32_t index = 1;
    std::vector<std::pair<KNODE*, uint32_t>> restored;
    while (left > 0) {
        const auto found = m_by_index.constFind(index);
        if (found != m_by_index.constEnd()) {
            --left;
            KNODE* node = found.value().first;
            const PLACE place = found.value().second;
            if (node->IsLinked())
                break;   // already in a tree: the record does not match this one
            // A node deeper than the one before it can only hang below that node, whatever its
            // code says.
            if (place.code == 'd' || place.depth > previous_depth) {
                model.AttachNode(previous, node, 'd');
            } else {
                // A next sibling of the node before it, or of one of that node's
                // ancestors: climb to the saved depth (one level is the 't' of old).
                KNODE* anchor = previous;
                uint32_t depth = previous_depth;
                // The climb stops at a child of the root at the latest, because a sibling of the
                // root would lie outside the tree.
                while (depth > place.depth && anchor->GetParent() && anchor->GetParent() != root) {
                    anchor = anchor->GetParent();
                    --depth;
                }
                model.AttachNode(anchor, node, 'r');
            }
            node->Touch();
            restored.emplace_back(node, place.shared);
            model.NodeRestored(document, node);
            previous = node;
            // Measured in the tree rather than taken from the record, so the next step starts from
            // where the node really hangs.
            previous_depth = depth_below(node, root);
            ++index;
            continue;
        }
        KNODE* next = next_in_tree(previous, root);
        // The tree ended before this index was reached, so the remaining saved nodes have no
        // neighbour to hang on and stay out.
        if (!next)
            break;
        previous = next;
        previous_depth = depth_below(next, root);
        ++index;
    }
    ShareAgain(restored);
    if (document)
        document->SetChangeLevel(change_level_redraw);
}

void SAVED_NODES_CHECKPOINT_ITEM::ShareAgain(const std::vector<std::pair<KNODE*, uint32_t>>& restored)
{
    // Once every node is back, so that each finds the neighbours it had, in pre-order, so
    // that a run of restored nodes shares along from the first.
    NODE_UNDO_MODEL& model = node_undo_model();
    for (const auto& [node, parts] : restored)
        if (parts && node->IsLinked())
            model.ShareParts(node, parts);
}

// ---------------------------------------------------------------------------------------
// Record functions

void record_doc_modified_checkpoint(DIVUD_DOC* document)
{
    UNDOER* undoer = get_undoer();
    // MarkRecorded has a side effect and so comes last: the document is marked only when its item
    // is about to be recorded, and a second call in the same step adds nothing.
    if (!document || !undoer || !undoer->Recording() || undoer->MarkRecorded(document))
        return;
    KPTR<DOC_MODIFIED_CHECKPOINT_ITEM> item(new DOC_MODIFIED_CHECKPOINT_ITEM);
    item->Fill(document);
    checkpoint_item_record(item.get());
    NODE_UNDO_MODEL& model = node_undo_model();
    if (document == model.TreeDocument())
        model.RecordModelState(document);
}

// For a node that is already in the tree: its present index is recorded, and Restore detaches
// whatever node stands there. This is how an insertion is undone.
void record_delete_nodes_checkpoint(KNODE* node)
{
    if (!node || !checkpoint_recording_on())
        return;
    DIVUD_DOC* document = tree_document_of(node);
    if (!document)
        return;
    const int64_t index = tree_index_of(node, node_undo_model().TreeRoot());
    // Index 0 is the root, which Restore would not detach.
    if (index <= 0)
        return;
    // Recorded before the node item and therefore restored after it, so the old modified state is
    // set once the tree has been put right.
    record_doc_modified_checkpoint(document);
    KPTR<DELETE_NODES_CHECKPOINT_ITEM> item(new DELETE_NODES_CHECKPOINT_ITEM);
    item->indexes->values.push_back(static_cast<uint32_t>(index));
    checkpoint_item_record(item.get());
}

void record_removed_subtree(KNODE* node, uint32_t mode)
{
    UNDOER* undoer = get_undoer();
    if (!node || !undoer || !undoer->Recording())
        return;
    // Each node of the subtree is recorded separately, because a saved node is written without its
    // children. Pre-order reaches a parent before its children, as RestoreRemoved does when it
    // attaches them.
    for (KNODE* at = node; at; at = next_in_tree(at, node))
        undoer->RecordRemovedNode(at, mode);
}

// Covers the five classes declared with IMPLEMENT_KCLASS at the top; a class added there needs its
// call here as well.
void register_checkpoint_classes()
{
    register_class_CHECKPOINT_ITEM();
    register_class_CHECKPOINT();
    register_class_DOC_MODIFIED_CHECKPOINT_ITEM();
    register_class_DELETE_NODES_CHECKPOINT_ITEM();
    register_class_SAVED_NODES_CHECKPOINT_ITEM();
}
