/*
 * Measures how far a node's look reaches by running its details, from the first, over one shared
 * NODE_EXTENTS. The metrics are read from the node once, while the boxes carry over from one
 * detail to the next, so the order of the look matters. The caller gets the union of the blurred
 * boxes or, with a detail to stop at, that detail's box alone.
 */
#include "model/node_extents.h"

#include "model/dnode.h"
#include "model/look.h"
#include "pixels/shader.h"


namespace
{
bool same_shader(const SHADER* a, const SHADER* b)
{
    // Two absent shaders match, but an absent one does not match a present one; IsEquivalent is
    // reached only with two real shaders.
    if (!a || !b)
        return a == b;
    return a->IsEquivalent(b);
}

// The index of the first detail matching upto (class, priority, shader), or -1.
int last_detail_index(const LOOK& look, const DETAIL* upto)
{
    if (!upto)
        return look.GetDetailCount() - 1;
    for (int i = 0; i < look.GetDetailCount(); ++i) {
        const DETAIL* detail = look.DetailAt(i);
        if (detail && detail->ClassCode() == upto->ClassCode() && detail->priority == upto->priority &&
            same_shader(detail->Shader(), upto->Shader()))
            return i;
    }
    return -1;
}
} // namespace

DETAIL_METRICS node_detail_metrics(DNODE* node)
{
    DETAIL_METRICS metrics;
    metrics.advance = node->GetGlyphWidth();
    metrics.underline_position = node->GetUnderlinePosition();
    metrics.underline_thickness = node->GetUnderlineThickness();
    metrics.cap_height = node->GetCapHeight();
    metrics.ascent = node->GetAscent();
    metrics.descent = node->GetDescent();
    metrics.typeface_scale = 1.0;
    metrics.glyph_box = node->GetAspect();
    return metrics;
}

DRECT compute_node_extents(DNODE* node, const DETAIL* upto)
{
    DRECT result;
    if (!node || !node->GetCachedObject())
        return result;
    const LOOK* look = node->GetLook();
    if (!look)
        return result;
    const int last = last_detail_index(*look, upto);
    if (last < 0)
        return result;
    const DETAIL_METRICS metrics = node_detail_metrics(node);
    NODE_EXTENTS extents;
    extents.Reset();
    for (int i = 0; i <= last; ++i) {
        const DETAIL* detail = look->DetailAt(i);
        if (!detail)
            continue;
        detail->ExtendBounds(extents, metrics);
        // The exported box is the detail's own, before its blur widens it.
        if (detail->exported == detail_export_this)
            extents.previous = extents.current;
        else if (detail->exported == detail_export_merged)
            extents.previous.UnionWith(extents.current);
        DRECT box = extents.current;
        if (!box.IsEmpty()) {
            // A blur of 50 gives 50 * 0.01 * 1.2 = 0.6 in node units. An empty box is left as it
            // is, so blur alone gives it no extent.
            const double grow = detail->blur * 0.01 * 1.2;
            box.Inflate(grow, grow);
        }
        // Each pass overwrites the result, which ends as the box of the detail at last. The
        // earlier details must still run, since they leave their boxes in extents.
        if (upto)
            result = box;
        else
            result.UnionWith(box);
    }
    return result;
}
