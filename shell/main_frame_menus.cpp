#include "shell/main_frame.h"

#include "core/log_file.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/message_policy.h"
#include "shell/undoer.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <string_view>
#include <vector>

namespace
{
enum MENU_ROW_KIND { row_menu, row_submenu, row_end, row_separator, row_item };
struct MENU_ROW {
    MENU_ROW_KIND kind;
    int command;
    const char16_t* text;   // the accelerator label follows a tab
    // 0: in every menu bar; otherwise only in the menu bar of the windows of that document
    // kind (each kind of window brings its own entries); a negative kind: in every menu bar
    // but that kind's (whose own entry stands in for it).
    int document_kind = 0;
};
constexpr int style_bar = kind_style;       // the style window's
constexpr int graphic_bar = kind_graphic;   // the graphic windows'
constexpr int motion_bar = kind_motion;     // the motion window's
constexpr int curve_bar = kind_curve;       // the baseline editor's
constexpr int sequence_bar = kind_sequence; // the sequence window's
constexpr int presets_bar = kind_presets;   // the presets window's
constexpr int shader_bar = kind_shader;     // the shader window's
constexpr int browser_bar = kind_browser;   // the file browser's
constexpr int face_bar = kind_face;         // the custom typeface window's
constexpr int macro_bar = kind_macro;       // the macro window's
constexpr int emem_bar = kind_emem;         // the E-MEM window's
constexpr int effect_bar = kind_effect;     // the effect window's
// The frame's menu bar. The fourth top-level entry is the Options menu, which the menu
// shown while no document window is active does without. In the Window menu the Delete
// Layout menu stands at position 10 and the window list starts at position 11; the
// Select Layout menu's own entries take positions 0 to 7 (Reset Current layout and Save
// Layout As... stand once, in the Window menu itself).
// clang-format off
const MENU_ROW menu_rows[] = {
    {row_menu, 0, u"&File"},
        // The E-MEM window's own New stands for it there: the same command (a new document
        // like the one worked in), named for the list.
        {row_item, 57600, u"&New\tCtrl+N", -emem_bar},
        {row_item, 57601, u"&Open...\tF9"},
        {row_item, 33501, u"Re&vert\tCtrl+F10"},
        {row_separator, 0, nullptr},
        {row_item, 33502, u"&Update Editor with Current Graphic\tF12"},
        {row_item, 33503, u"Return to Editor &Without Update\tF11"},
        {row_item, 33599, u"Save as n&ew to editor\tCtrl+E"},
        {row_item, 33504, u"Take to &Video\tF3"},
        {row_separator, 0, nullptr, macro_bar},
        {row_item, 33100, u"New &Macro", macro_bar},
        {row_item, 33104, u"&Save Macro\tCtrl+S", macro_bar},
        {row_item, 33106, u"Save Macro &As...", macro_bar},
        {row_item, 33124, u"A&ppend Macro File...", macro_bar},
        {row_separator, 0, nullptr, emem_bar},
        {row_item, 57600, u"&New EMEM list\tCtrl+N", emem_bar},
        {row_item, 33396, u"&Close EMEM list\tCtrl+F4", emem_bar},
        {row_item, 33397, u"&Save EMEM list\tAlt+F12", emem_bar},
        {row_item, 33398, u"Save EMEM list &As...", emem_bar},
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
        {row_item, 33276, u"&Save Sequence\tCtrl+S", sequence_bar},
        {row_item, 33277, u"Save Sequence &As...", sequence_bar},
        {row_item, 33133, u"A&ppend Sequence...", sequence_bar},
        // The motion's Save is every document's (Ctrl+S: the window worked in saves its own
        // file); the effect document answers its own two rows.
        {row_separator, 0, nullptr, motion_bar},
        {row_item, 57603, u"&Save Motion\tCtrl+S", motion_bar},
        {row_item, 57604, u"Save Motion &As...", motion_bar},
        {row_separator, 0, nullptr, effect_bar},
        {row_item, 33746, u"&Save Effect\tCtrl+S", effect_bar},
        {row_item, 33747, u"Save Effect &As...", effect_bar},
        {row_separator, 0, nullptr, face_bar},
        {row_item, 33452, u"&Import Character", face_bar},
        {row_item, 33453, u"Import Character From &File", face_bar},
        {row_separator, 0, nullptr, face_bar},
        {row_item, 33129, u"&New Custom Typeface", face_bar},
        {row_item, 33131, u"&Save Custom Typeface", face_bar},
        {row_item, 33132, u"Save Custom Typeface &As...", face_bar},
        {row_separator, 0, nullptr, browser_bar},
        {row_item, 33284, u"&Change Directory / FileType...", browser_bar},
        {row_item, 33380, u"&Delete Selected File", browser_bar},
        {row_separator, 0, nullptr, browser_bar},
        {row_item, 33307, u"Browse &Graphics", browser_bar},
        {row_item, 33306, u"Browse &Backgrounds", browser_bar},
        {row_item, 33308, u"Browse Type&faces", browser_bar},
        {row_item, 33309, u"Browse &Textures", browser_bar},
        {row_item, 33310, u"Select Sample Text", browser_bar},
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
        // The sequence window's Delete comes first: a search by command finds its entry.
        {row_separator, 0, nullptr, face_bar},
        {row_item, 33107, u"&Delete", face_bar},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&View"},
        {row_item, 33138, u"Te&xt Bar"},
        {row_item, 33270, u"Stat&us Bar"},
        {row_item, 33140, u"Command &Bar\tF4"},
        {row_separator, 0, nullptr},
        {row_item, 32790, u"&Graphic\tF5"},
        {row_item, 33162, u"Pr&ogram\tAlt+F6"},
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
        {row_item, 33578, u"C&hyron Import"},
        {row_item, 33591, u"&Aston Import"},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Options"},
        {row_item, 32924, u"&Preferences..."},
        {row_item, 32926, u"&Factory Defaults..."},
        // The clip servers the clip commands address (its warning first).
        {row_item, 32601, u"&Clip Servers..."},
        {row_separator, 0, nullptr},
        {row_item, 33392, u"&Save Settings Now"},
        {row_item, 33393, u"Save Settings on &Exit"},
        {row_item, 33302, u"&Tool Tips"},
        // The spelling check and its settings (answered by the spelling session).
        {row_separator, 0, nullptr},
        {row_submenu, 0, u"Spe&ll Check"},
            {row_item, 33072, u"Spe&ll Check"},
            {row_item, 33073, u"&Options"},
            {row_item, 33074, u"&Custom Dictionaries"},
            {row_separator, 0, nullptr},
            {row_submenu, 0, u"&Language"},
                {row_item, 33525, u"&American English"},
                {row_item, 33526, u"&British English"},
                {row_item, 33527, u"&Danish"},
                {row_item, 33528, u"Dut&ch"},
                {row_item, 33529, u"Finni&sh"},
                {row_item, 33530, u"&French"},
                {row_item, 33531, u"&German"},
                {row_item, 33532, u"&Italian"},
                {row_item, 33533, u"Spanis&h"},
                {row_item, 33534, u"S&wedish"},
                {row_item, 33535, u"&Portuguese (Brazilian)"},
                {row_item, 33536, u"&Norwegian"},
            {row_end, 0, nullptr},
        {row_end, 0, nullptr},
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
        {row_item, 33421, u"App&end to Motion", motion_bar},
        {row_item, 33422, u"&Clear Motion", motion_bar},
        {row_item, 33423, u"&Insert action", motion_bar},
        {row_item, 33424, u"&Delete action", motion_bar},
    {row_end, 0, nullptr},
    // The baseline editor's menu: its view runs these.
    {row_menu, 0, u"&Baseline", curve_bar},
        {row_item, 33199, u"Draw Cu&rve", curve_bar},
        {row_item, 33389, u"&Edit Curve", curve_bar},
        {row_separator, 0, nullptr, curve_bar},
        {row_item, 33414, u"&Loose Fit", curve_bar},
        {row_item, 33415, u"&Tight Fit", curve_bar},
        {row_separator, 0, nullptr, curve_bar},
        {row_item, 33394, u"&Insert Point\tInsert", curve_bar},
        {row_item, 33179, u"&Delete Selected Point\tDelete", curve_bar},
        {row_item, 33429, u"&Reverse Baseline", curve_bar},
        {row_item, 33411, u"Ne&xt Point\tTab", curve_bar},
        {row_item, 33413, u"Pre&v Point\tShift+Tab", curve_bar},
        {row_separator, 0, nullptr, curve_bar},
        {row_item, 33182, u"&Move To", curve_bar},
        {row_item, 33183, u"Li&ne To", curve_bar},
        {row_item, 33185, u"&Bezier", curve_bar},
        {row_separator, 0, nullptr, curve_bar},
        {row_item, 33186, u"C&usp", curve_bar},
        {row_item, 33187, u"Smoo&th", curve_bar},
        {row_item, 33188, u"S&ymmetric", curve_bar},
        {row_separator, 0, nullptr, curve_bar},
        {row_item, 33381, u"A&pply Baseline\tEnter", curve_bar},
        {row_item, 33189, u"Accept Ba&seline\tAlt+Enter", curve_bar},
        {row_item, 33382, u"&Cancel", curve_bar},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Window"},
        {row_item, 32916, u"&Freeze Windows"},
        {row_item, 32918, u"&Cascade"},
        {row_item, 33157, u"&Auto Cascade"},
        {row_item, 33271, u"&Next Window\tCtrl+Tab"},
        {row_item, 33605, u"Fill the Scr&een"},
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
        {row_end, 0, nullptr},
        {row_item, 32917, u"&Reset Current layout"},
        {row_separator, 0, nullptr},
        {row_item, 33431, u"&Save Layout As..."},
        {row_submenu, 0, u"&Delete Layout"},
        {row_end, 0, nullptr},
    {row_end, 0, nullptr},
    {row_menu, 0, u"&Help"},
        {row_item, 57666, u"Help &Contents\tF1"},
        {row_item, 57668, u"&Using Help"},
        // Context help; its Shift+F1 is the first style preset's key here.
        {row_item, 57669, u"What's &This?"},
        {row_separator, 0, nullptr},
        {row_submenu, 0, u"Quorvale on the &Web"},
            {row_item, 33304, u"&Quorvale Home Page"},
            {row_item, 33305, u"&Vellastro Home Page"},
        {row_end, 0, nullptr},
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
    // A Save key: the document of the window worked in (the active one) is the one saved.
    bool saves_window_worked_in = false;
};
const ACCEL_ROW accelerator_rows[] = {
    {57666, u"F1"}, {57600, u"Ctrl+N"}, {57601, u"F9"}, {57643, u"Ctrl+Z"}, {57644, u"Ctrl+Y"}, {33271, u"Ctrl+Tab"},
    // Cut, copy and paste of the window worked in (a text field keeps its own).
    {57635, u"Ctrl+X"}, {57634, u"Ctrl+C"}, {57637, u"Ctrl+V"},
    {33501, u"Ctrl+F10"}, {33240, u"Ctrl+F12"},
    // The desktop: windows by kind and layouts.
    {32810, u"F2"}, {32799, u"F4"}, {32813, u"F5"}, {32814, u"Alt+F5"}, {32815, u"Alt+F6"}, {32811, u"F6"},
    {32812, u"F7"}, {32817, u"Alt+F7"}, {33168, u"Ctrl+F11"}, {33169, u"Alt+F11"}, {33170, u"F11", 33503},
    {33264, u"Ctrl+L"}, {33686, u"Shift+Ctrl+B"},
    // Preview and program.
    {32860, u"Ctrl+F3"}, {32861, u"F3", 33504}, {33311, u"F10"},
    // The host items (a host's set-up edited here).
    {33502, u"F12"}, {33599, u"Ctrl+E"},
    // Save: the window worked in saves its document, whatever its kind (the style and E-MEM
    // windows save theirs with Alt+F12, and the title with this key).
    {57603, u"Ctrl+S", 0, true},
    // Save the style, or in the E-MEM window its list (the document worked in answers the
    // key). Ctrl+F4 closes the window worked in, as Close EMEM list does the E-MEM window.
    {33118, u"Alt+F12", 0, true}, {33396, u"Ctrl+F4"},
    // The style presets.
    {33057, u"Shift+F1"}, {33058, u"Shift+F2"}, {33059, u"Shift+F3"}, {33060, u"Shift+F4"},
    {33061, u"Shift+F5"}, {33062, u"Shift+F6"}, {33063, u"Shift+F7"}, {33064, u"Shift+F8"},
    // The preset macros.
    {33480, u"F22"},
    // The 3 x 3 justification dialog (the text bar answers it).
    {1970, u"F18"},
    // The dedicated keyboard's keys the toolkit names: pick style, the title view's dialog
    // and its tab stops, centring, bottom centre, a tool window, undo and redo.
    {33054, u"F13"}, {1967, u"F14"}, {33080, u"Ctrl+F14"}, {33081, u"Alt+F14"}, {33065, u"F15"},
    {33256, u"F16"}, {33790, u"Alt+F21"}, {33111, u"F23"}, {33112, u"F24"},
    // The dedicated keyboard's keys.
    {33469, u""}, {33543, u""}, {33545, u""}, {33547, u""}, {33549, u""}, {57603, u""}, {57604, u""},
};

constexpr int cmd_window_freeze = 32916;
constexpr int cmd_window_reset = 32917;
constexpr int cmd_save_graphic = 33103;

// The command a Save key runs. The document of the active window is made the one worked in
// first: a run that swapped preview and program made the title the last active document
// while the sequence window stayed active, and its Save then wrote the title.
int save_key_command(int command)
{
    const CHILD_FRAME* frame = active_child_frame();
    DIVUD_DOC* document = frame ? frame->Document() : nullptr;
    if (!document)
        return command;
    if (command == id_file_save && save_key_saves_the_title_in(document->GetKind()))
        return cmd_save_graphic;
    if (DOC_MANAGER* manager = get_doc_manager();
        manager && manager->GetDocument(select_last_active, create_never) != document)
        manager->SetActiveDocument(document, false);
    return command;
}

} // namespace

