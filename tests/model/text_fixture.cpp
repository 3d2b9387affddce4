/*
 * Builds fields on a typeface of known metrics and reads their layout back as plain data, so that
 * tests can compare rows with numbers worked out by hand. SetUp registers the typeface under a
 * fixed name, fonts then ask for it by that name, and MakeField puts a font, a box and the text
 * together. Rows runs any layout still due and folds the field's letters into one record per row,
 * which RowTexts joins into a string. Letters only walks the field and triggers no layout.
 */
#include "text_fixture.h"

#include "core/world_coords.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/root.h"
#include "model/look.h"
#include "render/char_class.h"
#include "render/font.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

CELL_TYPEFACE::CELL_TYPEFACE()
{
    // Drops a typeface still registered under this name before the new one is made.
    forget_typeface(Name());
    // The pointer is not kept: the destructor finds the typeface again by name alone.
    auto* face = new TYPEFACE(Name(), false, false, true);
    // A custom typeface stays live while its file exists; this one has no file of its own.
    face->file_path = QCoreApplication::applicationFilePath();
    face->ascent = 0.8;
    face->descent = descent;
    face->cap_height = cap_height;
    face->x_height = 0.5;
    face->space_width = advance;
    face->digit_width = advance;
    face->underline_size = 0.05;
    face->underline_position = -0.1;
    std::vector<char16_t> codes;
    for (char16_t c = 32; c < 127; ++c)
        codes.push_back(c);
    for (char16_t c : {u'\u00e9', u'\u2018', u'\u2019', u'\u201c', u'\u201d', u'\u05d0', u'\u05d1', u'\u05d2'})
        codes.push_back(c);
    for (char16_t code : codes) {
        auto* character = new TFCHAR;
        character->code = code;
        character->glyph_code = code;
        character->width = advance;
        // Scaled by 2048 and cut to whole numbers: the advance 0.5 gives 1024, the cap height 0.7
        // gives 1433 (from 1433.6).
        character->box = INT_RECT(0, int32_t(cap_height * 2048), int32_t(advance * 2048), 0);
        face->AddChar(character);
    }
    (void)face;
}

CELL_TYPEFACE::~CELL_TYPEFACE()
{
    forget_typeface(Name());
}

QString CELL_TYPEFACE::Name()
{
    return QStringLiteral("Cells (Kavo)");
}

void TextTest::SetUp()
{
    ModelTest::SetUp();
    m_cells = std::make_unique<CELL_TYPEFACE>();
}

void TextTest::TearDown()
{
    // The typeface goes before the base tears down, the reverse of SetUp.
    m_cells.reset();
    ModelTest::TearDown();
}

KPTR<FONT> TextTest::MakeFont(const QString& typeface, double size)
{
    FONT_VALUES values;
    values.typeface = typeface;
    values.size = size;
    KPTR<FONT> font(new FONT(values));
    return font;
}

KPTR<FIELD> TextTest::MakeField(const DRECT& box, FONT* font, const QString& text, int horizontal, int vertical,
                                bool wordwrap)
{
    FIELD_SETTINGS settings;
    settings.font = font;
    settings.horizontal = horizontal;
    settings.vertical = vertical;
    settings.wordwrap = wordwrap ? 1 : 0;
    return MakeField(box, settings, text);
}

KPTR<FIELD> TextTest::MakeField(const DRECT& box, const FIELD_SETTINGS& settings, const QString& text)
{
    KPTR<FBOX> fbox(new FBOX(box));
    KPTR<LOOK> look(new LOOK);
    KPTR<FIELD> field(new FIELD(fbox.get(), look.get(), nullptr, settings, 0, 1, 0, 0, nullptr, QString(),
                                usage_none, 0.0, 0, QString()));
    field->SetText(text, false, false, false);
    return field;
}

// The loop has no end test, so a letter that is not blank must exist at index i or later.
LETTER* TextTest::NonBlankFrom(const std::vector<LETTER*>& letters, size_t i)
{
    while (letters[i]->IsBlank())
        ++i;
    return letters[i];
}

std::vector<LETTER*> TextTest::Letters(FIELD* field)
{
    std::vector<LETTER*> letters;
    for (LETTER* at = field->GetFirstLetter(false); at; at = at->GetNextLetter())
        letters.push_back(at);
    return letters;
}

std::vector<LAID_ROW> TextTest::Rows(FIELD* field)
{
    field->LayoutIfNeeded();
    std::vector<LAID_ROW> rows;
    int row = -1;
    for (LETTER* at : Letters(field)) {
        // A change of row number opens a new record, so the letters must come row by row.
        if (at->Row() != row) {
            row = at->Row();
            rows.emplace_back();
            rows.back().baseline = at->PenY();
            // Reversed extremes let the first measured letter set both edges. A row of
            // control-like letters alone keeps them, with start above end.
            rows.back().start = 1e300;
            rows.back().end = -1e300;
        }
        LAID_ROW& laid = rows.back();
        const char16_t code = at->Code();
        // Newline and tab are tested ahead of the general control test, which would otherwise be
        // free to turn them into '|'.
        if (code == tc_newline)
            laid.text += u'/';
        else if (code == tc_tab)
            laid.text += u'>';
        else if (is_control_code(code))
            laid.text += u'|';
        else
            laid.text += QChar(code);
        // Control-like letters show in the text but leave the edges alone. Minimum and maximum
        // hold in whatever order the letters run across the row.
        if (!at->IsControlLike()) {
            laid.start = std::min(laid.start, at->GetStartEdge());
            laid.end = std::max(laid.end, at->GetEndEdge());
        }
    }
    return rows;
}

QString TextTest::RowTexts(FIELD* field)
{
    // Rows "ab/" and "cd/" give "[ab/][cd/]".
    QString texts;
    for (const LAID_ROW& row : Rows(field))
        texts += u'[' + row.text + u']';
    return texts;
}

QString liberation_sans_file()
{
    return QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
}

FIELD* AttachedTextTest::AttachedField(const DRECT& box, FONT* font, const QString& text, int horizontal)
{
    KPTR<FIELD> field = MakeField(box, font, text, horizontal);
    Document()->GetRoot()->AttachUndoable(field.get(), 'e');
    field->LayoutIfNeeded();
    // The local KPTR ends here, so the graphic's hold keeps the field alive; a test that takes the
    // field out needs a KPTR of its own.
    return field.get();
}
