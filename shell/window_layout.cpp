#include "shell/window_layout.h"

#include "core/errors.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/presenter.h"
#include "pixels/video_raster.h"
#include "platform/wait_cursor.h"
#include "shell/checkpoint_items.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/main_frame.h"
#include "shell/shell_registrations.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <optional>

IMPLEMENT_KCLASS(LAYOUT_ITEM, KOBJ, 1, "layi")
IMPLEMENT_KCLASS(LAYOUT, KOBJ, 1, "layo")
IMPLEMENT_KCLASS(LAYOUT_LIST, KOBJ, 1, "layl")

namespace
{
const QString graphic_compose = QStringLiteral("Graphic Compose");
const QString sequence_playback = QStringLiteral("Sequence Playback");
const QString layout_list_key = QStringLiteral("layout_list");

KPTR<LAYOUT_LIST> g_builtin;
KPTR<LAYOUT_LIST> g_user;
KPTR<LAYOUT_LIST> g_combined;
std::function<DESKTOP_METRICS()> g_metrics_source;

// Rounding of the aspect fit: add a half and truncate.
int32_t round_half(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int32_t(std::clamp(value + 0.5, -2147483648.0, 2147483647.0));
}

double usable_aspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0 ? aspect : 4.0 / 3.0;
}

// An output selector stands for the graphic kind.
bool is_display_kind(int kind)
{
    return kind == select_preview || kind == select_program || kind == select_render;
}

QRect to_qrect(const INT_RECT& rect)
{
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

INT_RECT to_int_rect(const QRect& rect)
{
    return INT_RECT(rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
}

// A window's rectangle moved (and, when larger, cut) so that it lies inside the desk: a
// default rectangle worked out for a narrow desk, or a window bigger than its box, must
// not leave part of the window out of sight.
QRect inside_desk(QRect rect, const INT_RECT& desk)
{
    if (desk.IsEmpty())
        return rect;
    const QRect area = to_qrect(desk);
    if (rect.width() > area.width())
        rect.setWidth(area.width());
    if (rect.height() > area.height())
        rect.setHeight(area.height());
    if (rect.right() > area.right())
        rect.moveRight(area.right());
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.left() < area.left())
        rect.moveLeft(area.left());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

// Where the last layout applied put the shown windows, on which desk: while every window
// still stands there, a desk of another size (the main window maximised by its window
// manager after the start, or resized) makes the layout apply again for the new size.
struct APPLIED_PLACES {
    QString layout;
    INT_RECT desk;
    std::vector<std::pair<QPointer<CHILD_FRAME>, QRect>> frames;
};
APPLIED_PLACES g_applied;

void note_applied_places(const QString& layout, const INT_RECT& desk)
{
    g_applied = APPLIED_PLACES{layout, desk, {}};
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        if (frame->isVisible())
            g_applied.frames.emplace_back(frame, frame->geometry());
}

// Where the last layout applied put a frame shown then; none for another frame.
std::optional<QRect> applied_place(const CHILD_FRAME* frame)
{
    for (const auto& [applied, place] : g_applied.frames)
        if (applied == frame)
            return place;
    return std::nullopt;
}

bool windows_where_applied(const QString& layout)
{
    if (layout.isEmpty() || layout != g_applied.layout)
        return false;
    size_t shown = 0;
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        if (frame->isVisible())
            ++shown;
    if (shown != g_applied.frames.size())
        return false;
    for (const auto& [frame, place] : g_applied.frames)
        if (!frame || !frame->isVisible() || frame->isMinimized() || frame->isMaximized() ||
            frame->geometry() != place)
            return false;
    return true;
}

// A window that comes up exactly over another shown window (the program window at the
// preview's place, both made at the graphic's place) steps down and right by the cascade
// step until it stands where no shown window stands exactly, or the desk ends.
void step_off_covered_window(CHILD_FRAME* frame)
{
    if (!frame->isVisible() || frame->isMinimized() || frame->isMaximized())
        return;
    const DESKTOP_METRICS metrics = current_desktop_metrics();
    const bool sizable = !frame->IsFixedSize();
    const QPoint step(metrics.caption_width + (sizable ? metrics.frame_x : metrics.border_x),
                      metrics.caption_height + (sizable ? metrics.frame_y : metrics.border_y));
    const auto covers_another = [frame](const QRect& place) {
        for (CHILD_FRAME* other : desktop_frames_top_down())
            if (other != frame && other->isVisible() && !other->isMinimized() && other->geometry() == place)
                return true;
        return false;
    };
    QRect place = frame->geometry();
    for (int tries = 0; tries < 16 && covers_another(place); ++tries) {
        const QRect next = inside_desk(place.translated(step), metrics.desk);
        if (next == place)
            return;
        place = next;
    }
    if (place != frame->geometry()) {
        frame->setGeometry(place);
        frame->SetNormalRect(place);
    }
}

// A window that comes up over the sequence window (the events the operator plays) stands
// above it instead: moved up where it fits there, else cut to the room above it, as long as
// that room holds the window's least size; otherwise it stays where it is.
void clear_of_sequence_window(CHILD_FRAME* frame)
{
    if (!frame->isVisible() || frame->isMinimized() || frame->isMaximized())
        return;
    const DIVUD_DOC* document = frame->Document();
    if (document && document->GetKind() == kind_sequence)
        return;
    const INT_RECT desk = current_desktop_metrics().desk;
    const int gap = 8;
    for (CHILD_FRAME* other : desktop_frames_top_down()) {
        const DIVUD_DOC* shown = other->Document();
        if (other == frame || !shown || shown->GetKind() != kind_sequence || !other->isVisible() || other->isMinimized())
            continue;
        QRect place = frame->geometry();
        const QRect list = other->geometry();
        if (!place.intersects(list))
            continue;
        const int bottom = list.top() - gap;   // the last row the window may take
        const int top = std::max(desk.top + gap, 0);
        if (bottom - top + 1 < std::max(frame->minimumHeight(), 1))
            return;
        if (place.height() <= bottom - top + 1)
            place.moveBottom(std::min(place.bottom(), bottom));
        else
            place = QRect(QPoint(place.left(), std::max(place.top(), top)), QPoint(place.right(), bottom));
        if (place.top() < top)
            place.moveTop(top);
        frame->setGeometry(place);
        frame->SetNormalRect(place);
        return;
    }
}

// The frames that match an item, top of the z-order first; with test_visibility false the
// item's visibility rule is left out ("shown or not").
std::vector<CHILD_FRAME*> matching_frames(const LAYOUT_ITEM& item, bool test_visibility)
{
    LAYOUT_ITEM probe(item);
    if (!test_visibility)
        probe.visibility = 1;
    std::vector<CHILD_FRAME*> frames;
    for (CHILD_FRAME* frame : desktop_frames_top_down())
        if (probe.MatchesFrame(frame))
            frames.push_back(frame);
    return frames;
}

DESKTOP_METRICS program_desktop_metrics()
{
    DESKTOP_METRICS metrics;
    if (const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr)
        metrics.screen_width = screen->size().width();
    metrics.aspect = usable_aspect(current_raster().aspect);
    if (MAIN_FRAME* main = get_main_frame()) {
        metrics.desk = main->GetLayoutArea();
        const QStyle* style = main->MdiArea() ? main->MdiArea()->style() : main->style();
        const int frame = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight);
        metrics.frame_x = metrics.frame_y = frame;
        metrics.border_x = metrics.border_y = 1;
        metrics.caption_height = caption;
        metrics.caption_width = caption;
    }
    if (DOC_MANAGER* manager = get_doc_manager()) {
        const auto sizable = [manager](int kind) {
            const DOC_TEMPLATE* doc_template = manager->GetTemplate(kind);
            return doc_template && (doc_template->GetFrameStyle() & 0x40000) != 0;
        };
        metrics.style_sizable = sizable(kind_style);
        metrics.presets_sizable = sizable(kind_presets);
        metrics.tools_sizable = sizable(kind_tools);
    }
    // What the panels' forms need, from their windows (none open yet: nothing known).
    for (CHILD_FRAME* frame : desktop_frames_top_down()) {
        const DIVUD_DOC* document = frame->Document();
        FORM_SIZES& forms = metrics.forms;
        // The sequence window is of a fixed size, or no smaller than its least.
        if (document && document->GetKind() == kind_sequence) {
            const int height = frame->IsFixedSize() ? frame->NormalRect().height() : frame->minimumSize().height();
            forms.sequence_height = std::max(forms.sequence_height, height);
            continue;
        }
        // So is the Tools window: its bar's two rows of buttons, whole.
        if (document && document->GetKind() == kind_tools) {
            if (const QWidget* view = frame->widget()) {
                // The caption and border around it as the frame's style makes them: a frame
                // made by the layout being applied has not been laid out yet, and the
                // sizes it has now say nothing of them.
                QMargins around = frame->contentsMargins();
                if (around.isNull()) {
                    const int border = frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame);
                    around = QMargins(border, frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame),
                                      border, border);
                }
                forms.tools_height =
                    std::max(forms.tools_height, view->sizeHint().height() + around.top() + around.bottom());
            }
            continue;
        }
        const QSize least = frame->LeastSize();
        if (!document || least.isEmpty())
            continue;
        const auto widen = [&least](int& width, int& height) {
            width = std::max(width, least.width());
            height = std::max(height, least.height());
        };
        switch (document->GetKind()) {
        case kind_style: widen(forms.style_width, forms.style_height); break;
        case kind_shader: {
            // A form that arranges itself for a narrower window needs only the least of that
            // arrangement (its minimum size hint), and lies at its widest at its size hint.
            const QWidget* form = frame->FormScroller() ? frame->FormScroller()->widget() : nullptr;
            const QSize around = form ? least - form->minimumSize() : QSize();
            const QSize narrow = form ? form->minimumSizeHint() : QSize();
            const QSize wide = form ? form->sizeHint() : QSize();
            QSize needed = least;
            if (narrow.isValid() && narrow.width() + around.width() < least.width())
                needed = narrow + around;
            forms.shader_width = std::max(forms.shader_width, needed.width());
            forms.shader_height = std::max(forms.shader_height, needed.height());
            forms.shader_wide_width =
                std::max({forms.shader_wide_width, least.width(), wide.isValid() ? wide.width() + around.width() : 0});
            break;
        }
        case kind_presets: widen(forms.presets_width, forms.presets_height); break;
        case kind_effect: widen(forms.effect_width, forms.effect_height); break;
        default: break;
        }
    }
    return metrics;
}

