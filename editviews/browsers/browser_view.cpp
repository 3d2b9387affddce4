/*
 * Shows the document's file list as a grid of whole cells, with miniatures for kind 1 and letter
 * samples for typefaces. Rebuild makes the cells for the current kind and grid size, and the fill
 * then gives cell n the list entry m_first_row * m_columns + n. Scrolling, keys and type-ahead
 * change the first row or the selected cell and end in OnCellClicked, which checks one cell.
 * Pictures and samples are drawn bit by bit in idle passes. The frame around the view snaps its
 * size to whole cells and reselects the source's file when it is shown again.
 */
#include "editviews/browsers/browser_view.h"

#include "core/fstring.h"
#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/browsers/browser_doc.h"
#include "editviews/browsers/minipic_button.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/sample_window.h"
#include "editviews/style/script_support.h"
#include "editviews/textinput/keyboard.h"
#include "klang/settings.h"
#include "shell/file_list.h"
#include "fileio/picture_filters.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "render/font.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/file_name_iter.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/search_path_dialog.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace browser_cells;

namespace
{
// The browser's first picture type: both kinds of graphic, those Save As writes under the
// graphic template's extension and the older native ones, so that a title the operator has
// just saved is listed (the open dialog's first row names the first kind alone, the
// settings' first choice the second alone).
QString first_type_patterns()
{
    return QStringLiteral("*") + get_graphic_filter_ext() + QStringLiteral(";*") + get_native_graphic_ext();
}

QString first_type_label()
{
    return QStringLiteral("Kavo Graphics (*%1, *%2)").arg(get_native_graphic_ext(), get_graphic_filter_ext());
}

// The pattern of the settings' picture type (one of the open dialog's rows past the first).
QString settings_filter_pattern()
{
    // Row 0 stands for the combined first type, which is put together here and not read from the
    // filter table; other values are looked up as rows. settings_row_of_pattern is the way back.
    const int row = settings_browse_graphics_filter();
    return row == 0 ? first_type_patterns() : filter_row_patterns(row);
}

// The settings' value of a pattern chosen in the folder dialog: 0 for the first type, else
// its row of the open dialog (23: none of them).
int settings_row_of_pattern(const QString& pattern)
{
    return pattern.compare(first_type_patterns(), Qt::CaseInsensitive) == 0 ? 0 : find_filter_row(pattern);
}

// Holds the clock given to SetClock. While it is empty, browser_now uses a real timer.
std::function<int64_t()>& browser_clock()
{
    static std::function<int64_t()> clock;
    return clock;
}

int64_t browser_now()
{
    if (browser_clock())
        return browser_clock()();
    // The timer starts at the first call, so its readings mean something only as differences,
    // which is how type-ahead uses them.
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

// Keyboard lamps of the browser's two kinds.
constexpr int lamp_typefaces = 138;
constexpr int lamp_graphics = 175;
// The status pane's height below the grid.
constexpr int status_height = 20;
// Type-ahead letters typed within this time make one prefix.
constexpr int64_t type_ahead_ms = 1000;

QString name_of(const QString& path)
{
    // Only the last suffix is cut: "news.two.abc" gives "news.two".
    return QFileInfo(path).completeBaseName();
}

QString folder_of_kind(int kind)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = manager ? manager->GetTemplate(kind) : nullptr;
    if (!doc_template)
        return QString();
    // The path is cleaned so that one folder is spelled one way, since FollowFolder compares
    // folders as plain strings.
    QString folder = QDir::cleanPath(doc_template->GetFolder());
    return folder;
}

// The browser's menu commands while its view lives.
class BROWSER_COMMANDS : public COMMAND_TARGET {
public:
    explicit BROWSER_COMMANDS(BROWSER_VIEW* view) : m_view(view), m_frame_object(get_main_frame())
    {
        if (MAIN_FRAME* frame = Frame())
            frame->AddCommandTarget(this, true);
    }
    ~BROWSER_COMMANDS() override
    {
        // The view goes with the main frame's windows too: a frame already being
        // destroyed is no longer a main frame to tell.
        if (MAIN_FRAME* frame = Frame())
            frame->RemoveCommandTarget(this);
    }
    bool OnCommand(int id) override
    {
        BROWSER_DOC* document = m_view->Document();
        if (!document)
            return false;
        // Graphics, backgrounds and textures all list kind 1 and differ only in what a pick is
        // used for. Typefaces alone change the kind, and with it the class of the cells.
        switch (id) {
        case id_browse_graphics: document->SetMode(1, browse_graphics); return true;
        case id_browse_backgrounds: document->SetMode(1, browse_backgrounds); return true;
        case id_browse_typefaces: document->SetMode(kind_face, browse_typefaces); return true;
        case id_browse_textures: document->SetMode(1, browse_textures); return true;
        case id_browser_change_folder: m_view->OnChangeDirectory(); return true;
        case id_browser_delete_file: m_view->OnDeleteSelectedFile(); return true;
        default: return false;
        }
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        BROWSER_DOC* document = m_view->Document();
        if (!document)
            return false;
        const int modes[][2] = {{id_browse_graphics, browse_graphics},
                                {id_browse_backgrounds, browse_backgrounds},
                                {id_browse_typefaces, browse_typefaces},
                                {id_browse_textures, browse_textures}};
        for (const auto& [command, mode] : modes)
            if (ui.id == command) {
                ui.SetCheck(document->Mode() == mode);
                return true;
            }
        if (ui.id == id_browser_change_folder || ui.id == id_browser_delete_file) {
            ui.Enable(true);
            return true;
        }
        return false;
    }

private:
    // The cast is made anew at each use. It fails once the frame's own destructor has run, at a
    // time when the weak pointer may still hold the remaining base object.
    MAIN_FRAME* Frame() const { return qobject_cast<MAIN_FRAME*>(m_frame_object.data()); }

