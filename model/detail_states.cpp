/*
 * Works out whether a detail kind shows on the selected nodes, as the 0, 1 or 2 of detail_share;
 * with nothing selected the current title style's look answers instead.
 */
#include "model/detail_states.h"

#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/title_links.h"
#include "render/details.h"

bool look_detail_is(const LOOK* look, uint32_t kind, bool hidden)
{
    // A null look, or one without the kind, gives false for either value of hidden, so one false
    // answer does not imply the other is true.
    const DETAIL* detail = look ? look->FindDetail(kind) : nullptr;
    return detail && (detail->hide != 0) == hidden;
}

DETAIL_COUNTS count_selected_details(const KGEN_DOC& document, uint32_t kind)
{
    DETAIL_COUNTS counts;
    for (KNODE* node = document.GetRootIfAny(); node; node = node->GetNode('n', false)) {
        const auto* selected = dynamic_cast<const DNODE*>(node);
        if (!selected || !selected->IsSelected())
            continue;
        ++counts.selected;
        const LOOK* look = selected->GetLook();
        if (look_detail_is(look, kind, false))
            ++counts.shown;
        else if (look_detail_is(look, kind, true))
            ++counts.hidden;
    }
    return counts;
}

int KGEN_DOC::GetDetailShownState(uint32_t kind) const
{
    if (!HasSelection())
        return look_detail_is(title_style_link().CurrentLook(), kind, false) ? 1 : 0;
    // With three nodes selected and two showing the detail, the result is 2.
    const DETAIL_COUNTS counts = count_selected_details(*this, kind);
    return detail_share(counts.shown, counts.selected);
}
