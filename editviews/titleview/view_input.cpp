/*
 * Turns key events into the key table's numbers and passes the title view's questions on to the
 * dedicated keys and the tools window. It keeps no state, so each answer is read afresh at the
 * call.
 */
#include "editviews/titleview/view_input.h"

#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/tools_doc.h"
#include "shell/main_frame.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

int virtual_key_of_event(const QKeyEvent& event)
{
    if (const int key = virtual_key_of(event))
        return key;
    // The "=" and "-" keys of the main block (the keypad's plus and minus have their own
    // numbers).
    switch (event.key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus: return key_oem_plus;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return key_oem_minus;
    default: return 0;
    }
}

bool dedicated_modifier_down(int key)
{
    switch (key) {
    case 212: return key212_down();
    case 213: return key213_down();
    case 214: return key214_down();
    default: return false;
    }
}

void post_view_menu_command(QWidget*, int command)
{
    QPointer<MAIN_FRAME> frame = get_main_frame();
    if (!frame)
        return;
    // Runs from the event loop, after the caller's own event handling has returned. The frame as
    // context and the QPointer keep the command from running once the frame is gone.
    QTimer::singleShot(0, frame, [frame, command] {
        if (frame)
            frame->RunCommand(command);
    });
}

int view_current_tool()
{
    return tools_current_tool();
}

int view_arrow_mode()
{
    return tools_arrow_mode();
}

int view_step_size()
{
    return tools_step_size();
}

void view_select_tool()
{
    if (TOOLS_DOC* tools = get_tools_doc(0))
        tools->SetTool(TOOLS_DOC::tool_select);
}
