// The keypad line: the numeric entry line of the dedicated keyboard, from which the
// operator names files to read into windows (DIVUD_DOC::ReadFileInto and its kin). The
// keyboard that owns it installs it; without one nothing is typed and the open dialog asks.
#pragma once

#include <QString>

class KEYPAD_LINE {
public:
    virtual ~KEYPAD_LINE() = default;
    // With a kind (not -1) and resolve: the path of the file of that kind's list whose name
    // matches the entry, else empty. Otherwise the raw text.
    virtual QString GetEntry(int kind, bool resolve) = 0;
    virtual void SetText(const QString& text) = 0;
    // A read-file operation or a file dialog took the entry.
    virtual void MarkTaken() = 0;
};
KEYPAD_LINE* get_keypad_line();
// Not owned; returns the one installed before.
KEYPAD_LINE* set_keypad_line(KEYPAD_LINE* line);

// The dedicated keyboard's command ids that every document answers.
enum KEYBOARD_COMMAND_ID : int {
    id_read_into_program = 33267,
    id_read_into_preview = 33268,
    id_replace_program_texture = 33272,
    id_replace_preview_texture = 33273,
    id_key_program = 33541,
    id_key_preview = 33542,
    id_key_background = 33543,
    id_key_layers = 33544,
};
