// The title view's picture: its buffers and matrices, the document's updates, the render
// state machine of the idle slices, partial shows, painting and wire frames.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/kgen_view_press.h"
#include "editviews/titleview/screen_rows.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "model/dnode.h"
#include "model/ma_handle.h"
#include "model/marker.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "platform/idle.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/warper.h"
#include "shell/checkpoint.h"
#include "shell/idle_loop.h"
#include "video/channel_controller.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace
{
// Sent on the motion channel when a title view has finished rendering.
constexpr uint16_t notify_render_finished = 0x2429;
// The unrendered part of the window with the debug option wire at never.
constexpr uint32_t unrendered_colour = 0xFFFF00FFu;
// What a view shows where nothing else is known (dark grey).
constexpr uint32_t default_window_colour = 0xFF404040u;
// Quality of the warps from the render buffer into the display buffer: a whole picture,
// and the changed part after a pass.
constexpr int whole_warp_quality = 2;
constexpr int pass_warp_quality = 3;
// Invalidated world rectangles grow by this many pixels on the screen.
constexpr int dirty_margin = 3;

// The idle_slice debug option as set: 0 means slices never run out.
int view_slice_ms()
{
    const DEBUG_OPTIONS* options = GetDebugOptions();
    return options ? options->idle_slice : 50;
}

int wire_option()
{
    const DEBUG_OPTIONS* options = GetDebugOptions();
    return options ? options->wire : DEBUG_OPTIONS::wire_sometimes;
}

bool wire_over_option()
{
    const DEBUG_OPTIONS* options = GetDebugOptions();
    return options && options->wire_over;
}

bool document_playing()
{
    return idle_loop().PlayingDocument() != nullptr;
}

QRect to_qrect(const INT_RECT& rect)
{
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}
} // namespace

// ---------------------------------------------------------------------------------------
// Colours

uint32_t KGEN_VIEW::WindowColour() const
{
    const PREFERENCE* preference = GetPreferences();
    if (const auto* colour = preference ? dynamic_cast<const KCOLOR*>(preference->GetWindowColor()) : nullptr)
        return colour->Pixel().Word() | 0xFF000000u;
    return default_window_colour;
}

uint32_t KGEN_VIEW::BackgroundColour() const
{
    if (KGEN_DOC* document = Document(); document && !document->IsBackgroundHidden())
        if (const auto* colour = dynamic_cast<const KCOLOR*>(document->GetBackgroundShader()))
            return over_opaque(colour->Pixel().Word(), WindowColour());
    return WindowColour();
}

// ---------------------------------------------------------------------------------------
// Buffers and matrices

bool KGEN_VIEW::RendersAtRasterSize() const
{
    if (m_channel || get_channel_usage() != usage_offline)
        return true;
    const DEBUG_OPTIONS* options = GetDebugOptions();
    return options && options->tvres;
}

bool KGEN_VIEW::SharesRenderBuffer() const
{
    return m_display && m_display.get() == m_render_buffer.get();
}

bool KGEN_VIEW::BufferPointToWorld(const DPOINT& pixel, DPOINT* world) const
{
    if (m_render_rect.IsEmpty())
        return false;
    DMATRIX buffer_to_world = m_world_to_buffer;
    if (!buffer_to_world.Invert())
        return false;
    *world = pixel.Transformed(buffer_to_world);
    return true;
}

FBUF* KGEN_VIEW::Picture() const
{
    return m_render_buffer.get();
}

void KGEN_VIEW::ComputeMatrices()
{
    m_world_to_client.SetBoxToRect(m_visible_world, m_client_rect);
    m_client_to_world = m_world_to_client;
    m_client_to_world.Invert();
    m_world_to_scroll.SetBoxToRect(render_world_box(), m_client_rect);
    m_scroll_to_world = m_world_to_scroll;
    m_scroll_to_world.Invert();
}

