// The wait cursor over a long operation, put back when the operation's scope ends. Without
// a screen to show it on (headless, or no GUI application) it does nothing.
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

class WAIT_CURSOR {
public:
    WAIT_CURSOR() : m_shown(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_shown)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WAIT_CURSOR()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WAIT_CURSOR(const WAIT_CURSOR&) = delete;
    WAIT_CURSOR& operator=(const WAIT_CURSOR&) = delete;

private:
    bool m_shown;
};
