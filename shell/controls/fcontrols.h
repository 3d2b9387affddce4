// The control family every form, dialog and panel of the program is built from: each
// takes over an item of a form by id (platform/control_table.h), is shown and hidden
// through CONTROL_VISIBILITY, and exchanges its text with dialog data the program's way.
// FFORM_VIEW paints its controls on the system colours and never hands the focus back
// to an unchecked radio button; STATIC_CLEAR_BGD is a label that lets what lies under it
// show through; CARET is the text caret of a window.
#pragma once

#include "platform/control_table.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

struct CHOICE_TABLE_ENTRY;
class KCOLOR;

// Display-name tables are TEXT_PAIR tables (core/fstring.h): {internal, display} pairs,
// applied forward to show and backward to read.
struct TEXT_PAIR;
using DISPLAY_NAME = TEXT_PAIR;

// The message numbers the program's controls speak (the parameters as Windows carried them).
enum CONTROL_MESSAGE : uint32_t {
    WM_QUERY_COLOR_AT = 0x240D,   // first x, second y (client point, signed); answers a KCOLOR*, 0 none
    WM_SPIN_STEP_UP = 0x2411,     // second: the number of steps
    WM_SPIN_STEP_DOWN = 0x2412,
    WM_SPIN_DONE = 0x2413,
    WM_CHOICE_PICKED = 0x244B,
    WM_DROPDOWN_RESULT = 0x2465,   // first: the item data, -1 cancelled
};
// The eyedropper's question, WM_QUERY_COLOR_AT: the colour a widget shows at a point of its
// own (client coordinates). The answer is a colour the caller takes (on the temporary list),
// or null where the widget shows none; a widget that does not answer gives null too.
KCOLOR* query_colour_at(QWidget* widget, const QPoint& local);
// The point a WM_QUERY_COLOR_AT message asks about, for the widgets that answer it.
QPoint colour_query_point(intptr_t first, intptr_t second);

// A control reports a finished change to its parent as its focus loss (EN_KILLFOCUS):
// the parent's private message WM_CONTROL_COMMAND with first = notification << 16 | id and
// second the control.
inline constexpr uint32_t WM_CONTROL_COMMAND = 0x0111;
inline constexpr int EN_KILLFOCUS = 0x0200;
// Sends WM_CONTROL_COMMAND (id, notification) for the control to its parent.
void notify_parent(QWidget* control, int notification);

// The data exchange direction of UpdateData: load shows the data, save takes it back.
enum EXCHANGE : int { exchange_load = 0, exchange_save = 1 };

class FBUTTON : public QPushButton, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit FBUTTON(QWidget* parent = nullptr) : QPushButton(parent) { Init(this); }
};

class FSCROLLBAR : public QScrollBar, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit FSCROLLBAR(QWidget* parent = nullptr) : QScrollBar(Qt::Horizontal, parent) { Init(this); }
};

class FSTATIC : public QLabel, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit FSTATIC(QWidget* parent = nullptr) : QLabel(parent) { Init(this); }
    void SetText(const QString& text) { setText(text); }
};

class FLISTBOX : public QListWidget, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit FLISTBOX(QWidget* parent = nullptr) : QListWidget(parent) { Init(this); }
    bool SubclassItem(int id, QWidget* parent) { return take_over_dlg_item(this, id, parent); }
};

