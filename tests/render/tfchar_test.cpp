#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/rescalable.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace
{
PIXARR* picture(int width, int height, const std::function<bool(int, int)>& inked, uint32_t ink = 0xFFFFFFFFu)
{
    KPTR<FBUF> buffer = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            buffer->SetPixel(x, y, inked(x, y) ? ink : 0x00000000u);
    return new PIXARR(*buffer);
}

// Outline units of a pixel edge of a bitmap of this size, the bitmap's bottom-left corner at 0
// (the bitmap fills the world; a text line, a sixth of its height, is 2048 units).
struct UNITS {
    double per_x, per_y;
    UNITS(int width, int height)
    {
        const DRECT world = current_world_box();
        per_x = world.Width() / width * 2048 / (world.Height() / 6);
        per_y = world.Height() / height * 2048 / (world.Height() / 6);
    }
};

// A custom typeface of its own, forgotten when the test ends.
struct CUSTOM_FACE {
    TYPEFACE* face;
    explicit CUSTOM_FACE(const char* name) : face(new TYPEFACE(QString::fromLatin1(name), false, false, true)) {}
    ~CUSTOM_FACE() { forget_typeface(face->name); }
};
} // namespace

// Outline units follow the world, which other tests of this program change: each case starts
// from the world of a fresh run.
class TfcharCustom : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_video_world();
        set_default_world(720, 486, 640.0, 480.0);
    }
};

