/*
 * Finds a document's roll hooks by casting its render view, null when there are none.
 */
#include "editviews/titleview/roll_view_hooks.h"

#include "model/kgen_doc.h"
#include "model/title_render_view.h"

ROLL_VIEW_HOOKS::~ROLL_VIEW_HOOKS() = default;

ROLL_VIEW_HOOKS* roll_view_hooks(KGEN_DOC* document)
{
    return document ? dynamic_cast<ROLL_VIEW_HOOKS*>(document->GetRenderView()) : nullptr;
}
