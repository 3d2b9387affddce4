// The stills window: the events of the sequence document as a grid of numbered
// miniatures, one per still. STILL_DOC (kind 4) holds nothing of its own: it reads the
// sequence document and changes it only through commands of the language
// ("sequence_cursor", "sequence_list", "sequence_replace", "cut", "paste", "file_open",
// "replace_texture"), so the operator's work here is learned and undone like typed text.
// STILL_VIEW is the grid (up to 8 columns, scrolled by whole rows), STILL_BUTTON a cell's
// miniature that can be dragged onto another cell, STILL_FRAME its window.
#pragma once

#include "pixels/fbuf.h"  // the miniature buttons hold theirs by counted reference
#include "editviews/browsers/minipic_button.h"
#include "platform/view_window.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

class QLabel;
class QScrollBar;
class SEQ_DOC;
class STILL_VIEW;

class STILL_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(STILL_DOC)

public:
    STILL_DOC();
    ~STILL_DOC() override;

    // ---- what the sequence document holds (0-based indexes) ----
    // The sequence cursor; 0 without a sequence.
    int GetCurrentIndex() const;
    int GetCount() const;
    // The file name of the event at the cursor; empty when there is none.
    QString GetCurrentName() const;
    // The file name of an event; empty past the end or for an event without one.
    QString GetName(int index) const;

    // ---- changes, each through its command ----
    // "sequence_cursor" only when the cursor is elsewhere; a negative index counts as 0.
    void SetCurrentIndex(int index);
    // The files go in at the index, one cut event each, in order, as one undo step.
    void ReplaceStill(int index, const QStringList& names);
    void DeleteStill(int index);
    // The still a keypad number names applied to the current graphic, as a pick in the
    // browser would; read into the program (-6) or preview (-5) graphic; or its picture as
    // the program's or preview's replaceable texture. A number that names no still reports
    // "There is no still <n>." and changes nothing.
    void ReadKeypadStill();
    void OpenKeypadStill(int channel);
    void TextureKeypadStill(int channel);

    // ---- the document slots ----
    void Serialize(ARCHIVE& archive) override;
    QString GetTypeName() const override { return QStringLiteral("Stills"); }
    QString GetUntitledName() const override { return GetTypeName(); }
    int NewLikeThis() override { return 0; }
    void ReadFileHere() override { ReadKeypadStill(); }
    void ReadKeypadFile() override { ReadKeypadStill(); }
    void ReadFileIntoProgram() override { OpenKeypadStill(display_program); }
    void ReadFileIntoPreview() override { OpenKeypadStill(display_preview); }
    void ReplaceProgramTexture() override { TextureKeypadStill(display_program); }
    void ReplacePreviewTexture() override { TextureKeypadStill(display_preview); }
    // Cut, copy and paste are the sequence's. With no event marked, the current still is
    // what is cut or copied: the window shows no marks, only its selected still.
    bool CanCopyFormat(int format) override;
    bool CanPasteFormat(int format) override;
    bool CopyFormat(int format, bool cut, ARCHIVE& archive, QString& text) override;
    bool PasteFormat(int format, ARCHIVE& archive) override;
    // Each visible grid takes an idle step: it follows the sequence and loads miniatures;
    // non-zero while one asks for more time.
    int OnIdleWork() override;

private:
    // The keypad line's number when it names a still (1-based), else 0 after the error.
    int KeypadStill(bool mark_taken);
    void Changed();
};

// The stills document, made with the create mode; null without a document manager.
STILL_DOC* get_still_doc(int create_mode);

class STILL_BUTTON : public MINIPIC_BUTTON {
    Q_OBJECT

public:
    STILL_BUTTON(STILL_VIEW* view, int cell, QWidget* parent);
    int Cell() const { return m_cell; }
    // A drag is under way (the press moved far enough).
    bool Dragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    STILL_VIEW* m_view;
    int m_cell;
    QPoint m_press;
    bool m_dragging = false;
};

class STILL_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    static constexpr int first_button_id = 32000;
    static constexpr int first_label_id = 32160;
    static constexpr int first_double_click_id = 32240;
    static constexpr int delete_command_id = 33380;
    static constexpr int max_columns = 8;
    static constexpr int max_cells = 81;
    // One cell: the miniature above its label.
    static constexpr int cell_width = 104;
    static constexpr int cell_height = 92;
    static constexpr int button_top = 4;
    static constexpr int button_height = 62;
    static constexpr int label_top = 70;
    static constexpr int label_height = 18;

    explicit STILL_VIEW(QWidget* parent = nullptr);
    ~STILL_VIEW() override;

    STILL_DOC* Document() const;
    // The view's size that holds a grid of columns by rows exactly.
    static QSize SizeFor(int columns, int rows);

    int Columns() const { return m_columns; }
    int VisibleRows() const { return m_rows; }
    int FirstRow() const { return m_first_row; }
    int LargestFirstRow() const { return m_largest_first_row; }
    int SelectedCell() const { return m_selected; }
    int CellCount() const { return int(m_buttons.size()); }
    STILL_BUTTON* Button(int cell) const;
    QLabel* Label(int cell) const;
    QScrollBar* ScrollBar() const { return m_scroll; }
    QWidget* Grid() const { return m_grid; }
    // The still a cell shows (0-based); it may lie past the end.
    int StillAt(int cell) const { return m_first_row * m_columns + cell; }

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    void BuildGrid();
    void FillGrid();
    void UpdateScroll();
    // The grid filled again with the cell selected and the scroll bar at the first row.
    void ShowStill(int cell);
    // The cell checked and the cursor moved to its still; the status line describes it.
    void SelectCell(int cell);
    // The cell's still applied to the current graphic.
    void ApplyCell(int cell);
    // The first row moved to the row (clamped); the selected still stays selected while
    // it stays in view.
    void ScrollTo(int row);
    // The cell under a point of the view: -1 outside it, the cell after a row's last for a
    // point beside the row.
    int CellAtPoint(QPoint point) const;
    void OnDropFiles(QPoint point, const QStringList& paths);
    // A dragged miniature let go at a point of the view: the still moves there.
    void MoveStill(QPoint point);
    // A key of the grid; false when the grid does not take it.
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    // One idle step: follows the sequence and loads missing miniatures; whether more
    // time is wanted.
    bool IdleStep();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The columns and rows the view's size holds; the grid built again when they change.
    void SnapGrid();
    // What the grid shows, to notice a change of the sequence made elsewhere.
    QStringList ShownState() const;

    QWidget* m_grid = nullptr;
    QScrollBar* m_scroll = nullptr;
    std::vector<STILL_BUTTON*> m_buttons;
    std::vector<QLabel*> m_labels;
    QFont m_label_font;
    int m_columns = max_columns;
    int m_rows = 8;
    int m_previous_rows = 8;
    int m_first_row = 0;
    int m_largest_first_row = 0;
    int m_selected = 0;
    bool m_ready = false;
    QStringList m_shown;
};

class STILL_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit STILL_FRAME(QWidget* parent = nullptr);
    STILL_VIEW* View() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_refresh = false;
};
