// Picture fills against ImageMagick's Magick++ on the same files: a 1920 x 1080 PNG as a
// graphic's background drawn cold (the glyph cache empty: the file read, the picture made
// and the frame drawn) against Magick++ reading the file into pixels plus a frame memcpy;
// the same frame drawn warm (the picture found in the cache) against a frame memcpy; and a clip
// strip of 25 numbered 720 x 486 Targa files against Magick++ reading the 25 files. Each
// pair runs by turns in one benchmark; the ratios are printed in a table at the end.
#include "app/install_subsystems.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "fileio/file_dib.h"
#include "fileio/picture_filters.h"
#include "fileio/targa.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "model/renderer_link.h"
#include "platform/byte_file.h"
#include "render/clip_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/texture.h"
#include "pixels/video_raster.h"

#include <Magick++.h>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;
constexpr int clip_width = 720;
constexpr int clip_height = 486;
constexpr int clip_frames = 25;

const VIDEO_RASTER raster_1080(frame_width, frame_height, aspect_16x9);

// A picture with smooth gradients and hard-edged boxes, as a photograph behind a title has.
std::vector<uint32_t> picture_pixels(int width, int height, int seed)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool box = ((x + seed * 37) / 160 + y / 90) % 5 == 0;
            const uint32_t r = box ? 230 : uint32_t(x * 255 / width);
            const uint32_t g = box ? 180 : uint32_t(y * 255 / height);
            const uint32_t b = uint32_t((x * 3 + y * 5 + seed * 11) & 255);
            pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return pixels;
}

struct SETUP {
    SETUP()
    {
        set_default_world(frame_width, frame_height, 640.0 * 16 / 9, 480.0);
        start_command_language();
        set_glyph_manager(&manager);
        set_imaging_kit_switch(true);
        install_picture_library_hooks();
        page = folder.path() + QStringLiteral("/page.png");
        const std::vector<uint32_t> pixels = picture_pixels(frame_width, frame_height, 0);
        Magick::Image image;
        image.read(frame_width, frame_height, "BGRA", Magick::CharPixel, pixels.data());
        image.depth(8);
        image.type(Magick::TrueColorType);
        image.write(page.toStdString());
        for (int i = 1; i <= clip_frames; ++i) {
            const QString name = folder.path() + QStringLiteral("/c%1.tga").arg(i, 3, 10, QLatin1Char('0'));
            const std::vector<uint32_t> frame = picture_pixels(clip_width, clip_height, i);
            FBUF buffer(clip_width, clip_height);
            for (int y = 0; y < clip_height; ++y)
                std::memcpy(buffer.Row(y), &frame[size_t(y) * clip_width], size_t(clip_width) * 4);
            DISK_FILE file;
            file.Open(name, DISK_FILE::Create | DISK_FILE::WriteOnly);
            write_targa(file, buffer, 32, false, 0, 0);
            file.Close();
            clip_files.push_back(name.toStdString());
        }
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, frame_width, frame_height));
        renderer = new KGEN_RENDERER(&document, nullptr, INT_RECT(0, 0, frame_width, frame_height), transform,
                                     raster_1080, 4, KGEN_RENDERER::mode_all);
    }
    QTemporaryDir folder;
    QString page;
    std::vector<std::string> clip_files;
    GLYPH_MEMORY_MANAGER manager;
    KGEN_DOC document;
    KPTR<KGEN_RENDERER> renderer;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

KPTR<TEXTURE> page_texture()
{
    TEXTURE_VALUES values;
    values.group = shader_group_page;
    return KPTR<TEXTURE>(new TEXTURE(setup().page, values));
}

// The document's background, shown.
struct BACKGROUND : RENDER_DOC_LINK {
    KPTR<SHADER> shader;
    SHADER* GetBackgroundShader(DIVUD_DOC*) override { return shader.get(); }
    bool IsBackgroundHidden(DIVUD_DOC*) override { return !shader; }
};

// The whole frame drawn by the renderer over the texture as the graphic's background;
// false when the texture made no picture.
bool draw_frame(TEXTURE* texture)
{
    KGEN_RENDERER* renderer = setup().renderer.get();
    renderer->InvalidateRect(INT_RECT(0, 0, frame_width, frame_height));
    renderer->RenderAll();
    return shader_fill_pixels(texture, renderer) != nullptr;
}

void magick_pixels(const std::string& file, std::vector<uint32_t>& out)
{
    Magick::Image image;
    image.read(file);
    out.resize(size_t(image.columns()) * size_t(image.rows()));
    image.write(0, 0, image.columns(), image.rows(), "BGRA", Magick::CharPixel, out.data());
}

