// One undo step in memory (CHECKPOINT) and the base of the items it holds
// (CHECKPOINT_ITEM): each item saves one piece of state just before a command changes it
// and puts it back on undo. Also here: the recording protocol every item kind follows,
// the memory image several kinds keep their objects in, and the three kinds that carry
// undo for node trees and for a document's modified state.
//
// Recording protocol of every record function:
//     if (!checkpoint_recording_on()) return;
//     KPTR<MY_ITEM> item(new MY_ITEM);  ...fill it from the current state...
//     checkpoint_item_record(item.get());   // Snapshot, then joins the open step
//
// Node trees reach the document model above through NODE_UNDO_MODEL, which that model
// installs; the default model works on plain KNODE trees.
#pragma once

#include "core/kobj.h"
#include "core/kobj_list.h"
#include "klang/remote_mark.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ARCHIVE;
class DIVUD_DOC;
class KNODE;
class MEMFILE;
class UINT_ARRAY;

// ---------------------------------------------------------------------------------------
// Items and steps

class CHECKPOINT_ITEM : public KOBJ {
    DECLARE_KCLASS(CHECKPOINT_ITEM)

public:
    explicit CHECKPOINT_ITEM(KCLASS* record = &kclass_CHECKPOINT_ITEM);

    // Puts the saved state back. Runs with the undo manager's restoring flag set and no
    // step open, so the setters it calls record nothing.
    virtual void Restore();
    // Called once just before the item joins the step: finish or compact what it holds.
    virtual void Snapshot();
    // The base writes nothing; every kind writes only its own fields, without a schema word.
    void Serialize(ARCHIVE& archive) override;
};

class CHECKPOINT : public KOBJ {
    DECLARE_KCLASS(CHECKPOINT)

public:
    CHECKPOINT();
    ~CHECKPOINT() override;

    // Adds at the head: the list runs newest first.
    void AddItem(CHECKPOINT_ITEM* item);
    // Restores every item, newest first.
    void Restore();
    int ItemCount() const { return m_items.GetCount(); }
    const KOBJ_LIST& Items() const { return m_items; }

    // The per-step maps (memory only): true when the object was already entered; else
    // enters it and returns false.
    bool MarkRecorded(const void* object);
    bool MarkSaved(const void* object);
    bool IsSaved(const void* object) const { return m_saved.contains(object); }

    // Command text, previous title, continuation, passed-to-undoer, who recorded the step
    // (the caller's name and 1 for untrusted text, else 0), then the items as a counted
    // list. No schema word and no object header. A loaded item that is not a
    // CHECKPOINT_ITEM is refused as a bad class.
    void Serialize(ARCHIVE& archive) override;

    QString command_text;        // what redo runs; set at commit
    QString previous_title;      // the undo title before this step
    uint32_t continuation = 0;   // 1: belongs to the same user action as the step before
    uint32_t passed_to_undoer = 0;
    // The mark of the work that recorded the step (klang/remote_mark.h): redo runs the
    // command text again as that work, so that a remote caller's text stays the caller's.
    REMOTE_MARK giver;

private:
    KOBJ_LIST m_items;
    QSet<const void*> m_recorded;
    QSet<const void*> m_saved;
};

// ---------------------------------------------------------------------------------------
// Item kinds of the floors above. The state an item puts back belongs to the floor that
// keeps it, and so does the item: that floor defines each kind with
// DEFINE_CHECKPOINT_ITEM_KIND (no registration at start-up) and registers it from its
// install function with REGISTER_CHECKPOINT_ITEM_KIND, under its four-character code, so
// that a step read back from the undo file recreates it. The checkpoint stores, loads and
// restores it as a CHECKPOINT_ITEM.

