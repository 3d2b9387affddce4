// The title document's undo items on a real graphic: each recorded in a step, the state
// changed, and the step undone through the undo file. Also what node undo tells the views
// of the title's layers and letters, and the items' archive forms.
#include "edit_fixture.h"

#include "core/uint_array.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/title_undo_items.h"
#include "pixels/shader.h"
#include "platform/archive.h"
#include "shell/undoer.h"
#include "support/checkpoint_item_bytes.h"
#include "support/hint_listener.h"

#include <functional>

namespace
{
// Documents by selector: the test's graphic, which has no window (the program's windows
// name it by its channel).
class TEST_WINDOWS : public WINDOW_UNDO_STATE {
public:
    DIVUD_DOC* FindDocument(int selector) override
    {
        // Gives null both before a document is set and for a selector that isn't its display kind,
        // so an item naming another document finds nothing here.
        return document && document->GetDisplayKind() == selector ? document : nullptr;
    }
    // Borrowed from the fixture, not owned.
    DIVUD_DOC* document = nullptr;
};

class TitleUndoItemsTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        m_windows.document = Document();
        // The call returns the state that was installed before, kept so that TearDown can put it
        // back.
        m_previous = set_window_undo_state(&m_windows);
    }
    void TearDown() override
    {
        // Put back before the base class takes its part down and before m_windows is destroyed, so
        // the global pointer never outlives the member it points to.
        set_window_undo_state(m_previous);
        EditTest::TearDown();
    }
    // A shown background of the colour (the command's own step is done before the test's
    // undo manager exists).
    void SetBackground(const char* colour)
    {
        auto* shader = RunAs<SHADER>(QStringLiteral("rgb ") + QString::fromLatin1(colour));
        // A failed ASSERT leaves only this helper: the calling test goes on with its old
        // background, and the failure is still reported.
        ASSERT_NE(shader, nullptr);
        Document()->SetBackgroundShader(shader, false);
    }
    // Compares backgrounds by content, so an equal shader matches even when undo brings back a
    // different object.
    QByteArray BackgroundBytes() { return memory_bytes(Document()->GetBackgroundShader()); }
    // A copy of the layer, attached as the last one by the undoable attach.
    LAYER* AttachCopyOf(LAYER* layer)
    {
        auto* copy = dynamic_cast<LAYER*>(KOBJ::CloneOrNull(layer));
        EXPECT_NE(copy, nullptr);
        // Outside a step, before the test has its undo manager, this only prepares the tree;
        // inside a step the attach becomes part of what Undo takes back.
        Document()->GetRoot()->AttachUndoable(copy, 'e');
        return copy;
    }

private:
    TEST_WINDOWS m_windows;
    WINDOW_UNDO_STATE* m_previous = nullptr;
};

TEST_F(TitleUndoItemsTest, SelectionAndCursorComeBackRecordedEitherWay)
{
    // Both ways of recording must pass the same checks, so a change to the single walk can't drift
    // from the two separate items.
    for (const bool one_walk : {false, true}) {
        SCOPED_TRACE(one_walk ? "one walk" : "two items");
        FIELD* field = OnlyField(QStringLiteral("abc de"));
        KGEN_DOC* document = Document();
        // Each value set here differs from the one the step sets later: letters 1 to 2 against 4
        // to 5, extend 1 against 0, cursor at 4 against 0, offset 7.5 against 0. An item that
        // failed to restore one of them would show.
        document->SelectLetters(At(field, 1), At(field, 2));
        document->SetExtendSelection(1);
        document->SetCurrentNode(At(field, 4));
        field->SetCursorOffset(7.5, 0);
        const QString selected = Selection(field);
        const int count = document->GetSelectedCount();
        ASSERT_GT(count, 0);

        // Created after the state is set up, so that the step below is the one that Undo takes
        // back.
        UNDO_SCOPE undoer;
        HINT_LISTENER hints({HINT_SELECTION_CHANGED});
        undoer.Step([&] {
            if (one_walk) {
                record_selected_and_cursor_checkpoints();
            } else {
                record_selected_checkpoint();
                record_cursor_checkpoint();
            }
            document->SelectAll(false);
            document->SelectLetters(At(field, 4), At(field, 5));
            document->SetExtendSelection(0);
            document->SetCurrentNode(At(field, 0));
            field->SetCursorOffset(0, 0);
        });
        // Drops the hints sent by the step's own selection changes; the last check must hear one
        // that came from the undo.
        hints.Take();
        undoer.Undo();
        EXPECT_EQ(Selection(field), selected);
        EXPECT_EQ(document->GetSelectedCount(), count);
        EXPECT_EQ(document->GetExtendSelection(), 1u);
        EXPECT_EQ(document->GetCurrentNode(), At(field, 4));
        EXPECT_EQ(field->ClickOffset(), DPOINT(7.5, 0));
        EXPECT_TRUE(hints.Take().contains(QStringLiteral("9275:0")));
    }
}

