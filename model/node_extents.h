// How far a node's look reaches: each detail of the look, in order, grows its box from
// the node's glyph box (or from the box an earlier detail exported), and the boxes are
// united. Units are the node's own (the height of its glyph box is 1 for shapes, an em
// for letters); the metrics come from the node's font-metric operations.
#pragma once

#include "core/geometry.h"
#include "render/details.h"

class DNODE;

// The metrics a detail reads, from the node's eight font-metric queries and its aspect box.
DETAIL_METRICS node_detail_metrics(DNODE* node);

// The drawn extents of the node: empty when it has no outline. With upto, only up to the
// first detail of that class, priority and shader, and the result is that detail's box
// alone (empty when the look has none such).
DRECT compute_node_extents(DNODE* node, const DETAIL* upto = nullptr);
