// Typing: the commands that put letters into the current field ("letter", "text_control",
// "newline" and "type"), their record stubs (the title view types through call_letter, so
// that every key is learned and undone like typed command text), the builders of their
// calls (a letter's GetAction), and the system variables of the current field and the
// current style (@field, @field_number, @row_number, @font, @look).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class ACTION;
class KOBJ;
class LETTER;
struct KVAL;

// "letter": a new letter of the code (the first unit of character when that is given;
// both at once are refused), attached at the text cursor of the current graphic when
// attach is set, before the cursor letter (insert) or in its place. Null when it cannot
// be made.
LETTER* cmd_letter(const QString& character, KOBJ* font, KOBJ* look, double tx, double ty, char16_t code,
                   int32_t insert, int32_t show, int32_t attach, double control_info);
// "text_control" and "newline": a control code letter, inserted.
LETTER* cmd_text_control(char16_t code, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach,
                         double control_info);
LETTER* cmd_newline(KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach);
// "type": the texts joined; every unit becomes a letter in the current style at the text
// cursor, in the graphic's insert mode (a selection of letters is replaced instead).
void cmd_type(const QStringList& texts);

// The record stubs: the command run as a command (learned, undoable, reported).
int32_t call_letter(uint32_t flags, const QString& character, KOBJ* font, KOBJ* look, double tx, double ty,
                    int32_t code, int32_t insert, int32_t show, int32_t attach, double control_info);
int32_t call_text_control(uint32_t flags, int32_t code, KOBJ* font, KOBJ* look, double tx, double ty,
                          int32_t attach, double control_info);
int32_t call_newline(uint32_t flags, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach);

// The builders: the call that re-creates a letter, not run.
ACTION* make_letter_action(const QString& character, KOBJ* font, KOBJ* look, double tx, double ty, int32_t code,
                           int32_t insert, int32_t show, int32_t attach, double control_info);
ACTION* make_text_control_action(int32_t code, KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach,
                                 double control_info);
ACTION* make_newline_action(KOBJ* font, KOBJ* look, double tx, double ty, int32_t attach);

// The title view's typing path: one key as the "letter" command in the current style, at
// the graphic's insert mode (a code that is no text character goes as its code).
void type_letter(char16_t code);

// The system variables of the current field and style; put back by the remove.
void install_typing_variables();
void remove_typing_variables();
