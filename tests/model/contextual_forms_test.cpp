// The characters Arabic-script letters show among their neighbours, as a laid-out field
// shows them: presentation forms by joining, the end forms of letters that do not join
// forward, and digits and brackets turned for right-to-left keyboard layouts only.
#include "model/contextual_forms.h"

#include "model/field.h"
#include "model/letter.h"
#include "render/font.h"
#include "text_fixture.h"
#include "support/tool_locale.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace
{
// A typeface with Arabic glyphs, as scripts/setup.sh installs it (fonts-arabeyes).
const QString arabic_typeface = QStringLiteral("AlArabiya");

// Shown makes a fresh field for each text and reads back the code every letter displays, so a test
// compares plain strings of codes. Arabic gives the font whose keyboard layout also turns digits
// and brackets.
class ContextualFormsTest : public TextTest {
protected:
    // The codes the field's letters show, the field's closing newline left out.
    QString Shown(FONT* font, const QString& text)
    {
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 1000, -100), font, text);
        field->LayoutIfNeeded();
        QString shown;
        // The filter drops every code 10, so a newline inside the text would vanish from the
        // result along with the closing one.
        for (LETTER* letter : Letters(field.get()))
            if (letter->Code() != 10)
                shown += QChar(letter->ShownCode());
        return shown;
    }
    static KPTR<FONT> Arabic()
    {
        KPTR<FONT> font = MakeFont(arabic_typeface, 10.0);
        // The font's keyboard decides about digits and brackets: 00000401 carries the language id
        // 0x0401, which is_right_to_left_language accepts.
        font->SetKeyboard(QStringLiteral("00000401"));
        return font;
    }
};

TEST_F(ContextualFormsTest, TheArabicTypefaceIsInstalled)
{
    QProcess fc;
    // The locale is pinned before start because settings made on a QProcess only reach a program
    // launched afterwards.
    pin_tool_locale(fc);
    fc.start(QStringLiteral("fc-list"), {QStringLiteral(":lang=ar"), QStringLiteral("family")});
    // The wait gives false when fc-list cannot be run or takes longer than 60 seconds. ASSERT then
    // ends the test before an empty output could pass for a missing typeface.
    ASSERT_TRUE(fc.waitForFinished(60000));
    EXPECT_TRUE(QString::fromUtf8(fc.readAllStandardOutput()).contains(arabic_typeface));
}

TEST_F(ContextualFormsTest, ArabicLettersTakeTheFormsTheirNeighboursChoose)
{
    struct CASE {
        const char* name;
        const char16_t* text;
        const char16_t* shown;
    };
    // Beh has four forms: FE8F isolated, FE90 final, FE91 initial and FE92 medial. In beh, alef,
    // beh the first is initial and alef final (FE8E), but alef does not join forward, so the last
    // beh is isolated. A tab keeps its own code while the behs on either side still join across
    // it. Brackets are swapped in place: the order of the characters in the string stays as typed.
    const CASE cases[] = {
        {"a letter between spaces stands alone", u" \u0628 ", u" \uFE8F "},
        {"two behs join: initial then final", u"\u0628\u0628", u"\uFE91\uFE90"},
        {"three behs: initial, medial, final", u"\u0628\u0628\u0628", u"\uFE91\uFE92\uFE90"},
        {"alef after beh takes its final form", u"\u0628\u0627", u"\uFE91\uFE8E"},
        {"after alef a letter starts again", u"\u0627\u0628\u0628", u"\uFE8D\uFE91\uFE90"},
        {"after alef a last letter stands alone", u"\u0628\u0627\u0628", u"\uFE91\uFE8E\uFE8F"},
        {"hamza between joining letters stands alone", u"\u0628\u0621\u0628", u"\uFE8F\uFE80\uFE8F"},
        {"a control code is looked past", u"\u0628\t\u0628", u"\uFE91\t\uFE90"},
        {"a space breaks the word", u"\u0628 \u0628", u"\uFE8F \uFE8F"},
        {"tatweel joins both ways", u"\u0628\u0640\u0628", u"\uFE91\uE008\uFE90"},
        {"a lam-alef ligature ends a word", u"\u0628\uE001", u"\uFE91\uFEFC"},
        {"digits turn Arabic-Indic", u"2026", u"\u0662\u0660\u0662\u0666"},
        {"brackets are mirrored", u"{[x]}", u"}]x[{"},
        {"Latin letters keep their codes", u"abc", u"abc"},
    };
    KPTR<FONT> font = Arabic();
    for (const CASE& c : cases)
        EXPECT_EQ(Shown(font.get(), QString::fromUtf16(c.text)), QString::fromUtf16(c.shown)) << c.name;
}

