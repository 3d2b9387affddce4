// The renderer's background picture kept decoded: a frame that draws the same page texture
// again copies it from the kept rows, and must show what decoding the picture shows, for
// the whole frame and for parts of it; the kept rows give way when the picture (another
// texture, or its file read anew), its opacity, the background or the target's size change.
#include "../render/picture_test_files.h"
#include "../render/shader_file_fixtures.h"
#include "render_test_support.h"

#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kept_fill.h"
#include "render/texture.h"

#include <QTemporaryDir>
#include <functional>

namespace
{
constexpr int picture_width = 288;
constexpr int picture_height = 192;

// Stretches of changing pixels (literal packets, several to a row) broken by boxes of one
// colour (runs); every pixel tells where it stands and which picture it belongs to.
uint32_t kept_test_pixel(int x, int y, int seed)
{
    if ((x / 40 + y / 30 + seed) % 4 == 0)
        return 0xFF000000u | uint32_t(60 + seed * 50) << 16 | 0x8040u;
    return 0xFF000000u | uint32_t((x * 7 + seed * 31) & 255) << 16 | uint32_t((y * 3 + x / 64) & 255) << 8 |
           uint32_t((x + y + seed) & 255);
}

void write_kept_test_picture(const QString& path, int seed)
{
    KPTR<FBUF> picture(new FBUF(picture_width, picture_height));
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x)
            picture->SetPixel(x, y, kept_test_pixel(x, y, seed));
    write_tga(path, *picture);
}

// The pixels that differ between two frames of one size (every pixel when the sizes differ),
// with the first of them described.
int differing_pixels(const FBUF& frame, const FBUF& expected, std::string* first)
{
    if (frame.Width() != expected.Width() || frame.Height() != expected.Height()) {
        *first = "sizes differ";
        return frame.Width() * frame.Height() + 1;
    }
    int count = 0;
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            if (frame.GetPixel(x, y) != expected.GetPixel(x, y) && count++ == 0)
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return count;
}

class KeptFillTest : public TextureFolderFixture<RenderTest> {
protected:
    // A page texture of a picture of the seed, written as the file named, as the background.
    TEXTURE* UsePicture(const QString& name, int seed)
    {
        const QString path = folder.path() + u'/' + name;
        write_kept_test_picture(path, seed);
        TEXTURE_VALUES values;
        values.group = shader_group_page;
        KPTR<TEXTURE> texture(new TEXTURE(path, values));
        background.background = texture.get();
        return texture.get();
    }
    // The frame must be the picture of the seed, pixel for pixel.
    static void ExpectPicture(const FBUF& frame, int seed, const std::string& when)
    {
        KPTR<FBUF> expected(new FBUF(picture_width, picture_height));
        for (int y = 0; y < picture_height; ++y)
            for (int x = 0; x < picture_width; ++x)
                expected->SetPixel(x, y, kept_test_pixel(x, y, seed));
        std::string first;
        EXPECT_EQ(differing_pixels(frame, *expected, &first), 0) << when << ": first at " << first;
    }
    // The frame a renderer that never drew before draws of the document as it is now: the
    // picture decoded, nothing kept. A target size of 0 keeps the renderer's own.
    KPTR<FBUF> FreshFrame(int target_width, int target_height)
    {
        KPTR<KGEN_RENDERER> fresh = MakeRenderer(picture_width, picture_height);
        if (target_width > 0) {
            KPTR<FBUF> target(new FBUF(target_width, target_height));
            fresh->SetTarget(target.get());
        }
        RenderWhole(fresh.get());
        EXPECT_EQ(fresh->KeptFill().Copies(), 0);
        return KPTR<FBUF>(fresh->Target());
    }
};
} // namespace

