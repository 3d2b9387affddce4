// The checkpoint item kinds, taken through whole undo steps: recorded while a step is
// open, written to the undo file, read back and restored by UNDOER::Undo. The owners of
// the state are small test doubles; title-model state lives on plain node trees and
// test documents.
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
    U2_INDEX_ITEM() : VALUE_CHECKPOINT_ITEM(&kclass_U2_INDEX_ITEM) {}
};

// A title document: a node tree, one layer value and a background with its hide flag.
class U2_TITLE_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(U2_TITLE_DOC)

public:
    U2_TITLE_DOC()
    {
        SetKind(kind_graphic);
        root = new U2_VALUE_NODE(0);
    }
    void Serialize(ARCHIVE& archive) override
    {
        DIVUD_DOC::Serialize(archive);
        serialize_schema(archive, this, 1);
        if (archive.IsStoring()) {
            archive.WriteI32(value);
            archive.WriteU32(hidden);
        } else {
            value = archive.ReadI32();
            hidden = archive.ReadU32();
        }
        background.Serialize(archive);
        root.Serialize(archive);
    }

    KPTR<KNODE> root;
    int32_t value = 0;
    uint32_t hidden = 0;
    KPTR<HDR_TEST_PIC> background;
};
} // namespace

IMPLEMENT_KCLASS(U2_VALUE_NODE, KNODE, 1, "u2vn")
IMPLEMENT_KCLASS(U2_INDEX_ITEM, CHECKPOINT_ITEM, 1, "u2ix")
IMPLEMENT_SERIAL_CLASS(U2_TITLE_DOC, DIVUD_DOC, 1)

namespace
{
int pic_value(const KOBJ* object)
{
    const auto* pic = dynamic_cast<const HDR_TEST_PIC*>(object);
    return pic ? pic->value : -1;
}

// Node undo on the test title document's tree.
class TEST_NODE_MODEL : public NODE_UNDO_MODEL {
public:
    DIVUD_DOC* TitleDocument() override { return doc; }
    KNODE* TitleRoot() override { return doc ? doc->root.get() : nullptr; }
    DIVUD_DOC* NodeDocument(const KNODE* node) override
    {
        const KNODE* top = node;
        while (top && top->GetParent())
            top = top->GetParent();
        return doc && top == doc->root.get() ? doc : nullptr;
    }
    void CopyNodeValues(KNODE* live, const KNODE* saved) override
    {
        auto* to = dynamic_cast<U2_VALUE_NODE*>(live);
        auto* from = dynamic_cast<const U2_VALUE_NODE*>(saved);
        if (to && from)
            to->value = from->value;
    }
    bool IsLetter(const KNODE* node) override { return node && node->GetParent() && !node->GetFirstChild(); }
    void NotifyViews(DIVUD_DOC*, int hint, int value) override { hints << QStringLiteral("%1 %2").arg(hint).arg(value); }

    U2_TITLE_DOC* doc = nullptr;
    QStringList hints;
};

class TEST_TITLE_STATE : public TITLE_UNDO_STATE {
public:
    uint32_t ExtendFlag(DIVUD_DOC*) override { return extend; }
    void SetExtendFlag(DIVUD_DOC*, uint32_t flag) override
    {
        extend = flag;
        calls << QStringLiteral("extend %1").arg(flag);
    }
    void RecountSelection(DIVUD_DOC*) override { calls << "recount"; }
    KNODE* CurrentNode(DIVUD_DOC*) override { return current.get(); }
    void SetCurrentNode(DIVUD_DOC*, KNODE* node) override { current = node; }
    DPOINT CursorOffset(KNODE*) override { return offset; }
    void SetCursorOffset(KNODE*, const DPOINT& point) override { offset = point; }

    uint32_t InsertMode(DIVUD_DOC*) override { return insert; }
    uint32_t HorizontalScroll(DIVUD_DOC*) override { return hscroll; }
    uint32_t VerticalScroll(DIVUD_DOC*) override { return vscroll; }
    QString AssociatedClip(DIVUD_DOC*) override { return clip; }
    QString AssociatedEffect(DIVUD_DOC*) override { return effect; }
    void SetInsertMode(DIVUD_DOC*, uint32_t v) override { calls << QStringLiteral("insert %1").arg(insert = v); }
    void SetHorizontalScroll(DIVUD_DOC*, uint32_t v) override { calls << QStringLiteral("h %1").arg(hscroll = v); }
    void SetVerticalScroll(DIVUD_DOC*, uint32_t v) override { calls << QStringLiteral("v %1").arg(vscroll = v); }
    void SetAssociatedClip(DIVUD_DOC*, const QString& v) override { calls << "clip " + (clip = v); }
    void SetAssociatedEffect(DIVUD_DOC*, const QString& v) override { calls << "effect " + (effect = v); }

