#include "virtual_display.h"
#include "screen_grab.h"
#include "support/xvfb_display.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

void VirtualDisplayRun::TearDown()
{
    ProgramRun::TearDown();
    StopDisplay();
}

void XdotoolDisplayRun::SetUp()
{
    VirtualDisplayRun::SetUp();
    if (IsSkipped())
        return;
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty())
        << "xdotool is missing (scripts/setup.sh installs it)";
    if (!m_size.isEmpty())
        StartDisplay(m_size);
}

void VirtualDisplayRun::StartDisplay(const QString& size)
{
    StopDisplay();
    QString why;
    m_display = test_display::start_xvfb(m_xvfb, size + "x24", &why);
    ASSERT_FALSE(m_display.isEmpty()) << why.toStdString();
    m_env.insert("DISPLAY", m_display);
    m_env.remove("QT_QPA_PLATFORM");
    m_env.remove("WAYLAND_DISPLAY");
}

void VirtualDisplayRun::StartWindowManager()
{
    const QString openbox = QStandardPaths::findExecutable("openbox");
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is missing (scripts/setup.sh installs it)";
    ASSERT_FALSE(m_display.isEmpty()) << "no display to manage";
    // Its settings and caches go to the test's folders.
    QProcessEnvironment environment = m_env;
    environment.insert("DISPLAY", m_display);
    m_window_manager.setProcessEnvironment(environment);
    m_window_manager.setProgram(openbox);
    m_window_manager.start();
    ASSERT_TRUE(m_window_manager.waitForStarted(60000));
    // Running once the root names its check window (the limit only guards against a hang).
    QElapsedTimer clock;
    clock.start();
    QString property;
    while (clock.elapsed() < 120000 && m_window_manager.state() == QProcess::Running) {
        if (OnDisplay("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &property) == 0 && property.contains("window id"))
            return;
        QThread::msleep(50);
    }
    FAIL() << "openbox did not take the display " << m_display.toStdString() << ": " << property.toStdString();
}

void VirtualDisplayRun::StopDisplay()
{
    if (m_window_manager.state() != QProcess::NotRunning) {
        m_window_manager.terminate();
        if (!m_window_manager.waitForFinished(10000))
            m_window_manager.kill();
        m_window_manager.waitForFinished(10000);
    }
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(10000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(10000);
    }
}

namespace
{
// The tools that walk the display's windows (xdotool's search, xwininfo from the root) read
// each window's name and place from the server one request at a time; a window that goes
// away meanwhile (a menu's drop-down closing, the splash) makes one of those reads fail, and
// this system's xdotool and xwininfo then end with the server's error instead of passing
// that window by. Such an end says nothing of the windows asked for.
bool walk_met_a_window_going_away(const QString& tool, const QStringList& arguments, const QString& errors)
{
    if (tool == u"xdotool" && arguments.value(0) == u"search") {
        static const QRegularExpression read_of_a_gone_window(
            QStringLiteral("BadWindow \\(invalid Window parameter\\)\\s+Major opcode of failed request:\\s+\\d+ "
                           "\\(X_(GetProperty|GetWindowAttributes|QueryTree|GetGeometry)\\)"));
        return read_of_a_gone_window.match(errors).hasMatch();
    }
    // xwininfo only reads.
    if (tool == u"xwininfo" && arguments.contains(u"-root"))
        return errors.contains(u"X Error: 3: Bad Window") || errors.contains(u"X Error: 9: Bad Drawable");
    return false;
}
}   // namespace

int VirtualDisplayRun::OnDisplay(const QString& tool, const QStringList& arguments, QString* output)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        return -1;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    // A walk that met a window going away is asked again, for at most a minute: it ended in
    // one of its reads, before any command chained to it (a focus, a geometry) ran.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QProcess process;
        process.setProcessEnvironment(environment);
        pin_tool_locale(process);
        process.start(program, arguments);
        if (!process.waitForFinished(60000))
            return -1;
        const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (status != 0 && clock.elapsed() < 60000 &&
            walk_met_a_window_going_away(tool, arguments, QString::fromLocal8Bit(process.readAllStandardError())))
            continue;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return status;
    }
}

