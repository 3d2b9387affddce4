// The motion window's clipboard blocks on a real X display (a virtual one, Xvfb), as other
// programs see them: after Ctrl+C on the object list or the timing view, xclip reads the
// block under its type, a Python reader written apart from the program decodes it, and the
// bytes xclip put back under the same type paste into another process's views. The list and
// the timing view run in a process of their own (motion_clipboard_peer): in the program the
// panes lie where its desk puts them, which a test driving xdotool cannot know, while the
// peer gives the same views the same keys.
#include "motionedit/window/motion_choice_lists.h"
#include "motionedit/window/motion_clipboard.h"
#include "support/motion_block_reader.h"
#include "virtual_display.h"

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
} // namespace
