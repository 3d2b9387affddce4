// Rasters, formats and the world box; the world height with the rescaling of registered
// objects; the unit conversions; @resolution and @res_factor.
#include "core/int_rect.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "pixels/video_world_fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
TEST(VideoRaster, EmptyMatchAndShape)
{
    // Matches compares size and aspect; SameShape compares proportions and aspect, so 1440 x 972
    // has the shape of 720 x 486 without matching it. The last row has no lines at all: the two
    // rasters are equal, but a zero height gives no proportion to compare.
    const struct {
        const char* what;
        VIDEO_RASTER a;
        VIDEO_RASTER b;
        bool matches;
        bool same_shape;
    } cases[] = {
        {"equal", {720, 486, a43}, {720, 486, a43}, true, true},
        {"aspect within 1e-6", {720, 486, a43}, {720, 486, a43 + 9e-7}, true, true},
        {"aspect beyond 1e-6", {720, 486, a43}, {720, 486, a43 + 2e-6}, false, false},
        {"twice the size", {1440, 972, a43}, {720, 486, a43}, false, true},
        {"other proportions", {720, 480, a43}, {720, 486, a43}, false, false},
        {"other aspect", {720, 486, a169}, {720, 486, a43}, false, false},
        {"no height on one side", {720, 0, a43}, {720, 0, a43}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.Matches(c.b), c.matches);
        // Both questions are asked in both directions, because neither answer may depend on which
        // raster is the object and which the argument.
        EXPECT_EQ(c.b.Matches(c.a), c.matches);
        EXPECT_EQ(c.a.SameShape(c.b), c.same_shape);
        EXPECT_EQ(c.b.SameShape(c.a), c.same_shape);
    }

    VIDEO_RASTER raster;
    EXPECT_TRUE(raster.IsEmpty());
    EXPECT_EQ(raster.aspect, 0.0);
    raster.Set(720, 486, a43);
    EXPECT_FALSE(raster.IsEmpty());
    // A size without an aspect already counts as empty, so the raster turns empty here although it
    // still measures 720 x 486.
    raster.SetAspect(0.0);
    EXPECT_TRUE(raster.IsEmpty());
    raster.SetAspect(a169);
    // Changing the height keeps the width and the aspect: 720 x 486 at 16:9 becomes 720 x 576 at
    // 16:9, which is the PAL 16x9 raster.
    raster.SetHeight(576);
    EXPECT_TRUE(raster.IsPal16x9());

    // SetFrom takes the size of a raster that does not start at the origin.
    VIDEO_RASTER offset;
    offset.left = 10;
    offset.top = 20;
    offset.right = 730;
    offset.bottom = 506;
    offset.aspect = a43;
    VIDEO_RASTER copy;
    copy.SetFrom(offset);
    EXPECT_EQ(copy, VIDEO_RASTER(720, 486, a43));
    // Assign copies the edges as they stand, so the copy now starts at 10, 20, where SetFrom moved
    // the same raster to the origin.
    copy.Assign(offset);
    EXPECT_EQ(copy, offset);
}

