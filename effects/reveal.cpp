#include "effects/reveal.h"

#include "core/archive_queries.h"
#include "effects/command_effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_documents.h"
#include "effects/effect_target.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/effects_registrations.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(REVEAL, EFFECT, 0, "revl")

namespace
{
constexpr int32_t reveal_quality = 4;

constexpr double preset_rates[10] = {20.0, 6.0, 8.0, 10.0, 15.0, 20.0, 25.0, 30.0, 45.0, 60.0};

EFFECT* make_reveal(const EFFECT* source, const QString&)
{
    return new REVEAL(source);
}

INT_RECT whole(const VIDEO_RASTER& raster)
{
    return INT_RECT(0, 0, raster.Width(), raster.Height());
}

// The next node of the tree in pre-order.
KNODE* next_node(const KNODE* node)
{
    if (KNODE* child = node->GetFirstChild())
        return child;
    if (KNODE* next = node->GetNext())
        return next;
    return node->NextAfterSubtree(false);
}

LETTER* as_letter(KNODE* node)
{
    return node && node->ClassCode() == LETTER::kclass_LETTER.code ? static_cast<LETTER*>(node) : nullptr;
}

// A space whose look draws an underline or frame across spaces: shown with the letters
// around it, never a unit of its own.
bool drawn_space(LETTER* letter)
{
    if (letter->Code() != u' ')
        return false;
    LOOK* look = letter->GetLook();
    if (!look)
        if (FIELD* field = letter->GetField())
            look = field->GetLook();
    return look && (look->SummaryFlags() & (LOOK::underline_spaces | LOOK::frame_spaces)) != 0;
}

bool meets(const DRECT& a, const DRECT& b)
{
    DRECT overlap = a;
    return overlap.IntersectWith(b) != 0;
}
} // namespace

// Hands each picture the display shows to the effect's target (or the presenter a test
// or benchmark installs); runs on the worker.
class REVEAL::OUTPUT : public GRAPHIC_DISPLAY_TARGET {
public:
    explicit OUTPUT(REVEAL& reveal) : m_reveal(reveal) {}
    void UseGraphic(GRAPHIC* graphic, int, int, bool show) override
    {
        const FBUF* picture = graphic && show ? graphic->Buffer() : nullptr;
        if (!picture)
            return;
        if (m_reveal.m_presenter) {
            m_reveal.m_presenter(*picture);
            return;
        }
        EFFECT_TARGET* target = m_reveal.GetTarget();
        FBUF* field = target ? target->FieldBuffer() : nullptr;
        if (!field)
            return;
        field->CopyFrom(*picture);
        target->ShowField(field);
    }

private:
    REVEAL& m_reveal;
};

