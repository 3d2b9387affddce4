/*
 * Shows a block of characters as a grid and types the one clicked. The block chosen in the combo
 * goes through ReadCharacterSet, which numbers the cells and remakes the font; the grid is then
 * marked stale and places its characters at the next paint. Painting and clicking both ask
 * ShownCode, so a cell that looks blank also types nothing. The style's typeface is not pushed to
 * the view: the document's idle work compares face names and remakes the font when they differ.
 */
#include "editviews/textinput/international_window.h"

#include "core/fstring.h"
#include "editviews/editviews_registrations.h"
#include "editviews/style/style_doc.h"
#include "editviews/textinput/unicode_blocks.h"
#include "model/typing.h"
#include "platform/control_table.h"
#include "render/font.h"
#include "render/typeface.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStaticText>
#include <vector>

IMPLEMENT_SERIAL_CLASS(INTERNATIONAL_DOC, DIVUD_DOC, 1)

// The cells are drawn by one widget: 260 windows of their own would each cost a paint of
// their own, and the map is drawn again whenever the style's typeface changes.
class INTERNATIONAL_GRID : public QWidget {
public:
    explicit INTERNATIONAL_GRID(INTERNATIONAL_VIEW* view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("international_grid"));
        // Qt does not erase the background of an opaque widget, so paintEvent has to fill the
        // whole rectangle before it draws the characters.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int paints = 0;
    // The block, the font or the cells changed: the characters are placed again.
    void Invalidate()
    {
        // Only a flag is set here, so several changes before the next paint cost a single Place.
        m_stale = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        if (m_stale)
            Place();
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
        painter.setFont(m_view->MapFont());
        painter.setPen(palette().color(QPalette::ButtonText));
        for (const PLACED& placed : m_placed)
            painter.drawStaticText(placed.at, placed.text);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QPoint at = event->position().toPoint();
        // Cell sizes are rounded down, so a strip at the right or bottom edge may belong to no
        // cell; a click there falls through the loop and types nothing.
        for (int i = 0; i < INTERNATIONAL_VIEW::cell_count; ++i)
            if (m_view->Cell(i).rect.contains(at)) {
                m_view->ClickCell(i);
                return;
            }
    }

private:
    struct PLACED {
        QPointF at;
        QStaticText text;
    };
    // Each shown character centred in its cell, measured once per change rather than on
    // every paint.
    void Place()
    {
        m_placed.clear();
        const QFontMetrics metrics(m_view->MapFont());
        for (int i = 0; i < INTERNATIONAL_VIEW::cell_count; ++i) {
            const char16_t code = m_view->ShownCode(i);
            if (!code)
                continue;
            const QRect& cell = m_view->Cell(i).rect;
            QStaticText text{QString(QChar{code})};
            text.setTextFormat(Qt::PlainText);
            // Laid out with the same font the painter uses, so that drawing need not lay the text
            // out again.
            text.prepare(QTransform(), m_view->MapFont());
            // A character 10 wide in a cell at x 24 of width 24 starts at 24 + (24 - 10) / 2 = 31.
            // Static text is placed by its top left corner, so y takes the full font height and no
            // ascent.
            const int x = cell.x() + (cell.width() - metrics.horizontalAdvance(QChar{code})) / 2;
            const int y = cell.y() + (cell.height() - metrics.height()) / 2;
            m_placed.push_back({QPointF(x, y), text});
        }
        m_stale = false;
    }

    INTERNATIONAL_VIEW* m_view;
    std::vector<PLACED> m_placed;
    bool m_stale = true;
};

// ---------------------------------------------------------------------------------------
// INTERNATIONAL_DOC

INTERNATIONAL_DOC::INTERNATIONAL_DOC() = default;

INTERNATIONAL_DOC::~INTERNATIONAL_DOC() = default;