// ---- the built-in layouts ----

// Places of the built-in items: the default rectangles, and three worked out for
// Motion Compose.
enum BUILTIN_PLACE : int {
    place_motion_preview = layout_entry_count,
    place_motion_program,
    place_motion_sample,
    place_style_edit_style,
    place_style_edit_sample,
    place_style_edit_graphic,
    place_style_edit_shader,
    place_style_edit_presets,
    place_sequence_program,
    place_sequence_preview,
    place_sequence_list,
    builtin_place_count
};

struct BUILTIN_ITEM {
    int kind;
    int place;
    int channel;
    uint32_t visibility;
};
struct BUILTIN_LAYOUT {
    const char16_t* name;
    uint32_t activate;
    std::vector<BUILTIN_ITEM> items;
};

constexpr int any = layout_channel_any;
constexpr int chan_a = layout_channel_a;
// clang-format off
const BUILTIN_LAYOUT builtin_layouts[] = {
    {u"Graphic Compose", 1, {{kind_tools, entry_tools, any, 1}, {kind_presets, entry_presets_bar, any, 1},
                             {kind_sample, entry_sample_panel, any, 1}, {select_preview, entry_graphic, chan_a, 1}}},
    // The panels as wide as their forms need where the desk has the room (style_edit_places).
    {u"Style Edit", 1, {{kind_tools, entry_tools, any, 1}, {kind_shader, place_style_edit_shader, any, 1},
                        {kind_style, place_style_edit_style, any, 1}, {kind_sample, place_style_edit_sample, any, 1},
                        {kind_presets, place_style_edit_presets, any, 1}, {select_preview, place_style_edit_graphic, chan_a, 1}}},
    {u"Macro Edit", 0, {{kind_macro, entry_macro_edit, any, 1}}},
    {u"Macro Record", 0, {{kind_tools, entry_tools, any, 1}, {kind_macro, entry_macro_record, any, 1},
                          {kind_sample, entry_sample_panel, any, 1}, {kind_shader, entry_shader_column, chan_a, 0},
                          {kind_style, entry_style_panel, chan_a, 0}, {select_preview, entry_graphic, chan_a, 1}}},
    {u"Typeface Edit", 1, {{kind_face, entry_face_panel, any, 1}, {select_preview, entry_face_preview, chan_a, 1}}},
    {u"Motion Compose", 1, {{select_preview, place_motion_preview, chan_a, 1}, {select_program, place_motion_program, chan_a, 1},
                            {kind_tools, entry_tools, any, 1}, {kind_sample, place_motion_sample, any, 1},
                            {kind_motion, entry_motion, any, 1}}},
    // Program and preview side by side above the sequence window, which is activated.
    {u"Sequence Playback", 1, {{select_program, place_sequence_program, chan_a, 1}, {select_preview, place_sequence_preview, chan_a, 1},
                               {kind_sequence, place_sequence_list, any, 1}}},
};
// clang-format on

// The windows of "Style Edit" where the forms of the style and shader windows need more
// room than the original's rectangles give: the style panel and the shader column widen
// (and the style panel lengthens) to their forms' least sizes as far as the graphic between
// them keeps a third of the desk's width and never gets narrower than the original gives it
// on the smallest desk operators work on, the graphic fits in what is left, and the
// presets bar, when it does not fit under the graphic, spans to the desk's right edge with
// the shader column ending above it. Forms that still do not fit scroll in their windows.
// With forms that fit, these are the original's rectangles.
// The original's graphic on a 1024 x 768 screen's desk.
constexpr int smallest_desk_graphic_width = 640;

struct STYLE_EDIT_PLACES {
    INT_RECT style, sample, graphic, shader, presets;
};

int part_style_width(const DESKTOP_METRICS& m)
{
    const int w = m.desk.right - m.desk.left;
    return m.style_sizable ? w * 166 / 1024 + (m.screen_width <= 1024 ? 4 : 0) : 166;
}

int part_tools_width(const DESKTOP_METRICS& m)
{
    return m.tools_sizable ? 179 : 170;
}