TEST_F(KeptFillTest, APictureDrawnAgainIsCopiedFromItsKeptRowsPixelForPixel)
{
    UsePicture(QStringLiteral("page.tga"), 0);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(picture_width, picture_height);
    const KEPT_FILL& kept = renderer->KeptFill();
    // The first frame decodes the picture and keeps nothing: a renderer drawing once pays
    // neither the memory nor the copy.
    RenderWhole(renderer.get());
    ExpectPicture(*renderer->Target(), 0, "first frame");
    EXPECT_EQ(kept.Copies(), 0);
    EXPECT_EQ(kept.Bytes(), 0);
    // The second keeps it, decoded, the target's size, and draws from it.
    RenderWhole(renderer.get());
    ExpectPicture(*renderer->Target(), 0, "second frame");
    EXPECT_EQ(kept.Copies(), 1);
    EXPECT_EQ(kept.Bytes(), int64_t(picture_width) * picture_height * 4);
    // Parts of the frame spoiled and drawn again: whole rows (one copy), parts of rows at
    // both edges and inside, one pixel in a corner.
    const INT_RECT parts[] = {
        INT_RECT(0, 40, picture_width, 90), INT_RECT(17, 5, 130, 171), INT_RECT(0, 100, 1, 192),
        INT_RECT(200, 0, picture_width, 3), INT_RECT(picture_width - 1, picture_height - 1, picture_width, picture_height),
    };
    for (const INT_RECT& part : parts) {
        const std::string when = "part " + std::to_string(part.left) + ", " + std::to_string(part.top) + ", " +
                                 std::to_string(part.right) + ", " + std::to_string(part.bottom);
        renderer->Target()->Fill(0xFF00FF00u, &part);
        renderer->InvalidateRect(part);
        renderer->RenderAll();
        ExpectPicture(*renderer->Target(), 0, when);
    }
    EXPECT_EQ(kept.Copies(), 1 + int64_t(std::size(parts)));
}

TEST_F(KeptFillTest, TheKeptPictureGivesWayWhenWhatTheBackgroundShowsChanges)
{
    struct CASE {
        const char* what;
        // The change, made to the document or the renderer after two frames.
        std::function<void(TEXTURE& texture, KGEN_RENDERER& renderer)> change;
        int target_width;   // 0: the renderer's own target
        int target_height;
        bool picture_kept;   // the background is still an opaque picture
        int seed;            // the picture the frame shows (-1: see the fresh renderer)
    };
    const CASE cases[] = {
        {"another texture", [this](TEXTURE&, KGEN_RENDERER&) { UsePicture(QStringLiteral("other.tga"), 1); }, 0, 0,
         true, 1},
        {"the texture's file written again and read anew",
         [this](TEXTURE& texture, KGEN_RENDERER&) {
             write_kept_test_picture(texture.name, 2);
             {
                 GLYPH_MANAGER_LOCK lock;
                 get_glyph_manager()->Flush();
             }
             TEXTURE_VALUES values;
             values.group = shader_group_page;
             KPTR<TEXTURE> again(new TEXTURE(texture.name, values));
             background.background = again.get();
         },
         0, 0, true, 2},
        {"the texture made translucent", [](TEXTURE& texture, KGEN_RENDERER&) { texture.opacity = 50; },
         0, 0, false, -1},
        {"a colour background",
         [this](TEXTURE&, KGEN_RENDERER&) {
             KPTR<SHADER> colour(Colour(QStringLiteral("rgb 0 30 90")));
             background.background = colour.get();
         },
         0, 0, false, -1},
        {"a smaller target",
         [](TEXTURE&, KGEN_RENDERER& renderer) {
             KPTR<FBUF> target(new FBUF(200, 150));
             renderer.SetTarget(target.get());
         },
         200, 150, true, -1},
        {"a target of as many pixels on its side",
         [](TEXTURE&, KGEN_RENDERER& renderer) {
             KPTR<FBUF> target(new FBUF(picture_height, picture_width));
             renderer.SetTarget(target.get());
         },
         picture_height, picture_width, true, -1},
    };
    int index = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of its own for each case: the glyph cache knows the files of the cases before.
        KPTR<TEXTURE> texture(UsePicture(QStringLiteral("page%1.tga").arg(index++), 0));
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(picture_width, picture_height);
        RenderWhole(renderer.get());
        RenderWhole(renderer.get());
        ASSERT_EQ(renderer->KeptFill().Copies(), 1);
        c.change(*texture, *renderer);
        const KPTR<FBUF> expected = FreshFrame(c.target_width, c.target_height);
        for (int frame = 1; frame <= 3; ++frame) {
            RenderWhole(renderer.get());
            std::string first;
            EXPECT_EQ(differing_pixels(*renderer->Target(), *expected, &first), 0)
                << "frame " << frame << " after the change: first at " << first;
            if (c.seed >= 0)
                ExpectPicture(*renderer->Target(), c.seed, "frame " + std::to_string(frame));
            // Nothing is kept of the old fill; a new picture is kept from its second frame.
            const int64_t size = int64_t(renderer->Target()->Width()) * renderer->Target()->Height() * 4;
            EXPECT_EQ(renderer->KeptFill().Bytes(), c.picture_kept && frame > 1 ? size : 0) << "frame " << frame;
        }
        background.background.Reset();
    }
}
