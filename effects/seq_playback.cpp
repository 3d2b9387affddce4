// Playing a sequence: the step machine that runs each play item's effect, hands the
// preview over to the program and takes the next item, driven from the idle loop on the
// main thread.
#include "effects/seq_doc.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/notification.h"
#include "effects/command_effect.h"
#include "effects/effect.h"
#include "effects/effect_documents.h"
#include "effects/effect_rendering.h"
#include "effects/effect_thread.h"
#include "effects/sequence_links.h"
#include "klang/macro_player.h"
#include "klang/remote_files.h"
#include "model/kgen_doc.h"
#include "platform/screen_saver.h"
#include "platform/view_window.h"
#include "shell/checkpoint.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

namespace
{
void request_idle_update()
{
    if (MAIN_FRAME* frame = get_main_frame())
        frame->RequestIdleUpdate();
}

// One timer wakes the idle loop when a waiting event is due.
void wake_after(int delay_ms)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        request_idle_update();
        return;
    }
    static QTimer* const timer = [app] {
        auto* made = new QTimer(app);
        made->setSingleShot(true);
        made->setTimerType(Qt::PreciseTimer);
        QObject::connect(made, &QTimer::timeout, made, [] { idle_loop().RequestIdleUpdate(); });
        return made;
    }();
    timer->start(delay_ms);
}

// A run keeps the screen saver off the program output. Where the session has no screen
// saver service the run plays all the same; the log says so the first time.
void hold_screen_saver_for_run()
{
    static bool told = false;
    const QString refused = hold_screen_saver(QStringLiteral("A sequence is playing"));
    if (refused.isEmpty() || told)
        return;
    told = true;
    log_write(QStringLiteral("The screen saver cannot be held off while sequences play: %1\n").arg(refused));
}

// The title being edited: the one the undo steps' node records name by their places in
// its tree.
KGEN_DOC* edited_title()
{
    return dynamic_cast<KGEN_DOC*>(node_undo_model().TreeDocument());
}

// Whether a run from the event at `start` reads a graphic into the preview title before a
// stop ends it (after a goto, any event of the list may play).
bool run_reads_into_preview(SEQ_DOC& sequence, int32_t start)
{
    const int32_t count = sequence.GetEventCount();
    start = std::max(start, 0);
    for (int32_t index = start; index < count; ++index) {
        const EFFECT* event = sequence.GetEvent(index, false);
        if (!event)
            continue;
        if (event->GetControl() == control_stop && index > start && !sequence.ignore_stops)
            return false;
        if (event_reads_into_preview(event))
            return true;
        if (event->GetControl() == control_goto) {
            for (int32_t other = 0; other < count; ++other)
                if (event_reads_into_preview(sequence.GetEvent(other, false)))
                    return true;
            return false;
        }
    }
    return false;
}

// The message of an exception that ended a step.
QString what_of(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}
} // namespace

bool event_reads_into_preview(const EFFECT* event)
{
    if (!event)
        return false;
    return event->GetType() == effect_clear || (event->GetType() != effect_command && !event->GetName().isEmpty());
}

bool sequence_lets_pause_key_through()
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    const EFFECT* current = sequence ? sequence->CurrentEffect() : nullptr;
    return !current || (current->GetType() == effect_command && current->HasStarted());
}

EFFECT* SEQ_DOC::CurrentEffect() const
{
    return m_current_item ? m_current_item->effect.get() : nullptr;
}

bool SEQ_DOC::NeedsSpeed() const
{
    const EFFECT* current = CurrentEffect();
    return current && current->WaitsForSpeed() && current->GetStoredRate() == 0.0;
}

int SEQ_DOC::GetPlayState() const
{
    if (m_play_state == 0)
        return 0;
    const EFFECT* current = CurrentEffect();
    if (current && current->GetType() == effect_command)
        return 0;
    return m_paused ? 2 : 1;
}

// ---------------------------------------------------------------------------------------
// Starting, pausing, ending