STYLE_EDIT_PLACES style_edit_places(const INT_RECT (&rects)[layout_entry_count], const DESKTOP_METRICS& m)
{
    STYLE_EDIT_PLACES places{rects[entry_style_panel], rects[entry_sample_panel], rects[entry_graphic],
                             rects[entry_shader_column], rects[entry_presets_bar]};
    const FORM_SIZES& forms = m.forms;
    const INT_RECT& d = m.desk;
    const int w = d.right - d.left;
    const int gap = 8;
    // The original's widths (the entries may be widened already).
    const int style_base = part_style_width(m);
    const int shader_base = part_tools_width(m) + 1;
    // The panels share what is left beside the graphic: a third of the desk, and on a
    // small desk (the main window of a first start on a large screen, a 1024 x 768 screen)
    // the width of a 1024-wide desk's original graphic, so that a title is not shown
    // smaller than there; a graphic the original makes narrower still keeps its width.
    const int original_graphic = w - 2 * style_base - 4 * gap;
    const int least_graphic = std::min(original_graphic, std::max(w / 3, smallest_desk_graphic_width));
    const int room = std::max(0, w - 4 * gap - least_graphic);
    places.style.right = places.style.left + style_base;
    places.sample.right = places.style.right;
    places.shader.left = places.shader.right - shader_base;
    int style_width = std::max(style_base, forms.style_width);
    int shader_width = std::max(shader_base, forms.shader_width);
    // The shader form at its widest (its pages beside its colour controls) where the room
    // allows; else the least it needs laid out narrow.
    const int shader_wide = std::max(shader_width, forms.shader_wide_width);
    if (style_width + shader_wide <= room) {
        shader_width = shader_wide;
    } else if (style_width + shader_width > room) {
        style_width = std::max(style_base, std::min(style_width, room / 2));
        shader_width = std::max(shader_base, std::min(shader_width, room - style_width));
    }
    const bool widened = style_width > style_base || shader_width > shader_base;
    if (forms.style_height > places.style.Height()) {
        // The Current Style sample keeps a strip under it.
        const int lowest = d.bottom - 3 * gap - std::max(rects[entry_tools].Height(), 76);
        places.style.bottom = std::max(places.style.bottom, std::min(places.style.top + forms.style_height, lowest));
        places.sample.top = places.style.bottom + gap;
    }
    if (!widened)
        return places;
    places.style.right = places.style.left + style_width;
    places.sample.right = places.style.right;
    places.shader.left = places.shader.right - shader_width;

    INT_RECT& graphic = places.graphic;
    graphic.left = std::max(graphic.left, places.style.right + gap);
    graphic.right = std::min(graphic.right, places.shader.left - gap);
    INT_RECT& presets = places.presets;
    presets.left = graphic.left;
    presets.right = std::max(graphic.right, std::min(presets.right, places.shader.left - gap / 2));
    if (presets.Width() < forms.presets_width) {
        presets.right = d.right - gap;
        places.shader.bottom = presets.top - gap;
    }
    graphic.bottom = std::min(graphic.bottom, presets.top - gap);
    fit_frame_to_video_aspect(graphic, nullptr, m);
    return places;
}

// The effect window is a bar of transport controls: as wide and as high as its form, in the
// desk's bottom right corner, over the foot of the shader column and the end of the
// presets bar, where the title stays in sight (a desk narrower than the form gets its
// width, the form scrolling). Before its form is known it takes the shader column's width.
INT_RECT effect_bar_place(const INT_RECT& shader, const DESKTOP_METRICS& m)
{
    const INT_RECT& d = m.desk;
    const int gap = 8;
    const int width = std::min(std::max(m.forms.effect_width, shader.Width()), std::max(d.right - d.left - 2 * gap, 1));
    const int height = m.forms.effect_height > 0 ? m.forms.effect_height : 96;
    const int right = d.right - gap;
    const int bottom = d.bottom - gap;
    return INT_RECT(right - width, std::max(d.top + gap, bottom - height), right, bottom);
}

void add_builtin_layouts(LAYOUT_LIST& list, const DESKTOP_METRICS& metrics)
{
    INT_RECT places[builtin_place_count];
    std::copy(std::begin(list.rects), std::end(list.rects), places);
    const STYLE_EDIT_PLACES style_edit = style_edit_places(list.rects, metrics);
    places[place_style_edit_style] = style_edit.style;
    places[place_style_edit_sample] = style_edit.sample;
    places[place_style_edit_graphic] = style_edit.graphic;
    places[place_style_edit_shader] = style_edit.shader;
    places[place_style_edit_presets] = style_edit.presets;
    // Motion Compose: the sample panel under the tools, preview and program the same size
    // side by side above the motion window.
    const INT_RECT& desk = metrics.desk;
    const INT_RECT& tools = list.rects[entry_tools];
    const INT_RECT& sample = list.rects[entry_sample_panel];
    places[place_motion_sample] = INT_RECT(tools.left, tools.bottom + 8,
                                           tools.left + std::max(sample.Width(), tools.Width()),
                                           tools.bottom + 8 + sample.Height());
    INT_RECT& p = places[place_motion_preview];
    p = INT_RECT(desk.left + 8, desk.top + 8,
                 desk.left + 8 + (desk.right - sample.right - desk.left + sample.left - 32) / 2,
                 list.rects[entry_motion].top - 8);
    fit_frame_to_video_aspect(p, nullptr, metrics);
    places[place_motion_program] = INT_RECT(p.right + 8, p.top, p.right + 8 + p.Width(), p.bottom);
    // Sequence Playback: the sequence window keeps the height it needs at the desk's
    // bottom (its window is of a fixed size), program and preview fit above it.
    INT_RECT& list_place = places[place_sequence_list];
    list_place = list.rects[entry_sequence_stills];
    if (metrics.forms.sequence_height > 0)
        list_place.top = std::max(desk.top + 8, std::min(list_place.top, desk.bottom - 8 - metrics.forms.sequence_height));
    INT_RECT& q = places[place_sequence_program];
    q = list.rects[entry_quarter1];
    if (q.bottom > list_place.top - 8) {
        q.bottom = std::max(q.top + 1, list_place.top - 8);
        fit_frame_to_video_aspect(q, nullptr, metrics);
    }
    places[place_sequence_preview] = INT_RECT(q.right + 8, q.top, q.right + 8 + q.Width(), q.bottom);

    size_t slot = 0;
    for (const BUILTIN_LAYOUT& row : builtin_layouts) {
        auto* layout = new LAYOUT;
        layout->name = QString::fromUtf16(row.name);
        layout->activate = row.activate;
        for (const BUILTIN_ITEM& item : row.items)
            layout->AddItem(item.kind, places[item.place], item.channel, item.visibility);
        if (slot < list.layouts.size())
            list.layouts[slot] = layout;
        else
            list.layouts.emplace_back(layout);
        ++slot;
    }
}

// The combined list: the built-ins followed by the user's, the same objects.
void build_combined(const QString& current_name)
{
    const int slot_count = g_builtin->Count() + g_user->Count();
    KPTR<LAYOUT_LIST> combined(new LAYOUT_LIST(0));
    combined->layouts.reserve(size_t(slot_count));
    for (const LAYOUT_LIST* list : {g_builtin.get(), g_user.get()})
        for (const KPTR<LAYOUT>& layout : list->layouts)
            combined->layouts.push_back(layout);
    combined->ComputeRects(current_desktop_metrics());
    combined->current_name = current_name;
    g_combined = combined.get();
}

