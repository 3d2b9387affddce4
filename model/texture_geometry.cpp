// Where a texture lies for the node about to be drawn: the box of the letter, its word or
// its row (a row stretched to the screen's edges), or the screen, and the anchor in it the
// texture's horizontal and vertical grouping choose. Worked out again only when a node of
// the span changed (or, spread left to right, whenever the box moves).
#include "model/render_title_access.h"

#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "render/kgen_renderer.h"
#include "render/texture.h"
#include "shell/status_line.h"

#include <algorithm>
#include <vector>

namespace
{
DNODE* next_member(KNODE* at, KNODE* root)
{
    if (KNODE* child = at->GetFirstChild())
        return as_dnode(child);
    // With no child, the walk takes the next sibling of the node or of its nearest ancestor that
    // has one. The climb stops at root without looking at root's siblings.
    for (KNODE* node = at; node && node != root; node = node->GetParent())
        if (KNODE* next = node->GetNext())
            return as_dnode(next);
    return nullptr;
}

uint32_t member_stamp(const DNODE* node)
{
    // The latest of three stamps stands for the node: 5, 9 and 7 give 9.
    return std::max({node->Serial(), node->WorldStamp(), node->AreaStamp()});
}
} // namespace

void place_texture(TEXTURE& texture, KNODE* node_, DETAIL* detail)
{
    DNODE* node = as_dnode(node_);
    if (!node)
        return;
    KGEN_DOC* document = node->GetDocument();
    // A local copy, so the fallback to letter grouping below leaves texture.group as it was set.
    int g = texture.group;
    if (document && (document->IsHorizontalScroll() || document->IsEffectCopy())) {
        if (g == shader_group_row)
            status_message_text(QStringLiteral("Can't use row-based txtr with hz scrolling."));
        else if (g == shader_group_page)
            status_message_text(QStringLiteral("Can't use page-based txtr with hz scrolling."));
        if (g == shader_group_row || g == shader_group_page)
            g = shader_group_letter;
    } else if (document && document->IsVerticalScroll() && g == shader_group_page) {
        // Row grouping is kept under vertical scrolling; page grouping alone falls back, and
        // without a message.
        g = shader_group_letter;
    }

    DNODE* first = node;
    DNODE* last = node;
    // A null span start or end leaves the node itself as that end of the span.
    if (g != shader_group_letter) {
        if (DNODE* start = node->GetSpanStart(detail))
            first = start;
        if (DNODE* end = node->GetSpanEnd(detail))
            last = end;
    }

    // The members in tree order, their greatest stamp and the union of their boxes.
    KNODE* root = node->GetRoot();
    if (!root)
        root = node;
    std::vector<DNODE*> members;
    uint32_t stamp = 0;
    for (DNODE* at = first; at;) {
        // Caches are refreshed before the stamp is read here and the area is read below.
        at->UpdateCaches();
        members.push_back(at);
        stamp = std::max(stamp, member_stamp(at));
        if (at == last)
            break;
        at = next_member(at, root);
    }
    // The test is for equality, not for a newer stamp, so a lower maximum from a different span
    // also causes a new placement.
    if (stamp == texture.change_stamp && texture.hgroup != texture_left_right)
        return;
    const bool stamps_changed = stamp != texture.change_stamp;
    texture.change_stamp = stamp;

    const DRECT world = render_world_box();
    DRECT box;
    if (g == shader_group_letter || g == shader_group_word || g == shader_group_row) {
        bool any = false;
        for (DNODE* member : members) {
            DRECT area = member->Area();
            // The bottom edge becomes the world y of the member's own origin, which the default
            // case of the vgroup switch then uses as the anchor.
            if (texture.vgroup == texture_baseline)
                area.bottom = DPOINT(0, 0).Transformed(member->WorldMatrix()).y;
            // The first area replaces the default box, so the default can't widen the union.
            if (!any)
                box = area;
            else
                box.UnionWith(area);
            any = true;
        }
        if (g == shader_group_row) {
            // A world width of 720 gives -360 and 360; top and bottom remain those of the row.
            box.left = -world.Width() / 2.0;
            box.right = world.Width() / 2.0;
        }
    } else {
        box = world;
    }

    DPOINT point;
    // Page grouping takes the centre and ignores hgroup and vgroup.
    if (g == shader_group_page) {
        point = DPOINT((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
    } else {
        switch (texture.hgroup) {
        case texture_left: point.x = box.left; break;
        case texture_right: point.x = box.right; break;
        default: point.x = (box.left + box.right) / 2.0; break;
        }
        switch (texture.vgroup) {
        case texture_top: point.y = box.top; break;
        case texture_middle: point.y = (box.top + box.bottom) / 2.0; break;
        default: point.y = box.bottom; break;
        }
    }

    DQUAD quad;
    quad.FromDrect(box);
    const bool quad_changed = !(quad == texture.group_quad);
    if (quad_changed)
        texture.group_quad = quad;
    // With a left-to-right spread the whole span is invalidated, since a change of the shared box
    // affects each member and not just the node being drawn.
    if (texture.hgroup == texture_left_right && (stamps_changed || quad_changed) && document)
        for (DNODE* member : members)
            document->InvalidateRect(member->Area());
    if (!(point == texture.anchor)) {
        texture.anchor = point;
        if (document)
            document->InvalidateRect(node->Area());
    }
}
