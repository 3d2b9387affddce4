// TFORM: the transform object of the system (an "XFORM" in the command language): origin,
// scales, rotations, translation and skews, with the 4x4 matrix they make. Display nodes
// hold one by counted reference, fonts embed one, splines interpolate them. Its world
// coordinates (origin and translation) follow a change of resolution. The system works in
// the plane of the screen: values that would leave it are zeroed by the plane check.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "core/rescalable.h"

#include <cstdint>

class TFORM : public KOBJ, public RESCALABLE {
    DECLARE_KCLASS(TFORM)

public:
    // A coordinate equal to this is not given: the Set operations leave it alone.
    static constexpr double unset = 123987654332465.84;

    // Identity: origin, rotations, translation and skews 0, scales 1, local 0.
    TFORM();
    // Each axis scale is stored as s times its own. The plane check runs on the values,
    // then the matrix is built.
    TFORM(double ox, double oy, double oz, double s, double sx, double sy, double sz, double rx, double ry,
          double rz, double tx, double ty, double tz, double kxy, double kxz, double kyx, double kyz,
          double kzx, double kzy, uint8_t local);
    // Every value, the matrix and both flags; the copy joins the rescaling ring itself.
    TFORM(const TFORM& other);
    ~TFORM() override;

    const XFORM_PARAMS& Values() const { return m_values; }
    const DMATRIX& Matrix() const { return m_matrix; }
    // The "Origin rel to stills center" flag: stored, copied, compared and expressed only.
    uint8_t Local() const { return m_local; }
    void SetLocal(uint8_t local) { m_local = local; }
    // 1 once the plane check has run on this object.
    uint8_t Planar() const { return m_planar; }

    // Changes. A coordinate equal to `unset` is skipped; relative adds (scales: multiply).
    // Each ends in Update.
    void SetOrigin(double x, double y, double z, bool relative);
    void SetTranslation(double x, double y, double z, bool relative);
    // s multiplies all three scales (from 1.0, or from the current scales when relative),
    // then each given axis value replaces or multiplies its own; below 0 becomes 0.
    void SetScale(double s, double sx, double sy, double sz, bool relative);
    // Relative angles are composed with the current rotation (y, then x, then z).
    void SetRotation(double rx, double ry, double rz, bool relative);
    void SetSkew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, bool relative);
    // Names the display-node code uses for the same operations.
    void Translate(double x, double y, double z, bool relative) { SetTranslation(x, y, z, relative); }
    void Scale(double s, double sx, double sy, double sz, bool relative) { SetScale(s, sx, sy, sz, relative); }
    void Rotate(double rx, double ry, double rz, bool relative) { SetRotation(rx, ry, rz, relative); }

    // Adds an angle (degrees) about an axis (0 x, 1 y, 2 z) to the rotation; when other
    // angles are already set the rotations are composed and the angles recovered.
    void AddRotation(int axis, double delta);
    // Snaps the values to their defaults, stamps the object and rebuilds the matrix.
    void Update();
    // Each value within the epsilon of its default becomes exactly the default.
    void SnapToDefaults();
    // Zeroes the values that leave the plane of the screen and names the last one on the
    // status line; sets the planar flag. Does not rebuild the matrix.
    void CheckTwoDimensional();

    // The rescaling interface: origin and translation times the factor.
    void Rescale(double factor) override;

    void Serialize(ARCHIVE& archive) override;
    KNODE* GetAction() const override;
    // After `edit` made the edited transform from this one's action: when this one is
    // planar, the edited one goes through the plane check.
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override;
    RESCALABLE* GetRescalable() override { return this; }
    bool IsSharable(SERIAL_OBJECT*) const override { return true; }
    // Same matrix, values and flags, compared exactly.
    bool IsEquivalent(const KOBJ* other) const override;

    // The arguments of the `xform` call that re-creates this transform, in parameter
    // order (ox, oy, oz, s, sx, sy, sz, rx, ry, rz, tx, ty, tz, kxy, kxz, kyx, kyz, kzx,
    // kzy). Unless the full form is asked for, equal scales are expressed as s with unit
    // axis scales.
    struct ACTION_VALUES {
        double values[19];
        int32_t local;
    };
    ACTION_VALUES GetActionValues(bool full_form) const;

private:
    void RebuildMatrix() { m_matrix = m_values.ToMatrix(); }

    XFORM_PARAMS m_values;
    DMATRIX m_matrix;
    uint8_t m_local = 0;
    uint8_t m_planar = 0;
};

// The command `xform`: a new transform on the thread's temporary list.
TFORM* cmd_xform(double ox, double oy, double oz, double s, double sx, double sy, double sz, double rx, double ry,
                 double rz, double tx, double ty, double tz, double kxy, double kxz, double kyx, double kyz,
                 double kzx, double kzy, int32_t local);
// The system variable "identity" ("The identity XFORM"): a new identity on each read.
TFORM* sysvar_identity();
// The one shared identity of the run, for nodes without a transform of their own. Never
// modify it: holders copy on write.
TFORM* get_identity_tform();

// What the transform needs of the command language, filled in by it. Unset hooks: no
// action (GetAction gives null) and the short form.
struct TFORM_HOOKS {
    // Builds, without running it, the `xform` call with these arguments.
    KNODE* (*make_xform_action)(const TFORM::ACTION_VALUES& values) = nullptr;
    // True when the current command frame asks for the full form of objects (flag 0x08).
    bool (*frame_is_full_form)() = nullptr;
};
void set_tform_hooks(const TFORM_HOOKS& hooks);
const TFORM_HOOKS& tform_hooks();
