// Motion sprites on their own: the rectangle rules, snapping, what scale and position do to
// the destination, when a sprite is active, compositing (opacity, the background under a
// sprite, wipes) and hold points. Each sprite is given its rectangles and a picture of the
// test's own; no document is rendered.
#include "core/sorted_object_list.h"
#include "effects/effect_rendering.h"
#include "motion/easing_curve.h"
#include "motion/hold_point.h"
#include "motion/motion_obj.h"
#include "motion/motion_sprite.h"
#include "pixels/fbuf.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <random>
#include <vector>
#include <string>

namespace
{
// Coordinates run left, top, right, bottom, so the raster is 720 dots wide and 486 lines high.
// Blank frames get this size, and shift_x turns dots into fractions of this width, so changing it
// moves the clipped rows in the tables below.
const INT_RECT raster(0, 0, 720, 486);

std::string text(const INT_RECT& r)
{
    // Rectangles are compared as text so that a failure prints all four edges. An expected {}
    // therefore asks for the very coordinates of a default INT_RECT, not just for some rectangle
    // that is empty.
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

// The channel follows a straight line from a to b over the object's time.
void set_channel(MOTION_OBJ& object, int channel, double a, double b)
{
    MOTION_PARAM* param = object.GetMotion()->Channel(channel);
    KPTR<CURVE> curve(make_easing_curve(easing_constant, a, b));
    // The callers here pass the same value for a and b, so the channel has that value at whatever
    // position the sprite is evaluated, and the 0.5 most of them draw at carries no meaning of its
    // own.
    param->SetCurve(curve.get());
    param->SetIgnored(false);
}

// The X position channel moves the sprite by dx dots from home for the whole motion.
void shift_x(MOTION_OBJ& object, int32_t dx)
{
    // At the value 1.0 the sprite stands wholly at start_ref, and end_ref is home, so the full
    // distance applies. With dx 72 the fraction is 72 / 720 = 0.1 of the raster's width, which
    // comes out as 72 dots again, also for a wipe whose reference is only 100 dots wide.
    set_channel(object, channel_x_position, 1.0, 1.0);
    POSN_MOTION_PARAM* x = object.GetMotion()->Position(false);
    x->start_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_relative, double(dx) / raster.Width());
    x->end_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_home, 0.0);
}

// A picture whose pixel at column c is opaque with c in its blue byte and its row in green.
KPTR<FBUF> column_picture(int width, int height)
{
    KPTR<FBUF> picture(new FBUF(width, height));
    if (!picture->HasPixels())
        picture->Allocate();
    // Colours follow from the place, so one pixel read back from a frame tells which column and
    // row of the picture landed there. Columns and rows repeat from 256 on. Alpha is 255
    // throughout, so even the pixel at (0, 0) differs from a clear frame.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetPixel(x, y, 0xFF000000u | uint32_t(y & 0xFF) << 8 | uint32_t(x & 0xFF));
    return picture;
}

KPTR<FBUF> blank_frame()
{
    KPTR<FBUF> frame(new FBUF(raster.Width(), raster.Height()));
    if (!frame->HasPixels())
        frame->Allocate();
    // Tests read a pixel of 0 as "nothing was drawn here", so the frame has to start out entirely
    // clear.
    frame->Fill(0);
    return frame;
}

