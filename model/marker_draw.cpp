/*
 * Draws the lines, polygons, hatching and buffer copies that markers are made of, without handing
 * the painter coordinates far outside the painted rectangle. Lines and polygons are tested against
 * a slightly widened clip box: when every point is inside they go straight to the painter,
 * otherwise they are cut in doubles and rounded afterwards. The integer line() falls back on the
 * double one for that cut. Lines and polygons use the pen and brush the caller has set, while
 * hatching and copying change the painter and restore it. Nothing is remembered between calls.
 */
#include "model/marker_draw.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <vector>

namespace marker_draw
{
namespace
{
QPen cosmetic(const QColor& colour)
{
    QPen pen(colour);
    pen.setWidth(0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Liang-Barsky: cuts the segment to the box; false when nothing of it is inside.
bool clip_segment(double& ax, double& ay, double& bx, double& by, double left, double top, double right,
                  double bottom)
{
    const double dx = bx - ax, dy = by - ay;
    double t0 = 0.0, t1 = 1.0;
    // Each side of the box gives one p and q, and the part of the segment inside that side
    // satisfies t * p <= q. From x = -10 to 10 against left = 0, p is -20 and q is -10, so the
    // segment enters at t = 0.5, where x is 0.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - left, right - ax, ay - top, bottom - ay};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to this side has no crossing, and dividing by p would fail. It is
        // either wholly outside, or this side does not limit it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // Both new ends are computed from the old a, so a is overwritten last.
    const double x0 = ax + t0 * dx, y0 = ay + t0 * dy;
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax = x0;
    ay = y0;
    return true;
}

struct BOX {
    double left, top, right, bottom;
};

BOX clip_box(const INT_RECT& clip)
{
    // The clip's right and bottom are exclusive, so adding 1 lands two pixels past the last
    // painted one, matching the 2 taken off at left and top. A clip from 0 to 100 gives -2 to 101.
    return {double(clip.left) - 2.0, double(clip.top) - 2.0, double(clip.right) + 1.0, double(clip.bottom) + 1.0};
}

bool inside(const BOX& box, double x, double y)
{
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

// One edge of the box against a polygon (Sutherland-Hodgman).
template <class IN>
std::vector<QPointF> clip_side(const std::vector<QPointF>& points, IN&& keep, QPointF (*cross)(const QPointF&, const QPointF&, double),
                         double value)
{
    // Walks the closed ring of edges, keeping the inside points and adding a crossing wherever an
    // edge changes side. The result can be empty, and an empty input stays empty because the loop
    // with its modulo never runs.
    std::vector<QPointF> out;
    for (size_t i = 0; i < points.size(); ++i) {
        const QPointF& a = points[i];
        const QPointF& b = points[(i + 1) % points.size()];
        const bool ka = keep(a), kb = keep(b);
        if (ka)
            out.push_back(a);
        if (ka != kb)
            out.push_back(cross(a, b, value));
    }
    return out;
}

QPointF cross_x(const QPointF& a, const QPointF& b, double x)
{
    // Only called for an edge with one end on each side of x, so the divisor cannot be zero.
    const double t = (x - a.x()) / (b.x() - a.x());
    return QPointF(x, a.y() + t * (b.y() - a.y()));
}

QPointF cross_y(const QPointF& a, const QPointF& b, double y)
{
    const double t = (y - a.y()) / (b.y() - a.y());
    return QPointF(a.x() + t * (b.x() - a.x()), y);
}
} // namespace

QPen solid_white()
{
    return cosmetic(Qt::white);
}

QPen dotted_white()
{
    QPen pen = cosmetic(Qt::white);
    pen.setStyle(Qt::DotLine);
    return pen;
}

QPen solid_red()
{
    return cosmetic(QColor(255, 0, 0));
}

QPen dotted_red()
{
    QPen pen = cosmetic(QColor(255, 0, 0));
    pen.setStyle(Qt::DotLine);
    return pen;
}

QPen hatch(int32_t x)
{
    QPen pen = cosmetic(Qt::white);
    pen.setDashPattern({1.0, 3.0});
    // The double modulo keeps the phase in 0 to 3 for negative x too: -3 gives 1. A line starting
    // at any x therefore lights the pixels whose client x is a multiple of 4.
    pen.setDashOffset(double(((x % 4) + 4) % 4));
    return pen;
}

IPOINT mid(const IPOINT& a, const IPOINT& b)
{
    return IPOINT::WeightedMean(a, 1, b, 1);
}

IPOINT offset(const IPOINT& a, int32_t dx, int32_t dy)
{
    return IPOINT(a.x + dx, a.y + dy);
}

void line(QPainter& painter, double ax, double ay, double bx, double by, const INT_RECT& clip)
{
    const BOX box = clip_box(clip);
    // Infinities and NaN must be stopped before lround, whose result for them is unspecified.
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    if (inside(box, ax, ay) && inside(box, bx, by)) {
        painter.drawLine(QPoint(int(std::lround(ax)), int(std::lround(ay))),
                         QPoint(int(std::lround(bx)), int(std::lround(by))));
        return;
    }
    if (!clip_segment(ax, ay, bx, by, box.left, box.top, box.right, box.bottom))
        return;
    painter.drawLine(QPoint(int(std::lround(ax)), int(std::lround(ay))),
                     QPoint(int(std::lround(bx)), int(std::lround(by))));
}

void line(QPainter& painter, const IPOINT& a, const IPOINT& b, const INT_RECT& clip)
{
    const BOX box = clip_box(clip);
    if (inside(box, a.x, a.y) && inside(box, b.x, b.y)) {
        painter.drawLine(QPoint(a.x, a.y), QPoint(b.x, b.y));
        return;
    }
    line(painter, double(a.x), double(a.y), double(b.x), double(b.y), clip);
}

void outline(QPainter& painter, const QUAD& quad, const INT_RECT& clip)
{
    for (int i = 0; i < 4; ++i)
        line(painter, quad.p[i], quad.p[(i + 1) % 4], clip);
}

void polygon(QPainter& painter, const IPOINT* points, int count, const INT_RECT& clip)
{
    if (count < 3)
        return;
    const BOX box = clip_box(clip);
    bool all_inside = true;
    std::vector<QPointF> shape;
    for (int i = 0; i < count; ++i) {
        shape.emplace_back(points[i].x, points[i].y);
        all_inside = all_inside && inside(box, points[i].x, points[i].y);
    }
    // The four cuts run one after another, each on the result of the last. The edges they add lie
    // on the box, outside the clip, so the outline drawn along them does not fall on painted
    // pixels.
    if (!all_inside) {
        shape = clip_side(shape, [&](const QPointF& p) { return p.x() >= box.left; }, cross_x, box.left);
        shape = clip_side(shape, [&](const QPointF& p) { return p.x() <= box.right; }, cross_x, box.right);
        shape = clip_side(shape, [&](const QPointF& p) { return p.y() >= box.top; }, cross_y, box.top);
        shape = clip_side(shape, [&](const QPointF& p) { return p.y() <= box.bottom; }, cross_y, box.bottom);
        if (shape.size() < 3)
            return;
    }
    QPolygon polygon;
    for (const QPointF& p : shape)
        polygon << QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    painter.drawPolygon(polygon);
}

void hatch_rows(QPainter& painter, const INT_RECT& bounds, const INT_RECT& clip, int32_t dx, int32_t dy)
{
    const int32_t left = std::max(bounds.left, clip.left);
    // The bounds are inclusive and the clip is exclusive, hence the 1 taken from the clip only.
    const int32_t right = std::min(bounds.right, clip.right - 1);
    const int32_t top = std::max(bounds.top, clip.top);
    const int32_t bottom = std::min(bounds.bottom, clip.bottom - 1);
    if (left > right || top > bottom)
        return;
    painter.save();
    painter.setPen(hatch(left + dx));
    // The first multiple of 12 at or below the top row (floor division for negative rows),
    // on the client.
    const int32_t client_top = top + dy;
    // With top = 0 and dy = 20 the client row is 20, the next multiple is 24, and y becomes 4 in
    // the picture. For client row -13 the second branch gives -12.
    int32_t y = (client_top >= 0 ? (client_top + 11) / 12 * 12 : -((-client_top) / 12 * 12)) - dy;
    for (; y <= bottom; y += 12)
        painter.drawLine(QPoint(left, y), QPoint(right + 1, y));
    painter.restore();
}

void copy_back(QPainter& painter, const QImage* buffer, const INT_RECT& rect, const INT_RECT& clip)
{
    if (!buffer || buffer->isNull())
        return;
    INT_RECT area = rect;
    if (!area.IntersectWith(clip) || !area.IntersectWith(INT_RECT(0, 0, buffer->width(), buffer->height())))
        return;
    const QRect pixels(area.left, area.top, area.Width(), area.Height());
    painter.save();
    // Source mode replaces the pixels, alpha included, instead of blending the buffer over what
    // was drawn. The same rectangle serves as source and target, so buffer and painter must share
    // one origin.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(pixels.topLeft(), *buffer, pixels);
    painter.restore();
}

bool meets(const INT_RECT& a, const INT_RECT& b)
{
    // Rectangles that only share an edge do not meet: 0 to 10 and 10 to 20 have no pixel in
    // common.
    return !a.IsEmpty() && !b.IsEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
           b.top < a.bottom;
}

bool covers(const INT_RECT& outer, const INT_RECT& inner)
{
    return inner.IsEmpty() || (inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
                               inner.bottom <= outer.bottom);
}

INT_RECT inflated(const INT_RECT& rect, int32_t by)
{
    return INT_RECT(rect.left - by, rect.top - by, rect.right + by, rect.bottom + by);
}
} // namespace marker_draw
