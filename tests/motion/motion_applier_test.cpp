// The motion applier: the order of the sprite list, the sprites a motion makes of a title
// (moving layers, still parts, keyholes, rows handed out to several objects, rows staggered
// in time), times brought back to 0..1, hold points, and a frame composited from rendered
// sprites against a render of the whole title.
#include "../effects/effects_fixture.h"

#include "core/sorted_object_list.h"
#include "effects/effect.h"
#include "effects/effect_rendering.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "motion/easing_curve.h"
#include "motion/hold_point.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_sprite.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Stands for the background wherever a layer number is expected. The tables compare it as the text
// "bg", so they do not depend on its numeric value.
constexpr int32_t background = MOTION_OBJ::background_layer;

// A sprite covers the layers from first_layer to last_layer, so layer 3 together with the
// background reads "3..bg" and a single layer reads "2..2".
std::string range_text(const MOTION_SPRITE& sprite)
{
    const auto number = [](int32_t n) { return n == background ? std::string("bg") : std::to_string(n); };
    return number(sprite.first_layer) + ".." + number(sprite.last_layer);
}

// Lists the sprites in the order the motion keeps them, which is the drawing order. The pointers
// are bare ones and must not be used after ReleaseSprites.
std::vector<MOTION_SPRITE*> sprites_of(MOTION_DOC& motion)
{
    std::vector<MOTION_SPRITE*> out;
    for (KOBJ* at : motion.Sprites())
        out.push_back(dynamic_cast<MOTION_SPRITE*>(at));
    return out;
}

std::vector<std::string> ranges_of(MOTION_DOC& motion)
{
    std::vector<std::string> out;
    for (MOTION_SPRITE* sprite : sprites_of(motion))
        out.push_back(range_text(*sprite));
    return out;
}

// The X position channel moves the object by dx dots from home for the whole motion.
void shift_x(MOTION_OBJ& object, int32_t dx)
{
    MOTION_PARAM* param = object.GetMotion()->Channel(channel_x_position);
    // The curve stays at 1.0 for the whole motion. The frame test reads the full dx at time 0.5,
    // so a value of 1.0 puts the object at start_ref and not at end_ref.
    KPTR<CURVE> curve(make_easing_curve(easing_constant, 1.0, 1.0));
    param->SetCurve(curve.get());
    param->SetIgnored(false);
    POSN_MOTION_PARAM* x = object.GetMotion()->Position(false);
    // The offset is a fraction of the raster width, not a count of dots. The cast keeps the
    // division from being done in whole numbers, where 72 over a wider raster would give 0.
    x->start_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_relative, double(dx) / current_raster().Width());
    x->end_ref = MOTION_REF_VALUE(MOTION_REF_VALUE::kind_home, 0.0);
}

class MotionApplierTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        motion = std::make_unique<MOTION_DOC>();
    }
    // Undoes SetUp in reverse: the motion goes first, while the fixture's documents it was built
    // from still exist.
    void TearDown() override
    {
        motion.reset();
        EffectsTest::TearDown();
    }

    // Layers 1 .. count of the preview as fields of two letters, one under the other, over
    // a solid background; each row of a field's text is a row of the field.
    void MakeTitle(const std::vector<QString>& texts)
    {
        MakeSolid(*preview, 0xFF204060u);
        preview->SetBackgroundHidden(false);
        const DRECT world = render_world_box();
        // World coordinates grow upwards, so each field's bottom is top minus height and the next
        // field starts lower.
        double top = world.top - 20;
        for (const QString& text : texts) {
            // A row takes 50 units and the field 20 more: "AB\nCD\nEF" has two line breaks, so its
            // height is 50 * 3 + 20 = 170, and the next field would start 190 below its top.
            const double height = 50.0 * (text.count(QLatin1Char('\n')) + 1) + 20.0;
            AddField(*preview, text, DRECT(world.left + 40, top, world.left + 400, top - height));
            top -= height + 20.0;
        }
        // The texts must be the only layers, so that text i is layer i + 1 as the tests count on.
        // A preview that already has layers fails here, so a test that makes several titles needs
        // a new document for each.
        ASSERT_EQ(preview->GetLayerCount(), int(texts.size()));
    }
    // Takes the object into the motion (the motion holds it).
    template <class T>
    T* Add(T* object)
    {
        // Keeps the object alive while the list takes it. After the return the list is the holder,
        // so the returned pointer is good only until the motion releases its objects.
        KPTR<MOTION_OBJ> held(object);
        motion->Objects().AddTail(object);
        return object;
    }
    // The objects have to be in the motion before this call, because without any BuildSprites
    // leaves the sprite list as it was. An effect is needed only by the tests that go on to render
    // or share renderings.
    void Build(EFFECT* effect = nullptr)
    {
        motion->BuildSprites(effect, program.get(), preview.get());
    }

    std::unique_ptr<MOTION_DOC> motion;
};

