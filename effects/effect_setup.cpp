// The renderings of an effect: which pictures it needs (the graphic on air, the graphic
// coming, and the part that stays still when only the layers or only the background move),
// which of them it borrows from the previous event, and how they are kept, released and
// stepped.
#include "effects/effect.h"

#include "klang/preference.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "model/kgen_doc.h"
#include "pixels/shader.h"

namespace
{
// The slots are typed KOBJ and the cast is unchecked: it holds because the setters below accept
// nothing but an EFFECT_RENDERING_BASE. A write of another type that goes round them would break
// the getters.
template <class T>
T* as(KOBJ* slot)
{
    return slot ? static_cast<T*>(slot) : nullptr;
}

bool restricted()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->IsRestricted();
}

const QString default_creator = QStringLiteral("EFFECT::DefaultRenderingSetup");
const QString layers_creator = QStringLiteral("EFFECT::LayersRenderingSetup");
const QString background_creator = QStringLiteral("EFFECT::BackgroundRenderingSetup");

EFFECT_RENDERING_BASE* setup_rendering(KGEN_DOC* document, const VIDEO_RASTER& raster, int32_t mode, const char* name,
                                     const QString& creator)
{
    return new EFFECT_RENDERING(document, raster, mode, QString::fromLatin1(name), creator, false);
}

EFFECT_RENDERING_BASE* linked_rendering(EFFECT_RENDERING_BASE* linked, const char* name, const QString& creator)
{
    return new LINKED_EFFECT_RENDERING(linked, QString::fromLatin1(name), creator, false);
}
} // namespace

EFFECT_RENDERING_BASE* EFFECT::GetProgramRendering() const
{
    return as<EFFECT_RENDERING_BASE>(m_program_rendering);
}

EFFECT_RENDERING_BASE* EFFECT::GetPreviewRendering() const
{
    return as<EFFECT_RENDERING_BASE>(m_preview_rendering);
}

EFFECT_RENDERING_BASE* EFFECT::GetStaticReference() const
{
    return as<EFFECT_RENDERING_BASE>(m_static_rendering);
}

void EFFECT::SetProgramRendering(EFFECT_RENDERING_BASE* rendering)
{
    KOBJ::SetPtr(m_program_rendering, rendering);
}

void EFFECT::SetPreviewRendering(EFFECT_RENDERING_BASE* rendering)
{
    KOBJ::SetPtr(m_preview_rendering, rendering);
}

void EFFECT::SetStaticRendering(EFFECT_RENDERING_BASE* rendering)
{
    KOBJ::SetPtr(m_static_rendering, rendering);
}

// Unlike GetPreviewRendering, this answers only once the incoming picture has a job. The following
// effect asks its m_previous for it, because what came in with one event is what is on air when
// the next begins.
EFFECT_RENDERING_BASE* EFFECT::GetCurrentRendering() const
{
    EFFECT_RENDERING_BASE* preview = GetPreviewRendering();
    return preview && preview->GetJob() ? preview : nullptr;
}

EFFECT_RENDERING_BASE* EFFECT::GetStaticRendering() const
{
    EFFECT_RENDERING_BASE* still = GetStaticReference();
    return still && still->GetJob() ? still : nullptr;
}

// ---------------------------------------------------------------------------------------
// Keeping and releasing

int EFFECT::Start()
{
    EFFECT_RENDERING_BASE* current = GetCurrentRendering();
    EFFECT_RENDERING_BASE* still = GetStaticRendering();
    // The clearing comes first, or it would wipe the marks set next: the incoming and the still
    // picture are marked pending, the same two that Prepare keeps and a later effect may borrow.
    m_renderings.ClearPending();
    if (current)
        current->pending = true;
    if (still)
        still->pending = true;
    m_renderings.CollectFinishedJobs();
    if (HasBothRenderings() && m_renderings.AllHaveJobs(true))
        return 1;
    return Prepare();
}

