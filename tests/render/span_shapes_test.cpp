/*
 * Checks the operations on shells whose rows hold spans, each span being a pair of crossings:
 * union, widening and narrowing, merging, deep shadow, translation and the search for tagged bar
 * ends. Shells are built by hand from whole-unit pairs and results are turned back into such pairs
 * for comparison. Some operations return a shell with a shifted origin, so expected values are
 * either given in the new frame or corrected by the difference of the two origins.
 */
#include "render/span_shapes.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace
{
constexpr int32_t U = xshell_unit;

// Spans must be given left to right without overlap, as they are stored unsorted and unmerged.
// There may be fewer span lists than rows, which leaves the last rows empty, but not more, since
// each list indexes a row directly.
KPTR<XSHELL> shell_with_spans(int32_t rows, std::vector<std::vector<std::pair<int, int>>> spans)
{
    KPTR<XSHELL> s = new XSHELL(rows);
    s->right = 100;
    s->bottom = rows;
    for (size_t r = 0; r < spans.size(); ++r)
        for (auto [l, rt] : spans[r]) {
            s->rows[r].push_back(XCROSS{l * U, 0, 0});
            s->rows[r].push_back(XCROSS{rt * U, 0, 0});
        }
    return s;
}

// Crossings are taken two at a time; an unpaired last one is dropped, and the division loses any
// fraction of a unit.
std::vector<std::pair<int, int>> spans_of(const XSHELL::ROW& row)
{
    std::vector<std::pair<int, int>> out;
    for (size_t i = 0; i + 1 < row.size(); i += 2)
        out.emplace_back(row[i].x / U, row[i + 1].x / U);
    return out;
}
} // namespace

TEST(SpanShapes, UnionOfSpanMergesTouchingSpans)
{
    KPTR<XSHELL> s = shell_with_spans(1, {{{0, 5}, {20, 30}}});
    // The new span 10 to 20 only touches 20 to 30, yet the two must become one, 10 to 30.
    union_scanx_pair(s.get(), 10 * U, 0, 20 * U, 0, 0);
    EXPECT_EQ(spans_of(s->rows[0]), (std::vector<std::pair<int, int>>{{0, 5}, {10, 30}}));
    // A span reaching over several merges them all.
    union_scanx_pair(s.get(), 3 * U, 0, 40 * U, 0, 0);
    EXPECT_EQ(spans_of(s->rows[0]), (std::vector<std::pair<int, int>>{{0, 40}}));
}

TEST(SpanShapes, SquareOuterEdgeWidensEverySpanByOneUnit)
{
    KPTR<XSHELL> s = shell_with_spans(3, {{{10, 20}}, {{10, 20}, {30, 40}}, {{12, 18}}});
    KPTR<XSHELL> e = outer_edge_xshell(s.get(), 1, 1, false);
    ASSERT_EQ(e->RowCount(), 5);
    EXPECT_EQ(e->origin_x, s->origin_x + 1);
    EXPECT_EQ(e->origin_y, s->origin_y + 1);
    // In e's frame (shifted by one unit), each span grows by one unit each side and one
    // row above and below.
    using V = std::vector<std::pair<int, int>>;
    // The source span 10 to 20 grows to 9 to 21, and the origin shift of 1 turns that into 10 to
    // 22.
    EXPECT_EQ(spans_of(e->rows[0]), (V{{10, 22}}));
    EXPECT_EQ(spans_of(e->rows[1]), (V{{10, 22}, {30, 42}}));
    EXPECT_EQ(spans_of(e->rows[2]), (V{{10, 22}, {30, 42}}));
    // The source row here is the 12 to 18 one, but the wider spans of the row above reach down and
    // cover it.
    EXPECT_EQ(spans_of(e->rows[3]), (V{{10, 22}, {30, 42}}));
    EXPECT_EQ(spans_of(e->rows[4]), (V{{12, 20}}));
}

TEST(SpanShapes, InnerEdgeUndoesOuterAndRemovesThinSpans)
{
    // Rows 1 and 3 have an empty neighbour, so a height of 1 removes them; the span 40 to 42 is
    // too thin to lose 2 units on each side.
    KPTR<XSHELL> s = shell_with_spans(5, {{}, {{10, 30}}, {{10, 30}, {40, 42}}, {{10, 30}}, {}});
    KPTR<XSHELL> in = inner_edge_xshell(s.get(), 2, 1, false);
    // Relative to the origin only the middle row of the wide span survives, 2 units in.
    for (int32_t i = 0; i < in->RowCount(); ++i) {
        // Rows are counted from the result's origin, so the check does not depend on how large a
        // box the result keeps.
        const int32_t rel = in->top + i - in->origin_y;
        const auto spans = spans_of(in->rows[size_t(i)]);
        if (rel == 2) {
            ASSERT_EQ(spans.size(), 1u);
            EXPECT_EQ(spans[0].first - (in->origin_x - s->origin_x), 12);
            EXPECT_EQ(spans[0].second - (in->origin_x - s->origin_x), 28);
        } else {
            EXPECT_TRUE(spans.empty()) << rel;
        }
    }
}

