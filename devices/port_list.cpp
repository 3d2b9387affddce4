/*
 * Finds kernel serial ports that the settings do not already name, and shows a port list in a
 * dialog with the current port selected.
 */
#include "devices/port_list.h"

#include "devices/serial_port.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>

QStringList kernel_serial_ports(const QStringList& named)
{
    QStringList ports;
    const QDir devices(QStringLiteral("/sys/class/tty"));
    for (int n = 0; n < 256; ++n) {
        const QString tty = QStringLiteral("ttyS%1").arg(n);
        if (!QFileInfo::exists(devices.filePath(tty + QStringLiteral("/device"))))
            continue;
        // ttyS numbers start at 0 and COM numbers at 1: ttyS0 is COM1, ttyS255 is COM256. A name
        // mapped to another device fails the path comparison below and is left out.
        const QString name = QStringLiteral("COM%1").arg(n + 1);
        const QString device = QStringLiteral("/dev/") + tty;
        if (!named.contains(name, Qt::CaseInsensitive) && serial_device_path(name) == device &&
            QFileInfo::exists(device))
            ports.append(name);
    }
    return ports;
}

bool fill_port_list(QListWidget& list, const QStringList& ports, const QString& none_text, const QString& current)
{
    if (ports.isEmpty()) {
        list.addItem(none_text);
        return false;
    }
    list.addItems(ports);
    // An empty text is a prefix of every row and would select the first one.
    if (!current.isEmpty()) {
        for (int row = 0; row < list.count(); ++row) {
            if (list.item(row)->text().startsWith(current, Qt::CaseInsensitive)) {
                list.setCurrentRow(row);
                break;
            }
        }
    }
    return true;
}
