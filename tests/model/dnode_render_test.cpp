// Letters and shapes drawn with every detail of their looks, as the program draws them
// (its render link): the reviewed picture of a styled title, where a shadow falls, which
// glyphs are shared, the three parts of a ring made from an underline, the detail rules
// the pictures must keep, and glyph errors that cost one glyph only.
#include "render_test_support.h"

#include "core/memfile.h"
#include "core/world_coords.h"
#include "fileio/picture_import.h"
#include "model/dnode_render.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/ltr_glyph_desc.h"
#include "model/root.h"
#include "model/shape.h"
#include "model/shape_glyph_desc.h"
#include "platform/archive.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"

#include <cmath>
#include <vector>

namespace
{
// The coverage of a picture, row by row.
std::vector<uint8_t> coverage_of(const PIXARR& picture)
{
    // Row-major, Width() bytes to a row, so pixel (x, y) sits at y * Width() + x; the callers
    // index it that way. A picture of size 0 gives an empty vector.
    std::vector<uint8_t> out(size_t(picture.Width()) * size_t(picture.Height()));
    std::vector<uint32_t> row(size_t(picture.Width()));
    for (int32_t y = 0; y < picture.Height(); ++y) {
        // Rows are decoded one at a time into 32-bit pixels, and the low byte of each is kept as
        // its coverage.
        picture.DecodeRow(y, 0, picture.Width(), row.data());
        for (int32_t x = 0; x < picture.Width(); ++x)
            out[size_t(y) * size_t(picture.Width()) + size_t(x)] = uint8_t(row[size_t(x)] & 255);
    }
    return out;
}

// Coverage-weighted centre in pixels from the node's reference point (x right, y down).
struct CENTRE {
    double x = 0.0, y = 0.0, mass = 0.0;
};
// Pixels count from their middle, hence the 0.5: a single covered pixel in column 12 of a picture
// with OriginX 10 gives x = 2.5. Being an average over the whole picture, the centre shows shifts
// of a fraction of a pixel.
CENTRE centre_of(const PIXARR& picture)
{
    CENTRE c;
    const std::vector<uint8_t> values = coverage_of(picture);
    for (int32_t y = 0; y < picture.Height(); ++y)
        for (int32_t x = 0; x < picture.Width(); ++x) {
            const double w = values[size_t(y) * size_t(picture.Width()) + size_t(x)];
            c.x += w * (x + 0.5 - picture.OriginX());
            c.y += w * (y + 0.5 - picture.OriginY());
            c.mass += w;
        }
    // A blank picture has no mass to divide by; its centre stays at 0, 0, which looks like a real
    // position, so mass is what tells the two apart.
    if (c.mass > 0) {
        c.x /= c.mass;
        c.y /= c.mass;
    }
    return c;
}

// Walks the glyph's chain of pictures in order, which follows the order of the look's details:
// face first, then edge, then shadow, and so on. A null descriptor or one without a glyph gives an
// empty list. The pointers belong to the glyph and last no longer than it does.
std::vector<PIXARR*> pictures_of(const GLYPH_DESC* descriptor)
{
    std::vector<PIXARR*> out;
    for (PIXARR* p = descriptor && descriptor->Glyph() ? descriptor->Glyph()->FirstPicture() : nullptr; p;
         p = dynamic_cast<PIXARR*>(p->GetNext()))
        out.push_back(p);
    return out;
}

// The same coverage at the same places around the reference point, whatever margins the
// two pictures have.
bool same_placed_coverage(const PIXARR& a, const PIXARR& b)
{
    const std::vector<uint8_t> va = coverage_of(a), vb = coverage_of(b);
    // Takes a position counted from the reference point and turns it into a column and row with
    // the picture's own origin. Places outside the picture read as 0, which makes a blank margin
    // equal to no margin at all.
    const auto at = [](const PIXARR& p, const std::vector<uint8_t>& v, int32_t x, int32_t y) {
        x += p.OriginX();
        y += p.OriginY();
        if (x < 0 || y < 0 || x >= p.Width() || y >= p.Height())
            return uint8_t(0);
        return v[size_t(y) * size_t(p.Width()) + size_t(x)];
    };
    // The loop covers both pictures' rectangles laid over each other at the reference point. With
    // origins 3 and 5 and widths 10 and 12, x runs from -5 up to 7, so coverage that only one
    // picture has is still compared.
    const int32_t left = -std::max(a.OriginX(), b.OriginX()), top = -std::max(a.OriginY(), b.OriginY());
    const int32_t right = std::max(a.Width() - a.OriginX(), b.Width() - b.OriginX());
    const int32_t bottom = std::max(a.Height() - a.OriginY(), b.Height() - b.OriginY());
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            if (at(a, va, x, y) != at(b, vb, x, y))
                return false;
    return true;
}

// Stricter than same_placed_coverage: size and origin must agree as well, so a different blank
// margin already makes two pictures unequal.
bool same_picture(const PIXARR& a, const PIXARR& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height() && a.OriginX() == b.OriginX() &&
           a.OriginY() == b.OriginY() && coverage_of(a) == coverage_of(b);
}
} // namespace

