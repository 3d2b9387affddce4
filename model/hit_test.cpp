// Hit testing: which node of the graphic lies under a world point. One pre-order walk asks
// every node whether the point lies inside it and whether it lies near it, and ranks the
// answers so that letters beat the frames, shapes and layers that contain them.
//
// A point that is inside no letter and near none (the free space right of a short row) is
// given the nearest letter of the row whose band holds it: the nearest letter by centre
// alone may stand on the row below, and a click there would put the cursor, and what is
// typed or pasted next, inside another row's word. For the same reason a field's frame band
// gives way, inside the box, to the row whose band holds the point.
#include "model/kgen_doc.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/root.h"
#include "render/font.h"

#include <algorithm>

namespace
{
bool is_letter(const KNODE* node)
{
    return node && node->ClassCode() == LETTER::kclass_LETTER.code;
}

// The layer whose lock keeps the node from being hit: a letter's field, a layer itself.
const LAYER* owning_layer(DNODE* node)
{
    if (is_letter(node))
        return static_cast<LETTER*>(node)->GetField();
    return dynamic_cast<const LAYER*>(node);
}

bool ibeam_on()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences && preferences->ibeam != 0;
}

// The point in the coordinates of the field last asked about: the letters of a field come
// one after the other in the walk, so the point is mapped once per field.
struct POINT_IN_FIELD {
    FIELD* field = nullptr;
    bool rows = false;   // the field's text runs in horizontal rows (no baseline curve)
    DPOINT local;
};

// The point lies in the band of the letter's row: from the top of the letter's line (its
// ascent above the baseline) down to its descent, or one line (the height the rows advance
// by) when that reaches further. The bands of a field's rows leave no gap between them;
// fields of vertical text or on a baseline curve have no such rows.
bool in_row_band(LETTER* letter, const DPOINT& point, POINT_IN_FIELD& at)
{
    FIELD* field = letter->GetField();
    if (!field)
        return false;
    if (field != at.field) {
        at.field = field;
        at.rows = !field->IsVertical() && !field->GetBaseline();
        if (at.rows)
            at.local = field->WorldToField(point);
    }
    FONT* font = at.rows ? letter->GetFont() : nullptr;
    if (!font)
        return false;
    const double scale = font->GetScaleY();
    const double line = scale * (1.0 + font->leading * 0.01);
    const double top = letter->PenY() + letter->GetAscent() * scale;
    const double bottom = std::min(letter->PenY() + letter->GetDescent() * scale, top - line);
    return at.local.y <= top && at.local.y > bottom;
}

// A field answers inside along a band around its box's edges, so that a click there takes
// the layer. The band's inner half over one of the field's rows is the row's: a new title's
// first row stands against the box's top, and a click in its free space places the cursor
// on it. The outer half, outside the box, stays the frame's.
bool frame_gives_way_to_a_row(FIELD* field, const DPOINT& point, POINT_IN_FIELD& at)
{
    if (!field->GetBox().Contains(point.Untransform(field->ComputeWorldMatrix())))
        return false;
    for (KNODE* child = field->GetFirstChild(); child; child = child->GetNext())
        if (is_letter(child) && in_row_band(static_cast<LETTER*>(child), point, at))
            return true;
    return false;
}
} // namespace

DNODE* KGEN_DOC::HitTest(const DPOINT& point, DNODE* start, DNODE* stop, bool strict, bool letters_only)
{
    UpdateLayoutIfNeeded();
    // Stands for nothing found yet; a node that misses reports a distance this large.
    const double far = 1000.0 * world_height();
    if (!start)
        start = GetRootIfAny();
    if (!start)
        return nullptr;

    DNODE* inside = nullptr;
    LETTER* inside_letter = nullptr;
    double inside_distance = far;
    LETTER* near_letter = nullptr;
    double near_distance = far;
    DNODE* nearest = nullptr;
    double nearest_distance = far;
    LETTER* row_letter = nullptr;   // the nearest letter of the row whose band holds the point
    double row_distance = far;
    POINT_IN_FIELD in_field;

    for (KNODE* at = start; at;) {
        DNODE* node = as_dnode(at);
        const bool letter = is_letter(at);
        const LAYER* layer = node ? owning_layer(node) : nullptr;
        if (node && (!letters_only || letter) && !(layer && layer->IsLocked())) {
            double d = far;
            bool hit = node->HitDistance(point, &d);
            if (FIELD* field = hit && !letter ? dynamic_cast<FIELD*>(node) : nullptr;
                field && frame_gives_way_to_a_row(field, point, in_field)) {
                hit = false;
                d = far;
            }
            if (hit) {
                if (!(inside_letter && !letter)) {
                    // The first letter inside replaces whatever else was held.
                    if (!inside_letter && letter)
                        inside_distance = far;
                    if (d < inside_distance) {
                        inside = node;
                        if (letter)
                            inside_letter = static_cast<LETTER*>(node);
                        inside_distance = d;
                    }
                }
            } else if (double n = far; node->HitNear(point, &n)) {
                if (n < near_distance && letter) {
                    auto* hit = static_cast<LETTER*>(node);
                    LETTER* candidate = hit->IsControlLike() ? hit : hit->GetNextLetter();
                    if (candidate) {
                        near_letter = candidate;
                        near_distance = n;
                    }
                }
            } else if (!strict && letter && in_row_band(static_cast<LETTER*>(node), point, in_field)) {
                if (d < row_distance) {
                    row_letter = static_cast<LETTER*>(node);
                    row_distance = d;
                }
            } else if (!strict && d < nearest_distance) {
                nearest = node;
                nearest_distance = d;
            }
        }
        if (at == stop)
            break;
        KNODE* next = at->GetFirstChild();
        if (!next)
            next = at->GetNext();
        if (!next)
            next = at->NextAfterSubtree(false);
        at = next;
    }

    if (inside) {
        if (inside == inside_letter && ibeam_on() && !inside_letter->IsControlLike() &&
            inside_letter->IsPointPastMiddle(point))
            if (LETTER* next = inside_letter->GetNextLetter())
                return next;
        return inside;
    }
    if (near_letter)
        return near_letter;
    if (row_letter)
        return row_letter;
    return nearest;
}

LETTER* KGEN_DOC::HitTestLetter(const DPOINT& point, DNODE* start, DNODE* stop, bool strict)
{
    DNODE* found = HitTest(point, start, stop, strict, true);
    return is_letter(found) ? static_cast<LETTER*>(found) : nullptr;
}
