// The geometric edit operations of display nodes: origin, translation, move, scale (free
// or pinned), position, width, height, size (free or pinned), rotation and skew. Each
// works on the node's own copies of its box and transform (the box in local world units,
// the transform mapping it into the parent); the origin is the pivot of scale, skew and
// rotation. Letters and fields override some of them.
#include "model/dnode.h"
#include "core/rescalable.h"

#include "core/world_coords.h"
#include "geometry/tform.h"

#include <cmath>

namespace
{
bool all_equal(double value, double a, double b, double c)
{
    return a == value && b == value && c == value;
}

// The world height of the current raster, the yardstick of the size limits.
double world_yardstick()
{
    const double height = world_height();
    return height > 0.0 && std::isfinite(height) ? height : 1.0;
}

// Runs a change and then hands put_back how far the pinned corner of the box (as the
// transform maps it) moved, so that the caller can move it back: the pinned forms of scale,
// resize and skew keep that corner where it was. Nothing is put back without a corner (pin
// outside 0..3).
template <class CORNERS, class CHANGE, class PUT_BACK>
void keep_pinned_corner(int pin, CORNERS corners, CHANGE change, PUT_BACK put_back)
{
    const DQUAD before = corners();
    change();
    if (pin < DNODE::pin_sw || pin > DNODE::pin_nw)
        return;
    const DQUAD after = corners();
    put_back(before.p[pin].x - after.p[pin].x, before.p[pin].y - after.p[pin].y);
}

double clamp_to_world(double size)
{
    const double h = world_yardstick();
    if (!(size > 0.002 * h))   // also NaN
        return 0.002 * h;
    if (size >= 2.0 * h)
        return 2.0 * h;
    return size;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Transform operations

void DNODE::SetOrigin(double x, double y, double z, int relative)
{
    if (relative == 1 && all_equal(0.0, x, y, z))
        return;
    RecordUndo();
    OwnTform()->SetOrigin(x, y, z, relative != 0);
    MarkChanged();
}

void DNODE::Translate(double x, double y, double z, int relative)
{
    if (relative == 1 && all_equal(0.0, x, y, z))
        return;
    RecordUndo();
    OwnTform()->Translate(x, y, z, relative != 0);
    MarkChanged();
}

void DNODE::Move(double x, double y, double z, int relative)
{
    if (relative == 1 && all_equal(0.0, x, y, z))
        return;
    RecordUndo();
    // The object and its pivot move together.
    TFORM* xform = OwnTform();
    xform->Translate(x, y, z, relative != 0);
    xform->SetOrigin(x, y, z, relative != 0);
    MarkChanged();
}

void DNODE::Scale(double s, double sx, double sy, double sz, int relative)
{
    if (relative == 1 && s == 1.0 && all_equal(1.0, sx, sy, sz))
        return;
    RecordUndo();
    OwnTform()->Scale(s, sx, sy, sz, relative != 0);
    MarkChanged();
}

void DNODE::Rotate(double rx, double ry, double rz, int relative)
{
    RecordUndo();
    OwnTform()->Rotate(rx, ry, rz, relative != 0);
    MarkChanged();
}

void DNODE::SetSkew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, int relative)
{
    RecordUndo();
    OwnTform()->SetSkew(kxy, kxz, kyx, kyz, kzx, kzy, relative != 0);
    MarkChanged();
}

// ---------------------------------------------------------------------------------------
// Pinned scaling

void DNODE::ScaleWithPin(int pin, double s, double sx, double sy, double sz, int relative)
{
    if (relative == 1 && s == 1.0 && all_equal(1.0, sx, sy, sz))
        return;
    RecordUndo();
    OwnParts();
    keep_pinned_corner(
        pin, [this] { return MappedCorners(); }, [&] { Scale(s, sx, sy, sz, relative); },
        [this](double dx, double dy) { Move(dx, dy, 0.0, 1); });
    MarkChanged();
}

void DNODE::ScalePinSW(double s, double sx, double sy, double sz, int relative)
{
    ScaleWithPin(pin_sw, s, sx, sy, sz, relative);
}

void DNODE::ScalePinSE(double s, double sx, double sy, double sz, int relative)
{
    ScaleWithPin(pin_se, s, sx, sy, sz, relative);
}

void DNODE::ScalePinNW(double s, double sx, double sy, double sz, int relative)
{
    ScaleWithPin(pin_nw, s, sx, sy, sz, relative);
}

void DNODE::ScalePinNE(double s, double sx, double sy, double sz, int relative)
{
    ScaleWithPin(pin_ne, s, sx, sy, sz, relative);
}

// ---------------------------------------------------------------------------------------
// Box operations

void DNODE::Position(double x, double y, double z, int relative)
{
    RecordUndo();
    OwnParts();
    DRECT box = GetBox();
    // Absolute: (x, y) is the new top-left corner, so the offset is measured from there.
    if (relative == 0) {
        x -= box.left;
        y -= box.top;
    }
    box.Offset(x, y);
    SetBoxRect(box);
    SetOrigin(x, y, z, relative);
    Touch();
    MarkChanged();
}

void DNODE::SetWidth(double width)
{
    RecordUndo();
    OwnParts();
    DRECT box = GetBox();
    const double w0 = box.Width();
    width = clamp_to_world(width);
    const double origin_x = m_xform->Values().ox;
    box.right = box.left + width;
    SetBoxRect(box);
    // The origin keeps its place relative to the box; a box without width puts it on the
    // left edge (there is no place to keep).
    double x = box.left;
    if (w0 != 0.0 && std::isfinite(w0)) {
        x = (origin_x - box.left) * width / w0 + box.left;
        if (!std::isfinite(x))
            x = box.left;
    }
    SetOrigin(x, 0.0, 0.0, 0);
    Touch();
    MarkChanged();
}

void DNODE::SetHeight(double height)
{
    RecordUndo();
    OwnParts();
    DRECT box = GetBox();
    const double h0 = box.Height();
    height = clamp_to_world(height);
    const double origin_y = m_xform->Values().oy;
    // The top edge stays.
    box.bottom = box.top - height;
    SetBoxRect(box);
    double y = box.top;
    if (h0 != 0.0 && std::isfinite(h0)) {
        y = box.top - (box.top - origin_y) * height / h0;
        if (!std::isfinite(y))
            y = box.top;
    }
    SetOrigin(0.0, y, 0.0, 0);
    Touch();
    MarkChanged();
}

void DNODE::Resize(double s, double sx, double sy, double, int)
{
    RecordUndo();
    OwnParts();
    DRECT box = GetBox();
    const double w = box.Width() * s * sx;
    const double h = box.Height() * s * sy;
    // The top-left corner stays.
    box.bottom = box.top - h;
    box.right = box.left + w;
    SetBoxRect(box);
    Translate(0.0, 0.0, 0.0, 0);
    Touch();
    MarkChanged();
}

void DNODE::ResizeWithPin(int pin, double s, double sx, double sy, double sz, int relative)
{
    if (relative == 1 && s == 1.0 && all_equal(1.0, sx, sy, sz))
        return;
    RecordUndo();
    // Moving the box puts the pinned corner back, which also takes up the translation
    // the resize cleared.
    keep_pinned_corner(
        pin, [this] { return MappedCorners(); }, [&] { Resize(s, sx, sy, sz, relative); },
        [this](double dx, double dy) { Position(dx, dy, 0.0, 1); });
    MarkChanged();
}

void DNODE::ResizePinSW(double s, double sx, double sy, double sz, int relative)
{
    ResizeWithPin(pin_sw, s, sx, sy, sz, relative);
}

void DNODE::ResizePinSE(double s, double sx, double sy, double sz, int relative)
{
    ResizeWithPin(pin_se, s, sx, sy, sz, relative);
}

void DNODE::ResizePinNW(double s, double sx, double sy, double sz, int relative)
{
    ResizeWithPin(pin_nw, s, sx, sy, sz, relative);
}

void DNODE::ResizePinNE(double s, double sx, double sy, double sz, int relative)
{
    ResizeWithPin(pin_ne, s, sx, sy, sz, relative);
}

// ---------------------------------------------------------------------------------------
// Skew with a pinned corner

void DNODE::Skew(double kxy, double kxz, double kyx, double kyz, double kzx, double kzy, int pin, int relative)
{
    RecordUndo();
    OwnParts();
    keep_pinned_corner(
        pin, [this] { return MappedCorners(); }, [&] { SetSkew(kxy, kxz, kyx, kyz, kzx, kzy, relative); },
        [this](double dx, double dy) {
            // A skew close to 90 degrees would throw the node far away: such a correction
            // is not applied.
            const double h = world_yardstick();
            if (std::fabs(dx) < h && std::fabs(dy) < h)
                Move(dx, dy, 0.0, 1);
        });
    Touch();
    MarkChanged();
}
