// The renderer on whole frames, against the peers a frame costs elsewhere:
// - band compositing of a 1080p frame of four full-screen semi-transparent layers (the
//   render list built and composited band by band) against four QPainter::drawImage calls
//   of the same layers on one thread (the two frames compared first, picture_match.h), with
//   a memcpy of the frame beside it;
// - a warm frame: a 1080p title of 50 glyphs drawn again with nothing changed and every
//   glyph cached (prepare, background, composite), against a memcpy of the frame;
// - the glyph cache's hit path: a new descriptor asked of a cache holding the 50 letters
//   of a font, against a std::unordered_map lookup of the same key.
// Both sides of a pair run by turns in every iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/fstring.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/renderer_link.h"
#include "model/root.h"
#include "model/shape.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <unordered_map>
#include <utility>

namespace
{
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

// A glyph that is given its picture: no build.
class PRESET_GLYPH_DESC : public DNODE_GLYPH_DESC {
    DECLARE_KCLASS(PRESET_GLYPH_DESC)

public:
    PRESET_GLYPH_DESC() : DNODE_GLYPH_DESC(&kclass_PRESET_GLYPH_DESC) {}
    PRESET_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const VIDEO_RASTER& raster, uint16_t code, PIXARR* picture)
        : DNODE_GLYPH_DESC(&kclass_PRESET_GLYPH_DESC, source, DMATRIX(), raster, 4), m_code(code),
          m_picture(picture)
    {
        SetMatchKey(code);
    }
    bool Matches(const GLYPH_DESC* other) const override
    {
        const auto* o = dynamic_cast<const PRESET_GLYPH_DESC*>(other);
        return o && o->m_code == m_code && GLYPH_DESC::Matches(other) && transform.EqualsWithin(o->transform, 1e-5);
    }
    void CreateGlyph() override
    {
        KPTR<GLYPH> glyph(new GLYPH);
        SetGlyph(glyph.get());
        if (m_picture)
            AttachImage(m_picture.get());
        Glyph()->complete = 1;
    }

private:
    uint16_t m_code = 0;
    KPTR<PIXARR> m_picture;
};
IMPLEMENT_KCLASS(PRESET_GLYPH_DESC, DNODE_GLYPH_DESC, 1, "bpgd")

// Nodes keep the descriptor they were given.
class PRESET_LINK : public RENDERER_TITLE_LINK {
public:
    KOBJ* MakeShapeGlyph(SHAPE* shape, const DMATRIX&, const DMATRIX&, KGEN_RENDERER*) override
    {
        return shape->GetGlyphDesc();
    }
};

// The language and a glyph cache of its own for the program's lifetime.
struct SETUP {
    SETUP()
    {
        set_default_world(frame_width, frame_height, 640.0 * 16 / 9, 480.0);
        start_command_language();
        previous_link = set_title_render_link(&link);
        set_glyph_manager(&manager);
        // QPainter splits large fills over Qt's thread pool; one thread keeps it to one core.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
    }
    // The language reads the program's settings: from folders of the run's own.
    BENCH_FOLDERS folders;
    PRESET_LINK link;
    GLYPH_MEMORY_MANAGER manager;
    TITLE_RENDER_LINK* previous_link = nullptr;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

const VIDEO_RASTER raster_1080(frame_width, frame_height, aspect_16x9);

// Semi-transparent everywhere (every alpha from 1 to 254), valid premultiplied pixels.
PIXARR* layer_picture(uint32_t seed)
{
    KPTR<FBUF> frame(new FBUF(frame_width, frame_height));
    std::mt19937 random(seed);
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x) {
            const uint32_t a = 1 + random() % 254;
            const uint32_t c = random();
            auto channel = [&](int shift) { return ((c >> shift) & 0xFF) % (a + 1); };
            frame->SetPixel(x, y, (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0));
        }
    VIDEO_RASTER raster = raster_1080;
    auto* picture = new PIXARR(*frame, &raster);
    picture->SetOrigin(0, frame_height);   // the bottom left corner, where a shape's box starts
    return picture;
}

// A letter-sized coverage picture: an ellipse of w x h with soft edges.
PIXARR* letter_picture(int width, int height)
{
    std::vector<uint8_t> coverage(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width * 2.0 - 1.0, v = (y + 0.5) / height * 2.0 - 1.0;
            const double d = 1.0 - std::sqrt(u * u + v * v);
            coverage[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(d * 12.0, 0.0, 1.0) * 255.0);
        }
    auto* picture = new PIXARR(PIXARR::kind_coverage, width, height, raster_1080);
    picture->PackCoverageRows(coverage.data(), width, height, 0);
    picture->CloseBlocks();
    picture->SetOrigin(0, height);
    return picture;
}

