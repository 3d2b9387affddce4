// Checkpoints and their items: the step's byte form, the recording protocol, and node
// undo on trees (changed nodes, removed nodes, attached nodes, the document's state).
#include "shell/checkpoint.h"

#include "core/errors.h"
#include "core/knode.h"
#include "core/uint_array.h"
#include "doc_test_docs.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "shell/undoer.h"
#include "test_doc_manager.h"
#include "undo_test_tree.h"

#include <QtEndian>
#include <bit>
#include <gtest/gtest.h>

namespace
{
// The tests check checkpoints on two levels. On the byte level, steps, images, fields and items
// are written through a storing archive into memory and read back, whole and then damaged, where a
// load must be refused. On the recording level, a fixture installs an undoer and a tree model as
// globals, opens a step, changes, removes or attaches nodes, commits, and compares the tree after
// Undo with the one before. The order inside the fixture's helpers matters: changes and removals
// are reported before the tree is touched, attachments after.
QByteArray bytes_of(const MEMORY_FILE& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

QByteArray store_object(const SERIAL_OBJECT* object)
{
    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteObject(object);
    }
    return bytes_of(file);
}

// Reads one object of the class back; null with the error's text when refused.
KOBJ* load_object(const QByteArray& bytes, const SERIAL_CLASS* expected, QString* error = nullptr)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    DIVUD_DOC document;
    try {
        ARCHIVE archive(&file, ARCHIVE::load, &document);
        return static_cast<KOBJ*>(archive.ReadObject(expected));
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

// Spells out the expected byte order independently of ARCHIVE: 1000 gives E8 03 00 00. Negative
// numbers are cast by the caller, so -3 gives FD FF FF FF.
QByteArray le32(uint32_t value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// ---- the step itself -------------------------------------------------------------------

TEST(Checkpoint, KeepsItsFieldsAndItemsNewestFirstThroughTheArchive)
{
    KPTR<CHECKPOINT> step(new CHECKPOINT);
    step->command_text = "ut_change 1 2";
    step->previous_title = "earlier";
    step->continuation = 1;
    step->passed_to_undoer = 1;
    // The temporary KPTR lets go at the end of each statement, so from then on the step alone
    // keeps the item alive.
    for (int id = 1; id <= 3; ++id)
        step->AddItem(KPTR<UT_BLOB_ITEM>(new UT_BLOB_ITEM(id, id)).get());

    KPTR<CHECKPOINT> loaded(static_cast<CHECKPOINT*>(load_object(store_object(step.get()), SERIAL_CLASS_OF(CHECKPOINT))));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->command_text, "ut_change 1 2");
    EXPECT_EQ(loaded->previous_title, "earlier");
    EXPECT_EQ(loaded->continuation, 1u);
    EXPECT_EQ(loaded->passed_to_undoer, 1u);
    ASSERT_EQ(loaded->ItemCount(), 3);
    // The list is static and shared by all blob items, so what earlier restores left in it must go
    // before the order is checked.
    UT_BLOB_ITEM::restored.clear();
    // The items were added as 1, 2, 3 and must run as 3, 2, 1. This also shows that the list order
    // survived the archive.
    loaded->Restore();
    EXPECT_EQ(UT_BLOB_ITEM::restored, QStringList({"3", "2", "1"}));
}

TEST(Checkpoint, RefusesDamagedImages)
{
    KPTR<CHECKPOINT> step(new CHECKPOINT);
    step->AddItem(KPTR<UT_BLOB_ITEM>(new UT_BLOB_ITEM(1, 8)).get());
    const QByteArray good = store_object(step.get());

    // A list element that is no item: a step written by hand with a plain node in its list.
    QByteArray with_node;
    {
        MEMORY_FILE file;
        ARCHIVE archive(&file, ARCHIVE::store);
        KPTR<UT_NODE> node(new UT_NODE(5));
        archive.WriteU16(0xFFFF);
        archive.WriteU16(1);
        // The count must match the name written next: "CHECKPOINT" has 10 characters. The record
        // has to be well formed up to the list, so that the refusal comes from the element and not
        // from its header.
        archive.WriteU16(10);
        archive.WriteBytes("CHECKPOINT", 10);
        archive.WriteString("x");
        archive.WriteString("y");
        archive.WriteU32(0);
        archive.WriteU32(0);
        archive.WriteU16(1);
        // One element is announced and one complete object follows, so nothing but the object's
        // class is wrong.
        archive.WriteCount(1);
        archive.WriteObject(node.get());
        with_node = bytes_of(file);
    }
    struct CASE {
        const char* name;
        QByteArray bytes;
    };
    // Both cuts take bytes from the end only, so the start of the record stays readable and the
    // load fails partway through.
    const CASE cases[] = {
        {"cut short", good.left(good.size() - 3)},
        {"cut inside the item", good.left(good.size() - 20)},
        {"an element that is not an item", with_node},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        KPTR<KOBJ> loaded(load_object(c.bytes, SERIAL_CLASS_OF(CHECKPOINT), &error));
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(error.isEmpty());
    }
    // KOBJ's temp list is shared by the whole process. It is emptied here so that nothing a
    // refused load may have left on it reaches the next test.
    KOBJ::FreeTempList();
}

TEST(CheckpointImage, KeepsObjectsAndRefusesALengthBeyondTheInput)
{
    CHECKPOINT_IMAGE image;
    KPTR<UT_NODE> a(new UT_NODE(1, 10));
    KPTR<UT_NODE> b(new UT_NODE(2, 20));
    // Three pointers but only two different nodes: the first and the last are the same object.
    image.StoreObjects({a.get(), b.get(), a.get()});
    image.Compact();

    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        image.Serialize(archive);
    }
    CHECKPOINT_IMAGE copy;
    // Writing left the file's position at its end, so it has to go back to the start before the
    // second archive can read.
    file.Seek(0);
    {
        ARCHIVE archive(&file, ARCHIVE::load);
        copy.Serialize(archive);
    }
    // The 3 counts pointers, not different objects, and so matches the list that was stored.
    std::vector<SERIAL_OBJECT*> objects = copy.LoadObjects(3, SERIAL_CLASS_OF(UT_NODE));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(static_cast<UT_NODE*>(objects[0])->value, 10);
    EXPECT_EQ(static_cast<UT_NODE*>(objects[1])->value, 20);
    EXPECT_EQ(objects[2], objects[0]);   // written once, read back as one object

    // The length says 1000 while only 10 bytes follow. The image must throw and stay empty instead
    // of keeping a part of the data.
    QByteArray damaged = le32(1000) + QByteArray(10, 'x');
    MEMORY_FILE short_file;
    short_file.Attach(damaged.constData(), damaged.size());
    ARCHIVE archive(&short_file, ARCHIVE::load);
    CHECKPOINT_IMAGE refused;
    EXPECT_THROW(refused.Serialize(archive), ARCHIVE_ERROR);
    EXPECT_TRUE(refused.IsEmpty());
    KOBJ::FreeTempList();
}

TEST(CheckpointFields, WriteInOrderAndReadBackTheSame)
{
    // The values are picked to show losses: a negative number, an unsigned one with its top bit
    // set, a fraction with a sign, and text outside ASCII.
    int32_t i = -3;
    uint32_t u = 0x80000001u;
    double d = -0.5;
    QString text = QStringLiteral("Zoë");
    MEMORY_FILE numbers;
    {
        ARCHIVE archive(&numbers, ARCHIVE::store);
        // Numbers alone are written first, because their bytes can be spelled out exactly: 4 + 4 +
        // 8 = 16, with nothing between the fields.
        checkpoint_fields(archive, i, u, d);
    }
    QByteArray real(8, '\0');
    // The double is expected as its raw 64 bits, low byte first. For -0.5 these are
    // 0xBFE0000000000000, so the last two bytes are E0 BF.
    qToLittleEndian(std::bit_cast<quint64>(d), real.data());
    EXPECT_EQ(bytes_of(numbers), le32(uint32_t(-3)) + le32(0x80000001u) + real);

    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        checkpoint_fields(archive, i, text, u, d);
    }
    const QByteArray whole = bytes_of(file);