QRect VirtualDisplayRun::MainWindowOnScreen()
{
    // xwininfo names each top-level window with its class and "WxH+X+Y".
    QString tree;
    if (OnDisplay("xwininfo", {"-root", "-tree"}, &tree) != 0)
        return {};
    static const QRegularExpression line(
        QStringLiteral("\\(\"VellastroPro\" \"[^\"]*\"\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    const QRegularExpressionMatch found = line.match(tree);
    if (!found.hasMatch())
        return {};
    return QRect(found.captured(3).toInt(), found.captured(4).toInt(), found.captured(1).toInt(),
                 found.captured(2).toInt());
}

std::vector<VirtualDisplayRun::STACKED_WINDOW> VirtualDisplayRun::ProgramWindowsTopFirst()
{
    // xwininfo lists the children of the root from the top of the stack down.
    QString tree;
    if (OnDisplay("xwininfo", {"-root", "-children"}, &tree) != 0)
        return {};
    static const QRegularExpression line(
        QStringLiteral("(0x[0-9a-f]+) .*\\(\"VellastroPro\" \"[^\"]*\"\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    std::vector<STACKED_WINDOW> windows;
    for (QRegularExpressionMatchIterator it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        const QRect place(found.captured(4).toInt(), found.captured(5).toInt(), found.captured(2).toInt(),
                          found.captured(3).toInt());
        if (place.width() > 20 && place.height() > 20)
            windows.push_back({found.captured(1), place});
    }
    return windows;
}

bool VirtualDisplayRun::Screenshot(const QString& path)
{
    // Read from the X server in this process: ImageMagick's import took half a second of
    // processor for each picture (a fifth of that here), and the tests that wait for the
    // screen take hundreds. Another kind of server is left to ImageMagick's grabber, which
    // knows every pixel form.
    if (save_x_screen(m_display, path))
        return true;
    return OnDisplay("import", {"-window", "root", path}) == 0 && QFileInfo::exists(path);
}

QImage VirtualDisplayRun::SteadyScreen(const QString& path)
{
    QImage screen, last;
    QElapsedTimer guard;
    guard.start();
    do {
        last = screen;
        // Two pictures half a second apart: a grab takes a few milliseconds, and a desk on a
        // busy machine may pause that long between painting two of its windows.
        QThread::msleep(500);
        if (!Screenshot(path))
            return {};
        screen = QImage(path);
    } while (screen != last && guard.elapsed() < 120000);
    return screen;
}

QImage VirtualDisplayRun::SettledScreen(const QString& path, const std::function<bool(const QImage&)>& ready)
{
    QImage last;
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 120000) {
        if (!Screenshot(path))
            return {};
        QImage now(path);
        if (!now.isNull() && now == last && ready(now))
            return now;
        last = std::move(now);
    }
    return {};
}

bool VirtualDisplayRun::WaitForLog(const QString& text, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (Log().count(text) < count) {
        if (clock.elapsed() > 120000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

std::optional<QStringList> VirtualDisplayRun::VisibleProgramWindowIds()
{
    QString found;
    const int status = OnDisplay("xdotool", {"search", "--onlyvisible", "--classname", "^VellastroPro$"}, &found);
    // xdotool's status is 1 when it found none.
    if (status != 0 && status != 1)
        return std::nullopt;
    QStringList windows;
    for (const QString& window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows << window.trimmed();
    windows.sort();
    return windows;
}

int VirtualDisplayRun::VisibleProgramWindows(const QString& kind)
{
    const std::optional<QStringList> windows = VisibleProgramWindowIds();
    if (!windows)
        return -1;
    if (kind.isEmpty())
        return int(windows->size());
    int count = 0;
    for (const QString& window : *windows) {
        QString type;
        if (OnDisplay("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"}, &type) != 0)
            continue;  // gone meanwhile
        if (type.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_") + kind))
            ++count;
    }
    return count;
}

bool VirtualDisplayRun::WaitForProgramWindows(const QString& kind, int count)
{
    QElapsedTimer clock;
    clock.start();
    while (VisibleProgramWindows(kind) < count) {
        if (clock.elapsed() > 120000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool VirtualDisplayRun::WaitForProgramWindowIds(const QStringList& windows)
{
    QElapsedTimer clock;
    clock.start();
    while (VisibleProgramWindowIds() != windows) {
        if (clock.elapsed() > 120000)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool VirtualDisplayRun::OpenMenuByKey(const QString& key)
{
    // A drop-down shown again is the same X window as before, without its type: it is told
    // by being shown now and not before the key. (A count of the windows would also rise
    // with a window that merely came up meanwhile, and stay put if one went.)
    const std::optional<QStringList> before = VisibleProgramWindowIds();
    if (!before || OnDisplay("xdotool", {"key", key}) != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const std::optional<QStringList> now = VisibleProgramWindowIds();
        if (now)
            for (const QString& window : *now)
                if (!before->contains(window))
                    return true;
        if (clock.elapsed() > 120000)
            return false;
        QThread::msleep(50);
    }
}

bool VirtualDisplayRun::WaitForKeyboardIn(const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QString focused;
        if (OnDisplay(QStringLiteral("xdotool"), {"getwindowfocus", "getwindowname"}, &focused) == 0 &&
            focused.contains(name))
            return true;
        QThread::msleep(50);
    } while (clock.elapsed() < 120000);
    return false;
}

bool VirtualDisplayRun::WaitForKeyboardInWindow(const QString& id)
{
    const qlonglong wanted = (id.startsWith(QLatin1String("0x")) ? id.mid(2) : id).toLongLong(nullptr, 16);
    QElapsedTimer clock;
    clock.start();
    do {
        QString focused;
        if (OnDisplay(QStringLiteral("xdotool"), {"getwindowfocus"}, &focused) == 0 &&
            focused.trimmed().toLongLong() == wanted)
            return true;
        QThread::msleep(50);
    } while (clock.elapsed() < 120000);
    return false;
}

QPoint VirtualDisplayRun::Mouse()
{
    QString shell;
    if (OnDisplay(QStringLiteral("xdotool"), {"getmouselocation", "--shell"}, &shell) != 0)
        return {-1, -1};
    QPoint at;
    for (const QString& line : shell.split(u'\n')) {
        if (line.startsWith("X="))
            at.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            at.setY(line.mid(2).toInt());
    }
    return at;
}

double same_share(const QImage& a, const QImage& b, const QRect& area)
{
    const QRect inside = area & a.rect() & b.rect();
    if (inside.isEmpty())
        return 0;
    qint64 same = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            same += a.pixel(x, y) == b.pixel(x, y) ? 1 : 0;
    return double(same) / (double(inside.width()) * inside.height());
}
