// An event plays in steps on the main thread: the effect's play states, one handler per
// step, from loading the graphic to handing the finished picture back to the sequence.
#include "effects/effect.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "editviews/titleview/kgen_view.h"
#include "effects/effect_documents.h"
#include "effects/effect_rendering.h"
#include "effects/effect_sequence.h"
#include "effects/effect_thread.h"
#include "effects/sequence_links.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "pixels/shader.h"
#include "shell/status_line.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace
{
bool prompt_for_missing_files()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->prompt_if_file_components_not_found != 0;
}

// A window left showing two graphics (a roll pages through two) shows one again before
// the next event draws into it.
void show_single_graphic(KGEN_DOC* document)
{
    auto* view = document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr;
    MULTI_GRAPHIC* output = view ? view->OutputGraphic() : nullptr;
    if (output && output->GetGraphicCount() > 1)
        output->SetGraphicCount(1);
}

// The sequence hears when the part of a load that may change the channel's graphics
// begins, and when it ends, however it ends.
class GRAPHIC_LOAD {
public:
    explicit GRAPHIC_LOAD(EFFECT_SEQUENCE* sequence) : m_sequence(sequence) { m_sequence->BeginGraphicLoad(); }
    ~GRAPHIC_LOAD() { End(); }
    GRAPHIC_LOAD(const GRAPHIC_LOAD&) = delete;
    GRAPHIC_LOAD& operator=(const GRAPHIC_LOAD&) = delete;
    void End()
    {
        if (EFFECT_SEQUENCE* sequence = std::exchange(m_sequence, nullptr))
            sequence->EndGraphicLoad();
    }

private:
    EFFECT_SEQUENCE* m_sequence;
};
} // namespace

void EFFECT::ResetPlayback()
{
    m_armed = false;
    SetWaitingForTrigger(false);
    m_was_held = false;
    m_started = false;
    if (!m_stepping)
        SetShownPosition(-1.0);
    m_error_text.clear();
}

void EFFECT::BeginPlayback(EFFECT_SEQUENCE* sequence, int32_t play_item)
{
    ResetPlayback();
    AttachSequence(sequence, play_item);
    SetHasOutput(sequence && sequence->HasProgramOutput());
    m_play_state = GetType() == effect_command ? play_run : play_load;
    SetDueTime();
}

void EFFECT::SetDueTime()
{
    m_due_time = current_step_time();
    // The delay counts raster steps; a fraction of one is dropped, and a delay beyond any
    // measure is held to one the clock can reach.
    if (m_control == control_delay && !(m_sequence && m_sequence->IgnoresDelays()) && std::isfinite(m_delay))
        m_due_time += int64_t(std::clamp(std::trunc(m_delay), -1e15, 1e15));
}

void EFFECT::Arm()
{
    if (m_sequence) {
        if (m_control == control_pause || m_control == control_hold)
            m_sequence->Pause();
        else if (m_control == control_tcode && m_in_time.IsSet())
            m_sequence->WaitForTimecode(TIMECODE_VALUE(m_in_time.GetFrames() + intime_adjust()));
    }
    m_armed = true;
}

int32_t EFFECT::GetPlayStatus() const
{
    switch (m_play_state) {
    case play_idle: return status_idle;
    case play_run: return m_armed ? status_waiting : status_unarmed;
    case play_single_frame:
    case play_end: return status_waiting;
    case play_finished: return status_done;
    default: return m_play_state < play_idle || m_play_state > play_end ? status_idle : status_busy;
    }
}

bool EFFECT::IsWaitingForAutomation() const
{
    return m_play_state == play_automation && sequence_automation_answer_pending(effect_preview_document());
}

int EFFECT::RunPlayState()
{
    switch (m_play_state) {
    case play_load: LoadState(); break;
    case play_automation:
        if (!IsWaitingForAutomation())
            m_play_state = play_setup;
        break;
    case play_setup: SetupState(); break;
    case play_prerender:
        if (HasOutput() && StepRenderings() != 0)
            break;
        m_play_state = m_single_frame ? play_single_frame : play_target;
        break;
    case play_target: TargetState(); break;
    case play_start_job:
        if (StartJob() == 0)
            m_play_state = play_run;
        break;
    case play_run: RunState(); break;
    case play_single_frame:
        GetLocalBuffer(true);
        m_pair_rendered = m_pair_even >= 0 && m_pair_odd >= 0 && RenderFieldPair(m_pair_even, m_pair_odd);
        if (!m_pair_rendered)
            RenderFrame(m_field + 2 * m_frame);
        m_play_state = play_finished;
        break;
    case 7:
    case 10:
    case play_finished: break;
    case play_end: EndState(); break;
    default: return 0;
    }
    return 1;
}

int EFFECT::PlayStep()
{
    if (m_play_state == play_idle)
        return 0;
    try {
        return RunPlayState();
    } catch (const std::exception&) {
    } catch (...) {
    }
    EndJob();
    EndPlayback();
    return 0;
}

