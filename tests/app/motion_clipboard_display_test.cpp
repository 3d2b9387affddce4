// The motion window's clipboard blocks on a real X display (a virtual one, Xvfb), as other
// programs see them: after Ctrl+C on the object list or the timing view, xclip reads the
// block under its type, a Python reader written apart from the program decodes it, and the
// bytes xclip put back under the same type paste into another process's views. The list and
// the timing view run in a process of their own (motion_clipboard_peer): in the program the
// panes lie where its desk puts them, which a test driving xdotool cannot know, while the
// peer gives the same views the same keys. Blocks another program may leave there, a curve
// whose keyframes run back in time or do not span the object's time, a timing reversed or
// outside the motion, put there by xclip, are refused and leave the other process's motion
// as it was.
#include "geometry/curve.h"
#include "motion/motion_timing.h"
#include "motionedit/graphs/curve_clipboard.h"
#include "motionedit/window/motion_choice_lists.h"
#include "motionedit/window/motion_clipboard.h"
#include "support/motion_block_reader.h"
#include "virtual_display.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace
{
class MotionClipboardOnDisplay : public VirtualDisplayRun {
protected:
    void SetUp() override
    {
        VirtualDisplayRun::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(QStandardPaths::findExecutable("xclip").isEmpty()) << "xclip is missing (scripts/setup.sh installs it)";
        StartDisplay(QStringLiteral("640x480"));
    }

    QProcess* StartPeer(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setWorkingDirectory(Dir());
        process->start(QStringLiteral(MOTION_CLIPBOARD_PEER), arguments);
        QProcess* started = process.get();
        m_processes.push_back(std::move(process));
        return started->waitForStarted(60000) ? started : nullptr;
    }
    // A line from a process, waited for (two minutes only guard against a hang).
    static QString ReadLine(QProcess* process)
    {
        QElapsedTimer guard;
        guard.start();
        while (!process->canReadLine() && guard.elapsed() < 120000 && process->state() == QProcess::Running)
            process->waitForReadyRead(1000);
        return QString::fromUtf8(process->readLine()).trimmed();
    }
    // The bytes xclip reads from the clipboard under the type, as they are.
    QByteArray ReadWithXclip(const QString& type)
    {
        QProcess xclip;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", m_display);
        xclip.setProcessEnvironment(environment);
        pin_tool_locale(xclip);
        xclip.start(QStandardPaths::findExecutable("xclip"), {"-selection", "clipboard", "-t", type, "-o"});
        if (!xclip.waitForFinished(120000) || xclip.exitCode() != 0)
            return {};
        return xclip.readAllStandardOutput();
    }
    // The bytes put on the clipboard under the type by xclip, as another program may.
    bool PutWithXclip(const QString& type, const QByteArray& bytes)
    {
        const QString path = Dir() + "/block.bin";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return OnDisplay("xclip", {"-selection", "clipboard", "-t", type, "-i", path}) == 0;
    }
    // What a paste in a peer of its own gives.
    QString PasteInPeer(const QString& kind)
    {
        QProcess* paste = StartPeer({QStringLiteral("paste"), kind});
        if (!paste || ExitCode(paste) != 0)
            return QStringLiteral("(peer failed)");
        return QString::fromUtf8(paste->readAllStandardOutput()).trimmed();
    }
};

TEST_F(MotionClipboardOnDisplay, BlocksReadByXclipDecodeAndPasteBack)
{
    struct CASE {
        const char* kind;
        const char16_t* format;
    } cases[] = {{"object", motion_object_format_name}, {"timing", motion_timing_format_name}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString kind = QString::fromLatin1(c.kind);
        const QString type = motion_clip_mime_type(QString::fromUtf16(c.format));
        QProcess* owner = StartPeer({QStringLiteral("copy"), kind});
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(ReadLine(owner), QStringLiteral("copied")) << owner->readAllStandardError().toStdString();

        QString targets;
        ASSERT_EQ(OnDisplay("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"}, &targets), 0);
        EXPECT_TRUE(targets.split(u'\n', Qt::SkipEmptyParts).contains(type)) << targets.toStdString();
        const QByteArray block = ReadWithXclip(type);
        ASSERT_FALSE(block.isEmpty());
        QString error;
        const QJsonObject decoded = read_motion_block_with_python(block, c.kind, &error);
        ASSERT_FALSE(decoded.isEmpty()) << error.toStdString();
        EXPECT_EQ(decoded["length"].toInt(), block.size() - 4) << "the envelope counts the whole record";
        if (kind == "object") {
            EXPECT_EQ(decoded["tag"].toInt(), 0xFFFF);
            EXPECT_TRUE(decoded["name"].toString().endsWith("MOTION_OBJ")) << decoded["name"].toString().toStdString();
        } else {
            EXPECT_EQ(decoded["schema"].toInt(), 1);
            EXPECT_DOUBLE_EQ(decoded["start"].toDouble(), 0.25);
            EXPECT_DOUBLE_EQ(decoded["end"].toDouble(), 0.75);
            EXPECT_EQ(decoded["used"].toInt(), decoded["length"].toInt());
        }
        owner->closeWriteChannel();
        ExpectCleanExit(owner);

        // The bytes read, put back by xclip, paste in another process.
        ASSERT_TRUE(PutWithXclip(type, block));
        const QString pasted = PasteInPeer(kind);
        if (kind == "object") {
            EXPECT_EQ(pasted, QStringLiteral("pasted 4 %1 0.25 0.75").arg(decoded["name"].toString()));
        } else {
            EXPECT_TRUE(pasted.startsWith("pasted 3 ") && pasted.endsWith(" 0.25 0.75")) << pasted.toStdString();
        }
    }
}