void SEQ_DOC::Play(int32_t start, bool swap)
{
    if (m_paused) {
        Resume();
        return;
    }
    if (IsPlaying())
        return;
    // The events read their graphics into the preview: edits there are not thrown away
    // unasked. A single frame taken for a render or the effect form never asks (whoever
    // took it asked first).
    const bool single_frames = RunsSingleFrames();
    const QString work = single_frames ? QStringLiteral("A frame of the effect") : QStringLiteral("The sequence run");
    if (KGEN_DOC* preview = effect_preview_document();
        preview && run_reads_into_preview(*this, start) && !preview->AllowReplacement(work, !single_frames))
        return;
    m_play_caller = current_remote_mark();
    SetCursor(start);
    m_swap = swap;
    m_resume_cursor = -1;
    m_wrap_position = -1;
    request_idle_update();
    InitPlayback();
}

void SEQ_DOC::InitPlayback()
{
    if (KGEN_DOC* program = effect_program_document())
        program->RenderToCompletion();
    RemoveTrailingEmpty();
    LockUserInterface();
    BuildPlayList();
    m_current_item = FirstPlayItem();
    if (!m_current_item) {
        UnlockUserInterface();
        ClearPlayList();
        return;
    }
    m_skip = false;
    m_paused = false;
    m_paused_message = false;
    m_speed_message = false;
    m_reported = false;
    m_last_failure.clear();
    m_first_event = true;
    m_play_state = 1;
    m_step_state = step_run;
    RaisePlaybackPriorities();
    sequence_lamp(true);
    const EFFECT* first = CurrentEffect();
    m_stepping_run = first && first->IsStepping();
    // A single frame is rendered for whoever asked for it, not played to air.
    if (!first || !first->HasSingleFrameRequest())
        sequence_output().ShowProgramWindow(!first || !first->IsStepping());
}

void SEQ_DOC::LockUserInterface()
{
    if (m_ui_locked)
        return;
    m_ui_locked = true;
    if (UNDOER* undoer = get_undoer()) {
        // A frame taken for the effect form or a file changes nothing the operator undoes:
        // the history stays, and nothing the frame does becomes a step of it (unless its
        // load changes the title being edited: EndGraphicLoad).
        if (RunsSingleFrames()) {
            undoer->Suspend();
            m_undo_suspended = true;
        } else {
            m_undo_was_enabled = undoer->Disable() != 0;
        }
    }
    sequence_output().LockUserInterface(true);
    hold_screen_saver_for_run();
    // The motion windows and the effect form hear that a run began; no effect document
    // steps the run, so its stepping mode goes as 0.
    motion_notifier().Notify(nullptr, notify_sequence_playing, 1, 0, NOTIFY_CHANNEL::mode_send, nullptr);
}

bool SEQ_DOC::RunsSingleFrames() const
{
    if (m_events.IsEmpty())
        return false;
    for (KOBJ* object : m_events) {
        const auto* event = dynamic_cast<const EFFECT*>(object);
        if (!event || !event->HasSingleFrameRequest())
            return false;
    }
    return true;
}

void SEQ_DOC::UnlockUserInterface()
{
    if (!m_ui_locked)
        return;
    m_ui_locked = false;
    sequence_output().LockUserInterface(false);
    let_screen_saver_go();
    // What the run's events did to the shader presets and the current style was not
    // shown while the windows waited.
    if (DOC_MANAGER* manager = get_doc_manager())
        for (const int kind : {int(kind_shader), int(kind_style)})
            if (DIVUD_DOC* document = manager->GetDocument(kind, create_never))
                update_all_views(document);
    if (m_undo_suspended)
        if (UNDOER* undoer = get_undoer())
            undoer->Resume();
    m_undo_suspended = false;
    if (m_undo_was_enabled)
        if (UNDOER* undoer = get_undoer())
            undoer->Enable();
    m_undo_was_enabled = false;
    motion_notifier().Notify(nullptr, notify_sequence_playing, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
}

void SEQ_DOC::Cancel()
{
    if (!IsPlaying())
        return;
    m_saved_step_state = m_step_state;
    m_step_state = step_finish;
    sequence_lamp(false);
    request_idle_update();
}

void SEQ_DOC::Pause()
{
    if (!IsPlaying() || m_paused)
        return;
    // A sequence window that exists and is hidden lets pauses go by.
    if (sequence_output().WindowHidden())
        return;
    sequence_notify_paused();
    reset_trigger_event();
    m_paused = true;
    sequence_lamp_paused();
}

void SEQ_DOC::Resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    set_trigger_event();
    sequence_lamp(true);
    request_idle_update();
}

