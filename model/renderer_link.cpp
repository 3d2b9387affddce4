/*
 * Joins the title model to the renderer. Calls from the model bring general object pointers, which
 * are narrowed to glyph descriptors and passed to the descriptor, the renderer or the shared glyph
 * manager; calls on the manager are made under its lock. Descriptors read with a document are
 * adopted, which swaps them for the cache's equal ones where it has them. Two pairs of functions
 * frame this: install and remove for the link and its commands, start and stop for the process's
 * glyph manager, thread count and program callbacks.
 */
#include "model/renderer_link.h"

#include "model/letter.h"
#include "model/look.h"
#include "model/ltr_glyph_desc.h"
#include "model/node_render_items.h"
#include "model/picture_fills.h"
#include "model/shape.h"
#include "model/shape_glyph_desc.h"
#include "model/title_render_view.h"
#include "render/band_workers.h"
#include "render/font.h"
#include "render/font_styles.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "render/ramp.h"
#include "render/shader_fills.h"
#include "render/typeface.h"
#include "shell/idle_loop.h"

#include <thread>

namespace
{
RENDERER_TITLE_LINK g_link;

// A node adopts its descriptor while the document is still being read: the descriptor, and
// the font it was read with, may be let go here (the cache's equal one, the node's own font
// take their place) while later nodes of the same archive still refer back to them. The
// thread's temporary list holds them until the next idle pass.
void keep_for_the_archive(GLYPH_DESC* descriptor)
{
    // The descriptor and its source's owner are listed separately, since either may lose its last
    // other reference during adoption.
    descriptor->AddToTempList();
    if (KOBJ* owner = descriptor->SourceOwner())
        owner->AddToTempList();
}

// Remembers the link that was in place before, so that removal can put it back.
struct INSTALLED {
    bool done = false;
    TITLE_RENDER_LINK* previous = nullptr;
};
INSTALLED g_installed;
} // namespace

const DMATRIX* RENDERER_TITLE_LINK::WorldToDots(const KGEN_RENDERER* renderer, uint32_t* stamp)
{
    if (!renderer)
        return nullptr;
    // The stamp is optional, and is left unwritten when there is no renderer.
    if (stamp)
        *stamp = renderer->TransformSerial();
    // Points at the renderer's own matrix, so it must not be used after the renderer is gone.
    return &renderer->Transform();
}

void RENDERER_TITLE_LINK::QueueGlyph(KGEN_RENDERER* renderer, KOBJ* descriptor)
{
    if (renderer)
        renderer->AddPendingGlyph(dynamic_cast<GLYPH_DESC*>(descriptor));
}

const SERIAL_CLASS* RENDERER_TITLE_LINK::GlyphDescClass()
{
    return GLYPH_DESC::StaticSerialClass();
}

KOBJ* RENDERER_TITLE_LINK::InternGlyph(KOBJ* descriptor)
{
    auto* glyph_desc = dynamic_cast<GLYPH_DESC*>(descriptor);
    // An object that is no glyph descriptor goes back unchanged, not as null.
    if (!glyph_desc)
        return descriptor;
    GLYPH_MANAGER_LOCK lock;
    // Callers must carry on with the returned pointer, which need not be the descriptor they
    // passed.
    return get_glyph_manager()->Share(glyph_desc);
}

bool RENDERER_TITLE_LINK::HasGlyph(const KOBJ* descriptor)
{
    const auto* glyph_desc = dynamic_cast<const GLYPH_DESC*>(descriptor);
    return glyph_desc && glyph_desc->HasGlyph();
}

int RENDERER_TITLE_LINK::GlyphState(const KOBJ* descriptor)
{
    const auto* glyph_desc = dynamic_cast<const GLYPH_DESC*>(descriptor);
    // Zero is also the state in which RenderGlyphNow goes on working, so this answer alone does
    // not prove that a descriptor exists.
    return glyph_desc ? glyph_desc->GetState() : 0;
}

