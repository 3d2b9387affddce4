/*
 * Supplies the neutral answers of the base class and holds the one pointer through which callers
 * reach the current access. render_title_access() looks that pointer up on each call, so a
 * replacement takes effect from the next call on.
 */
#include "render/render_title_access.h"

namespace
{
RENDER_TITLE_ACCESS g_unanswered;
// Not owned: nothing here deletes it, so an access must outlive its time in this slot. The null is
// a constant initializer, so it cannot overwrite an access set during another file's static
// initialization.
RENDER_TITLE_ACCESS* g_access = nullptr;
} // namespace

RENDER_TITLE_ACCESS::~RENDER_TITLE_ACCESS() = default;

DIVUD_DOC* RENDER_TITLE_ACCESS::OpenDocument()
{
    return nullptr;
}

SHADER* RENDER_TITLE_ACCESS::BackgroundShader(DIVUD_DOC*)
{
    return nullptr;
}

SHADER* RENDER_TITLE_ACCESS::SubBackgroundShader(DIVUD_DOC*)
{
    return nullptr;
}

bool RENDER_TITLE_ACCESS::BackgroundHidden(DIVUD_DOC*)
{
    // Hidden, in step with the null shader BackgroundShader() answers.
    return true;
}

bool RENDER_TITLE_ACCESS::SubBackgroundHidden(DIVUD_DOC*)
{
    return true;
}

bool RENDER_TITLE_ACCESS::Blank(DIVUD_DOC*)
{
    return false;
}

bool RENDER_TITLE_ACCESS::HorizontalScroll(DIVUD_DOC*)
{
    return false;
}

QString RENDER_TITLE_ACCESS::AltPathName(DIVUD_DOC*)
{
    return QString();
}

void RENDER_TITLE_ACCESS::UpdateLayout(DIVUD_DOC*) {}

DRECT RENDER_TITLE_ACCESS::DirtyRect(DIVUD_DOC*)
{
    return DRECT();
}

void RENDER_TITLE_ACCESS::PrepareNodes(KGEN_RENDERER&) {}

void RENDER_TITLE_ACCESS::CollectRenderItems(KGEN_RENDERER&) {}

DRECT RENDER_TITLE_ACCESS::DrawnBounds(KOBJ*, const DETAIL*)
{
    return DRECT();
}

void RENDER_TITLE_ACCESS::RenderRoleMatte(KGEN_RENDERER&) {}

void RENDER_TITLE_ACCESS::PlaceRamp(RAMP&, KNODE*, DETAIL*) {}

void RENDER_TITLE_ACCESS::PlaceTexture(TEXTURE&, KNODE*, DETAIL*) {}

bool RENDER_TITLE_ACCESS::IsTitleDocument(DIVUD_DOC*)
{
    return false;
}

GLYPH_RECORD_LIST* RENDER_TITLE_ACCESS::MakeGlyphRecords(DIVUD_DOC*)
{
    return nullptr;
}

void RENDER_TITLE_ACCESS::ReadLookDetails(const KOBJ*) {}

RENDER_TITLE_ACCESS& render_title_access()
{
    return g_access ? *g_access : g_unanswered;
}

RENDER_TITLE_ACCESS* set_render_title_access(RENDER_TITLE_ACCESS* access)
{
    // Null when none was set, so handing the result back later restores either state.
    RENDER_TITLE_ACCESS* previous = g_access;
    g_access = access;
    return previous;
}
