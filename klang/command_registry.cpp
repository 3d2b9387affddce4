#include "klang/command_registry.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/knode.h"
#include "klang/command_handlers.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/lexer.h"

#include <algorithm>
#include <array>

namespace
{
// The parameter index is a byte of the value cell.
constexpr int max_params = 255;

struct REGISTERED_TABLES {
    std::array<COMMAND_TABLE_ENTRY*, command_table_count + 1> rows{};
    std::array<std::vector<COMMAND_TABLE_ENTRY*>, command_table_count + 1> blocks;
    QString fault;   // reported when the index is built
};

// Function-local: made by the first table that registers.
REGISTERED_TABLES& registered()
{
    static REGISTERED_TABLES tables;
    return tables;
}

// A plain pointer: the index is freed by destroy_command_index at exit, never by a static
// destructor that could run after the list head it empties.
COMMAND_INDEX* g_index = nullptr;
COMMAND_REGISTRY_HOOKS g_hooks;
QString g_last_command_line;
int g_step_grant = 0;

QStringView row_name(const COMMAND_TABLE_ENTRY* row)
{
    return row && row->name ? QStringView(row->name) : QStringView();
}

int compare_names(QStringView a, QStringView b)
{
    return natural_compare_nocase(a, b);
}

[[noreturn]] void table_fault(const QString& text)
{
    throw_program_error(text);
}

// ---- the error path's view of commands and parameters ----

KOBJ* hook_command_of_routine(K_ROUTINE_KEY routine)
{
    return find_command_by_routine(reinterpret_cast<K_IMPLEMENTATION>(const_cast<void*>(routine)));
}

K_ROUTINE_KEY hook_command_routine(const KOBJ* command)
{
    if (!command || command->GetKClass() != &KCOMMAND::kclass_KCOMMAND)
        return nullptr;
    const COMMAND_TABLE_ENTRY* row = static_cast<const KCOMMAND*>(command)->row;
    return row ? reinterpret_cast<K_ROUTINE_KEY>(row->implementation) : nullptr;
}

QString hook_command_name(const KOBJ* command)
{
    if (!command || command->GetKClass() != &KCOMMAND::kclass_KCOMMAND)
        return QString();
    return static_cast<const KCOMMAND*>(command)->Name();
}

KOBJ* hook_command_param(const KOBJ* command, int index)
{
    if (!command || command->GetKClass() != &KCOMMAND::kclass_KCOMMAND)
        return nullptr;
    return static_cast<const KCOMMAND*>(command)->ParamByIndex(index);
}

const KPARAM* as_param(const KOBJ* param)
{
    if (!param || param->GetKClass() != &KPARAM::kclass_KPARAM)
        return nullptr;
    return static_cast<const KPARAM*>(param);
}

QString hook_param_name(const KOBJ* param)
{
    const KPARAM* p = as_param(param);
    return p ? p->Name() : QString();
}

bool hook_param_is_list(const KOBJ* param)
{
    const KPARAM* p = as_param(param);
    return p && (p->TypeFlags() & PAR_LIST);
}

void install_error_hooks()
{
    KERROR_HOOKS hooks = kerror_hooks();
    hooks.command_of_routine = hook_command_of_routine;
    hooks.command_routine = hook_command_routine;
    hooks.command_name = hook_command_name;
    hooks.command_param = hook_command_param;
    hooks.param_name = hook_param_name;
    hooks.param_is_list = hook_param_is_list;
    set_kerror_hooks(hooks);
}
} // namespace

// ---------------------------------------------------------------------------------------
// Table registration

void register_command_table(int number, COMMAND_TABLE_ENTRY* rows)
{
    REGISTERED_TABLES& tables = registered();
    if (number < 1 || number > command_table_count) {
        tables.fault = QStringLiteral("command table %1 is not one of the fourteen").arg(number);
        return;
    }
    if (tables.rows[number] && tables.rows[number] != rows) {
        tables.fault = QStringLiteral("command table %1 registered twice").arg(number);
        return;
    }
    tables.rows[number] = rows;
}