// A sprite of an incoming layer object over the rectangle, its picture rendered there.
class SPRITE_CASE {
public:
    explicit SPRITE_CASE(const INT_RECT& rect, int kind = 0, int32_t outgoing = 0)
        : object(new LAYER_MOTION_OBJ(1, outgoing, nullptr)), sprite(new MOTION_SPRITE(object.get(), 1, 1))
    {
        object->GetMotion()->motion_kind = uint32_t(kind);
        sprite->sprite_rect = rect;
        sprite->raster_rect = raster;
        sprite->extent_rect = rect;
        // The destination is clipped to the reference. For kind 3 that is the sprite's own place,
        // which makes it a fixed window; for the other kinds it is the whole raster unless a test
        // sets it otherwise.
        sprite->reference_rect = kind == 3 ? rect : raster;
        // Home is the centre, and scaling works around it: for (100, 100)-(200, 150) it is (150,
        // 125), so half the width leaves 25 dots on either side of column 150.
        sprite->home = IPOINT(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
        picture = column_picture(rect.Width(), rect.Height());
        KPTR<EFFECT_RENDERING_BASE> rendering(new EFFECT_RENDERING_BASE);
        // The picture has the size of the rectangle and is placed at its corner, so column 0 of
        // the picture belongs to rect.left. The pixel checks below count columns from there.
        const IPOINT at(rect.left, rect.top);
        KPTR<EFFECT_LOCAL_BUFFER> job(new EFFECT_LOCAL_BUFFER(picture.get(), nullptr, &at));
        rendering->SetJob(job.get());
        sprite->SetRendering(rendering.get());
    }
    // Evaluated at the position and drawn alone into the frame.
    void Draw(double position, FBUF& frame, const FBUF* background = nullptr)
    {
        // Evaluate has to come first: it works out the destination, source offset and opacity that
        // Composite then draws with.
        sprite->Evaluate(position);
        INT_RECT drawn;
        // The rest is the area where the background still has to be put back. Starting with the
        // whole frame makes Composite restore it around the sprite as well as under it.
        INT_RECT rest = frame.ValidRect();
        sprite->Composite(frame, background, drawn, rest, 0);
    }

    // Members are initialised in the order they are declared here, and the sprite is constructed
    // from object.get(), so the object must stay above the sprite.
    KPTR<LAYER_MOTION_OBJ> object;
    KPTR<MOTION_SPRITE> sprite;
    KPTR<FBUF> picture;
};
} // namespace

TEST(MotionSprite, WidenedRectangle)
{
    // Each side moves out by one, then the top goes up to an odd line and the sizes are made even.
    // A top of 11 becomes 10 and then 9, while 12 becomes 11 and stays. At the raster's corner the
    // clip holds left and top at 0; right and bottom become 11, and both sizes are rounded up to
    // 12.
    struct ROW {
        const char* name;
        INT_RECT bounds;
        INT_RECT expected;
    } rows[] = {
        // Widened to (10, 9)-(21, 21); width 11 rounded up to 12, height 12 kept.
        {"inside the raster", {11, 11, 20, 20}, {10, 9, 22, 21}},
        {"top on an odd line stays odd", {11, 12, 20, 20}, {10, 11, 22, 21}},
        {"clipped at the raster's corner", {0, 0, 10, 10}, {0, 0, 12, 12}},
        {"empty bounds", {5, 5, 5, 9}, {}},
        {"outside the raster", {800, 10, 900, 20}, {}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(MOTION_SPRITE::WidenRect(row.bounds, raster)), text(row.expected));
    }
}

TEST(MotionSprite, SnappingRoundsToTheNearestDot)
{
    // The remainder is the dot minus the exact position, in subpixel units and rounded down, so it
    // is negative when the position lies beyond the dot. Halves round away from zero: 10.5 goes to
    // 11 with half a unit left over, and -10.5 goes to -11 with minus half a unit.
    const int32_t unit = MOTION_SPRITE::subpixel_units;
    struct ROW {
        double x;
        int32_t dot;
        int32_t remainder;
    } rows[] = {
        // A steady sprite that drifts by a tenth of a dot never steps back.
        {10.9, 11, int32_t(std::floor((11.0 - 10.9) * unit))},
        {11.0, 11, 0},
        {11.1, 11, int32_t(std::floor((11.0 - 11.1) * unit))},
        {10.5, 11, unit / 2},
        {10.3, 10, int32_t(std::floor((10.0 - 10.3) * unit))},
        {-10.5, -11, -unit / 2},
        {-10.4, -10, int32_t(std::floor((-10.0 + 10.4) * unit))},
        {0.0, 0, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.x);
        int32_t dot = 0, remainder = 0;
        MOTION_SPRITE::SnapPosition(row.x, &dot, &remainder);
        EXPECT_EQ(dot, row.dot);
        EXPECT_EQ(remainder, row.remainder);
    }
    int32_t dot = 0, remainder = 0;
    // 1e300 is far beyond int32_t, and converting such a double directly is undefined in C++. Only
    // a large positive dot is asked for, so a wrapped or negative result fails while the exact
    // limit stays open.
    MOTION_SPRITE::SnapPosition(1e300, &dot, &remainder);
    EXPECT_GT(dot, 1 << 29);
}