void make_builtin_list()
{
    if (!g_builtin)
        g_builtin = new LAYOUT_LIST(8);
    g_builtin->layouts.assign(8, KPTR<LAYOUT>());
    g_builtin->MakeBuiltIns(current_desktop_metrics());
}

// A window that still stands in its kind's place of the lists made before (made at the
// start, before the bars took their room or the window manager sized the main window)
// takes its place of the new lists: hidden, it would come up partly off the desk, or not as
// its form needs; shown, the desk would stay laid out for a size it no longer has. A window
// the operator moved or sized stands elsewhere and stays; a shown window the last layout
// placed follows that layout (layout_desk_resized).
void follow_new_places(const LAYOUT_LIST& before, const LAYOUT_LIST& now)
{
    for (CHILD_FRAME* frame : desktop_frames_top_down()) {
        const DIVUD_DOC* document = frame->Document();
        if (!document)
            continue;
        // A shown window minimised or maximised keeps its state and place.
        if (frame->isVisible() && (applied_place(frame) || frame->isMinimized() || frame->isMaximized()))
            continue;
        const int entry = layout_entry_of_kind(document->GetKind());
        const QRect place = to_qrect(now.Rect(entry));
        if (frame->geometry() == to_qrect(before.Rect(entry)) && !place.isEmpty() && frame->geometry() != place) {
            frame->setGeometry(place);
            frame->SetNormalRect(place);
        }
    }
}

bool load_user_layouts(LAYOUT_LIST& list)
{
    LoadFromRegistry(&list, layout_list_key);
    for (KPTR<LAYOUT>& layout : list.layouts)
        if (layout)
            layout->user_defined = 1;
    return true;
}

// Every frame that matches the item: hidden, whatever its visibility.
void hide_matching(const LAYOUT_ITEM& item)
{
    for (CHILD_FRAME* frame : matching_frames(item, false))
        frame->ShowFrame(false);
}

} // namespace

// ---- metrics and fitting ----------------------------------------------------------------

DESKTOP_METRICS current_desktop_metrics()
{
    return g_metrics_source ? g_metrics_source() : program_desktop_metrics();
}

void set_desktop_metrics_source(std::function<DESKTOP_METRICS()> source)
{
    g_metrics_source = std::move(source);
}

void fit_rect_to_video_aspect(INT_RECT& rect, double aspect)
{
    aspect = usable_aspect(aspect);
    const int32_t w = rect.Width();
    const int32_t h = rect.Height();
    int32_t w1 = round_half(h * aspect), h1 = h;
    if (w1 > w)
        w1 = w, h1 = round_half(w / aspect);
    int32_t w2 = w, h2 = round_half(w / aspect);
    if (h2 > h)
        w2 = round_half(h * aspect), h2 = h;
    if (w2 > w1)
        w1 = w2, h1 = h2;
    rect.right = rect.left + w1;
    rect.bottom = rect.top + h1;
}

void fit_frame_to_video_aspect(INT_RECT& rect, INT_RECT* client, const DESKTOP_METRICS& m)
{
    const int top = m.caption_height + m.frame_y + m.border_y;
    INT_RECT inner(rect.left + m.frame_x, rect.top + top, rect.right - m.frame_x, rect.bottom - m.frame_y);
    fit_rect_to_video_aspect(inner, m.aspect);
    if (client)
        *client = inner;
    rect = INT_RECT(inner.left - m.frame_x, inner.top - top, inner.right + m.frame_x, inner.bottom + m.frame_y);
}

int layout_entry_of_kind(int kind)
{
    switch (normalize_doc_kind(kind)) {
    case kind_style: return entry_style_panel;
    case kind_sample: return entry_sample_panel;
    case kind_presets: return entry_presets_bar;
    case kind_tools: return entry_tools;
    case kind_shader:
    case kind_international: return entry_shader_column;
    case kind_face: return entry_face_panel;
    case kind_browser:
    case kind_layer_browser: return entry_left_column;
    case kind_clocks: return entry_clocks;
    case kind_macro: return entry_macro_edit;
    case kind_automation: return entry_automation;
    case kind_sequence:
    case kind_stills: return entry_sequence_stills;
    case kind_effect: return entry_effects;
    case kind_motion: return entry_motion;
    case kind_cast: return entry_cast;
    case kind_clip_edit: return entry_clip_edit;
    default: return entry_graphic;   // graphics, curves, the Chyron import
    }
}

// ---- LAYOUT_ITEM ----------------------------------------------------------------------------

LAYOUT_ITEM::LAYOUT_ITEM() : KOBJ(&kclass_LAYOUT_ITEM) {}

LAYOUT_ITEM::LAYOUT_ITEM(int kind_, const INT_RECT& box_, int channel_, uint32_t visibility_, int number_,
                         uint32_t all_documents_)
    : KOBJ(&kclass_LAYOUT_ITEM), kind(kind_), box(box_), channel(channel_), visibility(visibility_), number(number_),
      all_documents(all_documents_)
{
}

ACTION* LAYOUT_ITEM::GetAction() const
{
    // The box is a temporary until the action takes it.
    KOBJ* made = new KBOX(box);
    // No kind (-1) is the parameter's default, which has no keyword to write.
    return make_routine_action(cmd_layout_item, {kind == -1 ? K_ARG() : K_ARG(kind), K_ARG(made), K_ARG(channel),
                                                 K_ARG(number), K_ARG(int32_t(all_documents ? 1 : 0))});
}

bool LAYOUT_ITEM::IsEquivalent(const KOBJ* other) const
{
    if (!KOBJ::IsEquivalent(other))
        return false;
    const auto* item = static_cast<const LAYOUT_ITEM*>(other);
    return kind == item->kind && box == item->box && channel == item->channel && visibility == item->visibility &&
           number == item->number && all_documents == item->all_documents;
}

bool LAYOUT_ITEM::MatchesDocument(const DIVUD_DOC* document, const CHILD_FRAME* frame) const
{
    if (!document)
        return false;
    if (number != 0 && document->GetNumber() != number)
        return false;
    const int display = document->GetDisplayKind();
    if (kind != document->GetKind() && kind != display)
        return false;
    DOC_MANAGER* manager = get_doc_manager();
    if ((kind == select_program || kind == kind_graphic) && channel == layout_channel_current) {
        const int current = manager ? manager->GetCurrentGraphicChannel() : -1;
        if (current < 0 || document->GetChannel() != current)
            return false;
    }
    if (!all_documents && number == 0 && (channel == layout_channel_any || channel == layout_channel_current) &&
        !is_display_kind(kind)) {
        const DIVUD_DOC* of_kind = manager ? manager->GetDocument(kind, create_never) : nullptr;
        if (of_kind != document)
            return false;
    }
    if (visibility == 1)
        return true;
    if (visibility == 2 && display == select_program)
        return true;
    return frame && frame->isVisible() && !frame->isMinimized();
}

bool LAYOUT_ITEM::MatchesFrame(const CHILD_FRAME* frame) const
{
    return frame && MatchesDocument(frame->Document(), frame);
}

bool LAYOUT_ITEM::MatchesKind(int window_kind, int window_channel) const
{
    if (kind != window_kind && kind != normalize_doc_kind(window_kind))
        return false;
    if (channel == layout_channel_any)
        return true;
    if (channel == layout_channel_current) {
        DOC_MANAGER* manager = get_doc_manager();
        const int current = manager ? manager->GetCurrentGraphicChannel() : -1;
        if (current < 0 || window_channel != current)
            return false;
    }
    if (channel == window_channel)
        return true;
    return channel == layout_channel_current || channel == layout_channel_other;
}

