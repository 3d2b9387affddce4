#include "effects/command_effect.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "klang/preference_folders.h"
#include "klang/remote_caller.h"
#include "effects/effect_commands.h"
#include "effects/effect_sequence.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/macro_player.h"
#include "klang/pgm.h"
#include "platform/archive.h"
#include "shell/divud_doc.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <array>
#include <iterator>

IMPLEMENT_KCLASS(COMMAND_EFFECT, EFFECT, 0, "cmde")

namespace
{
constexpr uint16_t form_schema = 1;

EFFECT* make_command(const EFFECT* source, const QString&)
{
    return new COMMAND_EFFECT(source);
}

// The common effect parameters, but the name is command text: a file-name check would
// refuse text such as "if $count > 3" or a program of several lines.
const std::array<PARAMETER_TABLE_ENTRY, effect_common_param_count> command_params = [] {
    std::array<PARAMETER_TABLE_ENTRY, effect_common_param_count> rows{};
    std::copy(effect_common_params, effect_common_params + effect_common_param_count, rows.begin());
    rows[3].help = u"Command text";
    rows[3].validator = nullptr;
    rows[3].type_flags &= ~PAR_FILE;
    return rows;
}();

const COMMAND_DATA command_effect_commands[] = {
    {u"efx_cmd", u"Create a COMMAND effect K-object", command_params.data(), 0x214, nullptr},
};

void glue_efx_cmd(KVAL* c, int)
{
    using glue::int_arg;
    using glue::real_arg;
    using glue::text_arg;
    glue::store_object(cmd_efx_cmd(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                                   text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                                   glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1),
                                   text_arg(c[9]), text_arg(c[10]), int_arg(c[11], effect_channel_none)),
                       c[0]);
}

const COMMAND_HANDLER command_effect_handlers[] = {
    COMMAND_HANDLER_ROW(u"efx_cmd", glue_efx_cmd, cmd_efx_cmd),
    {},
};

// No undo titles: the id only keeps the rows' numbers apart from the other effect tables.
constexpr unsigned command_effect_first_title_id = 7190;

