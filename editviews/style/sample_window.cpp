/*
 * Keeps a live sample of the current style on screen: one button filling the view draws the
 * current graphic's shape, the sample text or two sample characters. Drawing is driven by idle
 * passes. The document, or a caller through sample_window_idle, finds the view, which first hands
 * the button its content and then lets it render. The button is made in OnInitialUpdate, and until
 * then resizing and updating leave it alone. The frame returns to its layout rectangle when it is
 * moved off the desktop.
 */
#include "editviews/style/sample_window.h"

#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/script_support.h"
#include "editviews/style/style_doc.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "model/shape.h"
#include "platform/control_table.h"
#include "pixels/color_shader.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/window_layout.h"

#include <QMdiArea>
#include <QMoveEvent>
#include <QPushButton>
#include <QResizeEvent>

IMPLEMENT_SERIAL_CLASS(SAMPLE_DOC, DIVUD_DOC, 1)

namespace
{
// Gives the first sample view among the document's views, or null when it has none, so callers
// test the result.
SAMPLE_VIEW* sample_view_of(const SAMPLE_DOC* document)
{
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* sample = qobject_cast<SAMPLE_VIEW*>(view))
            return sample;
    return nullptr;
}

// A null object, or one that is not a KCOLOR, counts as opaque white.
uint32_t rgba_of(KOBJ* colour)
{
    auto* k = dynamic_cast<KCOLOR*>(colour);
    return k ? k->Pixel().Word() : 0xFFFFFFFFu;
}
} // namespace

// ---------------------------------------------------------------------------------------
// SAMPLE_DOC

SAMPLE_DOC::SAMPLE_DOC() = default;

SAMPLE_DOC::~SAMPLE_DOC() = default;

int SAMPLE_DOC::OnIdleWork()
{
    SAMPLE_VIEW* view = sample_view_of(this);
    // A hidden or absent view reports 0, so no rendering is done for a sample that cannot be seen.
    return view && view->isVisible() ? view->OnIdleUpdate(0) : 0;
}

bool SAMPLE_DOC::OnKeyboardCommand(int id)
{
    if (id == id_select_sample_text) {
        SelectSampleText();
        return true;
    }
    return DIVUD_DOC::OnKeyboardCommand(id);
}

void SAMPLE_DOC::SelectSampleText()
{
    // An empty answer differs from a cancelled one: it is stored like other text, whereas
    // cancelling writes the present text back.
    const std::optional<QString> text = presenter().AskString(
        QStringLiteral("Input sample text:"), SAMPLE_VIEW::GetSampleText(), QStringLiteral("Select Sample Text"));
    // Cancel keeps the text as it was.
    SAMPLE_VIEW::SetSampleText(text ? *text : SAMPLE_VIEW::GetSampleText());
}

SAMPLE_DOC* get_sample_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<SAMPLE_DOC*>(manager->GetDocument(kind_sample, create_mode)) : nullptr;
}

int sample_view_height()
{
    // Asking for the height must not create the document, hence create_never. PRESETS_VIEW takes 0
    // as "no sample window" and falls back to a third of the raster height.
    SAMPLE_DOC* document = get_sample_doc(create_never);
    SAMPLE_VIEW* view = document ? sample_view_of(document) : nullptr;
    return view ? view->height() : 0;
}

int sample_window_idle()
{
    SAMPLE_DOC* document = get_sample_doc(create_never);
    SAMPLE_VIEW* view = document ? sample_view_of(document) : nullptr;
    return view && view->isVisible() ? view->OnIdleUpdate(0) : 0;
}

// ---------------------------------------------------------------------------------------
// SAMPLE_FRAME and SAMPLE_VIEW

