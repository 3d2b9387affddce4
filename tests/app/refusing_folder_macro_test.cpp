// A title saved by the real program, headless, into a folder that exists and refuses
// writes: a Targa picture and a movie each fail with the file's name and the system's
// reason, and nothing is left in the folder. The folder refuses through its mode for a
// user; root passes any mode, so for root it is made immutable (chattr +i) and the flag is
// taken off again whatever the test's end.
#include "support/program_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class RefusingFolder : public ProgramRun {
protected:
    void SetUp() override
    {
        ProgramRun::SetUp();
        if (IsSkipped())
            return;
        m_folder = Dir() + QStringLiteral("/refusing");
        ASSERT_TRUE(QDir().mkpath(m_folder));
        const QByteArray native = QFile::encodeName(m_folder);
        if (::geteuid() != 0) {
            ASSERT_EQ(::chmod(native.constData(), 0555), 0) << std::strerror(errno);
            m_mode_set = true;
            m_reason = QString::fromLocal8Bit(std::strerror(EACCES));
        } else {
            QString why;
            if (!Chattr(QStringLiteral("+i"), &why))
                GTEST_SKIP() << "the folder cannot be made to refuse writes: root passes mode 555, and chattr +i "
                                "failed: "
                             << why.toStdString();
            m_immutable = true;
            m_reason = QString::fromLocal8Bit(std::strerror(EPERM));
        }
        // The folder refuses a file made the plain way too.
        QFile probe(m_folder + QStringLiteral("/probe"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the folder takes files";
    }
    void TearDown() override
    {
        ProgramRun::TearDown();
        if (m_immutable) {
            QString why;
            EXPECT_TRUE(Chattr(QStringLiteral("-i"), &why)) << why.toStdString();
        }
        if (m_mode_set)
            ::chmod(QFile::encodeName(m_folder).constData(), 0755);
    }

    bool Chattr(const QString& flag, QString* why)
    {
        const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
        if (chattr.isEmpty()) {
            *why = QStringLiteral("chattr is missing");
            return false;
        }
        QProcess process;
        process.start(chattr, {flag, m_folder});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            *why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
            return false;
        }
        return true;
    }

    QString m_folder;
    QString m_reason;   // the system's words for the refusal
    bool m_immutable = false;
    bool m_mode_set = false;
};

TEST_F(RefusingFolder, PicturesAndMoviesSavedThereNameTheFileAndTheSystemsReason)
{
    // Each save in turn by one run; none stops the macro.
    const struct {
        const char* name;
        const char* save;    // %1 the file's path, %2 the dissolve
        const char* file;
        const char* error;   // %1 the file's path, %2 the system's reason
    } cases[] = {
        {"a title saved as a Targa picture", "file_save_as \"%1\"", "title.tga", "Access denied: %1 (%2)"},
        {"a title saved as a movie", "file_save_as \"%1\" compress=0", "title.avi",
         "Error opening AVI file '%1': Access denied (%2)"},
        {"an effect rendered to Targa pictures", "effect_save name=\"%1\" effect=%2 frame1=0 frame2=1",
         "shot07.tga", "Effect render failed after 0 pages: Access denied: %1 (%2)"},
        {"an effect rendered to a movie", "effect_save name=\"%1\" effect=%2 frame2=1", "spin.avi",
         "Effect render failed after 0 pages: Error opening AVI file '%1': Access denied (%2)"},
    };
    QString saves;
    for (const auto& c : cases)
        saves += QString::fromLatin1(c.save).arg(m_folder + QLatin1Char('/') + QLatin1String(c.file),
                                                  QStringLiteral("$fade")) +
                 QStringLiteral("\nmessage_box \"after %1\"\n").arg(QLatin1String(c.file));
    const QString macro = WriteMacro(QStringLiteral("save.mcr"),
                                     QStringLiteral("global $fade\n"
                                                    "@root = root\n"
                                                    "rectangle box=(fbox 100 -100 -300 300) "
                                                    "look=(look (face (rgb 80 0 0))) layer_name=\"Card\"\n"
                                                    "file_save_as \"%1/card.kvo\" \"Card\"\n"
                                                    "$fade = dissolve name=\"%1/card.kvo\" rate=10 units=frames "
                                                    "insert=0\n")
                                             .arg(Dir()) +
                                         saves + QStringLiteral("shutdown\n"));
    ExpectCleanExit(Start({macro}));
    const QString log = Log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString error = QString::fromLatin1(c.error).arg(m_folder + QLatin1Char('/') + QLatin1String(c.file),
                                                               m_reason);
        EXPECT_TRUE(log.contains(error)) << "expected: " << error.toStdString() << "\n" << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("after %1").arg(QLatin1String(c.file)))) << log.toStdString();
    }
    EXPECT_EQ(QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}
} // namespace
