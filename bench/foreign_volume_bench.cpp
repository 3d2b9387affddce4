// The foreign disks' import: the catalogue of a 2,000-message disk image (the directory
// walk, the folders' name records, the maps by group and number) against pread of the very
// blocks the walk reads, one 1 KB block a call (goal: at most 1.5x); and a 300-character message converted into
// the current graphic (its lines run as they are written, the macro file written beside
// and renamed) against playing the macro file it wrote (goal: at most 1.3x). The images
// come from tests/fileio/foreign_volume_image.py; both conversions' graphics are compared
// first.
#include "app/install_subsystems.h"
#include "bench/bench_folders.h"
#include "bench/ratio_table.h"
#include "editviews/foreign/foreign_script_writer.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "shell/doc_manager.h"
#include "app/vellastro_app.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace
{
QString build_image(const QString& folder, const QString& scenario)
{
    const QString path = folder + QStringLiteral("/") + scenario + QStringLiteral(".img");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VELLASTRO_SOURCE_DIR "/tests/fileio/foreign_volume_image.py"), scenario, path});
    python.waitForFinished(-1);
    return python.exitCode() == 0 ? path : QString();
}

// The reads the walk makes, kept so that the peer makes the same ones.
class RECORDING_READER : public RAW_DISK_READER {
public:
    bool ReadSectors(std::uint64_t offset, std::uint32_t count, void* buffer) override
    {
        if (recording)
            reads.push_back({offset, count});
        return RAW_DISK_READER::ReadSectors(offset, count, buffer);
    }
    struct READ {
        std::uint64_t offset;
        std::uint32_t count;
    };
    std::vector<READ> reads;
    bool recording = false;
};

void run(const QString& text)
{
    if (KVAL* result = execute_command_text(text))
        k_free(*result);
}

struct PROGRAM {
    PROGRAM()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "foreign_volume_bench";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        folder = QDir(qgetenv("TMPDIR")).absolutePath();
        big = build_image(folder, QStringLiteral("big"));
        long_message = build_image(folder, QStringLiteral("long_message"));
        app = std::make_unique<VELLASTRO_APP>();
        app->SetArguments({});
        if (big.isEmpty() || long_message.isEmpty() || !app->InitInstance())
            return;
        run(QStringLiteral("channel offline"));
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        if (document)
            get_doc_manager()->SetActiveDocument(document, false);
    }
    ~PROGRAM()
    {
        if (app)
            app->ExitInstance();
    }

    QStringList FieldTexts() const
    {
        QStringList texts;
        for (int n = 1; FIELD* field = document->GetField(n); ++n)
            texts << field->GetText();
        return texts;
    }

    BENCH_FOLDERS folders;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<DIVUD_APP> app;
    QString folder, big, long_message;
    KGEN_DOC* document = nullptr;
};

std::unique_ptr<PROGRAM>& program_slot()
{
    static std::unique_ptr<PROGRAM> slot;
    return slot;
}

PROGRAM& program()
{
    if (!program_slot())
        program_slot() = std::make_unique<PROGRAM>();
    return *program_slot();
}
} // namespace

static void BM_CatalogueVsPreadOfItsBlocks(benchmark::State& state)
{
    PROGRAM& p = program();
    RECORDING_READER reader;
    if (p.big.isEmpty() || !reader.Open(p.big, 4, "SCRIBEVOL3")) {
        state.SkipWithError("the image could not be built or opened");
        return;
    }
    reader.recording = true;
    {
        CHYRON_VOLUME volume(&reader);
        std::vector<std::uint16_t> numbers;
        if (!volume.Load() || !volume.GetMessageNumbers(QStringLiteral("BIG"), numbers) || numbers.size() != 2000) {
            state.SkipWithError("the catalogue does not hold the 2,000 messages");
            return;
        }
    }
    reader.recording = false;
    const int fd = ::open(QFile::encodeName(p.big).constData(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] {
            CHYRON_VOLUME volume(&reader);
            benchmark::DoNotOptimize(volume.Load());
        });
        timer.Peer([&] {
            // Block by block, as a plain reader of the format's 1 KB blocks reads them.
            for (const RECORDING_READER::READ& read : reader.reads)
                for (std::uint32_t done = 0; done < read.count; done += 1024)
                    benchmark::DoNotOptimize(::pread(fd, buffer.data(), 1024, off_t(read.offset + done)));
        });
    }
    ::close(fd);
    state.counters["reads"] = double(reader.reads.size());
    timer.Report(state);
}
BENCHMARK(BM_CatalogueVsPreadOfItsBlocks)->Unit(benchmark::kMicrosecond)->Iterations(40);

static void BM_ConvertVsPlayingItsMacro(benchmark::State& state)
{
    PROGRAM& p = program();
    RAW_DISK_READER reader;
    CHYRON_VOLUME volume(&reader);
    if (!p.document || !reader.Open(p.long_message, 4, "SCRIBEVOL3") || !volume.Load()) {
        state.SkipWithError("the program or the image is not there");
        return;
    }
    // tmpfs keeps the disk's own speed (the macro file is synced before it is renamed) out
    // of the ratio.
    const QString shm = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : p.folder;
    QTemporaryDir macro_folder(shm + QStringLiteral("/foreign_volume_bench-XXXXXX"));
    const QString macro = macro_folder.path() + QStringLiteral("/long_message.mcr");
    const auto convert = [&] {
        CHYRON_SCRIPT_WRITER writer(macro);
        writer.SetFontNames({QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Serif")});
        volume.ConvertMessage(QStringLiteral("LONG"), QStringLiteral("LONG"), 1, &writer);
    };
    const auto play = [&] {
        QFile file(macro);
        if (file.open(QIODevice::ReadOnly))
            run(QString::fromUtf8(file.readAll()));
    };
    convert();
    const QStringList converted = p.FieldTexts();
    play();
    if (converted != p.FieldTexts() || converted.join(QString()).simplified().remove(u' ').size() != 300) {
        state.SkipWithError("the macro file does not make the graphic the conversion made");
        return;
    }
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours(convert);
        timer.Peer(play);
    }
    timer.Report(state);
}
BENCHMARK(BM_ConvertVsPlayingItsMacro)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    compose_program();
    const int result = run_with_ratio_table(
        argc, argv,
        {
            {"BM_CatalogueVsPreadOfItsBlocks/iterations:40", "catalogue of 2,000 messages / pread of its blocks", 1.5},
            {"BM_ConvertVsPlayingItsMacro/iterations:10", "300-character message converted / its macro played", 1.3},
        });
    program_slot().reset();
    return result;
}
