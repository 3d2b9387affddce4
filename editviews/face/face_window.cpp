/*
 * Shows a typeface's characters as a grid of cells over one Unicode block, with a bar for the
 * block and the label kind, a scroll bar, and a dialog for the face's measures. A cell's code is
 * the block's first code plus the scroll offset plus the cell's index, so block changes, scrolling
 * and resizing all end in refreshing cells and labels from that sum. Refreshing only assigns
 * codes; the pictures are scaled later in the idle step, and painting just copies the finished
 * image. Selecting a cell passes its code to the document as the current character, which the
 * editor then opens. The bar has to be attached before the initial update, because the block list
 * is filled through it. The frame rounds its own size to whole cells after each resize, on a
 * timer.
 */
#include "editviews/face/face_window.h"

#include "core/errors.h"
#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/face/ccedit_window.h"
#include "editviews/face/face_commands.h"
#include "editviews/face/face_doc.h"
#include "editviews/textinput/unicode_blocks.h"
#include "platform/control_table.h"
#include "platform/wait_cursor.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "render/tfchar.h"
#include "pixels/warper.h"
#include "shell/controls/num_edit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using namespace face_grid;

namespace
{
// Labels in DejaVu Sans: the font every Linux desk has that covers most blocks.
const char* const face_label_family = "DejaVu Sans";
constexpr int face_label_pixels = 10;

// Returns opaque ARGB, since blending and painting both take the result as a solid background.
// White stands in when there are no preferences or the stored colour is not a KCOLOR.
uint32_t face_window_colour()
{
    uint32_t colour = 0xFFFFFFFFu;
    if (const PREFERENCE* preferences = current_preferences())
        if (auto* k = dynamic_cast<KCOLOR*>(preferences->GetWindowColor()))
            colour = k->Pixel().Word() | 0xFF000000u;
    return colour;
}

// The code a cell can hold a character at.
bool face_code_shown(int code, char16_t first, char16_t last)
{
    // The code stays an int here because cells past the end of a block compute codes above last,
    // and narrowing first could wrap such a code back into the range.
    return code >= first && code <= last && unicode_code_offered(char32_t(code));
}
} // namespace

// ---------------------------------------------------------------------------------------
// FACE_BUTTON

FACE_BUTTON::FACE_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
    m_margin_x = 2;
    m_margin_y = 2;
}

// Second step after construction, because LayOut builds the cells without a parent. The cell
// refuses focus so that the keyboard stays with the view, which moves the selection itself.
void FACE_BUTTON::Create(int id, QWidget* parent, const QRect& rect, double glyph_scale)
{
    setParent(parent);
    set_dlg_item_id(this, id);
    m_id = id;
    m_glyph_scale = glyph_scale;
    SetFlags(own_check_state | keeps_focus);
    setGeometry(rect);
    setFocusPolicy(Qt::NoFocus);
    show();
}

// Without redraw a new code is only recorded: the old picture stays until IdleRender sees that
// m_code and m_rendered differ. With redraw the cell is invalidated even for the same code, which
// covers a character that changed in place.
void FACE_BUTTON::SetChar(char16_t code, bool redraw)
{
    if (code == m_code && !redraw)
        return;
    m_code = code;
    if (redraw)
        Invalidate();
}

// Yields a null picture for a character that is null, has no PIXARR bitmap or has an empty one.
// The bitmap test comes before the lookup, so a character that lost its bitmap gets null even if
// an entry for it remains. A hit is decided by the character's address alone.
KPTR<FBUF> FACE_PICTURE_CACHE::Picture(TFCHAR* character)
{
    const auto* bitmap = character ? dynamic_cast<const PIXARR*>(character->bitmap) : nullptr;
    if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return KPTR<FBUF>();
    if (const auto found = m_entries.find(character); found != m_entries.end())
        return found->second.picture;
    // At the limit the older half goes, in order of insertion; a hit does not move an entry up. A
    // limit of 200 would drop the 100 oldest and keep the rest. m_order and m_entries must hold
    // the same characters, so both are trimmed here and both grow below.
    if (m_entries.size() >= most) {
        const size_t drop = m_order.size() / 2;
        for (size_t i = 0; i < drop; ++i)
            m_entries.erase(m_order[i]);
        m_order.erase(m_order.begin(), m_order.begin() + std::ptrdiff_t(drop));
    }
    KPTR<FBUF> picture = bitmap->ToFbuf();
    m_entries[character] = ENTRY{KPTR<TFCHAR>(character), picture};
    m_order.push_back(character);
    return picture;
}

