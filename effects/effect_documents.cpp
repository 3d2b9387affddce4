/*
 * Finds the two title documents effects render, asking an installed hook first and the channel
 * controller otherwise; either hook may be set without the other.
 */
#include "effects/effect_documents.h"

#include "model/kgen_doc.h"
#include "video/channel_controller.h"

#include <utility>

namespace
{
EFFECT_DOCUMENT_HOOKS g_hooks;
} // namespace

EFFECT_DOCUMENT_HOOKS set_effect_document_hooks(const EFFECT_DOCUMENT_HOOKS& hooks)
{
    return std::exchange(g_hooks, hooks);
}

KGEN_DOC* effect_preview_document()
{
    if (g_hooks.preview)
        return g_hooks.preview();
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    // Null without a controller, or when its preview is no KGEN_DOC, so callers must test the
    // answer.
    return channels ? dynamic_cast<KGEN_DOC*>(channels->GetPreviewDocument()) : nullptr;
}

KGEN_DOC* effect_program_document()
{
    if (g_hooks.program)
        return g_hooks.program();
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    return channels ? dynamic_cast<KGEN_DOC*>(channels->GetProgramDocument()) : nullptr;
}