void register_command_rows(int number, COMMAND_TABLE_ENTRY* rows)
{
    REGISTERED_TABLES& tables = registered();
    if (number < 1 || number > command_table_count) {
        tables.fault = QStringLiteral("command table %1 is not one of the fourteen").arg(number);
        return;
    }
    if (!rows || !rows[0].name) {
        tables.fault = QStringLiteral("an empty block of rows for command table %1").arg(number);
        return;
    }
    std::vector<COMMAND_TABLE_ENTRY*>& blocks = tables.blocks[number];
    if (std::find(blocks.begin(), blocks.end(), rows) != blocks.end())
        return;
    blocks.push_back(rows);
    std::sort(blocks.begin(), blocks.end(), [](const COMMAND_TABLE_ENTRY* a, const COMMAND_TABLE_ENTRY* b) {
        return QStringView(a[0].name) < QStringView(b[0].name);
    });
}

std::vector<COMMAND_TABLE_REF> registered_command_tables()
{
    std::vector<COMMAND_TABLE_REF> list;
    const REGISTERED_TABLES& tables = registered();
    for (int number = 1; number <= command_table_count; ++number) {
        if (tables.rows[number])
            list.push_back({number, tables.rows[number], false});
        for (COMMAND_TABLE_ENTRY* block : tables.blocks[number])
            list.push_back({number, block, false});
        if (COMMAND_TABLE_ENTRY* placeholders = unavailable_command_rows(number))
            list.push_back({number, placeholders, true});
    }
    return list;
}

int command_table_of(const COMMAND_TABLE_ENTRY* row)
{
    if (!row)
        return 0;
    for (const COMMAND_TABLE_REF& table : registered_command_tables())
        for (const COMMAND_TABLE_ENTRY* at = table.rows; at->name; ++at)
            if (at == row)
                return table.number;
    return 0;
}

// ---------------------------------------------------------------------------------------
// COMMAND_INDEX

COMMAND_INDEX::COMMAND_INDEX(const std::vector<COMMAND_TABLE_REF>& tables, KNODE* list)
{
    struct ENTRY {
        COMMAND_TABLE_ENTRY* row;
        bool placeholder;
        int order;   // position in table order
    };
    std::vector<ENTRY> entries;
    for (const COMMAND_TABLE_REF& table : tables) {
        if (!table.rows)
            continue;
        for (COMMAND_TABLE_ENTRY* row = table.rows; row->name; ++row) {
            if (!row->name[0])
                table_fault(QStringLiteral("command table %1 has a row without a name").arg(table.number));
            if (!row->implementation && !bind_command_row(*row))
                table_fault(QStringLiteral("command '%1' has no implementation").arg(row_name(row)));
            // A row whose routines are still awaited gives way like a placeholder row: a
            // real row of the same name (one a test brings) takes its place.
            entries.push_back({row, table.placeholder || is_awaited_routine(row->implementation),
                               int(entries.size())});
        }
    }

    // Names are unique; among equal names a real row sorts before the placeholders, which
    // then give way to it.
    std::stable_sort(entries.begin(), entries.end(), [](const ENTRY& a, const ENTRY& b) {
        const int c = compare_names(row_name(a.row), row_name(b.row));
        if (c != 0)
            return c < 0;
        return !a.placeholder && b.placeholder;
    });
    std::vector<ENTRY> kept;
    kept.reserve(entries.size());
    for (const ENTRY& entry : entries) {
        if (!kept.empty() && compare_names(row_name(kept.back().row), row_name(entry.row)) == 0) {
            if (entry.placeholder && !kept.back().placeholder)
                continue;
            table_fault(QStringLiteral("duplicate command name '%1'").arg(row_name(entry.row)));
        }
        kept.push_back(entry);
    }

    // Every parameter table must end in its last row; the index of a parameter is a byte.
    for (const ENTRY& entry : kept) {
        const PARAMETER_TABLE_ENTRY* param = entry.row->parameters;
        if (!param)
            continue;
        for (int i = 0;; ++i, ++param) {
            if (i >= max_params)
                table_fault(QStringLiteral("parameter table of '%1' has no last row").arg(row_name(entry.row)));
            if (param->IsLast())
                break;
        }
    }

    // Everything checked: nothing below fails half-way.
    m_rows.reserve(kept.size());
    for (const ENTRY& entry : kept) {
        m_rows.push_back(entry.row);
        if (entry.placeholder)
            m_placeholders.push_back(entry.row);
    }
    std::sort(m_placeholders.begin(), m_placeholders.end());
    std::sort(kept.begin(), kept.end(), [](const ENTRY& a, const ENTRY& b) { return a.order < b.order; });
    m_table_rows.reserve(kept.size());
    for (const ENTRY& entry : kept)
        m_table_rows.push_back(entry.row);
    RoutinesChanged();

    if (list) {
        m_list = list;
    } else {
        m_list = new KNODE();
        m_list->IncrementCount();
        m_owns_list = true;
    }
    for (COMMAND_TABLE_ENTRY* row : m_rows) {
        row->scope = SCOPE_BUILT_IN;
        auto* command = new KCOMMAND(row);
        m_list->AttachLastChild(command);
        row->command = command;
        if (const PARAMETER_TABLE_ENTRY* param = row->parameters) {
            for (int index = 0;; ++index, ++param) {
                command->AttachLastChild(new KPARAM(param, index));
                if (param->IsLast())
                    break;
            }
        }
    }
}

