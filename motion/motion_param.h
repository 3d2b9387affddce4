// The channel of a motion: MOTION_PARAM, a curve of value over the normalised time of a
// motion object, with the spline built from it for evaluation, an ignored flag and two
// reference values that say what the curve's numbers mean on screen (the position
// channels). Eight kinds differ in their neutral value, limits, graph range, default curve
// and, for rotation and position, in when they are at rest. MOTION_REF_VALUE is such a
// reference: a kind (an edge, a centre, home, relative or absolute) and a value.
#pragma once

#include "core/kobj.h"
#include "klang/spline.h"

#include <cstdint>

class CURVE;
class MOTION_OBJ;
struct INT_RECT;

class MOTION_REF_VALUE : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(MOTION_REF_VALUE)

public:
    enum : uint32_t { kind_home = 18, kind_relative = 19, kind_absolute = 20, kind_count = 21 };

    MOTION_REF_VALUE() = default;
    MOTION_REF_VALUE(uint32_t kind_, double value_) : kind(kind_), value(value_) {}
    MOTION_REF_VALUE(const MOTION_REF_VALUE& other) : SERIAL_OBJECT(), kind(other.kind), value(other.value) {}
    MOTION_REF_VALUE& operator=(const MOTION_REF_VALUE& other)
    {
        kind = other.kind;
        value = other.value;
        return *this;
    }
    bool operator==(const MOTION_REF_VALUE& other) const { return kind == other.kind && value == other.value; }

    // The coordinate the reference stands for: b the object's home, O its rectangle, P a
    // second rectangle of the caller, R the reference rectangle (dots, y down), f a scale
    // and n an extent in dots. A kind outside 0..20 gives f.
    double Resolve(double b, const INT_RECT& O, const INT_RECT& P, const INT_RECT& R, double f, int32_t n) const;

    // u16 schema 1, u32 kind, f64 value; a non-finite value is refused.
    void Serialize(ARCHIVE& archive) override;

    uint32_t kind = kind_home;
    double value = 0.0;
};

class MOTION_PARAM : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(MOTION_PARAM)

public:
    static constexpr uint16_t schema = 1;

    MOTION_PARAM();
    // Takes a reference to the curve.
    MOTION_PARAM(const MOTION_REF_VALUE& start, const MOTION_REF_VALUE& end, CURVE* curve);
    // Shares the curve (and the spline built from it).
    MOTION_PARAM(const MOTION_PARAM& other);
    MOTION_PARAM& operator=(const MOTION_PARAM&) = delete;
    ~MOTION_PARAM() override;

    // A copy of this channel's own kind.
    virtual MOTION_PARAM* Copy() const;

    // u16 schema, u16 ignored, the two references, the curve as an object (null allowed).
    void Serialize(ARCHIVE& archive) override;

    virtual double GetNeutralValue() const { return 0.0; }
    virtual double GetUpperLimit() const { return 0.0; }
    virtual double GetLowerLimit() const { return 0.0; }
    virtual double GetIncrement() const { return 0.0; }
    virtual double GetRangeTop() const { return 0.0; }
    virtual double GetRangeBottom() const { return 0.0; }
    virtual bool IsAtRest(double t);
    virtual bool EndsAtZero();
    // References of the kind's range (kind 20) and the kind's easing curve, its direction
    // by the owner's `outgoing` flag; the ignored flag stays.
    virtual void ResetDefault(const MOTION_OBJ* owner);

    // The value at normalised time t. The ignored flag is the caller's to test. Channels
    // are evaluated for every unit of every field: the built spline answers at once.
    double GetValue(double t)
    {
        if (m_evaluator) {
            if (t < m_first_x)
                return m_first_value;
            if (t > m_last_x)
                return m_last_value;
            return m_evaluator->EvaluateNumber(t, &m_segment_hint);
        }
        return GetValueUncached(t);
    }
    // e + (s - e) u with the start and end references resolved alike.
    double ResolvePosition(double u, double b, const INT_RECT& O, const INT_RECT& P, const INT_RECT& R, double f,
                           int32_t n) const;
    // Time runs the other way and values become 1 - y, held to [0, 1].
    void Reverse();

    bool IsIgnored() const { return m_ignored != 0; }
    void SetIgnored(bool ignored) { m_ignored = ignored ? 1 : 0; }
    CURVE* GetCurve() const;
    // Takes a reference to the curve (null allowed) and drops the spline.
    void SetCurve(CURVE* curve);
    // Must follow every change of the curve's points: the next evaluation rebuilds.
    void CurveChanged();
    bool HasSpline() const { return bool(m_spline); }
    // The spline built from the curve (null until the first evaluation after a change).
    SPLINE* GetSpline() const { return m_spline.get(); }
    // Same kind, flag, references and equivalent curves.
    bool IsEquivalent(const MOTION_PARAM& other) const;

    MOTION_REF_VALUE start_ref;
    MOTION_REF_VALUE end_ref;

