#include "shell/main_frame.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/preference.h"
#include "core/settings.h"
#include "effects/effect_doc.h"
#include "fileio/file_road.h"
#include "klang/kframe.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/idle.h"
#include "platform/window_manager.h"
#include "core/world_coords.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/status_line.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"
#include "shell/undoer.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{
MAIN_FRAME* g_main_frame = nullptr;

// The string-table texts the panes show.
constexpr char16_t text_layer_format[] = u"Layer %1 of %2 %3";
constexpr char16_t text_locked[] = u"LOCKED";
constexpr char16_t text_clip[] = u"Clip";
constexpr char16_t text_rendering[] = u"Rendering";
constexpr char16_t text_coarse[] = u"Coarse";
constexpr char16_t text_fine[] = u"Fine";
constexpr char16_t text_insert[] = u"INS";
constexpr char16_t text_overtype[] = u"OVR";

enum MENU_ROW_KIND { row_menu, row_submenu, row_end, row_separator, row_item };
struct MENU_ROW {
    MENU_ROW_KIND kind;
    int command;
    const char16_t* text;   // the accelerator label follows a tab
    // 0: in every menu bar; otherwise only in the menu bar of the windows of that document
    // kind (each kind of window brings its own entries).
    int document_kind = 0;
};
constexpr int style_bar = kind_style;       // the style window's
constexpr int graphic_bar = kind_graphic;   // the graphic windows'
constexpr int motion_bar = kind_motion;     // the motion window's
constexpr int sequence_bar = kind_sequence; // the sequence window's
constexpr int presets_bar = kind_presets;   // the presets window's
constexpr int shader_bar = kind_shader;     // the shader window's
// The frame's menu bar. The fourth top-level entry is the Options menu, which the menu
// shown while no document window is active does without. In the Window menu the Delete
// Layout menu stands at position 9 and the window list starts at position 10; the
// Select Layout menu's own entries take positions 0 to 10.
// clang-format off
const MENU_ROW menu_rows[] = {
    {row_menu, 0, u"&File"},
        {row_item, 57600, u"&New\tCtrl+N"},
        {row_item, 57601, u"&Open...\tF9"},
        {row_item, 33501, u"Re&vert\tCtrl+F10"},
        {row_separator, 0, nullptr},
        {row_item, 33502, u"&Update Editor with Current Graphic\tF12"},
        {row_item, 33503, u"Return to Editor &Without Update\tF11"},
        {row_item, 33599, u"Save as n&ew to editor\tCtrl+E"},
        {row_item, 33504, u"Take to &Video\tF3"},
        {row_separator, 0, nullptr, style_bar},
        {row_item, 33117, u"&Close Style", style_bar},
        {row_item, 33118, u"&Save Style\tAlt+F12", style_bar},
        {row_item, 33119, u"Save Style &As...", style_bar},
        {row_item, 33227, u"Render and Sa&ve Style...", style_bar},
        {row_separator, 0, nullptr, shader_bar},
        {row_item, 33212, u"&Save Preset Shaders", shader_bar},
        {row_item, 33213, u"Save Preset Shaders &As...", shader_bar},
        {row_separator, 0, nullptr, sequence_bar},
        {row_item, 33274, u"New Se&quence", sequence_bar},
        {row_item, 33276, u"&Save Sequence", sequence_bar},
        {row_item, 33277, u"Save Sequence &As...", sequence_bar},
        {row_item, 33133, u"A&ppend Sequence...", sequence_bar},
        {row_separator, 0, nullptr},
        {row_item, 33240, u"Cr&eate Directory...\tCtrl+F12"},
        {row_item, 33241, u"&Delete File..."},
        {row_item, 33482, u"&Information..."},
        {row_item, 33242, u"Block File &Utility"},
        {row_item, 1942, u"Copy Files..."},
        {row_item, 1944, u"Copy Directories..."},
        {row_separator, 0, nullptr},
        {row_item, 57606, u"P&rint Setup..."},
        {row_separator, 0, nullptr},
        {row_item, 57616, u"Recent File"},
        {row_item, 57617, u"Recent File"},
        {row_item, 57618, u"Recent File"},
        {row_item, 57619, u"Recent File"},
        {row_separator, 0, nullptr},
        {row_item, 57665, u"E&xit"},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Edit"},
        {row_item, 57643, u"&Undo\tCtrl+Z"},
        {row_item, 57644, u"Red&o\tCtrl+Y"},
        {row_separator, 0, nullptr},
        {row_item, 33108, u"Enable Undoer"},
        {row_separator, 0, nullptr, style_bar},
        {row_item, 57635, u"Cu&t Detail", style_bar},
        {row_item, 57634, u"&Copy Detail", style_bar},
        {row_item, 57637, u"&Paste Detail", style_bar},
        {row_separator, 0, nullptr, shader_bar},
        {row_item, 32828, u"Copy S&hader", shader_bar},
        {row_separator, 0, nullptr, sequence_bar},
        {row_item, 33107, u"&Delete\tDelete", sequence_bar},
        {row_item, 57642, u"Select &All\tCtrl+A", sequence_bar},
        {row_item, 1976, u"Paste Names with &Stops", sequence_bar},
        {row_item, 33481, u"Paste Names with &Pauses", sequence_bar},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&View"},
        {row_item, 33138, u"Te&xt Bar"},
        {row_item, 33270, u"Stat&us Bar"},
        {row_item, 33140, u"Command &Bar\tF4"},
        {row_separator, 0, nullptr},
        {row_item, 32790, u"&Graphic\tF5"},
        {row_item, 33163, u"&Style\tF6"},
        {row_item, 33164, u"Current St&yle"},
        {row_item, 33165, u"&Preset Styles"},
        {row_item, 33172, u"S&hader\tF7"},
        {row_item, 33156, u"Custom Type&face"},
        {row_item, 33219, u"&International"},
        {row_item, 33139, u"&Tools"},
        {row_item, 33264, u"B&rowser\tCtrl+L"},
        {row_item, 33686, u"Layer Browser\tShift+Ctrl+B"},
        {row_separator, 0, nullptr},
        {row_item, 33584, u"&Look Browser"},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Options"},
        {row_item, 32924, u"&Preferences..."},
        {row_item, 32926, u"&Factory Defaults..."},
        {row_separator, 0, nullptr},
        {row_item, 33392, u"&Save Settings Now"},
        {row_item, 33393, u"Save Settings on &Exit"},
        {row_item, 33302, u"&Tool Tips"},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Style", style_bar},
        {row_item, 33215, u"&Reset to Defaults", style_bar},
    {row_end, 0, nullptr},
    // The presets window's menu: reset, the pick commands and the eight presets to select
    // or set (their entries are named after the presets' fonts when the menu opens).
    {row_menu, 0, u"&Presets", presets_bar},
        {row_item, 33216, u"&Reset to Defaults", presets_bar},
        {row_separator, 0, nullptr, presets_bar},
        {row_item, 33054, u"Pic&k Style", presets_bar},
        {row_item, 33055, u"Pick &Look", presets_bar},
        {row_item, 33056, u"Pick &Font", presets_bar},
        {row_item, 33071, u"P&ick Presets", presets_bar},
        {row_separator, 0, nullptr, presets_bar},
        {row_submenu, 0, u"Preset &Style Select"},
            {row_item, 33057, u"&1-whatever"},
            {row_item, 33058, u"&2-whatever"},
            {row_item, 33059, u"&3-whatever"},
            {row_item, 33060, u"&4-whatever"},
            {row_item, 33061, u"&5-whatever"},
            {row_item, 33062, u"&6-whatever"},
            {row_item, 33063, u"&7-whatever"},
            {row_item, 33064, u"&8-whatever"},
        {row_end, 0, nullptr},
        {row_submenu, 0, u"Preset Style S&et"},
            {row_item, 33190, u"&1-whatever"},
            {row_item, 33191, u"&2-whatever"},
            {row_item, 33192, u"&3-whatever"},
            {row_item, 33193, u"&4-whatever"},
            {row_item, 33194, u"&5-whatever"},
            {row_item, 33195, u"&6-whatever"},
            {row_item, 33196, u"&7-whatever"},
            {row_item, 33197, u"&8-whatever"},
        {row_end, 0, nullptr},
    {row_end, 0, nullptr},
    // The shader window's menu: the colour being edited into the shader, the defaults back,
    // the current shader into one of the 18 presets.
    {row_menu, 0, u"&Shader", shader_bar},
        {row_item, 1575, u"&Set Shader Color", shader_bar},
        {row_item, 947, u"&1- Set Ramp Top Left Color", shader_bar},
        {row_item, 948, u"&2- Set Ramp Top Right Color", shader_bar},
        {row_item, 949, u"&3- Set Ramp Bottom Left Color", shader_bar},
        {row_item, 950, u"&4- Set Ramp Bottom Right Color", shader_bar},
        {row_item, 809, u"Set Ramp &Hilite Color", shader_bar},
        {row_item, 33320, u"&Reset to Defaults", shader_bar},
        {row_separator, 0, nullptr, shader_bar},
        {row_item, 33341, u"&a\tSet Shader 1", shader_bar},
        {row_item, 33342, u"&b\tSet Shader 2", shader_bar},
        {row_item, 33343, u"&c\tSet Shader 3", shader_bar},
        {row_item, 33344, u"&d\tSet Shader 4", shader_bar},
        {row_item, 33345, u"&e\tSet Shader 5", shader_bar},
        {row_item, 33346, u"&f\tSet Shader 6", shader_bar},
        {row_item, 33347, u"&g\tSet Shader 7", shader_bar},
        {row_item, 33348, u"&h\tSet Shader 8", shader_bar},
        {row_item, 33349, u"&i\tSet Shader 9", shader_bar},
        {row_item, 33350, u"&j\tSet Shader 10", shader_bar},
        {row_item, 33351, u"&k\tSet Shader 11", shader_bar},
        {row_item, 33352, u"&l\tSet Shader 12", shader_bar},
        {row_item, 33353, u"&m\tSet Shader 13", shader_bar},
        {row_item, 33354, u"&n\tSet Shader 14", shader_bar},
        {row_item, 33355, u"&o\tSet Shader 15", shader_bar},
        {row_item, 33356, u"&p\tSet Shader 16", shader_bar},
        {row_item, 33357, u"&q\tSet Shader 17", shader_bar},
        {row_item, 33358, u"&r\tSet Shader 18", shader_bar},
    {row_end, 0, nullptr},
    // The sequence window's menu: its events, the triggers that resume it and rendering
    // the current effect to files (the effect document answers those).
    {row_menu, 0, u"Se&quence", sequence_bar},
        {row_item, 33280, u"&Insert Event", sequence_bar},
        {row_item, 33281, u"&Delete Event", sequence_bar},
        {row_item, 33279, u"&Clear Sequence", sequence_bar},
        {row_separator, 0, nullptr, sequence_bar},
        {row_item, 33379, u"&GPI Trigger Settings...", sequence_bar},
        {row_item, 1013, u"&Timecode Settings...", sequence_bar},
        {row_separator, 0, nullptr, sequence_bar},
        {row_item, 33777, u"Render Current Effect To &AVI File...", sequence_bar},
        {row_item, 33778, u"Render Current Effect To &TGA Files...", sequence_bar},
    {row_end, 0, nullptr},
    // The graphic windows' menu bar: moving titles between preview and program, the
    // keyer and the video standard (the channel controller answers them).
    {row_menu, 0, u"&Channel", graphic_bar},
        {row_item, 32860, u"&Take Preview to Program\tCtrl+F3"},
        {row_item, 32861, u"&Swap Preview and Program\tF3"},
        {row_item, 32862, u"&Copy Program to Preview"},
        {row_item, 33311, u"Take and &Read Next\tF10"},
        {row_separator, 0, nullptr},
        {row_item, 32859, u"&Enable Keyer"},
        {row_item, 32858, u"&Disable Keyer"},
        {row_item, 32869, u"Key &Video over Graphic"},
        {row_item, 33518, u"&Freeze Keyer Input"},
        {row_item, 33519, u"T&haw Keyer Input"},
        {row_item, 32868, u"Show &Key on Program Output"},
        {row_separator, 0, nullptr},
        {row_item, 32855, u"Single &Program Document"},
        {row_item, 32856, u"Pair of Program Documents"},
        {row_item, 33476, u"Disable Second &Output"},
        {row_item, 33702, u"Keyer and Video Ro&uting..."},
        {row_separator, 0, nullptr},
        {row_submenu, 0, u"Video &Standard"},
            {row_item, 33206, u"&PAL"},
            {row_item, 33238, u"&NTSC"},
            {row_item, 33207, u"&16 x 9"},
            {row_separator, 0, nullptr},
            {row_item, 33233, u"720p"},
            {row_item, 33752, u"720p 59.94"},
            {row_item, 33234, u"1080i"},
            {row_item, 33755, u"1080i 29.97"},
            {row_item, 33754, u"1080i 25"},
            {row_item, 33620, u"1080i 23.98"},
            {row_item, 33621, u"1080i 24"},
            {row_item, 33757, u"1080p 23.98"},
            {row_item, 33758, u"1080p 24"},
            {row_item, 33753, u"1080p 23.98 sF"},
            {row_item, 33756, u"1080p 24 sF"},
            {row_item, 33762, u"1035i"},
            {row_item, 33763, u"1035i 29.97"},
        {row_end, 0, nullptr},
        {row_item, 33214, u"&Hardware Settings..."},
    {row_end, 0, nullptr},
    // The motion window's menu: the motion document runs these itself.
    {row_menu, 0, u"&Motion", motion_bar},
        {row_item, 33422, u"&Clear Motion", motion_bar},
        {row_item, 33423, u"&Insert action", motion_bar},
        {row_item, 33424, u"&Delete action", motion_bar},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Window"},
        {row_item, 32916, u"&Freeze Windows"},
        {row_item, 32918, u"&Cascade"},
        {row_item, 33157, u"&Auto Cascade"},
        {row_item, 33271, u"&Next Window\tCtrl+Tab"},
        {row_separator, 0, nullptr},
        {row_submenu, 0, u"Select &Layout"},
            {row_item, 33168, u"&Graphic Compose\tCtrl+F11"},
            {row_item, 33169, u"&Style Edit\tAlt+F11"},
            {row_item, 33170, u"Se&quence Playback\tF11"},
            {row_item, 32921, u"&Macro Edit"},
            {row_item, 33145, u"&Typeface Edit"},
            {row_item, 33171, u"M&otion Compose"},
            {row_separator, 0, nullptr},
            {row_item, 33428, u"Start-up La&yout"},
            {row_item, 32917, u"&Reset Current layout"},
            {row_separator, 0, nullptr},
            {row_item, 33431, u"&Save Layout As..."},
        {row_end, 0, nullptr},
        {row_item, 32917, u"&Reset Current layout"},
        {row_separator, 0, nullptr},
        {row_item, 33431, u"&Save Layout As..."},
        {row_submenu, 0, u"&Delete Layout"},
        {row_end, 0, nullptr},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Help"},
        {row_item, 57666, u"Help &Contents\tF1"},
        {row_separator, 0, nullptr},
        {row_item, 57664, u"&About Vellastro Pro..."},
    {row_end, 0, nullptr},
};
// clang-format on

