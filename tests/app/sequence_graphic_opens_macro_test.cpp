// A sequence of 100 events, cuts and dissolves each naming a graphic of its own, saved by the
// real program, then opened and played by it from a macro under strace: every event's graphic
// file is opened once, counted at the system call (open, openat, openat2, creat), over the
// whole run from the sequence's load to the end of its playback. strace is installed by
// scripts/setup.sh; the trace is kept in the build folder's test-output.
#include "saved_pictures.h"
#include "support/program_run.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>

namespace
{
constexpr int event_count = 100;

class SequenceGraphicOpens : public ProgramRun {
protected:
    QString CardPath(int n) const { return Dir() + QStringLiteral("/card%1.kvo").arg(n, 3, 10, QLatin1Char('0')); }
};

// How many times each file was opened in a trace of strace -f, by path; failed opens too.
std::map<QString, int> opens_by_path(const QString& trace)
{
    std::map<QString, int> opens;
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return opens;
    // "1234 openat(AT_FDCWD, "/path", O_RDONLY|O_CLOEXEC) = 7", or the same cut short by
    // another thread's call ("<unfinished ...>"): the path is on the line that starts the call.
    static const QRegularExpression call(QStringLiteral(R"re(\b(?:open|openat|openat2|creat)\((?:[^,"]*, )?"([^"]*)")re"));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        if (const QRegularExpressionMatch match = call.match(line); match.hasMatch())
            ++opens[match.captured(1)];
    }
    return opens;
}

TEST_F(SequenceGraphicOpens, LoadingAndPlayingAHundredEventsOpensEachGraphicOnce)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing: scripts/setup.sh installs it";
    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), Dir() + QStringLiteral("/sequence_new.seq")));

    // The card, and the sequence: cuts and short dissolves by turns, each to a card of its own.
    QString build = QStringLiteral("view_show preview\n@root = root\nbackground_shader (rgb 0 0 80)\n"
                                   "file_save_as \"%1\" \"Card\"\nfile_open \"%2\"\nview_show sequence\n")
                        .arg(Dir() + QStringLiteral("/card.kvo"), Dir() + QStringLiteral("/sequence_new.seq"));
    for (int n = 0; n < event_count; ++n)
        build += (n % 2 == 0 ? QStringLiteral("efx_cut name=\"%1\"\n")
                             : QStringLiteral("dissolve name=\"%1\" rate=2 units=frames\n"))
                     .arg(CardPath(n)) +
                 QStringLiteral("sequence_cursor down\n");
    build += QStringLiteral("file_save_as \"%1\" \"Hundred\"\nshutdown\n").arg(Dir() + QStringLiteral("/hundred.seq"));
    ExpectCleanExit(Start({WriteMacro(QStringLiteral("build.mcr"), build)}));
    ASSERT_TRUE(QFile::exists(Dir() + QStringLiteral("/hundred.seq"))) << Log().toStdString();
    for (int n = 0; n < event_count; ++n)
        ASSERT_TRUE(QFile::copy(Dir() + QStringLiteral("/card.kvo"), CardPath(n)));

    // Opened and played to its end (the macro goes on once the run is over).
    const QString play =
        QStringLiteral("global $report\nfile_open \"%1\"\nview_show program\nsequence_play event=1\n"
                       "$report = \"Played: playing \" %% @effect_playing\nmessage $report\nshutdown\n")
            .arg(Dir() + QStringLiteral("/hundred.seq"));
    const QString trace = test_output_path(QStringLiteral("sequence_graphic_opens.trace"));
    QFile::remove(trace);
    const QString program = m_program;
    m_program = strace;
    // The leak checker of a sanitizer build cannot run under a tracer: it would end the program
    // with a fault at its exit. The trace run goes without it; the build run above keeps it.
    const QProcessEnvironment checked = m_env;
    const QString asan = m_env.value(QStringLiteral("ASAN_OPTIONS"));
    m_env.insert(QStringLiteral("ASAN_OPTIONS"),
                 (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    QProcess* running = Start({"-f", "-qq", "-e", "trace=open,openat,openat2,creat", "-o", trace, program, "verbose",
                               WriteMacro(QStringLiteral("play.mcr"), play)});
    m_program = program;
    m_env = checked;
    ExpectCleanExit(running);
    const QString log = Log();
    ASSERT_TRUE(log.contains(QStringLiteral("Played: playing 0"))) << log.toStdString();

    const std::map<QString, int> opens = opens_by_path(trace);
    ASSERT_FALSE(opens.empty()) << "strace wrote no trace to " << trace.toStdString();
    int total = 0;
    QString wrong;
    for (int n = 0; n < event_count; ++n) {
        const auto found = opens.find(CardPath(n));
        const int count = found == opens.end() ? 0 : found->second;
        total += count;
        if (count != 1)
            wrong += QStringLiteral(" card%1: %2").arg(n, 3, 10, QLatin1Char('0')).arg(count);
    }
    EXPECT_EQ(total, event_count) << "opens of the graphics that are not one each:" << wrong.toStdString()
                                  << "; see " << trace.toStdString();
}
} // namespace
