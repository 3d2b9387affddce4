// SETTINGS: its parameter table, the command that makes it, the one object in use, the
// differences applied when it changes, loading with the migration of older values, and
// the "@settings" system variable.
#include "klang/settings.h"

#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/klang_registrations.h"
#include "klang/remote_files.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"

#include <QStringView>

// ---- choice lists ----

const CHOICE_TABLE_ENTRY usage_choices[] = {
    {u"offline", 0, u"Disable video output", 0},
    {u"online", 3, u"Assign Program to Kavo's video output", 0},
    {u"program_preview", 1, u"Assign Preview to Channel A output and Program to Channel B", 0},
    {u"single_channel", 4, u"Assign Program to Channel A output, disable Channel B output", 0},
    {u"dual_program", 5, u"Assign Program A to Channel A output and Program B to Channel B", CHOICE_LAST},
};

// Tables like this one are passed on as a bare pointer with no count, so the CHOICE_LAST flag on
// the final row is what ends them. A row added at the bottom has to take the flag over from the
// row above it. The number in each row is what the settings field holds and the name is what a
// command may say instead, so renumbering a row changes the meaning of values already stored as
// numbers.
const CHOICE_TABLE_ENTRY nonnative_aspect_choices[] = {
    {u"scale", 0, u"Scale to fit", 0},
    {u"clip", 1, u"Clip to fit", 0},
    {u"pad", 2, u"Pad to fit", 0},
    {u"no_scaling", 3, u"No scaling", CHOICE_LAST},
};

// LoadSettings relies on two of these numbers through its own constants: 3 here is no_scaling
// there and 0 is scale_full_screen. Renumbering the rows without those constants would make the
// migration of older values test and write the wrong choice.
const CHOICE_TABLE_ENTRY unknown_resolution_choices[] = {
    {u"scale_full_screen", 0, u"Scale to full screen", 0},
    {u"preserve_height", 1, u"Square pixels, preserve height", 0},
    {u"preserve_width", 2, u"Square pixels, preserve width", 0},
    {u"no_scaling", 3, u"No scaling", CHOICE_LAST},
};

// The numbers do not follow the row order (vga is 1 but stands second, 720p59 is 11 and comes
// before 1080i with 9), so look a standard up by its value and not by its position.
// default_video_standard uses the same numbering: its fallback 2 is ntsc here, and a number from
// the hardware hook is stored unchanged.
const CHOICE_TABLE_ENTRY video_standard_choices[] = {
    {u"ntsc", 2, nullptr, 0},
    {u"vga", 1, nullptr, CHOICE_SECRET},
    {u"pal", 3, nullptr, 0},
    {u"palvga", 4, nullptr, CHOICE_SECRET},
    {u"custom", 0, nullptr, CHOICE_SECRET},
    {u"ntsc_16x9", 5, nullptr, 0},
    {u"pal_16x9", 6, nullptr, 0},
    {u"720p", 8, nullptr, 0},
    {u"720p59", 11, nullptr, 0},
    {u"1080i", 9, nullptr, 0},
    {u"1080i29", 15, nullptr, 0},
    {u"1080i25", 14, nullptr, 0},
    {u"1035i", 13, nullptr, 0},
    {u"1035i29", 12, nullptr, 0},
    {u"1080p23", 16, nullptr, 0},
    {u"1080p24", 17, nullptr, 0},
    {u"1080i23", 20, nullptr, 0},
    {u"1080i24", 21, nullptr, 0},
    {u"1080p23SF", 18, nullptr, 0},
    {u"1080p24SF", 19, nullptr, 0},
    {u"dpsntsc", 7, nullptr, CHOICE_SECRET},
    {u"dpsntsc_16x9", 24, nullptr, CHOICE_SECRET},
    {u"ntsc487", 25, nullptr, 0},
    {u"ntsc487_16x9", 26, nullptr, CHOICE_LAST},
};

