/*
 * Commands and parameters read their name, help and flags through a row pointer, which leads
 * either to a static table row or to a row inside the object's own user record. A user row borrows
 * its text pointers from strings in the same record, so string and pointer have to change
 * together. Parameters are child nodes of their command, and lookups walk the sibling chain past
 * children of other classes. Without a row, the accessors give empty text or zero flags.
 */
#include "klang/kcommand.h"

#include "klang/command_table.h"
#include "klang/kparam.h"
#include "klang/pgm.h"
#include "klang/user_commands.h"
#include "klang/klang_registrations.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_KCLASS(KCOMMAND, KNODE, 1, "kcmd")
IMPLEMENT_KCLASS(KPARAM, KNODE, 1, "parm")

namespace
{
// Copies the text up to its terminating zero, so the result outlives the row; a null pointer gives
// an empty string.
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

// Stores the row pointer but does not set row->command, which the user command constructor below
// does for its own row.
KCOMMAND::KCOMMAND(COMMAND_TABLE_ENTRY* row) : KNODE(&kclass_KCOMMAND), row(row)
{
}

KCOMMAND::KCOMMAND(const QString& name, const QString& description, KOBJ* box)
    : KNODE(&kclass_KCOMMAND), user(std::make_unique<USER_COMMAND_RECORD>())
{
    user->name = name.toLower();
    COMMAND_TABLE_ENTRY& own = user->row;
    // Points into the buffer of user->name, so the lower-cased name has to be stored first and not
    // reassigned without renewing this pointer.
    own.name = reinterpret_cast<const char16_t*>(user->name.utf16());
    own.flags = uint16_t(PT_ANY);
    own.definition_scope = SCOPE_LOCAL;
    own.command = this;
    row = &own;
    // Needs the user record in place, since SetDescription does nothing without one.
    SetDescription(description);
    prompt_box = box;
}

KCOMMAND::~KCOMMAND()
{
    // The local commands of this command's program go with it; a recursive one holds
    // itself through its body until it is told to let go, and the program's own body
    // holds the local commands it calls, so the body goes first.
    if (PGM* program = command_pgm(this))
        program->ClearCompiled();
    // A row that still names this command would hand a dangling object to the next lookup.
    if (row && row->command == this)
        row->command = nullptr;
}

void KCOMMAND::SetDescription(const QString& description)
{
    if (!user)
        return;
    // The string is stored before its pointer is taken, because the assignment can replace the
    // buffer that the old help pointed into.
    user->description = description;
    user->row.help = description.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(user->description.utf16());
}

ACTION* KCOMMAND::GetAction() const
{
    return user ? make_command_action(this) : nullptr;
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

// Compares the exact class, so a child of a class derived from KPARAM would be passed over.
KPARAM* KCOMMAND::FirstParam() const
{
    for (KNODE* child = GetFirstChild(); child; child = child->GetNext())
        if (child->GetKClass() == &KPARAM::kclass_KPARAM)
            return static_cast<KPARAM*>(child);
    return nullptr;
}

// Matches the stored index, not the position among the children; if two share an index, the first
// wins. SetIndex keeps only a byte, so an index above 255 finds nothing.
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

// The index is kept inside value, so code that replaces the whole value has to set it again.
KPARAM::KPARAM(const PARAMETER_TABLE_ENTRY* row, int index) : KNODE(&kclass_KPARAM), row(row)
{
    SetIndex(index);
}

KPARAM::KPARAM(const QString& name, const QString& description)
    : KNODE(&kclass_KPARAM), user(std::make_unique<USER_PARAM_RECORD>())
{
    user->name = name;
    user->description = description;
    PARAMETER_TABLE_ENTRY& own = user->row;
    // Both text pointers refer to the record's copies, not to the arguments, which may be gone
    // after the call.
    own.name = reinterpret_cast<const char16_t*>(user->name.utf16());
    own.help = description.isEmpty() ? nullptr : reinterpret_cast<const char16_t*>(user->description.utf16());
    own.type_flags = PAR_KEEP | PT_ANY;
    row = &own;
}

KPARAM::~KPARAM() = default;

ACTION* KPARAM::GetAction() const
{
    return user ? make_parameter_action(this) : nullptr;
}

void KPARAM::Rescale(double factor)
{
    if (!row || !(row->type_flags & PAR_LINES))
        return;
    // Setting a new number may rewrite the flags, so the default mark is saved here and put back
    // at the end.
    const uint8_t kept = value.flags & 0x40;
    // Reals scale exactly as given; integers round to nearest with halves away from zero, so 5
    // times 0.5 gives 3. The clamp comes before the cast because converting an out-of-range double
    // to int32_t is undefined.
    if (value.type == KT::DOUBLE)
        k_set_real(value.payload.d * factor, value);
    else if (value.type == KT::INT)
        k_set_int(int32_t(std::clamp(std::round(double(value.payload.i) * factor), -2147483647.0, 2147483647.0)),
                  value);
    else
        return;
    value.flags |= kept;
}

PARAMETER_TABLE_ENTRY* KPARAM::UserRow() const
{
    // Gives write access to the row that the row member exposes only as const.
    return user ? &user->row : nullptr;
}

KENUM* KPARAM::UserChoices() const
{
    return user ? user->choices.get() : nullptr;
}

void KPARAM::SetUserChoices(KENUM* choices)
{
    if (user)
        user->choices = choices;
}

QString KPARAM::Description() const
{
    return row ? row_text(row->help) : QString();
}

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

// Null while the parameter is not attached, or when its parent is not exactly a KCOMMAND.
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

void register_kcommand_classes()
{
    register_class_KCOMMAND();
    register_class_KPARAM();
}
