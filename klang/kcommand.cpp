#include "klang/kcommand.h"

#include "klang/command_table.h"

IMPLEMENT_KCLASS(KCOMMAND, KNODE, 1, "kcmd")
IMPLEMENT_KCLASS(KPARAM, KNODE, 1, "parm")

namespace
{
QString row_text(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}
} // namespace

// ---------------------------------------------------------------------------------------
// KCOMMAND

KCOMMAND::KCOMMAND() : KNODE(&kclass_KCOMMAND)
{
}

KCOMMAND::KCOMMAND(COMMAND_TABLE_ENTRY* row) : KNODE(&kclass_KCOMMAND), row(row)
{
}

KCOMMAND::~KCOMMAND()
{
    // A row that still names this command would hand a dangling object to the next lookup.
    if (row && row->command == this)
        row->command = nullptr;
}

QString KCOMMAND::Name() const
{
    return row ? row_text(row->name) : QString();
}

QString KCOMMAND::Help() const
{
    return row ? row_text(row->help) : QString();
}

uint16_t KCOMMAND::RowFlags() const
{
    return row ? row->flags : 0;
}

bool KCOMMAND::IsSecret() const
{
    return (RowFlags() & CMD_SECRET) != 0;
}

KPARAM* KCOMMAND::FirstParam() const
{
    for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
        if (child->GetKClass() == &KPARAM::kclass_KPARAM)
            return static_cast<KPARAM*>(child);
    return nullptr;
}

KPARAM* KCOMMAND::ParamByIndex(int index) const
{
    if (index < 0)
        return nullptr;
    for (KPARAM* param = FirstParam(); param; param = param->NextParam())
        if (param->Index() == index)
            return param;
    return nullptr;
}

int KCOMMAND::ParamCount() const
{
    int n = 0;
    for (KPARAM* param = FirstParam(); param; param = param->NextParam())
        ++n;
    return n;
}

bool KCOMMAND::IsSharable(SERIAL_OBJECT*) const
{
    return false;
}

// ---------------------------------------------------------------------------------------
// KPARAM

KPARAM::KPARAM() : KNODE(&kclass_KPARAM)
{
}

KPARAM::KPARAM(const PARAMETER_TABLE_ENTRY* row, int index) : KNODE(&kclass_KPARAM), row(row)
{
    SetIndex(index);
}

KPARAM::~KPARAM() = default;

QString KPARAM::Name() const
{
    return row ? row_text(row->name) : QString();
}

QString KPARAM::AlternativeName() const
{
    return row ? row_text(row->alternative_name) : QString();
}

uint32_t KPARAM::TypeFlags() const
{
    return row ? row->type_flags : 0;
}

KCOMMAND* KPARAM::Command() const
{
    KNODE* parent = GetParent();
    if (parent && parent->GetKClass() == &KCOMMAND::kclass_KCOMMAND)
        return static_cast<KCOMMAND*>(parent);
    return nullptr;
}

KPARAM* KPARAM::NextParam() const
{
    for (KNODE* node = GetNext(); node; node = node->GetNext())
        if (node->GetKClass() == &kclass_KPARAM)
            return static_cast<KPARAM*>(node);
    return nullptr;
}

bool KPARAM::IsSharable(SERIAL_OBJECT*) const
{
    return false;
}
