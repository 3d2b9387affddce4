// The serial ports a settings dialog offers, and the list control that shows them.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

// "COMn" for each serial port the kernel found a device behind (/dev/ttyS<n-1>, as sysfs
// lists it) whose name stands for that device and that `named` does not hold already (names
// compared without regard to case); in the order of their numbers.
QStringList kernel_serial_ports(const QStringList& named);

// Fills a dialog's port list with the ports, or with the one entry `none_text` when there
// are none (then false); the first port whose text begins with `current` is selected.
bool fill_port_list(QListWidget& list, const QStringList& ports, const QString& none_text, const QString& current);
