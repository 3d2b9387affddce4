/*
 * Shows one character of a typeface document with its pin and advance, and writes edited values
 * back. The view fixes its character code when it is first updated, reads the three values from
 * the document into members and from there into the fields. The picture takes another path:
 * Refresh() only marks the cell stale, a later IdleStep() draws it, and the window is then laid
 * out again to fit. Applied edits go to the document, whose views are then all told to update.
 * Markers are computed from the document at each paint, so they need no redrawn picture.
 */
#include "editviews/face/ccedit_window.h"

#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "core/rescalable.h"
#include "editviews/face/face_doc.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "render/tfchar.h"
#include "shell/controls/num_edit.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "pixels/video_raster.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// White serves when there are no preferences or the window colour is not a KCOLOR. The alpha byte
// is forced to full, so the cell is always filled opaquely.
QColor ccedit_window_colour()
{
    uint32_t colour = 0xFFFFFFFFu;
    if (const PREFERENCE* preferences = current_preferences())
        if (auto* k = dynamic_cast<KCOLOR*>(preferences->GetWindowColor()))
            colour = k->Pixel().Word() | 0xFF000000u;
    return QColor::fromRgba(colour);
}

// Pixels of the layout raster per world unit, across and down.
QPointF ccedit_scales()
{
    // A box without a positive width or height gives scale 0 instead of a division by zero; the
    // markers then fall together on the picture's origin. A raster 800 pixels wide over a world
    // width of 8 gives 100 pixels per unit.
    const VIDEO_RASTER& raster = current_raster();
    const DRECT world = current_world_box();
    const double width = world.right - world.left;
    const double height = world.top - world.bottom;
    return QPointF(width > 0 ? raster.Width() / width : 0.0, height > 0 ? raster.Height() / std::fabs(height) : 0.0);
}

// Climbs from the parent upwards; null while the view stands in no frame, which callers must test.
CHILD_FRAME* ccedit_frame_of(QWidget* view)
{
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<CHILD_FRAME*>(up))
            return frame;
    return nullptr;
}

// The frame's title is the view's while the view has one; the document's title updates
// would otherwise put the typeface's name back.
class CCEDIT_TITLE_KEEPER : public QObject {
public:
    explicit CCEDIT_TITLE_KEEPER(CCEDIT_VIEW* view) : QObject(view), m_view(view) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Setting the title raises this same event again; the comparison with the view's title
        // ends the recursion. False is returned in each case, so the frame still handles the event
        // itself.
        if (event->type() == QEvent::WindowTitleChange) {
            auto* frame = static_cast<QWidget*>(watched);
            if (!m_view->Title().isEmpty() && frame->windowTitle() != m_view->Title())
                frame->setWindowTitle(m_view->Title());
        }
        return false;
    }

private:
    CCEDIT_VIEW* m_view;
};
} // namespace

// ---------------------------------------------------------------------------------------
// CCEDIT_BUTTON

CCEDIT_BUTTON::CCEDIT_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
    setObjectName(QStringLiteral("CCEDIT_BUTTON"));
    m_margin_x = 2;
    m_margin_y = 2;
    setFocusPolicy(Qt::NoFocus);
}

// Draws nothing. With redraw the rendered code is forgotten, so that the next IdleRender() draws
// even an unchanged code again.
void CCEDIT_BUTTON::SetChar(char16_t code, bool redraw)
{
    if (code == m_code && !redraw)
        return;
    m_code = code;
    if (redraw)
        m_rendered = no_code;
}