// The accelerator table; an empty key marks an entry the dedicated keyboard assigns.
struct ACCEL_ROW {
    int command;
    const char16_t* key;
    // A host item that takes the key while the host's set-up is edited.
    int host_command = 0;
};
const ACCEL_ROW accelerator_rows[] = {
    {57600, u"Ctrl+N"}, {57601, u"F9"}, {57643, u"Ctrl+Z"}, {57644, u"Ctrl+Y"}, {33271, u"Ctrl+Tab"},
    {33501, u"Ctrl+F10"}, {33240, u"Ctrl+F12"},
    // The desktop: windows by kind and layouts.
    {32810, u"F2"}, {32799, u"F4"}, {32813, u"F5"}, {32814, u"Alt+F5"}, {32815, u"Alt+F6"}, {32811, u"F6"},
    {32812, u"F7"}, {32817, u"Alt+F7"}, {33168, u"Ctrl+F11"}, {33169, u"Alt+F11"}, {33170, u"F11", 33503},
    {33264, u"Ctrl+L"}, {33686, u"Shift+Ctrl+B"},
    // Preview and program.
    {32860, u"Ctrl+F3"}, {32861, u"F3", 33504}, {33311, u"F10"},
    // The host items (a host's set-up edited here).
    {33502, u"F12"}, {33599, u"Ctrl+E"},
    // The style window's.
    {33118, u"Alt+F12"},
    // The style presets.
    {33057, u"Shift+F1"}, {33058, u"Shift+F2"}, {33059, u"Shift+F3"}, {33060, u"Shift+F4"},
    {33061, u"Shift+F5"}, {33062, u"Shift+F6"}, {33063, u"Shift+F7"}, {33064, u"Shift+F8"},
    // The preset macros.
    {33480, u"F22"},
    // The 3 x 3 justification dialog (the text bar answers it).
    {1970, u"F18"},
    // The dedicated keyboard's keys.
    {33469, u""}, {33543, u""}, {33545, u""}, {33547, u""}, {33549, u""}, {57603, u""}, {57604, u""},
};

