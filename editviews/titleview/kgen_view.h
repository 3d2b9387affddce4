// KGEN_VIEW: the editing window of a title document. It shows one world screen of the
// graphic as the renderer draws it, scaled onto the window, keeps the picture up to date
// in the idle loop's render slices, shows wire frames where the picture is not drawn yet,
// scrolls rolling and crawling graphics, and turns the operator's keys and mouse into
// commands of the language (every change to the title is a command: learned, undone and
// reported like typed command text). While the channel controller has connected it to an
// output channel, every finished picture is put out on that channel too.
//
// The buffers: the renderer draws into the render buffer (the video raster while the
// view feeds an output or video is online, else the window's own size); the display
// buffer is the picture at the window's size (the render buffer itself when the sizes
// agree, else warped from it); the screen is what the window shows, the display buffer
// with wire frames and the markers over it.
//
// kgen_view.cpp holds the life cycle, the output, activation, timers and messages;
// kgen_view_render.cpp the buffers, the render state machine, painting and wire frames;
// kgen_view_scroll.cpp scrolling; kgen_view_keys.cpp the keyboard; kgen_view_mouse.cpp
// the mouse; kgen_view_nudge.cpp the Alt+arrow nudges; kgen_view_copy.cpp what the view
// takes over from another view when a graphic is copied into its document.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "core/kobj.h"
#include "core/notification.h"
#include "core/rescalable.h"
#include "editviews/titleview/roll_view_hooks.h"
#include "model/marker.h"
#include "model/root.h"
#include "model/title_render_view.h"
#include "platform/view_window.h"
#include "pixels/video_raster.h"

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <memory>

class DNODE;
class FBUF;
class IMAGE_WARPER;
class KGEN_DOC;
class KGEN_RENDERER;
class LETTER;
class MA_HANDLE;
class MULTI_GRAPHIC;
class QKeyEvent;
class QScrollBar;