int CCEDIT_BUTTON::IdleRender()
{
    // The old picture goes first, so that a character without a bitmap shows an empty cell and not
    // its predecessor.
    if (m_code != m_rendered) {
        m_picture = QImage();
        update();
    }
    if (m_picture.isNull() && m_document && m_code != m_rendered) {
        const TFCHAR* character = m_document->GetChar(m_code);
        const auto* bitmap = character ? dynamic_cast<const PIXARR*>(character->bitmap) : nullptr;
        if (bitmap && bitmap->Width() > 0 && bitmap->Height() > 0) {
            KPTR<FBUF> source = bitmap->ToFbuf();
            QImage picture(source->Width(), source->Height(), QImage::Format_ARGB32_Premultiplied);
            // Copied row by row at 4 bytes a pixel, so the two buffers need not have the same row
            // spacing.
            for (int y = 0; y < source->Height(); ++y)
                std::memcpy(picture.scanLine(y), source->Row(y), size_t(source->Width()) * 4);
            QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
            shown.fill(ccedit_window_colour());
            QPainter painter(&shown);
            painter.drawImage(0, 0, picture);
            // The painter ends before the image is assigned: QImage makes a full copy of an image
            // that is still being painted on.
            painter.end();
            m_picture = shown;
        }
        // Marked as rendered even when there was no bitmap, otherwise each idle step would try
        // again and repaint.
        m_rendered = m_code;
        update();
    }
    return 0;
}

QPoint CCEDIT_BUTTON::PictureOrigin() const
{
    if (m_picture.isNull())
        return rect().center();
    // Centres the picture: one of 60 x 40 in a cell of 200 x 150 starts at (70, 55).
    return QPoint((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2);
}

// The pin is measured from the picture's top left. World y runs up and pixel y down, hence the
// subtraction: with the origin at (70, 55) and 100 pixels per unit, a pin of (0.1, -0.2) lies at
// (80, 75).
QPoint CCEDIT_BUTTON::PinPoint() const
{
    const QPointF scale = ccedit_scales();
    const QPoint origin = PictureOrigin();
    const double x = m_document ? m_document->GetXPin(m_code) : 0.0;
    const double y = m_document ? m_document->GetYPin(m_code) : 0.0;
    return QPoint(origin.x() + int(std::lround(x * scale.x())), origin.y() - int(std::lround(y * scale.y())));
}

// The advance is counted from the pin, not from the picture's edge: a pin at x 80 and an advance
// of 0.5 at 100 pixels per unit end at 130.
int CCEDIT_BUTTON::WidthEnd() const
{
    const double advance = m_document ? m_document->GetCharWidth(m_code) : 0.0;
    return PinPoint().x() + int(std::lround(advance * ccedit_scales().x()));
}

void CCEDIT_BUTTON::DrawContent(QPainter& painter)
{
    painter.fillRect(rect(), ccedit_window_colour());
    if (!m_picture.isNull())
        painter.drawImage(PictureOrigin(), m_picture);
    DrawMarkers(painter);
}

void CCEDIT_BUTTON::DrawMarkers(QPainter& painter) const
{
    // A code the typeface does not hold gets no markers, as its pin and width would describe
    // nothing.
    if (!m_document || !m_document->GetChar(m_code))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgba(marker_colour), 1));
    painter.setBrush(Qt::NoBrush);
    const QPoint pin = PinPoint();
    const int end = WidthEnd();
    // Both rings have odd sizes, 3 and 7, so that their rectangles have the pin's pixel exactly in
    // the middle.
    painter.drawEllipse(QRect(pin.x() - 1, pin.y() - 1, 3, 3));
    painter.drawEllipse(QRect(pin.x() - 3, pin.y() - 3, 7, 7));
    painter.drawLine(pin, QPoint(end, pin.y()));
    painter.drawLine(end - 2, pin.y() - 2, end + 2, pin.y() + 2);
    painter.drawLine(end - 2, pin.y() + 2, end + 2, pin.y() - 2);
    painter.restore();
}

// ---------------------------------------------------------------------------------------
// CCEDIT_VIEW

