/*
 * Does raster geometry in 32-bit integers: points, half-open rectangles and four-cornered quads,
 * with the conversions that bring double coordinates down to them. Doubles come in through
 * truncate_to_int, directly or by way of round_half_away, so wild values stop at the ends of the
 * range. Sums of integers are mostly made in 64 bits and narrowed by wrap_to_int, which wraps
 * instead. FromDrect is the common way from world rectangles to whole pixels, and the transformed
 * and snapped variants go through it. Each Serialize stores and loads its fields in one fixed
 * order.
 */
#include "core/int_rect.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/rescalable.h"
#include "platform/archive.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
int32_t wrap_to_int(int64_t value)
{
    return static_cast<int32_t>(value);   // modulo 2^32, as the 32-bit arithmetic it stands for
}

// The far side of a scaled rectangle: one past the truncated product, held at the top of
// the range rather than wrapping round to the bottom.
int32_t one_past(double product)
{
    // A product of 10.5 gives 11 and -3.7 gives -2. The maximum is tested before the addition
    // because signed overflow is undefined.
    const int32_t v = truncate_to_int(product);
    return v == INT32_MAX ? v : v + 1;
}

// Callers must have ruled out a zero weight sum, since the division does not check for it.
int32_t mean(int64_t sum, int64_t weights)
{
    return wrap_to_int(sum / weights);   // integer division truncates toward zero
}
} // namespace

int32_t truncate_to_int(double value)
{
    // Must come first: NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t round_half_away(double value)
{
    // 2.5 gives 3 and -2.5 gives -3. NaN takes the subtracting branch and still ends as 0.
    return truncate_to_int(value >= 0.0 ? value + 0.5 : value - 0.5);
}

// --- IPOINT ----------------------------------------------------------------------------

IPOINT IPOINT::WeightedMean(const IPOINT& p1, int32_t w1, const IPOINT& p2, int32_t w2)
{
    // Widened before adding, so two large weights cannot overflow. Negative weights are accepted
    // as long as the total is not zero.
    const int64_t weights = int64_t(w1) + w2;
    if (weights == 0)
        throw_program_error("Weighted mean of points whose weights sum to zero");
    // With x of 10 at weight 1 and 20 at weight 3, the sum is 70 over 4, giving 17.
    return IPOINT(mean(int64_t(p1.x) * w1 + int64_t(p2.x) * w2, weights),
                  mean(int64_t(p1.y) * w1 + int64_t(p2.y) * w2, weights));
}

IPOINT IPOINT::WeightedMean(const IPOINT& p1, int32_t w1, const IPOINT& p2, int32_t w2, const IPOINT& p3,
                            int32_t w3)
{
    const int64_t weights = int64_t(w1) + w2 + w3;
    if (weights == 0)
        throw_program_error("Weighted mean of points whose weights sum to zero");
    return IPOINT(mean(int64_t(p1.x) * w1 + int64_t(p2.x) * w2 + int64_t(p3.x) * w3, weights),
                  mean(int64_t(p1.y) * w1 + int64_t(p2.y) * w2 + int64_t(p3.y) * w3, weights));
}

void IPOINT::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(x);
        archive.WriteI32(y);
    } else {
        // Two 32-bit fields, asked for before either is overwritten.
        archive.Require(8);
        x = archive.ReadI32();
        y = archive.ReadI32();
    }
}

// --- INT_RECT --------------------------------------------------------------------------

void INT_RECT::Set(int32_t l, int32_t t, int32_t r, int32_t b)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void INT_RECT::FromDrect(const DRECT& rect)
{
    // Two raster heights of room at either end of the integer range, so that later
    // offsets by a screen never overflow.
    const INT_RECT raster = current_raster_rect();
    // A raster 1080 lines high gives a margin of 2160. The clamp also keeps low at or below high,
    // which std::clamp below requires: at the largest margin they are -1 and 0.
    const double margin = std::clamp(2.0 * (double(raster.bottom) - raster.top), 0.0, double(INT32_MAX));
    const double low = double(INT32_MIN) + margin;
    const double high = double(INT32_MAX) - margin;
    auto keep = [low, high](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, low, high); };
    // Rounding outward never loses a partly covered pixel: 10.2 to 19.1 becomes 10 to 20, and a
    // left of -0.5 becomes -1.
    left = truncate_to_int(std::floor(keep(rect.left)));
    top = truncate_to_int(std::floor(keep(rect.top)));
    right = truncate_to_int(std::ceil(keep(rect.right)));
    bottom = truncate_to_int(std::ceil(keep(rect.bottom)));
}

void INT_RECT::FromTransformedDRect(const DRECT& rect, const DMATRIX& matrix)
{
    // Only two opposite corners are mapped, and they are passed on in the same order; nothing here
    // sorts them if the matrix mirrors an axis.
    const DPOINT corner1 = DPOINT(rect.left, rect.top).Transformed(matrix);
    const DPOINT corner2 = DPOINT(rect.right, rect.bottom).Transformed(matrix);
    FromDrect(DRECT(corner1.x, corner1.y, corner2.x, corner2.y));
}