// Brings the cell's picture in line with its code, doing the costly scaling outside of painting. A
// picture that is still held means there is nothing to do. A blank cell asks the document again on
// each call, so a character that arrives later appears without a forced redraw.
int FACE_BUTTON::IdleRender(const FACE_DOC* document, FACE_PICTURE_CACHE* cache)
{
    // The stale picture goes first, so that a code without a character leaves an empty cell
    // instead of the previous character.
    if (m_code != m_rendered && !m_picture.isNull()) {
        m_picture = QImage();
        update();
    }
    if (!m_picture.isNull() || !document)
        return 0;
    TFCHAR* character = document->GetChar(m_code);
    // Serves only a caller that passes no cache; its entry lasts for this call.
    FACE_PICTURE_CACHE own;
    const KPTR<FBUF> source = (cache ? cache : &own)->Picture(character);
    if (!source || !source->HasPixels()) {
        // An empty cell counts as rendered too, otherwise IdleStep would put up the wait cursor
        // for it on every pass.
        m_rendered = m_code;
        return 0;
    }
    const QRect face = Face();
    // Small pictures are enlarged too: the cell shows every character at one size.
    const double scale = std::min(double(face.width()) / source->Width(), double(face.height()) / source->Height());
    // One scale for both directions keeps the proportions: an 80 x 20 picture in a 40 x 40 face
    // gets min(0.5, 2) and becomes 40 x 10. The floor of 1 keeps very thin pictures from rounding
    // to no pixels at all.
    const int w = std::max(1, int(std::lround(source->Width() * scale)));
    const int h = std::max(1, int(std::lround(source->Height() * scale)));
    KPTR<FBUF> scaled = new FBUF(w, h);
    // Starts fully transparent, so a pixel the warp leaves alone takes the window colour below.
    scaled->Fill(0);
    DMATRIX matrix;
    // The factors come from the rounded size rather than from scale, so the picture fills the
    // target exactly. A width of 30 at scale 0.36 gives 10.8, rounded to 11, and the factor used
    // is 11/30.
    matrix.SetScale(double(w) / source->Width(), double(h) / source->Height(), 1.0);
    IMAGE_WARPER(source.get(), scaled.get(), matrix, true, 2);
    // Laid over the window colour in one pass: a painter set up for each of 64 small
    // pictures would cost more than the scaling.
    const uint32_t back = face_window_colour();
    QImage shown(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const uint32_t* from = scaled->Row(y);
        auto* to = reinterpret_cast<uint32_t*>(shown.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t p = from[x];
            // The share of the background that shows through, from 0 for an opaque pixel to 255
            // for a clear one.
            const uint32_t keep = 255 - (p >> 24);
            if (keep == 255) {
                to[x] = back;
                continue;
            }
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // The source channel is added as it is, being premultiplied by alpha; only the
                // background is weighted, with 127 added for rounding. Alpha 128, channel 64 and
                // background 255 give keep 127 and 64 + (255 * 127 + 127) / 255 = 191.
                const uint32_t channel = ((p >> shift) & 0xFF) + (((back >> shift) & 0xFF) * keep + 127) / 255;
                // Clamped because a sum above 255 would spill into the next channel.
                out |= std::min<uint32_t>(channel, 255) << shift;
            }
            to[x] = out;
        }
    }
    m_picture = shown;
    m_rendered = m_code;
    update();
    return 0;
}

// Paints only what IdleRender left behind: the window colour, and the picture centred on it if
// there is one. A cell waiting for its picture is therefore blank for a moment, and painting stays
// quick while scrolling.
void FACE_BUTTON::DrawContent(QPainter& painter)
{
    const QRect face = m_content.isEmpty() ? rect() : m_content;
    painter.fillRect(face, QColor::fromRgba(face_window_colour()));
    if (m_picture.isNull())
        return;
    const QPoint at(face.left() + (face.width() - m_picture.width()) / 2,
                    face.top() + (face.height() - m_picture.height()) / 2);
    painter.drawImage(at, m_picture);
}

// ---------------------------------------------------------------------------------------
// FACE_BAR

FACE_BAR::FACE_BAR(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FACE_BAR"));
    set_dlg_item_id(this, id_bar);
    // Two rows: the block list and Properties..., then the display modes.
    auto* rows = new QGridLayout(this);
    rows->setContentsMargins(4, 2, 4, 2);
    rows->setVerticalSpacing(2);
    auto* label = new QLabel(QStringLiteral("&Character set:"), this);
    rows->addWidget(label, 0, 0);
    m_blocks = new QComboBox(this);
    m_blocks->setObjectName(QStringLiteral("face_blocks"));
    m_blocks->setMaxVisibleItems(20);
    // Long block names would otherwise set the width of the combo, and through it the least width
    // of the bar.
    m_blocks->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_blocks->setMinimumContentsLength(8);
    set_dlg_item_id(m_blocks, id_blocks);
    label->setBuddy(m_blocks);
    auto* first = new QHBoxLayout;
    first->addWidget(m_blocks, 1);
    m_properties = new QPushButton(QStringLiteral("Properties..."), this);
    m_properties->setObjectName(QStringLiteral("face_properties"));
    // A click here or on the mode buttons must not take the keyboard away from the grid.
    m_properties->setFocusPolicy(Qt::NoFocus);
    set_dlg_item_id(m_properties, id_properties);
    first->addWidget(m_properties);
    rows->addLayout(first, 0, 1);
    rows->addWidget(new QLabel(QStringLiteral("Display:"), this), 1, 0);
    auto* second = new QHBoxLayout;
    m_modes = new QButtonGroup(this);
    // The display mode doubles as the button's id, so idClicked hands the view its new mode with
    // no translation.
    const struct {
        int id;
        const char* text;
    } modes[] = {{face_display_key, "&Key"}, {face_display_hex, "He&x"}, {face_display_dec, "&Dec"}, {face_display_width, "&Width"}};
    for (const auto& mode : modes) {
        auto* radio = new QRadioButton(QString::fromLatin1(mode.text), this);
        radio->setObjectName(QStringLiteral("face_mode_%1").arg(mode.id));
        radio->setFocusPolicy(Qt::NoFocus);
        set_dlg_item_id(radio, mode.id);
        m_modes->addButton(radio, mode.id);
        second->addWidget(radio);
    }
    second->addStretch(1);
    rows->addLayout(second, 1, 1);
    m_modes->button(face_display_key)->setChecked(true);
    // This signal also follows changes made by code, which is why FillCharacterSets blocks the
    // combo's signals while it fills the list.
    connect(m_blocks, &QComboBox::currentIndexChanged, this, &FACE_BAR::blockChosen);
    // idClicked follows user clicks but not setChecked, so HandleKey has to emit modeChosen itself
    // after checking a button.
    connect(m_modes, &QButtonGroup::idClicked, this, &FACE_BAR::modeChosen);
    connect(m_properties, &QPushButton::clicked, this, &FACE_BAR::propertiesChosen);
}