// --- building the menus and the accelerators --------------------------------------------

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
        if (QMenu* menu = top->menu()) {
            connect_menu(menu, connect_menu);
            // A menu opened by a click and closed by Escape leaves the bar in its keyboard
            // mode, where letters open nothing and reach nobody: the keys go back to the
            // window that had them, as the bar's own second Escape would do.
            connect(menu, &QMenu::aboutToShow, this,
                    [menu] { menu->setProperty("vellastro_clicked", QGuiApplication::mouseButtons() != Qt::NoButton); });
            connect(menu, &QMenu::aboutToHide, this, [this, menu] {
                if (!menu->property("vellastro_clicked").toBool())
                    return;
                QTimer::singleShot(0, this, [this] {
                    QMenuBar* bar = menuBar();
                    if (!bar->hasFocus() || QApplication::activePopupWidget())
                        return;
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QCoreApplication::sendEvent(bar, &escape);
                });
            });
        }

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
        const bool saves_window_worked_in = row.saves_window_worked_in;
        connect(action, &QAction::triggered, this, [this, command, host_command, saves_window_worked_in]() {
            RunCommand(saves_window_worked_in ? save_key_command(command) : AcceleratorCommand(command, host_command));
        });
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
            if (ui.row_shown_set && action->isVisible() != ui.row_shown)
                action->setVisible(ui.row_shown);
            action->setEnabled(ui.enabled);
            action->setCheckable(ui.checked || action->isCheckable());
            action->setChecked(ui.checked);
            const QString text = KeyLabelForNow(command, ui.text_set ? ui.text : action->text());
            if (action->text() != text)
                action->setText(text);
        }
    }
}

bool save_key_saves_the_title_in(int document_kind)
{
    return document_kind == kind_style || document_kind == kind_emem;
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
            entry->setVisible(entry_kind < 0 ? -entry_kind != kind : entry_kind == kind);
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

QString MAIN_FRAME::KeyLabelForNow(int command, const QString& text) const
{
    // A key two entries share (a host item's while a host's set-up is edited, the other's
    // the rest of the time) is shown beside the one entry it runs now, so that no key is
    // shown for two things at once.
    for (const ACCEL_ROW& row : accelerator_rows) {
        if (!row.host_command || (command != row.command && command != row.host_command))
            continue;
        const QString bare = text.section(QLatin1Char('\t'), 0, 0);
        if (AcceleratorCommand(row.command, row.host_command) != command)
            return bare;
        return bare + QLatin1Char('\t') + QString::fromUtf16(row.key);
    }
    return text;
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
    // A command chosen from a menu or by its key is something done after the last undo
    // (Save and New record no undo step of their own).
    if (UNDOER* undoer = get_undoer())
        undoer->OtherActionDone();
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
