// Collects the error boxes a test causes instead of showing them.
#pragma once

#include "core/errors.h"

#include <QString>
#include <QStringList>

// While one lives, the error boxes shown are collected in Shown() instead (it starts
// empty); the error hooks before it come back when it goes.
class ERROR_BOXES {
public:
    ERROR_BOXES() : m_before(error_ui_hooks())
    {
        Shown().clear();
        ERROR_UI_HOOKS hooks = m_before;
        hooks.quiet_frame_active = nullptr;
        hooks.message_box = [](const QString& text, int) { Shown() << text; };
        set_error_ui_hooks(hooks);
    }
    ~ERROR_BOXES() { set_error_ui_hooks(m_before); }
    ERROR_BOXES(const ERROR_BOXES&) = delete;
    ERROR_BOXES& operator=(const ERROR_BOXES&) = delete;

    static QStringList& Shown()
    {
        static QStringList shown;
        return shown;
    }

private:
    ERROR_UI_HOOKS m_before;
};
