// TABLIST: the tab stops of a text field (each an alignment type and a position in
// percent of the row length) and the character decimal stops align on. Every field holds
// one; the field that becomes current makes its list the current tab list (@tablist),
// through which the commands "tab_set" and "tab_clear" edit it as command text, so that
// every change is a command with its undo item.
//
// tablist.cpp holds the object, its archive form, its command text and the current list;
// tab_columns.cpp the tab-column walks of letters and the cursor, and the commands.
#pragma once

#include "core/kobj.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>
#include <vector>

struct KVAL;
struct SYSVAR_ROW;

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
    // Takes the stops and sorts them.
    void SetStops(std::vector<TAB_STOP> stops);
    // Sorts by position, keeping the order of equal positions (a NaN position sorts last).
    void SortStops();
    char16_t DecimalChar() const { return m_decimal; }
    // Stores the character and has the open graphic's current field laid out again.
    void SetDecimalChar(char16_t c);

    void Serialize(ARCHIVE& archive) override;
    // The "tablist" call: each stop's type name where it changes (every one while "edit"
    // rebuilds the list, so that stop n owns list values 2n - 1 and 2n), then its position.
    ACTION* GetAction() const override;
    // The open graphic's current field is laid out again.
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new TABLIST(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // The same count, decimal character and, stop by stop, type and position.
    bool IsEquivalent(const KOBJ* other) const override;

private:
    std::vector<TAB_STOP> m_stops;
    char16_t m_decimal = u'.';
};

// The choice name of a stop type ("left", "center", "right", "decimal"); empty for none.
QString tab_type_name(int type);

// The command "tablist": stops from the list (a type name, or any unique prefix of one,
// sets the type of the positions that follow; left at first), sorted, with the first
// character of decimal_tab (the preference's when empty).
TABLIST* cmd_tablist(const KVAL* values, int count, const QString& decimal_tab);
ACTION* make_tablist_action(const TABLIST* list);

// The current tab list: the current field's (set when a field becomes current or its
// cursor moves), made with the defaults when there is none. set_current_tablist(null)
// forgets it.
TABLIST* get_default_tablist();
void set_current_tablist(TABLIST* list);

// @tablist: reading gives the current list; writing takes a TABLIST, makes it current and
// gives it to the open graphic's current field (undoable).
void tablist_sysvar_get(KVAL& result, SYSVAR_ROW* row);
int tablist_sysvar_set(const KVAL& value, SYSVAR_ROW* row);
