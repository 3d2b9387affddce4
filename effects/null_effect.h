// NULL_EFFECT: the plain event of a sequence, which shows its graphic or only steers the
// sequence (pause, delay, goto, loop ...) without a transition. ASSOCIATED_EFFECT stands
// for the effect stored with the event's graphic: the play list puts that effect in its
// place when the sequence starts.
#pragma once

#include "effects/effect.h"
#include "klang/action.h"

class NULL_EFFECT : public EFFECT {
    DECLARE_KCLASS(NULL_EFFECT)

public:
    NULL_EFFECT();
    explicit NULL_EFFECT(const EFFECT_SETTINGS& settings);
    explicit NULL_EFFECT(const EFFECT* source);

    KOBJ* Clone() const override { return new NULL_EFFECT(this); }
    ACTION* GetAction() const override;
};

class ASSOCIATED_EFFECT : public EFFECT {
    DECLARE_KCLASS(ASSOCIATED_EFFECT)

public:
    ASSOCIATED_EFFECT();
    explicit ASSOCIATED_EFFECT(const EFFECT_SETTINGS& settings);
    explicit ASSOCIATED_EFFECT(const EFFECT* source);

    KOBJ* Clone() const override { return new ASSOCIATED_EFFECT(this); }
    ACTION* GetAction() const override;
    int32_t GetType() const override { return effect_associated; }
};
