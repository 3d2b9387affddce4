// Textures and clips of pictures ImageMagick made, held against how ImageMagick itself reads
// and resizes them: a PNG background at its own size and at another raster, a strip of
// numbered Targa files against `convert -append`, and an animated GIF as one clip.
#include "render_test_support.h"

#include "fileio/file_dib.h"
#include "fileio/picture_filters.h"
#include "fileio/picture_import.h"
#include "render/clip_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "render/texture.h"
#include "support/tool_locale.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace
{
const char* const convert_tool = "/usr/bin/convert";
const char* const python_tool = "/usr/bin/python3";

QByteArray run_convert(const QStringList& arguments)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QString::fromLatin1(convert_tool), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "convert " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// ImageMagick's straight R, G, B, A bytes as our pixels (opaque pictures: premultiplied
// and straight are the same).
std::vector<uint32_t> magick_pixels(const QStringList& arguments)
{
    const QByteArray rgba = run_convert(arguments);
    std::vector<uint32_t> pixels(size_t(rgba.size() / 4));
    const auto* p = reinterpret_cast<const uint8_t*>(rgba.constData());
    for (size_t i = 0; i < pixels.size(); ++i, p += 4)
        pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return pixels;
}

std::vector<uint32_t> pixels_of(const FBUF& buffer)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(buffer.Width()) * size_t(buffer.Height()));
    for (int y = 0; y < buffer.Height(); ++y)
        pixels.insert(pixels.end(), buffer.Row(y), buffer.Row(y) + buffer.Width());
    return pixels;
}

// Peak signal to noise over the colour channels, in dB (infinite when equal).
double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            const double d = double(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
            sum += d * d;
        }
    const double mse = sum / double(a.size() * 3);
    return mse == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / mse);
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && count < 3)
            ADD_FAILURE() << "pixel " << i << ": " << std::hex << a[i] << " against " << b[i] << std::dec;
        count += a[i] != b[i] ? 1 : 0;
    }
    return count;
}

class TextureInteropTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (!QFileInfo::exists(QString::fromLatin1(convert_tool)))
            FAIL() << "ImageMagick is not installed at /usr/bin/convert (scripts/setup.sh installs it)";
        ASSERT_TRUE(folder.isValid());
        // PNG and GIF come in through the imaging library, as the program reads them.
        saved_hooks = picture_import_hooks();
        saved_switch = imaging_kit_switch();
        set_imaging_kit_switch(true);
        install_picture_library_hooks();
        restore = true;
    }
    void TearDown() override
    {
        if (restore) {
            set_picture_import_hooks(saved_hooks);
            set_imaging_kit_switch(saved_switch);
        }
        RenderTest::TearDown();
    }
    QString Path(const QString& name) const { return folder.path() + u'/' + name; }

    // The texture of the file as a page background, drawn whole at the size.
    std::vector<uint32_t> Background(const QString& path, int width, int height, int unknown_resolution)
    {
        TEXTURE_VALUES v;
        v.group = shader_group_page;
        v.unknown_resolution = unknown_resolution;
        KPTR<TEXTURE> texture(new TEXTURE(path, v));
        background.background = texture.get();
        KPTR<KGEN_RENDERER> renderer = MakeRenderer(width, height);
        RenderWhole(renderer.get());
        background.background.Reset();
        return pixels_of(*renderer->Target());
    }

    QTemporaryDir folder;
    PICTURE_IMPORT_HOOKS saved_hooks;
    bool saved_switch = false;
    bool restore = false;
};
} // namespace

TEST_F(TextureInteropTest, APngBackgroundIsImageMagicksPictureAtItsSizeAndCloseToItsResize)
{
    const QString png = Path("f.png");
    // Eight bits a channel: ImageMagick's own -depth 8 rounds sixteen-bit samples
    // differently from its pixel export, so a deeper file would not compare exactly.
    run_convert({"-size", "720x486", "gradient:#203040-#f0c080", "-depth", "8", png});
    ASSERT_TRUE(QFileInfo::exists(png));
    // A raster of the picture's own size fits by identity: every pixel copied.
    const std::vector<uint32_t> expected = magick_pixels({png, "-depth", "8", "rgba:-"});
    ASSERT_EQ(expected.size(), size_t(720 * 486));
    EXPECT_EQ(differing(Background(png, 720, 486, 0), expected), 0u);

    // Scaled to fill another raster, it stays close to ImageMagick's own resize.
    const std::vector<uint32_t> resized = magick_pixels({png, "-resize", "720x576!", "-depth", "8", "rgba:-"});
    ASSERT_EQ(resized.size(), size_t(720 * 576));
    const double db = psnr(Background(png, 720, 576, 0), resized);
    EXPECT_GE(db, 30.0);
    RecordProperty("psnr_db", std::to_string(db));
}

