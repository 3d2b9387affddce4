// A roll saved as a picture, with the ratios in a table at the end:
// - a roll ten screens deep (720 x 486, rows of Liberation Sans down the whole depth) saved
//   as a Targa picture into memory, from the graphic itself, every page rendered, made
//   straight and written, against rendering the same ten pages alone with RenderPage
//   (goal: at most 1.2 times, that is per page at most 1.2 times RenderPage);
// - rolls of 3, 10 and 30 screens of the same rows saved the same way, by turns in every
//   round after a save of each to warm up: each one's time per screen, the slowest of the
//   three against the fastest (goal: at most 1.3 times), so that a deeper roll costs no more
//   a screen.
// Before timing, each saved picture is checked to be the pages RenderPage draws, made
// straight and stacked, byte for byte. Both sides run by turns in every iteration on the
// same glyph cache; ratio_table.h prints the goals.
// For scale, the same save into the same memory through the file interface alone, as a
// file on disk takes the rows: each row made in a one-row line and written from there.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"

#include "core/kobj.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/byte_file.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <QString>
#include <benchmark/benchmark.h>
#include <memory>

namespace
{
constexpr int screens = 10;

// The language, the world of 720 x 486 and a glyph cache, for the program's lifetime.
struct WORLD {
    WORLD()
    {
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
        set_glyph_manager(&manager);
    }
    ~WORLD()
    {
        KOBJ::FreeTempList();
        manager.Flush();
        set_glyph_manager(nullptr);
    }
    BENCH_FOLDERS folders;
    GLYPH_MEMORY_MANAGER manager;
};
WORLD& world()
{
    static WORLD instance;
    return instance;
}

// A roll of rows of credits, the given number of screens deep: ten rows a screen, the text
// ending a little above the bottom of its last screen.
struct ROLL_TITLE {
    explicit ROLL_TITLE(int depth) : depth(depth)
    {
        world();
        document = std::make_unique<KGEN_DOC>();
        document->GetRoot();
        FONT_VALUES values;
        values.typeface = QStringLiteral("Liberation Sans");
        values.size = 40.0;
        KPTR<FONT> font(new FONT(values));
        // A white face (the face's own default).
        KPTR<LOOK> look(new LOOK());
        KPTR<FACE> face(new FACE());
        look->InsertAt(face.get(), 0);
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.wordwrap = 0;
        KPTR<FBOX> box(new FBOX(DRECT(-300, 230, 300, -230)));
        field = new FIELD(box.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0,
                          0, QString());
        document->GetRoot()->AttachLastChild(field);
        QString text;
        for (int row = 0; row < depth * 10; ++row)
            text += QStringLiteral("Executive producer %1: Jane Q. Example\n").arg(row + 1);
        field->SetText(text, false, false, false);
        field->LayoutIfNeeded();
        document->SetGraphicType(graphic_roll);
        const double bottom = document->GetScrollExtent().bottom;
        field->Translate(0.0, 240.0 - depth * 480.0 + 0.1 - bottom, 0.0, 1);
        document->UpdateLayoutIfNeeded();
        pages = document->CountPages();
    }
    ~ROLL_TITLE()
    {
        document.reset();
        KOBJ::FreeTempList();
    }

