// The current style and the commands that change it: the style document made on demand,
// the detail list edits with their limits and positions, font and look edits applied to
// the selection, look_replace, the layer edit, the panel's typeface and size, the detail
// shaders, undo, and the style's system variables.
#include "klang/preference.h"
#include "editviews/style/style_commands.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "editviews_fixture.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/shape.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/hint_listener.h"
#include "support/language_support.h"
#include "support/undo_scope.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
// Each test sends command text to the language and then compares the style document with what the
// command should have done to it. Run fails the test on a language error, while ErrorOf hands the
// message back for tests that expect one. Style and Details make the document when there is none,
// so a test about its absence has to look it up with create_never before calling them. Commands
// count details from 1 and the document's indexes start at 0, so position 2 in a command is index
// 1 in a check.
class StyleCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { m_language = std::make_unique<LANGUAGE_SCOPE>(true); }
    void TearDown() override { m_language.reset(); }

    // The object the command text gives (null when it gives none); a language error
    // fails the test.
    KOBJ* Run(const QString& text)
    {
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(text) << ": " << qPrintable(result.error);
        // A result that is not an object gives null without failing the test, so commands run for
        // their effect alone can ignore what comes back.
        return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
    }
    template <class T>
    T* RunAs(const QString& text)
    {
        // Null stands both for no object and for an object of another class; a caller that needs
        // the object has to check it.
        return dynamic_cast<T*>(Run(text));
    }
    // The message of the error the text raises, or "no error".
    static QString ErrorOf(const QString& text)
    {
        // Success gets a text of its own, so a command that wrongly succeeds shows up as a
        // readable mismatch against the expected message.
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
    }

    STYLE_DOC* Style()
    {
        STYLE_DOC* style = require_style_doc();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // method that returns one. A null style is therefore still handed to the caller.
        EXPECT_NE(style, nullptr);
        return style;
    }
    static KGEN_DOC* Graphic() { return get_kgen_doc(); }
    static FIELD* TypedField(const QString& text) { return ktest::typed_field(text); }
    static std::vector<LETTER*> Letters(FIELD* field) { return ktest::letters_of(field, false); }

    std::unique_ptr<LANGUAGE_SCOPE> m_language;

    // The class tags of the style's details, in order.
    QString Details()
    {
        // A look of a face and an edge reads "face edge"; a style without a look gives an empty
        // string. The order matters, since the insertion and deletion tests compare positions
        // through this text.
        QStringList tags;
        LOOK* look = Style()->GetLook();
        for (int i = 0; look && i < look->GetDetailCount(); ++i)
            tags << kclass_name(look->DetailAt(i)->ClassCode()).toLower();
        return tags.join(QLatin1Char(' '));
    }
};

TEST_F(StyleCommandsTest, AStyleCommandMakesTheStyleDocumentAndDetailSetAloneDoesNot)
{
    // The lookup with create_never cannot make the document itself, so this proves the test starts
    // without one and the later checks measure the commands alone.
    ASSERT_EQ(get_style_doc(create_never), nullptr);
    Run(QStringLiteral("detail_set 1"));
    EXPECT_EQ(get_style_doc(create_never), nullptr);

    // The style starts as the font and look commands make them; size is in text lines.
    Run(QStringLiteral("font_edit size=2"));
    STYLE_DOC* style = get_style_doc(create_never);
    ASSERT_NE(style, nullptr);
    // The expected size comes from the font command given the same value, so the conversion from
    // text lines is not repeated here as a number.
    KPTR<FONT> sized(RunAs<FONT>(QStringLiteral("font size=2")));
    EXPECT_DOUBLE_EQ(style->GetFont()->size, sized->size);
    EXPECT_EQ(Details(), QStringLiteral("face"));
    // Nothing was selected: the style keeps its own font and follows no text.
    EXPECT_TRUE(style->GetKeepStyle());
    EXPECT_NE(style_change_stamp(), 0u);
}

