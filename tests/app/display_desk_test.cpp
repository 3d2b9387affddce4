// The desk on a display with no window manager (a bare Xvfb screen), worked through real
// keys and clicks: nobody activates the program's window there, so the program does it
// itself, or no key would reach a shortcut; a box comes up above the desk and stays there
// when the desk is clicked; F4's command bar takes what is typed next, and Enter runs the
// line without touching the title that had the keyboard before. The pictures of the screen
// are kept in the build folder's test-output for people to look at.
#include "saved_pictures.h"
#include "virtual_display.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// A top-level window of the program on the screen, as the X server stacks them.
struct SHOWN_WINDOW {
    QRect place;
    int stacking = 0;   // 0: the top-most of the program's windows
    QString id;         // the X server's name of the window ("0x400005")
};

class DisplayDesk : public XdotoolDisplayRun {
protected:
    // The program's mapped top-level windows larger than a few dots, top-most first, each
    // with its place in the stack.
    std::vector<SHOWN_WINDOW> ProgramWindows()
    {
        std::vector<SHOWN_WINDOW> windows;
        for (const STACKED_WINDOW& window : ProgramWindowsTopFirst())
            windows.push_back({window.place, int(windows.size()), window.id});
        return windows;
    }

    // The main window: the program's largest.
    SHOWN_WINDOW MainWindow()
    {
        SHOWN_WINDOW main;
        for (const SHOWN_WINDOW& window : ProgramWindows())
            if (window.place.width() * window.place.height() > main.place.width() * main.place.height())
                main = window;
        return main;
    }
    QRect MainPlace() { return MainWindow().place; }

    // The X server's reports of the keyboard focus entering and leaving a window, as xev
    // prints them, from the moment StartWatching returns to the moment WatchedSoFar does.
    // xev says nothing until something happens: a property set on the window marks each
    // end of the watch, and the watch waits until xev has printed it.
    class FOCUS_WATCH {
    public:
        FOCUS_WATCH(DisplayDesk& desk, const QString& window) : m_desk(desk), m_window(window) {}
        ~FOCUS_WATCH()
        {
            m_xev.kill();
            m_xev.waitForFinished(10000);
        }
        bool StartWatching()
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("DISPLAY", m_desk.m_display);
            m_xev.setProcessEnvironment(environment);
            pin_tool_locale(m_xev);
            m_xev.start(QStandardPaths::findExecutable("stdbuf"),
                        {"-oL", QStandardPaths::findExecutable("xev"), "-id", m_window, "-event", "focus", "-event",
                         "property"});
            return m_xev.waitForStarted(60000) && Mark("watching", true);
        }
        // What xev printed between the two marks.
        QString WatchedSoFar()
        {
            if (!Mark("watched", false))
                return QStringLiteral("(xev never reported the closing mark)");
            const qsizetype from = m_printed.indexOf(QLatin1String("watching"));
            return m_printed.mid(from, m_printed.lastIndexOf(QLatin1String("watched")) - from);
        }

    private:
        // Sets the mark, again while xev may not yet listen, until xev reports it.
        bool Mark(const QString& name, bool repeat)
        {
            const QString atom = QStringLiteral("VELLASTRO_FOCUS_WATCH_") + name.toUpper();
            QElapsedTimer clock;
            clock.start();
            bool set = false;
            do {
                if (!set || repeat)
                    set = m_desk.OnDisplay("xprop", {"-id", m_window, "-f", atom, "8s", "-set", atom, name}) == 0;
                m_xev.waitForReadyRead(200);
                m_printed += QString::fromLocal8Bit(m_xev.readAllStandardOutput());
                if (m_printed.contains(atom)) {
                    m_printed.replace(atom, name);
                    return true;
                }
            } while (clock.elapsed() < 120000 && m_xev.state() == QProcess::Running);
            return false;
        }