COMMAND_INDEX::~COMMAND_INDEX()
{
    for (COMMAND_TABLE_ENTRY* row : m_rows)
        if (row->command && row->command->GetParent() == m_list)
            row->command = nullptr;
    if (!m_list)
        return;
    m_list->DetachChildren();
    if (m_owns_list)
        KOBJ::Release(m_list);
}

COMMAND_TABLE_ENTRY* COMMAND_INDEX::Row(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_rows[size_t(index)];
}

bool COMMAND_INDEX::IsPlaceholder(const COMMAND_TABLE_ENTRY* row) const
{
    return std::binary_search(m_placeholders.begin(), m_placeholders.end(), row) ||
           (row && is_awaited_routine(row->implementation));
}

KCOMMAND* COMMAND_INDEX::Find(const QString& name, int direction) const
{
    const int n = Count();
    int position = 0;
    if (name.isEmpty()) {
        if (direction == 0)
            return nullptr;
        position = direction == -2 ? n - 1 : 0;
    } else {
        int lo = 0;
        int hi = n - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            position = mid;
            const int c = compare_names(name, row_name(m_rows[size_t(mid)]));
            if (c < 0) {
                hi = mid - 1;
            } else if (c > 0) {
                lo = mid + 1;
            } else if (direction >= -1 && direction <= 1) {
                return m_rows[size_t(mid)]->command;
            } else {
                lo = mid + 1;   // step over the name itself
            }
        }
        if (direction == 0)
            return nullptr;
    }

    if (direction > 0) {
        for (int i = std::max(position, 0); i < n; ++i) {
            const COMMAND_TABLE_ENTRY* row = m_rows[size_t(i)];
            if (!row->IsSecret() && compare_names(row_name(row), name) > 0)
                return row->command;
        }
        return nullptr;
    }
    for (int i = std::min(position, n - 1); i >= 0; --i) {
        const COMMAND_TABLE_ENTRY* row = m_rows[size_t(i)];
        if (!row->IsSecret() && (name.isEmpty() || compare_names(row_name(row), name) < 0))
            return row->command;
    }
    return nullptr;
}

void COMMAND_INDEX::RoutinesChanged()
{
    m_by_routine.clear();
    m_by_routine.reserve(m_table_rows.size());
    for (size_t place = 0; place < m_table_rows.size(); ++place)
        m_by_routine.emplace_back(reinterpret_cast<uintptr_t>(m_table_rows[place]->implementation), uint32_t(place));
    std::sort(m_by_routine.begin(), m_by_routine.end());
}

