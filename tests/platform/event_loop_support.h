// Runs the Qt event loop for a while in tests. A real QEventLoop blocks when it runs out
// of work, so the dispatcher's about-to-block moment (which drives idle passes) happens;
// QTest::qWait never blocks and would hide it.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

inline void run_event_loop_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop until the condition holds or the time is up; returns the condition. The
// limit only guards a hang: a slow machine gets there later, never wrongly.
inline bool run_event_loop_until(const std::function<bool()>& condition, int timeout_ms = 60000)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}