void EFFECT::Finish()
{
    m_play_state = play_end;
    while (PlayStep() != 0) {
    }
}

void EFFECT::EndPlayback()
{
    Start();
    SetTarget(nullptr);
    m_armed = false;
}

void EFFECT::ReleaseSingleFrame()
{
    m_keep_result = false;
    ClearLocalBuffer();
    m_remembered_preview = nullptr;
    m_remembered_program = nullptr;
    EndJob();
    EndPlayback();
}

void EFFECT::CopyPositionFrom(const EFFECT* other)
{
    if (!other)
        return;
    SetShownPosition(other->GetShownPosition());
    m_second_position = other->m_second_position;
}

// ---------------------------------------------------------------------------------------
// The handlers

void EFFECT::LoadState()
{
    if (!m_sequence)
        return;
    GRAPHIC_LOAD load(m_sequence);
    const int answer = LoadEventGraphic();
    AfterGraphicLoaded();
    switch (answer) {
    case 1: {
        if (!m_stepping && !m_sequence->PlaysWithoutClips())
            if (KGEN_DOC* preview = effect_preview_document())
                sequence_play_external_clip(preview->GetAssociatedExtClip());
        if (m_single_frame) {
            m_remembered_preview = effect_preview_document();
            m_remembered_program = effect_program_document();
        }
        CarryOverUnchanged();
        load.End();
        if (HasOutput() && !m_sequence->IsStopHere())
            if (KGEN_DOC* preview = effect_preview_document())
                preview->DiscardDirtyRegion();
        m_play_state = play_automation;
        return;
    }
    case -2:
        if (prompt_for_missing_files())
            Fail(QStringLiteral("Error reading '%1' for %2 effect!").arg(m_name, GetTypeKeyword()));
        [[fallthrough]];
    case -1: {
        // The operator sees why nothing came on air.
        const QString text = QStringLiteral("Graphic '%1' skipped: it could not be read.").arg(m_name);
        log_write(text + u'\n');
        status_message_text(text);
        m_play_state = play_finished;
        return;
    }
    default: Fail(QStringLiteral("Cancelled during %1 effect.").arg(GetTypeKeyword()));
    }
}

void EFFECT::CarryOverUnchanged()
{
    m_layers_carried_over = false;
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    if (!preview || !program || preview == program)
        return;
    if (m_components == components_layers) {
        // The background stays on air while the layers change.
        if (preview->IsBackgroundHidden() && !program->IsBackgroundHidden())
            if (SHADER* shader = program->GetBackgroundShader()) {
                KPTR<SHADER> copy(dynamic_cast<SHADER*>(shader->Clone()));
                preview->SetBackgroundShader(copy.get(), false);
            }
    } else if (m_components == components_bgd) {
        if (preview->IsBlank() && !program->IsBlank()) {
            KPTR<SHADER> background(preview->GetBackgroundShader());
            const bool hidden = preview->IsBackgroundHidden();
            preview->CopyFrom(*program);
            preview->SetBackgroundShader(background.get(), hidden);
            m_layers_carried_over = true;
        }
    }
}

void EFFECT::SetupState()
{
    if (!HasOutput()) {
        if (KGEN_DOC* program = effect_program_document())
            program->RenderPendingNow();
        if (KGEN_DOC* preview = effect_preview_document())
            preview->RenderPendingNow();
        m_play_state = play_run;
        return;
    }
    m_renderings.started = true;
    EFFECT* previous = m_sequence ? m_sequence->GetItemEffect(m_play_item) : nullptr;
    if (CanReuseRenderings()) {
        if (!RelinkPrevious(previous))
            RestartRenderings();
        else
            m_renderings.ResetCursor();
    }
    m_previous = previous;
    show_single_graphic(effect_program_document());
    show_single_graphic(effect_preview_document());
    SetupRenderings();
    // The graphic a roll leaves on program stands where the roll stopped.
    if (EFFECT_RENDERING_BASE* program = GetProgramRendering())
        if (EFFECT* current = m_sequence ? m_sequence->CurrentItemEffect() : nullptr) {
            double world_top = 0.0;
            if (current->GetScrollValue(world_top))
                program->world_top = world_top;
        }
    m_result_shown = false;
    m_play_state = play_prerender;
}

void EFFECT::TargetState()
{
    if (HasOutput()) {
        EFFECT_TARGET* target = m_sequence ? m_sequence->GetTargetBuffer() : nullptr;
        if (!target)
            Fail(QStringLiteral("Missing target fbuf!"));
        SetTarget(target);
        if (GetType() != effect_command && !m_stepping)
            m_sequence->AttachTarget(this);
    }
    m_play_state = play_start_job;
}

