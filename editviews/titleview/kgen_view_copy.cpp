// What the title view takes over from another title view when the other's graphic is
// copied into this view's document: the finished picture, when both views draw the same
// rectangle of the same world screen, so that the copy is shown without drawing it again;
// and, for a scrolling graphic, the place it is scrolled to.
#include "editviews/titleview/kgen_view.h"

#include "model/kgen_doc.h"
#include "model/marker.h"
#include "model/root.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/warper.h"

bool KGEN_VIEW::TakeDisplayStateFrom(TITLE_RENDER_VIEW& source)
{
    KGEN_DOC* document = Document();
    auto* other = dynamic_cast<KGEN_VIEW*>(&source);
    if (other == this)
        return false;

    // The old graphic's markers and any pass for it are over.
    m_markers->Clear();
    m_warper.reset();
    m_state = state_idle;

    // A scrolling graphic comes to where the source shows it; the scroll range is the new
    // graphic's first.
    if (document && other && (ScrollsVertically() || ScrollsHorizontally())) {
        UpdateScrollSizes();
        // The view moves there now, so that the picture below is compared for the screen it
        // will show.
        ShowPlaceOfCopy(DPOINT(other->m_visible_world.left, other->m_visible_world.top));
    }

    // The source's picture is this view's own only when both draw the same pixels: the
    // same rectangle at the raster this view wants, the same world screen, the key shown
    // or not on both.
    const bool same_picture = document && other && other->m_render_buffer && m_render_buffer &&
                              !m_render_rect.IsEmpty() && !m_client_rect.IsEmpty() &&
                              m_render_rect == other->m_render_rect &&
                              m_render_rect == RasterRect(WantedRaster()) &&
                              m_visible_world == other->m_visible_world && m_show_key == other->m_show_key &&
                              m_render_buffer->Width() == other->m_render_buffer->Width() &&
                              m_render_buffer->Height() == other->m_render_buffer->Height();
    if (same_picture) {
        const INT_RECT whole(0, 0, m_render_buffer->Width(), m_render_buffer->Height());
        m_render_buffer->CopyFrom(*other->m_render_buffer, &whole);

        // A renderer of its own for the new graphic, with nothing to draw but what the
        // source had not drawn yet.
        ComputeMatrices();
        m_world_to_buffer.SetBoxToRect(m_visible_world, m_render_rect);
        m_buffer_to_client.SetRectScale(m_render_rect, m_client_rect);
        m_renderer = new KGEN_RENDERER(document, m_render_buffer.get(), m_render_rect, m_world_to_buffer,
                                       WantedRaster(), m_render_mode, KGEN_RENDERER::mode_all);
        m_renderer->show_window_colour = true;
        INT_RECT unfinished;
        if (const KGEN_RENDERER* drawing = other->m_renderer.get()) {
            unfinished = drawing->Dirty();
            unfinished.UnionWith(drawing->LateDirty());
            if (drawing->State() != KGEN_RENDERER::idle)
                unfinished.UnionWith(drawing->PassDirty());
        }
        m_renderer->InvalidateRect(unfinished);
        m_render_dirty = other->m_render_dirty;
        m_render_dirty.UnionWith(m_renderer->Dirty());
        m_rebuild_forced = false;
        m_output_copy_pending = false;

        // The display buffer is warped from the picture below; one made now without it
        // would be warped whole and leave the window unpainted.
        EnsureDisplayBuffer();
        // What the source had still to show; the whole window follows below.
        m_display_dirty = other->m_display_dirty;
        m_display_dirty.UnionWith(other->m_display_late);
        m_display_dirty.IntersectWith(m_client_rect);
        m_display_late = INT_RECT();

        // The output takes the source's finished picture.
        if (m_channel) {
            PutOut(whole);
            const GRAPHIC* finished = other->m_output ? other->m_output->GetDrawGraphic() : nullptr;
            const FBUF* finished_picture = finished ? finished->Buffer() : nullptr;
            GRAPHIC* draw = m_output ? m_output->GetDrawGraphic() : nullptr;
            FBUF* output_picture = draw ? draw->Buffer() : nullptr;
            if (finished_picture && output_picture && finished_picture->Width() == output_picture->Width() &&
                finished_picture->Height() == output_picture->Height()) {
                output_picture->CopyFrom(*finished_picture, &whole);
                m_output->ShowDrawGraphic(0);
            }
        }
    } else {
        // The graphic is drawn again from the start.
        m_renderer.Reset();
    }

    // The whole window shows the new picture: the next idle pass warps it into a display
    // buffer of its own and paints it, without drawing the graphic. (Left out when the
    // display is the render buffer with video online, the window went on showing the old
    // graphic: nothing else paints it.)
    m_display_dirty.UnionWith(m_client_rect);
    m_client_dirty.UnionWith(m_client_rect);
    update();
    return same_picture;
}