constexpr int cmd_window_freeze = 32916;
constexpr int cmd_window_reset = 32917;

// ---- the cursor while something plays
// The "no" cursor is an application override cursor, set while the mouse is over a
// window of the main frame that waits for the run, and taken away over the windows that
// take input while it plays and when the run ends. The window under the mouse is followed
// through enter, leave and move events; the play state is looked at before each idle
// pass. There is one main frame, so the state is the program's.
struct PLAY_CURSOR {
    QPointer<QWidget> under;   // the window under the mouse; null: none of the program's
    bool playing = false;      // the play state last looked at
    bool shown = false;        // the override cursor is set
};

PLAY_CURSOR& play_cursor()
{
    static PLAY_CURSOR state;
    return state;
}

// The transport controls of the sequence window.
constexpr int sequence_transport_ids[] = {1114, 1115, 1128};

void show_no_cursor(bool show)
{
    PLAY_CURSOR& state = play_cursor();
    if (show == state.shown)
        return;
    state.shown = show;
    if (show) {
        QApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
        return;
    }
    // Only ours is taken away, should another have been set on top of it since.
    if (const QCursor* cursor = QApplication::overrideCursor(); cursor && cursor->shape() == Qt::ForbiddenCursor)
        QApplication::restoreOverrideCursor();
}

// While the document plays, the window keeps the normal cursor: the motion and cast
// windows, the playing sequence's transport controls, the playing effect's RUN, PAWS and
// STOP.
bool normal_cursor_while_playing(const QWidget* window, DIVUD_DOC* playing)
{
    const CHILD_FRAME* frame = nullptr;
    int transport = 0;
    for (const QWidget* widget = window; widget && !frame; widget = widget->parentWidget()) {
        if ((frame = qobject_cast<const CHILD_FRAME*>(widget)))
            break;
        const int id = dlg_item_id(widget);
        if (std::find(std::begin(sequence_transport_ids), std::end(sequence_transport_ids), id) !=
            std::end(sequence_transport_ids))
            transport = id;
    }
    if (const DIVUD_DOC* document = frame ? frame->Document() : nullptr;
        document && (document->GetKind() == kind_motion || document->GetKind() == kind_cast))
        return true;
    if (!playing)
        return false;
    if (const auto* effects = dynamic_cast<const EFFECT_DOC*>(playing))
        return effects->IsPlaybackButton(window) != 0;
    if (playing->GetKind() != kind_sequence || !transport || !frame)
        return false;
    if (frame->Document() == playing)
        return true;
    const std::vector<CHILD_FRAME*> frames = frames_of_document(playing);
    return std::find(frames.begin(), frames.end(), frame) != frames.end();
}

