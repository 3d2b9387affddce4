// The automation table of the command language: the automation link's commands, which
// act on the open automation document, and the database commands, which this system
// accepts with their parameters and answers with fixed texts (it carries out no database
// work). `sql` shares the glue of the clip finder's row: one text read, 0 given.
#include "automation/automation_commands.h"

#include "automation/auto_doc.h"
#include "automation/automation_registrations.h"
#include "klang/remote_files.h"
#include "klang/settings.h"
#include "shell/doc_manager.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/sysvar.h"

#include <initializer_list>
#include <iterator>

namespace
{
constexpr uint32_t TEXT = PT_TEXT | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t LAST = PAR_LAST;
constexpr uint16_t NONE = uint16_t(PT_INT) | CMD_OWN_RESULT;
constexpr uint16_t TEXT_VALUE = uint16_t(PT_TEXT) | CMD_VALUE;
constexpr uint16_t INT_VALUE = uint16_t(PT_INT) | CMD_VALUE;

#define P(NAME, HELP, FLAGS, DEFAULT) \
    {NAME, HELP, FLAGS, nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}

// clang-format off
const PARAMETER_TABLE_ENTRY odbc_connect_params[] = {
    P(u"database", u"ODBC database name", TEXT | LAST, u""),
};
const PARAMETER_TABLE_ENTRY sql_params[] = {
    P(u"statement", u"The SQL statement to run", PT_TEXT | LAST, 0),
};
const PARAMETER_TABLE_ENTRY automation_init_params[] = {
    P(u"host", u"Automation interface host name", TEXT | LAST, u""),
};
const PARAMETER_TABLE_ENTRY automation_identify_params[] = {
    P(u"computer", u"Computer name", TEXT, u""),
    P(u"user", u"User name", TEXT, u""),
    P(u"comment", u"Comment", TEXT | LAST, u""),
};
const PARAMETER_TABLE_ENTRY automation_buffer_params[] = {
    P(u"buffer", u"Default buffer; 0=Preview(default); 1=Program", INT | LAST, 0),
};
const PARAMETER_TABLE_ENTRY sql_select_from_params[] = {
    P(u"sql_statement", u"The SQL SELECT ... FROM ... statement to run", PT_TEXT, 0),
    P(u"field_delimiter", u"String to use to separate returned fields", PT_TEXT, 0),
    P(u"records_delimiter", u"String to use to separate returned records", PT_TEXT | LAST, 0),
};

const COMMAND_DATA automation_commands[] = {
    {u"odbc_connect", u"Connect to ODBC database", odbc_connect_params, TEXT_VALUE, nullptr},
    {u"odbc_disconnect", u"Disconnect the current ODBC database", nullptr, TEXT_VALUE, nullptr},
    {u"sql", u"Do an SQL statement on the database. Return value in @sql", sql_params, INT_VALUE, nullptr},
    {u"automation_init", u"Set up the Automation interface", automation_init_params, NONE, nullptr},
    {u"automation_close", u"Close Automation mode and return to normal operation", nullptr, NONE, nullptr},
    {u"automation_identify", u"Tell automation machine about ourselves", automation_identify_params, NONE, nullptr},
    {u"automation_buffer", u"Select default buffer for Automation; 0=Preview(default); 1=Program",
     automation_buffer_params, NONE, nullptr},
    {u"sql_select_from", u"Do an SQL query to database. Return value in @sql_select_from", sql_select_from_params,
     TEXT_VALUE, nullptr},
};
// clang-format on

void cmd_automation_init(const QString& host_given)
{
    SETTINGS* settings = GetSettings();
    QString host = host_given;
    // Which port the link opens is the operator's setting: a remote caller only reopens it.
    if (remote_caller_running()) {
        const QString own = settings ? settings->automation_hostname : QString();
        if (!host.isEmpty() && host.compare(own, Qt::CaseInsensitive) != 0)
            check_remote_settings_change();
        host = own;
    }
    if (AUTO_DOC* automation = find_automation_doc()) {
        automation->Connect(host);
        return;
    }
    // No automation window yet: the command opens it, so that a macro (or a program that
    // runs without anyone at the screen) can set up the link. The window takes the host as
    // its port and connects when its settings enable the link; otherwise the command does.
    if (settings && !host.isEmpty())
        settings->automation_hostname = host;
    AUTO_DOC* automation = get_automation_doc(create_visible);
    if (automation && !automation->IsLinkOpen())
        automation->Connect(host.isEmpty() && settings ? settings->automation_hostname : host);
}

void cmd_automation_close()
{
    if (AUTO_DOC* automation = find_automation_doc())
        automation->CloseLink();
}

// Accepted and ignored: nothing is sent to the automation system.
void cmd_automation_identify(const QString&, const QString&, const QString&) {}

void cmd_automation_buffer(int32_t buffer)
{
    if (AUTO_DOC* automation = find_automation_doc())
        automation->SetTargetBuffer(buffer);
}

// No database: connecting and disconnecting give an empty text.
QString cmd_odbc_connect()
{
    return QStringLiteral("");   // an empty text, not the null value
}

QString cmd_sql_select_from(const QString&, const QString&, const QString&)
{
    return QStringLiteral("This program is not capable of executing 'sql_select_from_cmd'.");
}

int32_t cmd_sql(const QString&)
{
    return 0;
}

void glue_automation_init(KVAL* cells, int)
{
    cmd_automation_init(k_text(cells[0]));
}

void glue_automation_identify(KVAL* cells, int)
{
    cmd_automation_identify(k_text(cells[0]), k_text(cells[1]), k_text(cells[2]));
}

void glue_automation_buffer(KVAL* cells, int)
{
    cmd_automation_buffer(k_int(cells[0]));
}

// odbc_connect and odbc_disconnect: the parameters are read and ignored.
void glue_odbc(KVAL* cells, int)
{
    k_set_string(cmd_odbc_connect(), cells[0]);
}

void glue_sql(KVAL* cells, int)
{
    k_set_int(cmd_sql(k_text(cells[0])), cells[0]);
}

void glue_sql_select_from(KVAL* cells, int)
{
    k_set_string(cmd_sql_select_from(k_text(cells[0]), k_text(cells[1]), k_text(cells[2])), cells[0]);
}

const COMMAND_HANDLER handlers[] = {
    COMMAND_HANDLER_ROW(u"odbc_connect", glue_odbc, cmd_odbc_connect),
    {u"odbc_disconnect", glue_odbc, k_implementation(cmd_odbc_connect)},
    COMMAND_HANDLER_ROW(u"sql", glue_sql, cmd_sql),
    COMMAND_HANDLER_ROW(u"automation_init", glue_automation_init, cmd_automation_init),
    COMMAND_HANDLER_ROW(u"automation_close", nullptr, cmd_automation_close),
    COMMAND_HANDLER_ROW(u"automation_identify", glue_automation_identify, cmd_automation_identify),
    COMMAND_HANDLER_ROW(u"automation_buffer", glue_automation_buffer, cmd_automation_buffer),
    COMMAND_HANDLER_ROW(u"sql_select_from", glue_sql_select_from, cmd_sql_select_from),
    {nullptr, nullptr, nullptr},
};

} // namespace

void sysvar_sql_get(KVAL& cell, SYSVAR_ROW*)
{
    k_set_string(QStringLiteral(""), cell);
}

void install_automation_variables()
{
    for (const char16_t* name : {u"sql", u"sql_select_from", u"sql_tables", u"sql_columns", u"sql_records"})
        set_sysvar_accessors(name, {sysvar_sql_get, nullptr, nullptr});
}

void register_automation_commands()
{
    COMMAND_TABLE_ENTRY* const automation_rows =
        make_command_rows(automation_commands, std::size(automation_commands), 4960);
    register_command_handlers(handlers);
    register_command_rows(CT_AUTOMATION, automation_rows);
}
