// Hit testing: which node of the graphic lies under a world point. One pre-order walk asks
// every node whether the point lies inside it and whether it lies near it, and ranks the
// answers so that letters beat the frames, shapes and layers that contain them.
#include "model/kgen_doc.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "model/field.h"
#include "model/letter.h"
#include "model/root.h"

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

    for (KNODE* at = start; at;) {
        DNODE* node = as_dnode(at);
        const bool letter = is_letter(at);
        const LAYER* layer = node ? owning_layer(node) : nullptr;
        if (node && (!letters_only || letter) && !(layer && layer->IsLocked())) {
            double d = far;
            if (node->HitDistance(point, &d)) {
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
    return nearest;
}

LETTER* KGEN_DOC::HitTestLetter(const DPOINT& point, DNODE* start, DNODE* stop, bool strict)
{
    DNODE* found = HitTest(point, start, stop, strict, true);
    return is_letter(found) ? static_cast<LETTER*>(found) : nullptr;
}
