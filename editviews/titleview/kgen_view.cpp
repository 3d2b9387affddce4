/*
 * Ties a title document to its window and to a video channel, and plugs such views into the rest
 * of the program. Changes are marked as dirty areas on the document; flushing it and running
 * OnIdle works them off, PaintPending brings prepared areas to the window, and PutOut copies the
 * picture to the graphic shown on the channel. A new standard, render mode or scale sets
 * m_rebuild_forced, and GetRenderer rebuilds whenever a rebuild is due. install_title_views puts
 * one shared set of links and hooks in front of those already there; remove_title_views puts the
 * former ones back.
 */
#include "editviews/titleview/kgen_view.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/view_commands.h"
#include "editviews/titleview/view_input.h"
#include "model/doc_links.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/title_links.h"
#include "platform/frame_window.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/warper.h"
#include "editviews/titleview/kgen_view_press.h"
#include "shell/checkpoint.h"
#include "shell/child_frame.h"
#include "shell/controls/fcontrols.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/divud_app.h"
#include "video/channel_controller.h"
#include "video/tv_platform.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <algorithm>

namespace
{
const QString view_class_name = QStringLiteral("KGEN_VIEW");

// Messages the view answers.
constexpr uint16_t notify_clock_tick = 0x2452;
constexpr uint16_t notify_view_activated = 9278;

// The dedicated keyboard's lamps of the graphic windows.
constexpr int lamp_preview = 210;
constexpr int lamp_program = 211;
constexpr int lamp_program_a = 158;
constexpr int lamp_program_b = 157;

// The clear commands of the title window's menu: the current graphic (F8), the preview
// and the program. A second press within half a second clears the whole graphic.
constexpr int id_clear_layers = 33228;
constexpr int id_clear_preview = 33548;
constexpr int id_clear_program = 33547;
constexpr int64_t clear_repeat_ms = 500;
constexpr int clear_what_graphic = 1;
constexpr int clear_what_layers = 2;

// Declared ahead because the constructor calls it, while its body needs the INSTALLED state
// defined near the end.
void join_frame_commands();
} // namespace

