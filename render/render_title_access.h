// What the renderer and its fills ask of the title documents they draw and of their display
// nodes. The renderer holds the document it draws as the document framework knows it
// (KGEN_RENDERER::Document(): its file, raster, stored pictures and warnings); what only a
// title document knows it asks here, and the title model puts its answers here as its
// library loads (model/render_title_access.cpp). Unanswered, a document has no tree, no
// background and no stored pictures, no archive is a title's, and a fill spans its own node
// alone.
#pragma once

#include "core/geometry.h"

#include <QString>

class DETAIL;
class DIVUD_DOC;
class GLYPH_RECORD_LIST;
class KGEN_RENDERER;
class KNODE;
class KOBJ;
class RAMP;
class SHADER;
class TEXTURE;
struct LOAD_WARNINGS;

class RENDER_TITLE_ACCESS {
public:
    virtual ~RENDER_TITLE_ACCESS();

    // ---- the document ----
    // The title document open in the program, if any.
    virtual DIVUD_DOC* OpenDocument();
    virtual SHADER* BackgroundShader(DIVUD_DOC* document);
    virtual SHADER* SubBackgroundShader(DIVUD_DOC* document);
    virtual bool BackgroundHidden(DIVUD_DOC* document);
    virtual bool SubBackgroundHidden(DIVUD_DOC* document);
    virtual bool Blank(DIVUD_DOC* document);
    virtual bool HorizontalScroll(DIVUD_DOC* document);
    virtual QString AltPathName(DIVUD_DOC* document);
    // A pass begins: what changed is laid out, then the area it dirtied is asked for.
    virtual void UpdateLayout(DIVUD_DOC* document);
    virtual DRECT DirtyRect(DIVUD_DOC* document);

    // ---- the nodes of the renderer's document ----
    // Every node brings its caches up to date; those that meet the pass enter it
    // (KGEN_RENDERER::EnterPass) and prepare their glyphs and fills, and a node outside the
    // pass and the view lets its built glyph go.
    virtual void PrepareNodes(KGEN_RENDERER& renderer);
    // The nodes that entered the pass add their render items in tree order, each layer that
    // does not share its predecessor's priority counted first (KGEN_RENDERER::CountLayer).
    virtual void CollectRenderItems(KGEN_RENDERER& renderer);
    // The world box a display node draws, its details up to this one included.
    virtual DRECT DrawnBounds(KOBJ* node, const DETAIL* upto);
    // The role matte of the renderer's document (KGEN_RENDERER::RenderRoleMatte).
    virtual void RenderRoleMatte(KGEN_RENDERER& renderer);
    // Where a ramp or a texture lies for the node about to be drawn (SHADER::ApplyFill).
    virtual void PlaceRamp(RAMP& ramp, KNODE* node, DETAIL* detail);
    virtual void PlaceTexture(TEXTURE& texture, KNODE* node, DETAIL* detail);

    // ---- archives and looks ----
    // Whether the document an archive is read or written for is a title document, and its
    // list of glyph records (made when missing; null for another kind of document).
    virtual bool IsTitleDocument(DIVUD_DOC* document);
    virtual GLYPH_RECORD_LIST* MakeGlyphRecords(DIVUD_DOC* document);
    // Reads every detail of a look (a font's check of its glyph source).
    virtual void ReadLookDetails(const KOBJ* look);
};

RENDER_TITLE_ACCESS& render_title_access();
// Returns the access it replaces; null puts back the one that answers nothing.
RENDER_TITLE_ACCESS* set_render_title_access(RENDER_TITLE_ACCESS* access);
