/*
 * Turns values and object trees into command lines and hands them to the session's sink.
 * WriteValue prints plain values itself and passes objects to Express, which recurses: first the
 * objects a creating call names, then the call, then a node's children. The session keeps a
 * counted list of the objects it has met and flags them, so that one met again below the top level
 * is not written twice. Names of globals gather in m_declared while lines are written, so they are
 * complete after the last expressing call and gone once the session ends.
 */
#include "klang/learning.h"

#include "core/fstring.h"
#include "core/knode.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_text.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "klang/system_commands.h"

#include <QHash>
#include <algorithm>

namespace
{
// An object written during the current learn call.
constexpr uint32_t flag_learned = 0x04;
// Parameter rows whose objects are not expressed on their own lines.
constexpr uint32_t par_not_expressed = 0x10000000;
// More indent than this is written as one step.
constexpr int deepest_indent = 8;

// The next number of each class's learned variables, for the program's run.
QHash<QString, int>& variable_numbers()
{
    static QHash<QString, int> numbers;
    return numbers;
}

// Seven levels give seven markers, but a depth of 8 or more gives a single one.
QString indent(int depth)
{
    if (depth <= 0)
        return {};
    return depth >= deepest_indent ? QString(QChar(marker_tab)) : QString(depth, QChar(marker_tab));
}

// Pads on the right to eight characters, so "$a" is followed by six blanks before " = "; a longer
// name is not cut and pushes the equals sign along.
QString name_column(const QString& name)
{
    return QStringLiteral("%1 = ").arg(name, -8);
}

KCOMMAND* command_of(const ACTION* action)
{
    KOBJ* command = action ? action->command.get() : nullptr;
    return command && command->IsKindOf(SERIAL_CLASS_OF(KCOMMAND)) ? static_cast<KCOMMAND*>(command) : nullptr;
}

KPARAM* param_of(KCOMMAND* command, const KVAL& cell)
{
    for (KPARAM* param = command ? command->FirstParam() : nullptr; param; param = param->NextParam())
        if (param->Index() == cell.param)
            return param;
    return nullptr;
}

// The value is what the parameter's default gives, a constant system variable (@white,
// @identity): the line leaves it out, and the replayed line takes it from there in any
// run. A variable that changes (the current font or look) is expressed all the same.
bool is_constant_sysvar_default(KPARAM* param, const KVAL& value)
{
    const PARAMETER_TABLE_ENTRY* row = param ? param->row : nullptr;
    if (!row || !(row->type_flags & PAR_TEXT_DEFAULT) || !row->default_value.text)
        return false;
    QString name = QString::fromUtf16(row->default_value.text);
    if (name.startsWith(u'@'))
        name.remove(0, 1);
    if (name.isEmpty() || name.contains(u':') || name.contains(u'['))
        return false;
    const SYSVAR_ROW* variable = sysvar_lookup(name, 0);
    if (!variable || !(variable->flags & SV_CONST))
        return false;
    KVAL fallback;
    try {
        set_param_default(param, fallback);
    } catch (const std::exception&) {
        k_free(fallback);
        return false;
    }
    KVAL copy = value;
    const bool equal = fallback.type != KT::UNDEF && k_equal(fallback, copy) != 0;
    k_free(fallback);
    return equal;
}

KOBJ* object_in(const KVAL& cell)
{
    if (cell.type != KT::OBJ)
        return nullptr;
    KOBJ* object = cell.payload.obj;
    return object == KOBJ::no_object ? nullptr : object;
}
} // namespace

// Counting starts again at 1, but NamePart still steps over names that exist: with $FONT1 left
// among the globals, the next font gets $FONT2.
void reset_learn_numbering()
{
    variable_numbers().clear();
}

LEARN_SESSION::LEARN_SESSION(SINK sink) : m_sink(std::move(sink))
{
    Reset();
    KFRAME* frame = current_kframe();
    // The bit's earlier state is kept so that a session started while it was already set leaves it
    // set at the end.
    m_frame_flags = frame->flags & KF_LEARNING;
    frame->flags |= KF_LEARNING;
}

LEARN_SESSION::~LEARN_SESSION()
{
    if (KFRAME* frame = current_kframe())
        frame->flags = (frame->flags & ~KF_LEARNING) | m_frame_flags;
    Reset();
}