    const SERIAL_CLASS* ShaderClass() override { return HDR_TEST_PIC::StaticSerialClass(); }
    KOBJ* BackgroundShader(DIVUD_DOC* d) override { return static_cast<U2_TITLE_DOC*>(d)->background.get(); }
    bool IsBackgroundHidden(DIVUD_DOC* d) override { return static_cast<U2_TITLE_DOC*>(d)->hidden != 0; }
    void SetBackgroundHidden(DIVUD_DOC* d, bool h) override { static_cast<U2_TITLE_DOC*>(d)->hidden = h; }
    void SetBackgroundShader(DIVUD_DOC* d, KOBJ* shader, bool h) override
    {
        auto* doc = static_cast<U2_TITLE_DOC*>(d);
        doc->background = dynamic_cast<HDR_TEST_PIC*>(shader);
        doc->hidden = h;
    }

    const SERIAL_CLASS* TabListClass() override { return HDR_TEST_PIC::StaticSerialClass(); }
    KOBJ* DefaultTabList() override { return default_tablist.get(); }
    void SetCurrentFieldTabList(DIVUD_DOC*, KOBJ* tablist) override { field_tablist = tablist; }

    uint32_t extend = 0;
    KPTR<KNODE> current;
    DPOINT offset;
    uint32_t insert = 0, hscroll = 0, vscroll = 0;
    QString clip, effect;
    KPTR<HDR_TEST_PIC> default_tablist{new HDR_TEST_PIC(0)};
    KPTR<KOBJ> field_tablist;
    QStringList calls;
};

class TEST_WINDOW_STATE : public WINDOW_UNDO_STATE {
public:
    DIVUD_DOC* FindDocument(int selector) override
    {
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
        made.emplace_back(doc);
        docs.push_back(doc);
        return doc;
    }
    bool FramePlacement(DIVUD_DOC*, WINDOW_PLACEMENT* out) override
    {
        if (!has_frame)
            return false;
        *out = placement;
        return true;
    }
    void SetFramePlacement(DIVUD_DOC*, const WINDOW_PLACEMENT& p) override { placed = p; }
    void SwapPreviewProgram() override { calls << "swap"; }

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
        ASSERT_TRUE(m_undoer->IsEnabled());
        set_undoer(m_undoer.get());
        set_node_undo_model(&model);
        set_title_undo_state(&title);
        set_window_undo_state(&windows);
        model.doc = &doc;
        windows.docs.push_back(&doc);
    }
    void TearDown() override
    {
        set_window_undo_state(nullptr);
        set_title_undo_state(nullptr);
        set_node_undo_model(nullptr);
        set_undoer(nullptr);
        m_undoer.reset();
        KOBJ::FreeTempList();
    }

    // Runs the recording and the change inside one committed step.
    void Step(const std::function<void()>& record_and_change)
    {
        ASSERT_TRUE(m_undoer->BeginCheckpoint(false, false));
        m_undoer->SetCommandText("test");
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
    TEST_TITLE_STATE title;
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
        EXPECT_TRUE(windows.calls.isEmpty());
        Undo();
        EXPECT_EQ(windows.calls, c.expected);
        EXPECT_FALSE(m_undoer->CanUndo());
    }
}

TEST_F(CheckpointItemsTest, NothingIsRecordedOutsideAStepOrWithoutTheState)
{
    HDR_TEST_DOC other;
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
        record_saved_doc_checkpoint(closing);
        record_closed_doc_checkpoint(closing, 2);
        windows.docs.pop_back();
        delete closing;
    });
    Undo();
    EXPECT_EQ(windows.calls, QStringList{"new 3 2 1 1"});
    EXPECT_EQ(windows.placed, windows.placement);
    EXPECT_EQ(windows.placed.length, 44u);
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

    KPTR<SAVED_DOC_CHECKPOINT_ITEM> good(new SAVED_DOC_CHECKPOINT_ITEM);
    good->StoreDocument(&style_doc);
    const QByteArray whole(reinterpret_cast<const char*>(good->image.File().Data()),
                           qsizetype(good->image.Length()));
    style_doc.value = 6;
    style_doc.text = "now";

    const QByteArray images[] = {whole.left(whole.size() - 3), whole.left(20), QByteArray(64, '\xEE')};
    for (const QByteArray& bytes : images) {
        SCOPED_TRACE(bytes.size());
        KPTR<SAVED_DOC_CHECKPOINT_ITEM> item(new SAVED_DOC_CHECKPOINT_ITEM);
        item->selector = 3;
        item->image.File().Attach(bytes.constData(), bytes.size());
        style_doc.GetLoadWarnings().failed = false;
        item->Restore();
        EXPECT_EQ(style_doc.value, 6);
        EXPECT_EQ(style_doc.text, "now");
        EXPECT_TRUE(style_doc.GetLoadWarnings().failed);
    }
    good->Restore();
    EXPECT_EQ(style_doc.value, 5);
}

