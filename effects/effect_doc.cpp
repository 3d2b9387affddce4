// The effect document: one effect played through a private one-event sequence, single
// frames rendered through the same player and held for the next frame, and the .efx body.
#include "effects/effect_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/settings.h"
#include "effects/effect.h"
#include "effects/effect_doc_hooks.h"
#include "effects/effect_documents.h"
#include "effects/effect_view.h"
#include "effects/seq_doc.h"
#include "effects/trans_effect.h"
#include "model/kgen_doc.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "pixels/fbuf.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "effects/effects_registrations.h"

#include <algorithm>

IMPLEMENT_SERIAL_CLASS(EFFECT_DOC, DIVUD_DOC, 1)

namespace
{
constexpr uint16_t body_schema = 1;
constexpr int effect_kind = 17;

EFFECT_DOC_HOOKS g_hooks;
EFFECT_DOC_SOURCE g_source = nullptr;
EFFECT_DOC_CLOCK g_clock = nullptr;

int64_t now_ms()
{
    return g_clock ? g_clock() : tick_count_ms();
}

EFFECT* as_effect(KOBJ* object)
{
    return object ? dynamic_cast<EFFECT*>(object) : nullptr;
}
} // namespace

EFFECT_DOC_HOOKS set_effect_doc_hooks(const EFFECT_DOC_HOOKS& hooks)
{
    EFFECT_DOC_HOOKS previous = g_hooks;
    g_hooks = hooks;
    return previous;
}

const EFFECT_DOC_HOOKS& effect_doc_hooks()
{
    return g_hooks;
}

EFFECT_DOC_SOURCE set_effect_doc_source(EFFECT_DOC_SOURCE source)
{
    const EFFECT_DOC_SOURCE previous = g_source;
    g_source = source;
    return previous;
}

EFFECT_DOC_CLOCK set_effect_doc_clock(EFFECT_DOC_CLOCK clock)
{
    const EFFECT_DOC_CLOCK previous = g_clock;
    g_clock = clock;
    return previous;
}

EFFECT_DOC* get_effect_doc(bool create)
{
    if (g_source)
        return g_source(create);
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    return dynamic_cast<EFFECT_DOC*>(manager->GetDocument(effect_kind, create ? create_hidden : create_never));
}

QString effect_render_refusal()
{
    const SEQ_DOC* sequence = get_seq_doc(false);
    const EFFECT_DOC* effects = get_effect_doc(false);
    if ((sequence && (sequence->IsPlaying() || sequence->IsPaused())) || (effects && effects->IsPlaying()))
        return QStringLiteral("Cannot render an effect while a sequence plays or is paused");
    return QString();
}

// ---------------------------------------------------------------------------------------
// Construction

EFFECT_DOC::EFFECT_DOC() : m_sequence(std::make_unique<SEQ_DOC>())
{
    SetKind(effect_kind);
}

EFFECT_DOC::~EFFECT_DOC()
{
    EFFECT_DOC::DeleteContents();
    // The private sequence goes before the effect it may still hold.
    m_sequence.reset();
    KOBJ::UnsetPtr(&m_effect);
    KOBJ::UnsetPtr(&m_loaded_effect);
}

EFFECT* EFFECT_DOC::GetEffect() const
{
    return as_effect(m_effect);
}

void EFFECT_DOC::SetEffect(EFFECT* effect)
{
    if (effect == GetEffect())
        return;
    // A held still's pictures and job go with it.
    if (EFFECT* old = GetEffect(); old && old->HasSingleFrameRequest())
        old->ReleaseSingleFrame();
    KPTR<EFFECT> hold(effect);
    KOBJ::SetPtr(m_effect, effect);
    if (m_sequence) {
        if (effect)
            m_sequence->SetEventAt(0, effect);
        else if (m_sequence->GetEventCount() > 0)
            m_sequence->DeleteEvent(0);
    }
    if (g_hooks.form_reload)
        g_hooks.form_reload();
}

bool EFFECT_DOC::IsPlaying() const
{
    return m_sequence && m_sequence->IsPlaying();
}

bool EFFECT_DOC::IsPaused() const
{
    return IsPlaying() && m_sequence->IsPaused();
}

int EFFECT_DOC::GetPlayState() const
{
    return m_sequence ? m_sequence->GetPlayState() : 0;
}