    BROWSER_VIEW* m_view;
    QPointer<QObject> m_frame_object;
};

} // namespace

// ---------------------------------------------------------------------------------------
// BROWSER_VIEW

BROWSER_VIEW::BROWSER_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("BROWSER_VIEW"));
    setFocusPolicy(Qt::StrongFocus);
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("browser_grid"));
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setRange(0, 0);
    // The bar does not decide the new row. Each action goes to Scroll, which works out and limits
    // the target, and SelectItem then sets the bar to match.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: Scroll(line_up); break;
        case QAbstractSlider::SliderSingleStepAdd: Scroll(line_down); break;
        case QAbstractSlider::SliderPageStepSub: Scroll(page_up); break;
        case QAbstractSlider::SliderPageStepAdd: Scroll(page_down); break;
        case QAbstractSlider::SliderToMinimum: Scroll(top); break;
        case QAbstractSlider::SliderToMaximum: Scroll(bottom); break;
        default: break;
        }
    });
    // The thumb acts on release only. Its movement falls into the default case above, so a long
    // drag fills the grid once and not at each row it passes.
    connect(m_bar, &QScrollBar::sliderReleased, this, [this] { Scroll(thumb, m_bar->sliderPosition()); });
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("browser_status"));
    status->setSizeGripEnabled(false);
    status->setFixedHeight(status_height);
    auto* pane = new QLabel(status);
    pane->setObjectName(QStringLiteral("browser_folder"));
    status->addWidget(pane, 1);
    resize(most_columns * cell_width + m_bar->sizeHint().width(), 3 * cell_height + status_height);
}

BROWSER_VIEW::~BROWSER_VIEW() = default;

BROWSER_DOC* BROWSER_VIEW::Document() const
{
    return dynamic_cast<BROWSER_DOC*>(static_cast<DIVUD_DOC*>(GetDocument()));
}

void BROWSER_VIEW::SetClock(std::function<int64_t()> clock)
{
    browser_clock() = std::move(clock);
}

void BROWSER_VIEW::OnInitialUpdate()
{
    // Has to come first: SelectItem does nothing, and Resize neither rebuilds nor reselects, until
    // this is set.
    m_initialised = true;
    // Labels in the application's font at 8 or 12 pixels.
    QFont font = QApplication::font();
    font.setPixelSize(default_font_name() == QLatin1String("Arial") ? 8 : 12);
    setFont(font);
    const int sample_height = sample_view_height();
    // Fits a sample's full height into the button less 9 pixels. With a button 69 high and a
    // sample 120 high the scale would be 60 / 120 = 0.5. A result outside the range above 0 up to
    // 1 becomes 1, so samples are not enlarged.
    m_sample_scale = sample_height > 0 ? double(button.height() - 9) / sample_height : 1.0;
    if (m_sample_scale <= 0 || m_sample_scale > 1)
        m_sample_scale = 1.0;
    m_folder = QDir::currentPath();
    if (!m_commands)
        m_commands = std::make_unique<BROWSER_COMMANDS>(this);
    // Resize settles the columns and rows, Rebuild makes that many cells and Fill needs those
    // cells. Rebuild is called outright because Resize does it only when the grid has changed.
    Resize(size());
    Rebuild();
    Fill();
    DOC_VIEW::OnInitialUpdate();
    RefreshStatus();
}

// Columns are rounded down and rows to the nearest: room for 2.6 cells gives 2 columns across but
// 3 rows down. The lower limit of 1 matters, because other methods divide by the column count.
QSize BROWSER_VIEW::GridFor(QSize client)
{
    const int columns = std::clamp(client.width() / cell_width, 1, most_columns);
    const int rows = std::clamp(int(std::lround(double(client.height()) / cell_height)), 1, most_rows);
    return QSize(columns, rows);
}

// Turns a proposed window place into one that holds whole cells; frame_extra is the part of the
// window that is not grid. An edge counts as dragged when it moved while the opposite edge stood
// still, and then the opposite edge is kept. With cells 100 wide and no extra, dragging the left
// edge of a window spanning 100 to 499 to 130 leaves 370, which makes 3 columns, placed at 200 to
// 499. In other cases the top left corner stays.
QRect BROWSER_VIEW::SnapPlacement(const QRect& previous, const QRect& proposed, QSize frame_extra)
{
    const QSize grid = GridFor(proposed.size() - frame_extra);
    const QSize snapped(grid.width() * cell_width + frame_extra.width(), grid.height() * cell_height + frame_extra.height());
    QRect result(proposed.topLeft(), snapped);
    const bool left_moved = proposed.left() != previous.left();
    const bool right_same = proposed.right() == previous.right();
    const bool top_moved = proposed.top() != previous.top();
    const bool bottom_same = proposed.bottom() == previous.bottom();
    if (left_moved && right_same) {
        result.moveRight(previous.right());
        if (top_moved && bottom_same)
            result.moveBottom(previous.bottom());
    } else if (top_moved && bottom_same && !left_moved) {
        result.moveBottom(previous.bottom());
    }
    return result;
}