void LAYOUT_ITEM::Arrange() const
{
    std::vector<CHILD_FRAME*> frames = matching_frames(*this, true);
    if (frames.size() >= 2) {
        for (CHILD_FRAME* frame : frames)
            if (frame->ActiveMark()) {
                frame->raise();
                frames = matching_frames(*this, true);
                break;
            }
    }
    INT_RECT rect = box;
    int step_x = 0;
    int step_y = 0;
    if (!frames.empty()) {
        const DESKTOP_METRICS metrics = current_desktop_metrics();
        const CHILD_FRAME* top = frames.front();
        const bool sizable = !top->IsFixedSize();
        step_x = metrics.caption_width + (sizable ? metrics.frame_x : metrics.border_x);
        step_y = metrics.caption_height + (sizable ? metrics.frame_y : metrics.border_y);
        // The whole cascade stays inside the box.
        if (sizable) {
            rect.right -= step_x * int(frames.size() - 1);
            rect.bottom -= step_y * int(frames.size() - 1);
        }
    }
    const bool keep_size = kind == kind_face;
    // The desk as it is (not through the lists: a new desk size would make them anew under
    // the caller that holds the current ones).
    const INT_RECT desk = current_desktop_metrics().desk;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        CHILD_FRAME* frame = *it;
        if (!frame->InLayout())
            continue;
        if (frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            frame->setWindowState(frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        QRect target = to_qrect(rect);
        if (keep_size || frame->IsFixedSize())
            target.setSize(frame->NormalRect().size());
        // A window never grows below its least size: the one it will have is fitted.
        target.setSize(target.size().expandedTo(frame->minimumSize()));
        target = inside_desk(target, desk);
        frame->setGeometry(target);
        frame->SetNormalRect(target);
        rect = INT_RECT(rect.left + step_x, rect.top + step_y, rect.right + step_x, rect.bottom + step_y);
    }
}

DIVUD_DOC* LAYOUT_ITEM::OpenDocument() const
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    if (is_display_kind(kind))
        return manager->ActivateDocument(kind, create_visible);
    const int document_channel = channel == layout_channel_other ? layout_channel_any : channel;
    return new_document_of_kind(normalize_doc_kind(kind), 0, document_channel, true);
}

void LAYOUT_ITEM::ShowFrames(bool show, bool set_stamps) const
{
    for (CHILD_FRAME* frame : matching_frames(*this, true)) {
        frame->ShowFrame(show);
        if (set_stamps)
            frame->RenewStamp();
    }
}

// ---- LAYOUT ---------------------------------------------------------------------------------

LAYOUT::LAYOUT() : KOBJ(&kclass_LAYOUT) {}

ACTION* LAYOUT::GetAction() const
{
    std::vector<K_ARG> list;
    for (const KPTR<LAYOUT_ITEM>& item : items)
        list.push_back(item ? K_ARG(static_cast<KOBJ*>(item.get())) : K_ARG::Null());
    return make_routine_action(cmd_layout, {K_ARG(name), K_ARG(int32_t(activate ? 1 : 0)), K_ARG::List(list)});
}

LAYOUT_ITEM* LAYOUT::AddItem(int kind, const INT_RECT& box, int channel, uint32_t visibility)
{
    // Built-in items name every document of their kind.
    auto* item = new LAYOUT_ITEM(kind, box, channel, visibility, 0, 1);
    items.emplace_back(item);
    return item;
}

void LAYOUT::OpenMissingDocuments()
{
    for (const KPTR<LAYOUT_ITEM>& item : std::vector<KPTR<LAYOUT_ITEM>>(items))
        if (item && matching_frames(*item, false).empty())
            item->OpenDocument();
}

void LAYOUT::MarkFrames()
{
    for (CHILD_FRAME* frame : desktop_frames_top_down()) {
        bool marked = false;
        for (const KPTR<LAYOUT_ITEM>& item : items)
            if (item && item->MatchesFrame(frame)) {
                marked = true;
                break;
            }
        frame->SetInLayout(marked);
    }
}

void LAYOUT::ArrangeAll()
{
    for (const KPTR<LAYOUT_ITEM>& item : items)
        if (item)
            item->Arrange();
}

// ---- LAYOUT_LIST ----------------------------------------------------------------------------

LAYOUT_LIST::LAYOUT_LIST() : KOBJ(&kclass_LAYOUT_LIST) {}

LAYOUT_LIST::LAYOUT_LIST(int slot_count) : KOBJ(&kclass_LAYOUT_LIST), layouts(size_t(std::max(slot_count, 0))) {}

ACTION* LAYOUT_LIST::GetAction() const
{
    std::vector<K_ARG> list;
    for (const KPTR<LAYOUT>& layout : layouts)
        list.push_back(layout ? K_ARG(static_cast<KOBJ*>(layout.get())) : K_ARG::Null());
    return make_routine_action(cmd_layout_list, {K_ARG::List(list)});
}

int LAYOUT_LIST::LayoutCount() const
{
    return int(std::count_if(layouts.begin(), layouts.end(), [](const KPTR<LAYOUT>& l) { return bool(l); }));
}

LAYOUT* LAYOUT_LIST::GetLayout(int index) const
{
    return index >= 0 && index < Count() ? layouts[size_t(index)].get() : nullptr;
}

int LAYOUT_LIST::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (layouts[size_t(i)] && layouts[size_t(i)]->name == name)
            return i;
    return -1;
}

LAYOUT* LAYOUT_LIST::FindLayout(const QString& name) const
{
    return GetLayout(IndexOf(name));
}