KGEN_VIEW::KGEN_VIEW(KGEN_DOC* document, QWidget* parent) : DOC_VIEW(parent)
{
    // Qt no longer clears the background before a paint event, so painting has to cover every
    // pixel of the exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    if (const PREFERENCE* preference = GetPreferences())
        m_render_mode = preference->RenderMode();
    // In renderer mode the view does not render at all; without an application object the member
    // keeps its default.
    if (const DIVUD_APP* app = get_divud_app())
        m_renders_at_all = !app->IsRendererMode();
    m_window_colour = WindowColour();
    m_visible_world = render_world_box();
    m_markers = std::make_unique<MARKER_LIST>(this);
    m_vertical_bar = new QScrollBar(Qt::Vertical, this);
    m_horizontal_bar = new QScrollBar(Qt::Horizontal, this);
    m_vertical_bar->hide();
    m_horizontal_bar->hide();
    connect(m_vertical_bar, &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    connect(m_horizontal_bar, &QScrollBar::valueChanged, this, [this] { ScrollBarMoved(); });
    clock_notifier().Subscribe(notify_clock_tick, this);
    // The main frame may not have existed when the views were installed, so each new view tries
    // again. Once the commands have joined a living frame the call does nothing.
    join_frame_commands();
    // A later view of the same document takes this role over, which is why the destructor gives it
    // up only while it still holds it.
    if (document)
        document->SetRenderView(this);
}

// Takes apart what refers to the view while its members still exist: the pending timer, the
// warper, the marker painter and markers, then the output, which has this view as its target. The
// document is told last, and only if this is still its render view, so closing a second view does
// not take the role from the first.
KGEN_VIEW::~KGEN_VIEW()
{
    if (m_refresh_tick != 0)
        KillTimer(refresh_timer_id);
    m_warper.reset();
    EndMarkerPainter();
    m_markers->Clear();
    if (m_output)
        m_output->SetTarget(nullptr);
    if (KGEN_DOC* document = Document(); document && document->IsRenderView(this))
        document->SetRenderView(nullptr);
}

KGEN_DOC* KGEN_VIEW::Document() const
{
    // Null both without a document and when the document is not a title; callers have to test the
    // result.
    return dynamic_cast<KGEN_DOC*>(GetDocument());
}

KGEN_RENDERER* KGEN_VIEW::GetRenderer()
{
    // Buffers are made on demand. The client rectangle is brought up to date first so that the
    // rebuild works from the present window size, not the one of the last build.
    if (NeedsRebuild()) {
        SyncClientRect();
        Rebuild();
    }
    return m_renderer.get();
}

DRECT KGEN_VIEW::GetViewWorldRect()
{
    return m_visible_world;
}

void KGEN_VIEW::SetBusy(bool busy)
{
    // A flag, not a counter: two calls with true are ended by one call with false. The early
    // return also keeps the cursor from being set again for an unchanged state.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void KGEN_VIEW::RefreshNow()
{
    KGEN_DOC* document = Document();
    if (!document)
        return;
    // Scroll ranges and position are settled before the flush, and the flush comes before OnIdle,
    // so the idle pass works on the final position and on all changes collected so far.
    UpdateScrollSizes();
    KeepCursorVisible();
    document->FlushDirtyRegion();
    if (m_channel) {
        // The picture on air is a whole one, at once.
        const bool was_off = m_keyboard_check_off;
        // Switched off for the whole loop and then put back to its former value, not simply to
        // false, so a caller that had already switched it off finds it unchanged.
        m_keyboard_check_off = true;
        while (OnIdle(0) != 0) {
        }
        m_keyboard_check_off = was_off;
    } else {
        // Without a channel one idle pass is enough; whatever it leaves over is left to later
        // passes.
        OnIdle(0);
    }
    PaintPending();
}

void KGEN_VIEW::PaintPending()
{
    // What was prepared on the screen reaches the window now; nothing else is painted.
    if (!m_prepared.isEmpty() && isVisible())
        repaint(m_prepared);
}

void KGEN_VIEW::RefreshIfNoSlice()
{
    // Acts only when the debug options exist and set the idle slice to 0; otherwise the work stays
    // with the idle loop.
    const DEBUG_OPTIONS* options = GetDebugOptions();
    if (options && options->idle_slice == 0)
        RefreshNow();
}

void KGEN_VIEW::StandardChanged(bool narrowed)
{
    // A new raster and world: every buffer is made again for them.
    m_visible_world = render_world_box();
    // The old origin belongs to the former world box, so the view returns to the top left of the
    // new one before the matrices are computed from it.
    m_scroll_origin = DPOINT(m_visible_world.left, m_visible_world.top);
    m_rebuild_forced = true;
    ComputeMatrices();
    if (KGEN_DOC* document = Document()) {
        document->InvalidateRect(m_visible_world);
        document->SetChangeLevel(2);
    }
    update();
    MDI_CHILD_WINDOW* frame = child_frame_of(this);
    if (!narrowed || !frame || frame->isMaximized() || frame->isMinimized())
        return;
    // From 16:9 to 4:3: the frame keeps its width and takes the height the new shape
    // wants for its view.
    const int decoration = frame->height() - height();
    // Three quarters of the width, rounded to the nearest pixel by the + 2: a view 641 wide gets
    // (1923 + 2) / 4 = 481, where plain division would give 480. The decoration is added because
    // resize takes the height of the whole frame.
    frame->resize(frame->width(), decoration + (width() * 3 + 2) / 4);
}

void KGEN_VIEW::SetRenderMode(int mode)
{
    // Switching the mode forces a rebuild and a full redraw, so setting the same mode again must
    // cost nothing; the preference hook calls this for every title view.
    if (mode == m_render_mode)
        return;
    m_render_mode = mode;
    m_rebuild_forced = true;
    if (KGEN_DOC* document = Document()) {
        document->InvalidateRect(m_visible_world);
        document->SetChangeLevel(2);
    }
}

void KGEN_VIEW::Rescale(double)
{
    // The factor is not used: the world box is read afresh rather than scaled. The markers go
    // first, before the world and the matrices they were placed with are replaced.
    m_markers->Clear();
    m_visible_world = render_world_box();
    m_scroll_origin = DPOINT(m_visible_world.left, m_visible_world.top);
    ComputeMatrices();
    m_rebuild_forced = true;
    UpdateScrollSizes();
}

// ---------------------------------------------------------------------------------------
// Output

int KGEN_VIEW::ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel)
{
    // A channel without a platform counts as no channel, which makes the pair below comparable: a
    // call that changes nothing returns early and puts nothing out. The result is 1 on every path.
    if (!platform)
        channel = nullptr;
    if (platform == m_platform && channel == m_channel)
        return 1;
    // Taken before the members change, because the test further down compares the answer under the
    // old output with the answer under the new one.
    const bool was_at_raster = RendersAtRasterSize();
    m_platform = platform;
    m_channel = channel;
    if (!channel) {
        if (m_output)
            m_output->SetTarget(nullptr);
        m_output.Reset();
    }
    // The render raster follows the output: the buffers are made again for it.
    if (RendersAtRasterSize() != was_at_raster) {
        // The existing picture has the wrong size for the new output, so it is not put out here;
        // it has to be rendered again after the rebuild.
        m_rebuild_forced = true;
        return 1;
    }
    // A finished picture goes out at once; one still being drawn at the end of its pass.
    if (channel && m_render_buffer && m_renderer && !HasRenderWorkDue())
        PutOut(INT_RECT(0, 0, m_render_buffer->Width(), m_render_buffer->Height()));
    return 1;
}

void KGEN_VIEW::ExchangeOutputs(TITLE_RENDER_VIEW& other)
{
    auto* view = dynamic_cast<KGEN_VIEW*>(&other);
    if (!view || view == this)
        return;
    // This view's pair is kept aside before it is overwritten. With this view on channel 1 and the
    // other on 2, this one connects to 2 first, then the other one is cleared and connects to 1.
    // Clearing each view beforehand matters because ConnectOutput compares with the current pair
    // and returns early when they are equal.
    TV_PLATFORM* platform = m_platform;
    VIDEO_CHANNEL* channel = m_channel;
    m_platform = nullptr;
    m_channel = nullptr;
    // Connecting from nothing puts each picture out on its new channel.
    ConnectOutput(view->m_platform, view->m_channel);
    view->m_platform = nullptr;
    view->m_channel = nullptr;
    view->ConnectOutput(platform, channel);
}

void KGEN_VIEW::ShowDrawGraphic()
{
    if (m_output)
        m_output->ShowDrawGraphic(0);
}

void KGEN_VIEW::PutOut(const INT_RECT& area)
{
    // Copies one area of the render buffer to the graphic on the channel. The first call, and a
    // call after the raster changed, make a new output and send the whole picture whatever area
    // was asked for.
    FBUF* picture = m_render_buffer.get();
    if (!m_channel || !picture)
        return;
    if (!m_output) {
        // Held locally until the graphic is known to exist; if it could not be made, m_output
        // stays empty and the next call tries again.
        KPTR<MULTI_GRAPHIC> output(new MULTI_GRAPHIC(picture, 1));
        if (output->GetGraphicCount() != 1)
            return;
        // Must be set before the call below: the nested PutOut then finds an output and goes on to
        // the copy instead of making another one.
        m_output = output;
        m_output->SetTarget(this);
        PutOut(INT_RECT(0, 0, picture->Width(), picture->Height()));
        return;
    }
    GRAPHIC* draw = m_output->GetDrawGraphic();
    FBUF* buffer = draw ? draw->Buffer() : nullptr;
    if (!buffer)
        return;
    if (buffer->Width() != picture->Width() || buffer->Height() != picture->Height()) {
        // Made for another raster: a new one of this picture's size.
        m_output->SetTarget(nullptr);
        m_output.Reset();
        // With m_output empty again this call takes the creating branch, which replaces the area
        // by the full picture.
        PutOut(area);
        return;
    }
    // Source and destination corner are the same, so the area lands where it was in the picture.
    // As the output has a single graphic, the pixels outside the area are still there from earlier
    // copies.
    const IPOINT from(area.left, area.top);
    buffer->CopyFrom(*picture, &area, &from);
    m_output->ShowDrawGraphic(0);
}

void KGEN_VIEW::UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show)
{
    if (m_channel)
        m_channel->ShowGraphic(graphic, flag, mode, show ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// The document and activation

void KGEN_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void* hint_object)
{
    // A hint that is the view's own document asks for no repaint here; any other hint, null
    // included while a document is attached, repaints the whole window.
    if (hint_object != Document())
        update();
}

void KGEN_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    KGEN_DOC* document = Document();
    // The dedicated keyboard's lamps show which graphic has the keys: the preview, or
    // the program on channel A or B; all off when no title window has them.
    if (KEYBOARD* keyboard = get_keyboard()) {
        // An inactive view uses kind 0, which matches neither display kind, so the four calls
        // below switch every lamp off. For an active program on channel 1 they light lamp_program
        // and lamp_program_b.
        const int kind = active && document ? document->GetDisplayKind() : 0;
        const int channel = document ? document->GetChannel() : 0;
        keyboard->SetKeyLight(lamp_preview, kind == DIVUD_DOC::display_preview);
        keyboard->SetKeyLight(lamp_program, kind == DIVUD_DOC::display_program);
        keyboard->SetKeyLight(lamp_program_a, kind == DIVUD_DOC::display_program && channel == 0);
        keyboard->SetKeyLight(lamp_program_b, kind == DIVUD_DOC::display_program && channel == 1);
    }
    if (!active)
        return;
    // Reached only on activation: losing activation leaves the controller with the document it
    // had.
    if (CHANNEL_CONTROLLER* controller = get_channel_controller())
        controller->AttachDocument(document);
    graphic_notifier().Notify(nullptr, notify_view_activated, 0, reinterpret_cast<intptr_t>(document),
                              NOTIFY_CHANNEL::mode_send, nullptr);
}