TEST_F(TitleUndoItemsTest, ACursorOnANodeThatIsGoneIsLeftWhereItIs)
{
    FIELD* first = OnlyField(QStringLiteral("ab"));
    // Attached before the undo manager exists, so undo has no record of this layer and can't bring
    // it back.
    LAYER* second = AttachCopyOf(first);
    KGEN_DOC* document = Document();
    document->SetCurrentNode(second);
    UNDO_SCOPE undoer;
    undoer.Step([&] {
        record_cursor_checkpoint();
        document->SetCurrentNode(first);
    });
    // Taken away outside the step: the cursor's index finds no node any more.
    second->Detach();
    // Read after the Detach, so whatever the Detach does to the cursor is already in the value
    // that undo must leave alone.
    DNODE* current = document->GetCurrentNode();
    ASSERT_NE(current, nullptr);
    undoer.Undo();
    EXPECT_EQ(document->GetCurrentNode(), current);
}

TEST_F(TitleUndoItemsTest, GraphicDataComesBack)
{
    KGEN_DOC* document = Document();
    document->SetInsertModeValue(1);
    // The two scroll flags hold opposite values, and the step reverses both. An undo that swapped
    // them would give 1 and 0 in place of 0 and 1, and fail.
    document->SetHorizontalScroll(0);
    document->SetVerticalScroll(1);
    document->SetAssociatedClip(QStringLiteral("clip.avi"));
    // The two escaped bytes are one UTF-8 character outside ASCII, so a form that narrowed the
    // text would lose it.
    document->SetAssociatedEffect(QString::fromUtf8("wipe \xC3\xA9"));
    UNDO_SCOPE undoer;
    undoer.Step([&] {
        record_kgen_data_checkpoint();
        document->SetInsertModeValue(0);
        document->SetHorizontalScroll(1);
        document->SetVerticalScroll(0);
        document->SetAssociatedClip(QString());
        document->SetAssociatedEffect(QStringLiteral("other"));
    });
    undoer.Undo();
    EXPECT_EQ(document->GetInsertMode(), 1u);
    EXPECT_FALSE(document->IsHorizontalScroll());
    EXPECT_TRUE(document->IsVerticalScroll());
    EXPECT_EQ(document->GetAssociatedClip(), QStringLiteral("clip.avi"));
    EXPECT_EQ(document->GetAssociatedEffect(), QString::fromUtf8("wipe \xC3\xA9"));
}

TEST_F(TitleUndoItemsTest, ClearedLayersComeBackUnderTheCurrentBackground)
{
    FIELD* field = OnlyField(QStringLiteral("ab"));
    AttachCopyOf(field);
    KGEN_DOC* document = Document();
    const int layers = document->GetLayerCount();
    ASSERT_EQ(layers, 2);
    SetBackground("0 100 0");
    UNDO_SCOPE undoer;
    undoer.Step([&] {
        record_saved_layers_checkpoint(document);
        EXPECT_FALSE(document->IsBackgroundHidden());   // put back after the write
        document->ClearLayers();
    });
    // Makes sure that the clearing took layers away; otherwise the count after the undo would
    // prove nothing.
    ASSERT_LT(document->GetLayerCount(), layers);
    SetBackground("100 0 0");
    const QByteArray later = BackgroundBytes();
    // The background was visible when the layers were recorded and is hidden now. Undo must bring
    // back the layers alone, keeping both the newer colour and this flag.
    document->SetBackgroundHidden(true);
    undoer.Undo();
    EXPECT_EQ(document->GetLayerCount(), layers);
    EXPECT_EQ(BackgroundBytes(), later);
    EXPECT_TRUE(document->IsBackgroundHidden());
}