// What a custom character makes of its bitmap: traced, or the bitmap's box when nothing
// reaches the threshold; placed with the bitmap's bottom-left corner at the origin.
TEST_F(TfcharCustom, BitmapsGiveOutlineBoxAndWidth)
{
    struct CASE {
        const char* name;
        int width, height;
        std::function<bool(int, int)> inked;
        size_t points;     // of the outline
        bool rectangle;    // the bitmap's box rather than a trace
        uint32_t ink = 0xFFFFFFFFu;
        const char* error = "";   // why the trace gave no outline
    };
    const std::vector<CASE> cases = {
        {"a square traced: a move and four lines", 20, 20, [](int x, int y) { return x >= 5 && x < 15 && y >= 5 && y < 15; },
         5, false},
        {"a lone pixel: the box", 16, 24, [](int x, int y) { return x == 3 && y == 3; }, 5, true},
        {"a blank bitmap: the box", 16, 24, [](int, int) { return false; }, 5, true},
        {"a faint bitmap below the threshold: the box", 16, 16, [](int, int) { return true; }, 5, true, 0x13FFFFFFu},
        {"at the threshold it is traced", 16, 16, [](int, int) { return true; }, 5, false, 0x14FFFFFFu},
        {"a contour past the point limit: the box and why", 5001, 3, [](int, int y) { return y == 1; }, 5, true,
         0xFFFFFFFFu, "Exceeded max # of points"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CUSTOM_FACE face("Tracer Cases (Kavo)");
        KPTR<TFCHAR> character = new TFCHAR(face.face, u'A', 0, picture(c.width, c.height, c.inked, c.ink), 20);
        ASSERT_TRUE(character->outline);
        EXPECT_EQ(character->trace_error, QString::fromLatin1(c.error));
        const POLYDATA& outline = *character->outline;
        EXPECT_EQ(size_t(outline.Count()), c.points);
        EXPECT_EQ(outline.TypeAt(0), POLYDATA::pt_moveto);
        EXPECT_EQ(outline.PointAt(0), outline.PointAt(outline.Count() - 1));
        const INT_RECT bounds = outline.GetBounds(true);
        EXPECT_EQ(character->box, bounds);
        EXPECT_DOUBLE_EQ(character->width, (bounds.right - bounds.left) / 2048.0);
        EXPECT_EQ(face.face->FindLoadedChar(u'A'), character.get());
        const UNITS units(c.width, c.height);
        if (c.rectangle) {
            // Top left, down, along the bottom, up and back, on the bitmap's edges.
            const int32_t right = int32_t(c.width * units.per_x + 0.5), top = int32_t(c.height * units.per_y + 0.5);
            const std::vector<POLYDATA::POINT> expected = {{0, top}, {0, 0}, {right, 0}, {right, top}, {0, top}};
            ASSERT_EQ(outline.Points().size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                // Within the rounding of a coordinate to outline units.
                EXPECT_NEAR(outline.Points()[i].x, expected[i].x, 1) << i;
                EXPECT_NEAR(outline.Points()[i].y, expected[i].y, 1) << i;
            }
        } else if (c.width == 20) {
            // Pixel centres 5.5 .. 14.5 from the left, and from the bottom.
            EXPECT_NEAR(bounds.left, 5.5 * units.per_x, 2);
            EXPECT_NEAR(bounds.right, 14.5 * units.per_x, 2);
            EXPECT_NEAR(bounds.bottom, 5.5 * units.per_y, 2);
            EXPECT_NEAR(bounds.top, 14.5 * units.per_y, 2);
        }
    }
}

// Up is up: rows at the top of the bitmap lie high in the outline (y grows upward).
TEST_F(TfcharCustom, TopRowsLieHigh)
{
    CUSTOM_FACE face("Tracer Up (Kavo)");
    KPTR<TFCHAR> character = new TFCHAR(face.face, u'T', 0, picture(20, 20, [](int x, int y) { return y < 6 && x > 1 && x < 18; }), 20);
    const UNITS units(20, 20);
    EXPECT_GT(character->box.bottom, 10 * units.per_y);
    EXPECT_NEAR(character->box.top, 19.5 * units.per_y, 2);
}

// The first character traced into a typeface without an em gives it one: its box height.
TEST_F(TfcharCustom, FirstCharacterSetsTheEm)
{
    CUSTOM_FACE face("Tracer Em (Kavo)");
    face.face->reference_height = 0.0;
    KPTR<TFCHAR> first = new TFCHAR(face.face, u'H', 0, picture(20, 20, [](int x, int y) { return x > 2 && y > 4; }), 20);
    const double em = std::abs(first->box.top - first->box.bottom) / 2048.0 / 6.0;
    EXPECT_GT(em, 0.0);
    EXPECT_DOUBLE_EQ(face.face->reference_height, em);
    // Under the custom scale the first character is one em (2048 units) high.
    const INT_RECT scaled = first->GetBox();
    EXPECT_NEAR(scaled.top - scaled.bottom, 2048, 2);
    KPTR<TFCHAR> second = new TFCHAR(face.face, u'I', 0, picture(20, 20, [](int x, int y) { return x > 8 && y > 10; }), 20);
    EXPECT_DOUBLE_EQ(face.face->reference_height, em);
}

// Moving a character's origin moves its outline the other way and places the bitmap by the
// current video raster.
TEST_F(TfcharCustom, SetOriginMovesOutlineAndBitmap)
{
    CUSTOM_FACE face("Tracer Origin (Kavo)");
    KPTR<TFCHAR> character = new TFCHAR(face.face, u'O', 0, picture(30, 30, [](int x, int y) {
                                                return std::hypot(x - 14.5, y - 14.5) < 10;
                                            }),
                                        20);
    const INT_RECT before = character->box;
    const VIDEO_RASTER raster(720, 486, 4.0 / 3.0);
    character->SetOrigin(0.25, -0.5, raster);
    EXPECT_EQ(character->box.left, before.left - 512);
    EXPECT_EQ(character->box.bottom, before.bottom + 1024);
    EXPECT_DOUBLE_EQ(character->origin_x, 0.25);
    auto* bitmap = dynamic_cast<PIXARR*>(character->bitmap);
    ASSERT_NE(bitmap, nullptr);
    // A text line of 81 lines is 90 dots wide at 4:3.
    EXPECT_EQ(bitmap->OriginX(), 22);
    EXPECT_EQ(bitmap->OriginY(), 30 + 40);
    // Back to where it was.
    character->SetOrigin(0.0, 0.0, raster);
    EXPECT_EQ(bitmap->OriginX(), 0);
    EXPECT_EQ(bitmap->OriginY(), 30);
    EXPECT_EQ(character->box, before);
}

// A traced character goes through its archive form and comes back the same.
TEST_F(TfcharCustom, TracedCharacterKeepsItsArchiveForm)
{
    CUSTOM_FACE face("Tracer Archive (Kavo)");
    KPTR<TFCHAR> character = new TFCHAR(face.face, u'G', 0, picture(24, 24, [](int x, int y) {
                                                const double r = std::hypot(x - 11.5, y - 11.5);
                                                return r < 10 && r > 5 && !(x > 14 && y < 12);
                                            }),
                                        20);
    MEMORY_FILE file;
    {
        ARCHIVE out(&file, ARCHIVE::store);
        character->Serialize(out);
    }
    file.Seek(0);
    KPTR<TFCHAR> read = new TFCHAR;
    {
        ARCHIVE in(&file, ARCHIVE::load);
        read->Serialize(in);
    }
    EXPECT_EQ(read->code, u'G');
    EXPECT_EQ(read->box, character->box);
    EXPECT_DOUBLE_EQ(read->width, character->width);
    ASSERT_TRUE(read->outline);
    EXPECT_EQ(read->outline->Points(), character->outline->Points());
    EXPECT_EQ(read->outline->Types(), character->outline->Types());
    ASSERT_NE(dynamic_cast<PIXARR*>(read->bitmap), nullptr);
    EXPECT_TRUE(read->bitmap->IsEquivalent(character->bitmap));
}
