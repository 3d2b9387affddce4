/*
 * Keeps a transform as eighteen editable values plus the 4x4 matrix computed from them, and holds
 * the two in step. The Set operations write the values and end in Update, which snaps
 * near-defaults, stamps the object and rebuilds the matrix. Construction runs the plane check
 * instead of the snapping. Loading takes both values and matrix from the archive. The hooks,
 * shared by all transforms, must be filled in before a transform can be expressed as a command.
 */
#include "geometry/tform.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "platform/archive.h"
#include "geometry/geometry_registrations.h"

#include <cmath>

IMPLEMENT_KCLASS(TFORM, KOBJ, 1, "xfrm")

namespace
{
// Both pointers are null until set_tform_hooks runs, so users test each one before calling it.
TFORM_HOOKS g_hooks;

// "Virtually zero": the program-wide epsilon (1e-16 unless "epsilon" was set).
bool is_zero(double value)
{
    return std::fabs(value) <= get_epsilon();
}

// The status line of later work: the thread's message text, shown where a status line
// has been hooked in.
void show_status_text(const QString& text)
{
    set_message_text(text);
    if (error_ui_hooks().status_text)
        error_ui_hooks().status_text(current_message_text());
}

// The sentinel is matched exactly and tested before any arithmetic; otherwise a relative call
// would add its huge value to the field. With field 5 and value 3, relative gives 8 and absolute
// gives 3.
void set_or_add(double& field, double value, bool relative)
{
    if (value == TFORM::unset)
        return;
    field = relative ? field + value : value;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

TFORM::TFORM() : TFORM(0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0)
{
}

TFORM::TFORM(double ox, double oy, double oz, double s, double sx, double sy, double sz, double rx, double ry,
             double rz, double tx, double ty, double tz, double kxy, double kxz, double kyx, double kyz,
             double kzx, double kzy, uint8_t local)
    : KOBJ(&kclass_TFORM), m_local(local)
{
    m_values.ox = ox;
    m_values.oy = oy;
    m_values.oz = oz;
    // The common scale is folded into the axes and not kept: s = 2 with sx = 3 stores 6.
    // GetActionValues relies on this product when it moves a uniform scale back into s.
    m_values.sx = s * sx;
    m_values.sy = s * sy;
    m_values.sz = s * sz;
    m_values.rx = rx;
    m_values.ry = ry;
    m_values.rz = rz;
    m_values.tx = tx;
    m_values.ty = ty;
    m_values.tz = tz;
    m_values.kxy = kxy;
    m_values.kxz = kxz;
    m_values.kyx = kyx;
    m_values.kyz = kyz;
    m_values.kzx = kzx;
    m_values.kzy = kzy;
    // The check must come before the matrix is built, because it zeroes values without touching
    // the matrix.
    CheckTwoDimensional();
    RebuildMatrix();
}

// The matrix is copied as it stands, not recomputed, and the plane check is not repeated, so the
// copy matches its source in all that IsEquivalent compares.
TFORM::TFORM(const TFORM& other)
    : KOBJ(other), RESCALABLE(other), m_values(other.m_values), m_matrix(other.m_matrix), m_local(other.m_local),
      m_planar(other.m_planar)
{
}

TFORM::~TFORM() = default;

KOBJ* TFORM::Clone() const
{
    return new TFORM(*this);
}

// ---------------------------------------------------------------------------------------
// Changes

void TFORM::SetOrigin(double x, double y, double z, bool relative)
{
    set_or_add(m_values.ox, x, relative);
    set_or_add(m_values.oy, y, relative);
    set_or_add(m_values.oz, z, relative);
    Update();
}

void TFORM::SetTranslation(double x, double y, double z, bool relative)
{
    set_or_add(m_values.tx, x, relative);
    set_or_add(m_values.ty, y, relative);
    set_or_add(m_values.tz, z, relative);
    Update();
}

void TFORM::SetScale(double s, double sx, double sy, double sz, bool relative)
{
    double* scales[3] = {&m_values.sx, &m_values.sy, &m_values.sz};
    const double axis[3] = {sx, sy, sz};
    // The common factor goes first so that a given axis value has the last word. From scales of 1,
    // s = 2 and sx = 3 give sx = 3 when absolute and 6 when relative; with sy and sz unset, those
    // become 2 either way.
    if (s != unset) {
        for (double* scale : scales)
            *scale = s * (relative ? *scale : 1.0);
    }
    for (int i = 0; i < 3; ++i) {
        if (axis[i] != unset)
            *scales[i] = relative ? *scales[i] * axis[i] : axis[i];
    }
    // Runs over all three scales, including those this call left alone.
    for (double* scale : scales) {
        if (*scale < 0.0)
            *scale = 0.0;
    }
    Update();
}

void TFORM::SetRotation(double rx, double ry, double rz, bool relative)
{
    // The order matters to the result. Starting from no rotation, relative angles (10, 20, 30)
    // first set ry to 20; rx then finds a yaw present and is composed through matrices, and so is
    // rz.
    if (relative) {
        // Yaw first, then pitch, then roll: the order the rotation applies them in.
        if (ry != unset)
            AddRotation(1, ry);
        if (rx != unset)
            AddRotation(0, rx);
        if (rz != unset)
            AddRotation(2, rz);
    } else {
        set_or_add(m_values.rx, rx, false);
        set_or_add(m_values.ry, ry, false);
        set_or_add(m_values.rz, rz, false);
    }
    Update();
}

void TFORM::SetSkew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, bool relative)
{
    set_or_add(m_values.kxy, kxy, relative);
    set_or_add(m_values.kxz, kxz, relative);
    set_or_add(m_values.kyx, kyx, relative);
    set_or_add(m_values.kyz, kyz, relative);
    set_or_add(m_values.kzx, kzx, relative);
    set_or_add(m_values.kzy, kzy, relative);
    Update();
}

// Changes only the angles. A direct caller must call Update afterwards, as SetRotation does once
// for all three, or the matrix keeps the old rotation.
void TFORM::AddRotation(int axis, double delta)
{
    XFORM_PARAMS& v = m_values;
    // Yaw applies first, so it simply adds; pitch adds while there is no yaw, roll while
    // there is neither. Anything else must be composed as matrices.
    if (axis == 1) {
        v.ry += delta;
        return;
    }
    if (axis == 0 && is_zero(v.ry)) {
        v.rx += delta;
        return;
    }
    if (axis == 2 && is_zero(v.rx) && is_zero(v.ry)) {
        v.rz += delta;
        return;
    }
    // Any axis other than 0, 1 or 2 is ignored.
    if (axis != 0 && axis != 2)
        return;
    // The angles are passed as z, x, y here and come back from GetRotationAngles in that same
    // order.
    const DMATRIX current(DMATRIX::rotation, v.rz, v.rx, v.ry);
    const DMATRIX turn = axis == 0 ? DMATRIX(DMATRIX::rotation, 0.0, delta, 0.0)
                                   : DMATRIX(DMATRIX::rotation, delta, 0.0, 0.0);
    const DMATRIX composed = turn.Product(current);   // the new turn applies first
    // All three angles are replaced, so adding pitch to a yawed transform may alter its roll and
    // yaw as well.
    composed.GetRotationAngles(&v.rz, &v.rx, &v.ry);
}

void TFORM::Update()
{
    SnapToDefaults();
    Touch();
    RebuildMatrix();
}

// Removes rounding residue: with an epsilon of 1e-16, an origin of 1e-17 becomes exactly 0. This
// matters because IsEquivalent compares without tolerance.
void TFORM::SnapToDefaults()
{
    for (int i = 0; i < XFORM_PARAMS::count; ++i) {
        double& value = m_values.At(i);
        const double fallback = XFORM_PARAMS::Default(i);
        if (is_zero(value - fallback))
            value = fallback;
    }
}

void TFORM::CheckTwoDimensional()
{
    // Set even when nothing has to be zeroed: the flag records that the check ran, not that it
    // found something.
    m_planar = 1;
    struct OUT_OF_PLANE {
        double XFORM_PARAMS::* field;
        const char* name;
    };
    // In this order; the last one zeroed is the one named.
    static constexpr OUT_OF_PLANE rows[] = {
        {&XFORM_PARAMS::oz, "Z origin"},   {&XFORM_PARAMS::tz, "Z translate"}, {&XFORM_PARAMS::rx, "X rotate"},
        {&XFORM_PARAMS::ry, "Y rotate"},   {&XFORM_PARAMS::kxz, "Z skewing"},  {&XFORM_PARAMS::kyz, "Z skewing"},
        {&XFORM_PARAMS::kzx, "Z skewing"}, {&XFORM_PARAMS::kzy, "Z skewing"},
    };
    // With rx = 10 and kzy = 0.5, both are zeroed and the message names only "Z skewing".
    const char* complaint = nullptr;
    for (const OUT_OF_PLANE& row : rows) {
        double& value = m_values.*row.field;
        if (!is_zero(value)) {
            value = 0.0;
            complaint = row.name;
        }
    }
    if (complaint)
        show_status_text(QString("Only two-dimensional XFORMs permitted -- no %1!").arg(QString::fromLatin1(complaint)));
}

// Only the lengths are multiplied; scales, angles and skews do not depend on resolution. A factor
// of 2 moves an origin of 100 to 200 and leaves a scale of 1 alone.
void TFORM::Rescale(double factor)
{
    Touch();
    m_values.ox *= factor;
    m_values.oy *= factor;
    m_values.oz *= factor;
    m_values.tx *= factor;
    m_values.ty *= factor;
    m_values.tz *= factor;
    RebuildMatrix();
}

// ---------------------------------------------------------------------------------------
// Object operations

void TFORM::Serialize(ARCHIVE& archive)
{
    // Reading and writing share this order, which is the archive layout: schema, values, matrix,
    // then the two flag bytes.
    serialize_schema(archive, this, 1);
    m_values.Serialize(archive, this);
    m_matrix.Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteU8(m_local);
        archive.WriteU8(m_planar);
        return;
    }
    // Read as stored: the plane check does not run on load.
    m_local = archive.ReadU8();
    m_planar = archive.ReadU8();
    // Comes last, once the values, matrix and flags are all in place.
    RescaleOnLoad(archive);
}

