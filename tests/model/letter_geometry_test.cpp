// Letter geometry: the shown code from smart quotes and case modes, composition with a
// following accent, tracking and pair kerning (Liberation Sans measured through FreeType),
// digit widths, the local matrix, hits near right-to-left and left-to-right letters, and
// the drawn extents of a blurred face.
#include "model/letter.h"

#include "model/look.h"
#include "model/node_extents.h"
#include "render/font.h"
#include "render/typeface.h"
#include "text_fixture.h"

#include <QFileInfo>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// Some tests lay out a field from MakeField, held by a KPTR; the hit and blur tests take theirs
// from AttachedField as a plain pointer.
class LetterGeometryTest : public AttachedTextTest {
protected:
    // The shown codes of the letters of the text (the closing newline left out).
    QString Shown(FONT* font, const QString& text)
    {
        // The box is 1000 units wide and a cell letter at size 10 takes 5, so the short test texts
        // have room on one row and no break disturbs the result.
        KPTR<FIELD> field = MakeField(DRECT(0, 100, 1000, -100), font, text);
        // The codes are read only after layout, since neighbouring letters and the font's settings
        // decide what is shown.
        field->LayoutIfNeeded();
        QString shown;
        for (LETTER* at : Letters(field.get()))
            if (!at->IsNewline())
                shown += QChar(at->ShownCode());
        return shown;
    }
};

TEST_F(LetterGeometryTest, ShownCodesFollowQuotesAndCaseModes)
{
    // The contextual rows differ in what stands beside the mark. An apostrophe at the start opens,
    // one between two letters stays straight, and one after a letter and before a space closes. In
    // the o'neil row the n stays small, so an apostrophe does not start a new word.
    struct CASE {
        int capitalization;
        bool quotes;
        const char16_t* text;
        const char16_t* shown;
    };
    const CASE cases[] = {
        {0, true, u"'it's", u"\u2018it's"},
        {0, true, u"it' s", u"it\u2019 s"},
        {0, true, u"\"ab\"", u"\u201cab\u201d"},
        {0, false, u"'it'", u"'it'"},
        {font_caps_words, false, u"o'neil mc", u"O'neil Mc"},
        {font_caps_allcaps, false, u"ab C", u"AB C"},
        {font_caps_smallcaps, false, u"ab", u"AB"},
        {font_caps_allsmalls, false, u"AB c", u"ab c"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // A new font for each case keeps one row's settings out of the next. Both settings are in
        // place before Shown builds and lays out its field.
        KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
        font->capitalization = uint8_t(c.capitalization);
        font->contextual_quotes = c.quotes ? 1 : 0;
        EXPECT_EQ(Shown(font.get(), QString::fromUtf16(c.text)), QString::fromUtf16(c.shown));
    }
}

TEST_F(LetterGeometryTest, AnAccentAfterALetterComposesWhenTheFontHasTheResult)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    // Four codes go in and a newline closes the text, which would make five letters. The e and its
    // accent merge into one, leaving four.
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 1000, -100), font.get(), QStringLiteral("e\u0301q\u0301"));
    field->LayoutIfNeeded();
    const std::vector<LETTER*> letters = Letters(field.get());
    ASSERT_EQ(letters.size(), 4u);   // é, q, the accent after q, the newline
    EXPECT_EQ(letters[0]->Code(), u'\u00e9');
    EXPECT_EQ(letters[1]->Code(), u'q');
    // The font has no q with an acute: the accent stays and rides on the q.
    EXPECT_EQ(letters[2]->Code(), u'\u0301');
    EXPECT_TRUE(letters[2]->IsJoining());
    // The accent's pen stands one cell after the q, 0.5 em at size 10, which is 5 units. The
    // newline then has the same pen as the accent, so the accent adds no advance of its own.
    EXPECT_DOUBLE_EQ(letters[2]->PenX(), letters[2]->GetPrevLetter()->PenX() + 5.0);
    EXPECT_DOUBLE_EQ(letters[3]->PenX(), letters[2]->PenX());
}

