/*
 * Runs transitions as jobs on the effect worker, and defines the two one-step effects, cut and
 * clear. StartJob wraps the effect in a TRANS_JOB and submits it; the worker then calls back into
 * RunJob, which paces itself on the target's clock, moves a position towards 1.0 and shows the
 * field composed for each pass. The effect owns the job while the worker only points to it, so
 * EndJob has to cancel and wait before the job is deleted. Cut and clear take a step fraction of
 * 1.0, so their first advance already reaches the end.
 */
#include "effects/trans_effect.h"

#include "core/archive_queries.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "effects/command_effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_documents.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/field_compose.h"
#include "model/kgen_doc.h"
#include "pixels/fbuf.h"

#include <algorithm>
#include <array>

// Only its subclasses are made, never a TRANS_EFFECT itself.
IMPLEMENT_DYNAMIC_CLASS(TRANS_EFFECT, EFFECT)
KCLASS TRANS_EFFECT::kclass_TRANS_EFFECT;
KCLASS* TRANS_EFFECT::GetKClass() const
{
    return &kclass_TRANS_EFFECT;
}
static void register_class_TRANS_EFFECT()
{
    RegisterKClass(&TRANS_EFFECT::kclass_TRANS_EFFECT, kclass_code("trns"), SERIAL_CLASS_OF(TRANS_EFFECT));
}

IMPLEMENT_KCLASS(CUT_EFFECT, TRANS_EFFECT, 0, "cute")
IMPLEMENT_KCLASS(CLEAR_EFFECT, TRANS_EFFECT, 0, "cler")

namespace
{
constexpr uint16_t level_schema = 1;

bool restricted()
{
    // With no preferences object nothing counts as restricted.
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

// The job of a transition: its frame loop, on the worker it was handed to.
class TRANS_JOB : public EFFECT_JOB {
public:
    TRANS_JOB(TRANS_EFFECT* effect, const EFFECT_THREAD* worker) : m_effect(effect), m_worker(worker) {}
    void Run() override { m_effect->RunJob(m_worker); }
    EFFECT* GetEffect() const override { return m_effect; }

private:
    // Neither pointer is owned; the effect owns this job and must outlive its run.
    TRANS_EFFECT* m_effect;
    const EFFECT_THREAD* m_worker;
};

// The transitions' preset tables: seconds for horizontal ones, lines per frame for
// vertical ones, shared by every transition.
const double* horizontal_presets()
{
    // Filled once, on the first call; every later call returns the same table.
    static const auto table = [] {
        std::array<double, 10> rates{};
        fill_preset_rates(rates.data(), units_seconds);
        return rates;
    }();
    return table.data();
}

const double* vertical_presets()
{
    static const auto table = [] {
        std::array<double, 10> rates{};
        fill_line_preset_rates(rates.data());
        return rates;
    }();
    return table.data();
}

EFFECT* make_cut(const EFFECT* source, const QString&)
{
    return new CUT_EFFECT(source);
}

EFFECT* make_clear(const EFFECT* source, const QString&)
{
    return new CLEAR_EFFECT(source);
}

} // namespace

// ---------------------------------------------------------------------------------------
// TRANS_EFFECT

TRANS_EFFECT::TRANS_EFFECT(KCLASS* record) : EFFECT(record) {}

TRANS_EFFECT::TRANS_EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings) : EFFECT(record, settings) {}

TRANS_EFFECT::TRANS_EFFECT(KCLASS* record, const EFFECT* source) : EFFECT(record, source) {}

TRANS_EFFECT::~TRANS_EFFECT()
{
    TRANS_EFFECT::EndJob();
}

void TRANS_EFFECT::Serialize(ARCHIVE& archive)
{
    SerializeTransition(archive);
}

void TRANS_EFFECT::SerializeTransition(ARCHIVE& archive)
{
    COMMAND_EFFECT::SerializeForm(*this, archive);
}

bool TRANS_EFFECT::IsAllowedRestricted(int32_t components) const
{
    // Moving everything or rows is possible in restricted mode too; layers, a single layer or the
    // background need an unrestricted one, and other values are refused.
    switch (components) {
    case components_layers:
    case components_bgd:
    case components_layer: return !restricted();
    case components_all:
    case components_rows: return true;
    default: return false;
    }
}

double TRANS_EFFECT::GetPresetRate(int32_t preset) const
{
    // Both tables hold ten rates, so last_preset must not exceed 9. An index out of range gives
    // 0.0 rather than a read past the table.
    if (preset < 0 || preset > last_preset)
        return 0.0;
    return IsVertical() ? vertical_presets()[preset] : horizontal_presets()[preset];
}

