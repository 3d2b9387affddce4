/*
 * Defines the plug-in transition event together with its script command, its storage and its still
 * frame. A command call runs from the glue through cmd_efx_plugin, which builds the event and
 * places it; make_efx_plugin goes the other way and turns an event back into a call with the same
 * arguments. The parameter table, the glue, the command routine and the action must therefore
 * agree on the order of arguments. Storage has two forms, told apart by the schema number, and
 * file archives are treated differently from memory images.
 */
#include "effects/plugin_effect.h"

#include "core/archive_queries.h"
#include "core/choice.h"
#include "core/errors.h"
#include "effects/command_effect.h"
#include "effects/dve_type_ref.h"
#include "effects/effect_commands.h"
#include "effects/effects_registrations.h"
#include "shell/load_warnings.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "shell/divud_doc.h"

#include <algorithm>
#include <array>
#include <iterator>

IMPLEMENT_KCLASS(PLUGIN_EFFECT, TRANS_EFFECT, 0, "plgi")

namespace
{
// The factory by type code makes no plug-in effect: code 42 gives the source back.

// clang-format off
const CHOICE_TABLE_ENTRY apply_to_choices[] = {
    {u"preview", PLUGIN_EFFECT::apply_preview, nullptr, 0},
    {u"program", PLUGIN_EFFECT::apply_program, nullptr, 0},
    {u"pvw_pgm", PLUGIN_EFFECT::apply_both, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// clang-format on

constexpr int plugin_param_count = effect_common_param_count + 2;

// The common parameters, then the record and the channel.
const std::array<PARAMETER_TABLE_ENTRY, plugin_param_count> plugin_params = [] {
    std::array<PARAMETER_TABLE_ENTRY, plugin_param_count> rows{};
    std::copy(effect_common_params, effect_common_params + effect_common_param_count, rows.begin());
    // The common table marks its last row as the end; the mark is cleared here because two more
    // rows follow, and the apply_to row carries it instead.
    rows[effect_common_param_count - 1].type_flags &= ~PAR_LAST;
    rows[effect_common_param_count] = {u"dve_plugin", u"DVE plugin effect", PT_OBJECT | PAR_TEXT_DEFAULT, nullptr,
                                       nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("dvpl"), nullptr,
                                       nullptr};
    rows[effect_common_param_count + 1] = {u"apply_to", u"Graphic to which to apply plugin",
                                           PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, apply_to_choices,
                                           nullptr, PARAM_DEFAULT(PLUGIN_EFFECT::apply_preview), 0, nullptr,
                                           nullptr};
    return rows;
}();

const COMMAND_DATA plugin_commands[] = {
    {u"efx_plugin", u"Create a PLUGIN effect K-object", plugin_params.data(), 0x214, nullptr},
};

void glue_efx_plugin(KVAL* c, int)
{
    using glue::int_arg;
    using glue::real_arg;
    using glue::text_arg;
    // All arguments are read before the result is stored, which matters because c[0] is both the
    // first argument and the place of the result. A missing apply_to becomes preview here, unlike
    // an out-of-range one, which valid_apply_to turns into both.
    glue::store_object(cmd_efx_plugin(int_arg(c[0], control_none), real_arg(c[1], 0.0),
                                      int_arg(c[2], components_all), text_arg(c[3]), real_arg(c[4], 0.0),
                                      int_arg(c[5], units_seconds), glue::switch_arg(c[6]), glue::switch_arg(c[7]),
                                      int_arg(c[8], -1), text_arg(c[9]), text_arg(c[10]),
                                      int_arg(c[11], effect_channel_none), k_object_or_null(c[12]),
                                      int_arg(c[13], PLUGIN_EFFECT::apply_preview)),
                       c[0]);
}

const COMMAND_HANDLER plugin_handlers[] = {
    COMMAND_HANDLER_ROW(u"efx_plugin", glue_efx_plugin, cmd_efx_plugin),
    {},
};

// No undo titles: the id only keeps the rows' numbers apart from the other effect tables.
constexpr unsigned plugin_first_title_id = 7194;

// A channel number no choice has reads as both.
int32_t valid_apply_to(int32_t apply_to)
{
    // For example, 1 stays program, while -1 and 3 both give apply_both.
    return apply_to >= PLUGIN_EFFECT::apply_preview && apply_to <= PLUGIN_EFFECT::apply_both
               ? apply_to
               : PLUGIN_EFFECT::apply_both;
}
} // namespace

PLUGIN_EFFECT::PLUGIN_EFFECT() : TRANS_EFFECT(&kclass_PLUGIN_EFFECT)
{
    Recompute();
}

// The event holds the very record it is given, not a clone; only the copying constructor below
// clones.
PLUGIN_EFFECT::PLUGIN_EFFECT(const EFFECT_SETTINGS& settings, DVE_PLUGIN* plugin, int32_t apply_to)
    : TRANS_EFFECT(&kclass_PLUGIN_EFFECT, settings), m_plugin(plugin), m_apply_to(valid_apply_to(apply_to))
{
    Recompute();
}

PLUGIN_EFFECT::PLUGIN_EFFECT(const EFFECT* source) : TRANS_EFFECT(&kclass_PLUGIN_EFFECT, source)
{
    // The record is cloned so that a change to the copy's record leaves the source's alone. A
    // source of another kind has neither value, so the record stays null and the channel keeps its
    // default, both.
    if (const auto* plugin = dynamic_cast<const PLUGIN_EFFECT*>(source)) {
        if (plugin->m_plugin)
            m_plugin = static_cast<DVE_PLUGIN*>(plugin->m_plugin->Clone());
        m_apply_to = plugin->m_apply_to;
    }
    Recompute();
}

PLUGIN_EFFECT::~PLUGIN_EFFECT() = default;

KOBJ* PLUGIN_EFFECT::Clone() const
{
    return new PLUGIN_EFFECT(this);
}

ACTION* PLUGIN_EFFECT::GetAction() const
{
    return make_efx_plugin(*this);
}

bool PLUGIN_EFFECT::IsAllowedRestricted(int32_t components) const
{
    return components == components_layers || components == components_bgd || components == components_all;
}

void PLUGIN_EFFECT::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        // Refused before a byte of the event is written: a DVE record never reaches a file.
        if (m_plugin && archive_is_file_save(archive))
            throw PLUGIN_EXCEPTION(dve_plugin_refusal_text());
        // The reading branch takes the same order: schema, common form, record, then the channel
        // in 16 bits. A change to this layout needs a new schema number and a branch for the old
        // one.
        serialize_schema(archive, this, schema);
        COMMAND_EFFECT::SerializeForm(*this, archive);
        m_plugin.Serialize(archive);
        archive.WriteU16(uint16_t(m_apply_to));
        return;
    }
    const uint16_t stored = serialize_schema(archive, this, schema);
    COMMAND_EFFECT::SerializeForm(*this, archive);
    if (stored < 2) {
        // The older form names a DVE pattern: read whole and dropped, whatever it names.
        DVE_TYPE_REF legacy;
        // Only this exception is swallowed, so a pattern that cannot be had does not stop the
        // load; any other still leaves Serialize.
        try {
            legacy.Serialize(archive);
        } catch (const PLUGIN_EXCEPTION&) {
        }
        m_plugin = nullptr;
        m_apply_to = apply_both;
    } else {
        // Record and channel are both read before either member changes, so a read that throws
        // between them leaves the event's old pair together.
        KPTR<DVE_PLUGIN> plugin;
        plugin.Serialize(archive);
        const uint16_t apply_to = archive.ReadU16();
        m_plugin = plugin.get();
        // The 16 bits are read as signed: 0xFFFF becomes -1, which is out of range and so reads as
        // both.
        m_apply_to = valid_apply_to(int32_t(int16_t(apply_to)));
    }
    // A file's event cannot play here: its document is told, once, and plays it as a cut.
    if (archive_is_file_save(archive))
        if (DIVUD_DOC* document = archive_divud_doc(archive))
            document->GetLoadWarnings().AddNote(dve_plugin_refusal_text());
}