// ---------------------------------------------------------------------------------------
// Timer 102, messages and notifications

void KGEN_VIEW::ArmRefreshTimer(int64_t tick)
{
    // Keeps a single timer at the earliest tick asked for. Armed for 5000, a request for 7000 is
    // dropped, while one for 4000 replaces the timer. A dropped request relies on the earlier
    // flush, where the layers can ask again.
    if (m_refresh_tick != 0 && m_refresh_tick <= tick)
        return;
    if (m_refresh_tick != 0) {
        KillTimer(refresh_timer_id);
        m_refresh_tick = 0;
    }
    const int64_t now = tick_count_ms();
    // A tick that is due or past still goes through the timer, 1 ms from now, so the flush never
    // runs inside the caller.
    if (tick <= now)
        tick = now + 1;
    // The wait is capped to what an int holds. The tick is recorded only when the timer really
    // started; otherwise it stays 0 and the next request is not held back by a timer that does not
    // run.
    if (SetTimer(refresh_timer_id, int(std::min<int64_t>(tick - now, INT32_MAX))))
        m_refresh_tick = tick;
}

void KGEN_VIEW::OnTimer(int id)
{
    if (id != refresh_timer_id)
        return;
    // The timer serves once. It is stopped and its tick cleared before the flush, because layers
    // may arm it again from there; with the old tick still set, ArmRefreshTimer would take it for
    // an earlier appointment and drop their request.
    KillTimer(refresh_timer_id);
    m_refresh_tick = 0;
    KGEN_DOC* document = Document();
    if (!document)
        return;
    // The layers that update themselves are looked at during the document's flush.
    document->SetChangeLevel(3);
    idle_loop().RequestIdleUpdate();
    document->FlushDirtyRegion();
}