bool EFFECT_DOC::OnKeyboardCommand(int id)
{
    // The window's own Save and Save As are every document's.
    switch (id) {
    case id_save_effect: return DIVUD_DOC::OnKeyboardCommand(id_file_save);
    case id_save_effect_as: return DIVUD_DOC::OnKeyboardCommand(id_file_save_as);
    default: return DIVUD_DOC::OnKeyboardCommand(id);
    }
}

bool EFFECT_DOC::HasWindowCommand(int id) const
{
    return id == id_save_effect || id == id_save_effect_as;
}

// ---------------------------------------------------------------------------------------
// Playing

int EFFECT_DOC::Play(EFFECT* effect, bool swap, bool validate_roll)
{
    if (!m_sequence)
        return 0;
    if (m_sequence->IsPlaying() || !effect)
        return m_sequence->IsPlaying() ? 1 : 0;
    // The channel's graphics are the sequence's while it plays or waits at a pause: a run of
    // ours would change what is on air, and its end would release the waiting event.
    if (const SEQ_DOC* sequence = get_seq_doc(false); sequence && sequence->IsPlaying())
        return 0;
    KPTR<EFFECT> hold(effect);
    if (validate_roll)
        ValidateRoll(effect);
    SetEffect(effect);
    // A run drops trailing empty events; the effect is event 0 again whatever a run did.
    if (m_sequence->GetEvent(0) != effect)
        m_sequence->SetEventAt(0, effect);
    m_play_state = 1;
    m_sequence->Play(0, swap);
    // Whatever the start of the run did (it finishes the program's picture, and those who
    // hear of that may have played and ended a run of their own), the document plays while
    // its sequence does.
    m_play_state = m_sequence->IsPlaying() ? 1 : 0;
    RefreshControls();
    return m_sequence->IsPlaying() ? 1 : 0;
}

int EFFECT_DOC::OnIdleWork()
{
    if (m_play_state == 0 || !m_sequence)
        return 0;
    const int answer = m_sequence->OnIdleWork();
    if (!m_sequence->IsPlaying()) {
        m_play_state = 0;
        RefreshControls();
        return 0;
    }
    // A waiting run answers 0 and is woken by its own timer, as the sequence document is.
    return answer;
}

void EFFECT_DOC::ValidateRoll(EFFECT* effect)
{
    const SETTINGS* settings = GetSettings();
    if (!settings || settings->roll_adjust == 0 || effect->GetType() != effect_roll || !g_hooks.validate_roll)
        return;
    const KGEN_DOC* preview = effect_preview_document();
    const QString name = preview ? preview->GetPathName() : QString();
    if (g_hooks.validate_roll(effect, m_sequence.get(), name) && g_hooks.show_rate)
        g_hooks.show_rate(effect->GetStoredRate());
}

void EFFECT_DOC::RefreshControls()
{
    if (g_hooks.refresh_controls)
        g_hooks.refresh_controls();
}

// ---------------------------------------------------------------------------------------
// Single frames

namespace
{
uint64_t content_count_of(const KGEN_DOC* document)
{
    return document ? document->GetContentCount() : 0;
}
} // namespace

// The held copy serves another frame of an effect with the same values, its type's own
// included (a motion's file, a plug-in's slots), over the same channel documents as they
// stood after its last frame: a graphic changed in place since then makes it stale.
bool EFFECT_DOC::Reusable(const EFFECT* effect) const
{
    const EFFECT* current = GetEffect();
    if (!current || !current->HasSingleFrameRequest())
        return false;
    return current->RememberedPreview() == effect_preview_document() &&
           current->RememberedProgram() == effect_program_document() &&
           content_count_of(current->RememberedPreview()) == m_held_preview_count &&
           content_count_of(current->RememberedProgram()) == m_held_program_count &&
           current->GetType() == effect->GetType() &&
           current->GetUnits() == effect->GetUnits() && current->GetRate() == effect->GetRate() &&
           current->GetName() == effect->GetName() && current->GetRaster().Matches(effect->GetRaster()) &&
           current->IsEquivalent(effect);
}

FBUF* EFFECT_DOC::FreeFrameBuffer(int which) const
{
    FBUF* buffer = m_field_buffers[which].get();
    // Ours alone: not the caller's frame any more, nor waiting on the temporary list.
    return buffer && buffer->RefCount() == 1 && !buffer->OnTempList() ? buffer : nullptr;
}