// The cursor for the window under the mouse in the play state given.
void decide_play_cursor(const QWidget* main_frame, bool playing)
{
    PLAY_CURSOR& state = play_cursor();
    state.playing = playing;
    const QWidget* under = state.under.data();
    show_no_cursor(playing && under && under->window() == main_frame &&
                   !normal_cursor_while_playing(under, idle_loop().PlayingDocument()));
}

// The window under the mouse changed with the event: true when it did.
bool follow_mouse(QWidget* widget, QEvent* event)
{
    PLAY_CURSOR& state = play_cursor();
    QWidget* under = widget;
    if (event->type() == QEvent::Leave) {
        // Into the parent, or a sibling whose enter event follows.
        under = widget->isWindow() ? nullptr : widget->parentWidget();
    } else if (event->type() == QEvent::MouseMove) {
        // Moves come to the deepest window first and go up when it ignores them.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (QWidget* child = widget->childAt(at))
            under = child;
    }
    if (under == state.under.data())
        return false;
    state.under = under;
    return true;
}
} // namespace

// clang-format off
const STATUS_PANE_ROW status_pane_rows[status_pane_count] = {
    {pane_message, 0, u""},
    {pane_control, 33239, u"Pause Immed."},
    {pane_macro, 33236, u"Macro: XXXXXXXX"},
    {pane_layer, 33226, u"Layer xx of xx XXXXXXX XXXXXXXXXXXX"},
    {pane_cursor, 33224, u" Ln 8888, Dot 8888   "},
    {pane_step, 33235, u"Coarse"},
    {pane_typing, 33221, u"OVR"},
    {pane_caps, 59137, u"CAP"},
    {pane_num, 59138, u"NUM"},
    {pane_clock, 33223, u" 88:88 PM "},
};
// clang-format on

QString layer_pane_text(const LAYER_PANE_INFO& info)
{
    if (!info.title_document_open)
        return QStringLiteral(" ");
    if (!info.has_layer)
        return QString();
    QString text = QString::fromUtf16(text_layer_format)
                       .arg(info.number)
                       .arg(info.count)
                       .arg(info.locked ? QString::fromUtf16(text_locked) : QStringLiteral(" "));
    // The name and the clip mark are separate arguments so that '%' in a name stays text.
    if (!info.name.isEmpty())
        text += QLatin1Char(' ') + info.name;
    if (info.clip)
        text += QStringLiteral(" [") + QString::fromUtf16(text_clip) + QLatin1Char('-') + info.clip_word +
                QLatin1Char(']');
    return text;
}

QString clock_pane_text(const QTime& time)
{
    const int hour = time.hour();
    int shown = hour > 12 ? hour - 12 : hour;
    if (shown == 0)
        shown = 12;
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

MAIN_FRAME* get_main_frame()
{
    return g_main_frame;
}

bool main_window_exists()
{
    return g_main_frame != nullptr;
}

// --- construction ---------------------------------------------------------------------

MAIN_FRAME::MAIN_FRAME(const QString& window_class, const MAIN_FRAME_HOOKS& hooks, QWidget* parent)
    : MAIN_FRAME_WINDOW(window_class, parent), m_hooks(hooks)
{
    setWindowTitle(QCoreApplication::applicationName());
    // The desktop's background is the workspace colour.
    MdiArea()->setBackground(palette().brush(QPalette::Dark));
    BuildStatusBar();
    BuildMenus();
    m_frame_commands = make_frame_commands(this);
    m_targets.push_back(m_frame_commands);
    g_main_frame = this;
    RefreshStatusBar();
    // Presses anywhere in the program's windows pass the filter while something plays.
    qApp->installEventFilter(this);
}

MAIN_FRAME::~MAIN_FRAME()
{
    qApp->removeEventFilter(this);
    if (play_cursor().under && play_cursor().under->window() == this) {
        play_cursor().under = nullptr;
        show_no_cursor(false);
    }
    // The child frames go with the desktop; their documents must not reach back here.
    if (g_main_frame == this)
        g_main_frame = nullptr;
    m_targets.clear();
    delete m_frame_commands;
    if (m_hidden_holder) {
        setParent(nullptr);
        delete m_hidden_holder;
    }
}

void MAIN_FRAME::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("status_bar"));
    for (const STATUS_PANE_ROW& row : status_pane_rows) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane_%1").arg(row.pane));
        m_panes[size_t(row.pane)].label = label;
        if (row.pane == pane_message) {
            bar->addWidget(label, 1);
            continue;
        }
        // Each pane is as wide as its sizing text, as the string table sized it.
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignCenter);
        const int width = QFontMetrics(label->font()).horizontalAdvance(QString::fromUtf16(row.sizing_text));
        label->setMinimumWidth(width + 8);
        bar->addPermanentWidget(label);
    }
    // Whoever writes to the bar's own message line (the presenter) reaches pane 0.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty() || m_in_message_bridge)
            return;
        m_in_message_bridge = true;
        SetStatusText(text);
        statusBar()->clearMessage();
        m_in_message_bridge = false;
    });
}