TEST_F(LetterGeometryTest, TrackingAndDigitWidthsChangeTheAdvance)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    font->kerning = 10.0;
    KPTR<FIELD> tracked = MakeField(DRECT(0, 100, 1000, -100), font.get(), QStringLiteral("ab"));
    tracked->LayoutIfNeeded();
    // Widths are in units of the em: 10 % of tracking adds 0.1 to the 0.5 of a cell.
    EXPECT_DOUBLE_EQ(Letters(tracked.get())[0]->Advance(), 0.6);

    if (!QFileInfo::exists(liberation_sans_file()))
        FAIL() << "Liberation Sans is not installed (scripts/setup.sh installs it)";
    KPTR<FONT> digits = MakeFont(QStringLiteral("Liberation Sans"), 10.0);
    // With this setting the minus, the digit and the plus share the face's digit width. The i is
    // the control: it keeps its own width.
    digits->spacing = 2;
    TYPEFACE* face = digits->Typeface();
    KPTR<FIELD> field = MakeField(DRECT(0, 100, 1000, -100), digits.get(), QStringLiteral("-1+i"));
    field->LayoutIfNeeded();
    const std::vector<LETTER*> l = Letters(field.get());
    for (int i : {0, 1, 2})
        EXPECT_DOUBLE_EQ(l[size_t(i)]->Width(), face->digit_width) << i;
    EXPECT_DOUBLE_EQ(l[3]->Width(), face->GetCharWidth(u'i'));
}

TEST_F(LetterGeometryTest, AVIsNarrowerThanAPlusVByTheFontsKerning)
{
    const QString file = liberation_sans_file();
    if (!QFileInfo::exists(file))
        FAIL() << "Liberation Sans is not installed (scripts/setup.sh installs it)";
    // The font's own figures, read through FreeType.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, file.toUtf8().constData(), 0, &face), 0);
    const FT_UInt a = FT_Get_Char_Index(face, 'A');
    const FT_UInt v = FT_Get_Char_Index(face, 'V');
    FT_Vector kern{0, 0};
    // Unscaled kerning and the unscaled glyph load both give font units, so no character size has
    // to be set on the face. Dividing by units_per_EM turns them into the em units that Width
    // uses.
    ASSERT_EQ(FT_Get_Kerning(face, a, v, FT_KERNING_UNSCALED, &kern), 0);
    ASSERT_EQ(FT_Load_Glyph(face, a, FT_LOAD_NO_SCALE), 0);
    const double a_advance = double(face->glyph->advance.x) / face->units_per_EM;
    const double amount = double(kern.x) / face->units_per_EM;
    // The glyph slot belongs to the face, so the advance is copied into a double before the face
    // is released.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // With a kerning of zero the checks below would hold even if the layout ignored kerning.
    ASSERT_LT(amount, 0.0);

    // The em figures must scale with the size: a kerning of -0.07 em, for example, would be -0.7
    // units at size 10 and -2.52 at 36.
    for (const double size : {10.0, 36.0}) {
        SCOPED_TRACE(size);
        KPTR<FONT> font = MakeFont(QStringLiteral("Liberation Sans"), size);
        KPTR<FIELD> pair = MakeField(DRECT(0, 100, 1000, -100), font.get(), QStringLiteral("AV"));
        KPTR<FIELD> apart = MakeField(DRECT(0, 100, 1000, -100), font.get(), QStringLiteral("A V"));
        const std::vector<LAID_ROW> together = Rows(pair.get());
        apart->LayoutIfNeeded();
        const std::vector<LETTER*> l = Letters(pair.get());
        // Index 1 is the space that separates A from V, so the lone letters are at 0 and 2.
        const std::vector<LETTER*> s = Letters(apart.get());
        EXPECT_NEAR(l[0]->Width() * size, a_advance * size, 1e-9);
        // Kerning shows in the distance between the pens, while the width of A checked above stays
        // the font's plain advance.
        EXPECT_NEAR(l[1]->PenX() - l[0]->PenX(), (a_advance + amount) * size, 1e-9);
        // The pair's width against A and V set on their own.
        const double own = (s[0]->GetEndEdge() - s[0]->GetStartEdge()) + (s[2]->GetEndEdge() - s[2]->GetStartEdge());
        EXPECT_NEAR(together[0].end - together[0].start, own + amount * size, 1e-9);
    }
}

