// The OK (item 1) and Cancel (item 2) buttons of a dialog built from a control table: OK
// is the default button and accepts, Cancel rejects.
#pragma once

#include "platform/control_table.h"

#include <QDialog>
#include <QPushButton>

inline void wire_ok_cancel(QDialog* dialog)
{
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(dialog, 1))) {
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(dialog, 2)))
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
