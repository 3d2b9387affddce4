// The layout pass and justification: rows broken by newlines, word wrap and tabs, each
// row justified along its line and the block across, with the cell typeface (every letter
// half an em, so places are exact) and with Liberation Sans (where the table states what
// must hold whatever the widths); alignment codes and tabs, right-to-left runs, automatic
// sizing, rows along a baseline curve, vertical fields, baking a justification into the
// offsets, trimming blank rows, and a pass that begins at a changed row coming out as a
// whole pass does.
#include "model/field.h"

#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/text_links.h"
#include "geometry/curve.h"
#include "render/char_class.h"
#include "render/font.h"
#include "text_fixture.h"

#include <QFileInfo>
#include <cmath>
#include <functional>
#include <tuple>

namespace
{
constexpr double size = 10.0;    // em in world units; a cell letter is 5 wide
constexpr double top = 100.0;
constexpr double bottom = -100.0;

class LayoutTest : public TextTest {
protected:
    // The typefaces the tables run with: the cells always, Liberation Sans when installed.
    std::vector<QString> Typefaces() const
    {
        std::vector<QString> names{CELL_TYPEFACE::Name()};
        if (QFileInfo::exists(liberation_sans_file()))
            names.push_back(QStringLiteral("Liberation Sans"));
        return names;
    }
    static bool IsCells(const QString& name) { return name == CELL_TYPEFACE::Name(); }
    // The width in world units of text in the typeface, as one row measures it.
    double TextWidth(const QString& face, const QString& text)
    {
        KPTR<FONT> font = MakeFont(face, size);
        KPTR<FIELD> field = MakeField(DRECT(0, top, 10000, bottom), font.get(), text);
        const LAID_ROW row = Rows(field.get()).at(0);
        return row.end - row.start;
    }
};

// ---------------------------------------------------------------------------------------
// Rows along their line

struct ROW_CASE {
    const char* name;
    const char16_t* text;
    double width;
    int h;
    bool wrap;
    const char* rows;   // the rows with the cell typeface
    std::vector<double> starts;   // with the cell typeface
};

TEST_F(LayoutTest, RowsBreakAndJustifyAsTheirCodesSay)
{
    const ROW_CASE cases[] = {
        {"one newline makes one row", u"", 100, just_off, true, "[/]", {}},
        {"off starts at the box", u"ab cd", 100, just_off, true, "[ab cd/]", {0}},
        {"wrap breaks after the last word that fits", u"aaaa bbbb cccc dddd", 50, just_left, true,
         "[aaaa bbbb ][cccc dddd/]", {0, 0}},
        {"no wrap lets the row run on", u"aaaa bbbb cccc dddd", 50, just_left, false, "[aaaa bbbb cccc dddd/]", {0}},
        {"a word longer than the row is not broken", u"a supercalifragilistic b", 50, just_left, true,
         "[a ][supercalifragilistic ][b/]", {0, 0, 0}},
        {"newlines end rows", u"ab\ncd", 100, just_left, true, "[ab/][cd/]", {0, 0}},
        {"right", u"ab cd\nefg", 100, just_right, true, "[ab cd/][efg/]", {75, 85}},
        {"center", u"ab cd\nefg", 100, just_center, true, "[ab cd/][efg/]", {37.5, 42.5}},
        {"full leaves a paragraph's last row left", u"aaaa bb cc dddd ee", 50, just_full, true,
         "[aaaa bb ][cc dddd ][ee/]", {0, 0, 0}},
        {"spread stretches the last row too", u"aaaa bb cc dddd ee", 50, just_spread, true,
         "[aaaa bb ][cc dddd ][ee/]", {0, 0, 0}},
        {"a centre row code keeps the row from wrapping", u"\x05" u"aaaa bbbb cccc", 50, just_left, true,
         "[|aaaa bbbb cccc/]", {-10}},
        {"a left indent with it lets the row wrap again", u"\x05\x0b" u"aaaa bbbb cccc", 50, just_left, true,
         "[||aaaa bbbb ][cccc/]", {0, 0}},
        {"a left indent alone wraps", u"\x0b" u"aaaa bbbb cccc", 50, just_left, true, "[|aaaa bbbb ][cccc/]",
         {0, 0}},
        {"a row holding an alignment code is not justified", u"\x0b" u"ab", 100, just_right, true, "[|ab/]", {0}},
        {"a tab without stops is a space wide", u"a\tb", 100, just_off, true, "[a>b/]", {0}},
    };
    for (const QString& face : Typefaces()) {
        for (const ROW_CASE& c : cases) {
            SCOPED_TRACE(face.toStdString() + ": " + c.name);
            KPTR<FONT> font = MakeFont(face, size);
            KPTR<FIELD> field = MakeField(DRECT(0, top, c.width, bottom), font.get(), QString::fromUtf16(c.text),
                                          c.h, just_off, c.wrap);
            const std::vector<LAID_ROW> rows = Rows(field.get());
            const std::vector<LETTER*> letters = Letters(field.get());
            if (IsCells(face)) {
                EXPECT_EQ(RowTexts(field.get()), QString::fromLatin1(c.rows));
                for (size_t r = 0; r < c.starts.size() && r < rows.size(); ++r)
                    EXPECT_DOUBLE_EQ(rows[r].start, c.starts[r]) << r;
            }
            // Rows follow each other one em apart, the first with its capitals at the top.
            for (size_t r = 1; r < rows.size(); ++r)
                EXPECT_DOUBLE_EQ(rows[r - 1].baseline - rows[r].baseline, size);
            EXPECT_DOUBLE_EQ(rows[0].baseline, top - font->GetCapHeight() * size);
            // The newline spans the rest of its row (as the row was before it was justified).
            LETTER* last = letters.back();
            if (c.h == just_off || c.h == just_left || c.h == just_full)
                EXPECT_DOUBLE_EQ(last->PenX() + last->AdvanceX(), c.width);
            const bool aligned = QString::fromUtf16(c.text).contains(QChar(tc_left)) ||
                                 QString::fromUtf16(c.text).contains(QChar(tc_centerrow));
            for (size_t r = 0; r < rows.size(); ++r) {
                const LAID_ROW& row = rows[r];
                if (row.end < row.start || aligned)
                    continue;
                const bool soft = !row.text.endsWith(u'/');
                switch (c.h) {
                case just_left:
                    EXPECT_DOUBLE_EQ(row.start, 0.0) << r;
                    break;
                case just_right:
                    EXPECT_NEAR(row.end, c.width, 1e-9) << r;
                    break;
                case just_center:
                    EXPECT_NEAR((row.start + row.end) / 2, c.width / 2, 1e-9) << r;
                    break;
                case just_full:
                case just_spread:
                    EXPECT_DOUBLE_EQ(row.start, 0.0) << r;
                    if (soft || c.h == just_spread)
                        EXPECT_NEAR(row.end, c.width, 1e-9) << r;
                    else
                        EXPECT_LT(row.end, c.width) << r;
                    break;
                default:
                    break;
                }
                // A soft row is full: its next word would not have fitted after it.
                if (soft && c.wrap && r + 1 < rows.size()) {
                    QString both = row.text + rows[r + 1].text.section(u' ', 0, 0);
                    both.remove(u'/').remove(u'|');
                    EXPECT_GE(TextWidth(face, both), c.width) << r;
                }
            }
        }
    }
}

TEST_F(LayoutTest, TabsGoToTheirStopsAndBeyondTheLastOneEndTheRow)
{
    struct CASE {
        const char* name;
        std::vector<TAB_STOP> stops;
        const char16_t* text;
        const char* rows;
        // Where each marked letter ends up: (index of the letter, its pen x) with the cells.
        std::vector<std::pair<int, double>> places;
    };
    const CASE cases[] = {
        {"left stops", {{tc_left, 20}, {tc_left, 60}}, u"a\tb\tc", "[a>b>c/]", {{2, 40}, {4, 120}}},
        {"right stop ends its text there", {{tc_right, 50}}, u"\tab", "[>ab/]", {{1, 90}, {2, 95}}},
        {"centre stop", {{tc_center, 50}}, u"\tab", "[>ab/]", {{1, 95}}},
        {"decimal stop aligns the decimal character", {{tc_decimal, 50}}, u"\t12.5", "[>12.5/]", {{3, 100}}},
        {"a tab beyond the stops ends the row and is the next row's first stop", {{tc_left, 50}}, u"a\tb\tc",
         "[a>b>][c/]", {{2, 100}, {4, 100}}},
    };
    for (const QString& face : Typefaces()) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(face.toStdString() + ": " + c.name);
            KPTR<FONT> font = MakeFont(face, size);
            KPTR<FIELD> field = MakeField(DRECT(0, top, 200, bottom), font.get(), QString());
            KPTR<TABLIST> list(new TABLIST(c.stops, u'.'));
            field->SetTabList(list.get());
            field->SetText(QString::fromUtf16(c.text), false, false, false);
            const std::vector<LAID_ROW> rows = Rows(field.get());
            const std::vector<LETTER*> l = Letters(field.get());
            if (IsCells(face)) {
                EXPECT_EQ(RowTexts(field.get()), QString::fromLatin1(c.rows));
                for (const auto& [index, x] : c.places)
                    EXPECT_DOUBLE_EQ(l[size_t(index)]->PenX(), x) << index;
            }
            // Whatever the widths: a left stop starts its text there, a right stop ends it
            // there, a centre stop centres it, a decimal stop puts the decimal character there.
            const std::string name = c.name;
            if (name == "left stops") {
                EXPECT_NEAR(l[2]->PenX(), 40.0, 1e-9);
                EXPECT_NEAR(l[4]->PenX(), 120.0, 1e-9);
            } else if (name == "right stop ends its text there") {
                EXPECT_NEAR(l[2]->GetEndEdge(), 100.0, 1e-9);
            } else if (name == "centre stop") {
                EXPECT_NEAR((l[1]->GetStartEdge() + l[2]->GetEndEdge()) / 2, 100.0, 1e-9);
            } else if (name == "decimal stop aligns the decimal character") {
                EXPECT_NEAR(l[3]->PenX(), 100.0, 1e-9);
            } else {
                EXPECT_TRUE(l[3]->IsTabRowEnd());
                EXPECT_NEAR(l[4]->PenX(), 100.0, 1e-9);
                EXPECT_EQ(l[4]->Row(), 1);
            }
            EXPECT_EQ(qsizetype(rows.size()), QString::fromLatin1(c.rows).count(u'['));
        }
    }
}