TFORM::ACTION_VALUES TFORM::GetActionValues(bool full_form) const
{
    const XFORM_PARAMS& v = m_values;
    ACTION_VALUES out{};
    double s = 1.0;
    double sx = v.sx;
    double sy = v.sy;
    double sz = v.sz;
    // Scales of 2, 2, 2 become s = 2 with unit axes; 2, 2, 3 stay on the axes with s = 1. Either
    // form multiplies back to the same scales in the constructor.
    if (!full_form && is_zero(sx - sy) && is_zero(sx - sz)) {
        s = sx;
        sx = sy = sz = 1.0;
    }
    // The order must match the parameters of `xform`, since the values are handed over by
    // position.
    const double values[19] = {v.ox, v.oy, v.oz, s, sx, sy, sz, v.rx, v.ry, v.rz,
                               v.tx, v.ty, v.tz, v.kxy, v.kxz, v.kyx, v.kyz, v.kzx, v.kzy};
    for (int i = 0; i < 19; ++i)
        out.values[i] = values[i];
    out.local = m_local;
    return out;
}

KNODE* TFORM::GetAction() const
{
    if (!g_hooks.make_xform_action)
        return nullptr;
    const bool full_form = g_hooks.frame_is_full_form && g_hooks.frame_is_full_form();
    return g_hooks.make_xform_action(GetActionValues(full_form));
}

