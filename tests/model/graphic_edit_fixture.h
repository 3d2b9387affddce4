// What the tests of the commands that edit a graphic's text share: fields of the test
// typeface in the current graphic with the cursor at a letter, and letters selected.
#pragma once

#include "text_fixture.h"

#include "model/field.h"
#include "model/letter.h"
#include "render/font.h"

#include <QString>
#include <vector>

class GraphicEditFixture : public AttachedTextTest {
protected:
    KPTR<FONT> Cells() { return MakeFont(CELL_TYPEFACE::Name(), 10.0); }

    // A field of the text in the current graphic, its letter at the index the cursor.
    FIELD* Field(const QString& text, int cursor = 0)
    {
        KPTR<FONT> font = Cells();
        FIELD* field = AttachedField(DRECT(0, 100, 400, -100), font.get(), text);
        Letters(field)[size_t(cursor)]->MakeCurrent(false);
        return field;
    }

    static void Select(FIELD* field, const std::vector<int>& indexes)
    {
        const std::vector<LETTER*> letters = Letters(field);
        for (int index : indexes)
            letters[size_t(index)]->SetSelect(true);
    }
};