        DisplayDesk& m_desk;
        const QString m_window;
        QProcess m_xev;
        QString m_printed;
    };

    // Waits until a window smaller than the main window is shown: the box (no taller than
    // the height given, to tell a question from a file dialog). With time to wait, the box
    // is returned once it stands still (the same window at the same place on two looks), so
    // a place read while it is still being laid out is never clicked; without, whatever
    // box is shown now.
    std::optional<SHOWN_WINDOW> WaitForBox(int most_height = std::numeric_limits<int>::max(), int wait_ms = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        std::optional<SHOWN_WINDOW> seen;
        do {
            const std::vector<SHOWN_WINDOW> windows = ProgramWindows();
            const QRect main = MainPlace();
            std::optional<SHOWN_WINDOW> box;
            for (const SHOWN_WINDOW& window : windows)
                if (window.place.width() < main.width() && window.place.height() < main.height() &&
                    window.place.height() <= most_height) {
                    box = window;
                    break;
                }
            if (box && (wait_ms == 0 || (seen && seen->id == box->id && seen->place == box->place)))
                return box;
            seen = box;
            QThread::msleep(100);
        } while (clock.elapsed() < wait_ms);
        return std::nullopt;
    }

    // A key for the box once it holds the keyboard (a box mapped but not yet focused would
    // let the key go to the desk, or nowhere).
    bool KeyToTheBox(const SHOWN_WINDOW& box, const QString& key)
    {
        return WaitForKeyboardInWindow(box.id) && XdoTool({"key", key}) == 0;
    }

    // Without a window manager the X server sends a key to the window that has the input
    // focus when the key arrives: after a box goes, keys sent before the program has given
    // the main window the focus again are lost. Waits until no box is shown and the main
    // window has it.
    bool WaitForTheDeskToHaveTheKeys()
    {
        QElapsedTimer clock;
        clock.start();
        do {
            QString focused;
            if (!WaitForBox(std::numeric_limits<int>::max(), 0) &&
                OnDisplay("xdotool", {"getwindowfocus", "getwindowname"}, &focused) == 0 &&
                focused.contains(QLatin1String("Vellastro Pro")))
                return true;
            QThread::msleep(50);
        } while (clock.elapsed() < 120000);
        return false;
    }

    bool WaitForFile(const QString& path)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(path) && clock.elapsed() < 120000)
            QThread::msleep(50);
        return QFileInfo::exists(path);
    }

    // Hands the running program a macro through a second start, as a person would.
    void HandOver(const QString& name, const QString& text) { ExpectCleanExit(Start({WriteMacro(name, text)})); }

    // The sample's headline typed into with real keys; the report asks again until the last
    // key has arrived, however slowly they are taken. Returns how many reports the log holds.
    static inline const QString typed_headline = QStringLiteral("Headline: [BREAKING NEWS: CITY COUNCIL TONIGHT");
    void TypeIntoTheHeadline(int* reports_seen)
    {
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);
        ASSERT_EQ(XdoTool({"type", "--delay", "40", " TONIGHT"}), 0);
        const QString report = "select field\nmessage (\"Headline: [\" %% @selected %% \"]\")\n";
        QElapsedTimer clock;
        clock.start();
        for (int reports = 1; !Log().contains(typed_headline) && clock.elapsed() < 120000; ++reports) {
            HandOver("report.mcr", report);
            ASSERT_TRUE(WaitForLog("Headline: [", reports)) << Log().toStdString();
        }
        ASSERT_TRUE(Log().contains(typed_headline)) << Log().toStdString();
        *reports_seen = int(Log().count("Headline: ["));
    }

    // F4, a line typed into the command bar and Enter: the line writes a file, so the
    // test knows when the keys have all been taken.
    void RunFromTheCommandBar(const QString& file)
    {
        ASSERT_TRUE(WaitForTheDeskToHaveTheKeys()) << "a box is still shown or the desk never got the keyboard back";
        ASSERT_EQ(XdoTool({"key", "F4"}), 0);
        ASSERT_EQ(XdoTool({"type", "--delay", "30", QStringLiteral("writetext \"%1\" \"from the bar\"").arg(file)}), 0);
        ASSERT_EQ(XdoTool({"key", "Return"}), 0);
        ASSERT_TRUE(WaitForFile(file)) << "the line typed after F4 did not run";
    }

    // The close box of the active document window once the screen shows it (the desk may
    // still be painting when its log says it is ready); the last picture is kept at `path`.
    std::optional<QPoint> ShownActiveCloseBox(const QString& path)
    {
        SettledScreen(path, [](const QImage& screen) { return ActiveCloseBox(screen).has_value(); });
        return ActiveCloseBox(QImage(path));
    }

    // The close box of the active document window: at the right end of the longest run of
    // the active title bar's blue on the screen.
    static std::optional<QPoint> ActiveCloseBox(const QImage& screen)
    {
        const auto title_blue = [&](int x, int y) {
            const QColor c = screen.pixelColor(x, y);
            return c.red() < 90 && c.green() > 120 && c.green() < 175 && c.blue() > 180;
        };
        std::vector<std::pair<int, int>> runs(screen.height(), {0, -1});   // (length, right end) per row
        int longest = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0, run = 0; x < screen.width(); ++x) {
                run = title_blue(x, y) ? run + 1 : 0;
                if (run > runs[y].first)
                    runs[y] = {run, x};
                longest = std::max(longest, run);
            }
        if (longest < 200)
            return std::nullopt;
        // A row of the bar clear of the buttons' marks gives its right end; the bar's
        // height is where the blue reaches that end, past the close box.
        int top = 0;
        while (runs[top].first < longest)
            ++top;
        const int right = runs[top].second;
        int bottom = top;
        while (bottom + 1 < screen.height() && title_blue(right - 1, bottom + 1))
            ++bottom;
        while (top > 0 && title_blue(right - 1, top - 1))
            --top;
        return QPoint(right - 14, (top + bottom) / 2);
    }

    // The share of light dots (a box's face) in the rectangle of the screen picture.
    static double LightShare(const QImage& screen, const QRect& place)
    {
        int light = 0;
        int all = 0;
        for (int y = place.top(); y <= place.bottom(); y += 2)
            for (int x = place.left(); x <= place.right(); x += 2) {
                const QColor colour = screen.pixelColor(x, y);
                ++all;
                if (colour.red() > 200 && colour.green() > 200 && colour.blue() > 200)
                    ++light;
            }
        return all ? double(light) / all : 0.0;
    }
};

TEST_F(DisplayDesk, F4TypeAndEnterRunTheLineAndLeaveTheTitleAsItWas)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program));
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);

    RunFromTheCommandBar(Dir() + "/bar.txt");
    QFile written(Dir() + "/bar.txt");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "from the bar");
    Screenshot(test_output_path(QStringLiteral("desk_command_bar_line_run.png")));

    // The headline holds what the sample put there, nothing of the line typed.
    HandOver("report.mcr", "select field\nmessage (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [")) << Log().toStdString();
    // (The field's text ends in its end-of-field mark.)
    EXPECT_TRUE(Log().contains(QRegularExpression("Headline: \\[BREAKING NEWS: CITY COUNCIL\\s*\\]")))
        << Log().toStdString();
    // Another process ends the program: nobody at the desk is asked.
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// A person at the desk asks for the end of the program with a title typed into: by a
// "shutdown" handed over through a second start, or by File > Exit after F12; or empties
// the title with Clear All, Clear Layers or New. The save question comes up above the desk, and Escape (Cancel)
// keeps the program and the title as it was typed.
struct CLOSE_CASE {
    const char* name;
    bool hand_over;     // "shutdown" handed over; else the keys
    const char* keys;
};
const CLOSE_CASE close_cases[] = {
    {"shutdown_handed_over", true, nullptr},
    {"exit_after_f12", false, "F12 alt+f x"},
    // Edit > Clear All by its key: the title is not emptied before its owner is asked.
    {"clear_all_key", false, "alt+F8"},
    // Edit > Clear Layers by its key, which would take the title's text.
    {"clear_layers_key", false, "F8"},
    // File > New by its key: the one preview starts again untitled, once its owner is asked.
    {"new_key", false, "ctrl+n"},
};

class DisplayDeskClose : public DisplayDesk, public testing::WithParamInterface<CLOSE_CASE> {};

