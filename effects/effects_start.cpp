/*
 * Connects the sequence and effect documents to the layers below, which know them only through
 * hooks, system variable getters and source functions. install_effects() saves what a slot held
 * before it fills it, and remove_effects() puts the saved values back, so the two work as a pair.
 * The installed functions keep no document pointer: they look the document up at each call and
 * have an answer ready when there is none. join_effect_doc_to_main_frame() is a separate step,
 * because it needs a main frame to write into.
 */
#include "effects/effects_start.h"

#include "effects/crawl.h"
#include "effects/dissolve.h"
#include "effects/effect_doc_hooks.h"
#include "effects/roll.h"
#include "effects/roll_crawl_dialogs.h"
#include "model/rollinfo.h"
#include "effects/null_effect.h"
#include "effects/effect_rendering.h"
#include "effects/effect_commands.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_link.h"
#include "effects/effect_worker.h"
#include "effects/seq_commands.h"
#include "effects/program_output.h"
#include "effects/seq_doc.h"
#include "effects/seq_frame.h"
#include "effects/seq_view.h"
#include "effects/sequence_undo_items.h"
#include "effects/timecode_link.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "shell/idle_loop.h"
#include "video/channel_controller.h"
#include "effects/trans_effect.h"
#include "klang/object_text.h"
#include "shell/main_frame.h"
#include "shell/priorities.h"
#include "shell/divud_app.h"

#include <functional>
#include <iterator>

namespace
{
// Guards the saved values below as well: a second install without a remove between would save this
// file's own functions as the former ones, and the real former ones would be lost.
bool g_installed = false;
// True only when install_effects() found the worker slot empty and filled it; remove_effects()
// then knows whether the slot is its own to clear.
bool g_installed_worker_hook = false;
ROLLINFO_MEASURER g_previous_measurer = nullptr;
EFFECT_DOC_HOOKS g_previous_doc_hooks;
ROLL_ADJUST_CHOOSER g_previous_chooser;
ROLL_SAVE_CHECK g_previous_save_check;
EFFECT_RENDERING_HOOKS g_previous_rendering_hooks;
PAUSE_KEY_GATE g_previous_pause_key_gate = nullptr;

// "edit" re-creates an effect through its command and moves the settings over; the
// edited effect keeps its identity, its renderings and its playback.
void move_effect_settings(KOBJ* target, KOBJ* source)
{
    // Both objects must be effects. If either cast gives null, the target stays as it was.
    auto* edited = dynamic_cast<EFFECT*>(target);
    const auto* made = dynamic_cast<const EFFECT*>(source);
    if (edited && made)
        edited->TakeSettings(*made);
}

void refresh_frame_after_rendering()
{
    if (MAIN_FRAME* frame = get_main_frame())
        frame->RequestIdleUpdate();
}

bool program_closing()
{
    // Without an application object the answer is false, so rendering is not told that the program
    // is closing.
    const DIVUD_APP* app = get_divud_app();
    return app && app->IsClosing();
}

// The sequence's system variables.
void current_event_get(KVAL& result, SYSVAR_ROW*)
{
    // The variable holds the event at the sequence's cursor, or the integer 0 when there is no
    // sequence or no event there, so a reader must be ready for both kinds of value.
    SEQ_DOC* sequence = get_seq_doc(false);
    EFFECT* event = sequence ? sequence->GetEvent(sequence->GetCursor(), false) : nullptr;
    if (event)
        k_set_object(event, result);
    else
        k_set_int(0, result);
}

void effect_playing_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(get_playing_doc() ? 1 : 0, result);
}

void effect_paused_get(KVAL& result, SYSVAR_ROW*)
{
    SEQ_DOC* sequence = get_seq_doc(false);
    const EFFECT_DOC* effects = get_effect_doc(false);
    // A sequence counts only while it is both playing and paused, whereas the effect document's
    // pause counts alone. A sequence with its pause set but not playing therefore gives 0, unless
    // the effect document is paused.
    const bool paused = (sequence && sequence->IsPlaying() && sequence->IsPaused()) || (effects && effects->IsPaused());
    k_set_int(paused ? 1 : 0, result);
}

// The order must match getters[] in install_effects(), as name, getter and saved accessors are
// paired by index: 1 is effect_playing in all three. A fourth name needs a fourth getter and a
// larger g_previous_variables.
const char16_t* const sequence_variables[] = {u"current_event", u"effect_playing", u"effect_paused"};
SYSVAR_ACCESSORS g_previous_variables[3];