// Null for an id that is not one of the four display modes.
QRadioButton* FACE_BAR::Mode(int id) const
{
    return qobject_cast<QRadioButton*>(m_modes->button(id));
}

int FACE_BAR::CheckedMode() const
{
    return m_modes->checkedId();
}

// ---------------------------------------------------------------------------------------
// FACE_VIEW

FACE_VIEW::FACE_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("FACE_VIEW"));
    setFocusPolicy(Qt::StrongFocus);
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("face_grid"));
    m_grid->setAutoFillBackground(true);
    m_scroll = new QScrollBar(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("face_scroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Qt sends this for user actions, before the slider's value is updated; hence the thumb case
    // reads sliderPosition() and not value(). MoveOffset then sets the value to match the offset
    // it really reached.
    connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: Scroll(line_up); break;
        case QAbstractSlider::SliderSingleStepAdd: Scroll(line_down); break;
        case QAbstractSlider::SliderPageStepSub: Scroll(page_up); break;
        case QAbstractSlider::SliderPageStepAdd: Scroll(page_down); break;
        case QAbstractSlider::SliderToMinimum: Scroll(top); break;
        case QAbstractSlider::SliderToMaximum: Scroll(bottom); break;
        case QAbstractSlider::SliderMove: Scroll(thumb, m_scroll->sliderPosition()); break;
        default: break;
        }
    });
    m_label_font = QFont(QString::fromLatin1(face_label_family));
    m_label_font.setPixelSize(face_label_pixels);
    m_label_font.setWeight(QFont::Normal);
    // QFont reports the family asked for, QFontInfo the one found, so a difference means a
    // substitute. The view carries on with that substitute.
    if (QFontInfo(m_label_font).family() != m_label_font.family())
        set_message_text(QStringLiteral("Failed to create font: ") + QString::fromLatin1(face_label_family));
    // Room for the starting grid without a bar; SetBar adds the bar's height when one arrives.
    resize(ClientFor(start_columns, start_rows, 0, m_scroll->sizeHint().width()));
}

FACE_VIEW::~FACE_VIEW() = default;

// Null without a document or with one of another kind, so callers test the result before use.
FACE_DOC* FACE_VIEW::Document() const
{
    return dynamic_cast<FACE_DOC*>(static_cast<DIVUD_DOC*>(GetDocument()));
}

// Reverses the arithmetic of LayOut: the client size that holds exactly this many cells, where
// every column and row carries its own gap. With a margin of 4, cells of 40, gaps of 4 and a
// scroll bar of 16, eight columns need 4 + 8 * 44 + 16 = 372. Any change to the cell spacing has
// to be made in both places.
QSize FACE_VIEW::ClientFor(int columns, int rows, int bar_height, int scroll_width)
{
    return QSize(left_margin + columns * (cell_width + horizontal_gap) + scroll_width,
                 bar_height + top_margin + rows * (cell_height + label_height + vertical_gap));
}

// Makes the bar a child of the view and connects its signals. Attach it before OnInitialUpdate,
// and once only, since every call adds connections and height.
void FACE_VIEW::SetBar(FACE_BAR* bar)
{
    m_bar = bar;
    if (!bar)
        return;
    bar->setParent(this);
    bar->show();
    // Choosing the block already shown refreshes nothing, but the keyboard goes back to the grid
    // either way.
    connect(bar, &FACE_BAR::blockChosen, this, [this] {
        if (ReadCharacterSet(false))
            RefreshAll(true);
        setFocus();
    });
    connect(bar, &FACE_BAR::modeChosen, this, [this](int id) {
        if (id == m_mode)
            return;
        // Only labels depend on the mode, so the cells keep their pictures.
        m_mode = id;
        for (int i = 0; i < CellCount(); ++i)
            RefreshLabel(i);
    });
    connect(bar, &FACE_BAR::propertiesChosen, this, [this] { RunProperties(); });
    // Lets the view claim its Alt keys while the combo has the focus; eventFilter leaves the
    // combo's other keys alone.
    bar->Blocks()->installEventFilter(this);
    resize(width(), height() + bar->sizeHint().height());
}

// The order matters: the block gives the code range, LayOut makes the cells, RefreshAll gives them
// codes, and only then can SelectCell find an enabled cell and tell the document. m_initialised is
// set first so that LayOut refreshes what it places.
void FACE_VIEW::OnInitialUpdate()
{
    m_initialised = true;
    FillCharacterSets();
    if (FACE_DOC* document = Document())
        m_document_name = document->GetFullPath();
    LayOut(size());
    RefreshAll(true);
    SelectCell(0);
    DOC_VIEW::OnInitialUpdate();
}

// A different path is taken as a sign that the whole grid is out of date. Otherwise the cells are
// still invalidated one by one, as the hint is not used here to tell which character changed.
void FACE_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    FACE_DOC* document = Document();
    const QString name = document ? document->GetFullPath() : QString();
    const bool block_changed = ReadCharacterSet(false);
    if (block_changed || name != m_document_name) {
        m_document_name = name;
        RefreshAll(true);
    } else {
        // A character came or went: the cells of changed characters render again at idle.
        for (int i = 0; i < CellCount(); ++i) {
            RefreshCell(i, true);
            RefreshLabel(i);
        }
    }
    DOC_VIEW::OnUpdate(sender, hint, hint_object);
}

