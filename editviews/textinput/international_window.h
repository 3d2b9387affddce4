// The character map ("International", document kind 9): the characters of one Unicode block
// in the typeface of the current style, ten to a row and 26 rows; a click on a character
// types it at the text cursor through "letter", as a key would, and New line types a new
// line. The block list is the shared block table. Lone surrogates and noncharacters are
// never offered: their cells stay blank and a click on one adds nothing.
#pragma once

#include "platform/view_window.h"
#include "shell/divud_doc.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>

class QComboBox;
class QPushButton;

class INTERNATIONAL_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(INTERNATIONAL_DOC)

public:
    INTERNATIONAL_DOC();
    ~INTERNATIONAL_DOC() override;

    // The idle step of every visible view; non-zero while one of them changed something.
    int OnIdleWork() override;
    QString GetTypeName() const override { return QStringLiteral("International"); }
    QString GetUntitledName() const override { return QString(); }
    int NewLikeThis() override { return 0; }
};

// One cell of the map: its character code (32 at first) and its place in the grid.
struct INTERNATIONAL_BUTTON {
    char16_t code = 32;
    QRect rect;
};

class INTERNATIONAL_GRID;

class INTERNATIONAL_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    static constexpr int columns = 10;
    static constexpr int rows = 26;
    static constexpr int cell_count = columns * rows;
    static constexpr int id_block_combo = 1120;
    static constexpr int id_new_line = 1006;
    static constexpr int id_grid = 997;

    explicit INTERNATIONAL_VIEW(QWidget* parent = nullptr);
    ~INTERNATIONAL_VIEW() override;

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    // Fills the block list and selects the first block.
    void FillCharacterSets();
    // Takes the selected block (always when forced); whether anything changed.
    bool ReadCharacterSet(bool forced);
    // The map font made again from the current style's typeface.
    void MakeFont();
    // The style's typeface changed: the font made again and the map drawn again; whether
    // it was.
    bool IdleStep();

    int SelectedBlock() const { return m_block; }
    char16_t FirstCode() const { return m_first; }
    char16_t LastCode() const { return m_last; }
    QString FaceName() const { return m_face_name; }
    const QFont& MapFont() const { return m_font; }
    const INTERNATIONAL_BUTTON& Cell(int index) const { return m_cells[size_t(index)]; }
    // The code a cell shows; 0 for a blank cell (past the block, or a code never offered).
    char16_t ShownCode(int index) const;
    // A click on a cell: its code typed when it is one of the block's offered codes.
    void ClickCell(int index);
    QComboBox* BlockCombo() const { return m_combo; }
    QPushButton* NewLineButton() const { return m_new_line; }
    QWidget* Grid() const;
    // How many times the grid has been painted (the idle step's redraw is seen by tests).
    int PaintCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutCells();

    QComboBox* m_combo = nullptr;
    QPushButton* m_new_line = nullptr;
    INTERNATIONAL_GRID* m_grid = nullptr;
    std::array<INTERNATIONAL_BUTTON, cell_count> m_cells;
    QFont m_font;
    QString m_face_name;
    char16_t m_first = 0x20;
    char16_t m_last = 0xFF;
    int m_block = -1;
    QPoint m_text_offset;
};

// The character map document (kind 9), made with the create mode; null without one.
INTERNATIONAL_DOC* get_international_doc(int create_mode);
// The typeface the map shows for the current style: its font's, a custom typeface's
// default face, or without a style font the default font name.
QString international_face_name();
