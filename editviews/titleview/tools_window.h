// The tools window: TOOLS_FRAME, a fixed-size child frame with the tools bar TOOLS_BAR
// docked at its left, and TOOLS_VIEW, an empty form that routes the bar's commands to
// the tools document. The bar holds the four drawing tools (the text tool and the
// baseline-curve tool share a place), the four arrow modes and Cut, Copy and Paste;
// pressing a button shows its prompt on the status line and does not take the activation
// away from the window being edited. The view and frame classes register themselves, so
// the desktop's tools window (view_show tools) is this one.
#pragma once

#include "platform/view_window.h"
#include "shell/child_frame.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QToolButton;
class TOOLS_DOC;

class TOOLS_BAR : public QWidget {
    Q_OBJECT

public:
    // One button of the bar: its command, the name of its picture and its prompt.
    struct BUTTON {
        int id;
        const char16_t* bitmap;
        const char16_t* prompt;
    };
    static const BUTTON buttons[12];
    static constexpr int bar_id = 120;

    explicit TOOLS_BAR(QWidget* parent = nullptr);

    QToolButton* Button(int id) const;
    // Check marks from the document's tool and arrow mode; the text or the curve button.
    void Refresh(const TOOLS_DOC* document);
    // Tool tips follow the settings' tooltips switch.
    void SetToolTips(bool on);

signals:
    void commandChosen(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QToolButton*> m_buttons;
};

class TOOLS_FRAME : public CHILD_FRAME {
    Q_OBJECT

public:
    explicit TOOLS_FRAME(QWidget* parent = nullptr);
    TOOLS_BAR* Bar() const { return m_bar; }
    // Puts the bar at the left of the view's form.
    void DockBar(QWidget* view);

private:
    QPointer<TOOLS_BAR> m_bar;
};

class TOOLS_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    explicit TOOLS_VIEW(QWidget* parent = nullptr);

    TOOLS_DOC* GetToolsDocument() const;
    // The bar the view shows (its frame's, else one of its own).
    TOOLS_BAR* Bar() const { return m_bar; }
    // The commands of the tools window; false for others.
    bool OnCommand(int id);

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;

private:
    QPointer<TOOLS_BAR> m_bar;
};

// The picture of a bar button by its name (a plain drawing; pure green is transparent).
QPixmap tools_button_picture(const QString& bitmap);