class FCOMBO : public QComboBox, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    // Flag 1: items show '_' as a blank (and give the blanks back as '_').
    static constexpr int underscores_as_blanks = 1;

    explicit FCOMBO(QWidget* parent = nullptr);
    // Takes over the item (an editable item keeps its edit part) and stores the flags.
    virtual bool SubclassItem(int id, QWidget* parent, int flags);

    void AddItem(const QString& text, const DISPLAY_NAME* table);
    // Rows of a choice table up to its last row; nothing for a null table.
    void FillFromChoiceTable(const CHOICE_TABLE_ENTRY* rows, const DISPLAY_NAME* table);
    void FillFromStringArray(const QStringList& strings);
    // The drop-down list wide enough for the widest item plus frame and scroll bar.
    void SizeDropWidthToText();
    int DropWidth() const { return m_drop_width; }
    // The list shows at most n rows (no more than there are items).
    void SetDropDownRows(int n);
    int DropDownRows() const { return maxVisibleItems(); }
    // -1 leaves no selection and an empty edit part.
    void SelectIndex(int index);
    virtual void ExchangeText(EXCHANGE dx, QString& text, const DISPLAY_NAME* table);
    int Flags() const { return m_flags; }

protected:
    // The wheel turns only a combo the pointer is on.
    void wheelEvent(QWheelEvent* event) override;
    void showPopup() override;

    int m_flags = 0;
    int m_drop_width = 0;
};

// The associated-clip name: no exchange; the restore text comes back when the list closes
// with nothing chosen.
class CLIP_NAME_COMBO : public FCOMBO {
    Q_OBJECT
public:
    explicit CLIP_NAME_COMBO(QWidget* parent = nullptr) : FCOMBO(parent) {}
    void ExchangeText(EXCHANGE, QString&, const DISPLAY_NAME*) override {}
    void SetRestoreText(const QString& text) { m_restore = text; }
    void hidePopup() override;

private:
    QString m_restore;
};

class FEDIT : public QLineEdit, public CONTROL_VISIBILITY {
    Q_OBJECT
public:
    explicit FEDIT(QWidget* parent = nullptr);
    // Takes over the item; true when it did.
    virtual bool subclass_dlg_item(int id, QWidget* parent) { return take_over_dlg_item(this, id, parent); }

    void SetSelectAll(bool on) { m_select_all = on; }
    void SelectAllIfAsked();
    void ExchangeText(EXCHANGE dx, QString& text);
    int GetTextLength() const { return int(text().size()); }
    // The window that took the focus when this one lost it.
    QWidget* LastFocusWindow() const { return m_last_focus; }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    bool m_select_all = false;
    QPointer<QWidget> m_last_focus;
};

// A label drawn with its own colour and font over whatever lies beneath it.
class STATIC_CLEAR_BGD : public QWidget {
    Q_OBJECT
public:
    explicit STATIC_CLEAR_BGD(QWidget* parent = nullptr);
    QColor text_colour = Qt::black;
    const QFont* font = nullptr;
    void SetText(const QString& text)
    {
        m_text = text;
        update();
    }
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The base of every form view: controls on the system colours; the focus given back to a
// form never lands on an unchecked radio button of a group.
class FFORM_VIEW : public QWidget {
    Q_OBJECT
public:
    explicit FFORM_VIEW(QWidget* parent = nullptr);
    // The control the form gives the focus back to.
    void SetRememberedFocus(QWidget* control) { m_remembered = control; }
    QWidget* RememberedFocus() const { return m_remembered; }

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    QPointer<QWidget> m_remembered;
};

// The text caret of a window: drawn by its owner where Show put it, only while the owner
// has the focus.
class CARET {
public:
    enum KIND : int { solid = 0, grey = 1 };
    explicit CARET(QWidget* owner) : m_owner(owner) {}
    ~CARET() { Hide(); }
    void Set(int kind, int width, int height, int x, int y)
    {
        m_kind = kind, m_width = width, m_height = height, m_x = x, m_y = y;
    }
    void Show();
    void Hide();
    bool IsShown() const { return m_shown; }
    // Draws the caret when shown: grey as a 50 % pattern, solid as an inverting bar.
    void Paint(QPainter& painter) const;
    QRect Rect() const { return QRect(m_x, m_y, m_width, m_height); }

private:
    QPointer<QWidget> m_owner;
    int m_kind = solid;
    int m_width = 1, m_height = 1, m_x = 0, m_y = 0;
    bool m_shown = false;
};