TEST_P(DisplayDeskClose, AsksAboutTheModifiedTitleAndCancelKeepsProgramAndTitle)
{
    const CLOSE_CASE& c = GetParam();
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));
    const QString& typed = typed_headline;

    // A menu opened by its key is on the screen before its item's key is sent (a key sent
    // before the menu holds the keyboard goes to the desk), and is not taken for the question.
    std::optional<SHOWN_WINDOW> menu;
    if (c.hand_over) {
        HandOver("quit.mcr", "shutdown\n");
    } else {
        for (const QString& key : QString::fromLatin1(c.keys).split(QLatin1Char(' '))) {
            ASSERT_EQ(XdoTool({"key", key}), 0);
            // Alt and a letter open a menu; Alt and a function key (Clear All) is a command's
            // own key, whose first box is already the question.
            if (QRegularExpression(QStringLiteral("^alt\\+[a-z]$")).match(key).hasMatch()) {
                menu = WaitForBox();
                ASSERT_TRUE(menu.has_value()) << "the menu did not open: " << key.toStdString();
            }
        }
    }
    std::optional<SHOWN_WINDOW> box = WaitForBox();
    QElapsedTimer clock;
    clock.start();
    while (menu && box && box->id == menu->id && clock.elapsed() < 120000) {
        QThread::msleep(50);
        box = WaitForBox();
    }
    ASSERT_TRUE(box.has_value()) << "no question came up; the program ran " << (program->state() == QProcess::Running)
                                 << "\n" << Log().toStdString();
    ASSERT_FALSE(menu && box->id == menu->id) << "the menu stayed up and no question came\n" << Log().toStdString();
    const QString shot = test_output_path(QStringLiteral("desk_close_%1.png").arg(QString::fromLatin1(c.name)));
    ASSERT_TRUE(Screenshot(shot));
    EXPECT_EQ(box->stacking, 0) << "the question is not the top-most window; see " << shot.toStdString();
    ASSERT_TRUE(KeyToTheBox(*box, "Escape")) << "the question never held the keyboard";

    // Cancelled: the program goes on with the title as typed (the headline is still the
    // selection the report made).
    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    EXPECT_EQ(Log().count(typed), reports + 1) << Log().toStdString();
    EXPECT_FALSE(Log().contains("Exit steps done")) << Log().toStdString();
    // The box was the save question, not a refusal.
    EXPECT_FALSE(Log().contains("Cannot create more than")) << Log().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// File > Open (F9) of a title file over the title typed into: the save question comes up
// before the file replaces what was typed, and Cancel keeps it.
TEST_F(DisplayDesk, FileOpenOverATypedTitleAsksFirstAndCancelKeepsIt)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    // The title as the sample built it, saved: the file the person opens later.
    const QString saved = Dir() + "/headline.qvx";
    HandOver("save.mcr", QStringLiteral("file_save_as \"%1\" type=preview\nmessage \"Title saved\"\n").arg(saved));
    ASSERT_TRUE(WaitForLog("Title saved")) << Log().toStdString();
    ASSERT_TRUE(QFileInfo::exists(saved));
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));
    const QString& typed = typed_headline;

    ASSERT_EQ(XdoTool({"key", "F9"}), 0);
    const std::optional<SHOWN_WINDOW> dialog = WaitForBox();
    ASSERT_TRUE(dialog.has_value()) << "File > Open showed no dialog\n" << Log().toStdString();
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_open_dialog_over_typed_title.png"))));
    ASSERT_TRUE(WaitForKeyboardInWindow(dialog->id)) << "the Open dialog never held the keyboard";
    ASSERT_EQ(XdoTool({"type", "--delay", "20", saved}), 0);
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    // The question is a small box; the file dialog is not.
    const std::optional<SHOWN_WINDOW> question = WaitForBox(200);
    ASSERT_TRUE(question.has_value()) << "no question came up\n" << Log().toStdString();
    const QString shot = test_output_path(QStringLiteral("desk_open_over_typed_title.png"));
    ASSERT_TRUE(Screenshot(shot));
    EXPECT_EQ(question->stacking, 0) << "the question is not the top-most window; see " << shot.toStdString();
    ASSERT_TRUE(KeyToTheBox(*question, "Escape")) << "the question never held the keyboard";

    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    EXPECT_EQ(Log().count(typed), reports + 1) << Log().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// The keys go where a person looks: a menu opened by a click on its name and closed by
