// KEYBOARD_COMBO: the list from which a font's keyboard layout is chosen (the style
// editor's font page). Each item shows a layout's language and holds its identifier.
#pragma once

#include <QComboBox>
#include <QString>

class KEYBOARD_COMBO : public QComboBox {
    Q_OBJECT

public:
    explicit KEYBOARD_COMBO(QWidget* parent = nullptr);

    // Fills the list and lets the drop-down show every row.
    void FillFromLayoutList();
    // Save: the identifier of the selected item, empty when none is. Load: selects the
    // item holding the identifier, searching from the last item to the first; none
    // selected when no item holds it.
    void ExchangeText(bool save, QString& identifier);
};