void FACE_VIEW::OnActivateView(bool active)
{
    ReadCharacterSet(false);
    DOC_VIEW::OnActivateView(active);
}

void FACE_VIEW::FillCharacterSets()
{
    if (!m_bar)
        return;
    QComboBox* combo = m_bar->Blocks();
    // The first item added to an empty combo becomes current and would signal a block change
    // halfway through filling.
    const QSignalBlocker quiet(combo);
    combo->clear();
    // The table ends in an entry recognised by its name, which is not offered as a block.
    for (const UNICODE_BLOCK* block = unicode_block_table;
         QLatin1String(block->name) != QLatin1String(unicode_block_end_name); ++block)
        combo->addItem(QString::fromLatin1(block->name));
    combo->setCurrentIndex(0);
    // Forced, because index 0 may equal m_block already and the range would then not be loaded.
    ReadCharacterSet(true);
}

// Takes over the combo's block and returns true only if it did, which tells the caller to refresh
// the cells. Without a bar the first block is used.
bool FACE_VIEW::ReadCharacterSet(bool forced)
{
    const int selected = m_bar ? m_bar->Blocks()->currentIndex() : 0;
    // The last table entry is the end marker, so a table of 5 entries accepts 0 to 3. An empty
    // combo gives -1 and is refused.
    if (selected < 0 || size_t(selected) + 1 >= unicode_block_table_size)
        return false;
    if (!forced && selected == m_block)
        return false;
    m_block = selected;
    m_first = unicode_block_table[selected].first;
    m_last = unicode_block_table[selected].last;
    // The offset counts from m_first and means nothing in another block. It is reset before
    // UpdateScrollRange works out the new limits.
    m_offset = 0;
    UpdateScrollRange();
    return true;
}

// Fits the grid to the client area, adding or removing cells as needed, and returns the size that
// the whole cells take up.
QSize FACE_VIEW::LayOut(QSize client)
{
    const int bar_height = m_bar ? m_bar->sizeHint().height() : 0;
    const int scroll_width = m_scroll->sizeHint().width();
    const int old_selected = m_selected;
    // Released while the old index still names the same button; cells may be deleted further down.
    SetPressed(m_selected, false);
    const int area_width = client.width() - scroll_width;
    const int area_height = client.height() - bar_height;
    // Never below one, however small the client, since m_columns is used as a divisor. Room for
    // 7.6 columns rounds to 8 here and is brought back to 7 by the loop below.
    m_columns = std::max(1, int(double(area_width - left_margin) / (cell_width + horizontal_gap) + 0.5));
    m_rows = std::max(1, int(double(area_height - top_margin) / (cell_height + label_height + vertical_gap) + 0.5));
    // Rounding may take a cell the space does not hold: a partial cell is never shown.
    while (m_columns > 1 && left_margin + m_columns * (cell_width + horizontal_gap) > area_width)
        --m_columns;
    while (m_rows > 1 && top_margin + m_rows * (cell_height + label_height + vertical_gap) > area_height)
        --m_rows;
    const int count = CellCount();
    for (int i = 0; i < count; ++i) {
        // Cells run row by row: with 8 columns, index 10 is column 2 of row 1.
        const int c = i % m_columns, r = i / m_columns;
        const QRect cell((cell_width + horizontal_gap) * c + left_margin,
                         (cell_height + label_height + vertical_gap) * r + top_margin, cell_width, cell_height);
        // Existing cells are reused and just moved. The handler may keep i for good, because cells
        // are added and removed only at the end and so never change their index.
        if (size_t(i) >= m_cells.size()) {
            auto* button = new FACE_BUTTON;
            button->Create(first_cell_id + i, m_grid, cell, m_glyph_scale);
            // Bound to the press, not the click, so the selection changes as soon as the mouse
            // goes down.
            connect(button, &QPushButton::pressed, this, [this, i] {
                SelectCell(i);
                setFocus();
            });
            // The filter brings double clicks and key presses on a cell to the view.
            button->installEventFilter(this);
            m_cells.push_back(button);
            auto* label = new QLabel(m_grid);
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            label->setFont(m_label_font);
            label->setObjectName(QStringLiteral("face_label_%1").arg(i));
            m_labels.push_back(label);
        }
        m_cells[size_t(i)]->setGeometry(cell);
        // QRect::bottom() is the last row inside the cell, so one more is needed to start below
        // it: a cell at 2 with height 40 has bottom 41, and its label starts at 42.
        m_labels[size_t(i)]->setGeometry(cell.left(), cell.bottom() + 1, cell_width, label_height);
    }
    // Cells and labels shrink together, as one index serves both lists.
    while (m_cells.size() > size_t(count)) {
        delete m_cells.back();
        m_cells.pop_back();
        delete m_labels.back();
        m_labels.pop_back();
    }
    const QSize grid(left_margin + m_columns * (cell_width + horizontal_gap),
                     top_margin + m_rows * (cell_height + label_height + vertical_gap));
    if (m_bar)
        m_bar->setGeometry(0, 0, client.width(), bar_height);
    // Stretched over the whole area, so that space beyond the last whole cell shows the grid's
    // background.
    m_grid->setGeometry(0, bar_height, std::max(grid.width(), area_width), std::max(grid.height(), area_height));
    m_scroll->setGeometry(client.width() - scroll_width, bar_height, scroll_width, std::max(0, area_height));
    UpdateScrollRange();
    if (m_initialised) {
        for (int i = 0; i < count; ++i) {
            RefreshCell(i, false);
            RefreshLabel(i);
        }
        // With no selection recorded, SelectCell cannot return early for an unchanged index: it
        // presses the button again and reports the code now in it.
        m_selected = -1;
        if (old_selected >= 0)
            SelectCell(std::min(old_selected, count - 1));
    }
    return QSize(grid.width() + scroll_width, grid.height() + bar_height);
}