// one Escape hands them back to the title; after a line run from the command bar the bar
// keeps them, so the next letters do not replace the headline the title has selected.
TEST_F(DisplayDesk, KeysAfterAMenusEscapeGoToTheTitleAndAfterABarLineStayInTheBar)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));   // the report leaves the headline selected
    const QString report = "select field\nmessage (\"Headline: [\" %% @selected %% \"]\")\n";

    // The File menu's name clicked, the menu closed by Escape, then typing.
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    const QRect main = MainPlace();
    ASSERT_EQ(XdoTool({"mousemove", QString::number(main.left() + 18), QString::number(main.top() + 9), "click", "1"}), 0);
    ASSERT_TRUE(WaitForBox().has_value()) << "the File menu did not open";
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_file_menu_clicked.png"))));
    ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    ASSERT_EQ(XdoTool({"key", "End"}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "40", " LATE"}), 0);
    const QString late = typed_headline + " LATE";
    QElapsedTimer clock;
    clock.start();
    const QString typed_shot = test_output_path(QStringLiteral("desk_typed_after_menu_escape.png"));
    for (int asked = reports + 1; !Log().contains(late) && clock.elapsed() < 60000; ++asked) {
        HandOver("report.mcr", report);
        // Letters left with the menu bar open the menus they name, which then hold the
        // program: the handed-over report never runs.
        if (!WaitForLog("Headline: [", asked)) {
            Screenshot(typed_shot);
            FAIL() << "the letters typed after Escape did not reach the title: a menu they opened holds the "
                      "program; see "
                   << typed_shot.toStdString() << "\n" << Log().toStdString();
        }
        reports = asked;
    }
    ASSERT_TRUE(Log().contains(late)) << "the letters typed after Escape did not reach the title\n"
                                      << Log().toStdString();
    ASSERT_TRUE(Screenshot(typed_shot));

    // A line from the bar, then letters: they go on in the bar; the selected headline stays.
    // The letters are then made the text of a line that writes them to a file: once that
    // file holds them, the bar has taken every one of them, and the report that follows
    // reads a headline they could no longer reach.
    RunFromTheCommandBar(Dir() + "/bar.txt");
    ASSERT_EQ(XdoTool({"type", "--delay", "40", "abc"}), 0);
    const QString taken = Dir() + "/taken.txt";
    ASSERT_EQ(XdoTool({"key", "Home"}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "30", QStringLiteral("writetext \"%1\" \"").arg(taken)}), 0);
    ASSERT_EQ(XdoTool({"key", "End"}), 0);
    ASSERT_EQ(XdoTool({"type", "\""}), 0);
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    const QString bar_shot = test_output_path(QStringLiteral("desk_typed_after_a_bar_line.png"));
    if (!WaitForFile(taken)) {
        Screenshot(bar_shot);
        FAIL() << "the letters typed after the bar's line did not stay in the bar; see " << bar_shot.toStdString()
               << "\n" << Log().toStdString();
    }
    QFile taken_file(taken);
    ASSERT_TRUE(taken_file.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken_file.readAll(), "abc");
    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    const QString last = Log().mid(Log().lastIndexOf("Headline: [")).section('\n', 0, 0);
    EXPECT_TRUE(last.contains(late)) << "the letters after the bar's line replaced the headline: "
                                     << last.toStdString();
    ASSERT_TRUE(Screenshot(bar_shot));
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// The shader window's eyedropper pressed, dragged by the real pointer onto the title's red
// panel and let go there: the colour it takes (the edited colour's swatch) is the colour
// the screen shows at that point, within one level. Both are read from pictures of the
// screen.
TEST_F(DisplayDesk, TheEyedropperDraggedOntoTheRedPanelTakesItsColour)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    const QString before_path = test_output_path(QStringLiteral("desk_eyedropper_before.png"));
    const QRect main = MainPlace();
    // A spot of the panel's red where a 9 x 9 square is all one colour, left of the middle;
    // the screen is looked at again until the panel is painted.
    const auto plain_red = [&main](const QImage& screen) -> std::optional<QPoint> {
        for (int y = main.top() + 100; y < main.bottom() - 100; y += 3)
            for (int x = main.left() + 300; x < main.center().x(); x += 3) {
                const QColor c = screen.pixelColor(x, y);
                if (c.red() < 90 || c.green() > 40 || c.blue() > 40)
                    continue;
                bool even = true;
                for (int dy = -4; dy <= 4 && even; ++dy)
                    for (int dx = -4; dx <= 4 && even; ++dx)
                        even = screen.pixel(x + dx, y + dy) == screen.pixel(x, y);
                if (even)
                    return QPoint(x, y);
            }
        return std::nullopt;
    };
    QImage before;
    std::optional<QPoint> red;
    QElapsedTimer painted;
    painted.start();
    do {
        ASSERT_TRUE(Screenshot(before_path));
        before = QImage(before_path);
        red = plain_red(before);
    } while (!red && painted.elapsed() < 120000);
    ASSERT_TRUE(red.has_value()) << "no plain red on the panel; see " << before_path.toStdString();

    // The pipette's dark blue bulb, in the right half of the screen: the button is under it.
    QPoint bulb_sum;
    int bulb_dots = 0;
    for (int y = 0; y < before.height() / 2; ++y)
        for (int x = before.width() / 2; x < before.width(); ++x)
            if (before.pixel(x, y) == qRgb(0, 0, 128)) {
                bulb_sum += QPoint(x, y);
                ++bulb_dots;
            }
    ASSERT_GT(bulb_dots, 4) << "no eyedropper on the screen; see " << before_path.toStdString();
    const QPoint eyedropper = bulb_sum / bulb_dots + QPoint(-3, 4);
    const QColor shown = before.pixelColor(*red);

    // Pressed on the eyedropper, moved in steps as a hand moves, let go over the red.
    ASSERT_EQ(XdoTool({"mousemove", QString::number(eyedropper.x()), QString::number(eyedropper.y())}), 0);
    ASSERT_EQ(XdoTool({"mousedown", "1"}), 0);
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = eyedropper + (*red - eyedropper) * step / 8;
        ASSERT_EQ(XdoTool({"mousemove", QString::number(at.x()), QString::number(at.y())}), 0);
        QThread::msleep(30);
    }
    ASSERT_EQ(XdoTool({"mouseup", "1"}), 0);

    // The edited colour's swatch: dots of the shader window (right of the middle) that were
    // white and are now the taken colour.
    const QString after_path = test_output_path(QStringLiteral("desk_eyedropper_after.png"));
    QElapsedTimer clock;
    clock.start();
    std::optional<QColor> taken;
    while (!taken && clock.elapsed() < 120000) {
        ASSERT_TRUE(Screenshot(after_path));
        const QImage after(after_path);
        std::map<QRgb, int> turned;
        for (int y = 0; y < after.height() / 2; ++y)
            for (int x = after.width() * 2 / 3; x < after.width(); ++x)
                if (before.pixel(x, y) == qRgb(255, 255, 255) && after.pixel(x, y) != qRgb(255, 255, 255))
                    ++turned[after.pixel(x, y)];
        for (const auto& [colour, dots] : turned)
            if (dots > 400)
                taken = QColor(colour);
        if (!taken)
            QThread::msleep(200);
    }
    ASSERT_TRUE(taken.has_value()) << "the eyedropper took no colour; see " << after_path.toStdString();
    EXPECT_LE(std::abs(taken->red() - shown.red()), 1) << taken->name().toStdString() << " for " << shown.name().toStdString();
    EXPECT_LE(std::abs(taken->green() - shown.green()), 1) << taken->name().toStdString() << " for " << shown.name().toStdString();
    EXPECT_LE(std::abs(taken->blue() - shown.blue()), 1) << taken->name().toStdString() << " for " << shown.name().toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// A size typed into the style window and entered: the keyboard is back in the title, so
// the letters typed next go on in the headline, not into the size field.
TEST_F(DisplayDesk, AfterAStyleFieldsEnterTheLettersGoToTheTitle)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    // F6 brings the style window forward; Alt+S is its Size field.
    for (const char* key : {"F6", "alt+s", "Home", "shift+End"})
        ASSERT_EQ(XdoTool({"key", key}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "40", "40"}), 0);
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    ASSERT_EQ(XdoTool({"key", "End"}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "40", " NOW"}), 0);
    const QString now = typed_headline + " NOW";
    QElapsedTimer clock;
    clock.start();
    for (int asked = reports + 1; !Log().contains(now) && clock.elapsed() < 60000; ++asked) {
        HandOver("report.mcr", "select field\nmessage (\"Headline: [\" %% @selected %% \"]\")\n");
        ASSERT_TRUE(WaitForLog("Headline: [", asked)) << Log().toStdString();
    }
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_typed_after_a_style_fields_enter.png"))));
    EXPECT_TRUE(Log().contains(now)) << "the letters typed after Enter did not reach the title\n" << Log().toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// F12 with no host editor waiting and F1 with no opener for the guide on the PATH: each
// says why nothing happened (the status line, a box). The File menu opened over the title
// is kept as a picture: Save Graphic and Save Graphic As stand under Revert, above Exit.
TEST_F(DisplayDesk, F12AndF1SayWhyNothingHappened)
{
    const QString no_tools = Dir() + "/no-tools";
    ASSERT_TRUE(QDir().mkpath(no_tools));
    m_env.insert("PATH", no_tools);
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());

    ASSERT_EQ(XdoTool({"key", "F12"}), 0);
    ASSERT_TRUE(WaitForLog("No host editor is waiting for a graphic.")) << Log().toStdString();

    ASSERT_EQ(XdoTool({"key", "F1"}), 0);
    const std::optional<SHOWN_WINDOW> box = WaitForBox(300);
    ASSERT_TRUE(box.has_value()) << "F1 showed nothing\n" << Log().toStdString();
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_f1_without_an_opener.png"))));
    // The box's text is logged as it goes.
    ASSERT_TRUE(KeyToTheBox(*box, "Return")) << "the box never held the keyboard";
    ASSERT_TRUE(WaitForLog("xdg-open, which hands it to the web browser, is not installed.")) << Log().toStdString();
    EXPECT_TRUE(Log().contains("Could not open the guide")) << Log().toStdString();

    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    ASSERT_EQ(XdoTool({"key", "alt+f"}), 0);
    ASSERT_TRUE(WaitForBox().has_value()) << "the File menu did not open";
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_file_menu_over_the_title.png"))));
    ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// Window > Fill the Screen by its keys: the first start fills the bare screen; chosen, the
