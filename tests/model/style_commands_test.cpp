// The current style and the commands that change it: the style document made on demand,
// the detail list edits with their limits and positions, font and look edits applied to
// the selection, look_replace, the layer edit, the panel's typeface and size, undo, and
// the style's system variables.
#include "core/memfile.h"
#include "core/preference.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/selection_link.h"
#include "model/shape.h"
#include "model/style_commands.h"
#include "model/style_doc.h"
#include "render/details.h"
#include "render/font.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "text_fixture.h"

namespace
{
// Style and Details make the style document when there is none, so a test that checks for its
// absence has to ask get_style_doc(false) before it calls either helper.
class StyleCommandsTest : public AttachedTextTest {
protected:
    STYLE_DOC* Style()
    {
        STYLE_DOC* style = get_style_doc(true);
        // EXPECT and not ASSERT, because a fatal gtest assertion can stand only in a function that
        // returns void; a null style therefore goes on to the caller.
        EXPECT_NE(style, nullptr);
        return style;
    }

    // The class tags of the style's details, in order.
    QString Details()
    {
        QStringList tags;
        LOOK* look = Style()->GetLook();
        // A style without a look gives the empty string. Otherwise the tags are joined by one
        // blank each, so n details hold n - 1 blanks, which the restrict test uses to count them.
        for (int i = 0; look && i < look->GetDetailCount(); ++i)
            tags << kclass_name(look->DetailAt(i)->ClassCode()).toLower();
        return tags.join(QLatin1Char(' '));
    }
};

TEST_F(StyleCommandsTest, AStyleCommandMakesTheStyleDocumentAndDetailSetAloneDoesNot)
{
    ASSERT_EQ(get_style_doc(false), nullptr);
    Run(QStringLiteral("detail_set 1"));
    EXPECT_EQ(get_style_doc(false), nullptr);

    // The style starts as the font and look commands make them; size is in text lines.
    Run(QStringLiteral("font_edit size=2"));
    // Asked for with false, so that the document found here was made by font_edit and not by this
    // check.
    STYLE_DOC* style = get_style_doc(false);
    ASSERT_NE(style, nullptr);
    // The expected size comes from the font command itself, which turns text lines into the stored
    // size the same way, so the test holds no conversion factor of its own.
    KPTR<FONT> sized(RunAs<FONT>(QStringLiteral("font size=2")));
    EXPECT_DOUBLE_EQ(style->GetFont()->size, sized->size);
    EXPECT_EQ(Details(), QStringLiteral("face"));
    // Nothing was selected: the style keeps its own font and follows no text.
    EXPECT_EQ(style->GetFollowFlag(), 1);
    EXPECT_NE(style->GetChangeStamp(), 0u);
}

TEST_F(StyleCommandsTest, DetailsAreInsertedAtTheirPositionAndBecomeCurrent)
{
    // The position in a command counts from 1, while current is the index from 0 that
    // GetDetailIndex returns. Position 9 lies past the one face, so the edge goes to the end and
    // becomes index 1.
    struct CASE {
        const char* command;
        const char* details;
        int current;
    };
    // Each case starts from the one face of a new style, the face current.
    const CASE cases[] = {
        {"detail_insert (edge) 1", "edge face", 0},
        {"detail_insert (edge) 9", "face edge", 1},
        {"detail_insert (edge) 0", "edge face", 0},
        {"detail_insert (shadow) 2", "face shadow", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.command);
        Run(QStringLiteral("look_replace (look (face))"));
        // Both set-up commands run before the listener is made, so the notices it collects come
        // from the insertion alone.
        Run(QStringLiteral("detail_set 1"));
        HINT_LISTENER listener({HINT_STYLE_CHANGED});
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(Details(), QString::fromLatin1(c.details));
        EXPECT_EQ(Style()->GetDetailIndex(), c.current);
        // The whole list is compared, so a second notice for one insertion would fail here just as
        // a missing one would.
        EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9281:0")});
    }
    // Position 0 keeps the current detail where it was.
    Run(QStringLiteral("look_replace (look (face) (edge))"));
    // The edge becomes current, at index 1. The shadow then goes in front and the index stays 1,
    // which now falls on the face: the number is kept, not the detail it stood for.
    Run(QStringLiteral("detail_set 2"));
    Run(QStringLiteral("detail_insert (shadow) 0"));
    EXPECT_EQ(Details(), QStringLiteral("shadow face edge"));
    EXPECT_EQ(Style()->GetDetailIndex(), 1);
}

TEST_F(StyleCommandsTest, DeletingPastTheEndRemovesNothingYetCountsAsAChange)
{
    Run(QStringLiteral("look_replace (look (face) (edge) (shadow))"));
    // The current index starts at 0, so the 2 expected after the deletion shows that detail_delete
    // moved it to the last of the three details even though it removed none.
    Run(QStringLiteral("detail_set 1"));
    HINT_LISTENER listener({HINT_STYLE_CHANGED});
    Run(QStringLiteral("detail_delete 7"));
    EXPECT_EQ(Details(), QStringLiteral("face edge shadow"));
    EXPECT_EQ(Style()->GetDetailIndex(), 2);
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9281:0")});
    // Position 2 is the edge at index 1, inside the list, so this time a detail does go.
    Run(QStringLiteral("detail_delete 2"));
    EXPECT_EQ(Details(), QStringLiteral("face shadow"));
}

TEST_F(StyleCommandsTest, DetailEditNamesAMissingPositionBeforeChangingAnything)
{
    Run(QStringLiteral("look_replace (look (face) (edge))"));
    // The stamp is read before the two refused edits. Finding it unchanged afterwards shows that
    // the position is checked before the style is touched, both below the first position and just
    // past the last.
    const uint32_t stamp = Style()->GetChangeStamp();
    EXPECT_EQ(ErrorOf(QStringLiteral("detail_edit 0 size=3")), QStringLiteral("[detail_edit:index]  No detail at position 0"));
    EXPECT_EQ(ErrorOf(QStringLiteral("detail_edit 3 size=3")), QStringLiteral("[detail_edit:index]  No detail at position 3"));
    EXPECT_EQ(Style()->GetChangeStamp(), stamp);

    Run(QStringLiteral("detail_edit 2 size=3"));
    // Position 2 of the command is index 1 here. The cast also checks that the detail is still an
    // edge after the edit.
    auto* edge = dynamic_cast<EDGE*>(Style()->GetDetail(1));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->size, 3.0);
    EXPECT_GT(Style()->GetChangeStamp(), stamp);
}

