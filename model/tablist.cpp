/*
 * Keeps tab stops sorted by position and turns them into archive bytes, into command text and
 * back. Lists built from the command or through SetStops are sorted, while a loaded one keeps its
 * stored order. make_tablist_action writes the form cmd_tablist reads, so the two must agree on
 * the starting type and on how a type name carries over to later positions. One global pointer
 * holds the current list, made on first request and replaced when the system variable is written,
 * which also gives the list to the open graphic's current field.
 */
#include "model/tablist.h"

#include "core/archive_queries.h"
#include "core/choice.h"
#include "core/fstring.h"
#include "klang/preference.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/text_chars.h"
#include "platform/archive.h"
#include "model/model_registrations.h"
#include "shell/program_hold.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(TABLIST, KOBJ, 1, "tab ")

namespace
{
constexpr uint16_t tablist_schema = 1;
// Archive size of one stop: one byte of type and eight of position. Serialize's two loops must
// keep to it.
constexpr int64_t stop_bytes = 9;

const CHOICE_TABLE_ENTRY tab_types[] = {
    {u"left", tc_left, nullptr, 0},
    {u"center", tc_center, nullptr, 0},
    {u"right", tc_right, nullptr, 0},
    {u"decimal", tc_decimal, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// The current tab list: program state, as @tablist is; set on the main thread only.
KPTR<TABLIST> g_current;

char16_t preferred_decimal()
{
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->decimal_tab : u'.';
}

// A strict order even for NaN, which sorts after every number.
bool before(const TAB_STOP& a, const TAB_STOP& b)
{
    if (std::isnan(a.position))
        return false;
    return std::isnan(b.position) || a.position < b.position;
}

void mark_current_field_changed()
{
    KGEN_DOC* document = get_kgen_doc_if_open();
    FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr;
    if (field)
        field->MarkChanged();
}
} // namespace

TABLIST::TABLIST() : KOBJ(&kclass_TABLIST), m_decimal(preferred_decimal()) {}

TABLIST::TABLIST(std::vector<TAB_STOP> stops, char16_t decimal)
    : KOBJ(&kclass_TABLIST), m_stops(std::move(stops)), m_decimal(decimal)
{
    SortStops();
}

void TABLIST::SetStops(std::vector<TAB_STOP> stops)
{
    m_stops = std::move(stops);
    SortStops();
}

void TABLIST::SortStops()
{
    // Stops less than a percent apart keep their order too: the sort never rounds.
    std::stable_sort(m_stops.begin(), m_stops.end(), before);
}

void TABLIST::SetDecimalChar(char16_t c)
{
    m_decimal = c;
    Touch();
    mark_current_field_changed();
}

TABLIST::TABLIST(const TABLIST& other) : KOBJ(other), m_stops(other.m_stops), m_decimal(other.m_decimal) {}

void TABLIST::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, tablist_schema);
    if (archive.IsStoring()) {
        // Count and decimal character come before the stops; the reading branch below takes the
        // fields in this same order and width.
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
    // Tested before the vector is allocated, so a bad count can't ask for huge memory: 3 stops
    // need 27 bytes left. The product is taken in 64 bits so that it can't wrap.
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
    // Identity answers first, so a list holding a NaN position equals itself, though it differs
    // from its own clone because NaN compares unequal.
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const TABLIST*>(other);
    return o && m_decimal == o->m_decimal && m_stops == o->m_stops;
}

ACTION* TABLIST::GetAction() const
{
    return make_tablist_action(this);
}

void TABLIST::EditDone(KOBJ*)
{
    mark_current_field_changed();
}

// ---------------------------------------------------------------------------------------
// The command "tablist"

QString tab_type_name(int type)
{
    return choice_keyword(tab_types, type);
}

TABLIST* cmd_tablist(const KVAL* values, int count, const QString& decimal_tab)
{
    std::vector<TAB_STOP> stops;
    stops.reserve(size_t(std::max(count, 0)));
    // The type carries over from one position to the next: ("left", 10, "r", 50, 60) gives left
    // 10, right 50 and right 60.
    uint8_t type = tc_left;
    for (int i = 0; i < count; ++i) {
        const KVAL& value = values[i];
        if (value.type == KT::UNDEF)
            continue;
        if (value.type == KT::STRING) {
            const QString text = k_text(value);
            const CHOICE_TABLE_ENTRY* row = find_choice_prefix(tab_types, text);
            if (row && row != choice_ambiguous) {
                type = uint8_t(row->value);
                continue;
            }
            // Text that names no type, or fits several, is read as a position of the type in
            // force.
            stops.push_back({type, FSTRING(text).ToReal()});
            continue;
        }
        stops.push_back({type, k_real(value)});
    }
    const char16_t decimal = decimal_tab.isEmpty() ? preferred_decimal() : decimal_tab.at(0).unicode();
    auto* list = new TABLIST(std::move(stops), decimal);
    list->AddToTempList();
    return list;
}

ACTION* make_tablist_action(const TABLIST* list)
{
    const KFRAME* frame = current_kframe();
    const bool every_type = frame && (frame->flags & KF_RECREATING);
    std::vector<K_ARG> values;
    // Starts at left as cmd_tablist does, so leading left stops need no name: left 10, left 20,
    // right 50 become (10, 20, "right", 50). While recreating, both left stops are named too.
    int previous = tc_left;
    for (const TAB_STOP& stop : list->Stops()) {
        if (every_type || stop.type != previous)
            values.emplace_back(tab_type_name(stop.type));
        previous = stop.type;
        values.emplace_back(stop.position);
    }
    return make_routine_action(cmd_tablist,
                               {K_ARG::List(std::move(values)), K_ARG(QString(QChar(list->DecimalChar())))});
}

// ---------------------------------------------------------------------------------------
// The current tab list and @tablist

TABLIST* get_default_tablist()
{
    if (!g_current)
        g_current = KPTR<TABLIST>(new TABLIST);
    return g_current.get();
}

void set_current_tablist(TABLIST* list)
{
    g_current = list;
}

void tablist_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_object(get_default_tablist(), result);
}

int tablist_sysvar_set(const KVAL& value, SYSVAR_ROW*)
{
    auto* list = dynamic_cast<TABLIST*>(value.type == KT::OBJ ? k_object_or_null(value) : nullptr);
    if (!list)
        return set_sysvar_error_text("a TABLIST is required");
    // Holds a reference until the return, so the list outlives the changes to the current list and
    // to the field below.
    KPTR<TABLIST> hold(list);
    KGEN_DOC* document = get_kgen_doc_if_open();
    // Refused as a command is where a run holds the program graphic; the macro goes on.
    if (refuse_program_change(document))
        return 1;
    set_current_tablist(list);
    if (FIELD* field = document ? document->GetCurrentField(KGEN_DOC::field_look) : nullptr)
        field->SetTabListUndoable(list);
    return 1;
}

void register_tablist_classes()
{
    register_class_TABLIST();
}
