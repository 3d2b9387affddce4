// The macro window's File menu on a display with no window manager, worked with real keys:
// the control keyboard's Record key starts and stops the recorder around an edit typed into
// the lower third, the macro window is worked in, and File > Save Macro As names the
// file in the program's file dialog. The file, played by a new process without a display
// after the sample that built the lower third, gives the same picture: the Targa pictures
// saved by the two processes do not differ by one dot (compare -metric AE). The program
// runs in a process of its own (browser_window_peer) that tells where the text bar's
// buttons stand and what the recorder does; each step waits for what the operator sees:
// the Rec button shown pressed on the screen, the letters in the headline.
#include "peer_on_display.h"
#include "saved_pictures.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <functional>

namespace
{
// The control keyboard's Record key, as the device's key map hands it to the window system.
const QString record_key = QStringLiteral("0x11000089");

class MacroWindowDisplay : public PEER_ON_DISPLAY {
protected:
    // The Record key has no place in the virtual display's key map: it is given one for as
    // long as the program runs. xdotool would otherwise lend it a key code for the moment of
    // its press and take it back, and a busy program that reads the press later finds no
    // key in it (the Record key lost, the recorder never started). The program holds the
    // display open: without a client left the server starts afresh and forgets the key map
    // (as it did when the key was bound before the program ran). Keys do not repeat: on a
    // busy machine xdotool's release may come later than the server's repeat delay, and the
    // letter would be typed again as if held down.
    void BindRecordKey()
    {
        ASSERT_EQ(OnDisplay("xset", {"r", "off"}), 0) << "xset is missing (scripts/setup.sh installs it)";
        ASSERT_EQ(OnDisplay("xmodmap", {"-e", "keycode 247 = " + record_key}), 0)
            << "xmodmap is missing (scripts/setup.sh installs it)";
        QString map;
        ASSERT_EQ(OnDisplay("xmodmap", {"-pke"}, &map), 0);
        ASSERT_TRUE(map.contains(QStringLiteral("keycode 247 = 0x11000089"))) << map.toStdString();
    }

    // The program with the sample that leaves the lower third's headline to be typed into.
    void StartLowerThird()
    {
        ASSERT_TRUE(StartPeer(QStringLiteral(BROWSER_WINDOW_PEER), {"verbose", SamplePath("lower_third_edit.mcr")}));
        ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    }

    // What the screen shows of the rectangle now (the whole screen kept as `name`).
    QImage ScreenPart(const QRect& area, const QString& name)
    {
        const QString path = test_output_path(name);
        if (!Screenshot(path))
            return {};
        return QImage(path).copy(area);
    }
    // Grabs the screen until the rectangle shows what the test wants; the last picture.
    QImage WaitForScreenPart(const QRect& area, const QString& name, const std::function<bool(const QImage&)>& wanted)
    {
        QElapsedTimer guard;
        guard.start();
        QImage part = ScreenPart(area, name);
        while (!wanted(part) && guard.elapsed() < 120000) {
            QThread::msleep(50);
            part = ScreenPart(area, name);
        }
        return part;
    }

    int XdoTool(const QStringList& arguments, QString* output = nullptr)
    {
        return OnDisplay("xdotool", arguments, output);
    }

    // Keys go, in order, to whatever has the keyboard when the server takes them: a step
    // that opens a menu or a dialog is followed by a wait for it before the next keys.
    void Keys(const QStringList& keys)
    {
        for (const QString& key : keys)
            ASSERT_EQ(XdoTool({"key", key}), 0) << qPrintable(key);
    }

