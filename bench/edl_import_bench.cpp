// `readedl` of a long list against a short one: the reader is linear, and the commands it
// runs for each event (a cut, a clear or a dissolve inserted at the cursor, the cursor
// moved down) must not grow with the events before them. A list of 40,000 lines is read
// against one of 5,000 lines read eight times (the same number of events), each into a
// sequence of its own: at most 1.5 times.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"
#include "effects/edl_import.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/seq_doc.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace
{
KGEN_DOC* g_preview = nullptr;
KGEN_DOC* g_program = nullptr;
SEQ_DOC* g_sequence = nullptr;

// A list of cuts to graphics (an event of two lines: the event and its clip), cuts to tape
// that clear, and dissolves from black to a graphic (three lines), numbered 001 to 999
// over and over.
QByteArray edl_text(int lines)
{
    QByteArray text = "TITLE: LONG LIST\r\nFCM: NON-DROP FRAME\r\n";
    int number = 0;
    int written = 2;
    for (int block = 0; written < lines; ++block) {
        const auto event = [&] { return QByteArray::number(number++ % 999 + 1).rightJustified(3, '0'); };
        const QByteArray tc = QByteArray("00:00:00:00 00:00:02:00 01:00:00:00 01:00:02:00");
        switch (block % 3) {
        case 0:
            text += event() + "  KV1      V     C        " + tc + "\r\n";
            text += "CLIP: graphic" + QByteArray::number(block) + ".kvo\r\n";
            written += 2;
            break;
        case 1:
            text += event() + "  VTR1     V     C        " + tc + "\r\n";
            written += 1;
            break;
        default: {
            const QByteArray same = event();
            text += same + "  BL       V     C        " + tc + "\r\n";
            text += same + "  KV1      V     D    030 " + tc + "\r\n";
            text += "CLIP: fade" + QByteArray::number(block) + ".kvo\r\n";
            written += 3;
        }
        }
    }
    return text;
}

struct WORLD {
    WORLD()
    {
        // The program's folders of the run's own: nothing of the user's settings is read.
        folders = std::make_unique<BENCH_FOLDERS>();
        reset_video_world();
        set_current_raster(VIDEO_RASTER(vs_ntsc), vs_ntsc);
        set_world_height(480.0);
        start_command_language();
        set_glyph_manager(&manager);
        preview = std::make_unique<KGEN_DOC>();
        program = std::make_unique<KGEN_DOC>();
        preview->GetRoot();
        program->GetRoot();
        g_preview = preview.get();
        g_program = program.get();
        set_effect_document_hooks({[] { return g_preview; }, [] { return g_program; }});
        set_seq_doc_source([](bool) { return g_sequence; });
        set_current_sequence_source([]() -> EFFECT_SEQUENCE* { return g_sequence; });
        set_sequence_output(&output);
        for (const int lines : {5000, 40000}) {
            const QString path = folder.path() + QStringLiteral("/list%1.edl").arg(lines);
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(edl_text(lines));
            (lines == 5000 ? short_list : long_list) = path;
        }
    }
    std::unique_ptr<BENCH_FOLDERS> folders;
    GLYPH_MEMORY_MANAGER manager;
    std::unique_ptr<KGEN_DOC> preview, program;
    SEQUENCE_OUTPUT output;
    QTemporaryDir folder;
    QString short_list, long_list;
};

WORLD& world()
{
    static WORLD made;
    return made;
}

// Imports the list into a new sequence, which is handed back (its end is not timed).
std::unique_ptr<SEQ_DOC> import(const QString& path)
{
    auto sequence = std::make_unique<SEQ_DOC>();
    g_sequence = sequence.get();
    call_routine_as_command(EXEC_RUN, cmd_readedl, {K_ARG(path), K_ARG(QString())});
    g_sequence = nullptr;
    return sequence;
}
} // namespace

static void BM_ReadEdl40000LinesVs8Times5000(benchmark::State& state)
{
    WORLD& w = world();
    PAIR_TIMER timer;
    for (auto _ : state) {
        std::vector<std::unique_ptr<SEQ_DOC>> done;
        int32_t short_events = 0;
        int32_t long_events = 0;
        timer.Ours([&] { done.push_back(import(w.long_list)); });
        long_events = done.back()->GetEventCount();
        timer.Peer([&] {
            for (int round = 0; round < 8; ++round)
                done.push_back(import(w.short_list));
        });
        short_events = done.back()->GetEventCount();
        state.PauseTiming();
        done.clear();
        state.ResumeTiming();
        // The lists hold the same events per line: eight short ones make as many as the long.
        if (short_events < 1000 || long_events < 8 * short_events - 16 || long_events > 8 * short_events + 16) {
            state.SkipWithError("the lists did not give the events they hold");
            break;
        }
        state.counters["events_long"] = long_events;
    }
    timer.Report(state);
}
BENCHMARK(BM_ReadEdl40000LinesVs8Times5000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_ReadEdl40000LinesVs8Times5000/iterations:3",
                                     "readedl of 40,000 lines / 5,000 lines eight times", 1.5},
                                });
}