int INT_RECT::UnionWith(const INT_RECT& other)
{
    // An empty rectangle must not contribute its coordinates, or a default one would stretch the
    // union to the origin. Both may be empty, hence the test at the end.
    if (IsEmpty()) {
        *this = other;
    } else if (!other.IsEmpty()) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    return IsEmpty() ? 0 : 1;
}

int INT_RECT::UnionWith(const INT_RECT& a, const INT_RECT& b)
{
    const INT_RECT second = b;   // b may be this rectangle
    *this = a;
    return UnionWith(second);
}

int INT_RECT::IntersectWith(const INT_RECT& other)
{
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    // Uses the new left, so left must be set first. Disjoint spans collapse to zero width instead
    // of inverting: 0 to 10 with 20 to 30 gives left 20 and right 20.
    right = std::max(left, std::min(right, other.right));
    bottom = std::max(top, std::min(bottom, other.bottom));
    return IsEmpty() ? 0 : 1;
}

int INT_RECT::SetIntersection(const INT_RECT& a, const INT_RECT& b)
{
    // Copied before the assignment overwrites this rectangle, which b may refer to.
    const INT_RECT second = b;
    *this = a;
    return IntersectWith(second);
}

bool INT_RECT::ContainsRect(const INT_RECT& other) const
{
    // Emptiness gets no special treatment: an empty rectangle is contained only if its coordinates
    // fit.
    return other.left >= left && other.right <= right && other.top >= top && other.bottom <= bottom;
}

void INT_RECT::Scale(double factor)
{
    // With factor 1.5, a span of 3 to 7 becomes 4 to 11. Even factor 1 moves the right and bottom
    // sides out by one, so repeated scaling keeps growing the rectangle.
    left = truncate_to_int(left * factor);
    top = truncate_to_int(top * factor);
    right = one_past(right * factor);
    bottom = one_past(bottom * factor);
}

void INT_RECT::Scale(const DMATRIX& matrix)
{
    // Only the two scale elements are read; translation, rotation or shear in the matrix has no
    // effect.
    const double sx = matrix.m[0];
    const double sy = matrix.m[5];
    left = truncate_to_int(left * sx);
    top = truncate_to_int(top * sy);
    right = one_past(right * sx);
    bottom = one_past(bottom * sy);
}

void INT_RECT::SetFromCorners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool square)
{
    // In 64 bits: a drag across the whole range must not overflow.
    int64_t dx = int64_t(x2) - x1;
    int64_t dy = int64_t(y2) - y1;
    if (square) {
        // The longer side is cut to the shorter one but keeps its sign, so the band stays on the
        // pointer's side: dx -30 and dy 10 become -10 and 10.
        const int64_t ax = std::llabs(dx), ay = std::llabs(dy);
        if (ax > ay)
            dx = dx < 0 ? -ay : ay;
        else if (ax < ay)
            dy = dy < 0 ? -ax : ax;
    }
    // The offset is never longer than the distance to the pointer, so the sum lies between the two
    // corners and narrowing does not change it.
    const int32_t x3 = wrap_to_int(x1 + dx);
    const int32_t y3 = wrap_to_int(y1 + dy);
    Set(std::min(x1, x3), std::min(y1, y3), std::max(x1, x3), std::max(y1, y3));
}

void INT_RECT::SetFromCenter(int32_t cx, int32_t cy, int32_t x2, int32_t y2, bool square)
{
    // Half extents, mirrored about the centre. Centre (100, 100) and pointer (130, 90) give 70,
    // 90, 130, 110, or 90, 90, 110, 110 when square.
    int64_t hw = std::llabs(int64_t(x2) - cx);
    int64_t hh = std::llabs(int64_t(y2) - cy);
    if (square)
        hw = hh = std::min(hw, hh);
    Set(wrap_to_int(cx - hw), wrap_to_int(cy - hh), wrap_to_int(cx + hw), wrap_to_int(cy + hh));
}

int INT_RECT::FitAspect(double width_ratio, double height_ratio)
{
    // Written as a negated test so that NaN is refused too.
    if (!(width_ratio > 0.0) || !(height_ratio > 0.0))
        return 0;
    int32_t width = Width();
    int32_t height = Height();
    // The height that the full width calls for. A 100 by 100 rectangle at 16:9 gives 56, which
    // fits, so only the height shrinks.
    const int32_t new_height = truncate_to_int(width * height_ratio / width_ratio + 0.5);
    // Too tall, so the height stays and the width shrinks. This width is truncated, not rounded:
    // 100 by 50 at 4:3 becomes 66 by 50.
    if (new_height > height)
        width = truncate_to_int(height * width_ratio / height_ratio);
    else
        height = new_height;
    if (width == Width() && height == Height())
        return 0;
    right = wrap_to_int(int64_t(left) + width);
    bottom = wrap_to_int(int64_t(top) + height);
    return 1;
}

