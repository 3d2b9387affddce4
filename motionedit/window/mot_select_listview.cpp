/*
 * Shows the motion document's objects as rows of fixed height and turns mouse, wheel and key input
 * into document calls. Refill copies labels and output sides out of the document, and drawing and
 * hit testing work from those copies, so a changed object shows after the next Refill. The scroll
 * bar owns the position: OnScrolled takes its value into m_scroll and passes it to the splitter. A
 * drag runs from the press through moves and auto-scroll ticks to Drop, and EndDrag clears its
 * state last. Insert and delete go up to the frame window as commands.
 */
#include "motionedit/window/mot_select_listview.h"

#include "core/errors.h"
#include "core/int_string.h"
#include "editviews/browsers/list_autoscroll.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motionedit/motionedit_registrations.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_choice_lists.h"
#include "motionedit/window/motion_clipboard.h"
#include "shell/child_frame.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace
{
constexpr uint16_t list_channels_changed = 9288;
constexpr int item_picture_width = 60;
constexpr int item_picture_height = 18;

// The layer is resolved on channel 1 for an outgoing object and on channel 0 otherwise. A resolved
// number of 0 reads the same as resolved_zero, and a result without a usable number becomes two
// question marks.
QString motion_layer_reference(const MOTION_OBJ& object)
{
    int32_t number = 0;
    const int resolved = object.first_layer.ResolveOnChannel(object.outgoing ? 1 : 0, &number);
    switch (resolved) {
    case LAYER_DESC::resolved_pattern: return QStringLiteral("(*..)");
    case LAYER_DESC::resolved_zero: return QStringLiteral("\n(All Remaining)");
    case LAYER_DESC::resolved_number:
        if (number == 0)
            return QStringLiteral("\n(All Remaining)");
        if (number == LAYER_DESC::name_not_found || number == INT_STRING::no_number)
            return QStringLiteral("(?" "?)");
        return QStringLiteral("(%1)").arg(number);
    default: return QStringLiteral("(?" "?)");
    }
}
} // namespace

// An object without a motion is labelled as motion kind 0. The layer reference follows for kinds
// from kind_layer upwards, without a space, since some of its forms begin with their own line
// break. With kind texts K and O, layer 12 and program output the label is "K O(12) Pgm".
QString motion_object_label(const MOTION_OBJ& object)
{
    const SPLINE_MOTION_DESC* motion = object.GetMotion();
    const int motion_kind = motion ? int(motion->motion_kind) : 0;
    QString kind_text;
    motion_kind_list().GetTextForKind(motion_kind, -1, kind_text);
    QString object_text;
    object_kind_list().GetText(object.GetKind(), object_text);
    QString label = kind_text + u' ' + object_text;
    if (object.GetKind() >= MOTION_OBJ::kind_layer)
        label += motion_layer_reference(object);
    return label + (object.outgoing ? QStringLiteral(" Pgm") : QStringLiteral(" Prv"));
}

MOT_SELECT_LISTVIEW::MOT_SELECT_LISTVIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("MOT_SELECT_LISTVIEW"));
    setFocusPolicy(Qt::StrongFocus);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("Object list scroll bar"));
    m_bar->setSingleStep(motion_row_height);
    m_bar->hide();
    connect(m_bar, &QScrollBar::valueChanged, this, &MOT_SELECT_LISTVIEW::OnScrolled);
    motion_notifier().Subscribe(motion_msg_playing, this);
    channel_notifier().Subscribe(list_channels_changed, this);
}

// Defined here, where LIST_AUTOSCROLL is a complete type: the header only forward-declares it, and
// the unique_ptr member needs the full type to delete it.
MOT_SELECT_LISTVIEW::~MOT_SELECT_LISTVIEW() = default;

MOTION_DOC* MOT_SELECT_LISTVIEW::Document() const
{
    return dynamic_cast<MOTION_DOC*>(GetDocument());
}

QString MOT_SELECT_LISTVIEW::ItemLabel(int item) const
{
    return item >= 0 && item < ItemCount() ? m_labels[size_t(item)] : QString();
}

// Rows are laid out from the top of the content and shifted up by the scroll position: row 2 at
// scroll 30 starts at 2 * 55 - 30 = 80. A visible scroll bar takes its width off the row.
QRect MOT_SELECT_LISTVIEW::ItemRect(int item) const
{
    const int rows_width = width() - (m_bar->isVisible() ? m_bar->width() : 0);
    return QRect(0, item * motion_row_height - m_scroll, rows_width, motion_row_height);
}