void BROWSER_VIEW::Resize(QSize client)
{
    const int bar_width = m_bar->sizeHint().width();
    const QSize grid_area(std::max(0, client.width() - bar_width), std::max(0, client.height() - status_height));
    const QSize grid = GridFor(grid_area);
    m_previous_columns = m_columns;
    m_previous_rows = m_rows;
    // Both are read before the first row is rescaled below; together they identify the selected
    // file in the old grid.
    const int old_first = m_first_row;
    const int old_selected = SelectedIndex();
    if (grid.width() != m_columns) {
        // Keeps about the same files at the top. Going from 6 columns to 3 doubles the row, so row
        // 4, starting at file 24, becomes row 8, starting at file 24 as well. The rows remembered
        // for both kinds are scaled too, since they count in the same columns.
        const double factor = double(m_columns) / grid.width();
        m_first_row = int(m_first_row * factor);
        m_saved_first_row_graphics = int(m_saved_first_row_graphics * factor);
        m_saved_first_row_typefaces = int(m_saved_first_row_typefaces * factor);
    }
    const bool changed = grid.width() != m_columns || grid.height() != m_rows;
    m_columns = grid.width();
    m_rows = grid.height();
    if (changed && m_initialised) {
        // Needs the new column and row counts stored above, and gives the m_last_row that the next
        // test relies on.
        UpdateScrollRange();
        // The last row of the list stays the bottom row when the grid grows taller.
        if (m_first_row > 0 && m_first_row > m_last_row - m_rows + 1)
            m_first_row = std::max(0, m_last_row - m_rows + 1);
    }
    m_grid->setGeometry(0, 0, m_columns * cell_width, m_rows * cell_height);
    m_bar->setGeometry(width() - bar_width, 0, bar_width, std::max(0, height() - status_height));
    if (auto* status = findChild<QStatusBar*>(QStringLiteral("browser_status")))
        status->setGeometry(0, height() - status_height, width(), status_height);
    if (changed && m_initialised) {
        // The cells are new, so the selection is worked out again from the file's place in the
        // list. With 4 columns, first row 2 and cell 1, the file is number 9; with 3 columns and
        // first row 2 it is 9 - 6 = cell 3.
        Rebuild();
        // The file selected before stays selected.
        SelectIndex(old_first * m_previous_columns - m_first_row * m_columns + old_selected);
    }
}

void BROWSER_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    Resize(size());
    // The frame snaps to whole cells once both sizes are settled.
    QPointer<BROWSER_VIEW> alive(this);
    QTimer::singleShot(0, this, [alive] {
        if (!alive)
            return;
        for (QWidget* up = alive->parentWidget(); up; up = up->parentWidget())
            if (auto* frame = qobject_cast<BROWSER_FRAME*>(up)) {
                frame->Snap();
                return;
            }
    });
}

void BROWSER_VIEW::Rebuild()
{
    for (OWNERDRAW_BUTTON* b : m_buttons)
        delete b;
    for (QLabel* l : m_labels)
        delete l;
    m_buttons.clear();
    m_labels.clear();
    m_next_idle = 0;
    BROWSER_DOC* document = Document();
    // m_kind_shown records which class of cell is built below. The other methods cast cells by it
    // without a check, so it must change only together with the cells.
    m_kind_shown = document ? document->Kind() : 0;
    // Other kinds get no cells at all, and the loops over m_buttons then simply do nothing.
    if (m_kind_shown != 1 && m_kind_shown != kind_face)
        return;
    for (int n = 0; n < CellCount(); ++n) {
        const int row = n / m_columns, column = n % m_columns;
        const QPoint origin(column * cell_width, row * cell_height);
        auto* label = new QLabel(m_grid);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(browser_cells::label.translated(origin));
        set_dlg_item_id(label, first_label_id + n);
        label->hide();
        m_labels.push_back(label);
        // SubclassItem takes over an existing control by its id, so a plain button carrying that
        // id has to be there first.
        auto* placeholder = new QPushButton(m_grid);
        set_dlg_item_id(placeholder, first_button_id + n);
        placeholder->setGeometry(button.translated(origin));
        OWNERDRAW_BUTTON* cell = m_kind_shown == kind_face ? static_cast<OWNERDRAW_BUTTON*>(new LETTER_BUTTON(m_grid))
                                                            : static_cast<OWNERDRAW_BUTTON*>(new MINIPIC_BUTTON(m_grid));
        if (!cell->SubclassItem(first_button_id + n, m_grid,
                                OWNERDRAW_BUTTON::own_check_state | OWNERDRAW_BUTTON::keeps_focus |
                                    OWNERDRAW_BUTTON::checked_border)) {
            // Taken over, the placeholder went; refused, it stays ours to drop.
            delete cell;
            delete placeholder;
            continue;
        }
        cell->setGeometry(button.translated(origin));
        cell->installEventFilter(this);
        // Cells and labels start hidden; the fill shows those that receive a file.
        cell->hide();
        const int id = first_button_id + n;
        // Reacts to the press and not the release, so the cell is already selected by the time a
        // double click arrives.
        connect(cell, &QPushButton::pressed, this, [this, id] { OnCellClicked(id); });
        m_buttons.push_back(cell);
    }
    // The kind may have changed, and the keyboard lamps follow it.
    SetLights(isActiveWindow());
}

int BROWSER_VIEW::ListCount()
{
    BROWSER_DOC* document = Document();
    FILE_ITERATOR* list = document ? document->GetFileList() : nullptr;
    return list ? list->GetCount() : 0;
}

void BROWSER_VIEW::Fill()
{
    BROWSER_DOC* document = Document();
    FILE_ITERATOR* list = document ? document->GetFileList() : nullptr;
    // Cleared on every fill, so a cell without a file has an empty path, which the apply, delete
    // and information methods take as nothing to do.
    m_paths.assign(size_t(CellCount()), QString());
    if (!list) {
        for (size_t n = 0; n < m_buttons.size(); ++n) {
            m_buttons[n]->hide();
            m_labels[n]->hide();
        }
        return;
    }
    if (m_kind_shown == kind_face)
        FillTypefaces(list);
    else if (m_kind_shown == 1)
        FillGraphics(list);
}