// ---------------------------------------------------------------------------------------
// The block across its rows

TEST_F(LayoutTest, TheBlockOfRowsJustifiesAcrossThem)
{
    struct CASE {
        int v;
        const char16_t* text;
    };
    const CASE cases[] = {
        {just_top, u"ab\ncd\nef"},      {just_bottom, u"ab\ncd\nef"}, {just_center, u"ab\ncd\nef"},
        {just_full, u"ab\ncd\nef"},     {just_full, u"ab"},             {just_baseline, u"ab\ncd\ngy"},
        {just_off, u"ab\ncd"},
    };
    for (const QString& face : Typefaces()) {
        for (const CASE& c : cases) {
            SCOPED_TRACE(face.toStdString() + " " + std::to_string(c.v) + " " + QString::fromUtf16(c.text).toStdString());
            KPTR<FONT> font = MakeFont(face, size);
            KPTR<FIELD> field = MakeField(DRECT(0, top, 200, bottom), font.get(), QString::fromUtf16(c.text),
                                          just_left, c.v);
            const std::vector<LAID_ROW> rows = Rows(field.get());
            const DRECT& extent = field->TextExtent();
            const double cap = font->GetCapHeight() * size;
            const double descent = font->GetDescent() * size;
            switch (c.v) {
            case just_top:
                EXPECT_NEAR(extent.top, top, 1e-9);
                break;
            case just_bottom:
                EXPECT_NEAR(extent.bottom, bottom, 1e-9);
                EXPECT_NEAR(rows.back().baseline + descent, bottom, 1e-9);
                break;
            case just_center:
                EXPECT_NEAR(extent.top + extent.bottom, top + bottom, 1e-9);
                break;
            case just_full:
                EXPECT_NEAR(rows.front().baseline + cap, top, 1e-9);
                if (rows.size() > 1) {
                    EXPECT_NEAR(rows.back().baseline + descent, bottom, 1e-9);
                    EXPECT_NEAR(rows[0].baseline - rows[1].baseline, rows[1].baseline - rows[2].baseline, 1e-9);
                }
                break;
            case just_baseline:
                // Descenders are left out: the last baseline sits on the box bottom.
                EXPECT_NEAR(rows.back().baseline, bottom, 1e-9);
                break;
            default:
                EXPECT_NEAR(rows.front().baseline, top - cap, 1e-9);
                break;
            }
            for (size_t r = 1; r < rows.size() && c.v != just_full; ++r)
                EXPECT_NEAR(rows[r - 1].baseline - rows[r].baseline, size, 1e-9);
        }
    }
}