#define DEFINE_CHECKPOINT_ITEM_KIND(CLASS)                                                        \
    static SERIAL_OBJECT* create_##CLASS() { return new CLASS; }                                   \
    SERIAL_CLASS CLASS::class_##CLASS = {#CLASS, 1, &create_##CLASS, SERIAL_CLASS_OF(CHECKPOINT_ITEM), nullptr}; \
    const SERIAL_CLASS* CLASS::GetSerialClass() const { return &class_##CLASS; }                  \
    KCLASS CLASS::kclass_##CLASS;                                                                  \
    KCLASS* CLASS::GetKClass() const { return &kclass_##CLASS; }

#define REGISTER_CHECKPOINT_ITEM_KIND(CLASS, CODE) \
    register_checkpoint_item_kind(&CLASS::kclass_##CLASS, SERIAL_CLASS_OF(CLASS), CODE)

// Registers a kind's records by class name and by code. A kind registered before is left
// as it is: installs run again (a test program installs its floors for every language).
void register_checkpoint_item_kind(KCLASS* record, SERIAL_CLASS* runtime_class, const char* code);

// True when the undo manager exists, is enabled, the main frame is open and a step is open.
bool checkpoint_recording_on();
// Snapshot, then adds the item at the head of the open step (nothing when none is open).
void checkpoint_item_record(CHECKPOINT_ITEM* item);

// The recording protocol in one call: nothing unless a step is recording; else a new item
// of the kind is filled (fill is given the item; ITEM& -> void) and joins the step.
template <class ITEM, class FILL>
void checkpoint_record(FILL&& fill)
{
    if (!checkpoint_recording_on())
        return;
    KPTR<ITEM> item(new ITEM);
    fill(*item);
    checkpoint_item_record(item.get());
}

// The same for a kind that takes all it holds in its Snapshot.
template <class ITEM>
void checkpoint_record()
{
    checkpoint_record<ITEM>([](ITEM&) {});
}

// An item's fields, written or read in the order given as the archive's direction says:
// 4 bytes an integer (little-endian), 8 a double, a string as the archive writes one.
void checkpoint_field(ARCHIVE& archive, int32_t& field);
void checkpoint_field(ARCHIVE& archive, uint32_t& field);
void checkpoint_field(ARCHIVE& archive, double& field);
void checkpoint_field(ARCHIVE& archive, QString& field);

template <class... FIELDS>
void checkpoint_fields(ARCHIVE& archive, FIELDS&... fields)
{
    (checkpoint_field(archive, fields), ...);
}

// ---------------------------------------------------------------------------------------
// Memory images: objects written into a growable memory file while recording and read
// back on restore. Serialised as the length (u32) and that many bytes; a stored length
// larger than what is left in the archive is refused.

class CHECKPOINT_IMAGE {
public:
    CHECKPOINT_IMAGE();
    ~CHECKPOINT_IMAGE();
    CHECKPOINT_IMAGE(const CHECKPOINT_IMAGE&) = delete;
    CHECKPOINT_IMAGE& operator=(const CHECKPOINT_IMAGE&) = delete;

    MEMFILE& File() { return *m_file; }
    int64_t Length() const;
    bool IsEmpty() const { return Length() == 0; }
    // Writes the objects as object references through one store archive (replacing what
    // the image held); the document becomes the archive's document.
    void StoreObjects(const std::vector<const SERIAL_OBJECT*>& objects, SERIAL_OBJECT* document = nullptr);
    // Reads count object references of the class back, from the start; each is on the
    // thread's temporary list until the caller holds it. Archive errors pass on.
    std::vector<SERIAL_OBJECT*> LoadObjects(int count, const SERIAL_CLASS* expected,
                                            SERIAL_OBJECT* document = nullptr);
    // Shrinks the buffer to the length.
    void Compact();
    void Serialize(ARCHIVE& archive);

private:
    std::unique_ptr<MEMFILE> m_file;
};

// ---------------------------------------------------------------------------------------
// What node undo needs of the document model whose node tree it follows. The default
// model: no tree document; a node belongs to the tree document when its tree's root is the
// model's root; nodes link and unlink directly; no values are copied and no views are told.

class NODE_UNDO_MODEL {
public:
    virtual ~NODE_UNDO_MODEL();

    // The document whose node tree undo follows now and the ROOT of that tree; null
    // without one.
    virtual DIVUD_DOC* TreeDocument();
    virtual KNODE* TreeRoot();
    // The document a node belongs to.
    virtual DIVUD_DOC* NodeDocument(const KNODE* node);
    // A copy of the node without its children; null when it cannot be copied.
    virtual KNODE* CloneNode(const KNODE* node);
    // Copies a saved node's values into the live node of its class (not its links), for
    // undo of a changed node.
    virtual void CopyNodeValues(KNODE* live, const KNODE* saved);
    virtual void MarkNodeChanged(KNODE* node);
    // The model's undoable attach (modes of KNODE::Attach) and detach.
    virtual void AttachNode(KNODE* anchor, KNODE* node, int mode);
    virtual void DetachNode(KNODE* node);
    // Takes away the nodes of the step being undone that the step attached, in the order
    // given (the tree's order), before anything else of theirs changes; one already gone
    // with a subtree taken before it is passed over. The default detaches each through
    // DetachNode; the model tells its views what went.
    virtual void DetachNodes(DIVUD_DOC* document, const std::vector<KPTR<KNODE>>& nodes);
    // A node the step removed, attached again by undo (the model tells its views).
    virtual void NodeRestored(DIVUD_DOC* document, KNODE* node);
    // Called with every modified-state item of the tree document: the model records the
    // state of its own that goes with it (a selection, a text cursor).
    virtual void RecordModelState(DIVUD_DOC* document);
    // Which parts a node about to be saved holds in common with its neighbours (the same
    // objects, not copies), as bits of the model's own; ShareParts gives a node put back by
    // undo, which holds copies read from the record, those neighbours' objects again where
    // they still hold the same values. The default model shares nothing.
    virtual uint32_t SharedParts(const KNODE* node);
    virtual void ShareParts(KNODE* node, uint32_t parts);
};

// The installed model (the default one when none is installed). Not owned.
NODE_UNDO_MODEL& node_undo_model();
NODE_UNDO_MODEL* set_node_undo_model(NODE_UNDO_MODEL* model);

// Pre-order within the tree of root: first child, else next sibling, else the next node
// after the subtree; null after the last node.
KNODE* next_in_tree(const KNODE* node, const KNODE* root);
// The node's pre-order index in the tree of root (the root is 0); -1 when it is not in it.
int64_t tree_index_of(const KNODE* node, const KNODE* root);
// The node of the tree's index, or null.
KNODE* node_at_tree_index(const KNODE* root, uint32_t index);

// ---------------------------------------------------------------------------------------
// The three kinds of node-tree and document undo

// The document's modified flag and path name, found again by its display selector.
class DOC_MODIFIED_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(DOC_MODIFIED_CHECKPOINT_ITEM)

public:
    DOC_MODIFIED_CHECKPOINT_ITEM();
    void Fill(DIVUD_DOC* document);
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    int32_t selector = -1;
    uint32_t modified = 0;
    QString path;
};

// Nodes attached in the step, by tree index: undo detaches them.
class DELETE_NODES_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(DELETE_NODES_CHECKPOINT_ITEM)

public:
    DELETE_NODES_CHECKPOINT_ITEM();
    ~DELETE_NODES_CHECKPOINT_ITEM() override;
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    std::unique_ptr<UINT_ARRAY> indexes;   // ascending tree indexes
};

// Node states saved before the step changed them (kind 1) or nodes the step removed with
// their places (kind 0). Each node is written with its tree index, its depth and its
// attach code ('h' root, 'd' first child of the node before it in pre-order, 'r' next
// sibling of that node, 't' next sibling of one of its ancestors), then the node, then the
// parts it shared with its neighbours (NODE_UNDO_MODEL::SharedParts). Indexes are 32-bit.
class SAVED_NODES_CHECKPOINT_ITEM : public CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_NODES_CHECKPOINT_ITEM)

