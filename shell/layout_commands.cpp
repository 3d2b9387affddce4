// The command language's side of the window layouts: the commands `layout_item`, `layout`
// and `layout_list` that make them (and write them as command text, which is how the user's
// layouts are stored), and the system variable "@layout_list".
#include "shell/window_layout.h"

#include "core/world_coords.h"
#include "klang/command_registry.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "klang/sysvar.h"
#include "shell/doc_template.h"
#include "shell/shell_registrations.h"

namespace
{
// The result goes back into c[0], the cell that held the first argument, so the type must be read
// before the store. An undefined type becomes -1, the value that stands for no type.
void glue_layout_item(KVAL* c, int)
{
    KOBJ* box = k_object_or_null(c[1]);
    const int32_t type = c[0].type == KT::UNDEF ? -1 : k_int(c[0]);
    glue::store_object(cmd_layout_item(type, box, k_int(c[2]), k_int(c[3]), glue::switch_arg(c[4])), c[0]);
}

// The name and the switch take c[0] and c[1], so the list starts at c[2]: with two items,
// list_count is 2 and they are read from c[2] and c[3]. The loop must finish before the store
// overwrites c[0].
void glue_layout(KVAL* c, int list_count)
{
    std::vector<KOBJ*> items;
    for (int i = 0; i < list_count; ++i)
        items.push_back(k_object_or_null(c[2 + i]));
    glue::store_object(cmd_layout(k_text(c[0]), glue::switch_arg(c[1]), items), c[0]);
}

// The list is the only parameter and starts at c[0], the same cell that takes the result, so the
// layouts are gathered first.
void glue_layout_list(KVAL* c, int list_count)
{
    std::vector<KOBJ*> layouts;
    for (int i = 0; i < list_count; ++i)
        layouts.push_back(k_object_or_null(c[i]));
    glue::store_object(cmd_layout_list(layouts), c[0]);
}

// Shorthands for parameters whose default is a constant held in the row. SWITCH is an integer with
// the switch flag added, and the glue reads such a value through glue::switch_arg.
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

// clang-format off
// Every value is written into the stored text, even at its default: the text is read
// back by position, and a value left out would shift the ones after it.
constexpr uint32_t KEEP = PAR_ALWAYS_WRITTEN;
// The order of the rows is the order of the cells glue_layout_item reads, c[0] to c[4]; a row
// moved here must be moved there too. The channel default 3 is the keyword "current" in
// layout_channel_choices, not the fourth row of that table.
const PARAMETER_TABLE_ENTRY layout_item_params[] = {
    // No type (-1) has no keyword: the parameter is then left empty.
    {u"type", u"Document type", PT_CHOICE | PAR_OPTIONAL | KEEP, nullptr, window_kind_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"box", u"Location on desktop", PT_OBJECT | PAR_OPTIONAL | KEEP, nullptr, nullptr, nullptr, {}, kclass_code("box "), nullptr, nullptr},
    {u"channel", u"For Kavo graphic windows, which channel", CHOICE | KEEP, nullptr, layout_channel_choices, nullptr, PARAM_DEFAULT(3), 0, nullptr, nullptr},
    {u"number", u"Document number", INT | KEEP, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"all", u"All matching documents", SWITCH | KEEP | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// The list must stay last because it takes a varying number of values. Its index here, 2, is the
// parameter number cmd_layout passes with its errors.
const PARAMETER_TABLE_ENTRY layout_params[] = {
    {u"name", u"Name for layout", PT_TEXT | PAR_CONST_DEFAULT | KEEP, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"activate", u"Activate first document in list?", SWITCH | KEEP, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"list", u"List of layout items", PT_OBJECT | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, kclass_code("layi"), nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY layout_list_params[] = {
    {u"list", u"List of layouts", PT_OBJECT | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, kclass_code("layo"), nullptr, nullptr},
};

// Each row ties a command to its glue function and to the cmd_ function that does the work. The
// cmd_ functions pass themselves to k_routine_key when they report an error. The row of nulls ends
// the table.
COMMAND_TABLE_ENTRY layout_rows[] = {
    COMMAND_ROW(u"layout", u"Create a desktop LAYOUT", glue_layout, cmd_layout, layout_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    COMMAND_ROW(u"layout_item", u"Create a single LAYOUT_ITEM for a desktop <F4>LAYOUT", glue_layout_item, cmd_layout_item, layout_item_params, PT_OBJECT),
    COMMAND_ROW(u"layout_list", u"Create a list of desktop layouts", glue_layout_list, cmd_layout_list, layout_list_params, uint16_t(PT_OBJECT) | CMD_VALUE),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

// ---- @layout_list ----

void layout_list_get(KVAL& result, SYSVAR_ROW*)
{
    // The variable keeps no list of its own: each read asks for the user's current list.
    k_set_object(get_user_layout_list(), result);
}

int layout_list_set(const KVAL& value, SYSVAR_ROW*)
{
    // A value that is no object, a null object and an object of another class all end as null here
    // and get the same error. The user's list is replaced only after this test.
    auto* list = dynamic_cast<LAYOUT_LIST*>(value.type == KT::OBJ ? k_object_or_null(value) : nullptr);
    if (!list)
        return set_sysvar_error_text("a LAYOUT_LIST is required");
    set_user_layout_list(list);
    return 1;
}
} // namespace

// clang-format off
const CHOICE_TABLE_ENTRY layout_channel_choices[] = {
    {u"a", 0, nullptr, 0},
    {u"b", 1, nullptr, 0},
    {u"current", 3, nullptr, 0},
    {u"any", 2, nullptr, 0},
    {u"other", 4, nullptr, CHOICE_LAST},
};
// clang-format on


LAYOUT_ITEM* cmd_layout_item(int32_t type, KOBJ* box, int32_t channel, int32_t number, bool all)
{
    // Without a box, or with an object that is no KBOX, the rectangle keeps its default value and
    // no error is raised.
    INT_RECT rect;
    if (const auto* kbox = dynamic_cast<const KBOX*>(box))
        rect = kbox->rect;
    return new LAYOUT_ITEM(type, rect, channel, 1, number, all ? 1 : 0);
}

LAYOUT* cmd_layout(const QString& name, bool activate, const std::vector<KOBJ*>& items)
{
    // The glue passes an empty vector when the command is given no items, so the check is made
    // here, against parameter 2, the list.
    if (items.empty())
        k_param_error_text(k_routine_key(cmd_layout), 2, QStringLiteral("no layout items"));
    // A new object is the temporary list's until someone takes a reference.
    auto* layout = new LAYOUT;
    layout->name = name;
    layout->activate = activate ? 1 : 0;
    layout->user_defined = 1;
    for (KOBJ* object : items) {
        // The cast gives null for a null entry as well as for a wrong class, so both are refused,
        // whereas cmd_layout_list lets null entries through.
        auto* item = dynamic_cast<LAYOUT_ITEM*>(object);
        if (!item)
            k_param_error_text(k_routine_key(cmd_layout), 2, QStringLiteral("not a layout item"));
        layout->items.emplace_back(item);
    }
    return layout;
}

LAYOUT_LIST* cmd_layout_list(const std::vector<KOBJ*>& layouts)
{
    if (layouts.empty())
        k_param_error_text(k_routine_key(cmd_layout_list), 0, QStringLiteral("no layouts"));
    auto* list = new LAYOUT_LIST(0);
    for (KOBJ* object : layouts) {
        auto* layout = dynamic_cast<LAYOUT*>(object);
        // Only a non-null object of another class is an error. A null entry is kept as an empty
        // place in the list, so the positions of the others do not shift.
        if (object && !layout)
            k_param_error_text(k_routine_key(cmd_layout_list), 0, QStringLiteral("not a layout"));
        list->layouts.emplace_back(layout);
    }
    return list;
}

namespace
{
// The accessors that stood before the first install, kept for uninstall_layout_sysvar to put back.
SYSVAR_ACCESSORS g_accessors_before;
bool g_accessors_installed = false;
} // namespace

void install_layout_sysvar()
{
    register_assignable_class<LAYOUT_ITEM>();
    register_assignable_class<LAYOUT>();
    register_assignable_class<LAYOUT_LIST>();
    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"layout_list", {layout_list_get, layout_list_set, nullptr});
    // Only the first install saves what it replaced. A second one gets back this file's own
    // accessors, and saving those would lose the earlier ones.
    if (!g_accessors_installed)
        g_accessors_before = before;
    g_accessors_installed = true;
}

void uninstall_layout_sysvar()
{
    // Without an install there is nothing saved to restore. Clearing the flag afterwards lets a
    // later install save the accessors afresh. The class registrations stay in place.
    if (!g_accessors_installed)
        return;
    restore_sysvar_accessors(u"layout_list", g_accessors_before);
    g_accessors_installed = false;
}

// Adds the three commands only; @layout_list is connected separately by install_layout_sysvar.
void register_window_layout()
{
    register_command_rows(CT_FILES_WINDOWS, layout_rows);
}