class SCROLLING_LINK : public TITLE_TEXT_LINK {
public:
    bool ScrollsVertically(KGEN_DOC*) override { return true; }
};

TEST_F(LayoutTest, JustificationCodesBakeTrimAndFollowScrolling)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
    // Off, keeping every letter where it is: the centred places go into the offsets.
    KPTR<FIELD> centred = MakeField(DRECT(0, top, 100, bottom), font.get(), QStringLiteral("ab\ncde"), just_center);
    std::vector<double> before;
    for (LETTER* at : Letters(centred.get()))
        before.push_back(at->PenX() + at->Tx());
    Rows(centred.get());
    before.clear();
    for (LETTER* at : Letters(centred.get()))
        before.push_back(at->PenX());
    centred->SetJustification(just_bake, just_unchanged);
    EXPECT_EQ(centred->GetHorizontal(), just_off);
    Rows(centred.get());
    const std::vector<LETTER*> letters = Letters(centred.get());
    for (size_t i = 0; i < letters.size(); ++i) {
        if (letters[i]->IsNewline())
            continue;
        EXPECT_DOUBLE_EQ(letters[i]->GetPlacedX(true), before[i]) << i;
        EXPECT_DOUBLE_EQ(letters[i]->Tx(), before[i] - letters[i]->PenX()) << i;
    }
    EXPECT_DOUBLE_EQ(letters[0]->Tx(), 45.0);

    // A new vertical justification takes the blank rows off both ends.
    KPTR<FIELD> blank = MakeField(DRECT(0, top, 100, bottom), font.get(), QStringLiteral("\n\nab\n\n"));
    blank->SetJustification(just_unchanged, just_top);
    EXPECT_EQ(RowTexts(blank.get()), QStringLiteral("[ab/]"));
    EXPECT_EQ(blank->GetVertical(), just_top);

    // A graphic that rolls keeps its fields' vertical justification off.
    SCROLLING_LINK scrolling;
    TITLE_TEXT_LINK* previous = set_title_text_link(&scrolling);
    Document()->GetRoot()->AttachUndoable(blank.get(), 'e');
    blank->SetJustification(just_right, just_bottom);
    set_title_text_link(previous);
    EXPECT_EQ(blank->GetHorizontal(), just_right);
    EXPECT_EQ(blank->GetVertical(), just_off);
}