TEST_F(StyleCommandsTest, TheRestrictPreferenceLimitsDetailsOfAKind)
{
    // Accepted does not count the face already in the look. A second face is therefore refused at
    // once, while two edges go in and the third is refused.
    struct CASE {
        const char* detail;
        int accepted;            // how many more a look with one face takes
        const char* message;
    };
    const CASE cases[] = {
        {"face", 0, "Too many faces!"},
        {"underline", 1, "Too many underlines!"},
        {"edge", 2, "Too many edges!"},
        {"shadow", 2, "Too many shadows!"},
        {"frame", 2, "Too many frames!"},
    };
    for (int restrict : {PREFERENCE::restrict_quiltmere, PREFERENCE::restrict_unlimited_layers_quiltmere,
                         PREFERENCE::restrict_native}) {
        GetPreferences()->restrict_mode = restrict;
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.detail) + " restrict " + std::to_string(restrict));
            // Every case starts again from one face, so details accepted in an earlier case don't
            // count towards the next limit.
            Run(QStringLiteral("look_replace (look (face))"));
            // Position 9 is past the end of these short lists, so each new detail is added last.
            const QString insert = QStringLiteral("detail_insert (%1) 9").arg(QString::fromLatin1(c.detail));
            for (int i = 0; i < c.accepted; ++i)
                Run(insert);
            // Taken with the list filled to its limit, as the state that the next insertion must
            // either extend or leave alone.
            const QString details = Details();
            // Native mode sets no such limit. For the edge the list goes from "face edge edge"
            // with two blanks to three blanks, one more detail than the other modes take.
            if (restrict == PREFERENCE::restrict_native) {
                Run(insert);
                EXPECT_EQ(Details().count(QLatin1Char(' ')), details.count(QLatin1Char(' ')) + 1);
            } else {
                EXPECT_EQ(ErrorOf(insert), QString::fromLatin1(c.message));
                EXPECT_EQ(Details(), details);
            }
        }
    }
}

TEST_F(StyleCommandsTest, FontEditReachesTheSelectedLettersAndKeepsTheirRowSpacing)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), QStringLiteral("ab"));
    LETTER* a = Letters(field)[0];
    LETTER* b = Letters(field)[1];
    // The spacing is set on the letter itself, so the later check can tell a kept value from one
    // worked out anew from the font.
    a->SetRowSpacing(3.0);
    // This runs before the letters are selected, so that it prepares the style; the width edit
    // after the selection is the one meant to reach the text.
    Run(QStringLiteral("font_edit typeface=\"Cells (Kavo)\" size=1"));
    a->SetSelect(true);
    b->SetSelect(true);
    Run(QStringLiteral("font_edit width=50"));
    EXPECT_EQ(a->GetFont()->width, 50.0);
    EXPECT_EQ(b->GetFont()->width, 50.0);
    // The tolerance leaves room for rounding in floating point arithmetic, should the spacing be
    // worked out again from the changed font.
    EXPECT_NEAR(a->GetRowSpacing(), 3.0, 1e-9);
    // With selected text the flag is 0, where the first test finds 1 after an edit with nothing
    // selected.
    EXPECT_EQ(Style()->GetFollowFlag(), 0);
    // A change of the spacing percentage itself reaches the letters' spacing too.
    Run(QStringLiteral("font_edit leading=40"));
    EXPECT_EQ(a->GetFont()->leading, 40.0);
    Document()->SelectAll(false);
}