int EFFECT::Prepare()
{
    // The two local references keep the pictures alive while the list is emptied and refilled.
    // Only renderings with a job are held; otherwise these are null.
    const KPTR<EFFECT_RENDERING_BASE> current(GetCurrentRendering());
    const KPTR<EFFECT_RENDERING_BASE> still(GetStaticRendering());
    m_renderings.Clear();
    m_renderings.Add(current.get(), true);
    m_renderings.Add(still.get(), true);
    KOBJ::UnsetPtr(&m_program_rendering);
    // The two differ just when the slot holds a rendering without a job: current is then null and
    // the slot is emptied. With a job both are the same pointer and the slot stays.
    if (GetPreviewRendering() != current.get())
        KOBJ::UnsetPtr(&m_preview_rendering);
    if (GetStaticReference() != still.get())
        KOBJ::UnsetPtr(&m_static_rendering);
    return 0;
}

int EFFECT::ReleaseRenderings(bool clear_pending)
{
    if (clear_pending)
        m_renderings.ClearPending();
    // Answers 0 when nothing was collected, and 1 otherwise, whether the list stays as it is or
    // Prepare has to cut it down.
    if (!m_renderings.CollectFinishedJobs())
        return 0;
    if (m_renderings.AllHaveJobs(false))
        return 1;
    Prepare();
    return 1;
}

void EFFECT::ClearRenderingsStarted()
{
    // No rendering is released here. With started false, a later stuck StepRenderings may give up
    // renderings through ReleaseRenderings before it fails.
    m_renderings.ClearPending();
    m_renderings.started = false;
}

bool EFFECT::HasBothRenderings() const
{
    return m_program_rendering && m_preview_rendering;
}

bool EFFECT::RenderingsReady(bool all) const
{
    if (all && !HasBothRenderings())
        return false;
    return m_renderings.AllHaveJobs(all);
}

bool EFFECT::CanReuseRenderings() const
{
    if (m_renderings.AnyDynamic() || !HasBothRenderings())
        return false;
    return RenderingsReady(!m_single_frame);
}

bool EFFECT::RelinkPrevious(EFFECT* previous)
{
    if (!m_previous || m_previous == previous)
        return true;
    if (!previous || !previous->IsEquivalent(m_previous))
        return false;
    // The old m_previous is needed to find the renderings being replaced, so it is overwritten
    // last. Just the preview and static ones are relinked, as the set-ups borrow no others.
    m_renderings.Relink(m_previous->GetPreviewRendering(), previous->GetPreviewRendering());
    m_renderings.Relink(m_previous->GetStaticReference(), previous->GetStaticReference());
    m_previous = previous;
    return true;
}

void EFFECT::RestartRenderings()
{
    // ReleaseRenderings can return before its own Prepare, when nothing was collected or
    // AllHaveJobs is satisfied, so Prepare is called here regardless.
    ReleaseRenderings(true);
    Prepare();
}

int EFFECT::StepRenderings()
{
    const int answer = m_renderings.Step();
    if (answer != EFFECT_RENDERING_BASE::step_stuck)
        return answer;
    // Out of memory: the pictures of effects that finished are let go first.
    if (m_sequence && m_sequence->FinishPending())
        return 1;
    // Before the start, this effect's own renderings may be let go, with the pending marks left
    // alone; the answer is 1 if something was collected and 0 if not. Once started, the failure is
    // reported instead.
    if (!m_renderings.started)
        return ReleaseRenderings(false);
    Fail(QStringLiteral("Insufficient memory for %1 effect!").arg(GetTypeKeyword()));
}

// ---------------------------------------------------------------------------------------
// The set-ups