// Shaping and mirroring depend on different things: the two behs still join under a Latin layout,
// while digits and brackets stay as typed because the keyboard's language is not right-to-left.
TEST_F(ContextualFormsTest, ALatinLayoutLeavesDigitsAndBracketsButStillShapesArabic)
{
    KPTR<FONT> font = MakeFont(QStringLiteral("Arial"), 10.0);
    font->SetKeyboard(QStringLiteral("00000409"));
    EXPECT_EQ(Shown(font.get(), QStringLiteral("{2026} [7]")), QStringLiteral("{2026} [7]"));
    EXPECT_EQ(Shown(font.get(), QString::fromUtf16(u"\u0628\u0628")), QString::fromUtf16(u"\uFE91\uFE90"));
}

TEST_F(ContextualFormsTest, TheLanguagesOfRightToLeftLayoutsAreKnownByTheirLowTenBits)
{
    // Only the low ten bits count: 0x0801 and 0x0401 both leave 1 and are accepted, while 0x0400
    // leaves 0 and is refused just as 0 is.
    const struct {
        int32_t id;
        bool rtl;
    } cases[] = {{0x0401, true}, {0x0420, true}, {0x0429, true}, {0x0459, true}, {0x0460, true},
                 {0x0801, true}, {0x0409, false}, {0x040D, false}, {0, false}, {0x0400, false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_right_to_left_language(c.id), c.rtl) << std::hex << c.id;
}

TEST_F(ContextualFormsTest, AvailableFormsFallBackAlongTheRow)
{
    KPTR<FONT> font = Arabic();
    KPTR<LETTER> alef(new LETTER(0x0627, font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    // Alef has no form that joins forward, so medial falls back to final and initial to isolated.
    // Hamza has only the isolated form, which every request ends at.
    EXPECT_EQ(available_form(alef.get(), form_medial), form_final);
    EXPECT_EQ(available_form(alef.get(), form_initial), form_isolated);
    KPTR<LETTER> hamza(new LETTER(0x0621, font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    EXPECT_EQ(available_form(hamza.get(), form_medial), form_isolated);
    KPTR<LETTER> latin(new LETTER(u'a', font.get(), nullptr, 0.0, 0.0, 1, 0.0));
    EXPECT_EQ(available_form(latin.get(), form_medial), form_isolated);
    // A character without a row gets one whose base is 0, so callers can tell it from a real row.
    EXPECT_EQ(forms_row(u'a').base, 0);
    EXPECT_EQ(digit_row(u'5').Form(form_isolated), 0x0665);
    EXPECT_EQ(private_use_to_tatweel(0xE007), 0x0640);
    EXPECT_EQ(private_use_to_tatweel(0x0628), 0x0628);
    EXPECT_EQ(contextual_char(nullptr), 0);
}
} // namespace

// Text set again over a field keeps the letters its start shares with the old text: those
// whose neighbours changed take the forms the new neighbours choose, as a field given the
// text from nothing shows them.
TEST_F(ContextualFormsTest, TextSetAgainShapesTheLettersItKeepsByTheirNewNeighbours)
{
    struct CASE {
        const char* name;
        const char16_t* before;
        const char16_t* after;
    };
    // Each case changes the form of a letter that is kept. In the first, the second beh goes from
    // final FE90 to medial FE92; in the last, it goes from medial back to final, because the space
    // ends the word.
    const CASE cases[] = {
        {"a beh added: the last one turns medial", u"\u0628\u0628", u"\u0628\u0628\u0628"},
        {"a beh taken off: the one before turns final", u"\u0628\u0628\u0628", u"\u0628\u0628"},
        {"alef after the kept beh", u"\u0628\u0628", u"\u0628\u0628\u0627"},
        {"a space after the kept beh", u"\u0628\u0628\u0628", u"\u0628\u0628 \u0628"},
    };
    KPTR<FONT> font = Arabic();
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 1000, -100), font.get(), QString::fromUtf16(c.before));
        field->LayoutIfNeeded();
        LETTER* first = field->GetFirstLetter(false);
        field->SetText(QString::fromUtf16(c.after), false, false, false);
        field->LayoutIfNeeded();
        // The text's first letter is kept, so the case is the one it is named for.
        EXPECT_EQ(field->GetFirstLetter(false), first);
        QString shown;
        for (LETTER* letter : Letters(field.get()))
            if (letter->Code() != 10)
                shown += QChar(letter->ShownCode());
        // The expected string comes from a new field with the same font, not from a table, so the
        // check is that an edited field and a fresh one agree.
        EXPECT_EQ(shown, Shown(font.get(), QString::fromUtf16(c.after)));
    }
}
