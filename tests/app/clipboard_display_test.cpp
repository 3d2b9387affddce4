// The clipboard between processes on a real X display: a colour copied in one process
// pastes in another; outside programs see our own types and the wrapped text; a damaged
// block put under our type by another program is refused.
#include "core/fstring.h"
#include "pixels/color_shader.h"
#include "shell/clipboard.h"
#include "support/color_test_doc.h"
#include "virtual_display.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{
class ClipboardOnDisplay : public VirtualDisplayRun {
protected:
    QProcess* StartPeer(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setWorkingDirectory(Dir());
        process->start(QStringLiteral(CLIPBOARD_PEER), arguments);
        QProcess* started = process.get();
        m_processes.push_back(std::move(process));
        return started->waitForStarted(60000) ? started : nullptr;
    }
    // What a paste in a process of its own reads.
    QString PasteInPeer()
    {
        QProcess* paste = StartPeer({QStringLiteral("paste")});
        if (!paste || ExitCode(paste) != 0)
            return QStringLiteral("(peer failed)");
        return QString::fromUtf8(paste->readAllStandardOutput()).trimmed();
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
    // Puts the file's bytes on the clipboard under our colour type, as another program may.
    bool PutWithXclip(const QByteArray& bytes)
    {
        const QString path = Dir() + "/block.bin";
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        return OnDisplay("xclip", {"-selection", "clipboard", "-t", clipboard_format_number(clip_format_color), "-i",
                                   path}) == 0;
    }
};

TEST_F(ClipboardOnDisplay, AColourCopiedInOneProcessPastesInAnother)
{
    StartDisplay(QStringLiteral("640x480"));
    QProcess* owner = StartPeer({"copy", "100", "50", "0"});
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(ReadLine(owner), QStringLiteral("copied")) << owner->readAllStandardError().toStdString();

    // Outside programs see our type and the text, the text wrapped at 72 columns.
    QString targets;
    ASSERT_EQ(OnDisplay("xclip", {"-selection", "clipboard", "-t", "TARGETS", "-o"}, &targets), 0)
        << "xclip is missing (scripts/setup.sh installs it)";
    const QStringList types = targets.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(types.contains(clipboard_format_number(clip_format_color))) << targets.toStdString();
    EXPECT_TRUE(types.contains(QStringLiteral("UTF8_STRING"))) << targets.toStdString();
    QString text;
    ASSERT_EQ(OnDisplay("xclip", {"-selection", "clipboard", "-o"}, &text), 0);
    KPTR<KCOLOR> colour(new KCOLOR(color_model_rgb, 100.0, 50.0, 0.0, 100.0));
    FSTRING expected(COLOR_TEST_DOC::TextOf(*colour));
    expected.WrapCommandText(72);
    EXPECT_EQ(text, expected);
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 72) << line.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\\\r\n"))) << "the text is long enough to be wrapped";

    EXPECT_EQ(PasteInPeer(), QStringLiteral("pasted 100 50 0"));
    owner->closeWriteChannel();
    ExpectCleanExit(owner);
}

TEST_F(ClipboardOnDisplay, BlocksThatDoNotHoldTheirLengthAreRefused)
{
    StartDisplay(QStringLiteral("640x480"));
    QByteArray claims_more(4, '\0');
    qToLittleEndian<uint32_t>(1000, claims_more.data());
    claims_more += QByteArray(10, 'x');
    const struct {
        const char* name;
        QByteArray block;
    } cases[] = {
        {"a short block", QByteArray("\x05\x00", 2)},
        {"a length beyond the block", claims_more},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PutWithXclip(c.block));
        EXPECT_EQ(PasteInPeer(), QStringLiteral("refused"));
    }
}
} // namespace
