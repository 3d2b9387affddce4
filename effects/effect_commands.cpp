/*
 * Joins the effect and sequence commands of the command language to the C++ routines that carry
 * them out. A command's parameter table fixes the order and defaults of its arguments, a glue
 * function reads them from their slots, and the routine gathers them into EFFECT_SETTINGS, makes
 * the effect and hands it to place_new_effect, which may insert it into the current sequence. The
 * make_ and call_ functions go the other way: they turn an effect or its settings back into an
 * argument list in the same order. Tables, glue, routines and argument lists therefore depend on
 * one shared order, and a change to one of them has to be made in all. The register function at
 * the end must run before the make_ functions can give an action, as they look their command up
 * first.
 */
#include "effects/effect_commands.h"

#include "core/choice.h"
#include "effects/crawl.h"
#include "effects/effects_registrations.h"
#include "effects/roll.h"
#include "effects/dissolve.h"
#include "effects/edl_import.h"
#include "effects/effect_sequence.h"
#include "effects/null_effect.h"
#include "effects/reveal.h"
#include "effects/seq_commands.h"
#include "effects/trans_effect.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/remote_files.h"

#include <iterator>

namespace
{
// Flag sets shared by the tables below. PAR_CONST_DEFAULT goes with a default written in the row
// through PARAM_DEFAULT; the real parameters lack it and name the function param_default_real_0
// instead, with an empty constant.
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
} // namespace

// clang-format off
const PARAMETER_TABLE_ENTRY effect_common_params[] = {
    {u"control", u"Control type", CHOICE, nullptr, effect_control_choices, nullptr, PARAM_DEFAULT(control_none), 0, nullptr, nullptr},
    {u"time", u"Delay time", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"components", u"Graphic components", CHOICE, nullptr, effect_components_choices, nullptr, PARAM_DEFAULT(components_all), 0, nullptr, nullptr},
    {u"name", u"Filename of graphic", TEXT | PAR_FILE, effect_file_name_valid, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"rate", u"Rate", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"units", u"Rate units", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_seconds), 0, nullptr, nullptr},
    {u"insert", u"Insert into current sequence", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"play", u"Execute this effect immediately", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"preset", u"Preset number", PT_INT | PAR_CONST_DEFAULT, effect_preset_valid, nullptr, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
    {u"intime", u"Effect in time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"outtime", u"Effect out time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"channel", u"Channel to effect to", CHOICE | PAR_LAST, nullptr, effect_channel_choices, nullptr, PARAM_DEFAULT(effect_channel_none), 0, nullptr, nullptr},
};

