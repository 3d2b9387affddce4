// The framework's checkpoint item kinds, taken through whole undo steps: recorded while a
// step is open, written to the undo file, read back and restored by UNDOER::Undo. The
// owners of the state are small test doubles; node trees are plain nodes in a test
// document.
#include "shell/checkpoint_items.h"

#include "core/archive_queries.h"
#include "core/knode.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "doc_test_docs.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "shell/divud_doc.h"
#include "shell/undoer.h"
#include "support/checkpoint_item_bytes.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// A node with one value, so that node undo has something to copy back.
class U2_VALUE_NODE : public KNODE {
    DECLARE_KCLASS(U2_VALUE_NODE)

public:
    explicit U2_VALUE_NODE(int v = 0) : KNODE(&kclass_U2_VALUE_NODE), value(v) {}
    void Serialize(ARCHIVE& archive) override
    {
        // The base part goes first in both directions. Loading has to follow the order of storing,
        // as the archive form carries no field names.
        KNODE::Serialize(archive);
        if (archive.IsStoring())
            archive.WriteI32(value);
        else
            value = archive.ReadI32();
    }
    int value;
};

// A kind of the test's own holding one value, as the floors above make theirs.
class U2_INDEX_ITEM : public VALUE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(U2_INDEX_ITEM)

public:
    // The item hands its own class record to the base, unlike the image item below, because the
    // tests record it in real steps, where it is written out and made again from the undo file.
    U2_INDEX_ITEM() : VALUE_CHECKPOINT_ITEM(&kclass_U2_INDEX_ITEM) {}
    // Shows the window of its value's kind again, so that a test sees the value come back.
    void Restore() override { window_undo_state().ViewShow(value, 0, 0, 0, 0); }
};

// A kind of the test's own holding one node in its image, restored through RestoreObject.
class U2_NODE_IMAGE_ITEM : public IMAGE_CHECKPOINT_ITEM {
public:
    // This kind has no class record of its own and borrows the base's. That is enough because the
    // test fills it and calls RestoreInto directly, without recording it in a step.
    U2_NODE_IMAGE_ITEM() : IMAGE_CHECKPOINT_ITEM(&kclass_CHECKPOINT_ITEM) {}
    // The values of the nodes handed over (-1 for none), or nothing when none was.
    std::vector<int> RestoreInto(DIVUD_DOC* document)
    {
        // An empty list means the callback did not run, while a single -1 means it ran with a null
        // node. The test relies on telling these two apart.
        std::vector<int> handed;
        RestoreObject<U2_VALUE_NODE>(document, [&](U2_VALUE_NODE* node) { handed.push_back(node ? node->value : -1); });
        return handed;
    }
};

// A document with a node tree and one value of its own.
class U2_TITLE_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(U2_TITLE_DOC)

public:
    U2_TITLE_DOC()
    {
        SetKind(kind_graphic);
        // The tree has a root from the start, so tests can attach children at once and the node
        // model has something to compare with.
        root = new U2_VALUE_NODE(0);
    }
    void Serialize(ARCHIVE& archive) override
    {
        // The order is the base document, the schema number, the value and then the tree; a change
        // on one side of the branch needs the same change on the other.
        DIVUD_DOC::Serialize(archive);
        serialize_schema(archive, this, 1);
        if (archive.IsStoring())
            archive.WriteI32(value);
        else
            value = archive.ReadI32();
        root.Serialize(archive);
    }

    KPTR<KNODE> root;
    int32_t value = 0;
};
} // namespace

