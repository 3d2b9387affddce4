// The last guard of the event loop, on the test's own application (the program's class):
// whatever a handler lets through, the report tells and the loop goes on.
#include "platform/guarded_application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace
{
QStringList g_reports;

void collect(const QString& text)
{
    g_reports << text;
}

// Throws from its handler for the first kind of event, counts the second.
class THROWER : public QObject {
public:
    static constexpr QEvent::Type throws = QEvent::User;
    static constexpr QEvent::Type counts = QEvent::Type(QEvent::User + 1);
    std::function<void()> raise;
    int counted = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == throws)
            raise();
        if (event->type() == counts)
            ++counted;
        return QObject::event(event);
    }
};
} // namespace

TEST(GuardedApplication, WhatAHandlerLetsThroughIsReportedAndTheLoopGoesOn)
{
    ASSERT_NE(dynamic_cast<GUARDED_APPLICATION*>(QCoreApplication::instance()), nullptr)
        << "the tests run on the program's own application class";
    const struct {
        const char* name;
        std::function<void()> raise;
        const char* told;
    } cases[] = {
        {"a standard exception", [] { throw std::runtime_error("String required"); }, "String required"},
        {"anything else", [] { throw 42; }, "an exception of an unknown kind"},
    };
    const GUARDED_APPLICATION::REPORT previous = GUARDED_APPLICATION::SetReport(collect);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.clear();
        const int caught = GUARDED_APPLICATION::CaughtCount();
        THROWER thrower;
        thrower.setObjectName(QStringLiteral("thrower"));
        thrower.raise = c.raise;
        // A posted event, a queued call and a timer's slot all come through the dispatch.
        QCoreApplication::postEvent(&thrower, new QEvent(THROWER::throws));
        QMetaObject::invokeMethod(&thrower, c.raise, Qt::QueuedConnection);
        QTimer::singleShot(0, &thrower, c.raise);
        QCoreApplication::postEvent(&thrower, new QEvent(THROWER::counts));
        QElapsedTimer guard;
        guard.start();
        while ((thrower.counted == 0 || g_reports.size() < 3) && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(thrower.counted, 1) << "the loop went on to the next event";
        ASSERT_EQ(g_reports.size(), 3);
        EXPECT_EQ(GUARDED_APPLICATION::CaughtCount(), caught + 3);
        EXPECT_EQ(g_reports.front(), QStringLiteral("An exception reached the event loop (QObject 'thrower', event %1): "
                                                    "%2; the program goes on")
                                         .arg(int(THROWER::throws))
                                         .arg(QLatin1String(c.told)));
        for (const QString& report : g_reports)
            EXPECT_TRUE(report.contains(QLatin1String(c.told))) << report.toStdString();
    }
    GUARDED_APPLICATION::SetReport(previous);
}