    // The program's windows the server shows now, menus and dialogs among them (each
    // carries the process id); none when xdotool finds none.
    int ShownWindows(QProcess* program)
    {
        QString found;
        if (XdoTool({"search", "--onlyvisible", "--pid", QString::number(program->processId())}, &found) != 0)
            return 0;
        return int(found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    // Waits until the program shows more windows than `than` (more: true) or no more than
    // `than` (more: false).
    bool WaitForShownWindows(QProcess* program, int than, bool more)
    {
        QElapsedTimer clock;
        clock.start();
        while ((ShownWindows(program) > than) != more) {
            if (clock.elapsed() > 120000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The name of the window that has the keyboard.
    QString FocusedName()
    {
        QString focused;
        if (XdoTool({"getwindowfocus"}, &focused) != 0)
            return QString();
        QString name;
        if (XdoTool({"getwindowname", focused.trimmed()}, &name) != 0)
            return QString();
        return name.trimmed();
    }

    // Waits until the window with the keyboard has a name the pattern matches.
    bool WaitForFocus(const QRegularExpression& pattern)
    {
        QElapsedTimer clock;
        clock.start();
        while (!pattern.match(FocusedName()).hasMatch()) {
            if (clock.elapsed() > 120000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The program's file dialog (a named window other than the desk) with the keyboard, or
    // the desk back.
    void WaitForFileDialog()
    {
        const bool shown = WaitForFocus(QRegularExpression(QStringLiteral("^(?!Vellastro Pro).+$")));
        if (!shown)
            Screenshot(test_output_path(QStringLiteral("macro_window_no_dialog.png")));
        ASSERT_TRUE(shown) << qPrintable(FocusedName());
    }
    void WaitForDesk()
    {
        const bool back = WaitForFocus(QRegularExpression(QStringLiteral("^Vellastro Pro")));
        if (!back)
            Screenshot(test_output_path(QStringLiteral("macro_window_desk_not_back.png")));
        ASSERT_TRUE(back) << qPrintable(FocusedName());
    }

    // Alt+F and a wait for the File menu on the screen.
    void OpenFileMenu(QProcess* program)
    {
        const int before = ShownWindows(program);
        ASSERT_NO_FATAL_FAILURE(Keys({"alt+f"}));
        const bool shown = WaitForShownWindows(program, before, true);
        if (!shown)
            Screenshot(test_output_path(QStringLiteral("macro_window_no_menu.png")));
        ASSERT_TRUE(shown) << ShownWindows(program) << " with the keyboard: " << qPrintable(FocusedName());
    }

    // The program takes the keys in the order the server hands them over: once a menu
    // opened after them is on the screen (and closed again), the keys before it were taken.
    // The first Escape closes the menu and leaves its title lit in the menu bar, which takes
    // the letters typed next; the second gives the keys back to the window.
    void KeysTaken(QProcess* program)
    {
        const int before = ShownWindows(program);
        ASSERT_NO_FATAL_FAILURE(OpenFileMenu(program));
        ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
        ASSERT_TRUE(WaitForShownWindows(program, before, false)) << ShownWindows(program);
        ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    }

    bool WaitForFile(const QString& path)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(path) && clock.elapsed() < 120000)
            QThread::msleep(50);
        // Written whole: its size stays.
        qint64 size = -1;
        while (QFileInfo(path).size() != size && clock.elapsed() < 120000) {
            size = QFileInfo(path).size();
            QThread::msleep(200);
        }
        return QFileInfo::exists(path);
    }

    // Hands the running program a macro through a second start, and waits until its last
    // line has run (it writes the message given).
    void HandOver(const QString& name, const QString& text, const QString& done)
    {
        const int before = int(Log().count(done));
        ExpectCleanExit(Start({WriteMacro(name, text + QStringLiteral("\nmessage \"%1\"\n").arg(done))}));
        ASSERT_TRUE(WaitForLog(done, before + 1)) << Log().toStdString();
    }

    static int DifferentDots(const QString& a, const QString& b)
    {
        QProcess compare;
        pin_tool_locale(compare);
        compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("AE"), a, b,
                                                  QStringLiteral("null:")});
        if (!compare.waitForFinished(120000))
            return -1;
        bool number = false;
        const int dots = QString::fromLatin1(compare.readAllStandardError()).trimmed().toInt(&number);
        return number ? dots : -1;
    }
};

TEST_F(MacroWindowDisplay, RecordedEditsSavedFromTheMenuPlayBackToTheSamePicture)
{
    ASSERT_NO_FATAL_FAILURE(StartLowerThird());
    QProcess* program = m_peer.get();
    ASSERT_NO_FATAL_FAILURE(BindRecordKey());
    // An empty macro window: the recorder asks nothing when it starts.
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("empty.mcr"), QStringLiteral("clear macro"), QStringLiteral("emptied")));
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);

    // Rec Macro, the edit, Rec Macro again, each waited for as the operator sees it: the
    // Rec button on the screen shown pressed (and the recorder on), the letters in the
    // headline, the button shown as before. A menu opened to learn that keys were taken
    // would end the headline's edit.
    // The hand-over brings the desk forward: the keys wait until it has the keyboard.
    ASSERT_NO_FATAL_FAILURE(WaitForDesk());
    const QRect rec = Places().value(QStringLiteral("bar_32801"));
    ASSERT_FALSE(rec.isEmpty()) << "the Rec Macro button is not shown";
    ASSERT_EQ(State().value("recording"), "0");
    // The button as the desk shows it at rest, once the screen holds still.
    const QImage idle = SteadyScreen(test_output_path(QStringLiteral("macro_window_rec_idle.png"))).copy(rec);
    ASSERT_FALSE(idle.isNull());
    ASSERT_NO_FATAL_FAILURE(Keys({record_key}));
    EXPECT_EQ(WaitForState([](const auto& s) { return s.value("recording") == "1"; }).value("recording"), "1");
    const QImage pressed = WaitForScreenPart(rec, QStringLiteral("macro_window_recording.png"),
                                             [&idle](const QImage& part) { return !part.isNull() && part != idle; });
    EXPECT_TRUE(!pressed.isNull() && pressed != idle) << "the Rec button is not shown pressed";
    ASSERT_EQ(State().value("recording"), "1") << Log().toStdString();
    ASSERT_EQ(XdoTool({"type", "--delay", "60", " TONIGHT"}), 0);
    const auto typed = [](const auto& s) { return s.value("text").endsWith(" TONIGHT"); };
    ASSERT_TRUE(typed(WaitForState(typed))) << State().value("text").toStdString();
    ASSERT_NO_FATAL_FAILURE(Keys({record_key}));
    EXPECT_EQ(WaitForState([](const auto& s) { return s.value("recording") == "0"; }).value("recording"), "0");
    const QImage released = WaitForScreenPart(rec, QStringLiteral("macro_window_recorded.png"),
                                              [&idle](const QImage& part) { return part == idle; });
    EXPECT_TRUE(released == idle) << "the Rec button is still shown pressed";

    // The macro window worked in, File > Save Macro As..., the name, Enter.
    const QString recorded = Dir() + QStringLiteral("/recorded.mcr");
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("work_in.mcr"), QStringLiteral("window select \"Macro - Untitled\""),
                                     QStringLiteral("the macro window")));
    ASSERT_NO_FATAL_FAILURE(WaitForDesk());
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu(program));
    Screenshot(test_output_path(QStringLiteral("macro_window_file_menu.png")));
    // With a title open its Save Graphic rows stand above the macro's, and share their
    // letters: the second press of a letter reaches the macro's row, Enter takes it.
    ASSERT_NO_FATAL_FAILURE(Keys({"a", "a", "Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitForFileDialog());
    // The name box holds the window's name: replaced by the whole path.
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "20", recorded}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitForDesk());
    ASSERT_NO_FATAL_FAILURE(KeysTaken(program));
    if (!WaitForFile(recorded))
        Screenshot(test_output_path(QStringLiteral("macro_window_not_saved.png")));
    ASSERT_TRUE(QFileInfo::exists(recorded)) << Log().toStdString();
    Screenshot(test_output_path(QStringLiteral("macro_window_saved.png")));
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_FALSE(text.trimmed().isEmpty());
    SCOPED_TRACE("recorded: " + text.toStdString() + " (" + file.fileName().toStdString() + ")");

    // File > Append Macro File with the caret at the top: the file's text goes in there;
    // File > Save Macro writes the window to its file again.
    const QString appended = WriteMacro(QStringLiteral("appended.mcr"), QStringLiteral("# appended at the caret\n"));
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+Home"}));
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu(program));
    ASSERT_NO_FATAL_FAILURE(Keys({"p"}));
    ASSERT_NO_FATAL_FAILURE(WaitForFileDialog());
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "20", appended}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitForDesk());
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu(program));
    ASSERT_NO_FATAL_FAILURE(Keys({"s", "s", "Return"}));
    QElapsedTimer clock;
    clock.start();
    QString again;
    do {
        QThread::msleep(100);
        QFile reread(recorded);
        if (reread.open(QIODevice::ReadOnly))
            again = QString::fromUtf8(reread.readAll());
    } while (!again.startsWith(QStringLiteral("# appended at the caret")) && clock.elapsed() < 120000);
    if (!again.startsWith(QStringLiteral("# appended at the caret")))
        Screenshot(test_output_path(QStringLiteral("macro_window_not_appended.png")));
    EXPECT_TRUE(again.startsWith(QStringLiteral("# appended at the caret"))) << again.toStdString();
    EXPECT_TRUE(again.contains(text.trimmed())) << again.toStdString();

    // The picture the person made.
    const QString original = Dir() + QStringLiteral("/original.tga");
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("save.mcr"),
                                     QStringLiteral("view_show preview\nfile_save_as \"%1\"").arg(original),
                                     QStringLiteral("saved the original")));
    ASSERT_TRUE(WaitForFile(original));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();

    // A new process without a display: the sample, the recorded file, the picture.
    QFile sample(SamplePath(QStringLiteral("lower_third_edit.mcr")));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    const QString replayed = Dir() + QStringLiteral("/replayed.tga");
    const QString replay = WriteMacro(QStringLiteral("replay.mcr"),
                                      QString::fromUtf8(sample.readAll()) + QStringLiteral("\n") + text +
                                          QStringLiteral("\nview_show preview\nfile_save_as \"%1\"\nshutdown\n")
                                              .arg(replayed));
    m_env.remove(QStringLiteral("DISPLAY"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ExpectCleanExit(Start({replay}));
    ASSERT_TRUE(QFileInfo::exists(replayed)) << Log().toStdString();
    EXPECT_EQ(DifferentDots(original, replayed), 0) << "recorded:\n" << text.toStdString();
}
} // namespace