class DnodeRenderTest : public ProgramLinkRenderTest {
protected:
    // A letter's glyph built outside the cache, its font drawing the look at the size in
    // pixels per em on a 720 x 486 raster (square letters on its narrow pixels).
    static KPTR<LTR_GLYPH_DESC> BuildLetter(const QString& typeface, char16_t code, LOOK* look, double pixels,
                                            double stretch = 1.0)
    {
        FONT_VALUES values;
        values.typeface = typeface;
        KPTR<FONT> font(new FONT(values));
        font->SetLook(look);
        const VIDEO_RASTER raster(720, 486, aspect_4x3);
        // With aspect_4x3 at 4/3 this is 648 / 720 = 0.9, the width of a pixel against its height.
        // Dividing the horizontal scale by it turns 60 pixels per em into 66.7 columns across and
        // 60 rows down.
        const double aspect = 486.0 * aspect_4x3 / 720.0;
        // The vertical scale is negative because letters are described with y up while picture
        // rows count downwards.
        DMATRIX transform(DMATRIX::scale, pixels * stretch / aspect, -pixels, 1.0);
        // The reference point sits off the whole-pixel grid by the same fraction in each glyph
        // made here, so two of them can be compared place by place.
        transform.AddTranslation(0.25, 0.5, 0.0);
        // The same code serves as typed and shown code. The local font pointer ends with this
        // function, and callers still read the font through the descriptor, so the descriptor has
        // to hold on to it.
        KPTR<LTR_GLYPH_DESC> descriptor(new LTR_GLYPH_DESC(font.get(), code, code, transform, raster, 4));
        // CreateGlyph sets up the work and RenderStep(true) runs it to its end, so the order
        // matters. A build that fails still returns a descriptor, with state 1 and no glyph, which
        // the tests of glyph errors look for.
        descriptor->CreateGlyph();
        descriptor->RenderStep(true);
        return descriptor;
    }
    static std::vector<LETTER*> Letters(FIELD* field)
    {
        // Letters that act as controls are left out, so an index into the result counts the typed
        // characters: "AAB" gives three entries.
        std::vector<LETTER*> letters;
        for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
            if (!at->IsControlLike())
                letters.push_back(at);
        return letters;
    }
    static LTR_GLYPH_DESC* DescriptorOf(DNODE* node)
    {
        // Null when the node has no descriptor or one of another kind, so callers assert the
        // result before using it.
        return dynamic_cast<LTR_GLYPH_DESC*>(node->GetGlyphDesc());
    }
};

