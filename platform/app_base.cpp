/*
 * Runs the life of a Qt program around one application object. The constructor publishes that
 * object and wires its virtual idle methods into the idle processor; Run then takes it through
 * start-up, the event loop and shut-down, catching exceptions at both ends. Quit requests and the
 * main window's close meet in Quit, which records the exit code and queues the loop's end. The
 * free functions at the end read the environment before Qt exists, so that the right platform is
 * chosen before the application is made.
 */
#include "platform/app_base.h"

#include "platform/frame_window.h"
#include "platform/guarded_application.h"
#include "platform/idle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <exception>

namespace
{
APP_BASE* g_app = nullptr;

// Matches by prefix, because a platform name may carry parameters after a colon, as in
// "offscreen:key=value".
bool platform_is_headless(const QString& name)
{
    return name.startsWith(QLatin1String("offscreen")) || name.startsWith(QLatin1String("minimal"));
}
}   // namespace

APP_BASE::APP_BASE() : m_idle(std::make_unique<IDLE_PROCESSOR>())
{
    g_app = this;
    m_arguments = QCoreApplication::arguments().mid(1);
    // The virtual calls run only from the event loop, after construction is complete.
    m_idle->SetHandler([this](int64_t count) { return OnIdle(count); });
    m_idle->SetRestartTest([this](QObject* receiver, QEvent* event) { return IsIdleMessage(receiver, event); });
}

APP_BASE::~APP_BASE()
{
    // The handlers capture this and make virtual calls. The subclass part is already destroyed
    // here, so they are removed before the processor goes.
    m_idle->SetHandler({});
    m_idle->SetRestartTest({});
    m_idle.reset();
    // Cleared only if it still points here; an object constructed later has put its own address in
    // place.
    if (g_app == this)
        g_app = nullptr;
}

APP_BASE* APP_BASE::Instance()
{
    return g_app;
}

QString APP_BASE::AppName() const
{
    return QCoreApplication::applicationName();
}

void APP_BASE::SetAppName(const QString& name)
{
    QCoreApplication::setApplicationName(name);
}

QString APP_BASE::ExeName() const
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QStringList APP_BASE::Arguments() const
{
    return m_arguments;
}

void APP_BASE::SetArguments(const QStringList& arguments)
{
    m_arguments = arguments;
}

void APP_BASE::ParseCommandLine(COMMAND_LINE_INFO& info) const
{
    parse_command_line(info, m_arguments);
}

int APP_BASE::Run()
{
    // The program decides when it ends (its main window's close path, a quit request);
    // a closing message box must not end it because no other window is visible.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        gui->setQuitOnLastWindowClosed(false);

    bool started = false;
    try {
        started = InitInstance();
    } catch (const std::exception& error) {
        qCritical("start-up failed: %s", error.what());
    } catch (...) {
        qCritical("start-up failed with an unknown exception");
    }
    // A Quit made inside InitInstance skips the loop altogether, and its exit code stands.
    if (started && !m_quit_requested) {
        m_running = true;
        const int code = QCoreApplication::exec();
        m_running = false;
        // After Quit the code is already in m_exit_code. The loop's own result counts only when
        // something else ended the loop.
        if (!m_quit_requested)
            m_exit_code = code;
    }
    try {
        return ExitInstance();
    } catch (const std::exception& error) {
        qCritical("shut-down failed: %s", error.what());
    } catch (...) {
        qCritical("shut-down failed with an unknown exception");
    }
    // Reached only when ExitInstance threw, so the result must not be 0: a stored 3 stays 3, a
    // stored 0 becomes 1.
    return m_exit_code != 0 ? m_exit_code : 1;
}

bool APP_BASE::InitInstance()
{
    return true;
}

int APP_BASE::ExitInstance()
{
    return m_exit_code;
}

// A repeated call only replaces the code. The queued call reads m_exit_code when it runs, so
// Quit(0) followed at once by Quit(3) exits with 3.
void APP_BASE::Quit(int exit_code)
{
    m_exit_code = exit_code;
    if (m_quit_requested)
        return;
    // Set before the signal, so that a slot of quitting that calls Quit again returns early
    // instead of emitting once more.
    m_quit_requested = true;
    emit quitting();
    // Queued like a quit message: what was posted before it is still handled.
    QMetaObject::invokeMethod(
        this, [this] { QCoreApplication::exit(m_exit_code); }, Qt::QueuedConnection);
}

void APP_BASE::SetMainWindow(QWidget* window)
{
    if (m_main_window)
        disconnect(m_main_window, nullptr, this, nullptr);
    m_main_window = window;
    if (!window)
        return;
    // An accepted close and the later destruction can both arrive; the second finds the quit
    // already requested and changes nothing.
    connect(window, &QObject::destroyed, this, &APP_BASE::MainWindowClosed);
    if (auto* frame = qobject_cast<MAIN_FRAME_WINDOW*>(window))
        connect(frame, &MAIN_FRAME_WINDOW::frameClosed, this, &APP_BASE::MainWindowClosed);
}

void APP_BASE::MainWindowClosed()
{
    // Passes the stored code back, so a value given earlier through SetExitCode survives the
    // window's close.
    Quit(m_exit_code);
}

bool APP_BASE::OnIdle(int64_t)
{
    return false;
}

bool APP_BASE::IsIdleMessage(QObject* receiver, QEvent* event)
{
    return is_default_idle_restart(receiver, event);
}

bool APP_BASE::IsHeadless()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return true;
    return platform_is_headless(QGuiApplication::platformName());
}

QSize APP_BASE::DisplaySize()
{
    if (IsHeadless())
        return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

bool is_main_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString get_exe_path()
{
    return QCoreApplication::applicationFilePath();
}

bool display_available()
{
    const QString chosen = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    const bool x11 = !qgetenv("DISPLAY").isEmpty();
    const bool wayland = !qgetenv("WAYLAND_DISPLAY").isEmpty();
    // With no platform named, either display variable is enough. With "xcb" named, only DISPLAY
    // counts, even if WAYLAND_DISPLAY is set.
    if (chosen.isEmpty())
        return x11 || wayland;
    if (platform_is_headless(chosen))
        return false;
    // A named platform needs its server; without it Qt would abort at start.
    if (chosen.startsWith(QLatin1String("xcb")))
        return x11;
    if (chosen.startsWith(QLatin1String("wayland")))
        return wayland;
    return true;
}

std::unique_ptr<QApplication> make_qt_application(int& argc, char** argv)
{
    // Without a display the program runs on the offscreen platform: windows exist, nobody
    // sees them, and questions take their defaults.
    if (!display_available())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt reads QT_QPA_PLATFORM while the application is constructed, so the variable has to be set
    // before this. It keeps using argc and argv, which must outlive the returned object.
    return std::make_unique<GUARDED_APPLICATION>(argc, argv);
}