IDLE_HOOKS g_previous_idle;
CHANNEL_CONTROLLER_HOOKS g_previous_channels;

CURRENT_SEQUENCE_SOURCE g_previous_sequence_source = nullptr;

EFFECT_SEQUENCE* open_sequence()
{
    return get_seq_doc(false);
}

int resume_waiting_sequence()
{
    SEQ_DOC* sequence = get_seq_doc(false);
    // Gives 0 when no sequence waits, else whatever the resume call returns.
    return sequence && sequence->IsPaused() ? call_sequence_resume(EXEC_RUN) : 0;
}
} // namespace

void install_effects()
{
    if (g_installed)
        return;
    g_installed = true;
    register_sequence_undo_items();
    for (const SERIAL_CLASS* effect_class :
         {SERIAL_CLASS_OF(EFFECT), SERIAL_CLASS_OF(CUT_EFFECT), SERIAL_CLASS_OF(CLEAR_EFFECT), SERIAL_CLASS_OF(DISSOLVE),
          SERIAL_CLASS_OF(DIP1), SERIAL_CLASS_OF(DIP2), SERIAL_CLASS_OF(DIP3), SERIAL_CLASS_OF(DIP4),
          SERIAL_CLASS_OF(DIP5), SERIAL_CLASS_OF(DIP6), SERIAL_CLASS_OF(NULL_EFFECT),
          SERIAL_CLASS_OF(ASSOCIATED_EFFECT), SERIAL_CLASS_OF(CRAWL), SERIAL_CLASS_OF(CRAWLPG_LEFT),
          SERIAL_CLASS_OF(CRAWLPG_RIGHT), SERIAL_CLASS_OF(ROLL)})
        register_object_contents_mover(effect_class, move_effect_settings);

    // Another answer already there (a test's threads) is kept.
    PRIORITY_HOOKS priorities = priority_hooks();
    g_installed_worker_hook = !priorities.effect_worker_thread;
    if (g_installed_worker_hook) {
        priorities.effect_worker_thread = effect_worker_thread_id;
        set_priority_hooks(priorities);
    }

    // Unlike the worker slot above, these hooks are replaced whatever they held, and the former
    // set goes back whole.
    g_previous_rendering_hooks = effect_rendering_hooks();
    set_effect_rendering_hooks({refresh_frame_after_rendering, program_closing});

    const SYSVAR_GETTER getters[] = {current_event_get, effect_playing_get, effect_paused_get};
    for (size_t i = 0; i < std::size(sequence_variables); ++i)
        g_previous_variables[i] = set_sysvar_accessors(sequence_variables[i], {getters[i], nullptr, nullptr});

    // The idle loop drives a playing sequence; hooks a test installed stay.
    g_previous_idle = idle_hooks();
    // Works on a copy, so g_previous_idle keeps the untouched values for remove_effects(). Each
    // slot is tested by itself: if only playing_document was already set, it stays and
    // effect_player_active is still filled.
    IDLE_HOOKS idle = g_previous_idle;
    if (!idle.playing_document)
        idle.playing_document = [] { return get_playing_doc(); };
    if (!idle.effect_player_active)
        idle.effect_player_active = [] {
            const EFFECT_DOC* effects = get_effect_doc(false);
            return effects && (effects->PlayStateFlag() != 0 || effects->IsPlaying());
        };
    set_idle_hooks(idle);

    g_previous_channels = channel_controller_hooks();
    CHANNEL_CONTROLLER_HOOKS channels = g_previous_channels;
    if (!channels.playing_document)
        channels.playing_document = [] { return get_playing_doc(); };
    if (!channels.resume_waiting_sequence)
        channels.resume_waiting_sequence = resume_waiting_sequence;
    set_channel_controller_hooks(channels);
    // The setter hands back the former gate, which is saved for the removal; this one is replaced
    // even if it was set.
    g_previous_pause_key_gate = set_pause_key_gate(sequence_lets_pause_key_through);
    // The roll measures titles; a measurer a test installed stays.
    g_previous_measurer = set_rollinfo_measurer(nullptr);
    // Passing null above is how the present measurer is read, and it empties the slot, so this
    // call must follow to fill it again. The chooser, the save check and the sequence source below
    // use the same two steps.
    set_rollinfo_measurer(g_previous_measurer ? g_previous_measurer : measure_rollinfo);
    // Where a person answers, the speed advisor asks through its forms; a test's chooser stays.
    g_previous_chooser = set_roll_adjust_chooser(nullptr);
    set_roll_adjust_chooser(g_previous_chooser ? g_previous_chooser : ROLL_ADJUST_CHOOSER(choose_roll_adjustment));
    // Its spacing written back into a named file is confirmed through the save dialog.
    g_previous_save_check = set_roll_save_check(nullptr);
    set_roll_save_check(g_previous_save_check ? g_previous_save_check : ROLL_SAVE_CHECK(confirm_roll_spacing_save));
    g_previous_doc_hooks = effect_doc_hooks();
    // Starts from the present hooks and adds one, so the others survive. An effect that is not a
    // roll fails the check, as the cast gives null.
    if (!g_previous_doc_hooks.validate_roll) {
        EFFECT_DOC_HOOKS hooks = g_previous_doc_hooks;
        hooks.validate_roll = [](EFFECT* effect, SEQ_DOC*, const QString& name) {
            auto* roll = dynamic_cast<ROLL*>(effect);
            return roll && roll->ValidateRate(name, false) != 0;
        };
        set_effect_doc_hooks(hooks);
    }
    install_program_output();
    install_effect_doc_link();
    install_timecode_link();
    register_seq_frame();
    register_seq_view();
    // The creating commands insert into the open sequence; a test's own source stays.
    g_previous_sequence_source = set_current_sequence_source(nullptr);
    set_current_sequence_source(g_previous_sequence_source ? g_previous_sequence_source : open_sequence);
}