int MOT_SELECT_LISTVIEW::ItemAt(int y) const
{
    const int content = y + m_scroll;
    // Integer division cuts toward zero, so without this test a point up to 54 pixels above the
    // first row would count as row 0.
    if (content < 0)
        return -1;
    const int item = content / motion_row_height;
    return item < ItemCount() ? item : -1;
}

void MOT_SELECT_LISTVIEW::Refill()
{
    m_labels.clear();
    m_outputs.clear();
    MOTION_DOC* document = Document();
    const int count = document ? document->GetObjectCount() : 0;
    for (int i = 0; i < count; ++i) {
        const MOTION_OBJ* object = document->GetMotionObj(i);
        // A null object still gets an empty label, so that a row number and the document's object
        // index stay the same number and the two vectors keep equal length.
        m_labels.push_back(object ? motion_object_label(*object) : QString());
        m_outputs.push_back(object && object->outgoing ? 1 : 0);
    }
    m_selected = document && document->GetCurrentObjectIndex() < count ? document->GetCurrentObjectIndex() : -1;
    UpdateScrollRange();
    update();
}

// Ten rows in a pane 400 pixels high give 550 - 400 = 150 as the last scroll position. When the
// range shrinks below the current value Qt lowers the value and emits valueChanged, which brings
// m_scroll and the timing view along through OnScrolled.
void MOT_SELECT_LISTVIEW::UpdateScrollRange()
{
    const int rows = ItemCount() * motion_row_height;
    const int last_top = std::max(0, rows - height());
    m_bar->setPageStep(std::max(1, height()));
    m_bar->setRange(0, last_top);
    m_bar->setVisible(last_top > 0);
    m_bar->setGeometry(width() - m_bar->sizeHint().width(), 0, m_bar->sizeHint().width(), height());
}

void MOT_SELECT_LISTVIEW::ScrollTo(int position)
{
    m_bar->setValue(position);
}

void MOT_SELECT_LISTVIEW::OnScrolled(int position)
{
    m_scroll = position;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* splitter = qobject_cast<MOT_SPLITTER*>(up)) {
            splitter->SyncScroll(position);
            break;
        }
    update();
}

// Scrolls by the least amount that shows the whole row. In a pane 200 pixels high at scroll 0, row
// 4 ends at 275, so the list moves to 75; a row already in full view moves nothing.
void MOT_SELECT_LISTVIEW::EnsureVisible(int item)
{
    if (item < 0 || item >= ItemCount())
        return;
    const int top = item * motion_row_height;
    if (top < m_scroll)
        ScrollTo(top);
    else if (top + motion_row_height > m_scroll + height())
        ScrollTo(top + motion_row_height - height());
}

void MOT_SELECT_LISTVIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    UpdateScrollRange();
}

void MOT_SELECT_LISTVIEW::wheelEvent(QWheelEvent* event)
{
    // With nothing to scroll the event is ignored, so that Qt offers it to the parent widget.
    if (m_bar->maximum() > 0)
        QCoreApplication::sendEvent(m_bar, event);
    else
        event->ignore();
}

void MOT_SELECT_LISTVIEW::OnInitialUpdate()
{
    Refill();
    if (MOTION_DOC* document = Document())
        document->ViewInitialised(0);
}

// Other hints, such as changed times, alter nothing a row shows, so the rows are read again for
// object hints alone.
void MOT_SELECT_LISTVIEW::OnUpdate(DOC_VIEW*, intptr_t hint, void*)
{
    if (is_object_hint(hint))
        Refill();
}

intptr_t MOT_SELECT_LISTVIEW::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == list_channels_changed)
        Refill(); // the layer references resolve on the graphics now on the channels
    else if (message == motion_msg_playing)
        setEnabled(!(wparam != 0 && lparam == 0));
    return 0;
}

