// The numbers a title's tree keeps of its nodes (the tree indexes undo steps record),
// held against a fresh walk of the tree after each edit of a table: typing, Backspace,
// Return, Delete, a selection typed over, a paste, a second field, undo and redo of all
// of them, and a graphic loaded from its image. The document's count of selected nodes,
// which lets an undo step leave out its walk for the selection, is held against the
// flags. Undo of typing must give back the text and the cursor of each step.
#include "edit_fixture.h"

#include "core/memfile.h"
#include "core/tree_numbering.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/typing.h"
#include "platform/archive.h"
#include "shell/checkpoint.h"
#include "shell/clipboard.h"
#include "shell/undoer.h"

#include <functional>

namespace
{
class TreeOrderTest : public EditTest {
protected:
    void SetUp() override
    {
        EditTest::SetUp();
        set_clipboard(&m_clipboard);
    }
    void TearDown() override
    {
        set_clipboard(nullptr);
        EditTest::TearDown();
    }

    // Every node's kept number and the order of neighbours against a walk; the selected
    // count against the flags.
    static void ExpectNumbersOfAWalk(KGEN_DOC* document, const char* step)
    {
        ROOT* root = document->GetRootIfAny();
        ASSERT_NE(root, nullptr) << step;
        int32_t index = 0;
        int selected = 0;
        const KNODE* previous = nullptr;
        for (KNODE* at = root; at; at = next_in_tree(at, root), ++index) {
            const auto* node = as_dnode(at);
            ASSERT_NE(node, nullptr) << step;
            ASSERT_EQ(node->GetTreeIndex(), index) << step;
            ASSERT_EQ(tree_index_of(at, root), index) << step;
            if (previous) {
                ASSERT_TRUE(tree_order_before(previous, at)) << step << " at " << index;
                ASSERT_FALSE(tree_order_before(at, previous)) << step << " at " << index;
            }
            selected += at != root && node->IsSelected();
            previous = at;
        }
        EXPECT_EQ(document->GetSelectedCount(), selected) << step;
    }

    // Copies the selected letters as a graphic and pastes them at the cursor.
    static void CopyAndPaste(KGEN_DOC* document, LETTER* from, LETTER* to, LETTER* at)
    {
        document->SelectLetters(from, to);
        MEMFILE image(32768);
        image.Reset(1);
        image.SetGlyphRecordFlag(0);
        image.SetFileArchiveFlag(0);
        QString text;
        {
            ARCHIVE archive(&image, ARCHIVE::store, document);
            ASSERT_TRUE(document->CopyFormat(clip_format_graphic, false, archive, text));
        }
        document->SelectAll(false);
        at->MakeCurrent(false);
        image.Seek(0);
        ARCHIVE archive(&image, ARCHIVE::load, document);
        ASSERT_TRUE(document->PasteFormat(clip_format_graphic, archive));
    }

    CLIPBOARD m_clipboard;
};

TEST_F(TreeOrderTest, KeptNumbersAreAWalksAfterEveryEditUndoAndRedo)
{
    UNDO_SCOPE undoer;
    KGEN_DOC* document = Document();
    FIELD* field = OnlyField(QStringLiteral("one two\nthree"));
    struct EDIT {
        const char* name;
        std::function<void()> apply;
    };
    const auto end = [&] { field->GetLastLetter(false)->MakeCurrent(false); };
    const EDIT edits[] = {
        {"a letter typed at the end", [&] { end(); type_letter(u'x'); }},
        {"seventy letters typed", [&] { for (int i = 0; i < 70; ++i) type_letter(char16_t(u'a' + i % 26)); }},
        {"Backspace", [&] { Run(QStringLiteral("text_delete previous")); }},
        {"Return in the middle", [&] { PutCursor(field, 3); Run(QStringLiteral("newline")); }},
        {"Delete at the front", [&] { PutCursor(field, 0); Run(QStringLiteral("text_delete letter")); }},
        {"a word selected and typed over",
         [&] {
             PutCursor(field, 5);
             Run(QStringLiteral("select word"));
             type_letter(u'Z');
         }},
        {"a paste", [&] { CopyAndPaste(document, At(field, 0), At(field, 4), At(field, 2)); }},
        {"a second field", [&] { Run(QStringLiteral("field box=(fbox left=0 top=-120 right=200 bottom=-180) string=\"second\"")); }},
        {"typing in the first field again", [&] { PutCursor(field, 1); type_letter(u'q'); }},
        {"a row deleted", [&] { PutCursor(field, 2); Run(QStringLiteral("text_delete row")); }},
    };
    for (const EDIT& edit : edits) {
        edit.apply();
        ExpectNumbersOfAWalk(document, edit.name);
    }
    // Back through every step and forward again, the numbers held after each.
    int undone = 0;
    while (undoer->CanUndo()) {
        undoer->Undo();
        ++undone;
        ExpectNumbersOfAWalk(document, "undo");
    }
    for (int i = 0; i < undone; ++i) {
        undoer->Redo();
        ExpectNumbersOfAWalk(document, "redo");
    }

    // A graphic loaded from its image numbers its own tree.
    KGEN_DOC copy;
    CopyThroughImage(document, copy);
    ExpectNumbersOfAWalk(&copy, "loaded");
    ASSERT_NE(copy.GetCurrentNode(), nullptr);
    EXPECT_EQ(copy.GetCurrentNode()->GetTreeIndex(), document->GetCurrentNode()->GetTreeIndex());
}

TEST_F(TreeOrderTest, EachUndoStepOfTypingGivesBackItsTextAndCursor)
{
    // Keys typed, Backspaces and Returns, each one step: undone one at a time, each step
    // gives back the text and the cursor that stood before it.
    UNDO_SCOPE undoer;
    FIELD* field = OnlyField(QStringLiteral("ab"));
    field->GetLastLetter(false)->MakeCurrent(false);
    std::vector<QString> texts;
    std::vector<int> cursors;
    const char* keys = "xy\bz\n\b\bw";
    for (const char* key = keys; *key; ++key) {
        texts.push_back(Codes(field));
        cursors.push_back(CursorIndex(field));
        if (*key == '\b')
            Run(QStringLiteral("text_delete previous"));
        else if (*key == '\n')
            Run(QStringLiteral("newline"));
        else
            type_letter(char16_t(*key));
        ExpectNumbersOfAWalk(Document(), "key");
    }
    for (size_t i = texts.size(); i-- > 0;) {
        ASSERT_TRUE(undoer->CanUndo()) << i;
        undoer->Undo();
        EXPECT_EQ(Codes(field), texts[i]) << i;
        EXPECT_EQ(CursorIndex(field), cursors[i]) << i;
    }
}
} // namespace
