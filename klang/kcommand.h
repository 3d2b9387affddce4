// KCOMMAND and KPARAM: the run-time objects of a command and of one of its parameters.
// A built-in command is a KCOMMAND pointing at its static row, with one KPARAM child per
// parameter row in parameter order; the command index makes them at start-up. A user
// command carries a row of its own (made by the command statement), and so does a user
// parameter (made by the parameter statement or by a positional $n).
#pragma once

#include "core/knode.h"
#include "core/rescalable.h"
#include "klang/action.h"
#include "klang/kval.h"

#include <QString>
#include <memory>

struct COMMAND_TABLE_ENTRY;
struct PARAMETER_TABLE_ENTRY;
struct USER_COMMAND_RECORD;
struct USER_PARAM_RECORD;
class KENUM;
class KPARAM;

class KCOMMAND : public KNODE {
    DECLARE_KCLASS(KCOMMAND)

public:
    // A command without row; the index build (or the user-command code) sets it.
    KCOMMAND();
    explicit KCOMMAND(COMMAND_TABLE_ENTRY* row);
    // A user command with a row of its own: the name stored lower-case, the description
    // as help when not empty, definition scope local, result any value. The scope is set
    // when the command is put into a list (add_user_command, klang/user_commands.h).
    KCOMMAND(const QString& name, const QString& description, KOBJ* prompt_box);
    ~KCOMMAND() override;

    // The `command` statement that re-creates a user command (global off).
    ACTION* GetAction() const override;
    bool IsUserCommand() const { return user != nullptr; }
    // Sets the help text of a user command's row (kept in the record).
    void SetDescription(const QString& description);

    // The row's name; empty without a row.
    QString Name() const;
    QString Help() const;
    uint16_t RowFlags() const;
    bool IsSecret() const;

    // Parameters are the command's children in parameter order.
    KPARAM* FirstParam() const;
    KPARAM* ParamByIndex(int index) const;
    int ParamCount() const;

    bool IsSharable(SERIAL_OBJECT* document) const override;

    COMMAND_TABLE_ENTRY* row = nullptr;
    KPTR<KOBJ> prompt_box;   // places the command dialog of this command, or none
    std::unique_ptr<USER_COMMAND_RECORD> user;   // null for a built-in command
};

// The dialog layout of a user parameter, linked from its row.
struct PARAM_DIALOG_LAYOUT {
    KPTR<KOBJ> prompt_box;
    KPTR<KOBJ> data_box;
    QString page_name;
};

class KPARAM : public KNODE, public RESCALABLE {
    DECLARE_KCLASS(KPARAM)

public:
    KPARAM();
    KPARAM(const PARAMETER_TABLE_ENTRY* row, int index);
    // A user parameter with a row of its own (new_user_param, klang/kparam.h).
    KPARAM(const QString& name, const QString& description);
    ~KPARAM() override;

    // The `parameter` statement that re-creates a user parameter; null for a static one.
    ACTION* GetAction() const override;
    RESCALABLE* GetRescalable() override { return this; }
    // A PAR_LINES parameter's kept integer or real is a world measure: it follows the
    // change of world units by the factor (new over old).
    void Rescale(double factor) override;
    void* GetOwner() override { return static_cast<KOBJ*>(this); }

    bool IsUserParam() const { return user != nullptr; }
    // The user parameter's row (writable), or null for a static one.
    PARAMETER_TABLE_ENTRY* UserRow() const;
    // The choice list given by the `choice` option, or null.
    KENUM* UserChoices() const;
    void SetUserChoices(KENUM* choices);
    QString Description() const;

    QString Name() const;
    QString AlternativeName() const;
    uint32_t TypeFlags() const;
    // The index among the command's parameters (the kept value's param byte).
    int Index() const { return value.param; }
    void SetIndex(int index) { value.param = uint8_t(index); }
    KCOMMAND* Command() const;
    KPARAM* NextParam() const;

    bool IsSharable(SERIAL_OBJECT* document) const override;

    // The value of the last call, or the default; its flag 0x40 marks a default.
    KVAL value;
    // The value last entered in the command dialog.
    KVAL dialog_value;
    const PARAMETER_TABLE_ENTRY* row = nullptr;
    std::unique_ptr<USER_PARAM_RECORD> user;   // null for a parameter of a static table
};
