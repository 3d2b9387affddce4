// HARDWARE: its parameter table, the command that makes it, the current settings with
// the working and applied copies, the change of video standard across the system, the
// output modes of the board's profile file and "@hardware".
#include "video/hardware.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "platform/wait_cursor.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "video/channel_controller.h"
#include "video/module_table.h"
#include "video/profile_file.h"
#include "video/title_channel_doc.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "platform/regular_file.h"
#include "video/video_registrations.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <array>

namespace
{
// Replaced as a whole by set_hardware_hooks. The members read in this code are tested before they
// are called, so an unset hook simply skips its step.
HARDWARE_HOOKS g_hooks;
// The settings in force. Change it through set_current, which keeps the "hardware" system
// variable's slot in step. It is null until get_hardware or MakeCurrent fills it, and again after
// release_hardware.
KPTR<HARDWARE> g_current;
// Settings still being worked on, null when there are none. hardware_defaults prefers them to the
// current ones as its model.
KPTR<HARDWARE> g_working;
// A clone of the settings last given to the outputs, not a second pointer to them, so later edits
// of the current settings leave it alone and ApplyToOutputs can tell what changed.
KPTR<HARDWARE> g_applied;
// True while get_hardware runs the `hardware` command. A nested get_hardware then returns null
// instead of starting the command again.
bool g_creating = false;

// ---- choice lists ----

const CHOICE_TABLE_ENTRY field_dominance_choices[] = {
    {u"odd", 0, nullptr, 0},
    {u"even", 1, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY signal_type_choices[] = {
    {u"vcr", 0, nullptr, 0},
    {u"tv", 1, nullptr, CHOICE_LAST},
};
// The stored value is the position in this list, not the frequency: "2.9" is stored as 2, and the
// S-video default of 4 means "off".
const CHOICE_TABLE_ENTRY bandpass_frequency_choices[] = {
    {u"4.1", 0, u"4.1 MHz", 0},
    {u"3.8", 1, u"3.8 MHz", 0},
    {u"2.9", 2, u"2.9 MHz", 0},
    {u"2.6", 3, u"2.6 MHz", 0},
    {u"off", 4, nullptr, CHOICE_LAST},
};
// Stored as a code as well: the composite default of 1 is a factor of 0.25 and the S-video default
// of 0 is 0.00.
const CHOICE_TABLE_ENTRY bandpass_factor_choices[] = {
    {u"0.00", 0, nullptr, 0},
    {u"0.25", 1, nullptr, 0},
    {u"0.50", 2, nullptr, 0},
    {u"1.00", 3, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY time_constant_choices[] = {
    {u"slow", 0, nullptr, 0},
    {u"medium", 1, nullptr, 0},
    {u"fast", 2, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY color_control_choices[] = {
    {u"automatic", 0, nullptr, 0},
    {u"forced_on", 1, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY decoder_mode_choices[] = {
    {u"adaptive_comb", 0, nullptr, 0},
    {u"bandsplit", 1, nullptr, 0},
    {u"non_adaptive_comb", 2, nullptr, 0},
    {u"notched_luma", 3, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY blanking_choices[] = {
    {u"normal", 0, nullptr, 0},
    {u"narrow", 1, nullptr, CHOICE_LAST},
};
// The codes run against the order of the rows: "1.0" is 1 and "2.2" is 0. The default of 1 in the
// parameter table therefore means a gamma of 1.0.
const CHOICE_TABLE_ENTRY ntsc_gamma_choices[] = {
    {u"1.0", 1, nullptr, 0},
    {u"2.2", 0, nullptr, CHOICE_LAST},
};
// Coded like the NTSC list, with 2.8 in place of 2.2: a stored 0 means 2.8 here, so the same
// number reads differently in the two families.
const CHOICE_TABLE_ENTRY pal_gamma_choices[] = {
    {u"1.0", 1, nullptr, 0},
    {u"2.8", 0, nullptr, CHOICE_LAST},
};

// ---- defaults that depend on the current settings ----

void default_video_standard(KVAL& value, KPARAM*)
{
    // Serves both video_standard and standard_video_standard. When the first settings are made
    // there are no current ones, so they start as NTSC and LoadVideoStandard may then change
    // video_standard.
    k_set_int(g_current ? g_current->video_standard : vs_ntsc, value);
}

// A `hardware` command that names no source keeps the current one; without current settings it is
// 0, composite.
void default_input_source(KVAL& value, KPARAM*)
{
    k_set_int(g_current ? g_current->input_source : 0, value);
}

void default_field_dominance(KVAL& value, KPARAM*)
{
    k_set_int(g_current ? g_current->field_dominance : 0, value);
}

// Comb filtering never suits a PAL signal.
void default_comb_filter(KVAL& value, KPARAM*)
{
    // The standard looked at is that of the current settings. With PAL current the default is 0
    // even if the current comb filter is on; otherwise the current value is kept, or 1 when there
    // are no settings yet.
    if (g_current && g_current->IsPal())
        k_set_int(0, value);
    else
        k_set_int(g_current ? g_current->in_comb_filter : 1, value);
}

// A table row takes a plain function, so the validator is a template argument and each range gets
// its own function. A value that is no integer goes to validate_int as unset.
template <VALIDATOR V>
int in_range(KVAL& value, KPARAM*)
{
    return validate_int(V, k_int_or_unset(value));
}

// PAR_CONST_DEFAULT tells InitValues that the row's default_value can be copied into the field. A
// row without it gets 0 there instead.
constexpr uint32_t INTEGER = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
// The default of most gains. InitValues stores it in the field as it is, and cmd_hardware skips
// cells holding it, so such a gain stays marked as unset.
constexpr int32_t UNSET = unset_int;

// The validator is a template argument of in_range, so it must be a constant known when compiling.
#define HW_INT(NAME, HELP, V, DEFAULT) \
    {NAME, HELP, INTEGER, in_range<V>, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// Switches carry no validator and no choice list.
#define HW_SWITCH(NAME, HELP, DEFAULT) \
    {NAME, HELP, SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// DEFAULT is the code of a choice, not its row: 5 would mean "beta" in input_source_choices
// whatever its place there.
#define HW_CHOICE(NAME, HELP, CHOICES, DEFAULT) \
    {NAME, HELP, CHOICE, nullptr, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// The default comes from ROUTINE when the command runs, so PAR_CONST_DEFAULT is left out. If the
// routine's result without current settings is not 0, InitValues needs a line of its own for the
// field.
#define HW_CHOICE_BY(NAME, HELP, CHOICES, ROUTINE) \
    {NAME, HELP, PT_CHOICE, nullptr, CHOICES, ROUTINE, {}, 0, nullptr, nullptr}
} // namespace

// The codes do not follow the rows: mii is 6, beta 5 and d1 4. The per-source helpers index their
// arrays by code, so a new source needs an entry at its code in each of them and a wider range
// check.
const CHOICE_TABLE_ENTRY input_source_choices[] = {
    {u"composite", 0, nullptr, 0},
    {u"svideo", 1, nullptr, 0},
    {u"rgb", 2, nullptr, 0},
    {u"yuv", 3, nullptr, 0},
    {u"mii", 6, nullptr, 0},
    {u"beta", 5, nullptr, 0},
    {u"d1", 4, nullptr, CHOICE_LAST},
};

// clang-format off
const PARAMETER_TABLE_ENTRY hardware_params[] = {
    HW_INT(u"outputs", u"Number of video outputs", validator_non_negative, 1),
    HW_CHOICE_BY(u"video_standard", u"Video standard", video_standard_choices, default_video_standard),
    HW_CHOICE_BY(u"input_source", u"Input video source", input_source_choices, default_input_source),
    HW_CHOICE(u"input_source_2", u"Input video source of the second input", input_source_choices, 0),
    HW_CHOICE_BY(u"field_dominance", u"Field dominance", field_dominance_choices, default_field_dominance),
    HW_INT(u"custom_xres", u"Width of the custom video standard's raster", validator_non_negative, 0),
    HW_INT(u"custom_yres", u"Height of the custom video standard's raster", validator_non_negative, 0),
    HW_INT(u"custom_xaspect", u"Screen aspect of the custom video standard: width", validator_non_negative, 0),
    HW_INT(u"custom_yaspect", u"Screen aspect of the custom video standard: height", validator_non_negative, 0),
    HW_SWITCH(u"in_alpha", u"Input video includes key signal", 0),
    HW_SWITCH(u"in_shaped", u"Input video signal is shaped", 0),
    HW_INT(u"in_composite_key_gain", u"Key gain of the composite input", validator_gain_63, UNSET),
    HW_INT(u"in_svideo_key_gain", u"Key gain of the S-video input", validator_gain_63, UNSET),
    HW_INT(u"in_rgb_key_gain", u"Key gain of the RGB input", validator_gain_63, UNSET),
    HW_INT(u"in_yuv_key_gain", u"Key gain of the YUV input", validator_gain_63, UNSET),
    HW_INT(u"in_beta_key_gain", u"Key gain of the Betacam input", validator_gain_63, UNSET),
    HW_INT(u"in_mii_key_gain", u"Key gain of the MII input", validator_gain_63, UNSET),
    HW_INT(u"in_composite_key_delay", u"Key delay of the composite input", validator_byte, 0),
    HW_INT(u"in_svideo_key_delay", u"Key delay of the S-video input", validator_byte, 0),
    HW_INT(u"in_rgb_key_delay", u"Key delay of the RGB input", validator_byte, 0),
    HW_INT(u"in_yuv_key_delay", u"Key delay of the YUV input", validator_byte, 0),
    HW_INT(u"in_beta_key_delay", u"Key delay of the Betacam input", validator_byte, 0),
    HW_INT(u"in_mii_key_delay", u"Key delay of the MII input", validator_byte, 0),
    HW_SWITCH(u"in_sync_on_green", u"Sync on green", 1),
    HW_INT(u"in_red_gain", u"Red gain", validator_gain_63, UNSET),
    HW_INT(u"in_green_gain", u"Green gain", validator_gain_63, UNSET),
    HW_INT(u"in_blue_gain", u"Blue gain", validator_gain_63, UNSET),
    HW_INT(u"in_y_gain", u"Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_u_gain", u"U gain", validator_gain_63, UNSET),
    HW_INT(u"in_v_gain", u"V gain", validator_gain_63, UNSET),
    HW_INT(u"in_beta_y_gain", u"Betacam Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_beta_rmy_gain", u"Betacam R-Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_beta_bmy_gain", u"Betacam B-Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_mii_y_gain", u"MII Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_mii_rmy_gain", u"MII R-Y gain", validator_gain_63, UNSET),
    HW_INT(u"in_mii_bmy_gain", u"MII B-Y gain", validator_gain_63, UNSET),
    HW_CHOICE(u"in_signal_type", u"Input signal type", signal_type_choices, 1),
    HW_SWITCH(u"genlock", u"Genlock to color black", 0),
    HW_SWITCH(u"out_unshaped", u"Unshaped output", 0),
    HW_SWITCH(u"out_widefill", u"Wide fill output", 0),
    HW_INT(u"out_key_gain", u"Output key gain", validator_gain_63, UNSET),
    HW_INT(u"out_key_delay", u"Output key delay", validator_key_delay, 0),
    HW_INT(u"out_key_fine_delay", u"Output key fine delay", validator_key_fine_delay, 0),
    HW_INT(u"out_encoder_gain", u"Output encoder gain", validator_gain_63, UNSET),
    HW_INT(u"out_rgb_gain", u"Output RGB gain", validator_gain_63, UNSET),
    HW_SWITCH(u"out_vits", u"Output VITS", 0),
    HW_SWITCH(u"out_encoder_pedestal", u"Output encoder pedestal", 1),
    HW_INT(u"out_horiz_phase", u"Output horizontal phase (steps of 74.1 ns)", validator_horizontal_phase, 0),
    HW_INT(u"out_horiz_fine_phase", u"Output horizontal fine phase (steps of 2.31 ns)", validator_fine_phase, 0),
    HW_CHOICE(u"in_composite_aperture_bandpass_frequency", u"Composite aperture bandpass frequency (MHz)", bandpass_frequency_choices, 0),
    HW_CHOICE(u"in_svideo_aperture_bandpass_frequency", u"S-video aperture bandpass frequency (MHz)", bandpass_frequency_choices, 4),
    HW_CHOICE(u"in_composite_aperture_bandpass_factor", u"Composite aperture bandpass factor", bandpass_factor_choices, 1),
    HW_CHOICE(u"in_svideo_aperture_bandpass_factor", u"S-video aperture bandpass factor", bandpass_factor_choices, 0),
    HW_INT(u"in_luminance_delay_factor", u"Luminance delay factor", validator_luminance_delay, 1),
    HW_SWITCH(u"in_composite_pre_emphasis_filter", u"Composite pre-emphasis filter", 0),
    HW_CHOICE(u"in_chroma_gain_time_constant", u"Chroma gain time constant", time_constant_choices, 0),
    HW_INT(u"in_chrominance_gain", u"Chrominance gain", validator_chrominance_gain, 3),
    HW_INT(u"in_svideo_chrominance_gain", u"S-video chrominance gain", validator_gain_63, 25),
    HW_INT(u"in_color_killer_threshold", u"Color killer threshold", validator_colour_killer, -18),
    HW_CHOICE(u"in_color_control", u"Color control", color_control_choices, 1),
    HW_SWITCH(u"in_coring", u"Coring", 1),
    {u"in_comb_filter", u"Comb filter", PT_INT | PAR_SWITCH, nullptr, nullptr, default_comb_filter, {}, 0, nullptr, nullptr},
    HW_SWITCH(u"in_d1_dither", u"D1 dither", 1),
    HW_INT(u"in_decoder_y_gain", u"Decoder Y gain", validator_gain_1023, UNSET),
    HW_INT(u"in_decoder_v_gain", u"Decoder V gain", validator_gain_1023, UNSET),
    HW_INT(u"in_decoder_u_gain", u"Decoder U gain", validator_gain_2047, UNSET),
    HW_CHOICE(u"in_decoder_mode", u"Decoder mode", decoder_mode_choices, 0),
    HW_INT(u"in_pedestal", u"Input pedestal (NTSC only)", validator_byte, 0),
    HW_INT(u"ntsc_in_composite_horiz_position", u"NTSC composite input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_svideo_horiz_position", u"NTSC S-video input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_rgb_horiz_position", u"NTSC RGB input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_yuv_horiz_position", u"NTSC YUV input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_beta_horiz_position", u"NTSC Betacam input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_mii_horiz_position", u"NTSC MII input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_d1_horiz_position", u"NTSC D1 input horizontal position", validator_input_position, 0),
    HW_INT(u"ntsc_in_composite_vert_position", u"NTSC composite input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_svideo_vert_position", u"NTSC S-video input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_rgb_vert_position", u"NTSC RGB input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_yuv_vert_position", u"NTSC YUV input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_beta_vert_position", u"NTSC Betacam input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_mii_vert_position", u"NTSC MII input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_d1_vert_position", u"NTSC D1 input vertical position", validator_vertical_position, 0),
    HW_INT(u"ntsc_in_hue", u"NTSC input hue (degrees)", validator_hue, 0),
    HW_INT(u"ntsc_out_subcarrier_phase", u"NTSC output subcarrier phase (degrees)", validator_phase, 0),
    HW_CHOICE(u"ntsc_out_blanking_width", u"NTSC output blanking width", blanking_choices, 0),
    HW_CHOICE(u"ntsc_in_component_gamma", u"NTSC component input gamma", ntsc_gamma_choices, 1),
    HW_CHOICE(u"ntsc_in_composite_gamma", u"NTSC composite input gamma", ntsc_gamma_choices, 1),
    HW_CHOICE(u"ntsc_out_component_gamma", u"NTSC component output gamma", ntsc_gamma_choices, 1),
    HW_CHOICE(u"ntsc_out_composite_gamma", u"NTSC composite output gamma", ntsc_gamma_choices, 1),
    HW_INT(u"pal_in_composite_horiz_position", u"PAL composite input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_svideo_horiz_position", u"PAL S-video input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_rgb_horiz_position", u"PAL RGB input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_yuv_horiz_position", u"PAL YUV input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_beta_horiz_position", u"PAL Betacam input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_mii_horiz_position", u"PAL MII input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_d1_horiz_position", u"PAL D1 input horizontal position", validator_input_position, 0),
    HW_INT(u"pal_in_composite_vert_position", u"PAL composite input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_svideo_vert_position", u"PAL S-video input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_rgb_vert_position", u"PAL RGB input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_yuv_vert_position", u"PAL YUV input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_beta_vert_position", u"PAL Betacam input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_mii_vert_position", u"PAL MII input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_d1_vert_position", u"PAL D1 input vertical position", validator_vertical_position, 0),
    HW_INT(u"pal_in_switch_sensitivity", u"PAL input switch sensitivity", validator_byte, 127),
    HW_INT(u"pal_out_subcarrier_phase", u"PAL output subcarrier phase (degrees)", validator_phase, 0),
    HW_CHOICE(u"pal_out_blanking_width", u"PAL output blanking width", blanking_choices, 0),
    HW_CHOICE(u"pal_in_component_gamma", u"PAL component input gamma", pal_gamma_choices, 1),
    HW_CHOICE(u"pal_in_composite_gamma", u"PAL composite input gamma", pal_gamma_choices, 1),
    HW_CHOICE(u"pal_out_component_gamma", u"PAL component output gamma", pal_gamma_choices, 1),
    HW_CHOICE(u"pal_out_composite_gamma", u"PAL composite output gamma", pal_gamma_choices, 1),
    HW_SWITCH(u"out2_genlock", u"Second output: genlock to color black", 0),
    HW_SWITCH(u"out2_unshaped", u"Second output: unshaped", 0),
    HW_SWITCH(u"out2_widefill", u"Second output: wide fill", 0),
    HW_INT(u"out2_key_gain", u"Second output: key gain", validator_gain_63, UNSET),
    HW_INT(u"out2_key_delay", u"Second output: key delay", validator_key_delay, 0),
    HW_INT(u"out2_key_fine_delay", u"Second output: key fine delay", validator_key_fine_delay, 0),
    HW_INT(u"out2_encoder_gain", u"Second output: encoder gain", validator_gain_63, UNSET),
    HW_INT(u"out2_rgb_gain", u"Second output: RGB gain", validator_gain_63, UNSET),
    HW_SWITCH(u"out2_vits", u"Second output: VITS", 0),
    HW_SWITCH(u"out2_encoder_pedestal", u"Second output: encoder pedestal", 1),
    HW_INT(u"out2_horiz_phase", u"Second output: horizontal phase (steps of 74.1 ns)", validator_horizontal_phase, 0),
    HW_INT(u"out2_horiz_fine_phase", u"Second output: horizontal fine phase (steps of 2.31 ns)", validator_fine_phase, 0),
    HW_INT(u"ntsc_out2_subcarrier_phase", u"Second output: NTSC subcarrier phase (degrees)", validator_phase, 0),
    HW_CHOICE(u"ntsc_out2_blanking_width", u"Second output: NTSC blanking width", blanking_choices, 0),
    HW_CHOICE(u"ntsc_out2_component_gamma", u"Second output: NTSC component gamma", ntsc_gamma_choices, 1),
    HW_CHOICE(u"ntsc_out2_composite_gamma", u"Second output: NTSC composite gamma", ntsc_gamma_choices, 1),
    HW_INT(u"pal_out2_subcarrier_phase", u"Second output: PAL subcarrier phase (degrees)", validator_phase, 0),
    HW_CHOICE(u"pal_out2_blanking_width", u"Second output: PAL blanking width", blanking_choices, 0),
    HW_CHOICE(u"pal_out2_component_gamma", u"Second output: PAL component gamma", pal_gamma_choices, 1),
    HW_CHOICE(u"pal_out2_composite_gamma", u"Second output: PAL composite gamma", pal_gamma_choices, 1),
    {u"standard_video_standard", u"Video standard when using standard video", PT_CHOICE | PAR_LAST, nullptr,
     video_standard_choices, default_video_standard, {}, 0, nullptr, nullptr},
};
// clang-format on

namespace
{
// The fields of the command's parameters, in parameter order.
using FIELD = int32_t HARDWARE::*;
// clang-format off
constexpr std::array<FIELD, HARDWARE::value_count> param_fields = {
    &HARDWARE::outputs, &HARDWARE::video_standard, &HARDWARE::input_source, &HARDWARE::input_source_2,
    &HARDWARE::field_dominance, &HARDWARE::custom_xres, &HARDWARE::custom_yres, &HARDWARE::custom_xaspect,
    &HARDWARE::custom_yaspect, &HARDWARE::in_alpha, &HARDWARE::in_shaped,
    &HARDWARE::in_composite_key_gain, &HARDWARE::in_svideo_key_gain, &HARDWARE::in_rgb_key_gain,
    &HARDWARE::in_yuv_key_gain, &HARDWARE::in_beta_key_gain, &HARDWARE::in_mii_key_gain,
    &HARDWARE::in_composite_key_delay, &HARDWARE::in_svideo_key_delay, &HARDWARE::in_rgb_key_delay,
    &HARDWARE::in_yuv_key_delay, &HARDWARE::in_beta_key_delay, &HARDWARE::in_mii_key_delay,
    &HARDWARE::in_sync_on_green,
    &HARDWARE::in_red_gain, &HARDWARE::in_green_gain, &HARDWARE::in_blue_gain, &HARDWARE::in_y_gain,
    &HARDWARE::in_u_gain, &HARDWARE::in_v_gain, &HARDWARE::in_beta_y_gain, &HARDWARE::in_beta_rmy_gain,
    &HARDWARE::in_beta_bmy_gain, &HARDWARE::in_mii_y_gain, &HARDWARE::in_mii_rmy_gain, &HARDWARE::in_mii_bmy_gain,
    &HARDWARE::in_signal_type, &HARDWARE::genlock, &HARDWARE::out_unshaped, &HARDWARE::out_widefill,
    &HARDWARE::out_key_gain, &HARDWARE::out_key_delay, &HARDWARE::out_key_fine_delay,
    &HARDWARE::out_encoder_gain, &HARDWARE::out_rgb_gain, &HARDWARE::out_vits, &HARDWARE::out_encoder_pedestal,
    &HARDWARE::out_horiz_phase, &HARDWARE::out_horiz_fine_phase,
    &HARDWARE::in_composite_aperture_bandpass_frequency, &HARDWARE::in_svideo_aperture_bandpass_frequency,
    &HARDWARE::in_composite_aperture_bandpass_factor, &HARDWARE::in_svideo_aperture_bandpass_factor,
    &HARDWARE::in_luminance_delay_factor, &HARDWARE::in_composite_pre_emphasis_filter,
    &HARDWARE::in_chroma_gain_time_constant, &HARDWARE::in_chrominance_gain, &HARDWARE::in_svideo_chrominance_gain,
    &HARDWARE::in_color_killer_threshold, &HARDWARE::in_color_control, &HARDWARE::in_coring,
    &HARDWARE::in_comb_filter, &HARDWARE::in_d1_dither, &HARDWARE::in_decoder_y_gain, &HARDWARE::in_decoder_v_gain,
    &HARDWARE::in_decoder_u_gain, &HARDWARE::in_decoder_mode, &HARDWARE::in_pedestal,
    &HARDWARE::ntsc_in_composite_horiz_position, &HARDWARE::ntsc_in_svideo_horiz_position,
    &HARDWARE::ntsc_in_rgb_horiz_position, &HARDWARE::ntsc_in_yuv_horiz_position,
    &HARDWARE::ntsc_in_beta_horiz_position, &HARDWARE::ntsc_in_mii_horiz_position,
    &HARDWARE::ntsc_in_d1_horiz_position,
    &HARDWARE::ntsc_in_composite_vert_position, &HARDWARE::ntsc_in_svideo_vert_position,
    &HARDWARE::ntsc_in_rgb_vert_position, &HARDWARE::ntsc_in_yuv_vert_position,
    &HARDWARE::ntsc_in_beta_vert_position, &HARDWARE::ntsc_in_mii_vert_position,
    &HARDWARE::ntsc_in_d1_vert_position,
    &HARDWARE::ntsc_in_hue, &HARDWARE::ntsc_out_subcarrier_phase, &HARDWARE::ntsc_out_blanking_width,
    &HARDWARE::ntsc_in_component_gamma, &HARDWARE::ntsc_in_composite_gamma, &HARDWARE::ntsc_out_component_gamma,
    &HARDWARE::ntsc_out_composite_gamma,
    &HARDWARE::pal_in_composite_horiz_position, &HARDWARE::pal_in_svideo_horiz_position,
    &HARDWARE::pal_in_rgb_horiz_position, &HARDWARE::pal_in_yuv_horiz_position,
    &HARDWARE::pal_in_beta_horiz_position, &HARDWARE::pal_in_mii_horiz_position,
    &HARDWARE::pal_in_d1_horiz_position,
    &HARDWARE::pal_in_composite_vert_position, &HARDWARE::pal_in_svideo_vert_position,
    &HARDWARE::pal_in_rgb_vert_position, &HARDWARE::pal_in_yuv_vert_position,
    &HARDWARE::pal_in_beta_vert_position, &HARDWARE::pal_in_mii_vert_position,
    &HARDWARE::pal_in_d1_vert_position,
    &HARDWARE::pal_in_switch_sensitivity, &HARDWARE::pal_out_subcarrier_phase, &HARDWARE::pal_out_blanking_width,
    &HARDWARE::pal_in_component_gamma, &HARDWARE::pal_in_composite_gamma, &HARDWARE::pal_out_component_gamma,
    &HARDWARE::pal_out_composite_gamma,
    &HARDWARE::out2_genlock, &HARDWARE::out2_unshaped, &HARDWARE::out2_widefill, &HARDWARE::out2_key_gain,
    &HARDWARE::out2_key_delay, &HARDWARE::out2_key_fine_delay, &HARDWARE::out2_encoder_gain,
    &HARDWARE::out2_rgb_gain, &HARDWARE::out2_vits, &HARDWARE::out2_encoder_pedestal, &HARDWARE::out2_horiz_phase,
    &HARDWARE::out2_horiz_fine_phase,
    &HARDWARE::ntsc_out2_subcarrier_phase, &HARDWARE::ntsc_out2_blanking_width,
    &HARDWARE::ntsc_out2_component_gamma, &HARDWARE::ntsc_out2_composite_gamma,
    &HARDWARE::pal_out2_subcarrier_phase, &HARDWARE::pal_out2_blanking_width,
    &HARDWARE::pal_out2_component_gamma, &HARDWARE::pal_out2_composite_gamma,
    &HARDWARE::standard_video_standard,
};
// clang-format on

// The chrominance gain of 44 that older boards were set to stands for 3.
constexpr int32_t old_chrominance_gain = 44;

// "@hardware" reads its slot; the slot always holds the current settings.
void set_current(HARDWARE* settings)
{
    // Set before the system variable is looked up, so the settings become current even when the
    // variable has no row yet.
    g_current = settings;
    SYSVAR_ROW* row = sysvar_lookup(u"hardware", 0);
    if (!row)
        return;
    // The slot is a pointer of its own beside g_current and has to be written at every change. A
    // null `settings` empties it, as release_hardware needs.
    if (auto* slot = static_cast<KOBJ**>(sysvar_element_address(row)))
        KOBJ::SetPtr(*slot, settings);
}

void hardware_create(KVAL& result, SYSVAR_ROW*)
{
    // Reading "@hardware" may be what first makes the settings. While they are being made,
    // get_hardware returns null and so does this.
    k_set_object(get_hardware(), result);
}

// Only hardware settings, and only those whose standard gives a raster.
int set_hardware_variable(const KVAL& value, SYSVAR_ROW*)
{
    // The cast yields null both for a value that is no object and for an object of another class,
    // so one message serves both.
    auto* settings = dynamic_cast<HARDWARE*>(k_object_or_null(value));
    if (!settings)
        return set_sysvar_error_text("%s required", QStringLiteral("HARDWARE"));
    // Refused before anything is installed. A custom standard with custom_xres 1920 and
    // custom_yres 0 has height 0 and ends here, with the old settings still in force.
    if (settings->GetWidth() <= 0 || settings->GetHeight() <= 0)
        return set_sysvar_error_text("the custom video standard needs custom_xres and custom_yres");
    HARDWARE::Install(settings);
    return 1;
}

void register_mover()
{
    // The static makes the registration happen once, however many of cmd_hardware, get_hardware
    // and install_hardware_hooks call this and in whatever order.
    static const bool registered = (register_assignable_class<HARDWARE>(), true);
    (void)registered;
}

// The profile file of the original boards ("a file name without a path"): kept in the
// folder of the machine settings.
QString output_mode_file()
{
    // Only the folder is taken from the settings path: a settings file in /data/machine gives
    // /data/machine/dvr.ini.
    return QFileInfo(SETTINGS_STORE::FilePath(machine_root)).absolutePath() + QStringLiteral("/dvr.ini");
}

// Module names for the two outputs. A null `first` means there is nothing to write, a null
// `second` that only the first output has a mode.
struct OUTPUT_MODES {
    const char16_t* first;
    const char16_t* second;
};

// A standard without a case here, the custom one among them, yields two nulls, and
// WriteOutputModes then leaves the file untouched.
OUTPUT_MODES output_modes_of(int standard)
{
    switch (standard) {
    case vs_vga: return {u"CENCMP.MOD", nullptr};
    case vs_ntsc:
    case vs_ntsc_16x9: return {u"KVENCRGB.MOD", u"KVENCRGB.MOD"};
    case vs_pal:
    case vs_pal_16x9: return {u"KVEPCRGB.MOD", u"KVEPCRGB.MOD"};
    case vs_palvga: return {u"CEPCMP.MOD", nullptr};
    default: return {nullptr, nullptr};
    }
}

void write_settings_standard(int32_t standard)
{
    // Without a settings object nothing is stored. The two custom sizes go back to 640 by 480
    // whatever the standard is; the raster of a custom standard comes from custom_xres and
    // custom_yres of HARDWARE.
    if (SETTINGS* settings = GetSettings()) {
        settings->video_standard = standard;
        settings->custom_hz_res = 640;
        settings->custom_vt_res = 480;
    }
}

// Ties the command word to cmd_hardware and its parameter table. The command gives back an object,
// which glue_hardware leaves in the first cell.
COMMAND_TABLE_ENTRY hardware_rows[] = {
    {u"hardware", u"Change current hardware settings", glue_hardware, k_implementation(cmd_hardware),
     hardware_params, uint16_t(CMD_VALUE | PT_OBJECT), 0, 0, 0, 0, nullptr},
    {},
};
} // namespace

// ---- the object ----

IMPLEMENT_KCLASS(HARDWARE, KOBJ, 1, "hard")

HARDWARE::HARDWARE() : KOBJ(&kclass_HARDWARE)
{
    // Gives every parameter field a value, so cmd_hardware only has to store what the caller
    // passed.
    InitValues();
}

// The base is built anew instead of copied, so only the parameter values pass to the copy.
HARDWARE::HARDWARE(const HARDWARE& other) : KOBJ(&kclass_HARDWARE)
{
    CopyValues(other);
}

// Base state stays that of the target. Assigning an object to itself is harmless, since each field
// is just written with its own value.
HARDWARE& HARDWARE::operator=(const HARDWARE& other)
{
    CopyValues(other);
    return *this;
}

HARDWARE::~HARDWARE() = default;

void HARDWARE::InitValues()
{
    // The constant defaults of the command's rows; the others as the command makes them
    // without current settings.
    for (int i = 0; i < value_count; ++i) {
        // Row i of hardware_params and entry i of param_fields must stand for the same parameter.
        // Inserting a row in one list alone shifts every later value into the wrong field.
        const PARAMETER_TABLE_ENTRY& row = hardware_params[i];
        // For example outputs becomes 1 and in_color_killer_threshold -18, while input_source,
        // whose default is a routine, becomes 0.
        ParamValue(i) = (row.type_flags & PAR_CONST_DEFAULT) ? row.default_value.value : 0;
    }
    // The routine-made defaults that are set by name. input_source and field_dominance need no
    // line, because their routines also give 0 when there are no current settings.
    video_standard = vs_ntsc;
    standard_video_standard = vs_ntsc;
    in_comb_filter = 1;
}

void HARDWARE::CopyValues(const HARDWARE& other)
{
    // Goes by the field list, so a new parameter is copied as soon as it is listed there. A member
    // left out of the list would silently keep its old value.
    for (FIELD field : param_fields)
        this->*field = other.*field;
}

// The index is not checked and must be from 0 to value_count - 1: 0 is outputs, 1 is
// video_standard. param_fields must list exactly value_count fields; too few still compile but
// leave null member pointers at the end.
int32_t& HARDWARE::ParamValue(int index)
{
    return this->*param_fields[size_t(index)];
}

int32_t HARDWARE::ParamValue(int index) const
{
    return this->*param_fields[size_t(index)];
}

// Writes the settings as a call of cmd_hardware with every value in parameter order; running it
// makes equal settings. Choices go as their codes, and an unset gain goes as unset_int, which the
// command skips, leaving the same unset value. A chrominance gain of 44 would come back as 3.
KNODE* HARDWARE::GetAction() const
{
    K_ARGS args;
    args.reserve(value_count);
    for (int i = 0; i < value_count; ++i)
        args.emplace_back(ParamValue(i));
    return make_routine_action(cmd_hardware, args);
}

bool HARDWARE::IsEquivalent(const KOBJ* other) const
{
    // The base comparison has to come first, because the static cast below needs `other` to be a
    // HARDWARE.
    if (!KOBJ::IsEquivalent(other))
        return false;
    const auto* settings = static_cast<const HARDWARE*>(other);
    // Compares every listed parameter, so a difference in a value that the present standard or
    // source does not use also counts.
    for (FIELD field : param_fields)
        if (this->*field != settings->*field)
            return false;
    return true;
}

void HARDWARE::EditDone(KOBJ* edited)
{
    // `edited` carries the new values while this object still holds the old ones. Only an edit of
    // the current settings reaches the system; other HARDWARE objects are left to themselves.
    auto* settings = dynamic_cast<HARDWARE*>(edited);
    if (!settings || this != g_current.get())
        return;
    // Tested before the raster, the standard or the applied copy is touched.
    if (settings->GetWidth() <= 0 || settings->GetHeight() <= 0)
        k_error("the custom video standard needs custom_xres and custom_yres");
    // The edit replaces this object's values afterwards; it stays the current settings.
    if (!g_applied)
        g_applied = static_cast<HARDWARE*>(Clone());
    // `this` still has the old standard here, which is what ApplyVideoStandard needs as the
    // previous settings to see a change from 16:9 to 4:3.
    if (settings->StandardDiffers(*this))
        ApplyVideoStandard(settings, this, false);
    // Takes the edited values, since this object does not have them yet. It is needed even when
    // the standard is the same: a custom aspect may have changed, which StandardDiffers does not
    // count.
    ApplyRaster(settings);
    // A pending standard of 0 means none. If the standard was changed just above, the pending one
    // has been cleared and the edited standard is stored; otherwise a standard waiting for the
    // next start is kept.
    const int pending = get_channel_controller() ? get_channel_controller()->PendingVideoStandard() : 0;
    write_settings_standard(pending ? pending : settings->video_standard);
    // Comes last and compares with g_applied, which was cloned from the old values above if there
    // was no applied copy yet.
    ApplyToOutputs(settings);
}

// ---- the standard ----

int32_t HARDWARE::GetWidth() const
{
    // A custom standard takes its size from the settings and may give 0; set_hardware_variable and
    // EditDone check for that before the settings are used.
    return video_standard == vs_custom ? custom_xres : VIDEO_RASTER(video_standard).Width();
}

// Follows the same rule as GetWidth. ApplyVideoStandard also uses it as the world height.
int32_t HARDWARE::GetHeight() const
{
    return video_standard == vs_custom ? custom_yres : VIDEO_RASTER(video_standard).Height();
}

double HARDWARE::GetAspect() const
{
    // Custom aspect fields are ignored for all other standards, even when they are filled in.
    if (video_standard != vs_custom)
        return VIDEO_RASTER(video_standard).aspect;
    // Both numbers must be above 0, which also keeps the division from meeting a zero. 16 and 9
    // give 1.78; with only one of them given, the raster decides: 1440 by 1080 gives 1.33.
    if (custom_xaspect > 0 && custom_yaspect > 0)
        return double(custom_xaspect) / double(custom_yaspect);
    // No aspect given: square pixels.
    if (custom_xres > 0 && custom_yres > 0)
        return double(custom_xres) / double(custom_yres);
    // Reached when neither the aspect nor the raster is complete.
    return aspect_4x3;
}

bool HARDWARE::IsNtscFamily() const
{
    // Goes by family, so the answer does not depend on one particular standard code.
    return video_standard_family(video_standard) == family_ntsc;
}

bool HARDWARE::IsPal() const
{
    // Besides the comb filter default, this decides which of the two sets of position fields a
    // source uses.
    return video_standard_family(video_standard) == family_pal;
}

bool HARDWARE::IsHiDef() const
{
    // ApplyVideoStandard passes this on to choose the process priorities.
    return video_standard_family(video_standard) == family_hd;
}

bool HARDWARE::IsWidescreen() const
{
    // An exact comparison: a custom raster of 1366 by 768 without an aspect gives 1.7786 and is
    // not taken as widescreen.
    return GetAspect() == aspect_16x9;
}

bool HARDWARE::IsCompositeOrSvideoInput() const
{
    // 0 is composite and 1 is S-video in input_source_choices.
    return input_source == 0 || input_source == 1;
}

bool HARDWARE::StandardDiffers(const HARDWARE& other) const
{
    // Different standard codes are enough; the sizes matter only when both sides are custom.
    if (video_standard != other.video_standard)
        return true;
    // Custom 1920 by 1080 differs from custom 1280 by 720. A change of the custom aspect alone
    // does not count, nor do custom sizes stored beside a standard that is not custom.
    return video_standard == vs_custom && (custom_xres != other.custom_xres || custom_yres != other.custom_yres);
}

// ---- per-source values ----

namespace
{
// The key entries of a source, in the order composite, svideo, rgb, yuv, d1, beta, mii
// (the source codes 0 to 6); d1 keys through the composite entry.
int32_t* key_gain_of(HARDWARE& h)
{
    // Indexed by source code, so the fifth entry is d1 and repeats the composite field. The
    // pointer returned leads into h itself and is good only as long as h is.
    int32_t* const gains[] = {&h.in_composite_key_gain, &h.in_svideo_key_gain, &h.in_rgb_key_gain,
                              &h.in_yuv_key_gain,       &h.in_composite_key_gain, &h.in_beta_key_gain,
                              &h.in_mii_key_gain};
    // A code outside 0 to 6 falls back to composite instead of reading past the array. Code 5
    // gives in_beta_key_gain.
    return h.input_source >= 0 && h.input_source < 7 ? gains[h.input_source] : &h.in_composite_key_gain;
}

int32_t* key_delay_of(HARDWARE& h)
{
    // Must keep the same order as the gains above, d1 again sharing the composite entry.
    int32_t* const delays[] = {&h.in_composite_key_delay, &h.in_svideo_key_delay, &h.in_rgb_key_delay,
                               &h.in_yuv_key_delay,       &h.in_composite_key_delay, &h.in_beta_key_delay,
                               &h.in_mii_key_delay};
    return h.input_source >= 0 && h.input_source < 7 ? delays[h.input_source] : &h.in_composite_key_delay;
}

int32_t* horiz_position_of(HARDWARE& h)
{
    // Everything outside the PAL family, high definition included, uses the ntsc_ fields.
    const bool pal = h.IsPal();
    // Here d1 has fields of its own, unlike the key values. PAL with source 2 gives
    // pal_in_rgb_horiz_position.
    int32_t* const positions[] = {
        pal ? &h.pal_in_composite_horiz_position : &h.ntsc_in_composite_horiz_position,
        pal ? &h.pal_in_svideo_horiz_position : &h.ntsc_in_svideo_horiz_position,
        pal ? &h.pal_in_rgb_horiz_position : &h.ntsc_in_rgb_horiz_position,
        pal ? &h.pal_in_yuv_horiz_position : &h.ntsc_in_yuv_horiz_position,
        pal ? &h.pal_in_d1_horiz_position : &h.ntsc_in_d1_horiz_position,
        pal ? &h.pal_in_beta_horiz_position : &h.ntsc_in_beta_horiz_position,
        pal ? &h.pal_in_mii_horiz_position : &h.ntsc_in_mii_horiz_position,
    };
    // An unknown source code uses the composite position of the family chosen above.
    return h.input_source >= 0 && h.input_source < 7 ? positions[h.input_source] : positions[0];
}

int32_t* vert_position_of(HARDWARE& h)
{
    // The same choice of family as for the horizontal position, so both positions always come from
    // one set.
    const bool pal = h.IsPal();
    // Entries stand in source code order, with d1 at 4 before beta at 5 and mii at 6.
    int32_t* const positions[] = {
        pal ? &h.pal_in_composite_vert_position : &h.ntsc_in_composite_vert_position,
        pal ? &h.pal_in_svideo_vert_position : &h.ntsc_in_svideo_vert_position,
        pal ? &h.pal_in_rgb_vert_position : &h.ntsc_in_rgb_vert_position,
        pal ? &h.pal_in_yuv_vert_position : &h.ntsc_in_yuv_vert_position,
        pal ? &h.pal_in_d1_vert_position : &h.ntsc_in_d1_vert_position,
        pal ? &h.pal_in_beta_vert_position : &h.ntsc_in_beta_vert_position,
        pal ? &h.pal_in_mii_vert_position : &h.ntsc_in_mii_vert_position,
    };
    return h.input_source >= 0 && h.input_source < 7 ? positions[h.input_source] : positions[0];
}
} // namespace

// The helpers take a changeable object so that one function serves getter and setter. The cast is
// sound because the getters only read through the pointer.
int32_t HARDWARE::GetKeyGain() const { return *key_gain_of(const_cast<HARDWARE&>(*this)); }
// Setting the gain while d1 is the source changes the composite gain too, since both use one
// field.
void HARDWARE::SetKeyGain(int32_t value) { *key_gain_of(*this) = value; }
int32_t HARDWARE::GetKeyDelay() const { return *key_delay_of(const_cast<HARDWARE&>(*this)); }
void HARDWARE::SetKeyDelay(int32_t value) { *key_delay_of(*this) = value; }
// The field read depends on input_source and video_standard at the time of the call; after either
// changes, the same call may answer with another field.
int32_t HARDWARE::GetHorizPosition() const { return *horiz_position_of(const_cast<HARDWARE&>(*this)); }
// Set the source and standard first: a value written before they change stays with the old source
// and family.
void HARDWARE::SetHorizPosition(int32_t value) { *horiz_position_of(*this) = value; }
int32_t HARDWARE::GetVertPosition() const { return *vert_position_of(const_cast<HARDWARE&>(*this)); }
void HARDWARE::SetVertPosition(int32_t value) { *vert_position_of(*this) = value; }

// ---- the command ----

HARDWARE* cmd_hardware(const KVAL* cells)
{
    // Done before the object is made, so the class is registered by the time any HARDWARE comes
    // out of this command.
    register_mover();
    // Starts with the defaults of InitValues; a cell skipped below leaves that default. The caller
    // gets a bare pointer and has to hold it, as glue_hardware does.
    auto* settings = new HARDWARE;
    // `cells` must have value_count entries in the order of hardware_params.
    for (int i = 0; i < HARDWARE::value_count; ++i) {
        const KVAL& cell = cells[i];
        int32_t value = 0;
        if (cell.type == KT::UNDEF)
            continue;
        // A choice may come as its keyword or as its code: "svideo" for input_source gives 1
        // through the list, and the number 1 is taken as it is. Text for a parameter without a
        // choice list goes through the integer reading.
        if (cell.type == KT::STRING && hardware_params[i].choices)
            value = choice_value(hardware_params[i].choices, k_text(cell));
        else
            value = k_int_or_unset(cell);
        // An unset gain leaves its field.
        if (value == unset_int)
            continue;
        // Stored as given; no range is tested in this loop.
        settings->ParamValue(i) = value;
    }
    // Done after the loop, so the old gain is converted whether it came from a script or from a
    // stored action.
    if (settings->in_chrominance_gain == old_chrominance_gain)
        settings->in_chrominance_gain = 3;
    return settings;
}

void glue_hardware(KVAL* cells, int)
{
    // The holder keeps the new object alive until the cell has it. cells[0] is also the first
    // argument, so it may be overwritten only after cmd_hardware has read all the cells.
    KPTR<HARDWARE> made(cmd_hardware(cells));
    k_set_object(made.get(), cells[0]);
}

// ---- the current settings ----

HARDWARE* get_hardware()
{
    // Both cases return g_current: the existing settings, or null when the call comes from inside
    // the creation below. Callers that can run at that time must allow for null.
    if (g_current || g_creating)
        return g_current.get();
    g_creating = true;
    try {
        register_mover();
        // Run as command text, so that the interpreter fills in the parameters' defaults,
        // including those made by routines.
        KVAL* result = execute_command_text(QStringLiteral("hardware"));
        // The object is held before the result is freed below, or freeing the result could take
        // the object with it.
        KPTR<HARDWARE> made(result ? dynamic_cast<HARDWARE*>(k_object_or_null(*result)) : nullptr);
        if (result)
            k_free(*result);
        if (!made)
            throw_program_error(QStringLiteral("hardware: the command made no HARDWARE"));
        // The stored standard is loaded before the settings become current, so that the raster set
        // below already fits it.
        made->LoadVideoStandard();
        // Set directly, without Install, which would itself ask get_hardware for the current
        // settings.
        set_current(made.get());
        HARDWARE::ApplyRaster(made.get());
    } catch (...) {
        // Without this reset one failure would make every later call return null instead of trying
        // again.
        g_creating = false;
        throw;
    }
    g_creating = false;
    return g_current.get();
}

HARDWARE* peek_hardware()
{
    // Does not run the command, unlike get_hardware, so it may return null and has no side
    // effects.
    return g_current.get();
}

HARDWARE* hardware_defaults()
{
    // May be null when there are neither working nor current settings; the defaults then stay as
    // the command made them.
    const HARDWARE* model = g_working ? g_working.get() : g_current.get();
    KVAL* result = execute_command_text(QStringLiteral("hardware"));
    KPTR<HARDWARE> made(result ? dynamic_cast<HARDWARE*>(k_object_or_null(*result)) : nullptr);
    if (result)
        k_free(*result);
    if (!made)
        return nullptr;
    // The command's default routines only know the current settings, so a working copy's choices
    // have to be copied here. The second source has a constant default of 0 and needs the copy in
    // either case.
    if (model) {
        made->video_standard = model->video_standard;
        made->input_source = model->input_source;
        made->input_source_2 = model->input_source_2;
    }
    // The number of outputs is a matter of the machine and is set by InitOutputs, not taken from
    // the defaults.
    made->outputs = 0;
    // Puts the object on the temporary list before the local holder lets go of it. The caller gets
    // a borrowed pointer and must hold the object itself to keep it.
    made->AddToTempList();
    return made.get();
}

HARDWARE* hardware_working_copy()
{
    return g_working.get();
}

void set_hardware_working_copy(HARDWARE* settings)
{
    // The holder keeps the object; null ends the working copy.
    g_working = settings;
}

HARDWARE* hardware_applied_copy()
{
    // Null until settings have first been installed, edited or applied, and after
    // release_hardware.
    return g_applied.get();
}

void release_hardware()
{
    // Clears both g_current and the system variable's slot. A later get_hardware makes the
    // settings anew.
    set_current(nullptr);
    g_working = nullptr;
    g_applied = nullptr;
    g_creating = false;
}

// ---- making settings current ----

void HARDWARE::ApplyRaster(const HARDWARE* settings)
{
    if (!settings)
        return;
    // Built from size and aspect instead of from the standard's code, so custom standards go the
    // same way as the others: custom 1440 by 1080 without an aspect gives a raster with aspect
    // 1.33.
    set_current_raster(VIDEO_RASTER(settings->GetWidth(), settings->GetHeight(), settings->GetAspect()),
                       settings->video_standard);
}

void HARDWARE::MakeCurrent(HARDWARE* settings)
{
    if (!settings)
        return;
    // Keeps the object alive while the current pointer and the slot are changed, as a caller may
    // pass one that nothing else holds.
    KPTR<HARDWARE> hold(settings);
    ApplyRaster(settings);
    set_current(settings);
    // A standard chosen for the next start stays the one the settings store.
    const int pending = get_channel_controller() ? get_channel_controller()->PendingVideoStandard() : 0;
    // Here too 0 means that no standard is pending, and the settings' own is stored.
    write_settings_standard(pending ? pending : settings->video_standard);
}

void HARDWARE::Install(HARDWARE* settings)
{
    if (!settings)
        return;
    KPTR<HARDWARE> hold(settings);
    // Makes the settings first if there are none. Held locally because MakeCurrent replaces
    // g_current while the old settings may still be needed; it can be null when called during
    // their creation.
    KPTR<HARDWARE> current(get_hardware());
    // The first install records what was in force before, so that ApplyToOutputs has something to
    // compare with.
    if (!g_applied && current)
        g_applied = static_cast<HARDWARE*>(current->Clone());
    // Runs before MakeCurrent, while the old settings are still current. From NTSC to PAL the
    // order is: change the system's standard, replace the current settings, then write the output
    // modes.
    if (current && settings->StandardDiffers(*current))
        ApplyVideoStandard(settings, current.get(), false);
    MakeCurrent(settings);
    // Does nothing when the settings equal the applied copy.
    ApplyToOutputs(settings);
}

void HARDWARE::ApplyVideoStandard(HARDWARE* settings, HARDWARE* previous, bool keep_resolution)
{
    if (!settings)
        return;
    KPTR<HARDWARE> hold(settings);
    // The plugin document is let go before the raster changes under it.
    if (g_hooks.release_plugin_document)
        g_hooks.release_plugin_document();

    // The outputs go offline while everything changes size.
    CHANNEL_CONTROLLER* controller = get_channel_controller();
    // Remembered so that the outputs return to the same use at the end. If they were offline
    // already, they are neither taken down nor opened.
    const int usage = get_channel_usage();
    if (usage != usage_offline && controller)
        controller->SetUsage(usage_offline);

    // With keep_resolution the world height and the preferred resolution stay as they are; the
    // raster and world aspect change all the same.
    const int32_t height = settings->GetHeight();
    if (!keep_resolution) {
        set_world_height(height);
        if (PREFERENCE* preferences = GetPreferences())
            preferences->resolution = height;
    }
    ApplyRaster(settings);
    // Read back from the current raster, so this must follow ApplyRaster or it would use the old
    // aspect.
    set_world_aspect(current_raster().aspect);

    // A standard applied now supersedes one chosen for the next start.
    if (controller)
        controller->ClearPendingVideoStandard();
    // Can store the new standard directly, because the pending one has just been cleared.
    write_settings_standard(settings->video_standard);
    if (PREFERENCE* preferences = GetPreferences())
        preferences->ClampSafeTitleArea();
    // Follows the changes of world and raster, and comes before the graphics are marked for
    // drawing.
    rescale_all(1.0);

    // Every graphic takes the new raster and is drawn afresh.
    const bool narrowed = settings->GetAspect() == aspect_4x3 && previous && previous->GetAspect() == aspect_16x9;
    // Goes over the graphics documents of all channels.
    DOC_ITERATOR graphics(kind_graphic, 0, channel_any, false);
    graphics.Start();
    while (DIVUD_DOC* document = graphics.Next()) {
        // Each document gets its raster before its change level is raised, so the new drawing is
        // made at the new size.
        document->SetRaster(current_raster(), 0);
        document->SetChangeLevel(3);
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(document))
            title->VideoStandardChanged(narrowed);
    }

    // Opens the platform before the controller returns to its earlier use. Without a controller
    // only the platform is opened.
    if (usage != usage_offline) {
        if (TV_PLATFORM* platform = get_platform())
            platform->Open();
        if (controller)
            controller->SetUsage(usage);
    }
    // Last, after the outputs are back, and done for every standard so that leaving high
    // definition does not keep its priorities.
    apply_standard_priorities(settings->IsHiDef());
}

void HARDWARE::ApplyToOutputs(HARDWARE* settings)
{
    if (!settings)
        return;
    KPTR<HARDWARE> hold(settings);
    // Equal to what was last applied: no wait cursor, no file written and no layouts reset.
    if (g_applied && settings->IsEquivalent(g_applied.get()))
        return;
    // Without an applied copy the current settings stand in for it, cloned so that nothing can
    // alter them during the comparison.
    KPTR<HARDWARE> previous(g_applied ? g_applied.get()
                                      : (g_current ? static_cast<HARDWARE*>(g_current->Clone()) : nullptr));
    WAIT_CURSOR wait;
    // Same standard and size: only the record is renewed. A change of out_key_delay alone ends
    // here, while a change from NTSC to PAL goes on to the mode file and the layouts.
    if (previous && !settings->StandardDiffers(*previous)) {
        g_applied = static_cast<HARDWARE*>(settings->Clone());
        return;
    }
    WriteOutputModes(settings);
    // A clone again, so that later edits of `settings` still show up as differences.
    g_applied = static_cast<HARDWARE*>(settings->Clone());
    if (g_hooks.reset_layouts)
        g_hooks.reset_layouts();
}

void HARDWARE::WriteOutputModes(const HARDWARE* settings)
{
    if (!settings)
        return;
    // Depends on the standard alone; none of the other settings reach the file.
    const OUTPUT_MODES modes = output_modes_of(settings->video_standard);
    if (!modes.first)
        return;
    const QString file = output_mode_file();
    // The folder has to be there before the first write.
    make_program_folder_path(QFileInfo(file).absolutePath());
    // The board's file: what comes of the writes changes nothing here.
    for (const char16_t* key : {u"Mode", u"MODSET"})
        write_profile_string(file, QStringLiteral("VideoOutput 1"), QString::fromUtf16(key),
                             QString::fromUtf16(modes.first));
    // VGA and PAL VGA have a mode for the first output only; the second output's section is left
    // as it stands.
    if (!modes.second)
        return;
    for (const char16_t* key : {u"Mode", u"MODSET"})
        write_profile_string(file, QStringLiteral("VideoOutput 2"), QString::fromUtf16(key),
                             QString::fromUtf16(modes.second));
}

void HARDWARE::LoadVideoStandard()
{
    // The machine's own choice first.
    const SETTINGS_KEY machine =
        SETTINGS_STORE::OpenKey(machine_root, QStringLiteral("Software\\Quorvale Systems\\Quvib"), false, true);
    if (machine.IsOpen()) {
        // A missing value becomes empty text, which matches neither name below.
        const QString text = machine.GetText(QStringLiteral("VideoStandard")).value_or(QString());
        // Only NTSC and PAL are known here, in any case of letters. Any other text falls through
        // to the user's stored standard.
        if (text.compare(u"NTSC", Qt::CaseInsensitive) == 0) {
            video_standard = vs_ntsc;
            return;
        }
        if (text.compare(u"PAL", Qt::CaseInsensitive) == 0) {
            video_standard = vs_pal;
            return;
        }
    }
    // Then the standard the settings stored (at most 2048 bytes of text).
    const SETTINGS_KEY user = OpenObjectRegKey(user_root, QStringLiteral("@settings"));
    // Without stored settings the standard remains what the command gave.
    if (!user.IsOpen())
        return;
    // Missing, empty or overlong text is ignored; the limit of 1024 characters is 2048 bytes at
    // two bytes each.
    const std::optional<QString> text = user.GetText(QStringLiteral("video_standard"));
    if (!text || text->isEmpty() || text->size() > 1024)
        return;
    // Keywords that read as numbers are stored in quotes.
    QString keyword = text->trimmed();
    // The length test keeps a single quote mark from counting as both the opening and the closing
    // one. "pal" in quotes becomes pal.
    if (keyword.size() >= 2 && keyword.startsWith(u'"') && keyword.endsWith(u'"'))
        keyword = keyword.mid(1, keyword.size() - 2);
    const CHOICE_TABLE_ENTRY* row = find_choice(video_standard_choices, keyword);
    // An unknown keyword changes nothing. The custom standard is passed over because the stored
    // word brings no size, and the raster would be 0 by 0.
    if (row && row->value != vs_custom)
        video_standard = row->value;
}

void HARDWARE::InitOutputs()
{
    // Makes the settings if need be. The count is written straight into them, without going
    // through Install.
    HARDWARE* settings = get_hardware();
    if (!settings)
        return;
    TV_PLATFORM* platform = get_platform();
    // No open platform means 0 outputs. Otherwise there are 1 or 2, and the hook, when set,
    // decides about the second one instead of the module table.
    if (!platform || !platform->IsOpen())
        settings->outputs = 0;
    else
        settings->outputs =
            (g_hooks.second_output_module ? g_hooks.second_output_module() : module_table().HasSecondOutput()) ? 2 : 1;
    ApplyRaster(settings);
}

// ---- priorities ----

void apply_standard_priorities(bool hidef)
{
    // High definition names each priority; the other standards run the command without arguments
    // and take its defaults.
    const QString text = hidef ? QStringLiteral("set_process_priorities normal_process_priority=normal "
                                                "normal_mainthread_priority=normal normal_effectthread_priority=normal "
                                                "normal_autothread_priority=above_normal effect_process_priority=high "
                                                "effect_mainthread_priority=low effect_effectthread_priority=normal "
                                                "effect_autothread_priority=low")
                               : QStringLiteral("set_process_priorities");
    QString error;
    // The guarded call hands back an error as text, so a failure here is logged and does not break
    // off the change of standard.
    KVAL* result = execute_command_guarded(text, error);
    if (result)
        k_free(*result);
    if (!error.isEmpty())
        log_write(QStringLiteral("Process priorities: %1\n").arg(error));
}

// ---- hooks ----

void set_hardware_hooks(const HARDWARE_HOOKS& hooks)
{
    // Takes the whole set. To change one hook, start from a copy of hardware_hooks(), or the
    // others are lost.
    g_hooks = hooks;
}

const HARDWARE_HOOKS& hardware_hooks()
{
    // Refers to the live hooks, so what the caller sees changes with the next set_hardware_hooks.
    return g_hooks;
}

void install_hardware_hooks()
{
    register_mover();
    // From here on an assignment to "@hardware" goes through set_hardware_variable, and its first
    // reading through hardware_create.
    set_sysvar_accessors(u"hardware", {nullptr, set_hardware_variable, hardware_create});
    // Begins with the hooks already in place, so the ones not named below survive the call.
    SETTINGS_HOOKS settings = settings_hooks();
    // Reads g_current directly, so that asking for the standard never starts the creation of the
    // settings. Without them it returns false and leaves *standard alone.
    settings.hardware_video_standard = [](int* standard) {
        if (!g_current)
            return false;
        *standard = g_current->video_standard;
        return true;
    };
    // Answers false while there are no current settings.
    settings.hardware_is_hidef = []() { return g_current && g_current->IsHiDef(); };
    set_settings_hooks(settings);
}

void register_hardware()
{
    // Has to happen before the first get_hardware, which runs this command by name.
    register_command_rows(CT_HARDWARE, hardware_rows);
}

void register_hardware_classes()
{
    register_class_HARDWARE();
}