// A curve block of keyframes (time, value), the first a moveto, the rest lines.
QByteArray curve_block(const std::vector<std::pair<double, double>>& keyframes)
{
    std::vector<CURVE_POINT> points;
    for (const auto& [time, value] : keyframes)
        points.push_back({time, value, 0, points.empty() ? curve_moveto : curve_lineto, 0});
    KPTR<CURVE> curve(new CURVE);
    curve->SetPoints(points);
    return curve_clip_block(*curve);
}

QByteArray timing_block(double start, double end)
{
    MOTION_TIMING timing;
    timing.start = start;
    timing.end = end;
    return motion_timing_clip_block(timing);
}

TEST_F(MotionClipboardOnDisplay, BlocksBreakingTheTimeRulesAreRefusedInAnotherProcess)
{
    const QString curve_type = curve_clip_mime_type(curve_clip_opacity);
    const QString timing_type = motion_clip_mime_type(QString::fromUtf16(motion_timing_format_name));
    struct CASE {
        const char* name;
        const char* kind;
        QByteArray block;
        const char* answer;   // what the peer prints first: "pasted ..." or "refused"
        const char* told;     // a word of what the operator is told of a refusal
    } cases[] = {
        // Whole ones paste, so the refusals below are the blocks' own.
        {"a whole curve", "curve", curve_block({{0, 0}, {0.5, 0.7}, {1, 1}}), "pasted 3 0 1", ""},
        {"a curve running back in time", "curve", curve_block({{0, 0}, {0.8, 1}, {0.2, 0}, {1, 1}}), "refused",
         "back in time"},
        {"a curve over the middle of the time", "curve", curve_block({{0.4, 0}, {0.6, 1}}), "refused", "not at 0"},
        {"a whole timing", "timing", timing_block(0.25, 0.75), "pasted 3 ", ""},
        {"a timing with in after out", "timing", timing_block(0.9, 0.1), "refused", "not after"},
        {"a timing before the motion", "timing", timing_block(-0.2, 0.5), "refused", "outside the motion"},
        {"a timing past the motion", "timing", timing_block(0.5, 1.5), "refused", "outside the motion"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.block.isEmpty());
        const QString kind = QString::fromLatin1(c.kind);
        ASSERT_TRUE(PutWithXclip(kind == "curve" ? curve_type : timing_type, c.block));
        const QString answer = PasteInPeer(kind);
        EXPECT_TRUE(answer.startsWith(QString::fromLatin1(c.answer))) << answer.toStdString();
        EXPECT_TRUE(answer.contains(QString::fromLatin1(c.told))) << answer.toStdString();
    }
}
} // namespace
