/*
 * Connects the timecode reader of the open sequence to the rest of the program. Callbacks raised
 * on the reader's worker are queued to the main thread, where a reached time resumes a paused
 * sequence or, if none is paused, sets the trigger event. In the other direction, the installed
 * hooks start and cancel that reader. The hooks found at install are kept so that removal can put
 * them back.
 */
#include "effects/timecode_link.h"

#include "effects/seq_doc.h"
#include "effects/sequence_links.h"
#include "klang/macro_player.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "video/timecode_settings_dialog.h"
#include "video/timecode_value.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

namespace
{
SEQUENCE_LINK_HOOKS g_previous;
bool g_installed = false;

// Work from the reader's worker, done on the main thread (the sequence lives there).
void on_main_thread(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void timecode_reached()
{
    // Looked up when the queued work runs, since the sequence may have closed in the meantime.
    SEQ_DOC* sequence = get_seq_doc(false);
    if (sequence && sequence->IsPaused()) {
        sequence->Resume();
        return;
    }
    set_trigger_event();
    if (MAIN_FRAME* frame = get_main_frame())
        frame->RequestIdleUpdate();
}

void arm_timecode(const TIMECODE_VALUE& time)
{
    if (SEQ_DOC* sequence = get_seq_doc(false))
        sequence->TimecodeReader().Start(time);
}

void disarm_timecode()
{
    if (SEQ_DOC* sequence = get_seq_doc(false))
        sequence->TimecodeReader().Cancel();
}
} // namespace

TIMECODE_READER::OWNER sequence_timecode_owner()
{
    TIMECODE_READER::OWNER owner;
    owner.reached = [] { on_main_thread(timecode_reached); };
    owner.failed = [](const QString& text) {
        // The text is captured by value, because the queued work runs after this callback has
        // returned.
        on_main_thread([text] {
            status_message_text(text);
            log_status_message();
        });
    };
    return owner;
}

void install_timecode_link()
{
    if (g_installed)
        return;
    g_installed = true;
    g_previous = sequence_link_hooks();
    SEQUENCE_LINK_HOOKS hooks = g_previous;
    // Arm and disarm are taken as a pair: if either is already set, both stay as found.
    if (!hooks.arm_timecode && !hooks.disarm_timecode) {
        hooks.arm_timecode = arm_timecode;
        hooks.disarm_timecode = disarm_timecode;
    }
    if (!hooks.timecode_settings)
        hooks.timecode_settings = run_timecode_settings_dialog;
    set_sequence_link_hooks(hooks);
}

void remove_timecode_link()
{
    if (!g_installed)
        return;
    g_installed = false;
    // Starts from the current table, so hooks other than these three keep what was set since
    // install.
    SEQUENCE_LINK_HOOKS hooks = sequence_link_hooks();
    hooks.arm_timecode = g_previous.arm_timecode;
    hooks.disarm_timecode = g_previous.disarm_timecode;
    hooks.timecode_settings = g_previous.timecode_settings;
    set_sequence_link_hooks(hooks);
}