void TFORM::EditDone(KOBJ* edited)
{
    // The class test guards the cast below; null or an object of another class is left untouched.
    if (!m_planar || !edited || !edited->IsKindOf(StaticSerialClass()))
        return;
    static_cast<TFORM*>(edited)->CheckTwoDimensional();
}

bool TFORM::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    if (!other || !other->IsKindOf(StaticSerialClass()))
        return false;
    const auto* o = static_cast<const TFORM*>(other);
    // The matrix is compared as well as the values, because Serialize reads it separately instead
    // of deriving it.
    for (int i = 0; i < 16; ++i) {
        if (m_matrix.m[i] != o->m_matrix.m[i])
            return false;
    }
    return m_values == o->m_values && m_local == o->m_local && m_planar == o->m_planar;
}

// ---------------------------------------------------------------------------------------
// Commands and shared objects

TFORM* cmd_xform(double ox, double oy, double oz, double s, double sx, double sy, double sz, double rx, double ry,
                 double rz, double tx, double ty, double tz, double kxy, double kxz, double kyx, double kyz,
                 double kzx, double kzy, int32_t local)
{
    // A new K object starts on the thread's temporary list, which the command's result
    // takes it from.
    return new TFORM(ox, oy, oz, s, sx, sy, sz, rx, ry, rz, tx, ty, tz, kxy, kxz, kyx, kyz, kzx, kzy,
                     static_cast<uint8_t>(local));
}

TFORM* sysvar_identity()
{
    // A fresh object each time, so changing the result cannot reach the shared identity.
    return new TFORM;
}

TFORM* get_identity_tform()
{
    // Kept for the whole run; its reference keeps it off every temporary list.
    static KPTR<TFORM> identity(new TFORM);
    // The static pointer keeps its reference; the caller gets a plain pointer and no ownership.
    return identity.get();
}

void set_tform_hooks(const TFORM_HOOKS& hooks)
{
    // Replaces both hooks together, so one left null in the argument is switched off.
    g_hooks = hooks;
}

const TFORM_HOOKS& tform_hooks()
{
    return g_hooks;
}

void register_tform_classes()
{
    register_class_TFORM();
}
