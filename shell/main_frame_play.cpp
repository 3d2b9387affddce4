// The main frame's input while a sequence or an effect plays: the keys that resume and
// cancel the run, the right press that resumes it, the Pause key that reaches a running
// macro, the menu keys that wait until the run is over, and the keys of the program
// window (its typing and its shortcuts), refused while the run holds its graphic. Left
// presses are filtered in main_frame.cpp.
#include "shell/main_frame.h"

#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/program_hold.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace
{
// The play state a paused document reports.
constexpr int play_state_paused = 2;

// The command of the playing document's kind: the sequence's or the effect document's.
int run_for_playing(const char16_t* sequence_command, const char16_t* effect_command, bool paused_only)
{
    DIVUD_DOC* playing = idle_loop().PlayingDocument();
    if (!playing || (paused_only && playing->GetPlayState() != play_state_paused))
        return 0;
    const char16_t* name = playing->GetKind() == kind_sequence ? sequence_command
                           : playing->GetKind() == kind_effect ? effect_command
                                                               : nullptr;
    KCOMMAND* command = name ? find_command(QString::fromUtf16(name)) : nullptr;
    return command ? exec_command(EXEC_RUN, nullptr, command, {}) : 0;
}

PAUSE_KEY_GATE g_pause_key_gate = nullptr;

// The menu keys wait only while a sequence plays (the effect document's run leaves them).
bool sequence_run()
{
    const DIVUD_DOC* playing = idle_loop().PlayingDocument();
    return !playing || playing->GetKind() == kind_sequence;
}

Qt::KeyboardModifiers key_modifiers(const QKeyEvent& key)
{
    return key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// What a key meets in the program window while a run holds its graphic: its shortcuts
// (Open, Paste, Replace Background...) would act on the graphic on air as its typing would.
// Empty in any other window.
QString program_window_refusal(QWidget* target)
{
    for (QWidget* widget = target; widget; widget = widget->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(widget))
            return program_input_refusal(frame->Document());
    return QString();
}

// A modifier pressed on its own is no key typed yet.
bool modifier_alone(int code)
{
    switch (code) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
} // namespace

int resume_playing_doc()
{
    return run_for_playing(u"sequence_resume", u"effect_resume", true);
}

void cancel_playing_doc()
{
    run_for_playing(u"sequence_cancel", u"effect_cancel", false);
}

PAUSE_KEY_GATE set_pause_key_gate(PAUSE_KEY_GATE gate)
{
    const PAUSE_KEY_GATE previous = g_pause_key_gate;
    g_pause_key_gate = gate;
    return previous;
}

bool pause_key_during_play()
{
    if (g_pause_key_gate && !g_pause_key_gate())
        return false;
    const KFRAME* frame = current_kframe();
    if (!frame || frame->state == PS_USER)
        return false;
    // The key's `pause` has no time and no single step: it pauses until Play/Continue or
    // the next press.
    cmd_pause(0.0, 0, 0);
    return true;
}

bool MAIN_FRAME::FilterKeyDuringPlay(const QKeyEvent& key, bool shortcut_check)
{
    if (!Playing())
        return false;
    const int code = key.key();
    const Qt::KeyboardModifiers modifiers = key_modifiers(key);
    const bool resume = (code == Qt::Key_Return || code == Qt::Key_Enter) && modifiers == Qt::AltModifier;
    // Ctrl+Break comes as Cancel, or as Pause with Ctrl held, depending on the keyboard map.
    const bool cancel = (code == Qt::Key_Escape && modifiers == Qt::NoModifier) || code == Qt::Key_Cancel ||
                        (code == Qt::Key_Pause && (modifiers & Qt::ControlModifier));
    // The menu keys: Alt alone opens the menu bar, Alt with a key one of its menus.
    const bool menu_key =
        !resume && !cancel && (code == Qt::Key_Alt || (modifiers & Qt::AltModifier)) && sequence_run();
    const bool pause = !cancel && code == Qt::Key_Pause;
    if (pause) {
        // Whether a macro takes the key is known only by asking it to pause, so the
        // shortcut check lets the key come as a key press.
        if (shortcut_check)
            return true;
        return m_hooks.pause_key ? m_hooks.pause_key() : pause_key_during_play();
    }
    if (!resume && !cancel && !menu_key)
        return false;
    // Before the key is looked for among the shortcuts: none of them may take it.
    if (shortcut_check)
        return true;
    if (resume)
        return (m_hooks.resume_playing ? m_hooks.resume_playing() : resume_playing_doc()) != 0;
    if (cancel) {
        if (m_hooks.cancel_playing)
            m_hooks.cancel_playing();
        else
            cancel_playing_doc();
    }
    return true;
}

bool MAIN_FRAME::FilterRightClickDuringPlay()
{
    if (!Playing())
        return false;
    return (m_hooks.resume_playing ? m_hooks.resume_playing() : resume_playing_doc()) != 0;
}

bool MAIN_FRAME::FilterPlayInput(QWidget* target, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            return FilterClickDuringPlay(target);
        if (mouse->button() != Qt::RightButton)
            return false;
        m_swallow_context_menu = FilterRightClickDuringPlay();
        return m_swallow_context_menu;
    }
    case QEvent::ContextMenu:
        // The press that resumed the run opens no menu.
        if (m_swallow_context_menu && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse) {
            m_swallow_context_menu = false;
            return true;
        }
        return false;
    case QEvent::ShortcutOverride:
        if (FilterKeyDuringPlay(*static_cast<QKeyEvent*>(event), true) ||
            (Playing() && !program_window_refusal(target).isEmpty())) {
            // Accepted: the key comes as a key press instead of firing a shortcut.
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FilterKeyDuringPlay(*key, false))
            return true;
        // The windows that wait while the run plays take no keys either; the program window
        // says why.
        if (!Playing() || InputAllowedWhilePlaying(target))
            return false;
        if (const QString reason = program_window_refusal(target); !reason.isEmpty() && !modifier_alone(key->key()))
            show_refusal(reason);
        return true;
    }
    case QEvent::KeyRelease: {
        // The release of Alt would open the menu bar.
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_Alt && Playing() && sequence_run();
    }
    default: return false;
    }
}
