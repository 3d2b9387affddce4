/*
 * Fills the combo box on construction, then translates between its selection and an identifier
 * string by item data, not shown text.
 */
#include "editviews/textinput/keyboard_combo.h"

#include "editviews/textinput/keyboard_layouts.h"

KEYBOARD_COMBO::KEYBOARD_COMBO(QWidget* parent) : QComboBox(parent)
{
    FillFromLayoutList();
}

void KEYBOARD_COMBO::FillFromLayoutList()
{
    // Without this, a repeated call would append the layouts again.
    clear();
    for (const QString& identifier : keyboard_layout_list())
        addItem(get_layout_text(identifier), identifier);
    setMaxVisibleItems(count() > 0 ? count() : 1);
}

void KEYBOARD_COMBO::ExchangeText(bool save, QString& identifier)
{
    if (save) {
        identifier = currentIndex() >= 0 ? itemData(currentIndex()).toString() : QString();
        return;
    }
    for (int i = count() - 1; i >= 0; --i) {
        // Identifiers differing only in letter case match; among duplicates the last wins.
        if (itemData(i).toString().compare(identifier, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return;
        }
    }
    setCurrentIndex(-1);
}