void BROWSER_VIEW::FillGraphics(FILE_ITERATOR* list)
{
    bool missing = false;
    // The operator's choice, else the settings' (both one of the open dialog's rows). A
    // pattern set again would list the folder again: only a change is set.
    const QString pattern = m_filter.isEmpty() ? settings_filter_pattern() : m_filter;
    // Only a wildcard list can tell which pattern it has. Another kind of list gets the pattern
    // set on every fill.
    auto* wildcard = dynamic_cast<WILDCARD_FILE_ITERATOR*>(list);
    if (!pattern.isEmpty() && (!wildcard || wildcard->GetPattern() != pattern))
        list->SetPattern(pattern);
    // Headers are read only for a frame someone can see.
    const BROWSER_FRAME* frame = Frame();
    const bool shown = frame && frame->isVisible() && !frame->isMinimized();
    // The position is set one before the first entry wanted, because NextPath steps on before it
    // answers. With 4 columns and first row 2, SetPos(7) makes the first cell show entry 8.
    list->SetPos(m_first_row * m_columns - 1);
    for (size_t n = 0; n < m_buttons.size(); ++n) {
        const QString path = list->NextPath();
        m_paths[n] = path;
        auto* cell = static_cast<MINIPIC_BUTTON*>(m_buttons[n]);
        cell->SetFile(path);
        // One cell with a file but no picture yet is enough to ask for idle passes after the loop.
        missing = missing || (!path.isEmpty() && !cell->HasPicture());
        QString label = QFileInfo(path).fileName();
        // A graphic saved with a selection pops it on: the label says so.
        if (!label.isEmpty() && shown && SavedWithSelection(path))
            label += QStringLiteral(" \"pop\"");
        m_labels[n]->setText(label);
        // Past the end of the list the paths are empty, which hides the rest of the cells.
        cell->setVisible(!path.isEmpty());
        m_labels[n]->setVisible(!path.isEmpty());
    }
    // Miniatures to make: the idle passes come back for them.
    if (missing)
        idle_loop().RequestIdleUpdate();
}

BROWSER_FRAME* BROWSER_VIEW::Frame() const
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<BROWSER_FRAME*>(up))
            return frame;
    return nullptr;
}

// Tells whether the header's value is other than zero, with the answer remembered per path. Fill
// runs on every selection and scroll, and without the memory each run would open the files again.
bool BROWSER_VIEW::SavedWithSelection(const QString& path)
{
    const QFileInfo file(path);
    const qint64 time = file.lastModified().toMSecsSinceEpoch();
    const qint64 size = file.size();
    auto known = m_selection_headers.find(path);
    // A file saved again differs in time or size and is read afresh. A header that could not be
    // read counts as no selection and is remembered the same way.
    if (known != m_selection_headers.end() && known->time == time && known->size == size)
        return known->selection;
    DIVUD_DOC header;
    // The header value of a title is its number of selected nodes.
    const bool selection = header.ReadHeader(path) && header.HeaderValue() != 0;
    m_selection_headers.insert(path, {time, size, selection});
    ++m_header_reads;
    return selection;
}

void BROWSER_VIEW::FillTypefaces(FILE_ITERATOR* list)
{
    // The samples stand on the title's background colour, failing that on the preferences' window
    // colour, and failing both on this value with all bits set.
    uint32_t background = 0xFFFFFFFFu;
    KGEN_DOC* title = find_current_kgen_doc(false);
    KOBJ* colour = title ? title->GetBackgroundColor() : nullptr;
    if (!dynamic_cast<KCOLOR*>(colour))
        if (const PREFERENCE* preferences = current_preferences())
            colour = preferences->GetWindowColor();
    if (auto* k = dynamic_cast<KCOLOR*>(colour))
        background = k->Pixel().Word();
    // The default look, as the command "look" makes it.
    KPTR<LOOK> look;
    // A failing command must not stop the fill: the look then stays null and the typefaces are
    // still listed.
    try {
        const KVAL* made = execute_command_text(QStringLiteral("look"));
        look = made ? dynamic_cast<LOOK*>(k_object_or_null(*made)) : nullptr;
    } catch (const std::exception&) {
        look = nullptr;
    }
    list->SetPos(m_first_row * m_columns - 1);
    for (size_t n = 0; n < m_buttons.size(); ++n) {
        const QString path = list->NextPath();
        m_paths[n] = path;
        auto* cell = static_cast<LETTER_BUTTON*>(m_buttons[n]);
        const QString name = name_of(path);
        if (!path.isEmpty()) {
            FONT_VALUES values;
            // The file's base name serves as the typeface name, so the same text picks the font
            // and labels the cell.
            values.typeface = name;
            KPTR<FONT> font;
            try {
                font = cmd_font(values);
            } catch (const std::exception&) {
                font = nullptr;   // a typeface that cannot be made leaves its cell bare
            }
            if (font) {
                uint32_t first = 0, second = 0;
                get_sample_characters(&first, &second, font.get());
                cell->SetSample(first, second, font.get(), look.get(), background, m_sample_scale);
            }
        }
        m_labels[n]->setText(name);
        cell->setVisible(!path.isEmpty());
        m_labels[n]->setVisible(!path.isEmpty());
    }
}

void BROWSER_VIEW::SelectIndex(int index)
{
    if (index < 0 || index > ListCount())
        index = 0;
    SelectItem(index);
}

void BROWSER_VIEW::SelectItem(int index)
{
    if (!m_initialised)
        return;
    // Unchecked before the fill, while m_selected_id still names the cell that was checked.
    if (OWNERDRAW_BUTTON* selected = Cell(SelectedIndex()))
        selected->SetCheck(0);
    Fill();
    // Stored even when the index is not clicked below, so m_selected_id can name a cell that shows
    // no file. OnCellClicked moves it to a shown cell when it next runs.
    m_selected_id = first_button_id + index;
    if (index >= 0 && index < Limit())
        OnCellClicked(m_selected_id);
    // Comes after the fill, which may set a new pattern and so change the number of files.
    UpdateScrollRange();
    m_bar->setValue(m_first_row);
}

