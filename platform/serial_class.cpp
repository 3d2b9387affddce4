/*
 * Keeps a linked list of class records, threaded through the records themselves so that
 * registering allocates nothing, and answers lookups by name from it and questions of descent from
 * the base pointers.
 */
#include "platform/serial_class.h"

#include <cstring>

namespace
{
// Written only by static initialisers, read afterwards without a lock.
SERIAL_CLASS* g_first_class = nullptr;
}

SERIAL_CLASS SERIAL_OBJECT::class_SERIAL_OBJECT = {"SERIAL_OBJECT", 0xFFFF, nullptr, nullptr, nullptr};

// Records are compared by address, not by name; a class counts as derived from itself, and a null
// other gives false.
bool SERIAL_CLASS::IsDerivedFrom(const SERIAL_CLASS* other) const
{
    for (const SERIAL_CLASS* c = this; c; c = c->base)
        if (c == other)
            return true;
    return false;
}

void serial_class_register(SERIAL_CLASS* record)
{
    // A record linked twice would close the chain on itself.
    if (record->next_registered || g_first_class == record)
        return;
    record->next_registered = g_first_class;
    g_first_class = record;
}

const SERIAL_CLASS* serial_class_find(const char* name, size_t length)
{
    // The lengths are compared first, so memcmp stays inside both names and the given one needs no
    // terminator.
    for (const SERIAL_CLASS* c = g_first_class; c; c = c->next_registered)
        if (std::strlen(c->name) == length && std::memcmp(c->name, name, length) == 0)
            return c;
    return nullptr;
}

const SERIAL_CLASS* serial_class_find(const char* name)
{
    return serial_class_find(name, std::strlen(name));
}

const SERIAL_CLASS* SERIAL_OBJECT::GetSerialClass() const
{
    return &class_SERIAL_OBJECT;
}

void SERIAL_OBJECT::Serialize(ARCHIVE&)
{
}

bool SERIAL_OBJECT::IsKindOf(const SERIAL_CLASS* record) const
{
    return GetSerialClass()->IsDerivedFrom(record);
}
