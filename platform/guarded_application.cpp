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
    if (const GUARDED_APPLICATION::REPORT report = g_report.load())
        report(text);
}
} // namespace

GUARDED_APPLICATION::GUARDED_APPLICATION(int& argc, char** argv) : QApplication(argc, argv) {}

GUARDED_APPLICATION::~GUARDED_APPLICATION() = default;

bool GUARDED_APPLICATION::notify(QObject* receiver, QEvent* event)
{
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
    return g_report.exchange(report ? report : report_to_standard_error);
}

int GUARDED_APPLICATION::CaughtCount()
{
    return g_caught.load();
}