    int32_t i_back = 0;
    uint32_t u_back = 0;
    double d_back = 0;
    QString text_back;
    MEMORY_FILE input;
    input.Attach(whole.constData(), whole.size());
    {
        ARCHIVE archive(&input, ARCHIVE::load);
        // The same call serves both directions and the archive's mode decides which. The arguments
        // must therefore stand in the order in which they were written.
        checkpoint_fields(archive, i_back, text_back, u_back, d_back);
    }
    EXPECT_EQ(i_back, i);
    EXPECT_EQ(text_back, text);
    EXPECT_EQ(u_back, u);
    EXPECT_EQ(d_back, d);

    // A record cut short is refused, never read past its end.
    MEMORY_FILE cut;
    // Dropping one byte leaves 7 of the 8 bytes of the last field, the double. The fields before
    // it are still complete.
    cut.Attach(whole.constData(), whole.size() - 1);
    ARCHIVE archive(&cut, ARCHIVE::load);
    EXPECT_THROW(checkpoint_fields(archive, i_back, text_back, u_back, d_back), ARCHIVE_ERROR);
}

// ---- recording and node undo ---------------------------------------------------------

class CheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UNDOER_HOOKS hooks;
        hooks.status = [](const QString&) {};
        hooks.error_beep = [] {};
        // The hook reads the member at each call, so a test can close the frame while a step is
        // already open. It captures the fixture, which is why TearDown has to replace the hooks.
        hooks.main_frame_open = [this] { return frame_open; };
        set_undoer_hooks(hooks);
        set_node_undo_model(&model);
        undoer = std::make_unique<UNDOER>(false);
        set_undoer(undoer.get());
        undoer->Enable();
    }

    void TearDown() override
    {
        // The global pointer is cleared before the undoer is destroyed, so it never points at a
        // dead object. The model stays registered until the undoer is gone.
        set_undoer(nullptr);
        undoer.reset();
        set_node_undo_model(nullptr);
        set_undoer_hooks({});
        KOBJ::FreeTempList();
    }

    KNODE* Root() { return model.root.get(); }
    UT_NODE* Node(int id) { return ut_find(Root(), id); }

    // A failed ASSERT leaves only this helper; the test that called it runs on.
    void Begin() { ASSERT_TRUE(undoer->BeginCheckpoint(false, false)); }
    void Commit() { undoer->CommitCheckpoint(); }

    // The node is reported while it still has its old value. Reporting it after the assignment
    // would leave the undo nothing older to go back to.
    void Change(int id, int value)
    {
        undoer->RecordChangedNode(Node(id));
        Node(id)->value = value;
    }
    void Remove(int id)
    {
        // Holds the node through Detach, when its parent lets go of it.
        KPTR<UT_NODE> node(Node(id));
        // Pending changes are flushed while the tree still has the shape they were made in. Taking
        // a node out shifts the index of every node after it in walk order.
        undoer->FlushChangedNodes();
        record_removed_subtree(node.get());
        node->Detach();
    }
    void Attach(int parent, int id, int role = UT_NODE::plain)
    {
        // Both kinds of pending records are closed before the tree grows. The new node itself is
        // recorded last, because it counts as part of the document's tree only once it is
        // attached.
        undoer->FlushRemovedNodes();
        undoer->FlushChangedNodes();
        auto* node = new UT_NODE(id, 0, role);
        Node(parent)->Attach(node, 'e');
        record_delete_nodes_checkpoint(node);
    }

    TEST_DOC_MANAGER documents;   // the document is found through the manager, by its kind
    // Built from `documents`, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    UT_MODEL model{documents.Template(kind_style)};
    std::unique_ptr<UNDOER> undoer;
    bool frame_open = true;
};

