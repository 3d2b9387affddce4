// What the editing tests share: a graphic whose only layer is a field of the cell
// typeface (every character 5 units wide at size 10), with the text cursor in it, and the
// field's text read back with the cursor, the selection and control codes marked.
#pragma once

#include "text_fixture.h"

class EditTest : public AttachedTextTest {
protected:
    static constexpr double size = 10.0;
    static constexpr double cell = 5.0;   // a character's advance at the size

    KPTR<FONT> Cells() { return MakeFont(CELL_TYPEFACE::Name(), size); }
    // A new graphic holding only this field (box left, top, right, bottom), its cursor at
    // its first letter.
    FIELD* OnlyField(const QString& text, const DRECT& box = DRECT(0, 100, 200, -100), int horizontal = just_off);
    // A second field added to the graphic.
    FIELD* AddField(const QString& text, const DRECT& box);
    // The codes: newline '/', tab '>', other control codes '|'.
    static QString Codes(FIELD* field);
    // The codes with the selected letters in brackets.
    static QString Selection(FIELD* field);
    static LETTER* At(FIELD* field, int index);
    // The index of the cursor letter in its field; -1 when it is not a letter of the field.
    int CursorIndex(FIELD* field);
    // The cursor letter made current at an index (its offset 0).
    void PutCursor(FIELD* field, int index);
};
