#include "model/doc_links.h"
#include "klang/recorder.h"

#include "render/glyph_manager.h"

TITLE_DOC_LINK::~TITLE_DOC_LINK() = default;

bool TITLE_DOC_LINK::ViewWorldRect(KGEN_DOC*, DRECT*)
{
    return false;
}

bool TITLE_DOC_LINK::ScrollExtent(KGEN_DOC*, DRECT*)
{
    return false;
}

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
    TITLE_DOC_LINK* previous = g_link;
    g_link = link;
    return previous;
}
