// Two small lists: SELECT_LAYER_DIALOG, the modal "Select a Layer" dialog that picks a
// layer of the current graphic by its line ("%d - %s", a locked layer with a tab and
// "LOCKED") and runs "layer_select" for it; and POPUP_LIST_CTRL, the list that drops down
// under a drop-down button: hovering or dragging selects, Enter or a release on an item
// closes it, a release elsewhere keeps it open, and the chosen line becomes the owner's
// text.
#pragma once

#include "shell/divud_dialog.h"
#include "shell/popup.h"

#include <QListWidget>

class KGEN_DOC;

class SELECT_LAYER_DIALOG : public DIVUD_DIALOG {
    Q_OBJECT
public:
    static constexpr int template_id = 114;
    static constexpr int list_id = 528;
    // The layer list's name part is cut to this many characters.
    static constexpr int name_length = 12;

    explicit SELECT_LAYER_DIALOG(KGEN_DOC* document, QWidget* parent = nullptr);

    QListWidget* List() const { return m_list; }
    // The selected line, -1 before the list was filled.
    int Selected() const { return m_selected; }
    // OK: "layer_select" with the selected line's layer (learned, one undo step); an empty
    // list runs nothing.
    void accept() override;

private:
    QListWidget* m_list = nullptr;
    int m_selected = -1;
};

// The line of a layer in the dialog.
QString select_layer_line(int number, const QString& name, bool locked);
// Opens the dialog over the main window for the document (the graphic window's "more
// layers" entry). Installed with the editing views.
void run_select_layer_dialog(KGEN_DOC* document);
void install_select_layer_dialog();
void remove_select_layer_dialog();

class POPUP_LIST_CTRL : public QListWidget, public POPUP_CLIENT {
    Q_OBJECT
public:
    explicit POPUP_LIST_CTRL(QWidget* parent = nullptr);

    // The first selected line; -1 for an empty list or none selected.
    int GetSelectedIndex() const;
    bool IsPressed() const { return m_pressed; }

    // ---- POPUP_CLIENT ----
    void OnShown() override;
    int OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    int OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint at) override;
    int OnLButtonUp(Qt::KeyboardModifiers modifiers, QPoint at) override;
    int OnMouseMove(Qt::KeyboardModifiers modifiers, QPoint at) override;
    void OnClosed(bool cancelled, QWidget* owner) override;
    // Mouse events arrive at the list's viewport.
    POPUP_CLIENT* ClientForWindow(QWidget* window) override { return window == viewport() ? this : nullptr; }

private:
    void SelectAt(QPoint at);
    bool m_pressed = false;
};
