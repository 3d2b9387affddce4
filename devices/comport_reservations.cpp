/*
 * Keeps a mutex-guarded list of port keys and owners, in which a port appears at most once.
 * Callers' names are reduced by KeyOf before each lookup, so a port reserved under one spelling is
 * found under its prefixed form too.
 */
#include "devices/comport_reservations.h"

#include <algorithm>

QString COMPORT_RESERVATIONS::KeyOf(const QString& port_name)
{
    const qsizetype at = port_name.indexOf(u'C');
    return at < 0 ? port_name : port_name.mid(at);
}

int COMPORT_RESERVATIONS::Reserve(const QString& port_name, const QString& owner)
{
    const QString key = KeyOf(port_name);
    // The search and the insertion share one lock, so of two threads reserving the same port only
    // one gets 1.
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries)
        if (entry.first == key)
            return 0;
    m_entries.emplace_back(key, owner);
    return 1;
}

void COMPORT_RESERVATIONS::Release(const QString& port_name)
{
    const QString key = KeyOf(port_name);
    std::lock_guard lock(m_mutex);
    // The owner is not checked, and releasing an unlisted port does nothing.
    std::erase_if(m_entries, [&](const auto& entry) { return entry.first == key; });
}

bool COMPORT_RESERVATIONS::IsReserved(const QString& port_name) const
{
    const QString key = KeyOf(port_name);
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.first == key; });
}

QString COMPORT_RESERVATIONS::GetOwner(const QString& port_name) const
{
    const QString key = KeyOf(port_name);
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries)
        if (entry.first == key)
            return entry.second;
    return {};
}

COMPORT_RESERVATIONS& get_comport_reservations()
{
    static COMPORT_RESERVATIONS list;
    return list;
}