// The common parameters without their end mark, then the crawl's rows and flags.
#define EFFECT_COMMON_PARAM_ROWS \
    {u"control", u"Control type", CHOICE, nullptr, effect_control_choices, nullptr, PARAM_DEFAULT(control_none), 0, nullptr, nullptr}, \
    {u"time", u"Delay time", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr}, \
    {u"components", u"Graphic components", CHOICE, nullptr, effect_components_choices, nullptr, PARAM_DEFAULT(components_all), 0, nullptr, nullptr}, \
    {u"name", u"Filename of graphic", TEXT | PAR_FILE, effect_file_name_valid, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr}, \
    {u"rate", u"Rate", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr}, \
    {u"units", u"Rate units", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_seconds), 0, nullptr, nullptr}, \
    {u"insert", u"Insert into current sequence", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr}, \
    {u"play", u"Execute this effect immediately", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr}, \
    {u"preset", u"Preset number", PT_INT | PAR_CONST_DEFAULT, effect_preset_valid, nullptr, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr}, \
    {u"intime", u"Effect in time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr}, \
    {u"outtime", u"Effect out time", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr}, \
    {u"channel", u"Channel to effect to", CHOICE, nullptr, effect_channel_choices, nullptr, PARAM_DEFAULT(effect_channel_none), 0, nullptr, nullptr}

// The macro gives slots 0 to 11 and the rows here slots 12 to 19, the indexes glue_crawl reads.
// The macro's channel row has no PAR_LAST, unlike the one in effect_common_params, because the
// table goes on after it; the mark sits on crawl_in_window instead.
const PARAMETER_TABLE_ENTRY crawl_params[] = {
    EFFECT_COMMON_PARAM_ROWS,
    {u"row2_rate", u"Rate for second row", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"row2_units", u"Rate units for second row", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_none), 0, nullptr, nullptr},
    {u"row3_rate", u"Rate for third row", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"row3_units", u"Rate units for third row", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_none), 0, nullptr, nullptr},
    {u"row4_rate", u"Rate for fourth row", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"row4_units", u"Rate units for fourth row", CHOICE, nullptr, rate_unit_choices, nullptr, PARAM_DEFAULT(units_none), 0, nullptr, nullptr},
    {u"continuous", u"Crawl continuously (from automation data)", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"crawl_in_window", u"Crawl in a window", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// Slots 0 to 11 are the common ones, and roll_in_window is slot 12, the last that glue_roll reads.
const PARAMETER_TABLE_ENTRY roll_params[] = {
    EFFECT_COMMON_PARAM_ROWS,
    {u"roll_in_window", u"Roll in a window", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
#undef EFFECT_COMMON_PARAM_ROWS
// clang-format on

namespace
{
// Value commands whose result is an object, kept from name completion.
constexpr uint16_t CREATING = CMD_SECRET | CMD_VALUE | uint16_t(PT_OBJECT);
// For plain numbers with a constant default: like SWITCH, but without the flag that makes the
// value an on or off choice.
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
// The undo titles of the rows take string ids from here on.
constexpr unsigned effect_first_title_id = 7100;

// clang-format off
const CHOICE_TABLE_ENTRY cursor_direction_choices[] = {
    {u"home", 0, nullptr, 0}, {u"end", 1, nullptr, 0}, {u"up", 2, nullptr, 0}, {u"down", 3, nullptr, 0},
    {u"goto_event", 4, nullptr, 0}, {u"top", 5, nullptr, 0}, {u"bottom", 6, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// The numbers are what the command receives as its function, so call_sequence_list must be given
// the same ones: 0 deletes, 1 inserts. The end flag has to stay on the last row.
const CHOICE_TABLE_ENTRY sequence_list_choices[] = {
    {u"delete", 0, u"Delete marked event or event at cursor", 0},
    {u"insert", 1, u"Insert a new event at cursor", CHOICE_TABLE_ENTRY::end_flag},
};

// The default of 1 is repeated as the fallback in glue_sequence_select; the two should change
// together.
const PARAMETER_TABLE_ENTRY sequence_select_params[] = {
    {u"event", u"Event number", INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// A single parameter takes the whole list, which is why glue_sequence_edit passes on a count and
// why call_sequence_edit wraps its values in one list argument.
const PARAMETER_TABLE_ENTRY sequence_edit_params[] = {
    {u"params", u"Parameters of the event's command to change", PT_ANY | PAR_LIST | PAR_AS_GIVEN | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
// Left out, the arguments become event 0 and swap 1.
const PARAMETER_TABLE_ENTRY sequence_play_params[] = {
    {u"event", u"Event to start with", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"swap", u"Preview and program swapped at end of playback (faster). Otherwise, duplicate preview.", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// An omitted switch has the default 0, which is the same value as one given as off. The order here
// is also the order in which glue_sequence_options hands the four on.
const PARAMETER_TABLE_ENTRY sequence_options_params[] = {
    {u"ignore_pauses", u"Ignore pauses in all sequences and motions", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ignore_delays", u"Ignore delays in all sequences", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ignore_stops", u"Ignore stops in all sequences", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ignore_channels", u"Ignore channel specifications in all sequences", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The default of 9 appears again as the fallback in glue_sequence_preset.
const PARAMETER_TABLE_ENTRY sequence_preset_params[] = {
    {u"preset", u"preset rate", INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(9), 0, nullptr, nullptr},
};
// call_sequence_cursor gives only the first two arguments and leaves select to its default of 0.
// The direction default 0 is "home" in the choices above.
const PARAMETER_TABLE_ENTRY sequence_cursor_params[] = {
    {u"direction", u"Direction to move", CHOICE, nullptr, cursor_direction_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"index", u"Event number to go to", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"select", u"Select the event", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The class code limits the object to effects. There is no default, and the glue hands the command
// a null when the slot holds no object.
const PARAMETER_TABLE_ENTRY sequence_replace_params[] = {
    {u"effect", u"New effect", PT_OBJECT | PAR_LAST, nullptr, nullptr, nullptr, {}, kclass_code("effx"), nullptr, nullptr},
};
// The one choice parameter here without a default, so it uses PT_CHOICE directly and not CHOICE,
// which would promise a constant default.
const PARAMETER_TABLE_ENTRY sequence_list_params[] = {
    {u"function", u"Function", PT_CHOICE | PAR_LAST, nullptr, sequence_list_choices, nullptr, {}, 0, nullptr, nullptr},
};
// Both texts default to empty, so the command can be called with neither a file nor a reel name.
const PARAMETER_TABLE_ENTRY readedl_params[] = {
    {u"name", u"Filename", TEXT | PAR_FILE, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"reelname", u"Reel name", TEXT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
};
// The default offset is the text "null", the same word time_text writes for a time that is not
// set.
const PARAMETER_TABLE_ENTRY sequence_offset_timecode_params[] = {
    {u"offset", u"Timecode Offset", TEXT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), 0, nullptr, nullptr},
    {u"add_or_subtract", u"If TRUE then add in offset otherwise subtract", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// On by default: without an argument the new events use the stop control.
const PARAMETER_TABLE_ENTRY sequence_paste_still_names_params[] = {
    {u"paste_with_stops", u"If TRUE create sequence event using STOP control, otherwise use PAUSE", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};
// On by default, so the command without an argument allows cueing.
const PARAMETER_TABLE_ENTRY allow_cue_for_playback_params[] = {
    {u"cue", u"Cue clips", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};

// The rows in the order of the table; the undo titles are their string texts.
const COMMAND_DATA effect_commands[] = {
    {u"null_effect", u"Create a null effect K-object", effect_common_params, 0x214, nullptr},
    {u"associated_effect", u"Create an ASSOCIATED effect K-object", effect_common_params, 0x214, nullptr},
    {u"efx_clear", u"Create a CLEAR effect K-object", effect_common_params, 0x214, nullptr},
    {u"efx_cut", u"Create a CUT effect K-object", effect_common_params, 0x214, nullptr},
    {u"dissolve", u"Create a DISSOLVE effect K-object", effect_common_params, 0x214, nullptr},
    {u"reveal", u"Create a REVEAL effect K-object", effect_common_params, 0x214, nullptr},
    {u"roll", u"Create a ROLL effect K-object", roll_params, 0x214, nullptr},
    {u"crawl", u"Create a CRAWL effect K-object", crawl_params, 0x214, nullptr},
    {u"crawlpg_left", u"Create a CRAWLPG_LEFT effect K-object", effect_common_params, 0x214, nullptr},
    {u"crawlpg_right", u"Create a CRAWLPG_RIGHT effect K-object", effect_common_params, 0x214, nullptr},
    {u"finish_effect", u"Complete the current effect", nullptr, 0x410, nullptr},
    {u"play_associated_effect", u"Play the effect associated with the preview graphic", nullptr, 0x400, nullptr},
    {u"sequence_select", u"Select a sequence event", sequence_select_params, 0x420, u"event selection"},
    {u"sequence_edit", u"Edit the selected event in the current sequence", sequence_edit_params, 0x1620, u"sequence editing"},
    {u"sequence_play", u"Play the current sequence", sequence_play_params, 0x400, nullptr},
    {u"sequence_pause", u"Pause the current sequence", nullptr, 0x400, nullptr},
    {u"sequence_resume", u"Resume the current sequence", nullptr, 0x0, nullptr},
    {u"sequence_cancel", u"Cancel the current sequence", nullptr, 0x400, nullptr},
    {u"sequence_options", u"Set global options for sequence playback", sequence_options_params, 0x410, nullptr},
    {u"sequence_preset", u"Select a preset playback rate for current sequence effect", sequence_preset_params, 0x420, u"reset sequence preset"},
    {u"sequence_cursor", u"Move the sequence cursor", sequence_cursor_params, 0x620, nullptr},
    {u"sequence_replace", u"Replace current effect with new one", sequence_replace_params, 0x2620, u"sequence replace"},
    {u"sequence_list", u"Sequence list controller", sequence_list_params, 0x420, u"sequence editing"},
    {u"readedl", u"Import an EDL", readedl_params, 0x410, nullptr},
    {u"sequence_offset_timecode", u"Add offset to in/out timecodes in sequence", sequence_offset_timecode_params, 0x400, nullptr},
    {u"sequence_paste_still_names", u"Create sequence events from filenames in clipboard", sequence_paste_still_names_params, 0x410, nullptr},
    {u"allow_cue_for_playback", u"Control clip cueing on effect playback", allow_cue_for_playback_params, 0x410, nullptr},
};
// clang-format on
static_assert(uint16_t(0x214) == (CREATING | 0x4));

using glue::int_arg;
using glue::real_arg;
using glue::text_arg;

// The adapter for commands that take just the twelve common parameters. The command is a template
// argument, so each handler row gets a function of its own that already knows which routine to
// call. The unnamed second parameter is the list count, which has a use only in
// glue_sequence_edit.
template <EFFECT_COMMAND COMMAND>
void glue_effect(KVAL* c, int)
{
    // The slots follow effect_common_params: 6 is insert, 7 is play, 8 is preset. The fallbacks
    // repeat the table's defaults, such as -1 for the preset and units_seconds for the units. The
    // result goes into slot 0, over the control argument; this works because the command has read
    // all its arguments and returned before the object is stored.
    glue::store_object(COMMAND(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                               text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                               glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1), text_arg(c[9]),
                               text_arg(c[10]), int_arg(c[11], effect_channel_none)),
                       c[0]);
}

// Separate from glue_effect because the crawl takes eight arguments more than an EFFECT_COMMAND.
void glue_crawl(KVAL* c, int)
{
    // Slots 12 to 17 hold a rate and its units in turn for rows two, three and four, so row three
    // is read from 14 and 15. Slots 18 and 19 are the continuous and window switches. The fallback
    // for these units is units_none, while the main units in slot 5 fall back to units_seconds.
    glue::store_object(cmd_crawl(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                                 text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                                 glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1), text_arg(c[9]),
                                 text_arg(c[10]), int_arg(c[11], effect_channel_none), real_arg(c[12], 0.0),
                                 int_arg(c[13], units_none), real_arg(c[14], 0.0), int_arg(c[15], units_none),
                                 real_arg(c[16], 0.0), int_arg(c[17], units_none), glue::switch_arg(c[18]),
                                 glue::switch_arg(c[19])),
                       c[0]);
}

// Separate from glue_effect because of the one argument the roll adds after the channel.
void glue_roll(KVAL* c, int)
{
    // As in the other creating glue functions, slot 0 is both the first argument and the place of
    // the result.
    glue::store_object(cmd_roll(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                                text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                                glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1), text_arg(c[9]),
                                text_arg(c[10]), int_arg(c[11], effect_channel_none), glue::switch_arg(c[12])),
                       c[0]);
}

void glue_sequence_select(KVAL* c, int)
{
    // These commands give no object back, so slot 0 is only read here and nothing is stored in it.
    cmd_sequence_select(int_arg(c[0], 1));
}

// The values are not unpacked here: their number and types depend on the command of the event
// being edited, so the slots and their count go on as they came.
void glue_sequence_edit(KVAL* c, int list_count)
{
    cmd_sequence_edit(c, list_count);
}

void glue_sequence_play(KVAL* c, int)
{
    // Both values follow sequence_play_params: the event to start with, then the swap switch.
    cmd_sequence_play(int_arg(c[0], 0), glue::switch_arg(c[1]));
}

void glue_sequence_options(KVAL* c, int)
{
    // The four switches go by position and have the same type, so a swapped pair would compile and
    // set the wrong option.
    cmd_sequence_options(glue::switch_arg(c[0]), glue::switch_arg(c[1]), glue::switch_arg(c[2]),
                         glue::switch_arg(c[3]));
}

void glue_sequence_preset(KVAL* c, int)
{
    cmd_sequence_preset(int_arg(c[0], 9));
}

void glue_sequence_cursor(KVAL* c, int)
{
    // Here the fallback for the direction is the named constant cursor_home, where the table
    // writes the plain number 0.
    cmd_sequence_cursor(int_arg(c[0], cursor_home), int_arg(c[1], 0), glue::switch_arg(c[2]));
}

void glue_sequence_replace(KVAL* c, int)
{
    // Takes the object out of the slot as a pointer, or null when there is none.
    cmd_sequence_replace(k_object_or_null(c[0]));
}

void glue_sequence_list(KVAL* c, int)
{
    // A slot without a number falls back to deleting, although the table itself gives the
    // parameter no default.
    cmd_sequence_list(int_arg(c[0], sequence_list_delete));
}

void glue_readedl(KVAL* c, int)
{
    // The file name comes first and the reel name second; both are texts, so the compiler would
    // not notice an exchange.
    cmd_readedl(text_arg(c[0]), text_arg(c[1]));
}

void glue_sequence_offset_timecode(KVAL* c, int)
{
    // The switch gives the direction: on adds the offset, off subtracts it.
    cmd_sequence_offset_timecode(text_arg(c[0]), glue::switch_arg(c[1]));
}

void glue_sequence_paste_still_names(KVAL* c, int)
{
    cmd_sequence_paste_still_names(glue::switch_arg(c[0]));
}

void glue_allow_cue_for_playback(KVAL* c, int)
{
    cmd_allow_cue_for_playback(glue::switch_arg(c[0]));
}

// clang-format off
const COMMAND_HANDLER effect_handlers[] = {
    COMMAND_HANDLER_ROW(u"null_effect", glue_effect<cmd_null_effect>, cmd_null_effect),
    COMMAND_HANDLER_ROW(u"associated_effect", glue_effect<cmd_associated_effect>, cmd_associated_effect),
    COMMAND_HANDLER_ROW(u"efx_clear", glue_effect<cmd_efx_clear>, cmd_efx_clear),
    COMMAND_HANDLER_ROW(u"efx_cut", glue_effect<cmd_efx_cut>, cmd_efx_cut),
    COMMAND_HANDLER_ROW(u"dissolve", glue_effect<cmd_dissolve>, cmd_dissolve),
    COMMAND_HANDLER_ROW(u"reveal", glue_effect<cmd_reveal>, cmd_reveal),
    COMMAND_HANDLER_ROW(u"roll", glue_roll, cmd_roll),
    COMMAND_HANDLER_ROW(u"crawl", glue_crawl, cmd_crawl),
    COMMAND_HANDLER_ROW(u"crawlpg_left", glue_effect<cmd_crawlpg_left>, cmd_crawlpg_left),
    COMMAND_HANDLER_ROW(u"crawlpg_right", glue_effect<cmd_crawlpg_right>, cmd_crawlpg_right),
    COMMAND_HANDLER_ROW(u"finish_effect", nullptr, cmd_finish_effect),
    COMMAND_HANDLER_ROW(u"play_associated_effect", nullptr, cmd_play_associated_effect),
    COMMAND_HANDLER_ROW(u"sequence_select", glue_sequence_select, cmd_sequence_select),
    COMMAND_HANDLER_ROW(u"sequence_edit", glue_sequence_edit, cmd_sequence_edit),
    COMMAND_HANDLER_ROW(u"sequence_play", glue_sequence_play, cmd_sequence_play),
    COMMAND_HANDLER_ROW(u"sequence_pause", nullptr, cmd_sequence_pause),
    COMMAND_HANDLER_ROW(u"sequence_resume", nullptr, cmd_sequence_resume),
    COMMAND_HANDLER_ROW(u"sequence_cancel", nullptr, cmd_sequence_cancel),
    COMMAND_HANDLER_ROW(u"sequence_options", glue_sequence_options, cmd_sequence_options),
    COMMAND_HANDLER_ROW(u"sequence_preset", glue_sequence_preset, cmd_sequence_preset),
    COMMAND_HANDLER_ROW(u"sequence_cursor", glue_sequence_cursor, cmd_sequence_cursor),
    COMMAND_HANDLER_ROW(u"sequence_replace", glue_sequence_replace, cmd_sequence_replace),
    COMMAND_HANDLER_ROW(u"sequence_list", glue_sequence_list, cmd_sequence_list),
    COMMAND_HANDLER_ROW(u"readedl", glue_readedl, cmd_readedl),
    COMMAND_HANDLER_ROW(u"sequence_offset_timecode", glue_sequence_offset_timecode, cmd_sequence_offset_timecode),
    COMMAND_HANDLER_ROW(u"sequence_paste_still_names", glue_sequence_paste_still_names, cmd_sequence_paste_still_names),
    COMMAND_HANDLER_ROW(u"allow_cue_for_playback", glue_allow_cue_for_playback, cmd_allow_cue_for_playback),
    {},
};
// clang-format on

QString time_text(const TIMECODE_VALUE& time)
{
    // Times travel as text in an argument list. An unset time becomes "null", the default of
    // intime and outtime, and effect_settings_of makes the text a TIMECODE_VALUE again.
    return time.IsSet() ? time.GetText() : QStringLiteral("null");
}

// Writes settings as the twelve common arguments, in the order of effect_common_params. It is the
// counterpart of effect_settings_of, and the list starts every action and call made for an effect
// here; the crawl and the roll append their own arguments to it.
K_ARGS action_args(const EFFECT_SETTINGS& settings, bool insert)
{
    // Slot 6 carries insert as 1 or 0 and slot 7, play, is a fixed 0, so a repeated or recorded
    // command does not ask for immediate execution. Leaving the fixed 0 out would move the preset
    // into the play slot and shift everything behind it.
    return {K_ARG(settings.control),
            K_ARG(settings.delay),
            K_ARG(settings.components),
            K_ARG(settings.name),
            K_ARG(settings.rate),
            K_ARG(settings.units),
            K_ARG(int32_t(insert ? 1 : 0)),
            K_ARG(int32_t(0)),
            K_ARG(settings.preset),
            K_ARG(time_text(settings.in_time)),
            K_ARG(time_text(settings.out_time)),
            K_ARG(settings.channel)};
}

// Runs an effect command from C++ code with the same arguments a typed command would have, and
// returns the result of that run unchanged.
int32_t call_effect(uint32_t flags, EFFECT_COMMAND command, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_routine_as_command(flags, command, action_args(settings, insert));
}
} // namespace

// Gathers the loose arguments of an effect command into one record for the constructors. Insert
// and play are not among them: they concern what is done with the effect, not the effect itself.
EFFECT_SETTINGS effect_settings_of(int32_t control, double time, int32_t components, const QString& name, double rate,
                            int32_t units, int32_t preset, const QString& intime, const QString& outtime,
                            int32_t channel)
{
    EFFECT_SETTINGS settings;
    settings.control = control;
    settings.delay = time;
    settings.components = components;
    settings.name = name;
    settings.rate = rate;
    settings.units = units;
    settings.preset = preset;
    // The texts become time values here, so the effect classes never see the command's text form.
    settings.in_time = TIMECODE_VALUE(intime);
    settings.out_time = TIMECODE_VALUE(outtime);
    settings.channel = channel;
    return settings;
}

// The last step of each creating command: puts the new effect under the temporary list's care,
// checks the files it names, and inserts it into the current sequence if asked. A null effect
// gives null back. Otherwise the same pointer is returned, whether or not it was inserted.
EFFECT* place_new_effect(EFFECT* effect, int32_t insert)
{
    if (!effect)
        return nullptr;
    // On the temporary list first: an effect refused below is freed there.
    effect->AddToTempList();
    // The names are opened only when the event plays, under the mark the effect keeps; a
    // remote caller whose name the judge would refuse there learns it now, as its error.
    for (const QString& file : effect->NamedFiles())
        check_remote_read(file);
    // The check on the names has to stay above this point, so that a refused effect never enters a
    // sequence. With insert 0, or with no sequence current, the pointer is null and the effect is
    // simply returned; asking for insertion without a sequence is not an error.
    EFFECT_SEQUENCE* sequence = insert ? current_sequence() : nullptr;
    if (sequence) {
        // The holder keeps the effect alive through the insertion, until it has been put on the
        // temporary list again for the caller.
        KPTR<EFFECT> hold(effect);
        sequence->InsertEvent(effect);
        effect->AddToTempList();
        return effect;
    }
    effect->AddToTempList();
    return effect;
}

namespace
{
// The new effect of a kind made from a command's settings and placed in the sequence: what
// the commands of the effects that take no settings of their own do.
template <class KIND>
EFFECT* place_effect_of(int32_t control, double time, int32_t components, const QString& name, double rate,
                        int32_t units, int32_t insert, int32_t preset, const QString& intime, const QString& outtime,
                        int32_t channel)
{
    // The order changes on the way: the commands take units, insert, play, preset, while the
    // settings take units and then preset, with insert going to place_new_effect. Insert and
    // preset are both int32_t, so a mix-up would compile.
    return place_new_effect(
        new KIND(effect_settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel)),
        insert);
}
} // namespace

// The unnamed argument between insert and preset is play. It is accepted because the table has a
// slot for it and the EFFECT_COMMAND signature needs it, but it has no effect here; the other
// creating commands treat it the same way.
EFFECT* cmd_efx_cut(int32_t control, double time, int32_t components, const QString& name, double rate,
                    int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                    const QString& outtime, int32_t channel)
{
    return place_effect_of<CUT_EFFECT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

EFFECT* cmd_efx_clear(int32_t control, double time, int32_t components, const QString& name, double rate,
                      int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                      const QString& outtime, int32_t channel)
{
    return place_effect_of<CLEAR_EFFECT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

// Takes all twelve arguments like the other kinds, so it can share glue_effect and the common
// table.
EFFECT* cmd_null_effect(int32_t control, double time, int32_t components, const QString& name, double rate,
                        int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                        const QString& outtime, int32_t channel)
{
    return place_effect_of<NULL_EFFECT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

// Here too a name may be given, and place_new_effect checks whatever files the finished effect
// reports.
EFFECT* cmd_associated_effect(int32_t control, double time, int32_t components, const QString& name, double rate,
                              int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                              const QString& outtime, int32_t channel)
{
    return place_effect_of<ASSOCIATED_EFFECT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

EFFECT* cmd_dissolve(int32_t control, double time, int32_t components, const QString& name, double rate,
                     int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                     const QString& outtime, int32_t channel)
{
    return place_effect_of<DISSOLVE>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

EFFECT* cmd_reveal(int32_t control, double time, int32_t components, const QString& name, double rate,
                   int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                   const QString& outtime, int32_t channel)
{
    return place_effect_of<REVEAL>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

// Has a signature of its own, so it is not an EFFECT_COMMAND and cannot go through
// place_effect_of, make_effect_action or call_effect.
EFFECT* cmd_crawl(int32_t control, double time, int32_t components, const QString& name, double rate, int32_t units,
                  int32_t insert, int32_t, int32_t preset, const QString& intime, const QString& outtime,
                  int32_t channel, double row2_rate, int32_t row2_units, double row3_rate, int32_t row3_units,
                  double row4_rate, int32_t row4_units, int32_t continuous, int32_t in_window)
{
    // The first row uses the common rate and units. The other three are passed as two parallel
    // groups, so the second row's rate and units are the first entry of each group.
    return place_new_effect(
        new CRAWL(effect_settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel),
                  {row2_rate, row3_rate, row4_rate}, {row2_units, row3_units, row4_units}, continuous != 0,
                  in_window != 0),
        insert);
}

// Unlike the plain crawl this kind takes only the common arguments, which lets it use the shared
// template and glue.
EFFECT* cmd_crawlpg_left(int32_t control, double time, int32_t components, const QString& name, double rate,
                         int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                         const QString& outtime, int32_t channel)
{
    return place_effect_of<CRAWLPG_LEFT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

EFFECT* cmd_crawlpg_right(int32_t control, double time, int32_t components, const QString& name, double rate,
                          int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                          const QString& outtime, int32_t channel)
{
    return place_effect_of<CRAWLPG_RIGHT>(control, time, components, name, rate, units, insert, preset, intime, outtime, channel);
}

// Builds the action that would create this crawl again through cmd_crawl. The argument list must
// match crawl_params slot for slot.
ACTION* make_crawl(const EFFECT& effect)
{
    // Null when there is no command index yet or cmd_crawl is not registered in it, so callers
    // must be ready for no action.
    if (!command_index() || !find_command_by_routine(cmd_crawl))
        return nullptr;
    K_ARGS args = effect_action_args(effect);
    // An effect of another kind is allowed: the cast then gives null, and the crawl's own
    // arguments take their defaults, rates 0.0, units units_none and both switches 0.
    const auto* crawl = dynamic_cast<const CRAWL*>(&effect);
    // Starts at 1 because row 0 is covered by the common rate and units. With four rows this adds
    // three pairs, slots 12 to 17, rate before units. A different max_rows would need matching
    // rows in crawl_params and glue_crawl, or the two switches below would land in the wrong
    // slots.
    for (int slot = 1; slot < CRAWL::max_rows; ++slot) {
        args.push_back(K_ARG(crawl ? crawl->GetRowRate(slot) : 0.0));
        args.push_back(K_ARG(crawl ? crawl->GetRowUnits(slot) : int32_t(units_none)));
    }
    // Slot 18 is continuous and slot 19 the window switch, in that order.
    args.push_back(K_ARG(int32_t(crawl && crawl->IsContinuous() ? 1 : 0)));
    args.push_back(K_ARG(int32_t(crawl && crawl->IsInLayer() ? 1 : 0)));
    return make_routine_action(cmd_crawl, std::move(args));
}

// Makes a roll from the common arguments and the window switch. The components must be replaced
// before the settings are built, since they are copied there; with in_window set, a caller's
// components_all ends as components_layers in the effect.
EFFECT* cmd_roll(int32_t control, double time, int32_t components, const QString& name, double rate, int32_t units,
                 int32_t insert, int32_t, int32_t preset, const QString& intime, const QString& outtime,
                 int32_t channel, int32_t in_window)
{
    // In a window the roll moves the layers only.
    if (in_window)
        components = components_layers;
    return place_new_effect(
        new ROLL(effect_settings_of(control, time, components, name, rate, units, preset, intime, outtime, channel),
                 in_window != 0),
        insert);
}

// The roll's counterpart of make_crawl, with the same null result when the command is not
// registered.
ACTION* make_roll(const EFFECT& effect)
{
    if (!command_index() || !find_command_by_routine(cmd_roll))
        return nullptr;
    K_ARGS args = effect_action_args(effect);
    // For an effect that is not a roll the window switch is written as 0.
    const auto* roll = dynamic_cast<const ROLL*>(&effect);
    args.push_back(K_ARG(int32_t(roll && roll->IsInLayer() ? 1 : 0)));
    return make_routine_action(cmd_roll, std::move(args));
}

// The common argument list is enough here, as the kind adds nothing to it.
ACTION* make_crawlpg_left(const EFFECT& effect)
{
    return make_effect_action(cmd_crawlpg_left, effect);
}

ACTION* make_crawlpg_right(const EFFECT& effect)
{
    return make_effect_action(cmd_crawlpg_right, effect);
}

// The action that makes an effect again through one of the commands with just the common
// arguments. It gives null when the command cannot be found. The caller chooses the command, and
// the effect's own class is not compared with it.
ACTION* make_effect_action(EFFECT_COMMAND command, const EFFECT& effect)
{
    if (!command_index() || !find_command_by_routine(command))
        return nullptr;
    return make_routine_action(command, effect_action_args(effect));
}

// Reads an effect back into settings and then into the twelve arguments. The make_ functions of
// all kinds start from this list.
K_ARGS effect_action_args(const EFFECT& effect)
{
    EFFECT_SETTINGS settings;
    settings.control = effect.GetControl();
    settings.delay = effect.GetDelay();
    settings.components = effect.GetComponents();
    settings.name = effect.GetName();
    // Rate, units and preset are passed on separately, each as the effect holds it, so a command
    // run from the action is given the same three values.
    settings.rate = effect.GetStoredRate();
    settings.units = effect.GetStoredUnits();
    settings.preset = effect.GetPreset();
    settings.in_time = effect.GetInTime();
    settings.out_time = effect.GetOutTime();
    settings.channel = effect.GetChannel();
    // The action normally asks for insertion. While the current frame is marked KF_RECREATING,
    // slot 6 becomes 0 instead, so place_new_effect finds no sequence to use and only returns the
    // effect. The frame is used without a null check, so one must be current when an action is
    // made.
    const bool insert = (current_kframe()->flags & KF_RECREATING) == 0;
    return action_args(settings, insert);
}

ACTION* make_reveal(const EFFECT& effect)
{
    return make_effect_action(cmd_reveal, effect);
}

// The result can be null, as make_effect_action explains; this holds for each of the short make_
// functions here.
ACTION* make_efx_cut(const EFFECT& effect)
{
    return make_effect_action(cmd_efx_cut, effect);
}

ACTION* make_efx_clear(const EFFECT& effect)
{
    return make_effect_action(cmd_efx_clear, effect);
}

ACTION* make_dissolve(const EFFECT& effect)
{
    return make_effect_action(cmd_dissolve, effect);
}

// Insert is a bool at this level and becomes the 1 or 0 of slot 6 in action_args.
int32_t call_efx_cut(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_efx_cut, settings, insert);
}

int32_t call_efx_clear(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_efx_clear, settings, insert);
}

int32_t call_dissolve(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_dissolve, settings, insert);
}

ACTION* make_null_effect(const EFFECT& effect)
{
    return make_effect_action(cmd_null_effect, effect);
}

ACTION* make_associated_effect(const EFFECT& effect)
{
    return make_effect_action(cmd_associated_effect, effect);
}

int32_t call_null_effect(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert)
{
    return call_effect(flags, cmd_null_effect, settings, insert);
}

// The command has no parameter table, hence the empty argument list.
int32_t call_finish_effect(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_finish_effect, {});
}

int32_t call_sequence_resume(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_sequence_resume, {});
}

int32_t call_sequence_cancel(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_sequence_cancel, {});
}

// The arguments go by position, in the order of sequence_play_params. Swap is a number here, not a
// bool, and is passed as given.
int32_t call_sequence_play(uint32_t flags, int32_t event, int32_t swap)
{
    return call_routine_as_command(flags, cmd_sequence_play, {K_ARG(event), K_ARG(swap)});
}

// Direction takes the numbers of cursor_direction_choices, such as 4 for goto_event with the event
// number in index. Select cannot be given this way.
int32_t call_sequence_cursor(uint32_t flags, int32_t direction, int32_t index)
{
    return call_routine_as_command(flags, cmd_sequence_cursor, {K_ARG(direction), K_ARG(index)});
}

// The function is a number of sequence_list_choices, 0 or 1.
int32_t call_sequence_list(uint32_t flags, int32_t function)
{
    return call_routine_as_command(flags, cmd_sequence_list, {K_ARG(function)});
}

int32_t call_sequence_paste_still_names(uint32_t flags, int32_t with_stops)
{
    return call_routine_as_command(flags, cmd_sequence_paste_still_names, {K_ARG(with_stops)});
}

// The values are taken by value and moved into a single list argument. Passed one by one they
// would not fit the command, whose table has only one parameter.
int32_t call_sequence_edit(uint32_t flags, std::vector<K_ARG> values)
{
    return call_routine_as_command(flags, cmd_sequence_edit, {K_ARG::List(std::move(values))});
}

// The check named in the preset rows: returns 1 to accept, otherwise whatever set_param_error
// returns. The type is tested first because the integer in the payload has meaning only for an
// integer value.
int effect_preset_valid(KVAL& value, KPARAM*)
{
    if (value.type == KT::INT && value.payload.i >= EFFECT::custom_preset && value.payload.i <= EFFECT::last_preset)
        return 1;
    // The message spells the bounds out as text, so it has to be changed along with custom_preset
    // and last_preset. A preset of 9 passes and 10 ends here.
    return set_param_error("Preset must be -1 to 9");
}

// The check named in the rows for a graphic's name. It looks at the characters only and not at
// whether the file exists; reading rights are looked at later, in place_new_effect.
int effect_file_name_valid(KVAL& value, KPARAM*)
{
    // A value that is not text is accepted here, as there are no characters to look at.
    if (value.type != KT::STRING)
        return 1;
    // Refused are control characters below 0x20 and the five signs tested in the loop, so "logo*"
    // fails at its last character. Slashes, backslashes and colons pass, because the name may be a
    // full path. An empty name, the default, passes too, since the loop has nothing to visit.
    const QString name = k_text(value);
    // A quote is a character of POSIX names: a graphic named with one is a name like any.
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c == u'<' || c == u'>' || c == u'|' || c == u'*' || c == u'?')
            return set_param_error("Invalid file name");
    return 1;
}

// Registers the rows together with their handlers under CT_EFFECTS. A new command needs a row in
// both tables, and the handler table must keep its empty last entry.
void register_effect_commands()
{
    // Undo title ids are counted from effect_first_title_id in table order, so a row added or
    // moved in the middle can give later titles other string ids.
    register_command_table(CT_EFFECTS, effect_commands, effect_first_title_id, effect_handlers);
}