// window goes back to its restored box, and the next start opens it there; chosen again it
// fills the screen, and so does the start after.
TEST_F(DisplayDesk, FillTheScreenIsKeptForTheNextStart)
{
    const QString start = WriteMacro("start.mcr", "view_show preview\nmessage \"Started\"\n");
    const std::function<bool()> filled = [this] { return MainPlace().size() == QSize(1280, 1024); };
    const std::function<bool()> restored = [this] { return MainPlace().size() == QSize(1024, 768); };
    const auto wait_for = [](const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 120000)
            QThread::msleep(50);
        return done();
    };
    for (int start_number = 1; start_number <= 3; ++start_number) {
        SCOPED_TRACE(start_number);
        const bool fills = start_number != 2;
        QProcess* program = Start({"verbose", start});
        ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("Started", start_number)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done", start_number)) << Log().toStdString();
        EXPECT_TRUE(wait_for(fills ? filled : restored)) << "the main window stands at " << MainPlace().x() << ","
                                                          << MainPlace().y() << " " << MainPlace().width() << "x"
                                                          << MainPlace().height();
        ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_fill_the_screen_start_%1.png").arg(start_number))));
        if (start_number == 3) {
            ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
            EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
            break;
        }
        ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
        ASSERT_EQ(XdoTool({"key", "alt+w"}), 0);
        ASSERT_TRUE(WaitForBox().has_value()) << "the Window menu did not open";
        ASSERT_EQ(XdoTool({"key", "e"}), 0);
        EXPECT_TRUE(wait_for(fills ? restored : filled)) << "Fill the Screen did not switch";
        ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
        ASSERT_EQ(XdoTool({"key", "alt+f"}), 0);
        ASSERT_TRUE(WaitForBox().has_value()) << "the File menu did not open";
        ASSERT_EQ(XdoTool({"key", "x"}), 0);
        EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
    }
}

// File > Revert (Ctrl+F10) of the saved title after typing into it: the save question
// comes up before the file takes back what was typed, and Cancel keeps it.
TEST_F(DisplayDesk, RevertOverATypedTitleAsksFirstAndCancelKeepsIt)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    const QString saved = Dir() + "/headline.qvx";
    HandOver("save.mcr", QStringLiteral("file_save_as \"%1\" type=preview\nmessage \"Title saved\"\n").arg(saved));
    ASSERT_TRUE(WaitForLog("Title saved")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));

    ASSERT_EQ(XdoTool({"key", "ctrl+F10"}), 0);
    const std::optional<SHOWN_WINDOW> question = WaitForBox(200);
    ASSERT_TRUE(question.has_value()) << "Revert put no question\n" << Log().toStdString();
    const QString shot = test_output_path(QStringLiteral("desk_revert_over_typed_title.png"));
    ASSERT_TRUE(Screenshot(shot));
    EXPECT_EQ(question->stacking, 0) << "the question is not the top-most window; see " << shot.toStdString();
    ASSERT_TRUE(KeyToTheBox(*question, "Escape")) << "the question never held the keyboard";

    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    EXPECT_EQ(Log().count(typed_headline), reports + 1) << Log().toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Closes, DisplayDeskClose, testing::ValuesIn(close_cases),
                         [](const testing::TestParamInfo<CLOSE_CASE>& info) { return std::string(info.param.name); });

// The close box of the preview title, clicked with the mouse: the title has been built and
// not saved, so the save question comes first. Cancel keeps the title and its window;
// Don't Save starts the preview again empty and hides its window (the channel keeps its
// preview: it is never closed).
struct PREVIEW_CLOSE_CASE {
    const char* name;
    bool dont_save;   // else Cancel
    int layers_after;   // the sample's three, or the one a new title starts with
};
const PREVIEW_CLOSE_CASE preview_close_cases[] = {
    {"cancel", false, 3},
    {"dont_save", true, 1},
};

class DisplayDeskPreviewClose : public DisplayDesk, public testing::WithParamInterface<PREVIEW_CLOSE_CASE> {};

TEST_P(DisplayDeskPreviewClose, AsksFirstThenEmptiesAndHidesOrKeepsTheTitle)
{
    const PREVIEW_CLOSE_CASE& c = GetParam();
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);

    const QString before = test_output_path(QStringLiteral("desk_preview_close_%1_before.png").arg(QString::fromLatin1(c.name)));
    const std::optional<QPoint> close_box = ShownActiveCloseBox(before);
    ASSERT_TRUE(close_box.has_value()) << "no active document window; see " << before.toStdString();
    ASSERT_EQ(XdoTool({"mousemove", QString::number(close_box->x()), QString::number(close_box->y()), "click", "1"}), 0);

    const std::optional<SHOWN_WINDOW> question = WaitForBox(200);
    ASSERT_TRUE(question.has_value()) << "the close box put no question; see " << before.toStdString() << "\n"
                                      << Log().toStdString();
    const QString asked = test_output_path(QStringLiteral("desk_preview_close_%1_asked.png").arg(QString::fromLatin1(c.name)));
    ASSERT_TRUE(Screenshot(asked));
    EXPECT_EQ(question->stacking, 0) << "the question is not the top-most window; see " << asked.toStdString();
    if (c.dont_save) {
        // Save, Don't Save, Cancel from left to right: the middle one, on the buttons' line.
        const QPoint dont_save(question->place.center().x(), question->place.bottom() - 22);
        ASSERT_EQ(XdoTool({"mousemove", QString::number(dont_save.x()), QString::number(dont_save.y()), "click", "1"}), 0);
    } else {
        ASSERT_TRUE(KeyToTheBox(*question, "Escape")) << "the question never held the keyboard";
    }
    QElapsedTimer clock;
    clock.start();
    while (WaitForBox(200, 0) && clock.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_preview_close_%1_after.png").arg(QString::fromLatin1(c.name)))));

    HandOver("report.mcr", "view_show preview\nmessage (\"Preview layers: [\" %% @layer_count %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Preview layers: [")) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("Preview layers: [%1]").arg(c.layers_after))) << Log().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