TEST(VideoRaster, ArchiveForm)
{
    MEMORY_FILE file;
    {
        // The inner block ends the storing archive before the file's bytes are taken.
        ARCHIVE archive(&file, ARCHIVE::store);
        VIDEO_RASTER raster(1920, 1080, a169);
        raster.Serialize(archive);
    }
    const QByteArray bytes(reinterpret_cast<const char*>(file.Data()), int(file.Length()));
    QByteArray expected;
    // The stored form is 16 bytes: width and height as 32-bit integers, then the aspect as a
    // double. The left and top edges are not stored.
    const int32_t sizes[] = {1920, 1080};
    expected.append(reinterpret_cast<const char*>(sizes), 8);   // little-endian host
    const double aspect = a169;
    expected.append(reinterpret_cast<const char*>(&aspect), 8);
    EXPECT_EQ(bytes.toHex(), expected.toHex());

    // Reading puts left and top back to 0.
    file.Seek(0);
    ARCHIVE loading(&file, ARCHIVE::load);
    VIDEO_RASTER read;
    read.left = 5;
    read.top = 6;
    read.Serialize(loading);
    EXPECT_EQ(read, VIDEO_RASTER(1920, 1080, a169));

    // A short archive is refused and leaves the raster as it was.
    for (int length : {0, 4, 8, 15}) {
        SCOPED_TRACE(length);
        MEMORY_FILE shorter;
        shorter.Attach(bytes.constData(), length);
        ARCHIVE archive(&shorter, ARCHIVE::load);
        VIDEO_RASTER kept(720, 486, a43);
        EXPECT_THROW(kept.Serialize(archive), ARCHIVE_ERROR);
        EXPECT_EQ(kept, VIDEO_RASTER(720, 486, a43));
    }
}

TEST(VideoRaster, FormatAndWorldBox)
{
    VIDEO_FORMAT format;
    EXPECT_TRUE(format.IsEmpty());
    EXPECT_EQ(format.rate, 0);
    format.Set(VIDEO_RASTER(640, 480, a43), 30, 0);
    EXPECT_EQ(format.GetStandard(), vs_vga);
    EXPECT_EQ(format.Raster(), VIDEO_RASTER(640, 480, a43));

    // The code passed beside the raster supplies the rate and the interlacing. The raster alone
    // could not, since the 1080 variants share one size.
    format.SetRaster(VIDEO_RASTER(vs_1080i25), vs_1080i25);
    EXPECT_EQ(format.rate, 50);
    EXPECT_EQ(format.interlaced, 1);
    EXPECT_EQ(format.GetStandard(), vs_1080i);   // the variant shares the base raster
    format.SetRaster(VIDEO_RASTER(1000, 500, a169), vs_custom);
    EXPECT_EQ(format.rate, 50);                  // custom keeps what it had
    EXPECT_EQ(format.Width(), 1000);

    WORLD_BOX box;
    EXPECT_TRUE(box.IsUnset());
    // The box is centred on the origin with y pointing up: 486 * 4/3 = 648 wide, so its edges lie
    // at -324 and 324, and top is greater than bottom.
    box.Set(486.0, a43);
    EXPECT_DOUBLE_EQ(box.left, -324.0);
    EXPECT_DOUBLE_EQ(box.top, 243.0);
    EXPECT_DOUBLE_EQ(box.right, 324.0);
    EXPECT_DOUBLE_EQ(box.bottom, -243.0);
    // A new aspect keeps the height and recomputes the width: 486 * 16/9 = 864.
    box.SetAspect(a169);
    EXPECT_DOUBLE_EQ(box.Height(), 486.0);
    EXPECT_DOUBLE_EQ(box.Width(), 864.0);
    WORLD_BOX other;
    other.Assign(box);
    EXPECT_EQ(static_cast<const DRECT&>(other).left, box.left);
    EXPECT_EQ(other.aspect, a169);
    EXPECT_FALSE(other.IsUnset());
}

TEST_F(VideoWorld, AllZeroUntilSet)
{
    // This relies on the fixture's SetUp, which resets the world, so values set by an earlier test
    // cannot leak in.
    EXPECT_TRUE(current_raster().IsEmpty());
    EXPECT_EQ(current_rate(), 0);
    EXPECT_TRUE(world_box().IsUnset());
    EXPECT_EQ(world_units_per_line(), 0.0);
    EXPECT_EQ(dots_to_world_x(10), 0.0);   // no division by an empty raster
    EXPECT_EQ(dots_to_world(10), 0.0);
}