void LAYOUT_LIST::ComputeRects(const DESKTOP_METRICS& m)
{
    for (INT_RECT& rect : rects)
        rect = INT_RECT();
    desk = m.desk;
    const INT_RECT& d = m.desk;
    const int w = d.right - d.left;
    const int h = d.bottom - d.top;
    const int ws = part_style_width(m);
    const int hs = !m.presets_sizable || h < 651 ? 470 : h * 470 / 651;
    const int hp = m.presets_sizable ? 123 : 114;
    const int wt = part_tools_width(m);

    INT_RECT& graphic = rects[entry_graphic];
    graphic = INT_RECT(ws + 16, 8, w - ws - 16, h - hp - 16);
    if (m.screen_width < 1025)
        graphic.left -= 6, graphic.right -= 6;
    fit_frame_to_video_aspect(graphic, &rects[entry_graphic_client], m);

    INT_RECT& q1 = rects[entry_quarter1];
    const int half = (w - 24) / 2;
    q1 = INT_RECT(8, 8, 8 + half, 8 + int(half * 1.25 / usable_aspect(m.aspect)));
    fit_frame_to_video_aspect(q1, nullptr, m);
    rects[entry_quarter2] = INT_RECT(q1.right + 8, q1.top, q1.right + 8 + q1.Width(), q1.bottom);
    rects[entry_quarter3] = INT_RECT(q1.left, q1.bottom + 8, q1.left + q1.Width(), q1.bottom + 8 + q1.Height());
    rects[entry_quarter4] = INT_RECT(q1.right + 8, q1.bottom + 8, q1.right + 8 + q1.Width(), q1.bottom + 8 + q1.Height());

    INT_RECT& tools = rects[entry_tools];
    tools = INT_RECT(d.right - 8 - wt, graphic.top, d.right - 8, graphic.top + std::max(76, m.forms.tools_height));

    INT_RECT& presets = rects[entry_presets_bar];
    presets = INT_RECT(graphic.left, d.bottom - 8 - hp, graphic.right, d.bottom - 8);
    if (graphic.Width() < 680 && graphic.right < tools.left - 4)
        presets.right = std::min(graphic.left + 680, tools.left - 4);

    INT_RECT& style = rects[entry_style_panel];
    style = INT_RECT(8, graphic.top, 8 + ws, graphic.top + hs);
    INT_RECT& sample = rects[entry_sample_panel];
    sample = INT_RECT(8, style.bottom + 8, 8 + ws, d.bottom - 8);

    INT_RECT& shader = rects[entry_shader_column];
    shader = INT_RECT(tools.right - wt, tools.bottom + 4, tools.right, d.bottom - 8);
    // The systems this runs on are all of the newer kind: one more pixel each way.
    shader.right += 1;
    shader.bottom += 1;
    if (d.bottom < 651)
        shader.bottom += 20;

    rects[entry_left_column] = INT_RECT(style.left, style.top, style.right, sample.bottom);
    INT_RECT& face = rects[entry_face_panel];
    face = INT_RECT(q1.left, q1.top, q1.left + 648, d.bottom - 18);
    INT_RECT& face_preview = rects[entry_face_preview];
    face_preview = INT_RECT(face.right + 8, face.top, d.right - 8, d.bottom);
    fit_frame_to_video_aspect(face_preview, nullptr, m);
    rects[entry_clocks] = INT_RECT(0, 0, 206, 191);

    // Kinds whose rectangles the original left empty get places of their own: the macro
    // editor the whole desk (recording: the strip under the graphic), the automation,
    // cast and clip windows the left column or the graphic's place, the effect window's
    // bar the desk's bottom right corner, the sequence the width of the desk under the
    // upper quarters, the motion window the lower third.
    rects[entry_macro_edit] = INT_RECT(d.left + 8, d.top + 8, d.right - 8, d.bottom - 8);
    rects[entry_macro_record] = presets;
    rects[entry_automation] = rects[entry_left_column];
    rects[entry_cast] = rects[entry_left_column];
    rects[entry_clip_edit] = graphic;
    rects[entry_effects] = effect_bar_place(shader, m);
    INT_RECT& sequence = rects[entry_sequence_stills];
    sequence = INT_RECT(d.left + 8, q1.bottom + 8, d.right - 8, d.bottom - 8);
    if (sequence.Height() < hp)
        sequence.top = d.bottom - 8 - hp;
    rects[entry_motion] = INT_RECT(d.left + 8, d.bottom - 8 - h / 3, d.right - 8, d.bottom - 8);

    // The style and shader windows, shown on their own, come up as wide as their forms
    // need where the desk has the room: as "Style Edit" places them, the sample under the
    // style window (where the sample window also puts itself back when moved off the desk).
    forms = m.forms;
    const STYLE_EDIT_PLACES widened = style_edit_places(rects, m);
    rects[entry_style_panel] = widened.style;
    rects[entry_sample_panel] = widened.sample;
    rects[entry_shader_column] = widened.shader;
}

void LAYOUT_LIST::MakeBuiltIns(const DESKTOP_METRICS& metrics)
{
    ComputeRects(metrics);
    add_builtin_layouts(*this, metrics);
}

void LAYOUT_LIST::ApplyLayout(const QString& name)
{
    if (!Contains(name))
        throw_error(QStringLiteral("The following layout does not exist: %1").arg(name));
    // Leaving the playback layout takes the preview windows away; the next layout shows
    // those it names.
    if (name != current_name && current_name == sequence_playback)
        hide_matching(LAYOUT_ITEM(select_preview, INT_RECT(), layout_channel_any, 1, 0, 1));
    current_name = name;
    ApplyCurrent();
}

namespace
{
// Layouts that show the style, the shader, the sequence or the Tools window: what their forms
// need changes the places.
bool holds_style_panels(const LAYOUT& layout)
{
    for (const auto& item : layout.items)
        if (item && (item->kind == kind_style || item->kind == kind_shader || item->kind == kind_sequence ||
                     item->kind == kind_tools))
            return true;
    return false;
}

// The Tools window's height counts too: on a first start its window is made by the layout
// being applied, after the rectangles were made without it, and its second row of buttons
// would be cut until the rectangles were made again.
bool style_forms_differ(const FORM_SIZES& a, const FORM_SIZES& b)
{
    return a.style_width != b.style_width || a.shader_width != b.shader_width ||
           a.shader_wide_width != b.shader_wide_width ||
           a.presets_width != b.presets_width || a.sequence_height != b.sequence_height ||
           a.tools_height != b.tools_height;
}

// The document a layout being applied had active, handed to the list made anew for it.
struct APPLY_HANDOVER {
    bool active = false;
    DIVUD_DOC* remembered = nullptr;
};
APPLY_HANDOVER g_apply_handover;
} // namespace

void LAYOUT_LIST::ApplyCurrent(bool keep_active)
{
    KPTR<LAYOUT> layout(GetCurrentLayout());
    MAIN_FRAME* main = get_main_frame();
    if (!layout || !main)
        return;
    KPTR<LAYOUT_LIST> hold(this);
    WAIT_CURSOR wait;
    LEARN_SUSPENSION suspension;
    QWidget* desk = main->MdiArea();
    const QPointer<CHILD_FRAME> was_active = active_child_frame();
    desk->setUpdatesEnabled(false);
    applying = 1;
    DOC_MANAGER* manager = get_doc_manager();
    // A list made anew while applying (below) brings back the window that was active
    // before the panels were opened, not one of them.
    DIVUD_DOC* remembered = g_apply_handover.active ? g_apply_handover.remembered
                            : manager               ? manager->GetDocument(select_last_active, create_never)
                                                    : nullptr;
    g_apply_handover = {};

    layout->OpenMissingDocuments();
    // The panels just made may need more room than the rectangles were made for: the
    // lists are made anew and the layout applies from them.
    if (GetCurrentLayout() && holds_style_panels(*layout) && style_forms_differ(current_desktop_metrics().forms, forms)) {
        applying = 0;
        desk->setUpdatesEnabled(true);
        if (this == g_combined.get()) {
            LAYOUT_LIST* fresh = rebuild_layout_lists(true);
            if (fresh && fresh != this && fresh->forms == current_desktop_metrics().forms) {
                g_apply_handover = {true, remembered};
                fresh->ApplyCurrent(keep_active);
                return;
            }
        }
        desk->setUpdatesEnabled(false);
        applying = 1;
    }
    layout->MarkFrames();
    layout->ArrangeAll();
    // Bottom of the z-order first, so the stacking stays as it was.
    const std::vector<CHILD_FRAME*> frames = desktop_frames_top_down();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        (*it)->ShowFrame((*it)->InLayout());

    if (keep_active && was_active && was_active->isVisible()) {
        if (active_child_frame() != was_active)
            was_active->ActivateFrame();
    } else if (layout->activate && !layout->items.empty() && layout->items.back()) {
        const std::vector<CHILD_FRAME*> last = matching_frames(*layout->items.back(), true);
        if (!last.empty())
            last.front()->ActivateFrame();
    } else if (manager) {
        CHILD_FRAME* remembered_frame = remembered ? frame_of_document(remembered) : nullptr;
        if (remembered_frame && remembered_frame->isVisible()) {
            manager->ActivateDocument(remembered->GetKind(), create_never);
        } else {
            for (CHILD_FRAME* frame : desktop_frames_top_down())
                if (frame->isVisible() && frame->Document()) {
                    manager->ActivateDocument(frame->Document()->GetKind(), create_never);
                    break;
                }
        }
    }
    applying = 0;
    desk->setUpdatesEnabled(true);
    note_applied_places(layout->name, this->desk);
}

