/*
 * Stops exceptions from event handlers at Qt's dispatch point. notify() opens a scope that tells
 * the input hook about keys and mouse buttons, runs the base dispatch inside a try block, and
 * hands what it catches to report_caught(), which counts it and passes one line of text to the
 * report hook. Both hooks and the count are process-wide atomics, shared by whichever threads
 * deliver events.
 */
#include "platform/guarded_application.h"

#include <QEvent>
#include <QMetaObject>
#include <atomic>
#include <cstdio>
#include <exception>

namespace
{
void report_to_standard_error(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

std::atomic<GUARDED_APPLICATION::REPORT> g_report{report_to_standard_error};
std::atomic<int> g_caught{0};

QString receiver_name(QObject* receiver)
{
    if (!receiver)
        return QStringLiteral("no receiver");
    const QString name = receiver->objectName();
    const QString type = QString::fromLatin1(receiver->metaObject()->className());
    return name.isEmpty() ? type : type + QStringLiteral(" '") + name + u'\'';
}

void report_caught(QObject* receiver, QEvent* event, const QString& what)
{
    ++g_caught;
    const QString text = QStringLiteral("An exception reached the event loop (%1, event %2): %3; the program goes on")
                             .arg(receiver_name(receiver))
                             .arg(event ? int(event->type()) : -1)
                             .arg(what);
    // One load serves both the test and the call, so a SetReport() on another thread cannot change
    // the pointer between them.
    if (const GUARDED_APPLICATION::REPORT report = g_report.load())
        report(text);
}
} // namespace

GUARDED_APPLICATION::GUARDED_APPLICATION(int& argc, char** argv) : QApplication(argc, argv) {}

GUARDED_APPLICATION::~GUARDED_APPLICATION() = default;

namespace
{
std::atomic<GUARDED_APPLICATION::INPUT_HOOK> g_input_hook{nullptr};

bool is_person_input(const QEvent* event)
{
    switch (event ? event->type() : QEvent::None) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return true;
    default: return false;
    }
}

// Tells the hook about the input for as long as its handlers run, however they end.
class INPUT_TOLD {
public:
    // The hook is read once, so true and false go to the same function even if a handler replaces
    // it meanwhile. Input sent from inside a handler nests: true, true, false, false.
    explicit INPUT_TOLD(const QEvent* event) : m_hook(is_person_input(event) ? g_input_hook.load() : nullptr)
    {
        if (m_hook)
            m_hook(true);
    }
    ~INPUT_TOLD()
    {
        if (m_hook)
            m_hook(false);
    }
    INPUT_TOLD(const INPUT_TOLD&) = delete;
    INPUT_TOLD& operator=(const INPUT_TOLD&) = delete;

private:
    GUARDED_APPLICATION::INPUT_HOOK m_hook;
};
} // namespace

GUARDED_APPLICATION::INPUT_HOOK GUARDED_APPLICATION::SetInputHook(INPUT_HOOK hook)
{
    return g_input_hook.exchange(hook);
}

bool GUARDED_APPLICATION::notify(QObject* receiver, QEvent* event)
{
    // Stands outside the try block, so false is told after a caught exception has been reported,
    // and the hook must not throw.
    const INPUT_TOLD input(event);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        report_caught(receiver, event, QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        report_caught(receiver, event, QStringLiteral("an exception of an unknown kind"));
    }
    return false;
}

GUARDED_APPLICATION::REPORT GUARDED_APPLICATION::SetReport(REPORT report)
{
    // The first call returns the built-in writer rather than null, so passing the result back
    // restores it.
    return g_report.exchange(report ? report : report_to_standard_error);
}

int GUARDED_APPLICATION::CaughtCount()
{
    return g_caught.load();
}