void KGEN_VIEW::SyncClientRect()
{
    const INT_RECT client = ClientRectNow();
    const uint32_t colour = WindowColour();
    const bool changed = client != m_client_rect || colour != m_window_colour;
    if (changed || SharesRenderBuffer())
        DiscardDisplayBuffer(false);
    if (!changed)
        return;
    m_client_rect = client;
    m_window_colour = colour;
    ComputeMatrices();
    // The markers were placed for the old size: they are made again for the new one (as
    // after a scroll), never left where the graphic no longer is.
    if (!client.IsEmpty())
        m_markers->Clear();
    // A picture kept at the raster's size (the output's) needs no new render, but it is
    // shown at the window's new size.
    if (!m_render_rect.IsEmpty())
        m_buffer_to_client.SetRectScale(m_render_rect, m_client_rect);
    // Everything shown is stale: the screen is made again at the next paint.
    m_screen = QImage();
    m_display_image = QImage();
    update();
    if (KGEN_DOC* document = Document())
        document->SetChangeLevel(2);
}

bool KGEN_VIEW::NeedsRebuild()
{
    if (!Document() || !m_renders_at_all)
        return false;
    // A window with no area renders nothing until it has one.
    if (m_client_rect.IsEmpty() && width() > 0 && height() > 0)
        return true;
    if (m_client_rect.IsEmpty())
        return false;
    // A missing display buffer is made again from the picture when it is needed.
    return !m_renderer || !m_render_buffer || m_window_colour != WindowColour() || m_rebuild_forced ||
           m_output_copy_pending || m_render_rect != RasterRect(WantedRaster());
}

void KGEN_VIEW::Rebuild()
{
    m_rebuild_forced = false;
    ComputeMatrices();
    SetupRender();
    EnsureDisplayBuffer();
}

VIDEO_RASTER KGEN_VIEW::WantedRaster() const
{
    if (RendersAtRasterSize()) {
        const KGEN_DOC* document = Document();
        VIDEO_RASTER raster = document ? document->GetRaster() : VIDEO_RASTER();
        return raster.IsEmpty() ? render_current_raster() : raster;
    }
    if (m_client_rect.IsEmpty())
        return VIDEO_RASTER();
    return VIDEO_RASTER(m_client_rect.Width(), m_client_rect.Height(),
                        double(m_client_rect.Width()) / double(m_client_rect.Height()));
}

INT_RECT KGEN_VIEW::RasterRect(const VIDEO_RASTER& raster)
{
    return INT_RECT(0, 0, render_buffer_side(raster.Width()), render_buffer_side(raster.Height()));
}

void KGEN_VIEW::SetupRender()
{
    KGEN_DOC* document = Document();
    if (!document || m_client_rect.IsEmpty())
        return;
    const VIDEO_RASTER raster = WantedRaster();
    const INT_RECT rect = RasterRect(raster);
    if (rect.IsEmpty())
        return;
    if (rect != m_render_rect) {
        m_renderer.Reset();
        m_warper.reset();
        m_state = state_idle;
        DiscardDisplayBuffer(false);
        m_render_buffer.Reset();
        if (m_output)
            m_output->SetTarget(nullptr);
        m_output.Reset();
        m_render_rect = rect;
    }
    if (!m_render_buffer) {
        m_render_buffer = new FBUF(rect.Width(), rect.Height());
        m_render_buffer->Fill(0);
    }
    m_output_copy_pending = false;
    m_world_to_buffer.SetBoxToRect(m_visible_world, rect);
    m_buffer_to_client.SetRectScale(rect, m_client_rect);

    // A pass under way was drawing for the old settings: a new renderer starts afresh.
    if (m_renderer && m_renderer->State() == KGEN_RENDERER::idle && m_renderer->GetRaster().Matches(raster) &&
        m_renderer->Quality() == m_render_mode) {
        m_renderer->SetSettings(m_world_to_buffer);
        m_renderer->SetTarget(m_render_buffer.get());
    } else {
        m_warper.reset();
        m_state = state_idle;
        m_renderer = new KGEN_RENDERER(document, m_render_buffer.get(), rect, m_world_to_buffer, raster,
                                       m_render_mode, KGEN_RENDERER::mode_all);
        m_renderer->show_window_colour = true;
    }
    m_renderer->InvalidateRect(rect);
    m_render_dirty.UnionWith(m_renderer->Dirty());
    // The whole window waits for the new picture.
    (m_state == state_idle ? m_display_dirty : m_display_late).UnionWith(m_client_rect);
    m_client_dirty.UnionWith(m_client_rect);
}