intptr_t KGEN_VIEW::OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    if (number != WM_QUERY_COLOR_AT)
        return DOC_VIEW::OnPrivateMessage(number, first, second, handled);
    // The eyedropper: the colour of the finished picture under a client point, as a new
    // colour object.
    handled = true;
    KGEN_DOC* document = Document();
    if (!document)
        return 0;
    // Finishes outstanding rendering first, so the colour is not read from a half drawn picture.
    // The buffer is fetched only afterwards, since rendering may have replaced it.
    document->RenderToCompletion();
    FBUF* picture = m_render_buffer.get();
    if (!picture || !picture->HasPixels())
        return 0;
    DMATRIX client_to_buffer = m_buffer_to_client;
    client_to_buffer.Invert();
    const QPoint asked = colour_query_point(first, second);
    // The centre of the client pixel is mapped, not its corner, so a small rounding error in the
    // inverse cannot tip it into the neighbour: at double size, client 4 gives 4.5 / 2 = 2.25 and
    // column 2, while the corner might come out just below 2.
    const DPOINT client(double(asked.x()) + 0.5, double(asked.y()) + 0.5);
    const DPOINT at = client.Transformed(client_to_buffer);
    const int x = int(at.x);
    const int y = int(at.y);
    if (x < 0 || y < 0 || x >= picture->Width() || y >= picture->Height())
        return 0;
    // What the window shows there: the picture (its colours multiplied by their opacity)
    // over the window's colour where it lets that through.
    RGBA pixel = RGBA::FromWord(picture->GetPixel(x, y));
    const RGBA under = RGBA::FromWord(WindowColour());
    const int rest = 255 - pixel.alpha;
    // The top colour already contains its opacity, so only the lower one is weighted, with 127
    // added to round. With alpha 128, a red of 100 over 200 gives 100 + (200 * 127 + 127) / 255 =
    // 200. The limit of 255 keeps a sum that is too large from wrapping round in the byte.
    const auto over = [rest](uint8_t top, uint8_t bottom) {
        return uint8_t(std::min(255, int(top) + (int(bottom) * rest + 127) / 255));
    };
    pixel = RGBA(over(pixel.blue, under.blue), over(pixel.green, under.green), over(pixel.red, under.red), 255);
    auto* colour = new KCOLOR(pixel);
    colour->AddToTempList();
    return reinterpret_cast<intptr_t>(colour);
}