class KGEN_VIEW : public DOC_VIEW,
                  public TITLE_RENDER_VIEW,
                  public RESCALABLE,
                  public MARKER_VIEW,
                  public ROLL_VIEW_HOOKS,
                  private GRAPHIC_DISPLAY_TARGET,
                  private NOTIFY_TARGET {
    Q_OBJECT

public:
    // The render states of the idle work.
    enum RENDER_STATE : int {
        state_idle = 0,
        state_render = 1,
        state_output = 2,
        state_start_warp = 3,
        state_warp = 4,
        state_wait_press = 5,
        state_finish = 6,
    };
    // The mouse press: none, the left button down, the press cancelled by Esc.
    enum DRAG_STATE : int { drag_none = 0, drag_pressed = 1, drag_cancelled = 2 };
    // The modifiers of the key being handled (the dedicated keyboard's 212, 213, 214 too).
    struct KEY_STATE {
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
        bool key212 = false;
        bool key213 = false;
        bool key214 = false;
    };
    // Timer 102: the next due update of a layer that updates itself.
    static constexpr int refresh_timer_id = 102;

    // The view registers with its document as the one it renders through.
    explicit KGEN_VIEW(KGEN_DOC* document, QWidget* parent = nullptr);
    ~KGEN_VIEW() override;

    // The title document shown; null once it has gone.
    KGEN_DOC* Document() const;

    // ---- what the document asks of its view ----
    KGEN_RENDERER* GetRenderer() override;
    DRECT GetViewWorldRect() override;
    // The document's dirty world rectangle: buffers brought up to date, the area
    // invalidated, the render started.
    void OnDocumentUpdate(const DRECT& dirty) override;
    // One idle pass of the render state machine: 1 while work remains, 0 when idle.
    int OnIdle(int count) override;
    bool HasRenderWorkDue() override;
    void SetBusy(bool busy) override;

    // ---- the output ----
    int ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel) override;
    void ExchangeOutputs(TITLE_RENDER_VIEW& other) override;
    void ShowDrawGraphic() override;
    bool GetShowKey() const override { return m_show_key; }
    void SetShowKey(bool on) override { m_show_key = on; }
    // Brings the window up to date at once after a key: scroll sizes, the cursor kept in
    // sight, the document flushed, one render pass, the paint. A view that feeds an
    // output renders the pass to its end (the output never waits for the idle loop).
    void RefreshNow() override;
    // RefreshNow once more when the debug option idle_slice is 0 (no slices: the render
    // would otherwise wait for the idle loop).
    void RefreshIfNoSlice();
    // The part of the screen prepared since the last paint is painted at once.
    void PaintPending();
    void StandardChanged(bool narrowed) override;
    // Another graphic was copied into this view's document: the picture of its view is
    // taken when both draw the same rectangle of the same world screen (kgen_view_copy.cpp).
    bool TakeDisplayStateFrom(TITLE_RENDER_VIEW& source) override;

    // ---- render settings ----
    // 2 with the preference fast_render, else 4: the renderer's quality; a change
    // rebuilds the renderer.
    void SetRenderMode(int mode);
    int RenderMode() const { return m_render_mode; }
    // Timer 102 at the tick (milliseconds of the monotonic clock): an earlier armed one
    // is kept, a later one replaced; a tick already past fires 1 ms from now.
    void ArmRefreshTimer(int64_t tick);
    int64_t RefreshTimerTick() const { return m_refresh_tick; }
    // The renderer works on the video raster (an output, video online, or tvres).
    bool RendersAtRasterSize() const;
    // The display buffer, made (and filled from the picture) when there is none.
    FBUF* GetDisplayBuffer();
    // Lets the display buffer go (and, when it was the render buffer, the renderer with
    // it); with reset the marker list empties first.
    void DiscardDisplayBuffer(bool reset);
    // The whole picture is drawn again at the next update.
    void ForceRebuild() { m_rebuild_forced = true; }

    // ---- scrolling (rolling and crawling graphics) ----
    void ScrollToTop();
    void ScrollToBottom() override;
    void ScrollToLeft();
    // The world point comes to the window's top left corner.
    void ScrollToWorldPoint(const DPOINT& point);
    // The scroll range from the graphic's extent; offsets reset when it does not scroll.
    void UpdateScrollSizes() override;
    // Moves the scroll position by the offsets; false when it did not change.
    bool SetScrollOffset(int dx, int dy);
    QPoint ScrollPosition() const { return m_scroll_position; }
    // The world rectangle the client area shows (one world screen).
    const DRECT& VisibleWorldRect() const { return m_visible_world; }
    // Scrolls so that the text cursor is in sight (after edits, scrolling graphics only).
    void KeepCursorVisible() override;

    // ---- keyboard (kgen_view_keys.cpp) ----
    // The editing key table: true when the key (a virtual-key number) was handled.
    bool DispatchKey(int key);
    // A field or a letter is current: the cursor and typing keys work.
    bool CanType();
    // Typed characters (a key's text): each one a "letter" command at the cursor.
    // False when nothing was typed (the characters go to default processing).
    bool OnChar(const QString& text, int scan_code = 0, bool shift = false);
    // Whether the key went to the editing table (false: default processing).
    bool OnKeyDown(int key);
    bool OnSysKeyDown(int key, bool extended);
    void OnDeleteKey();
    bool OnEscapeKey();
    // The selection a style was just applied to is kept from the next key: a character
    // typed next collapses it to its end first and goes on after it, instead of replacing
    // it (selection_collapse.h). Another key or a click lets it go as usual.
    void KeepSelectionFromNextKey() { m_selection_kept = true; }
    // A typing key (a character, Enter, Backspace) that the current node cannot take: the
    // status line says why and how to type, with the system's beep, so that no key is
    // lost without a word. True when the key was refused.
    bool RefuseTyping();

    // ---- mouse (kgen_view_mouse.cpp) ----
    int DragState() const { return m_drag_state; }
    // A client point as a world point on the line grid.
    DPOINT ClientToWorld(const QPoint& point) const;
    QPoint WorldToClient(const DPOINT& point) const;
    // The rubber band of a drawing tool in client pixels (empty when none).
    const INT_RECT& RubberRect() const { return m_rubber; }

    // ---- nudges (kgen_view_nudge.cpp) ----
    void NudgeLeft(int what);
    void NudgeRight(int what);
    void NudgeUp(int what, bool ctrl);
    void NudgeDown(int what, bool ctrl);

    // ---- what the window shows ----
    // The rendered picture (null before the first render).
    FBUF* Picture() const;
    // The screen: what the window shows (picture, wire frames, markers).
    const QImage& Shown() const { return m_screen; }
    // The client area (the widget without its scroll bars).
    INT_RECT ClientRect() override { return m_client_rect; }
    // The markers drawn over the picture.
    MARKER_LIST& Markers() { return *m_markers; }
    // The first selection-handle marker in the list that has handles; null when none.
    MA_HANDLE* GetHandleMarker() const;
    const INT_RECT& RenderRect() const { return m_render_rect; }
    // The display buffer is the render buffer itself.
    bool SharesRenderBuffer() const;
    int RenderState() const { return m_state; }
    // What the last render pass drew (render buffer pixels).
    const INT_RECT& LastPassRect() const { return m_last_pass; }
    // Areas still to be shown: of the display (client pixels) and of the screen.
    const INT_RECT& DisplayDirty() const { return m_display_dirty; }
    const INT_RECT& ClientDirty() const { return m_client_dirty; }
    // The last paint drew wire frames over an area not rendered yet.
    bool WireShown() const { return m_wire_shown; }
    // When a partly drawn picture is shown anyway (0: not planned).
    int64_t PartialShowTick() const { return m_partial_tick; }
    const DMATRIX& WorldToClientMatrix() const { return m_world_to_client; }
    // A point of the render buffer in world units; false before there is one.
    bool BufferPointToWorld(const DPOINT& pixel, DPOINT* world) const;
    TV_PLATFORM* OutputPlatform() const { return m_platform; }
    VIDEO_CHANNEL* OutputChannel() const { return m_channel; }
    // The picture put out: one graphic that holds the last finished picture.
    MULTI_GRAPHIC* OutputGraphic() const { return m_output.get(); }
    bool IsBusy() const { return m_busy; }
    // A picture of the raster's size shown in place of the view's own while a sequence
    // plays into this window; null gives the view its own picture back.
    void ShowPlayedPicture(FBUF* picture);
    FBUF* PlayedPicture() const;
    // After a run the window draws its document anew, whole: what its screen and buffers
    // kept from before the run is not what the document holds now. With hold_played the
    // picture played into it (the last field on air) stays until the new picture is
    // finished, so that the window never shows less than what is on air.
    void RedrawWhole(bool hold_played);
    // ---- what a roll asks of the view (kgen_view_roll.cpp) ----
    FBUF* OutputDrawBuffer() override;
    void DrawIntoShownBuffer() override;
    bool PutOutPicture(const FBUF& picture) override;
    // For tests: the state machine is put in a state (an unknown one is reported).
    void SetRenderStateForTest(int state) { m_state = state; }

    // The window shows editing markers: never while its graphic is on program.
    bool ShowsMarkers() const;

    // ---- MARKER_VIEW ----
    KGEN_DOC* MarkerDocument() override { return Document(); }
    DMATRIX WorldToClient() override { return m_world_to_client; }
    const QImage* DisplayBuffer() override;
    QPainter* MarkerPainter() override;
    void MarkersPainted(const INT_RECT& area) override;
    DPOINT ClientToWorld(const DPOINT& point) override;

    // ---- RESCALABLE ----
    // The world height changed: matrices and scroll position again, markers dropped.
    void Rescale(double factor) override;