void EFFECT::RunState()
{
    if (!m_armed)
        return;
    if (m_sequence)
        m_sequence->RaisePlaybackPriorities();
    // An event that waits for a release (a pause, a hold, a time code) goes to air only once
    // released: until then its job is not started, the program shows what is on air and the
    // preview the incoming picture. A command event holds its text itself; a stepped frame
    // is drawn at once.
    if (HasOutput() && !m_stepping && GetType() != effect_command) {
        const bool was_waiting = IsWaitingForTrigger();
        const bool held = HoldForTrigger();
        if (held && !m_was_held) {
            // What the pictures were made from, as the wait begins: what the set-up itself
            // did to the graphic is part of them.
            m_was_held = true;
            m_held_preview = effect_preview_document();
            m_held_count = m_held_preview ? m_held_preview->GetContentCount() : 0;
        }
        // Looked at while it waits, and once more in the step that releases it (the change
        // may have come in the same pass as the release).
        if ((held || was_waiting) && PreviewChangedWhileHeld()) {
            Recue();
            return;
        }
        if (held) {
            if (m_sequence)
                m_sequence->RestorePriorities();
            ShowResultWhenReady();
            return;
        }
    }
    // A delay holds an event with a job once its job has ended.
    int answer = HasOutput() ? RunJobStep() : 0;
    if (answer == 0)
        answer = WaitStep();
    if (answer == 0) {
        if (EFFECT_THREAD* worker = GetWorker(); worker && HasOutput() && worker->GetStatus() != 0)
            Fail(QStringLiteral("Effect '%1' failed. %2. Please contact Quorvale Systems.")
                     .arg(GetTypeKeyword(), QString::fromStdString(worker->GetStatusText())));
        else {
            // A job that ended before the step that would have seen it still shows its result.
            ShowResultWhenReady();
            PrepareChannelDocuments();
        }
        m_play_state = play_finished;
        if (m_sequence)
            m_sequence->RestorePriorities();
        return;
    }
    ShowResultWhenReady();
}

bool EFFECT::PreviewChangedWhileHeld() const
{
    if (!m_was_held || m_started || m_single_frame)
        return false;
    const KGEN_DOC* preview = effect_preview_document();
    return preview != m_held_preview || (preview && preview->GetContentCount() != m_held_count);
}

void EFFECT::Recue()
{
    // The job made for the pictures before (submitted, never let run) goes with them; every
    // picture is made again as at the event's set-up, the graphic on air's too (its graphic
    // has not changed: the same picture), and the incoming one is shown anew.
    EndJob();
    m_renderings.Clear();
    KOBJ::UnsetPtr(&m_program_rendering);
    KOBJ::UnsetPtr(&m_preview_rendering);
    KOBJ::UnsetPtr(&m_static_rendering);
    m_result_shown = false;
    // Looked at anew once it waits again with the new pictures.
    m_was_held = false;
    m_play_state = play_setup;
}

void EFFECT::PrepareChannelDocuments()
{
    // Each kind readies the channel's graphics for what it leaves on them (a roll's views at
    // its end, a crawl's program left with the background); the program first, so that the
    // preview's turn can hand its picture over.
    KGEN_DOC* program = effect_program_document();
    KGEN_DOC* preview = effect_preview_document();
    if (program)
        PrepareDocument(program);
    if (preview && preview != program)
        PrepareDocument(preview);
}

void EFFECT::ShowResultWhenReady()
{
    if (m_stepping || m_result_shown || !HasOutput() || !m_sequence)
        return;
    const EFFECT_RENDERING_BASE* preview = GetPreviewRendering();
    const EFFECT_RENDERING_BASE* still = GetStaticReference();
    if (preview && preview->IsFinished() && (!still || still->IsFinished())) {
        m_sequence->ShowResult(this);
        m_result_shown = true;
    }
}

bool EFFECT::HoldForTrigger()
{
    const bool trigger = !trigger_signalled() && !(m_sequence && m_sequence->IgnoresPauses());
    if (trigger && !IsWaitingForTrigger()) {
        SetWaitingForTrigger(true);
        if (m_sequence)
            m_sequence->Pause();
    } else if (!trigger && IsWaitingForTrigger()) {
        set_trigger_event();
        SetWaitingForTrigger(false);
        if (m_sequence)
            m_sequence->Resume();
    }
    return trigger;
}

int EFFECT::WaitStep()
{
    const bool early = current_step_time() < m_due_time;
    const bool trigger = HoldForTrigger();
    if (early || trigger) {
        if (m_sequence)
            m_sequence->RestorePriorities();
        return 1;
    }
    UpdateMotionFlag();
    return 0;
}

void EFFECT::EndState()
{
    if (!m_sequence) {
        m_play_state = play_idle;
        return;
    }
    if (EFFECT_THREAD* worker = GetWorker())
        worker->Cancel(true);
    if (!GetLocalBuffer(false) && !m_keep_result) {
        EndJob();
        EndPlayback();
    }
    m_play_state = play_idle;
}
