// BROWSER_VIEW and BROWSER_FRAME: the file browser's window. The view shows the listed files
// as a grid of cells, a miniature (MINIPIC_BUTTON) of each graphic or, for custom
// typefaces, a letter button with two sample characters, a label under each. The operator
// scrolls by rows, selects by click, keys or type-ahead, and hands the file to the
// browser's source by a double click or Enter. The frame snaps its size to whole cells and
// shows the listed folder in its status pane.
#pragma once

#include "platform/view_window.h"
#include "shell/child_frame.h"

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <algorithm>
#include <vector>

class BROWSER_DOC;
class BROWSER_FRAME;
class COMMAND_TARGET;
class FILE_ITERATOR;
class LETTER_BUTTON;
class MINIPIC_BUTTON;
class OWNERDRAW_BUTTON;
class QFileSystemWatcher;
class QLabel;
class QScrollBar;
class QStatusBar;

// The grid's geometry: one cell, the button and the label inside it, in pixels. The
// button's face is 85 x 64, the 4:3 miniature of a 64-row picture.
namespace browser_cells
{
inline constexpr int cell_width = 104;
inline constexpr int cell_height = 94;
inline constexpr QRect button{6, 3, 92, 71};
inline constexpr QRect label{0, 76, 104, 16};
inline constexpr int most_columns = 8;
// 81 ids per range: 8 columns by 10 rows is the tallest grid; taller frames snap back.
inline constexpr int most_rows = 10;
inline constexpr int first_button_id = 32000;
inline constexpr int first_label_id = 32160;
} // namespace browser_cells

class BROWSER_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    explicit BROWSER_VIEW(QWidget* parent = nullptr);
    ~BROWSER_VIEW() override;

    BROWSER_DOC* Document() const;

    // Below 0 or past the list's count: 0; then the cell of that index in the visible grid.
    void SelectIndex(int index);
    // The cell at the index in the visible grid (none below 0 or past the grid).
    void SelectItem(int index);
    void OnCellClicked(int id);
    void OnCellDoubleClicked(int index);
    // One idle step; true while it did work.
    int OnIdle();
    // The status pane shows the listed folder again (and the frame reselects when shown).
    void RefreshStatus();
    // Scroll codes: line up/down, page up/down, thumb position, top, bottom.
    enum SCROLL_CODE : int { line_up, line_down, page_up, page_down, thumb, top, bottom };
    void Scroll(int code, int position = 0);
    void OnTypeAhead(QChar character);
    // The folder dialog behind Change Directory / FileType.
    void OnChangeDirectory();
    void OnDeleteSelectedFile();

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    // What the grid shows, for the window's readers (and tests).
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    int FirstRow() const { return m_first_row; }
    int LastRow() const { return m_last_row; }
    int SelectedIndex() const { return m_selected_id - browser_cells::first_button_id; }
    int KindShown() const { return m_kind_shown; }
    QString SelectedPath() const;
    QString LabelText(int index) const;
    bool CellShown(int index) const;
    OWNERDRAW_BUTTON* Cell(int index) const;
    MINIPIC_BUTTON* Miniature(int index) const;
    LETTER_BUTTON* Letters(int index) const;
    QString FilterPattern() const { return m_filter; }
    // Headers read for the "pop" labels since the view was made (each file once per
    // version).
    int HeaderReads() const { return m_header_reads; }

    // Grid size for a client area, as the frame snaps it: columns 1..8, rows 1..10.
    static QSize GridFor(QSize client);
    // The frame rectangle snapped to whole cells: `frame_extra` is what the frame adds to
    // the grid; the edges that moved decide which corner holds still.
    static QRect SnapPlacement(const QRect& previous, const QRect& proposed, QSize frame_extra);
    // Applies a new client size: the grid's rows and columns, the first row kept in range.
    void Resize(QSize client);

    // The clock of type-ahead (milliseconds); unset: a monotonic clock.
    static void SetClock(std::function<int64_t()> clock);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void Rebuild();
    void Fill();
    void FillGraphics(FILE_ITERATOR* list);
    void FillTypefaces(FILE_ITERATOR* list);
    void UpdateScrollRange();
    void ShowFileInfo(const QString& path);
    int CellCount() const { return m_columns * m_rows; }
    int Limit() const { return m_columns * std::max(m_rows, m_previous_rows); }
    int ListCount();
    void FocusAndClick(int index);
    void SetLights(bool active);
    BROWSER_FRAME* Frame() const;
    // Whether the graphic was saved with nodes selected, read from its header once per
    // version of the file (its time and size).
    bool SavedWithSelection(const QString& path);
    // Watches the listed folder: a file added, removed or renamed there shows at once, with
    // no input to wake the program (the folder watch of the kinds is read by idle passes).
    void FollowFolder(const QString& folder);
    void OnFolderChanged();

    bool m_initialised = false;
    int m_columns = 8, m_previous_columns = 8;
    int m_rows = 1, m_previous_rows = 1;
    int m_first_row = 0, m_last_row = 0;
    int m_saved_first_row_typefaces = 0, m_saved_first_row_graphics = 0;
    int m_kind_shown = 0;
    double m_sample_scale = 1.0;
    int m_selected_id = browser_cells::first_button_id;
    int64_t m_type_time = 0;
    bool m_typed = false;
    QString m_typed_text;
    QString m_filter;
    QString m_folder;
    QWidget* m_grid = nullptr;
    QScrollBar* m_bar = nullptr;
    std::vector<OWNERDRAW_BUTTON*> m_buttons;
    std::vector<QLabel*> m_labels;
    std::vector<QString> m_paths;   // the file of each cell, empty where none
    size_t m_next_idle = 0;
    std::unique_ptr<COMMAND_TARGET> m_commands;   // the menu's commands while the view lives
    struct SELECTION_HEADER {
        qint64 time = 0;
        qint64 size = 0;
        bool selection = false;
    };
    QHash<QString, SELECTION_HEADER> m_selection_headers;
    int m_header_reads = 0;
    QFileSystemWatcher* m_watch = nullptr;
    QString m_watched;
};

class BROWSER_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit BROWSER_FRAME(QWidget* parent = nullptr);

    QStatusBar* StatusBar() const { return m_status; }
    QString StatusText() const;
    void RefreshStatus();
    // Hidden since the last showing: the browser selects its source's file when shown.
    void NoteHidden() { m_reselect = true; }
    // The frame's size snapped to whole cells of its view, the moved edges deciding which
    // corner holds still.
    void Snap();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Whether a place would lie over a shown window of the desk that the given place is clear of.
    bool CoversAnotherWindow(const QRect& place, const QRect& given) const;

    QStatusBar* m_status = nullptr;
    bool m_reselect = true;
    bool m_snapping = false;
    QRect m_previous;
};
