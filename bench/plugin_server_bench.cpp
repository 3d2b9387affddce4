// The request server's side of an execute: a plug-in in the same process writes an execute
// request for a still that the program has drawn before (its glyphs cached) into a fresh
// shared block, and the server takes it, renders the frame at the host's raster and writes
// it into the frame area, against a memcpy of the same frame, at 720 x 486 and 1920 x 1080.
// What is timed on our side is HandleRequest alone: opening the block, the lock, the checks
// and the copy of the request, the raster, the graphic, the render and the frame's write,
// the close. The plug-in's side (making the mapping and writing the request) is not timed;
// it touches every page of the mapping first, as a plug-in that copies a host frame in does,
// so both sides write into memory that exists.
//
// Before the runs the frame the server wrote is compared with the program's own render of
// the graphic at that raster: they must be equal to the byte.
#include "bench/bench_folders.h"
#include "bench/letter_title.h"
#include "bench/ratio_table.h"

#include "automation/plugin_server.h"
#include "core/world_coords.h"
#include "effects/effect_documents.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "render/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "render/renderer_link.h"
#include "video/video_raster.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace plugin_block;

namespace
{

void start_qt()
{
    static int argc = 1;
    static char name[] = "plugin_server_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

KGEN_DOC* g_graphic = nullptr;

struct SETUP {
    SETUP()
    {
        start_qt();
        start_command_language();
        set_glyph_manager(&manager);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        set_effect_document_hooks({[] { return g_graphic; }, [] { return g_graphic; }});
    }
    BENCH_FOLDERS folders;
    GLYPH_MEMORY_MANAGER manager;
};
SETUP& setup()
{
    static SETUP instance;
    return instance;
}

class EXECUTE {
public:
    EXECUTE(int width, int height) : m_width(width), m_height(height)
    {
        setup();
        set_default_world(width, height, 480.0 * width / height, 480.0);
        fill_letter_title(m_graphic, DRECT(-0.4 * 480.0 * width / height, 200, 0.4 * 480.0 * width / height, -200), 8,
                          24, 0xFF200040);
        g_graphic = &m_graphic;
        const std::string tail = "-bench-" + std::to_string(getpid());
        m_names = {std::string("/") + memory_name + tail, std::string("/") + event_name + tail,
                   std::string("/") + initialized_event_name + tail};
        PLUGIN_SERVER_HOOKS hooks;
        hooks.preview_graphic = [this] { return &m_graphic; };
        m_server = std::make_unique<PLUGIN_SERVER>(hooks, m_names);
        m_server->SetReady(true);
        m_copy.resize(size_t(Bytes()));
    }
    ~EXECUTE()
    {
        m_plug_in.Close();
        m_server.reset();
        g_graphic = nullptr;
    }
    uint32_t Bytes() const { return uint32_t(m_width) * uint32_t(m_height) * 4; }

    // The plug-in's side: a new mapping with the request in it, every page touched.
    bool Write()
    {
        m_plug_in.Close();
        const uint32_t size = usual_frame_offset + Bytes() + lock_area_size;
        if (!m_plug_in.Create(m_names.memory, size, nullptr))
            return false;
        uint8_t* b = m_plug_in.Data();
        std::memset(b + usual_frame_offset, 0, Bytes());
        write_u32(b, version_at, 3);
        write_u32(b, frame_offset_at, usual_frame_offset);
        write_u32(b, frame_size_at, Bytes());
        write_u32(b, width_at, uint32_t(m_width));
        write_u32(b, height_at, uint32_t(m_height));
        write_u32(b, flags_at, flag_premultiplied);
        write_u32(b, status_at, uint32_t(status_written));
        b[target_graphic_at] = 5;   // the graphic shown in the preview
        m_plug_in.Unlock();
        return true;
    }
    bool Serve() { return m_server->HandleRequest(request_execute, 0) == 1; }
    const uint8_t* Frame() { return m_plug_in.Data() + usual_frame_offset; }
    int32_t Status() { return read_i32(m_plug_in.Data(), status_at); }
    // The frame the server wrote against the program's own render at the raster.
    bool SameAsOwnRender()
    {
        QString error;
        const FBUF* own = m_graphic.RenderToFrameBuffer(current_raster(), error, 4);
        if (!own || own->Width() != m_width || own->Height() != m_height)
            return false;
        return std::memcmp(Frame(), own->Row(m_height - 1), Bytes()) == 0;
    }
    void CopyFrame()
    {
        std::memcpy(m_copy.data(), Frame(), m_copy.size());
        benchmark::DoNotOptimize(m_copy.data());
    }

private:
    int m_width, m_height;
    KGEN_DOC m_graphic;
    PLUGIN_SERVER_NAMES m_names;
    std::unique_ptr<PLUGIN_SERVER> m_server;
    SHARED_REQUEST m_plug_in;
    std::vector<uint8_t> m_copy;
};

void execute_vs_memcpy(benchmark::State& state, int width, int height)
{
    EXECUTE execute(width, height);
    // Warm: the graphic drawn once, its glyphs cached; then the frame is checked.
    if (!execute.Write() || !execute.Serve() || !execute.Write() || !execute.Serve() ||
        execute.Status() != status_done) {
        state.SkipWithError("the execute failed");
        return;
    }
    if (!execute.SameAsOwnRender()) {
        state.SkipWithError("the frame differs from the program's own render");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        state.PauseTiming();
        const bool written = execute.Write();
        state.ResumeTiming();
        if (!written) {
            state.SkipWithError("the request could not be written");
            return;
        }
        timer.Ours([&] { benchmark::DoNotOptimize(execute.Serve()); });
        timer.Peer([&] { execute.CopyFrame(); });
        benchmark::ClobberMemory();
    }
    if (execute.Status() != status_done)
        state.SkipWithError("an execute failed during the runs");
    timer.Report(state);
}

void BM_ExecuteStill486VsMemcpy(benchmark::State& state)
{
    execute_vs_memcpy(state, 720, 486);
}
BENCHMARK(BM_ExecuteStill486VsMemcpy)->Unit(benchmark::kMillisecond);

void BM_ExecuteStill1080VsMemcpy(benchmark::State& state)
{
    execute_vs_memcpy(state, 1920, 1080);
}
BENCHMARK(BM_ExecuteStill1080VsMemcpy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_ExecuteStill486VsMemcpy", "execute of a warm 720x486 still / memcpy of the frame",
                                     4.0},
                                    {"BM_ExecuteStill1080VsMemcpy",
                                     "execute of a warm 1920x1080 still / memcpy of the frame", 4.0},
                                });
}