// While a drag runs the highlight marks the drop target in place of the selected row. The adjusted
// call cuts the 60 pixel picture into three parts of 20, starting at 0, 20 and 40; the last is red
// for program and green for preview.
void MOT_SELECT_LISTVIEW::OnDraw(QPainter& painter)
{
    painter.fillRect(rect(), palette().color(QPalette::Base));
    for (int item = 0; item < ItemCount(); ++item) {
        const QRect row = ItemRect(item);
        if (!row.intersects(rect()))
            continue;
        const bool selected = item == m_selected && !m_dragging;
        const bool target = m_dragging && item == m_target;
        if (selected || target)
            painter.fillRect(row, palette().color(QPalette::Highlight));
        // The picture: motion kind, object, channel side by side.
        const QRect picture(row.center().x() - item_picture_width / 2, row.top() + 4, item_picture_width, item_picture_height);
        const QColor sides[3] = {QColor(90, 120, 170), QColor(120, 150, 90),
                                 m_outputs[size_t(item)] ? QColor(190, 60, 60) : QColor(60, 150, 60)};
        for (int part = 0; part < 3; ++part)
            painter.fillRect(picture.adjusted(part * 20, 0, (part - 2) * 20, 0), sides[part]);
        painter.setPen(palette().color(selected || target ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(row.adjusted(2, item_picture_height + 6, -2, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         m_labels[size_t(item)]);
    }
}

void MOT_SELECT_LISTVIEW::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // Kept before EndDrag clears m_dragging: contextMenuEvent reads it to tell a press that
        // cancelled a drag from one that asks for the menu.
        m_drag_ran = m_dragging;
        EndDrag();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus();
    const int item = ItemAt(event->position().toPoint().y());
    if (item < 0)
        return;
    m_pressed = true;
    m_press_point = event->position().toPoint();
    m_dragged = item;
    if (MOTION_DOC* document = Document(); document && document->GetCurrentObjectIndex() != item)
        document->SelectObject(item, this, false);
    // Set by hand because this press names the view itself as the sender. The arrow keys pass no
    // sender and leave m_selected to the Refill that reads the document's index again.
    m_selected = item;
    update();
}

void MOT_SELECT_LISTVIEW::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    m_cursor = at;
    if (!m_dragging) {
        // Small movements during a click stay a click; the drag begins at the distance Qt gives
        // for the platform.
        if ((at - m_press_point).manhattanLength() < QApplication::startDragDistance())
            return;
        m_dragging = true;
        m_target = -1;
        grabMouse();
        // The cursor the ticks read is the one the grabbed mouse last reported: the pointer
        // may be anywhere on the desktop, and this keeps the ticks to what the drag saw.
        m_autoscroller = std::make_unique<LIST_AUTOSCROLL>(
            this, m_bar, [this](QPoint point) { OnAutoScrollTick(point); }, [this] { return mapToGlobal(m_cursor); });
    }
    // While the list scrolls by itself only its ticks move the target.
    if (m_autoscrolling)
        return;
    m_autoscrolling = m_autoscroller->Start(at);
    // With row 2 held at scroll 0, row 1 becomes the target at y 82 or less and row 3 at y 178 or
    // more. After that first target the row under the cursor is taken directly, the dragged row
    // included, and dropping there changes nothing.
    if (m_target < 0) {
        // Only a neighbour can be the first target: the one above once the cursor is at or
        // above its middle, the one below once it is at or below its picture's middle.
        const int above = m_dragged - 1;
        const int below = m_dragged + 1;
        if (above >= 0 && at.y() <= ItemRect(above).center().y())
            m_target = above;
        else if (below < ItemCount() &&
                 at.y() >= ItemRect(below).top() + 4 + item_picture_height / 2)
            m_target = below;
    } else if (const int under = ItemAt(at.y()); under >= 0 && under != m_target) {
        m_target = under;
    }
    update();
}

void MOT_SELECT_LISTVIEW::OnAutoScrollTick(QPoint point)
{
    if (!m_dragging || !m_autoscroller)
        return;
    if (m_autoscroller->Step(point) == LIST_AUTOSCROLL::step_scrolled) {
        // The row at the edge the cursor is past becomes the target; below the last row,
        // the last row (looking up from the bottom edge).
        const bool above = point.y() < 0;
        // ItemAt finds nothing at the bottom edge when the rows end above it, which is why the
        // last row is put in below.
        int item = ItemAt(above ? 0 : height() - 1);
        if (item < 0 && !above && ItemCount() > 0)
            item = ItemCount() - 1;
        if (item >= 0)
            m_target = item;
    } else {
        // Back inside, or the list is at its end: ordinary moves act again.
        m_autoscroller->Stop();
        m_autoscrolling = false;
    }
    update();
}

void MOT_SELECT_LISTVIEW::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // The drop comes before EndDrag, which resets the m_target and m_dragged that Drop reads.
    if (m_dragging)
        Drop();
    EndDrag();
}

