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
// Two peers: a memcpy of the frame between buffers in use (the goal as set), and the floor
// of handing the frame over through the block at all: the plug-in's object mapped afresh,
// the frame copied in and the view let go. Every request comes in a new mapping, and the
// first write to each page of a new view is what a frame's hand-over costs most (many times
// the copy itself on a virtual machine): no server of this protocol does less than that.
//
// The request names the graphic's saved file: the server reads it once into its hidden
// graphic and, while the file and the graphic stay as they are, renders it again from the
// picture it keeps.
//
// Before the runs the frame the server wrote is compared with the program's own render of
// the graphic at that raster: they must be equal to the byte.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/letter_title.h"
#include "bench/ratio_table.h"

#include "automation/plugin_server.h"
#include "core/world_coords.h"
#include "effects/effect_documents.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "model/renderer_link.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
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
        const double aspect = Aspect();
        Activate();
        m_graphic.SetRaster(VIDEO_RASTER(width, height, aspect), 0);
        m_preview.SetRaster(VIDEO_RASTER(width, height, aspect), 0);
        fill_letter_title(m_graphic, DRECT(-0.4 * 480.0 * aspect, 200, 0.4 * 480.0 * aspect, -200), 8, 24, 0xFF200040);
        g_graphic = &m_preview;
        // The plug-in names the graphic's file, as a host's clip does.
        static int serial = 0;
        m_path = setup().folders.Path() + QStringLiteral("/still_%1_%2.kvo").arg(height).arg(++serial);
        m_saved = m_graphic.SaveNative(m_path, true, false) == 1;

        const std::string tail = "-bench-" + std::to_string(getpid()) + "-" + std::to_string(height);
        m_names = {std::string("/") + memory_name + tail, std::string("/") + event_name + tail,
                   std::string("/") + initialized_event_name + tail};
        PLUGIN_SERVER_HOOKS hooks;
        hooks.preview_graphic = [this] { return &m_preview; };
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
    // The screen of the standard of that size: 4:3 for 486 lines, 16:9 for 1080.
    double Aspect() const { return m_height == 486 ? aspect_4x3 : aspect_16x9; }
    // The program runs at this raster.
    void Activate()
    {
        set_default_world(m_width, m_height, 480.0 * Aspect(), 480.0);
        const VIDEO_RASTER raster(m_width, m_height, Aspect());
        set_current_raster(raster, raster.GetStandard());
        set_world_aspect(Aspect());
    }
    uint32_t Bytes() const { return uint32_t(m_width) * uint32_t(m_height) * 4; }

    // The plug-in's side: a new mapping with the request in it, every page touched.
    bool Write()
    {
        m_plug_in.Close();
        if (!m_saved)
            return false;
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
        const QByteArray name = m_path.toLocal8Bit();
        uint8_t* record = b + record_at;
        write_u32(record, record_size_at, record_head_size + 260);
        write_u32(record, record_head_size_at, record_head_size);
        write_u32(record, record_name_offset_at, record_head_size);
        write_u32(record, record_name_size_at, 260);
        std::memcpy(record + record_head_size, name.constData(), size_t(std::min<qsizetype>(name.size(), 259)));
        m_plug_in.Unlock();
        return true;
    }
    bool Serve() { return m_server->HandleRequest(request_execute, 0) == 1; }
    const uint8_t* Frame() { return m_plug_in.Data() + usual_frame_offset; }
    int32_t Status() { return read_i32(m_plug_in.Data(), status_at); }
    bool Saved() const { return m_saved; }
    std::string ErrorText()
    {
        return m_plug_in.IsOpen() ? std::string(reinterpret_cast<const char*>(m_plug_in.Data() + error_text_at))
                                  : std::string("no request");
    }
    // The frame the server wrote against the program's own render at the raster.
    bool SameAsOwnRender()
    {
        QString error;
        const FBUF* own = m_graphic.RenderToFrameBuffer(render_current_raster(), error, 4);
        if (!own || own->Width() != m_width || own->Height() != m_height)
            return false;
        return std::memcmp(Frame(), own->Row(m_height - 1), Bytes()) == 0;
    }
    // The floor of handing a frame over through the block: the plug-in's object mapped
    // afresh, the frame copied in, the view let go, as any server of this protocol must.
    void CopyFrameThroughBlock()
    {
        const int fd = shm_open(m_names.memory.c_str(), O_RDWR, 0);
        if (fd < 0)
            return;
        const size_t size = usual_frame_offset + Bytes() + lock_area_size;
        void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view != MAP_FAILED) {
#ifdef MADV_POPULATE_WRITE
            madvise(view, size, MADV_POPULATE_WRITE);
#endif
            std::memcpy(static_cast<uint8_t*>(view) + usual_frame_offset, m_copy.data(), m_copy.size());
            munmap(view, size);
        }
        ::close(fd);
    }
    void CopyFrame()
    {
        std::memcpy(m_copy.data(), Frame(), m_copy.size());
        benchmark::DoNotOptimize(m_copy.data());
    }

