// The transitions made of motions, each a TRANS_MOTION with no data of its own:
// - the screen transitions: pushes (both graphics move as one screen-sized picture),
//   push-wipes (the incoming graphic pushes in while the outgoing one is wiped off),
//   slide-offs (the outgoing graphic slides off while the incoming one is wiped on) and
//   wipes (both wiped: the still picture shows inside an edge that travels), in four
//   directions each; one row of a table says everything a class answers;
// - CLIMB: each row leaves to the bottom of its own box, then the new row climbs in;
// - ALTPUSHLEFT, ALTPUSHRIGHT: the rows pushed sideways, the direction alternating from
//   one row to the next;
// - REVEAL_MOTION (type 41, made by the effect factory only): the incoming graphic's
//   characters (or rows or words) fade in one after another.
//
// Each writes itself back as its creating command (push_up .. climb; the reveal with
// motion has none). Archive: schema word 1, then the motion effect level; the reveal with
// motion writes the motion effect level only.
#pragma once

#include "klang/action.h"
#include "motion/trans_motion.h"

#include <cstdint>


// What a screen transition answers.
struct SCREEN_TRANSITION_ROW {
    int32_t type;
    bool vertical;
    int32_t horizontal_out, horizontal_in;
    int32_t vertical_out, vertical_in;
    int32_t kind_out, kind_in;
};

class SCREEN_TRANSITION : public TRANS_MOTION {
public:
    void Serialize(ARCHIVE& archive) override { SerializeTransitionMotion(archive); }
    int32_t GetType() const override { return Row().type; }
    bool IsVertical() const override { return Row().vertical; }
    int32_t GetHorizontalDirection(int outgoing, int) const override
    {
        return outgoing ? Row().horizontal_out : Row().horizontal_in;
    }
    int32_t GetVerticalDirection(int outgoing, int) const override
    {
        return outgoing ? Row().vertical_out : Row().vertical_in;
    }
    int32_t GetMotionKind(int outgoing) const override { return outgoing ? Row().kind_out : Row().kind_in; }

protected:
    using TRANS_MOTION::TRANS_MOTION;
    virtual const SCREEN_TRANSITION_ROW& Row() const = 0;
};

// The screen transitions: each a row of the table in motion_transitions.cpp.
#define DECLARE_SCREEN_TRANSITION(CLASS)                                   \
    class CLASS : public SCREEN_TRANSITION {                               \
        DECLARE_KCLASS(CLASS)                                              \
                                                                           \
    public:                                                                \
        CLASS();                                                           \
        explicit CLASS(const EFFECT_SETTINGS& settings);                   \
        explicit CLASS(const EFFECT* source);                              \
        KOBJ* Clone() const override { return new CLASS(this); }           \
        ACTION* GetAction() const override;                                \
                                                                           \
    protected:                                                             \
        const SCREEN_TRANSITION_ROW& Row() const override;                 \
    };
DECLARE_SCREEN_TRANSITION(PUSHUP)
DECLARE_SCREEN_TRANSITION(PUSHDOWN)
DECLARE_SCREEN_TRANSITION(PUSHLEFT)
DECLARE_SCREEN_TRANSITION(PUSHRIGHT)
DECLARE_SCREEN_TRANSITION(PUSHWIPEUP)
DECLARE_SCREEN_TRANSITION(PUSHWIPEDOWN)
DECLARE_SCREEN_TRANSITION(PUSHWIPELEFT)
DECLARE_SCREEN_TRANSITION(PUSHWIPERIGHT)
DECLARE_SCREEN_TRANSITION(SLIDEOFFUP)
DECLARE_SCREEN_TRANSITION(SLIDEOFFDOWN)
DECLARE_SCREEN_TRANSITION(SLIDEOFFLEFT)
DECLARE_SCREEN_TRANSITION(SLIDEOFFRIGHT)
DECLARE_SCREEN_TRANSITION(WIPEUP)
DECLARE_SCREEN_TRANSITION(WIPEDOWN)
DECLARE_SCREEN_TRANSITION(WIPELEFT)
DECLARE_SCREEN_TRANSITION(WIPERIGHT)
#undef DECLARE_SCREEN_TRANSITION

class CLIMB : public TRANS_MOTION {
    DECLARE_KCLASS(CLIMB)

public:
    CLIMB();
    explicit CLIMB(const EFFECT_SETTINGS& settings);
    explicit CLIMB(const EFFECT* source);
    KOBJ* Clone() const override { return new CLIMB(this); }
    ACTION* GetAction() const override;
    void Serialize(ARCHIVE& archive) override { SerializeTransitionMotion(archive); }
    int32_t GetType() const override { return effect_climb; }
    bool AffectsLayers() const override { return true; }
    // Layers, all, layer or rows.
    bool IsAllowedRestricted(int32_t components) const override;
    bool IsVertical() const override { return true; }
    int GetObjectKind() const override;
    int32_t GetVerticalDirection(int, int) const override { return last_edge; }
    int32_t GetMotionKind(int) const override { return kind_climb; }
    // The row leaves first, the new one comes in after it.
    double GetStartTime(int outgoing) const override { return outgoing ? 0.0 : 1.0; }
    double GetStep() const override;
};

