// DIVUD_DIALOG: the base of the program's dialogs. It paints its items in the system's
// colours the way the rest of the desktop does: the dialog, its labels and buttons on the
// button face, edits and lists on the window colour.
#pragma once

#include <QDialog>

class DIVUD_DIALOG : public QDialog {
    Q_OBJECT
public:
    // template_id: the number the dialog's table of items goes by.
    explicit DIVUD_DIALOG(int template_id, QWidget* parent = nullptr);
    ~DIVUD_DIALOG() override;

    int TemplateId() const { return m_template_id; }
    // Gives every item its background; run once the items are built (and again after
    // items were replaced).
    void ApplyControlColors();

private:
    int m_template_id;
};
