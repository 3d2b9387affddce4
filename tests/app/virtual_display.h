// The program on a real X display: a virtual one (Xvfb) of a given size, with no window
// manager, started for the test and ended after it. The program started by the fixture
// shows its windows there; xdotool types and clicks, ImageMagick's import takes pictures
// of the screen (all three installed by scripts/setup.sh).
#pragma once

#include "support/program_run.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class VirtualDisplayRun : public ProgramRun {
protected:
    void TearDown() override;

    // Starts a display of that size ("1920x1080"); the programs started after it show
    // their windows there.
    void StartDisplay(const QString& size);
    // Starts openbox on the display, for the cases whose outcome a window manager changes
    // (it maximises the main window after the program has placed its windows); returns
    // once openbox has taken the screen. It ends with the display.
    void StartWindowManager();
    void StopDisplay();
    // A tool run on the test's display; its exit status, or -1 when it did not end. What it
    // printed goes to output when asked.
    int OnDisplay(const QString& tool, const QStringList& arguments, QString* output = nullptr);
    // The place of the program's main window on the screen (from the X server); empty when
    // it has none.
    QRect MainWindowOnScreen();
    // A top-level window of the program on the screen.
    struct STACKED_WINDOW {
        QString id;   // the X server's name of the window ("0x400005")
        QRect place;
    };
    // The program's mapped top-level windows larger than a few dots, in the X server's
    // stacking order, the top-most first; none when the server could not be asked.
    std::vector<STACKED_WINDOW> ProgramWindowsTopFirst();
    // Waits until the window that holds the keyboard has a name that contains the text (the
    // limit of two minutes only guards against a hang).
    bool WaitForKeyboardIn(const QString& name);
    // Waits until the window with the X server's name given ("0x400005") holds the keyboard:
    // without a window manager a key goes to the window that has the focus when the key
    // arrives, so a key sent to a box the program has mapped but not yet focused is lost.
    bool WaitForKeyboardInWindow(const QString& id);
    // Where the mouse is, as the X server tells it; (-1, -1) when it could not be asked.
    QPoint Mouse();
    // The whole screen into a PNG file; false when the picture could not be taken.
    bool Screenshot(const QString& path);
    // The screen once it holds still: the same picture twice in a row (a null picture when no
    // screenshot could be taken).
    QImage SteadyScreen(const QString& path);
    // A picture of the screen, kept at the path, once two in a row are the same and `ready`
    // finds in it what the test waits for; null when that never comes (the limit of two
    // minutes only guards against a program that never shows it).
    QImage SettledScreen(const QString& path, const std::function<bool(const QImage&)>& ready);
    // Waits until the program's log holds the text at least `count` times (the limit of two
    // minutes only guards against a hang).
    bool WaitForLog(const QString& text, int count = 1);
    // How many of the program's windows of that kind the screen shows now, by the type each
    // window gives the X server ("DIALOG" for a box), or of every kind when the kind is
    // empty; -1 when the server could not be asked. (A menu's drop-down gives its type only
    // the first time it is shown: count it among every kind.)
    int VisibleProgramWindows(const QString& kind);
    // Waits until the screen shows at least `count` of the program's windows of that kind.
    bool WaitForProgramWindows(const QString& kind, int count);
    // The X windows of the program the screen shows now, sorted; none when the server could
    // not be asked.
    std::optional<QStringList> VisibleProgramWindowIds();
    // Waits until the screen shows just those windows of the program (e.g. the desk again,
    // once a menu's drop-downs have closed).
    bool WaitForProgramWindowIds(const QStringList& windows);
    // Presses the key (e.g. "alt+o" for a menu title, a letter for a submenu's row) and waits
    // until the screen shows the drop-down it opens, a window of the program it did not show
    // before the key: a key typed before the drop-down holds the keyboard would go to the
    // window behind it. Only for a program whose start is over (its splash gone).
    bool OpenMenuByKey(const QString& key);

    QString m_display;

private:
    QProcess m_xvfb;
    QProcess m_window_manager;
};

// A display test that types and clicks with xdotool: its start fails at once when xdotool is
// missing, then starts a display of the size the test names (none for an empty size: the
// test starts its displays itself).
class XdotoolDisplayRun : public VirtualDisplayRun {
protected:
    explicit XdotoolDisplayRun(QString size = QStringLiteral("1280x1024")) : m_size(std::move(size)) {}
    void SetUp() override;
    // xdotool on the test's display; its exit status.
    int XdoTool(const QStringList& arguments) { return OnDisplay(QStringLiteral("xdotool"), arguments); }

private:
    QString m_size;
};

// The share, 0..1, of the dots of the rectangle that two pictures of the screen show alike;
// 0 when the rectangle lies outside either.
double same_share(const QImage& a, const QImage& b, const QRect& area);