void RENDERER_TITLE_LINK::RenderGlyphNow(KOBJ* descriptor)
{
    auto* glyph_desc = dynamic_cast<GLYPH_DESC*>(descriptor);
    // A finished glyph, or a state other than 0, is left alone.
    if (!glyph_desc || glyph_desc->HasGlyph() || glyph_desc->GetState() != 0)
        return;
    // Work data already there means the glyph was begun earlier; the steps below continue it
    // rather than start again.
    if (!glyph_desc->HasWorkData())
        glyph_desc->CreateGlyph();
    // Three ways out: the glyph is there, the state has left 0, or no work data remains. The last
    // also ends it at once when CreateGlyph left nothing to work on.
    while (!glyph_desc->HasGlyph() && glyph_desc->GetState() == 0 && glyph_desc->HasWorkData())
        glyph_desc->RenderStep(true);
}

QString RENDERER_TITLE_LINK::GlyphPathName(const KOBJ* descriptor)
{
    const auto* glyph_desc = dynamic_cast<const GLYPH_DESC*>(descriptor);
    return glyph_desc ? glyph_desc->GetPathName() : QString();
}

KOBJ* RENDERER_TITLE_LINK::MakeShapeGlyph(SHAPE* shape, const DMATRIX& device, const DMATRIX&,
                                          KGEN_RENDERER* renderer)
{
    // The second matrix, the world one, plays no part here; only the device matrix is passed on.
    return make_shape_glyph_desc(shape, device, renderer);
}

void RENDERER_TITLE_LINK::AdoptLoadedGlyph(SHAPE* shape)
{
    auto* descriptor = dynamic_cast<GLYPH_DESC*>(shape ? shape->GetGlyphDesc() : nullptr);
    if (!descriptor)
        return;
    // Replacing the shape's descriptor at the end may drop its last reference, so it is held until
    // the function returns.
    KPTR<GLYPH_DESC> hold(descriptor);
    keep_for_the_archive(descriptor);
    // The source has to be set before the cache looks for an equal descriptor. An unregistered one
    // gets a clone of the shape's glyph memory; a registered one keeps the source it has.
    if (!descriptor->IsRegistered())
        descriptor->SetSource(shape->GetGlyphMemory()->CloneForCache());
    GLYPH_MANAGER_LOCK lock;
    shape->SetGlyphDesc(get_glyph_manager()->FindOrRegister(descriptor));
}

KOBJ* RENDERER_TITLE_LINK::MakeLetterGlyph(LETTER* letter, const DMATRIX& device, const DMATRIX&,
                                           KGEN_RENDERER* renderer)
{
    if (!letter)
        return nullptr;
    return make_letter_glyph_desc(letter->GetFont(), letter->Code(), letter->GetMetricChar(), device, renderer,
                                  letter->GetGlyphDesc());
}

void RENDERER_TITLE_LINK::AdoptLoadedLetterGlyph(LETTER* letter)
{
    auto* descriptor = dynamic_cast<LTR_GLYPH_DESC*>(letter ? letter->GetGlyphDesc() : nullptr);
    FONT* font = letter ? letter->GetFont() : nullptr;
    // Without a font there is no look to swap and no source to set, so the letter keeps its
    // descriptor as it was.
    if (!descriptor || !font)
        return;
    KPTR<GLYPH_DESC> hold(descriptor);
    // The cache tells fonts apart by the look they draw: the letter's, while it joins.
    KPTR<KOBJ> bound(font->Look());
    // Must come before FindOrRegister, which would otherwise compare fonts by the wrong look. The
    // font's former look is held meanwhile, so this call cannot free it.
    font->SetLook(letter->GetLook());
    keep_for_the_archive(descriptor);
    if (!descriptor->IsRegistered())
        descriptor->SetSource(font->GetGlyphMemory());
    {
        GLYPH_MANAGER_LOCK lock;
        letter->SetGlyphDesc(get_glyph_manager()->FindOrRegister(descriptor));
    }
    // Puts the font's former look back. A return added between the swap and this line would leave
    // the font with the letter's look.
    font->SetLook(bound.get());
}

void RENDERER_TITLE_LINK::AddRenderItems(DNODE* node, RENDER_LIST* list)
{
    add_node_render_items(list ? list->Renderer() : nullptr, node);
}