// Keeps the offset and the scroll bar valid after a change of block, columns or rows. The offset
// must stay a multiple of m_columns, so that each row starts at a row boundary of the block.
void FACE_VIEW::UpdateScrollRange()
{
    const int columns = std::max(1, m_columns);
    // The number of codes divided by the columns, rounded up. For 0x0100 to 0x017F in 8 columns
    // this is (127 + 8) / 8 = 16 rows; with 8 of them visible, the largest offset is (16 - 8) * 8
    // = 64.
    const int rows_needed = (m_last - m_first + columns) / columns;
    const int most = std::max(0, (rows_needed - m_rows) * columns);
    // Rounded down to a row start: an offset of 64 becomes 63 when the grid changes to 7 columns.
    m_offset = std::clamp(m_offset / columns * columns, 0, most);
    const QSignalBlocker quiet(m_scroll);
    // The scroll bar counts rows while m_offset counts codes, so Scroll multiplies a thumb
    // position by m_columns.
    m_scroll->setRange(0, std::max(0, rows_needed - m_rows));
    m_scroll->setPageStep(m_rows);
    m_scroll->setValue(m_offset / columns);
}

// Null for any index outside the grid, including the -1 of no selection, which lets callers pass
// unchecked indices.
FACE_BUTTON* FACE_VIEW::Cell(int index) const
{
    return index >= 0 && size_t(index) < m_cells.size() ? m_cells[size_t(index)] : nullptr;
}

QLabel* FACE_VIEW::Label(int index) const
{
    return index >= 0 && size_t(index) < m_labels.size() ? m_labels[size_t(index)] : nullptr;
}

void FACE_VIEW::RefreshCell(int index, bool redraw)
{
    FACE_BUTTON* cell = Cell(index);
    if (!cell)
        return;
    const int code = m_first + m_offset + index;
    const bool shown = face_code_shown(code, m_first, m_last);
    // A cell beyond the block, or on a code that is not offered, gets no_code and is hidden and
    // disabled. SelectCell relies on the disabled state to pass over it.
    cell->SetChar(shown ? char16_t(code) : FACE_BUTTON::no_code, redraw);
    if (cell->isVisible() != shown || cell->isEnabled() != shown) {
        cell->setVisible(shown);
        cell->setEnabled(shown);
    }
    cell->update();
}

void FACE_VIEW::RefreshLabel(int index)
{
    QLabel* label = Label(index);
    if (!label)
        return;
    const int code = m_first + m_offset + index;
    if (!face_code_shown(code, m_first, m_last)) {
        label->hide();
        return;
    }
    QString text;
    // Code 65 reads A as key, 65 as dec and 0041 as hex.
    switch (m_mode) {
    case face_display_key:
        // The character itself when the label font draws it, else its number.
        text = QFontMetrics(m_label_font).inFontUcs4(uint(code)) ? QString(QChar(code))
                                                                 : QString::asprintf("%04X", code);
        break;
    case face_display_dec: text = QString::number(code); break;
    case face_display_hex: text = QString::asprintf("%04X", code); break;
    case face_display_width: {
        const FACE_DOC* document = Document();
        const double width = document ? document->GetCharWidth(code) : 0.0;
        // A width of zero, or no document to ask, leaves the label empty.
        text = width > 0 ? QString::asprintf("%4.2f", width) : QString();
        break;
    }
    default: break;
    }
    label->setText(text);
    label->show();
}

void FACE_VIEW::RefreshAll(bool redraw)
{
    for (int i = 0; i < CellCount(); ++i) {
        RefreshCell(i, redraw);
        RefreshLabel(i);
    }
}

void FACE_VIEW::RefreshCurrent()
{
    FACE_DOC* document = Document();
    if (!document)
        return;
    // The current character may lie in another block or be scrolled away; the index then falls
    // outside the grid and Cell returns null. With m_first 0x0100 and offset 16, character 0x0115
    // is cell 5.
    const int index = document->CurrentCharacter() - m_first - m_offset;
    if (FACE_BUTTON* cell = Cell(index)) {
        cell->Invalidate();
        cell->update();
        RefreshLabel(index);
    }
}

void FACE_VIEW::SetPressed(int index, bool pressed)
{
    if (FACE_BUTTON* cell = Cell(index)) {
        cell->SetCheck(pressed ? 1 : 0);
        cell->setDown(pressed);
    }
}

// Selects the cell, or the nearest enabled one before it, and tells the document. If none is
// enabled the selection rests on cell 0 and the document keeps its current character.
void FACE_VIEW::SelectCell(int index)
{
    index = std::min(index, CellCount() - 1);
    // Back to the nearest cell that holds a code of the block.
    while (index > 0 && !(Cell(index) && Cell(index)->isEnabled()))
        --index;
    index = std::max(index, 0);
    // An unchanged index does nothing, even if the cell holds a new code; LayOut and MoveOffset
    // therefore set m_selected to -1 first.
    if (index == m_selected)
        return;
    SetPressed(m_selected, false);
    m_selected = index;
    SetPressed(index, true);
    FACE_DOC* document = Document();
    const FACE_BUTTON* cell = Cell(index);
    if (document && cell && cell->isEnabled())
        document->SetCurrentCharacter(cell->Code());
}