namespace
{
// The reveal's job: its loop on the worker it was handed to.
class REVEAL_JOB : public EFFECT_JOB {
public:
    REVEAL_JOB(REVEAL* effect, const EFFECT_THREAD* worker) : m_effect(effect), m_worker(worker) {}
    void Run() override { m_effect->RunJob(m_worker); }
    EFFECT* GetEffect() const override { return m_effect; }

private:
    REVEAL* m_effect;
    const EFFECT_THREAD* m_worker;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Construction and settings

REVEAL::REVEAL() : EFFECT(&kclass_REVEAL)
{
    Recompute();
}

REVEAL::REVEAL(const EFFECT_SETTINGS& settings) : EFFECT(&kclass_REVEAL, settings)
{
    Recompute();
}

REVEAL::REVEAL(const EFFECT* source) : EFFECT(&kclass_REVEAL, source)
{
    Recompute();
}

REVEAL::~REVEAL()
{
    REVEAL::EndJob();
}

ACTION* REVEAL::GetAction() const
{
    return make_effect_action(cmd_reveal, *this);
}

// The command effect's form: a schema word, then the effect body.
void REVEAL::Serialize(ARCHIVE& archive)
{
    COMMAND_EFFECT::SerializeForm(*this, archive);
}

bool REVEAL::IsAllowedRestricted(int32_t components) const
{
    return components == components_all || components == components_rows || components == components_words ||
           components == components_chars;
}

double REVEAL::GetPresetRate(int32_t preset) const
{
    return preset >= 0 && preset <= last_preset ? preset_rates[preset] : 0.0;
}

bool REVEAL::IsUnitsAllowed(int32_t units) const
{
    return units >= units_seconds && units <= units_chars_per_second;
}

void REVEAL::Recompute()
{
    ApplyPreset();
    if (!IsUnitsAllowed(m_units))
        m_units = units_chars_per_second;
    if (!IsAllowedRestricted(m_components))
        m_components = components_all;
}

int32_t REVEAL::GetUnit() const
{
    switch (m_components) {
    case components_rows:
    case components_words: return m_components;
    default: return components_chars;
    }
}

double REVEAL::GetStep() const
{
    if (GetUnits() != units_chars_per_second)
        return EFFECT::GetStepFraction(0.0);
    return StepOf(GetUnitCount(), GetRate(), double(current_rate()));
}

int32_t REVEAL::ComputeFrameCount() const
{
    if (GetUnits() != units_chars_per_second)
        return EFFECT::ComputeFrameCount();
    return StepCount(GetUnitCount(), GetRate(), double(current_rate()));
}

int32_t REVEAL::GetUnitCount() const
{
    if (m_total_count >= 0)
        return m_total_count;
    // Counting reads the letters only; nothing is switched.
    KGEN_DOC* document = GetPreviewDocument();
    if (!document)
        return 0;
    document->UpdateLayoutIfNeeded();
    return const_cast<REVEAL*>(this)->WalkUnits(document, 0, false);
}

double REVEAL::StepOf(int32_t units, double rate, double steps_per_second)
{
    // Nothing to count by, no rate or one that is not a number: everything in one step.
    if (units <= 0 || !(rate > 0.0) || !(steps_per_second > 0.0))
        return 1.0;
    const double step = 1.0 / ((double(units) / rate) * steps_per_second);
    if (!(step < 1.0))
        return 1.0;
    // As slow as the longest frame count at most, so the job always ends.
    return std::max(step, 1.0 / double(longest_frame_count));
}

int32_t REVEAL::StepCount(int32_t units, double rate, double steps_per_second)
{
    if (units <= 0 || !(rate > 0.0) || !(steps_per_second > 0.0))
        return 1;
    const double steps = double(units) / rate * steps_per_second;
    if (!(steps < double(longest_frame_count)))
        return longest_frame_count;
    // The live job takes a fraction within 1e-8 of the end as the end: a count a rounding
    // error above a whole number of steps is that number.
    const double count = std::ceil(steps * (1.0 - 1e-8));
    return count < 1.0 ? 1 : int32_t(count);
}

int32_t REVEAL::LiveCount(int32_t total, double f)
{
    if (total <= 0 || !(f > 0.0))
        return 0;
    const double units = double(total) * std::min(f, 1.0);
    double count = std::floor(units);
    if (count + 1.0 - units < 1e-8)
        count += 1.0;
    return int32_t(std::min(count, double(total)));
}

int32_t REVEAL::FrameCount(int32_t total, double f)
{
    if (total <= 0 || !(f > 0.0))
        return 0;
    const double count = std::floor(double(total + 1) * std::min(f, 1.0));
    return int32_t(std::min(count, double(total)));
}

// ---------------------------------------------------------------------------------------
// Showing units

KGEN_DOC* REVEAL::GetPreviewDocument() const
{
    return m_private_document ? m_private_document.get() : effect_preview_document();
}

MULTI_GRAPHIC* REVEAL::GetDisplay() const
{
    return m_display ? static_cast<MULTI_GRAPHIC*>(m_display) : nullptr;
}

KGEN_RENDERER* REVEAL::GetRenderer() const
{
    return m_renderer ? static_cast<KGEN_RENDERER*>(m_renderer) : nullptr;
}

void REVEAL::Switch(DNODE* node, bool visible, const DRECT& world)
{
    // A letter its graphic hides stays hidden.
    const auto at = m_overridden_at.find(node);
    const uint8_t own = at != m_overridden_at.end() ? m_overridden[at->second].second : node->GetShow();
    const bool wanted = visible && own != 0;
    if ((node->GetShow() != 0) == wanted)
        return;
    // Off screen a letter is counted but left as it is.
    DRECT box;
    node->GetFreshWorldBounds(box);
    if (!meets(box, world))
        return;
    if (at == m_overridden_at.end()) {
        m_overridden_at.emplace(node, m_overridden.size());
        m_overridden.emplace_back(KPTR<DNODE>(node), own);
    }
    node->OverrideVisibility(wanted);
    InvalidateDrawn(node);
}

void REVEAL::InvalidateDrawn(DNODE* node)
{
    // A letter hidden since the graphic was loaded has never been drawn and has no area
    // yet: what its details will cover is invalidated as well.
    node->InvalidateArea();
    if (KGEN_DOC* document = node->GetDocument())
        document->InvalidateRect(node->GetDrawnWorldBounds(nullptr));
}

int REVEAL::WalkUnits(KGEN_DOC* document, int n, bool apply)
{
    ROOT* root = document ? document->GetRootIfAny() : nullptr;
    if (!root)
        return 0;
    const DRECT world = render_world_box();
    const int32_t unit = GetUnit();
    int units = 0;
    KNODE* node = root->GetFirstChild();
    while (node) {
        LETTER* letter = as_letter(node);
        if (!letter) {
            node = next_node(node);
            continue;
        }
        if (unit == components_chars) {
            const bool blank = letter->IsBlank();
            if (!blank || drawn_space(letter)) {
                if (apply)
                    Switch(letter, n > 0, world);
                if (!blank) {
                    --n;
                    ++units;
                }
            }
            node = next_node(node);
            continue;
        }
        // A word or a row: its letters go together; one without a letter that is not
        // blank is no unit and takes no time.
        LETTER* end = unit == components_words ? letter->GetWordEnd() : letter->GetRowEnd(false);
        bool counts = false;
        LETTER* last = letter;
        for (LETTER* at = letter; at; at = at->GetNextLetter()) {
            last = at;
            const bool blank = at->IsBlank();
            counts = counts || !blank;
            if (at == end)
                break;
        }
        for (LETTER* at = letter; at; at = at->GetNextLetter()) {
            if (apply && (!at->IsBlank() || drawn_space(at)))
                Switch(at, n > 0, world);
            if (at == last)
                break;
        }
        if (counts) {
            --n;
            ++units;
        }
        node = next_node(last);
    }
    return units;
}

int REVEAL::ShowCount(int n)
{
    return WalkUnits(GetPreviewDocument(), n, true);
}

void REVEAL::Restore()
{
    // Back in the reverse order; each node ends with its own value. Every node is drawn
    // again, changed or not: the reveal's own renderer took the dirty area of each count,
    // so the graphic's views still hold the picture from before the reveal.
    for (auto it = m_overridden.rbegin(); it != m_overridden.rend(); ++it) {
        DNODE* node = it->first.get();
        node->RestoreVisibility();
        InvalidateDrawn(node);
    }
    m_overridden.clear();
    m_overridden_at.clear();
}

// ---------------------------------------------------------------------------------------
// Set-up and single frames

void REVEAL::Setup()
{
    if (HasSingleFrameRequest() && !m_private_document)
        if (KGEN_DOC* preview = effect_preview_document()) {
            m_private_document = std::make_unique<KGEN_DOC>();
            m_private_document->GetRoot();
            m_private_document->CopyFrom(*preview);
        }
    KGEN_DOC* document = GetPreviewDocument();
    if (!document) {
        m_total_count = 0;
        return;
    }
    // A renderer of the effect's own: the view's picture and its idle passes are left
    // alone while the reveal draws.
    const DRECT world = render_world_box();
    DMATRIX transform;
    transform.SetBoxToRect(world, whole(m_raster));
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(document, nullptr, whole(m_raster), transform, m_raster,
                                                   reveal_quality, KGEN_RENDERER::mode_all));
    renderer->no_stored_bitmap = true;
    KOBJ::SetPtr(m_renderer, renderer.get());
    document->InvalidateRect(world);
    document->UpdateLayoutIfNeeded();
    m_total_count = WalkUnits(document, 0, false);
    ShowCount(0);
    document->InvalidateRect(world);
    m_current_count.store(-1);
}

void REVEAL::RenderFrame(int32_t field_index)
{
    if (!GetRenderer() || m_total_count == -1)
        Setup();
    KGEN_RENDERER* renderer = GetRenderer();
    KGEN_DOC* document = GetPreviewDocument();
    double f = std::min(1.0, GetStep() * double(std::max(field_index, 0)));
    // The end as the live job takes it: the frame count's last step is the end.
    if (f - 1.0 > -1e-8)
        f = 1.0;
    const int32_t count = FrameCount(m_total_count, f);
    if (renderer && document && count != m_current_count.load()) {
        m_current_count.store(count);
        ShowCount(count);
        document->UpdateLayoutIfNeeded();
        document->ClearDirtyRect();
        renderer->InvalidateWorldRect(render_world_box());
        renderer->RenderAll();
    }
    SetShownPosition(f);
    FBUF* local = GetLocalBuffer(true);
    const FBUF* picture = renderer ? renderer->Target() : nullptr;
    if (local && picture)
        local->CopyFrom(*picture);
}

// ---------------------------------------------------------------------------------------
// Live playback

int REVEAL::StartJob()
{
    EndJob();
    KPTR<FBUF> owner(new FBUF(m_raster.Width(), m_raster.Height()));
    KOBJ::SetPtr(m_display_owner, owner.get());
    KPTR<MULTI_GRAPHIC> display(new MULTI_GRAPHIC(owner.get(), 2));
    KOBJ::SetPtr(m_display, display.get());
    m_output = std::make_unique<OUTPUT>(*this);
    display->SetTarget(m_output.get());
    Setup();
    // The first picture, nothing revealed, goes into both buffers; the worker's first pass
    // presents it.
    m_last_band = INT_RECT();
    RenderAndPresent();
    if (const KGEN_RENDERER* renderer = GetRenderer(); renderer && renderer->Target())
        for (int slot = 0; slot < 2; ++slot)
            if (GRAPHIC* graphic = display->GraphicAt(slot); graphic && graphic->Buffer())
                graphic->Buffer()->CopyFrom(*renderer->Target());
    m_last_band = INT_RECT();
    m_current_count.store(0);
    m_stop.store(0);
    m_handshake.Set(REVEAL_HANDSHAKE::rendered);
    EFFECT_THREAD* worker = GetWorker();
    m_job = std::make_unique<REVEAL_JOB>(this, worker);
    if (worker)
        worker->Submit(m_job.get());
    return 0;
}

void REVEAL::RenderAndPresent()
{
    KGEN_DOC* document = GetPreviewDocument();
    KGEN_RENDERER* renderer = GetRenderer();
    MULTI_GRAPHIC* display = GetDisplay();
    if (!document || !renderer)
        return;
    document->UpdateLayoutIfNeeded();
    const DRECT dirty = document->GetDirtyRect();
    if (!dirty.IsEmpty())
        renderer->InvalidateWorldRect(dirty);
    document->ClearDirtyRect();
    INT_RECT band = renderer->Dirty();
    renderer->RenderAll();
    GRAPHIC* draw = display ? display->GetDrawGraphic() : nullptr;
    FBUF* buffer = draw ? draw->Buffer() : nullptr;
    const FBUF* picture = renderer->Target();
    if (!buffer || !picture)
        return;
    // The draw buffer missed the band drawn into the other one last time.
    INT_RECT copy = band;
    copy.UnionWith(m_last_band);
    copy.IntersectWith(INT_RECT(0, 0, buffer->Width(), buffer->Height()));
    if (!copy.IsEmpty()) {
        const IPOINT at(copy.left, copy.top);
        buffer->CopyFrom(*picture, &copy, &at);
    }
    m_last_band = band;
}

void REVEAL::SwapBuffers()
{
    MULTI_GRAPHIC* display = GetDisplay();
    if (!display)
        return;
    display->ShowDrawGraphic(0);
    // The next picture goes into the buffer that is not on air.
    if (GRAPHIC* other = display->GraphicAt(display->DrawIndex() == 0 ? 1 : 0))
        display->SetDrawGraphic(other);
}

void REVEAL::RunJob(const EFFECT_THREAD* worker)
{
    if (IsStepping())
        return;
    const auto cancelled = [this, worker] {
        return m_stop.load() != 0 || (worker && worker->IsCancelRequested());
    };
    EFFECT_TARGET* target = GetTarget();
    const bool output = HasOutput();
    const int hold = GetEndHoldCount();
    const double step = GetStep();
    double f = 0.0;
    int end_passes = 0;
    int64_t due = target ? target->CurrentStep() : 0;
    m_due_step.store(due);
    while (end_passes < hold) {
        if (cancelled())
            return;
        // One advance per field of the frame clock.
        if (target)
            target->WaitForStep(due, cancelled);
        if (!m_handshake.WaitForPicture(cancelled))
            return;
        if (m_handshake.Get() == REVEAL_HANDSHAKE::rendered) {
            if (output)
                SwapBuffers();
            m_handshake.Set(REVEAL_HANDSHAKE::advance);
        }
        if (f == 1.0)
            ++end_passes;
        f += step;
        if (f - 1.0 > -1e-8)
            f = 1.0;
        if (output) {
            const int32_t count = LiveCount(m_total_count, f);
            if (count != m_current_count.load()) {
                m_current_count.store(count);
                m_handshake.Set(REVEAL_HANDSHAKE::count);
            }
        }
        SetShownPosition(f);
        m_due_step.store(++due);
    }
}

int REVEAL::RunJobStep()
{
    EFFECT_THREAD* worker = GetWorker();
    if (!worker || !m_job)
        return 0;
    worker->Resume();
    if (worker->IsIdle())
        return 0;
    switch (m_handshake.Get()) {
    case REVEAL_HANDSHAKE::count:
        ShowCount(m_current_count.load());
        m_handshake.Set(REVEAL_HANDSHAKE::shown);
        [[fallthrough]];
    case REVEAL_HANDSHAKE::shown:
        RenderAndPresent();
        m_handshake.Set(REVEAL_HANDSHAKE::rendered);
        break;
    default: break;
    }
    return 1;
}

void REVEAL::EndJob()
{
    if (m_job) {
        m_stop.store(1);
        m_handshake.Wake();
        // The worker never outlives the job it runs: one still pending or running is
        // cancelled and waited for before it goes.
        if (EFFECT_THREAD* worker = effect_worker(); worker && worker->IsRunning(m_job.get()))
            worker->Cancel(true);
        m_job.reset();
    }
    if (MULTI_GRAPHIC* display = GetDisplay())
        display->SetTarget(nullptr);
    KOBJ::UnsetPtr(&m_display);
    KOBJ::UnsetPtr(&m_display_owner);
    m_output.reset();
    KOBJ::UnsetPtr(&m_renderer);
    Restore();
    m_private_document.reset();
    m_total_count = -1;
    m_current_count.store(-1);
    m_handshake.Set(REVEAL_HANDSHAKE::advance);
    m_last_band = INT_RECT();
    m_due_step.store(-1);
}

void register_reveal()
{
    register_effect_maker(effect_reveal, make_reveal);
}

void register_reveal_classes()
{
    register_class_REVEAL();
}