CCEDIT_VIEW::CCEDIT_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("CCEDIT_VIEW"));
    m_sample = new CCEDIT_BUTTON(this);
    set_dlg_item_id(m_sample, id_sample);
    m_sample->setGeometry(sample_place);
    m_values = new QWidget(this);
    m_values->setObjectName(QStringLiteral("ccedit_values"));
    auto* grid = new QGridLayout(m_values);
    grid->setContentsMargins(0, 0, 0, 0);
    // One row for each field; the edit column points at the member that receives the new control.
    // A spin button takes the id after its field's, so 750 has 751, and the ids in this table must
    // leave that gap.
    const struct {
        int label_id;
        const char* text;
        int edit_id;
        NUM_EDIT** edit;
    } rows[] = {{749, "&X Pin", id_x_pin, &m_x}, {752, "&Y Pin", id_y_pin, &m_y}, {755, "&Width", id_width, &m_width}};
    int row = 0;
    for (const auto& r : rows) {
        auto* label = new QLabel(QString::fromLatin1(r.text), m_values);
        set_dlg_item_id(label, r.label_id);
        auto* edit = new NUM_EDIT(m_values);
        edit->setObjectName(QStringLiteral("ccedit_edit_%1").arg(r.edit_id));
        set_dlg_item_id(edit, r.edit_id);
        edit->SetRange(-value_range, value_range);
        auto* spin = new SPINBUT(m_values);
        set_dlg_item_id(spin, r.edit_id + 1);
        spin->SetBuddy(edit);
        spin->setFixedSize(16, 22);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(spin, row, 2);
        *r.edit = edit;
        // A field left or Enter in it applies the three values.
        connect(edit, &QLineEdit::editingFinished, this, [this] { OnApply(); });
        ++row;
    }
    LayoutSample();
}

CCEDIT_VIEW::~CCEDIT_VIEW() = default;

// Null when the view has no document or one of another kind, so callers test the result.
FACE_DOC* CCEDIT_VIEW::Document() const
{
    return dynamic_cast<FACE_DOC*>(static_cast<DIVUD_DOC*>(GetDocument()));
}

NUM_EDIT* CCEDIT_VIEW::Edit(int id) const
{
    return id == id_x_pin ? m_x : id == id_y_pin ? m_y : id == id_width ? m_width : nullptr;
}

void CCEDIT_VIEW::OnInitialUpdate()
{
    FACE_DOC* document = Document();
    // The only place where the code is set: the window stays on this character when the document's
    // current one changes later. 0 stands for no character. It must precede ReadValues(), which
    // looks the values up by it.
    m_code = document && document->CurrentCharacter() > 0 ? char16_t(document->CurrentCharacter()) : 0;
    m_sample->SetDocument(document);
    // The keeper is a child of the view and is deleted with it, which also takes the filter off
    // the frame.
    if (CHILD_FRAME* frame = ccedit_frame_of(this))
        frame->installEventFilter(new CCEDIT_TITLE_KEEPER(this));
    ReadValues();
    FillFields();
    Refresh(true);
    DOC_VIEW::OnInitialUpdate();
}

// Values, fields and markers follow the document here, but the picture does not: a changed bitmap
// needs Refresh(true).
void CCEDIT_VIEW::OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object)
{
    ReadValues();
    FillFields();
    DOC_VIEW::OnUpdate(sender, hint, hint_object);
    m_sample->update();
}

void CCEDIT_VIEW::OnActivateView(bool active)
{
    DOC_VIEW::OnActivateView(active);
}

void CCEDIT_VIEW::ReadValues()
{
    const FACE_DOC* document = Document();
    m_x_pin = document ? document->GetXPin(m_code) : 0.0;
    m_y_pin = document ? document->GetYPin(m_code) : 0.0;
    m_advance = document ? document->GetCharWidth(m_code) : 0.0;
}

void CCEDIT_VIEW::FillFields()
{
    m_x->ExchangeDouble(exchange_load, m_x_pin, false);
    m_y->ExchangeDouble(exchange_load, m_y_pin, false);
    m_width->ExchangeDouble(exchange_load, m_advance, false);
}

bool CCEDIT_VIEW::OnApply()
{
    FACE_DOC* document = Document();
    // A refusal's message takes the focus, which would finish the edit again.
    if (!document || m_applying)
        return false;
    m_applying = true;
    // Read into locals, so that a refused field leaves the members and the document untouched. The
    // chain stops at the first refusal, and nothing is written until all three fields have been
    // read.
    double x = m_x_pin, y = m_y_pin, advance = m_advance;
    const bool read = m_x->ExchangeDouble(exchange_save, x, true) && m_y->ExchangeDouble(exchange_save, y, true) &&
                      m_width->ExchangeDouble(exchange_save, advance, true);
    m_applying = false;
    if (!read)
        return false;
    // Two separate statements, because joining the calls with || would skip the width whenever the
    // pins had changed.
    const bool pins = document->SetPins(m_code, x, y);
    const bool width = document->SetCharWidth(m_code, advance);
    if (!pins && !width)
        return false;
    update_all_views(document);
    return true;
}

