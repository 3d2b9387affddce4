#include "shell/controls/list_controls.h"

#include "platform/private_message.h"
#include "shell/controls/fcontrols.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QWheelEvent>

// ---- DROPDOWN_LIST ----

DROPDOWN_LIST::DROPDOWN_LIST(DROPDOWN_SOURCE* source, QWidget* parent) : QListWidget(parent), m_source(source)
{
    setObjectName(QStringLiteral("dropdown_list"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(true);
    resize(200, 120);
    hide();
}

void DROPDOWN_LIST::SelectByData(intptr_t data)
{
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).value<qlonglong>() == data) {
            setCurrentItem(item(i));
            item(i)->setSelected(true);
            return;
        }
}

void DROPDOWN_LIST::Fill()
{
    clear();
    const int n = m_source ? m_source->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const intptr_t data = m_source->DataAt(i);
        auto* entry = new QListWidgetItem(m_source->ListText(data));
        entry->setData(Qt::UserRole, qlonglong(data));
        addItem(entry);
    }
    // The host shrinks to the items when they need less room than it has.
    QWidget* host = window();
    const QSize needed(std::max(sizeHintForColumn(0) * std::max(1, (n + 7) / 8) + 2 * frameWidth(), 40),
                       std::max(sizeHintForRow(0) * std::min(std::max(n, 1), 8) + 2 * frameWidth(), 20));
    if (host && host != this && !(needed.width() >= host->width() && needed.height() >= host->height()))
        host->resize(needed);
}

bool DROPDOWN_LIST::CanShow()
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::Box);
    return true;
}

void DROPDOWN_LIST::OnShown()
{
    Fill();
    setFocus();
}

void DROPDOWN_LIST::OnClosed(bool cancelled, QWidget* owner)
{
    m_tracking = false;
    intptr_t data = -1;
    if (!cancelled) {
        const QList<QListWidgetItem*> chosen = selectedItems();
        if (!chosen.isEmpty())
            data = intptr_t(chosen.front()->data(Qt::UserRole).value<qlonglong>());
    }
    if (owner)
        send_private_message(owner, WM_DROPDOWN_RESULT, data, 0);
}

int DROPDOWN_LIST::OnKeyDown(int key, Qt::KeyboardModifiers)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter ? popup_accept : popup_not_handled;
}

int DROPDOWN_LIST::OnLButtonDown(Qt::KeyboardModifiers, QPoint at)
{
    m_tracking = true;
    if (QListWidgetItem* hit = ItemAt(at)) {
        setCurrentItem(hit);
        hit->setSelected(true);
    }
    return popup_handled;
}

int DROPDOWN_LIST::OnLButtonUp(Qt::KeyboardModifiers, QPoint at)
{
    m_tracking = false;
    return ItemAt(at) ? popup_accept : popup_not_handled;
}

int DROPDOWN_LIST::OnMouseMove(Qt::KeyboardModifiers, QPoint at)
{
    if (!m_tracking)
        return popup_not_handled;
    if (QListWidgetItem* hit = ItemAt(at)) {
        setCurrentItem(hit);
        hit->setSelected(true);
    }
    return popup_handled;
}

// ---- DROPDOWN_LABEL ----

DROPDOWN_LABEL::DROPDOWN_LABEL(const QFont& font, DROPDOWN_SOURCE* source) : m_font(font), m_source(source)
{
    UpdateLineHeight();
}

DROPDOWN_LABEL::~DROPDOWN_LABEL() = default;

void DROPDOWN_LABEL::UpdateLineHeight()
{
    m_line_height = QFontMetrics(m_font).height() + 1;
    m_hover = m_pressed = false;
}

void DROPDOWN_LABEL::Select(intptr_t data)
{
    m_selection = data;
    m_caption = m_source ? m_source->Caption(data) : QString();
}

void draw_down_triangle(QPainter& painter, int x, int y, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(colour, 0));
    painter.setBrush(colour);
    const QPoint points[3] = {QPoint(x, y), QPoint(x + 8, y), QPoint(x + 4, y + 4)};
    painter.drawPolygon(points, 3);
    painter.restore();
}

