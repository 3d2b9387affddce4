// Parameters and choice lists: user parameters (the `parameter` statement and the
// positional $1..$99), choice lists made in the language (`choice`, KENUM), the lookup
// of a parameter by name, the statement rows' glue, and the writers that put a setting
// into command text only when it differs from its default.
//
// A KENUM either has rows of its own or stands for the choices of another command's
// parameter or of a system variable; its table is always read through GetTable, so it
// follows that source.
#pragma once

#include "core/kobj.h"
#include "klang/command_table.h"
#include "klang/kval.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <vector>

class ACTION;
class KCOMMAND;
class KPARAM;
struct PARAM_DIALOG_LAYOUT;

// A choice list of the language: `choice $name strings...`.
class KENUM : public KOBJ {
    DECLARE_KCLASS(KENUM)

public:
    KENUM();
    ~KENUM() override;

    // Own rows from the keywords (and, with help, the help texts): values 1, 2, ... in
    // order, CHOICE_LAST on the last row, 0x800 on every row with counter.
    void SetChoices(const QStringList& keywords, const QStringList& helps, bool counter);
    // The table: its own rows when the source is empty; the choice table of the KPARAM the
    // source holds; the choice table of the system variable the source names (choice
    // type only); else null.
    const CHOICE_TABLE_ENTRY* GetTable() const;
    // The `choice` statement with the name "$enum", the strings, counter and help.
    KNODE* GetAction() const override;
    bool IsSharable(SERIAL_OBJECT* document) const override;

    static constexpr uint16_t counter_flag = 0x800;

    uint16_t flags = 0;
    uint16_t count = 0;
    uint32_t help = 0;   // 1 when each choice came with a help text
    KVAL source;         // empty, an OBJ holding a KPARAM, or a SYSVAR reference
    std::vector<CHOICE_TABLE_ENTRY> rows;
    std::vector<QString> strings;   // the texts the rows point into (keyword, help, ...)
};

// What a user parameter owns beside the KPARAM: its row, the texts the row points into,
// the choice list of its `choice` option and its dialog layout.
struct USER_PARAM_RECORD {
    USER_PARAM_RECORD();
    ~USER_PARAM_RECORD();

    PARAMETER_TABLE_ENTRY row{};
    QString name;
    QString description;
    QString default_text;   // a system-variable default (PAR_TEXT_DEFAULT)
    QString choice_name;    // the `choice` option as written, for GetAction
    KVAL declared_default;  // the kept value as declared, which `free -params` brings back
    KPTR<KENUM> choices;
    std::unique_ptr<PARAM_DIALOG_LAYOUT> layout;
};

// ---- lookup: find_param_exact, find_param_prefix and find_param_by_index are the
// binding's (klang/binding.h) ----
// Sets each parameter's index to its position, from 0.
void renumber_params(KCOMMAND* command);

// ---- user parameters ----
// A new user parameter (name without "$"): type any value with PAR_KEEP; the kept value
// is a copy of the default (an empty text without one) marked as a default. Not linked.
KPARAM* new_user_param(const QString& name, const KVAL* default_value, const QString& description);
// The positional parameter n made for the command and put among its parameters in
// natural order (the symbols' hook for $1..$99).
KPARAM* new_positional_param(KCOMMAND* command, int n);
// The choice list a user parameter was given, as a table (the call side's hook).
const CHOICE_TABLE_ENTRY* user_choice_table(const KPARAM* param);
// The default of a command's parameter as a real (0 when there is none).
double command_param_default_real(const QString& command_name, const QString& param_name);

// ---- the statements ----
// The arguments of `parameter`, as the glue unpacks them. Integers at unset_int (or -1
// for type and filetype) mean "not given".
struct PARAMETER_STATEMENT {
    QString name;
    ACTION* default_expression = nullptr;   // as written; null when not given
    QString description;
    QString choice;
    int32_t type = -1;
    int32_t filetype = -1;
    int32_t position = 0;
    bool list = false;
    bool secret = false;
    KOBJ* prompt_box = nullptr;
    KOBJ* data_box = nullptr;
    QString page_name;
    bool has_layout = false;   // any of prompt_box, data_box, page_name given
};
// `parameter`: run while the command's body is compiled. Returns the new parameter, or
// null when the compile state says the statement does nothing.
KPARAM* cmd_parameter(const PARAMETER_STATEMENT& statement);
// `choice`: the number of choices.
int32_t cmd_choice(const QString& name, const QStringList& strings, bool counter, bool help);
// The `choice` option of `parameter`: "$var", "@sysvar", "command/param" or a parameter
// of the command being defined. Errors blame the `choice` parameter of `parameter`.
KPTR<KENUM> find_choice_list(const QString& text, KCOMMAND* command);

// The rows of table 5 (klang/statement_commands.cpp).
void glue_parameter(KVAL* cells, int list_count);
void glue_choice(KVAL* cells, int list_count);
extern const PARAMETER_TABLE_ENTRY parameter_statement_params[];
extern const PARAMETER_TABLE_ENTRY choice_statement_params[];
// The implementation keys of the rows (cmd_parameter and cmd_choice take a record and
// texts, so the rows name these).
void parameter_statement_routine();
void choice_statement_routine();
// The `parameter` and `choice` calls that re-create a user parameter and a choice list.
ACTION* make_parameter_action(const KPARAM* param);
ACTION* make_choice_action(const KENUM* list);

// ---- command text of settings (each writes nothing at the default) ----
// Each appends "name=value" and the separator character 4.
void param_text_int(QString& text, const QString& name, int32_t value, int32_t default_value);
void param_text_real(QString& text, const QString& name, double value, double default_value);
void param_text_number(QString& text, const QString& name, const QString& number, double default_value);
bool param_real_differs(double a, double b);   // |a - b| > 1e-6
void param_text_choice(QString& text, const QString& name, int32_t value, int32_t default_value,
                       const CHOICE_TABLE_ENTRY* table);
void param_text_choice_text(QString& text, const QString& name, const QString& keyword, int32_t default_value,
                            const CHOICE_TABLE_ENTRY* table);
void param_text_string(QString& text, const QString& name, const QString& value, const QString& default_value);
// "name=(rgb r g b)" with the components times 100, when the colour is not equivalent to
// the default. The components come through the hook below.
void param_text_color(QString& text, const QString& name, const KOBJ* colour, const KOBJ* default_colour);

// ---- learning helpers ----
// Learns "command arguments" (not when the arguments are empty) while recording, or
// always with the flag.
void learn_command_args(const QString& arguments, const QString& command_name, bool always);
void learn_text(const QString& text, bool always);

// What the parameters need of parts built later. Unset: colours have no components
// (nothing written), no macro file declares a command.
struct KPARAM_HOOKS {
    // Red, green and blue (0..1) of a colour object; false when it is none.
    bool (*colour_rgb)(const KOBJ* colour, double rgb[3]) = nullptr;
    // The command a macro file of that name declares (for "command/param"), or null.
    KCOMMAND* (*macro_file_command)(const QString& name) = nullptr;
};
void set_kparam_hooks(const KPARAM_HOOKS& hooks);
const KPARAM_HOOKS& kparam_hooks();

// Fills the symbols' positional-parameter hook and the call side's user-choice hook,
// keeping the others. Done at start-up; call again after replacing those hooks.
void install_kparam_hooks();