void MAIN_FRAME::BuildMenus()
{
    std::vector<QMenu*> open;   // the menu being filled and its parents
    for (const MENU_ROW& row : menu_rows) {
        QMenu* menu = open.empty() ? nullptr : open.back();
        switch (row.kind) {
        case row_menu: {
            QMenu* top = menuBar()->addMenu(QString::fromUtf16(row.text));
            if (std::u16string_view(row.text) == u"&Options")
                m_options_menu = top;
            if (row.document_kind)
                m_kind_entries.emplace_back(top->menuAction(), row.document_kind);
            open.push_back(top);
            break;
        }
        case row_submenu:
            open.push_back(menu->addMenu(QString::fromUtf16(row.text)));
            break;
        case row_end:
            open.pop_back();
            break;
        case row_separator: {
            QAction* separator = menu->addSeparator();
            if (row.document_kind)
                m_kind_entries.emplace_back(separator, row.document_kind);
            break;
        }
        case row_item: {
            // The item's text keeps its accelerator label after the tab; the keys are the
            // accelerator table's.
            QAction* action = menu->addAction(QString::fromUtf16(row.text));
            action->setData(row.command);
            if (row.document_kind)
                m_kind_entries.emplace_back(action, row.document_kind);
            break;
        }
        }
    }
    const auto connect_menu = [this](QMenu* menu, auto& self) -> void {
        connect(menu, &QMenu::aboutToShow, this, [this, menu]() { MenuAboutToShow(menu); });
        connect(menu, &QMenu::triggered, this, [this, menu](QAction* action) {
            // A submenu reports its items to its parents too: only the nearest one runs them.
            if (action->parent() != menu)
                return;
            if (const int command = action->data().toInt())
                RunCommand(command);
        });
        for (QAction* action : menu->actions())
            if (QMenu* sub = action->menu())
                self(sub, self);
    };
    for (QAction* top : menuBar()->actions())
        if (QMenu* menu = top->menu())
            connect_menu(menu, connect_menu);

    // The accelerators: entries without a key take the dedicated keyboard's key.
    for (const ACCEL_ROW& row : accelerator_rows) {
        QString key = QString::fromUtf16(row.key);
        if (key.isEmpty() && m_hooks.dedicated_key)
            key = m_hooks.dedicated_key(row.command);
        if (key.isEmpty())
            continue;
        m_accelerators.emplace_back(row.command, key);
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(key));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(row.command);
        const int command = row.command;
        const int host_command = row.host_command;
        connect(action, &QAction::triggered, this,
                [this, command, host_command]() { RunCommand(AcceleratorCommand(command, host_command)); });
        addAction(action);
    }
}

void MAIN_FRAME::MenuAboutToShow(QMenu* menu)
{
    int index = -1;
    const QList<QAction*> top = menuBar()->actions();
    for (int i = 0; i < top.size(); ++i)
        if (top[i]->menu() == menu)
            index = i;
    for (COMMAND_TARGET* target : std::vector<COMMAND_TARGET*>(m_targets))
        target->OnInitMenuPopup(menu, index);
    UpdateMenu(menu);
}

QMenu* MAIN_FRAME::TopMenu(const QString& title) const
{
    const QString wanted = QString(title).remove(QLatin1Char('&'));
    for (QAction* top : menuBar()->actions())
        if (top->menu() && top->text().remove(QLatin1Char('&')) == wanted)
            return top->menu();
    if (m_options_menu && QString(m_options_menu->title()).remove(QLatin1Char('&')) == wanted)
        return m_options_menu;
    return nullptr;
}

QAction* MAIN_FRAME::FindMenuItem(QMenu* menu, int command)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            if (QAction* found = FindMenuItem(sub, command))
                return found;
        } else if (action->data().toInt() == command) {
            return action;
        }
    }
    return nullptr;
}

COMMAND_UI MAIN_FRAME::UpdateCommand(int command, QAction* action, QMenu* menu)
{
    COMMAND_UI ui;
    ui.id = command;
    ui.action = action;
    ui.menu = menu;
    bool handled = UpdateHostCommand(ui);
    const bool playing = Playing();
    try {
        for (COMMAND_TARGET* target : std::vector<COMMAND_TARGET*>(m_targets))
            if (!handled && (!playing || RoutedWhilePlaying(target)) && target->OnUpdateCommand(ui)) {
                handled = true;
                break;
            }
    } catch (const std::exception& error) {
        log_write(QStringLiteral("Menu update %1: %2\n").arg(command).arg(QString::fromLocal8Bit(error.what())));
    }
    if (!handled && !playing && m_hooks.update_command)
        handled = m_hooks.update_command(ui);
    // A command nobody handles waits for its subsystem.
    if (!handled)
        ui.enabled = false;
    return ui;
}

void MAIN_FRAME::UpdateMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Update handlers may rebuild parts of the menu: items made by them are updated too, and
    // items they took out (and deleted) are stepped over.
    QList<QAction*> done;
    for (int pass = 0; pass < 2; ++pass) {
        QList<QPointer<QAction>> actions;
        for (QAction* action : menu->actions())
            actions << action;
        for (const QPointer<QAction>& item : actions) {
            QAction* action = item.data();
            if (!action || !menu->actions().contains(action) || done.contains(action))
                continue;
            done << action;
            const int command = action->data().toInt();
            if (action->isSeparator() || action->menu() || command == 0)
                continue;
            const COMMAND_UI ui = UpdateCommand(command, action, menu);
            if (!item)
                continue;
            if (ui.remove) {
                menu->removeAction(action);
                action->deleteLater();
                continue;
            }
            action->setEnabled(ui.enabled);
            action->setCheckable(ui.checked || action->isCheckable());
            action->setChecked(ui.checked);
            if (ui.text_set && action->text() != ui.text)
                action->setText(ui.text);
        }
    }
}

void menu_remove_double_separators(QMenu* menu)
{
    if (!menu)
        return;
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = actions.size() - 1; i > 0; --i)
        if (actions[i]->isSeparator() && actions[i - 1]->isSeparator()) {
            menu->removeAction(actions[i - 1]);
            actions[i - 1]->deleteLater();
        }
}

void MAIN_FRAME::AddCommandTarget(COMMAND_TARGET* target, bool first)
{
    if (target && std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end())
        m_targets.insert(first ? m_targets.begin() : m_targets.end(), target);
}

void MAIN_FRAME::RemoveCommandTarget(COMMAND_TARGET* target)
{
    std::erase(m_targets, target);
}

// --- status bar -----------------------------------------------------------------------

void MAIN_FRAME::SetPane(int pane, const QString& text, bool enabled)
{
    PANE& entry = m_panes[size_t(pane)];
    entry.text = text;
    entry.enabled = enabled;
    // A disabled pane hides its text.
    const QString shown = enabled ? text : QString();
    if (entry.label->text() != shown)
        entry.label->setText(shown);
    entry.label->setEnabled(enabled);
}

QString MAIN_FRAME::PaneText(int pane) const
{
    if (pane < 0 || pane >= status_pane_count)
        return QString();
    const PANE& entry = m_panes[size_t(pane)];
    return entry.enabled ? entry.text : QString();
}

bool MAIN_FRAME::PaneEnabled(int pane) const
{
    return pane >= 0 && pane < status_pane_count && m_panes[size_t(pane)].enabled;
}

void MAIN_FRAME::SetStatusText(const QString& text)
{
    // The bar belongs to the main thread; a text from elsewhere is handed over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text]() { SetStatusText(text); }, Qt::QueuedConnection);
        return;
    }
    SetPane(pane_message, text, true);
    m_panes[pane_message].label->repaint();
}

void MAIN_FRAME::SetControlPaneText(const QString& text)
{
    m_control_text = text;
    RefreshStatusBar();
}

QString MAIN_FRAME::ComputeMacroPaneText() const
{
    if (m_hooks.macro_pane_text)
        return m_hooks.macro_pane_text();
    return idle_loop().IsBusy() ? QString::fromUtf16(text_rendering) : QStringLiteral(" ");
}