namespace
{
// The E-MEM window's File entries by their keys: Ctrl+N makes a new list, File > Save EMEM
// list As names its file in the program's dialog, and Ctrl+F4 (the window's own close)
// closes it; a picture of each step is kept.
TEST_F(MacroWindowDisplay, TheEmemWindowsNewSaveAsAndCloseByTheirKeys)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program));
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("emem.mcr"), QStringLiteral("view_show emem"), QStringLiteral("shown")));
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);

    ASSERT_NO_FATAL_FAILURE(WaitForDesk());

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+n"}));
    ASSERT_NO_FATAL_FAILURE(KeysTaken(program));
    Screenshot(test_output_path(QStringLiteral("emem_new.png")));
    const QString saved = Dir() + QStringLiteral("/registers.emm");
    ASSERT_NO_FATAL_FAILURE(OpenFileMenu(program));
    ASSERT_NO_FATAL_FAILURE(Keys({"a", "a", "Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitForFileDialog());
    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+a"}));
    ASSERT_EQ(XdoTool({"type", "--delay", "20", saved}), 0);
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitForDesk());
    ASSERT_NO_FATAL_FAILURE(KeysTaken(program));
    if (!WaitForFile(saved))
        Screenshot(test_output_path(QStringLiteral("emem_not_saved.png")));
    ASSERT_TRUE(QFileInfo::exists(saved)) << Log().toStdString();
    // A list file: the native header of the program's documents.
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "kavo");

    ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+F4"}));
    ASSERT_NO_FATAL_FAILURE(KeysTaken(program));
    Screenshot(test_output_path(QStringLiteral("emem_closed.png")));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