void PLUGIN_EFFECT::RenderFrame(int32_t index)
{
    // Without a local buffer nothing is drawn, but the position below is still set.
    if (FBUF* local = GetLocalBuffer(true))
        ComposeIncoming(*local);
    // With 60 frames, index 15 gives 0.25 and index 90 is held to 1.0. The order of the arguments
    // matters for a count of zero: 0/0 is not a number, and std::min then returns its first
    // argument, 1.0.
    SetShownPosition(std::min(1.0, double(index) / double(ComputeFrameCount())));
}

EFFECT* cmd_efx_plugin(int32_t control, double time, int32_t components, const QString& name, double rate,
                       int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                       const QString& outtime, int32_t channel, KOBJ* dve_plugin, int32_t apply_to)
{
    // An object that is not a DVE record counts as none, and the event is still made. The unnamed
    // parameter, play, is accepted to keep the argument order but has no effect here.
    auto* plugin = dynamic_cast<DVE_PLUGIN*>(dve_plugin);
    return place_new_effect(new PLUGIN_EFFECT(effect_settings_of(control, time, components, name, rate, units,
                                                                 preset, intime, outtime, channel),
                                              plugin, apply_to),
                            insert);
}

ACTION* make_efx_plugin(const EFFECT& effect)
{
    // An action needs the registered command behind it, so without the command index or this
    // command's entry the caller gets null and must allow for it.
    if (!command_index() || !find_command_by_routine(cmd_efx_plugin))
        return nullptr;
    K_ARGS args = effect_action_args(effect);
    const auto* plugin = dynamic_cast<const PLUGIN_EFFECT*>(&effect);
    DVE_PLUGIN* record = plugin ? plugin->GetPlugin() : nullptr;
    // A missing record is passed as an explicit null, because leaving it out would move apply_to
    // into the record's place.
    args.push_back(record ? K_ARG(static_cast<KOBJ*>(record)) : K_ARG::Null());
    args.push_back(K_ARG(plugin ? plugin->GetApplyTo() : int32_t(PLUGIN_EFFECT::apply_preview)));
    return make_routine_action(cmd_efx_plugin, args);
}

void register_plugin_effect()
{
    // This ties the parameter rows to their handlers by command name, and the handler row also
    // supplies the routine that make_efx_plugin searches for.
    register_command_table(CT_EFFECTS, plugin_commands, plugin_first_title_id, plugin_handlers);
}

void register_plugin_effect_classes()
{
    register_class_PLUGIN_EFFECT();
}