bool MAIN_FRAME::MacroPaneChanged() const
{
    return ComputeMacroPaneText() != m_macro_cache;
}

void MAIN_FRAME::RefreshMacroPane(bool only_if_changed)
{
    // The quiet pass that refreshes the pane comes after the run has ended.
    if (play_cursor().shown && !Playing())
        decide_play_cursor(this, false);
    if (!only_if_changed) {
        RefreshStatusBar();
        statusBar()->repaint();
        return;
    }
    // Every render turns the pane's busy text on and off again, several times in one pass of
    // the event loop while typing: the change test and the repaint wait for the pass's end and
    // run once, with the state the pass left. (A queued call does not wake the idle loop.)
    if (m_macro_refresh_queued)
        return;
    m_macro_refresh_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_macro_refresh_queued = false;
            if (MacroPaneChanged()) {
                RefreshStatusBar();
                statusBar()->repaint();
            }
        },
        Qt::QueuedConnection);
}

void MAIN_FRAME::RefreshStatusBar()
{
    // A closing frame's panes stay as they are.
    if (m_closing_flag || m_close_state != 0)
        return;

    SetPane(pane_control, m_control_text, true);

    m_macro_cache = ComputeMacroPaneText();
    SetPane(pane_macro, m_macro_cache, m_macro_cache != QStringLiteral(" "));

    LAYER_PANE_INFO layer;
    if (m_hooks.layer_info)
        m_hooks.layer_info(layer);
    SetPane(pane_layer, layer_pane_text(layer), layer.title_document_open);

    const QString cursor = m_hooks.cursor_position ? m_hooks.cursor_position() : QString();
    SetPane(pane_cursor, cursor, !cursor.isEmpty());

    const int step = m_hooks.step_size ? m_hooks.step_size() : -1;
    SetPane(pane_step, QString::fromUtf16(step == 1 ? text_fine : text_coarse), step >= 0);

    const int insert = m_hooks.insert_mode ? m_hooks.insert_mode() : -1;
    SetPane(pane_typing, QString::fromUtf16(insert == 1 ? text_insert : text_overtype), insert >= 0);

    SetPane(pane_caps, QStringLiteral("CAP"), m_hooks.caps_lock && m_hooks.caps_lock());
    SetPane(pane_num, QStringLiteral("NUM"), m_hooks.num_lock && m_hooks.num_lock());

    const QTime now = m_hooks.local_time ? m_hooks.local_time() : QTime::currentTime();
    SetPane(pane_clock, clock_pane_text(now), true);
}

// --- idle and macro messages ----------------------------------------------------------

void MAIN_FRAME::RequestIdleUpdate()
{
    // The loop's flag keeps a second wake-up out of the queue until the next pass.
    idle_loop().RequestIdleUpdate();
}

void MAIN_FRAME::ForceIdle()
{
    // A value the pane never shows, so the next change test fires.
    m_macro_cache = QStringLiteral("blabla");
    if (idle_hooks().base_idle)
        idle_hooks().base_idle(0);
    RefreshStatusBar();
    PostPlayerStep();
}

void MAIN_FRAME::PostPlayerStep()
{
    post_private_message(this, player_step_message);
}

bool MAIN_FRAME::StatusBarShown() const
{
    return statusBar() && !statusBar()->isHidden();
}

bool MAIN_FRAME::InputAllowedWhilePlaying(QWidget* target) const
{
    if (m_hooks.click_allowed_while_playing)
        return m_hooks.click_allowed_while_playing(target);
    DIVUD_DOC* playing = idle_loop().PlayingDocument();
    for (QWidget* widget = target; widget; widget = widget->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(widget)) {
            const DIVUD_DOC* document = frame->Document();
            if (document && (document == playing || document->GetKind() == 16 || document->GetKind() == 26))
                return true;
            break;
        }
    // A frame whose document is the playing one holds no view of it (the sequence's).
    if (playing)
        for (CHILD_FRAME* frame : frames_of_document(playing))
            if (frame == target || frame->isAncestorOf(target))
                return true;
    return false;
}

bool MAIN_FRAME::FilterClickDuringPlay(QWidget* target)
{
    if (!target || !Playing() || InputAllowedWhilePlaying(target))
        return false;
    error_beep();
    return true;
}

bool MAIN_FRAME::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        if (watched->isWidgetType() && follow_mouse(static_cast<QWidget*>(watched), event))
            decide_play_cursor(this, Playing());
        break;
    default:
        // The run starts and ends between idle passes.
        if (watched == IDLE_PROCESSOR::Current() && Playing() != play_cursor().playing)
            decide_play_cursor(this, Playing());
        break;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this && FilterPlayInput(widget, event))
        return true;
    return MAIN_FRAME_WINDOW::eventFilter(watched, event);
}

bool MAIN_FRAME::Playing() const
{
    if (m_hooks.playing)
        return m_hooks.playing();
    return idle_loop().PlayingDocument() != nullptr;
}

void MAIN_FRAME::ArmRefreshTimer()
{
    const bool renderer = m_hooks.renderer_mode && m_hooks.renderer_mode();
    const bool clip_playing = m_hooks.external_clip_ms && m_hooks.external_clip_ms() >= 0;
    if ((!renderer && StatusBarShown() && !isMinimized()) || clip_playing)
        SetTimer(status_refresh_timer_id, status_refresh_interval_ms);
}

void MAIN_FRAME::OnTimer(int id)
{
    if (id != status_refresh_timer_id) {
        MAIN_FRAME_WINDOW::OnTimer(id);
        return;
    }
    KillTimer(status_refresh_timer_id);
    if (m_hooks.external_clip_ms && m_hooks.external_clip_ms() > external_clip_limit_ms && m_hooks.stop_external_clip)
        m_hooks.stop_external_clip();
    if (!Playing() && StatusBarShown()) {
        RefreshStatusBar();
        statusBar()->repaint();
    }
}

intptr_t MAIN_FRAME::OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    // An exception must not leave a message handler unseen: it is reported like one that
    // reaches the idle loop (shown, or logged in an unattended run).
    QString failure;
    try {
        return HandleMessage(number, first, second, handled);
    } catch (const std::exception& error) {
        if (idle_hooks().report_exception) {
            idle_hooks().report_exception(&error);
            handled = true;
            return 0;
        }
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    log_write(QStringLiteral("Message 0x%1: %2\n").arg(number, 0, 16).arg(failure));
    report_error(failure);
    handled = true;
    return 0;
}

