/*
 * Builds repeat_thru events by two routes: a klang command that takes twelve values, and a maker
 * that copies an existing effect. On the command route the glue unpacks the values, the command
 * packs them into settings for a new object, and place_new_effect receives it. GetAction goes the
 * other way, pairing that same command with an effect's values.
 */
#include "effects/repeat_thru.h"

#include "effects/effect_commands.h"
#include "effects/effects_registrations.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"

#include <iterator>

IMPLEMENT_KCLASS(REPEAT_THRU, EFFECT, 0, "rptt")

namespace
{
EFFECT* make_repeat(const EFFECT* source, const QString&)
{
    return new REPEAT_THRU(source);
}

const COMMAND_DATA repeat_thru_commands[] = {
    {u"repeat_thru", u"Create a REPEAT_THRU effect K-object", effect_common_params, 0x214, nullptr},
};

void glue_repeat_thru(KVAL* c, int)
{
    using glue::int_arg;
    using glue::real_arg;
    using glue::text_arg;
    // The twelve arguments are read and the command has returned before store_object runs, so c[0]
    // can serve as both the control argument and the result slot.
    glue::store_object(cmd_repeat_thru(int_arg(c[0], control_none), real_arg(c[1], 0.0),
                                       int_arg(c[2], components_all), text_arg(c[3]), real_arg(c[4], 0.0),
                                       int_arg(c[5], units_seconds), glue::switch_arg(c[6]), glue::switch_arg(c[7]),
                                       int_arg(c[8], -1), text_arg(c[9]), text_arg(c[10]),
                                       int_arg(c[11], effect_channel_none)),
                       c[0]);
}

const COMMAND_HANDLER repeat_thru_handlers[] = {
    COMMAND_HANDLER_ROW(u"repeat_thru", glue_repeat_thru, cmd_repeat_thru),
    {},
};

// No undo titles: the id only keeps the rows' numbers apart from the other effect tables.
constexpr unsigned repeat_thru_first_title_id = 7192;
} // namespace

// Each constructor calls Recompute itself, because a virtual call made while EFFECT is being
// constructed would not reach this class's override.
REPEAT_THRU::REPEAT_THRU() : EFFECT(&kclass_REPEAT_THRU)
{
    Recompute();
}

REPEAT_THRU::REPEAT_THRU(const EFFECT_SETTINGS& settings) : EFFECT(&kclass_REPEAT_THRU, settings)
{
    Recompute();
}

REPEAT_THRU::REPEAT_THRU(const EFFECT* source) : EFFECT(&kclass_REPEAT_THRU, source)
{
    Recompute();
}

ACTION* REPEAT_THRU::GetAction() const
{
    return make_repeat_thru(*this);
}

// The unnamed eighth parameter, play, is accepted but ignored; it keeps c[7] in its place. The
// insert value goes to place_new_effect, not into the settings.
EFFECT* cmd_repeat_thru(int32_t control, double time, int32_t components, const QString& name, double rate,
                        int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                        const QString& outtime, int32_t channel)
{
    return place_new_effect(new REPEAT_THRU(effect_settings_of(control, time, components, name, rate, units, preset,
                                                               intime, outtime, channel)),
                            insert);
}

// Accepts any EFFECT, and the action is built on cmd_repeat_thru whatever the argument's own type.
ACTION* make_repeat_thru(const EFFECT& effect)
{
    return make_effect_action(cmd_repeat_thru, effect);
}

void register_repeat_thru()
{
    // The key is the same value GetType returns, so the two must change together.
    register_effect_maker(effect_repeat_thru, make_repeat);
    register_command_table(CT_EFFECTS, repeat_thru_commands, repeat_thru_first_title_id, repeat_thru_handlers);
}

void register_repeat_thru_classes()
{
    register_class_REPEAT_THRU();
}