void SEQ_DOC::Skip()
{
    if (IsPlaying())
        m_skip = true;
}

bool SEQ_DOC::IsStopHere()
{
    if (m_first_event)
        return false;
    const EFFECT* effect = CurrentEffect();
    if (!effect)
        return true;
    if (effect->GetControl() == control_stop && !ignore_stops)
        return true;
    if ((effect->GetControl() == control_pause || effect->GetControl() == control_hold) &&
        sequence_output().WindowHidden())
        return true;
    return false;
}

void SEQ_DOC::WaitForTimecode(const TIMECODE_VALUE& time)
{
    // The timecode reader sets the trigger when the time comes; without one the sequence
    // waits for a resume.
    Pause();
    sequence_arm_timecode(time);
}

bool SEQ_DOC::HasProgramOutput()
{
    return sequence_output().Target() != nullptr;
}

EFFECT_TARGET* SEQ_DOC::GetTargetBuffer()
{
    return sequence_output().Target();
}

void SEQ_DOC::AttachTarget(EFFECT*)
{
    sequence_output().Attach();
}

void SEQ_DOC::ShowResult(EFFECT* effect)
{
    sequence_output().ShowResult(effect);
}

int SEQ_DOC::LoadEventGraphic(EFFECT* effect)
{
    const QString& name = effect->GetName();
    if (name.isEmpty())
        return 1;
    // The graphic is found and read the way whoever gave its name may reach it, and a run
    // a remote caller started leaves the operator's recent files as they are.
    const REMOTE_ERRAND_SCOPE errand(m_play_caller);
    const REMOTE_CALLER_SCOPE giver(effect->GetNameMark());
    const QString path = LocateGraphic(name);
    if (path.isEmpty())
        return -1;
    KGEN_DOC* preview = effect_preview_document();
    if (!preview)
        return -2;
    if (!preview->OpenFile(path, 0))
        return -2;
    return 1;
}

void SEQ_DOC::BeginGraphicLoad()
{
    m_load_title = m_undo_suspended ? edited_title() : nullptr;
    m_load_title_count = m_load_title ? m_load_title->GetContentCount() : 0;
}

void SEQ_DOC::EndGraphicLoad()
{
    KGEN_DOC* title = std::exchange(m_load_title, nullptr);
    if (!title || m_undo_was_enabled)
        return;
    // The history of a single frame's run stays only while the title it was recorded on
    // holds what it held. Once the load has read another graphic into it (or emptied it)
    // the old steps would be undone into the new contents: they go, as a run to air lets
    // them go, and undo starts afresh when the frame is over.
    if (edited_title() == title && title->GetContentCount() == m_load_title_count)
        return;
    if (UNDOER* undoer = get_undoer())
        m_undo_was_enabled = undoer->Disable() != 0;
}

QString SEQ_DOC::LocateGraphic(const QString& name) const
{
    const QString path = event_graphic_file(name);
    return QFileInfo::exists(path) ? path : QString();
}

bool SEQ_DOC::FinishPending()
{
    const int before = m_finished.GetCount();
    FinishPending(true);
    return m_finished.GetCount() != before;
}