TEST(MotionSprite, ScaleCutsThePictureAndNeverEnlargesIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Scale changes the width of the window and not the size of the picture. At 0.5 the window is
    // 50 dots around column 150, so 125 to 175, and it shows columns 0 to 49 unscaled; the height
    // stays 50. At 2.0 there are no more than 100 columns to show, so the window stays at 100 to
    // 200.
    struct ROW {
        const char* name;
        double scale;
        INT_RECT destination;
    } rows[] = {
        {"half: the left 50 dots", 0.5, {125, 100, 175, 150}},
        {"double: still 100 dots", 2.0, {100, 100, 200, 150}},
        {"at the smallest scale nothing", 1e-6, {}},
        {"zero: nothing", 0.0, {}},
        {"below zero: nothing", -1.0, {}},
        {"not a number: as if ignored", nan, {100, 100, 200, 150}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
        set_channel(*c.object, channel_x_scale, row.scale, row.scale);
        KPTR<FBUF> frame = blank_frame();
        c.Draw(0.5, *frame);
        EXPECT_EQ(text(c.sprite->destination), text(row.destination));
        if (row.destination.IsEmpty())
            continue;
        // Each dot of the destination shows the picture's column from the left edge on.
        for (int x = row.destination.left; x < row.destination.right; ++x)
            ASSERT_EQ(frame->GetPixel(x, 120) & 0xFF, uint32_t(x - row.destination.left)) << x;
        // The first dot past the right edge must still be clear, which catches a picture drawn on
        // at its full width.
        EXPECT_EQ(frame->GetPixel(row.destination.right, 120), 0u);
    }
}

TEST(MotionSprite, PositionMovesTheDestinationAndTheReferenceClipsIt)
{
    // Clipping on the right only shortens the destination: 670 to 770 ends at 720 and the offset
    // stays 0. Clipping on the left also skips columns: at -150 the sprite would span -50 to 50,
    // so 50 columns are lost and the first one shown is column 50.
    struct ROW {
        const char* name;
        int32_t dx;
        INT_RECT destination;
        IPOINT source_offset;
    } rows[] = {
        {"72 dots right", 72, {172, 100, 272, 150}, {0, 0}},
        {"half past the right edge", 570, {670, 100, 720, 150}, {0, 0}},
        {"half past the left edge", -150, {0, 100, 50, 150}, {50, 0}},
        {"off the raster", 1000, {}, {0, 0}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
        shift_x(*c.object, row.dx);
        KPTR<FBUF> frame = blank_frame();
        c.Draw(0.5, *frame);
        EXPECT_EQ(text(c.sprite->destination), text(row.destination));
        EXPECT_EQ(c.sprite->source_offset, row.source_offset);
        if (!row.destination.IsEmpty())
            EXPECT_EQ(frame->GetPixel(row.destination.left, 101),
                      c.picture->GetPixel(row.source_offset.x, 1));
    }
}

TEST(MotionSprite, ActivityByDirectionTimesAndKind)
{
    // An incoming sprite is active from its start on, the start included; an outgoing one up to
    // its end, the end excluded. For kind 5 the outgoing sprite is drawn only at exactly 0.0 and
    // the incoming one only after it, so the two never show together.
    struct ROW {
        const char* name;
        int kind;
        int32_t outgoing;
        double start, end, position;
        bool drawn;
    } rows[] = {
        {"incoming before its start", 0, 0, 0.3, 1.0, 0.2, false},
        {"incoming at its start", 0, 0, 0.3, 1.0, 0.3, true},
        {"outgoing before its end", 0, 1, 0.0, 0.7, 0.6, true},
        {"outgoing at its end", 0, 1, 0.0, 0.7, 0.7, false},
        {"kind 5 outgoing at 0.0", 5, 1, 0.0, 1.0, 0.0, true},
        {"kind 5 outgoing after 0.0", 5, 1, 0.0, 1.0, 0.01, false},
        {"kind 5 incoming at 0.0", 5, 0, 0.0, 1.0, 0.0, false},
        {"kind 5 incoming after 0.0", 5, 0, 0.0, 1.0, 0.01, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SPRITE_CASE c(INT_RECT(100, 100, 200, 150), row.kind, row.outgoing);
        c.sprite->start_time = row.start;
        c.sprite->end_time = row.end;
        KPTR<FBUF> frame = blank_frame();
        c.Draw(row.position, *frame);
        EXPECT_EQ(c.sprite->IsActive(row.position), row.drawn);
        EXPECT_EQ(frame->GetPixel(150, 120) != 0, row.drawn);
        if (!row.drawn) {
            // Evaluating an inactive sprite leaves an empty destination and no opacity, so the
            // Composite that follows in Draw has nothing to put on the frame.
            EXPECT_TRUE(c.sprite->destination.IsEmpty());
            EXPECT_EQ(c.sprite->opacity, 0.0);
        }
    }
}

TEST(MotionSprite, ProgressAndLocalTime)
{
    // A sprite without a motion object is enough here, since these results depend on the start and
    // end times alone. Progress is the share of the span passed, (0.4 - 0.2) / 0.4 = 0.5; local
    // time is the time since the start, held between 0 and the span of 0.4.
    KPTR<MOTION_SPRITE> sprite(new MOTION_SPRITE);
    sprite->start_time = 0.2;
    sprite->end_time = 0.6;
    EXPECT_DOUBLE_EQ(sprite->GetProgress(0.1), 0.0);
    EXPECT_DOUBLE_EQ(sprite->GetProgress(0.4), 0.5);
    EXPECT_DOUBLE_EQ(sprite->GetProgress(0.6), 1.0);
    EXPECT_DOUBLE_EQ(sprite->GetLocalTime(0.1), 0.0);
    EXPECT_DOUBLE_EQ(sprite->GetLocalTime(0.5), 0.3);
    EXPECT_DOUBLE_EQ(sprite->GetLocalTime(0.9), 0.4);
    sprite->ScaleTimes(0.5);
    EXPECT_DOUBLE_EQ(sprite->start_time, 0.1);
    EXPECT_DOUBLE_EQ(sprite->end_time, 0.3);
    // With no span left the division would be by zero; such a sprite counts as finished from its
    // start.
    sprite->end_time = sprite->start_time;
    EXPECT_DOUBLE_EQ(sprite->GetProgress(0.1), 1.0);
}

TEST(MotionSprite, DestinationsNarrowerThanTwoDotsAreNotDrawn)
{
    struct ROW {
        const char* name;
        INT_RECT destination;
        bool drawn;
    } rows[] = {
        {"one dot wide", {150, 100, 151, 150}, false},
        {"one line high", {100, 120, 200, 121}, false},
        {"two dots wide", {150, 100, 152, 150}, true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
        // The fields Evaluate would set are filled in by hand, and Evaluate is not called, as it
        // would replace the destination under test. Either side being less than two is enough to
        // skip the drawing, the height as well as the width.
        c.sprite->opacity = 1.0;
        c.sprite->destination = row.destination;
        c.sprite->source = INT_RECT(0, 0, 100, 50);
        KPTR<FBUF> frame = blank_frame();
        INT_RECT drawn;
        INT_RECT rest;   // no background waits
        c.sprite->Composite(*frame, nullptr, drawn, rest, 0);
        EXPECT_EQ(frame->GetPixel(row.destination.left, row.destination.top) != 0, row.drawn);
        // Composite reports the area it drew through this rectangle, so it has to stay empty when
        // the sprite is skipped.
        EXPECT_EQ(!drawn.IsEmpty(), row.drawn);
    }
}

TEST(MotionSprite, OpacityScalesThePremultipliedPixels)
{
    SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
    c.picture->Fill(0xFF804020u);   // alpha 255, red 128, green 64, blue 32
    set_channel(*c.object, channel_opacity, 0.5, 0.5);
    KPTR<FBUF> frame = blank_frame();
    c.Draw(0.5, *frame);
    EXPECT_DOUBLE_EQ(c.sprite->opacity, 0.5);
    const uint32_t pixel = frame->GetPixel(150, 120);
    // Alpha is scaled along with the colours because the pixels are premultiplied. Half of 255 is
    // 127.5, so the tolerance of 0.5 accepts both 127 and 128; the other three bytes halve
    // exactly, to 64, 32 and 16.
    for (int shift : {0, 8, 16, 24}) {
        const double full = double((0xFF804020u >> shift) & 0xFF);
        EXPECT_NEAR(double((pixel >> shift) & 0xFF), full / 2.0, 0.5) << shift;
    }
    // Opacity out of range is held to 0..1; fully faded draws nothing.
    set_channel(*c.object, channel_opacity, -0.5, -0.5);
    frame = blank_frame();
    c.Draw(0.5, *frame);
    EXPECT_EQ(c.sprite->opacity, 0.0);
    EXPECT_EQ(frame->GetPixel(150, 120), 0u);
    set_channel(*c.object, channel_opacity, 3.0, 3.0);
    c.Draw(0.5, *frame);
    EXPECT_EQ(c.sprite->opacity, 1.0);
    EXPECT_EQ(frame->GetPixel(150, 120), 0xFF804020u);
}

// Every form of the part-strength rows gives the plain form's bytes: random pixels (any
// bytes, premultiplied or not, so that sums past 255 are met), random targets, strengths
// from nothing to full, and row lengths and starts that leave tails after the vector steps.
TEST(MotionSprite, EveryFormOfThePartStrengthRowsGivesThePlainBytes)
{
    const std::vector<SPRITE_ROW_FORM> forms = sprite_row_forms();
    // The first form is the plain one the others are measured against. With fewer than two forms
    // the loop would only compare it with itself.
    ASSERT_GE(forms.size(), 2u);
    // A fixed seed makes mt19937 give the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(4242);
    // Strengths count in 256ths, from 0 for nothing to 256 for full, hence the remainder by 257
    // below. The fixed ones sit at the ends and around one half, where rounding is most likely to
    // differ.
    std::vector<uint32_t> strengths{0, 1, 2, 64, 127, 128, 129, 200, 254, 255, 256};
    for (int i = 0; i < 20; ++i)
        strengths.push_back(random() % 257);
    constexpr int longest = 77;
    // Three spare words leave room for the start, which is 0 to 2: the longest row ends at word 2
    // + 77 = 79 of 80.
    std::vector<uint32_t> picture(longest + 3), below(longest + 3), expected, got;
    for (const SPRITE_ROW_FORM& form : forms) {
        for (uint32_t k : strengths) {
            for (int n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 33, longest}) {
                const int start = int(random() % 3);
                for (uint32_t& word : picture)
                    word = random();
                // Some premultiplied pixels too, opaque and clear among them.
                for (size_t j = 0; j < picture.size(); j += 5) {
                    // A colour byte above alpha cannot occur in a premultiplied pixel, so each is
                    // drawn from 0 to a. An alpha of 0 therefore gives a wholly clear pixel, and
                    // every tenth word is opaque.
                    const uint32_t a = j % 10 == 0 ? 255u : random() & 0xFFu;
                    picture[j] = a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8 | random() % (a + 1);
                }
                for (uint32_t& word : below)
                    word = random();
                for (bool over : {true, false}) {
                    // Both copies start from the same target words and are compared whole, not
                    // just from start over n words. A form that writes before its start or past
                    // its end fails too, and with n of 0 nothing may change.
                    expected = below;
                    got = below;
                    (over ? forms[0].over : forms[0].scale)(expected.data() + start, picture.data() + start, n, k);
                    (over ? form.over : form.scale)(got.data() + start, picture.data() + start, n, k);
                    ASSERT_EQ(got, expected) << form.name << (over ? " over" : " scale") << ", k " << k << ", n "
                                             << n << ", start " << start;
                }
            }
        }
    }
}

// A half-faded sprite over a background and over the clear frame: every pixel is the rule's
// (the plain row step's) result, at an odd width and a start that is not a vector's.
TEST(MotionSprite, PartStrengthSpritesGiveTheRuleBytesOverABackgroundAndOverClear)
{
    std::mt19937 random(99);
    for (double opacity : {0.5, 0.999, 0.3}) {
        SPRITE_CASE c(INT_RECT(101, 100, 196, 150));
        for (int y = 0; y < c.picture->Height(); ++y)
            for (int x = 0; x < c.picture->Width(); ++x) {
                const uint32_t a = random() & 0xFFu;
                c.picture->SetPixel(x, y, a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8 |
                                              random() % (a + 1));
            }
        set_channel(*c.object, channel_opacity, opacity, opacity);
        // This has to round as the sprite does when it turns opacity into a strength: 0.5 gives
        // 128 and 0.3 gives 76.8, so 77. 0.999 gives 255.7 and so 256, full strength although the
        // opacity is below 1.
        const uint32_t k = uint32_t(std::lround(opacity * 256.0));
        KPTR<FBUF> background = blank_frame();
        for (int y = 0; y < raster.Height(); ++y)
            for (int x = 0; x < raster.Width(); ++x)
                background->SetPixel(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
        for (const FBUF* below : {static_cast<const FBUF*>(background.get()), static_cast<const FBUF*>(nullptr)}) {
            KPTR<FBUF> frame = blank_frame();
            c.Draw(0.5, *frame, below);
            const INT_RECT& d = c.sprite->destination;
            // The loops below read the picture at x - d.left and y - d.top, which is only right
            // while the destination is the whole, unclipped sprite.
            ASSERT_EQ(text(d), text(INT_RECT(101, 100, 196, 150)));
            for (int y = d.top; y < d.bottom; ++y) {
                std::vector<uint32_t> row(size_t(d.Width()));
                for (int x = d.left; x < d.right; ++x)
                    row[size_t(x - d.left)] = below ? below->GetPixel(x, y) : 0u;
                std::vector<uint32_t> in(size_t(d.Width()));
                for (int x = d.left; x < d.right; ++x)
                    in[size_t(x - d.left)] = c.picture->GetPixel(x - d.left, y - d.top);
                // The row starts as what lies below, the background's pixels or zeros, and the
                // plain step puts the picture's row over it in place. The frame must then match it
                // byte for byte.
                sprite_row_forms()[0].over(row.data(), in.data(), d.Width(), k);
                for (int x = d.left; x < d.right; ++x)
                    ASSERT_EQ(frame->GetPixel(x, y), row[size_t(x - d.left)])
                        << "opacity " << opacity << (below ? " over the background" : " over clear") << " at " << x
                        << ", " << y;
            }
        }
    }
}

TEST(MotionSprite, TransparentPartsShowTheBackground)
{
    // The left half of the picture is empty; the background (blue) shows through it.
    SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
    // This rectangle is in the picture's own coordinates; in the frame the cleared half lies at
    // columns 100 to 149.
    const INT_RECT left_half(0, 0, 50, 50);
    c.picture->Fill(0, &left_half);
    KPTR<FBUF> background = blank_frame();
    background->Fill(0xFF0000FFu);
    KPTR<FBUF> frame = blank_frame();
    c.Draw(0.5, *frame, background.get());
    EXPECT_EQ(frame->GetPixel(120, 120), 0xFF0000FFu);   // through the empty half
    EXPECT_EQ(frame->GetPixel(160, 120), c.picture->GetPixel(60, 20));
    EXPECT_EQ(frame->GetPixel(10, 10), 0xFF0000FFu);     // restored around the sprite
}

TEST(MotionSprite, AnEmptyPictureLeavesWhatIsBelow)
{
    SPRITE_CASE c(INT_RECT(100, 100, 200, 150));
    KPTR<EFFECT_LOCAL_BUFFER> empty(new EFFECT_LOCAL_BUFFER);
    // Only the job is exchanged for one without a picture. The sprite stays active with its full
    // destination, so the background must still be put there even though the sprite adds nothing.
    c.sprite->GetRendering()->SetJob(empty.get());
    KPTR<FBUF> background = blank_frame();
    background->Fill(0xFF0000FFu);
    KPTR<FBUF> frame = blank_frame();
    c.Draw(0.5, *frame, background.get());
    EXPECT_EQ(frame->GetPixel(150, 120), 0xFF0000FFu);
}

TEST(MotionSprite, WipesKeepThePictureStillInsideTheMovingWindow)
{
    struct ROW {
        const char* name;
        int kind;
        int32_t dx;
        INT_RECT destination;
    } rows[] = {
        {"wipe half way", 3, 50, {150, 100, 200, 150}},
        {"wipe from the left", 3, -30, {100, 100, 170, 150}},
        {"wipe gone", 3, 100, {}},
        {"slide wipe half way", 6, 50, {150, 100, 200, 150}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        SPRITE_CASE c(INT_RECT(100, 100, 200, 150), row.kind);
        // The window moves by dx and is clipped to the sprite's own place: 150 to 250 leaves 150
        // to 200, 70 to 170 leaves 100 to 170, and 200 to 300 leaves nothing. The constructor
        // already sets this for kind 3; kind 6 needs it here.
        c.sprite->reference_rect = c.sprite->sprite_rect;
        if (row.kind == 6)
            c.sprite->extent_rect = raster;
        shift_x(*c.object, row.dx);
        KPTR<FBUF> frame = blank_frame();
        c.Draw(0.5, *frame);
        EXPECT_EQ(text(c.sprite->destination), text(row.destination));
        // Every dot shown is the picture's dot at its own place.
        for (int x = row.destination.left; x < row.destination.right; ++x)
            ASSERT_EQ(frame->GetPixel(x, 110), c.picture->GetPixel(x - 100, 10)) << x;
        if (!row.destination.IsEmpty()) {
            // This is the dot just beyond the moving edge: column 149 when the window starts at
            // 150, column 170 when it ends there. It lies inside the sprite's place, so a picture
            // drawn without the window would show.
            const int outside = row.destination.left > 100 ? row.destination.left - 1 : row.destination.right;
            EXPECT_EQ(frame->GetPixel(outside, 110), 0u);
        }
    }
}

TEST(MotionSprite, CostAndDrawingOrderOfTwo)
{
    SPRITE_CASE big(INT_RECT(0, 0, 200, 200));
    SPRITE_CASE small(INT_RECT(400, 0, 420, 20));
    // Both sprites are evaluated before they are compared, because cost and overlap are taken from
    // their destinations: 40000 dots against 400.
    big.sprite->Evaluate(0.5);
    small.sprite->Evaluate(0.5);
    // Apart and on the same layer: the dearer one goes first.
    EXPECT_EQ(big.sprite->DrawsBefore(*small.sprite), 1);
    EXPECT_EQ(small.sprite->DrawsBefore(*big.sprite), 0);
    // A higher layer always goes first.
    small.sprite->first_layer = 3;
    EXPECT_EQ(small.sprite->DrawsBefore(*big.sprite), 1);
    // Overlapping by more than two dots: the first keeps its place.
    small.sprite->first_layer = 1;
    // The two now share (190, 190)-(200, 200), ten dots each way. The sprite that is asked keeps
    // its place although it is by far the cheaper one.
    small.sprite->destination = INT_RECT(190, 190, 210, 210);
    EXPECT_EQ(small.sprite->DrawsBefore(*big.sprite), 1);
    // The argument changes only the second weight, 0.5 for 1 and 1.0 for 0, so the 40000 dots cost
    // 40000 in the first case and 60000 in the second.
    EXPECT_DOUBLE_EQ(big.sprite->GetCost(1), 0.5 * 200 * 200 + 0.5 * 200 * 200);
    EXPECT_DOUBLE_EQ(big.sprite->GetCost(0), 0.5 * 200 * 200 + 1.0 * 200 * 200);
}

TEST(MotionSprite, HoldPoints)
{
    struct ROW {
        const char* name;
        bool character;
        int32_t unit_index;
        uint32_t hold;
        int32_t clip;
        std::vector<double> times;
    } rows[] = {
        {"hold before moving", false, 0, 1, 0, {0.5}},
        {"no hold", false, 0, 0, 0, {}},
        {"a later character does not hold again", true, 1, 1, 0, {}},
        {"the first character holds", true, 0, 1, 0, {0.5}},
        {"a clip holds at the end", false, 0, 0, 1, {1.0}},
        {"both", false, 0, 1, 1, {0.5, 1.0}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The two branches are pointers to different classes, so one is cast to the base to give
        // the conditional a common type.
        KPTR<MOTION_OBJ> object(row.character ? static_cast<MOTION_OBJ*>(new CHAR_MOTION_OBJ(1, 0, nullptr))
                                              : new LAYER_MOTION_OBJ(1, 0, nullptr));
        object->GetMotion()->timing.hold = row.hold;
        KPTR<MOTION_SPRITE> sprite(new MOTION_SPRITE(object.get(), 1, 1));
        // A hold before moving falls on the start time, so 0.5 is what the rows expect for it. The
        // clip's hold falls at 1.0 whatever the start.
        sprite->start_time = 0.5;
        sprite->unit_index = row.unit_index;
        sprite->clip_flag = row.clip;
        SORTED_OBJECT_LIST holds;
        sprite->AddHoldPoints(holds, 4);
        std::vector<double> times;
        for (const auto& item : holds) {
            // The cast relies on the list having been filled by AddHoldPoints alone, so that each
            // item is a HOLD_POINT. The number passed in, 4, must come back in each of them.
            const auto& point = static_cast<const HOLD_POINT&>(*item);
            EXPECT_EQ(point.sprite_number, 4);
            times.push_back(point.time);
        }
        // Comparing whole vectors checks the number of holds and their order as well, with the
        // start's hold ahead of the clip's.
        EXPECT_EQ(times, row.times);
    }
}
