/*
 * Builds, copies and registers two effect kinds that add no data of their own to the common effect
 * state. Each constructor hands its input to the EFFECT base and then applies the preset.
 * GetAction turns an effect back into a command action.
 */
#include "effects/null_effect.h"

#include "effects/effect_commands.h"
#include "effects/effects_registrations.h"

IMPLEMENT_KCLASS(NULL_EFFECT, EFFECT, 0, "nefx")
IMPLEMENT_KCLASS(ASSOCIATED_EFFECT, EFFECT, 0, "asoc")

namespace
{
// Any kind of effect may be the source, since only the base constructor reads it.
EFFECT* make_null(const EFFECT* source, const QString&)
{
    return new NULL_EFFECT(source);
}

EFFECT* make_associated(const EFFECT* source, const QString&)
{
    return new ASSOCIATED_EFFECT(source);
}

} // namespace

NULL_EFFECT::NULL_EFFECT() : EFFECT(&kclass_NULL_EFFECT)
{
    ApplyPreset();
}

NULL_EFFECT::NULL_EFFECT(const EFFECT_SETTINGS& settings) : EFFECT(&kclass_NULL_EFFECT, settings)
{
    ApplyPreset();
}

NULL_EFFECT::NULL_EFFECT(const EFFECT* source) : EFFECT(&kclass_NULL_EFFECT, source)
{
    // Clone comes through here too, so a copy has the preset applied again after the base has read
    // the source.
    ApplyPreset();
}

ACTION* NULL_EFFECT::GetAction() const
{
    return make_null_effect(*this);
}

ASSOCIATED_EFFECT::ASSOCIATED_EFFECT() : EFFECT(&kclass_ASSOCIATED_EFFECT)
{
    ApplyPreset();
}

ASSOCIATED_EFFECT::ASSOCIATED_EFFECT(const EFFECT_SETTINGS& settings) : EFFECT(&kclass_ASSOCIATED_EFFECT, settings)
{
    ApplyPreset();
}

ASSOCIATED_EFFECT::ASSOCIATED_EFFECT(const EFFECT* source) : EFFECT(&kclass_ASSOCIATED_EFFECT, source)
{
    ApplyPreset();
}

ACTION* ASSOCIATED_EFFECT::GetAction() const
{
    return make_associated_effect(*this);
}

void register_null_effect()
{
    register_effect_maker(effect_none, make_null);
    register_effect_maker(effect_associated, make_associated);
}

void register_null_effect_classes()
{
    register_class_NULL_EFFECT();
    register_class_ASSOCIATED_EFFECT();
}