intptr_t MAIN_FRAME::HandleMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    handled = true;
    switch (number) {
    case plugin_request_message: {
        PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr;
        // Codes outside the server's range are not requests.
        if (!server || first < 3 || first > 20)
            return 0;
        return server->HandleRequest(first, second);
    }
    case player_step_message:
        macro_tick();
        return 1;
    case idle_wake_up_message:
        // Nothing: the message only wakes the loop so that idle processing runs again.
        return 1;
    default:
        return MAIN_FRAME_WINDOW::OnPrivateMessage(number, first, second, handled);
    }
}

void MAIN_FRAME::changeEvent(QEvent* event)
{
    MAIN_FRAME_WINDOW::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        StorePlacement(true);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
            server->ReleaseDocument();
        if (m_hooks.external_clip_ms && m_hooks.external_clip_ms() >= 0 && m_hooks.stop_external_clip)
            m_hooks.stop_external_clip();
    }
}

// --- menus ----------------------------------------------------------------------------

QMenu* MAIN_FRAME::GetWindowMenuPopup() const
{
    const QList<QAction*> top = menuBar()->actions();
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        QMenu* menu = (*it)->menu();
        if (!menu)
            continue;
        for (QAction* item : menu->actions()) {
            const int command = item->data().toInt();
            if (command == cmd_window_freeze || command == cmd_window_reset)
                return menu;
        }
    }
    return nullptr;
}

void MAIN_FRAME::TrimDefaultMenu()
{
    if (m_options_trimmed)
        return;
    m_options_trimmed = true;
    UpdateMenuBar();
}

void MAIN_FRAME::UpdateMenuBar()
{
    // Each kind of window brings its menu bar: the one shown while no document window is
    // active has no Options menu (once start-up has trimmed it); a kind's own menus and
    // entries come with its windows (the Channel menu with a graphic window, the Style
    // menu and the style's File entries with the style window). The frame last reported
    // active counts (the desktop's own answer may still name the one before while the
    // activation is reported).
    const CHILD_FRAME* active = m_active_child ? m_active_child.data() : active_child_frame();
    const DIVUD_DOC* document = active ? active->Document() : nullptr;
    const int kind = document ? document->GetKind() : 0;
    ShowOptionsMenu(!m_options_trimmed || active != nullptr);
    for (const auto& [entry, entry_kind] : m_kind_entries)
        if (entry)
            entry->setVisible(entry_kind == kind);
}

bool MAIN_FRAME::TopMenuShown(const QMenu* menu) const
{
    if (!menu || !menuBar()->actions().contains(menu->menuAction()))
        return false;
    return menu->menuAction()->isVisible();
}

void MAIN_FRAME::ShowOptionsMenu(bool show)
{
    if (!m_options_menu || show == menuBar()->actions().contains(m_options_menu->menuAction()))
        return;
    if (!show) {
        menuBar()->removeAction(m_options_menu->menuAction());
        return;
    }
    // A document window's menu has the Options menu in fourth place.
    menuBar()->insertAction(menuBar()->actions().value(3), m_options_menu->menuAction());
}

QString MAIN_FRAME::AcceleratorOf(int command) const
{
    for (const auto& [id, key] : m_accelerators)
        if (id == command)
            return key;
    return QString();
}

bool MAIN_FRAME::RoutedWhilePlaying(const COMMAND_TARGET* target) const
{
    // While a run plays the windows, the bars and the channels wait: only the documents'
    // handlers and the frame's and the application's own are asked.
    return !dynamic_cast<const DESKTOP_MANAGER*>(target);
}

bool MAIN_FRAME::RunCommand(int command)
{
    try {
        if (RunHostCommand(command))
            return true;
        const bool playing = Playing();
        if (!playing && m_hooks.run_command && m_hooks.run_command(command))
            return true;
        for (COMMAND_TARGET* target : std::vector<COMMAND_TARGET*>(m_targets))
            if ((!playing || RoutedWhilePlaying(target)) && target->OnCommand(command))
                return true;
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, true);
        return true;
    }
    return false;
}

void MAIN_FRAME::OnChildActivated(MDI_CHILD_WINDOW* child)
{
    // The desktop losing the focus leaves its active window as it was.
    if (auto* activated = qobject_cast<CHILD_FRAME*>(child))
        NoteActiveChild(activated);
}

void MAIN_FRAME::NoteActiveChild(CHILD_FRAME* activated)
{
    if (!activated || activated == m_active_child)
        return;
    CHILD_FRAME* deactivated = m_active_child.data();
    m_active_child = activated;
    CHILD_FRAME::OnMdiActivate(activated, deactivated);
    CHILD_FRAME::KeepRaisedAbove(activated);
    UpdateMenuBar();
}

// --- the desktop ----------------------------------------------------------------------

INT_RECT MAIN_FRAME::GetLayoutArea() const
{
    // The desk is the area the child windows live in. The window's layout places it now, so
    // that a bar just shown or a size just set counts before the next event-loop pass; the
    // MDI area's own rectangle is right even while the window is not shown yet.
    if (QLayout* own = layout())
        own->activate();
    const QMdiArea* desk = MdiArea();
    if (!desk)
        return INT_RECT();
    const QRect inside = desk->contentsRect();
    return INT_RECT(0, 0, std::max(inside.width(), 0), std::max(inside.height(), 0));
}

bool main_window_screen_size(int* width, int* height)
{
    const QScreen* screen = nullptr;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const MAIN_FRAME* main = get_main_frame();
        screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    }
    if (!screen || screen->size().isEmpty())
        return false;
    *width = screen->size().width();
    *height = screen->size().height();
    return true;
}

void MAIN_FRAME::RestorePlacement()
{
    const SETTINGS* settings = GetSettings();
    const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (const auto* box = settings ? dynamic_cast<const KBOX*>(settings->restore_box.get()) : nullptr) {
        const INT_RECT& r = box->rect;
        QRect place(r.left, r.top, r.Width(), r.Height());
        // A place kept from a larger screen (or another arrangement of screens) is brought
        // onto this one, so that no part of the window is out of sight.
        if (on && !place.isEmpty() && !on->availableGeometry().contains(place)) {
            const QRect area = on->availableGeometry();
            place.setSize(place.size().boundedTo(area.size()));
            place.moveLeft(std::clamp(place.left(), area.left(), area.right() + 1 - place.width()));
            place.moveTop(std::clamp(place.top(), area.top(), area.bottom() + 1 - place.height()));
        }
        if (!place.isEmpty())
            setGeometry(place);
    }
    // A start is never minimised: the window comes back restored or maximised.
    if (StartupShowCommand() == 3) {
        setWindowState(windowState() | Qt::WindowMaximized);
        // Without a window manager nobody makes the window as large as the screen: it is
        // given that size itself (its restored place stays the one set above).
        if (on && !window_manager_running())
            setGeometry(on->availableGeometry());
    } else {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    }
    m_placement_tracked = true;
}

