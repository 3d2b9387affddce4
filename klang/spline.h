// SPLINE: the keyframe interpolator. An ordered list of keys, each a time and a value with
// the kind of segment that leads to it (step, line, cubic Bezier with explicit controls,
// smooth "mspline" run, Kochanek-Bartels "tcb" run). Evaluated at a time it gives a number,
// a quaternion (KQUAT) or, for any other K object, a new object rebuilt from interpolated
// parameters of the objects' creating commands, with one child spline per child node so
// that whole trees are interpolated. The commands `spline` and `splineval` make and
// evaluate them; paths and motion channels build on them.
//
// Keys are not archived (a spline read from a file has none and refuses to evaluate); a
// spline is carried into command text by its creating action.
#pragma once

#include "core/knode.h"
#include "klang/action.h"
#include "klang/kval.h"
#include "klang/kquat.h"

#include <cstdint>
#include <vector>

class LIST;

enum SPLINE_KEY_TYPE : uint8_t {
    spline_moveto = 1,        // step: the previous key's value holds until this key's time
    spline_lineto = 2,        // straight line from the previous key
    spline_bezier = 3,        // first control of a Bezier group; the next two keys follow it
    spline_bezier_key = 4,    // second control and end of a Bezier group (set by the builder)
    spline_mspline = 5,       // smooth run through consecutive mspline keys
    spline_tcb = 6,           // Kochanek-Bartels run through consecutive tcb keys
};

// One key. The working time, used for evaluation, is kept by the spline beside the keys.
struct SPLINE_KNOT {
    uint8_t type = spline_mspline;
    uint8_t closed = 0;       // first key of a closed path section
    double time = 0.0;        // the time the command gave
    KVAL value;               // integer, double or object
    double tension = 0.0;
    double continuity = 0.0;
    double bias = 0.0;
    KPTR<ACTION> action;      // object splines: the action that re-creates the key's object
};

class SPLINE : public KNODE {
    DECLARE_KCLASS(SPLINE)

public:
    enum KIND : uint8_t { numeric, quaternion, object };
    // Splines needing more keys than this are refused before anything is allocated.
    static constexpr int32_t max_keys = 1000000;

    SPLINE();
    ~SPLINE() override;

    // ---- the keys ----
    int32_t KeyCount() const { return int32_t(m_knots.size()); }
    KIND Kind() const { return m_kind; }
    bool Dynamic() const { return m_dynamic != 0; }
    void SetDynamic(bool dynamic) { m_dynamic = dynamic ? 1 : 0; }
    const SPLINE_KNOT& Knot(int32_t i) const { return m_knots[size_t(i)]; }
    uint8_t Type(int32_t i) const { return m_types[size_t(i)]; }
    double WorkingTime(int32_t i) const { return m_working[size_t(i)]; }
    void SetWorkingTime(int32_t i, double t) { m_working[size_t(i)] = t; }
    const KVAL& Value(int32_t i) const { return m_knots[size_t(i)].value; }
    void SetClosed(int32_t i, bool closed) { m_knots[size_t(i)].closed = closed ? 1 : 0; }

    // Appends a key (the builder's and the sub-splines' way in). The first value fixes
    // the kind; a KQUAT value is kept as a copy. Values must fit the kind (the builder
    // checks them first).
    void AddKey(uint8_t type, double time, const KVAL& value, double tension, double continuity, double bias);
    void ReserveKeys(int32_t count);
    // Sets the value of an existing key; key 0's value fixes the kind again.
    void SetKeyValue(int32_t i, const KVAL& value);

    // ---- evaluation state ----
    // The time last evaluated, and the value there (a double, a KQUAT written in place, or
    // the object last made).
    double CurrentTime() const { return m_current_time; }
    void SetCurrentTime(double t) { m_current_time = t; }
    const KVAL& CurrentValue() const;
    // The current value of a numeric spline, without going through a value cell.
    double CurrentNumber() const { return m_current_number; }
    double CurrentTension() const { return m_current_tension; }
    double CurrentContinuity() const { return m_current_continuity; }
    double CurrentBias() const { return m_current_bias; }

    // Puts the spline at its first key: the current time, value and TCB parameters
    // become key 0's (a KQUAT is copied into a new one).
    void Reset();
    // Fits the controls of the mspline and tcb runs, or for an object spline makes the
    // key actions, the parameter sub-splines and the child splines.
    void Prepare();
    // Numbers and quaternions: the controls of the mspline and tcb runs only.
    void PrepareControls();
    // Drops what Prepare made: the action, the controls, the sub-splines, every key's
    // action, and the child splines.
    void Release();
    // Refuses (with the key's number) an object spline whose keys are display nodes no
    // longer in a graphic: what it would read from them again has lost its place there.
    void CheckKeysInGraphic() const;

    // Evaluates at the current time into the current value. A spline without keys (one
    // read from an archive) is an error. Numbers take the short way: the channels
    // evaluate thousands of times per frame.
    void Evaluate()
    {
        if (m_kind == numeric && !m_numbers.empty()) {
            m_current_number = EvaluateNumber(m_current_time, &m_segment_hint);
            m_current_stale = true;
            return;
        }
        EvaluateOther();
    }
    // The numeric spline's value at t, without touching the current state: the fast path
    // the motion channels take. A segment hint (the segment last found, kept by the
    // caller) spares the search while the times stay within one segment.
    double EvaluateNumber(double t, int32_t* segment_hint = nullptr) const;
    QUAT EvaluateQuat(double t) const;