TEST_F(CheckpointItemsTest, NodeChangesBeforeAWholeSaveAreStillUndone)
{
    auto* a = new U2_VALUE_NODE(1);
    doc.root->AttachLastChild(a);
    Step([&] {
        m_undoer->RecordChangedNode(a);
        a->value = 2;
        record_saved_doc_checkpoint(&doc);
        a->value = 3;
    });
    Undo();
    auto* first = static_cast<U2_VALUE_NODE*>(doc.root->GetFirstChild());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 1);
}

TEST_F(CheckpointItemsTest, ClearedLayersComeBackUnderTheCurrentBackground)
{
    doc.value = 5;
    doc.background = new HDR_TEST_PIC(1);
    doc.root->AttachLastChild(new U2_VALUE_NODE(7));
    Step([&] {
        record_saved_layers_checkpoint(&doc);
        EXPECT_EQ(doc.hidden, 0u);   // put back after the write
        doc.value = 9;
        doc.root->DetachChildren();
    });
    doc.background = new HDR_TEST_PIC(2);
    doc.hidden = 1;
    Undo();
    EXPECT_EQ(doc.value, 5);
    ASSERT_NE(doc.root->GetFirstChild(), nullptr);
    EXPECT_EQ(static_cast<U2_VALUE_NODE*>(doc.root->GetFirstChild())->value, 7);
    EXPECT_EQ(pic_value(doc.background.get()), 2);
    EXPECT_EQ(doc.hidden, 1u);
    EXPECT_EQ(doc.GetChangeLevel(), 3);
}

TEST_F(CheckpointItemsTest, BackgroundIsRestoredAndNodeRecordsGoOn)
{
    doc.background = new HDR_TEST_PIC(4);
    doc.hidden = 0;
    auto* kept = new U2_VALUE_NODE(1);
    doc.root->AttachLastChild(kept);
    Step([&] {
        record_background_shader_checkpoint(&doc);
        doc.background = new HDR_TEST_PIC(8);
        record_background_shader_checkpoint(&doc);   // once a step
        doc.background = new HDR_TEST_PIC(9);
        doc.hidden = 1;
        // The background item holds no nodes: node changes and attaches in the same
        // step are still recorded.
        m_undoer->RecordChangedNode(kept);
        kept->value = 5;
        auto* added = new U2_VALUE_NODE(3);
        doc.root->AttachLastChild(added);
        record_delete_nodes_checkpoint(added);
    });
    Undo();
    EXPECT_EQ(pic_value(doc.background.get()), 4);
    EXPECT_EQ(doc.hidden, 0u);
    EXPECT_EQ(doc.root->GetFirstChild(), kept);
    EXPECT_EQ(kept->GetNext(), nullptr);
    EXPECT_EQ(kept->value, 1);
}

// ---------------------------------------------------------------------------------------
// Title state

