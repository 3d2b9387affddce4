#include "motion/motion_effect.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/sorted_object_list.h"
#include "effects/dve_type_ref.h"
#include "effects/effect_documents.h"
#include "effects/effect_sequence.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/field_compose.h"
#include "shell/load_warnings.h"
#include "klang/macro_player.h"
#include "model/kgen_doc.h"
#include "motion/hold_point.h"
#include "motion/motion_doc.h"
#include "motion/motion_refusals.h"
#include "motion/motion_sprite.h"
#include "motion/motion_obj.h"
#include "pixels/fbuf.h"
#include "shell/divud_doc.h"
#include "shell/divud_app.h"
#include "shell/doc_manager.h"
#include "motion/motion_registrations.h"

#include <algorithm>
#include <iterator>

// Never made by name: only its subclasses are.
IMPLEMENT_DYNAMIC_CLASS(MOTION_EFFECT, TRANS_EFFECT)
KCLASS MOTION_EFFECT::kclass_MOTION_EFFECT;
KCLASS* MOTION_EFFECT::GetKClass() const
{
    return &kclass_MOTION_EFFECT;
}
static void register_class_MOTION_EFFECT()
{
    RegisterKClass(&MOTION_EFFECT::kclass_MOTION_EFFECT, kclass_code("mote"), SERIAL_CLASS_OF(MOTION_EFFECT));
}

namespace
{
constexpr uint16_t level_schema = 1;

// The refusal flags of a failed load and the codes they give, in the order they are looked
// at: the first flag found decides.
struct REFUSAL_ROW {
    LOAD_WARNINGS::ExceptionFlag flag;
    int32_t code;
};
constexpr REFUSAL_ROW refusal_rows[] = {
    {LOAD_WARNINGS::plugin_exception, MOTION_EFFECT::error_plugin},
    {LOAD_WARNINGS::rotation_exception, MOTION_EFFECT::error_rotation},
    {LOAD_WARNINGS::scale_exception, MOTION_EFFECT::error_scale},
    {LOAD_WARNINGS::dve_effect_progress_exception, MOTION_EFFECT::error_dve_progress},
    {LOAD_WARNINGS::blur_exception, MOTION_EFFECT::error_blur},
    {LOAD_WARNINGS::ref_scheme_exception, MOTION_EFFECT::error_ref_scheme},
    {LOAD_WARNINGS::motion_obj_exception, MOTION_EFFECT::error_motion_obj},
};

bool application_closing()
{
    if (!get_divud_app())
        return true;
    return closing_all_documents();
}

bool worker_cancelled()
{
    const EFFECT_THREAD* worker = effect_worker();
    return worker && worker->IsCancelRequested();
}
} // namespace


// ---------------------------------------------------------------------------------------

MOTION_EFFECT::MOTION_EFFECT(KCLASS* record) : TRANS_EFFECT(record) {}

MOTION_EFFECT::MOTION_EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings) : TRANS_EFFECT(record, settings) {}

MOTION_EFFECT::MOTION_EFFECT(KCLASS* record, const EFFECT* source) : TRANS_EFFECT(record, source) {}

MOTION_EFFECT::~MOTION_EFFECT()
{
    // A job still on the worker draws with the document and reads the hold points: it is
    // cancelled and waited for before either is touched.
    TRANS_EFFECT::EndJob();
    // While the program closes, the motion window's document may be gone already.
    if (application_closing() && !m_owned_doc)
        m_motion_doc = nullptr;
    MOTION_EFFECT::EndJob();
    m_hold_points.reset();
    m_saved_sprites.RemoveAll();
}

void MOTION_EFFECT::Serialize(ARCHIVE& archive)
{
    SerializeMotionEffect(archive);
}

void MOTION_EFFECT::SerializeMotionEffect(ARCHIVE& archive)
{
    serialize_schema(archive, this, level_schema);
    SerializeTransition(archive);
}

bool MOTION_EFFECT::JobRunning() const
{
    if (!HasJob())
        return false;
    const EFFECT_THREAD* worker = effect_worker();
    return worker && !worker->IsIdle();
}

void MOTION_EFFECT::RequireNoJob(const char* what) const
{
    if (JobRunning())
        throw_program_error(QStringLiteral("The motion effect's %1 changed while its job ran").arg(QLatin1String(what)));
}