// The layout here still measures the picture at hand; IdleStep() repeats it once the new one is
// drawn.
void CCEDIT_VIEW::Refresh(bool redraw)
{
    UpdateTitle();
    m_sample->SetChar(m_code, redraw);
    LayoutSample();
}

// Does nothing when the document's current character is not the one this window shows.
void CCEDIT_VIEW::RefreshIfCurrent()
{
    const FACE_DOC* document = Document();
    if (document && document->CurrentCharacter() == m_code)
        Refresh(true);
}

void CCEDIT_VIEW::UpdateTitle()
{
    // Code 0x0041 gives "A  (0041)"; code 0 gives an empty title, which leaves the frame's own
    // alone. The member is set before the frame's title because the title keeper compares against
    // it.
    m_title = m_code ? QString(QChar(m_code)) + QLatin1Char(' ') + QString::asprintf(" (%04X)", m_code) : QString();
    if (CHILD_FRAME* frame = ccedit_frame_of(this); frame && !m_title.isEmpty())
        frame->setWindowTitle(m_title);
}

void CCEDIT_VIEW::LayoutSample()
{
    QSize size = sample_place.size();
    // A picture larger than the sample place enlarges the cell; the fields move down.
    if (!m_sample->Picture().isNull())
        size = size.expandedTo(m_sample->Picture().size() + QSize(4, 4));
    // Each dimension grows by itself: a picture of 300 x 100 needs 304 x 104, so the cell becomes
    // 304 x 150. The fields then start at y 166, 8 below the cell.
    m_sample->setGeometry(QRect(sample_place.topLeft(), size));
    const QSize values = m_values->sizeHint();
    m_values->setGeometry(sample_place.left(), sample_place.top() + size.height() + 8, values.width(), values.height());
    const QSize extent(std::max(sample_place.left() * 2 + size.width(), m_values->geometry().right() + 8),
                       m_values->geometry().bottom() + 8);
    setMinimumSize(extent);
    if (size != this->size() && extent != this->size())
        resize(extent);
    if (CHILD_FRAME* frame = ccedit_frame_of(this)) {
        // What the frame adds round the view is measured as the difference of their sizes and
        // added to the wanted extent.
        const QSize extra = frame->size() - this->size();
        if (frame->size() != extent + extra)
            frame->resize(extent + extra);
    }
}

// Lays out only when the rendered code or the presence of a picture changed; doing so at each idle
// step would undo a user's resizing of the frame.
int CCEDIT_VIEW::IdleStep()
{
    const char16_t before = m_sample->RenderedCode();
    const bool had_picture = !m_sample->Picture().isNull();
    m_sample->IdleRender();
    if (before != m_sample->RenderedCode() || had_picture != !m_sample->Picture().isNull())
        LayoutSample();
    return 0;
}

// Null without a document, a document manager or a template registered for the editor view. The
// template is looked up by the view's class name, so that name must match the one registered
// below.
CCEDIT_VIEW* open_character_editor(FACE_DOC* document)
{
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* editor = manager ? manager->FindTemplateByView(QStringLiteral("CCEDIT_VIEW")) : nullptr;
    if (!document || !editor)
        return nullptr;
    // The framework makes a window from the document's template: the editor's is lent to
    // the document for the making of this one window.
    DOC_TEMPLATE* own = document->GetDocTemplate();
    document->SetDocTemplate(editor);
    create_document_frame(document, true);
    // Put back straight after the window is made, so that later windows of the document use its
    // own template again.
    document->SetDocTemplate(own);
    CCEDIT_VIEW* made = nullptr;
    // A document can have several editors open; the last one in its list of views is returned, or
    // null when there is none.
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* editor_view = qobject_cast<CCEDIT_VIEW*>(view))
            made = editor_view;
    return made;
}

void register_ccedit_window()
{
    register_view_class(QStringLiteral("CCEDIT_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new CCEDIT_VIEW; });
    register_frame_class(QStringLiteral("CCEDIT_FRAME"), []() -> CHILD_FRAME* { return new CCEDIT_FRAME; });
}