// Scrolls to an offset in codes, rounded down to a row start and held within the block, so callers
// may overshoot on either side.
void FACE_VIEW::MoveOffset(int offset)
{
    const int columns = std::max(1, m_columns);
    const int rows_needed = (m_last - m_first + columns) / columns;
    const int most = std::max(0, (rows_needed - m_rows) * columns);
    offset = std::clamp(offset / columns * columns, 0, most);
    if (offset == m_offset)
        return;
    const int moved = offset - m_offset;
    m_offset = offset;
    UpdateScrollRange();
    const int selected = m_selected;
    SetPressed(selected, false);
    m_selected = -1;
    // Must come before SelectCell, which reads the new codes and enabled states. No redraw is
    // forced, as IdleRender notices each changed code.
    RefreshAll(false);
    // The selection moves with the content.
    if (selected >= 0)
        SelectCell(std::clamp(selected - moved, 0, CellCount() - 1));
}

// Lines, pages and the thumb carry the selection along with the content; top and bottom also move
// it to the first or last cell.
void FACE_VIEW::Scroll(int code, int position)
{
    switch (code) {
    case line_up: MoveOffset(m_offset - m_columns); break;
    case line_down: MoveOffset(m_offset + m_columns); break;
    case page_up: MoveOffset(m_offset - m_rows * m_columns); break;
    case page_down: MoveOffset(m_offset + m_rows * m_columns); break;
    case thumb: MoveOffset(position * m_columns); break;
    case top:
        MoveOffset(0);
        SelectCell(0);
        break;
    case bottom:
        // One past the last code is deliberately too far; MoveOffset cuts it to the last full
        // screen, and SelectCell then steps back over blank cells at the end.
        MoveOffset(m_last - m_first + 1);
        SelectCell(CellCount() - 1);
        break;
    default: break;
    }
}

int FACE_VIEW::IdleStep()
{
    const FACE_DOC* document = Document();
    // One wait cursor for the step, shown only when a cell has work: setting the cursor
    // for each cell would cost more than scaling its picture.
    std::optional<WAIT_CURSOR> wait;
    for (FACE_BUTTON* cell : m_cells)
        if (cell->isVisible()) {
            if (!wait && cell->RenderedCode() != cell->Code())
                wait.emplace();
            // Called even when the codes agree, because a blank cell may have gained its character
            // since. The shared cache spares converting a bitmap again when its character scrolls
            // back into view.
            cell->IdleRender(document, &m_pictures);
        }
    return 0;
}

// Returns true when the key was used; false lets the caller pass it on, so Alt combinations not
// listed here remain with the menus.
bool FACE_VIEW::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    const bool alt = modifiers & Qt::AltModifier;
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (alt) {
        const struct {
            int key;
            int mode;
        } modes[] = {{Qt::Key_K, face_display_key}, {Qt::Key_X, face_display_hex}, {Qt::Key_D, face_display_dec}, {Qt::Key_W, face_display_width}};
        if (key == Qt::Key_C && m_bar) {
            m_bar->Blocks()->setFocus();
            return true;
        }
        for (const auto& mode : modes)
            if (key == mode.key && m_bar) {
                m_bar->Mode(mode.mode)->setChecked(true);
                // The signal goes out from the event loop, after the key event is finished, and by
                // then the bar may be gone; the guarded pointer covers that.
                QPointer<FACE_BAR> bar(m_bar);
                const int id = mode.mode;
                QTimer::singleShot(0, this, [bar, id] {
                    if (bar)
                        emit bar->modeChosen(id);
                });
                return true;
            }
        if (key == Qt::Key_P) {
            // Deferred so that the modal dialog does not run its loop inside the key event.
            QTimer::singleShot(0, this, [this] { RunProperties(); });
            return true;
        }
        return false;
    }
    const int last = CellCount() - 1;
    switch (key) {
    case Qt::Key_Backtab:
    case Qt::Key_Left:
        if (key == Qt::Key_Left && (control || shift))
            return false;
        // Scrolling first shifts the selection with the content. From cell 0 in 8 columns it moves
        // to 8, and SelectCell(7) is the preceding code. At the top of the block nothing scrolls
        // and the selection stays at 0.
        if (m_selected <= 0)
            Scroll(line_up);
        SelectCell(m_selected - 1);
        return true;
    case Qt::Key_Tab:
        // Shift+Tab can arrive as Tab with the modifier as well as Backtab; both step back.
        if (shift) {
            if (m_selected <= 0)
                Scroll(line_up);
            SelectCell(m_selected - 1);
            return true;
        }
        [[fallthrough]];
    case Qt::Key_Right:
        // From cell 63 of 64, a scroll puts the selection at 55 and the step takes it to 56, the
        // next code. At the end of the block it stays on the last cell.
        if (m_selected >= last)
            Scroll(line_down);
        SelectCell(std::min(m_selected + 1, last));
        return true;
    case Qt::Key_Up:
        if (m_selected - m_columns < 0)
            Scroll(line_up);
        // Tested again because the scroll may have moved m_selected: index 3 becomes 11 and then
        // returns to 3, one row higher in the block. If nothing scrolled, the selection stays put.
        if (m_selected - m_columns >= 0)
            SelectCell(m_selected - m_columns);
        return true;
    case Qt::Key_Down:
        if (m_selected + m_columns > last)
            Scroll(line_down);
        // The same second test as for Up: index 60 of 64 becomes 52 after the scroll and lands on
        // 60 again, 8 codes further on.
        if (m_selected + m_columns <= last)
            SelectCell(m_selected + m_columns);
        return true;
    case Qt::Key_PageUp: Scroll(page_up); return true;
    case Qt::Key_PageDown: Scroll(page_down); return true;
    case Qt::Key_Home:
        if (!control)
            return false;
        Scroll(top);
        return true;
    case Qt::Key_End:
        if (!control)
            return false;
        Scroll(bottom);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: OpenCharacterEditor(); return true;
    case Qt::Key_Delete: call_cface(cface_delete, 0); return true;
    default: return false;
    }
}

