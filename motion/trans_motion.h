// TRANS_MOTION: the motion effect that makes its motion itself instead of reading a .mot
// file. A concrete transition (the pushes, push-wipes and slide-offs, the wipes, the climb,
// the alternate pushes, the reveal with motion) only answers a few questions: what moves
// (the whole graphic, its layers, rows, words or characters), from or to which edge, with
// which motion kind, whether the incoming part fades in, and how far successive parts are
// staggered. Before the effect plays, BuildMotion turns those answers into motion objects
// in a private motion document; from there on it plays as any motion effect.
//
// Nothing is stored beyond the motion effect level; each concrete transition puts one
// schema word in front of it (the reveal with motion none).
#pragma once

#include "motion/motion_effect.h"

#include <cstdint>

class KGEN_DOC;
class LETTER;

class TRANS_MOTION : public MOTION_EFFECT {
    DECLARE_KCLASS(TRANS_MOTION)

public:
    // Position codes of the start or end of a position channel: horizontally in place,
    // left, center, right; vertically in place, top, center, bottom.
    enum POSITION_CODE : int32_t { in_place = 0, first_edge = 1, center = 2, last_edge = 3 };
    // Motion kinds a transition gives its objects.
    enum MOTION_KIND : int32_t { kind_climb = 2, kind_push = 4, kind_default = 5, kind_slide_wipe = 6 };

    void BuildMotion() override;

    // ---- the class answers (asked only by the build) ----
    // 1: the direction flag flips after every pair of objects.
    virtual int AlternatesDirection() const { return 0; }
    // The motion object kind (1 graphic .. 7 character) for the graphic components.
    virtual int GetObjectKind() const;
    virtual int32_t GetHorizontalDirection(int outgoing, int alternate) const;
    virtual int32_t GetVerticalDirection(int outgoing, int alternate) const;
    virtual int32_t GetMotionKind(int outgoing) const;
    virtual int FadesIncoming() const { return 0; }
    virtual int MovesOutgoing() const { return 1; }
    virtual double GetStartTime(int outgoing) const;
    virtual double GetDuration() const { return 1.0; }
    // How much later each further part starts (before the times are brought back to 0..1).
    virtual double GetStep() const;

    int32_t GetAlternate() const { return m_alternate; }

protected:
    explicit TRANS_MOTION(KCLASS* record);
    TRANS_MOTION(KCLASS* record, const EFFECT_SETTINGS& settings);
    TRANS_MOTION(KCLASS* record, const EFFECT* source);

    // The archive form of the concrete transitions: schema word 1, then the motion effect
    // level.
    void SerializeTransitionMotion(ARCHIVE& archive);

private:
    void AddObjectPair(int incoming, int outgoing);
    void AddTimedObjectPair(bool preview_exists, bool program_exists, double& time, int32_t layer);
    void AddRowObjects(int32_t layer, LETTER* program_row, LETTER* preview_row, double& time);
    void AddWordObjects(LETTER* program_row, LETTER* preview_row, double& time, int32_t layer);
    void AddCharObjects(LETTER* program_word, LETTER* preview_word, double& time, int32_t layer);
    void AddObject(int outgoing, int32_t motion_kind, int object_kind, int32_t horizontal, int32_t vertical, int fade,
                   double start, double duration, double step, int32_t layer);

    int32_t m_alternate = 0;
};