TEST_F(DnodeRenderTest, StyledLettersEqualTheirReviewedPicture)
{
    background.background = Colour("rgb 20 40 80");
    KPTR<LOOK> look(Look("look (face @white) (edge size=4.) (shadow distance=10.)"));
    AddText(QStringLiteral("AB"), QStringLiteral("DejaVu Sans"), 160.0, look.get(), DRECT(-220, 100, 220, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    // No differing pixel is tolerated. The comparison fills in this name, which the failure
    // message prints.
    QString written;
    EXPECT_EQ(pixels_differing_from_reference(*renderer->Target(), QStringLiteral("letters_ab_720x486.png"), &written), 0)
        << "see " << written.toStdString();
}

TEST_F(DnodeRenderTest, AShadowFallsAtItsDirectionAndDistance)
{
    // Measured from the shape it is cast from (the edge before it), in square pixels.
    const struct {
        double direction, distance;
    } cases[] = {{135.0, 10.0}, {45.0, 10.0}, {270.0, 25.0}, {200.0, 15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        KPTR<LOOK> look(Look(QStringLiteral("look (face @white) (edge size=4.) (shadow direction=%1 distance=%2)")
                                 .arg(c.direction)
                                 .arg(c.distance)));
        FIELD* field = AddText(QStringLiteral("A"), QStringLiteral("DejaVu Sans"), 200.0, look.get(),
                               DRECT(-200, 150, 200, -150));
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        RenderWhole(renderer.get());
        LTR_GLYPH_DESC* descriptor = DescriptorOf(Letters(field).at(0));
        ASSERT_TRUE(descriptor && descriptor->HasGlyph());
        const std::vector<PIXARR*> pictures = pictures_of(descriptor);
        // Face, edge and shadow, in the order of the look; the indexes 1 and 2 below depend on it.
        ASSERT_EQ(pictures.size(), 3u);
        const double aspect = 486.0 * aspect_4x3 / 720.0;
        double x_length = 0, y_height = 0;
        descriptor->transform.GetAxisMeasures(aspect, &x_length, &y_height);
        // Distance is in hundredths of the shorter of the two axis measures: distance 10 on a
        // shorter axis of 200 pixels is a shift of 20.
        const double d = c.distance * 0.01 * std::min(x_length, y_height);
        // Directions run clockwise from straight up, while cosine and sine want counter-clockwise
        // from the right. Direction 135 becomes -45 degrees, which is right and down; 270 becomes
        // -180 degrees, straight left.
        const double angle = (90.0 - c.direction) * M_PI / 180.0;
        const CENTRE edge = centre_of(*pictures[1]), shadow = centre_of(*pictures[2]);
        // Horizontal distances are in the raster's narrow pixels and need the aspect to become
        // square ones; rows need no change. The sine is negated below because rows grow downwards.
        EXPECT_NEAR((shadow.x - edge.x) * aspect, d * std::cos(angle), 0.25);
        EXPECT_NEAR(shadow.y - edge.y, -d * std::sin(angle), 0.25);
        // Takes the letter out of the document and empties the glyph cache so the next case draws
        // from nothing. The descriptor and its pictures are not to be used after this.
        field->Detach();
        manager->Flush();
    }
}

TEST_F(DnodeRenderTest, EqualLettersShareOneGlyphAndAnotherTransformMakesAnother)
{
    KPTR<LOOK> look(Look("look (face @white) (edge size=4.)"));
    FIELD* field = AddText(QStringLiteral("AAB"), QStringLiteral("DejaVu Sans"), 80.0, look.get(),
                           DRECT(-200, 100, 200, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const std::vector<LETTER*> letters = Letters(field);
    ASSERT_EQ(letters.size(), 3u);
    LTR_GLYPH_DESC* first = DescriptorOf(letters[0]);
    ASSERT_TRUE(first && first->HasGlyph());
    // The very same object, not just an equal one, although the two letters stand at different
    // places in the line.
    EXPECT_EQ(DescriptorOf(letters[1]), first);
    EXPECT_NE(DescriptorOf(letters[2]), first);
    EXPECT_EQ(first->char_code, u'A');
    EXPECT_EQ(first->display_code, u'A');

    // Each row changes one thing about the first letter's descriptor. The shift is added to a
    // single matrix element, half the tolerance in one row and twice it in the next; the typed and
    // the shown code must each be enough to keep glyphs apart.
    const struct {
        const char* name;
        double shift;
        char16_t char_code, display_code;
        bool matches;
    } cases[] = {
        {"transform within 1e-5", 5e-6, u'A', u'A', true},
        {"transform beyond 1e-5", 2e-5, u'A', u'A', false},
        {"another typed code", 0.0, u'a', u'A', false},
        {"another shown code", 0.0, u'A', u'B', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DMATRIX transform = first->transform;
        transform.m[0] += c.shift;
        KPTR<LTR_GLYPH_DESC> other(
            new LTR_GLYPH_DESC(first->GetFont(), c.char_code, c.display_code, transform, first->raster, 4));
        EXPECT_EQ(other->Matches(first), c.matches);
        // Matches above compares the pair directly; here the manager's own lookup must come to the
        // same answer. On a match it hands back the registered descriptor instead of the new one.
        // The lock is held for the lookup and let go at the end of each round.
        GLYPH_MANAGER_LOCK lock;
        EXPECT_EQ(manager->FindOrRegister(other.get()) == first, c.matches);
    }
}

TEST_F(DnodeRenderTest, ARingAroundAnUnderlineIsDrawnInThreePartsThatOpenTowardsTheNeighbours)
{
    KPTR<LOOK> look(Look("look (face @white) (underline @white height=300.) "
                         "(edge @black import=underline type=outer size=4.)"));
    FIELD* field = AddText(QStringLiteral("HHH"), QStringLiteral("DejaVu Sans"), 120.0, look.get(),
                           DRECT(-300, 100, 300, -150));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    LTR_GLYPH_DESC* descriptor = DescriptorOf(Letters(field).at(0));
    ASSERT_TRUE(descriptor && descriptor->HasGlyph());
    const std::vector<PIXARR*> pictures = pictures_of(descriptor);
    // The face, the underline's bar and then the ring three times over, as parts 1 to 3. The face
    // and the bar are not split and carry part number 0.
    ASSERT_EQ(pictures.size(), 5u);
    std::vector<int> parts;
    for (const PIXARR* p : pictures)
        parts.push_back(p->PartNumber());
    EXPECT_EQ(parts, (std::vector<int>{0, 0, 1, 2, 3}));

    // Along the bar's middle row: the ring closes past the end it keeps and leaves the end
    // it opens to the neighbour's bar.
    const PIXARR& bar = *pictures[1];
    const std::vector<uint8_t> bar_values = coverage_of(bar);
    // The starting values lie outside the picture on the far side, so the first full pixel
    // replaces them all. Only coverage of 255 counts, which leaves the bar's soft rim out of its
    // measured ends.
    int32_t bar_top = -1, bar_bottom = -1, bar_left = bar.Width(), bar_right = -1;
    for (int32_t y = 0; y < bar.Height(); ++y)
        for (int32_t x = 0; x < bar.Width(); ++x)
            if (bar_values[size_t(y) * size_t(bar.Width()) + size_t(x)] == 255) {
                bar_top = bar_top < 0 ? y : bar_top;
                bar_bottom = y;
                bar_left = std::min(bar_left, x);
                bar_right = std::max(bar_right, x);
            }
    // Without a single full pixel the limits would still hold their starting values and mean
    // nothing.
    ASSERT_GE(bar_top, 0);
    // Each picture has its own origin, so the row and the ends are kept relative to the reference
    // point: rows 40 to 60 under an OriginY of 30 give a middle of 20.
    const int32_t middle = (bar_top + bar_bottom) / 2 - bar.OriginY();   // from the reference point
    const int32_t left_end = bar_left - bar.OriginX(), right_end = bar_right - bar.OriginX();
    // Adds up the coverage on the middle row beyond one end of the bar, passing over one more
    // pixel there for the soft rim. The row is found through the picture's own origin and is not
    // clipped, so the ring part must reach across it.
    const auto covered = [&](const PIXARR& p, bool right_side) {
        const std::vector<uint8_t> values = coverage_of(p);
        const int32_t y = middle + p.OriginY();
        int sum = 0;
        for (int32_t x = 0; x < p.Width(); ++x) {
            const int32_t at = x - p.OriginX();
            if ((right_side && at > right_end + 1) || (!right_side && at < left_end - 1))
                sum += values[size_t(y) * size_t(p.Width()) + size_t(x)];
        }
        return sum;
    };
    // A part is closed where the ring goes round the bar's end and open where a neighbour's bar
    // carries on: part 1 fits the first letter of an underlined run, part 2 one in the middle,
    // part 3 the last.
    const struct {
        const char* name;
        int index;
        bool left_closed, right_closed;
    } cases[] = {{"right end open", 2, true, false}, {"both ends open", 3, false, false}, {"left end open", 4, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // More than one full pixel's worth of coverage past the end means the ring closes there; a
        // faint remainder on an open end stays below that.
        EXPECT_EQ(covered(*pictures[size_t(c.index)], false) > 255, c.left_closed);
        EXPECT_EQ(covered(*pictures[size_t(c.index)], true) > 255, c.right_closed);
    }
}

TEST_F(DnodeRenderTest, DetailsKeepTheirRules)
{
    // Each look's pictures of the text's first letter, and what must hold between them.
    enum CHECK { same_as_previous, empty, not_empty };
    // The checks stand one to a picture, in the order of the details. same_as_previous looks at
    // the picture before its own, so it can't come first in a list.
    const struct {
        const char* name;
        const char* look;
        char16_t code;
        std::vector<CHECK> checks;
    } cases[] = {
        {"an underline under a space without spaces is empty", "look (underline spaces=0)", u' ', {empty}},
        {"an underline under a space with spaces is a bar", "look (underline spaces=1)", u' ', {not_empty}},
        {"a space has no face", "look (face @white)", u' ', {empty}},
        {"a blur below a pixel leaves the face as it is", "look (face @white) (face @white blur=0.4)", u'A',
         {not_empty, same_as_previous}},
        {"a blur of pixels softens it", "look (face @white) (face @white blur=5.)", u'A', {not_empty, not_empty}},
        {"a filled edge of size 0 is the shape it is made on", "look (face @white) (edge size=0.)", u'A',
         {not_empty, same_as_previous}},
        {"deep and drop shadows of distance 0 are the shape they are cast from",
         "look (face @white) (shadow type=deep distance=0.) (shadow type=drop distance=0.)", u'A',
         {not_empty, same_as_previous, same_as_previous}},
        {"a frame under a space without spaces is empty", "look (frame spaces=0)", u' ', {empty}},
        {"an edge on a space has nothing to grow", "look (face @white) (edge)", u' ', {empty, empty}},
        {"a look without details makes an empty glyph", "", u'A', {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with an empty text uses a bare LOOK without parsing. Its glyph must still exist,
        // only with no pictures, which is why its list of checks is empty.
        KPTR<LOOK> look(*c.look ? Look(QString::fromLatin1(c.look)) : new LOOK);
        KPTR<LTR_GLYPH_DESC> descriptor = BuildLetter(QStringLiteral("DejaVu Sans"), c.code, look.get(), 60.0);
        ASSERT_TRUE(descriptor->HasGlyph());
        const std::vector<PIXARR*> pictures = pictures_of(descriptor.get());
        ASSERT_EQ(pictures.size(), c.checks.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(i);
            const PIXARR& p = *pictures[i];
            const std::vector<uint8_t> values = coverage_of(p);
            // Also true for a picture of size 0, which has no values at all, so not_empty turns
            // down both a missing picture and a fully transparent one.
            const bool blank = std::all_of(values.begin(), values.end(), [](uint8_t v) { return v == 0; });
            // An empty detail must have no size at all; a picture with an area but no coverage
            // doesn't pass.
            switch (c.checks[i]) {
            case empty: EXPECT_TRUE(p.Width() == 0 && p.Height() == 0); break;
            case not_empty: EXPECT_FALSE(blank); break;
            case same_as_previous: EXPECT_TRUE(same_placed_coverage(p, *pictures[i - 1])); break;
            }
            // After the first picture, not_empty also asks for a change from the one before.
            // Without it, a blur that did nothing would pass as a softened face.
            if (i > 0 && c.checks[i] == not_empty) {
                EXPECT_FALSE(same_placed_coverage(p, *pictures[i - 1]));
            }
        }
    }
}

TEST_F(DnodeRenderTest, BlursReachAsFarAsTheGlyphAndItsWindowNeed)
{
    // A blur window of more than a thousand pixels, and a blurred picture more than 5000
    // pixels wide: the work is sized from the glyph and the window.
    const struct {
        // In the wide glyph 40 pixels stretched 250 times make 10000 square pixels per em, or
        // about 11111 columns at an aspect of 0.9, so an underscore of roughly half an em already
        // passes 5000.
        const char* name;
        char16_t code;
        double pixels, stretch, blur;
        int32_t min_width;
    } cases[] = {{"a wide window", u'.', 1200.0, 1.0, 100.0, 2000}, {"a wide glyph", u'_', 40.0, 250.0, 50.0, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<LOOK> look(Look(QStringLiteral("look (face @white blur=%1)").arg(c.blur)));
        KPTR<LTR_GLYPH_DESC> built = BuildLetter(QStringLiteral("DejaVu Sans"), c.code, look.get(), c.pixels, c.stretch);
        ASSERT_TRUE(built->HasGlyph());
        // The reference points into the glyph held by built, which therefore has to live until the
        // end of the round.
        const PIXARR& p = *pictures_of(built.get()).at(0);
        EXPECT_GT(p.Width(), c.min_width);
        const std::vector<uint8_t> values = coverage_of(p);
        const uint8_t peak = *std::max_element(values.begin(), values.end());
        // Softened, not lost: nothing stays at full coverage, something remains.
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 255);
        // The blur spreads evenly round the shape it softens.
        KPTR<LOOK> sharp_look(Look("look (face @white)"));
        // Built with the same size, stretch and offset as the blurred one, so the two centres are
        // counted from the same reference point and can be compared directly.
        KPTR<LTR_GLYPH_DESC> sharp =
            BuildLetter(QStringLiteral("DejaVu Sans"), c.code, sharp_look.get(), c.pixels, c.stretch);
        const CENTRE soft = centre_of(p), hard = centre_of(*pictures_of(sharp.get()).at(0));
        EXPECT_NEAR(soft.x, hard.x, 0.5);
        EXPECT_NEAR(soft.y, hard.y, 0.5);
    }
}

TEST_F(DnodeRenderTest, ABuildRunsToTheEndInOneCallOrInStepsBesideAnotherWithTheSameBytes)
{
    KPTR<LOOK> look(Look("look (face @white) (edge size=6. type=border) (shadow blur=8. distance=12.)"));
    FIELD* field = AddText(QStringLiteral("Rg"), QStringLiteral("DejaVu Sans"), 90.0, look.get(),
                           DRECT(-200, 100, 200, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const std::vector<LETTER*> letters = Letters(field);
    LTR_GLYPH_DESC* r = DescriptorOf(letters.at(0));
    LTR_GLYPH_DESC* g = DescriptorOf(letters.at(1));
    ASSERT_TRUE(r && r->HasGlyph() && g && g->HasGlyph());

    // Fresh descriptors of the same glyphs, one with a font of another filter, outside the
    // cache: one built in one call, the others a step each by turns.
    const auto fresh = [&](const LTR_GLYPH_DESC* model, int filter) {
        // The font is cloned because the filter is changed on it; changing the model's own font
        // would reach the glyphs the renderer has just drawn with it.
        KPTR<FONT> font(static_cast<FONT*>(model->GetFont()->Clone()));
        font->filter = uint8_t(filter);
        KPTR<LTR_GLYPH_DESC> d(new LTR_GLYPH_DESC(font.get(), model->char_code, model->display_code,
                                                  model->transform, model->raster, 4));
        // Only sets the work up. Whether it then runs in one go or step by step is left to the
        // caller.
        d->CreateGlyph();
        return d;
    };
    KPTR<LTR_GLYPH_DESC> whole = fresh(r, r->GetFont()->filter);
    whole->RenderStep(true);
    EXPECT_TRUE(whole->HasGlyph());
    // A finished build lets go of its work data, so pointers to it, such as a and b below, must
    // not outlive the build.
    EXPECT_FALSE(whole->HasWorkData());

    KPTR<LTR_GLYPH_DESC> stepped = fresh(r, r->GetFont()->filter);
    KPTR<LTR_GLYPH_DESC> soft = fresh(g, 3);
    auto* a = dynamic_cast<DNODE_RENDER*>(stepped->GetWorkData());
    auto* b = dynamic_cast<DNODE_RENDER*>(soft->GetWorkData());
    ASSERT_TRUE(a && b);
    int steps = 0;
    // The two builds take turns, one step each, and the one that ends first is left alone while
    // the other goes on. Scratch data shared between builds would show up as different bytes in
    // the comparison below.
    while (a->GetState() != GLYPH_BUILD::state_finished || b->GetState() != GLYPH_BUILD::state_finished) {
        if (a->GetState() != GLYPH_BUILD::state_finished)
            a->Step();
        if (b->GetState() != GLYPH_BUILD::state_finished)
            b->Step();
        // The limit turns a build that never finishes into a failure instead of a hang.
        ASSERT_LT(++steps, 100000);
    }
    // Counts rounds, in which one or both builds advance, not single steps.
    EXPECT_GT(steps, 100);   // rows of fill and blur, each a step
    // The steps were made on the work data directly. The descriptors get their turn here, before
    // their glyphs are read below.
    stepped->RenderStep(false);
    soft->RenderStep(false);
    // Both are held against the glyph the renderer made for the same letter, margins included. The
    // soft one is missing from this list because its filter differs.
    for (const auto& [built, model] : {std::pair{whole.get(), r}, std::pair{stepped.get(), r}}) {
        const std::vector<PIXARR*> mine = pictures_of(built), theirs = pictures_of(model);
        ASSERT_EQ(mine.size(), theirs.size());
        for (size_t i = 0; i < mine.size(); ++i)
            EXPECT_TRUE(same_picture(*mine[i], *theirs[i])) << i;
    }
    // The softer filter spreads the face wider than the glyph drawn with the font's own.
    ASSERT_TRUE(soft->HasGlyph());
    // An empty picture would also differ from the model's, so the difference tested next counts
    // only once there is something in it.
    EXPECT_GT(coverage_of(*pictures_of(soft.get())[0]).size(), 0u);
    EXPECT_FALSE(same_picture(*pictures_of(soft.get())[0], *pictures_of(g)[0]));
}

TEST_F(DnodeRenderTest, AGlyphErrorCostsThatGlyphOnly)
{
    // The look is parsed in good form first and spoilt afterwards by setting a type directly. The
    // casts rely on the text's order: detail 0 is the face and detail 1 the edge or the shadow.
    const struct {
        const char* name;
        const char* look;
        void (*spoil)(LOOK* look);
        const char* message;
    } cases[] = {
        {"an edge of an unknown type", "look (face @white) (edge)",
         [](LOOK* look) { static_cast<EDGE*>(look->DetailAt(1))->type = 9; }, "Unable to render: invalid edge type"},
        {"a shadow of an unknown type", "look (face @white) (shadow)",
         [](LOOK* look) { static_cast<SHADOW*>(look->DetailAt(1))->type = 7; }, "DNODE_RENDER: invalid shadow type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages gather in this list, so it is emptied first; otherwise one left by an earlier
        // case could satisfy the check.
        shown.clear();
        KPTR<LOOK> look(Look(QString::fromLatin1(c.look)));
        c.spoil(look.get());
        FIELD* field = AddText(QStringLiteral("W"), QStringLiteral("DejaVu Sans"), 60.0, look.get(),
                               DRECT(-200, 100, 200, -100));
        KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
        // A shape with a sound look, drawn in the same pass as the spoilt letter, shows that the
        // error doesn't stop the rest of the picture.
        SHAPE* shape = AddShape(false, DRECT(100, -100, 200, -200), red.get());
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
        RenderWhole(renderer.get());
        LTR_GLYPH_DESC* descriptor = DescriptorOf(Letters(field).at(0));
        ASSERT_TRUE(descriptor);
        // State 1 with neither glyph nor work data is how a failed build is left: nothing half
        // drawn stays behind.
        EXPECT_EQ(descriptor->GetState(), 1);
        EXPECT_FALSE(descriptor->Glyph());
        EXPECT_FALSE(descriptor->HasWorkData());
        EXPECT_TRUE(shown.contains(QString::fromLatin1(c.message))) << shown.join(u'|').toStdString();
        auto* drawn = dynamic_cast<GLYPH_DESC*>(shape->GetGlyphDesc());
        EXPECT_TRUE(drawn && drawn->HasGlyph());
        field->Detach();
        shape->Detach();
        manager->Flush();
    }

    // Letters too large: larger than any picture; beyond twice the raster while recording
    // at high resolution is not allowed; grown or cast further than any shape reaches.
    const struct {
        // Twice the 720 x 486 raster is 1440 x 972, which a W at 1600 pixels per em exceeds. The
        // last two letters have an ordinary size and fail through their detail alone: a distance
        // of 3e6 hundredths of a 60-pixel em is 1,800,000 pixels. All four must end in the same
        // message.
        const char* name;
        double pixels;
        bool hires;
        const char* look;
        void (*spoil)(LOOK* look);
    } large[] = {
        {"beyond any picture", 40000.0, true, "look (face @white) (shadow blur=20.)", [](LOOK*) {}},
        {"beyond twice the raster", 1600.0, false, "look (face @white) (shadow blur=20.)", [](LOOK*) {}},
        {"an edge wider than any shape", 60.0, true, "look (face @white) (edge)",
         [](LOOK* look) { static_cast<EDGE*>(look->DetailAt(1))->size = 3e6; }},
        {"a deep shadow further than any shape", 60.0, true, "look (face @white) (shadow type=deep)",
         [](LOOK* look) { static_cast<SHADOW*>(look->DetailAt(1))->distance = 3e6; }},
    };
    for (const auto& c : large) {
        SCOPED_TRACE(c.name);
        shown.clear();
        KPTR<LOOK> look(Look(QString::fromLatin1(c.look)));
        c.spoil(look.get());
        // The setting belongs to the program, not to the letter, so its old value is kept and put
        // back right after the build, before the results are checked.
        const bool hires = hires_recording_allowed();
        set_hires_recording_allowed(c.hires);
        KPTR<LTR_GLYPH_DESC> huge = BuildLetter(QStringLiteral("DejaVu Sans"), u'W', look.get(), c.pixels);
        set_hires_recording_allowed(hires);
        EXPECT_EQ(huge->GetState(), 1);
        EXPECT_FALSE(huge->Glyph());
        EXPECT_TRUE(shown.contains(QStringLiteral("Unable to render: glyph is too wide")))
            << shown.join(u'|').toStdString();
    }
}

TEST_F(DnodeRenderTest, ALetterDescriptorTravelsInArchivesAndForgetsRecordsOfTypefacesThatAreNotHere)
{
    // An undo or clipboard image of a title carries the record's place; one of the
    // descriptor alone carries its glyph.
    const struct {
        // in_title decides whether the archives are given the document. With it the place of the
        // record travels and the glyph does not; without it, the other way round. A missing
        // typeface drops the place as well, so that descriptor comes back with neither.
        const char* name;
        const char* typeface;
        bool in_title;
        bool record_kept;
    } cases[] = {
        {"alone", "DejaVu Sans", false, false},
        {"in a title", "DejaVu Sans", true, true},
        {"in a title, typeface missing", "No Such Family Anywhere", true, false},
    };
    KPTR<LOOK> look(Look("look (face @white) (shadow)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<LTR_GLYPH_DESC> original = BuildLetter(QString::fromLatin1(c.typeface), u'Q', look.get(), 40.0);
        // Holds for the missing typeface too: a glyph is still drawn for it, so all three cases
        // start from a complete descriptor.
        ASSERT_TRUE(original->HasGlyph());
        // Values set by hand that differ from what a lost field would read as, so a field left out
        // of the archive shows up below.
        original->quality = 2;
        original->record_offset = 1234;
        original->path = QStringLiteral("/graphics/news.kvo");
        MEMFILE file;
        ARCHIVE writer(&file, ARCHIVE::store, c.in_title ? document.get() : nullptr);
        writer.WriteObject(original.get());
        MEMORY_FILE read_file;
        read_file.Attach(file.Data(), file.Length());
        // The reader gets the document on the same condition as the writer, since it changes what
        // the archive holds.
        ARCHIVE reader(&read_file, ARCHIVE::load, c.in_title ? document.get() : nullptr);
        KPTR<LTR_GLYPH_DESC> read(
            static_cast<LTR_GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
        ASSERT_TRUE(read);
        // Nothing left over means reading took exactly the bytes that writing produced.
        EXPECT_EQ(reader.BytesLeft(), 0);
        EXPECT_EQ(read->char_code, u'Q');
        EXPECT_EQ(read->display_code, u'Q');
        EXPECT_EQ(read->MatchKey(), original->MatchKey());
        EXPECT_EQ(read->quality, 2);
        EXPECT_TRUE(read->transform == original->transform);
        ASSERT_TRUE(read->GetFont());
        // The typeface's name survives even when the typeface is not here; only the record's place
        // is forgotten.
        EXPECT_EQ(read->GetFont()->typeface_name, original->GetFont()->typeface_name);
        EXPECT_EQ(read->record_offset, c.record_kept ? 1234 : 0);
        EXPECT_EQ(read->path.isEmpty(), !c.record_kept);
        EXPECT_EQ(read->HasGlyph(), !c.in_title);
        if (read->HasGlyph()) {
            // One picture for the face and one for the shadow.
            EXPECT_EQ(read->Glyph()->PictureCount(), 2);
            EXPECT_EQ(read->Glyph()->size, original->Glyph()->size);
        }
    }
}

TEST_F(DnodeRenderTest, AThaiToneMarkIsDrawnInTheFormItsNeighboursChoose)
{
    // A tone mark after a tall consonant sits low and to the left.
    KPTR<LOOK> look(Look("look (face @white)"));
    FIELD* field = AddText(QString::fromUtf16(u"\u0E1B\u0E48"), QStringLiteral("Garuda"), 120.0, look.get(),
                           DRECT(-200, 100, 200, -100));
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    RenderWhole(renderer.get());
    const std::vector<LETTER*> letters = Letters(field);
    ASSERT_EQ(letters.size(), 2u);
    LTR_GLYPH_DESC* mark = DescriptorOf(letters[1]);
    ASSERT_TRUE(mark && mark->HasGlyph());
    // The typed code stays as it was entered; only the shown code changes, to a code in Unicode's
    // private use area where the font keeps the shifted form.
    EXPECT_EQ(mark->char_code, 0x0E48);
    EXPECT_EQ(mark->display_code, 0xF705);

    // The same mark drawn in its plain form, with the shown code equal to the typed one. Font,
    // transform and raster are the mark's own, so a difference between the centres comes from the
    // form alone.
    KPTR<LTR_GLYPH_DESC> plain(
        new LTR_GLYPH_DESC(mark->GetFont(), 0x0E48, 0x0E48, mark->transform, mark->raster, 4));
    plain->CreateGlyph();
    plain->RenderStep(true);
    ASSERT_TRUE(plain->HasGlyph());
    const CENTRE shown = centre_of(*pictures_of(mark)[0]), typed = centre_of(*pictures_of(plain.get())[0]);
    // A blank picture would report its centre at 0, 0 and make the two comparisons below
    // meaningless.
    ASSERT_GT(shown.mass, 0.0);
    ASSERT_GT(typed.mass, 0.0);
    // Rows grow downwards, so a larger y is lower on the screen.
    EXPECT_GT(shown.y - typed.y, 5.0);   // lower
    EXPECT_LT(shown.x - typed.x, -5.0);  // further left
}