// Must name the same letters that HandleKey takes with Alt; one missing here could be caught by a
// menu shortcut before HandleKey sees it.
bool FACE_VIEW::IsOwnAltKey(int key)
{
    return key == Qt::Key_C || key == Qt::Key_K || key == Qt::Key_X || key == Qt::Key_D || key == Qt::Key_W ||
           key == Qt::Key_P;
}

bool FACE_VIEW::event(QEvent* event)
{
    const bool is_key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (!is_key)
        return DOC_VIEW::event(event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The window's Alt keys come before the menu bar's letters.
    if (event->type() == QEvent::ShortcutOverride && (key->modifiers() & Qt::AltModifier) && IsOwnAltKey(key->key())) {
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut.
        event->accept();
        return true;
    }
    // Tab walks the cells rather than the focus.
    if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        HandleKey(key->key(), key->modifiers()))
        return true;
    return DOC_VIEW::event(event);
}

void FACE_VIEW::keyPressEvent(QKeyEvent* event)
{
    if (HandleKey(event->key(), event->modifiers()))
        event->accept();
    else
        DOC_VIEW::keyPressEvent(event);
}

bool FACE_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (size_t i = 0; i < m_cells.size(); ++i)
            if (watched == m_cells[i]) {
                SelectCell(int(i));
                OpenCharacterEditor();
                return true;
            }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && IsOwnAltKey(key->key())) {
            event->accept();
            return true;
        }
    }
    // The view's keys come first, before the focus widget's own (Tab would move the focus).
    if (event->type() == QEvent::KeyPress && watched != (m_bar ? m_bar->Blocks() : nullptr)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (HandleKey(key->key(), key->modifiers()))
            return true;
    }
    return DOC_VIEW::eventFilter(watched, event);
}

void FACE_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    // A minimised window's size says nothing about the grid, and fitting to it would throw away
    // cells.
    if (window()->isMinimized())
        return;
    LayOut(size());
    // The grid now holds whole cells, so the nearest enclosing frame is asked to trim the space
    // left over.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<FACE_FRAME*>(up)) {
            frame->QueueSnap();
            break;
        }
}

void FACE_VIEW::OpenCharacterEditor()
{
    FACE_DOC* document = Document();
    // Code 0 counts as having no character to edit.
    if (document && document->CurrentCharacter() > 0)
        open_character_editor(document);
}

void FACE_VIEW::RunProperties()
{
    FACE_DOC* document = Document();
    if (!document)
        return;
    FACE_PROPERTIES_DIALOG dialog(document, this);
    // The new measures can alter the widths shown in the labels, while the pictures do not depend
    // on them.
    if (dialog.exec() == QDialog::Accepted) {
        for (int i = 0; i < CellCount(); ++i)
            RefreshLabel(i);
    }
}

// ---------------------------------------------------------------------------------------
// FACE_FRAME

FACE_FRAME::FACE_FRAME(QWidget* parent) : CHILD_FRAME(parent) {}

// The bar goes on before the document, so that it is in place for the first update.
DOC_VIEW* FACE_FRAME::CreateClient(DIVUD_DOC* document)
{
    auto* view = new FACE_VIEW;
    view->SetBar(new FACE_BAR);
    view->AttachDocument(document);
    return view;
}

FACE_VIEW* FACE_FRAME::View() const
{
    return qobject_cast<FACE_VIEW*>(GetView());
}

void FACE_FRAME::showEvent(QShowEvent* event)
{
    CHILD_FRAME::showEvent(event);
    QueueSnap();
}

// Several resizes may each queue a snap; a later one that finds the frame at its snapped size
// changes nothing.
void FACE_FRAME::QueueSnap()
{
    // Both sizes settle first: the frame's and its view's.
    QPointer<FACE_FRAME> alive(this);
    QTimer::singleShot(0, this, [alive] {
        if (alive)
            alive->Snap();
    });
}

// Resizes the frame so that its view holds whole cells. Maximised and minimised frames keep their
// size.
void FACE_FRAME::Snap()
{
    FACE_VIEW* view = View();
    if (m_snapping || !view || !isVisible() || isMinimized() || isMaximized())
        return;
    // What the frame adds around the view, such as its borders; a frame of 400 x 520 around a view
    // of 388 x 480 gives 12 x 40.
    const QSize extra = size() - view->size();
    // The window opens on the 8 x 8 grid, whatever size its kind's place would give it;
    // afterwards it keeps whole cells of the size it is given.
    const int bar_height = view->Bar() ? view->Bar()->sizeHint().height() : 0;
    const int scroll_width = view->ScrollBar()->sizeHint().width();
    const QSize client = m_opened ? FACE_VIEW::ClientFor(view->Columns(), view->Rows(), bar_height, scroll_width)
                                  : FACE_VIEW::ClientFor(start_columns, start_rows, bar_height, scroll_width);
    m_opened = true;
    const QRect now = geometry();
    QRect snapped(now.topLeft(), client + extra);
    // A drag of the left or top edge keeps the opposite edge where it was.
    if (m_previous.isValid()) {
        // With the right edge at 499 and the left dragged from 100 to 90, a snapped width of 400
        // would end at 489; moving the right edge back to 499 puts the left at 100.
        if (now.left() != m_previous.left() && now.right() == m_previous.right())
            snapped.moveRight(now.right());
        if (now.top() != m_previous.top() && now.bottom() == m_previous.bottom())
            snapped.moveBottom(now.bottom());
    }
    // The snapped rectangle is remembered, not the dragged one, since the next drag starts from
    // it.
    m_previous = snapped;
    // This comparison ends the cycle in which a resize lays out the view, and the layout queues
    // another snap.
    if (snapped != now) {
        m_snapping = true;
        setGeometry(snapped);
        m_snapping = false;
    }
}

