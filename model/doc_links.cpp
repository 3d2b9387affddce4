/*
 * Gives the title document one place to ask things of the parts around it, with answers that work
 * while no such part is installed. Callers go through title_doc_link(), which hands out the link
 * in g_link, or g_default_link while that is null. Most defaults do nothing or answer false;
 * making glyph room and clearing the macro editor do real work even there. TITLE_DOC_LINK_CHAIN
 * passes each question to the link it was installed over, so several links can stack and a
 * question none of them takes ends at the default.
 */
#include "model/doc_links.h"
#include "klang/recorder.h"

#include "render/glyph_manager.h"

TITLE_DOC_LINK::~TITLE_DOC_LINK() = default;

bool TITLE_DOC_LINK::ViewWorldRect(KGEN_DOC*, DRECT*)
{
    // The rectangle is left unwritten, so a caller may read it only after a true answer.
    return false;
}

// ScrollExtent: the graphic measures itself (kgen_doc_pictures.cpp).

bool TITLE_DOC_LINK::HasRenderWork(KGEN_DOC*)
{
    return false;
}

bool TITLE_DOC_LINK::RenderingSuspended(KGEN_DOC*)
{
    return false;
}

void TITLE_DOC_LINK::DiscardDisplayBuffer(KGEN_DOC*) {}
void TITLE_DOC_LINK::ResetScrollPosition(KGEN_DOC*) {}
void TITLE_DOC_LINK::RefreshNow(KGEN_DOC*) {}
void TITLE_DOC_LINK::GraphicTypeChanged(KGEN_DOC*, int) {}

bool TITLE_DOC_LINK::GetViewUpdating(KGEN_DOC*, bool*)
{
    return false;
}

bool TITLE_DOC_LINK::SetViewUpdating(KGEN_DOC*, bool)
{
    return false;
}

void TITLE_DOC_LINK::RefreshStyle() {}
void TITLE_DOC_LINK::ClearStyleOverride() {}
void TITLE_DOC_LINK::CommitCurrentStyle() {}
void TITLE_DOC_LINK::SetStyleFollowFlag(int) {}
void TITLE_DOC_LINK::ScrollToTop(KGEN_DOC*) {}
void TITLE_DOC_LINK::ScrollToBottom(KGEN_DOC*) {}

bool TITLE_DOC_LINK::ViewPointToWorld(KGEN_DOC*, const DPOINT&, DPOINT*)
{
    return false;
}
void TITLE_DOC_LINK::GraphicGoingAway(KGEN_DOC*) {}
void TITLE_DOC_LINK::GraphicChanged(KGEN_DOC*) {}
void TITLE_DOC_LINK::ServiceAutomation(KGEN_DOC*) {}
void TITLE_DOC_LINK::MakeGlyphRoom()
{
    // The lock must be taken before the manager is touched; as a local object it lasts until
    // MakeRoom has returned.
    GLYPH_MANAGER_LOCK lock;
    get_glyph_manager()->MakeRoom(0);
}

bool TITLE_DOC_LINK::GlyphIsStored(const KOBJ*)
{
    return false;
}

void TITLE_DOC_LINK::PrepareForSave(KGEN_DOC*) {}

QString TITLE_DOC_LINK::TextureFile(const KOBJ*)
{
    return {};
}

void TITLE_DOC_LINK::PlayAssociatedEffect(KGEN_DOC*, bool) {}

void TITLE_DOC_LINK::ClearMacroEditor()
{
    // The hook is looked up at each call and may be empty, in which case nothing is cleared.
    if (const auto clear = macro_editor_link().clear)
        clear();
}

namespace
{
TITLE_DOC_LINK g_default_link;
TITLE_DOC_LINK* g_link = nullptr;
} // namespace

TITLE_DOC_LINK& title_doc_link()
{
    return g_link ? *g_link : g_default_link;
}

TITLE_DOC_LINK* set_title_doc_link(TITLE_DOC_LINK* link)
{
    // Null comes back when the default was answering. Handing the returned value back to this
    // function restores that state, so stacked links have to be taken out in the reverse order of
    // their installation.
    TITLE_DOC_LINK* previous = g_link;
    g_link = link;
    return previous;
}

// ---------------------------------------------------------------------------------------
// A link over another