void KGEN_VIEW::EnsureDisplayBuffer()
{
    if (m_display || !m_render_buffer || m_client_rect.IsEmpty())
        return;
    if (m_client_rect == m_render_rect) {
        m_display = m_render_buffer;
        return;
    }
    m_display = new FBUF(m_client_rect.Width(), m_client_rect.Height());
    m_display->Fill(WindowColour());
}

FBUF* KGEN_VIEW::GetDisplayBuffer()
{
    if (m_display)
        return m_display.get();
    if (!m_render_buffer) {
        ComputeMatrices();
        SetupRender();
    }
    if (!m_render_buffer || m_client_rect.IsEmpty())
        return nullptr;
    if (m_client_rect == m_render_rect) {
        m_display = m_render_buffer;
    } else {
        m_display = new FBUF(m_client_rect.Width(), m_client_rect.Height());
        const uint32_t background = WindowColour();
        IMAGE_WARPER warper(m_render_buffer.get(), m_display.get(), m_buffer_to_client, false, whole_warp_quality,
                            &m_client_rect, &background);
        warper.Run();
    }
    if (m_render_dirty.IsEmpty())
        m_display_dirty = INT_RECT();
    return m_display.get();
}

void KGEN_VIEW::DiscardDisplayBuffer(bool reset)
{
    if (reset)
        m_markers->Clear();
    if (SharesRenderBuffer()) {
        // The renderer draws into what is let go: it goes too, and the picture put out was
        // made from it.
        m_renderer.Reset();
        m_warper.reset();
        m_state = state_idle;
        if (m_output)
            m_output->SetTarget(nullptr);
        m_output.Reset();
    }
    m_warper.reset();
    m_display.Reset();
}

// ---------------------------------------------------------------------------------------
// The document's updates

void KGEN_VIEW::OnDocumentUpdate(const DRECT& dirty)
{
    if (!Document())
        return;
    if (NeedsRebuild()) {
        SyncClientRect();
        Rebuild();
    }
    if (!m_display)
        GetDisplayBuffer();
    InvalidateWorld(dirty);
    UpdateMarkers();
    if (!m_display_dirty.IsEmpty() || !m_display_late.IsEmpty()) {
        PlanPartialShow();
        if (wire_option() == DEBUG_OPTIONS::wire_always)
            ShowPartial();
        else
            StartRender();
        return;
    }
    // Nothing to render: the markers alone change on the screen.
    if (!m_client_dirty.IsEmpty()) {
        PaintClient(m_client_dirty);
        m_client_dirty = INT_RECT();
    }
    if (!m_screen.isNull()) {
        m_markers->EraseStale(nullptr);
        m_markers->Draw(nullptr);
        EndMarkerPainter();
    }
}

bool KGEN_VIEW::ShowsMarkers() const
{
    // What is on air is shown as the viewer sees it: the program window never carries the
    // cursor, outlines, row marks or handles of editing.
    const KGEN_DOC* document = Document();
    return !document || document->GetDisplayKind() != DIVUD_DOC::display_program;
}

bool KGEN_VIEW::DropMarkersOnAir()
{
    if (ShowsMarkers() || m_markers->Count() == 0)
        return false;
    // The screen shows the picture again where markers were drawn on it; the picture
    // itself never holds them.
    m_markers->Clear();
    if (!m_screen.isNull())
        m_client_dirty.UnionWith(m_client_rect);
    return true;
}