TEST_F(VideoWorld, CurrentStandardIsTheProgramsWorld)
{
    ApplyStandard(vs_pal);
    EXPECT_EQ(current_raster(), VIDEO_RASTER(720, 576, a43));
    EXPECT_EQ(current_format().rate, 50);
    EXPECT_EQ(current_format().interlaced, 1);
    EXPECT_EQ(current_rate(), 50);

    // Code below the video layer reads the same raster and box.
    EXPECT_EQ(current_raster_rect(), INT_RECT(0, 0, 720, 576));
    EXPECT_DOUBLE_EQ(world_height(), 576.0);
    EXPECT_DOUBLE_EQ(world_width(), 768.0);

    // A change of standard to 16:9 keeps the height and widens the world.
    set_current_raster(VIDEO_RASTER(vs_pal_16x9), vs_pal_16x9);
    // The box keeps its own aspect, so the new raster's aspect is handed over separately: 576 *
    // 16/9 = 1024.
    set_world_aspect(current_raster().aspect);
    EXPECT_DOUBLE_EQ(world_width(), 1024.0);

    reset_video_world();
    EXPECT_EQ(current_raster_rect(), INT_RECT(0, 0, 720, 486));   // core's own default again
}

TEST_F(VideoWorld, ChangingTheWorldHeightRescalesOnce)
{
    // The raster must be set before the first height, because that height takes the box's aspect
    // from the current format.
    set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);
    SCALED object;

    // The first height sets the box from the format's aspect and rescales nothing.
    ASSERT_TRUE(set_world_height(486.0));
    EXPECT_TRUE(object.factors.empty());
    EXPECT_DOUBLE_EQ(world_box().Width(), 648.0);

    // The same height again does nothing.
    ASSERT_TRUE(set_world_height(486.0));
    EXPECT_TRUE(object.factors.empty());

    // The factor is the new height over the old one, and the object's 100 becomes about 118.5.
    ASSERT_TRUE(set_world_height(576.0));
    ASSERT_EQ(object.factors.size(), 1u);
    EXPECT_DOUBLE_EQ(object.factors[0], 576.0 / 486.0);
    EXPECT_DOUBLE_EQ(object.height, 100.0 * 576.0 / 486.0);
    EXPECT_DOUBLE_EQ(world_box().Height(), 576.0);
    EXPECT_DOUBLE_EQ(world_box().aspect, a43);   // the box keeps its own aspect

    // Heights that are no heights change nothing.
    for (double bad : {0.0, -486.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(set_world_height(bad));
    }
    EXPECT_EQ(object.factors.size(), 1u);
    EXPECT_DOUBLE_EQ(world_box().Height(), 576.0);
}

TEST_F(VideoWorld, BoxWithAnAspectButNoHeightIsNotScaledFrom)
{
    SCALED object;
    // The box now counts as partly set. Taking a factor from it would divide 480 by a height of
    // zero, so the next call must set the height without telling the object.
    set_world_aspect(a43);   // an aspect arrived before any height
    ASSERT_TRUE(set_world_height(480.0));
    EXPECT_TRUE(object.factors.empty());
    EXPECT_DOUBLE_EQ(world_box().Height(), 480.0);
}

TEST_F(VideoWorld, UnitConversions)
{
    ApplyStandard(vs_ntsc);   // 720 x 486, world 648 x 486
    EXPECT_DOUBLE_EQ(world_units_per_line(), 81.0);
    // A dot is 648 / 720 = 0.9 world units wide but 486 / 486 = 1 unit high. dots_to_world goes by
    // the height, hence 243 for 243.
    EXPECT_DOUBLE_EQ(dots_to_world_x(360), 324.0);
    EXPECT_DOUBLE_EQ(dots_to_world(243), 243.0);

    // The rows follow k = trunc(value * n / 100 + 0.5) with the result k * 100 / n. Adding a half
    // and truncating rounds -270 to -200, not to -300. An n of 0 returns the value unchanged
    // instead of dividing by it.
    const struct {
        double value;
        int32_t n;
        double expected;
    } grid[] = {
        {1.23, 10, 0.0},     // step 100: k = trunc(0.123 + 0.5) = 0
        {1.23, 1000, 1.2},   // k = trunc(12.3 + 0.5) = 12
        {-270.0, 1, -200.0}, // -2.7 + 0.5 = -2.2, truncated toward zero
        {250.0, 1, 300.0},
        {5.0, 0, 5.0},       // no grid
    };
    for (const auto& c : grid) {
        SCOPED_TRACE(testing::Message() << c.value << " / " << c.n);
        EXPECT_DOUBLE_EQ(round_to_line_grid(c.value, c.n), c.expected);
    }
}