// The close box over a typed title, and Save: the Save As dialog comes up with its start
// name selected, so the name typed replaces it. Saved where no file can be made, the box
// that says so names the cause; the title stays as typed, and the close box clicked again
// where the pointer already stands asks again.
TEST_F(DisplayDesk, AFailedSaveRoadKeepsTheTitleAndTheCloseBoxAsksAgain)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));

    const QString before = test_output_path(QStringLiteral("desk_save_road_before.png"));
    const std::optional<QPoint> close_box = ShownActiveCloseBox(before);
    ASSERT_TRUE(close_box.has_value()) << "no active document window; see " << before.toStdString();
    const QStringList click{"mousemove", QString::number(close_box->x()), QString::number(close_box->y()), "click", "1"};
    ASSERT_EQ(XdoTool(click), 0);
    const std::optional<SHOWN_WINDOW> question = WaitForBox(200);
    ASSERT_TRUE(question.has_value()) << "the close box put no question\n" << Log().toStdString();
    ASSERT_TRUE(KeyToTheBox(*question, "Return")) << "the question never held the keyboard";   // Save

    // The Save As dialog: larger than a question.
    QElapsedTimer clock;
    clock.start();
    std::optional<SHOWN_WINDOW> dialog;
    while ((!(dialog = WaitForBox(std::numeric_limits<int>::max(), 0)) || dialog->place.height() <= 200) &&
           clock.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(dialog && dialog->place.height() > 200) << "Save showed no Save As dialog\n" << Log().toStdString();
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_save_road_dialog.png"))));
    ASSERT_TRUE(WaitForKeyboardInWindow(dialog->id)) << "the Save As dialog never held the keyboard";
    // The name typed in full: had it gone after the start name, the file would be named
    // "Graphic.qvxGraphic.qvxstorm_warning".
    ASSERT_EQ(XdoTool({"type", "--delay", "30", "Graphic.qvxstorm_warning"}), 0);
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    const std::optional<SHOWN_WINDOW> failed = WaitForBox(200);
    ASSERT_TRUE(failed.has_value()) << "no box said the file could not be saved\n" << Log().toStdString();
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("desk_save_road_failed.png"))));
    // The box's text is logged as it goes.
    ASSERT_TRUE(KeyToTheBox(*failed, "Return")) << "the box never held the keyboard";
    ASSERT_TRUE(WaitForLog("Could not save file")) << Log().toStdString();
    const QString said = Log().mid(Log().lastIndexOf("Could not save file")).section('\n', 0, 0);
    EXPECT_TRUE(said.contains(QStringLiteral("/Graphic.qvxstorm_warning'"))) << said.toStdString();
    // ... and the box says why the file was not made.
    EXPECT_TRUE(said.contains(QStringLiteral("No picture is saved as type \".qvxstorm_warning\""))) << said.toStdString();

    // Every box the road left is closed by its key.
    clock.restart();
    while (WaitForBox(std::numeric_limits<int>::max(), 0) && clock.elapsed() < 120000) {
        ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
        QThread::msleep(300);
    }
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());

    // The close box again, the pointer not moved since: the question comes up again.
    ASSERT_EQ(XdoTool(click), 0);
    const std::optional<SHOWN_WINDOW> again = WaitForBox(200);
    const QString asked = test_output_path(QStringLiteral("desk_save_road_asked_again.png"));
    ASSERT_TRUE(Screenshot(asked));
    ASSERT_TRUE(again.has_value()) << "the second click on the close box was lost\n" << Log().toStdString();
    EXPECT_EQ(again->stacking, 0) << "the question is not the top-most window; see " << asked.toStdString();
    ASSERT_TRUE(KeyToTheBox(*again, "Escape")) << "the question never held the keyboard";

    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    EXPECT_EQ(Log().count(typed_headline), reports + 1) << Log().toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(PreviewCloses, DisplayDeskPreviewClose, testing::ValuesIn(preview_close_cases),
                         [](const testing::TestParamInfo<PREVIEW_CLOSE_CASE>& info) {
                             return std::string(info.param.name);
                         });

// One program per box, each with folders of its own.
struct BOX_CASE {
    const char* name;
    // What the program is started with: a macro's text, a file of the test's folder, or
    // (both null) the editable lower third, and the keys pressed once it is ready.
    const char* start_macro;
    const char* start_file;
    const char* keys;
    const char* dismiss;   // the key that closes the box
};
const BOX_CASE box_cases[] = {
    {"macro_message_box", "view_show preview\nmessage_box \"Hello from the macro\"\n", nullptr, nullptr, "Return"},
    {"file_that_cannot_be_opened", nullptr, "missing.qvx", nullptr, "Return"},
    // File > Exit asks about the modified title; Cancel keeps the program running.
    {"save_question_of_a_modified_title", nullptr, nullptr, "alt+f x", "Escape"},
};

class DisplayDeskBoxes : public DisplayDesk, public testing::WithParamInterface<BOX_CASE> {};

