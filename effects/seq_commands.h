// The commands of the sequence document and of its playback, and the small effect
// commands that ask the playing sequence (their rows: effect_commands.cpp). Each sequence
// command does nothing without a sequence document, and the editing ones nothing while it
// plays or is paused.
#pragma once

#include <QString>
#include <cstdint>

class EFFECT;
class KOBJ;
struct KVAL;

void cmd_sequence_select(int32_t event);
// The list values as the `edit` list holds them.
void cmd_sequence_edit(const KVAL* values, int count);
void cmd_sequence_replace(KOBJ* effect);
void cmd_sequence_cursor(int32_t direction, int32_t index, int32_t select);
void cmd_sequence_list(int32_t function);
void cmd_sequence_offset_timecode(const QString& offset, int32_t add_or_subtract);
void cmd_sequence_paste_still_names(int32_t paste_with_stops);
void cmd_sequence_play(int32_t event, int32_t swap);
void cmd_sequence_pause();
int32_t cmd_sequence_resume();
void cmd_sequence_cancel();
void cmd_sequence_options(int32_t ignore_pauses, int32_t ignore_delays, int32_t ignore_stops, int32_t ignore_channels);
void cmd_sequence_preset(int32_t preset);
void cmd_finish_effect();
void cmd_play_associated_effect();
void cmd_allow_cue_for_playback(int32_t cue);

// The directions of sequence_cursor and the functions of sequence_list.
enum SEQUENCE_CURSOR_DIRECTION : int32_t {
    cursor_home = 0, cursor_end = 1, cursor_up = 2, cursor_down = 3, cursor_goto_event = 4, cursor_top = 5,
    cursor_bottom = 6,
};
enum SEQUENCE_LIST_FUNCTION : int32_t { sequence_list_delete = 0, sequence_list_insert = 1 };

// The document that plays (the sequence, or the effect document whose private sequence
// plays), or null; what finish_effect and the main frame ask.
class DIVUD_DOC;
DIVUD_DOC* get_playing_doc();
