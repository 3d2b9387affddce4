// `make run` on a display with no window manager (a bare Xvfb screen): the program opens
// the news lower third in its preview window, and the screen shows it. A first start fills
// the screen: with nobody to maximise it, the main window does so itself. The pictures of the screen are kept
// in the build folder's test-output for people to look at. One SIGTERM ends the program on
// the display without a save question for its unsaved graphic.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <csignal>
#include <optional>

namespace
{
class DisplayRun : public VirtualDisplayRun {
protected:
    // The lower third on the screen: its dark red panel and the white letters on it.
    struct LOWER_THIRD {
        int panel = 0;
        int white_on_panel = 0;
    };
    // The restored place the settings file keeps: "(box top bottom left right)", or with
    // the edges named ("(box bottom=720 right=1280)", the others 0).
    QRect KeptRestoreBox() const
    {
        QFile file(SettingsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        const QRegularExpressionMatch line =
            QRegularExpression(QStringLiteral("restore_box=\"?sz:\\(box ([^)]*)\\)")).match(text);
        if (!line.hasMatch())
            return {};
        int edges[4] = {0, 0, 0, 0};   // top, bottom, left, right
        const QStringList words = line.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        static const char* const names[] = {"top", "bottom", "left", "right"};
        for (int i = 0; i < words.size() && i < 4; ++i) {
            const QStringList named = words[i].split(QLatin1Char('='));
            if (named.size() == 2) {
                for (int n = 0; n < 4; ++n)
                    if (named[0] == QLatin1String(names[n]))
                        edges[n] = named[1].toInt();
            } else {
                edges[i] = words[i].toInt();
            }
        }
        return QRect(QPoint(edges[2], edges[0]), QPoint(edges[3] - 1, edges[1] - 1));
    }

    static LOWER_THIRD Count(const QImage& screen)
    {
        LOWER_THIRD seen;
        for (int y = 0; y < screen.height(); y += 2)
            for (int x = 0; x < screen.width(); x += 2) {
                const QColor colour = screen.pixelColor(x, y);
                if (colour.red() > 100 && colour.red() < 200 && colour.green() < 60 && colour.blue() < 60)
                    ++seen.panel;
                else if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230 && x > 2 &&
                         screen.pixelColor(x - 2, y).green() < 60)
                    ++seen.white_on_panel;
            }
        return seen;
    }
};

TEST_F(DisplayRun, MakeRunShowsTheLowerThirdOnABareDisplay)
{
    struct CASE {
        const char* screen;
        bool new_profile;        // a first start; otherwise the settings the last case left
        bool fills_the_screen;   // started maximised: with no window manager it does so itself
    };
    // A first start fills the screen whatever its size (Window > Fill the Screen brings the
    // restored box back, and a restored place kept from a larger screen is brought onto a
    // smaller one: the desk's own tests show both).
    const CASE cases[] = {
        {"1920x1080", true, true},
        {"1280x720", true, true},
        // A run that filled the screen itself keeps its state, not the screen's size as its
        // restored place: the next start, on another screen, fills that one.
        {"1280x720", false, true},
        {"1920x1080", false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << (c.new_profile ? ", first start" : ", kept settings"));
        if (c.new_profile) {
            QDir(Dir() + "/config").removeRecursively();
            QDir().mkpath(Dir() + "/config");
        }
        StartDisplay(c.screen);
        // What `make run` starts with a display.
        QProcess* program = Start({SamplePath("lower_third_edit.mcr")});
        ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();

        // The picture is taken again until the lower third is there; the time limit only
        // guards against a program that never shows it.
        const QString shot =
            test_output_path(QStringLiteral("make_run_%1%2.png").arg(c.screen, c.new_profile ? "" : "_kept_settings"));
        QImage screen;
        LOWER_THIRD seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            ASSERT_TRUE(Screenshot(shot)) << "ImageMagick's import is missing (scripts/setup.sh installs it)";
            screen = QImage(shot);
            seen = Count(screen);
            if (seen.panel > 5000 && seen.white_on_panel > 100)
                break;
        }
        EXPECT_GT(seen.panel, 5000) << "no lower third on the screen; see " << shot.toStdString();
        EXPECT_GT(seen.white_on_panel, 100) << "no letters on the panel; see " << shot.toStdString();
        // The main window lies on the screen; started maximised, it fills it.
        const QRect main = MainWindowOnScreen();
        EXPECT_TRUE(screen.rect().contains(main)) << main.x() << ", " << main.y() << ", " << main.width() << " x "
                                                  << main.height();
        EXPECT_EQ(main == screen.rect(), c.fills_the_screen);

        INSTANCE_REQUEST close;
        close.message = instance_syscommand;
        close.wparam = instance_sc_close;
        EXPECT_TRUE(Send("VellastroMainClass", close).has_value());
        ExpectCleanExit(program);
        // Filling the screen is being maximised: the restored place kept is not the screen.
        if (c.fills_the_screen)
            EXPECT_NE(KeptRestoreBox().size(), screen.size()) << "the restored place kept is the whole screen";
        StopDisplay();
    }
}

TEST_F(DisplayRun, OneStopSignalEndsTheProgramWithoutAskingAboutItsUnsavedGraphic)
{
    // The lower third built in the preview, never saved. Another process asks the program
    // to stop: nobody at the screen asked for that, so no save question is put up for
    // them to answer, and the program ends.
    StartDisplay("1280x1024");
    // verbose: the sample's status line ("Ready ...") reaches the log.
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
    const QString log = Log();
    const qsizetype received = log.lastIndexOf(QStringLiteral("SIGTERM received: closing"));
    ASSERT_GE(received, 0) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Save changes to"))) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Exit steps done"), received), received) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Vellastro Pro shutting down"), received), received) << log.toStdString();
}

// On a display a second start of the same profile hands its file to the program already
// running and ends; the running one plays the macro (a relative name is made absolute by
// the second start before it goes over).
TEST_F(DisplayRun, ASecondStartHandsItsMacroToTheFirst)
{
    StartDisplay(QStringLiteral("1280x720"));
    QProcess* first = Start({});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", first)) << Log().toStdString();
    const QString played = Dir() + "/played.txt";
    const QString macro = WriteMacro(
        "handed.mcr", QStringLiteral("writetext \"%1\" \"played by the first instance\"\nshutdown\n").arg(played));
    QProcess* second = nullptr;
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_env);
        process->setWorkingDirectory(Dir());
        process->setProgram(m_program);
        process->setArguments({"handed.mcr"});
        process->start();
        ASSERT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        second = m_processes.back().get();
    }
    ExpectCleanExit(second);
    EXPECT_TRUE(QString::fromLocal8Bit(second->readAllStandardError()).contains("is already running; handed over to it."));
    ExpectCleanExit(first);
    const QString log = Log();
    EXPECT_TRUE(log.contains("A second start hands over the file " + macro)) << log.toStdString();
    QFile written(played);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "played by the first instance");
    // Only one program started: one banner.
    EXPECT_EQ(log.count("Starting Vellastro Pro, version"), 1);
    StopDisplay();
}
} // namespace