TEST_F(TextureInteropTest, NumberedTargaFilesMakeTheStripImageMagickAppends)
{
    const char* const colours[] = {"gradient:red-blue", "gradient:#00ff00-#000040", "plasma:fractal"};
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << Path(QStringLiteral("c%1.tga").arg(i + 1, 3, 10, QLatin1Char('0')));
                // Rows top first and the file saying so: ImageMagick 6 writes a picture of no stated
        // orientation top first but marks it bottom first, which only it reads back upright.
        run_convert({"-seed", "7", "-size", "720x486", colours[i], "-alpha", "off", "-orient", "TopLeft",
                     files.last()});
    }
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(files[0], 3, 0, 0, 0, 0, 0, 25.0));
    ASSERT_EQ(clip->frames, 3);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(720, 486);
    GLYPH_DESC* descriptor = clip->PrepareFill(renderer.get());
    ASSERT_NE(descriptor, nullptr);
    const PIXARR* strip = descriptor->Glyph()->FirstPicture();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->Width(), 720);
    EXPECT_EQ(strip->Height(), 1458);
    EXPECT_EQ(descriptor->quality, 4);
    KPTR<FBUF> pixels(strip->ToFbuf());
    const std::vector<uint32_t> appended = magick_pixels(files + QStringList{"-append", "-depth", "8", "rgba:-"});
    EXPECT_EQ(differing(pixels_of(*pixels), appended), 0u);

    // The third file gone before the strip is read: no strip at all.
    KPTR<CLIP_SHDR> later(new CLIP_SHDR(files[0], 3, 0, 0, 0, 0, 0, 25.0));
    later->frames = 3;
    ASSERT_TRUE(QFile::remove(files[2]));
    manager->Flush();
    KPTR<KGEN_RENDERER> other = MakeRenderer(720, 486);
    EXPECT_EQ(later->PrepareFill(other.get()), nullptr);
    EXPECT_EQ(later->GetGlyphDesc()->Glyph(), nullptr);
}

TEST_F(TextureInteropTest, AnAnimatedGifIsOneClipOfAllItsPictures)
{
    if (!QFileInfo::exists(QString::fromLatin1(python_tool)))
        FAIL() << "Python is not installed at /usr/bin/python3 (scripts/setup.sh installs it with Pillow)";
    // Pillow writes the animation: ImageMagick takes seconds a picture to write a GIF here.
    const QString gif = Path("anim.gif");
    QProcess python;
    pin_tool_locale(python);
    python.start(QString::fromLatin1(python_tool),
                 {"-c", "import sys\nfrom PIL import Image\n"
                        "f = [Image.new('RGB', (40, 30), (i * 10, 250 - i * 10, i * 37 % 256)) for i in range(25)]\n"
                        "for i, p in enumerate(f): p.putpixel((i, i), (255, 255, 255))\n"
                        "f[0].save(sys.argv[1], save_all=True, append_images=f[1:], duration=40)\n",
                  gif});
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0) << python.readAllStandardError().toStdString();

    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(gif, 1, 0, 0, 0, 0, 0, 25.0));
    EXPECT_EQ(clip->frames, 25);
    KPTR<KGEN_RENDERER> renderer = MakeRenderer(72, 48);
    GLYPH_DESC* descriptor = clip->PrepareFill(renderer.get());
    ASSERT_NE(descriptor, nullptr);
    const PIXARR* strip = descriptor->Glyph()->FirstPicture();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->Width(), 40);
    ASSERT_EQ(strip->Height(), 25 * 30);
    KPTR<FBUF> pixels(strip->ToFbuf());
    // Every picture as the animation shows it, one below the other.
    const std::vector<uint32_t> shown = magick_pixels({gif, "-coalesce", "-append", "-depth", "8", "rgba:-"});
    EXPECT_EQ(differing(pixels_of(*pixels), shown), 0u);
}