IMPLEMENT_KCLASS(U2_VALUE_NODE, KNODE, 1, "u2vn")
IMPLEMENT_KCLASS(U2_INDEX_ITEM, CHECKPOINT_ITEM, 1, "u2ix")
IMPLEMENT_SERIAL_CLASS(U2_TITLE_DOC, DIVUD_DOC, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool checkpoint_items_test_classes_registered = (register_class_U2_VALUE_NODE(),
                                                              register_class_U2_INDEX_ITEM(),
                                                              register_class_U2_TITLE_DOC(),
                                                              true);

namespace
{
// Node undo on the test title document's tree.
class TEST_NODE_MODEL : public NODE_UNDO_MODEL {
public:
    DIVUD_DOC* TreeDocument() override { return doc; }
    KNODE* TreeRoot() override { return doc ? doc->root.get() : nullptr; }
    DIVUD_DOC* NodeDocument(const KNODE* node) override
    {
        // Climbs to the topmost parent and compares it with the document's root. A node in a
        // detached branch ends at another top and so belongs to no document.
        const KNODE* top = node;
        while (top && top->GetParent())
            top = top->GetParent();
        return doc && top == doc->root.get() ? doc : nullptr;
    }
    void CopyNodeValues(KNODE* live, const KNODE* saved) override
    {
        // Copies the value and leaves parents and children alone, since the node's place in the
        // tree is not a value. Nodes of another class are passed over.
        auto* to = dynamic_cast<U2_VALUE_NODE*>(live);
        auto* from = dynamic_cast<const U2_VALUE_NODE*>(saved);
        if (to && from)
            to->value = from->value;
    }

    // Borrowed from the fixture, which sets it before a test runs; the methods above cope with it
    // being null.
    U2_TITLE_DOC* doc = nullptr;
};

// Stands in for the program's windows. Showing, hiding, closing, creating and swapping each add
// one line of text with their arguments in order, so a test compares the whole list and also
// notices extra calls or a wrong order.
class TEST_WINDOW_STATE : public WINDOW_UNDO_STATE {
public:
    DIVUD_DOC* FindDocument(int selector) override
    {
        // The first document of the kind wins, so a test should not list two of the same kind
        // unless it wants the earlier one.
        for (DIVUD_DOC* doc : docs)
            if (doc->GetDisplayKind() == selector)
                return doc;
        return nullptr;
    }
    void ViewShow(int kind, int number, int channel, int all, int activate) override
    {
        calls << QStringLiteral("show %1 %2 %3 %4 %5").arg(kind).arg(number).arg(channel).arg(all).arg(activate);
    }
    void ViewHide(int kind, int number, int channel, int all) override
    {
        calls << QStringLiteral("hide %1 %2 %3 %4").arg(kind).arg(number).arg(channel).arg(all);
    }
    void FileClose(int kind, int number, int channel, int all) override
    {
        calls << QStringLiteral("close %1 %2 %3 %4").arg(kind).arg(number).arg(channel).arg(all);
    }
    DIVUD_DOC* NewDocument(int kind, int position, int channel, bool visible) override
    {
        calls << QStringLiteral("new %1 %2 %3 %4").arg(kind).arg(position).arg(channel).arg(visible);
        auto* doc = new HDR_TEST_DOC;
        doc->SetKind(kind);
        doc->SetChannel(position);
        doc->SetChannelIndex(channel);
        // The list of made documents owns the new one; the other list only points to it.
        made.emplace_back(doc);
        // Listing it at once lets an item restored later in the same undo find the new document by
        // its kind. The closed document test depends on this.
        docs.push_back(doc);
        return doc;
    }
    bool FramePlacement(DIVUD_DOC*, WINDOW_PLACEMENT* out) override
    {
        // False leaves the output untouched and tells the caller that the document has no frame to
        // remember.
        if (!has_frame)
            return false;
        *out = placement;
        return true;
    }
    void SetFramePlacement(DIVUD_DOC*, const WINDOW_PLACEMENT& p) override { placed = p; }
    void SwapPreviewProgram() override { calls << "swap"; }

    // Bare pointers: a document must be taken out of this list before it is deleted.
    std::vector<DIVUD_DOC*> docs;
    std::vector<std::unique_ptr<DIVUD_DOC>> made;
    QStringList calls;
    bool has_frame = true;
    WINDOW_PLACEMENT placement;
    WINDOW_PLACEMENT placed;
};

class CheckpointItemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_undoer = std::make_unique<UNDOER>(false);
        m_undoer->Enable();
        // With recording disabled the steps would record nothing, and tests that expect no undo
        // would pass for the wrong reason.
        ASSERT_TRUE(m_undoer->IsEnabled());
        // These setters take plain pointers to the fixture's members, so TearDown has to clear
        // them before the members go.
        set_undoer(m_undoer.get());
        set_node_undo_model(&model);
        set_window_undo_state(&windows);
        model.doc = &doc;
        windows.docs.push_back(&doc);
    }
    void TearDown() override
    {
        // The global pointers are cleared before the undoer is destroyed, so no code can reach it
        // through them while it goes.
        set_window_undo_state(nullptr);
        set_node_undo_model(nullptr);
        set_undoer(nullptr);
        m_undoer.reset();
        // Comes last, after the undoer has let go of its items, so that temporary objects of one
        // test do not live on into the next.
        KOBJ::FreeTempList();
    }

    // Runs the recording and the change inside one committed step.
    void Step(const std::function<void()>& record_and_change)
    {
        // A failed assertion leaves this helper, not the test that called it; the test goes on to
        // its next line.
        ASSERT_TRUE(m_undoer->BeginCheckpoint(false, false));
        m_undoer->SetCommandText("test");
        // The callback must record before it changes anything, because an item captures the state
        // as it is at that moment.
        record_and_change();
        m_undoer->CommitCheckpoint();
    }
    void Undo()
    {
        ASSERT_TRUE(m_undoer->CanUndo());
        m_undoer->Undo();
    }

    std::unique_ptr<UNDOER> m_undoer;
    TEST_NODE_MODEL model;
    TEST_WINDOW_STATE windows;
    U2_TITLE_DOC doc;
};