FBUF* EFFECT_DOC::CaptureField(EFFECT* effect, int32_t field_index, int32_t how, int32_t field, int which,
                               bool* both_fields)
{
    EFFECT* copy = GetEffect();
    const bool interleaved = how == interleave_fields || how == reverse_interleave_fields;
    // The frame a capture takes away is the caller's; the next one gets a buffer of its own
    // (the document's when nobody else holds it any more, or a new one).
    copy->ClearLocalBuffer();
    copy->UseLocalBuffer(FreeFrameBuffer(which));
    copy->SetSingleFrameRequest(true);
    copy->SetStepping(false, field_index / 2, interleaved ? field : field_index % 2);
    copy->SetComponents(effect->GetComponents());
    copy->SetKeepResult(true);
    // The first field of an interleaved frame asks for the second too: an effect that can
    // draws both in one pass over the frame. The first field's rows are the even ones
    // (the odd ones reversed).
    const int32_t first_index = 2 * (field_index / 2);
    if (interleaved && field == 0 && how == interleave_fields)
        copy->SetFieldPair(first_index, first_index + 1);
    else if (interleaved && field == 0)
        copy->SetFieldPair(first_index + 1, first_index);
    else
        copy->SetFieldPair(-1, -1);
    Play(copy, false, false);
    // The whole effect runs to the frame here, without messages. A run that waits for
    // nothing but a trigger would never end on its own: it is cancelled.
    while (m_sequence->IsPlaying()) {
        OnIdleWork();
        if (m_sequence->IsPlaying() && m_sequence->WakeStep() < 0)
            m_sequence->Cancel();
    }
    m_play_state = 0;
    if (both_fields)
        *both_fields = copy->FieldPairRendered();
    copy->SetFieldPair(-1, -1);
    if (copy != effect)
        effect->CopyPositionFrom(copy);
    return copy->GetLocalBuffer(false);
}

FBUF* EFFECT_DOC::RenderEffectFrame(EFFECT* effect, int32_t field_index, int32_t how)
{
    if (!effect || !m_sequence)
        return nullptr;
    // A frame cannot be taken from an effect that is being played, nor while a sequence
    // plays or waits at a pause (its graphics are on air and its event waits for a release).
    if (m_sequence->IsPlaying() || !effect_render_refusal().isEmpty())
        return nullptr;
    // Positions before the start show the first field.
    field_index = std::max(field_index, 0);
    if (!Reusable(effect)) {
        if (EFFECT* current = GetEffect())
            current->ReleaseSingleFrame();
        SetEffect(nullptr);
        EFFECT* copy = create_effect_by_type(effect, effect->GetType());
        // A type without a maker of its own still gets a copy: the caller's effect is
        // never the one that is played and held.
        KPTR<EFFECT> made(copy && copy != effect ? copy : as_effect(effect->Clone()));
        if (!made)
            return nullptr;
        SetEffect(made.get());
    }
    bool both_fields = false;
    KPTR<FBUF> first(CaptureField(effect, field_index, how, 0, 0, &both_fields));
    m_field_buffers[0] = first.get();
    KPTR<FBUF> result = first;
    if (first && !both_fields && (how == interleave_fields || how == reverse_interleave_fields)) {
        KPTR<FBUF> second(CaptureField(effect, field_index, how, 1, 1));
        m_field_buffers[1] = second.get();
        if (!second)
            return nullptr;
        if (how == interleave_fields) {
            first->TakeOddField(*second);
        } else {
            second->TakeOddField(*first);
            result = second;
        }
    }
    m_still_stamp = now_ms();
    // Taken after the frame: what the render itself did to the graphics (a graphic the
    // effect names loaded into them) is part of what the held copy holds.
    if (const EFFECT* held = GetEffect()) {
        m_held_preview_count = content_count_of(held->RememberedPreview());
        m_held_program_count = content_count_of(held->RememberedProgram());
    }
    if (!result)
        return nullptr;
    result->AddToTempList();
    return result.get();
}

FBUF* EFFECT_DOC::RenderEffectFrameOfType(int32_t type, int32_t components, int32_t field_index, int32_t frame_count,
                                          int32_t how, const VIDEO_RASTER& raster)
{
    frame_count = std::max(frame_count, 1);
    field_index = std::clamp(field_index, 0, frame_count > INT32_MAX / 2 ? INT32_MAX : 2 * frame_count);
    m_still_stamp = 0;
    KPTR<EFFECT> effect(create_effect_by_type(nullptr, type));
    if (!effect) {
        report_error(QStringLiteral("There is no effect of type %1.").arg(type));
        return nullptr;
    }
    effect->SetRaster(raster);
    effect->SetRateUnits(units_frames);
    effect->SetRate(double(frame_count));
    effect->SetComponents(components);
    return RenderEffectFrame(effect.get(), field_index, how);
}