void BROWSER_VIEW::OnCellClicked(int id)
{
    if (id >= first_button_id + Limit())
        return;
    if (OWNERDRAW_BUTTON* selected = Cell(SelectedIndex()))
        selected->SetCheck(0);
    // Looks backwards from the asked cell to the nearest one that shows a file. With 5 files in
    // sight, asking for cell 7 passes the hidden 7, 6 and 5 and checks cell 4. With no shown cell
    // nothing is checked.
    for (int n = std::min(id - first_button_id, int(m_buttons.size()) - 1); n >= 0; --n) {
        OWNERDRAW_BUTTON* cell = m_buttons[size_t(n)];
        // Asks about the cell within the grid, not on the screen, so a selection also works while
        // the whole window is hidden.
        if (!cell->isVisibleTo(m_grid))
            continue;
        cell->SetCheck(1);
        m_selected_id = first_button_id + n;
        if (m_kind_shown == 1)
            ShowFileInfo(m_paths[size_t(n)]);
        return;
    }
}

void BROWSER_VIEW::ShowFileInfo(const QString& path)
{
    // Fills also click a cell, so without this test a refresh in the background would write over
    // the message of whichever window the status line is speaking for.
    if (path.isEmpty() || !status_line_speaks_for(this))
        return;
    QString information, comment;
    describe_file(path, information, comment);
    status_message_text(QStringLiteral("%1: %2 %3").arg(name_of(path), information, comment));
}

// Works for an index outside the grid or a blank cell too: neither has a path, and nothing is
// applied.
void BROWSER_VIEW::OnCellDoubleClicked(int index)
{
    if (index < 0 || size_t(index) >= m_paths.size())
        return;
    const QString path = m_paths[size_t(index)];
    if (!path.isEmpty())
        if (BROWSER_DOC* document = Document())
            document->ApplyItem(path);
}

// Does nothing for typefaces. The grid is not touched here either; the change comes back through
// the stale flag and the next idle pass.
void BROWSER_VIEW::OnDeleteSelectedFile()
{
    if (m_kind_shown != 1)
        return;
    const QString path = SelectedPath();
    if (!path.isEmpty())
        call_file_delete(EXEC_RUN, path, false, true);
}

namespace
{
// The picture types the graphics browser offers: its first type (both kinds of graphic), the
// graphics and all picture files, every import and single picture type, and the last only
// where the imaging library reads it.
std::vector<FILE_FILTER> browser_picture_types()
{
    std::vector<FILE_FILTER> types = {{first_type_label(), first_type_patterns()}};
    std::vector<int> rows = {3, 5};
    for (int row = 6; row <= 21; ++row)
        rows.push_back(row);
    const QString last = filter_row_patterns(22);
    // The last row joins only when the import list contains its pattern, so the dialog does not
    // offer a type that cannot be read.
    if (!last.isEmpty() && import_filter_list().contains(last))
        rows.push_back(22);
    for (int row : rows) {
        const QString text = build_open_file_filter(row);
        // The label is the text before the first bar: "Pictures (*.abc)|*.abc" gives "Pictures
        // (*.abc)". A row with no bar, or nothing before it, is left out.
        const int bar = int(text.indexOf(u'|'));
        if (bar > 0)
            types.push_back({text.left(bar), filter_row_patterns(row)});
    }
    return types;
}
} // namespace

void BROWSER_VIEW::OnChangeDirectory()
{
    BROWSER_DOC* document = Document();
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* doc_template = document && manager ? manager->GetTemplate(document->Kind()) : nullptr;
    if (!document || !doc_template)
        return;
    const bool graphics = document->Kind() == 1;
    SEARCH_PATH_DIALOG dialog(false, window());
    if (graphics) {
        dialog.SetFileTypes(browser_picture_types());
        dialog.SetFilterPattern(m_filter.isEmpty() ? settings_filter_pattern() : m_filter);
    } else {
        dialog.SetPickerFilterIndex(2);
    }
    if (dialog.DoModalForTemplate(doc_template, false) != QDialog::Accepted)
        return;
    // The folder is changed before the pattern is set and the first cell selected, so both act on
    // the new listing.
    document->ChangeFolder(dialog.Folder());
    const QString pattern = dialog.GetFilterPattern();
    if (graphics) {
        // The choice is kept twice: m_filter takes precedence in this view from now on, and the
        // setting serves views that have made no choice of their own.
        m_filter = pattern;
        if (SETTINGS* settings = GetSettings())
            settings->browse_graphics_filter = settings_row_of_pattern(pattern);
    }
    if (FILE_ITERATOR* list = document->GetFileList(); list && !pattern.isEmpty())
        list->SetPattern(pattern);
    // The old first row counted in the former listing and could lie beyond the end of the new one.
    m_first_row = 0;
    SelectIndex(0);
    RefreshStatus();
}

// Every change of row by bar, wheel or key comes through here. The position is used only for the
// thumb code.
void BROWSER_VIEW::Scroll(int code, int position)
{
    int target = m_first_row;
    switch (code) {
    case line_up: target -= 1; break;
    case line_down: target += 1; break;
    case page_up: target -= m_rows; break;
    case page_down: target += m_rows; break;
    case thumb: target = position; break;
    case top: target = 0; break;
    case bottom: target = m_last_row; break;
    default: break;
    }
    // The last row may go right up to the top of the grid, so the end of the list can stand above
    // empty cells.
    target = std::clamp(target, 0, std::max(0, m_last_row));
    // Returns without refilling when nothing moves, for instance on line_up at the top; callers
    // see the selection unchanged.
    if (target == m_first_row)
        return;
    int selected = SelectedIndex();
    // Scrolling by d rows shifts a file by d * m_columns cells. With 4 columns and 3 rows, one row
    // down takes cell 6 to cell 2, and one row up takes it to cell 10. Cell 2 on the way down, or
    // cell 9 on the way up, would leave the grid, so the cell number stays and another file
    // becomes selected.
    const int d = std::abs(target - m_first_row);
    // The same file stays selected while it stays in sight.
    if (target > m_first_row) {
        if (m_columns * d <= selected)
            selected -= m_columns * d;
    } else if (selected + m_columns * d < m_rows * m_columns) {
        selected += m_columns * d;
    }
    // Must be set before SelectItem, whose fill starts from this row.
    m_first_row = target;
    SelectItem(selected);
}

