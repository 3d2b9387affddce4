// The list components of the editing panels. DROPDOWN_LABEL is a selector its owner view
// paints (a caption over a small box with a down triangle); a click on the box opens
// DROPDOWN_LIST in a POPUP, where an item is picked by a click or by pressing, dragging and
// releasing, and the owner hears of it by WM_DROPDOWN_RESULT. POPUP_CHOICE_LIST is a list
// an owner lays over a cell to offer texts; VISIBLE_RANGE_LIST keeps the indices of its
// first and last visible items for an owner that renders only what is seen.
#pragma once

#include "shell/popup.h"

#include <QFont>
#include <QListWidget>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class QPainter;

// Where a drop-down's items come from; the owner implements it.
class DROPDOWN_SOURCE {
public:
    virtual ~DROPDOWN_SOURCE() = default;
    virtual QString ListText(intptr_t data) = 0;
    virtual QString Caption(intptr_t data) = 0;
    virtual intptr_t DataAt(int index) = 0;
    virtual int Count() = 0;
};

class DROPDOWN_LIST : public QListWidget, public POPUP_CLIENT {
    Q_OBJECT
public:
    DROPDOWN_LIST(DROPDOWN_SOURCE* source, QWidget* parent);
    void SelectByData(intptr_t data);
    void Fill();
    bool Tracking() const { return m_tracking; }

    bool CanShow() override;
    void OnShown() override;
    void OnClosed(bool cancelled, QWidget* owner) override;
    int OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    int OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint at) override;
    int OnLButtonUp(Qt::KeyboardModifiers modifiers, QPoint at) override;
    int OnMouseMove(Qt::KeyboardModifiers modifiers, QPoint at) override;
    // Mouse events arrive at the list's viewport: they are the list's own.
    POPUP_CLIENT* ClientForWindow(QWidget* window) override { return window == viewport() ? this : nullptr; }

private:
    QListWidgetItem* ItemAt(QPoint at) const { return itemAt(at); }
    bool m_tracking = false;
    DROPDOWN_SOURCE* m_source;
};

class DROPDOWN_LABEL {
public:
    DROPDOWN_LABEL(const QFont& font, DROPDOWN_SOURCE* source);
    ~DROPDOWN_LABEL();
    DROPDOWN_LABEL(const DROPDOWN_LABEL&) = delete;
    DROPDOWN_LABEL& operator=(const DROPDOWN_LABEL&) = delete;

    // Stores the data as the selection and takes its caption from the source.
    void Select(intptr_t data);
    intptr_t Selection() const { return m_selection; }
    QString CaptionText() const { return m_caption; }
    void UpdateLineHeight();
    int LineHeight() const { return m_line_height; }

    // Paints the caption and the box in the area (nothing without a selection).
    void Draw(QPainter& painter, const QRect& area);
    const QRect& Box() const { return m_box; }
    const QRect& RepaintArea() const { return m_repaint; }
    bool Hover() const { return m_hover; }
    bool Pressed() const { return m_pressed; }
    bool ListOpen() const { return m_list_open; }
    DROPDOWN_LIST* List() const { return m_list.get(); }

    // The owner view forwards its mouse.
    void OnMouseMove(QWidget* view, QPoint at);
    bool TakeHover();
    void OnLButtonDown(QWidget* view, QPoint at);
    // On release: in the box, the list pops up beside the label.
    void OpenList(QWidget* view, QPoint at);
    // What the owner does with WM_DROPDOWN_RESULT: a picked item (not -1) becomes the
    // selection; the list is closed either way. Answers 1.
    int TakeResult(intptr_t data);

    static constexpr int box_height = 11;

private:
    QString m_caption;
    intptr_t m_selection = -1;
    QFont m_font;
    int m_line_height = 0;
    QRect m_box;
    QRect m_repaint;
    bool m_hover = false;
    bool m_pressed = false;
    std::unique_ptr<DROPDOWN_LIST> m_list;
    DROPDOWN_SOURCE* m_source;
    bool m_list_open = false;
};

// The down triangle of a drop-down: through (x, y), (x + 8, y) and (x + 4, y + 4).
void draw_down_triangle(QPainter& painter, int x, int y, const QColor& colour);

class POPUP_CHOICE_LIST : public QListWidget {
    Q_OBJECT
public:
    // A list over the owner's cell, above other windows; it goes when it loses the focus.
    explicit POPUP_CHOICE_LIST(QWidget* owner);
    // The chosen text to the owner (WM_CHOICE_PICKED, second = the text); then the list goes.
    void Choose();
    QWidget* Owner() const { return m_owner; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Close();
    QPointer<QWidget> m_owner;
    bool m_closing = false;
};

class VISIBLE_RANGE_LIST : public QListWidget {
    Q_OBJECT
public:
    explicit VISIBLE_RANGE_LIST(QWidget* parent = nullptr);
    int first_visible = 0;
    int last_visible = 0;
    void UpdateFirstVisible();
    void UpdateLastVisible();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The wheel scrolls through the scroll bar too, but is no scroll bar step.
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_wheel = false;
};