// Recorded as two items or both from one walk, the selection and the cursor come back
// the same.
TEST_F(CheckpointItemsTest, SelectionAndCursorComeBack)
{
    for (const bool one_walk : {false, true}) {
        SCOPED_TRACE(one_walk ? "one walk" : "two items");
        auto* layer = new U2_VALUE_NODE(1);
        auto* l1 = new U2_VALUE_NODE(2);
        auto* l2 = new U2_VALUE_NODE(3);
        auto* l3 = new U2_VALUE_NODE(4);
        doc.root->AttachLastChild(layer);
        layer->AttachLastChild(l1);
        layer->AttachLastChild(l2);
        layer->AttachLastChild(l3);
        title.SetSelect(l1, true);
        title.SetSelect(l3, true);
        title.SetSelect(doc.root.get(), true);   // never on the root
        EXPECT_FALSE(title.IsSelected(doc.root.get()));
        title.extend = 1;
        title.current = l2;
        title.offset = DPOINT(1.5, -2.25);

        Step([&] {
            if (one_walk) {
                record_selected_and_cursor_checkpoints();
            } else {
                record_selected_checkpoint();
                record_cursor_checkpoint();
            }
            title.SetSelect(l1, false);
            title.SetSelect(l2, true);
            title.SetSelect(l3, false);
            title.SetSelect(layer, true);
            title.extend = 0;
            title.current = layer;
            title.offset = DPOINT();
        });
        title.calls.clear();
        model.hints.clear();
        Undo();
        EXPECT_TRUE(title.IsSelected(l1));
        EXPECT_FALSE(title.IsSelected(l2));
        EXPECT_TRUE(title.IsSelected(l3));
        EXPECT_FALSE(title.IsSelected(layer));
        EXPECT_EQ(title.extend, 1u);
        EXPECT_EQ(title.calls, (QStringList{"extend 0", "extend 1", "recount"}));
        EXPECT_TRUE(model.hints.contains(QStringLiteral("%1 0").arg(HINT_SELECTION_RESTORED)));
        EXPECT_EQ(title.current.get(), l2);
        EXPECT_EQ(title.offset, DPOINT(1.5, -2.25));
        layer->Detach();
        title.current.Reset();
    }
}

// A current node outside the tree: the cursor item finds none on restore, recorded either way.
TEST_F(CheckpointItemsTest, ACurrentNodeOutsideTheTreeIsNotFoundAgain)
{
    for (const bool one_walk : {false, true}) {
        SCOPED_TRACE(one_walk ? "one walk" : "two items");
        auto* only = new U2_VALUE_NODE(1);
        doc.root->AttachLastChild(only);
        KPTR<U2_VALUE_NODE> loose(new U2_VALUE_NODE(2));
        title.current = loose.get();
        Step([&] {
            if (one_walk)
                record_selected_and_cursor_checkpoints();
            else
                record_cursor_checkpoint();
            title.current = only;
        });
        Undo();
        EXPECT_EQ(title.current.get(), only);
        only->Detach();
        title.current.Reset();
    }
}

TEST_F(CheckpointItemsTest, CursorOnANodeThatIsGoneIsLeftAlone)
{
    auto* only = new U2_VALUE_NODE(1);
    doc.root->AttachLastChild(only);
    title.current = only;
    Step([&] {
        record_cursor_checkpoint();
        title.current = doc.root.get();
        only->Detach();
    });
    Undo();
    EXPECT_EQ(title.current.get(), doc.root.get());
}

TEST_F(CheckpointItemsTest, GraphicDataIsSetBackInOrder)
{
    title.insert = 1;
    title.hscroll = 0;
    title.vscroll = 1;
    title.clip = "clip.avi";
    title.effect = QString::fromUtf8("wipe \xC3\xA9");
    Step([&] {
        record_kgen_data_checkpoint();
        title.insert = 0;
        title.hscroll = 1;
        title.clip.clear();
    });
    title.calls.clear();
    Undo();
    EXPECT_EQ(title.calls, (QStringList{"insert 1", "h 0", "v 1", "clip clip.avi",
                                        QString::fromUtf8("effect wipe \xC3\xA9")}));
}

TEST_F(CheckpointItemsTest, TabListGoesToTheCurrentField)
{
    title.default_tablist->value = 12;
    auto* given = new HDR_TEST_PIC(30);
    KPTR<HDR_TEST_PIC> hold(given);
    Step([&] {
        record_tablist_checkpoint();
        record_tablist_checkpoint(given);
        title.default_tablist->value = 13;
    });
    Undo();
    // Newest first: the given list, then the default one as it was.
    EXPECT_EQ(pic_value(title.field_tablist.get()), 12);
    EXPECT_NE(title.field_tablist.get(), title.default_tablist.get());
}

// ---------------------------------------------------------------------------------------
// Archive forms