intptr_t KGEN_VIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t)
{
    if (message != notify_clock_tick)
        return 0;
    KGEN_DOC* document = Document();
    ROOT* root = document ? document->GetRootIfAny() : nullptr;
    // A layer is bound to a clock by its automation id, the clock's number; its string
    // holds the clock's last text. Layers are the root's children: the letters below them
    // need no look.
    const uint64_t clock = uint64_t(wparam) + 1;
    // The message counts clocks from 0 and the automation ids from 1, so wparam 0 wakes the layers
    // with id 1. Several layers may show the same clock, hence no stop at the first match; without
    // a root the loop does not run.
    for (KNODE* at = root ? root->GetFirstChild() : nullptr; at; at = at->GetNext()) {
        auto* layer = dynamic_cast<LAYER*>(at);
        if (layer && layer->StringUsage() == usage_clock && layer->AutomationId() == clock)
            layer->StartAutoUpdate();
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Registration and what the rest of the program asks of the views

namespace
{
// The title views of every open title document.
std::vector<KGEN_VIEW*> all_title_views()
{
    std::vector<KGEN_VIEW*> views;
    // Searches all widgets of the application, so hidden views are found too. The list is a
    // snapshot of plain pointers: use it at once and do not keep it across anything that may
    // delete a view.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<KGEN_VIEW*>(widget))
            views.push_back(view);
    return views;
}

KGEN_VIEW* view_of(KGEN_DOC* document)
{
    if (!document)
        return nullptr;
    // The document's own view comes first; its other views are searched only when that one is
    // missing or is not a title view.
    if (auto* view = dynamic_cast<KGEN_VIEW*>(document->GetView()))
        return view;
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* title = qobject_cast<KGEN_VIEW*>(view))
            return title;
    return nullptr;
}

// The document's questions about its view; whatever this does not answer goes to the
// link that was installed before.
class VIEW_DOC_LINK : public TITLE_DOC_LINK_CHAIN {
public:
    // Questions such as this one stop at the first title view found and reach the previous link
    // only when there is none. The actions further down do both: they act on the view and are then
    // passed on.
    bool ViewWorldRect(KGEN_DOC* document, DRECT* rect) override
    {
        if (KGEN_VIEW* view = view_of(document)) {
            *rect = view->VisibleWorldRect();
            return true;
        }
        return Previous().ViewWorldRect(document, rect);
    }
    bool HasRenderWork(KGEN_DOC* document) override
    {
        if (KGEN_VIEW* view = view_of(document))
            return view->HasRenderWorkDue();
        return Previous().HasRenderWork(document);
    }
    void DiscardDisplayBuffer(KGEN_DOC* document) override
    {
        // Buffers belong to each window, so every title view of the document is told, not just the
        // one view_of would pick.
        for (DOC_VIEW* view : views_of_document(document))
            if (auto* title = qobject_cast<KGEN_VIEW*>(view))
                title->DiscardDisplayBuffer(true);
        Previous().DiscardDisplayBuffer(document);
    }
    void ResetScrollPosition(KGEN_DOC* document) override
    {
        for (DOC_VIEW* view : views_of_document(document))
            if (auto* title = qobject_cast<KGEN_VIEW*>(view))
                title->ScrollToWorldPoint(DPOINT(render_world_box().left, render_world_box().top));
        Previous().ResetScrollPosition(document);
    }
    void RefreshNow(KGEN_DOC* document) override
    {
        if (KGEN_VIEW* view = view_of(document))
            view->RefreshNow();
        Previous().RefreshNow(document);
    }
    void ScrollToTop(KGEN_DOC* document) override
    {
        if (KGEN_VIEW* view = view_of(document))
            view->ScrollToTop();
        Previous().ScrollToTop(document);
    }
    void ScrollToBottom(KGEN_DOC* document) override
    {
        if (KGEN_VIEW* view = view_of(document))
            view->ScrollToBottom();
        Previous().ScrollToBottom(document);
    }
    bool ViewPointToWorld(KGEN_DOC* document, const DPOINT& pixel, DPOINT* world) override
    {
        // The previous link is also asked when a view exists but could not convert the point.
        if (KGEN_VIEW* view = view_of(document); view && view->BufferPointToWorld(pixel, world))
            return true;
        return Previous().ViewPointToWorld(document, pixel, world);
    }
};

// Layers that update themselves wake their view's timer.
class VIEW_SERVICE_LINK : public TITLE_SERVICE_LINK {
public:
    // May be null, unlike in the document link. The methods then call the base class by its
    // qualified name, which bypasses virtual dispatch; an unqualified call would come back to the
    // same method without end.
    TITLE_SERVICE_LINK* previous = nullptr;

    uint64_t Now() override { return previous ? previous->Now() : TITLE_SERVICE_LINK::Now(); }
    void WakeViewAt(KGEN_DOC* document, uint64_t tick) override
    {
        // Limited before the cast: a tick above INT64_MAX would turn negative, count as long past
        // and fire the timer after 1 ms instead of practically never.
        if (KGEN_VIEW* view = view_of(document))
            view->ArmRefreshTimer(int64_t(std::min<uint64_t>(tick, uint64_t(INT64_MAX))));
        else if (previous)
            previous->WakeViewAt(document, tick);
    }
    bool AutomationQuery(LAYER* layer) override
    {
        return previous ? previous->AutomationQuery(layer) : TITLE_SERVICE_LINK::AutomationQuery(layer);
    }
    bool AutomationText(LAYER* layer, bool by_layer, QString* text) override
    {
        return previous ? previous->AutomationText(layer, by_layer, text)
                        : TITLE_SERVICE_LINK::AutomationText(layer, by_layer, text);
    }
    bool ClockText(int number, QString* text) override
    {
        return previous ? previous->ClockText(number, text) : TITLE_SERVICE_LINK::ClockText(number, text);
    }
    QString LocateFile(const QString& name, int kind) override
    {
        return previous ? previous->LocateFile(name, kind) : TITLE_SERVICE_LINK::LocateFile(name, kind);
    }
};

// The markers read the tools window's arrow mode and whether something plays.
class VIEW_MARKER_LINK : public MARKER_HOST_LINK {
public:
    // Kept only so that removal can put it back; both answers below are given without asking it.
    MARKER_HOST_LINK* previous = nullptr;
    int ArrowMode() override { return view_arrow_mode(); }
    bool Playing() override { return idle_loop().PlayingDocument() != nullptr; }
};

// The clear commands of the title window's menu, for the active title view.
class CLEAR_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        // False hands a foreign command back so that other targets can be tried; the update
        // handler below follows the same rule.
        if (id != id_clear_layers && id != id_clear_preview && id != id_clear_program)
            return false;
        run_clear(id);
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_clear_layers && ui.id != id_clear_preview && ui.id != id_clear_program)
            return false;
        ui.Enable(true);
        return true;
    }

    void run_clear(int id)
    {
        // A second press within half a second of one that cleared layers clears the
        // whole graphic, and the next press starts again with layers.
        const int64_t now = tick_count_ms();
        // Presses at 1000, 1300 and 1400 ms clear layers, then the graphic, then layers again: the
        // second lies 300 ms after the first and resets the time to -1, so the third finds nothing
        // to repeat.
        int what = clear_what_layers;
        if (last_layer_clear >= 0 && now - last_layer_clear < clear_repeat_ms)
            what = clear_what_graphic;
        last_layer_clear = what == clear_what_layers ? now : -1;
        const int document = id == id_clear_preview ? -5 : id == id_clear_program ? -6 : 0;
        run_view_command(u"clear", {K_ARG(int32_t(what)), K_ARG(int32_t(document))});
    }

    int64_t last_layer_clear = -1;
};

