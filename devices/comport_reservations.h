// COMPORT_RESERVATIONS: the program's one list of serial ports in use, each with the name of
// its owner, so that the automation link, the timecode reader, the serial commands and the
// GPI thread never open the same port twice. Safe to use from any thread.
#pragma once

#include <QString>
#include <mutex>
#include <utility>
#include <vector>

class COMPORT_RESERVATIONS {
public:
    // The part of a name from its first upper-case 'C' to the end (the whole name when it has
    // none): "\\.\COM3" and "COM3" are one port. Keys compare exactly.
    static QString KeyOf(const QString& port_name);

    // 1 after adding the pair; 0 when the port is already listed.
    int Reserve(const QString& port_name, const QString& owner);
    void Release(const QString& port_name);
    bool IsReserved(const QString& port_name) const;
    // The owner's name, or an empty text when the port is free.
    QString GetOwner(const QString& port_name) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<QString, QString>> m_entries;   // port key, owner
};

// The application's list, alive for the whole run.
COMPORT_RESERVATIONS& get_comport_reservations();
