// TABLIST: the tab stops of a text field (each an alignment type and a position in
// percent of the row length) and the character decimal stops align on. Every field holds
// one. The commands that edit tab lists, and the tab-column walks of the cursor, come with
// the text cursor; this is the object, its archive form and its comparison.
#pragma once

#include "core/kobj.h"

#include <cstdint>
#include <vector>

// One stop: type left 11, center 1, right 2, decimal 3 (the alignment codes of letters).
struct TAB_STOP {
    uint8_t type = 11;
    double position = 0.0;
    bool operator==(const TAB_STOP& other) const = default;
};

class TABLIST : public KOBJ {
    DECLARE_KCLASS(TABLIST)

public:
    // A stored count above this is refused.
    static constexpr uint32_t max_archive_count = 100000;

    // No stops; the decimal character of the decimal_tab preference.
    TABLIST();
    TABLIST(std::vector<TAB_STOP> stops, char16_t decimal);
    TABLIST(const TABLIST& other);

    int Count() const { return int(m_stops.size()); }
    // Stop i (from 0); the caller keeps i inside the list.
    const TAB_STOP& Stop(int i) const { return m_stops[size_t(i)]; }
    const std::vector<TAB_STOP>& Stops() const { return m_stops; }
    void SetStops(std::vector<TAB_STOP> stops) { m_stops = std::move(stops); }
    char16_t DecimalChar() const { return m_decimal; }
    void SetDecimalChar(char16_t c) { m_decimal = c; }

    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override { return new TABLIST(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // The same count, decimal character and, stop by stop, type and position.
    bool IsEquivalent(const KOBJ* other) const override;

private:
    std::vector<TAB_STOP> m_stops;
    char16_t m_decimal = u'.';
};