void remove_effects()
{
    if (!g_installed)
        return;
    g_installed = false;
    if (g_installed_worker_hook) {
        PRIORITY_HOOKS priorities = priority_hooks();
        priorities.effect_worker_thread = nullptr;
        set_priority_hooks(priorities);
    }
    set_effect_rendering_hooks(g_previous_rendering_hooks);
    set_rollinfo_measurer(g_previous_measurer);
    set_roll_adjust_chooser(g_previous_chooser);
    set_roll_save_check(g_previous_save_check);
    // Asks the saved copy, the same test install_effects() made, so a validator that was there
    // before is left alone. The hooks are read afresh because others may have been set since, and
    // only this one is cleared.
    if (!g_previous_doc_hooks.validate_roll) {
        EFFECT_DOC_HOOKS hooks = effect_doc_hooks();
        hooks.validate_roll = nullptr;
        set_effect_doc_hooks(hooks);
    }
    set_pause_key_gate(g_previous_pause_key_gate);
    remove_effect_doc_link();
    remove_timecode_link();
    remove_program_output();
    set_current_sequence_source(g_previous_sequence_source);
    for (size_t i = 0; i < std::size(sequence_variables); ++i)
        restore_sysvar_accessors(sequence_variables[i], g_previous_variables[i]);
    // Only the two slots filled at install go back; writing the whole saved struct would undo
    // other idle hooks set in the meantime. The channel hooks below are treated alike.
    IDLE_HOOKS idle = idle_hooks();
    idle.playing_document = g_previous_idle.playing_document;
    idle.effect_player_active = g_previous_idle.effect_player_active;
    set_idle_hooks(idle);
    CHANNEL_CONTROLLER_HOOKS channels = channel_controller_hooks();
    channels.playing_document = g_previous_channels.playing_document;
    channels.resume_waiting_sequence = g_previous_channels.resume_waiting_sequence;
    set_channel_controller_hooks(channels);
}

void join_effect_doc_to_main_frame()
{
    MAIN_FRAME* frame = get_main_frame();
    if (!frame)
        return;
    // A held still is the frame's "clip": it lets it go when it is activated or the still
    // has been held too long.
    MAIN_FRAME_HOOKS& hooks = frame->Hooks();
    // Hooks() is taken by reference, so these assignments take effect in the frame directly, with
    // no set call. The age is -1 when there is no effect document.
    hooks.external_clip_ms = []() -> int64_t {
        const EFFECT_DOC* effects = get_effect_doc(false);
        return effects ? effects->HeldStillAge() : -1;
    };
    hooks.stop_external_clip = [] {
        // Looked up again, since the document may have gone since the age was asked.
        if (EFFECT_DOC* effects = get_effect_doc(false))
            effects->ReleaseHeldStill();
    };
}