void SEQ_DOC::FinishPending(bool all)
{
    KOBJ_LIST::POSITION position = m_finished.GetHeadPosition();
    while (position) {
        KOBJ_LIST::POSITION here = position;
        auto* effect = dynamic_cast<EFFECT*>(m_finished.GetNext(position));
        if (!effect)
            continue;
        if (m_step_state != step_stopped)
            effect->Finish();
        if (effect->GetPlayStatus() == EFFECT::status_idle) {
            m_finished.RemoveAt(here);
            if (!all)
                return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Driving

int64_t SEQ_DOC::WakeStep() const
{
    const EFFECT* effect = CurrentEffect();
    if (!IsPlaying() || m_step_state != step_run || !effect || m_skip)
        return 0;
    // The automation's answer is looked for again at the next step.
    if (effect->IsWaitingForAutomation())
        return current_step_time() + 1;
    if (effect->GetPlayState() != EFFECT::play_run || !effect->IsArmed())
        return 0;
    if (effect->IsWaitingForTrigger())
        return trigger_signalled() ? 0 : -1;
    // A command event's text runs in the macro player, whose steps wake the loop again.
    if (const auto* command = dynamic_cast<const COMMAND_EFFECT*>(effect);
        command && command->HasStarted() && command->IsRunning())
        return -1;
    // A job on the worker hands a field over each step: the next one is looked at then.
    if (effect->HasOutput() && effect->GetWorker() && !effect->GetWorker()->IsIdle())
        return current_step_time() + 1;
    return current_step_time() < effect->GetDueTime() ? effect->GetDueTime() : 0;
}

int SEQ_DOC::OnIdleWork()
{
    // Every step runs in one slice; a wait hands the time back until it is due.
    const RENDER_SLICE slice;
    while (m_play_state == 1) {
        PlayStep();
        if (m_play_state == 0)
            return 0;
        if (const int64_t wake = WakeStep(); wake != 0) {
            if (wake > 0) {
                const int64_t steps = wake - current_step_time();
                const int32_t rate = std::max(1, int32_t(current_rate()));
                wake_after(int(std::clamp<int64_t>(steps * 1000 / rate + 1, 1, 60000)));
            }
            return 0;
        }
        if (slice.Expired())
            return 1;
    }
    return 0;
}

int SEQ_DOC::PlayStep()
{
    if (RunSteps() != 0)
        return 1;
    // The machine has stopped.
    if (m_speed_message) {
        m_speed_message = false;
        clear_status_message();
    }
    sequence_notify_ended();
    m_play_state = 0;
    sequence_lamp(false);
    if (m_resume_cursor >= 0)
        m_cursor = m_resume_cursor;
    UnlockUserInterface();
    Changed();
    ClearPlayList();
    set_trigger_event();
    // A stepped frame stays on program (the last field its job handed over) until stepping
    // ends; any other run gives the program window its own graphic back.
    if (m_stepping_run)
        sequence_output().Present();
    else
        sequence_output().Detach();
    m_stepping_run = false;
    request_idle_update();
    return 0;
}

int SEQ_DOC::RunSteps()
{
    sequence_output().Present();
    for (;;) {
        if (NeedsSpeed()) {
            if (!m_speed_message) {
                m_speed_message = true;
                status_message_text(QStringLiteral("Select speed for effect."));
                request_idle_update();
            }
        } else if (m_speed_message) {
            m_speed_message = false;
            clear_status_message();
        }
        if (m_paused && !trigger_signalled()) {
            if (!m_paused_message) {
                m_paused_message = true;
                status_message_text(QStringLiteral("Sequence paused. Press Alt+Enter to continue."));
                request_idle_update();
            }
        } else if (m_paused_message) {
            m_paused_message = false;
            clear_status_message();
        }
        if (m_skip && m_step_state != step_finish) {
            if (EFFECT* effect = CurrentEffect())
                effect->Finish();
            m_skip = false;
            m_step_state = step_transfer;
        }
        switch (m_step_state) {
        case step_run:
            if (RunEvent() == 0 && CurrentEffect()) {
                const EFFECT* effect = CurrentEffect();
                m_step_state = effect->HasSingleFrameRequest() || effect->IsStepping() ? step_finish : step_transfer;
            }
            // One step of the event per round: the caller decides whether to go on.
            return 1;
        case step_transfer:
            Transfer();
            m_step_state = step_advance;
            break;
        case step_advance: Advance(); break;
        case step_finish:
            Finish();
            m_step_state = step_stopped;
            break;
        default: return 0;
        }
    }
}

int SEQ_DOC::RunEvent()
{
    EFFECT* effect = CurrentEffect();
    if (!effect)
        return 0;
    switch (effect->GetPlayStatus()) {
    case EFFECT::status_idle: effect->BeginPlayback(this, m_current_item->serial); break;
    case EFFECT::status_unarmed: effect->Arm(); break;
    case EFFECT::status_done: effect->Finish(); return 0;
    default: break;
    }
    try {
        effect->RunPlayState();
    } catch (const REMOTE_REFUSAL& refusal) {
        m_step_state = step_finish;
        ReportStepRefusal(effect, refusal.Text());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        m_step_state = step_finish;
        ReportStepFailure(effect, effect->GetErrorText().isEmpty() ? what_of(failure) : effect->GetErrorText());
    }
    return 1;
}

void SEQ_DOC::ReportStepFailure(EFFECT* effect, const QString& detail)
{
    // Once for the run, however many steps then fail.
    if (m_reported)
        return;
    m_reported = true;
    m_last_failure = QStringLiteral("Unexpected failure during %1 effect. %2. \nPlease contact Quorvale Systems.")
                         .arg(effect->GetTypeKeyword(), detail);
    log_write(m_last_failure + u'\n');
    report_error(m_last_failure);
}

void SEQ_DOC::ReportStepRefusal(EFFECT* effect, const QString& refusal)
{
    // The judge refused a name a remote caller gave (an event's graphic or motion): no
    // fault of the program, and shown when it was refused. The log and the status line
    // keep why the run went no further.
    if (m_reported)
        return;
    m_reported = true;
    m_last_failure = QStringLiteral("The sequence stopped at the %1 effect. %2.").arg(effect->GetTypeKeyword(), refusal);
    log_write(m_last_failure + u'\n');
    status_message_text(m_last_failure);
}

void SEQ_DOC::Transfer()
{
    EFFECT* effect = CurrentEffect();
    if (!effect || !effect->TransfersToProgram())
        return;
    sequence_output().Transfer(effect, GetEventCount() > 1);
}

void SEQ_DOC::Advance()
{
    m_first_event = false;
    m_paused = false;
    if (!trigger_signalled())
        set_trigger_event();
    if (m_previous_item && m_previous_item != m_current_item && m_previous_item->effect &&
        m_previous_item->effect.get() != CurrentEffect()) {
        EFFECT* previous = m_previous_item->effect.get();
        previous->Finish();
        previous->ReleaseRenderings(true);
    }
    m_previous_item = m_current_item;
    if (EFFECT* current = CurrentEffect())
        m_previous_type = current->GetType();
    m_current_item = NextPlayItem();
    // The list shows the event now playing.
    Changed();
    if (EFFECT* next = CurrentEffect(); next && next->GetPlayStatus() == EFFECT::status_busy)
        next->SetDueTime();
    if (m_current_item && IsStopHere()) {
        m_current_item = nullptr;
        m_step_state = step_finish;
        return;
    }
    m_step_state = CurrentEffect() ? step_run : step_finish;
    // A command event runs its text from the macro player at once, and what the events
    // before it left pending is let go first.
    if (const EFFECT* next = CurrentEffect(); next && next->GetType() == effect_command) {
        FinishPending(true);
        if (MAIN_FRAME* frame = get_main_frame())
            frame->PostPlayerStep();
    }
}

void SEQ_DOC::Finish()
{
    sequence_disarm_timecode();
    EFFECT* effect = CurrentEffect();
    if (effect)
        effect->Finish();
    m_paused = false;
    if (!effect || !effect->GetKeepResult())
        EndPlayback();
    sequence_lamp(false);
    sequence_stop_clip_server();
}

void SEQ_DOC::EndPlayback()
{
    FinishPending(true);
    if (EFFECT* effect = CurrentEffect()) {
        effect->Finish();
        effect->EndPlayback();
    }
    if (m_previous_item && m_previous_item != m_current_item && m_previous_item->effect) {
        m_previous_item->effect->Finish();
        m_previous_item->effect->EndPlayback();
    }
    m_current_item = nullptr;
    m_previous_item = nullptr;
    // Nothing that outlives the run may reach the document through its events.
    for (const auto& item : m_play_list)
        if (item->effect && item->effect->GetSequence() == this)
            item->effect->AttachSequence(nullptr, 0);
}