TITLE_DOC_LINK& TITLE_DOC_LINK_CHAIN::Previous()
{
    // Falls back to g_default_link directly: title_doc_link() could return this very link, and the
    // forwarding would then call itself without end.
    return previous ? *previous : g_default_link;
}

// A virtual added to TITLE_DOC_LINK needs a forwarder here too; without one the base default would
// answer and cut off the links further down.
bool TITLE_DOC_LINK_CHAIN::ViewWorldRect(KGEN_DOC* d, DRECT* r) { return Previous().ViewWorldRect(d, r); }
bool TITLE_DOC_LINK_CHAIN::ScrollExtent(KGEN_DOC* d, DRECT* e) { return Previous().ScrollExtent(d, e); }
bool TITLE_DOC_LINK_CHAIN::HasRenderWork(KGEN_DOC* d) { return Previous().HasRenderWork(d); }
bool TITLE_DOC_LINK_CHAIN::RenderingSuspended(KGEN_DOC* d) { return Previous().RenderingSuspended(d); }
void TITLE_DOC_LINK_CHAIN::DiscardDisplayBuffer(KGEN_DOC* d) { Previous().DiscardDisplayBuffer(d); }
void TITLE_DOC_LINK_CHAIN::ResetScrollPosition(KGEN_DOC* d) { Previous().ResetScrollPosition(d); }
void TITLE_DOC_LINK_CHAIN::RefreshNow(KGEN_DOC* d) { Previous().RefreshNow(d); }
void TITLE_DOC_LINK_CHAIN::GraphicTypeChanged(KGEN_DOC* d, int type) { Previous().GraphicTypeChanged(d, type); }
bool TITLE_DOC_LINK_CHAIN::GetViewUpdating(KGEN_DOC* d, bool* allowed)
{
    return Previous().GetViewUpdating(d, allowed);
}
bool TITLE_DOC_LINK_CHAIN::SetViewUpdating(KGEN_DOC* d, bool allowed)
{
    return Previous().SetViewUpdating(d, allowed);
}
void TITLE_DOC_LINK_CHAIN::RefreshStyle() { Previous().RefreshStyle(); }
void TITLE_DOC_LINK_CHAIN::ClearStyleOverride() { Previous().ClearStyleOverride(); }
void TITLE_DOC_LINK_CHAIN::CommitCurrentStyle() { Previous().CommitCurrentStyle(); }
void TITLE_DOC_LINK_CHAIN::SetStyleFollowFlag(int value) { Previous().SetStyleFollowFlag(value); }
void TITLE_DOC_LINK_CHAIN::ScrollToTop(KGEN_DOC* d) { Previous().ScrollToTop(d); }
void TITLE_DOC_LINK_CHAIN::ScrollToBottom(KGEN_DOC* d) { Previous().ScrollToBottom(d); }
bool TITLE_DOC_LINK_CHAIN::ViewPointToWorld(KGEN_DOC* d, const DPOINT& pixel, DPOINT* world)
{
    return Previous().ViewPointToWorld(d, pixel, world);
}
void TITLE_DOC_LINK_CHAIN::GraphicGoingAway(KGEN_DOC* d) { Previous().GraphicGoingAway(d); }
void TITLE_DOC_LINK_CHAIN::GraphicChanged(KGEN_DOC* d) { Previous().GraphicChanged(d); }
void TITLE_DOC_LINK_CHAIN::PlayAssociatedEffect(KGEN_DOC* d, bool force) { Previous().PlayAssociatedEffect(d, force); }
void TITLE_DOC_LINK_CHAIN::ServiceAutomation(KGEN_DOC* d) { Previous().ServiceAutomation(d); }
void TITLE_DOC_LINK_CHAIN::MakeGlyphRoom() { Previous().MakeGlyphRoom(); }
bool TITLE_DOC_LINK_CHAIN::GlyphIsStored(const KOBJ* descriptor) { return Previous().GlyphIsStored(descriptor); }
void TITLE_DOC_LINK_CHAIN::PrepareForSave(KGEN_DOC* d) { Previous().PrepareForSave(d); }
QString TITLE_DOC_LINK_CHAIN::TextureFile(const KOBJ* shader) { return Previous().TextureFile(shader); }
void TITLE_DOC_LINK_CHAIN::ClearMacroEditor() { Previous().ClearMacroEditor(); }