void BROWSER_VIEW::UpdateScrollRange()
{
    const int count = ListCount();
    // Rounds up: 9 files in 4 columns take 3 rows, which makes m_last_row 2. An empty list still
    // counts as one row, so m_last_row does not go below 0.
    const int item_rows = std::max(1, (count + m_columns - 1) / m_columns);
    m_last_row = item_rows - 1;
    // A list that fits needs no bar, but only while it stands at its top. Scrolled down, it keeps
    // its range, or the operator could not bring the first rows back with the bar.
    const int maximum = m_last_row < m_rows && m_first_row == 0 ? 0 : m_last_row;
    // Setting the range can also shift the bar's value, and the block keeps that from being
    // announced as a change.
    const QSignalBlocker block(m_bar);
    m_bar->setRange(0, maximum);
    m_bar->setPageStep(m_rows);
    m_bar->setSingleStep(1);
    m_bar->setEnabled(maximum > 0);
}

void BROWSER_VIEW::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        DOC_VIEW::wheelEvent(event);
        return;
    }
    // One row per wheel event, however large the delta; only its sign counts.
    const int delta = event->angleDelta().y();
    if (delta < 0)
        Scroll(line_down);
    else if (delta > 0)
        Scroll(line_up);
    event->accept();
}

void BROWSER_VIEW::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event->key(), event->modifiers(), event->text()))
        event->accept();
    else
        DOC_VIEW::keyPressEvent(event);
}

bool BROWSER_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    auto* cell = qobject_cast<OWNERDRAW_BUTTON*>(watched);
    // A focused cell would get the keys first, and a button takes the space bar as a press.
    // Handing them to HandleKey here makes them work the same whether a cell or the view has the
    // focus.
    if (cell && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(key->key(), key->modifiers(), key->text()))
            return true;
    }
    if (cell && event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            OnCellDoubleClicked(cell->Id() - first_button_id);
        // Double clicks of the other mouse buttons are swallowed as well, so the button does not
        // handle them as a further press.
        return true;
    }
    return DOC_VIEW::eventFilter(watched, event);
}

bool BROWSER_VIEW::HandleKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // Keys with Alt or Control are left unhandled, for shortcuts and for the base class.
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    int index = SelectedIndex();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OnCellDoubleClicked(index); return true;
    case Qt::Key_Space: OnTypeAhead(QLatin1Char(' ')); return true;
    // Scroll may renumber the selected cell, so the index is read again after it. The same holds
    // for the next three keys.
    case Qt::Key_PageUp: Scroll(page_up); index = SelectedIndex(); break;
    case Qt::Key_PageDown: Scroll(page_down); index = SelectedIndex(); break;
    case Qt::Key_Home: Scroll(top); index = SelectedIndex(); break;
    case Qt::Key_End: Scroll(bottom); index = SelectedIndex(); break;
    case Qt::Key_Left: index -= 1; break;
    case Qt::Key_Right: index += 1; break;
    case Qt::Key_Up:
        index -= m_columns;
        // From cell 2 with 4 columns the index becomes -2; the grid scrolls up a row and the index
        // returns to 2, now one file row higher. At the top of the list the scroll does nothing
        // and the same file stays.
        if (index < 0) {
            Scroll(line_up);
            index += m_columns;
        }
        break;
    case Qt::Key_Down:
        index += m_columns;
        if (index >= m_rows * m_columns) {
            Scroll(line_down);
            index -= m_columns;
        }
        break;
    case Qt::Key_Delete: OnDeleteSelectedFile(); return true;
    default:
        if (!text.isEmpty() && text[0].isPrint()) {
            OnTypeAhead(text[0]);
            return true;
        }
        return false;
    }
    // A moving key ends the prefix: the next letter starts a new one even if it comes within the
    // time limit.
    m_typed_text.clear();
    // Left from the first cell and right from the last stay inside the grid. A cell without a file
    // is dealt with by OnCellClicked, which steps back to a shown one.
    FocusAndClick(std::clamp(index, 0, m_rows * m_columns - 1));
    return true;
}

void BROWSER_VIEW::FocusAndClick(int index)
{
    // Only a shown cell takes the focus, while the click goes ahead in either case.
    if (OWNERDRAW_BUTTON* cell = Cell(index))
        if (cell->isVisibleTo(m_grid))
            cell->setFocus(Qt::OtherFocusReason);
    OnCellClicked(first_button_id + index);
}

void BROWSER_VIEW::OnTypeAhead(QChar character)
{
    const int64_t now = browser_now();
    // "n" followed by "e" after 300 ms searches for "ne"; after 1000 ms or more it searches for
    // "e" alone.
    if (m_typed && now - m_type_time < type_ahead_ms)
        m_typed_text += character;
    else
        m_typed_text = QString(character);
    BROWSER_DOC* document = Document();
    FILE_ITERATOR* list = document ? document->GetFileList() : nullptr;
    int found = -1;
    if (list) {
        // Position -1 makes the first NextPath answer entry 0, which keeps the counter in step
        // with the list. The first match in list order wins, ignoring case.
        list->SetPos(-1);
        int at = 0;
        for (QString path = list->NextPath(); !path.isEmpty(); path = list->NextPath(), ++at) {
            const QString name = name_of(path);
            if (name.length() >= m_typed_text.length() && name.startsWith(m_typed_text, Qt::CaseInsensitive)) {
                found = at;
                break;
            }
        }
    }
    if (found < 0) {
        // A desk without sound never hears the beep: the status line says it too.
        status_message_text(QStringLiteral("No file starts with \"%1\"").arg(m_typed_text));
        QApplication::beep();
        // A longer prefix that fails still renews the time, so letters that follow go on extending
        // it. A single letter that fails leaves the time as it was.
        if (m_typed_text.length() > 1) {
            m_type_time = now;
            m_typed = true;
        }
        return;
    }
    const int row = found / m_columns;
    if (row < m_first_row || row >= m_first_row + m_rows) {
        // Puts the found row third from the top where there is room above. File 41 in 4 columns is
        // in row 10, so the first row becomes 8.
        Scroll(thumb, std::clamp(row - 2, 0, std::max(0, m_last_row)));
        if (m_first_row != std::clamp(row - 2, 0, std::max(0, m_last_row)))
            m_first_row = std::clamp(row - 2, 0, std::max(0, m_last_row));
        Fill();
        UpdateScrollRange();
        m_bar->setValue(m_first_row);
    }
    // Turns the place in the list into a cell: file 41 with first row 8 and 4 columns is cell 41 -
    // 32 = 9.
    FocusAndClick(found - m_first_row * m_columns);
    m_type_time = now;
    m_typed = true;
}