    int depth;
    std::unique_ptr<KGEN_DOC> document;
    FIELD* field = nullptr;
    int pages = 0;
};
ROLL_TITLE& setup()
{
    static ROLL_TITLE instance(screens);
    return instance;
}

// A memory file that the picture writers see only as a file: the rows go in through Write.
class PLAIN_FILE : public BYTE_FILE {
public:
    explicit PLAIN_FILE(MEMORY_FILE& memory) : m_memory(memory) {}
    int64_t Read(void* buffer, int64_t count) override { return m_memory.Read(buffer, count); }
    void Write(const void* buffer, int64_t count) override { m_memory.Write(buffer, count); }
    int64_t Seek(int64_t position) override { return m_memory.Seek(position); }
    int64_t Position() const override { return m_memory.Position(); }
    int64_t Length() const override { return m_memory.Length(); }
    void SetLength(int64_t length) override { m_memory.SetLength(length); }
    bool IsMemoryFile() const override { return true; }

private:
    MEMORY_FILE& m_memory;
};

// The saved Targa picture holds, after its 18-byte header, the pages RenderPage draws,
// made straight, one below another and cut to the picture's height.
bool saved_picture_is_the_pages(ROLL_TITLE& s, QString& why)
{
    MEMORY_FILE file(1 << 20);
    if (!s.document->SaveTga(file, true)) {
        why = QStringLiteral("the roll was not saved");
        return false;
    }
    const int width = 720;
    const int64_t row_bytes = int64_t(width) * 4;
    const int64_t pixel_bytes = file.Length() - 18;
    if (pixel_bytes <= 0 || pixel_bytes % row_bytes != 0) {
        why = QStringLiteral("the picture is not whole rows");
        return false;
    }
    const int64_t rows = pixel_bytes / row_bytes;
    if (rows <= int64_t(s.depth - 1) * 486 || rows > int64_t(s.depth) * 486) {
        why = QStringLiteral("the picture is %1 rows high, not %2 pages").arg(rows).arg(s.depth);
        return false;
    }
    const uint8_t* saved = file.Data() + 18;
    int64_t row = 0;
    for (int page = 0; page < s.depth && row < rows; ++page) {
        FBUF straight(*s.document->RenderPage(page, KGEN_RENDERER::mode_all, 4));
        straight.Unpremultiply();
        if (straight.Width() != width) {
            why = QStringLiteral("page %1 is not 720 pixels wide").arg(page);
            return false;
        }
        for (int y = 0; y < straight.Height() && row < rows; ++y, ++row)
            if (std::memcmp(saved + row * row_bytes, straight.Row(y), size_t(row_bytes)) != 0) {
                why = QStringLiteral("row %1 of the picture differs from page %2").arg(row).arg(page);
                return false;
            }
    }
    KOBJ::FreeTempList();
    return row == rows;
}

// The roll saved as Targa into the memory file, directly or through the file interface
// alone, against its pages rendered.
void roll_saved_vs_pages_rendered(benchmark::State& state, bool through_the_interface)
{
    ROLL_TITLE& s = setup();
    if (s.pages != screens) {
        state.SkipWithError("the roll is not ten screens deep");
        return;
    }
    QString why;
    if (!saved_picture_is_the_pages(s, why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    PAIR_TIMER timer;
    int64_t bytes = 0;
    // The picture goes into memory the process already has, as the pages of the other
    // side go into frame buffers: what is timed is the saving, not the system's supply
    // of fresh pages. The file is emptied before each save; it keeps its buffer.
    MEMORY_FILE memory(16 << 20);
    PLAIN_FILE plain(memory);
    BYTE_FILE& file = through_the_interface ? static_cast<BYTE_FILE&>(plain) : memory;
    if (!s.document->SaveTga(file, true)) {
        state.SkipWithError("the roll was not saved");
        return;
    }
    if (through_the_interface) {
        // The same bytes either way.
        MEMORY_FILE direct(1 << 20);
        if (!s.document->SaveTga(direct, true) || direct.Length() != memory.Length() ||
            std::memcmp(direct.Data(), memory.Data(), size_t(direct.Length())) != 0) {
            state.SkipWithError("the picture saved through the file interface differs");
            return;
        }
        KOBJ::FreeTempList();
    }
    for (auto _ : state) {
        timer.Ours([&] {
            memory.SetLength(0);
            memory.Seek(0);
            if (!s.document->SaveTga(file, true))
                state.SkipWithError("the roll was not saved");
            bytes = memory.Length();
            KOBJ::FreeTempList();
        });
        timer.Peer([&] {
            for (int page = 0; page < screens; ++page) {
                FBUF* picture = s.document->RenderPage(page, KGEN_RENDERER::mode_all, 4);
                benchmark::DoNotOptimize(picture);
            }
            KOBJ::FreeTempList();
        });
    }
    benchmark::DoNotOptimize(bytes);
    timer.Report(state);
    state.counters["pages"] = screens;
}

void BM_RollSavedAsTargaVsItsPagesRendered(benchmark::State& state)
{
    roll_saved_vs_pages_rendered(state, false);
}
BENCHMARK(BM_RollSavedAsTargaVsItsPagesRendered)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_RollSavedThroughTheFileInterfaceVsItsPagesRendered(benchmark::State& state)
{
    roll_saved_vs_pages_rendered(state, true);
}
BENCHMARK(BM_RollSavedThroughTheFileInterfaceVsItsPagesRendered)->Unit(benchmark::kMillisecond)->Iterations(8);
// Rolls of 3, 10 and 30 screens saved by turns in every round, each into a memory file of its
// own that keeps its buffer, after one save of each to warm up (glyphs cached, the file's
// buffer grown): the fastest save of each over the rounds, divided by its screens. The
// benchmark reports the slowest of the three figures a screen as ours and the fastest as the
// peer's, so that the ratio says how much more a screen of the costliest depth takes.
void BM_RollSavedAsTargaPerScreenAtThreeDepths(benchmark::State& state)
{
    static ROLL_TITLE shallow(3), deep(30);
    ROLL_TITLE* titles[] = {&shallow, &setup(), &deep};
    MEMORY_FILE files[3];
    for (int k = 0; k < 3; ++k) {
        ROLL_TITLE& title = *titles[k];
        if (title.pages != title.depth) {
            state.SkipWithError(QStringLiteral("the roll is not %1 screens deep").arg(title.depth).toStdString().c_str());
            return;
        }
        QString why;
        if (!saved_picture_is_the_pages(title, why)) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        if (!title.document->SaveTga(files[k], true)) {
            state.SkipWithError("a roll was not saved");
            return;
        }
        KOBJ::FreeTempList();
    }
    using CLOCK = std::chrono::steady_clock;
    double best[3] = {1e300, 1e300, 1e300};
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            files[k].SetLength(0);
            files[k].Seek(0);
            const auto start = CLOCK::now();
            const bool saved = titles[k]->document->SaveTga(files[k], true);
            const double us = std::chrono::duration<double, std::micro>(CLOCK::now() - start).count();
            KOBJ::FreeTempList();
            if (!saved) {
                state.SkipWithError("a roll was not saved");
                return;
            }
            best[k] = std::min(best[k], us / titles[k]->depth);
        }
    }
    state.counters["us_a_screen_3"] = best[0];
    state.counters["us_a_screen_10"] = best[1];
    state.counters["us_a_screen_30"] = best[2];
    state.counters["ours_us"] = *std::max_element(best, best + 3);
    state.counters["peer_us"] = *std::min_element(best, best + 3);
    state.counters["ratio"] = state.counters["ours_us"] / state.counters["peer_us"];
}
BENCHMARK(BM_RollSavedAsTargaPerScreenAtThreeDepths)->Unit(benchmark::kMillisecond)->Iterations(12);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {{"BM_RollSavedAsTargaVsItsPagesRendered/iterations:8",
                                  "10-screen roll saved as Targa vs its pages rendered (per page)", 1.2},
                                 {"BM_RollSavedAsTargaPerScreenAtThreeDepths/iterations:12",
                                  "Targa roll a screen, slowest / fastest of 3, 10, 30 screens", 1.3},
                                 {"BM_RollSavedThroughTheFileInterfaceVsItsPagesRendered/iterations:8",
                                  "the same save through the file interface alone, for scale", 0.0}});
}