void MOTION_EFFECT::SetMotionDoc(MOTION_DOC* document, bool owned)
{
    if (document == m_motion_doc)
        return;
    ForgetMotionDoc();
    m_motion_doc = document;
    if (owned)
        m_owned_doc.reset(document);
}

void MOTION_EFFECT::ForgetMotionDoc()
{
    if (m_owned_doc) {
        m_owned_doc->Reset();
        m_owned_doc.reset();
    } else if (m_motion_doc) {
        m_motion_doc->ReleaseSprites();
    }
    m_motion_doc = nullptr;
}

SORTED_OBJECT_LIST& MOTION_EFFECT::HoldList()
{
    if (!m_hold_points)
        m_hold_points = std::make_unique<SORTED_OBJECT_LIST>();
    return *m_hold_points;
}

QString MOTION_EFFECT::ErrorMessage(int32_t code)
{
    switch (code) {
    case error_no_motion: return QStringLiteral("Cannot play motion. No motion specified!");
    case error_plugin: return dve_plugin_refusal_text();
    case error_rotation: return rotation_refusal_text();
    case error_dve_progress: return dve_progress_refusal_text();
    case error_blur: return blur_refusal_text();
    case error_ref_scheme: return ref_scheme_refusal_text();
    case error_motion_obj:
        return QStringLiteral("Cannot read motion files with actions that contain row, word or character objects "
                              "or detail ranges on this machine.");
    case error_scale: return scale_refusal_text();
    default: return {};
    }
}

int32_t MOTION_EFFECT::CheckRefusals() const
{
    if (!m_motion_doc)
        return error_no_motion;
    // The flags tell why the last load was aborted; they count only while its text is kept.
    const LOAD_WARNINGS& warnings = m_motion_doc->GetLoadWarnings();
    if (warnings.HasText())
        for (const REFUSAL_ROW& row : refusal_rows)
            if (warnings.HasFlag(row.flag))
                return row.code;
    return m_motion_doc->GetObjectCount() == 0 ? error_no_motion : error_none;
}

void MOTION_EFFECT::RestoreSprites()
{
    if (!m_motion_doc || m_saved_sprites.IsEmpty())
        return;
    KOBJ_LIST& sprites = m_motion_doc->Sprites();
    sprites.RemoveAll();
    for (KOBJ* sprite : m_saved_sprites)
        sprites.AddTail(sprite);
}

void MOTION_EFFECT::SaveSprites()
{
    m_saved_sprites.RemoveAll();
    if (!m_motion_doc)
        return;
    for (KOBJ* sprite : m_motion_doc->Sprites())
        m_saved_sprites.AddTail(sprite);
}

int MOTION_EFFECT::SetupRenderings()
{
    RequireNoJob("sprites");
    BuildMotion();
    if (CanReuseRenderings()) {
        RestoreSprites();
        m_job_state = job_set_up;
        return 1;
    }
    const int answer = TRANS_EFFECT::SetupRenderings();
    m_error_code = CheckRefusals();
    if (m_error_code != error_none) {
        m_job_state = job_failed;
        return answer;
    }
    m_motion_doc->BuildSprites(this, effect_program_document(), effect_preview_document(), GetSmoothPlayback());
    m_motion_doc->AddSpriteRenderings(Renderings());
    SaveSprites();
    m_job_state = job_set_up;
    return answer;
}

int MOTION_EFFECT::StartJob()
{
    switch (m_job_state) {
    case job_idle:
        m_job_state = job_set_up;
        [[fallthrough]];
    case job_set_up:
        HoldList();
        m_job_state = job_ready;
        break;
    case job_ready: RestartJob(); break;
    default: return 0;
    }
    return m_job_state != job_idle ? 1 : 0;
}

int MOTION_EFFECT::RestartJob()
{
    m_job_state = job_idle;
    m_error_code = error_none;
    // A job still on the worker reads the hold points: it ends before they are rebuilt.
    TRANS_EFFECT::EndJob();
    SORTED_OBJECT_LIST& holds = HoldList();
    holds.DeleteAll();
    if (m_motion_doc)
        m_motion_doc->CollectHoldPoints(holds);
    // Set before the job is submitted; the worker owns them until it ends.
    const EFFECT_SEQUENCE* sequence = GetSequence();
    m_holds_wait = !(sequence && sequence->IgnoresPauses());
    m_holding.store(0);
    m_held_time = 0.0;
    m_pass_count = 0;
    // The base ends the job it had before it submits the new one; that must not let go of
    // the sprites and the hold points just made.
    m_restarting = true;
    const int answer = TRANS_EFFECT::StartJob();
    m_restarting = false;
    return answer;
}