int EFFECT::SetupRenderings()
{
    if (!HasOutput())
        return 0;
    if (CanReuseRenderings())
        return 1;
    if (m_program_rendering || m_preview_rendering)
        Prepare();
    // The order decides: restricted wins over everything, and an effect that affects both layers
    // and background gets the layers set-up.
    if (restricted())
        DefaultRenderingSetup();
    else if (AffectsLayers())
        LayersRenderingSetup();
    else if (AffectsBackground())
        BackgroundRenderingSetup();
    else
        DefaultRenderingSetup();
    // Every pre-render covers the whole raster.
    for (EFFECT_RENDERING_BASE* rendering : {GetPreviewRendering(), GetStaticReference(), GetProgramRendering()})
        if (auto* own = dynamic_cast<EFFECT_RENDERING*>(rendering))
            own->SetExtend(true, true, true, true);
    // The static slot is null after DefaultRenderingSetup, and after the other two when the
    // background is hidden or the graphic blank; Add is handed that null, as it can be in Prepare.
    m_renderings.Add(GetPreviewRendering(), true);
    m_renderings.Add(GetStaticReference(), true);
    m_renderings.Add(GetProgramRendering(), true);
    return 1;
}

void EFFECT::DefaultRenderingSetup()
{
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    KPTR<EFFECT_RENDERING_BASE> made(
        setup_rendering(preview, m_raster, rendering_entire, "'EFpvw_rendering' (entire graphic)", default_creator));
    SetPreviewRendering(made.get());
    EFFECT_RENDERING_BASE* current = m_previous ? m_previous->GetCurrentRendering() : nullptr;
    // If the previous effect also worked with whole graphics, its incoming picture is now the one
    // on air and is linked rather than rendered again. After a layers-only effect the modes
    // differ, and the program document is rendered whole.
    if (current && current->GetMode() == rendering_entire)
        made = linked_rendering(current, "linked 'EFpgm_rendering' (entire graphic) from prev. effect", default_creator);
    else
        made = setup_rendering(program, m_raster, rendering_entire, "'EFpgm_rendering' (entire graphic)", default_creator);
    SetProgramRendering(made.get());
    // An earlier layers or background set-up may have left a still picture, which would otherwise
    // stay in the slot.
    SetStaticRendering(nullptr);
}

void EFFECT::LayersRenderingSetup()
{
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    KPTR<EFFECT_RENDERING_BASE> made;
    if (preview && !preview->IsBackgroundHidden()) {
        EFFECT_RENDERING_BASE* still = m_previous ? m_previous->GetStaticRendering() : nullptr;
        const SHADER* shown = preview->GetBackgroundShader();
        const SHADER* on_air = program ? program->GetBackgroundShader() : nullptr;
        // Two absent shaders count as the same background, one absent and one present as
        // different; two distinct shader objects still match if they are equivalent.
        const bool same_background = shown == on_air || (shown && on_air && shown->IsEquivalent(on_air));
        // The previous still is borrowed only if it shows a background and that background is the
        // same in the graphic on air and the one coming. After a background effect the still holds
        // layers, so a new one is made.
        if (still && still->GetMode() == rendering_background && same_background)
            made = linked_rendering(still, "linked 'EFstatic_rendering' (bgd only) from prev. effect", layers_creator);
        else
            made = setup_rendering(preview, m_raster, rendering_background, "'EFstatic_rendering' (bgd only)",
                                 layers_creator);
    }
    SetStaticRendering(made.get());
    EFFECT_RENDERING_BASE* current = m_previous ? m_previous->GetCurrentRendering() : nullptr;
    if (current && current->GetMode() == rendering_layers)
        made = linked_rendering(current, "linked 'EFpgm_rendering' (layers only) from prev. effect", layers_creator);
    else
        made = setup_rendering(program, m_raster, rendering_layers, "'EFpgm_rendering' (layers only)", layers_creator);
    SetProgramRendering(made.get());
    made = setup_rendering(preview, m_raster, rendering_layers, "'EFpvw_rendering' (layers only)", layers_creator);
    SetPreviewRendering(made.get());
}