// The flag is cleared before the release, since dropping the last count may destroy the object. A
// flag left behind would make a later session skip the object as already written.
void LEARN_SESSION::Reset()
{
    m_declared.clear();
    for (KOBJ* object : m_learned) {
        object->ClearFlags(flag_learned);
        KOBJ::Release(object);
    }
    m_learned.clear();
}

void LEARN_SESSION::WriteLine(const QString& line)
{
    if (m_sink && !line.isEmpty())
        m_sink(line);
}

void LEARN_SESSION::WriteValue(const QString& name, const KVAL& value)
{
    QString text;
    switch (value.type) {
    case KT::UNDEF: text = QStringLiteral("@noval"); break;
    case KT::INT: text = QString::number(k_int(value)); break;
    case KT::DOUBLE: text = real_number_text(k_real(value)); break;
    case KT::STRING: text = FSTRING(k_text(value)).Quoted(); break;
    case KT::OBJ:
        if (KOBJ* object = object_in(value)) {
            Express(object, -1, name);
            return;
        }
        text = QStringLiteral("@null");
        break;
    default: text = QStringLiteral("???"); break;
    }
    WriteLine(name_column(name) + text);
}

void LEARN_SESSION::ExpressSysvar(const QString& name)
{
    QString bare = name.startsWith(u'@') ? name.mid(1) : name;
    SYSVAR_ROW* row = sysvar_lookup(bare, SV_ALL_ELEMENTS);
    if (!row)
        k_error("Undefined system variable %s", name);
    // The lookup leaves SV_ALL_ELEMENTS in current when no element was asked for. With a range of
    // 1 to 3 the loop then writes [1], [2] and [3]; otherwise first equals last and it runs once.
    const bool every = (row->flags & SV_INDEXED) && row->current == SV_ALL_ELEMENTS;
    const int first = every ? row->min : row->current;
    const int last = every ? row->max : row->current;
    for (int index = first; index <= last; ++index) {
        row->current = uint16_t(index);
        KVAL value;
        sysvar_get(row, value);
        row->current = uint16_t(index);
        const QString text = (row->flags & SV_INDEXED) ? QStringLiteral("@%1[%2]").arg(QString::fromUtf16(row->name))
                                                                  .arg(index)
                                                            : sysvar_text(row);
        WriteValue(text, value);
        k_free(value);
    }
}

void LEARN_SESSION::ExpressObject(const QString& name, KOBJ* object)
{
    if (object)
        Express(object, -1, name);
}

void LEARN_SESSION::Declare(const QString& name)
{
    if (find_symbol(name, KSCOPE_GLOBAL) && !m_declared.contains(name))
        m_declared << name;
}

// Recurses through the element nodes and lengthens the name at each level, so element 2 inside
// element 1 of $a is written as $a[1][2].
void LEARN_SESSION::ExpressVar(const QString& name, VAR* var)
{
    WriteValue(name, var->value);
    for (KNODE* child = var->GetFirstChild(); child; child = child->GetNext())
        if (auto* element = dynamic_cast<VAR*>(child))
            ExpressVar(QStringLiteral("%1[%2]").arg(name).arg(element->index), element);
}

void LEARN_SESSION::ExpressSymbol(const QString& name)
{
    auto* symbol = dynamic_cast<KSYM*>(find_variable(name));
    if (!symbol)
        k_error("Undefined symbol %s", name);
    if (symbol->scope == KSCOPE_GLOBAL)
        Declare(symbol->name);
    if (VAR* var = symbol_value(symbol))
        ExpressVar(symbol->name, var);
}

void LEARN_SESSION::ExpressGlobals()
{
    // Learning may add globals for shared objects; those are written where they are used.
    QStringList names;
    // The names are copied first because NamePart can insert global symbols while the second loop
    // expresses the values.
    for (KNODE* at = global_symbol_list() ? global_symbol_list()->GetFirstChild() : nullptr; at; at = at->GetNext())
        if (auto* symbol = dynamic_cast<KSYM*>(at))
            names << symbol->name;
    for (const QString& name : names)
        ExpressSymbol(name);
}