void MAIN_FRAME::ShowWithoutBars()
{
    statusBar()->hide();
    show();
}

QWidget* MAIN_FRAME::BarWindow(int selector) const
{
    switch (selector) {
    case -7: return statusBar();
    case -8: return m_text_bar.data();
    case -9: return m_command_bar.data();
    default: return nullptr;
    }
}

void MAIN_FRAME::SetBarWindow(int selector, QWidget* bar)
{
    if (selector == -8)
        m_text_bar = bar;
    else if (selector == -9)
        m_command_bar = bar;
}

KBOX* MAIN_FRAME::GetRestoreBox() const
{
    const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    return new KBOX(INT_RECT(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
}

void MAIN_FRAME::StorePlacement(bool store_state)
{
    SETTINGS* settings = m_placement_tracked ? GetSettings() : nullptr;
    if (!settings || m_hidden)
        return;
    if (!isMinimized() && !isMaximized())
        settings->restore_box = GetRestoreBox();
    if (store_state)
        settings->startup_window = isMinimized() ? 0 : isMaximized() ? 2 : 1;
}

void MAIN_FRAME::moveEvent(QMoveEvent* event)
{
    MAIN_FRAME_WINDOW::moveEvent(event);
    StorePlacement(false);
}

void MAIN_FRAME::resizeEvent(QResizeEvent* event)
{
    MAIN_FRAME_WINDOW::resizeEvent(event);
    StorePlacement(true);
}

void MAIN_FRAME::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MAIN_FRAME::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    open_dropped_files(event->mimeData());
}

bool MAIN_FRAME::SetHidden(bool hide)
{
    const QString holder_class = m_hooks.hidden_frame_class ? m_hooks.hidden_frame_class() : QString();
    const bool renderer = m_hooks.renderer_mode && m_hooks.renderer_mode();
    if (!renderer)
        return true;
    if (m_in_set_hidden)
        return false;
    if (hide == m_hidden)
        return true;
    m_in_set_hidden = true;
    bool done = true;
    if (hide) {
        if (holder_class.isEmpty()) {
            done = false;
        } else {
            if (!m_hidden_holder) {
                // An invisible tool window holds the main window, so no task bar or window
                // list shows the renderer.
                m_hidden_holder = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
                m_hidden_holder->setObjectName(holder_class);
                m_hidden_holder->setWindowTitle(QStringLiteral("GlimmeraxAuthor Hidden Frame"));
                m_hidden_holder->setAttribute(Qt::WA_TransparentForMouseEvents);
                m_hidden_holder->setGeometry(geometry());
            }
            setParent(m_hidden_holder, Qt::Widget);
            if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
                focus->clearFocus();
            m_hidden = true;
        }
    } else {
        setParent(nullptr, Qt::Window);
        delete m_hidden_holder;
        m_hidden_holder = nullptr;
        setEnabled(true);
        m_hidden = false;
    }
    m_in_set_hidden = false;
    return done;
}

// --- closing --------------------------------------------------------------------------

void MAIN_FRAME::BeginClosing()
{
    m_closing_flag = true;
    if (m_close_state != -1)
        m_close_state = 1;
}

void MAIN_FRAME::RunExitSteps()
{
    if (m_close_state == 1)
        m_close_state = 2;
    else if (m_close_state != -1)
        return;
    // The document templates and the window's own close both call this; the steps run once.
    if (m_exit_steps_done)
        return;
    m_exit_steps_done = true;

    if (m_hooks.exit_steps_before_save) {
        m_hooks.exit_steps_before_save();
    } else if (get_doc_manager()) {
        for (int kind : {int(kind_sequence), int(kind_effect)}) {
            DOC_ITERATOR documents(kind, 0, channel_any, false);
            documents.Start();
            while (DIVUD_DOC* document = documents.Next())
                document->DeleteContents();
        }
    }

    if (m_close_state != -1) {
        SETTINGS* settings = GetSettings();
        if (settings && settings->save_settings_on_exit) {
            if (m_hooks.save_settings)
                m_hooks.save_settings();
            else
                SaveSettings();
            if (m_hooks.save_preferences)
                m_hooks.save_preferences();
            else
                SavePreferences();
            if (m_hooks.save_layouts)
                m_hooks.save_layouts();
        }
    }

    if (m_hooks.exit_steps_after_save) {
        m_hooks.exit_steps_after_save();
    } else {
        if (UNDOER* undoer = get_undoer())
            undoer->Disable();
        if (KFRAME* bottom = bottom_kframe())
            kframe_pop_to(bottom);
    }
}

bool MAIN_FRAME::QueryClose()
{
    if (m_close_state == 2)
        return false;
    if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
        if (!server->QueryClose())
            return false;
    if (m_close_state != -1) {
        PREFERENCE* preferences = current_preferences();
        if (preferences && preferences->prompt_if_exiting) {
            const QString text =
                QStringLiteral("This will end your %1 session.").arg(QCoreApplication::applicationName());
            if (presenter().MessageBox(text, MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION) != MB_ANSWER_OK)
                return false;
        }
    }
    BeginClosing();

    // Documents are asked about saving; each follows prompt_if_closing in its template.
    bool accepted = true;
    if (m_hooks.query_close_documents) {
        accepted = m_hooks.query_close_documents();
    } else if (DOC_MANAGER* manager = get_doc_manager()) {
        for (DOC_TEMPLATE* doc_template : manager->AllTemplates())
            if (!doc_template->SaveAllModified()) {
                accepted = false;
                break;
            }
    }
    if (accepted)
        return true;

    if (m_close_state == -1) {
        // After a fatal error the program cannot go on.
        if (m_hooks.fatal_refused_close) {
            m_hooks.fatal_refused_close();
        } else {
            log_write(QStringLiteral("%1 ends after a fatal error\n").arg(QCoreApplication::applicationName()));
            std::_Exit(3);
        }
        return false;
    }
    m_close_state = 0;
    m_closing_flag = false;
    if (PLUGIN_REQUEST_SERVER* server = m_hooks.plugin_server ? m_hooks.plugin_server() : nullptr)
        server->SetReady();
    return false;
}

void MAIN_FRAME::OnClose()
{
    RunExitSteps();
    if (m_hooks.close_documents)
        m_hooks.close_documents();
    else if (DOC_MANAGER* manager = get_doc_manager())
        manager->CloseAllDocumentsNow();
}