namespace
{
// ReadStartupWindowState repeats these names and numbers by hand, because it reads the stored text
// without going through the table. A name or number changed here has to be changed there too, and
// in default_startup_window, which gives 2 for maximized.
const CHOICE_TABLE_ENTRY startup_window_choices[] = {
    {u"minimized", 0, nullptr, 0},
    {u"restored", 1, nullptr, 0},
    {u"maximized", 2, nullptr, CHOICE_LAST},
};

// The parameter row defaults to 0, so roll adjustment is off until a choice from 1 to 3 is made.
const CHOICE_TABLE_ENTRY roll_adjust_choices[] = {
    {u"none", 0, nullptr, 0},
    {u"good", 1, nullptr, CHOICE_SECRET},
    {u"better", 2, nullptr, 0},
    {u"best", 3, nullptr, CHOICE_LAST},
};

// The default in settings_params is 1, which is the second row here and not the first: unless told
// otherwise, glyphs are not recorded.
const CHOICE_TABLE_ENTRY glyph_record_choices[] = {
    {u"always", 0, u"Always record glyphs (fast recall, but consumes disk space)", 0},
    {u"never", 1, u"Never record glyphs (slower recall, but conserves disk space)", 0},
    {u"sometimes", 2, u"Record glyphs unless they already exist in a pre-rendered font", CHOICE_LAST},
};

// These numbers start at 15 and are not in row order. The parameter's default of 17 therefore
// means still, the first row; a default of 0 would match no row.
const CHOICE_TABLE_ENTRY vii_export_choices[] = {
    {u"still", 17, nullptr, 0},
    {u"roll", 15, nullptr, 0},
    {u"crawl", 16, nullptr, CHOICE_LAST},
};

// The parameter defaults to 2, the tape row, and not to the first row.
const CHOICE_TABLE_ENTRY dropmode_choices[] = {
    {u"drop", 0, nullptr, 0},
    {u"nodrop", 1, nullptr, 0},
    {u"tape", 2, nullptr, CHOICE_LAST},
};

// Shared by the input sources of Program A, Program B and Preview, each of which defaults to 3, no
// video and key input. Note that 0 is a real choice, input 1, so a zeroed field does not mean that
// no input is used.
const CHOICE_TABLE_ENTRY key_input_choices[] = {
    {u"video_key_1", 0, u"Video and key from input 1", 0},
    {u"video_key_2", 1, u"Video and key from input 2", 0},
    {u"video_key_clip", 2, u"Video and key from Trelliva", 0},
    {u"video_key_none", 3, u"No video and key input", CHOICE_LAST},
};

// settings_browse_graphics_filter hands these numbers out as they are. Its fallback of 0, for when
// there are no settings, is the first row, which is also the parameter's default.
const CHOICE_TABLE_ENTRY browse_filter_choices[] = {
    {u"kavo_graphics", 0, u"Kavo Graphics (*.kvo, *.qvx)", 0},
    {u"kavo", 1, u"All Kavo Files", 0},
    {u"all", 2, u"All files", 0},
    {u"select", 3, u"Select (*.kvo,*.qvx,*.atx,*.aut,*.txt)", 0},
    {u"automation", 4, u"Automation (*.atx, *.aut)", 0},
    {u"graphics", 5, u"All Graphics and Imports", 0},
    {u"imports", 6, u"All imports", 0},
    {u"bitmap", 7, u"Bitmap (*.bmp,*.dib,*.rle)", 0},
    {u"jpeg", 8, u"JPEG (*.jpg)", 0},
    {u"pict", 9, u"PICT (*.pct,*.pic)", 0},
    {u"photocd", 10, u"Photo CD (*.pcd)", 0},
    {u"pcx", 11, u"PCX (*.pcx)", 0},
    {u"photoshop", 12, u"PhotoShop (*.psd)", 0},
    {u"genie", 13, u"Quorvale (*.g)", 0},
    {u"targa", 14, u"Targa (*.tga)", 0},
    {u"text", 15, u"Text (*.txt)", 0},
    {u"tiff", 16, u"TIFF (*.tif)", 0},
    {u"vii", 17, u"VII (*.vii)", 0},
    {u"metafile", 18, u"Windows Metafile (*.wmf)", 0},
    {u"fw", 19, u"Ferrowend (*.fw)", 0},
    {u"palpic", 20, u"K Series Palpics (*.20k)", 0},
    {u"vdesign", 21, u"videoDesigner (*.tv)", 0},
    {u"flashpix", 22, u"FlashPix (*.fpx)", CHOICE_LAST},
};

// The calls from the settings into the rest of the program. The hooks start out empty until
// set_settings_hooks fills them, and the code below tests each one before calling it, so the
// settings can also be made, loaded and saved where there is no window or video hardware to ask.
SETTINGS_HOOKS g_hooks;

// ---- defaults computed when the command runs ----

void screen_size(int* width, int* height)
{
    *width = 1024;
    *height = 768;
    // The hook writes into these and not into the results, so an answer that fails or is only half
    // usable leaves the 1024 by 768 fallback whole.
    int w = 0;
    int h = 0;
    // Both sizes must be positive before either is taken. An answer of 0 by 1080 is refused
    // altogether, and the result stays 1024 by 768 instead of mixing the two.
    if (g_hooks.screen_size && g_hooks.screen_size(&w, &h) && w > 0 && h > 0) {
        *width = w;
        *height = h;
    }
}

// Called because the parameter's row is CHOICE_BY_ROUTINE, which lacks PAR_CONST_DEFAULT. The 2 it
// stores is maximized in startup_window_choices.
void default_startup_window(KVAL& value, KPARAM*)
{
    // A first start fills the screen, whatever its size: on a large one the panels of the
    // layouts have room to show whole; Window > Fill the Screen brings back the restored box.
    k_set_int(2, value);
}

// Computes a centred box for the window when it is restored. On a 1920 by 1080 screen the box is
// 1024 by 768 with its corner at (1920 - 1024) / 2 = 448 and (1080 - 768) / 2 = 156, so it runs
// from (448, 156) to (1472, 924).
void default_restore_box(KVAL& value, KPARAM*)
{
    int width = 0;
    int height = 0;
    screen_size(&width, &height);
    // The fixed size is used only when the screen is larger in both directions; otherwise both
    // sides are halved. A 1024 by 768 screen gives 512 by 384, and a 1280 by 768 one gives 640 by
    // 384, since its height is not above 768. The line for the height repeats the same test so
    // that the two sides always follow the same rule.
    const int box_width = width > 1024 && height > 768 ? 1024 : width / 2;
    const int box_height = width > 1024 && height > 768 ? 768 : height / 2;
    const int left = (width - box_width) / 2;
    const int top = (height - box_height) / 2;
    k_set_object(new KBOX(INT_RECT(left, top, left + box_width, top + box_height)), value);
}

// Depends on the hardware that is present when the command runs, which is why the row has a
// routine in place of a constant.
void default_video_standard(KVAL& value, KPARAM*)
{
    int standard = 2;   // ntsc
    int hardware = 0;
    // The hook's number counts only when it returns true, so a hook that fails leaves ntsc even if
    // it has written something. The number is not checked against video_standard_choices, so the
    // hook has to answer in that table's numbering.
    if (g_hooks.hardware_video_standard && g_hooks.hardware_video_standard(&hardware))
        standard = hardware;
    k_set_int(standard, value);
}

// Used by both custom_hz_res and custom_vt_res. It adapts the general integer check to the
// signature the parameter table wants, and the result of that check is passed back unchanged.
int validate_resolution(KVAL& value, KPARAM*)
{
    return validate_int(validator_resolution, k_int(value));
}

// Short names for the flag sets in the table below. PAR_CONST_DEFAULT says that the default is the
// constant in the row's PARAM_DEFAULT column.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INTEGER = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// The two BY_ROUTINE sets leave out PAR_CONST_DEFAULT: their rows have an empty constant column
// and name a routine that computes the default each time the command needs it. Using CHOICE on
// such a row would claim a constant that the row does not give.
constexpr uint32_t CHOICE_BY_ROUTINE = PT_CHOICE;
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t OBJECT = PT_OBJECT | PAR_CONST_DEFAULT;
constexpr uint32_t OBJECT_BY_ROUTINE = PT_OBJECT;
constexpr PARAM_DEFAULT EMPTY_TEXT(u"");
} // namespace

