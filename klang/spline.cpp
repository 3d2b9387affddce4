/*
 * Builds and evaluates splines whose keys hold numbers, quaternions or objects, with a segment
 * type and running parameters on each key. BuildSplineFromValues parses a flat list of keywords
 * and values into keys, and cmd_spline then runs Reset, which puts the current state on the first
 * key, and Prepare, which derives the curve controls that evaluation reads. Working times are a
 * second copy of the key times that can be rescaled and restored, while types, working times and
 * typed values sit in arrays indexed like the keys. GetActionList and GetAction go the other way
 * and turn the keys back into a creating call.
 */
#include "klang/spline.h"

#include "core/choice.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/spline_fit.h"
#include "geometry/tform.h"
#include "klang/klang_registrations.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(SPLINE, KNODE, 1, "spln")

namespace
{
// The keywords of the `spline` list: key types and the running parameters.
enum SPLINE_WORD : int32_t { word_time = 7, word_increment = 8, word_tension = 9, word_bias = 10, word_continuity = 11 };

// Two ranges of values share this table: segment types lie below word_time, and words that take a
// number start at it. Both passes of BuildSplineFromValues tell them apart with ">= word_time", so
// a new segment type needs a value below 7. The last entry carries end_flag, so new entries go
// above it.
const CHOICE_TABLE_ENTRY spline_words[] = {
    {u"moveto", spline_moveto, nullptr, 0},
    {u"lineto", spline_lineto, nullptr, 0},
    {u"bezier", spline_bezier, nullptr, 0},
    {u"mspline", spline_mspline, nullptr, 0},
    {u"tcb", spline_tcb, nullptr, 0},
    {u"tension", word_tension, nullptr, 0},
    {u"continuity", word_continuity, nullptr, 0},
    {u"bias", word_bias, nullptr, 0},
    {u"time", word_time, nullptr, 0},
    {u"increment", word_increment, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// The parameters of `spline`, for the errors that blame one.
enum SPLINE_PARAM : int { param_list = 0, param_time, param_increment, param_tension, param_continuity, param_bias };

// KT::INT and KT::DOUBLE are the two numeric cell types here; number_of relies on this check
// having passed, because it reads the double payload of anything that is not an INT.
bool is_number(const KVAL& value)
{
    return value.type == KT::INT || value.type == KT::DOUBLE;
}

double number_of(const KVAL& value)
{
    return value.type == KT::INT ? double(value.payload.i) : value.payload.d;
}

// The range is closed, so -1.0 and 1.0 themselves pass, and infinities fail along with NaN.
bool in_unit_range(double value)
{
    return value >= -1.0 && value <= 1.0;   // NaN fails too
}

// The number in param is the position in cmd_spline's argument list, so SPLINE_PARAM has to keep
// the order in which GetAction passes its arguments. The text goes through "%s", which keeps a
// percent sign in it from being read as a format. Callers count on this not returning and have no
// code for going on after an error.
[[noreturn]] void spline_error(int param, const char* text)
{
    k_param_error(cmd_spline, param, "%s", QString::fromLatin1(text));
}

// Checks a number that followed a keyword inside the list, so every error blames the list
// parameter. check_parameters applies the same limits to the separate arguments and blames each
// one by itself.
void check_running_value(int word, double value)
{
    switch (word) {
    case word_time:
        if (!std::isfinite(value))
            spline_error(param_list, "Time values must be finite numbers");
        break;
    case word_increment:
        if (!std::isfinite(value))
            spline_error(param_list, "Increment must be a finite number");
        if (value < 0.0)
            spline_error(param_list, "Increment must not be negative");
        break;
    case word_tension:
        if (!in_unit_range(value))
            spline_error(param_list, "Tension must be in range -1.0 to 1.0");
        break;
    case word_continuity:
        if (!in_unit_range(value))
            spline_error(param_list, "Continuity must be in range -1.0 to 1.0");
        break;
    case word_bias:
        if (!in_unit_range(value))
            spline_error(param_list, "Bias must be in range -1.0 to 1.0");
        break;
    default: break;
    }
}

// Runs before any key is read, so the starting values that BuildSplineFromValues copies from the
// parameters already satisfy the limits that check_running_value sets for later changes. An
// increment of 0 is allowed and puts keys without a "time" word at one time.
void check_parameters(const SPLINE_BUILD_PARAMS& p)
{
    if (!std::isfinite(p.time))
        spline_error(param_time, "Time values must be finite numbers");
    if (!std::isfinite(p.increment))
        spline_error(param_increment, "Increment must be a finite number");
    if (p.increment < 0.0)
        spline_error(param_increment, "Increment must not be negative");
    if (!in_unit_range(p.tension))
        spline_error(param_tension, "Tension must be in range -1.0 to 1.0");
    if (!in_unit_range(p.continuity))
        spline_error(param_continuity, "Continuity must be in range -1.0 to 1.0");
    if (!in_unit_range(p.bias))
        spline_error(param_bias, "Bias must be in range -1.0 to 1.0");
}

// Gives null when the value holds no KQUAT, which lets callers use the result both as a type test
// and as access to the data.
const KQUAT* quat_of(const KVAL& value)
{
    return static_cast<const KQUAT*>(k_object_of_class(value, SERIAL_CLASS_OF(KQUAT)));
}

bool finite_quat(const QUAT& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The cubic Bezier at u, in the nested form the channels have always used.
double bezier_value(double p0, double p1, double p2, double p3, double u)
{
    // Horner form of the cubic, with p1 and p2 as the inner controls. For 0, 1, 2, 3 at u = 0.5
    // the cubic and square terms vanish and the result is 3 * 0.5 + 0 = 1.5.
    return (((3.0 * p1 - p0 - 3.0 * p2 + p3) * u + (3.0 * p0 - 6.0 * p1 + 3.0 * p2)) * u + (3.0 * p1 - 3.0 * p0)) * u +
           p0;
}

QUAT interpolate_frames(const QUAT& a, const QUAT& b, double u)
{
    QUAT out;
    QuatInterpolateFrames(a, b, u, out);
    return out;
}

// Spherical de Casteljau over four quaternions.
QUAT bezier_quat(const QUAT& q0, const QUAT& q1, const QUAT& q2, const QUAT& q3, double u)
{
    // Three rounds of pairwise interpolation at the same u reduce four quaternions to three, then
    // two, then one. This takes the place of the polynomial in bezier_value, whose weighted sums
    // would leave the unit sphere.
    const QUAT a = interpolate_frames(q0, q1, u);
    const QUAT b = interpolate_frames(q1, q2, u);
    const QUAT c = interpolate_frames(q2, q3, u);
    const QUAT d = interpolate_frames(a, b, u);
    const QUAT e = interpolate_frames(b, c, u);
    return interpolate_frames(d, e, u);
}

// Plays the part that 2q - p has for numbers: p is carried through q to the same distance on the
// other side. The run fitting uses it to continue a neighbouring segment past a shared key.
QUAT quat_double(const QUAT& p, const QUAT& q)
{
    QUAT out;
    QuatDouble(p, q, out);
    return out;
}

// Plays the part of the average of two numbers; tcb_controls_quat uses it to join the
// contributions of the two neighbours.
QUAT quat_bisect(const QUAT& p, const QUAT& q)
{
    QUAT out;
    QuatBisect(p, q, out);
    return out;
}

// The weights that keep the speed equal on both sides of a key between segments of
// unequal length: the incoming tangent scales with the preceding segment, the outgoing
// one with the following segment (velocity = tangent / segment length on either side).
void uneven_weights(double dp, double dn, double* in_weight, double* out_weight)
{
    *in_weight = 1.0;
    *out_weight = 1.0;
    // The two weights add up to 2. For dp = 1 and dn = 3 the sum is 4, giving 0.5 in and 1.5 out.
    // Equal lengths keep both at 1, and that includes two zero lengths, which would otherwise
    // divide by zero.
    const double sum = dp + dn;
    if (dp != dn && sum > 0.0) {
        *in_weight = 2.0 * dp / sum;
        *out_weight = 2.0 * dn / sum;
    }
}

// The in and out controls of a tcb key from its neighbours.
void tcb_controls(double prev, double key, double next, double t, double c, double b, double dp, double dn,
                  double* in, double* out)
{
    // With tension, continuity and bias at 0 both tangents are half of next - prev. For 0, 1, 4 at
    // even spacing, before is 1 and after is 3, so ts = td = 2 and the controls land at 1 - 2/3
    // and 1 + 2/3. A tension of 1 makes both tangents 0 and puts the controls on the key. A
    // continuity other than 0 makes them differ, which lets the curve turn a corner at the key.
    const double before = key - prev;
    const double after = next - key;
    double ts = (1.0 - t) / 2.0 * ((1.0 + b) * (1.0 - c) * before + (1.0 + c) * (1.0 - b) * after);
    double td = (1.0 - t) / 2.0 * ((1.0 + b) * (1.0 + c) * before + (1.0 - c) * (1.0 - b) * after);
    double in_weight, out_weight;
    uneven_weights(dp, dn, &in_weight, &out_weight);
    ts *= in_weight;
    td *= out_weight;
    *in = key - ts / 3.0;
    *out = key + td / 3.0;
}

// Moves from key by the fraction e of the rotation step. QuatPower works in place, so the step is
// copied first and the caller can use it again with another exponent.
QUAT power_from(const QUAT& key, const QUAT& step, double e)
{
    QUAT g = step;
    QuatPower(g, e);
    QUAT term = QuatProduct(key, g);
    QuatNormalize(term);
    return term;
}

void tcb_controls_quat(const QUAT& p, const QUAT& k, const QUAT& n, double t, double c, double b, double dp, double dn,
                       QUAT* in, QUAT* out)
{
    // g1 is the rotation that leads from p to k, and g2 the one from k to n. They are the
    // counterparts of "before" and "after" in tcb_controls, and the inverses are taken on copies
    // because QuatInverse changes its argument.
    QUAT p_inverse = p;
    QuatInverse(p_inverse);
    QUAT g1 = QuatProduct(p_inverse, k);
    QuatNormalize(g1);
    QUAT k_inverse = k;
    QuatInverse(k_inverse);
    QUAT g2 = QuatProduct(k_inverse, n);
    QuatNormalize(g2);

    // These are the four products of tcb_controls without the division by 2, since bisecting two
    // points already halves their sum. c1 and c2 weigh the previous and next step for the incoming
    // side, c3 and c4 for the outgoing side.
    double c1 = (1.0 - t) * (1.0 + b) * (1.0 - c);
    double c2 = (1.0 - t) * (1.0 - b) * (1.0 + c);
    double c3 = (1.0 - t) * (1.0 + b) * (1.0 + c);
    double c4 = (1.0 - t) * (1.0 - b) * (1.0 - c);
    double in_weight, out_weight;
    uneven_weights(dp, dn, &in_weight, &out_weight);
    // The weights scale the exponents, because a longer tangent is a larger power of the same
    // rotation. The incoming control is first found ahead of the key and then carried through it
    // by quat_double, which matches the minus sign in key - ts / 3.
    c1 *= in_weight;
    c2 *= in_weight;
    c3 *= out_weight;
    c4 *= out_weight;
    *in = quat_double(quat_bisect(power_from(k, g1, c1 / 3.0), power_from(k, g2, c2 / 3.0)), k);
    *out = quat_bisect(power_from(k, g1, c3 / 3.0), power_from(k, g2, c4 / 3.0));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction and keys

SPLINE::SPLINE() : KNODE(&kclass_SPLINE)
{
}

SPLINE::~SPLINE()
{
    m_param_splines.clear();
    m_action.Reset();
}

// Sets aside capacity without adding keys. The count is clamped to 0 and max_keys, so a negative
// number cannot become a huge size_t.
void SPLINE::ReserveKeys(int32_t count)
{
    const size_t n = size_t(std::clamp(count, 0, max_keys));
    m_knots.reserve(n);
    m_types.reserve(n);
    m_working.reserve(n);
}

// Appends to the three parallel arrays first, because SetKeyValue sizes the typed arrays from
// m_knots and writes at the new last index. The time is stored twice: knot.time stays as given,
// and the copy in m_working is the one that rescaling changes. Nothing is checked here, so the
// caller has to supply non-decreasing times and values of one kind.
void SPLINE::AddKey(uint8_t type, double time, const KVAL& value, double tension, double continuity, double bias)
{
    SPLINE_KNOT& knot = m_knots.emplace_back();
    knot.type = type;
    knot.time = time;
    knot.tension = tension;
    knot.continuity = continuity;
    knot.bias = bias;
    m_types.push_back(type);
    m_working.push_back(time);
    SetKeyValue(KeyCount() - 1, value);
}

// Key 0 decides the kind of the whole spline, and later keys are stored according to it. The cell
// in the knot and the entry in m_numbers or m_quats are written together, because evaluation reads
// the typed array while the command text is made from the cell.
void SPLINE::SetKeyValue(int32_t i, const KVAL& value)
{
    const size_t n = m_knots.size();
    if (i == 0) {
        if (quat_of(value))
            m_kind = quaternion;
        else if (value.type == KT::OBJ && k_object_or_null(value))
            m_kind = object;
        else
            m_kind = numeric;
        // Setting key 0 empties both typed arrays, even when the kind stays the same. Keys
        // therefore have to be filled from the first one upwards, as later entries written earlier
        // would be lost.
        m_numbers.clear();
        m_quats.clear();
    }
    SPLINE_KNOT& knot = m_knots[size_t(i)];
    switch (m_kind) {
    case numeric:
        k_copy(&value, knot.value);
        m_numbers.resize(n, 0.0);
        m_numbers[size_t(i)] = is_number(value) ? number_of(value) : 0.0;
        break;
    case quaternion: {
        // The spline works on copies: a key must not change when its source does.
        const KQUAT* source = quat_of(value);
        const QUAT q = source ? source->quat : QUAT();
        KPTR<KQUAT> copy(new KQUAT(q));
        k_set_object(copy.get(), knot.value);
        m_quats.resize(n);
        m_quats[size_t(i)] = q;
        break;
    }
    case object: k_copy(&value, knot.value); break;
    }
    // The cell was copied from an argument, so the param and marks it carried there are cleared
    // before it serves as a key.
    knot.value.param = 0;
    knot.value.marks = 0;
}

// Copies types, times, running parameters and the dynamic flag, but no key values, kind or
// prepared data. The caller fills in each key with SetKeyValue, starting at 0, and then prepares
// the copy. Working times are taken as they stand, so a rescaled spline gives a rescaled copy.
SPLINE* SPLINE::CopyStructure() const
{
    KPTR<SPLINE> copy(new SPLINE);
    copy->m_dynamic = m_dynamic;
    copy->m_current_time = m_current_time;
    copy->m_current_tension = m_current_tension;
    copy->m_current_continuity = m_current_continuity;
    copy->m_current_bias = m_current_bias;
    copy->m_knots.resize(m_knots.size());
    for (size_t i = 0; i < m_knots.size(); ++i) {
        SPLINE_KNOT& knot = copy->m_knots[i];
        const SPLINE_KNOT& mine = m_knots[i];
        knot.type = mine.type;
        knot.closed = mine.closed;
        knot.time = mine.time;
        knot.tension = mine.tension;
        knot.continuity = mine.continuity;
        knot.bias = mine.bias;
    }
    copy->m_types = m_types;
    copy->m_working = m_working;
    // The temp list has to take the object before the local KPTR goes out of scope, or the
    // returned pointer would refer to a destroyed spline.
    copy->AddToTempList();
    return copy.get();
}

// ---------------------------------------------------------------------------------------
// Building

SPLINE* BuildSplineFromValues(const KVAL* values, int32_t count, const SPLINE_BUILD_PARAMS& params)
{
    check_parameters(params);
    // The keys are counted first: a list that would need too many is refused before
    // anything is allocated for it.
    int32_t keys = 0;
    // This pass recognises keywords exactly as the main loop does and skips the argument after a
    // running word. For the list 0 lineto 10 time 5 20 it counts three keys: 0, 10 and 20. Strings
    // that match no keyword are counted too and are refused in the main loop.
    bool argument_next = false;
    for (int32_t v = 0; v < count; ++v) {
        if (argument_next) {
            argument_next = false;
            continue;
        }
        if (values[v].type == KT::STRING) {
            const CHOICE_TABLE_ENTRY* word = find_choice_prefix(spline_words, k_text(values[v]));
            if (word && word != choice_ambiguous) {
                argument_next = word->value >= word_time;
                continue;
            }
        }
        ++keys;
    }
    if (keys > SPLINE::max_keys)
        k_param_error(cmd_spline, param_list, "A spline may have at most %d keys", SPLINE::max_keys);

    KPTR<SPLINE> spline(new SPLINE);
    spline->SetDynamic(params.dynamic);
    spline->ReserveKeys(keys);

    // These variables describe the next key. With time 0 and increment 1, the list 0 lineto 10
    // time 5 20 gives a moveto key at time 0, a lineto key at 1 and a lineto key at 5, after which
    // slot_time stands at 6.
    uint8_t slot_type = spline_mspline;
    double slot_time = params.time;
    double increment = params.increment;
    double tension = params.tension;
    double continuity = params.continuity;
    double bias = params.bias;
    // Holds the running word that still waits for its number, with 0 for none. That works because
    // the running words start at 7.
    int32_t pending = 0;
    int bezier_count = 0;
    QString first_class;

    for (int32_t v = 0; v < count; ++v) {
        const KVAL& value = values[v];
        if (pending) {
            if (!is_number(value))
                spline_error(param_list, "Number required");
            const double number = number_of(value);
            check_running_value(pending, number);
            switch (pending) {
            case word_time:
                // The new time is compared with the last key and not with slot_time, so a key may
                // be placed earlier than the increment would have put it. An equal time is
                // accepted and makes the value jump there.
                if (spline->KeyCount() > 0 && number < spline->Knot(spline->KeyCount() - 1).time)
                    spline_error(param_list, "Time values must not decrease");
                slot_time = number;
                break;
            case word_increment: increment = number; break;
            case word_tension: tension = number; break;
            case word_continuity: continuity = number; break;
            case word_bias: bias = number; break;
            default: break;
            }
            pending = 0;
            continue;
        }
        if (value.type == KT::STRING) {
            const CHOICE_TABLE_ENTRY* word = find_choice_prefix(spline_words, k_text(value));
            if (word && word != choice_ambiguous) {
                if (word->value >= word_time)
                    pending = word->value;
                else
                    slot_type = uint8_t(word->value);
                continue;
            }
            // Matching no keyword, it is taken as a value, which it cannot be.
        }

        // A key's value.
        if (value.type != KT::INT && value.type != KT::DOUBLE && value.type != KT::OBJ)
            spline_error(param_list, "Spline value required");
        // The first key accepts a number or an object and sets the rule for the rest. Later
        // objects must be of exactly the same class as the first, since IsSameClass is asked and
        // not IsKindOf. The class name is kept for the error message.
        if (spline->KeyCount() == 0) {
            if (value.type == KT::OBJ && k_object_or_null(value))
                first_class = k_object_or_null(value)->GetClassName();
        } else if (spline->Kind() != SPLINE::numeric) {
            const KOBJ* first = k_object_or_null(spline->Value(0));
            const KOBJ* object = value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
            if (!object || !first || !object->IsSameClass(first))
                k_param_error(cmd_spline, param_list, "Object of type %s required", first_class);
        } else if (!is_number(value)) {
            spline_error(param_list, "Numeric spline value required");
        }
        if (is_number(value) && !std::isfinite(number_of(value)))
            spline_error(param_list, "Spline values must be finite numbers");
        if (const KQUAT* q = quat_of(value); q && !finite_quat(q->quat))
            spline_error(param_list, "Spline values must be finite numbers");

        // bezier_count runs from 1 to 3 over a group, and the two further keys take the time of
        // the key before them, so all three share the time at which the curve ends.
        // Knot(KeyCount() - 1) exists here, because slot_type becomes spline_bezier_key after a
        // key has been added. In 0 bezier 1 2 3 4 the last value raises the count to 4 and is
        // refused: each group needs its own keyword.
        if (slot_type == spline_bezier_key) {
            slot_time = spline->Knot(spline->KeyCount() - 1).time;
            if (++bezier_count > 3)
                spline_error(param_list, "Bezier curves must have four values");
        } else if (bezier_count == 3) {
            bezier_count = 0;
        } else if (bezier_count != 0) {
            spline_error(param_list, "Bezier curves must have four values");
        }
        // Finite inputs can still overflow by repeated adding: with an increment of 1e308 starting
        // at 0, the third key would fall at infinity.
        if (!std::isfinite(slot_time))
            spline_error(param_list, "Time values must be finite numbers");

        const bool first_key = spline->KeyCount() == 0;
        spline->AddKey(first_key ? uint8_t(spline_moveto) : slot_type, slot_time, value, tension, continuity, bias);
        // The next key keeps this key's kind of segment unless a keyword changes it; a
        // Bezier group goes on with its two further keys. The first key is a plain start,
        // so a "bezier" before it names the kind of the key after it.
        if (slot_type == spline_bezier && !first_key) {
            bezier_count = 1;
            slot_type = spline_bezier_key;
        }
        slot_time += increment;
    }
    // A list that ends inside a group is caught here, since the checks in the loop run when a
    // further key arrives. A count of 3 is a complete group at the end of the list.
    if (bezier_count != 0 && bezier_count != 3)
        spline_error(param_list, "Bezier curves must have four values");
    spline->AddToTempList();
    return spline.get();
}

// The builder leaves a spline with keys alone. Reset and Prepare add the current value and the
// derived data, so the result can be evaluated at once. An empty list is accepted and gives a
// spline without keys, and asking that for a value raises the error of NoKeysError.
SPLINE* cmd_spline(const KVAL* values, int32_t count, const SPLINE_BUILD_PARAMS& params)
{
    KPTR<SPLINE> spline(BuildSplineFromValues(values, count, params));
    spline->Reset();
    spline->Prepare();
    spline->AddToTempList();
    return spline.get();
}

// ---------------------------------------------------------------------------------------
// State

void SPLINE::Reset()
{
    // Cleared before anything else, so that CurrentValue does not write an old number over the
    // value set below.
    m_current_stale = false;
    if (m_knots.empty()) {
        k_free(m_current);
        return;
    }
    const SPLINE_KNOT& first = m_knots.front();
    m_current_time = m_working.front();
    // The running parameters go back to those of the first key together with the time.
    // GetActionList starts from these four and writes a word just where a key differs from them.
    m_current_tension = first.tension;
    m_current_continuity = first.continuity;
    m_current_bias = first.bias;
    m_current_stale = false;
    if (m_kind == quaternion) {
        // The current value gets a KQUAT of its own. StoreCurrentQuat overwrites that object in
        // place, and sharing it with the first key would change the key during evaluation.
        KPTR<KQUAT> copy(new KQUAT(m_quats.front()));
        k_set_object(copy.get(), m_current);
    } else {
        k_copy(&first.value, m_current);
        if (m_kind == numeric)
            m_current_number = m_numbers.front();
    }
    m_current.param = 0;
    m_current.marks = 0;
}

// Reuses the object already in m_current, so evaluating many times allocates nothing new. Whoever
// holds that object sees its quaternion change with the next evaluation.
void SPLINE::StoreCurrentQuat(const QUAT& q)
{
    auto* current = static_cast<KQUAT*>(k_object_of_class(m_current, SERIAL_CLASS_OF(KQUAT)));
    if (!current) {
        KPTR<KQUAT> made(new KQUAT(q));
        k_set_object(made.get(), m_current);
        return;
    }
    current->quat = q;
}

// Object splines are evaluated through actions and parameter splines, the other kinds through
// Bezier controls. The derived data is computed from the key values and working times of this
// moment, so a changed key value needs another call.
void SPLINE::Prepare()
{
    if (m_kind == object) {
        MakeKeyActions();
        MakeParameterSplines();
        MatchHierarchy();
        return;
    }
    PrepareControls();
}

// Drops what Prepare made and keeps the keys, their values and the working times, so Prepare can
// build everything again. Until then numeric mspline and tcb segments are evaluated as straight
// lines, because m_fitted is empty.
void SPLINE::Release()
{
    m_action.Reset();
    m_param_splines.clear();
    m_controls.clear();
    m_quat_controls.clear();
    m_fitted.clear();
    for (SPLINE_KNOT& knot : m_knots)
        knot.action.Reset();
    DetachChildren();
}

// Undoes NormalizeTimes and SetGeometricTimes, which change m_working and leave the times in the
// knots alone.
void SPLINE::RestoreWorkingTimes()
{
    for (size_t i = 0; i < m_knots.size(); ++i)
        m_working[i] = m_knots[i].time;
}

void SPLINE::NormalizeTimes()
{
    if (m_working.empty())
        return;
    // Maps the first time to 0 and the last to 1, keeping the proportions between them: 2, 4, 10
    // becomes 0, 0.25, 1.
    const double t0 = m_working.front();
    const double range = m_working.back() - t0;
    // Keys that all share one time (or times too far apart for a double) have no scale.
    if (range == 0.0 || !std::isfinite(range))
        return;
    for (double& t : m_working)
        t = (t - t0) / range;
}

// ---------------------------------------------------------------------------------------
// Controls

std::vector<SPLINE::RUN> SPLINE::FindRuns(uint8_t type) const
{
    // A key's type describes the segment that ends at it, so a run also needs the key before its
    // first member, the anchor, and last - anchor is its number of segments. The search starts at
    // 1 because no segment ends at key 0. The types moveto, mspline, mspline, lineto, mspline give
    // the mspline runs {0, 2} and {3, 4}.
    std::vector<RUN> runs;
    const int32_t n = KeyCount();
    int32_t i = 1;
    while (i < n) {
        if (m_types[size_t(i)] != type) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < n && m_types[size_t(j + 1)] == type)
            ++j;
        runs.push_back({i - 1, j});
        i = j + 1;
    }
    return runs;
}

// Flags follow the key that ends a segment, hence the anchor itself is left out; it may be the end
// of a segment of another type.
void SPLINE::MarkFitted(int32_t anchor, int32_t last)
{
    for (int32_t k = anchor + 1; k <= last; ++k)
        m_fitted[size_t(k)] = 1;
}

void SPLINE::PrepareControls()
{
    m_controls.clear();
    m_quat_controls.clear();
    m_fitted.clear();
    const int32_t n = KeyCount();
    bool any = false;
    // The last key can be left out: a run is fitted from two segments up, and then at least one of
    // its keys lies before the last one.
    for (int32_t i = 0; i + 1 < n && !any; ++i)
        any = m_types[size_t(i)] == spline_mspline || m_types[size_t(i)] == spline_tcb;
    if (!any || m_kind == object)
        return;
    m_fitted.assign(size_t(n), 0);
    if (m_kind == numeric) {
        // Entries 2i and 2i + 1 are the first and second control of the segment from key i to key
        // i + 1. They start on the key's own value. Runs of a single segment are not fitted and
        // stay straight lines.
        m_controls.resize(2 * size_t(n));
        for (int32_t i = 0; i < n; ++i)
            m_controls[2 * size_t(i)] = m_controls[2 * size_t(i) + 1] = m_numbers[size_t(i)];
        for (const RUN& run : FindRuns(spline_mspline))
            if (run.last - run.anchor >= 2)
                FitMsplineRun(run.anchor, run.last);
        for (const RUN& run : FindRuns(spline_tcb))
            if (run.last - run.anchor >= 2)
                FitTcbRunNumeric(run.anchor, run.last);
    } else {
        m_quat_controls.resize(2 * size_t(n));
        for (int32_t i = 0; i < n; ++i)
            m_quat_controls[2 * size_t(i)] = m_quat_controls[2 * size_t(i) + 1] = m_quats[size_t(i)];
        for (const RUN& run : FindRuns(spline_tcb))
            if (run.last - run.anchor >= 2)
                FitTcbRunQuat(run.anchor, run.last);
    }
}

void SPLINE::FitMsplineRun(int32_t anchor, int32_t last)
{
    // Two keys at one time would put a zero spacing into the relaxation: the run is fitted
    // in parts on either side, each part free at the break.
    int32_t from = anchor;
    // With working times 0, 1, 1, 2, 3 the run 0 to 4 breaks after key 1. Keys 0 and 1 are too few
    // to fit and their segment stays straight, while keys 2 to 4 are fitted as three points. The
    // segment of no length between keys 1 and 2 is passed over in evaluation.
    for (int32_t j = anchor; j <= last; ++j) {
        const bool split = j < last && m_working[size_t(j + 1)] == m_working[size_t(j)];
        if (!split && j < last)
            continue;
        const int32_t to = j;
        if (to - from >= 2) {
            const int32_t points = to - from + 1;
            SPLINE_FIT fit(points, 1);
            for (int32_t k = 0; k < points; ++k) {
                fit.Point(0, k) = m_numbers[size_t(from + k)];
                // The fit takes one spacing per point, and the last point has no segment after it,
                // so it repeats the one before. A part has at least three points here, so k - 1 is
                // valid.
                if (k + 1 < points)
                    fit.Spacing(k) = m_working[size_t(from + k + 1)] - m_working[size_t(from + k)];
                else
                    fit.Spacing(k) = fit.Spacing(k - 1);
            }
            // The curve takes its direction from outside just at the true ends of the run, not at
            // a break between parts. A line or a Bezier group before the anchor supplies a
            // neighbour to continue from; after a Bezier that neighbour, at anchor - 1, is its
            // second control. A moveto or tcb neighbour leaves the end free.
            const uint8_t anchor_type = m_types[size_t(from)];
            const bool has_start =
                from == anchor && anchor > 0 && anchor_type != spline_moveto && anchor_type != spline_tcb;
            if (has_start)
                fit.SetStartTangent(m_numbers[size_t(anchor - 1)], anchor_type == spline_lineto);
            const int32_t next = last + 1;
            const bool has_end = to == last && next < KeyCount() && m_types[size_t(next)] != spline_moveto &&
                                 m_types[size_t(next)] != spline_tcb;
            if (has_end)
                fit.SetEndTangent(m_numbers[size_t(next)], m_types[size_t(next)] == spline_lineto);
            fit.Solve(has_start, has_end);
            for (int32_t k = 0; k + 1 < points; ++k) {
                m_controls[2 * size_t(from + k)] = fit.FirstControl(0, k);
                m_controls[2 * size_t(from + k) + 1] = fit.SecondControl(0, k);
            }
            MarkFitted(from, to);
        }
        from = j + 1;
    }
}

void SPLINE::FitTcbRunNumeric(int32_t a, int32_t l)
{
    const auto p = [&](int32_t i) { return m_numbers[size_t(i)]; };
    const auto t = [&](int32_t i) { return m_working[size_t(i)]; };
    const int32_t n = KeyCount();

    // Into the run: continue the segment before the anchor.
    const uint8_t anchor_type = m_types[size_t(a)];
    double d = 0.0;
    // The last third of a line is the distance from its second control to its end, whereas a
    // Bezier's second control is itself the key at a - 1. After a line from 0 to 3, d is 1 and the
    // first control lies at 4. Other neighbours leave d at 0 and the control on the anchor.
    if (a > 0 && anchor_type != spline_moveto && anchor_type != spline_mspline)
        d = (p(a) - p(a - 1)) / (anchor_type == spline_lineto ? 3.0 : 1.0);
    m_controls[2 * size_t(a)] = p(a) + d;

    // Each inner key sets the second control of the segment before it and the first control of the
    // segment after it. That leaves just the first control at a and the second control before l,
    // which are set outside this loop.
    for (int32_t k = a + 1; k < l; ++k) {
        const SPLINE_KNOT& knot = m_knots[size_t(k)];
        tcb_controls(p(k - 1), p(k), p(k + 1), knot.tension, knot.continuity, knot.bias, t(k) - t(k - 1),
                     t(k + 1) - t(k), &m_controls[2 * size_t(k - 1) + 1], &m_controls[2 * size_t(k)]);
    }

    // Out of the run: towards the segment after its last key.
    double e = 0.0;
    if (l + 1 < n) {
        const uint8_t next_type = m_types[size_t(l + 1)];
        if (next_type != spline_moveto && next_type != spline_mspline)
            e = (p(l + 1) - p(l)) / (next_type == spline_lineto ? 3.0 : 1.0);
    }
    m_controls[2 * size_t(l - 1) + 1] = p(l) - e;

    // A run that comes back to its anchor's value wraps round: its last key continues
    // into the first segment.
    if (p(a) == p(l)) {
        // Here the last key's own parameters apply, with p(l - 1) and p(a + 1) as neighbours. Both
        // end controls computed above are overwritten, so this has to come after them. The values
        // are compared exactly.
        const SPLINE_KNOT& knot = m_knots[size_t(l)];
        tcb_controls(p(l - 1), p(l), p(a + 1), knot.tension, knot.continuity, knot.bias, t(l) - t(l - 1),
                     t(a + 1) - t(a), &m_controls[2 * size_t(l - 1) + 1], &m_controls[2 * size_t(a)]);
    }
    MarkFitted(a, l);
}

void SPLINE::FitTcbRunQuat(int32_t a, int32_t l)
{
    const auto q = [&](int32_t i) -> const QUAT& { return m_quats[size_t(i)]; };
    const auto t = [&](int32_t i) { return m_working[size_t(i)]; };
    const int32_t n = KeyCount();

    const uint8_t anchor_type = m_types[size_t(a)];
    QUAT first = q(a);
    // The point two thirds along the line lies one third before q(a), and carrying it through q(a)
    // gives one third beyond. This is the quaternion form of adding a third of the difference in
    // FitTcbRunNumeric.
    if (a > 0 && anchor_type == spline_lineto)
        first = quat_double(interpolate_frames(q(a - 1), q(a), 2.0 / 3.0), q(a));
    else if (a > 0 && anchor_type != spline_moveto && anchor_type != spline_mspline)
        first = quat_double(q(a - 1), q(a));
    m_quat_controls[2 * size_t(a)] = first;

    for (int32_t k = a + 1; k < l; ++k) {
        const SPLINE_KNOT& knot = m_knots[size_t(k)];
        tcb_controls_quat(q(k - 1), q(k), q(k + 1), knot.tension, knot.continuity, knot.bias, t(k) - t(k - 1),
                          t(k + 1) - t(k), &m_quat_controls[2 * size_t(k - 1) + 1], &m_quat_controls[2 * size_t(k)]);
    }

    QUAT last = q(l);
    if (l + 1 < n) {
        // The mirror image of the start: a point one third into the following line, or the first
        // control of a following Bezier, is carried back through q(l). After any other type the
        // control stays on the last key.
        const uint8_t next_type = m_types[size_t(l + 1)];
        if (next_type == spline_lineto)
            last = quat_double(interpolate_frames(q(l), q(l + 1), 1.0 / 3.0), q(l));
        else if (next_type == spline_bezier)
            last = quat_double(q(l + 1), q(l));
    }
    m_quat_controls[2 * size_t(l - 1) + 1] = last;

    if (q(a) == q(l)) {
        const SPLINE_KNOT& knot = m_knots[size_t(l)];
        tcb_controls_quat(q(l - 1), q(l), q(a + 1), knot.tension, knot.continuity, knot.bias, t(l) - t(l - 1),
                          t(a + 1) - t(a), &m_quat_controls[2 * size_t(l - 1) + 1], &m_quat_controls[2 * size_t(a)]);
    }
    MarkFitted(a, l);
}

// Gives the first (which = 0) or second control of the segment that starts at key i. Without
// prepared controls both fall back to the key's own value, and an index past the keys gives 0.
double SPLINE::Control(int32_t i, int which) const
{
    const size_t at = 2 * size_t(i) + (which ? 1 : 0);
    if (at < m_controls.size())
        return m_controls[at];
    return size_t(i) < m_numbers.size() ? m_numbers[size_t(i)] : 0.0;
}

QUAT SPLINE::QuatControl(int32_t i, int which) const
{
    const size_t at = 2 * size_t(i) + (which ? 1 : 0);
    if (at < m_quat_controls.size())
        return m_quat_controls[at];
    return size_t(i) < m_quats.size() ? m_quats[size_t(i)] : QUAT();
}

const SPLINE* SPLINE::ParameterSpline(int32_t i) const
{
    return size_t(i) < m_param_splines.size() ? m_param_splines[size_t(i)].get() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Evaluation

void SPLINE::NoKeysError() const
{
    // Archives keep no keys; such a spline has nothing to give.
    k_error("The spline has no keys");
}

double SPLINE::EvaluateNumber(double t, int32_t* segment_hint) const
{
    // Numeric splines keep one number per key (AddKey and SetKeyValue see to it).
    const size_t n = m_numbers.size();
    // Everything below reads times[0] and times[n - 1], so an empty spline must not get past this
    // point.
    if (n == 0)
        NoKeysError();
    const double* times = m_working.data();
    const double* v = m_numbers.data();
    if (!(t >= times[0]))
        return v[0];   // before the first key (and NaN, which has no place)
    if (t >= times[n - 1])
        return v[n - 1];
    // k: the first key later than t. Playback asks for times in order, mostly within the
    // segment found last.
    size_t k = segment_hint ? size_t(*segment_hint) : 0;
    // A hint of 0 means none, since no segment ends at key 0. Any other hint is tested against t
    // before use, so one left from an earlier time or a longer spline merely costs a search.
    if (k == 0 || k >= n || !(times[k - 1] <= t && t < times[k])) {
        // upper_bound passes over keys that share a time, so times[k] > t >= times[k - 1] and none
        // of the divisions by times[k] - t0 below can be by zero. With times 0, 1, 1, 2 and t = 1,
        // k is 3 and the result is the value of the second key at time 1.
        k = size_t(std::upper_bound(times, times + n, t) - times);
        if (segment_hint)
            *segment_hint = int32_t(k);
    }
    const double t0 = times[k - 1];
    switch (m_types.data()[k]) {
    // A moveto segment holds the previous value until the time of its own key is reached.
    case spline_moveto: return v[k - 1];
    case spline_lineto: return v[k - 1] + (t - t0) * (v[k] - v[k - 1]) / (times[k] - t0);
    case spline_bezier: {
        // Here k is the first of the three keys of a group, which share one time, so the curve
        // runs from k - 1 to k + 2 with the two keys between as controls.
        if (k + 2 >= n)
            k_error("Unexpected spline code!!");
        const double u = (t - t0) / (times[k + 2] - t0);
        return bezier_value(v[k - 1], v[k], v[k + 1], v[k + 2], u);
    }
    case spline_mspline:
    case spline_tcb: {
        if (k < m_fitted.size() && m_fitted[k]) {
            const double u = (t - t0) / (times[k] - t0);
            return bezier_value(v[k - 1], m_controls[2 * (k - 1)], m_controls[2 * (k - 1) + 1], v[k], u);
        }
        return v[k - 1] + (t - t0) * (v[k] - v[k - 1]) / (times[k] - t0);
    }
    default: k_error("Unexpected spline code!!");
    }
}

QUAT SPLINE::EvaluateQuat(double t) const
{
    const size_t n = m_working.size();
    const double* times = m_working.data();
    // m_quats matches the keys in number just for a quaternion spline, so this test also turns
    // away the other kinds.
    if (n == 0 || m_quats.size() != n)
        NoKeysError();
    const auto& q = m_quats;
    if (!(t >= times[0]))
        return q[0];
    if (t >= times[n - 1])
        return q[n - 1];
    const size_t k = size_t(std::upper_bound(times, times + n, t) - times);
    const double t0 = times[k - 1];
    switch (m_types[k]) {
    case spline_moveto: return q[k - 1];
    case spline_lineto: return interpolate_frames(q[k - 1], q[k], (t - t0) / (times[k] - t0));
    case spline_bezier: {
        // The group's end key has to exist before its time and value are read.
        if (k + 2 >= n)
            k_error("invalid Bezier order for quaternions");
        const double u = (t - t0) / (times[k + 2] - t0);
        return bezier_quat(q[k - 1], q[k], q[k + 1], q[k + 2], u);
    }
    case spline_tcb: {
        const double u = (t - t0) / (times[k] - t0);
        if (k < m_fitted.size() && m_fitted[k])
            return bezier_quat(q[k - 1], m_quat_controls[2 * (k - 1)], m_quat_controls[2 * (k - 1) + 1], q[k], u);
        return interpolate_frames(q[k - 1], q[k], u);
    }
    case spline_mspline: k_error("MSPLINE not implemented for quaternions");
    default: k_error("Unexpected spline code!!");
    }
}

const KVAL& SPLINE::CurrentValue() const
{
    // Numeric evaluation stores a plain double and leaves the cell alone until someone asks for
    // it. Code that needs the current value therefore has to come through here, because m_current
    // may lag behind m_current_number.
    if (m_current_stale) {
        k_set_real(m_current_number, m_current);
        m_current_stale = false;
    }
    return m_current;
}

// Evaluates at m_current_time, which the caller sets beforehand, and leaves the result in the
// current value instead of returning it.
void SPLINE::EvaluateOther()
{
    if (m_knots.empty())
        NoKeysError();
    switch (m_kind) {
    case numeric:
        m_current_number = EvaluateNumber(m_current_time);
        m_current_stale = true;
        break;
    case quaternion: StoreCurrentQuat(EvaluateQuat(m_current_time)); break;
    case object: EvaluateObject(); break;
    }
}

// ---------------------------------------------------------------------------------------
// Geometric times

void SPLINE::SetGeometricTimes()
{
    const int32_t n = KeyCount();
    if (n == 0)
        return;
    const KOBJ* first = m_kind == object ? k_object_or_null(m_knots.front().value) : nullptr;
    const bool points = first && first->IsKindOf(SERIAL_CLASS_OF(PT));
    const bool transforms = first && first->IsKindOf(SERIAL_CLASS_OF(TFORM));
    if (!points && !transforms)
        k_error("Scaling based on distance applies to PT or TFORM splines");

    // The distances are gathered separately and moved into m_working at the end, so an error at a
    // later key leaves the working times untouched. Points (0,0,0), (3,4,0), (3,4,12) give 0, 5,
    // 17.
    std::vector<double> distances(size_t(n), 0.0);
    DPOINT3 previous;
    for (int32_t i = 0; i < n; ++i) {
        const KOBJ* object = k_object_or_null(m_knots[size_t(i)].value);
        DPOINT3 position;
        if (points) {
            const auto* pt = dynamic_cast<const PT*>(object);
            if (!pt)
                k_error("Euclidean spline requires PTs");
            position = pt->point;
        } else {
            const auto* xform = dynamic_cast<const TFORM*>(object);
            if (!xform)
                k_error("spl_euclid_xform: spline requires XFORMs");
            const XFORM_PARAMS& v = xform->Values();
            position = DPOINT3(v.ox, v.oy, v.oz);
        }
        if (i > 0) {
            // A step to a new place (a moveto key) is no distance travelled along a path.
            const bool jump = transforms && m_types[size_t(i)] == spline_moveto;
            distances[size_t(i)] = distances[size_t(i - 1)] + (jump ? 0.0 : position.Distance(previous));
        }
        previous = position;
    }
    // A path that goes nowhere keeps its times; so does one too long for a double.
    const double total = distances.back();
    if (total == 0.0 || !std::isfinite(total))
        return;
    m_working = std::move(distances);
    // Distances differ along a Bezier group, but evaluation expects its three keys at one time, so
    // both controls take the time of the end key. For 0, 2, 5, 9 with a group at keys 1 to 3 the
    // result is 0, 9, 9, 9.
    for (int32_t i = 0; i < n; ++i) {
        if (m_types[size_t(i)] == spline_bezier && i + 2 < n) {
            m_working[size_t(i)] = m_working[size_t(i + 2)];
            m_working[size_t(i + 1)] = m_working[size_t(i + 2)];
        }
    }
}

// ---------------------------------------------------------------------------------------
// Command text

std::vector<KVAL> SPLINE::GetActionList() const
{
    // Writes the list that BuildSplineFromValues would read back, following the same running state
    // and adding a word just where a key departs from it. Times come from m_working, so a rescaled
    // spline is written with its rescaled times.
    std::vector<KVAL> list;
    uint8_t in_force = spline_mspline;
    double expected = m_current_time;
    double tension = m_current_tension;
    double continuity = m_current_continuity;
    double bias = m_current_bias;
    const auto word = [&](const char16_t* text) {
        KVAL cell;
        k_set_string(QString::fromUtf16(text), cell);
        list.push_back(std::move(cell));
    };
    const auto number = [&](double value) {
        KVAL cell;
        k_set_real(value, cell);
        list.push_back(std::move(cell));
    };
    for (int32_t i = 0; i < KeyCount(); ++i) {
        const SPLINE_KNOT& knot = m_knots[size_t(i)];
        const uint8_t type = m_types[size_t(i)];
        // The type of key 0 is not written, because the builder makes the first key a moveto in
        // any case. After a Bezier key the type in force is spline_bezier_key, so the two further
        // keys need no word and a following group gets its own "bezier". spline_bezier_key has no
        // entry in spline_words and must not be looked up there.
        if (i > 0 && type != in_force) {
            if (type != spline_bezier_key)
                word(find_choice_by_value(spline_words, type)->keyword);
            in_force = type == spline_bezier ? uint8_t(spline_bezier_key) : type;
        }
        const double working = m_working[size_t(i)];
        // The builder gives the further keys of a group the time of the key before, so no "time"
        // word is needed for them.
        if (type == spline_bezier_key) {
            expected = working;
        } else if (working != expected) {
            word(u"time");
            number(working);
            expected = working;
        }
        if (knot.tension != tension) {
            word(u"tension");
            number(knot.tension);
            tension = knot.tension;
        }
        if (knot.continuity != continuity) {
            word(u"continuity");
            number(knot.continuity);
            continuity = knot.continuity;
        }
        if (knot.bias != bias) {
            word(u"bias");
            number(knot.bias);
            bias = knot.bias;
        }
        KVAL value;
        k_copy(&knot.value, value);
        value.param = 0;
        value.marks = 0;
        list.push_back(std::move(value));
        // The step must equal the increment that GetAction passes. Keys at 0, 1 and 5, starting
        // from 0, get a single "time 5" before the third value.
        expected += 1.0;
    }
    return list;
}

ACTION* SPLINE::GetAction() const
{
    std::vector<K_ARG> items;
    for (const KVAL& value : GetActionList())
        items.push_back(K_ARG::Cell(value));
    // The order is that of cmd_spline's parameters. The time, tension, continuity and bias given
    // here are the same members GetActionList started from; any other values would shift the keys
    // that carry no word of their own.
    const K_ARGS args = {K_ARG::List(std::move(items)),
                         K_ARG(m_current_time),
                         K_ARG(1.0),
                         K_ARG(m_current_tension),
                         K_ARG(m_current_continuity),
                         K_ARG(m_current_bias),
                         K_ARG(int32_t(m_dynamic))};
    return make_routine_action(cmd_spline, args);
}

void register_spline_classes()
{
    register_class_SPLINE();
}
