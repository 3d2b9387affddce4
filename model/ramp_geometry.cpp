// Where a ramp's gradient lies for the node about to be drawn: over the letter, its word or
// its row (measured along the first node's baseline, a row stretched to the screen's
// edges), or over the whole screen; following a shadow; scaled about its centre. Worked out
// again only when a node of the span changed since the last time.
#include "model/render_title_access.h"

#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/node_extents.h"
#include "model/root.h"
#include "render/details.h"
#include "render/kgen_renderer.h"
#include "render/ramp.h"
#include "shell/checkpoint.h"
#include "shell/status_line.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Every side of a node's box grows by this much before it is placed.
constexpr double node_margin = 0.015;
constexpr double unbounded = std::numeric_limits<double>::infinity();

bool finite(const DPOINT& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

bool finite(const DQUAD& q)
{
    return std::all_of(std::begin(q.p), std::end(q.p), [](const DPOINT& p) { return finite(p); });
}

// A frame along a quad's first edge (bottom-left to bottom-right) and its normal. An edge
// without length (a node scaled to nothing) leaves the world's axes.
struct BASELINE {
    DPOINT u{1.0, 0.0};
    DPOINT n{0.0, 1.0};
};

BASELINE baseline_of(const DQUAD& q)
{
    const double dx = q.p[1].x - q.p[0].x;
    const double dy = q.p[1].y - q.p[0].y;
    const double length = dy == 0.0 ? std::fabs(dx) : std::hypot(dx, dy);
    BASELINE frame;
    if (!(length > 0.0) || !std::isfinite(length))
        return frame;
    frame.u = DPOINT(dx / length, dy / length);
    frame.n = DPOINT(-frame.u.y, frame.u.x);
    return frame;
}

// Points bounded in a frame, and the bounds turned back into a world quad.
struct FRAME_BOUNDS {
    double a0 = unbounded, a1 = -unbounded, b0 = unbounded, b1 = -unbounded;

    void Add(const DPOINT& p, const BASELINE& f)
    {
        const double a = p.x * f.u.x + p.y * f.u.y;
        const double b = p.x * f.n.x + p.y * f.n.y;
        a0 = std::min(a0, a);
        a1 = std::max(a1, a);
        b0 = std::min(b0, b);
        b1 = std::max(b1, b);
    }
    void Add(const DQUAD& q, const BASELINE& f)
    {
        for (const DPOINT& p : q.p)
            Add(p, f);
    }
    bool IsEmpty() const { return !(a0 <= a1 && b0 <= b1); }
    DQUAD Quad(const BASELINE& f) const
    {
        const auto at = [&](double a, double b) { return DPOINT(a * f.u.x + b * f.n.x, a * f.u.y + b * f.n.y); };
        DQUAD q;
        q.p[0] = at(a0, b0);
        q.p[1] = at(a1, b0);
        q.p[2] = at(a1, b1);
        q.p[3] = at(a0, b1);
        return q;
    }
};

// The node's box for the detail, grown, through its world matrix; false when it has none.
bool node_quad(DNODE* node, const DETAIL* detail, DQUAD* out)
{
    DRECT box = compute_node_extents(node, detail);
    if (box.IsEmpty())
        return false;
    box.Inflate(node_margin, node_margin);
    out->FromDrectTransformed(box, node->WorldMatrix());
    return finite(*out);
}

// The steps k >= 0 after which p + k v has left the screen, counting from a step at which it
// is inside (0 when it is not inside at step 0's place in the count). The integer steps at
// which a point moving along a line lies in the rectangle form one run: its real ends come
// from the sides, and the whole steps next to each end are tried against the rectangle's
// own test, which decides the edges. Infinite when it would never leave.
struct STEP_RUN {
    bool any = false;
    double lo = 0.0, hi = 0.0;   // whole steps; hi may be infinite
};

STEP_RUN inside_steps(const DPOINT& p, const DPOINT& v, const DRECT& screen)
{
    STEP_RUN run;
    double a = 0.0, b = unbounded;
    const auto limit = [&](double position, double speed, double low, double high) {
        // low <= position + k speed <= high, edges decided below.
        if (speed == 0.0) {
            if (position < low || position > high)
                a = unbounded;
            return;
        }
        double k1 = (low - position) / speed, k2 = (high - position) / speed;
        if (k1 > k2)
            std::swap(k1, k2);
        a = std::max(a, k1);
        b = std::min(b, k2);
    };
    limit(p.x, v.x, screen.left, screen.right);
    limit(p.y, v.y, screen.bottom, screen.top);
    if (!(a <= b) || !std::isfinite(a))
        return run;
    const auto in = [&](double k) { return screen.Contains(p.x + k * v.x, p.y + k * v.y); };
    double lo = std::max(0.0, std::floor(a) - 1.0);
    int guard = 0;
    while (!in(lo) && lo <= a + 2.0 && guard++ < 6)
        lo += 1.0;
    if (!in(lo))
        return run;
    double hi = unbounded;
    if (std::isfinite(b)) {
        hi = std::max(lo, std::floor(b) + 1.0);
        guard = 0;
        while (!in(hi) && hi > lo && guard++ < 6)
            hi -= 1.0;
    }
    run.any = true;
    run.lo = lo;
    run.hi = hi;
    return run;
}

// How many steps of v two corners move together for as long as either lies inside the
// screen: the closed form of stepping them one at a time. Zero when they would never leave
// (a row without width), which the stepping could not end.
double steps_out(const DPOINT& first, const DPOINT& second, const DPOINT& v, const DRECT& screen)
{
    const STEP_RUN runs[2] = {inside_steps(first, v, screen), inside_steps(second, v, screen)};
    double k = 0.0;
    for (int pass = 0; pass < 4; ++pass) {
        bool moved = false;
        for (const STEP_RUN& run : runs) {
            if (!run.any || k < run.lo || k > run.hi)
                continue;
            if (!std::isfinite(run.hi))
                return 0.0;
            k = run.hi + 1.0;
            moved = true;
        }
        if (!moved)
            break;
    }
    return k;
}

// The box of the detail on the node, its shadows displaced or not.
DRECT detail_box(DNODE* node, const DETAIL* target, bool no_distance)
{
    const LOOK* look = node->GetLook();
    if (!look)
        return DRECT();
    const DETAIL_METRICS metrics = node_detail_metrics(node);
    NODE_EXTENTS extents;
    extents.Reset();
    extents.no_distance = no_distance;
    for (int i = 0; i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        if (!detail)
            continue;
        detail->ExtendBounds(extents, metrics);
        if (detail->exported == detail_export_this)
            extents.previous = extents.current;
        else if (detail->exported == detail_export_merged)
            extents.previous.UnionWith(extents.current);
        if (detail == target)
            return extents.current;
    }
    return DRECT();
}

// How far the shadow lies from what casts it, in world units: for a drop shadow the move of
// its bottom-left corner, for a deep one the longest move of a corner.
DPOINT shadow_displacement(DNODE* node, const SHADOW* shadow)
{
    const DRECT with = detail_box(node, shadow, false);
    const DRECT without = detail_box(node, shadow, true);
    if (with.IsEmpty() || without.IsEmpty())
        return DPOINT();
    DPOINT d(with.left - without.left, with.bottom - without.bottom);
    if (shadow->type != SHADOW::type_drop) {
        const DPOINT corners[4] = {{with.left - without.left, with.bottom - without.bottom},
                                   {with.right - without.right, with.bottom - without.bottom},
                                   {with.right - without.right, with.top - without.top},
                                   {with.left - without.left, with.top - without.top}};
        double longest = -1.0;
        for (const DPOINT& c : corners)
            if (std::hypot(c.x, c.y) > longest) {
                longest = std::hypot(c.x, c.y);
                d = c;
            }
    }
    d.TransformVector(node->WorldMatrix());
    return finite(d) ? d : DPOINT();
}

uint32_t node_stamp(const DNODE* node)
{
    return std::max({node->AreaStamp(), node->WorldStamp(), node->Serial()});
}

// The nodes from start to end in document order, both included (to the tree's end when
// end is not met).
template <class VISIT>
void walk_span(DNODE* start, DNODE* end, VISIT visit)
{
    const KNODE* root = start->GetRoot();
    if (!root)
        root = start;
    for (KNODE* at = start; at; at = next_in_tree(at, root)) {
        if (DNODE* node = as_dnode(at))
            visit(node);
        if (at == end)
            break;
    }
}
} // namespace