// The two alternate pushes: rows only, seconds, frames or pages a second; the first row
// pair goes the way the class starts with, the next the other way.
class ALTPUSH : public TRANS_MOTION {
public:
    bool AffectsLayers() const override { return true; }
    bool IsAllowedRestricted(int32_t components) const override { return components == components_rows; }
    bool IsUnitsAllowed(int32_t units) const override;
    // The transitions' recomputation with rows as the components that are always allowed.
    void Recompute() override;
    bool IsVertical() const override { return false; }
    int AlternatesDirection() const override { return 1; }
    // Always rows.
    int GetObjectKind() const override;
    int32_t GetHorizontalDirection(int outgoing, int alternate) const override;
    int32_t GetVerticalDirection(int, int) const override { return in_place; }
    int32_t GetMotionKind(int) const override { return kind_push; }
    double GetStartTime(int) const override { return 0.0; }
    double GetStep() const override { return 0.0; }

protected:
    using TRANS_MOTION::TRANS_MOTION;
    // The edge the outgoing row of an even pair leaves by.
    virtual int32_t FirstEdge() const = 0;
};

#define DECLARE_ALTPUSH(CLASS)                                                  \
    class CLASS : public ALTPUSH {                                              \
        DECLARE_KCLASS(CLASS)                                                   \
                                                                                \
    public:                                                                     \
        CLASS();                                                                \
        explicit CLASS(const EFFECT_SETTINGS& settings);                        \
        explicit CLASS(const EFFECT* source);                                   \
        KOBJ* Clone() const override { return new CLASS(this); }                \
        ACTION* GetAction() const override;                                     \
        void Serialize(ARCHIVE& archive) override { SerializeTransitionMotion(archive); } \
        int32_t GetType() const override;                                       \
                                                                                \
    protected:                                                                  \
        int32_t FirstEdge() const override;                                     \
    };
DECLARE_ALTPUSH(ALTPUSHLEFT)
DECLARE_ALTPUSH(ALTPUSHRIGHT)
#undef DECLARE_ALTPUSH

class REVEAL_MOTION : public TRANS_MOTION {
    DECLARE_KCLASS(REVEAL_MOTION)

public:
    REVEAL_MOTION();
    explicit REVEAL_MOTION(const EFFECT* source);
    KOBJ* Clone() const override { return new REVEAL_MOTION(this); }
    // The motion effect level only.
    void Serialize(ARCHIVE& archive) override { SerializeMotionEffect(archive); }
    int32_t GetType() const override { return effect_reveal_motion; }
    // All, rows, words or chars.
    bool IsAllowedRestricted(int32_t components) const override;
    // Seconds, frames, pages a second or chars a second.
    bool IsUnitsAllowed(int32_t units) const override { return units >= units_seconds && units <= units_chars_per_second; }
    // In chars/sec: 1 / (m x r / rate) for m units at r raster steps a second; otherwise,
    // and before the motion is built, the base's.
    double GetStepFraction(double position) const override;
    // One unit: 1 step. In chars/sec: m x r / rate truncated, kept within 1 .. 2^31 - 1,
    // one step for a rate of 0, below 0 or not a number. Otherwise, and before the motion
    // is built, the base's.
    int32_t ComputeFrameCount() const override;
    void Recompute() override;
    bool IsVertical() const override { return false; }
    int GetObjectKind() const override;
    int32_t GetMotionKind(int) const override { return kind_default; }
    int FadesIncoming() const override { return 1; }
    int MovesOutgoing() const override { return 0; }
    double GetDuration() const override { return 0.01; }
    double GetStep() const override;

    // The steps of m units at the rate in chars/sec on r steps a second.
    static int32_t CharsPerSecondCount(int32_t units, double rate, double steps_per_second);

private:
    // The units the motion moves (one object each); 0 before it is built.
    int32_t BuiltUnits() const;
};

// The creating commands of the transitions: the twelve common parameters, the class made
// with the creating constructor, placed as every creating command places its effect.
template <class TRANSITION>
EFFECT* cmd_motion_transition(int32_t control, double time, int32_t components, const QString& name, double rate,
                              int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                              const QString& outtime, int32_t channel);
// The command call that re-creates the transition; null while no command has its routine.
template <class TRANSITION>
ACTION* make_motion_transition(const EFFECT& effect);
