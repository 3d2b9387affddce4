#include "effects/effect_commands.h"

#include "core/choice.h"
#include "effects/dissolve.h"
#include "effects/effect_sequence.h"
#include "effects/trans_effect.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "klang/kval.h"

#include <iterator>

namespace
{
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
} // namespace

// clang-format off
const PARAMETER_TABLE_ENTRY effect_common_params[] = {
    {u"control", u"Control type", CHOICE, nullptr, effect_control_choices, nullptr, PARAM_DEFAULT(control_none), 0, nullptr, nullptr},
    {u"time", u"Delay time", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"components", u"Graphic components", CHOICE, nullptr, effect_components_choices, nullptr, PARAM_DEFAULT(components_all), 0, nullptr, nullptr},
    {u"name", u"Filename of graphic", TEXT | PAR_FILE, effect_file_name_valid, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"rate", u"Rate", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"units", u"Rate units", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_seconds), 0, nullptr, nullptr},
    {u"insert", u"Insert into current sequence", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"play", u"Execute this effect immediately", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"preset", u"Preset number", PT_INT | PAR_CONST_DEFAULT, effect_preset_valid, nullptr, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
    {u"intime", u"Effect in time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"outtime", u"Effect out time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"channel", u"Channel to effect to", CHOICE | PAR_LAST, nullptr, effect_channel_choices, nullptr, PARAM_DEFAULT(effect_channel_none), 0, nullptr, nullptr},
};
// clang-format on

namespace
{
// Value commands whose result is an object, kept from name completion.
constexpr uint16_t CREATING = CMD_SECRET | CMD_VALUE | uint16_t(PT_OBJECT);

// clang-format off
const COMMAND_DATA effect_commands[] = {
    {u"dissolve", u"Create a DISSOLVE effect K-object", effect_common_params, CREATING, nullptr},
    {u"efx_clear", u"Create a CLEAR effect K-object", effect_common_params, CREATING, nullptr},
    {u"efx_cut", u"Create a CUT effect K-object", effect_common_params, CREATING, nullptr},
};
// clang-format on

using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

template <EFFECT_COMMAND COMMAND>
void glue_effect(KVAL* c, int)
{
    glue::store_object(COMMAND(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                               text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                               glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1), text_arg(c[9]),
                               text_arg(c[10]), int_arg(c[11], effect_channel_none)),
                       c[0]);
}

// clang-format off
const COMMAND_HANDLER effect_handlers[] = {
    COMMAND_HANDLER_ROW(u"dissolve", glue_effect<cmd_dissolve>, cmd_dissolve),
    COMMAND_HANDLER_ROW(u"efx_clear", glue_effect<cmd_efx_clear>, cmd_efx_clear),
    COMMAND_HANDLER_ROW(u"efx_cut", glue_effect<cmd_efx_cut>, cmd_efx_cut),
    {},
};
// clang-format on

COMMAND_TABLE_ENTRY* const effect_rows = make_command_rows(effect_commands, std::size(effect_commands), 0);
const bool s_registered =
    (register_command_rows(CT_EFFECTS, effect_rows), register_command_handlers(effect_handlers), true);

EFFECT_SETTINGS settings_of(int32_t control, double time, int32_t components, const QString& name, double rate,
                            int32_t units, int32_t preset, const QString& intime, const QString& outtime,
                            int32_t channel)
{
    EFFECT_SETTINGS settings;
    settings.control = control;
    settings.delay = time;
    settings.components = components;
    settings.name = name;
    settings.rate = rate;
    settings.units = units;
    settings.preset = preset;
    settings.in_time = TIMECODE_VALUE(intime);
    settings.out_time = TIMECODE_VALUE(outtime);
    settings.channel = channel;
    return settings;
}