protected:
    // The kind's default curve: easing code and the values at time 0 and 1 when outgoing
    // (an incoming channel runs the other way).
    virtual void GetDefaultEasing(int* code, double* y0, double* y1) const;
    virtual double FlatnessTolerance() const { return 0.01; }
    // The curve's y aspect: the distance between the reference values, 1 when none. Every
    // curve the channel takes passes here: it is marked as one that keeps its scale.
    void UpdateAspect();

private:
    double GetValueUncached(double t);
    void BuildSpline();

    uint32_t m_ignored = 0;
    KPTR<CURVE> m_curve;
    KPTR<SPLINE> m_spline;
    const SPLINE* m_evaluator = nullptr;   // m_spline, once built
    double m_first_value = 0.0;
    double m_last_value = 0.0;
    double m_first_x = 0.0;
    double m_last_x = 0.0;
    int32_t m_segment_hint = 0;
};

// The eight kinds. Each has the three constructors of the base.
#define DECLARE_MOTION_PARAM_KIND(CLASS)                                                  \
    class CLASS : public MOTION_PARAM {                                                   \
        DECLARE_SERIAL_CLASS(CLASS)                                                       \
                                                                                          \
    public:                                                                               \
        CLASS() = default;                                                                \
        CLASS(const MOTION_REF_VALUE& start, const MOTION_REF_VALUE& end, CURVE* curve)   \
            : MOTION_PARAM(start, end, curve)                                             \
        {                                                                                 \
        }                                                                                 \
        CLASS(const CLASS& other) = default;                                              \
        MOTION_PARAM* Copy() const override { return new CLASS(*this); }                  \
        double GetNeutralValue() const override;                                          \
        double GetUpperLimit() const override;                                            \
        double GetLowerLimit() const override;                                            \
        double GetIncrement() const override;                                             \
        double GetRangeTop() const override;                                              \
        double GetRangeBottom() const override;                                           \
                                                                                          \
    protected:                                                                            \
        void GetDefaultEasing(int* code, double* y0, double* y1) const override;          \
                                                                                          \
    private:
DECLARE_MOTION_PARAM_KIND(SCALE_MOTION_PARAM) };
DECLARE_MOTION_PARAM_KIND(SKEW_MOTION_PARAM) };
DECLARE_MOTION_PARAM_KIND(KERN_MOTION_PARAM) };
DECLARE_MOTION_PARAM_KIND(OPAC_MOTION_PARAM) };
DECLARE_MOTION_PARAM_KIND(DVE_PLUGIN_TIME_MOTION_PARAM) };
DECLARE_MOTION_PARAM_KIND(BLUR_MOTION_PARAM) };

// Degrees; a whole number of turns is at rest.
DECLARE_MOTION_PARAM_KIND(ROT_MOTION_PARAM)
public:
    bool IsAtRest(double t) override;
};

// X or Y position: the curve moves the object between its start reference (value 1) and
// its end reference (value 0); the preset names the pair of references.
DECLARE_MOTION_PARAM_KIND(POSN_MOTION_PARAM)
public:
    // The channel's axis is not stored: the description knows which of its two it is.
    void SetVertical(bool vertical) { m_vertical = vertical; }
    bool IsVertical() const { return m_vertical; }
    int32_t GetPreset() const { return m_preset; }
    // Presets 0..9; `horizontal` picks the centre of preset 6, `value` the start of 7.
    void SetPreset(int32_t preset, bool horizontal, double value);
    // The preset the two reference kinds make; other start kinds leave it.
    void UpdatePreset();
    bool IsAtRest(double t) override;
    bool EndsAtZero() override;
    // The X channel leaves from the left edge, the Y channel from the top edge.
    void ResetDefault(const MOTION_OBJ* owner) override;

protected:
    double FlatnessTolerance() const override { return 0.001; }

private:
    int32_t m_preset = 0;
    bool m_vertical = false;
};
#undef DECLARE_MOTION_PARAM_KIND