TEST_F(LetterGeometryTest, LocalMatrixPlacesTheGlyphAtItsPenWithItsOffsets)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    // The width is a percentage that acts across only: the x scale is 10 * 0.5 = 5, the y scale
    // stays 10, and the cell before b takes 0.5 * 5 = 2.5 units.
    font->width = 50.0;
    KPTR<FIELD> field = MakeField(DRECT(-100, 100, 100, -100), font.get(), QStringLiteral("ab"));
    LETTER* b = Letters(field.get())[1];
    // Offsets shift the drawn glyph and leave the pen where layout put it, so the matrix carries
    // them and PenX does not.
    b->SetOffsets(3.0, -2.0);
    b->MarkChanged();
    const DMATRIX& m = b->GetLocalMatrix();
    EXPECT_DOUBLE_EQ(b->PenX(), -100.0 + 2.5);
    EXPECT_DOUBLE_EQ(m.m[0], 5.0);
    EXPECT_DOUBLE_EQ(m.m[5], 10.0);
    EXPECT_DOUBLE_EQ(m.m[12], b->PenX() + 3.0);
    EXPECT_DOUBLE_EQ(m.m[13], b->PenY() - 2.0);
    EXPECT_DOUBLE_EQ(b->GetPlacedX(true), b->PenX() + 3.0);
    EXPECT_DOUBLE_EQ(b->GetPlacedX(false), b->PenX());
}

TEST_F(LetterGeometryTest, NearHitsReachIntoTheTextDirection)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), 10.0);
    // The letters are a, a space and alef, so the two under test are at 0 and 2.
    FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), QStringLiteral("a \u05d0"));
    field->UpdateLayout();
    const std::vector<LETTER*> l = Letters(field);
    LETTER* latin = l[0];
    LETTER* hebrew = l[2];
    ASSERT_EQ(latin->Direction(), 1);
    ASSERT_EQ(hebrew->Direction(), 2);
    for (LETTER* letter : {latin, hebrew}) {
        letter->UpdateCaches();
        const DRECT bounds = letter->GetLocalBounds();
        const double mid_y = letter->GetLocalMatrix().m[13] + 3.0;
        // The bounds are in em units, so they are multiplied by the size of 10 before the matrix
        // origin is added.
        const double left = letter->GetLocalMatrix().m[12] + bounds.left * 10.0;
        const double right = letter->GetLocalMatrix().m[12] + bounds.right * 10.0;
        double distance = 0.0;
        const bool rtl = letter == hebrew;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        // Up to a space width (5 units) beyond the trailing side counts, not beyond the leading one.
        EXPECT_EQ(letter->HitNear(DPOINT(right + 3.0, mid_y), &distance), !rtl);
        EXPECT_EQ(letter->HitNear(DPOINT(left - 3.0, mid_y), &distance), rtl);
        // HitDistance has no such reach: the point 3 units to the right misses for both
        // directions, and only one within the bounds hits.
        EXPECT_FALSE(letter->HitDistance(DPOINT(right + 3.0, mid_y), &distance));
        EXPECT_TRUE(letter->HitDistance(DPOINT((left + right) / 2, mid_y), &distance));
        // Past the middle is meant in reading order. A point just inside the right edge is near
        // the end of the a but near the start of the alef.
        EXPECT_EQ(letter->IsPointPastMiddle(DPOINT(right - 0.5, mid_y)), !rtl);
    }
}

TEST_F(LetterGeometryTest, ABlurredFaceWidensTheExtentsOnEverySide)
{
    if (!QFileInfo::exists(liberation_sans_file()))
        FAIL() << "Liberation Sans is not installed (scripts/setup.sh installs it)";
    KPTR<FONT> font = MakeFont(QStringLiteral("Liberation Sans"), 10.0);
    FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), QStringLiteral("H"));
    LETTER* letter = Letters(field)[0];
    // The two looks differ in the blur alone, so any change in the extents comes from it.
    KPTR<LOOK> sharp(RunAs<LOOK>(QStringLiteral("look (face @white)")));
    KPTR<LOOK> blurred(RunAs<LOOK>(QStringLiteral("look (face @white blur=50)")));
    // The qualified call runs DNODE's own SetLook, even where LETTER has one of the same name.
    letter->DNODE::SetLook(sharp.get());
    const DRECT a = compute_node_extents(letter);
    letter->DNODE::SetLook(blurred.get());
    const DRECT b = compute_node_extents(letter);
    ASSERT_FALSE(a.IsEmpty());
    // Each difference is ordered so that growth is positive. The y axis points up, so the top
    // rises and the bottom falls.
    EXPECT_NEAR(a.left - b.left, 0.6, 1e-12);
    EXPECT_NEAR(b.right - a.right, 0.6, 1e-12);
    EXPECT_NEAR(b.top - a.top, 0.6, 1e-12);
    EXPECT_NEAR(a.bottom - b.bottom, 0.6, 1e-12);
}
} // namespace