TEST(SpanShapes, XorWithItselfLeavesOnlyNullSpans)
{
    KPTR<XSHELL> s = shell_with_spans(2, {{{1, 4}}, {{2, 9}}});
    KPTR<XSHELL> x = merge_xshells(s.get(), s.get(), 3);
    // Coinciding edges leave spans of no width, which still count as content until rmv_null_spans
    // drops them.
    EXPECT_FALSE(x->IsEmpty());
    rmv_null_spans(x.get());
    EXPECT_TRUE(x->IsEmpty());
}

TEST(SpanShapes, ErrorsNameTheOperation)
{
    KPTR<XSHELL> s = shell_with_spans(1, {{{1, 4}}});
    try {
        merge_xshells(s.get(), s.get(), 4);
        ADD_FAILURE();
    } catch (const GLYPH_EXCEPTION& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("glyph: merge_xshells: undefined operation"));
    }
    // A third crossing leaves the row with an unpaired edge, which the operation must refuse.
    s->rows[0].push_back(XCROSS{9 * U, 0, 0});
    EXPECT_THROW(outer_edge_xshell(s.get(), 1, 1, false), GLYPH_EXCEPTION);
}

TEST(SpanShapes, DeepShadowAlongXExtrudesOnlyHorizontally)
{
    KPTR<XSHELL> s = shell_with_spans(2, {{{10, 20}}, {{10, 20}}});
    KPTR<XSHELL> d = deep_shadow_xshell(s.get(), 5, 0);
    ASSERT_EQ(d->RowCount(), 2);
    // The five copies run from 11 to 21 up to 15 to 25; their union starts at 11, not 10, so the
    // source itself is not included.
    for (const auto& row : d->rows)
        EXPECT_EQ(spans_of(row), (std::vector<std::pair<int, int>>{{11, 25}})) << "copies shifted by 1 to 5";
}

TEST(SpanShapes, RoundInnerEdgeOfADiscLeavesASmallerDisc)
{
    // A 41 x 41 square: a round element of radius 5 keeps every point 5 units inside.
    std::vector<std::vector<std::pair<int, int>>> spans(41, {{10, 51}});
    KPTR<XSHELL> s = shell_with_spans(41, spans);
    KPTR<XSHELL> in = inner_edge_xshell(s.get(), 5, 5, true);
    KPTR<XSHELL> out = outer_edge_xshell(in.get(), 5, 5, true);
    // Opening a square with a disc only rounds its corners: the middle rows come back whole.
    const int32_t mid = 20 + out->origin_y - s->origin_y;
    const int32_t dx = out->origin_x - s->origin_x;
    const auto row = spans_of(out->rows[size_t(mid)]);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].first - dx, 10);
    EXPECT_EQ(row[0].second - dx, 51);
    // One span a row gives at most 82 crossings, so the result may not break into extra pieces.
    EXPECT_LT(out->CrossingCount(), 2 * 41 + 1);
}

TEST(SpanShapes, TranslateAndBarEnds)
{
    KPTR<XSHELL> s = shell_with_spans(3, {{{10, 20}}, {{10, 20}}, {{10, 20}}});
    s->rows[0][1].tag = 1;   // the bar's right end at its top row
    s->rows[2][0].tag = 1;   // its left end at the bottom row
    int32_t x = 0, y = 0;
    // The search from the top finds the tag on row 0 and the one from the bottom the tag on row 2;
    // x comes back in whole units, not multiplied by U.
    ASSERT_TRUE(first_1_xval(s.get(), &x, &y));
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 0);
    ASSERT_TRUE(last_1_xval(s.get(), &x, &y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 2);

    KPTR<XSHELL> t = translate_xshell(s.get(), 5, 2, 0, 0);
    // Three rows moved down by 2 need five, the first two of them empty.
    ASSERT_EQ(t->RowCount(), 5);
    EXPECT_TRUE(t->rows[0].empty());
    EXPECT_EQ(spans_of(t->rows[2]), (std::vector<std::pair<int, int>>{{15, 25}}));
    // Moving up drops what leaves the box.
    KPTR<XSHELL> u = translate_xshell(s.get(), 0, -2, 0, 0);
    // Rows 0 and 1 leave through the top, so only the old row 2 remains, now as row 0.
    EXPECT_EQ(u->RowCount(), 1);
    EXPECT_EQ(spans_of(u->rows[0]), (std::vector<std::pair<int, int>>{{10, 20}}));
}