// Everything installed lives here because the program keeps the addresses of the links and of the
// command target; they have to stay valid for as long as they are installed. The two hook sets
// hold the state from before, for removal.
struct INSTALLED {
    bool done = false;
    VIEW_DOC_LINK doc_link;
    VIEW_SERVICE_LINK service_link;
    VIEW_MARKER_LINK marker_link;
    PREFERENCE_HOOKS preferences;
    DEBUG_OPTIONS_HOOKS debug;
    CLEAR_COMMANDS clear_commands;
    // Becomes null by itself when the main frame is destroyed, so the next view can join a new
    // frame and removal does not touch a dead one.
    QPointer<MAIN_FRAME> frame;
};
INSTALLED& installed()
{
    static INSTALLED state;
    return state;
}

void redraw_every_title_view()
{
    // Only marks the work: each view must rebuild and its whole visible world is dirty. The
    // drawing follows with the next flush and idle pass. Views without a title document are passed
    // over.
    for (KGEN_VIEW* view : all_title_views())
        if (KGEN_DOC* document = view->Document()) {
            view->ForceRebuild();
            document->InvalidateRect(view->VisibleWorldRect());
            document->SetChangeLevel(2);
        }
}

// The main frame is made after the view classes: the clear commands join its targets
// with the first title view.
void join_frame_commands()
{
    INSTALLED& state = installed();
    // Does nothing while the views are not installed or once a frame has been joined, so the clear
    // commands are added to a frame only once. If there is no main frame yet, the pointer stays
    // null and a later call tries again.
    if (!state.done || state.frame)
        return;
    state.frame = get_main_frame();
    if (state.frame)
        state.frame->AddCommandTarget(&state.clear_commands);
}

} // namespace