// In the order of the command's parameters, which is not the order of the fields.
const PARAMETER_TABLE_ENTRY settings_params[] = {
    {u"startup_window", u"How should the application window appear at startup?",
     CHOICE_BY_ROUTINE, nullptr, startup_window_choices, default_startup_window, {}, 0, nullptr, nullptr},
    {u"restore_box", u"Location of application window when restored (neither minimized nor maximized)",
     OBJECT_BY_ROUTINE | PAR_ALWAYS_WRITTEN, nullptr, nullptr, default_restore_box, {}, kclass_code("box "), nullptr, nullptr},
    {u"automation_enabled", u"Automation enabled?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"automation_type", u"Automation type",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"automation_buffer", u"Automation default buffer",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"automation_id", u"Automation ID",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"automation_hostname", u"Automation host name",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"automation_unicode", u"Automation runs in unicode",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"status_bar", u"Start Kavo with Status Bar shown?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"text_bar", u"Start Kavo with Text Bar shown?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"command_bar", u"Start Kavo with Command Bar shown?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"auto_cascade", u"Start Kavo with auto-cascade enabled?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"frozen", u"Start Kavo with windows frozen in place?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"tooltips", u"Enable toolbar tips?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"keying", u"Enable keyer (Pgm A)?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"pgm_b_keying", u"Enable keyer on Pgm B?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"pvw_keying", u"Enable keyer on Preview?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"auto_comment", u"Enable auto comment for graphic file save?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"auto_advance", u"When browsing for graphics in a sequence, advance to next event after double-click",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"smooth_motion", u"Smooth motion effect playback",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"frame_effects", u"Play effects at frame rate",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"roll_adjust", u"How to adjust roll to avoid bad speeds",
     CHOICE, nullptr, roll_adjust_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"motion_keying", u"Enable Motion effects while keying",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"usage", u"Channel usage",
     CHOICE, nullptr, usage_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"font1", u"Preset Style 1's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look1", u"Preset Style 1's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font2", u"Preset Style 2's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look2", u"Preset Style 2's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font3", u"Preset Style 3's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look3", u"Preset Style 3's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font4", u"Preset Style 4's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look4", u"Preset Style 4's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font5", u"Preset Style 5's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look5", u"Preset Style 5's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font6", u"Preset Style 6's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look6", u"Preset Style 6's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font7", u"Preset Style 7's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look7", u"Preset Style 7's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"font8", u"Preset Style 8's font",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("font"), nullptr, nullptr},
    {u"look8", u"Preset Style 8's look",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("look"), nullptr, nullptr},
    {u"shader1", u"Preset Shader 1",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader2", u"Preset Shader 2",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader3", u"Preset Shader 3",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader4", u"Preset Shader 4",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader5", u"Preset Shader 5",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader6", u"Preset Shader 6",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader7", u"Preset Shader 7",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader8", u"Preset Shader 8",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader9", u"Preset Shader 9",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader10", u"Preset Shader 10",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader11", u"Preset Shader 11",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader12", u"Preset Shader 12",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader13", u"Preset Shader 13",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader14", u"Preset Shader 14",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader15", u"Preset Shader 15",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader16", u"Preset Shader 16",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader17", u"Preset Shader 17",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"shader18", u"Preset Shader 18",
     OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("shdr"), nullptr, nullptr},
    {u"gpi_enabled", u"Enable GPI trigger?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"gpi_comport", u"Com port for GPI trigger",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"save_settings_on_exit", u"Save program settings on exit?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"glyph_record", u"Glyph recording option",
     CHOICE, nullptr, glyph_record_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"bitmap_record", u"Record rendered bitmap with graphic files?",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"undo_enabled", u"Is undo enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"use_file_compression", u"Use compression when exporting TIFF and Targa files",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"motion_suppress_when_grabbing", u"Motion suppress when frame grabbing",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"motion_suppress_interpolate", u"Interpolate scan lines when frame grabbing",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"motion_suppress_field1", u"Preserve field one when frame grabbing",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"nonnative_aspect", u"How to scale image if nonnative screen aspect",
     CHOICE, nullptr, nonnative_aspect_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"unknown_resolution", u"How to scale image (on 'file open') if screen resolution unknown",
     CHOICE, nullptr, unknown_resolution_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"video_standard", u"Video standard to use for 'file save'",
     CHOICE_BY_ROUTINE | PAR_ALWAYS_WRITTEN, nullptr, video_standard_choices, default_video_standard, {}, 0, nullptr, nullptr},
    {u"custom_hz_res", u"Horizontal resolution (for 'file save' in custom video std)",
     INTEGER, validate_resolution, nullptr, nullptr, PARAM_DEFAULT(640), 0, nullptr, nullptr},
    {u"custom_vt_res", u"Vertical resolution (for 'file save' in custom video std)",
     INTEGER, validate_resolution, nullptr, nullptr, PARAM_DEFAULT(480), 0, nullptr, nullptr},
    {u"export_with_key", u"Save key when exporting TIFF and Targa files",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"vii_export_type", u"Type of VII file to export",
     CHOICE, nullptr, vii_export_choices, nullptr, PARAM_DEFAULT(17), 0, nullptr, nullptr},
    {u"timecode_comport", u"Com port for timecode input",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"timecode_dropmode", u"Drop Frame mode for timecode",
     CHOICE, nullptr, dropmode_choices, nullptr, PARAM_DEFAULT(2), 0, nullptr, nullptr},
    {u"psmacro01", u"Preset macro A",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro02", u"Preset macro B",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro03", u"Preset macro C",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro04", u"Preset macro D",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro05", u"Preset macro E",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro06", u"Preset macro F",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro07", u"Preset macro G",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro08", u"Preset macro H",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro09", u"Preset macro I",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro10", u"Preset macro J",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro11", u"Preset macro K",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro12", u"Preset macro L",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro13", u"Preset macro M",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro14", u"Preset macro N",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro15", u"Preset macro O",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro16", u"Preset macro P",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro17", u"Preset macro Q",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro18", u"Preset macro R",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro19", u"Preset macro S",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro20", u"Preset macro T",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro21", u"Preset macro U",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro22", u"Preset macro V",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro23", u"Preset macro W",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro24", u"Preset macro X",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro25", u"Preset macro Y",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"psmacro26", u"Preset macro Z",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"ZEPHoptions1", u"ZEPH 2.5 read keys",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"corvantis_database", u"Directory of corvantis database",
     TEXT, nullptr, nullptr, nullptr, EMPTY_TEXT, 0, nullptr, nullptr},
    {u"corvantis_workspace", u"Corvantis workspace number",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"shaped_video", u"Shaped or un-shaped video",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"expand_fill", u"Widen fill video when unshaping",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"hidef_usage", u"Channel usage when in hi def",
     CHOICE, nullptr, usage_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"enable_key_input_pgm_a", u"Use key of input video when keying on Program A",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"enable_key_input_pgm_b", u"Use key of input video when keying on Program B (if installed)",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"enable_key_input_prv", u"Use key of input video when keying on Preview (if installed)",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"key_input_pgm_a_source", u"Input source for Program A",
     CHOICE, nullptr, key_input_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"key_input_pgm_b_source", u"Input source for Program B",
     CHOICE, nullptr, key_input_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"key_input_prv", u"Input source for Preview",
     CHOICE, nullptr, key_input_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"trelliva", u"In Trelliva mode if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"key_over", u"Key input video and key over graphic on Program A",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"key_pgm_b_over", u"Key input video and key over graphic on Program B (if installed)",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"key_prv_over", u"Key input video and key over graphic on Preview (if installed)",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"videoin_plane_hidden", u"Channel 0 VideoIn plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"videoin_plane_priority", u"Channel 0 VideoIn plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"clip_plane_hidden", u"Channel 0 Clip plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"clip_plane_priority", u"Channel 0 Clip plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(2), 0, nullptr, nullptr},
    {u"cg_plane_hidden", u"Channel 0 CG plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"cg_plane_priority", u"Channel 0 CG plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(4), 0, nullptr, nullptr},
    {u"glimmerax_plane_hidden", u"Channel 0 Glimmerax plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"glimmerax_plane_priority", u"Channel 0 Glimmerax plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"render_rep_image_for_assoc_obj", u"Render representative image for associated objects when saving in nonnative file format",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"crawl_compose_horizontal", u"When crawl is chosen, turn on horizontal scrolling",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"browse_graphics_filter", u"Files types to include when browsing graphics",
     CHOICE, nullptr, browse_filter_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"videoin_plane_hidden1", u"Channel 1 VideoIn plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"videoin_plane_priority1", u"Channel 1 VideoIn plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"clip_plane_hidden1", u"Channel 1 Clip plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"clip_plane_priority1", u"Channel 1 Clip plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(2), 0, nullptr, nullptr},
    {u"cg_plane_hidden1", u"Channel 1 CG plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"cg_plane_priority1", u"Channel 1 CG plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(4), 0, nullptr, nullptr},
    {u"glimmerax_plane_hidden1", u"Channel 1 Glimmerax plane hidden if enabled",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"glimmerax_plane_priority1", u"Channel 1 Glimmerax plane priority",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"zoriveziziz_enabled", u"Enable ZorivEziziz",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"zoriveziziz_cmd_unicode", u"ZorivEziziz runs in unicode",
     SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"zoriveziziz_ver", u"ZorivEziziz version",
     INTEGER, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"zoriveziziz_port", u"Port ZorivEziziz listens on",
     INTEGER | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(10540), 0, nullptr, nullptr},
};

namespace
{
// Says which type stands behind the address a SETTING_FIELD returns, and so which of int_field,
// text_field and object_field may be used on it.
enum FIELD_KIND { field_int, field_text, field_object };
// Ties one parameter to the member of SETTINGS that holds it, so that cmd_settings and GetAction
// can walk all parameters in a loop. The table of these has settings_param_count entries: a
// setting that is added needs a row in settings_params and one at the same position here. With a
// row too few the last entry would be zeroed, and its null address would be called.
struct SETTING_FIELD {
    FIELD_KIND kind;
    // A function and not a pointer to member, because the members have three types and many are
    // elements of arrays (font[0], psmacro[25]), which a pointer to member cannot name. The type
    // is lost in the void pointer, so the kind beside it must be right.
    void* (*address)(SETTINGS& settings);
};
// One field per parameter row, in the rows' order.
const SETTING_FIELD settings_fields[settings_param_count] = {
    {field_int, [](SETTINGS& s) -> void* { return &s.startup_window; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.restore_box; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.automation_enabled; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.automation_type; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.automation_buffer; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.automation_id; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.automation_hostname; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.automation_unicode; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.status_bar; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.text_bar; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.command_bar; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.auto_cascade; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.frozen; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.tooltips; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.keying; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.pgm_b_keying; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.pvw_keying; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.auto_comment; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.auto_advance; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.smooth_motion; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.frame_effects; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.roll_adjust; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.motion_keying; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.usage; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[0]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[0]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[1]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[1]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[2]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[2]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[3]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[3]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[4]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[4]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[5]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[5]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[6]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[6]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.font[7]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.look[7]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[0]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[1]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[2]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[3]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[4]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[5]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[6]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[7]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[8]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[9]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[10]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[11]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[12]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[13]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[14]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[15]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[16]; }},
    {field_object, [](SETTINGS& s) -> void* { return &s.shader[17]; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.gpi_enabled; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.gpi_comport; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.save_settings_on_exit; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.glyph_record; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.bitmap_record; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.undo_enabled; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.use_file_compression; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.motion_suppress_when_grabbing; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.motion_suppress_interpolate; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.motion_suppress_field1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.nonnative_aspect; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.unknown_resolution; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.video_standard; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.custom_hz_res; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.custom_vt_res; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.export_with_key; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.vii_export_type; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.timecode_comport; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.timecode_dropmode; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[0]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[1]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[2]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[3]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[4]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[5]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[6]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[7]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[8]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[9]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[10]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[11]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[12]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[13]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[14]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[15]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[16]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[17]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[18]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[19]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[20]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[21]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[22]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[23]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[24]; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.psmacro[25]; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.ZEPHoptions1; }},
    {field_text, [](SETTINGS& s) -> void* { return &s.corvantis_database; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.corvantis_workspace; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.shaped_video; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.expand_fill; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.hidef_usage; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.enable_key_input_pgm_a; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.enable_key_input_pgm_b; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.enable_key_input_prv; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_input_pgm_a_source; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_input_pgm_b_source; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_input_prv; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.trelliva; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_over; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_pgm_b_over; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.key_prv_over; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.videoin_plane_hidden; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.videoin_plane_priority; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.clip_plane_hidden; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.clip_plane_priority; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.cg_plane_hidden; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.cg_plane_priority; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.glimmerax_plane_hidden; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.glimmerax_plane_priority; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.render_rep_image_for_assoc_obj; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.crawl_compose_horizontal; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.browse_graphics_filter; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.videoin_plane_hidden1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.videoin_plane_priority1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.clip_plane_hidden1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.clip_plane_priority1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.cg_plane_hidden1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.cg_plane_priority1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.glimmerax_plane_hidden1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.glimmerax_plane_priority1; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.zoriveziziz_enabled; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.zoriveziziz_cmd_unicode; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.zoriveziziz_ver; }},
    {field_int, [](SETTINGS& s) -> void* { return &s.zoriveziziz_port; }},
};

// The index must be that of a field_int row, which the callers make sure of by switching on the
// kind first. The cast goes through void, so the compiler will not notice when a member behind
// such a row is something other than int32_t.
int32_t& int_field(SETTINGS& settings, int index)
{
    return *static_cast<int32_t*>(settings_fields[index].address(settings));
}
// The same for field_text rows, whose members must be QString.
QString& text_field(SETTINGS& settings, int index)
{
    return *static_cast<QString*>(settings_fields[index].address(settings));
}
// Returns the smart pointer itself, so that the caller can replace what it holds. Because the cast
// goes through void, the member must be declared exactly KPTR<KOBJ>; a pointer to a more specific
// class, such as KPTR<KBOX> for the restore box, would be read as the wrong type.
KPTR<KOBJ>& object_field(SETTINGS& settings, int index)
{
    return *static_cast<KPTR<KOBJ>*>(settings_fields[index].address(settings));
}

// The empty row ends the table. The command has two entries: glue_settings works on the cells of a
// call, and cmd_settings is the implementation it wraps, which GetAction names as well. The value
// of the command is an object.
COMMAND_TABLE_ENTRY settings_command_rows[] = {
    {u"settings", u"Kavo system settings", glue_settings, k_implementation(cmd_settings), settings_params,
     uint16_t(CMD_VALUE | PT_OBJECT), 0, 0, 0, 0, nullptr},
    {},
};

// Called at the start of the ways by which a SETTINGS object is made or put to use, so none of
// them depends on another having run before.
void register_settings_mover()
{
    // The initializer of a static local runs once, at the first call, and the comma expression
    // turns the registration into the bool that it needs. Later calls do nothing.
    static const bool registered = (register_assignable_class<SETTINGS>(), true);
    (void)registered;
}

// The object in use; null until GetSettings or InstallSettings fills it and again after
// release_settings. apply_differences points it at the new object for a while, before the change
// is final.
KPTR<SETTINGS> g_settings;
// The channel usage as it stood right after loading, kept because SaveSettings writes this and not
// the current one. It starts at 1, program_preview, the same as the parameter's default.
int32_t g_startup_usage = 1;
// True while GetSettings is making the object. Anything that runs inside and asks for the settings
// then gets what there is so far, possibly null, in place of starting a second creation without
// end.
bool g_creating = false;

// Window kinds of the bars and the desktop manager's window commands.
constexpr int kind_status_bar = -7;
// Each bar's kind goes with one on/off field of SETTINGS in the table inside apply_differences.
constexpr int kind_text_bar = -8;
constexpr int kind_command_bar = -9;
// The window commands come in pairs, freeze and thaw, cascade and no cascade. The matching field
// picks one of its pair, so turning an option off sends a command too.
constexpr int window_freeze = 1;
constexpr int window_thaw = 2;
constexpr int window_auto_cascade = 4;
constexpr int window_no_cascade = 5;

// Without a hook the answer is no, and apply_differences then does nothing.
bool main_window_exists()
{
    return g_hooks.main_window_exists && g_hooks.main_window_exists();
}

// What changes on screen between the settings in use (old, may be null) and the new ones.
void apply_differences(SETTINGS* old_settings, SETTINGS* new_settings)
{
    // With no main window there is nothing on screen to change. This also skips the presets at the
    // end, which is why settings_set applies them itself.
    if (!new_settings || !main_window_exists())
        return;
    // Holds the old object through the exchange below: when g_settings is pointed at the new one
    // it lets go of the old, which is still compared against and is put back at the end.
    KPTR<SETTINGS> kept(old_settings);
    g_settings = new_settings;   // hooks that ask for the settings see the new ones
    // Pairs a member with a window kind, so that one loop can compare the same member in both
    // objects.
    struct BAR {
        int32_t SETTINGS::* field;
        int kind;
    };
    // Supporting another bar takes a row here and a kind constant; the loop below needs no change.
    const BAR bars[] = {{&SETTINGS::status_bar, kind_status_bar},
                        {&SETTINGS::text_bar, kind_text_bar},
                        {&SETTINGS::command_bar, kind_command_bar}};
    for (const BAR& bar : bars) {
        // With no old settings each test in this function counts as a difference, so the first
        // installation sends the full state. Otherwise only changes are sent: status_bar going
        // from 1 to 0 gives show_window_kind(-7, false), and the bars that stay as they were are
        // not touched.
        if ((!old_settings || old_settings->*bar.field != new_settings->*bar.field) && g_hooks.show_window_kind)
            g_hooks.show_window_kind(bar.kind, new_settings->*bar.field != 0);
    }
    // Tool tips have a hook of their own, so they stand outside the loop over the bars.
    if ((!old_settings || old_settings->tooltips != new_settings->tooltips) && g_hooks.set_tool_tips)
        g_hooks.set_tool_tips(new_settings->tooltips != 0);
    // Only a value above zero asks for auto-cascade, whereas the bars and tool tips above take any
    // value other than zero as on.
    if ((!old_settings || old_settings->auto_cascade != new_settings->auto_cascade) && g_hooks.window_command)
        g_hooks.window_command(new_settings->auto_cascade > 0 ? window_auto_cascade : window_no_cascade);
    if ((!old_settings || old_settings->frozen != new_settings->frozen) && g_hooks.window_command)
        g_hooks.window_command(new_settings->frozen > 0 ? window_freeze : window_thaw);
    // A state below zero means there is no undo to switch, so nothing is set. The state is asked
    // for after the fields have been compared and the hook has been tested.
    if ((!old_settings || old_settings->undo_enabled != new_settings->undo_enabled) && g_hooks.undo_state
        && g_hooks.undo_state() >= 0 && g_hooks.set_undo_enabled)
        g_hooks.set_undo_enabled(new_settings->undo_enabled != 0);
    // Not compared with the old settings: the presets are handed over each time, even when no
    // field differs.
    ApplySettingsPresets(new_settings);
    // Puts the old object back, so that this function alone does not change which settings are in
    // use. InstallSettings makes the change for good after it returns; EditDone leaves the old
    // object in place on purpose, since that object is the one being edited.
    g_settings = kept.get();
}

// The live state the settings mirror: undo and the presets held by their documents.
void capture_live_state(SETTINGS* settings)
{
    // Callers may pass on what GetSettings returned without testing it, and that can be null.
    if (!settings)
        return;
    // In renderer mode the undo state is not taken over, so the field keeps the operator's choice
    // and a save does not overwrite it with the renderer's state.
    const bool renderer = g_hooks.renderer_mode && g_hooks.renderer_mode();
    if (g_hooks.undo_state && !renderer) {
        const int state = g_hooks.undo_state();
        // The hook's state is reduced to 0 or 1: a state of 2 is stored as 1, while -1 leaves the
        // field as it was.
        if (state >= 0)
            settings->undo_enabled = state ? 1 : 0;
    }
    // Outside the renderer test, so the presets are gathered in both modes.
    if (g_hooks.collect_presets)
        g_hooks.collect_presets(settings);
}

// Reading the variable gives the object in use itself and brings its undo field and presets up to
// date first. It serves as the creator too, since GetSettings makes the object when there is none.
void settings_get(KVAL& result, SYSVAR_ROW*)
{
    SETTINGS* settings = GetSettings();
    capture_live_state(settings);
    k_set_object(settings, result);
}

// Returns 1 when the settings were taken. Any value that is not a SETTINGS object gives the error
// result and leaves the settings in use alone.
int settings_set(const KVAL& value, SYSVAR_ROW*)
{
    // A number or text becomes null here, and dynamic_cast of null is null again, so the one test
    // below covers both a wrong type and an object of another class.
    KOBJ* object = value.type == KT::OBJ ? k_object_or_null(value) : nullptr;
    auto* settings = dynamic_cast<SETTINGS*>(object);
    if (!settings)
        return set_sysvar_error_text("a SETTINGS object is required");
    InstallSettings(settings);
    // InstallSettings applies the presets only when a main window exists. This call passes them
    // on, along with the undo setting, when there is none.
    ApplySettingsPresets(settings);
    return 1;
}

// Older builds' values that mean something else now (B: the build that last saved them).
constexpr uint32_t bitmap_record_build = 1108;
// Compared apart from the limit above, because the two meanings changed at different builds:
// values saved by build 1108 still need this correction but not the one for bitmap_record.
constexpr uint32_t unknown_resolution_build = 1109;
// This and the next constant must equal the no_scaling and scale_full_screen rows of
// unknown_resolution_choices.
constexpr int32_t no_scaling = 3;
constexpr int32_t scale_full_screen = 0;
} // namespace

IMPLEMENT_KCLASS(SETTINGS, KOBJ, 1, "setg")

SETTINGS::SETTINGS() : KOBJ(&kclass_SETTINGS) {}

// The base is built new, like that of any fresh object, and not copied from the other one; the
// fields then come over by assignment. A member added to SETTINGS is thus copied by whatever the
// assignment operator does with it.
SETTINGS::SETTINGS(const SETTINGS& other) : KOBJ(&kclass_SETTINGS)
{
    *this = other;
}

SETTINGS::~SETTINGS() = default;

// Builds the call of the settings command that would make an equal object: one argument for each
// parameter, in the order cmd_settings reads them back. Both loop over settings_fields, so a
// change to the order reaches the two together.
KNODE* SETTINGS::GetAction() const
{
    // The field accessors return references that can be written to and so need a non-const object.
    // This method only reads through them.
    auto& self = const_cast<SETTINGS&>(*this);
    K_ARGS args;
    args.reserve(settings_param_count);
    for (int i = 0; i < settings_param_count; ++i) {
        switch (settings_fields[i].kind) {
        // Choices are passed as their numbers and not their names; cmd_settings accepts either.
        case field_int: args.emplace_back(int_field(self, i)); break;
        // A null string, which cmd_settings stores for an undefined text, is passed as an empty
        // one, so the argument is still a text.
        case field_text: args.emplace_back(text_field(self, i).isNull() ? QStringLiteral("") : text_field(self, i)); break;
        case field_object: {
            KOBJ* object = object_field(self, i).get();
            // An empty slot is passed as an explicit null argument. Leaving it out would move all
            // the later arguments one parameter forward.
            args.push_back(object ? K_ARG(object) : K_ARG::Null());
            break;
        }
        }
    }
    return make_routine_action(cmd_settings, args);
}

// Receives the edited settings when an edit of this object ends, while this object still has the
// old values, so the two can be compared.
void SETTINGS::EditDone(KOBJ* edited)
{
    auto* settings = dynamic_cast<SETTINGS*>(edited);
    // Edits of a SETTINGS object that is not in use have nothing to show on screen and end here.
    if (!settings || this != g_settings.get())
        return;
    // Comes before apply_differences, so that the check is made before any window, undo state or
    // preset is touched.
    check_remote_settings_change();
    apply_differences(this, settings);
}

// Expects settings_param_count cells in the order of settings_params and returns a new object,
// which the caller has to take charge of. It only fills the fields: nothing is installed or
// applied until the result is passed to InstallSettings or the system variable.
SETTINGS* cmd_settings(const KVAL* cells)
{
    register_settings_mover();
    auto* settings = new SETTINGS;
    for (int i = 0; i < settings_param_count; ++i) {
        const KVAL& cell = cells[i];
        switch (settings_fields[i].kind) {
        case field_int:
            // A parameter with a choice table may be given by name or by number: the text ntsc for
            // video_standard becomes 2 and still for vii_export_type becomes 17, while a plain 17
            // goes through k_int below. An undefined cell passes both tests and leaves the field
            // as the constructor made it.
            if (cell.type == KT::STRING && settings_params[i].choices)
                int_field(*settings, i) = choice_value(settings_params[i].choices, k_text(cell));
            else if (cell.type != KT::UNDEF)
                int_field(*settings, i) = k_int(cell);
            break;
        // Unlike the integer case, an undefined cell sets the field here, to a null string.
        case field_text: text_field(*settings, i) = cell.type == KT::UNDEF ? QString() : k_text(cell); break;
        case field_object: object_field(*settings, i) = k_object_or_null(cell); break;
        }
    }
    return settings;
}

// The result goes into the first cell, which is also where the startup_window argument came in.
// This works because cmd_settings has read all the cells before k_set_object is called.
void glue_settings(KVAL* cells, int)
{
    k_set_object(cmd_settings(cells), cells[0]);
}

// ---- the one object in use ----

SETTINGS* GetSettings()
{
    // Also the way out for a call made from inside the creation below, which may therefore receive
    // null; callers have to test the result.
    if (g_settings || g_creating)
        return g_settings.get();
    g_creating = true;
    try {
        register_settings_mover();
        // Run as command text without arguments, so each parameter gets its default by the
        // command's own rules, including the three that routines compute. The command row must be
        // registered by then (register_settings), and the hooks set if the screen size and the
        // video hardware are to count.
        KVAL* result = execute_command_text(QStringLiteral("settings"));
        // Takes hold of the object before the result cell is freed below; otherwise the cell could
        // be its last holder. A result of another class gives null, nothing is installed, and the
        // next call tries again.
        KPTR<SETTINGS> made(result ? dynamic_cast<SETTINGS*>(k_object_of_class(*result, SERIAL_CLASS_OF(SETTINGS)))
                                   : nullptr);
        if (result)
            k_free(*result);
        if (made) {
            // Installed with the defaults before loading, so that code which asks for the settings
            // while they are being loaded finds this object and not null.
            InstallSettings(made.get());
            LoadSettings(made.get());
            // Taken after loading, so it is the stored usage and not the default, and before
            // anything in this run can change it.
            g_startup_usage = made->usage;
            // The object is already in use, so it is compared with itself and no field differs.
            // What this second call adds, when a main window exists, is handing the loaded presets
            // and undo setting to the hooks.
            InstallSettings(made.get());
        }
    } catch (...) {
        // Without this reset, one failure would leave the flag set, and each later call would
        // return at the top without trying to make the settings.
        g_creating = false;
        throw;
    }
    g_creating = false;
    return g_settings.get();
}

// Makes the given object the one in use and shows what differs. Null is ignored, so this cannot be
// used to clear the settings; release_settings does that.
void InstallSettings(SETTINGS* settings)
{
    if (!settings)
        return;
    register_settings_mover();
    // Has to come before the assignment, since the comparison needs the old object, which
    // g_settings still holds here.
    apply_differences(g_settings.get(), settings);
    g_settings = settings;
}

// Overlays the stored values on an object that already has its defaults, then corrects values
// whose meaning has changed. The return value is that of the registry read; the corrections do not
// affect it.
int LoadSettings(SETTINGS* settings)
{
    if (!settings)
        return 0;
    const int result = LoadFromRegistry(settings, QStringLiteral("@settings"), user_root);
    const uint32_t build = ReadWrittenInBuild(QStringLiteral("@settings"), user_root);
    // Settings written by build 1107 with bitmap_record 0 come out as 1, while a 0 written by
    // build 1108 or later is the operator's choice and stays. The default is already 1, so an
    // object with nothing stored is not changed, whatever build is reported.
    if (build < bitmap_record_build && settings->bitmap_record == 0)
        settings->bitmap_record = 1;
    // A 3 written by build 1108 becomes 0, and one written by 1109 is kept. Other values are left
    // alone at any build, as is the default of 0.
    if (build < unknown_resolution_build && settings->unknown_resolution == no_scaling)
        settings->unknown_resolution = scale_full_screen;
    return result;
}

// Writes the settings in use to the registry, first making them if nobody has asked for them yet.
// Returns 0 when there are none, else the result of the write.
int SaveSettings()
{
    SETTINGS* settings = GetSettings();
    if (!settings)
        return 0;
    // Keeps the object alive while hooks and the registry code run, even if one of them puts other
    // settings to use.
    KPTR<SETTINGS> hold(settings);
    capture_live_state(settings);
    // The usage stored is the one this run started with, whatever it is now.
    const int32_t usage = settings->usage;
    // Changed in the live object only for the length of the write. A run that started with online
    // (3) and was switched to program_preview (1) writes 3 and is then back at 1.
    settings->usage = g_startup_usage;
    int result = 0;
    try {
        result = WriteToRegistry(settings, QStringLiteral("@settings"), user_root);
    } catch (...) {
        // A write that throws must not leave the running program with the startup usage, so the
        // current one is put back on this way out too.
        settings->usage = usage;
        throw;
    }
    settings->usage = usage;
    return result;
}

// Stores this one choice at once, without a full save. Turning the option off would otherwise be
// lost, if the save on exit is what it prevents.
void WriteSaveSettingsOnExit(SETTINGS* settings, bool on)
{
    if (!settings)
        return;
    // Made before both the field and the stored value change.
    check_remote_settings_change();
    settings->save_settings_on_exit = on ? 1 : 0;
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, ObjectRegKeyPath(QStringLiteral("settings")), false, false);
    // If the key cannot be opened, the choice holds for this run only: the field above is already
    // set, and no error is reported.
    if (key.IsOpen())
        key.SetText(QStringLiteral("save_settings_on_exit"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

// Finds the window state straight from the stored text, for use before the settings object exists.
// It makes no object, runs no command and installs nothing.
int ReadStartupWindowState()
{
    SETTINGS_KEY key = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    const std::optional<QString> text = key.IsOpen() ? key.GetText(QStringLiteral("startup_window")) : std::nullopt;
    // With nothing stored, or a text longer than 1024 characters, the answer is 2, maximized, the
    // same as default_startup_window gives.
    if (!text || text->size() > 1024)
        return 2;
    // Looks for the name inside the text and does not compare the whole, so a name with other text
    // around it is recognised as well. Text with neither name falls through to maximized.
    if (text->contains(u"minimized"))
        return 0;
    if (text->contains(u"restored"))
        return 1;
    return 2;
}

int StartupShowCommand()
{
    // Reads g_settings directly, because GetSettings would create and load the settings as a side
    // effect. Once they exist, their field takes precedence over the stored text.
    const int state = g_settings ? g_settings->startup_window : ReadStartupWindowState();
    // Only restored (1) gives 5. Minimized (0) and maximized (2) both give 3, so a stored
    // minimized state does not start the window minimized through this function.
    return state == 1 ? 5 : 3;
}

// Hands the undo setting and the presets to the parts of the program that hold them, the reverse
// of capture_live_state. It does not need a main window, only the hooks.
void ApplySettingsPresets(SETTINGS* settings)
{
    if (!settings)
        return;
    // As when capturing, a state below zero means there is no undo to switch.
    if (g_hooks.set_undo_enabled && g_hooks.undo_state && g_hooks.undo_state() >= 0)
        g_hooks.set_undo_enabled(settings->undo_enabled != 0);
    if (g_hooks.apply_presets)
        g_hooks.apply_presets(settings);
}

// Gives the usage that fits the hardware: hidef_usage in hi def, else usage. With no hook to ask,
// the hardware counts as not hi def; with no settings the result is 0, which is offline in
// usage_choices.
int settings_channel_usage()
{
    SETTINGS* settings = GetSettings();
    if (!settings)
        return 0;
    const bool hidef = g_hooks.hardware_is_hidef && g_hooks.hardware_is_hidef();
    return hidef ? settings->hidef_usage : settings->usage;
}

// Falls back to 0, the kavo_graphics row, when there are no settings.
int settings_browse_graphics_filter()
{
    SETTINGS* settings = GetSettings();
    return settings ? settings->browse_graphics_filter : 0;
}

// Puts both globals back to where they were at program start, so a later GetSettings makes and
// loads the object anew. Nothing is saved here, so SaveSettings has to run first if changes are to
// be kept. The hooks stay in place.
void release_settings()
{
    g_settings = nullptr;
    g_startup_usage = 1;
}

void install_settings_sysvar()
{
    register_settings_mover();
    SYSVAR_ACCESSORS accessors;
    accessors.getter = settings_get;
    accessors.setter = settings_set;
    // The getter doubles as the creator because it already makes the object on first use.
    accessors.creator = settings_get;
    set_sysvar_accessors(u"settings", accessors);
}

// Copies the whole set, so a hook left empty in the new set is switched off and not kept from the
// one before. Settings already in use are not applied again through the new hooks.
void set_settings_hooks(const SETTINGS_HOOKS& hooks)
{
    g_hooks = hooks;
}

// Refers to the set in use and is no copy, so a reference that is kept also shows the hooks set
// later.
const SETTINGS_HOOKS& settings_hooks()
{
    return g_hooks;
}

// Must run before the first GetSettings, which makes its object by running the settings command by
// name.
void register_settings()
{
    register_command_rows(CT_FILES_WINDOWS, settings_command_rows);
}

// Registers the class only; the command's row is registered by register_settings.
void register_settings_classes()
{
    register_class_SETTINGS();
}
