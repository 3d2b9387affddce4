// The editor plug-ins' local frames, against a memcpy of the frame and against libswscale:
//   - a cache hit: the host asks again for the still it was given (the frame copied from
//     the cache into the host's buffer), against a memcpy of the same 720 x 486 frame;
//   - a stored still decoded: the local import of a 720 x 486 still the program saved
//     (the file opened, its header read, its full picture decoded straight into the host's
//     buffer), against the memcpy;
//   - scaling the still's picture from 720 x 486 to 1920 x 1080 (a preview at a larger
//     project's size), against libswscale's bilinear scaler of the same picture on one
//     thread.
// Each side's figure is its fastest round of interleaved runs (ratio_table.h). Before the
// runs the frames are checked: the cache hit and the decoded still give the program's own
// render of the graphic to the byte, and the two scaled pictures agree within the tolerance
// stated below (the scalers place their samples differently: ours at j x Ws / Wd, swscale's
// at the pixel centres, and swscale works through its own colour conversion).
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/letter_title.h"
#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/world_coords.h"
#include "shell/graphic_file_interface.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "plugins/reader/local_frames.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace
{
constexpr int still_width = 720;
constexpr int still_height = 486;
constexpr int scaled_width = 1920;
constexpr int scaled_height = 1080;
// libswscale's bilinear scaler with its colour kept at full resolution and rounded, so that
// the pictures differ by where the samples fall and not by swscale's chroma.
constexpr int swscale_flags = SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
// The scalers' pictures agree when the mean difference is at most 4 levels a channel and at
// most 8% of the pixels differ by more than 40 levels: the letters' edges, which swscale
// samples half a source pixel from ours (at 2.67 times, more than a destination pixel).
// Colours in the wrong channels, a flipped or an empty picture exceed that many times over.
constexpr PICTURE_TOLERANCE scale_tolerance{4.0, 40, 0.08};

void start_qt()
{
    static int argc = 1;
    static char name[] = "plugin_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// The still the program saved (at 720 x 486, 4:3, or a larger raster, 16:9), its own render
// in the host's order (the bottom line first), and the host's buffer and the memcpy's two
// frames.
struct STILL {
    STILL(int frame_width, int frame_height) : width(frame_width), height(frame_height)
    {
        start_qt();
        start_command_language();
        set_glyph_manager(&manager);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        const double aspect = height == still_height ? aspect_4x3 : aspect_16x9;
        set_default_world(width, height, 480.0 * aspect, 480.0);
        const VIDEO_RASTER raster(width, height, aspect);
        set_current_raster(raster, raster.GetStandard());
        KGEN_DOC graphic;
        graphic.SetRaster(raster, 0);
        fill_letter_title(graphic, DRECT(-256, 200, 256, -200), 8, 24, 0xFF200040);
        GRAPHIC_SAVE_OPTIONS options;
        options.bitmap = 1;
        graphic.SetSaveOptions(options);
        path = (folders.Path() + QStringLiteral("/still_%1.kvo").arg(height)).toStdString();
        saved = graphic.SaveNative(QString::fromStdString(path), true, false) == 1;
        QString error;
        if (FBUF* own = graphic.RenderToFrameBuffer(raster, error, 4)) {
            expected.resize(size_t(Bytes()));
            for (int row = 0; row < height; ++row)
                std::memcpy(expected.data() + size_t(row) * width * 4, own->Row(height - 1 - row),
                            size_t(width) * 4);
        }
        host.assign(size_t(Bytes()), 0);
        source.assign(size_t(Bytes()), 0);
        copy.assign(size_t(Bytes()), 0);
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = uint8_t(i * 2654435761u >> 13);
    }
    int64_t Bytes() const { return int64_t(width) * height * 4; }
    LOCAL_FRAME_REQUEST Request()
    {
        LOCAL_FRAME_REQUEST request;
        request.file_name = path.c_str();
        request.kind = graphic_file::kind_still;
        request.has_thumbnail = true;
        request.full_width = width;
        request.full_height = height;
        request.width = width;
        request.height = height;
        request.pixels = host.data();
        request.buffer_size = host.size();
        return request;
    }
    void Memcpy() { std::memcpy(copy.data(), source.data(), source.size()); }

    int width, height;
    BENCH_FOLDERS folders;
    GLYPH_MEMORY_MANAGER manager;
    std::string path;
    bool saved = false;
    std::vector<uint8_t> expected, host, source, copy;
};
STILL& still()
{
    static STILL instance(still_width, still_height);
    return instance;
}
STILL& large_still()
{
    static STILL instance(scaled_width, scaled_height);
    return instance;
}

bool host_is_expected(benchmark::State& state, const char* what)
{
    STILL& s = still();
    if (s.expected.empty() || s.host != s.expected) {
        state.SkipWithError((std::string(what) + ": the frame is not the program's render").c_str());
        return false;
    }
    return true;
}

void BM_CacheHitVsMemcpy(benchmark::State& state)
{
    STILL& s = still();
    FRAME_CACHE cache;
    if (!s.saved || s.expected.empty() ||
        !frame_cache_store(cache, s.path.c_str(), still_width, still_height, graphic_file::kind_still, 0, 1,
                           s.expected.data())) {
        state.SkipWithError("the still could not be saved or cached");
        return;
    }
    // Another position of the still: a hit.
    LOCAL_FRAME_REQUEST request = s.Request();
    request.position = 12;
    std::fill(s.host.begin(), s.host.end(), 0);
    if (import_frame_locally(request, cache) != GRAPHIC_READ_RESULT::ok || !host_is_expected(state, "cache hit")) {
        frame_cache_free(cache);
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { import_frame_locally(request, cache); });
        timer.Peer([&] { s.Memcpy(); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    frame_cache_free(cache);
}
BENCHMARK(BM_CacheHitVsMemcpy)->Unit(benchmark::kMicrosecond);

void BM_StoredStillVsMemcpy(benchmark::State& state)
{
    STILL& s = still();
    const FRAME_CACHE empty;
    LOCAL_FRAME_REQUEST request = s.Request();
    std::fill(s.host.begin(), s.host.end(), 0);
    if (!s.saved || import_frame_locally(request, empty) != GRAPHIC_READ_RESULT::ok ||
        !host_is_expected(state, "stored still")) {
        if (!state.error_occurred())
            state.SkipWithError("the still was not imported locally");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { import_frame_locally(request, empty); });
        timer.Peer([&] { s.Memcpy(); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_StoredStillVsMemcpy)->Unit(benchmark::kMicrosecond);

void BM_ScaleVsSwscale(benchmark::State& state)
{
    STILL& s = still();
    if (s.expected.empty()) {
        state.SkipWithError("the still was not rendered");
        return;
    }
    const uint8_t* picture = s.expected.data();
    std::vector<uint8_t> ours(size_t(scaled_width) * scaled_height * 4), theirs(ours.size());
    SwsContext* context = sws_getContext(still_width, still_height, AV_PIX_FMT_BGRA, scaled_width, scaled_height,
                                         AV_PIX_FMT_BGRA, swscale_flags, nullptr, nullptr, nullptr);
    if (!context) {
        state.SkipWithError("libswscale gave no scaler");
        return;
    }
    const uint8_t* source_planes[4] = {picture, nullptr, nullptr, nullptr};
    const int source_strides[4] = {still_width * 4, 0, 0, 0};
    uint8_t* target_planes[4] = {theirs.data(), nullptr, nullptr, nullptr};
    const int target_strides[4] = {scaled_width * 4, 0, 0, 0};
    const auto peer = [&] {
        sws_scale(context, source_planes, source_strides, 0, still_height, target_planes, target_strides);
    };
    const auto scale = [&] {
        scale_picture(picture, still_width, still_height, ours.data(), scaled_width, scaled_height, 0);
    };
    scale();
    peer();
    const PICTURE_DIFFERENCE difference =
        compare_pictures(reinterpret_cast<const uint32_t*>(ours.data()), scaled_width,
                         reinterpret_cast<const uint32_t*>(theirs.data()), scaled_width, scaled_width, scaled_height,
                         scale_tolerance.levels);
    if (!difference.Within(scale_tolerance)) {
        state.SkipWithError(("the scaled pictures differ: " + difference.Describe(scale_tolerance)).c_str());
        sws_freeContext(context);
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours(scale);
        timer.Peer(peer);
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    state.counters["mean_levels"] = difference.mean_levels;
    sws_freeContext(context);
}
BENCHMARK(BM_ScaleVsSwscale)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_CacheHitVsMemcpy", "plug-in cache hit of a 720x486 still / memcpy of the frame", 1.1},
            {"BM_StoredStillVsMemcpy", "plug-in 720x486 still decoded from its file / memcpy of the frame", 2.0},
            {"BM_ScaleVsSwscale", "plug-in scaling 720x486 to 1920x1080 / libswscale bilinear", 1.5},
            {"BM_EffectExecuteVsMemcpy", "effect plug-in execute of a warm 720x486 still into the host's buffer / memcpy of the frame",
             6.0},
            {"BM_EffectExecute1080VsMemcpy",
             "effect plug-in execute of a warm 1920x1080 still into the host's buffer / memcpy of the frame", 6.0},
        });
}

// ---- The effect plug-in's execute path (added with the effect plug-in) ----
// An execute of the effect export into the host's buffer for a warm still (the frame cache
// already holds it: the first execute decoded it from the file and unpremultiplied it, as
// the effect hands frames to its editor; the timed ones ask for it at another position),
// against the memcpy of the same frame, at 720 x 486 and at 1920 x 1080. The frame is
// checked first and again after the runs: the program's render of the graphic,
// unpremultiplied.
#include "plugins/host/plugin_host.h"

namespace
{
void effect_execute_vs_memcpy(benchmark::State& state, STILL& s)
{
    plugin_host::EFFECT_HOST host;
    std::string error;
    if (!s.saved || s.expected.empty() || !host.Load(VELLASTRO_EFFECT, &error)) {
        state.SkipWithError(("the still or the effect plug-in is missing: " + error).c_str());
        return;
    }
    void* instance = nullptr;
    if (host.Open(s.path, &instance) != 1 || !instance) {
        state.SkipWithError("the effect was not opened");
        return;
    }
    using execute_fn = int32_t (*)(void*, int32_t, uint8_t*);
    const auto execute = reinterpret_cast<execute_fn>(host.Library().Symbol("AVFILE_ExecuteEffectVideo", nullptr));
    std::vector<uint8_t> params = host.MakeParams(s.path, s.width, s.height);
    std::vector<uint8_t> buffer(size_t(s.Bytes()), 0);
    host_records::set_ptr(params.data(), host_records::effect_params::buffer, buffer.data());
    host_records::set_i32(params.data(), host_records::effect_params::buffer_size, int32_t(buffer.size()));
    std::vector<uint8_t> straight = s.expected;
    unpremultiply_frame(straight.data(), s.width, s.height);
    if (!execute || execute(instance, 1, params.data()) != 1 || buffer != straight) {
        state.SkipWithError("the effect's frame is not the program's render, unpremultiplied");
        host.Close(instance, params);
        return;
    }
    // The timed executes: the same still at another position, from a cleared buffer.
    host_records::set_i32(params.data(), host_records::effect_params::position, 12);
    std::fill(buffer.begin(), buffer.end(), 0);
    if (execute(instance, 1, params.data()) != 1 || buffer != straight) {
        state.SkipWithError("the warm still's frame is not the program's render, unpremultiplied");
        host.Close(instance, params);
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { execute(instance, 1, params.data()); });
        timer.Peer([&] { s.Memcpy(); });
        benchmark::ClobberMemory();
    }
    if (buffer != straight)
        state.SkipWithError("the timed executes left another frame");
    else
        timer.Report(state);
    host.Close(instance, params);
}

void BM_EffectExecuteVsMemcpy(benchmark::State& state)
{
    effect_execute_vs_memcpy(state, still());
}
BENCHMARK(BM_EffectExecuteVsMemcpy)->Unit(benchmark::kMicrosecond);

void BM_EffectExecute1080VsMemcpy(benchmark::State& state)
{
    effect_execute_vs_memcpy(state, large_still());
}
BENCHMARK(BM_EffectExecute1080VsMemcpy)->Unit(benchmark::kMicrosecond);
} // namespace