// ---------------------------------------------------------------------------------------
// Windows, bars, documents

TEST_F(CheckpointItemsTest, WindowItemsUndoTheirStep)
{
    HDR_TEST_DOC style_doc;
    style_doc.SetKind(3);
    style_doc.SetChannel(2);
    style_doc.SetChannelIndex(1);
    // The second argument of a bar's record is the state it has just taken. Shown (1) is therefore
    // undone by a hide call, "hide -8 0 2 0" for bar -8, and hidden (0) by a show call.
    struct CASE {
        const char* name;
        std::function<void()> record;
        QStringList expected;
    } cases[] = {
        {"shown bar is hidden again", [] { record_toolbar_checkpoint(-8, 1); }, {"hide -8 0 2 0"}},
        {"hidden bar is shown again", [] { record_toolbar_checkpoint(-7, 0); }, {"show -7 0 2 0 0"}},
        {"activation goes back", [&] { record_active_doc_checkpoint(&style_doc); }, {"show 3 2 1 0 1"}},
        {"new document is closed", [&] { record_doc_to_close_checkpoint(&style_doc); }, {"close 3 2 2 0"}},
        {"swap is swapped back", [] { record_swap_checkpoint(); }, {"swap"}},
        {"several items undo newest first",
         [] {
             record_toolbar_checkpoint(-8, 1);
             record_swap_checkpoint();
         },
         {"swap", "hide -8 0 2 0"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        windows.calls.clear();
        Step(c.record);
        // Recording and committing must leave the windows alone; the calls may come from the undo
        // only.
        EXPECT_TRUE(windows.calls.isEmpty());
        Undo();
        EXPECT_EQ(windows.calls, c.expected);
        // One Undo takes back the whole step, even the case with two items, so nothing is left
        // afterwards.
        EXPECT_FALSE(m_undoer->CanUndo());
    }
}

TEST_F(CheckpointItemsTest, NothingIsRecordedOutsideAStepOrWithoutTheState)
{
    HDR_TEST_DOC other;
    // No step is open here, so these calls must do nothing at all, although the undoer is enabled
    // and the document is listed.
    record_toolbar_checkpoint(-8, 1);
    record_saved_doc_checkpoint(&doc);
    record_swap_checkpoint();
    EXPECT_FALSE(m_undoer->CanUndo());

    // Owners without their document, and a closed document without a frame.
    windows.has_frame = false;
    Step([&] {
        record_closed_doc_checkpoint(&other, 1);
        record_saved_doc_checkpoint(nullptr);
        record_active_doc_checkpoint(nullptr);
    });
    // A step in which no item was recorded leaves nothing to undo, even though it was committed.
    EXPECT_FALSE(m_undoer->CanUndo());
}

TEST_F(CheckpointItemsTest, ClosedDocumentComesBackWithItsPlacementAndContents)
{
    auto* closing = new HDR_TEST_DOC;
    closing->SetKind(3);
    closing->SetChannel(2);
    closing->SetChannelIndex(1);
    closing->value = 41;
    closing->text = "kept";
    windows.docs.push_back(closing);
    windows.placement.show_command = 1;
    windows.placement.left = 10;
    windows.placement.bottom = -20;
    windows.placement.max_y = 7;

    // Closing records the whole document first, then the window.
    Step([&] {
        // The order matters because undo runs newest first: the closed item makes the window, then
        // the saved item finds that document by its kind and fills it. Recorded the other way
        // round, the contents would come back while no document of kind 3 was listed.
        record_saved_doc_checkpoint(closing);
        record_closed_doc_checkpoint(closing, 2);
        // Takes the document out of the list before it is deleted. It was the last one added, so
        // pop_back() removes the right pointer.
        windows.docs.pop_back();
        delete closing;
    });
    Undo();
    EXPECT_EQ(windows.calls, QStringList{"new 3 2 1 1"});
    EXPECT_EQ(windows.placed, windows.placement);
    EXPECT_EQ(windows.placed.length, 44u);
    // Exactly one document may be made. The index below needs it to exist.
    ASSERT_EQ(windows.made.size(), 1u);
    auto* back = static_cast<HDR_TEST_DOC*>(windows.made[0].get());
    EXPECT_EQ(back->value, 41);
    EXPECT_EQ(back->text, "kept");
    EXPECT_EQ(back->GetChangeLevel(), 3);
}

// ---------------------------------------------------------------------------------------
// Whole documents

TEST_F(CheckpointItemsTest, SavedDocumentKeepsItsFirstStateOnceAStep)
{
    HDR_TEST_DOC style_doc;
    style_doc.SetKind(3);
    style_doc.value = 1;
    style_doc.text = "one";
    style_doc.SetPathText("/tmp/one.sty");
    windows.docs.push_back(&style_doc);

    Step([&] {
        // This first image holds value 1, "one", the old path and the unmodified flag. The second
        // call finds the document already saved and adds nothing, so the state with value 2 is not
        // kept.
        record_saved_doc_checkpoint(&style_doc);
        style_doc.value = 2;
        style_doc.text = "two";
        style_doc.SetModified(true);
        record_saved_doc_checkpoint(&style_doc);   // already saved in this step
        style_doc.value = 3;
        style_doc.SetPathText("/tmp/three.sty");
    });
    Undo();
    EXPECT_EQ(style_doc.value, 1);
    EXPECT_EQ(style_doc.text, "one");
    // The flag and the path are part of what comes back, not just the contents; both were changed
    // after the first record.
    EXPECT_FALSE(style_doc.IsModified());
    EXPECT_EQ(style_doc.GetPathName(), "/tmp/one.sty");
    EXPECT_EQ(style_doc.GetChangeLevel(), 3);
}

TEST_F(CheckpointItemsTest, DamagedDocumentImageLeavesTheDocumentAsItWas)
{
    HDR_TEST_DOC style_doc;
    style_doc.SetKind(3);
    style_doc.value = 5;
    style_doc.text = "before";
    windows.docs.push_back(&style_doc);

    // The item is built by hand instead of in a step, so that its bytes can be taken out and
    // damaged.
    KPTR<SAVED_DOC_CHECKPOINT_ITEM> good(new SAVED_DOC_CHECKPOINT_ITEM);
    good->StoreDocument(&style_doc);
    // QByteArray copies the bytes here, so the damaged versions are made without touching the good
    // item's image.
    const QByteArray whole(reinterpret_cast<const char*>(good->image.File().Data()),
                           qsizetype(good->image.Length()));
    style_doc.value = 6;
    style_doc.text = "now";

    // Three kinds of damage: three bytes missing at the end, all but the first 20 bytes missing,
    // and 64 bytes that were never an image. The first is the hardest, as nearly everything can be
    // read before the failure shows.
    const QByteArray images[] = {whole.left(whole.size() - 3), whole.left(20), QByteArray(64, '\xEE')};
    for (const QByteArray& bytes : images) {
        SCOPED_TRACE(bytes.size());
        KPTR<SAVED_DOC_CHECKPOINT_ITEM> item(new SAVED_DOC_CHECKPOINT_ITEM);
        item->selector = 3;
        item->image.File().Attach(bytes.constData(), bytes.size());
        // Cleared in each pass, so that a true below comes from this image and not from the one
        // before.
        style_doc.GetLoadWarnings().failed = false;
        item->Restore();
        // The live value 6 must stay. A 5 would mean that part of the damaged image had reached
        // the document.
        EXPECT_EQ(style_doc.value, 6);
        EXPECT_EQ(style_doc.text, "now");
        EXPECT_TRUE(style_doc.GetLoadWarnings().failed);
    }
    // The whole image still restores after the failures, which shows that the damage caused them
    // and not the way the test is set up.
    good->Restore();
    EXPECT_EQ(style_doc.value, 5);
}

TEST_F(CheckpointItemsTest, NodeChangesBeforeAWholeSaveAreStillUndone)
{
    auto* a = new U2_VALUE_NODE(1);
    doc.root->AttachLastChild(a);
    // The node record holds 1, the whole save holds 2 and the live node ends at 3. Undo goes
    // backwards: the document returns to 2 first, then the node record takes it to 1, for which it
    // must still find its node in the restored tree.
    Step([&] {
        m_undoer->RecordChangedNode(a);
        a->value = 2;
        record_saved_doc_checkpoint(&doc);
        a->value = 3;
    });
    Undo();
    // The child is fetched again from the root because the restored document may hold a newly read
    // tree, in which the old pointer has no place.
    auto* first = static_cast<U2_VALUE_NODE*>(doc.root->GetFirstChild());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 1);
}

TEST_F(CheckpointItemsTest, RecordHelpersFillOnlyWhileAStepRecords)
{
    // Counts how often the value is asked for. Outside a step it must stay at zero, so callers may
    // put costly or state-dependent reads in the callback.
    int reads = 0;
    auto record = [&] {
        checkpoint_record_value<U2_INDEX_ITEM>([&] {
            ++reads;
            return -5;
        });
        checkpoint_record<SWAP_CHECKPOINT_ITEM>();
    };
    record();
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(m_undoer->CanUndo());

    Step(record);
    EXPECT_EQ(reads, 1);
    Undo();
    // The item recorded last is undone first, so the swap comes before the value. The -5 has gone
    // through the undo file and arrives as the kind of the show call.
    EXPECT_EQ(windows.calls, (QStringList{"swap", "show -5 0 0 0 0"}));
}

TEST_F(CheckpointItemsTest, AnImagesObjectIsHandedBackOnlyWhenItReads)
{
    HDR_TEST_DOC owner;
    KPTR<U2_VALUE_NODE> node(new U2_VALUE_NODE(7));
    KPTR<KNODE> plain(new KNODE);
    // The returned function keeps a bare pointer; the two smart pointers above hold the nodes
    // until the cases are done.
    auto stored = [](const SERIAL_OBJECT* object) {
        return [object](U2_NODE_IMAGE_ITEM& item) { item.image.StoreObjects({object}); };
    };
    // The cases separate silence from a reported failure. An empty image or a missing document
    // hands nothing over and reports nothing, while a node of the wrong class or unreadable bytes
    // hand nothing over and set the document's failed flag. A stored null is a valid answer and is
    // handed over as -1.
    const struct CASE {
        const char* name;
        std::function<void(U2_NODE_IMAGE_ITEM&)> fill;
        bool with_document;
        std::vector<int> handed;
        bool reported;
    } cases[] = {
        {"the node", stored(node.get()), true, {7}, false},
        {"a null reference", stored(nullptr), true, {-1}, false},
        {"an empty image", [](U2_NODE_IMAGE_ITEM&) {}, true, {}, false},
        {"no document", stored(node.get()), false, {}, false},
        {"a node of another class", stored(plain.get()), true, {}, true},
        {"damaged bytes",
         [](U2_NODE_IMAGE_ITEM& item) { item.image.File().Attach("\xEE\xEE\xEE\xEE\xEE\xEE", 6); },
         true,
         {},
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<U2_NODE_IMAGE_ITEM> item(new U2_NODE_IMAGE_ITEM);
        c.fill(*item);
        // All cases share one document, so the flag of the case before has to be cleared.
        owner.GetLoadWarnings().failed = false;
        EXPECT_EQ(item->RestoreInto(c.with_document ? &owner : nullptr), c.handed);
        EXPECT_EQ(owner.GetLoadWarnings().failed, c.reported);
        // Objects read from an image can still be on the temporary list; freeing it after each
        // case keeps the cases apart.
        KOBJ::FreeTempList();
    }
}

// ---------------------------------------------------------------------------------------
// Archive forms

TEST(CheckpointItemForms, FieldsInOrderWithoutSchemaWords)
{
    KPTR<TOOLBAR_CHECKPOINT_ITEM> toolbar(new TOOLBAR_CHECKPOINT_ITEM);
    EXPECT_EQ(toolbar->kind, -1);
    toolbar->kind = -8;
    toolbar->shown = 1;
    KPTR<U2_INDEX_ITEM> index(new U2_INDEX_ITEM);
    index->value = -2;
    KPTR<SWAP_CHECKPOINT_ITEM> swap(new SWAP_CHECKPOINT_ITEM);

    // The expected bytes are the fields alone, four bytes each with the low byte first: kind -8 is
    // F8 FF FF FF, followed by 01 00 00 00 for shown. A version word or a class name in front
    // would break the comparison.
    struct CASE {
        const char* name;
        CHECKPOINT_ITEM* item;
        QByteArray bytes;
    } cases[] = {
        {"toolbar", toolbar.get(), le32(uint32_t(-8)) + le32(1)},
        {"one value", index.get(), le32(uint32_t(-2))},
        {"no fields", swap.get(), QByteArray()},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkpoint_item_bytes(c.item), c.bytes);
    }
}

TEST(CheckpointItemForms, RoundTripsAndRefusesShortInput)
{
    KPTR<CLOSED_DOC_CHECKPOINT_ITEM> closed(new CLOSED_DOC_CHECKPOINT_ITEM);
    closed->kind = 3;
    closed->number = 2;
    closed->channel = 1;
    closed->placement.right = 640;
    closed->placement.min_x = -1;

    const QByteArray closed_bytes = checkpoint_item_bytes(closed.get());
    // Three 4-byte numbers, kind, number and channel, come before the 44 bytes of the placement.
    EXPECT_EQ(closed_bytes.size(), 12 + 44);
    // Reading goes into a fresh item, so matching values can only have come from the bytes.
    KPTR<CLOSED_DOC_CHECKPOINT_ITEM> closed_back(new CLOSED_DOC_CHECKPOINT_ITEM);
    read_checkpoint_item(closed_back.get(), closed_bytes);
    EXPECT_EQ(closed_back->placement, closed->placement);
    EXPECT_EQ(closed_back->number, 2);

    // Every cut short of the whole is refused, never read past the end.
    const std::pair<std::function<CHECKPOINT_ITEM*()>, QByteArray> whole[] = {
        {[] { return new CLOSED_DOC_CHECKPOINT_ITEM; }, closed_bytes},
    };
    for (const auto& [make, bytes] : whole) {
        // Of the 56 bytes, a cut at 55 falls in the last field of the placement and a cut at 10 in
        // the middle of the third number, so both parts are tried.
        for (qsizetype cut : {bytes.size() - 1, qsizetype(10)}) {
            SCOPED_TRACE(cut);
            // A new item for each cut, because a failed read may leave the fields before the cut
            // already filled.
            KPTR<CHECKPOINT_ITEM> item(make());
            EXPECT_THROW(read_checkpoint_item(item.get(), bytes.left(cut)), ARCHIVE_ERROR);
        }
    }
}
} // namespace