// Position 1 goes in front of the face and 9, being past the end, is appended, so the new detail
// becomes current at index 0 and 1 in turn. Position 0 also inserts at the front but leaves the
// index number alone.
TEST_F(StyleCommandsTest, DetailsAreInsertedAtTheirPositionAndBecomeCurrent)
{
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
        // The document lives on from case to case, so the look and the current detail are put back
        // before each command.
        Run(QStringLiteral("look_replace (look (face))"));
        Run(QStringLiteral("detail_set 1"));
        // Listening starts after the preparation, so the single entry expected below belongs to
        // the insertion alone.
        HINT_LISTENER listener({HINT_STYLE_CHANGED});
        Run(QString::fromLatin1(c.command));
        EXPECT_EQ(Details(), QString::fromLatin1(c.details));
        EXPECT_EQ(Style()->GetDetailIndex(), c.current);
        EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9281:0")});
    }
    // Position 0 keeps the current detail where it was.
    Run(QStringLiteral("look_replace (look (face) (edge))"));
    Run(QStringLiteral("detail_set 2"));
    // The index was 1, on the edge. The shadow goes in at the front and the index stays 1, which
    // is now the face.
    Run(QStringLiteral("detail_insert (shadow) 0"));
    EXPECT_EQ(Details(), QStringLiteral("shadow face edge"));
    EXPECT_EQ(Style()->GetDetailIndex(), 1);
}

TEST_F(StyleCommandsTest, DeletingPastTheEndRemovesNothingYetCountsAsAChange)
{
    Run(QStringLiteral("look_replace (look (face) (edge) (shadow))"));
    Run(QStringLiteral("detail_set 1"));
    HINT_LISTENER listener({HINT_STYLE_CHANGED});
    // Position 7 of three details matches nothing, yet the index moves from 0 to the last detail,
    // 2, and listeners are told once.
    Run(QStringLiteral("detail_delete 7"));
    EXPECT_EQ(Details(), QStringLiteral("face edge shadow"));
    EXPECT_EQ(Style()->GetDetailIndex(), 2);
    EXPECT_EQ(listener.Take(), QStringList{QStringLiteral("9281:0")});
    Run(QStringLiteral("detail_delete 2"));
    EXPECT_EQ(Details(), QStringLiteral("face shadow"));
}

TEST_F(StyleCommandsTest, DetailEditNamesAMissingPositionBeforeChangingAnything)
{
    Run(QStringLiteral("look_replace (look (face) (edge))"));
    Style();
    // Taken before the failing commands: an equal stamp after them shows that the position is
    // checked before the style is touched.
    const uint32_t stamp = style_change_stamp();
    // With two details the valid positions are 1 and 2, so 0 and 3 test both edges of the range.
    EXPECT_EQ(ErrorOf(QStringLiteral("detail_edit 0 size=3")), QStringLiteral("[detail_edit:index]  No detail at position 0"));
    EXPECT_EQ(ErrorOf(QStringLiteral("detail_edit 3 size=3")), QStringLiteral("[detail_edit:index]  No detail at position 3"));
    EXPECT_EQ(style_change_stamp(), stamp);

    Run(QStringLiteral("detail_edit 2 size=3"));
    auto* edge = dynamic_cast<EDGE*>(Style()->GetDetail(1));
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->size, 3.0);
    EXPECT_GT(style_change_stamp(), stamp);
}