int INT_RECT::FitAspect(double ratio)
{
    if (!(ratio > 0.0))
        return 0;
    const int32_t width = Width();
    const int32_t height = Height();
    // A: keep the height if the width allows, else keep the width.
    int32_t a_width = truncate_to_int(height * ratio + 0.5);
    int32_t a_height = height;
    if (a_width > width) {
        a_width = width;
        a_height = truncate_to_int(width / ratio + 0.5);
    }
    // B: keep the width if the height allows, else keep the height.
    int32_t b_width = width;
    int32_t b_height = truncate_to_int(width / ratio + 0.5);
    if (b_height > height) {
        b_height = height;
        b_width = truncate_to_int(height * ratio + 0.5);
    }
    // For 100 by 10 at ratio 9.8, A is 98 by 10 and B is 100 by 10. B wins, and as it equals the
    // present size the result is 0.
    const bool take_b = b_width > a_width;
    const int32_t new_width = take_b ? b_width : a_width;
    const int32_t new_height = take_b ? b_height : a_height;
    if (new_width == width && new_height == height)
        return 0;
    right = wrap_to_int(int64_t(left) + new_width);
    bottom = wrap_to_int(int64_t(top) + new_height);
    return 1;
}

void INT_RECT::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        archive.WriteI32(left);
        archive.WriteI32(top);
        archive.WriteI32(right);
        archive.WriteI32(bottom);
    } else {
        archive.Require(16);
        left = archive.ReadI32();
        top = archive.ReadI32();
        right = archive.ReadI32();
        bottom = archive.ReadI32();
    }
}

// --- QUAD ------------------------------------------------------------------------------

void QUAD::SetFromRect(const INT_RECT& rect)
{
    // LeftEdgeLength and TopEdgeLength depend on this corner order.
    p[0] = IPOINT(rect.left, rect.bottom);
    p[1] = IPOINT(rect.right, rect.bottom);
    p[2] = IPOINT(rect.right, rect.top);
    p[3] = IPOINT(rect.left, rect.top);
}

void QUAD::SetFromDquad(const DQUAD& quad)
{
    for (int i = 0; i < 4; ++i)
        p[i] = IPOINT(round_half_away(quad.p[i].x), round_half_away(quad.p[i].y));
}

void QUAD::SetFromDrect(const DRECT& rect, const DMATRIX& matrix)
{
    DQUAD quad;
    // The mapping is done in doubles and rounded once at the end, so rounding errors do not pass
    // through the matrix.
    quad.FromDrectTransformed(rect, matrix);
    SetFromDquad(quad);
}

void QUAD::SetFromDquadSnapped(const DQUAD& quad)
{
    const DRECT bounds = quad.GetRasterBounds();
    INT_RECT whole;
    whole.FromDrect(bounds);
    DQUAD snapped = quad;
    for (DPOINT& corner : snapped.p) {
        // With a left bound of 10.6, a corner there snaps to 10, where plain rounding would give
        // 11. Distances are measured from the unsnapped bounds, and left is tried before right, so
        // a very narrow quad goes to the left.
        if (std::fabs(corner.x - bounds.left) <= 0.25)
            corner.x = whole.left;
        else if (std::fabs(corner.x - bounds.right) <= 0.25)
            corner.x = whole.right;
        if (std::fabs(corner.y - bounds.top) <= 0.25)
            corner.y = whole.top;
        else if (std::fabs(corner.y - bounds.bottom) <= 0.25)
            corner.y = whole.bottom;
    }
    SetFromDquad(snapped);
}

bool QUAD::IsAxisAligned() const
{
    // The first alternative has p0-p1 vertical, as after a quarter turn; the second has it
    // horizontal, as SetFromRect makes it. The comparison is exact.
    return (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y) ||
           (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x);
}

INT_RECT QUAD::GetBounds() const
{
    // Seeded from a corner, since starting at zero would pull the origin in. Right and bottom are
    // the largest coordinates themselves, not one past, so a flat quad gives an empty rectangle.
    INT_RECT bounds(p[0].x, p[0].y, p[0].x, p[0].y);
    for (const IPOINT& corner : p) {
        bounds.left = std::min(bounds.left, corner.x);
        bounds.top = std::min(bounds.top, corner.y);
        bounds.right = std::max(bounds.right, corner.x);
        bounds.bottom = std::max(bounds.bottom, corner.y);
    }
    return bounds;
}

namespace
{
double edge_length(const IPOINT& a, const IPOINT& b)
{
    // The squares of full-range differences overflow even 64 bits: sum them as doubles,
    // exact for every on-screen size.
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}
} // namespace

double QUAD::LeftEdgeLength() const
{
    return edge_length(p[3], p[0]);
}

double QUAD::TopEdgeLength() const
{
    return edge_length(p[2], p[3]);
}

void QUAD::Serialize(ARCHIVE& archive)
{
    // Four corners of 8 bytes, asked for together before the first is overwritten.
    if (archive.IsLoading())
        archive.Require(32);
    for (IPOINT& corner : p)
        corner.Serialize(archive);
}
