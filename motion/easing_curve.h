// The preset easing curves of motion channels: x runs over the fraction of the channel's
// time (0 to 1), y from the start value a to the end value b, as one line or one cubic
// Bezier segment. Each preset is a CURVE class of its own that the editor does not reshape
// freely; make_easing_curve gives the same shapes as plain, editable curves.
#pragma once

#include "geometry/curve.h"

struct CHOICE_TABLE_ENTRY;

// Easing codes 0 to 6.
enum EASING_CODE : int {
    easing_constant = 0,
    easing_accelerate = 1,
    easing_accelfast = 2,
    easing_decelerate = 3,
    easing_decelfast = 4,
    easing_acceldecel = 5,
    easing_decelaccel = 6,
};

// The names of the easing codes as the command language's choice lists give them.
extern const CHOICE_TABLE_ENTRY easing_code_choices[];

// A new plain CURVE (free form) with the points of the easing code's shape for a and b,
// on the thread's temporary list. Code 6 has its handles the other way round from
// DECEL_ACCEL_CURVE. An unknown code gives a straight line from (0, a) to (1, b).
CURVE* make_easing_curve(int code, double a, double b);

// The preset classes. Each is made empty (by archives), from two values, or from another
// curve whose first and last y values it keeps (with its aspect, except ACCEL_DECEL_CURVE).
#define DECLARE_EASING_CURVE(CLASS)                           \
    class CLASS : public CURVE {                              \
        DECLARE_KCLASS(CLASS)                                 \
                                                              \
    public:                                                   \
        CLASS();                                              \
        CLASS(double a, double b);                            \
        explicit CLASS(const CURVE& other);                   \
        CLASS(const CLASS& other);                            \
        ~CLASS() override;                                    \
        CURVE* MakeCopy() const override;                     \
        int IsFreeForm() const override { return 0; }         \
        CURVE* MakeWithValues(double a, double b) const override; \
    };

DECLARE_EASING_CURVE(CONSTANT_CURVE)
DECLARE_EASING_CURVE(ACCELERATE_CURVE)
DECLARE_EASING_CURVE(ACCEL_FAST_CURVE)
DECLARE_EASING_CURVE(DECELERATE_CURVE)
DECLARE_EASING_CURVE(DECEL_FAST_CURVE)
DECLARE_EASING_CURVE(ACCEL_DECEL_CURVE)
DECLARE_EASING_CURVE(DECEL_ACCEL_CURVE)
#undef DECLARE_EASING_CURVE
