// The folder copy of `multi_file_copy` against std::filesystem::copy of the same tree
// (2,000 files of 4 KB and one of 64 MB, on tmpfs where there is one): the engine writes
// each file beside its target and renames it into place with the source's time, and must
// stay within 1.5 times the plain copy. A second run with `older` finds every copy up to
// date and must take at most a tenth of the first.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"
#include "fileio/file_copier.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

namespace
{
struct TREE {
    std::unique_ptr<QTemporaryDir> root;
    QString source;
};

QString bench_base()
{
    // tmpfs keeps the disk's own speed out of the ratio.
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

TREE& tree()
{
    static TREE made = [] {
        TREE t;
        t.root = std::make_unique<QTemporaryDir>(bench_base() + QStringLiteral("/file_copier_bench-XXXXXX"));
        t.source = t.root->path() + QStringLiteral("/source");
        const QByteArray small(4096, 'x');
        for (int folder = 0; folder < 20; ++folder) {
            const QString path = t.source + QStringLiteral("/f%1").arg(folder);
            QDir().mkpath(path);
            for (int i = 0; i < 100; ++i) {
                QFile file(path + QStringLiteral("/file%1.kvo").arg(i));
                if (file.open(QIODevice::WriteOnly))
                    file.write(small);
            }
        }
        QFile big(t.source + QStringLiteral("/big.avi"));
        if (big.open(QIODevice::WriteOnly))
            big.write(QByteArray(64 << 20, 'y'));
        return t;
    }();
    return made;
}

void clear(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

bool copy_with_engine(const QString& source, const QString& target, int32_t overwrite, int* copied)
{
    FILE_COPIER copier(false, QString(), false, true, true, false, overwrite, false, true);
    const bool ok = copier.CopyDirectory(source, target) == 1;
    if (copied)
        *copied = copier.CopiedCount();
    return ok;
}
} // namespace

static void BM_FolderCopyVsFilesystemCopy(benchmark::State& state)
{
    const QString ours = tree().root->path() + QStringLiteral("/ours");
    const QString peer = tree().root->path() + QStringLiteral("/peer");
    PAIR_TIMER timer;
    for (auto _ : state) {
        state.PauseTiming();
        clear(ours);
        QDir(peer).removeRecursively();
        state.ResumeTiming();
        int copied = 0;
        bool ok = false;
        timer.Ours([&] { ok = copy_with_engine(tree().source, ours, FILE_COPIER::overwrite_always, &copied); });
        timer.Peer([&] {
            std::filesystem::copy(tree().source.toStdString(), peer.toStdString(),
                                  std::filesystem::copy_options::recursive);
        });
        if (!ok || copied != 2001) {
            state.SkipWithError("the engine did not copy the tree");
            break;
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_FolderCopyVsFilesystemCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_OlderSecondRunVsFirst(benchmark::State& state)
{
    const QString target = tree().root->path() + QStringLiteral("/older");
    PAIR_TIMER timer(PAIR_TIMER::rounds_by_end);
    for (auto _ : state) {
        state.PauseTiming();
        clear(target);
        state.ResumeTiming();
        int first = 0;
        int second = -1;
        timer.Peer([&] { copy_with_engine(tree().source, target, FILE_COPIER::overwrite_older, &first); });
        timer.Ours([&] { copy_with_engine(tree().source, target, FILE_COPIER::overwrite_older, &second); });
        timer.EndRound();
        if (first != 2001 || second != 0) {
            state.SkipWithError("the second run copied again");
            break;
        }
    }
    timer.Report(state);
}
BENCHMARK(BM_OlderSecondRunVsFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv,
                                {
                                    {"BM_FolderCopyVsFilesystemCopy/iterations:5",
                                     "2,000 files of 4 KB and one of 64 MB / std::filesystem::copy", 1.5},
                                    {"BM_OlderSecondRunVsFirst/iterations:5",
                                     "second run with older / the first run", 0.1},
                                });
}
