// The custom typeface window (kind 5): FACE_FRAME holds a FACE_BAR (the block list, the
// label mode and Properties...) over a FACE_VIEW, a scrolling grid of FACE_BUTTON cells,
// one per code of the chosen Unicode block, each with a label under it. A selected cell's
// code is the document's current character (for import and delete); Enter or a double
// click opens the character editor; FACE_PROPERTIES_DIALOG edits the typeface's metrics.
// Cells render their pictures on the document's idle pass, never while painting.
#pragma once

#include "core/kobj.h"
#include "shell/child_frame.h"
#include "shell/controls/ownerdraw_button.h"

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <array>
#include <unordered_map>
#include <vector>

class FACE_DOC;
class FACE_VIEW;
class FBUF;
class TFCHAR;
class NUM_EDIT;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;

// The grid's measures, as the window's form gives them: the cell, the glyph area inside it
// and the label under it; the margins place the first cell, the gaps are derived from them.
namespace face_grid
{
inline constexpr int cell_width = 32;
inline constexpr int cell_height = 32;
inline constexpr int sample_height = 28;
inline constexpr int label_height = 14;
inline constexpr int left_margin = 6;
inline constexpr int top_margin = 6;
inline constexpr int horizontal_gap = left_margin / 2;
inline constexpr int vertical_gap = top_margin;
inline constexpr int first_cell_id = 32000;
// The window opens on an 8 x 8 grid.
inline constexpr int start_columns = 8;
inline constexpr int start_rows = 8;
} // namespace face_grid

// The display modes of the labels (the bar's radio buttons).
enum FACE_DISPLAY_MODE : int { face_display_key = 740, face_display_dec = 741, face_display_hex = 742, face_display_width = 743 };

// The characters' pictures as read from their pixel arrays, kept while the characters live:
// a cell given a character it showed before (the grid scrolled back, all cells refreshed)
// scales it again without reading it again. A replaced character is another object, so
// nothing stale is found; the oldest half goes when the cache is full.
class FACE_PICTURE_CACHE {
public:
    static constexpr size_t most = 512;
    // The character's picture; null for a character without one.
    KPTR<FBUF> Picture(TFCHAR* character);
    void Clear() { m_entries.clear(); m_order.clear(); }
    size_t Count() const { return m_entries.size(); }

private:
    struct ENTRY {
        KPTR<TFCHAR> character;
        KPTR<FBUF> picture;
    };
    std::unordered_map<const TFCHAR*, ENTRY> m_entries;
    std::vector<const TFCHAR*> m_order;
};

class FACE_BUTTON : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    static constexpr char16_t no_code = 0xFFFF;

    explicit FACE_BUTTON(QWidget* parent = nullptr);
    // A cell of the grid: its id, place and the scale of its glyph area.
    void Create(int id, QWidget* parent, const QRect& rect, double glyph_scale);
    // The code a cell shows; a new code drops the picture at the next idle step.
    void SetChar(char16_t code, bool redraw);
    char16_t Code() const { return m_code; }
    char16_t RenderedCode() const { return m_rendered; }
    bool HasPicture() const { return !m_picture.isNull(); }
    // The part of the cell inside its frame, where the picture is fitted.
    QRect Face() const { return rect().adjusted(m_margin_x, m_margin_y, -m_margin_x, -m_margin_y); }
    const QImage& Picture() const { return m_picture; }
    // The character's picture scaled into the cell on the window colour, when the code
    // changed since the last rendering; always 0.
    int IdleRender(const FACE_DOC* document, FACE_PICTURE_CACHE* cache = nullptr);
    // The picture is made again at the next idle step (the character changed).
    void Invalidate() { m_rendered = no_code; m_picture = QImage(); }

protected:
    void DrawContent(QPainter& painter) override;

private:
    char16_t m_code = no_code;
    char16_t m_rendered = no_code;
    double m_glyph_scale = 1.0;
    QImage m_picture;
};

class FACE_BAR : public QWidget {
    Q_OBJECT
public:
    static constexpr int id_bar = 110;
    static constexpr int id_blocks = 746;
    static constexpr int id_properties = 1635;