TEST_F(TitleUndoItemsTest, TheBackgroundComesBackOnceAStepAndNodeRecordsGoOn)
{
    OnlyField(QStringLiteral("ab"));
    KGEN_DOC* document = Document();
    auto* layer = dynamic_cast<LAYER*>(document->GetLayer(1));
    ASSERT_NE(layer, nullptr);
    const int layers = document->GetLayerCount();
    SetBackground("0 100 0");
    const QByteArray first = BackgroundBytes();
    UNDO_SCOPE undoer;
    undoer.Step([&] {
        record_background_shader_checkpoint(document);
        SetBackground("0 0 100");
        // The colour goes from 0 100 0 to 0 0 100 to 100 0 0 within the step. Undo must end at 0
        // 100 0, the colour at the first record, and not at the one in force here.
        record_background_shader_checkpoint(document);   // once a step
        SetBackground("100 0 0");
        // Changed without a record of its own: the background item carries the hidden flag along
        // with the shader.
        document->SetBackgroundHidden(true);
        // The background item holds no nodes: an attach in the same step is still undone.
        AttachCopyOf(layer);
    });
    ASSERT_EQ(document->GetLayerCount(), layers + 1);
    undoer.Undo();
    EXPECT_EQ(BackgroundBytes(), first);
    EXPECT_FALSE(document->IsBackgroundHidden());
    EXPECT_EQ(document->GetLayerCount(), layers);
}

// Node undo tells the views of the layers and letters it takes away and puts back.
TEST_F(TitleUndoItemsTest, NodeUndoTellsTheViewsOfItsLayers)
{
    FIELD* first = OnlyField(QStringLiteral("ab"));
    KGEN_DOC* document = Document();
    // Layer numbers start at 1, so the copy attached next is layer 2, the one the cases below ask
    // for.
    ASSERT_EQ(document->GetLayer(1), first);
    AttachCopyOf(first);
    ASSERT_EQ(document->GetLayerCount(), 2);
    HINT_LISTENER hints({HINT_LAYER_TEXT_CHANGED, HINT_LAYER_ADDED, HINT_LAYERS_DELETED});
    UNDO_SCOPE undoer;
    struct CASE {
        const char* name;
        std::function<void()> step;
        QStringList heard;
    } cases[] = {
        {"an attached layer goes", [&] { AttachCopyOf(first); }, {"9286:3"}},
        {"a removed layer comes back",
         [&] {
             // The pointer keeps the layer alive once it is detached. The record is made before
             // the Detach, while the layer still has its place in the tree.
             KPTR<LAYER> second(document->GetLayer(2));
             undoer->RecordRemovedNode(second.get(), 0);
             second->Detach();
         },
         {"9282:1"}},
        {"a changed layer tells of its text", [&] { undoer->RecordChangedNode(document->GetLayer(2)); }, {"9279:2"}},
        {"a changed letter tells of its layer", [&] { undoer->RecordChangedNode(At(first, 0)); }, {"9279:1"}},
    };
    // The cases share one document, so each must end with two layers after its undo for the next
    // to start from the same tree. The two cases of a changed node record it without altering it:
    // the undo alone has to send the hint.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        undoer.Step(c.step);
        // Empties what the step sent. The lists are then compared whole, so an additional hint
        // from the undo fails as well as a lacking one.
        hints.Take();
        undoer.Undo();
        EXPECT_EQ(hints.Take(), c.heard);
        EXPECT_EQ(document->GetLayerCount(), 2);
    }
}