TEST_P(DisplayDeskBoxes, ComeUpAboveTheDeskAndTheKeysWorkAfterThem)
{
    const BOX_CASE& c = GetParam();
    QStringList arguments{"verbose"};
    if (c.start_macro)
        arguments << WriteMacro("start.mcr", c.start_macro);
    else if (c.start_file)
        arguments << Dir() + "/" + c.start_file;
    else
        arguments << SamplePath("lower_third_edit.mcr");
    QProcess* program = Start(arguments);
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    if (c.keys) {
        ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);
        for (const QString& key : QString::fromLatin1(c.keys).split(QLatin1Char(' ')))
            ASSERT_EQ(XdoTool({"key", key}), 0);
    }
    // The start-up picture is gone before the box is looked for.
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    const std::optional<SHOWN_WINDOW> box = WaitForBox();
    ASSERT_TRUE(box.has_value()) << "no box came up";

    // A press on the desk above the box, as a person trying to go on would make. Without a
    // window manager nothing keeps the keyboard from the desk, where a key is lost while
    // the box is up: the desk must not take it (watched from here to the end).
    const SHOWN_WINDOW desk = MainWindow();
    FOCUS_WATCH watch(*this, desk.id);
    ASSERT_TRUE(watch.StartWatching()) << "xev does not report on the main window " << desk.id.toStdString();
    const QRect main = desk.place;
    const QPoint above(box->place.center().x(), (main.top() + 60 + box->place.top()) / 2);
    ASSERT_EQ(XdoTool({"mousemove", QString::number(above.x()), QString::number(above.y()), "click", "1"}), 0);
    const QString shot = test_output_path(QStringLiteral("desk_box_%1.png").arg(QString::fromLatin1(c.name)));
    // The box may have grown to its text since it came up, and a slow machine maps it
    // before it paints its face: the screen is looked at again until the face is there.
    std::optional<SHOWN_WINDOW> shown;
    QElapsedTimer clock;
    clock.start();
    do {
        ASSERT_TRUE(Screenshot(shot));
        shown = WaitForBox();
        ASSERT_TRUE(shown.has_value());
    } while (LightShare(QImage(shot), shown->place) <= 0.5 && clock.elapsed() < 120000);
    EXPECT_EQ(shown->stacking, 0) << "the box is not the top-most window; see " << shot.toStdString();
    EXPECT_GT(LightShare(QImage(shot), shown->place), 0.5)
        << "the box's face is not on the screen; see " << shot.toStdString();

    // Gone with its key, the box hands the keyboard back: the shortcuts work again.
    ASSERT_TRUE(KeyToTheBox(*shown, c.dismiss)) << "the box never held the keyboard";
    RunFromTheCommandBar(Dir() + "/after_box.txt");
    // The desk took the keyboard once: when the box had gone. (A report for the pointer's
    // window while the keyboard was nowhere is no taking.)
    const QString watched = watch.WatchedSoFar();
    static const QRegularExpression taken(QStringLiteral("FocusIn event[^\\n]*\\n[^\\n]*detail Notify(?!Pointer)"));
    EXPECT_EQ(watched.count(taken), 1) << watched.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Boxes, DisplayDeskBoxes, testing::ValuesIn(box_cases),
                         [](const testing::TestParamInfo<BOX_CASE>& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// A still double-clicked in the stills window over a title typed into: the save question
// comes up above the desk before the still replaces the title, and Cancel keeps what was
// typed. The still is a card of its own colour, saved by a run of its own beforehand, found
// on the screen by that colour.
TEST_F(DisplayDesk, AStillDoubleClickedOverATypedTitleAsksFirstAndCancelKeepsIt)
{
    const QString card = Dir() + "/teal_card.kvo";
    ExpectCleanExit(Start({WriteMacro("card.mcr", QStringLiteral(
        "view_show preview\n"
        "@root = root\n"
        "rectangle box=(fbox 300 -300 -400 400) look=(look (face (rgb 15 78 63))) layer_name=\"Teal\"\n"
        "file_save_as \"%1\" \"Teal\"\n"
        "shutdown\n").arg(card))}));
    ASSERT_TRUE(QFileInfo::exists(card)) << Log().toStdString();

    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    const QString before_path = test_output_path(QStringLiteral("desk_before_the_stills.png"));
    ASSERT_TRUE(Screenshot(before_path));
    // The card goes in as the first still, the way a file dropped on the first cell does.
    HandOver("stills.mcr", QStringLiteral("view_show stills\n"
                                          "sequence_cursor goto_event index=1\n"
                                          "sequence_list insert\n"
                                          "sequence_replace (efx_cut name=\"%1\" control=pause -noinsert)\n"
                                          "view_show preview\n"
                                          "message \"Stills ready\"\n").arg(card));
    ASSERT_TRUE(WaitForLog("Stills ready")) << Log().toStdString();
    int reports = 0;
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheHeadline(&reports));

    // The card's miniature: dots of its teal that the screen did not show before the
    // stills window came; looked at again until it is drawn.
    const QImage before(before_path);
    const auto teal = [](QRgb dot) {
        return std::abs(qRed(dot) - 38) <= 16 && std::abs(qGreen(dot) - 199) <= 16 && std::abs(qBlue(dot) - 161) <= 16;
    };
    const QString stills_path = test_output_path(QStringLiteral("desk_stills_over_typed_title.png"));
    std::optional<QPoint> still;
    QElapsedTimer drawn;
    drawn.start();
    do {
        ASSERT_TRUE(Screenshot(stills_path));
        const QImage screen(stills_path);
        QPoint sum;
        int dots = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x)
                if (teal(screen.pixel(x, y)) && !(x < before.width() && y < before.height() && teal(before.pixel(x, y)))) {
                    sum += QPoint(x, y);
                    ++dots;
                }
        if (dots > 100)
            still = sum / dots;
        else
            QThread::msleep(200);
    } while (!still && drawn.elapsed() < 120000);
    ASSERT_TRUE(still.has_value()) << "no still of the card on the screen; see " << stills_path.toStdString();

    ASSERT_EQ(XdoTool({"mousemove", QString::number(still->x()), QString::number(still->y()), "click", "--repeat", "2",
                       "--delay", "80", "1"}),
              0);
    const std::optional<SHOWN_WINDOW> question = WaitForBox(200);
    const QString shot = test_output_path(QStringLiteral("desk_still_over_typed_title.png"));
    ASSERT_TRUE(Screenshot(shot));
    ASSERT_TRUE(question.has_value()) << "the still replaced the title unasked; see " << shot.toStdString() << "\n"
                                      << Log().toStdString();
    EXPECT_EQ(question->stacking, 0) << "the question is not the top-most window; see " << shot.toStdString();
    ASSERT_TRUE(KeyToTheBox(*question, "Escape")) << "the question never held the keyboard";

    HandOver("report.mcr", "message (\"Headline: [\" %% @selected %% \"]\")\n");
    ASSERT_TRUE(WaitForLog("Headline: [", reports + 1)) << Log().toStdString();
    EXPECT_EQ(Log().count(typed_headline), reports + 1) << Log().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace

namespace
{
// Take (Ctrl+F3) in the Style Edit layout shows what went to air in the program window
// beside the preview, not over it: the preview's active title bar stays where it was on the
// screen, and a second picture of the title's panel comes up.
TEST_F(DisplayDesk, TakeInStyleEditShowsTheProgramBesideThePreview)
{
    QProcess* program = Start({"verbose", SamplePath("lower_third_edit.mcr")});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready: type into the headline")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    const auto panel_dots = [](const QImage& screen) {
        int dots = 0;
        for (int y = 0; y < screen.height(); y += 2)
            for (int x = 0; x < screen.width(); x += 2) {
                const QColor c = screen.pixelColor(x, y);
                dots += c.red() >= 90 && c.green() <= 40 && c.blue() <= 40;
            }
        return dots;
    };
    // Style Edit by its key; the screen is looked at until two pictures agree.
    ASSERT_EQ(XdoTool({"key", "alt+F11"}), 0);
    const QString laid_path = test_output_path(QStringLiteral("desk_style_edit_before_take.png"));
    QImage laid;
    QElapsedTimer settled;
    settled.start();
    for (QImage last; settled.elapsed() < 120000; last = laid) {
        ASSERT_TRUE(Screenshot(laid_path));
        laid = QImage(laid_path);
        if (!last.isNull() && laid == last)
            break;
        QThread::msleep(300);
    }
    const std::optional<QPoint> preview_bar = ActiveCloseBox(laid);
    ASSERT_TRUE(preview_bar.has_value()) << "no active window on the screen; see " << laid_path.toStdString();
    const int preview_dots = panel_dots(laid);
    ASSERT_GT(preview_dots, 1000) << "the title's panel is not on the screen; see " << laid_path.toStdString();

