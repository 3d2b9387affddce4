// The state of one detail kind over the selected nodes of a graphic, counted in one walk
// of the tree that moves neither the selection nor the current node. Shown: the node's
// look has the detail and it is not hidden; hidden: it has it hidden; a look without the
// detail counts as neither.
#pragma once

#include <cstdint>

class KGEN_DOC;
class LOOK;

struct DETAIL_COUNTS {
    int shown = 0;
    int hidden = 0;
    int selected = 0;
};

DETAIL_COUNTS count_selected_details(const KGEN_DOC& document, uint32_t kind);
// Whether the look has the detail kind and it is not hidden; hidden when `hidden` asks.
bool look_detail_is(const LOOK* look, uint32_t kind, bool hidden);
// 0 when none of the counted nodes is so, 1 when all are, 2 when some are.
inline int detail_share(int count, int selected)
{
    return count == 0 ? 0 : count == selected ? 1 : 2;
}