// Runs the two system variables against the real world state. TearDown puts back the accessors,
// preferences and hooks before it stops the command language, and resets the world last.
class ResolutionVariable : public VideoWorld {
protected:
    void SetUp() override
    {
        VideoWorld::SetUp();
        start_command_language();
        // Setting empty accessors returns the ones in place. This must happen before the hooks are
        // installed, or the saved values would be the test's own.
        saved_resolution = set_sysvar_accessors(u"resolution", {});
        saved_res_factor = set_sysvar_accessors(u"res_factor", {});
        install_video_raster_hooks();
        ApplyStandard(vs_ntsc);
    }
    void TearDown() override
    {
        restore_sysvar_accessors(u"resolution", saved_resolution);
        restore_sysvar_accessors(u"res_factor", saved_res_factor);
        reset_preferences();
        set_preference_hooks(PREFERENCE_HOOKS());
        stop_command_language();
        VideoWorld::TearDown();
    }

    // Returns 1 when the variable took the value and 0 when it refused it.
    static int Assign(const KVAL& value) { return sysvar_set(value, sysvar_lookup(u"resolution", 0)); }
    // Reads through the variable's accessor rather than from the world directly, so the script's
    // view is checked too.
    static double Read(const char16_t* name)
    {
        KVAL cell;
        sysvar_get(sysvar_lookup(name, 0), cell);
        return k_real(cell);
    }

    SYSVAR_ACCESSORS saved_resolution;
    SYSVAR_ACCESSORS saved_res_factor;
};

TEST_F(ResolutionVariable, RefusesWhatIsNoHeight)
{
    SCALED object;
    KVAL zero, negative, text, nan;
    k_set_int(0, zero);
    k_set_real(-5.0, negative);
    // A string is refused even when it spells a valid height; the text is not converted to a
    // number.
    k_set_string(QStringLiteral("576"), text);
    k_set_real(std::nan(""), nan);
    for (const KVAL* value : {&zero, &negative, &text, &nan}) {
        EXPECT_EQ(Assign(*value), 0);
    }
    EXPECT_DOUBLE_EQ(world_box().Height(), 486.0);
    EXPECT_TRUE(object.factors.empty());
}

TEST_F(ResolutionVariable, SetsTheWorldAndThePreference)
{
    SCALED object;
    KVAL value;
    k_set_int(576, value);
    ASSERT_EQ(Assign(value), 1);
    EXPECT_DOUBLE_EQ(world_box().Height(), 576.0);
    EXPECT_DOUBLE_EQ(Read(u"resolution"), 576.0);
    EXPECT_DOUBLE_EQ(Read(u"res_factor"), 96.0);
    EXPECT_EQ(current_preferences()->resolution, 576.0);
    // Making the preferences on the way applied their stored resolution first; what the
    // object saw ends at the new height.
    EXPECT_DOUBLE_EQ(object.height, 100.0 * 576.0 / 486.0);

    // Applying preferences sets the world height through the hook.
    ASSERT_TRUE(preference_hooks().set_world_resolution);
    preference_hooks().set_world_resolution(486.0);
    EXPECT_DOUBLE_EQ(world_box().Height(), 486.0);
    EXPECT_DOUBLE_EQ(object.height, 100.0);
}
} // namespace