// A new effect goes to the open sequence when asked, else to the temporary list.
EFFECT* place_new_effect(EFFECT* effect, int32_t insert)
{
    if (!effect)
        return nullptr;
    EFFECT_SEQUENCE* sequence = insert ? current_sequence() : nullptr;
    if (sequence) {
        KPTR<EFFECT> hold(effect);
        sequence->InsertEvent(effect);
        effect->AddToTempList();
        return effect;
    }
    effect->AddToTempList();
    return effect;
}

QString time_text(const TIMECODE_VALUE& time)
{
    return time.IsSet() ? time.GetText() : QStringLiteral("null");
}

K_ARGS action_args(const EFFECT_SETTINGS& settings, bool insert)
{
    return {K_ARG(settings.control),
            K_ARG(settings.delay),
            K_ARG(settings.components),
            K_ARG(settings.name),
            K_ARG(settings.rate),
            K_ARG(settings.units),
            K_ARG(int32_t(insert ? 1 : 0)),
            K_ARG(int32_t(0)),
            K_ARG(settings.preset),
            K_ARG(time_text(settings.in_time)),
            K_ARG(time_text(settings.out_time)),
            K_ARG(settings.channel)};
}

int32_t call_effect(uint32_t flags, EFFECT_COMMAND command, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_routine_as_command(flags, command, action_args(settings, insert));
}
} // namespace

EFFECT* cmd_efx_cut(int32_t control, double time, int32_t components, const QString& name, double rate,
                    int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                    const QString& outtime, int32_t channel)
{
    return place_new_effect(
        new CUT_EFFECT(settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel)),
        insert);
}

EFFECT* cmd_efx_clear(int32_t control, double time, int32_t components, const QString& name, double rate,
                      int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                      const QString& outtime, int32_t channel)
{
    return place_new_effect(
        new CLEAR_EFFECT(settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel)),
        insert);
}

EFFECT* cmd_dissolve(int32_t control, double time, int32_t components, const QString& name, double rate,
                     int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                     const QString& outtime, int32_t channel)
{
    return place_new_effect(
        new DISSOLVE(settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel)),
        insert);
}

ACTION* make_effect_action(EFFECT_COMMAND command, const EFFECT& effect)
{
    if (!command_index() || !find_command_by_routine(command))
        return nullptr;
    EFFECT_SETTINGS settings;
    settings.control = effect.GetControl();
    settings.delay = effect.GetDelay();
    settings.components = effect.GetComponents();
    settings.name = effect.GetName();
    settings.rate = effect.GetStoredRate();
    settings.units = effect.GetStoredUnits();
    settings.preset = effect.GetPreset();
    settings.in_time = effect.GetInTime();
    settings.out_time = effect.GetOutTime();
    settings.channel = effect.GetChannel();
    const bool insert = (current_kframe()->flags & KF_RECREATING) == 0;
    return make_routine_action(command, action_args(settings, insert));
}

ACTION* make_efx_cut(const EFFECT& effect)
{
    return make_effect_action(cmd_efx_cut, effect);
}

ACTION* make_efx_clear(const EFFECT& effect)
{
    return make_effect_action(cmd_efx_clear, effect);
}

ACTION* make_dissolve(const EFFECT& effect)
{
    return make_effect_action(cmd_dissolve, effect);
}

int32_t call_efx_cut(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_efx_cut, settings, insert);
}

int32_t call_efx_clear(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_efx_clear, settings, insert);
}

int32_t call_dissolve(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_dissolve, settings, insert);
}

int effect_preset_valid(KVAL& value, KPARAM*)
{
    if (value.type == KT::INT && value.payload.i >= EFFECT::custom_preset && value.payload.i <= EFFECT::last_preset)
        return 1;
    return set_param_error("Preset must be -1 to 9");
}

int effect_file_name_valid(KVAL& value, KPARAM*)
{
    if (value.type != KT::STRING)
        return 1;
    const QString name = k_text(value);
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'*' || c == u'?')
            return set_param_error("Invalid file name");
    return 1;
}
