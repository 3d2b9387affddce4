// The macro recorder: while it is on, every command the operator runs is appended to the
// macro editor as a line of K text by the code that runs it (the executor, the command
// bar, the command dialog, window activation), and the command `learn` writes variables,
// system variables and whole objects there as the commands that rebuild them.
//
// The recorder is on while @recording is non-zero. The editor itself lives with the
// documents; it fills in MACRO_EDITOR_LINK, and until it does nothing is written.
#pragma once

#include <QString>
#include <cstdint>

struct KVAL;

// What the recorder needs of the macro editor.
struct MACRO_EDITOR_LINK {
    // Inserts the text at the caret followed by a line end (unless the text after the
    // caret begins with one), marks the editor modified and, with scroll, brings the caret
    // into view. Makes the editor when there is none.
    void (*insert_line)(const QString& text, bool scroll) = nullptr;
    bool (*has_text)() = nullptr;
    // The editor's whole text (empty without an editor).
    QString (*text)() = nullptr;
    void (*clear)() = nullptr;
    // Puts the text and a line end in front of the editor's text.
    void (*prepend_line)(const QString& text) = nullptr;
    void (*scroll_to_caret)() = nullptr;
    // Shows the macro window the recorder writes into (made when there is none), leaving
    // the keyboard in the window worked in.
    void (*show)() = nullptr;
    // The dedicated keyboard's record light.
    void (*show_recording)(bool on) = nullptr;
};
void set_macro_editor_link(const MACRO_EDITOR_LINK& link);
const MACRO_EDITOR_LINK& macro_editor_link();

// Appends the line (nothing for an empty one). With only_when_recording, only while
// recording is active. The markers of command text become a blank and a tab, and the line
// wraps at 72 columns with a backslash continuation.
void learn_line(const QString& line, bool only_when_recording, bool scroll);
// The recorder is on, not suspended, and no program runs in the current frame.
bool recording_active();
bool recording_on();
// Suspends recording (while a window is activated); gives back the previous state.
bool set_recording_suspended(bool suspended);
// The current frame expresses objects for `learn`.
bool frame_is_learning();
// The question put before the macro window takes recorded text (Rec Macro, Graphic to
// Macro, Sequence to Macro) when it holds text already: MB_ANSWER_YES clear it first,
// MB_ANSWER_NO keep it, MB_ANSWER_CANCEL do nothing. An empty window is not asked about:
// MB_ANSWER_YES. Unless cancelled, the macro window is shown: what is recorded is seen
// coming in.
int ask_to_clear_macro_window();
// Empties the macro window (the recorder's editor link).
void clear_macro_window();
// Turns the recorder on or off. Turning it on with text in the editor asks whether to
// clear it first: Yes clears, No keeps, Cancel leaves the recorder off; turned on, the
// macro window is shown.
void toggle_macro_recording();

// `learn`: names are the list's cells ("$name" or "@name").
int32_t cmd_learn(const KVAL* names, int count, bool commands, bool vars, const QString& string, bool clear,
                  bool declare);
void glue_learn(KVAL* cells, int list_count);

// Fills the command registry's recording and learn_line hooks.
void install_recorder();