QByteArray store_item(CHECKPOINT_ITEM* item)
{
    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        item->Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

void load_item(CHECKPOINT_ITEM* item, const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    item->Serialize(archive);
}

TEST(CheckpointItemForms, FieldsInOrderWithoutSchemaWords)
{
    KPTR<TOOLBAR_CHECKPOINT_ITEM> toolbar(new TOOLBAR_CHECKPOINT_ITEM);
    EXPECT_EQ(toolbar->kind, -1);
    toolbar->kind = -8;
    toolbar->shown = 1;
    KPTR<SELECTED_CHECKPOINT_ITEM> selected(new SELECTED_CHECKPOINT_ITEM);
    selected->extend_flag = 1;
    selected->indexes->values = {2, 70000};
    KPTR<CURSOR_CHECKPOINT_ITEM> cursor(new CURSOR_CHECKPOINT_ITEM);
    cursor->node = 3;
    cursor->offset = DPOINT(0.5, 0);
    KPTR<U2_INDEX_ITEM> index(new U2_INDEX_ITEM);
    index->value = -2;
    KPTR<SWAP_CHECKPOINT_ITEM> swap(new SWAP_CHECKPOINT_ITEM);

    struct CASE {
        const char* name;
        CHECKPOINT_ITEM* item;
        QByteArray bytes;
    } cases[] = {
        {"toolbar", toolbar.get(), le32(uint32_t(-8)) + le32(1)},
        {"selection", selected.get(), le32(1) + le32(2) + le32(2) + le32(70000)},
        {"cursor", cursor.get(), le32(3) + f64(0.5) + f64(0)},
        {"one value", index.get(), le32(uint32_t(-2))},
        {"no fields", swap.get(), QByteArray()},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_item(c.item), c.bytes);
    }

    KPTR<SELECTED_CHECKPOINT_ITEM> read(new SELECTED_CHECKPOINT_ITEM);
    load_item(read.get(), cases[1].bytes);
    EXPECT_EQ(read->extend_flag, 1u);
    EXPECT_EQ(read->indexes->values, (std::vector<uint32_t>{2, 70000}));
}

TEST(CheckpointItemForms, RoundTripsAndRefusesShortInput)
{
    KPTR<CLOSED_DOC_CHECKPOINT_ITEM> closed(new CLOSED_DOC_CHECKPOINT_ITEM);
    closed->kind = 3;
    closed->number = 2;
    closed->channel = 1;
    closed->placement.right = 640;
    closed->placement.min_x = -1;
    KPTR<KGEN_DATA_CHECKPOINT_ITEM> data(new KGEN_DATA_CHECKPOINT_ITEM);
    data->insert_mode = 1;
    data->associated_clip = "a.avi";
    data->associated_effect = "fx";
    KPTR<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM> background(new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM);
    background->selector = -6;
    background->hidden = 1;
    KPTR<HDR_TEST_PIC> shader(new HDR_TEST_PIC(3));
    background->image.StoreObjects({shader.get()});

    const QByteArray closed_bytes = store_item(closed.get());
    EXPECT_EQ(closed_bytes.size(), 12 + 44);
    KPTR<CLOSED_DOC_CHECKPOINT_ITEM> closed_back(new CLOSED_DOC_CHECKPOINT_ITEM);
    load_item(closed_back.get(), closed_bytes);
    EXPECT_EQ(closed_back->placement, closed->placement);
    EXPECT_EQ(closed_back->number, 2);

    KPTR<KGEN_DATA_CHECKPOINT_ITEM> data_back(new KGEN_DATA_CHECKPOINT_ITEM);
    load_item(data_back.get(), store_item(data.get()));
    EXPECT_EQ(data_back->associated_clip, "a.avi");
    EXPECT_EQ(data_back->associated_effect, "fx");
    EXPECT_EQ(data_back->insert_mode, 1u);

    const QByteArray background_bytes = store_item(background.get());
    KPTR<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM> background_back(new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM);
    load_item(background_back.get(), background_bytes);
    EXPECT_EQ(background_back->selector, -6);
    EXPECT_EQ(background_back->image.Length(), background->image.Length());

    // Every cut short of the whole is refused, never read past the end.
    const std::pair<std::function<CHECKPOINT_ITEM*()>, QByteArray> whole[] = {
        {[] { return new CLOSED_DOC_CHECKPOINT_ITEM; }, closed_bytes},
        {[] { return new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM; }, background_bytes},
        {[] { return new SELECTED_CHECKPOINT_ITEM; }, le32(0) + le32(0x40000000) + le32(1)},
    };
    for (const auto& [make, bytes] : whole) {
        for (qsizetype cut : {bytes.size() - 1, qsizetype(10)}) {
            SCOPED_TRACE(cut);
            KPTR<CHECKPOINT_ITEM> item(make());
            EXPECT_THROW(load_item(item.get(), bytes.left(cut)), ARCHIVE_ERROR);
        }
    }
}
} // namespace