// Picks the front of an object's line: the variable it is bound to, else nothing for a node with a
// parent or an object without other holders, else a new global variable.
QString LEARN_SESSION::NamePart(KOBJ* object)
{
    if (KOBJ* var = object->GetVar()) {
        const QString name = variable_text(var);
        if (!name.isEmpty()) {
            Declare(name);
            return name_column(name);
        }
    }
    // A node in a tree is named by its place there: what else holds it (the text cursor,
    // the layout's notes of where rows begin) are no references that learned lines make.
    auto* node = dynamic_cast<KNODE*>(object);
    if (node && node->GetParent())
        return {};
    // Holders besides this session, the graphic's current and attach nodes.
    int32_t holders = object->RefCount() - 1;
    // One count was taken by Express. An object with a count of 3 that is the current node but not
    // the attach node comes to 3 - 1 - 1 = 1 and gets a variable; with a count of 2 it comes to 0
    // and gets none.
    if (knode_hooks().current_node && knode_hooks().current_node() == object)
        --holders;
    if (tree_command_hooks().attach_node && tree_command_hooks().attach_node() == object)
        --holders;
    if (holders < 1)
        return {};

    // A variable of its own, named after its class.
    const QString base = u'$' + object->GetClassName();
    int& number = variable_numbers()[base];
    QString name;
    do
        name = base + QString::number(++number);
    while (find_symbol(name, KSCOPE_GLOBAL));
    KSYM* symbol = insert_symbol(name, KSCOPE_GLOBAL);
    VAR* var = symbol ? symbol->Var() : nullptr;
    if (!var)
        return {};
    k_set_object(object, var->value);
    // The cast to KOBJ* comes before the conversion to a number, so that the stored address is
    // that of the KOBJ part.
    object->SetBinding(reinterpret_cast<uintptr_t>(static_cast<KOBJ*>(var)));
    Declare(name);
    return name_column(name);
}

// A depth of -1 marks the top level: the object is written under top_name even if it was learned
// before. It then enters m_learned again with another count, which Reset releases as well.
void LEARN_SESSION::Express(KOBJ* object, int depth, const QString& top_name)
{
    const bool top = depth < 0;
    const int d = top ? 0 : depth;
    if (!top && (object->Flags() & flag_learned))
        return;
    // Flag and count come before the recursion, so objects that refer to each other in a ring do
    // not recurse without end.
    object->SetFlags(flag_learned);
    object->IncrementCount();
    m_learned.insert(m_learned.begin(), object);

    KPTR<ACTION> made(action_of(object));
    if (!made)
        return;
    KPTR<ACTION> action(complete_action(0, made.get()));
    KCOMMAND* command = command_of(action.get());
    if (!command)
        return;

    // The objects the call names come first, each on its own line.
    for (int i = 0; i < action->count; ++i) {
        KVAL& cell = action->values[i];
        KOBJ* value = object_in(cell);
        if (!value)
            continue;
        KPARAM* param = param_of(command, cell);
        if (param && param->row && (param->row->type_flags & par_not_expressed))
            continue;
        if (is_constant_sysvar_default(param, cell))
            continue;
        // An equivalent object already learned takes the place of this one in the call, so that
        // one line serves both. It moves to the front of the list, where the next search begins.
        if (!(value->Flags() & flag_learned) && value->IsSharable(nullptr)) {
            const auto equal = std::find_if(m_learned.begin(), m_learned.end(), [value](KOBJ* learned) {
                return learned != value && learned->IsEquivalent(value);
            });
            if (equal != m_learned.end()) {
                KOBJ* found = *equal;
                m_learned.erase(equal);
                m_learned.insert(m_learned.begin(), found);
                k_set_object(found, cell);
                value = found;
            }
        }
        Express(value, d, {});
    }

    QString text;
    // Without text the object gets no line, and neither do its children. NamePart has not run yet,
    // so no variable is made for it.
    if (!action_to_text(EXEC_RAW_SEPARATORS, action.get(), text))
        return;
    WriteLine(indent(d) + (top ? name_column(top_name) : NamePart(object)) + text);

    auto* node = dynamic_cast<KNODE*>(object);
    if (!node || !node->GetFirstChild())
        return;
    WriteLine(indent(d) + u'{');
    for (KNODE* child = node->GetFirstChild(); child; child = child->GetNext()) {
        // A child that was written earlier, say because a call named it, is attached by its
        // reference instead of being built twice.
        if (child->Flags() & flag_learned)
            WriteLine(indent(d + 1) + QStringLiteral("attach ") + object_reference_text(child));
        else
            Express(child, d + 1, {});
    }
    WriteLine(indent(d) + u'}');
}
