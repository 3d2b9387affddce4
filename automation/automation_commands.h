// The automation table of the command language (automation_commands.cpp registers its
// rows): the automation link's commands and the database commands, which this system
// accepts and answers with fixed texts. The database variables read through one getter.
#pragma once

struct KVAL;
struct SYSVAR_ROW;

// @sql, @sql_select_from, @sql_tables, @sql_columns, @sql_records: an empty text (no
// database command ever runs here).
void sysvar_sql_get(KVAL& cell, SYSVAR_ROW* row);

// Gives the database variables their getter (at the language's start).
void install_automation_variables();
