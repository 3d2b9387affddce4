// APP_BASE: the application object of a windowed program on Qt, the frame the program's
// own application class stands in: the command line, InitInstance / the event loop /
// ExitInstance, the main window, idle processing with OnIdle(count), and the facts about
// the display and the main thread that start-up needs.
//
// It is not itself the QApplication: main() makes the Qt application (make_qt_application
// picks the offscreen platform when there is no display) and then the program's
// APP_BASE subclass, and calls Run(). Tests build an APP_BASE on the test's application.
#pragma once

#include "platform/command_line.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class IDLE_PROCESSOR;
class QApplication;
class QEvent;
class QWidget;

class APP_BASE : public QObject {
    Q_OBJECT

public:
    // Needs a QCoreApplication (a QApplication for windows). One APP_BASE at a time.
    APP_BASE();
    ~APP_BASE() override;
    APP_BASE(const APP_BASE&) = delete;
    APP_BASE& operator=(const APP_BASE&) = delete;

    // The application object, null before one is made and after it is gone.
    static APP_BASE* Instance();

    // --- Identity ----------------------------------------------------------------------
    // The application name (also Qt's applicationName, so per-user paths follow it).
    QString AppName() const;
    void SetAppName(const QString& name);
    // The program file's base name ("VellastroPro").
    QString ExeName() const;

    // --- Command line --------------------------------------------------------------------
    // The arguments after the program name.
    QStringList Arguments() const;
    // Replaces them (tests, and a second start's line handed over by the first).
    void SetArguments(const QStringList& arguments);
    // Parses the arguments into a record; the record's ParseParam decides each one.
    void ParseCommandLine(COMMAND_LINE_INFO& info) const;

    // --- Run ----------------------------------------------------------------------------
    // InitInstance; when it succeeds, the event loop until Quit (or the main window's
    // accepted close); then ExitInstance, whose result is returned. A failed start skips
    // the loop and still runs ExitInstance.
    int Run();
    // Start-up. False ends the program before the loop. Default: true.
    virtual bool InitInstance();
    // Shut-down: frees what start-up made; returns the exit code. Default: ExitCode().
    virtual int ExitInstance();
    // Ends the event loop once the events queued so far are handled.
    void Quit(int exit_code = 0);
    int ExitCode() const { return m_exit_code; }
    void SetExitCode(int code) { m_exit_code = code; }
    bool IsRunning() const { return m_running; }

    // --- Main window ----------------------------------------------------------------------
    // When the main window closes (and is destroyed, or its close is accepted), the loop
    // ends.
    QWidget* MainWindow() const { return m_main_window.data(); }
    void SetMainWindow(QWidget* window);

    // --- Idle processing -----------------------------------------------------------------
    IDLE_PROCESSOR& Idle() { return *m_idle; }
    // One idle pass; true asks for another. Default: false (nothing to do).
    virtual bool OnIdle(int64_t count);
    // Whether an event restarts the idle count. Default: is_default_idle_restart.
    virtual bool IsIdleMessage(QObject* receiver, QEvent* event);

    // --- Environment ----------------------------------------------------------------------
    // True when nobody can see or answer a window: Qt's offscreen or minimal platform, or
    // no GUI application at all.
    static bool IsHeadless();
    // The primary screen's size in pixels; an invalid size when headless or there is none.
    static QSize DisplaySize();

signals:
    // The loop is about to end (after Quit or the main window's close).
    void quitting();

private:
    void MainWindowClosed();

    std::unique_ptr<IDLE_PROCESSOR> m_idle;
    QStringList m_arguments;
    QPointer<QWidget> m_main_window;
    int m_exit_code = 0;
    bool m_running = false;
    bool m_quit_requested = false;
};

// True on the thread that made the application.
bool is_main_thread();
// The full path of the program file.
QString get_exe_path();

// True when the environment names a display: DISPLAY or WAYLAND_DISPLAY set, or
// QT_QPA_PLATFORM naming a platform other than offscreen or minimal whose server (X11,
// Wayland) is named too.
bool display_available();
// Makes the Qt application for a windowed program (a GUARDED_APPLICATION); without a
// display it selects Qt's offscreen platform first, so the program runs headless and
// nothing blocks.
std::unique_ptr<QApplication> make_qt_application(int& argc, char** argv);
