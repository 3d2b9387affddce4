// KCOMMAND and KPARAM: the run-time objects of a command and of one of its parameters.
// A built-in command is a KCOMMAND pointing at its static row, with one KPARAM child per
// parameter row in parameter order; the command index makes them at start-up. A user
// command carries a row of its own (made by the command statement).
#pragma once

#include "core/knode.h"
#include "klang/kval.h"

#include <QString>

struct COMMAND_TABLE_ENTRY;
struct PARAMETER_TABLE_ENTRY;
class KPARAM;

class KCOMMAND : public KNODE {
    DECLARE_KCLASS(KCOMMAND)

public:
    // A command without row; the index build (or the user-command code) sets it.
    KCOMMAND();
    explicit KCOMMAND(COMMAND_TABLE_ENTRY* row);
    ~KCOMMAND() override;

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
};

class KPARAM : public KNODE {
    DECLARE_KCLASS(KPARAM)

public:
    KPARAM();
    KPARAM(const PARAMETER_TABLE_ENTRY* row, int index);
    ~KPARAM() override;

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
};