SAMPLE_FRAME::SAMPLE_FRAME(QWidget* parent) : CHILD_FRAME(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

// With an area of 1000 by 700 at the origin, x = 1001 is off but x = 1000 is not. At x = 0, y =
// 500 and height 250 the bottom is 750, past 700, so that is off too; at x = 1 the same position
// is accepted.
bool SAMPLE_FRAME::IsOffDesktop(int x, int y, int client_height, const QRect& area)
{
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    return x > right || (x <= area.x() && y + client_height > bottom);
}

void SAMPLE_FRAME::moveEvent(QMoveEvent* event)
{
    CHILD_FRAME::moveEvent(event);
    if (m_placing_back)
        return;
    // The frames live in the main frame's desktop area; its rectangle in their coordinates.
    QMdiArea* desktop = mdiArea();
    if (!desktop)
        return;
    const QRect area(QPoint(0, 0), desktop->viewport()->size());
    const int client_height = widget() ? widget()->height() : contentsRect().height();
    if (!IsOffDesktop(event->pos().x(), event->pos().y(), client_height, area))
        return;
    const DIVUD_DOC* document = Document();
    if (!document)
        return;
    INT_RECT box;
    if (const LAYOUT_LIST* list = get_layout_list())
        box = list->Rect(layout_entry_of_kind(document->GetKind()));
    // An empty rectangle would collapse the frame, so it stays where it was moved.
    if (box.IsEmpty())
        return;
    // setGeometry can bring another moveEvent before it returns. The flag ends that one early;
    // without it a layout rectangle itself off the desktop would recurse.
    m_placing_back = true;
    setGeometry(box.left, box.top, box.Width(), box.Height());
    m_placing_back = false;
}

SAMPLE_VIEW::SAMPLE_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("SAMPLE_VIEW"));
    setFocusPolicy(Qt::NoFocus);
    // A plain button that holds the id until OnInitialUpdate passes the same id to SubclassItem.
    auto* item = new QPushButton(QStringLiteral("Sample"), this);
    item->setGeometry(0, 0, 120, 90);
    set_dlg_item_id(item, sample_button_id);
    setMinimumSize(32, 24);
}

SAMPLE_VIEW::~SAMPLE_VIEW() = default;

QString SAMPLE_VIEW::GetSampleText()
{
    return get_sample_text();
}

void SAMPLE_VIEW::SetSampleText(const QString& text)
{
    set_sample_text(text);
}

void SAMPLE_VIEW::OnInitialUpdate()
{
    // A repeated call keeps the existing button. If subclassing fails, m_button stays null and the
    // next call tries again.
    if (!m_button) {
        auto* button = new LETTER_BUTTON(this);
        if (button->SubclassItem(sample_button_id, this, OWNERDRAW_BUTTON::no_frame)) {
            m_button = button;
            m_button->show();
        } else {
            delete button;
        }
    }
    if (m_button)
        m_button->setGeometry(0, 0, width(), height());
    DOC_VIEW::OnInitialUpdate();
}

void SAMPLE_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    if (m_button && !window()->isMinimized())
        m_button->setGeometry(0, 0, width(), height());
}

int SAMPLE_VIEW::OnIdleUpdate(int)
{
    // The content is refreshed before rendering, so the render step works on the current style.
    // The pass count is ignored.
    UpdateSample();
    return m_button ? m_button->IdleRender() : 0;
}

void SAMPLE_VIEW::UpdateSample()
{
    if (!m_button)
        return;
    STYLE_DOC* style = get_style_doc(create_never);
    if (!style)
        return;
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    // The graphic's background colour, or without a graphic the window colour; only the
    // button's change test reads it (the picture always lies on the window colour).
    const PREFERENCE* preferences = current_preferences();
    const uint32_t background = rgba_of(graphic      ? graphic->GetBackgroundColor()
                                        : preferences ? preferences->GetWindowColor()
                                                      : nullptr);
    // A current node that is a shape takes precedence over the sample text, and only the style's
    // look is applied to it, not its font.
    if (graphic)
        if (auto* shape = dynamic_cast<SHAPE*>(graphic->GetCurrentNode())) {
            m_button->SetSampleNode(shape, style->GetLook(), background, 1.0);
            return;
        }
    FONT* font = style->GetFont();
    LOOK* look = style->GetLook();
    const QString text = get_sample_text();
    // Without a text, the two characters are chosen for the style's font, as for the preset
    // buttons.
    if (text.isEmpty()) {
        uint32_t first = 0, second = 0;
        get_sample_characters(&first, &second, font);
        m_button->SetSample(first, second, font, look, background, 1.0);
    } else {
        m_button->SetSampleText(text, font, look, background, 1.0);
    }
}

void register_sample_window()
{
    // The factory ignores the document it is given; the view looks up the style and the graphic
    // itself on each update.
    register_view_class(QStringLiteral("SAMPLE_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new SAMPLE_VIEW; });
    register_frame_class(QStringLiteral("SAMPLE_FRAME"), []() -> CHILD_FRAME* { return new SAMPLE_FRAME; });
}

void register_sample_window_classes()
{
    register_class_SAMPLE_DOC();
}
