#include "core/resource_strings.h"

#include <map>

namespace
{
// Made on first use, by the first table that registers.
std::map<unsigned, const char16_t*>& table()
{
    static std::map<unsigned, const char16_t*> rows;
    return rows;
}
} // namespace

void register_resource_strings(const RESOURCE_STRING* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        table().emplace(rows[i].id, rows[i].text);
}

QString resource_string(unsigned id)
{
    const auto found = table().find(id);
    return found == table().end() || !found->second ? QString() : QString::fromUtf16(found->second);
}