void LAYOUT_LIST::ApplyStartupLayout()
{
    const PREFERENCE* preferences = current_preferences();
    QString name = preferences ? preferences->startup_layout : QString();
    if (!Contains(name))
        name = graphic_compose;
    ApplyLayout(name);
    if (name == graphic_compose) {
        cmd_view_hide(select_program, 0, layout_channel_current, 0);
        ActivateLastDocument();
    }
}

void LAYOUT_LIST::SaveCurrentAsLayout(const QString& name)
{
    LAYOUT_LIST* user = get_user_layout_list();
    if (user->LayoutCount() >= max_user_layouts)
        throw_error(QStringLiteral("You are allowed a maximum of %1 user-defined layouts").arg(max_user_layouts));

    KPTR<LAYOUT> layout(new LAYOUT);
    layout->name = name;
    layout->activate = 1;
    layout->user_defined = 1;
    CHILD_FRAME_ITER frames(nullptr, true, true, true);
    while (CHILD_FRAME* frame = frames.Next()) {
        const DIVUD_DOC* document = frame->Document();
        if (!document)
            continue;
        // A minimised or maximised frame is kept at its normal place.
        const INT_RECT box = to_int_rect(frame->NormalRect());
        layout->items.emplace_back(new LAYOUT_ITEM(document->GetKind(), box, document->GetChannel(), 1,
                                                   document->GetNumber(), 1));
    }

    KPTR<LAYOUT_LIST> replaced(new LAYOUT_LIST(*user));
    if (const LAYOUT* existing = FindLayout(name)) {
        if (!existing->user_defined) {
            presenter().MessageBox(QStringLiteral("Sorry, you cannot delete the '%1' layout.").arg(name),
                                   MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
            return;
        }
        if (presenter().MessageBox(QStringLiteral("Layout '%1' already exists. Overwrite?").arg(name),
                                   MB_BUTTONS_YESNO, MB_ICON_QUESTION) != MB_ANSWER_YES)
            return;
        replaced->layouts[size_t(replaced->IndexOf(name))] = layout.get();
    } else {
        replaced->layouts.emplace_back(layout.get());
    }
    g_user = replaced.get();
    LAYOUT_LIST* combined = rebuild_layout_lists(false);
    combined->current_name = name;
    save_user_layouts();
}

void LAYOUT_LIST::DeleteLayout(const QString& name)
{
    LAYOUT_LIST* user = get_user_layout_list();
    const int index = user->IndexOf(name);
    if (index < 0) {
        presenter().MessageBox(QStringLiteral("Layout %1 was not found.").arg(name), MB_BUTTONS_OK,
                               MB_ICON_EXCLAMATION);
        return;
    }
    if (presenter().MessageBox(QStringLiteral("Delete Layout %1 ?").arg(name), MB_BUTTONS_YESNO, MB_ICON_QUESTION) !=
        MB_ANSWER_YES)
        return;
    KPTR<LAYOUT_LIST> remaining(new LAYOUT_LIST(*user));
    remaining->layouts.erase(remaining->layouts.begin() + index);
    g_user = remaining.get();
    rebuild_layout_lists(false);
    save_user_layouts();
}

bool LAYOUT_LIST::HasItemFor(int kind, int channel) const
{
    const LAYOUT* layout = GetCurrentLayout();
    if (!layout)
        return false;
    return std::any_of(layout->items.begin(), layout->items.end(),
                       [&](const KPTR<LAYOUT_ITEM>& item) { return item && item->MatchesKind(kind, channel); });
}

void LAYOUT_LIST::PlaceDocWindow(int kind, int channel, uint32_t visibility, bool set_stamps)
{
    const LAYOUT* layout = GetCurrentLayout();
    if (!layout)
        return;
    for (const KPTR<LAYOUT_ITEM>& item : layout->items) {
        if (!item || !item->MatchesKind(kind, channel))
            continue;
        LAYOUT_ITEM placing(*item);
        placing.visibility = visibility;
        // One frame alone is never moved.
        if (matching_frames(placing, true).size() >= 2) {
            WAIT_CURSOR wait;
            placing.Arrange();
            if (set_stamps)
                placing.ShowFrames(true, true);
        }
        return;
    }
}

void LAYOUT_LIST::PlaceWindowOfDocument(DIVUD_DOC* document, bool only_with_auto_cascade)
{
    if (!document)
        return;
    const SETTINGS* settings = GetSettings();
    if (only_with_auto_cascade && (!settings || !settings->auto_cascade))
        return;
    PlaceDocWindow(document->GetDisplayKind(), document->GetChannel(), 1, true);
}

void LAYOUT_LIST::ActivateLastDocument()
{
    DOC_MANAGER* manager = get_doc_manager();
    DIVUD_DOC* document = manager ? manager->GetDocument(select_last_active, create_never) : nullptr;
    CHILD_FRAME* frame = document ? frame_of_document(document) : nullptr;
    if (!frame)
        return;
    frame->raise();
    PlaceWindowOfDocument(document, false);
}

// ---- the three lists ------------------------------------------------------------------------

LAYOUT_LIST* get_layout_list()
{
    bool made = false;
    if (!g_builtin) {
        make_builtin_list();
        made = true;
    }
    if (!g_user) {
        g_user = new LAYOUT_LIST(0);
        load_user_layouts(*g_user);
        made = true;
    }
    // The rectangles are made for the desk as it is: a main window of another size gets
    // them anew, and so does an effect window whose bar they were not made for (its frame is
    // made with its form, and placed from them at once). What the other panels' forms need
    // is looked at when a layout is applied.
    const DESKTOP_METRICS metrics = current_desktop_metrics();
    if (g_combined && !made && g_combined->desk == metrics.desk &&
        g_combined->forms.effect_width == metrics.forms.effect_width &&
        g_combined->forms.effect_height == metrics.forms.effect_height)
        return g_combined.get();
    if (g_combined && !made)
        make_builtin_list();
    const KPTR<LAYOUT_LIST> before(g_combined);
    build_combined(g_combined ? g_combined->current_name : QString());
    if (before)
        follow_new_places(*before, *g_combined);
    return g_combined.get();
}

// Some windows were moved, sized, shown or hidden since the layout applied: the layout's
// windows that still stand where it put them follow the desk, item by item (an item whose
// windows the operator moved or sized keeps them all where they are), and nothing is shown
// or hidden.
void follow_layout_places(const LAYOUT_LIST& list)
{
    const LAYOUT* layout = list.GetCurrentLayout();
    if (!layout || layout->name != g_applied.layout)
        return;
    const auto in_place = [](const CHILD_FRAME* frame) {
        if (!frame->InLayout() || !frame->isVisible())
            return true;
        const std::optional<QRect> place = applied_place(frame);
        return place && !frame->isMinimized() && !frame->isMaximized() && frame->geometry() == *place;
    };
    for (const KPTR<LAYOUT_ITEM>& item : layout->items) {
        if (!item)
            continue;
        const std::vector<CHILD_FRAME*> frames = matching_frames(*item, true);
        const auto shown = [](const CHILD_FRAME* frame) { return frame->isVisible(); };
        if (!std::any_of(frames.begin(), frames.end(), shown) || !std::all_of(frames.begin(), frames.end(), in_place))
            continue;
        item->Arrange();
        for (auto& [frame, place] : g_applied.frames)
            if (frame && std::find(frames.begin(), frames.end(), frame.data()) != frames.end())
                place = frame->geometry();
    }
}

void layout_desk_resized()
{
    if (!g_combined || !get_main_frame())
        return;
    LAYOUT_LIST* list = get_layout_list();
    if (!list || list->desk == g_applied.desk)
        return;
    if (!windows_where_applied(list->current_name)) {
        follow_layout_places(*list);
        g_applied.desk = list->desk;
        return;
    }
    // A bar that came up (the command bar on F4) made the desk smaller: the windows move,
    // the keyboard stays with the bar, or what is typed next would go into a title. The
    // window the operator works in stays the active one: switching to the layout's last
    // window would end an edit in a field of it and put window switches into the undo
    // steps and the macro being learned, which the operator never made.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    list->ApplyCurrent(true);
    if (focus && focus->isVisible() && QApplication::focusWidget() != focus)
        focus->setFocus(Qt::OtherFocusReason);
}

LAYOUT_LIST* get_user_layout_list()
{
    if (!g_user)
        get_layout_list();
    return g_user.get();
}

LAYOUT_LIST* rebuild_layout_lists(bool keep_current_name)
{
    const QString current = keep_current_name && g_combined ? g_combined->current_name : QString();
    make_builtin_list();
    if (!g_user) {
        g_user = new LAYOUT_LIST(0);
        load_user_layouts(*g_user);
    }
    build_combined(current);
    return g_combined.get();
}

void set_user_layout_list(LAYOUT_LIST* list)
{
    g_user = list;
    if (!g_builtin)
        make_builtin_list();
    build_combined(g_combined ? g_combined->current_name : QString());
}

int save_user_layouts()
{
    LAYOUT_LIST* user = get_user_layout_list();
    return user ? WriteToRegistry(user, layout_list_key) : 0;
}

void release_layout_lists()
{
    g_applied = APPLIED_PLACES{};
    g_combined = nullptr;
    g_user = nullptr;
    g_builtin = nullptr;
}

// ---- windows by kind ------------------------------------------------------------------------

void show_window_of_kind(int kind, bool show, bool activate, int channel, uint32_t visibility, int number,
                         uint32_t all_documents)
{
    if (kind == select_render) {
        // The plug-in server's hidden document is made when missing; it has no window.
        const DOC_MANAGER_HOOKS& hooks = doc_manager_hooks();
        if (hooks.output_document)
            hooks.output_document(select_render, true);
        return;
    }
    if (kind == -9 || kind == select_text_bar || kind == select_status_bar) {
        show_bar(kind, show);
        return;
    }
    // Windows the program shows or hides are not switches the operator made.
    LEARN_SUSPENSION suspension;
    KPTR<LAYOUT_ITEM> item(new LAYOUT_ITEM(kind, INT_RECT(), channel, visibility, number, all_documents));
    const bool made = matching_frames(*item, false).empty();
    if (made) {
        DIVUD_DOC* document = item->OpenDocument();
        if (!document)
            return;
        if (const LAYOUT_LIST* list = get_layout_list())
            item->box = list->Rect(layout_entry_of_kind(document->GetKind()));
        item->Arrange();
    }
    std::vector<CHILD_FRAME*> were_hidden;
    if (show)
        for (CHILD_FRAME* frame : matching_frames(*item, false))
            if (!frame->isVisible())
                were_hidden.push_back(frame);
    item->ShowFrames(show, true);
    for (CHILD_FRAME* frame : were_hidden)
        step_off_covered_window(frame);
    if (show)
        for (CHILD_FRAME* frame : made ? matching_frames(*item, true) : were_hidden)
            clear_of_sequence_window(frame);
    if (!show || !activate)
        return;
    const std::vector<CHILD_FRAME*> frames = matching_frames(*item, true);
    if (frames.empty())
        return;
    CHILD_FRAME* frame = frames.front();
    if (!frame->isEnabled())
        frame->setEnabled(true);
    note_window_chosen();
    frame->ActivateFrame();
    if (active_child_frame() == frame)
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->SetActiveDocument(frame->Document(), false);
}

void place_beside_window(CHILD_FRAME* frame, const CHILD_FRAME* other)
{
    if (!frame || !other || frame == other || !frame->isVisible() || !other->isVisible() || frame->isMaximized() ||
        frame->isMinimized())
        return;
    const QRect mine = frame->geometry();
    const QRect theirs = other->geometry();
    // Any part of the other window covered counts: a frame placed while the desk was smaller
    // (shown again after a window manager maximised the main window) covers only a part.
    if (!mine.intersects(theirs))
        return;
    const DESKTOP_METRICS metrics = current_desktop_metrics();
    const INT_RECT& desk = metrics.desk;
    const int gap = 8;
    const int right_room = desk.right - gap - (theirs.right() + 1 + gap);
    const int left_room = theirs.left() - gap - (desk.left + gap);
    const bool right = right_room >= left_room;
    const int room = std::max(right_room, left_room);
    if (room < theirs.width() / 4)
        return;
    const int width = std::min(mine.width(), room);
    const int left = right ? theirs.right() + 1 + gap : theirs.left() - gap - width;
    INT_RECT place(left, theirs.top(), left + width, theirs.top() + std::min(mine.height(), desk.bottom - theirs.top()));
    fit_frame_to_video_aspect(place, nullptr, metrics);
    if (!right)
        place = INT_RECT(theirs.left() - gap - place.Width(), place.top, theirs.left() - gap, place.bottom);
    const QRect beside = inside_desk(to_qrect(place), desk);
    frame->setGeometry(beside);
    frame->SetNormalRect(beside);
}

void show_bar(int selector, bool show)
{
    MAIN_FRAME* main = get_main_frame();
    QWidget* bar = main ? main->BarWindow(selector) : nullptr;
    // A bar that is not there, or is already as asked, changes nothing, and leaves no step
    // to undo.
    if (!bar)
        return;
    if (bar->isHidden() == show)
        record_toolbar_checkpoint(selector, show ? 1 : 0);
    bar->setVisible(show);
    if (SETTINGS* settings = GetSettings()) {
        if (selector == select_status_bar)
            settings->status_bar = show ? 1 : 0;
        else if (selector == select_text_bar)
            settings->text_bar = show ? 1 : 0;
    }
}

void select_window(const QString& title)
{
    CHILD_FRAME_ITER frames(nullptr, true, true, false);
    while (CHILD_FRAME* frame = frames.Next()) {
        const DIVUD_DOC* document = frame->Document();
        if (document && document->GetTitle() == title) {
            frame->GetPlacementState();
            note_window_chosen();
            frame->ActivateFrame();
            // Chosen by name, it comes to the top and stays there.
            frame->RaiseByOperator();
            return;
        }
    }
    throw_error(QStringLiteral("The following window does not exist: %1").arg(title));
}

void register_window_layout_classes()
{
    register_class_LAYOUT_ITEM();
    register_class_LAYOUT();
    register_class_LAYOUT_LIST();
}