int MOTION_EFFECT::RunJobStep()
{
    // A refused set-up never started a job: its error is thrown at the first poll.
    if (m_job_state == job_failed) {
        ReportPlaybackError();
        return 0;
    }
    if (TRANS_EFFECT::RunJobStep() != 0)
        return 1;
    ReportPlaybackError();
    return 0;
}

void MOTION_EFFECT::ReportPlaybackError()
{
    const QString message = ErrorMessage(m_error_code);
    if (!message.isEmpty())
        Fail(message);
}

void MOTION_EFFECT::EndJob()
{
    TRANS_EFFECT::EndJob();
    if (m_restarting)
        return;
    ForgetMotionDoc();
    m_job_state = job_idle;
    if (m_hold_points)
        m_hold_points->DeleteAll();
    m_holding.store(0);
}

int MOTION_EFFECT::Prepare()
{
    RequireNoJob("sprites");
    const int answer = TRANS_EFFECT::Prepare();
    if (m_motion_doc)
        m_motion_doc->ReleaseSprites();
    if (!CanReuseRenderings())
        m_saved_sprites.RemoveAll();
    return answer;
}

void MOTION_EFFECT::OnPosition(double& position)
{
    const bool cancelled = worker_cancelled();
    if (m_holding.load() != 0) {
        // The held frame stays on air until the trigger comes (or the job is cancelled).
        if (!cancelled && !trigger_signalled()) {
            position = m_held_time;
            SetSpriteClipTimes(position);
            SetSpritePassCount(++m_pass_count);
            return;
        }
        m_holding.store(0);
    }
    if (m_hold_points && !cancelled) {
        while (const auto* head = static_cast<const HOLD_POINT*>(list_head_or_null(*m_hold_points))) {
            if (head->time > position)
                break;
            reset_trigger_event();
            position = std::min(position, head->time);
            m_hold_points->PopHead();
            if (m_holds_wait) {
                m_held_time = position;
                m_holding.store(1);
            }
        }
    }
    SetSpriteClipTimes(position);
    SetSpritePassCount(++m_pass_count);
}

void MOTION_EFFECT::OnSteppedPosition(double position)
{
    SetSpriteClipTimes(position);
}

void MOTION_EFFECT::SetSpriteClipTimes(double position)
{
    if (m_motion_doc)
        m_motion_doc->SetSpriteClipTimes(position);
}

void MOTION_EFFECT::SetSpritePassCount(int count)
{
    if (m_motion_doc)
        m_motion_doc->SetSpriteJobFlags(count);
}

void MOTION_EFFECT::Draw(double position, FBUF& out)
{
    if (position == 0.0) {
        // The start is the program graphic as it stands; an effect that moves layers
        // renders them alone, with what stays (the background) behind them.
        compose_copy(out, placed_picture(GetProgramRendering()));
        compose_behind(out, placed_picture(GetStaticReference()));
        return;
    }
    // The sprites' compositing restores the whole buffer first (the background, or the
    // transparent colour without one): it is not filled here as well.
    const PLACED_PICTURE background = placed_picture(GetStaticReference());
    if (m_motion_doc)
        m_motion_doc->RenderSprites(position, out, background.buffer, 0);
    else
        out.Fill(0);
}

void MOTION_EFFECT::RenderFrame(int32_t frame)
{
    RequireNoJob("still frame");
    // A refused motion has no frames: the still fails as the played event would.
    if (m_job_state == job_failed)
        ReportPlaybackError();
    const double position = std::min(1.0, double(frame) / double(ComputeFrameCount()));
    if (FBUF* local = GetLocalBuffer(true))
        Draw(position, *local);
    SetShownPosition(position);
}

bool MOTION_EFFECT::ComposeField(double position, FBUF& field)
{
    Draw(position, field);
    return true;
}

void MOTION_EFFECT::PrepareDocument(KGEN_DOC* document)
{
    if (document && document == effect_program_document())
        document->DiscardDirtyRegion();
}

void register_motion_effect_classes()
{
    register_class_MOTION_EFFECT();
}