// A sprite over the layers with a rectangle of its own; `name` tells them apart.
struct LISTED {
    const char* name;
    int32_t first;
    int32_t last;
    // When set, the sprite keeps the rectangle it was constructed with, and InsertSprite is
    // expected to leave it out of the list.
    bool empty = false;
};
} // namespace

TEST_F(MotionApplierTest, InsertSpriteKeepsDrawingOrder)
{
    struct ROW {
        const char* name;
        std::vector<LISTED> inserted;
        std::vector<std::string> order;
    } rows[] = {
        {"the background goes first of all", {{"a", 1, 1}, {"b", background, background}}, {"b", "a"}},
        {"a newer sprite of the same layer goes before", {{"a", 2, 2}, {"b", 2, 2}}, {"b", "a"}},
        {"higher layers first", {{"a", 1, 1}, {"b", 3, 3}, {"c", 2, 2}}, {"b", "c", "a"}},
        {"a lower layer after", {{"a", 3, 3}, {"b", 1, 1}}, {"a", "b"}},
        {"a range before the first it lies wholly above",
         {{"a", 2, 2}, {"b", 1, 1}, {"c", 3, background}},
         {"c", "a", "b"}},
        {"a range over a range", {{"a", 1, 2}, {"b", 3, 4}, {"c", 2, 3}}, {"b", "c", "a"}},
        {"a range that does not lie above goes last", {{"a", 3, 3}, {"b", 1, 5}}, {"a", "b"}},
        {"an empty sprite is dropped", {{"a", 1, 1}, {"b", 2, 2, true}}, {"a"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one motion, so each has to start from an empty list.
        motion->ReleaseSprites();
        std::vector<std::pair<KOBJ*, std::string>> names;
        for (const LISTED& listed : row.inserted) {
            KPTR<MOTION_SPRITE> sprite(new MOTION_SPRITE(nullptr, listed.first, listed.last));
            if (!listed.empty)
                sprite->sprite_rect = INT_RECT(0, 0, 10, 10);
            // The pointer serves only as a key to compare with and is not followed later, since a
            // sprite the list turned down may be gone once this pass of the loop ends.
            names.emplace_back(sprite.get(), listed.name);
            motion->InsertSprite(sprite.get());
        }
        // Turns the list back into names by matching pointers. A sprite that was dropped matches
        // nothing and so is missing from the order.
        std::vector<std::string> order;
        for (KOBJ* at : motion->Sprites())
            for (const auto& [sprite, name] : names)
                if (sprite == at)
                    order.push_back(name);
        EXPECT_EQ(order, row.order);
    }
    motion->ReleaseSprites();
}

// Layer 1 is the topmost and is drawn last. What does not move is gathered into the longest runs
// on either side of the moving layer: with layer 3 moving, the background stays alone below it and
// layers 1 and 2 share one sprite above it. A keyhole layer breaks a run, and a hidden background
// is left out of the lowest one.
TEST_F(MotionApplierTest, StillSpritesAroundAMovingLayer)
{
    struct ROW {
        const char* name;
        int32_t moving;
        int32_t keyhole;
        bool background_hidden;
        std::vector<std::string> ranges;
    } rows[] = {
        {"layer 2 of three", 2, 0, false, {"3..bg", "2..2", "1..1"}},
        {"layer 3 of three", 3, 0, false, {"bg..bg", "3..3", "1..2"}},
        {"layer 1 of three", 1, 0, false, {"2..bg", "1..1"}},
        {"a still keyhole layer on its own", 1, 2, false, {"3..bg", "2..2", "1..1"}},
        {"background hidden", 2, 0, true, {"3..3", "2..2", "1..1"}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // MakeTitle needs a document without layers, and the keyhole and background settings of
        // the last row must not carry over.
        preview = std::make_unique<KGEN_DOC>();
        preview->GetRoot();
        MakeTitle({"AB", "CD", "EF"});
        preview->SetBackgroundHidden(row.background_hidden);
        if (row.keyhole)
            preview->GetLayer(row.keyhole)->SetKeyhole(true);
        motion->ReleaseObjects();
        LAYER_MOTION_OBJ* moving = Add(new LAYER_MOTION_OBJ(row.moving, 0, nullptr));
        Build();
        EXPECT_EQ(ranges_of(*motion), row.ranges);
        for (MOTION_SPRITE* sprite : sprites_of(*motion)) {
            ASSERT_NE(sprite->GetObject(), nullptr);
            // Compares two conditions, so it checks both ways: the moving object plays the sprite
            // of its own layer, and the still sprites belong to some other object.
            EXPECT_EQ(sprite->GetObject() == moving, sprite->first_layer == row.moving) << range_text(*sprite);
            EXPECT_FALSE(sprite->sprite_rect.IsEmpty());
            EXPECT_NE(sprite->GetRendering(), nullptr);
        }
        // The sprites are released before the next pass replaces the document they were built
        // from.
        motion->ReleaseSprites();
    }
    // The effects' documents are the fixture's again.
    preview = std::make_unique<KGEN_DOC>();
}

// The graphic object's one sprite spans layer 1 down to the background. Nothing is left over for
// still sprites, and the background object gets no sprite of its own either.
TEST_F(MotionApplierTest, AGraphicObjectLeavesNoStillSprites)
{
    MakeTitle({"AB", "CD"});
    Add(new GRAPHIC_MOTION_OBJ(0, nullptr));
    Add(new BACKGROUND_MOTION_OBJ(0, nullptr));
    Build();
    EXPECT_EQ(ranges_of(*motion), (std::vector<std::string>{"1..bg"}));
    motion->ReleaseSprites();
}

// With two objects on one layer, row n goes to object n modulo 2: rows 0 and 2 to the first, row 1
// to the second, which gives the sprite counts 2 and 1.
TEST_F(MotionApplierTest, TwoRowObjectsTakeTheRowsInTurn)
{
    MakeTitle({"AB\nCD\nEF"});
    ROW_MOTION_OBJ* first = Add(new ROW_MOTION_OBJ(1, 0, nullptr));
    ROW_MOTION_OBJ* second = Add(new ROW_MOTION_OBJ(1, 0, nullptr));
    Build();
    std::vector<std::pair<int32_t, MOTION_OBJ*>> rows;
    // Passes over the still sprite of the background, which is not a row.
    for (MOTION_SPRITE* sprite : sprites_of(*motion))
        if (sprite->first_layer == 1 && sprite->last_layer == 1) {
            EXPECT_EQ(sprite->per_unit, 1);
            rows.emplace_back(sprite->unit_order, sprite->GetObject());
        }
    // The list is in drawing order, so the rows are put back by unit_order before they are
    // compared.
    std::sort(rows.begin(), rows.end());
    const std::vector<std::pair<int32_t, MOTION_OBJ*>> expected{{0, first}, {1, second}, {2, first}};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(first->sprite_count, 2u);
    EXPECT_EQ(second->sprite_count, 1u);
    // The rows lie one under the other.
    std::vector<int32_t> tops;
    for (MOTION_SPRITE* sprite : sprites_of(*motion))
        if (sprite->first_layer == 1)
            tops.push_back(sprite->sprite_rect.top);
    // Stops here on a wrong count, before the tops are indexed. The tops come in list order, so
    // the checks ask only that neighbours differ, not which one is higher.
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_NE(tops[0], tops[1]);
    EXPECT_NE(tops[1], tops[2]);
    motion->ReleaseSprites();
}

// For n rows each lasts d = 1 / ((n - 1) * (1 - overlap) + 1) and starts d * (1 - overlap) after
// the one before, so the last ends at 1. With four rows, an overlap of 0 gives d = 0.25 and steps
// of 0.25, and an overlap of 1 gives d = 1 and no step.
TEST_F(MotionApplierTest, OneRowObjectStaggersItsRows)
{
    struct ROW {
        const char* name;
        double overlap;
        std::vector<std::pair<double, double>> times;
    } rows[] = {
        {"one after another by quarters", 0.0, {{0.0, 0.25}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 1.0}}},
        {"all at once", 1.0, {{0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}}},
        // d = 1 / (3 * 0.5 + 1) = 0.4, each a step of 0.2 after the last.
        {"half overlapping", 0.5, {{0.0, 0.4}, {0.2, 0.6}, {0.4, 0.8}, {0.6, 1.0}}},
    };
    MakeTitle({"AB\nCD\nEF\nGH"});
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        motion->ReleaseObjects();
        ROW_MOTION_OBJ* object = Add(new ROW_MOTION_OBJ(1, 0, nullptr));
        object->GetMotion()->timing.overlap = row.overlap;
        Build();
        // Filled with -1, which is no valid time, so that a row without a sprite shows up in the
        // comparison.
        std::vector<std::pair<double, double>> times(4, {-1.0, -1.0});
        int count = 0;
        for (MOTION_SPRITE* sprite : sprites_of(*motion)) {
            if (sprite->GetObject() != object)
                continue;
            ++count;
            // A single object plays all the rows here, so per_unit is 0, while it is 1 where
            // several objects share the rows out.
            EXPECT_EQ(sprite->per_unit, 0);
            // The index is checked by assertions because it is used to write into the four entries
            // of times.
            ASSERT_GE(sprite->unit_index, 0);
            ASSERT_LT(sprite->unit_index, 4);
            times[size_t(sprite->unit_index)] = {sprite->start_time, sprite->end_time};
        }
        EXPECT_EQ(count, 4);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR(times[i].first, row.times[i].first, 1e-12) << i;
            EXPECT_NEAR(times[i].second, row.times[i].second, 1e-12) << i;
        }
        motion->ReleaseSprites();
    }
}

