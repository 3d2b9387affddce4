/*
 * Answers what the renderer asks about a document: the general pointer is narrowed to a title
 * document and the question passed on, with a neutral value when the narrowing fails. Two walks
 * over the document's tree do the heavier work. One refreshes nodes, prepares the glyphs and fills
 * of those the pass meets and can let go of glyphs out of sight; the other numbers layers and
 * gathers render items. The answering object declares no data, so what a walk needs comes from the
 * renderer and its document.
 */
#include "model/render_title_access.h"

#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/model_registrations.h"
#include "model/root.h"
#include "render/glyph.h"
#include "render/kgen_renderer.h"
#include "render/render_title_access.h"

KGEN_DOC* title_document(DIVUD_DOC* document)
{
    // The cast gives null for a null pointer as well as for another kind of document, so callers
    // need a single test.
    return dynamic_cast<KGEN_DOC*>(document);
}

KGEN_DOC* rendered_title(const KGEN_RENDERER& renderer)
{
    return title_document(renderer.Document());
}

namespace
{
// Whether a node meets the renderer's pass: it has an area in the pass's world rectangle,
// and it and its parent node show.
bool meets_pass(const KGEN_RENDERER& renderer, DNODE* node)
{
    // A local copy, so the intersection test cannot disturb the node's own area.
    DRECT area = node->Area();
    if (area.IsEmpty() || !area.IntersectWith(renderer.DirtyWorld()))
        return false;
    if (!node->GetShow())
        return false;
    // Only the direct parent is asked. When as_dnode gives null for it, the node's own flag
    // decides alone.
    const DNODE* parent = as_dnode(node->GetParent());
    return !parent || parent->GetShow();
}

class TITLE_RENDER_ACCESS : public RENDER_TITLE_ACCESS {
public:
    DIVUD_DOC* OpenDocument() override { return get_kgen_doc_if_open(); }
    SHADER* BackgroundShader(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title ? title->GetBackgroundShader() : nullptr;
    }
    SHADER* SubBackgroundShader(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title ? title->GetSubBackgroundShader() : nullptr;
    }
    bool BackgroundHidden(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        // Without a title the answer is hidden, in step with the null shader above; Blank and
        // HorizontalScroll answer false instead.
        return !title || title->IsBackgroundHidden();
    }
    bool SubBackgroundHidden(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return !title || title->IsSubBackgroundHidden();
    }
    bool Blank(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title && title->IsBlank();
    }
    bool HorizontalScroll(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title && title->IsHorizontalScroll();
    }
    QString AltPathName(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title ? title->GetAltPathName() : QString();
    }
    void UpdateLayout(DIVUD_DOC* document) override
    {
        if (KGEN_DOC* title = title_document(document))
            title->UpdateLayoutIfNeeded();
    }
    DRECT DirtyRect(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title ? title->GetDirtyRect() : DRECT();
    }

    void PrepareNodes(KGEN_RENDERER& renderer) override
    {
        KGEN_DOC* document = rendered_title(renderer);
        if (!document)
            return;
        const DRECT view = document->GetViewWorldRect();
        ROOT* root = document->GetRootIfAny();
        for (KNODE* at = root; at; at = next_in_tree(at, root)) {
            DNODE* node = as_dnode(at);
            if (!node)
                continue;
            // Refreshed before meets_pass and the view test read the area, and for nodes outside
            // the pass too, since the refreshed area may be what brings them in.
            node->UpdateCaches();
            if (meets_pass(renderer, node)) {
                renderer.EnterPass(node);
                node->PrepareGlyph(&renderer);
                node->ApplyToDetails(FILL_OPERATION{&renderer, renderer.quick});
                // A node the pass meets never reaches the letting go below, so the glyph just
                // prepared stays.
                continue;
            }
            // A built glyph of a node outside the pass and the view is let go, so the cache
            // can free it.
            // The view test first: most nodes outside the pass are in view, and it is cheaper
            // than asking what the node's descriptor is.
            if (!renderer.let_go_of_unseen_glyphs)
                continue;
            // A node in view keeps its glyph even when hidden or outside the dirty rectangle. One
            // with an empty area counts as out of view.
            DRECT area = node->Area();
            if (!area.IsEmpty() && area.IntersectWith(view))
                continue;
            // Only a descriptor that already has its glyph is dropped; one still without stays on
            // the node.
            const auto* descriptor = dynamic_cast<const GLYPH_DESC*>(node->GetGlyphDesc());
            if (descriptor && descriptor->Glyph())
                node->SetGlyphDesc(nullptr);
        }
    }

    void CollectRenderItems(KGEN_RENDERER& renderer) override
    {
        KGEN_DOC* document = rendered_title(renderer);
        // No document gives a null root, and the loop then does not run.
        ROOT* root = document ? document->GetRootIfAny() : nullptr;
        for (KNODE* at = root; at; at = next_in_tree(at, root)) {
            DNODE* node = as_dnode(at);
            if (!node)
                continue;
            // A layer of the same priority shares the number of the layer before it.
            if (const LAYER* layer = as_layer(node); layer && !layer->SamePriority())
                renderer.CountLayer();
            // Layers are counted before this test, so one that is not in the render still takes
            // its number and those after it do not shift. Three layers whose SamePriority is
            // false, true, false make two counts: the first two share a number.
            if (renderer.IsInRender(node))
                node->AddRenderItems(&renderer);
        }
    }

    DRECT DrawnBounds(KOBJ* node, const DETAIL* upto) override
    {
        auto* drawn = dynamic_cast<DNODE*>(node);
        return drawn ? drawn->GetDrawnWorldBounds(upto) : DRECT();
    }
    void RenderRoleMatte(KGEN_RENDERER& renderer) override { render_role_matte(renderer); }
    void PlaceRamp(RAMP& ramp, KNODE* node, DETAIL* detail) override { place_ramp(ramp, node, detail); }
    void PlaceTexture(TEXTURE& texture, KNODE* node, DETAIL* detail) override
    {
        place_texture(texture, node, detail);
    }

    bool IsTitleDocument(DIVUD_DOC* document) override { return title_document(document) != nullptr; }
    GLYPH_RECORD_LIST* MakeGlyphRecords(DIVUD_DOC* document) override
    {
        KGEN_DOC* title = title_document(document);
        return title ? title->MakeGlyphRecordList() : nullptr;
    }
    void ReadLookDetails(const KOBJ* look) override
    {
        // The details are fetched only for the effect of asking; the results are dropped. A null
        // look, or an object that is no look, is passed over.
        if (const auto* details = dynamic_cast<const LOOK*>(look))
            for (int i = 0; i < details->GetDetailCount(); ++i)
                (void)details->DetailAt(i);
    }
};

// Static storage, because the renderer is handed its address rather than a copy.
TITLE_RENDER_ACCESS g_title_render_access;
} // namespace

void register_render_title_access()
{
    // The renderer asks every title document through these answers, in every program that has
    // the title model, from before the first document is made.
    set_render_title_access(&g_title_render_access);
}