    ASSERT_EQ(XdoTool({"key", "ctrl+F3"}), 0);
    const QString taken_path = test_output_path(QStringLiteral("desk_style_edit_after_take.png"));
    QImage taken;
    QElapsedTimer shown;
    shown.start();
    do {
        ASSERT_TRUE(Screenshot(taken_path));
        taken = QImage(taken_path);
        if (panel_dots(taken) > preview_dots * 21 / 20 || !ActiveCloseBox(taken))
            break;
        QThread::msleep(200);
    } while (shown.elapsed() < 120000);
    const std::optional<QPoint> bar_after = ActiveCloseBox(taken);
    ASSERT_TRUE(bar_after.has_value()) << "the preview's title bar is covered; see " << taken_path.toStdString();
    EXPECT_EQ(*bar_after, *preview_bar) << "the preview's title bar moved or is covered; see " << taken_path.toStdString();
    EXPECT_GT(panel_dots(taken), preview_dots * 21 / 20)
        << "no second picture of the title beside the preview; see " << taken_path.toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace

namespace
{
// The yellow letters of the pasting test's title (the field's outline is white, the markers
// red, the background green).
bool title_yellow(QRgb dot)
{
    return qRed(dot) > 200 && qGreen(dot) > 200 && qBlue(dot) < 80;
}

// The title's picture on the screen: the box of the green runs at least a third of the
// screen wide (a swatch of the colour is far narrower).
QRect green_title(const QImage& screen)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0, run = 0; x <= screen.width(); ++x) {
            const QRgb dot = x < screen.width() ? screen.pixel(x, y) : 0;
            if (x < screen.width() && qRed(dot) < 40 && qGreen(dot) > 170 && qBlue(dot) < 40) {
                ++run;
                continue;
            }
            if (run >= screen.width() / 3)
                found |= QRect(x - run, y, run, 1);
            run = 0;
        }
    return found;
}

// The box of the title's yellow dots within a part of the screen, and how many there are.
std::pair<QRect, int> yellow_in(const QImage& screen, const QRect& part)
{
    QRect box;
    int dots = 0;
    for (int y = std::max(0, part.top()); y <= std::min(screen.height() - 1, part.bottom()); ++y)
        for (int x = std::max(0, part.left()); x <= std::min(screen.width() - 1, part.right()); ++x)
            if (title_yellow(screen.pixel(x, y))) {
                box |= QRect(x, y, 1, 1);
                ++dots;
            }
    return {box, dots};
}

// A word selected and copied with Ctrl+C, a click into the free space of the row after its
// text, Ctrl+V: the word comes in where the click put the cursor, as typed letters do, not
// at the end of the row's text.
TEST_F(DisplayDesk, CtrlVAfterAClickInAFieldsFreeSpacePastesWhereTheClickWas)
{
    QProcess* program = Start({"verbose", WriteMacro("free_space.mcr", QStringLiteral(
        "view_show preview\n"
        "@root = root\n"
        "background_shader (rgb 0 80 0)\n"
        "field box=(fbox -100 -200 -300 300) look=(look (face (rgb 100 100 0))) font=(font \"Liberation Sans\" "
        "size=32.) string=\"ABC\" layer_name=\"Row\" add=1\n"
        "justify horizontal=2\n"
        "text_cursor end\n"
        "message \"Ready to paste\"\n"))});
    ASSERT_TRUE(WaitForInstance("VellastroMainClass", program)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("Ready to paste")) << Log().toStdString();
    ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
    ASSERT_TRUE(WaitForTheDeskToHaveTheKeys());
    const QString before_path = test_output_path(QStringLiteral("desk_free_space_before_paste.png"));
    QRect title;
    std::pair<QRect, int> word;
    QElapsedTimer drawn;
    drawn.start();
    do {
        ASSERT_TRUE(Screenshot(before_path));
        const QImage screen(before_path);
        title = green_title(screen);
        word = yellow_in(screen, title);
    } while (word.second < 50 && drawn.elapsed() < 120000);
    ASSERT_GE(word.second, 50) << "the title's word is not on the screen; see " << before_path.toStdString();
    const QRect abc = word.first;

    // The word selected by the keys from the cursor at its end and copied; a click far right
    // of it on its row.
    for (const char* key : {"shift+Home", "ctrl+c"})
        ASSERT_EQ(XdoTool({"key", key}), 0);
    const QPoint free_space(abc.right() + 4 * abc.width(), abc.center().y());
    ASSERT_LT(free_space.x() + abc.width(), title.right()) << "no free space on the row; see " << before_path.toStdString();
    ASSERT_EQ(XdoTool({"mousemove", QString::number(free_space.x()), QString::number(free_space.y()), "click", "1"}), 0);
    ASSERT_EQ(XdoTool({"key", "ctrl+v"}), 0);

    const QString after_path = test_output_path(QStringLiteral("desk_free_space_after_paste.png"));
    QImage after;
    drawn.restart();
    do {
        ASSERT_TRUE(Screenshot(after_path));
        after = QImage(after_path);
    } while (yellow_in(after, title).second < word.second * 3 / 2 && drawn.elapsed() < 120000);
    ASSERT_GE(yellow_in(after, title).second, word.second * 3 / 2) << "nothing was pasted; see " << after_path.toStdString();
    const QRect row(abc.left(), abc.top() - 4, title.right() - abc.left(), abc.height() + 8);
    const QRect gap(abc.right() + 8, row.top(), free_space.x() - 12 - abc.right() - 8, row.height());
    const QRect clicked(free_space.x() - 12, row.top(), abc.width() + 24, row.height());
    EXPECT_LE(yellow_in(after, gap).second, 5) << "the paste went to the end of the row's text; see "
                                               << after_path.toStdString();
    EXPECT_GE(yellow_in(after, clicked).second, word.second * 3 / 4)
        << "the word is not where the click was; see " << after_path.toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCode(program), std::optional<int>(0)) << Log().toStdString();
}
} // namespace