// The latest end is 3.0, and all times are divided by it: the sprite from 0.5 to 1.5 becomes 1/6
// to 0.5. Starts and ends shrink by the same factor, so the sprites keep their relation to each
// other.
TEST_F(MotionApplierTest, TimesAreBroughtBackToTheUnitInterval)
{
    const double ends[] = {3.0, 1.5, 0.75};
    for (double end : ends) {
        KPTR<MOTION_SPRITE> sprite(new MOTION_SPRITE(nullptr, 1, 1));
        sprite->sprite_rect = INT_RECT(0, 0, 10, 10);
        sprite->start_time = end / 3.0;
        sprite->end_time = end;
        motion->InsertSprite(sprite.get());
    }
    motion->NormalizeSpriteTimes();
    std::vector<std::pair<double, double>> times;
    for (MOTION_SPRITE* sprite : sprites_of(*motion))
        times.emplace_back(sprite->start_time, sprite->end_time);
    // Same layer: the newest first.
    const std::vector<std::pair<double, double>> expected{{0.75 / 9.0, 0.25}, {1.5 / 9.0, 0.5}, {1.0 / 3.0, 1.0}};
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_DOUBLE_EQ(times[i].first, expected[i].first);
        EXPECT_DOUBLE_EQ(times[i].second, expected[i].second);
    }
    motion->ReleaseSprites();
}