bool TRANS_EFFECT::IsUnitsAllowed(int32_t units) const
{
    switch (units) {
    case units_seconds:
    case units_frames:
    case units_pages_per_second: return true;
    case units_lines_per_frame: return IsVertical();
    default: return false;
    }
}

int32_t TRANS_EFFECT::GetDefaultUnits() const
{
    return IsVertical() ? units_lines_per_frame : units_seconds;
}

void TRANS_EFFECT::Recompute()
{
    // The preset is applied first, so the checks below see the units it leaves. Seconds and
    // components_all are the fallbacks because this class accepts them in every mode.
    ApplyPreset();
    if (!IsUnitsAllowed(m_units))
        SetRateUnits(units_seconds);
    if (!IsAllowedRestricted(m_components))
        m_components = components_all;
}

int TRANS_EFFECT::StartJob()
{
    // Ends an earlier job first: replacing m_job while the worker still ran it would delete the
    // job under the worker.
    EndJob();
    EFFECT_THREAD* worker = GetWorker();
    m_job = std::make_unique<TRANS_JOB>(this, worker);
    // Without a worker the job exists but nothing runs it, and the result is still 0.
    if (worker)
        worker->Submit(m_job.get());
    return 0;
}

int TRANS_EFFECT::RunJobStep()
{
    EFFECT_THREAD* worker = GetWorker();
    if (!worker)
        return 0;
    // Lets the worker go on and reports 1 while it still has work, 0 once it is idle or when there
    // is no worker.
    worker->Resume();
    return worker->IsIdle() ? 0 : 1;
}

void TRANS_EFFECT::EndJob()
{
    if (!m_job)
        return;
    // The worker never outlives the job it runs: one still pending or running is cancelled
    // and waited for before it goes.
    if (EFFECT_THREAD* worker = effect_worker(); worker && worker->IsRunning(m_job.get()))
        worker->Cancel(true);
    m_job.reset();
}

bool TRANS_EFFECT::ComposeField(double, FBUF&)
{
    return false;
}

// Runs until the end position has been held for GetEndHoldCount() passes; a hold of 0 makes no
// pass at all. In stepping mode it draws the one requested frame instead.
void TRANS_EFFECT::RunJob(const EFFECT_THREAD* worker)
{
    if (IsStepping()) {
        RunSingleFrame();
        return;
    }
    const auto cancelled = [worker] { return worker && worker->IsCancelRequested(); };
    EFFECT_TARGET* target = GetTarget();
    const int hold = GetEndHoldCount();
    double position = 0.0;
    int end_passes = 0;
    int64_t count = 0;
    // The step the next pass belongs to. It starts at the clock's present step, so time before the
    // job is not counted as missed.
    int64_t due = target ? target->CurrentStep() : 0;
    while (end_passes < hold) {
        int64_t missed = 0;
        if (target) {
            const int64_t now = target->WaitForStep(due, cancelled);
            // If step 10 was due and the clock is at 13, missed becomes 3 and the loop below runs
            // four times, for steps 10 to 13.
            if (now > due) {
                missed = now - due;
                due = now;
            }
        }
        bool advance = true;
        bool shown = true;
        if (cancelled()) {
            if (position == 0.0) {
                // Cancelled before the first advance: no frame at all.
                end_passes = hold;
                shown = false;
            } else {
                // Cancelled part way: jumps to the end, so the finished picture is shown and the
                // transition is not left half done. The hold passes still follow.
                position = 1.0;
            }
            advance = false;
        }
        if (advance) {
            // One advance per step; a late pass catches up with the step the clock is at.
            for (int64_t step = 0; step <= missed && position < 1.0; ++step) {
                ++count;
                // Only odd counts move the position, by two step fractions at once. With a
                // constant fraction of 0.1, passes 1 and 2 are at 0.2, passes 3 and 4 at 0.4, and
                // pass 9 reaches 1.0.
                if (count & 1)
                    position = std::min(1.0, position + 2.0 * GetStepFraction(position));
            }
        }
        OnPosition(position);
        // The tolerance absorbs rounding from the repeated additions, which could otherwise cost
        // one more advance.
        if (position >= 1.0 - 1e-8) {
            position = 1.0;
            // While a trigger is awaited the end position is shown again and again without using
            // up the hold; a cancel lets the hold run out.
            if (!IsWaitingForTrigger() || cancelled())
                ++end_passes;
        }
        if (Renderings().AnyDynamic()) {
            // Dynamic renderings are restarted and stepped until none has work left, so the field
            // below is composed from finished pictures.
            Renderings().RestartDynamic();
            while (StepRenderings() != 0) {
            }
        }
        if (shown) {
            // With no target there is no field, and a class that draws none returns false; in both
            // cases only the shown position is updated.
            if (FBUF* field = target ? target->FieldBuffer() : nullptr; field && ComposeField(position, *field))
                target->ShowField(field);
            SetShownPosition(position);
        }
        ++due;
    }
}

