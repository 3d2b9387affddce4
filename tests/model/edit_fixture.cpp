/*
 * Builds the field an editing test works on and reads its letters back as a marked string.
 * OnlyField resets the document, attaches a field, strips the others and leaves the cursor on the
 * first letter. At, PutCursor and CursorIndex index the same Letters() list, so a number means the
 * same letter in all three.
 */
#include "edit_fixture.h"

#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "render/char_class.h"
#include "render/font.h"

FIELD* EditTest::OnlyField(const QString& text, const DRECT& box, int horizontal)
{
    KGEN_DOC* document = Document();
    document->OnNewDocument();
    KPTR<FONT> font = Cells();
    FIELD* field = AttachedField(box, font.get(), text, horizontal);
    // GetField(1) is asked again after each Detach, so the loop works through whatever comes
    // before the new field and stops there.
    while (FIELD* first = document->GetField(1)) {
        if (first == field)
            break;
        first->Detach();
    }
    PutCursor(field, 0);
    return field;
}

FIELD* EditTest::AddField(const QString& text, const DRECT& box)
{
    KPTR<FONT> font = Cells();
    return AttachedField(box, font.get(), text);
}

QString EditTest::Codes(FIELD* field)
{
    QString codes;
    for (LETTER* at : Letters(field)) {
        const char16_t code = at->Code();
        codes += code == tc_newline ? QChar(u'/') : code == tc_tab ? QChar(u'>') : is_control_code(code) ? QChar(u'|') : QChar(code);
    }
    return codes;
}

QString EditTest::Selection(FIELD* field)
{
    QString text;
    bool open = false;
    for (LETTER* at : Letters(field)) {
        // A bracket goes in where the state flips, before the letter: abcd with b and c selected
        // gives a[bc]d/.
        if (at->IsSelected() != open) {
            text += open ? u']' : u'[';
            open = !open;
        }
        const char16_t code = at->Code();
        text += code == tc_newline ? QChar(u'/') : code == tc_tab ? QChar(u'>') : is_control_code(code) ? QChar(u'|') : QChar(code);
    }
    if (open)
        text += u']';
    return text;
}

LETTER* EditTest::At(FIELD* field, int index)
{
    return Letters(field).at(size_t(index));
}

int EditTest::CursorIndex(FIELD* field)
{
    const std::vector<LETTER*> letters = Letters(field);
    KGEN_DOC* document = Document();
    for (size_t i = 0; i < letters.size(); ++i)
        if (letters[i] == document->GetCurrentNode())
            return int(i);
    return -1;
}

void EditTest::PutCursor(FIELD* field, int index)
{
    At(field, index)->MakeCurrent(false);
    field->SetCursorOffset(0.0, 0.0);
}