// Works with delete and append alone. Dragging A of A B C D E to place 2 gives B C D E A, then 5 -
// 1 - 2 = 2 moves from place 2 send D and E to the end: B C A D E. The same count holds for a drag
// upwards.
void MOT_SELECT_LISTVIEW::Drop()
{
    MOTION_DOC* document = Document();
    const int count = document ? document->GetObjectCount() : 0;
    if (!document || m_target < 0 || m_target == m_dragged || m_dragged < 0 || m_dragged >= count ||
        m_target >= count)
        return;
    // The dragged object goes to the end, then every object from the target on follows it
    // there: the dragged one ends at the target, the others keeping their order.
    const int target = m_target;
    // The KPTR holds the object across the delete, because the very same object is appended
    // afterwards. DeleteCurrentObject works on the current object, hence the SelectObject before
    // it.
    KPTR<MOTION_OBJ> dragged(document->GetMotionObj(m_dragged));
    document->SelectObject(m_dragged, this, false);
    document->DeleteCurrentObject();
    document->AppendObject(dragged.get());
    for (int moved = 0; moved < count - 1 - target; ++moved) {
        KPTR<MOTION_OBJ> object(document->GetMotionObj(target));
        document->SelectObject(target, this, false);
        document->DeleteCurrentObject();
        document->AppendObject(object.get());
    }
    document->SelectObject(target, nullptr, false);
    Refill();
    EnsureVisible(target);
}

// Also runs when no drag began, after a plain click or Escape, so the mouse is released only if
// the drag had grabbed it. Clearing m_pressed makes the remaining moves of a still held button do
// nothing until the next press.
void MOT_SELECT_LISTVIEW::EndDrag()
{
    if (m_dragging)
        releaseMouse();
    m_autoscroller.reset();
    m_autoscrolling = false;
    m_dragging = false;
    m_pressed = false;
    m_target = -1;
    m_dragged = -1;
    update();
}

void MOT_SELECT_LISTVIEW::RunFrameCommand(int id)
{
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* frame = qobject_cast<MOT_CHILD_FRM*>(up)) {
            frame->RunCommand(id);
            return;
        }
}

void MOT_SELECT_LISTVIEW::CopyObject()
{
    MOTION_DOC* document = Document();
    const MOTION_OBJ* object = document ? document->GetCurrentObject() : nullptr;
    if (object)
        put_motion_clip_block(QString::fromUtf16(motion_object_format_name), motion_object_clip_block(*object));
}

// Returns false without a message when there is no document or no such block on the clipboard; a
// block that is there but cannot be read is reported.
bool MOT_SELECT_LISTVIEW::PasteObject()
{
    MOTION_DOC* document = Document();
    const QByteArray block = motion_clip_block_on_clipboard(QString::fromUtf16(motion_object_format_name));
    if (!document || block.isEmpty())
        return false;
    QString why;
    KPTR<MOTION_OBJ> object = read_motion_object_clip_block(block, &why);
    if (!object) {
        // Whatever was there stays; the operator learns why nothing came.
        report_error(QStringLiteral("Failed to paste from clipboard\n") + why);
        return false;
    }
    document->AppendObject(object.get());
    return true;
}

void MOT_SELECT_LISTVIEW::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
        // Cut copies first, since the delete command would take away the current object that
        // CopyObject reads.
        CopyObject();
        if (event->matches(QKeySequence::Cut))
            RunFrameCommand(id_motion_delete);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteObject();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape: EndDrag(); break;
    case Qt::Key_Insert: RunFrameCommand(id_motion_insert); break;
    case Qt::Key_Delete: RunFrameCommand(id_motion_delete); break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (MOTION_DOC* document = Document()) {
            // At the first or last row the key is still accepted but moves nothing, so the
            // selection does not wrap around.
            const int item = m_selected + (event->key() == Qt::Key_Up ? -1 : 1);
            if (item >= 0 && item < ItemCount())
                document->SelectObject(item, nullptr, false);
        }
        break;
    default: DOC_VIEW::keyPressEvent(event); return;
    }
    event->accept();
}

void MOT_SELECT_LISTVIEW::contextMenuEvent(QContextMenuEvent* event)
{
    // A right press that ended a drag shows no menu.
    if (m_drag_ran) {
        m_drag_ran = false;
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("Motion Popup"));
    // The text after the tab is just shown in the shortcut column; the keys themselves are handled
    // in keyPressEvent. A menu closed without a choice gives null and matches neither action.
    QAction* insert = menu.addAction(QStringLiteral("&Insert action\tInsert"));
    QAction* remove = menu.addAction(QStringLiteral("&Delete action\tDelete"));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == insert)
        RunFrameCommand(id_motion_insert);
    else if (chosen == remove)
        RunFrameCommand(id_motion_delete);
}

// Has to run before the window makes its panes, or the list's place is taken by a blank pane.
void register_mot_select_listview()
{
    register_view_class(QStringLiteral("MOT_SELECT_LISTVIEW"),
                        [](DIVUD_DOC*) -> DOC_VIEW* { return new MOT_SELECT_LISTVIEW; });
}