public:
    enum : uint32_t { removed_nodes = 0, changed_nodes = 1 };

    SAVED_NODES_CHECKPOINT_ITEM();
    ~SAVED_NODES_CHECKPOINT_ITEM() override;

    // Numbers the tree of root (taken as it stands now) and sets the kind.
    void Begin(KNODE* root, uint32_t kind);
    // Saves the node once per item (its state before the first change). mode 1 stores
    // cached glyph descriptors as a file save does. Nodes outside the numbered tree are
    // ignored, and so is a node that is neither the root nor has a parent.
    void AddNode(KNODE* node, uint32_t mode);
    uint32_t Kind() const { return m_kind; }
    uint32_t NodeCount() const { return m_node_count; }
    bool HasIndex(uint32_t index) const { return m_by_index.contains(index); }

    void Snapshot() override;
    void Restore() override;
    void Serialize(ARCHIVE& archive) override;

    struct PLACE {
        uint32_t index = 0;
        uint32_t depth = 0;
        uint32_t code = 0;
        uint32_t shared = 0;   // the node's shared parts, once it is saved
    };

private:
    void CloseStore();
    void RestoreChanged();
    void RestoreRemoved();
    // The node's place in the numbered tree; null when it was not in it.
    const PLACE* FindPlace(const KNODE* node);
    // Gives the restored nodes the objects they shared with their neighbours again.
    static void ShareAgain(const std::vector<std::pair<KNODE*, uint32_t>>& restored);

    uint32_t m_kind = changed_nodes;
    uint32_t m_node_count = 0;
    std::unique_ptr<MEMFILE> m_image;
    std::unique_ptr<ARCHIVE> m_store;
    std::unique_ptr<DIVUD_DOC> m_scratch;
    KOBJ_LIST m_nodes;
    // While recording: the numbered tree in pre-order, and, once a step has asked for many
    // places, each node's position in it.
    std::vector<std::pair<const KNODE*, PLACE>> m_order;
    QHash<const KNODE*, uint32_t> m_numbering;
    uint32_t m_lookups = 0;
    QHash<uint32_t, std::pair<KNODE*, PLACE>> m_by_index;
};

// Records the document's modified item once per step (and, for the tree document, the
// model's own state that goes with it).
void record_doc_modified_checkpoint(DIVUD_DOC* document);
// Records the tree index of a node the model's undoable attach has just attached.
void record_delete_nodes_checkpoint(KNODE* node);
// Records a node and each of its descendants as removed (pre-order), for detaching a subtree.
void record_removed_subtree(KNODE* node, uint32_t mode = 0);