// Each kind reads back what it wrote, and refuses every cut short of it.
TEST_F(TitleUndoItemsTest, ItemFormsRoundTripAndRefuseShortInput)
{
    KPTR<SELECTED_CHECKPOINT_ITEM> selected(new SELECTED_CHECKPOINT_ITEM);
    selected->extend_flag = 1;
    // 70000 doesn't fit in 16 bits, whose largest value is 65535, so an index stored too narrow
    // would not come back.
    selected->indexes->values = {2, 70000};
    KPTR<CURSOR_CHECKPOINT_ITEM> cursor(new CURSOR_CHECKPOINT_ITEM);
    cursor->node = 3;
    cursor->offset = DPOINT(0.5, -1);
    KPTR<KGEN_DATA_CHECKPOINT_ITEM> data(new KGEN_DATA_CHECKPOINT_ITEM);
    data->insert_mode = 1;
    data->vertical_scroll = 1;
    data->associated_clip = QStringLiteral("a.avi");
    data->associated_effect = QStringLiteral("fx");
    // The two marks carry opposite flags, so mixing up the clip's and the effect's would change
    // the bytes.
    data->associated_clip_mark = {QStringLiteral("the automation link (\\\\.\\PIPE\\X, process 12)"), false};
    data->associated_effect_mark = {QStringLiteral("a preset"), true};
    KPTR<SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM> background(new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM);
    // A negative selector, so its sign has to survive the form.
    background->selector = -6;
    background->hidden = 1;
    background->image.StoreObjects({Run(QStringLiteral("rgb 1 2 3"))});

    const struct {
        const char* name;
        CHECKPOINT_ITEM* item;
        // Makes a blank item for each read, so no read starts with values left by an earlier one.
        std::function<CHECKPOINT_ITEM*()> make;
    } cases[] = {
        {"selection", selected.get(), [] { return new SELECTED_CHECKPOINT_ITEM; }},
        {"cursor", cursor.get(), [] { return new CURSOR_CHECKPOINT_ITEM; }},
        {"graphic data", data.get(), [] { return new KGEN_DATA_CHECKPOINT_ITEM; }},
        {"background", background.get(), [] { return new SAVED_BACKGROUND_SHADER_CHECKPOINT_ITEM; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = checkpoint_item_bytes(c.item);
        KPTR<CHECKPOINT_ITEM> back(c.make());
        read_checkpoint_item(back.get(), bytes);
        // Writing the item again and comparing bytes checks every kind in the same way, without a
        // comparison of fields for each.
        EXPECT_EQ(checkpoint_item_bytes(back.get()), bytes);
        // One cut loses only the last byte, the other falls early in the form. left(10) returns
        // everything when there are no more than 10 bytes, so a kind with so short a form would
        // need another cut here.
        for (qsizetype cut : {bytes.size() - 1, qsizetype(10)}) {
            KPTR<CHECKPOINT_ITEM> item(c.make());
            EXPECT_THROW(read_checkpoint_item(item.get(), bytes.left(cut)), ARCHIVE_ERROR) << cut;
        }
    }
    // A stored index count beyond what follows is refused before it is read.
    const QByteArray bytes = checkpoint_item_bytes(selected.get());
    KPTR<SELECTED_CHECKPOINT_ITEM> huge(new SELECTED_CHECKPOINT_ITEM);
    // Keeps the first four bytes, replaces the count in the next four and leaves four bytes of
    // indexes. Read low byte first, the count is 0x40000000, or 1073741824; times four bytes an
    // index that is 2 to the 32nd, which wraps to 0 in 32 bits, so a size check must not multiply
    // that narrowly. The explicit length 4 is needed because the literal begins with zero bytes,
    // where QByteArray would otherwise end it.
    const QByteArray claim = bytes.left(4) + QByteArray("\x00\x00\x00\x40", 4) + bytes.mid(8, 4);
    EXPECT_THROW(read_checkpoint_item(huge.get(), claim), ARCHIVE_ERROR);
}
} // namespace
