// REPEAT_THRU: the sequence event that repeats the effect of the event before it for a run
// of graphic files, from the file that event shows up to the one this event names. It
// plays nothing itself: the play list expands it into one item per file. Rate and units
// are always 0.0 and none.
#pragma once

#include "effects/effect.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>


class REPEAT_THRU : public EFFECT {
    DECLARE_KCLASS(REPEAT_THRU)

public:
    REPEAT_THRU();
    explicit REPEAT_THRU(const EFFECT_SETTINGS& settings);
    explicit REPEAT_THRU(const EFFECT* source);

    KOBJ* Clone() const override { return new REPEAT_THRU(this); }
    ACTION* GetAction() const override;
    // The effect body alone, with no schema word of its own.
    void Serialize(ARCHIVE& archive) override { SerializeEffect(archive); }
    int32_t GetType() const override { return effect_repeat_thru; }
    bool IsUnitsAllowed(int32_t units) const override { return units == units_none; }
    void Recompute() override { RecomputeOneStep(); }
};

EFFECT* cmd_repeat_thru(int32_t control, double time, int32_t components, const QString& name, double rate,
                        int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                        const QString& outtime, int32_t channel);
ACTION* make_repeat_thru(const EFFECT& effect);