TEST_F(CheckpointTest, RecordsOnlyWhileAStepIsOpen)
{
    struct CASE {
        const char* name;
        bool enabled;
        bool frame_open;
        bool step;
        bool recording;
    };
    const CASE cases[] = {
        {"a step open", true, true, true, true},
        {"no step", true, true, false, false},
        {"disabled", false, true, true, false},
        {"main frame closing", true, false, true, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts disabled, whatever the one before it left, and is enabled again only
        // where its row says so.
        undoer->Disable();
        if (c.enabled)
            undoer->Enable();
        if (c.step)
            undoer->BeginCheckpoint(false, false);
        // The frame is closed after the step has begun, so the last case shows that an open step
        // alone is not enough to record.
        frame_open = c.frame_open;
        EXPECT_EQ(checkpoint_recording_on(), c.recording);
        // Not recording: the maps answer "skip".
        EXPECT_EQ(undoer->MarkRecorded(&model), !c.recording);
        // A second mark answers true in every case: either the object is in the map by now, or
        // nothing is being recorded.
        EXPECT_TRUE(undoer->MarkRecorded(&model));
        // Answers like a first mark although the same object was just marked as recorded, so the
        // two maps are kept apart.
        EXPECT_EQ(undoer->MarkSaved(&model), !c.recording);
        EXPECT_TRUE(undoer->MarkSaved(&model));
        frame_open = true;
        undoer->DropCheckpoint();
    }
    set_undoer(nullptr);
    EXPECT_FALSE(checkpoint_recording_on());
    set_undoer(undoer.get());

    // The maps belong to one step.
    Begin();
    EXPECT_FALSE(undoer->MarkRecorded(&model));
    Commit();
    Begin();
    // False again for an object marked in the step before, so the new step started with an empty
    // map.
    EXPECT_FALSE(undoer->MarkRecorded(&model));
    undoer->DropCheckpoint();
}

TEST_F(CheckpointTest, ChangingANodeTwiceSavesItsFirstState)
{
    ut_build(Root(), "1 2");
    Begin();
    Change(1, 5);
    Change(1, 6);
    // Node 2 changes once and node 1 twice, so the log of the undo shows whether a repeated change
    // made a second record.
    Change(2, 7);
    Commit();
    EXPECT_EQ(ut_shape(Root()), "1:6 2:7");
    model.log.clear();
    undoer->Undo();
    EXPECT_EQ(ut_shape(Root()), "1 2");
    // Three changes give only two entries. Node 1 goes straight from 6 to 0, without stopping at
    // 5.
    EXPECT_EQ(model.log.filter("changed"), QStringList({"changed 1", "changed 2"}));
    EXPECT_EQ(model.document->GetChangeLevel(), 3);
}

TEST_F(CheckpointTest, ChangedNodesComeBackFewOrMany)
{
    for (const int count : {1, 3, 8, 9, 12}) {
        SCOPED_TRACE(count);
        // The rounds share one root, so the nodes of the last round are taken off before the same
        // tree is built anew.
        model.root->DetachChildren();
        ut_build(Root(), "1(2 3 4 5 6 7 8 9 10 11 12) 13");
        const QByteArray before = ut_tree_bytes(Root());
        Begin();
        // From the last node back, each changed twice: the first state is what comes back.
        for (int id = 13; id > 13 - count; --id) {
            Change(id, 40 + id);
            Change(id, 60 + id);
        }
        Commit();
        // The second change wins before the undo: 60 + 13 = 73.
        EXPECT_EQ(Node(13)->value, 73);
        undoer->Undo();
        EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
        EXPECT_FALSE(undoer->CanUndo());
    }
}

TEST_F(CheckpointTest, ADocumentSavedWholeGetsNoNodeRecords)
{
    ut_build(Root(), "1");
    Begin();
    // False means that this was the first mark. From here on the document counts as saved whole,
    // and records of its single nodes would be redundant.
    EXPECT_FALSE(undoer->MarkSaved(model.document.get()));
    Change(1, 5);
    Remove(1);
    Commit();
    // Nothing was written, and a step committed without items leaves nothing to undo.
    EXPECT_EQ(undoer->CurrentFileLength(), 0);
    EXPECT_FALSE(undoer->CanUndo());
}

TEST_F(CheckpointTest, ChangeThenRemoveInOneStepComesBackAsBefore)
{
    ut_build(Root(), "1(2 3) 4");
    const QByteArray before = ut_tree_bytes(Root());
    Begin();
    Change(3, 9);
    Change(1, 8);
    // The subtree leaves with its changed values, 1:8 and 3:9. The undo must therefore put the
    // nodes back and also return the values they had before the step.
    Remove(1);
    // Node 4 was fourth below the root in walk order and is first now that 1, 2 and 3 are gone.
    // Its record fits only this smaller tree, so it must be undone before the subtree returns.
    Change(4, 2);
    Commit();
    EXPECT_EQ(ut_shape(Root()), "4:2");
    undoer->Undo();
    EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
}

TEST_F(CheckpointTest, RemovedNodesGoBackToTheirPlaces)
{
    struct CASE {
        const char* name;
        const char* tree;
        std::vector<int> removed;   // in order, within one step
        const char* after;
    };
    // In "several removals", 2 and 6 go first, then 4 takes its remaining child 5 along, which
    // leaves 1(3). One undo has to bring all five nodes back to their own parents and places.
    const CASE cases[] = {
        {"a sibling after a deep subtree", "1(2(3(4))) 5", {5}, "1(2(3(4)))"},
        {"several removals", "1(2 3) 4(5 6)", {2, 6, 4}, "1(3)"},
        {"a subtree", "1(2(3) 4) 5", {1}, "5"},
        {"everything", "1 2 3", {1, 2, 3}, ""},
        {"leaves at several depths", "1(2(3(4 5)) 6) 7(8)", {4, 6, 7}, "1(2(3(5)))"},
        {"first children", "1(2(3) 4(5)) 6", {2, 5}, "1(4) 6"},
        // More nodes than a step looks for one by one: their places come from a table of
        // the tree as it stood at the first removal.
        {"a subtree of many nodes", "1(2 3 4 5 6 7 8 9 10 11 12) 13", {1}, "13"},
        {"many removals one by one", "1(2 3 4 5 6 7 8 9 10 11 12) 13", {3, 5, 7, 9, 11, 2, 4, 6, 8, 10, 13},
         "1(12)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        model.root->DetachChildren();
        ut_build(Root(), c.tree);
        const QByteArray before = ut_tree_bytes(Root());
        Begin();
        for (int id : c.removed)
            Remove(id);
        Commit();
        EXPECT_EQ(ut_shape(Root()), c.after);
        undoer->Undo();
        EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
        EXPECT_FALSE(undoer->CanUndo());
    }
}

TEST_F(CheckpointTest, TheRootIsNeverPutBack)
{
    ut_build(Root(), "1 2");
    const QByteArray before = ut_tree_bytes(Root());
    Begin();
    // The root is reported as removed but stays where it is. The undo must bring back node 2 and
    // not try to attach the root anywhere.
    undoer->RecordRemovedNode(Root(), 0);
    Remove(2);
    Commit();
    undoer->Undo();
    EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
    EXPECT_FALSE(Root()->GetParent());
}

TEST_F(CheckpointTest, UndoingAttachesDetachesNewestFirstThroughTheModel)
{
    ut_build(Root(), "L1(T2) L3(T4)");
    const QByteArray before = ut_tree_bytes(Root());
    Begin();
    Attach(0, 10, UT_NODE::layer);    // a third layer
    Attach(1, 11, UT_NODE::letter);   // a letter in layer 1
    // The parent is itself new in this step. Undone oldest first, layer 10 would go while letter
    // 12 was still inside it.
    Attach(10, 12, UT_NODE::letter);  // a letter in the new layer
    Commit();
    EXPECT_EQ(ut_shape(Root()), "L1(T2 T11) L3(T4) L10(T12)");
    model.log.clear();
    undoer->Undo();
    EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
    EXPECT_EQ(model.log.filter("detach"), QStringList({"detach 12", "detach 11", "detach 10"}));
}

TEST_F(CheckpointTest, RemovedNodesAreHandedToTheModelAsTheyComeBack)
{
    ut_build(Root(), "L1(T2) L3(T4 T5)");
    const QByteArray before = ut_tree_bytes(Root());
    Begin();
    // 5 is removed before 1, the opposite of walk order, so the log below can tell the two orders
    // apart.
    Remove(5);
    Remove(1);
    Commit();
    model.log.clear();
    undoer->Undo();
    EXPECT_EQ(ut_tree_bytes(Root()), before) << ut_shape(Root()).toStdString();
    // Walk order, each once it is attached again: layer 1, its letter, then the letter of
    // the second layer.
    EXPECT_EQ(model.log.filter("restored"), QStringList({"restored 1", "restored 2", "restored 5"}));
}

TEST_F(CheckpointTest, TreeIndexesBeyondSixteenBits)
{
    constexpr int count = 70000;
    for (int id = 1; id <= count; ++id)
        Root()->Attach(new UT_NODE(id), 'e');
    // All nodes are direct children of the root, which has index 0, so each id equals its index.
    // Cut to 16 bits, 70000 would become 4464 and 66000 would become 464.
    EXPECT_EQ(tree_index_of(Node(count), Root()), count);
    Begin();
    Change(count, 1);
    // This moves the last node from index 70000 to 69999, after its change was recorded under the
    // old index.
    Remove(66000);
    Attach(0, count + 1);
    Commit();
    EXPECT_EQ(static_cast<UT_NODE*>(Root()->GetLastChild())->id, count + 1);
    undoer->Undo();
    EXPECT_EQ(static_cast<UT_NODE*>(Root()->GetLastChild())->id, count);
    EXPECT_EQ(Node(count)->value, 0);
    // An ASSERT, because the next check needs a node that is really there.
    ASSERT_TRUE(Node(66000));
    EXPECT_EQ(tree_index_of(Node(66000), Root()), 66000);
}

TEST_F(CheckpointTest, TheDocumentsModifiedStateComesBack)
{
    model.document->SetModifiedFlag(false);
    model.document->SetPathText("/titles/a.kvo");
    Begin();
    record_doc_modified_checkpoint(model.document.get());
    model.document->SetModified(true);
    model.document->SetPathText("/titles/b.kvo");
    record_doc_modified_checkpoint(model.document.get());   // once per step
    Commit();
    // Changed once more after the commit. The undo still goes back to the state from before the
    // step, not to the one the step ended with.
    model.document->SetPathText("/titles/c.kvo");
    undoer->Undo();
    EXPECT_FALSE(model.document->IsModified());
    EXPECT_EQ(model.document->GetPathName(), "/titles/a.kvo");

    // A document that is gone by the time of the undo is left alone.
    Begin();
    record_doc_modified_checkpoint(model.document.get());
    model.document->SetModified(true);
    Commit();
    // The model still holds the document, so its flag can be read afterwards although the manager
    // no longer finds it. An undo that reached it would have cleared the flag.
    model.doc_template->RemoveDocument(model.document.get());   // closed: the manager has it no more
    undoer->Undo();
    EXPECT_TRUE(model.document->IsModified());
}

TEST_F(CheckpointTest, ItemsOutsideTheTitleDocumentAreNotRecorded)
{
    // A tree of its own that does not hang below the model's root. All three ways of recording a
    // node must pass over it.
    KPTR<UT_NODE> loose(new UT_NODE(1));
    ut_build(loose.get(), "2 3");
    Begin();
    undoer->RecordChangedNode(ut_find(loose.get(), 2));
    undoer->RecordRemovedNode(ut_find(loose.get(), 3), 0);
    record_delete_nodes_checkpoint(ut_find(loose.get(), 3));
    Commit();
    EXPECT_EQ(undoer->CurrentFileLength(), 0);
    loose->DetachChildren();
}

TEST(SavedNodesItem, RefusesDamagedRecords)
{
    TEST_DOC_MANAGER documents;
    UT_MODEL model(documents.Template(kind_style));
    // Only the model is registered, with no undoer: the item is filled and stored by hand.
    set_node_undo_model(&model);
    ut_build(model.root.get(), "1 2");
    KPTR<SAVED_NODES_CHECKPOINT_ITEM> item(new SAVED_NODES_CHECKPOINT_ITEM);
    item->Begin(model.root.get(), SAVED_NODES_CHECKPOINT_ITEM::changed_nodes);
    item->AddNode(ut_find(model.root.get(), 1), 0);
    item->AddNode(ut_find(model.root.get(), 2), 0);
    // The nodes are collected first and then captured together, which must happen before the item
    // is stored.
    item->Snapshot();
    const QByteArray good = store_object(item.get());
    KPTR<KOBJ> copy(load_object(good, SERIAL_CLASS_OF(SAVED_NODES_CHECKPOINT_ITEM)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<SAVED_NODES_CHECKPOINT_ITEM*>(copy.get())->NodeCount(), 2u);

    // The item's fields follow its class record: kind, count, length, image.
    const qsizetype fields = good.indexOf("SAVED_NODES_CHECKPOINT_ITEM") + 27;
    // Overwrites four bytes in a copy of the good record. Its size stays the same, so only the
    // patched number can be the cause of a refusal.
    auto patched = [&](int offset, uint32_t value) {
        QByteArray bytes = good;
        bytes.replace(fields + offset, 4, le32(value));
        return bytes;
    };
    // The second node's index made equal to the first one's (1).
    QByteArray twice = good;
    const QByteArray image = good.mid(fields + 12);
    // Twelve bytes are searched for and not just the index, because a 2 alone could stand
    // elsewhere in the image. Only the first four of them are replaced.
    const qsizetype second = image.indexOf(le32(2) + le32(1) + le32('r'));
    // Without a match `second` would be -1, and the patch would land in the length field instead.
    ASSERT_GE(second, 0);
    twice.replace(fields + 12 + second, 4, le32(1));
    struct CASE {
        const char* name;
        QByteArray bytes;
    };
    const CASE cases[] = {
        {"more nodes than the image holds", patched(4, 1000000)},
        {"an image longer than the record", patched(8, 0x7FFFFFFF)},
        {"two nodes of one index", twice},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        KPTR<KOBJ> loaded(load_object(c.bytes, SERIAL_CLASS_OF(SAVED_NODES_CHECKPOINT_ITEM), &error));
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(error.isEmpty());
    }
    // Both items are released while the model is still registered. The model is a local, so its
    // global pointer is cleared last, before it goes out of scope.
    item.Reset();
    copy.Reset();
    KOBJ::FreeTempList();
    set_node_undo_model(nullptr);
}
} // namespace