void EFFECT::BackgroundRenderingSetup()
{
    KGEN_DOC* preview = effect_preview_document();
    KGEN_DOC* program = effect_program_document();
    KPTR<EFFECT_RENDERING_BASE> made;
    // Mirror of the layers set-up: here the layers stay still, and a blank preview has none to
    // draw, which leaves the static slot null.
    if (preview && !preview->IsBlank()) {
        EFFECT_RENDERING_BASE* still = m_previous ? m_previous->GetStaticRendering() : nullptr;
        // The old still layers fit only when they were carried over to this event; going by the
        // mode alone could show the previous graphic's layers.
        if (m_layers_carried_over && still && still->GetMode() == rendering_layers)
            made = linked_rendering(still, "linked 'EFstatic_rendering' (layers only) from prev. effect",
                                    background_creator);
        else
            made = setup_rendering(preview, m_raster, rendering_layers, "'EFstatic_rendering' (layers only)",
                                 background_creator);
    }
    SetStaticRendering(made.get());
    EFFECT_RENDERING_BASE* current = m_previous ? m_previous->GetCurrentRendering() : nullptr;
    if (current && current->GetMode() == rendering_background)
        made = linked_rendering(current, "linked 'EFpgm_rendering' (bgd only) from prev. effect", background_creator);
    else
        made = setup_rendering(program, m_raster, rendering_background, "'EFpgm_rendering' (bgd only)",
                             background_creator);
    SetProgramRendering(made.get());
    made = setup_rendering(preview, m_raster, rendering_background, "'EFpvw_rendering' (bgd only)", background_creator);
    SetPreviewRendering(made.get());
}

// ---------------------------------------------------------------------------------------
// Look-ups

EFFECT_RENDERING_BASE* EFFECT::GetRenderingForDocument(KGEN_DOC* document) const
{
    if (!document)
        return nullptr;
    EFFECT_RENDERING_BASE* rendering = nullptr;
    if (document == effect_preview_document())
        rendering = GetPreviewRendering();
    else if (document == effect_program_document())
        rendering = GetProgramRendering();
    // Only a whole picture can stand for the document. After a layers or background set-up the
    // answer is null, and FindLayersRendering and FindBackgroundRendering give the parts.
    return rendering && rendering->GetMode() == rendering_entire ? rendering : nullptr;
}

namespace
{
// The rendering of the mode in the document: the static one first, then the main one when
// the document lacks the other part (the test) or the main one has the mode itself.
EFFECT_RENDERING_BASE* find_part(EFFECT_RENDERING_BASE* still, EFFECT_RENDERING_BASE* main, int32_t mode,
                                 bool lacks_other_part)
{
    if (still && still->GetMode() == mode)
        return still;
    // A whole picture serves as a part when the document has nothing else: with the background
    // hidden, a rendering_entire picture holds just the layers and passes for rendering_layers.
    if (main && (lacks_other_part || main->GetMode() == mode))
        return main;
    return nullptr;
}
} // namespace

EFFECT_RENDERING_BASE* EFFECT::FindLayersRendering(KGEN_DOC* document) const
{
    if (!document)
        return nullptr;
    if (document == effect_preview_document())
        return find_part(GetStaticReference(), GetPreviewRendering(), rendering_layers,
                         document->IsBackgroundHidden());
    // The still part of the graphic on air was made while that graphic was the incoming one, so it
    // belongs to the previous effect; this effect's own static rendering shows the preview.
    if (document == effect_program_document())
        return find_part(m_previous ? m_previous->GetStaticReference() : nullptr, GetProgramRendering(),
                         rendering_layers, document->IsBackgroundHidden());
    return nullptr;
}

EFFECT_RENDERING_BASE* EFFECT::FindBackgroundRendering(KGEN_DOC* document) const
{
    if (!document)
        return nullptr;
    if (document == effect_preview_document())
        return find_part(GetStaticReference(), GetPreviewRendering(), rendering_background, document->IsBlank());
    if (document == effect_program_document())
        return find_part(m_previous ? m_previous->GetStaticReference() : nullptr, GetProgramRendering(),
                         rendering_background, document->IsBlank());
    return nullptr;
}