int INTERNATIONAL_DOC::OnIdleWork()
{
    int changed = 0;
    // A hidden view is skipped but keeps its old face name, so its first idle step after being
    // shown still finds the change.
    for (DOC_VIEW* view : views_of_document(this))
        if (auto* map = qobject_cast<INTERNATIONAL_VIEW*>(view); map && map->isVisible())
            changed += map->IdleStep() ? 1 : 0;
    return changed;
}

INTERNATIONAL_DOC* get_international_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<INTERNATIONAL_DOC*>(manager->GetDocument(kind_international, create_mode))
                   : nullptr;
}

QString international_face_name()
{
    STYLE_DOC* style = get_style_doc(create_never);
    FONT* font = style ? style->GetFont() : nullptr;
    if (!font || font->typeface_name.isEmpty() || is_custom_typeface_name(font->typeface_name))
        return default_font_name();
    return font->typeface_name;
}

// ---------------------------------------------------------------------------------------
// INTERNATIONAL_VIEW

INTERNATIONAL_VIEW::INTERNATIONAL_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("INTERNATIONAL_VIEW"));
    auto* label = new QLabel(QStringLiteral("&Character set"), this);
    label->setGeometry(6, 8, 90, 20);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("international_blocks"));
    m_combo->setGeometry(96, 6, 170, 24);
    m_combo->setMaxVisibleItems(20);
    set_dlg_item_id(m_combo, id_block_combo);
    label->setBuddy(m_combo);
    m_new_line = new QPushButton(QStringLiteral("&New line"), this);
    m_new_line->setObjectName(QStringLiteral("international_new_line"));
    m_new_line->setGeometry(272, 6, 80, 24);
    // Without focus of its own, the button leaves the keyboard where it was when it is clicked.
    m_new_line->setFocusPolicy(Qt::NoFocus);
    set_dlg_item_id(m_new_line, id_new_line);
    m_grid = new INTERNATIONAL_GRID(this);
    set_dlg_item_id(m_grid, id_grid);
    m_grid->setGeometry(6, 64, columns * 24, rows * 20);
    setMinimumSize(columns * 12 + 12, rows * 10 + 70);
    resize(columns * 24 + 12, rows * 20 + 70);

    // The combo is still empty here; the first block arrives with FillCharacterSets, which blocks
    // this signal and reads the block itself.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] {
        if (ReadCharacterSet(false))
            m_grid->Invalidate();
    });
    connect(m_new_line, &QPushButton::clicked, this, [] { type_letter(u'\n'); });
    LayOutCells();
}

INTERNATIONAL_VIEW::~INTERNATIONAL_VIEW() = default;

QWidget* INTERNATIONAL_VIEW::Grid() const
{
    return m_grid;
}

int INTERNATIONAL_VIEW::PaintCount() const
{
    return m_grid->paints;
}

void INTERNATIONAL_VIEW::OnInitialUpdate()
{
    FillCharacterSets();
    DOC_VIEW::OnInitialUpdate();
}

void INTERNATIONAL_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    if (ReadCharacterSet(false))
        m_grid->Invalidate();
    DOC_VIEW::OnUpdate(sender, hint, hint_object);
}

void INTERNATIONAL_VIEW::OnActivateView(bool active)
{
    // The result can be ignored: when the block did change, MakeFont has already invalidated the
    // grid.
    ReadCharacterSet(false);
    DOC_VIEW::OnActivateView(active);
}

void INTERNATIONAL_VIEW::FillCharacterSets()
{
    // Clearing the combo and adding its first item both change the current index; unblocked, each
    // would read a block while the list is half built.
    const QSignalBlocker quiet(m_combo);
    m_combo->clear();
    for (const UNICODE_BLOCK* block = unicode_block_table;
         QLatin1String(block->name) != QLatin1String(unicode_block_end_name); ++block)
        m_combo->addItem(QString::fromLatin1(block->name));
    m_combo->setCurrentIndex(0);
    // Forced, because on a second fill m_block may already be 0 and an ordinary read would then
    // change nothing.
    ReadCharacterSet(true);
    m_grid->Invalidate();
}