// ---------------------------------------------------------------------------------------
// Directions, sizing, curves and columns

TEST_F(LayoutTest, RightToLeftRunsArePlacedBackwards)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
    KPTR<FIELD> mixed = MakeField(DRECT(0, top, 200, bottom), font.get(),
                                  QString::fromUtf16(u"ab \u05d0\u05d1\u05d2 cd"));
    Rows(mixed.get());
    std::vector<double> pens;
    for (LETTER* at : Letters(mixed.get()))
        pens.push_back(at->PenX());
    // The run of three jumps to its far end and comes back; the text after it goes on there.
    EXPECT_EQ(pens, (std::vector<double>{0, 5, 10, 30, 25, 20, 30, 35, 40, 45}));

    KPTR<FONT> rtl = MakeFont(CELL_TYPEFACE::Name(), size);
    rtl->orientation = 2;
    KPTR<FIELD> field = MakeField(DRECT(0, top, 200, bottom), rtl.get(), QString::fromUtf16(u"\u05d0\u05d1 \u05d2"),
                                  just_full);
    const std::vector<LAID_ROW> rows = Rows(field.get());
    pens.clear();
    for (LETTER* at : Letters(field.get()))
        pens.push_back(at->PenX());
    // Rows start at the right; the space of a left-to-right language is a run of its own
    // (185 to 190, with the gimel from 180 to 185); the last row of a paragraph keeps to
    // the right under full.
    EXPECT_EQ(pens, (std::vector<double>{200, 195, 185, 185, 180}));
    EXPECT_DOUBLE_EQ(rows[0].end, 200.0);
    EXPECT_DOUBLE_EQ(rows[0].start, 180.0);
}