void KGEN_VIEW::UpdateMarkers()
{
    if (DropMarkersOnAir() || !ShowsMarkers())
        return;
    if (document_playing())
        return;
    // A selection that changed holds its handles back for one refresh (which takes the
    // request for a fresh picture of the selection): a second one brings them.
    KGEN_DOC* document = Document();
    const bool refresh_pending = document && document->IsCacheRefreshPending();
    m_markers->Refresh();
    if (refresh_pending && !document->IsCacheRefreshPending())
        m_markers->Refresh();

    // What the markers will paint inside the area still to show is shown with it.
    INT_RECT pending = m_markers->PendingArea();
    INT_RECT unshown = m_display_dirty;
    unshown.UnionWith(m_display_late);
    if (pending.IntersectWith(unshown))
        m_client_dirty.UnionWith(pending);
}

MA_HANDLE* KGEN_VIEW::GetHandleMarker() const
{
    for (int i = 0; i < m_markers->Count(); ++i)
        if (m_markers->At(i)->IsHandle())
            return static_cast<MA_HANDLE*>(m_markers->At(i));
    return nullptr;
}

const QImage* KGEN_VIEW::DisplayBuffer()
{
    return m_display_image.isNull() ? nullptr : &m_display_image;
}

QPainter* KGEN_VIEW::MarkerPainter()
{
    if (m_screen.isNull() || m_screen.size() != QSize(m_client_rect.Width(), m_client_rect.Height()))
        return nullptr;
    if (!m_marker_painter)
        m_marker_painter = std::make_unique<QPainter>();
    if (!m_marker_painter->isActive())
        m_marker_painter->begin(&m_screen);
    return m_marker_painter.get();
}

void KGEN_VIEW::EndMarkerPainter()
{
    if (m_marker_painter && m_marker_painter->isActive())
        m_marker_painter->end();
}

void KGEN_VIEW::MarkersPainted(const INT_RECT& area)
{
    const QRect shown = to_qrect(area);
    m_prepared += shown;
    if (!m_in_paint)
        update(shown);
}

DPOINT KGEN_VIEW::ClientToWorld(const DPOINT& point)
{
    return point.Transformed(m_client_to_world);
}

void KGEN_VIEW::InvalidateWorld(const DRECT& world)
{
    if (world.IsEmpty() || !m_renderer)
        return;
    m_renderer->InvalidateWorldRect(world);
    m_render_dirty.UnionWith(m_renderer->Dirty());
    INT_RECT client;
    client.FromTransformedDRect(world, m_world_to_client);
    client.left -= dirty_margin;
    client.top -= dirty_margin;
    client.right += dirty_margin;
    client.bottom += dirty_margin;
    if (!client.IntersectWith(m_client_rect))
        return;
    (m_state == state_idle ? m_display_dirty : m_display_late).UnionWith(client);
    m_client_dirty.UnionWith(client);
}

void KGEN_VIEW::PlanPartialShow()
{
    const int wire = wire_option();
    if (wire == DEBUG_OPTIONS::wire_never) {
        m_partial_tick = 0;
        return;
    }
    const int64_t now = tick_count_ms();
    if (wire == DEBUG_OPTIONS::wire_always || m_wire_shown) {
        m_partial_tick = now;
        return;
    }
    if (m_partial_tick == 0) {
        const PREFERENCE* preference = GetPreferences();
        const int64_t timeout = preference ? preference->timeout_ms : 250;
        m_partial_tick = now + std::max<int64_t>(timeout, 0);
    }
}

void KGEN_VIEW::ShowPartial()
{
    m_partial_tick = 0;
    if (m_client_dirty.IsEmpty())
        return;
    const INT_RECT area = m_client_dirty;
    m_client_dirty = INT_RECT();
    PaintClient(area);
    repaint(to_qrect(area));
}

void KGEN_VIEW::StartRender()
{
    if (!m_renderer || !m_renders_at_all || m_state != state_idle)
        return;
    m_slice_deadline = tick_count_ms() + view_slice_ms();
    if (m_renderer->Dirty().IsEmpty()) {
        m_state = state_output;
        return;
    }
    m_renderer->Start();
    m_state = state_render;
}

