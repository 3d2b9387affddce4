// The text editing commands of the title model: moving the text cursor, selecting,
// deleting, finding and replacing text, putting text into fields of its own and setting
// tab stops. Each implementation (cmd_*) works on the current title document; its record
// stub (call_*) runs it as a command, so that the views' use of it is learned, undone as
// one step and reported like typed command text. The rows that bind them to their names
// are in edit_command_rows.cpp.
#pragma once

#include <QString>
#include <cstdint>

class LETTER;
struct KVAL;
struct SYSVAR_ROW;

// Directions of "text_cursor".
enum CURSOR_DIRECTION : int {
    cursor_home = 1, cursor_end = 2, cursor_left = 3, cursor_right = 4, cursor_up = 5, cursor_down = 6,
    cursor_wordbegin = 7, cursor_wordend = 8, cursor_rowbegin = 9, cursor_rowend = 10, cursor_nextword = 11,
    cursor_prevword = 12, cursor_nextrow = 13, cursor_prevrow = 14, cursor_nexttab = 15, cursor_prevtab = 16,
    cursor_insert_row = 17, cursor_goto_row_column = 18, cursor_nearest = 19, cursor_scroll = 41,
    cursor_set_position = 42,
};

// "text_cursor": moves the cursor of the current graphic; with select the letters crossed
// are selected; with pixel the point is in frame-buffer units of the main view.
void cmd_text_cursor(int32_t direction, double x, double y, int32_t select, int32_t pixel);
// "diddle": count times right and left.
void cmd_diddle(int32_t count);
// "select": what the code names at the cursor becomes selected.
void cmd_select(int32_t what);
// "text_delete": deletes what the code names (the letter at the cursor by default).
void cmd_text_delete(int32_t what);
// "text_find": searches from the cursor (backwards with reverse), selecting the match;
// with a replace text (null: find only) the matches are replaced, all of them with all.
// Not found: "The string "%s" was not found." unless quiet. The last letter of the last
// match, or null.
LETTER* cmd_text_find(const QString& find, const QString* replace, int32_t match_case, int32_t whole_word,
                      int32_t reverse, int32_t all, int32_t quiet);
// "text_replace": the selection gives way to the text; the first new letter.
LETTER* cmd_text_replace(const QString& replace);
// "text_to_field": the selected text into new fields of its own.
void cmd_text_to_field(int32_t multiple);
// "tab_set" and "tab_clear": a tab stop of the type at the cursor; the stop the cursor
// follows, or every stop.
void cmd_tab_set(int32_t type);
void cmd_tab_clear(int32_t all);
// The tab-ruler drag of the views: the stop of the tab at the cursor moves by the amount
// (frame-buffer units with pixel).
void move_tab_stop(double amount, bool pixel);

// The record stubs.
int32_t call_text_cursor(uint32_t flags, int32_t direction, double x, double y, int32_t select, int32_t pixel);
int32_t call_select(uint32_t flags, int32_t what);
int32_t call_text_delete(uint32_t flags, int32_t what);
int32_t call_text_find(uint32_t flags, const QString& find, const QString* replace, int32_t match_case,
                       int32_t whole_word, int32_t reverse, int32_t all, int32_t quiet);
int32_t call_text_replace(uint32_t flags, const QString& replace);
int32_t call_text_to_field(uint32_t flags, int32_t multiple);
int32_t call_tab_set(uint32_t flags, int32_t type);
int32_t call_tab_clear(uint32_t flags, int32_t all);

// @selected: the selected text of the current graphic.
void selected_sysvar_get(KVAL& result, SYSVAR_ROW* row);

// What the find and replace dialogs remember for the whole run (never saved).
struct FIND_REPLACE_STATE {
    QString find;
    QString replace;
    bool match_case = false;
    bool whole_word = false;
    bool search_down = true;
    int x = 0;   // the dialog's place on the screen; (0, 0): not placed yet
    int y = 0;
};
FIND_REPLACE_STATE& find_replace_state();