    // The prepared controls of the segment from key i to key i + 1 (which: 0 the first,
    // 1 the second); the key's own value where none were prepared. Fitted(k): the segment
    // ending at key k is drawn through its controls rather than straight.
    double Control(int32_t i, int which) const;
    QUAT QuatControl(int32_t i, int which) const;
    bool Fitted(int32_t k) const { return size_t(k) < m_fitted.size() && m_fitted[size_t(k)]; }
    // Object splines, once prepared: the sub-spline of action value i (null for a value
    // that does not vary), and the number of action values.
    const SPLINE* ParameterSpline(int32_t i) const;
    int32_t ParameterCount() const { return int32_t(m_param_splines.size()); }

    // Working times: back to the key times, scaled to 0..1, or made the distances along
    // PT or TFORM values. Equal first and last times leave them as they were.
    void RestoreWorkingTimes();
    void NormalizeTimes();
    void SetGeometricTimes();

    // Arc-length tables of paths (path.cpp), new LISTs on the thread's temporary list: the
    // pairs (working time, key time) of every key, and the working times of the keys that
    // end a section (followed by a moveto, or the last). With geometric working times the
    // first maps a distance along the path to a key time, the second lists the lengths
    // at the end of each stroke.
    LIST* TimeTable() const;
    LIST* SectionEndTimes() const;

    // The `spline` call that rebuilds this spline (time, increment 1, TCB, dynamic, list).
    ACTION* GetAction() const override;
    void EditDone(KOBJ*) override {}
    RESCALABLE* GetRescalable() override { return nullptr; }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    bool IsEquivalent(const KOBJ* other) const override { return KOBJ::IsEquivalent(other); }

    // A new spline with the same key types, times, working times and TCB parameters and
    // no values (the parameter and child splines start this way).
    SPLINE* CopyStructure() const;
    // The list the `spline` call writes, one value per cell.
    std::vector<KVAL> GetActionList() const;

private:
    struct RUN {
        int32_t anchor;
        int32_t last;
    };
    // Runs of one type (mspline or tcb) with their anchors.
    std::vector<RUN> FindRuns(uint8_t type) const;
    void FitMsplineRun(int32_t anchor, int32_t last);
    void FitTcbRunNumeric(int32_t anchor, int32_t last);
    void FitTcbRunQuat(int32_t anchor, int32_t last);
    void MarkFitted(int32_t anchor, int32_t last);
    void EvaluateOther();
    void StoreCurrentQuat(const QUAT& q);
    [[noreturn]] void NoKeysError() const;

    // Object splines (object_spline.cpp).
    bool InTransformMode() const;
    void MakeKeyActions();
    void MakeParameterSplines();
    bool ParameterVaries(int32_t i) const;
    void MakeParameterSpline(int32_t i, bool quaternion);
    void MatchHierarchy();
    void MakeChildSpline(int32_t c);
    void EvaluateObject();

    std::vector<SPLINE_KNOT> m_knots;
    std::vector<uint8_t> m_types;      // beside the keys, for the evaluation's scans
    std::vector<double> m_working;     // the working times
    std::vector<double> m_numbers;     // numeric splines: the key values
    std::vector<QUAT> m_quats;         // quaternion splines: copies of the key values

    // Controls of the mspline and tcb segments: [2i] after key i, [2i + 1] before key
    // i + 1. A segment ending at key k is drawn through them when m_fitted[k] is set.
    std::vector<double> m_controls;
    std::vector<QUAT> m_quat_controls;
    std::vector<uint8_t> m_fitted;

    // Object splines: the action of key 0 with its varying values replaced, and one
    // sub-spline per varying value (entry 7 holds the rotation in transform mode).
    KPTR<ACTION> m_action;
    std::vector<KPTR<SPLINE>> m_param_splines;

    KIND m_kind = numeric;
    uint8_t m_dynamic = 1;
    bool m_transform_mode = false;
    double m_current_time = 0.0;
    // A numeric result is kept as a number and written into the cell when it is asked for:
    // the channels evaluate thousands of times per frame and read numbers only.
    double m_current_number = 0.0;
    int32_t m_segment_hint = 0;
    mutable bool m_current_stale = false;
    mutable KVAL m_current;
    double m_current_tension = 0.0;
    double m_current_continuity = 0.0;
    double m_current_bias = 0.0;
};

// What the spline builder reads: the `spline` list and its running parameters.
struct SPLINE_BUILD_PARAMS {
    double time = 0.0;
    double increment = 1.0;
    double tension = 0.0;
    double continuity = 0.0;
    double bias = 0.0;
    bool dynamic = true;
};
// A new spline from the list of codes and values (not yet reset or prepared). Refusals
// are parameter errors of `spline`.
SPLINE* BuildSplineFromValues(const KVAL* values, int32_t count, const SPLINE_BUILD_PARAMS& params);

// The command `spline`: built, put at its first key and prepared, on the thread's
// temporary list.
SPLINE* cmd_spline(const KVAL* values, int32_t count, const SPLINE_BUILD_PARAMS& params);
// The command `splineval`: the spline evaluated at the time into result. While it runs,
// range checks of command parameters clamp instead of refusing. A display-node result is
// attached when attach is on and it has no parent, detached when attach is off.
void cmd_splineval(SPLINE* spline, double time, bool normalize, bool attach, bool geometric, KVAL& result);
// Evaluates the spline at its current time (the path code and object splines set the
// time directly).
inline void EvaluateSpline(SPLINE& spline)
{
    spline.Evaluate();
}
// A display node of the title model (any node while the model has not said which are).
bool spline_result_is_display_node(const KOBJ* object);