// Returns 1 after doing one piece of work and 0 when there is nothing left to do, and a hidden
// view does none.
int BROWSER_VIEW::OnIdle()
{
    if (!isVisible())
        return 0;
    if (m_kind_shown == 1) {
        // One miniature per pass, so the window answers the operator between them.
        for (OWNERDRAW_BUTTON* cell : m_buttons)
            if (static_cast<MINIPIC_BUTTON*>(cell)->IdleLoad())
                return 1;
        return 0;
    }
    if (m_kind_shown == kind_face) {
        // Hidden cells are passed over, so no sample is drawn for a place without a typeface.
        for (OWNERDRAW_BUTTON* cell : m_buttons)
            if (cell->isVisibleTo(m_grid) && static_cast<LETTER_BUTTON*>(cell)->IdleRender())
                return 1;
    }
    return 0;
}

void BROWSER_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    const QString folder = QDir::currentPath();
    // The remembered rows belong to the lists of the former folder and would point at unrelated
    // files in the new one.
    if (folder != m_folder) {
        m_folder = folder;
        m_saved_first_row_graphics = m_saved_first_row_typefaces = 0;
    }
    BROWSER_DOC* document = Document();
    // The row is saved under the kind still on show, which Rebuild then overwrites, so saving has
    // to come first.
    if (document && document->Kind() != m_kind_shown) {
        // Each kind comes back where the operator left it.
        if (m_kind_shown == kind_face)
            m_saved_first_row_typefaces = m_first_row;
        else
            m_saved_first_row_graphics = m_first_row;
        m_first_row = document->Kind() == kind_face ? m_saved_first_row_typefaces : m_saved_first_row_graphics;
        Rebuild();
    }
    // Selecting the same cell again is what refills the grid and sets the scroll range anew, even
    // when the kind is unchanged.
    SelectItem(SelectedIndex());
    RefreshStatus();
}

void BROWSER_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
    // Clicking the selected cell again brings its file information back to the status line;
    // leaving the view gives the line back to the idle message.
    if (active)
        OnCellClicked(m_selected_id);
    else
        show_idle_status_message();
    SetLights(active);
}

void BROWSER_VIEW::SetLights(bool active)
{
    KEYBOARD* keyboard = get_keyboard();
    if (!keyboard)
        return;
    // Both lamps are set each time, so the one for the other kind goes out when the kind changes.
    keyboard->SetKeyLight(lamp_typefaces, active && m_kind_shown == kind_face);
    keyboard->SetKeyLight(lamp_graphics, active && m_kind_shown == 1);
}

void BROWSER_VIEW::RefreshStatus()
{
    BROWSER_DOC* document = Document();
    const QString folder = document ? folder_of_kind(document->Kind()) : QString();
    if (auto* pane = findChild<QLabel*>(QStringLiteral("browser_folder")))
        pane->setText(folder);
    // The folder written in the pane and the folder being watched are kept the same by setting
    // both here.
    FollowFolder(folder);
}

void BROWSER_VIEW::FollowFolder(const QString& folder)
{
    // m_watched names a folder only while the watch on it holds. When the watcher refuses, it
    // stays empty, so a later call with the same folder differs from it and tries again.
    if (folder == m_watched)
        return;
    if (!m_watch) {
        m_watch = new QFileSystemWatcher(this);
        connect(m_watch, &QFileSystemWatcher::directoryChanged, this, [this] { OnFolderChanged(); });
    }
    if (!m_watched.isEmpty())
        m_watch->removePath(m_watched);
    // A folder that cannot be watched (gone, not readable) is listed as it is.
    m_watched = !folder.isEmpty() && m_watch->addPath(folder) ? folder : QString();
}

// Clearing m_watched for a vanished folder works together with the stale flag: the idle pass
// updates the views, OnUpdate calls RefreshStatus, and FollowFolder then tries to set the watch
// again.
void BROWSER_VIEW::OnFolderChanged()
{
    // A folder that went is no longer watched: made again, it is watched again.
    if (!m_watched.isEmpty() && !m_watch->directories().contains(m_watched))
        m_watched.clear();
    // Read again at the next idle pass, as after a save: the pass is asked for, since nothing
    // else may wake the program.
    if (BROWSER_DOC* document = Document())
        document->MarkStale();
    idle_loop().RequestIdleUpdate();
}

QString BROWSER_VIEW::SelectedPath() const
{
    const int index = SelectedIndex();
    return index >= 0 && size_t(index) < m_paths.size() ? m_paths[size_t(index)] : QString();
}

QString BROWSER_VIEW::LabelText(int index) const
{
    return index >= 0 && size_t(index) < m_labels.size() ? m_labels[size_t(index)]->text() : QString();
}

// Tells whether the cell is shown within the grid, which can be true while the window itself is
// hidden.
bool BROWSER_VIEW::CellShown(int index) const
{
    return index >= 0 && size_t(index) < m_buttons.size() && m_buttons[size_t(index)]->isVisibleTo(m_grid);
}

OWNERDRAW_BUTTON* BROWSER_VIEW::Cell(int index) const
{
    return index >= 0 && size_t(index) < m_buttons.size() ? m_buttons[size_t(index)] : nullptr;
}