bool INTERNATIONAL_VIEW::ReadCharacterSet(bool forced)
{
    const int selected = m_combo->currentIndex();
    // The table's last row is the end marker, not a block: with 5 rows the indexes 0 to 3 are
    // accepted. An empty combo gives -1.
    if (selected < 0 || size_t(selected) + 1 >= unicode_block_table_size)
        return false;
    if (!forced && selected == m_block)
        return false;
    m_block = selected;
    m_first = unicode_block_table[selected].first;
    m_last = unicode_block_table[selected].last;
    // Codes run on past the end of a short block, and ShownCode blanks them: for 0x20 to 0x7F,
    // cells 0 to 95 are shown and cell 96, code 0x80, is blank.
    for (int i = 0; i < cell_count; ++i)
        m_cells[size_t(i)].code = char16_t(m_first + i);
    MakeFont();
    return true;
}

void INTERNATIONAL_VIEW::MakeFont()
{
    // The cut to 32 characters must match the one in IdleStep; otherwise a longer name would
    // differ at every idle step and the font would be remade endlessly.
    m_face_name = international_face_name().left(32);
    m_font = QFont(m_face_name);
    m_font.setPixelSize(16);
    m_font.setWeight(QFont::Normal);
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_grid->Invalidate();
}

bool INTERNATIONAL_VIEW::IdleStep()
{
    // Only the name is compared: the map has a fixed pixel size and weight, so other changes to
    // the style's font do not redraw it.
    if (international_face_name().left(32) == m_face_name)
        return false;
    MakeFont();
    m_grid->Invalidate();
    return true;
}

char16_t INTERNATIONAL_VIEW::ShownCode(int index) const
{
    if (index < 0 || index >= cell_count)
        return 0;
    const char16_t code = m_cells[size_t(index)].code;
    // The lower bound matters too: a code past 0xFFFF wraps to a small value, which would
    // otherwise pass as being below m_last.
    if (code < m_first || code > m_last || !unicode_code_offered(code))
        return 0;
    return code;
}

void INTERNATIONAL_VIEW::ClickCell(int index)
{
    if (const char16_t code = ShownCode(index))
        type_letter(code);
}

void INTERNATIONAL_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    // The block list takes what the label leaves of the first row; New line has the second.
    m_combo->setGeometry(96, 6, std::max(60, width() - 102), 24);
    m_new_line->setGeometry(6, 34, 80, 24);
    const int top = 64;
    // The grid keeps at least one pixel per column and row, so the divisions in LayOutCells never
    // give an empty cell. A view of 252 by 590 has a grid of 240 by 520, hence cells of 24 by 20.
    m_grid->setGeometry(6, top, std::max(columns, width() - 12), std::max(rows, height() - top - 6));
    LayOutCells();
}

void INTERNATIONAL_VIEW::LayOutCells()
{
    const int cell_width = m_grid->width() / columns;
    const int cell_height = m_grid->height() / rows;
    // Cells run row by row: cell 37 is column 7 of row 3, at (168, 60) with cells of 24 by 20. The
    // rectangles are in the grid's coordinates, as mouse positions are.
    for (int i = 0; i < cell_count; ++i)
        m_cells[size_t(i)].rect = QRect((i % columns) * cell_width, (i / columns) * cell_height, cell_width,
                                        cell_height);
    m_text_offset = QPoint(cell_width / 6, -(cell_height / 4));
    m_grid->Invalidate();
}

void register_international_window()
{
    // The factory ignores the document and makes the view without a parent, leaving its placing to
    // the caller.
    register_view_class(QStringLiteral("INTERNATIONAL_VIEW"),
                        [](DIVUD_DOC*) -> DOC_VIEW* { return new INTERNATIONAL_VIEW; });
}

void register_international_window_classes()
{
    register_class_INTERNATIONAL_DOC();
}