private:
    int m_width, m_height;
    KGEN_DOC m_graphic;
    KGEN_DOC m_preview;   // what the preview window shows meanwhile: another graphic
    QString m_path;
    bool m_saved = false;
    PLUGIN_SERVER_NAMES m_names;
    std::unique_ptr<PLUGIN_SERVER> m_server;
    SHARED_REQUEST m_plug_in;
    std::vector<uint8_t> m_copy;
};

// One side a raster, kept for the run: its graphic is saved once.
EXECUTE& execute_at(int height)
{
    if (height == 486) {
        static EXECUTE standard(720, 486);
        return standard;
    }
    static EXECUTE high(1920, 1080);
    return high;
}

// The peer: a memcpy of the frame between buffers in use, or the floor of handing it over
// through a fresh view of the block.
void execute_vs(benchmark::State& state, int height, bool through_block)
{
    EXECUTE& execute = execute_at(height);
    execute.Activate();
    // Warm: the graphic drawn once, its glyphs cached; then the frame is checked.
    if (!execute.Saved()) {
        state.SkipWithError("the graphic could not be saved");
        return;
    }
    if (!execute.Write() || !execute.Serve() || !execute.Write() || !execute.Serve() ||
        execute.Status() != status_done) {
        state.SkipWithError(("the execute failed: " + execute.ErrorText()).c_str());
        return;
    }
    if (!execute.SameAsOwnRender()) {
        state.SkipWithError("the frame differs from the program's own render");
        return;
    }
    execute.CopyFrame();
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
        if (through_block)
            timer.Peer([&] { execute.CopyFrameThroughBlock(); });
        else
            timer.Peer([&] { execute.CopyFrame(); });
        benchmark::ClobberMemory();
    }
    if (execute.Status() != status_done)
        state.SkipWithError("an execute failed during the runs");
    timer.Report(state);
}

void BM_ExecuteStill486VsMemcpy(benchmark::State& state)
{
    execute_vs(state, 486, false);
}
BENCHMARK(BM_ExecuteStill486VsMemcpy)->Unit(benchmark::kMillisecond);

void BM_ExecuteStill1080VsMemcpy(benchmark::State& state)
{
    execute_vs(state, 1080, false);
}
BENCHMARK(BM_ExecuteStill1080VsMemcpy)->Unit(benchmark::kMillisecond);

void BM_ExecuteStill486VsCopyThroughBlock(benchmark::State& state)
{
    execute_vs(state, 486, true);
}
BENCHMARK(BM_ExecuteStill486VsCopyThroughBlock)->Unit(benchmark::kMillisecond);

void BM_ExecuteStill1080VsCopyThroughBlock(benchmark::State& state)
{
    execute_vs(state, 1080, true);
}
BENCHMARK(BM_ExecuteStill1080VsCopyThroughBlock)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(
        argc, argv,
        {
            {"BM_ExecuteStill486VsMemcpy", "execute of a warm 720x486 still / memcpy of the frame", 4.0},
            {"BM_ExecuteStill1080VsMemcpy", "execute of a warm 1920x1080 still / memcpy of the frame", 4.0},
            {"BM_ExecuteStill486VsCopyThroughBlock", "execute of a warm 720x486 still / the frame through the block",
             4.0},
            {"BM_ExecuteStill1080VsCopyThroughBlock",
             "execute of a warm 1920x1080 still / the frame through the block", 4.0},
        });
}