// The cast holds because Rebuild makes miniature cells exactly when m_kind_shown is 1. For another
// kind the answer is null, as it is for an index outside the grid; Letters does the same for
// typefaces.
MINIPIC_BUTTON* BROWSER_VIEW::Miniature(int index) const
{
    return m_kind_shown == 1 ? static_cast<MINIPIC_BUTTON*>(Cell(index)) : nullptr;
}

LETTER_BUTTON* BROWSER_VIEW::Letters(int index) const
{
    return m_kind_shown == kind_face ? static_cast<LETTER_BUTTON*>(Cell(index)) : nullptr;
}

// ---------------------------------------------------------------------------------------
// BROWSER_FRAME

BROWSER_FRAME::BROWSER_FRAME(QWidget* parent) : CHILD_FRAME(parent) {}

QString BROWSER_FRAME::StatusText() const
{
    auto* pane = findChild<QLabel*>(QStringLiteral("browser_folder"));
    return pane ? pane->text() : QString();
}

void BROWSER_FRAME::RefreshStatus()
{
    if (auto* view = findChild<BROWSER_VIEW*>())
        view->RefreshStatus();
}

void BROWSER_FRAME::showEvent(QShowEvent* event)
{
    CHILD_FRAME::showEvent(event);
    RefreshStatus();
    // Raised by hiding and spent here, so the source's file is selected once per showing and a
    // later pick by the operator is left alone.
    if (m_reselect) {
        m_reselect = false;
        if (auto* view = findChild<BROWSER_VIEW*>())
            if (BROWSER_DOC* document = view->Document())
                document->SelectCurrentItem();
    }
    m_previous = geometry();
}

void BROWSER_FRAME::hideEvent(QHideEvent* event)
{
    CHILD_FRAME::hideEvent(event);
    m_reselect = true;
}

void BROWSER_FRAME::resizeEvent(QResizeEvent* event)
{
    CHILD_FRAME::resizeEvent(event);
}

void BROWSER_FRAME::moveEvent(QMoveEvent* event)
{
    CHILD_FRAME::moveEvent(event);
    // Only a plain move is the new place to snap from: a drag of the left or top edge moves
    // the window too, and the snap needs the place from before it to keep the opposite edge.
    if (!m_snapping && (!m_previous.isValid() || size() == m_previous.size()))
        m_previous = geometry();
}

void BROWSER_FRAME::Snap()
{
    auto* view = findChild<BROWSER_VIEW*>();
    // setGeometry below sends resize and move events, and m_snapping keeps them from starting a
    // second snap. A minimized or maximized window has a size that is not the operator's, so it is
    // left as it is.
    if (m_snapping || !view || isMinimized() || isMaximized() || !isVisible())
        return;
    // A size the view already fills needs nothing.
    const int bar_width_now = view->findChild<QScrollBar*>()->sizeHint().width();
    if (view->width() - bar_width_now == view->Columns() * browser_cells::cell_width &&
        view->height() - status_height == view->Rows() * browser_cells::cell_height) {
        // The place is still recorded, since the next drag is measured from it.
        m_previous = geometry();
        return;
    }
    const int bar_width = view->findChild<QScrollBar*>()->sizeHint().width();
    // All of the window that is not grid: its borders, the scroll bar and the status pane. A frame
    // of 420 by 350 around a view of 400 by 320, with a bar 16 wide and a pane 20 high, gives 36
    // by 50.
    const QSize frame_extra = size() - view->size() + QSize(bar_width, status_height);
    const QRect previous = m_previous.isValid() ? m_previous : geometry();
    QRect snapped = BROWSER_VIEW::SnapPlacement(previous, geometry(), frame_extra);
    // Rounded up to a whole row, the window would come over one it stood clear of (the place
    // it was given ends above another window): it keeps the whole rows that fit instead.
    if (CoversAnotherWindow(snapped, geometry())) {
        // Rounds down where GridFor rounds to the nearest: space for 2.6 rows gives 2 here and not
        // 3, with at least one row kept.
        const int rows_fitting = std::max(1, (height() - frame_extra.height()) / browser_cells::cell_height);
        QRect shorter = geometry();
        shorter.setHeight(rows_fitting * browser_cells::cell_height + frame_extra.height());
        // When it was the top edge that moved, the shortened window hangs from its bottom edge, or
        // the edge the operator left alone would shift.
        if (geometry().bottom() == previous.bottom() && geometry().top() != previous.top())
            shorter.moveBottom(geometry().bottom());
        // The height is now a whole number of rows, so this second pass keeps the row count and
        // settles the width and the fixed edges.
        snapped = BROWSER_VIEW::SnapPlacement(previous, shorter, frame_extra);
    }
    // Recorded before the window moves, because moveEvent leaves m_previous alone while the snap
    // is under way.
    m_previous = snapped;
    if (snapped != geometry()) {
        m_snapping = true;
        setGeometry(snapped);
        m_snapping = false;
    }
}

// Counts only windows that the new place touches and the given one does not. A window that was
// already overlapped is no reason to shrink, and neither is one that is hidden or minimized.
bool BROWSER_FRAME::CoversAnotherWindow(const QRect& place, const QRect& given) const
{
    const QWidget* area = parentWidget();
    if (!area)
        return false;
    for (const CHILD_FRAME* other : area->findChildren<CHILD_FRAME*>(Qt::FindDirectChildrenOnly))
        if (other != this && other->isVisible() && !other->isMinimized() && other->geometry().intersects(place) &&
            !other->geometry().intersects(given))
            return true;
    return false;
}

void register_browser_view()
{
    register_view_class(QStringLiteral("BROWSER_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new BROWSER_VIEW; });
    register_frame_class(QStringLiteral("BROWSER_FRAME"), []() -> CHILD_FRAME* { return new BROWSER_FRAME; });
}
