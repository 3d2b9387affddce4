// A clip server reached by the real program's macro: the component the tests build
// (tests/support/file_clip_server.cpp) put into the user's clip-server folder and configured
// as server 1; `clip init`, `clip load` of a clip FFmpeg made from its test pattern, `clip
// play`, `clip status`, `clipinfo first`, `clip delete`, and a clip nobody can read, whose
// reason `clipinfo error` gives. The frames the server played are the frames `ffmpeg -f
// framemd5` names.
#include "support/program_run.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <gtest/gtest.h>

namespace
{
// Runs the real program on short macros and judges it from outside, by its log and by what the
// component wrote to disk. The fixture gives each test a copy of the component in the test's own
// folder, and a test calls Configure before Start so the program finds the server entry when its
// macro runs. One test plays a generated clip and compares the recorded checksums with FFmpeg's
// own. The other takes the component away again and expects a logged refusal with a clean exit.
const QString component_class_id = QStringLiteral("{6D1C3A52-8E0B-4B7A-9C2E-5F1A0D3B7E41}");

// One checksum per frame in file order, taken from the last comma-separated field of each line
// that is neither blank nor a '#' header. A failed or timed-out ffmpeg gives an empty list, so
// callers must check the size.
QStringList framemd5(const QString& path)
{
    QProcess ffmpeg;
    pin_tool_locale(ffmpeg);
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "framemd5", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    QStringList sums;
    for (const QString& line : QString::fromUtf8(ffmpeg.readAllStandardOutput()).split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty())
            sums << line.section(',', -1).trimmed();
    return sums;
}
} // namespace

class ClipServerMacro : public ProgramRun {
protected:
    // The base SetUp runs first because Dir() and m_env are used below. The folder has to exist
    // before the copy, since QFile::copy does not create it.
    void SetUp() override
    {
        ProgramRun::SetUp();
        const QString folder = Dir() + QStringLiteral("/data/vellastro-pro/clip-servers");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::copy(QStringLiteral(FILE_CLIP_SERVER), folder + QStringLiteral("/files.so")));
        // The played frames' checksums are read back from this folder once the program has ended.
        m_env.insert(QStringLiteral("FILE_CLIP_SERVER_STORE"), Dir() + QStringLiteral("/store"));
    }
    // Values carry their type as a prefix, "dword:" or "sz:". The QSettings object writes the file
    // when it goes out of scope, so the entry is on disk on return.
    void Configure()
    {
        QSettings settings(SettingsFile(), QSettings::IniFormat);
        const QString group = QStringLiteral("Software/Quorvale Systems/Vellastro Pro/ClipServer/");
        settings.setValue(group + QStringLiteral("ServerId0"), QStringLiteral("dword:00000001"));
        settings.setValue(group + QStringLiteral("Name0"), QStringLiteral("sz:Files"));
        settings.setValue(group + QStringLiteral("Protocol0"), QStringLiteral("sz:") + component_class_id);
    }
    // One second at 10 frames a second gives 10 frames. FFV1 is lossless, so decoding returns the
    // encoded frames exactly. An empty string means ffmpeg failed.
    QString MakeClip(const QString& name)
    {
        const QString path = Dir() + QLatin1Char('/') + name;
        QProcess ffmpeg;
        pin_tool_locale(ffmpeg);
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                "testsrc=duration=1:size=64x48:rate=10", "-c:v", "ffv1", path});
        return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 ? path : QString();
    }
};

TEST_F(ClipServerMacro, AMacroLoadsPlaysListsAndDeletesAClipOnTheComponent)
{
    Configure();
    const QString clip = MakeClip(QStringLiteral("pattern.mkv"));
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg made no clip";
    const QString unreadable = Dir() + QStringLiteral("/unreadable.mkv");
    {
        // The inner scope closes the file, so its bytes are written before the program tries to
        // load it.
        QFile file(unreadable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no movie");
    }
    // Loading takes a full path, deleting just the file name. The two-argument arg() fills %1 and
    // %2 in one pass and leaves the macro's "%%" alone. The square brackets make an empty answer
    // visible as "[]".
    const QString macro = WriteMacro(
        QStringLiteral("clips.mcr"),
        QStringLiteral("message_box (\"init \" %% (clip init 1))\n"
                       "message_box (\"load \" %% (clip load 1 \"%1\"))\n"
                       "message_box (\"play \" %% (clip play 1))\n"
                       "message_box (\"status \" %% (clip status 1))\n"
                       "message_box (\"first [\" %% (clipinfo first 1) %% \"]\")\n"
                       "message_box (\"delete \" %% (clip delete 1 \"pattern.mkv\"))\n"
                       "message_box (\"after [\" %% (clipinfo first 1) %% \"]\")\n"
                       "message_box (\"unreadable \" %% (clip load 1 \"%2\"))\n"
                       "message_box (\"error [\" %% (clipinfo error 1) %% \"]\")\n"
                       "shutdown\n")
            .arg(clip, unreadable));
    QProcess* process = Start({macro});
    ExpectCleanExit(process);
    const QString log = Log();
    for (const QString& line : {QStringLiteral("init 1"), QStringLiteral("load 1"), QStringLiteral("play 1"),
                                QStringLiteral("status 2"), QStringLiteral("first [pattern.mkv]"),
                                QStringLiteral("delete 1"), QStringLiteral("after []"), QStringLiteral("unreadable 0"),
                                QStringLiteral("error [cannot read clip ") + unreadable + QStringLiteral(": ")})
        EXPECT_TRUE(log.contains(line)) << qPrintable(line) << "\n" << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Clip server component ") + Dir() +
                             QStringLiteral("/data/vellastro-pro/clip-servers/files.so: ") + component_class_id))
        << log.toStdString();

    QFile played(Dir() + QStringLiteral("/store/frames.md5"));
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    QStringList sums;
    // Drops everything up to the first space: "0 abc" becomes "abc".
    for (const QString& line : QString::fromUtf8(played.readAll()).split('\n', Qt::SkipEmptyParts))
        sums << line.section(' ', 1);
    const QStringList expected = framemd5(clip);
    // Without this check, two empty lists would compare equal and pass.
    ASSERT_EQ(expected.size(), 10);
    EXPECT_EQ(sums, expected);
}

TEST_F(ClipServerMacro, WithoutTheComponentTheServerIsNotThereAndTheLogSaysSo)
{
    Configure();
    // The server entry stays configured, so the missing component alone makes init answer 0.
    ASSERT_TRUE(QFile::remove(Dir() + QStringLiteral("/data/vellastro-pro/clip-servers/files.so")));
    const QString macro = WriteMacro(QStringLiteral("clips.mcr"),
                                     QStringLiteral("message_box (\"init \" %% (clip init 1))\nshutdown\n"));
    QProcess* process = Start({macro});
    ExpectCleanExit(process);
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("init 0"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Clip server could not be created."))) << log.toStdString();
}