KCOMMAND* COMMAND_INDEX::FindByRoutine(K_IMPLEMENTATION routine) const
{
    if (!routine)
        return nullptr;
    // Every command run looks its routine up: a binary search over the sorted copy. A row
    // rebound without a word is still found, by the walk in table order, when the copy
    // misses or names a row that has left the routine.
    const uintptr_t key = reinterpret_cast<uintptr_t>(routine);
    const auto found = std::lower_bound(m_by_routine.begin(), m_by_routine.end(), std::make_pair(key, uint32_t(0)));
    if (found != m_by_routine.end() && found->first == key) {
        const COMMAND_TABLE_ENTRY* row = m_table_rows[found->second];
        if (row->implementation == routine)
            return row->command;
    }
    for (const COMMAND_TABLE_ENTRY* row : m_table_rows)
        if (row->implementation == routine)
            return row->command;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// The index of the running program

void create_command_index()
{
    if (g_index)
        return;
    const QString fault = registered().fault;
    if (!fault.isEmpty())
        table_fault(fault);
    create_command_index(registered_command_tables());
}

void create_command_index(const std::vector<COMMAND_TABLE_REF>& tables)
{
    if (g_index)
        return;
    // The built-in list is the first of the three static command-list heads.
    g_index = new COMMAND_INDEX(tables, command_list_head(0));
    install_error_hooks();
}

void destroy_command_index()
{
    delete g_index;
    g_index = nullptr;
}

COMMAND_INDEX* command_index()
{
    return g_index;
}

KCOMMAND* find_command_by_routine(K_IMPLEMENTATION routine)
{
    return g_index ? g_index->FindByRoutine(routine) : nullptr;
}

void command_routines_changed()
{
    if (g_index)
        g_index->RoutinesChanged();
}

COMMAND_TABLE_ENTRY* find_command_row(const QString& name, int direction)
{
    KCOMMAND* built_in = g_index ? g_index->Find(name, direction) : nullptr;
    COMMAND_TABLE_ENTRY* best = built_in ? built_in->row : nullptr;
    if (!g_hooks.find_user_command)
        return best;
    for (int scope : {int(SCOPE_LOCAL), int(SCOPE_GLOBAL)}) {
        KCOMMAND* user = g_hooks.find_user_command(name, scope, direction);
        if (!user || !user->row)
            continue;
        if (!best) {
            best = user->row;
            continue;
        }
        const int c = compare_names(row_name(user->row), row_name(best));
        if ((c < 0 && direction > 0) || (c >= 0 && direction < 0))
            best = user->row;
    }
    return best;
}

KCOMMAND* find_command(const QString& name)
{
    if (g_index)
        if (KCOMMAND* command = g_index->Find(name, 0))
            return command;
    if (!g_hooks.find_user_command || name.isEmpty())
        return nullptr;
    for (int scope : {int(SCOPE_LOCAL), int(SCOPE_GLOBAL), int(SCOPE_K_PROGRAM)})
        if (KCOMMAND* command = g_hooks.find_user_command(name, scope, 0))
            return command;
    return nullptr;
}

QString command_display_name(const QString& name)
{
    const COMMAND_TABLE_ENTRY* row = find_command_row(name, 0);
    if (!row)
        return QString();
    if (row->display_name) {
        const QString title = FSTRING::LoadResourceString(row->display_name);
        if (!title.isEmpty())
            return title;
    }
    return row_name(row).toString();
}

QString step_command_name(const QString& text, int direction)
{
    int length = 0;
    while (length < text.size() && is_name_char(text[length].unicode()))
        ++length;
    const COMMAND_TABLE_ENTRY* row = find_command_row(text.left(length), direction);
    return row ? row_name(row).toString() : QString();
}

void run_command_line(const QString& text)
{
    if (!text.isEmpty())
        g_last_command_line = text;
    if (g_last_command_line.isEmpty())
        return;
    // A copy: learning or running may hand a new line in.
    const QString line = g_last_command_line;
    if (g_hooks.learn_line && g_hooks.recording && g_hooks.recording())
        g_hooks.learn_line(line);
    if (g_hooks.run_command_bar_program)
        g_hooks.run_command_bar_program(line);
}

QString last_command_line()
{
    return g_last_command_line;
}

void clear_last_command_line()
{
    g_last_command_line.clear();
}

int step_grant()
{
    return g_step_grant;
}

void set_step_grant(int grant)
{
    g_step_grant = grant;
}

void do_btn()
{
    if (g_step_grant == 0)
        throw_program_error(QStringLiteral("do_btn called unexpectedly"));
    g_step_grant = 2;
    if (g_hooks.run_frame_actions)
        g_hooks.run_frame_actions();
}

int param_value_type(uint32_t type_flags)
{
    switch (type_flags & PT_MASK) {
    case PT_INT: return KT::INT;
    case PT_REAL: return KT::DOUBLE;
    case PT_TEXT:
    case PT_NAME: return KT::STRING;
    case PT_CHOICE: return KT::ENUM;
    case PT_OBJECT: return KT::OBJ;
    case PT_ANY: return KT::KVAL;
    default: k_error("Invalid parameter type!!");
    }
}

void set_command_registry_hooks(const COMMAND_REGISTRY_HOOKS& hooks)
{
    g_hooks = hooks;
}

const COMMAND_REGISTRY_HOOKS& command_registry_hooks()
{
    return g_hooks;
}
