/*
 * Colours a dialog and its items through palette roles instead of painting them. The constructor
 * fills the dialog itself with the Button role, and ApplyControlColors copies the dialog's Base or
 * Button colour into each recognised item that exists when it runs.
 */
#include "shell/divud_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

DIVUD_DIALOG::DIVUD_DIALOG(int template_id, QWidget* parent) : QDialog(parent), m_template_id(template_id)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
}

DIVUD_DIALOG::~DIVUD_DIALOG() = default;

void DIVUD_DIALOG::ApplyControlColors()
{
    const QPalette system = palette();
    // The search is recursive, so items nested inside a group box are coloured too.
    for (QWidget* item : findChildren<QWidget*>()) {
        QPalette colours = item->palette();
        if (qobject_cast<QLineEdit*>(item) || qobject_cast<QAbstractItemView*>(item) ||
            qobject_cast<QComboBox*>(item)) {
            // Text entry and lists: the window colour.
            colours.setColor(QPalette::Base, system.color(QPalette::Base));
            colours.setColor(QPalette::Window, system.color(QPalette::Base));
        } else if (qobject_cast<QLabel*>(item) || qobject_cast<QAbstractButton*>(item) ||
                   qobject_cast<QGroupBox*>(item)) {
            colours.setColor(QPalette::Window, system.color(QPalette::Button));
        } else {
            continue;
        }
        item->setPalette(colours);
    }
}