void TRANS_EFFECT::RunSingleFrame()
{
    // The frame of the step asked for, once: no pass of the loop, no hold and no trigger.
    const int32_t count = std::max<int32_t>(ComputeFrameCount(), 1);
    // Each frame counts as two fields: field 1 of frame 5 with a count of 20 gives 11 / 20 = 0.55.
    // Requests past the end stay at 1.0.
    const double position = std::min(1.0, double(GetField() + 2 * int64_t(GetFrame())) / double(count));
    OnSteppedPosition(position);
    if (Renderings().AnyDynamic()) {
        Renderings().RestartDynamic();
        while (StepRenderings() != 0) {
        }
    }
    EFFECT_TARGET* target = GetTarget();
    if (FBUF* field = target ? target->FieldBuffer() : nullptr; field && ComposeField(position, *field))
        target->ShowField(field);
    SetShownPosition(position);
}

void TRANS_EFFECT::SerializeOneStep(ARCHIVE& archive)
{
    // This extra schema word comes before the transition's own data, and that order is part of the
    // stored format.
    serialize_schema(archive, this, level_schema);
    SerializeTransition(archive);
}

bool TRANS_EFFECT::ComposeIncoming(FBUF& field) const
{
    // The copy has to come first: it lays down the incoming picture, and the static one then goes
    // behind it.
    compose_copy(field, placed_picture(GetPreviewRendering()));
    compose_behind(field, placed_picture(GetStaticReference()));
    return true;
}

// ---------------------------------------------------------------------------------------
// CUT_EFFECT

CUT_EFFECT::CUT_EFFECT() : TRANS_EFFECT(&kclass_CUT_EFFECT)
{
    // Called in each constructor of the subclass, because during the base constructor a virtual
    // call would not reach this class's Recompute.
    Recompute();
}

CUT_EFFECT::CUT_EFFECT(const EFFECT_SETTINGS& settings) : TRANS_EFFECT(&kclass_CUT_EFFECT, settings)
{
    Recompute();
}

CUT_EFFECT::CUT_EFFECT(const EFFECT* source) : TRANS_EFFECT(&kclass_CUT_EFFECT, source)
{
    Recompute();
}

ACTION* CUT_EFFECT::GetAction() const
{
    return make_effect_action(cmd_efx_cut, *this);
}

bool CUT_EFFECT::IsAllowedRestricted(int32_t components) const
{
    switch (components) {
    case components_layers: return !restricted();
    case components_bgd:
    case components_all: return true;
    default: return false;
    }
}

void CUT_EFFECT::RenderFrame(int32_t)
{
    if (FBUF* local = GetLocalBuffer(true))
        ComposeIncoming(*local);
    // Set even when there is no local buffer: a cut has no position between start and end.
    SetShownPosition(1.0);
}

// ---------------------------------------------------------------------------------------
// CLEAR_EFFECT

CLEAR_EFFECT::CLEAR_EFFECT() : TRANS_EFFECT(&kclass_CLEAR_EFFECT)
{
    Recompute();
}

CLEAR_EFFECT::CLEAR_EFFECT(const EFFECT_SETTINGS& settings) : TRANS_EFFECT(&kclass_CLEAR_EFFECT, settings)
{
    Recompute();
}

CLEAR_EFFECT::CLEAR_EFFECT(const EFFECT* source) : TRANS_EFFECT(&kclass_CLEAR_EFFECT, source)
{
    Recompute();
}

ACTION* CLEAR_EFFECT::GetAction() const
{
    return make_effect_action(cmd_efx_clear, *this);
}

int CLEAR_EFFECT::LoadEventGraphic()
{
    // A missing preview document still counts as loaded, as there is nothing to empty.
    KGEN_DOC* preview = effect_preview_document();
    if (!preview)
        return 1;
    switch (m_components) {
    case components_layers:
        // A new empty tree; the background, its hide flag and the file name stay.
        preview->SetRoot(nullptr);
        break;
    case components_bgd: preview->SetBackgroundHidden(true); break;
    default: preview->OnNewDocument(); break;
    }
    return 1;
}

void register_trans_effect()
{
    register_effect_maker(effect_cut, make_cut);
    register_effect_maker(effect_clear, make_clear);
}

void register_trans_effect_classes()
{
    register_class_TRANS_EFFECT();
    register_class_CUT_EFFECT();
    register_class_CLEAR_EFFECT();
}