TEST_F(LayoutTest, AutomaticSizingFitsTheTextToTheBox)
{
    struct CASE {
        int mode;
        bool aspect;
        const char* text;
        double sx, sy;
    };
    // The cells of "abcd" are 20 wide; a row spans from its capitals (7) to its descent (2).
    const CASE cases[] = {
        {auto_size_shrink, false, "abcd", 1.0, 1.0},      // smaller than the box: never enlarged
        {auto_size_shrink, false, "abcdefghijklmnop", 0.5, 1.0},
        {auto_size_scale, false, "abcd", 2.0, 40.0 / 9.0},
        {auto_size_scale, true, "abcd", 2.0, 2.0},
        {auto_size_off, false, "abcdefghijklmnop", 1.0, 1.0},
    };
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.text);
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.auto_size = c.mode;
        settings.maintain_aspect = c.aspect ? 1 : 0;
        settings.wordwrap = 0;
        KPTR<FIELD> field = MakeField(DRECT(0, 20, 40, -20), settings, QString::fromLatin1(c.text));
        field->LayoutIfNeeded();
        const DMATRIX& fit = field->AutoSizeTransform();
        EXPECT_NEAR(fit.m[0], c.sx, 1e-9);
        EXPECT_NEAR(fit.m[5], c.sy, 1e-9);
        if (c.mode != auto_size_off && c.sx != 1.0) {
            // The extent's top left corner goes to the box's.
            DPOINT corner(field->TextExtent().left, field->TextExtent().top);
            corner.Transform(fit);
            EXPECT_NEAR(corner.x, 0.0, 1e-9);
            EXPECT_NEAR(corner.y, 20.0, 1e-9);
            // And the letters' matrices carry the fit.
            LETTER* first = field->GetFirstLetter(false);
            EXPECT_NEAR(first->GetLocalMatrix().m[0], size * c.sx, 1e-9);
        }
    }
}