void place_ramp(RAMP& ramp, KNODE* knode, DETAIL* detail)
{
    DNODE* node = as_dnode(knode);
    if (!node)
        return;
    KGEN_DOC* document = node->GetDocument();

    // A graphic that scrolls sideways has no fixed row or page to spread over.
    int effective = ramp.group;
    if (document && (document->IsHorizontalScroll() || document->CrawlRowsComposed() ||
                     document->IsEffectCopy())) {
        if (effective == shader_group_row) {
            status_message_a("Can't use row-based ramp with hz scrolling.");
            effective = shader_group_letter;
        } else if (effective == shader_group_page) {
            status_message_a("Can't use page-based ramp with hz scrolling.");
            effective = shader_group_letter;
        }
    } else if (document && document->IsVerticalScroll() && effective == shader_group_page) {
        effective = shader_group_letter;
    }

    DNODE* start = node;
    DNODE* end = node;
    if (effective != shader_group_letter) {
        start = node->GetSpanStart(detail);
        end = node->GetSpanEnd(detail);
        if (!start || !end)
            start = end = node;
    }

    uint32_t stamp = 0;
    walk_span(start, end, [&](DNODE* at) {
        at->UpdateCaches();
        stamp = std::max(stamp, node_stamp(at));
    });
    if (ramp.IsPlaced() && stamp == ramp.change_stamp)
        return;
    ramp.change_stamp = stamp;

    DQUAD area;
    const DRECT screen = render_world_box();
    if (effective == shader_group_letter) {
        DQUAD q;
        if (node_quad(node, detail, &q)) {
            const BASELINE frame = baseline_of(q);
            FRAME_BOUNDS bounds;
            bounds.Add(q, frame);
            area = bounds.Quad(frame);
        }
    } else if (effective == shader_group_word || effective == shader_group_row) {
        bool have_frame = false;
        BASELINE frame;
        FRAME_BOUNDS bounds;
        walk_span(start, end, [&](DNODE* at) {
            DQUAD q;
            if (!node_quad(at, detail, &q))
                return;
            if (!have_frame) {
                frame = baseline_of(q);
                have_frame = true;
            }
            bounds.Add(q, frame);
        });
        if (have_frame && !bounds.IsEmpty()) {
            area = bounds.Quad(frame);
            if (effective == shader_group_row) {
                // Out to the screen's edges along the row's baseline, a tenth of the
                // row's width at a time.
                const DPOINT e(0.1 * (area.p[2].x - area.p[3].x), 0.1 * (area.p[2].y - area.p[3].y));
                const DPOINT back(-e.x, -e.y);
                double k = steps_out(area.p[3], area.p[0], back, screen);
                for (int i : {3, 0})
                    area.p[i] = DPOINT(area.p[i].x + k * back.x, area.p[i].y + k * back.y);
                k = steps_out(area.p[2], area.p[1], e, screen);
                for (int i : {2, 1})
                    area.p[i] = DPOINT(area.p[i].x + k * e.x, area.p[i].y + k * e.y);
            }
        }
    } else {
        area.FromDrect(screen);
    }

    if (const auto* shadow = dynamic_cast<const SHADOW*>(detail); shadow && !area.IsZero()) {
        const DPOINT d = shadow_displacement(node, shadow);
        DQUAD moved = area;
        moved.Offset(d);
        if (shadow->type == SHADOW::type_drop) {
            area = moved;
        } else {
            const BASELINE frame = baseline_of(area);
            FRAME_BOUNDS bounds;
            bounds.Add(area, frame);
            bounds.Add(moved, frame);
            area = bounds.Quad(frame);
        }
    }
    if (ramp.PlaceArea(area) && document && !node->Area().IsEmpty())
        document->InvalidateRect(node->Area());
}
