// What the text tests share: a test typeface of fixed advances (every character half an em
// wide, known ascent, descent and cap height), fonts of it or of Liberation Sans, fields
// made free or in the current graphic, and the rows a layout gave, read back as text with
// their edges and baselines.
#pragma once

#include "core/geometry.h"
#include "model/field.h"
#include "model_fixture.h"

#include <QString>
#include <vector>

class FONT;
class LETTER;

// The custom typeface "Cells (Kavo)": every code from 32 to 126 and the few others the tests type
// advance 0.5 em; ascent 0.8, descent -0.2, cap height 0.7, space and digits 0.5 em.
// Made live for the test and forgotten afterwards.
class CELL_TYPEFACE {
public:
    static constexpr double advance = 0.5;
    static constexpr double cap_height = 0.7;
    static constexpr double descent = -0.2;
    CELL_TYPEFACE();
    ~CELL_TYPEFACE();
    CELL_TYPEFACE(const CELL_TYPEFACE&) = delete;
    CELL_TYPEFACE& operator=(const CELL_TYPEFACE&) = delete;
    static QString Name();
};

// One row as the layout left it.
struct LAID_ROW {
    QString text;          // its characters, control codes as '|' (newline '/', tab '>')
    double start = 0.0;    // smallest start edge of its characters
    double end = 0.0;      // largest end edge of its characters
    double baseline = 0.0; // pen y of its first letter
};

class TextTest : public ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new font of the typeface at the size (the letters' em in world units).
    static KPTR<FONT> MakeFont(const QString& typeface, double size);
    // A free field of the box (left, top, right, bottom) with the settings and the text.
    KPTR<FIELD> MakeField(const DRECT& box, FONT* font, const QString& text, int horizontal = just_off,
                          int vertical = just_off, bool wordwrap = true);
    // The same with every setting given (the font among them).
    static KPTR<FIELD> MakeField(const DRECT& box, const FIELD_SETTINGS& settings, const QString& text);
    static std::vector<LETTER*> Letters(FIELD* field);
    // The first letter from index i on that is not blank.
    static LETTER* NonBlankFrom(const std::vector<LETTER*>& letters, size_t i);
    // The rows after a layout.
    static std::vector<LAID_ROW> Rows(FIELD* field);
    // The rows' texts, each in brackets.
    static QString RowTexts(FIELD* field);

    std::unique_ptr<CELL_TYPEFACE> m_cells;
};

// Liberation Sans, as scripts/setup.sh installs it.
QString liberation_sans_file();

// A field of the text made by MakeField and attached as the last layer of the current
// graphic (so that undo, the current node and the document see it).
class AttachedTextTest : public TextTest {
protected:
    FIELD* AttachedField(const DRECT& box, FONT* font, const QString& text, int horizontal = just_off);
};