bool RENDERER_TITLE_LINK::LiveShaderAvailable(int kind)
{
    return kind == live_keyhole;
}

bool RENDERER_TITLE_LINK::RampAverage(const KOBJ* shader, RGBA* colour)
{
    const auto* ramp = dynamic_cast<const RAMP*>(shader);
    // On false the colour is left untouched, so the caller must test the result before reading it.
    if (!ramp || !colour)
        return false;
    *colour = ramp->AverageColour();
    return true;
}

bool RENDERER_TITLE_LINK::IsReplaceableTexture(const KOBJ* shader)
{
    return texture_is_replaceable(shader);
}

void RENDERER_TITLE_LINK::SetTextureFile(KOBJ* texture, const QString& path)
{
    set_texture_file(texture, path);
}

void install_renderer()
{
    if (g_installed.done)
        return;
    g_installed.done = true;
    g_installed.previous = set_title_render_link(&g_link);
    install_glyph_cache_commands();
    install_font_style_variables();
    install_shader_fills();
    install_picture_shaders();
}

void remove_renderer()
{
    if (!g_installed.done)
        return;
    // Taken down in the exact reverse of the install order, the link last.
    remove_picture_shaders();
    remove_shader_fills();
    remove_font_style_variables();
    remove_glyph_cache_commands();
    set_title_render_link(g_installed.previous);
    // Clears the done mark too, so a later install works again.
    g_installed = INSTALLED();
}

std::unique_ptr<GLYPH_MEMORY_MANAGER> start_program_rendering()
{
    auto manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
    // The global pointer does not own the manager. The caller must keep the returned object alive
    // and hand it to stop_program_rendering.
    set_glyph_manager(manager.get());
    // Passes run to their end (playing, output, frames to files) share their bands among
    // the processor's threads.
    set_render_threads(default_render_threads());

    IDLE_HOOKS& idle = idle_hooks();
    // Each idle hook is filled only when empty, so one set earlier by someone else stays. The
    // manager is looked up at each call rather than captured, so the hook follows a manager set
    // later.
    if (!idle.glyph_cache_check)
        idle.glyph_cache_check = [] {
            GLYPH_MANAGER_LOCK lock;
            get_glyph_manager()->SanityCheck();
        };
    if (!idle.flush_glyph_cache)
        idle.flush_glyph_cache = [] {
            GLYPH_MANAGER_LOCK lock;
            get_glyph_manager()->Flush();
        };
    if (!idle.purge_unused_typefaces)
        idle.purge_unused_typefaces = [] { purge_unused_typefaces(); };
    if (!idle.release_typeface_resources)
        idle.release_typeface_resources = [] { release_typeface_gdi_resources(); };
    if (!idle.release_typeface_fonts)
        idle.release_typeface_fonts = [] { release_typeface_fonts(); };

    // Unlike the idle hooks, these are overwritten whatever they held.
    RENDER_ENVIRONMENT& environment = render_environment();
    environment.playing = [] { return idle_loop().PlayingDocument() != nullptr; };
    environment.busy = [] { return idle_loop().IsBusy(); };
    environment.set_busy = [](bool busy) { idle_loop().SetBusy(busy, true); };
    // The thread that runs this function is recorded as the main one, so it has to be called from
    // there.
    environment.main_thread = [main = std::this_thread::get_id()] { return std::this_thread::get_id() == main; };

    set_title_view_maker([](KGEN_DOC& document) { return std::make_shared<OFFSCREEN_TITLE_VIEW>(document); });
    return manager;
}

void stop_program_rendering(std::unique_ptr<GLYPH_MEMORY_MANAGER>& manager)
{
    set_title_view_maker(nullptr);
    render_environment() = RENDER_ENVIRONMENT();
    set_render_threads(1);
    // Cleared only if it is still this manager; another one set in the meantime stays in place.
    if (get_glyph_manager() == manager.get())
        set_glyph_manager(nullptr);
    // Destroyed last, once the global no longer points at it; the caller's pointer is left empty.
    manager.reset();
}