TEST_F(LayoutTest, RowsAlongABaselineCurveTakeTheLengthsOfItsStrokes)
{
    KPTR<CURVE> curve(CURVE::FromList({CURVE_LIST_VALUE::Text(QStringLiteral("moveto")),
                                       CURVE_LIST_VALUE::Point(0, 0), CURVE_LIST_VALUE::Text(QStringLiteral("lineto")),
                                       CURVE_LIST_VALUE::Point(100, 0), CURVE_LIST_VALUE::Text(QStringLiteral("moveto")),
                                       CURVE_LIST_VALUE::Point(0, -20), CURVE_LIST_VALUE::Point(0, -80),
                                       CURVE_LIST_VALUE::Text(QStringLiteral("moveto")),
                                       CURVE_LIST_VALUE::Point(0, -100), CURVE_LIST_VALUE::Point(30, -100)}));
    ASSERT_TRUE(curve);
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
    KPTR<FIELD> field = MakeField(DRECT(0, top, 200, bottom), font.get(), QString());
    ASSERT_TRUE(field->SetBaseline(curve.get()));
    field->SetText(QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg"), false, false, false);
    field->LayoutIfNeeded();
    const double lengths[] = {100, 60, 30, 30, 30};
    for (int r = 0; r < 5; ++r)
        EXPECT_DOUBLE_EQ(field->GetRowLength(r), lengths[r]) << r;
    EXPECT_EQ(RowTexts(field.get()), QStringLiteral("[aaaa bbbb cccc dddd ][eeee ffff ][gggg/]"));
    const std::vector<LETTER*> l = Letters(field.get());
    // On the first stroke the row runs along y = 0; on the second (drawn downwards) it is
    // turned a quarter and runs down from (0, -20).
    const DMATRIX& first = l[1]->GetLocalMatrix();
    EXPECT_NEAR(first.m[12], 5.0, 1e-6);
    EXPECT_NEAR(first.m[13], 0.0, 1e-6);
    ASSERT_TRUE(l[1]->IsOnBaseline());
    LETTER* e = l[20];
    ASSERT_EQ(e->Code(), u'e');
    const DMATRIX& turned = e->GetLocalMatrix();
    EXPECT_NEAR(turned.m[12], 0.0, 1e-6);
    EXPECT_NEAR(turned.m[13], -20.0, 1e-6);
    EXPECT_NEAR(turned.m[0], 0.0, 1e-6);
    EXPECT_NEAR(turned.m[1], -size, 1e-6);
    // A vertical field takes no baseline curve.
    KPTR<FONT> down = MakeFont(CELL_TYPEFACE::Name(), size);
    down->orientation = 3;
    KPTR<FIELD> column = MakeField(DRECT(0, top, 200, bottom), down.get(), QString());
    EXPECT_FALSE(column->SetBaseline(curve.get()));
}

TEST_F(LayoutTest, VerticalFieldsRunDownInColumnsFromTheRight)
{
    KPTR<FONT> font = MakeFont(CELL_TYPEFACE::Name(), size);
    font->orientation = 3;
    KPTR<FIELD> field = MakeField(DRECT(0, top, 200, bottom), font.get(), QStringLiteral("abc\nde"), just_off,
                                  just_top);
    field->LayoutIfNeeded();
    std::vector<std::pair<double, double>> pens;
    for (LETTER* at : Letters(field.get()))
        pens.emplace_back(at->PenX(), at->PenY());
    const std::vector<std::pair<double, double>> expected = {{190, 100}, {190, 95}, {190, 90}, {190, 85},
                                                             {180, 100}, {180, 95}, {180, 90}};
    EXPECT_EQ(pens, expected);
    EXPECT_EQ(field->GetRowCount(), 2);
    // Full across a single column leaves it where it is.
    KPTR<FIELD> one = MakeField(DRECT(0, top, 200, bottom), font.get(), QStringLiteral("abc"), just_full);
    one->LayoutIfNeeded();
    EXPECT_DOUBLE_EQ(one->GetFirstLetter(false)->PenX(), 190.0);
}

// ---------------------------------------------------------------------------------------
// A pass that begins at the changed row

TEST_F(LayoutTest, APassFromTheChangedRowComesOutAsAWholePass)
{
    struct EDIT {
        const char* what;
        std::function<void(FIELD*, std::vector<LETTER*>&)> apply;
    };
    const EDIT edits[] = {
        {"a wider letter", [&](FIELD*, std::vector<LETTER*>& l) {
             LETTER* at = NonBlankFrom(l, l.size() / 2);
             at->SetCode(u'W');
             at->MarkChanged();
         }},
        {"a letter becomes a space", [&](FIELD*, std::vector<LETTER*>& l) {
             LETTER* at = NonBlankFrom(l, l.size() / 3);
             at->SetCode(u' ');
             at->MarkChanged();
         }},
        {"a letter inserted", [&](FIELD*, std::vector<LETTER*>& l) {
             KPTR<LETTER> made(new LETTER(u'x', l[0]->GetFont(), nullptr, 0, 0, 1, 0));
             made->AttachAt(NonBlankFrom(l, 100), true);
         }},
        {"a letter removed", [&](FIELD*, std::vector<LETTER*>& l) { NonBlankFrom(l, 200)->Detach(); }},
        {"a letter made larger", [&](FIELD*, std::vector<LETTER*>& l) {
             NonBlankFrom(l, 150)->Resize(3.0, 1.0, 1.0, 1.0, 0);
         }},
        {"a letter kerned", [&](FIELD*, std::vector<LETTER*>& l) { NonBlankFrom(l, 250)->Kern(40.0); }},
        {"a newline inserted", [&](FIELD*, std::vector<LETTER*>& l) {
             KPTR<LETTER> made(new LETTER(tc_newline, l[0]->GetFont(), nullptr, 0, 0, 1, 0));
             made->AttachAt(NonBlankFrom(l, 120), true);
         }},
        {"the last letter of the first row changed", [&](FIELD* f, std::vector<LETTER*>&) {
             LETTER* end = f->GetFirstLetter(false)->GetRowEnd(false)->GetPrevLetter();
             end->SetCode(u'M');
             end->MarkChanged();
         }},
    };
    const QString text = QStringLiteral(
        "The news at six with the weather across the region and heavy rain over the hills; the council votes on "
        "the budget, sport has the results from the league and the cup. Traffic delays on the motorway at junction "
        "nine, and a quiet jazz evening by the river. Wavy AVENUE towers over Yorkshire valley today, and more "
        "news follows at ten with the late edition of the sport.");
    for (const QString& face : Typefaces()) {
        for (const EDIT& edit : edits) {
            for (const int h : {just_full, just_center}) {
                SCOPED_TRACE(face.toStdString() + ": " + edit.what + " " + std::to_string(h));
                KPTR<FONT> font = MakeFont(face, size);
                KPTR<FIELD> field = MakeField(DRECT(0, top, 180, -1000), font.get(), text, h);
                field->LayoutIfNeeded();
                std::vector<LETTER*> letters = Letters(field.get());
                // A letter far after the change is moved where no pass would put it: a
                // pass that stops where the rows come out as before leaves it there.
                LETTER* far = letters[letters.size() - 3];
                const double far_x = far->PenX();
                edit.apply(field.get(), letters);
                far->SetPen(far_x + 1000.0, far->PenY());
                const std::vector<LAID_ROW> rows = Rows(field.get());
                const bool stopped = far->PenX() == far_x + 1000.0;
                std::vector<std::tuple<double, double, int, uint32_t>> places;
                for (LETTER* at : Letters(field.get()))
                    places.emplace_back(at == far && stopped ? far_x : at->PenX(), at->PenY(), at->Row(), at->ClassFlags());
                const DRECT extent = field->TextExtent();
                field->SetNeedsLayout();
                field->LayoutIfNeeded();
                std::vector<std::tuple<double, double, int, uint32_t>> whole;
                for (LETTER* at : Letters(field.get()))
                    whole.emplace_back(at->PenX(), at->PenY(), at->Row(), at->ClassFlags());
                for (size_t i = 0; i < places.size() && i < whole.size(); ++i)
                    if (places[i] != whole[i]) {
                        ADD_FAILURE() << "letter " << i << " of " << places.size() << ": " << std::get<0>(places[i]) << ","
                                      << std::get<1>(places[i]) << " row " << std::get<2>(places[i]) << " flags "
                                      << std::get<3>(places[i]) << " against " << std::get<0>(whole[i]) << ","
                                      << std::get<1>(whole[i]) << " row " << std::get<2>(whole[i]) << " flags "
                                      << std::get<3>(whole[i]);
                        break;
                    }
                EXPECT_EQ(places.size(), whole.size());
                EXPECT_TRUE(extent.IsEqual(field->TextExtent()));
                // Changes that keep the rows' ends stop early; a newline lays out everything.
                if (QLatin1String(edit.what) == QLatin1String("a newline inserted"))
                    EXPECT_FALSE(stopped);
                else if (QLatin1String(edit.what) == QLatin1String("a wider letter"))
                    EXPECT_TRUE(stopped);
                EXPECT_GT(rows.size(), 5u);
            }
        }
    }
}
} // namespace