void install_title_views()
{
    INSTALLED& state = installed();
    // A second installation would get the links themselves back as the previous ones, and every
    // forwarded call would then recurse without end.
    if (state.done)
        return;
    state.done = true;
    register_view_class(view_class_name, [](DIVUD_DOC* document) -> DOC_VIEW* {
        // A document that is not a title gives a null pointer here, which the constructor accepts.
        return new KGEN_VIEW(dynamic_cast<KGEN_DOC*>(document));
    });
    state.doc_link.previous = set_title_doc_link(&state.doc_link);
    state.service_link.previous = set_title_service_link(&state.service_link);
    state.marker_link.previous = set_marker_host_link(&state.marker_link);

    state.preferences = preference_hooks();
    // Starts from a copy of the current hooks, so that only the two set here change and the others
    // go on working; the saved set stays untouched for removal.
    PREFERENCE_HOOKS preferences = state.preferences;
    preferences.set_title_render_mode = [](int mode) {
        for (KGEN_VIEW* view : all_title_views())
            view->SetRenderMode(mode);
    };
    preferences.redraw_title_views = [] { redraw_every_title_view(); };
    set_preference_hooks(preferences);

    state.debug = debug_options_hooks();
    DEBUG_OPTIONS_HOOKS debug = state.debug;
    debug.redraw_title_documents = [] { redraw_every_title_view(); };
    set_debug_options_hooks(debug);

    join_frame_commands();
}

void remove_title_views()
{
    INSTALLED& state = installed();
    if (!state.done)
        return;
    // Cleared first, so a view created from here on cannot join the commands to the frame again,
    // and a later installation starts afresh.
    state.done = false;
    if (state.frame)
        state.frame->RemoveCommandTarget(&state.clear_commands);
    state.frame = nullptr;
    // Puts back what was there in reverse order of installation. The hook sets are replaced as a
    // whole and the links by their saved predecessors, so whoever installed something on top later
    // has to remove it before this runs.
    set_debug_options_hooks(state.debug);
    set_preference_hooks(state.preferences);
    set_marker_host_link(state.marker_link.previous);
    state.marker_link.previous = nullptr;
    set_title_service_link(state.service_link.previous);
    set_title_doc_link(state.doc_link.previous);
    state.service_link.previous = nullptr;
    state.doc_link.previous = nullptr;
    // A null factory under the same name takes back the registration of the view class.
    register_view_class(view_class_name, nullptr);
}