// ---------------------------------------------------------------------------------------
// The held still

bool EFFECT_DOC::IsHoldingStill() const
{
    const EFFECT* current = GetEffect();
    return current && current->HasSingleFrameRequest();
}

int64_t EFFECT_DOC::HeldStillAge() const
{
    if (!IsHoldingStill() || m_still_stamp == 0)
        return -1;
    return std::max<int64_t>(0, now_ms() - m_still_stamp);
}

int EFFECT_DOC::IsPlaybackButton(const QWidget* window) const
{
    // Only the buttons of this document's own form count.
    const EFFECT_VIEW* form = effect_view_of(const_cast<EFFECT_DOC*>(this));
    if (!form || !window || !form->isAncestorOf(window))
        return 0;
    return EFFECT_VIEW::IsPlaybackButton(window);
}

bool EFFECT_DOC::IsStillExpired() const
{
    return HeldStillAge() > still_expiry_ms;
}

void EFFECT_DOC::ReleaseHeldStill()
{
    m_field_buffers[0] = nullptr;
    m_field_buffers[1] = nullptr;
    EFFECT* current = GetEffect();
    if (!current || !current->HasSingleFrameRequest())
        return;
    current->ReleaseSingleFrame();
    if (m_sequence && m_sequence->IsPlaying())
        m_sequence->PlayStep();
}

void EFFECT_DOC::StopClipPlayback()
{
    // Releasing the held still ends the run that played it.
    if (IsHoldingStill())
        ReleaseHeldStill();
}

void EFFECT_DOC::ReleaseIfUsing(const KGEN_DOC* document)
{
    // A frame being rendered loads its graphic into the very document it remembers.
    if (IsPlaying())
        return;
    const EFFECT* current = GetEffect();
    if (document && current && (current->RememberedPreview() == document || current->RememberedProgram() == document))
        ReleaseHeldStill();
}

// ---------------------------------------------------------------------------------------
// The document

void EFFECT_DOC::DeleteContents()
{
    ReleaseHeldStill();
    if (m_sequence && m_sequence->IsPlaying())
        m_sequence->DeleteContents();
    SetEffect(nullptr);
    if (m_sequence)
        m_sequence->DeleteContents();
    m_play_state = 0;
    DIVUD_DOC::DeleteContents();
}

void EFFECT_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, body_schema);
    if (archive.IsStoring()) {
        // The form's effect with its latest edits; without a form, the current effect.
        KOBJ* effect = g_hooks.form_effect ? g_hooks.form_effect() : nullptr;
        if (!effect)
            effect = GetEffect();
        KOBJ::SerializePtr(effect, archive, SERIAL_CLASS_OF(EFFECT));
    } else {
        KOBJ::UnsetPtr(&m_loaded_effect);
        KOBJ::SerializePtr(m_loaded_effect, archive, SERIAL_CLASS_OF(EFFECT));
    }
    DIVUD_DOC::SerializeExtra(archive);
}

bool EFFECT_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<EFFECT_DOC*>(&loaded);
    if (!other)
        return false;
    TakeHeaderFields(loaded);
    KPTR<EFFECT> effect(as_effect(other->m_loaded_effect));
    KOBJ::UnsetPtr(&other->m_loaded_effect);
    // A plug-in effect cannot play here (its file's load warnings say so): it is a cut
    // with its settings, as in a sequence.
    if (effect && effect->GetType() == effect_plugin)
        effect = new CUT_EFFECT(effect.get());
    // The form shows what was read; without one the document holds it as its effect.
    if (!(g_hooks.form_load && effect && g_hooks.form_load(effect.get())) && effect)
        SetEffect(effect.get());
    return true;
}

int EFFECT_DOC::OpenFile(const QString& path, uint32_t flags)
{
    if (IsPlaying())
        return 0;
    const int answer = DIVUD_DOC::OpenFile(path, flags);
    if (answer)
        update_all_views(this);
    return answer;
}

void register_effect_doc_classes()
{
    register_class_EFFECT_DOC();
}