LOOK* face_look(const RGBA& colour)
{
    auto* look = new LOOK(1);
    auto* face = new FACE;
    KPTR<KCOLOR> fill(new KCOLOR(colour));
    face->SetShader(fill.get());
    look->SetAt(0, face);
    look->Update(false, true);
    return look;
}

// A shape of the box (world units) holding a preset glyph.
SHAPE* add_shape(KGEN_DOC& document, const DRECT& box, LOOK* look, PIXARR* picture, uint16_t code)
{
    KPTR<FBOX> fbox(new FBOX(box));
    const QString name;
    auto* shape = new RECTANGLE(fbox.get(), look, nullptr, 0, 1, 0, 0, &name, nullptr, QString(), 6, 0.0, 0, QString());
    document.GetRoot()->AttachLastChild(shape);
    KPTR<PRESET_GLYPH_DESC> descriptor(new PRESET_GLYPH_DESC(shape->GetGlyphMemory(), raster_1080, code, picture));
    shape->SetGlyphDesc(descriptor.get());
    return shape;
}

KPTR<KGEN_RENDERER> frame_renderer(KGEN_DOC& document)
{
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, frame_width, frame_height));
    return KPTR<KGEN_RENDERER>(new KGEN_RENDERER(&document, nullptr, INT_RECT(0, 0, frame_width, frame_height),
                                                 transform, raster_1080, 4, KGEN_RENDERER::mode_all));
}

QImage image_of(const PIXARR& picture)
{
    KPTR<FBUF> frame(picture.ToFbuf());
    QImage image(frame->Width(), frame->Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame->Height(); ++y)
        std::memcpy(image.scanLine(y), frame->Row(y), size_t(frame->Width()) * 4);
    return image;
}

// The background of a composited frame: opaque video.
void fill_video(FBUF& frame)
{
    std::mt19937 random(7);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x)
            frame.SetPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
}
} // namespace

namespace
{
// A title of four full-frame semi-transparent layers over opaque video, every glyph cached.
struct FOUR_LAYERS {
    std::unique_ptr<KGEN_DOC> document = std::make_unique<KGEN_DOC>();
    KPTR<LOOK> look{face_look(RGBA::White)};
    std::vector<KPTR<PIXARR>> layers;
    KPTR<KGEN_RENDERER> renderer;
    KPTR<FBUF> video{new FBUF(frame_width, frame_height)};

    FOUR_LAYERS()
    {
        setup();
        for (uint32_t i = 0; i < 4; ++i) {
            layers.emplace_back(layer_picture(i + 1));
            add_shape(*document, render_world_box(), look.get(), layers.back().get(), uint16_t(i));
        }
        renderer = frame_renderer(*document);
        fill_video(*video);
    }

    // Untimed: the pass prepared (every glyph cached) and the frame put back.
    void Prepare()
    {
        renderer->InvalidateRect(INT_RECT(0, 0, frame_width, frame_height));
        renderer->Start();
        renderer->Prepare();
        renderer->Target()->CopyFrom(*video);
    }

    // Timed: the list built and every band composited, as a pass run to its end.
    void Composite()
    {
        renderer->BuildRenderList();
        renderer->CompositeRenderList();
    }
};
} // namespace