// Only the moving layer has a timing with a hold, so the still sprites around it must add no hold
// points.
TEST_F(MotionApplierTest, HoldPointsOfTheSpritesInListOrder)
{
    MakeTitle({"AB", "CD"});
    LAYER_MOTION_OBJ* held = Add(new LAYER_MOTION_OBJ(1, 0, nullptr));
    held->GetMotion()->timing = MOTION_TIMING(0.5, 1.0, 1.0, 0.0, 0.0, 1, 0);
    Build();
    SORTED_OBJECT_LIST holds;
    motion->CollectHoldPoints(holds);
    // Has to hold before the head of the list is read, since an empty list would give a null
    // pointer.
    ASSERT_EQ(holds.GetCount(), 1);
    const auto* point = static_cast<const HOLD_POINT*>(list_head_or_null(holds));
    EXPECT_DOUBLE_EQ(point->time, 0.5);
    // sprite_number counts from 1 and GetSprite from 0.
    MOTION_SPRITE* sprite = motion->GetSprite(point->sprite_number - 1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetObject(), held);
    EXPECT_EQ(motion->HasClipSprites(), 0);
    motion->ReleaseSprites();
}

TEST_F(MotionApplierTest, AFrameShowsTheMovedLayerOverTheStillParts)
{
    MakeTitle({"AB", "CD", "EF"});
    LAYER_MOTION_OBJ* moving = Add(new LAYER_MOTION_OBJ(2, 0, nullptr));
    const int32_t dx = 72;
    shift_x(*moving, dx);
    KPTR<EFFECT> effect(new EFFECT);
    Build(effect.get());
    ASSERT_EQ(ranges_of(*motion), (std::vector<std::string>{"3..bg", "2..2", "1..1"}));
    // The sprites' renderings must be in the effect's list before RenderAll, which renders them in
    // the same run as the whole title.
    motion->AddSpriteRenderings(effect->Renderings());
    // The whole title rendered as one picture, for comparison.
    KPTR<EFFECT_RENDERING> whole(new EFFECT_RENDERING(preview.get(), current_raster(), rendering_entire,
                                                      QStringLiteral("whole"), QStringLiteral("test"), false));
    effect->Renderings().Add(whole.get(), true);
    RenderAll(*effect);
    ASSERT_NE(whole->GetJob(), nullptr);
    const FBUF* still = whole->GetJob()->Buffer();
    ASSERT_NE(still, nullptr);

    KPTR<FBUF> frame(new FBUF(still->Width(), still->Height()));
    if (!frame->HasPixels())
        frame->Allocate();
    // Starts from 0, so a pixel that RenderSprites does not write differs from the opaque title.
    frame->Fill(0);
    motion->RenderSprites(0.5, *frame, nullptr, 0);

    // Number 1 is the second sprite in the list, the moving "2..2", as the assertion on the ranges
    // has made sure. Its destination is read only after the frame has been rendered.
    const INT_RECT home = motion->GetSprite(1)->sprite_rect;
    const INT_RECT shown = motion->GetSprite(1)->destination;
    EXPECT_EQ(shown.left, home.left + dx);
    EXPECT_EQ(shown.top, home.top);
    const auto inside = [](const INT_RECT& r, int x, int y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    int differences = 0, compared = 0;
    // A pixel by the corner, outside the fields, which keep 20 units from the top and 40 from the
    // left of the world box.
    const uint32_t background_pixel = still->GetPixel(2, 2);
    for (int y = 0; y < frame->Height(); ++y)
        for (int x = 0; x < frame->Width(); ++x) {
            uint32_t expected = still->GetPixel(x, y);
            // The shifted rectangle is tested first because it can overlap the old place, and
            // there the moved layer covers the background. Its pixels come from dx to the left:
            // with home starting at 100, shown starts at 172, and x = 180 takes still pixel 108.
            // Only what is left of home was uncovered and shows plain background.
            if (inside(shown, x, y))
                expected = still->GetPixel(x - dx, y);
            else if (inside(home, x, y))
                expected = background_pixel;
            ++compared;
            // Letters drawn over the background by the renderer and composited over it here
            // round their edges apart by at most one step.
            const uint32_t got = frame->GetPixel(x, y);
            // The largest difference among the four 8-bit channels. Each channel is made a signed
            // int first, as an unsigned subtraction would wrap around instead of going negative.
            int worst = 0;
            for (int shift : {0, 8, 16, 24})
                worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)));
            // The count goes up for each pixel more than one step off, but only the first four are
            // printed, so a badly wrong frame does not flood the log.
            if (worst > 1 && ++differences < 5)
                ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << frame->GetPixel(x, y) << " not "
                              << expected;
        }
    EXPECT_EQ(differences, 0) << "of " << compared;
    // The moved letters are there: the layer is not empty where it went.
    bool letters = false;
    for (int y = shown.top; y < shown.bottom && !letters; ++y)
        for (int x = shown.left; x < shown.right && !letters; ++x)
            letters = frame->GetPixel(x, y) != background_pixel;
    EXPECT_TRUE(letters);
    effect->ReleaseRenderings(true);
    motion->ReleaseSprites();
}