TEST_F(StyleCommandsTest, TheRestrictPreferenceLimitsDetailsOfAKind)
{
    struct CASE {
        const char* detail;
        int accepted;            // how many more a look with one face takes
        const char* message;
    };
    // The look starts with one face, which uses up the whole allowance of faces. The other kinds
    // start from none, so their numbers are the full limits: one underline, and two each of edges,
    // shadows and frames.
    const CASE cases[] = {
        {"face", 0, "Too many faces!"},
        {"underline", 1, "Too many underlines!"},
        {"edge", 2, "Too many edges!"},
        {"shadow", 2, "Too many shadows!"},
        {"frame", 2, "Too many frames!"},
    };
    // The first two modes must refuse the insertion past the limit with the kind's message; the
    // native mode must accept it.
    for (int restrict : {PREFERENCE::restrict_quiltmere, PREFERENCE::restrict_unlimited_layers_quiltmere,
                         PREFERENCE::restrict_native}) {
        GetPreferences()->restrict_mode = restrict;
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::string(c.detail) + " restrict " + std::to_string(restrict));
            Run(QStringLiteral("look_replace (look (face))"));
            // Position 9 is past the end of these short looks, so each insertion appends.
            const QString insert = QStringLiteral("detail_insert (%1) 9").arg(QString::fromLatin1(c.detail));
            for (int i = 0; i < c.accepted; ++i)
                Run(insert);
            const QString details = Details();
            if (restrict == PREFERENCE::restrict_native) {
                Run(insert);
                // Details are joined by single spaces, so one more space means one more detail:
                // "face edge edge" has two, and a third edge makes it three.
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
    Run(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=1"));
    FIELD* field = TypedField(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    LETTER* a = Letters(field)[0];
    LETTER* b = Letters(field)[1];
    // A spacing set by hand, which the width edit below must leave alone even though it gives the
    // letters a changed font.
    a->SetRowSpacing(3.0);
    Graphic()->SelectLetters(a, b);
    Run(QStringLiteral("font_edit width=50"));
    EXPECT_EQ(a->GetFont()->width, 50.0);
    EXPECT_EQ(b->GetFont()->width, 50.0);
    EXPECT_NEAR(a->GetRowSpacing(), 3.0, 1e-9);
    // The edit went to selected letters, so the style no longer keeps to itself, unlike after an
    // edit with nothing selected.
    EXPECT_FALSE(Style()->GetKeepStyle());
    // A change of the spacing percentage itself reaches the letters' spacing too.
    Run(QStringLiteral("font_edit leading=40"));
    EXPECT_EQ(a->GetFont()->leading, 40.0);
    Graphic()->SelectAll(false);
}

TEST_F(StyleCommandsTest, LookReplaceKeepsACopyAndNullGivesPresetOnesLook)
{
    KPTR<LOOK> given(RunAs<LOOK>(QStringLiteral("look (face (rgb 100 0 0)) (edge)")));
    ASSERT_TRUE(given);
    // Called directly instead of through text, so the test still holds the very object passed in
    // and can compare it with the one the style keeps.
    call_look_replace(EXEC_RUN, given.get());
    EXPECT_NE(Style()->GetLook(), given.get());
    EXPECT_TRUE(Style()->GetLook()->IsEquivalent(given.get()));
    Run(QStringLiteral("detail_edit 2 size=9"));
    // The edge of the passed look still has size 4 after the style's edge was set to 9, so the
    // copy reaches down to the details and does not share them.
    EXPECT_EQ(dynamic_cast<EDGE*>(given->DetailAt(1))->size, 4.0);

    Run(QStringLiteral("look_replace @null"));
    ASSERT_NE(Style()->GetLook(), nullptr);
    EXPECT_TRUE(Style()->GetLook()->IsEquivalent(style_presets_link().GetLook(1)));
}

TEST_F(StyleCommandsTest, TheShaderCommandsWithoutASelectionChangeTheStyleAndItsCurrentDetail)
{
    Run(QStringLiteral("look_replace (look (face) (shadow))"));
    // The look has no edge, so the command has to add one and make it current before its shader
    // can be read back through the style.
    Run(QStringLiteral("edge_shader (rgb 0 0 100)"));
    KPTR<SHADER> blue(RunAs<SHADER>(QStringLiteral("rgb 0 0 100")));
    ASSERT_NE(Style()->GetCurrentDetail(), nullptr);
    EXPECT_EQ(Style()->GetCurrentDetail()->ClassCode(), kclass_code("edg "));
    EXPECT_TRUE(Style()->GetShader()->IsEquivalent(blue.get()));
    Run(QStringLiteral("bold"));
    Run(QStringLiteral("small_cap on"));
    EXPECT_TRUE(Style()->GetFont()->bold);
    EXPECT_EQ(Style()->GetFont()->small_caps, 1);
}

TEST_F(StyleCommandsTest, StyleChangesAreUndoneAsTheWholeStyle)
{
    UNDO_SCOPE undoer;
    // The document is made before the first edit, so that undoing both commands leads back to a
    // new style's font.
    Style();
    Run(QStringLiteral("font_edit size=3"));
    Run(QStringLiteral("detail_insert (shadow) 9"));
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("detail insertion"));
    // Undoing the insertion removes the shadow but leaves the size at 3; the second undo takes the
    // size back to that of a plain font command.
    undoer->Undo();
    EXPECT_EQ(Details(), QStringLiteral("face"));
    KPTR<FONT> sized(RunAs<FONT>(QStringLiteral("font size=3")));
    KPTR<FONT> plain(RunAs<FONT>(QStringLiteral("font")));
    EXPECT_DOUBLE_EQ(Style()->GetFont()->size, sized->size);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("font change"));
    undoer->Undo();
    EXPECT_DOUBLE_EQ(Style()->GetFont()->size, plain->size);
}

TEST_F(StyleCommandsTest, ThePanelsTypefaceAndSizeRunsTheMatchingCommand)
{
    STYLE_DOC* style = Style();
    const double size = style->GetFont()->size;
    const uint32_t stamp = style_change_stamp();
    // An empty name and a size of 0 each mean no change. With both given nothing runs, so the
    // stamp stays the same.
    style->ApplyTypefaceAndSize(QString(), 0.0);
    EXPECT_EQ(style_change_stamp(), stamp);
    style->ApplyTypefaceAndSize(QStringLiteral("DejaVu Sans"), 0.0);
    EXPECT_EQ(style->GetFont()->typeface_name, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(style->GetFont()->size, size);

    // With selected text the text takes it, not the style.
    FIELD* field = TypedField(QStringLiteral("ab"));
    ASSERT_NE(field, nullptr);
    LETTER* a = Letters(field)[0];
    Graphic()->SelectLetters(a, a);
    style->ApplyTypefaceAndSize(QString(), 25.0);
    // The number arrives as the font's own size, and the unselected letter beside it keeps the old
    // one.
    EXPECT_EQ(a->GetFont()->size, 25.0);
    EXPECT_EQ(Letters(field)[1]->GetFont()->size, size);
    Graphic()->SelectAll(false);
}

TEST_F(StyleCommandsTest, TheStyleVariablesReadTheStyleAndThePresets)
{
    using ktest::object_of_text;
    // Reading makes no style document: the style is preset 1's until one is made.
    KPTR<KOBJ> look(object_of_text(QStringLiteral("@look")));
    EXPECT_EQ(get_style_doc(create_never), nullptr);
    EXPECT_TRUE(look && look->IsEquivalent(style_presets_link().GetLook(1)));

    // A font is no look, so the assignment raises an error and must not leave a new style document
    // behind.
    EXPECT_TRUE(ErrorOf(QStringLiteral("@look = font")) != QStringLiteral("no error"));
    EXPECT_EQ(get_style_doc(create_never), nullptr);
    Run(QStringLiteral("@look = look (edge)"));
    EXPECT_EQ(Details(), QStringLiteral("edge"));
    Run(QStringLiteral("@font = font size=3"));
    // The same pointer is expected, not merely an equal font: the variable gives the style's own
    // object.
    EXPECT_EQ(object_of_text(QStringLiteral("@font")), Style()->GetFont());

    // Presets come from their default texts; a value of another class empties one, and the
    // next read makes its default again.
    auto* second = dynamic_cast<LOOK*>(object_of_text(QStringLiteral("@looklist[2]")));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetDetailCount(), 2);
    // Holding the old look keeps it alive once its slot is emptied. Otherwise the new default
    // could be made at the same address and the pointer comparison below would prove nothing.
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