// On one thread, or ours on every core the process has beside QPainter as Qt runs it there.
static void four_layers_vs_qpainter(benchmark::State& state, int threads)
{
    FOUR_LAYERS frame;
    frame.renderer->worker_threads = threads;
    // Qt splits its work over as many threads as ours.
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    struct ONE_THREAD_AGAIN {
        ~ONE_THREAD_AGAIN() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
    } one_thread_again;
    std::vector<QImage> images;
    for (const KPTR<PIXARR>& layer : frame.layers)
        images.push_back(image_of(*layer));
    QImage video_image(frame_width, frame_height, QImage::Format_ARGB32_Premultiplied);
    QImage destination = video_image;
    for (int y = 0; y < frame_height; ++y)
        std::memcpy(video_image.scanLine(y), frame.video->Row(y), size_t(frame_width) * 4);
    // The graphic's first layer lies in front: the peer draws it last.
    const auto draw_peer = [&] {
        QPainter painter(&destination);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (auto image = images.rbegin(); image != images.rend(); ++image)
            painter.drawImage(0, 0, *image);
    };
    // The same picture on both sides: the two round "over" differently, by a mean of half a
    // level and at most 4 levels after the four layers; the layers stacked in the other
    // order differ by a mean of 35 levels.
    {
        frame.Prepare();
        frame.Composite();
        destination = video_image.copy();
        draw_peer();
        std::vector<uint32_t> ours(size_t(frame_width) * frame_height);
        for (int y = 0; y < frame_height; ++y)
            std::memcpy(ours.data() + size_t(y) * frame_width, frame.renderer->Target()->Row(y),
                        size_t(frame_width) * 4);
        constexpr PICTURE_TOLERANCE tolerance{1.0, 4, 0.001};
        const PICTURE_DIFFERENCE difference =
            compare_pictures(ours.data(), frame_width, reinterpret_cast<const uint32_t*>(destination.constBits()),
                             int(destination.bytesPerLine() / 4), frame_width, frame_height, tolerance.levels);
        static bool told = false;   // the benchmark runs more than once
        if (!std::exchange(told, true))
            std::printf("four layers, ours against QPainter: %s\n", difference.Describe(tolerance).c_str());
        if (!difference.Within(tolerance)) {
            const std::string why = "the two frames differ: " + difference.Describe(tolerance);
            state.SkipWithError(why.c_str());
            setup().manager.Flush();
            return;
        }
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        frame.Prepare();
        timer.Ours([&] { frame.Composite(); });
        destination = video_image.copy();
        timer.Peer(draw_peer);
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    setup().manager.Flush();
}

static void BM_FourLayersVsQPainter(benchmark::State& state)
{
    four_layers_vs_qpainter(state, 1);
}
BENCHMARK(BM_FourLayersVsQPainter)->Unit(benchmark::kMillisecond);

static void BM_FourLayersAllCoresVsQPainter(benchmark::State& state)
{
    four_layers_vs_qpainter(state, cores_available());
}
BENCHMARK(BM_FourLayersAllCoresVsQPainter)->Unit(benchmark::kMillisecond);

static void BM_FourLayersVsMemcpy(benchmark::State& state)
{
    FOUR_LAYERS frame;
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    for (auto _ : state) {
        frame.Prepare();
        timer.Ours([&] { frame.Composite(); });
        timer.Peer([&] {
            std::memcpy(copy.data(), frame.video->PixelBase(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    setup().manager.Flush();
}
BENCHMARK(BM_FourLayersVsMemcpy)->Unit(benchmark::kMillisecond);

static void warm_frame_vs_memcpy(benchmark::State& state, int threads)
{
    setup();
    auto document = std::make_unique<KGEN_DOC>();
    struct BACKGROUND : RENDER_DOC_LINK {
        KPTR<SHADER> colour{new KCOLOR(RGBA(70, 35, 20, 255))};
        SHADER* GetBackgroundShader(DIVUD_DOC*) override { return colour.get(); }
        bool IsBackgroundHidden(DIVUD_DOC*) override { return false; }
    } background;
    RENDER_DOC_LINK* previous = set_render_doc_link(&background);
    KPTR<LOOK> look(face_look(RGBA::White));
    // Two rows of 25 letters, each its own glyph.
    std::vector<KPTR<PIXARR>> letters;
    for (int i = 0; i < 50; ++i) {
        letters.emplace_back(letter_picture(36 + i % 7, 54));
        const double x = -380.0 + (i % 25) * 30.0, y = i < 25 ? -120.0 : -180.0;
        add_shape(*document, DRECT(x, y + 40, x + 25, y), look.get(), letters.back().get(), uint16_t(i));
    }
    KPTR<KGEN_RENDERER> renderer = frame_renderer(*document);
    renderer->worker_threads = threads;
    renderer->RenderAll();   // every glyph registered and cached
    std::vector<uint32_t> copy(size_t(frame_width) * frame_height);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            renderer->InvalidateRect(INT_RECT(0, 0, frame_width, frame_height));
            renderer->RenderAll();
        });
        timer.Peer([&] {
            std::memcpy(copy.data(), renderer->Target()->PixelBase(), copy.size() * 4);
            benchmark::DoNotOptimize(copy.data());   // the copy is kept
        });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    set_render_doc_link(previous);
    setup().manager.Flush();
}

static void BM_WarmFrameVsMemcpy(benchmark::State& state)
{
    warm_frame_vs_memcpy(state, 1);
}
BENCHMARK(BM_WarmFrameVsMemcpy)->Unit(benchmark::kMillisecond);

static void BM_WarmFrameAllCoresVsMemcpy(benchmark::State& state)
{
    warm_frame_vs_memcpy(state, cores_available());
}
BENCHMARK(BM_WarmFrameAllCoresVsMemcpy)->Unit(benchmark::kMillisecond);

namespace
{
// The key a map would file a letter glyph under: the font, the code, the raster, the
// quality and the transform.
struct LETTER_KEY {
    const void* font;
    uint16_t code;
    int32_t width, height, quality;
    double transform[16];
    bool operator==(const LETTER_KEY& other) const
    {
        return font == other.font && code == other.code && width == other.width && height == other.height &&
               quality == other.quality && std::memcmp(transform, other.transform, sizeof transform) == 0;
    }
};
struct LETTER_KEY_HASH {
    size_t operator()(const LETTER_KEY& key) const
    {
        size_t h = std::hash<const void*>()(key.font) ^ (size_t(key.code) * 0x9E3779B97F4A7C15ull);
        h ^= size_t(key.width) << 20 ^ size_t(key.height) << 40 ^ size_t(key.quality);
        for (double d : key.transform)
            h = h * 31 + std::hash<double>()(d);
        return h;
    }
};
} // namespace

static void BM_GlyphCacheHitVsUnorderedMap(benchmark::State& state)
{
    setup();
    GLYPH_MEMORY_MANAGER& manager = setup().manager;
    FONT_VALUES values;
    values.typeface = default_font_name();
    KPTR<FONT> font(cmd_font(values));
    KPTR<LOOK> look(face_look(RGBA::White));
    font->SetLook(look.get());
    // The 50 letters of the font in the cache, and a new descriptor asking for each.
    std::vector<KPTR<GLYPH_DESC>> cached, queries;
    std::unordered_map<LETTER_KEY, GLYPH_DESC*, LETTER_KEY_HASH> map;
    std::vector<LETTER_KEY> keys;
    {
        GLYPH_MANAGER_LOCK lock(&manager);
        for (uint16_t code = 0; code < 50; ++code) {
            KPTR<GLYPH_DESC> made(new PRESET_GLYPH_DESC(font->GetGlyphMemory(), raster_1080, code, nullptr));
            cached.emplace_back(manager.Share(made.get()));
            queries.emplace_back(new PRESET_GLYPH_DESC(font->GetGlyphMemory(), raster_1080, code, nullptr));
            LETTER_KEY key{font.get(), code, frame_width, frame_height, 4, {}};
            std::memcpy(key.transform, DMATRIX().m, sizeof key.transform);
            map.emplace(key, cached.back().get());
            keys.push_back(key);
        }
    }
    size_t next = 0;
    PAIR_TIMER timer;
    GLYPH_DESC* found = nullptr;
    GLYPH_DESC* mapped = nullptr;
    for (auto _ : state) {
        const size_t k = next++ % queries.size();
        timer.Ours([&] {
            GLYPH_MANAGER_LOCK lock(&manager);
            found = manager.Share(queries[k].get());
        });
        timer.Peer([&] { mapped = map.find(keys[k])->second; });
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(mapped);
        if (found != mapped)
            state.SkipWithError("the cache answered another descriptor");
    }
    timer.Report(state);
    manager.Flush();
}
BENCHMARK(BM_GlyphCacheHitVsUnorderedMap);

int main(int argc, char** argv)
{
    compose_program();
    register_class_PRESET_GLYPH_DESC();
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_FourLayersVsQPainter", "1080p, 4 semi-transparent layers / 4 QPainter::drawImage", 1.1},
            {"BM_FourLayersVsMemcpy", "1080p, 4 semi-transparent layers / memcpy of the frame", 0},
            {"BM_WarmFrameVsMemcpy", "warm 1080p frame of 50 glyphs / memcpy of the frame", 1.1},
            {"BM_FourLayersAllCoresVsQPainter", "the 4 layers on all cores / 4 QPainter::drawImage (Qt's own)", 0},
            {"BM_WarmFrameAllCoresVsMemcpy", "the warm frame of 50 glyphs on all cores / memcpy", 0},
            {"BM_GlyphCacheHitVsUnorderedMap", "glyph cache hit / std::unordered_map lookup", 0},
        });
}