// Layer number 0 makes an object apply to all the layers. "AB CD" and "E" hold three words, five
// letters without the blank, and two rows. With two word objects the turn runs on from one field
// to the next: AB goes to object 0, CD to 1, and E in the second layer to 0 again.
TEST_F(MotionApplierTest, ObjectsForEveryLayerTakeTheUnitsOfEachField)
{
    struct ROW {
        const char* name;
        int kind;
        // With one object per_unit stays 0 and no players are collected, so the expected list is
        // empty. It is filled only where objects share the units.
        int objects;
        // Per sprite of the objects, by unit order: the object it plays (0 or 1).
        std::vector<int> players;
        int units;
    } rows[] = {
        {"one word object moves every word, blanks skipped", MOTION_OBJ::kind_word, 1, {}, 3},
        {"one character object moves every letter but blanks", MOTION_OBJ::kind_character, 1, {}, 5},
        {"one row object moves every row", MOTION_OBJ::kind_row, 1, {}, 2},
        {"two word objects take the words in turn across the layers", MOTION_OBJ::kind_word, 2, {0, 1, 0}, 3},
    };
    // One title serves all the rows, as only the objects and sprites change between them.
    MakeTitle({"AB CD", "E"});
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        motion->ReleaseObjects();
        std::vector<MOTION_OBJ*> objects;
        for (int i = 0; i < row.objects; ++i) {
            if (row.kind == MOTION_OBJ::kind_word)
                objects.push_back(Add(new WORD_MOTION_OBJ(0, 0, nullptr)));
            else if (row.kind == MOTION_OBJ::kind_character)
                objects.push_back(Add(new CHAR_MOTION_OBJ(0, 0, nullptr)));
            else
                objects.push_back(Add(new ROW_MOTION_OBJ(0, 0, nullptr)));
        }
        Build();
        int units = 0;
        std::vector<std::pair<int32_t, int>> players;
        for (MOTION_SPRITE* sprite : sprites_of(*motion)) {
            const auto found = std::find(objects.begin(), objects.end(), sprite->GetObject());
            if (found == objects.end()) {
                // The rest is the background alone: every layer is a field that moves.
                EXPECT_EQ(range_text(*sprite), "bg..bg");
                continue;
            }
            ++units;
            EXPECT_EQ(sprite->GetRendering()->show_first_layer, false);
            if (sprite->per_unit)
                players.emplace_back(sprite->unit_order, int(found - objects.begin()));
        }
        EXPECT_EQ(units, row.units);
        // Puts the units back in their own order, since the list gives them in drawing order.
        std::sort(players.begin(), players.end());
        std::vector<int> by_order;
        for (const auto& [order, player] : players)
            by_order.push_back(player);
        EXPECT_EQ(by_order, row.players);
        motion->ReleaseSprites();
    }
}