TEST_F(StyleCommandsTest, LookReplaceKeepsACopyAndNullGivesPresetOnesLook)
{
    KPTR<LOOK> given(RunAs<LOOK>(QStringLiteral("look (face (rgb 100 0 0)) (edge)")));
    ASSERT_TRUE(given);
    // Called directly and not through command text, so the test holds the very object that was
    // passed and can compare its address with that of the style's look.
    call_look_replace(EXEC_RUN, given.get());
    EXPECT_NE(Style()->GetLook(), given.get());
    EXPECT_TRUE(Style()->GetLook()->IsEquivalent(given.get()));
    Run(QStringLiteral("detail_edit 2 size=9"));
    // The style's edge now has size 9 while the given edge keeps 4, so the copy reaches down to
    // the details and does not share them.
    EXPECT_EQ(dynamic_cast<EDGE*>(given->DetailAt(1))->size, 4.0);

    Run(QStringLiteral("look_replace @null"));
    ASSERT_NE(Style()->GetLook(), nullptr);
    EXPECT_TRUE(Style()->GetLook()->IsEquivalent(style_presets_link().GetLook(1)));
}

TEST_F(StyleCommandsTest, LayerEditEditsTheCurrentLayerAsOneUndoStep)
{
    UNDO_SCOPE undoer;
    Document();
    KPTR<RECTANGLE> rectangle(RunAs<RECTANGLE>(QStringLiteral("rectangle")));
    ASSERT_TRUE(rectangle);
    // The command names no layer, so the rectangle has to be the current node for layer_edit to
    // find it.
    Document()->SetCurrentNode(rectangle.get());
    HINT_LISTENER listener({HINT_LAYER_TEXT_CHANGED});
    Run(QStringLiteral("layer_edit -lock layer_name=\"Box\""));
    EXPECT_TRUE(rectangle->IsLocked());
    QString name;
    rectangle->GetLayerName(name);
    EXPECT_EQ(name, QStringLiteral("Box"));
    // Lock and name change in one command, yet one notice is expected, with the layer's number
    // after the colon.
    EXPECT_EQ(listener.Take(),
              QStringList{QStringLiteral("9279:%1").arg(Document()->GetLayerNumber(rectangle.get()))});
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("layer change"));
    undoer->Undo();
    EXPECT_FALSE(rectangle->IsLocked());
}

TEST_F(StyleCommandsTest, StyleChangesAreUndoneAsTheWholeStyle)
{
    UNDO_SCOPE undoer;
    // The style is made before the first edit, so undoing font_edit has a plain style to go back
    // to.
    Style();
    Run(QStringLiteral("font_edit size=3"));
    Run(QStringLiteral("detail_insert (shadow) 9"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("detail insertion"));
    // Undo goes backwards through the commands: the first takes away the shadow and leaves size 3,
    // the second brings back the size of a plain font.
    undoer->Undo();
    EXPECT_EQ(Details(), QStringLiteral("face"));
    KPTR<FONT> sized(RunAs<FONT>(QStringLiteral("font size=3")));
    KPTR<FONT> plain(RunAs<FONT>(QStringLiteral("font")));
    EXPECT_DOUBLE_EQ(Style()->GetFont()->size, sized->size);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("font change"));
    undoer->Undo();
    EXPECT_DOUBLE_EQ(Style()->GetFont()->size, plain->size);
}