void KGEN_VIEW::MarkAppBusy(bool busy)
{
    // A pass that ends within the slice it began in never shows the program busy.
    if (busy == m_app_busy)
        return;
    m_app_busy = busy;
    if (RENDER_ENVIRONMENT& environment = render_environment(); environment.set_busy)
        environment.set_busy(busy);
}

bool KGEN_VIEW::SliceExpired() const
{
    if (view_slice_ms() == 0)
        return false;
    if (m_state != state_render && m_state != state_output && m_state != state_wait_press)
        return false;
    return tick_count_ms() >= m_slice_deadline;
}

bool KGEN_VIEW::KeyPending() const
{
    // Only input that arrived while the idle pass runs counts: a key being handled is no
    // key that waits.
    const IDLE_PROCESSOR* idle = IDLE_PROCESSOR::Current();
    return idle && idle->InPass() && input_pending();
}

bool KGEN_VIEW::HasRenderWorkDue()
{
    if (NeedsRebuild())
        return true;
    if (!m_renderer)
        return false;
    return m_state != state_idle || !m_renderer->Dirty().IsEmpty() || !m_display_dirty.IsEmpty() ||
           !m_display_late.IsEmpty();
}

// ---------------------------------------------------------------------------------------
// The state machine

int KGEN_VIEW::OnIdle(int)
{
    KGEN_DOC* document = Document();
    if (!document || !m_renders_at_all)
        return 0;
    if (NeedsRebuild()) {
        SyncClientRect();
        Rebuild();
    }
    if (m_state == state_idle && !m_display)
        GetDisplayBuffer();
    if (m_state == state_idle) {
        // Work invalidated while the last pass ran, or drawn by a pass the view did not
        // run (a render of the whole graphic that borrowed the renderer).
        if (m_renderer && (!m_renderer->Dirty().IsEmpty() || !m_display_dirty.IsEmpty() ||
                           !m_display_late.IsEmpty())) {
            m_display_dirty.UnionWith(m_display_late);
            m_display_late = INT_RECT();
            StartRender();
        }
        if (m_state == state_idle)
            return 0;
    }
    for (;;) {
        switch (m_state) {
        case state_idle:
            return 0;
        case state_render: {
            if (m_renderer->RenderStep() != 0) {
                // The slice is over; a waiting key gets the loop at once and the partial
                // picture now.
                if (KeyPending())
                    m_partial_tick = tick_count_ms();
                if (m_partial_tick != 0 && tick_count_ms() >= m_partial_tick &&
                    wire_option() != DEBUG_OPTIONS::wire_never)
                    ShowPartial();
                m_slice_deadline = tick_count_ms() + view_slice_ms();
                MarkAppBusy(true);
                return 1;
            }
            if (m_show_key) {
                INT_RECT drawn = m_renderer->PassDirty();
                drawn.UnionWith(m_render_dirty);
                m_render_buffer->KeyToGrey(&drawn);
            }
            m_state = state_output;
            break;
        }
        case state_output: {
            INT_RECT drawn = m_renderer->PassDirty();
            drawn.UnionWith(m_render_dirty);
            if (!document_playing()) {
                if (!m_keyboard_check_off && KeyPending()) {
                    m_partial_tick = tick_count_ms();
                    return 1;
                }
                if (!drawn.IsEmpty())
                    PutOut(drawn);
            }
            m_last_pass = drawn;
            m_render_dirty = m_renderer->Dirty();
            m_state = state_start_warp;
            break;
        }
        case state_start_warp:
            if (!m_display || SharesRenderBuffer() || m_display_dirty.IsEmpty()) {
                m_state = m_anchor ? state_wait_press : state_finish;
                break;
            }
            {
                const uint32_t background = WindowColour();
                m_warper = std::make_unique<IMAGE_WARPER>(m_render_buffer.get(), m_display.get(), m_buffer_to_client,
                                                          false, pass_warp_quality, &m_display_dirty, &background);
            }
            m_state = state_warp;
            break;
        case state_warp:
            while (m_warper && m_warper->Step() != 0)
                if (view_slice_ms() != 0 && tick_count_ms() >= m_slice_deadline) {
                    m_slice_deadline = tick_count_ms() + view_slice_ms();
                    return 1;
                }
            m_warper.reset();
            m_state = m_anchor ? state_wait_press : state_finish;
            break;
        case state_wait_press:
            // The final paint waits for the press that selects text to end; the button's
            // release brings the idle work back.
            if (m_anchor && m_drag_state != drag_none)
                return 0;
            m_state = state_finish;
            break;
        case state_finish:
            FinishRender();
            if (m_state != state_idle)
                break;
            return 0;
        default: {
            m_state = state_idle;
            throw_program_error(QStringLiteral("Oops: KGEN_VIEW::OnIdle"));
        }
        }
    }
}