void DROPDOWN_LABEL::Draw(QPainter& p, const QRect& area)
{
    if (m_selection == -1)
        return;
    p.save();
    p.setFont(m_font);
    // The caption: the area above the box, as many lines as words plus one.
    const int words = 1 + int(m_caption.count(u' '));
    QRect caption = area.adjusted(0, 0, 0, -box_height);
    caption.setHeight(std::min(caption.height(), (words + 1) * m_line_height));
    p.fillRect(caption, QColor(84, 84, 84));
    p.setPen(QColor(220, 220, 220));
    QRect drawn;
    p.drawText(caption.adjusted(2, 2, -2, -2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption, &drawn);
    const int t = drawn.height();
    m_box = QRect(caption.left(), caption.top() + t + 4, caption.width(), box_height);
    auto frame = [&p](const QRect& r, const QColor& light, const QColor& dark) {
        p.setPen(QPen(light, 0));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(QPen(dark, 0));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    const QColor light(230, 230, 230), dark(20, 20, 20);
    if (m_hover) {
        frame(caption, light, dark);
        p.fillRect(m_box, QColor(190, 190, 190));
        if (m_pressed)
            frame(m_box, dark, light);
        else
            frame(m_box, light, dark);
    } else {
        p.setPen(QPen(QColor(160, 160, 160), 0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(caption.adjusted(0, 0, -1, -1));
        p.fillRect(m_box, QColor(160, 160, 160));
    }
    int x = m_box.left() + (caption.width() - 9) / 2;
    int y = m_box.top() + 3;
    if (m_hover && m_pressed)
        ++x, ++y;
    draw_down_triangle(p, x, y, QColor(80, 80, 80));
    p.restore();
    m_repaint = caption.united(m_box);
}

void DROPDOWN_LABEL::OnMouseMove(QWidget* view, QPoint at)
{
    if (m_list_open)
        return;
    const bool hover = m_box.contains(at);
    if (hover != m_hover) {
        m_hover = hover;
        if (view)
            view->update(m_repaint);
    }
}

bool DROPDOWN_LABEL::TakeHover()
{
    const bool was = m_hover;
    m_hover = false;
    return was;
}

void DROPDOWN_LABEL::OnLButtonDown(QWidget* view, QPoint at)
{
    if (!m_box.contains(at))
        return;
    m_pressed = true;
    if (view)
        view->update(m_box);
}

void DROPDOWN_LABEL::OpenList(QWidget* view, QPoint at)
{
    m_pressed = false;
    if (!m_box.contains(at) || !view)
        return;
    view->update(m_box);
    if (!m_list)
        m_list = std::make_unique<DROPDOWN_LIST>(m_source, view);
    const int caption_top = m_repaint.top();
    const QPoint corner = view->mapToGlobal(QPoint(m_box.right() + 1, caption_top));
    // The pop-up opens beside the label, level with the caption's top.
    const QRect anchor(corner - QPoint(0, 1), QSize(10, 1));
    if (!POPUP::Show(m_list.get(), view, anchor, m_list.get()))
        return;
    m_list->SelectByData(m_selection);
    m_list_open = true;
}

int DROPDOWN_LABEL::TakeResult(intptr_t data)
{
    if (data != -1)
        Select(data);
    m_list_open = false;
    return 1;
}

// ---- POPUP_CHOICE_LIST ----

POPUP_CHOICE_LIST::POPUP_CHOICE_LIST(QWidget* owner)
    : QListWidget(nullptr), m_owner(owner)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void POPUP_CHOICE_LIST::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    // Never deleted inside its own handler: the event loop deletes it.
    deleteLater();
}

void POPUP_CHOICE_LIST::Choose()
{
    QListWidgetItem* chosen = currentItem();
    if (chosen && chosen->isSelected() && !chosen->text().isEmpty() && m_owner) {
        QString text = chosen->text();
        send_private_message(m_owner, WM_CHOICE_PICKED, 0, reinterpret_cast<intptr_t>(&text));
    }
    Close();
}

void POPUP_CHOICE_LIST::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    Choose();
}

void POPUP_CHOICE_LIST::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Choose();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Close();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void POPUP_CHOICE_LIST::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    Close();
}

// ---- VISIBLE_RANGE_LIST ----

VISIBLE_RANGE_LIST::VISIBLE_RANGE_LIST(QWidget* parent) : QListWidget(parent)
{
    // The scroll bar's steps: the indices describe the view before the step is taken.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        if (m_wheel)
            return;
        UpdateFirstVisible();
        UpdateLastVisible();
    });
}

void VISIBLE_RANGE_LIST::UpdateFirstVisible()
{
    const QModelIndex first = indexAt(QPoint(0, 0));
    const int row = first.isValid() ? first.row() : 0;
    first_visible = row > 0 ? row - 1 : row;
}

void VISIBLE_RANGE_LIST::UpdateLastVisible()
{
    const QRect area = viewport()->rect();
    QModelIndex last = indexAt(QPoint(0, area.bottom()));
    // Below the last item: the last item is the last one seen.
    last_visible = last.isValid() ? last.row() : count() - 1;
}

void VISIBLE_RANGE_LIST::keyPressEvent(QKeyEvent* event)
{
    // Type-ahead moves the list: the indices first, as the letter arrives.
    if (!event->text().isEmpty() && event->text().front().isLetter()) {
        UpdateFirstVisible();
        UpdateLastVisible();
    }
    QListWidget::keyPressEvent(event);
}

void VISIBLE_RANGE_LIST::wheelEvent(QWheelEvent* event)
{
    m_wheel = true;
    QListWidget::wheelEvent(event);
    m_wheel = false;
}

void VISIBLE_RANGE_LIST::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        UpdateFirstVisible();
        UpdateLastVisible();
        break;
    default: break;
    }
    QListWidget::keyReleaseEvent(event);
}
