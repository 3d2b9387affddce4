#include "model/tablist.h"

#include "core/archive_queries.h"
#include "core/preference.h"
#include "platform/archive.h"

IMPLEMENT_KCLASS(TABLIST, KOBJ, 1, "tab ")

namespace
{
constexpr uint16_t tablist_schema = 1;
constexpr int64_t stop_bytes = 9;

char16_t preferred_decimal()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->decimal_tab : u'.';
}
} // namespace

TABLIST::TABLIST() : KOBJ(&kclass_TABLIST), m_decimal(preferred_decimal()) {}

TABLIST::TABLIST(std::vector<TAB_STOP> stops, char16_t decimal)
    : KOBJ(&kclass_TABLIST), m_stops(std::move(stops)), m_decimal(decimal)
{
}

TABLIST::TABLIST(const TABLIST& other) : KOBJ(other), m_stops(other.m_stops), m_decimal(other.m_decimal) {}

void TABLIST::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, tablist_schema);
    if (archive.IsStoring()) {
        archive.WriteU32(uint32_t(m_stops.size()));
        archive.WriteU32(m_decimal);
        for (const TAB_STOP& stop : m_stops) {
            archive.WriteU8(stop.type);
            archive.WriteF64(stop.position);
        }
        return;
    }
    const uint32_t count = archive.ReadU32();
    const uint32_t decimal = archive.ReadU32();
    if (count > max_archive_count || int64_t(count) * stop_bytes > archive.BytesLeft() || decimal > 0xFFFF)
        ThrowBadInput();
    std::vector<TAB_STOP> stops(count);
    for (TAB_STOP& stop : stops) {
        stop.type = archive.ReadU8();
        stop.position = archive.ReadF64();
    }
    m_stops = std::move(stops);
    m_decimal = char16_t(decimal);
}

bool TABLIST::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const TABLIST*>(other);
    return o && m_decimal == o->m_decimal && m_stops == o->m_stops;
}