    explicit FACE_BAR(QWidget* parent = nullptr);
    QComboBox* Blocks() const { return m_blocks; }
    QRadioButton* Mode(int id) const;
    QPushButton* Properties() const { return m_properties; }
    // The checked radio button's id.
    int CheckedMode() const;

signals:
    void blockChosen();
    void modeChosen(int id);
    void propertiesChosen();

private:
    QComboBox* m_blocks = nullptr;
    QButtonGroup* m_modes = nullptr;
    QPushButton* m_properties = nullptr;
};

class FACE_VIEW : public DOC_VIEW {
    Q_OBJECT
public:
    explicit FACE_VIEW(QWidget* parent = nullptr);
    ~FACE_VIEW() override;

    FACE_DOC* Document() const;
    void SetBar(FACE_BAR* bar);
    FACE_BAR* Bar() const { return m_bar; }

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    // Fills the block list, selects the first block.
    void FillCharacterSets();
    // Takes the combo's block (always when forced); whether the range changed.
    bool ReadCharacterSet(bool forced);
    // Lays the grid out for a client size; the grid's size in pixels.
    QSize LayOut(QSize client);
    void RefreshCell(int index, bool redraw);
    void RefreshLabel(int index);
    void RefreshAll(bool redraw);
    // The selected cell's picture made again (the document changed its character).
    void RefreshCurrent();
    // From the index back to the nearest enabled cell; its code becomes the current character.
    void SelectCell(int index);
    enum SCROLL_CODE : int { line_up, line_down, page_up, page_down, thumb, top, bottom };
    void Scroll(int code, int position = 0);
    // The document's idle step: every cell's rendering; non-zero while work is left.
    int IdleStep();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // The Alt keys the window answers itself, before the menu bar's mnemonics.
    static bool IsOwnAltKey(int key);
    void OpenCharacterEditor();
    void RunProperties();

    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    int CellCount() const { return m_columns * m_rows; }
    int Selected() const { return m_selected; }
    int ScrollOffset() const { return m_offset; }
    int DisplayMode() const { return m_mode; }
    char16_t FirstCode() const { return m_first; }
    char16_t LastCode() const { return m_last; }
    FACE_BUTTON* Cell(int index) const;
    QLabel* Label(int index) const;
    QScrollBar* ScrollBar() const { return m_scroll; }
    QWidget* Grid() const { return m_grid; }
    // The size the frame's client needs for a grid of that many cells.
    static QSize ClientFor(int columns, int rows, int bar_height, int scroll_width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateScrollRange();
    void MoveOffset(int offset);
    void SetPressed(int index, bool pressed);

    FACE_BAR* m_bar = nullptr;
    QWidget* m_grid = nullptr;
    QScrollBar* m_scroll = nullptr;
    std::vector<FACE_BUTTON*> m_cells;
    std::vector<QLabel*> m_labels;
    FACE_PICTURE_CACHE m_pictures;
    QFont m_label_font;
    QString m_document_name;
    char16_t m_first = 0x20;
    char16_t m_last = 0xFF;
    int m_block = -1;
    int m_offset = 0;
    int m_selected = -1;
    int m_mode = face_display_key;
    int m_columns = 1, m_rows = 1;
    double m_glyph_scale = double(face_grid::cell_height) / face_grid::sample_height;
    bool m_initialised = false;
};

class FACE_FRAME : public CHILD_FRAME {
    Q_OBJECT
public:
    explicit FACE_FRAME(QWidget* parent = nullptr);
    DOC_VIEW* CreateClient(DIVUD_DOC* document) override;
    FACE_VIEW* View() const;
    // The frame's size snapped to whole cells of its view once both sizes have settled.
    void QueueSnap();
    void Snap();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_opened = false;
    QRect m_previous;
    bool m_snapping = false;
};

// "Custom Typeface Properties": the typeface's eight metrics, read from the document when
// it opens and written back through its setters on OK.
class FACE_PROPERTIES_DIALOG : public QDialog {
    Q_OBJECT
public:
    struct FIELD {
        int edit_id;
        const char16_t* label;
        double minimum;
        double maximum;
    };
    static const FIELD fields[8];

    FACE_PROPERTIES_DIALOG(FACE_DOC* document, QWidget* parent = nullptr);
    NUM_EDIT* Edit(int edit_id) const;
    void accept() override;

private:
    FACE_DOC* m_document;
    std::array<NUM_EDIT*, 8> m_edits{};
};