// The graphic sprite shows the whole title, which the effect already has a rendering of. The
// sprite gets a rendering that links to that one instead of a second picture of the same document.
TEST_F(MotionApplierTest, AGraphicSpriteSharesTheEffectsRenderingOfItsDocument)
{
    MakeTitle({"AB"});
    Add(new GRAPHIC_MOTION_OBJ(0, nullptr));
    KPTR<EFFECT> effect(new EFFECT);
    KPTR<EFFECT_RENDERING> incoming(new EFFECT_RENDERING(preview.get(), current_raster(), rendering_entire,
                                                         QStringLiteral("incoming"), QStringLiteral("test"), false));
    // Must come before Build, which looks to the effect for a rendering to link to.
    effect->SetPreviewRendering(incoming.get());
    Build(effect.get());
    ASSERT_EQ(motion->GetSpriteCount(), 1);
    auto* linked = dynamic_cast<LINKED_EFFECT_RENDERING*>(motion->GetSprite(0)->GetRendering());
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->Linked(), incoming.get());
    EXPECT_EQ(motion->GetSpriteEffect(), effect.get());
    // Every sprite's rendering is stepped with the effect's own.
    const int before = effect->Renderings().Count();
    motion->AddSpriteRenderings(effect->Renderings());
    EXPECT_EQ(effect->Renderings().Count(), before + 1);
    EXPECT_TRUE(linked->pending);
    effect->ReleaseRenderings(true);
    motion->ReleaseSprites();
}