void KGEN_VIEW::FinishRender()
{
    KGEN_DOC* document = Document();
    const INT_RECT area = m_display_dirty;
    INT_RECT shown = area;
    shown.UnionWith(m_client_dirty);
    // What was invalidated while the pass ran is the next pass's.
    m_display_dirty = m_display_late;
    m_display_late = INT_RECT();
    m_client_dirty = m_display_dirty;
    m_partial_tick = 0;
    m_state = state_idle;
    if (!shown.IsEmpty()) {
        PaintClient(shown);
        // The paint asked for the window's repaint of what it painted; an area reaching out
        // of the client rect (or one painted inside a paint) is asked for here. Asking
        // twice costs the repaint manager a second dirty-region merge on every key.
        INT_RECT painted = shown;
        if (m_in_paint || !painted.IntersectWith(m_client_rect) || painted != shown)
            update(to_qrect(shown));
    }
    if (document && document->GetView() == this)
        idle_loop().RequestIdleUpdate();
    motion_notifier().Notify(nullptr, notify_render_finished, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    if (m_renderer && (!m_renderer->Dirty().IsEmpty() || !m_display_dirty.IsEmpty())) {
        StartRender();
    } else {
        MarkAppBusy(false);
        // The picture drawn anew after a run is whole: it takes the place of the last field.
        if (m_hold_played) {
            m_hold_played = false;
            m_played = nullptr;
            update();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Painting

void KGEN_VIEW::EnsureScreen()
{
    const QSize size(m_client_rect.Width(), m_client_rect.Height());
    if (m_screen.size() == size && m_display_image.size() == size)
        return;
    EndMarkerPainter();
    // Nothing is drawn on a new screen.
    m_markers->EraseStale(&m_client_rect);
    EndMarkerPainter();
    m_screen = QImage(size, QImage::Format_ARGB32_Premultiplied);
    m_display_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    const QColor background = QColor::fromRgba(BackgroundColour());
    m_screen.fill(background);
    m_display_image.fill(background);
    // Nothing of the new screen is prepared yet.
    m_prepared = QRegion();
}

void KGEN_VIEW::PaintClient(const INT_RECT& requested)
{
    INT_RECT area = requested;
    if (!area.IntersectWith(m_client_rect))
        return;
    const bool fresh = m_screen.size() != QSize(m_client_rect.Width(), m_client_rect.Height());
    EnsureScreen();
    if (fresh && area != m_client_rect) {
        // A new screen is painted whole.
        PaintClient(m_client_rect);
        return;
    }
    if (m_screen.isNull())
        return;
    // The stale markers reaching out of the area go with it: it shows the picture there.
    area = m_markers->WithStaleAround(area);
    area.IntersectWith(m_client_rect);
    const uint32_t window = WindowColour();
    if (const FBUF* display = m_display.get(); display && display->HasPixels()) {
        const INT_RECT valid(0, 0, std::min(display->Width(), m_display_image.width()),
                             std::min(display->Height(), m_display_image.height()));
        INT_RECT copy = area;
        if (copy.IntersectWith(valid)) {
            // The window colour's share for each alpha once, not for every pixel.
            uint32_t shares[256];
            make_under_shares(window, shares);
            for (int y = copy.top; y < copy.bottom; ++y) {
                const uint32_t* from = display->Row(y) + copy.left;
                auto* to = reinterpret_cast<uint32_t*>(m_display_image.scanLine(y)) + copy.left;
                over_opaque_row_shared(to, from, copy.Width(), shares);
            }
        }
    }
    // Where the picture is not drawn yet: magenta, or the wire frames on the background.
    INT_RECT unfinished = m_display_dirty;
    unfinished.UnionWith(m_display_late);
    const bool rendering = m_state != state_idle || (m_renderer && !m_renderer->Dirty().IsEmpty());
    if (!rendering)
        unfinished = INT_RECT();
    const int wire = wire_option();
    // The screen shows wire frames somewhere as long as an area is not drawn yet.
    m_wire_shown = wire != DEBUG_OPTIONS::wire_never && !unfinished.IsEmpty();
    if (unfinished.IntersectWith(area)) {
        if (wire == DEBUG_OPTIONS::wire_never) {
            QPainter painter(&m_display_image);
            painter.fillRect(to_qrect(unfinished), QColor::fromRgba(unrendered_colour));
        } else {
            DrawWireFrames(m_display_image, unfinished);
        }
    } else if (wire_over_option()) {
        DrawWireFrames(m_display_image, area);
    }
    // The markers: what is stale or lies under the area goes first (the handles undo
    // their exclusive-or drawing before the picture covers them), then the picture, then
    // the markers over it.
    m_markers->EraseStale(&area);
    // The picture goes onto the screen through the painter the markers opened on it, when
    // they did: a painter begun on the screen costs more than the copy of a key's band.
    if (m_marker_painter && m_marker_painter->isActive()) {
        QPainter& screen = *m_marker_painter;
        screen.save();
        screen.setClipping(false);
        screen.resetTransform();
        screen.setOpacity(1.0);
        screen.setCompositionMode(QPainter::CompositionMode_Source);
        screen.drawImage(QPoint(area.left, area.top), m_display_image, to_qrect(area));
        screen.restore();
    } else {
        QPainter screen(&m_screen);
        screen.setCompositionMode(QPainter::CompositionMode_Source);
        screen.drawImage(QPoint(area.left, area.top), m_display_image, to_qrect(area));
    }
    m_markers->Draw(&area);
    EndMarkerPainter();
    // The window shows it at its next paint, which need not prepare it again.
    m_prepared += to_qrect(area);
    if (!m_in_paint)
        update(to_qrect(area));
}

void KGEN_VIEW::DrawWireFrames(QImage& image, const INT_RECT& area)
{
    QPainter painter(&image);
    draw_wireframe(Document(), painter, area, m_world_to_client, !wire_over_option(), BackgroundColour());
}

void KGEN_VIEW::ShowPlayedPicture(FBUF* picture)
{
    m_played = picture;
    m_hold_played = false;
    update();
}

void KGEN_VIEW::RedrawWhole(bool hold_played)
{
    m_hold_played = hold_played && m_played;
    if (!m_hold_played)
        m_played = nullptr;
    if (Document() && m_renderer && !m_render_rect.IsEmpty() && !m_client_rect.IsEmpty()) {
        // The screen keeps what it shows until the new picture replaces it whole.
        m_renderer->InvalidateRect(m_render_rect);
        m_render_dirty.UnionWith(m_renderer->Dirty());
        (m_state == state_idle ? m_display_dirty : m_display_late).UnionWith(m_client_rect);
        m_client_dirty.UnionWith(m_client_rect);
        idle_loop().RequestIdleUpdate();
    } else {
        // Nothing to render with yet: the view is made again at its next idle pass, whole.
        m_rebuild_forced = true;
        m_screen = QImage();
        m_display_image = QImage();
        m_hold_played = false;
        m_played = nullptr;
    }
    update();
}

FBUF* KGEN_VIEW::PlayedPicture() const
{
    return m_played.get();
}

void KGEN_VIEW::OnDraw(QPainter& painter)
{
    if (FBUF* played = m_played.get(); played && played->Width() > 0 && played->Height() > 0) {
        // The frame buffer's rows lie bottom-up in one block: drawn flipped, not copied.
        const QImage rows(reinterpret_cast<const uchar*>(played->Row(played->Height() - 1)), played->Width(),
                          played->Height(), qsizetype(played->Width()) * 4, QImage::Format_ARGB32_Premultiplied);
        // What the field leaves transparent shows the window colour, as the view's own does.
        painter.fillRect(rect(), QColor::fromRgb(WindowColour() | 0xFF000000u));
        painter.save();
        painter.translate(0, height());
        painter.scale(1.0, -1.0);
        painter.drawImage(QRect(0, 0, width(), height()), rows);
        painter.restore();
        return;
    }
    const INT_RECT client = ClientRectNow();
    if (client != m_client_rect)
        SyncClientRect();
    if (!m_display && m_render_buffer && !m_client_rect.IsEmpty())
        GetDisplayBuffer();
    // A window that went to air since its last paint lets its markers go.
    if (DropMarkersOnAir() && !m_screen.isNull() && m_screen.size() == QSize(m_client_rect.Width(), m_client_rect.Height())) {
        m_in_paint = true;
        PaintClient(m_client_rect);
        m_client_dirty = INT_RECT();
    }
    // The screen holds what the window shows. A new screen is painted whole from the
    // display buffer; otherwise only the part not drawn yet that the window system asks to
    // see again is painted anew (its wire frames, or magenta), the rest is shown as it is.
    m_in_paint = true;
    if (m_screen.isNull() || m_screen.size() != QSize(m_client_rect.Width(), m_client_rect.Height())) {
        PaintClient(m_client_rect);
    } else if (m_state != state_idle || (m_renderer && !m_renderer->Dirty().IsEmpty())) {
        INT_RECT unfinished = m_display_dirty;
        unfinished.UnionWith(m_display_late);
        const QRect asked = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : rect();
        const QRegion exposed = QRegion(asked).intersected(to_qrect(unfinished));
        for (const QRect& part : exposed.subtracted(m_prepared))
            PaintClient(INT_RECT(part.left(), part.top(), part.right() + 1, part.bottom() + 1));
    }
    m_in_paint = false;
    m_prepared = QRegion();
    EndMarkerPainter();
    if (!m_screen.isNull())
        painter.drawImage(QPoint(0, 0), m_screen);
    // The corner between the scroll bars.
    if (width() > m_client_rect.Width() && height() > m_client_rect.Height())
        painter.fillRect(QRect(m_client_rect.Width(), m_client_rect.Height(), width() - m_client_rect.Width(),
                               height() - m_client_rect.Height()),
                         palette().window());
}

// ---------------------------------------------------------------------------------------
// Wire frames

void draw_wireframe(KGEN_DOC* document, QPainter& painter, const INT_RECT& rect, const DMATRIX& world_to_device,
                    bool fill, uint32_t fill_colour)
{
    if (!document || rect.IsEmpty())
        return;
    painter.save();
    painter.setClipRect(to_qrect(rect));
    if (fill)
        painter.fillRect(to_qrect(rect), QColor::fromRgba(fill_colour | 0xFF000000u));
    DMATRIX device_to_world = world_to_device;
    device_to_world.Invert();
    DRECT world;
    world.SetFromTransformedRect(rect, device_to_world);
    if (world.top < world.bottom)
        std::swap(world.top, world.bottom);
    if (world.right < world.left)
        std::swap(world.right, world.left);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The last node of the tree first, so that the first ones end on top.
    std::vector<DNODE*> nodes;
    if (ROOT* root = document->GetRootIfAny())
        for (KNODE* at = root; at; at = next_in_tree(at, root))
            if (DNODE* node = as_dnode(at))
                nodes.push_back(node);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        DRECT bounds;
        (*it)->GetFreshWorldBounds(bounds);
        DRECT meet;
        if (bounds.IsEmpty() || !meet.SetIntersection(bounds, world))
            continue;
        (*it)->DrawWire(painter, world_to_device);
    }
    painter.restore();
}