protected:
    void OnDraw(QPainter& painter) override;
    // The document's own updates arrive as OnDocumentUpdate; the others repaint.
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    void OnTimer(int id) override;
    intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled) override;
    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tab and Shift+Tab are editing keys here, never a move of the focus.
    bool focusNextPrevChild(bool) override { return false; }
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // The input method's composition window goes to the text cursor (kgen_view_ime.cpp);
    // what it commits is typed.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void inputMethodEvent(QInputMethodEvent* event) override;

public:
    // Where the input method composes: the text cursor of the current field in client
    // pixels, (0, 0) when the last active document is not this view's title.
    QPoint CompositionPoint() const;

private:
    friend class KGEN_VIEW_TEST_ACCESS;
    struct PRESS;

    // ---- the output ----
    void UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show) override;
    // The output graphic takes the area of the picture and the channel is shown it.
    void PutOut(const INT_RECT& area);

    // ---- render (kgen_view_render.cpp) ----
    // Buffers, matrices and renderer for the current client and raster.
    void SetupRender();
    // The raster the renderer works at now, and its rectangle.
    VIDEO_RASTER WantedRaster() const;
    static INT_RECT RasterRect(const VIDEO_RASTER& raster);
    void Rebuild();
    bool NeedsRebuild();
    void ComputeMatrices();
    void EnsureDisplayBuffer();
    // Re-reads the client rectangle; a change lets the display buffer go.
    void SyncClientRect();
    void InvalidateWorld(const DRECT& world);
    void PlanPartialShow();
    void ShowPartial();
    void StartRender();
    void MarkAppBusy(bool busy);
    bool SliceExpired() const;
    bool KeyPending() const;
    void FinishRender();
    // Paints the client area: the display buffer, wire frames (or magenta) over what is
    // not drawn yet, the markers; then the window shows it.
    void PaintClient(const INT_RECT& area);
    void DrawWireFrames(QImage& image, const INT_RECT& area);
    // The markers' painter on the screen ends (before anything else paints on it).
    void EndMarkerPainter();
    // The markers follow the document; what they will paint joins the client's dirty area.
    void UpdateMarkers();
    // A program window's markers go from the list and the screen; true when there were any.
    bool DropMarkersOnAir();
    void EnsureScreen();
    // The colour under a transparent graphic (the window_color preference).
    uint32_t WindowColour() const;
    // The graphic's plain background colour when shown, else the window colour.
    uint32_t BackgroundColour() const;

    // ---- scrolling (kgen_view_scroll.cpp) ----
    // Whether the view has the bar out: true while the window itself is hidden too, so that
    // a hidden title window keeps its scroll place and its client rectangle.
    bool BarShown(const QScrollBar* bar) const;
    // The scroll steps of the window's present size that a world origin stands nearest to,
    // on the axes the window has bars out for.
    QPoint StepsOf(const DPOINT& origin) const;
    void RecountScrollPosition();
    void ShowPlaceOfCopy(const DPOINT& place);
    // The part of the window the graphic is shown in: the window less the bars it has out.
    INT_RECT ClientRectNow() const;
    void LayoutScrollBars();
    void ScrollBarMoved();
    bool ScrollsVertically() const;
    bool ScrollsHorizontally() const;
    DRECT ScrollExtent();
    void AutoScrollAt(const QPoint& point);
    void FollowScrollWithCursor();
    // The world bounds of the text cursor's letter; false without one.
    bool CursorBounds(DRECT& bounds);
    void ResetScrollPosition();
    // The world screen from the origin (its top left corner) is what the window shows.
    void ShowWorldFrom(const DPOINT& origin);

    // ---- keys ----
    // A text_cursor key: false (not handled) when nothing can be typed into.
    bool Cursor(int32_t direction, bool select);
    void StepLayer(bool next);
    void Nudge(int arrow, int what, bool ctrl);
    void RunMenuCommand(int command);

    // ---- mouse (kgen_view_mouse.cpp) ----
    void OnLButtonDown(const QPoint& point, Qt::KeyboardModifiers modifiers);
    void OnMouseMove(const QPoint& point, Qt::KeyboardModifiers modifiers, bool pressed);
    void OnLButtonUp(const QPoint& point);
    void OnLButtonDblClk(const QPoint& point);
    void SelectToolPress(const QPoint& point, bool ctrl);
    void FinishPress(bool cancelled);
    void FinishSelectTool(bool cancelled);
    void FinishToolDrag(bool cancelled);
    // The command a finished handle drag stands for, by arrow mode and handle.
    void RunHandleCommand(const MA_HANDLE& handle);
    void ExtendTextSelection(const QPoint& point, bool final);
    void AnchorSelection();
    void RestoreAnchor();
    void ClearAnchor();
    void DrawRubberBand();

    // ---- state ----
    KPTR<KGEN_RENDERER> m_renderer;
    KPTR<FBUF> m_render_buffer;
    INT_RECT m_render_rect;
    INT_RECT m_render_dirty;
    INT_RECT m_last_pass;
    bool m_output_copy_pending = false;
    int m_render_mode = 4;
    DMATRIX m_world_to_buffer;
    INT_RECT m_client_rect;
    KPTR<FBUF> m_display;
    INT_RECT m_display_dirty;   // the running pass's part of the display still to show
    INT_RECT m_display_late;    // invalidated while a pass runs: the next pass's
    DMATRIX m_world_to_client;
    DMATRIX m_client_to_world;
    DMATRIX m_world_to_scroll;
    DMATRIX m_scroll_to_world;
    DMATRIX m_buffer_to_client;
    uint32_t m_window_colour = 0;
    INT_RECT m_client_dirty;
    int64_t m_partial_tick = 0;
    bool m_wire_shown = false;
    bool m_keyboard_check_off = false;
    int m_state = state_idle;
    int64_t m_slice_deadline = 0;
    std::unique_ptr<IMAGE_WARPER> m_warper;
    int64_t m_refresh_tick = 0;
    QPoint m_scroll_offset;
    QPoint m_scroll_position;
    // The client rectangle the scroll position is counted in: a window of another size
    // counts the same place of the graphic in other steps.
    INT_RECT m_scroll_steps_rect;
    DPOINT m_scroll_origin;
    DRECT m_visible_world;
    bool m_rebuild_forced = false;
    bool m_show_key = false;
    bool m_renders_at_all = true;
    bool m_busy = false;
    bool m_app_busy = false;
    // What the window shows, and the display buffer as the client shows it (wire frames
    // included, markers not): markers erase themselves by copying it back.
    QImage m_screen;
    QImage m_display_image;
    // What PaintClient has prepared on the screen since the last paint, and whether the
    // paint is running.
    QRegion m_prepared;
    bool m_in_paint = false;
    std::unique_ptr<MARKER_LIST> m_markers;
    std::unique_ptr<QPainter> m_marker_painter;
    QScrollBar* m_vertical_bar = nullptr;
    QScrollBar* m_horizontal_bar = nullptr;
    bool m_setting_bars = false;

    // The output.
    TV_PLATFORM* m_platform = nullptr;   // not owned
    VIDEO_CHANNEL* m_channel = nullptr;  // not owned
    KPTR<MULTI_GRAPHIC> m_output;
    KPTR<FBUF> m_played;
    // The played picture stays until the redraw after the run is finished.
    bool m_hold_played = false;

    KEY_STATE m_keys;

    // The mouse.
    int m_drag_state = drag_none;
    QPoint m_press_point;
    QPoint m_last_point;
    bool m_constrain = false;
    INT_RECT m_rubber;
    bool m_rubber_drawn = false;
    int64_t m_double_click_tick = 0;
    std::unique_ptr<PRESS> m_anchor;
    // The layer the last click selected, where it cannot take typing, and the world point
    // of that click: Esc puts the text cursor there, in the text the click was meant for.
    KPTR<DNODE> m_clicked_layer;
    DPOINT m_clicked_point;
    bool m_selection_kept = false;
};

// Wire frames of the document's nodes that meet the device rectangle, drawn with the
// world-to-device matrix (the last node of the tree first); with fill the rectangle is
// first filled with the colour. Other panels draw the graphic's wire frames the same way.
void draw_wireframe(KGEN_DOC* document, QPainter& painter, const INT_RECT& rect, const DMATRIX& world_to_device,
                    bool fill, uint32_t fill_colour);

// The title window's view class is known by name to the desktop from here on, with what
// the preferences, the debug options and the title document ask of the views; removed
// again at the end of the run.
void install_title_views();
void remove_title_views();