// The renderer's frame must be the picture Magick++ read from the file, pixel for pixel (an
// opaque page drawn at its own size); false (the benchmark failed) when it is not.
bool frame_is_the_picture(benchmark::State& state, const std::vector<uint32_t>& picture)
{
    const FBUF* frame = setup().renderer->Target();
    if (!frame || frame->Width() != frame_width || frame->Height() != frame_height ||
        picture.size() != size_t(frame_width) * frame_height) {
        state.SkipWithError("no 1920 x 1080 frame to compare");
        return false;
    }
    const PICTURE_TOLERANCE exact{0.0, 0, 0.0};
    // The frame's rows lie bottom-up: from its top row, one row back per line.
    const PICTURE_DIFFERENCE difference =
        compare_pictures(frame->Row(0), -frame_width, picture.data(), frame_width, frame_width, frame_height, 0);
    if (!difference.Within(exact)) {
        state.SkipWithError(("the frame is not the page's picture: " + difference.Describe(exact)).c_str());
        return false;
    }
    return true;
}
} // namespace

static void BM_ColdPageTextureVsMagick(benchmark::State& state)
{
    setup();
    BACKGROUND background;
    RENDER_DOC_LINK* previous = set_render_doc_link(&background);
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    const std::string page = setup().page.toStdString();
    PAIR_TIMER timer;
    for (auto _ : state) {
        setup().manager.Flush();
        KPTR<TEXTURE> texture = page_texture();
        background.shader = texture.get();
        bool drawn = false;
        timer.Ours([&] { drawn = draw_frame(texture.get()); });
        timer.Peer([&] {
            magick_pixels(page, pixels);
            std::memcpy(copy.data(), pixels.data(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        background.shader.Reset();
        if (!drawn) {
            state.SkipWithError("the page texture made no picture");
            break;
        }
        benchmark::ClobberMemory();
    }
    if (frame_is_the_picture(state, pixels))
        timer.Report(state);
    set_render_doc_link(previous);
    setup().manager.Flush();
}
BENCHMARK(BM_ColdPageTextureVsMagick)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_WarmPageTextureVsMemcpy(benchmark::State& state)
{
    setup();
    BACKGROUND background;
    RENDER_DOC_LINK* previous = set_render_doc_link(&background);
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    KPTR<TEXTURE> texture = page_texture();
    background.shader = texture.get();
    std::vector<uint32_t> picture;
    magick_pixels(setup().page.toStdString(), picture);
    if (!draw_frame(texture.get()) || !frame_is_the_picture(state, picture)) {
        state.SkipWithError("the page texture made no picture, or not the page's");
        set_render_doc_link(previous);
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        bool drawn = false;
        timer.Ours([&] { drawn = draw_frame(texture.get()); });
        timer.Peer([&] {
            std::memcpy(copy.data(), setup().renderer->Target()->PixelBase(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        if (!drawn) {
            state.SkipWithError("the page texture lost its picture");
            break;
        }
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    background.shader.Reset();
    set_render_doc_link(previous);
    setup().manager.Flush();
}
BENCHMARK(BM_WarmPageTextureVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_ClipStripVsMagick(benchmark::State& state)
{
    setup();
    std::vector<uint32_t> pixels;
    PAIR_TIMER timer;
    for (auto _ : state) {
        setup().manager.Flush();
        KPTR<CLIP_SHDR> clip(new CLIP_SHDR());
        clip->name = QString::fromStdString(setup().clip_files[0]);
        clip->frames = clip_frames;
        // Pictures of unknown resolution taken as they are (no square-pixel warp).
        clip->unknown_resolution = 0;
        GLYPH_DESC* strip = nullptr;
        timer.Ours([&] { strip = clip->PrepareFill(setup().renderer.get()); });
        timer.Peer([&] {
            for (const std::string& file : setup().clip_files)
                magick_pixels(file, pixels);
        });
        const PIXARR* picture = strip && strip->Glyph() ? strip->Glyph()->FirstPicture() : nullptr;
        if (!picture || picture->Height() != clip_height * clip_frames) {
            state.SkipWithError("the clip made no strip");
            break;
        }
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    setup().manager.Flush();
}
BENCHMARK(BM_ClipStripVsMagick)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    compose_program();
    // Preferences and settings of a profile of the run's own, not the user's.
    QTemporaryDir profile;
    if (!profile.isValid())
        return 1;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, profile.path().toLocal8Bit() + '/' + variable);
    qunsetenv("VELLASTRO_MACHINE_DIR");
    Magick::InitializeMagick(*argv);
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_ColdPageTextureVsMagick/iterations:20", "1080p PNG page texture, cold / Magick++ read + memcpy", 1.5},
            {"BM_WarmPageTextureVsMemcpy", "1080p PNG page texture, warm / memcpy of the frame", 1.1},
            {"BM_ClipStripVsMagick/iterations:20", "25 x 720x486 Targa clip strip / Magick++ reading them", 1.5},
        });
}