TEST_F(MotionApplierTest, NoObjectsNoSprites)
{
    MakeTitle({"AB"});
    KPTR<MOTION_SPRITE> left(new MOTION_SPRITE(nullptr, 1, 1));
    left->sprite_rect = INT_RECT(0, 0, 10, 10);
    // Puts a sprite in the list beforehand, so that a Build that cleared it would be noticed.
    motion->InsertSprite(left.get());
    Build();
    // Nothing happens without objects: the list is not even emptied.
    EXPECT_EQ(motion->GetSpriteCount(), 1);
    // Empties the list so that the frames below are made with no sprites at all.
    motion->ReleaseSprites();
    // An empty frame is the background alone.
    KPTR<FBUF> frame(new FBUF(64, 32));
    if (!frame->HasPixels())
        frame->Allocate();
    // White at first, so the 0 expected below can only come from RenderSprites clearing the frame
    // when no background is given.
    frame->Fill(0xFFFFFFFFu);
    motion->RenderSprites(0.5, *frame, nullptr, 0);
    EXPECT_EQ(frame->GetPixel(10, 10), 0u);
    KPTR<FBUF> background(new FBUF(64, 32));
    if (!background->HasPixels())
        background->Allocate();
    // The frame still holds 0 from the first pass, so this colour shows that the given background
    // was copied in.
    background->Fill(0xFF112233u);
    motion->RenderSprites(0.5, *frame, background.get(), 0);
    EXPECT_EQ(frame->GetPixel(10, 10), 0xFF112233u);
}

TEST_F(MotionApplierTest, RowsOfObjectsNamedByAPatternFollowOneAnotherDownTheLayer)
{
    MakeTitle({"AB\nCD\nEF"});
    preview->GetLayer(1)->SetLayerName(QStringLiteral("T1"));
    // The pattern matches the name T1 just given to the layer, so the objects find their layer by
    // name and not by number.
    const LAYER_DESC pattern{QStringLiteral("T*")};
    ASSERT_TRUE(pattern.HasWildcard());
    std::vector<ROW_MOTION_OBJ*> objects;
    for (int i = 0; i < 2; ++i) {
        ROW_MOTION_OBJ* object = Add(new ROW_MOTION_OBJ(pattern, QString(), 0, nullptr));
        // Without overlap the three rows split the time evenly, 1/3 each. Both objects share that
        // one sequence rather than each running through its own rows from 0.
        object->GetMotion()->timing.overlap = 0.0;
        objects.push_back(object);
    }
    Build();
    // The rows take the objects in turn and the time from the top row down, a third each.
    std::vector<std::pair<int32_t, double>> starts;
    // per_unit is set only on the rows the objects share out, so this passes over the still
    // background.
    for (MOTION_SPRITE* sprite : sprites_of(*motion))
        if (sprite->per_unit) {
            EXPECT_NEAR(sprite->end_time - sprite->start_time, 1.0 / 3.0, 1e-12);
            starts.emplace_back(sprite->sprite_rect.top, sprite->start_time);
        }
    ASSERT_EQ(starts.size(), 3u);
    // Sprite rectangles are in pixels, which grow downwards, so sorting by top puts the highest
    // row first. The starts must then read 0, 1/3 and 2/3.
    std::sort(starts.begin(), starts.end());
    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i].second, double(i) / 3.0, 1e-12) << i;
    motion->ReleaseSprites();
}
