#include "editviews/titleview/view_input.h"

#include "shell/main_frame.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

int virtual_key_of_event(const QKeyEvent& event)
{
    const int key = event.key();
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9)
        return key_numpad0 + (key - Qt::Key_0);
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    switch (key) {
    case Qt::Key_Backspace: return key_back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return key_tab;
    case Qt::Key_Clear: return key_clear;
    case Qt::Key_Return:
    case Qt::Key_Enter: return key_return;
    case Qt::Key_Shift: return key_shift;
    case Qt::Key_Control: return key_control;
    case Qt::Key_Alt: return key_menu;
    case Qt::Key_Escape: return key_escape;
    case Qt::Key_PageUp: return key_prior;
    case Qt::Key_PageDown: return key_next;
    case Qt::Key_End: return key_end;
    case Qt::Key_Home: return key_home;
    case Qt::Key_Left: return key_left;
    case Qt::Key_Up: return key_up;
    case Qt::Key_Right: return key_right;
    case Qt::Key_Down: return key_down;
    case Qt::Key_Insert: return key_insert;
    case Qt::Key_Delete: return key_delete;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return key_oem_plus;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return key_oem_minus;
    default: return 0;
    }
}

bool dedicated_modifier_down(int)
{
    return false;
}

void post_view_menu_command(QWidget*, int command)
{
    QPointer<MAIN_FRAME> frame = get_main_frame();
    if (!frame)
        return;
    QTimer::singleShot(0, frame, [frame, command] {
        if (frame)
            frame->RunCommand(command);
    });
}

int view_current_tool()
{
    return 0;
}

int view_arrow_mode()
{
    return 0;
}

int view_step_size()
{
    return 0;
}

void view_select_tool() {}
