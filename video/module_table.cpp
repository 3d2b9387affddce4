// The hardware module table and its two commands. No board set is ever read here, so the
// process's table stays empty; the list text and the questions still follow the table
// they are given, which is how a filled table can be looked at.
#include "video/module_table.h"

#include "core/fstring.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "video/hardware.h"
#include "video/video_registrations.h"

namespace
{
const MODULE_ENTRY no_entry;

struct TYPE_NAME {
    int position;
    uint8_t type;
    const char16_t* text;
};

// The known modules by position. The board models of the partner maker and the two
// compression modules have names of this system's choosing.
// clang-format off
constexpr TYPE_NAME type_names[] = {
    {1, 129, u"Sorquin Analog I/O\t-\t"},
    {1, 2, u"Partner I/O model 2\t-\t"},
    {1, 3, u"Partner I/O model 3\t-\t"},
    {1, 6, u"Partner I/O model 6\t-\t"},
    {1, 7, u"Partner I/O model 7\t-\t"},
    {1, 8, u"Partner I/O model 8\t-\t"},
    {1, 9, u"Partner I/O model 9\t-\t"},
    {1, 10, u"Partner I/O model 10\t-\t"},
    {2, 130, u"Kavo D1 I/O\t-\t-\t"},
    {3, 131, u"Kavo Channel 2 Analog Out\t"},
    {4, 132, u"Kavo Channel 2 D1 Output\t"},
    {5, 135, u"Kavo Video Unshaper\t-\t"},
    {5, 4, u"Compression module A\t-\t"},
    {5, 5, u"Compression module B\t-\t"},
};
// clang-format on

void glue_save_calibrations(KVAL* c, int)
{
    k_set_int(cmd_save_calibrations(glue::int_arg(c[0], 0), glue::switch_arg(c[1]) ? 1 : 0), c[0]);
}

constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

const PARAMETER_TABLE_ENTRY save_calibrations_params[] = {
    {u"mod_num", u"Module Number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"is_d1", u"Set to program D1 module", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0,
     nullptr, nullptr},
};

// clang-format off
COMMAND_TABLE_ENTRY module_rows[] = {
    COMMAND_ROW(u"save_calibrations", u"Save Hardware calibrations to module ROM", glue_save_calibrations,
                cmd_save_calibrations, save_calibrations_params, uint16_t(PT_INT) | CMD_VALUE | CMD_SECRET),
    COMMAND_ROW(u"show_modules", u"Show Serial Numbers of Hardware Modules Present", nullptr, cmd_show_modules,
                nullptr, uint16_t(PT_INT) | CMD_VALUE | CMD_OWN_RESULT),
    {},
};
} // namespace

const MODULE_ENTRY& MODULE_TABLE::Entry(int position) const
{
    if (position < 1 || position > position_count)
        return no_entry;
    return m_entries[size_t(position - 1)];
}

bool MODULE_TABLE::HasAnalogIo() const
{
    return Entry(1).type == analog_io_type;
}

bool MODULE_TABLE::HasSecondOutput() const
{
    return Entry(3).id != 0;
}

bool MODULE_TABLE::HasUnshaper() const
{
    return Entry(5).type == unshaper_type && Entry(5).id != 0;
}

int32_t MODULE_TABLE::SystemId() const
{
    return Entry(1).id;
}

QString MODULE_TABLE::TypeText(int position, uint8_t type)
{
    for (const TYPE_NAME& name : type_names)
        if (name.position == position && name.type == type)
            return QString::fromUtf16(name.text);
    return QStringLiteral("Unknown module type\t-\t");
}

QString MODULE_TABLE::ListText() const
{
    QString text = QStringLiteral("Modules...\n");
    for (int position = 1; position <= position_count; ++position) {
        const MODULE_ENTRY& entry = Entry(position);
        if (entry.type == 0)
            continue;
        text += TypeText(position, entry.type) + QStringLiteral("- ID: ") + QString::asprintf("%03d", entry.id) +
                QStringLiteral("\tRev: ") + entry.revision;
        if (position < position_count)
            text += QLatin1Char('\n');
    }
    return text;
}

const MODULE_TABLE& module_table()
{
    static const MODULE_TABLE table;
    return table;
}

void cmd_show_modules()
{
    FSTRING(module_table().ListText()).MessageBox(0, 0);
}

int32_t cmd_save_calibrations(int32_t, int32_t)
{
    // Calibrations live in the settings; there is no module ROM to write them to.
    get_hardware();
    return 0;
}

void register_module_table()
{
    // clang-format on
    register_command_rows(CT_HARDWARE, module_rows);
}