// ---------------------------------------------------------------------------------------
// FACE_PROPERTIES_DIALOG

// clang-format off
const FACE_PROPERTIES_DIALOG::FIELD FACE_PROPERTIES_DIALOG::fields[8] = {
    // A font size of nothing would divide every width by zero: the field starts above it.
    {1729, u"&Font size:", 0.01, 10000},
    {1638, u"&Cap height:", 0, 10000},
    {1640, u"&Ascender:", 0, 10000},
    {1642, u"&Descender:", -10000, 10000},
    {1644, u"&Underline size:", 0, 10000},
    {1646, u"Underline &pos:", -10000, 10000},
    {1648, u"&Space width:", 0, 10000},
    {1650, u"&Number width:", 0, 10000},
};
// clang-format on

namespace
{
using FACE_GETTER = double (FACE_DOC::*)() const;
using FACE_SETTER = bool (FACE_DOC::*)(double);
// Getters and setters follow the order of fields, as one index picks the row, the reader and the
// writer. A new property needs its place in all three tables and in the counts of 8.
const FACE_GETTER face_getters[8] = {&FACE_DOC::GetFontSize,      &FACE_DOC::GetCapHeight,
                                     &FACE_DOC::GetAscender,      &FACE_DOC::GetDescender,
                                     &FACE_DOC::GetUnderlineSize, &FACE_DOC::GetUnderlinePos,
                                     &FACE_DOC::GetSpaceWidth,    &FACE_DOC::GetNumberWidth};
const FACE_SETTER face_setters[8] = {&FACE_DOC::SetFontSize,      &FACE_DOC::SetCapHeight,
                                     &FACE_DOC::SetAscender,      &FACE_DOC::SetDescender,
                                     &FACE_DOC::SetUnderlineSize, &FACE_DOC::SetUnderlinePos,
                                     &FACE_DOC::SetSpaceWidth,    &FACE_DOC::SetNumberWidth};
} // namespace

FACE_PROPERTIES_DIALOG::FACE_PROPERTIES_DIALOG(FACE_DOC* document, QWidget* parent)
    : QDialog(parent), m_document(document)
{
    setObjectName(QStringLiteral("FACE_PROPERTIES_DIALOG"));
    setWindowTitle(QStringLiteral("Custom Typeface Properties"));
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 8; ++i) {
        const FIELD& field = fields[i];
        auto* label = new QLabel(QString::fromUtf16(field.label), this);
        auto* edit = new NUM_EDIT(this);
        set_dlg_item_id(edit, field.edit_id);
        edit->setObjectName(QStringLiteral("face_property_%1").arg(field.edit_id));
        edit->SetRange(field.minimum, field.maximum);
        auto* spin = new SPINBUT(this);
        // The ids in the table lie at least two apart, which leaves the next number free for the
        // spin button.
        set_dlg_item_id(spin, field.edit_id + 1);
        spin->SetBuddy(edit);
        spin->setFixedSize(16, 22);
        label->setBuddy(edit);
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(spin, i, 2);
        double value = document ? (document->*face_getters[i])() : 0.0;
        edit->ExchangeDouble(exchange_load, value, false);
        m_edits[size_t(i)] = edit;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 8, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &FACE_PROPERTIES_DIALOG::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FACE_PROPERTIES_DIALOG::reject);
}

// Finds a field by its control id rather than its row, and gives null for an id that is not in the
// table.
NUM_EDIT* FACE_PROPERTIES_DIALOG::Edit(int edit_id) const
{
    for (int i = 0; i < 8; ++i)
        if (fields[i].edit_id == edit_id)
            return m_edits[size_t(i)];
    return nullptr;
}

// A refused field returns without calling the base class, so the dialog stays open for a
// correction.
void FACE_PROPERTIES_DIALOG::accept()
{
    double values[8] = {};
    // Every field is read before anything is written: a refused one writes nothing.
    for (int i = 0; i < 8; ++i)
        if (!m_edits[size_t(i)]->ExchangeDouble(exchange_save, values[i], true))
            return;
    // Each property is read again just before its own write. Should an earlier setter have altered
    // a later property, the value from the dialog is still the one that ends up stored.
    if (m_document)
        for (int i = 0; i < 8; ++i)
            if ((m_document->*face_getters[i])() != values[i])
                (m_document->*face_setters[i])(values[i]);
    QDialog::accept();
}

// Registers the factories under the names by which the view and frame are created. The view leaves
// here with its bar but without a document attached, unlike the one from CreateClient.
void register_face_window()
{
    register_view_class(QStringLiteral("FACE_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* {
        auto* view = new FACE_VIEW;
        view->SetBar(new FACE_BAR);
        return view;
    });
    register_frame_class(QStringLiteral("FACE_FRAME"), []() -> CHILD_FRAME* { return new FACE_FRAME; });
}