TEST_F(StyleCommandsTest, AStyleFileKeepsFontAndLookAndAMemoryImageTheCurrentDetailToo)
{
    Run(QStringLiteral("font_edit size=2 -bold"));
    Run(QStringLiteral("look_replace (look (face (rgb 100 0 0)) (edge) (shadow))"));
    // Index 1 becomes current, which differs from the 0 a freshly loaded style file gives, so the
    // two kinds of archive can be told apart below.
    Run(QStringLiteral("detail_set 2"));
    STYLE_DOC* style = Style();
    // Flag 1 writes and reads the style as a file, flag 0 as a memory image. Both sides must use
    // the same flag.
    for (const int file_flag : {1, 0}) {
        SCOPED_TRACE(file_flag);
        MEMFILE image;
        image.SetFileArchiveFlag(uint32_t(file_flag));
        ASSERT_EQ(style->StoreToFile(image), 1);
        // The stored bytes are copied out once, so the same image can be attached whole and then
        // again at shorter lengths.
        const QByteArray bytes(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
        MEMFILE file;
        file.SetFileArchiveFlag(uint32_t(file_flag));
        file.Attach(bytes.constData(), bytes.size());
        STYLE_DOC copy;
        ASSERT_EQ(copy.LoadFromFile(QStringLiteral("/styles/red.sty"), &file, 1), 1);
        EXPECT_TRUE(copy.GetFont()->IsEquivalent(style->GetFont()));
        EXPECT_TRUE(copy.GetLook()->IsEquivalent(style->GetLook()));
        // A file leaves the current detail out and loading starts at index 0; the memory image
        // brings back index 1.
        EXPECT_EQ(copy.GetDetailIndex(), file_flag ? 0 : 1);

        // A damaged file is refused and the style it would have replaced stays.
        for (qsizetype cut : {bytes.size() - 3, bytes.size() / 2}) {
            MEMFILE short_file;
            short_file.SetFileArchiveFlag(uint32_t(file_flag));
            short_file.Attach(bytes.constData(), cut);
            // The style loaded whole just before must still be in copy after each refusal, so the
            // good load has to come first. One cut loses the last three bytes, the other half the
            // data.
            EXPECT_EQ(copy.LoadFromFile(QStringLiteral("/styles/cut.sty"), &short_file, 1), 0) << cut;
            EXPECT_TRUE(copy.GetLook()->IsEquivalent(style->GetLook())) << cut;
        }
    }
}

TEST_F(StyleCommandsTest, ThePanelsTypefaceAndSizeRunsTheMatchingCommand)
{
    STYLE_DOC* style = Style();
    const double size = style->GetFont()->size;
    const uint32_t stamp = style->GetChangeStamp();
    // An empty name and a size of 0 each mean no change. With both, no command is run and the
    // stamp stays as it was.
    style->ApplyTypefaceAndSize(QString(), 0.0);
    EXPECT_EQ(style->GetChangeStamp(), stamp);
    style->ApplyTypefaceAndSize(CELL_TYPEFACE::Name(), 0.0);
    EXPECT_EQ(style->GetFont()->typeface_name, CELL_TYPEFACE::Name());
    EXPECT_EQ(style->GetFont()->size, size);

    // With selected text the text takes it, not the style.
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), QStringLiteral("ab"));
    // One of the two letters is enough to send the size to the text, and the style keeps the size
    // it had.
    Letters(field)[0]->SetSelect(true);
    style->ApplyTypefaceAndSize(QString(), 25.0);
    EXPECT_EQ(Letters(field)[0]->GetFont()->size, 25.0);
    EXPECT_EQ(style->GetFont()->size, size);
    Document()->SelectAll(false);
}

TEST_F(StyleCommandsTest, TheStyleVariablesReadTheStyleAndThePresets)
{
    using ktest::object_of_text;
    // Reading makes no style document: the style is preset 1's until one is made.
    KPTR<KOBJ> look(object_of_text(QStringLiteral("@look")));
    // Checked before any call of Style or Details, since either would make the document itself.
    EXPECT_EQ(get_style_doc(false), nullptr);
    EXPECT_TRUE(look && look->IsEquivalent(style_presets_link().GetLook(1)));

    // ErrorOf gives "no error" for a command that succeeds. A font is no look, so the assignment
    // must fail and must not leave a new style document behind.
    EXPECT_TRUE(ErrorOf(QStringLiteral("@look = font")) != QStringLiteral("no error"));
    EXPECT_EQ(get_style_doc(false), nullptr);
    Run(QStringLiteral("@look = look (edge)"));
    EXPECT_EQ(Details(), QStringLiteral("edge"));
    Run(QStringLiteral("@font = font size=3"));
    // The addresses are compared: @font hands out the style's own font and not a copy.
    EXPECT_EQ(object_of_text(QStringLiteral("@font")), Style()->GetFont());

    // Presets come from their default texts; a value of another class empties one, and the
    // next read makes its default again.
    auto* second = dynamic_cast<LOOK*>(object_of_text(QStringLiteral("@looklist[2]")));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDetailCount(), 2);
    // Keeps the first look alive after the assignment empties its place. Without it the
    // comparisons below could read a freed object, or a new look could land at the same address
    // and seem to be the old one.
    KPTR<LOOK> held(second);
    Run(QStringLiteral("@looklist[2] = font"));
    auto* again = dynamic_cast<LOOK*>(object_of_text(QStringLiteral("@looklist[2]")));
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, held.get());
    EXPECT_TRUE(again->IsEquivalent(held.get()));
    auto* fifth = dynamic_cast<FONT*>(object_of_text(QStringLiteral("@fontlist[5]")));
    ASSERT_NE(fifth, nullptr);
    EXPECT_TRUE(fifth->bold);
}
} // namespace