// The file an archive reads, when it reads one.
QString archive_file_path(const ARCHIVE& archive)
{
    if (!archive_is_file_save(archive))
        return {};
    const DIVUD_DOC* document = archive_divud_doc(archive);
    if (!document)
        return {};
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// The files whose command events were refused: each is reported once.
QSet<QString>& reported_origins()
{
    static QSet<QString> origins;
    return origins;
}

void report_refusal(const QString& origin)
{
    if (reported_origins().contains(origin))
        return;
    reported_origins().insert(origin);
    // The path last: the status line keeps the start of a long text.
    status_message_text(QStringLiteral("Command events were not run: the file was not opened from the folders of "
                                       "the preferences: %1")
                            .arg(origin));
    log_status_message();
}

// A failure to compile or start the text ends the event; the language showed its errors
// when it raised them, and the frames the text pushed are gone already.
void report_start_failure(const DIVUD_EXCEPTION& failure)
{
    if (failure.Code() != DIVUD_EXCEPTION::already_reported)
        report_error(failure.Text());
    else if (!failure.Text().isEmpty())
        log_write(QStringLiteral("Command event not started: %1\n").arg(failure.Text()));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

COMMAND_EFFECT::COMMAND_EFFECT() : EFFECT(&kclass_COMMAND_EFFECT)
{
    Recompute();
}

COMMAND_EFFECT::COMMAND_EFFECT(const EFFECT_SETTINGS& settings)
    : EFFECT(&kclass_COMMAND_EFFECT, [&settings] {
          // The name is command text: never made into a path.
          EFFECT_SETTINGS text = settings;
          text.name_final = true;
          return text;
      }())
{
    Recompute();
}

COMMAND_EFFECT::COMMAND_EFFECT(const EFFECT* source) : EFFECT(&kclass_COMMAND_EFFECT, source)
{
    if (const auto* command = dynamic_cast<const COMMAND_EFFECT*>(source))
        m_origin = command->m_origin;
    Recompute();
}

COMMAND_EFFECT::~COMMAND_EFFECT() = default;

ACTION* COMMAND_EFFECT::GetAction() const
{
    return make_efx_cmd(*this);
}

void COMMAND_EFFECT::SerializeForm(EFFECT& effect, ARCHIVE& archive)
{
    serialize_schema(archive, &effect, form_schema);
    effect.SerializeEffect(archive);
    if (auto* command = dynamic_cast<COMMAND_EFFECT*>(&effect); command && !archive.IsStoring())
        command->m_origin = archive_file_path(archive);
}

// ---------------------------------------------------------------------------------------
// Playing

bool COMMAND_EFFECT::MayRun() const
{
    if (m_origin.isEmpty() || path_in_preference_folders(m_origin, PREFERENCE::kind_graphic))
        return true;
    report_refusal(m_origin);
    return false;
}

bool COMMAND_EFFECT::StillWaits() const
{
    const EFFECT_SEQUENCE* sequence = GetSequence();
    const bool early = current_step_time() < GetDueTime();
    const bool trigger = !trigger_signalled() && !(sequence && sequence->IgnoresPauses());
    return early || trigger;
}

int COMMAND_EFFECT::RunJobStep()
{
    if (!m_caller) {
        if (m_name.isEmpty() || !MayRun())
            return 0;
        KFRAME* caller = current_kframe();
        KFRAME* own = nullptr;
        try {
            own = compile_command(m_name, PGM_COMMAND_EFFECT);
        } catch (const DIVUD_EXCEPTION& failure) {
            report_start_failure(failure);
            return 0;
        }
        m_caller = caller;
        m_own = own != caller ? own : nullptr;
        // Text that came with a file is not the operator's own: guarded as a remote
        // caller's is.
        if (m_own && !m_origin.isEmpty())
            name_untrusted_frame(m_own.get(), QStringLiteral("an effect's command text"));
        if (MAIN_FRAME* frame = get_main_frame())
            frame->ForceIdle();
        // Started early, the text waits paused until the event is due.
        m_paused_at_start = false;
        if (StillWaits() && m_own && current_kframe() == m_own.get() && m_own->state == PS_MACRO) {
            cmd_pause(0.0, 0, 0);
            m_paused_at_start = true;
        }
        return 1;
    }
    if (!HasStarted()) {
        if (WaitStep() != 0)
            return 1;
        MarkStarted();
        if (m_paused_at_start) {
            m_paused_at_start = false;
            // Only the pause set here is lifted: the text's own pauses stay.
            if (m_own && current_kframe() == m_own.get() && m_own->state == PS_PAUSE)
                cmd_pause(0.0, 0, 0);
        }
    }
    if (current_kframe() == m_caller.get())
        return 0;
    return kframe_on_stack(m_caller.get()) ? 1 : 0;
}

void COMMAND_EFFECT::EndJob()
{
    const KPTR<KFRAME> own = m_own;
    m_own = nullptr;
    m_caller = nullptr;
    m_paused_at_start = false;
    // The frames above the text's own frame were pushed while it ran: they go with it. A
    // frame the text has left is not its own any more, whatever stands there now.
    if (own && kframe_on_stack(own.get()))
        kframe_pop_to(own->Caller());
}

// ---------------------------------------------------------------------------------------
// efx_cmd

EFFECT* cmd_efx_cmd(int32_t control, double time, int32_t components, const QString& name, double rate,
                    int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                    const QString& outtime, int32_t channel)
{
    return place_new_effect(new COMMAND_EFFECT(effect_settings_of(control, time, components, name, rate, units,
                                                                  preset, intime, outtime, channel)),
                            insert);
}

ACTION* make_efx_cmd(const EFFECT& effect)
{
    return make_effect_action(cmd_efx_cmd, effect);
}

void register_command_effect()
{
    register_effect_maker(effect_command, make_command);
    register_command_table(CT_EFFECTS, command_effect_commands, command_effect_first_title_id, command_effect_handlers);
}

void register_command_effect_classes()
{
    register_class_COMMAND_EFFECT();
}
