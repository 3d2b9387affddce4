// The commands of the motion document in the effects table: motion_list, motion_cursor,
// motion_obj_edit and replace_motion_obj. Each works on the open motion document and never
// makes one.

#include "motion/motion_doc_commands.h"

#include "core/choice.h"
#include "core/int_string.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_registrations.h"
#include "motion/spline_motion_desc.h"
#include "shell/checkpoint_items.h"
#include "shell/status_line.h"

#include <iterator>
#include <vector>

namespace
{
// The three type words join a value type to PAR_CONST_DEFAULT, so a table row using one of them
// keeps its default in its PARAM_DEFAULT cell instead of a default function.
constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
// The undo titles of the rows take string ids from here on.
constexpr unsigned motion_first_title_id = 7220;

// clang-format off
const CHOICE_TABLE_ENTRY motion_list_choices[] = {
    {u"delete", motion_list_delete, u"Delete marked sprites or sprite at cursor", 0},
    {u"insert", motion_list_insert, u"Insert a new sprite at cursor", CHOICE_TABLE_ENTRY::end_flag},
};
// The last row carries end_flag, which is how the table ends without a count. A row added after it
// would not be seen, so a new direction goes above it.
const CHOICE_TABLE_ENTRY motion_cursor_choices[] = {
    {u"home", motion_cursor_home, nullptr, 0}, {u"end", motion_cursor_end, nullptr, 0},
    {u"up", motion_cursor_up, nullptr, 0}, {u"down", motion_cursor_down, nullptr, 0},
    {u"goto_event", motion_cursor_goto_event, nullptr, 0}, {u"top", motion_cursor_top, nullptr, 0},
    {u"bottom", motion_cursor_bottom, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// The order of the rows is the order of the cells the glue function reads: c[0] is function, c[1]
// time, c[2] smooth. Moving a row here means renumbering the cells in glue_motion_list, and the
// same holds for the cursor table.
const PARAMETER_TABLE_ENTRY motion_list_params[] = {
    {u"function", u"Function", PT_CHOICE, nullptr, motion_list_choices, nullptr, {}, 0, nullptr, nullptr},
    {u"time", u"Time", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"smooth", u"Smooth motion", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY motion_cursor_params[] = {
    {u"direction", u"Direction to move", CHOICE, nullptr, motion_cursor_choices, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"index", u"Event number to go to", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"select", u"Select motion event that the cursor moves across", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// One row takes the whole argument list. PAR_AS_GIVEN hands the cells over as they were written,
// so names keep their keyword marks and cmd_motion_obj_edit has to evaluate the values itself.
const PARAMETER_TABLE_ENTRY motion_obj_edit_params[] = {
    {u"params", u"New parameter value", PT_ANY | PAR_LIST | PAR_AS_GIVEN | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY replace_motion_obj_params[] = {
    {u"motion_obj", u"New MOTION_OBJ", PT_OBJECT | PAR_LAST, nullptr, nullptr, nullptr, {}, kclass_code("mo  "), nullptr, nullptr},
};

// Each name must match a row of motion_handlers. The undo titles take their string ids from
// motion_first_title_id onwards, so inserting or reordering rows can shift which string a title
// gets.
const COMMAND_DATA motion_commands[] = {
    {u"motion_list", u"Motion list controller", motion_list_params, 0x420, u"motion editing"},
    {u"motion_cursor", u"Move the motion cursor", motion_cursor_params, 0x620, nullptr},
    {u"motion_obj_edit", u"Edit the current MOTION_OBJ", motion_obj_edit_params, 0x1620, u"sprite change"},
    {u"replace_motion_obj", u"Replace current MOTION_OBJ with new one", replace_motion_obj_params, 0x2620, u"sprite replace"},
};
// clang-format on

using glue::int_arg;

void glue_motion_list(KVAL* c, int)
{
    cmd_motion_list(int_arg(c[0], -1), glue::real_arg(c[1], 0.0), glue::switch_arg(c[2]));
}

void glue_motion_cursor(KVAL* c, int)
{
    cmd_motion_cursor(int_arg(c[0], motion_cursor_home), int_arg(c[1], 0), glue::switch_arg(c[2]));
}

// The count is in cells and not in pairs: start=0.2 end=0.8 arrives as four cells.
void glue_motion_obj_edit(KVAL* c, int list_count)
{
    cmd_motion_obj_edit(c, list_count);
}

void glue_replace_motion_obj(KVAL* c, int)
{
    cmd_replace_motion_obj(k_object_or_null(c[0]));
}

// The handler rows tie a command name to its glue, which unpacks the cells, and to the function
// that does the work. The empty row ends the table and must stay last.
const COMMAND_HANDLER motion_handlers[] = {
    COMMAND_HANDLER_ROW(u"motion_list", glue_motion_list, cmd_motion_list),
    COMMAND_HANDLER_ROW(u"motion_cursor", glue_motion_cursor, cmd_motion_cursor),
    COMMAND_HANDLER_ROW(u"motion_obj_edit", glue_motion_obj_edit, cmd_motion_obj_edit),
    COMMAND_HANDLER_ROW(u"replace_motion_obj", glue_replace_motion_obj, cmd_replace_motion_obj),
    {},
};

// A list cell of motion_obj_edit as written: a keyword name may come wrapped in a one-cell
// expression.
const KVAL& unwrapped(const KVAL& cell)
{
    // The answer is a reference either to the cell itself or to the value inside its expression,
    // so it is good only while the argument list lives. An expression that holds more than one
    // value, or one without the keyword mark, comes back unopened and is then refused as a name.
    if (cell.type != KT::OBJ)
        return cell;
    auto* action = static_cast<ACTION*>(k_object_of_class(cell, SERIAL_CLASS_OF(ACTION)));
    if (action && action->Kind() == ACTION::EXPRESSION && action->count == 1 && action->values &&
        (action->values[0].marks & KM_KEYWORD))
        return action->values[0];
    return cell;
}

// A layer selector from a value: a number, or a name.
LAYER_DESC layer_selector(const KVAL& value)
{
    // Values that are neither numbers nor text have been turned away by check_edit before this
    // runs, so everything that is not a string can be read as a number.
    if (value.type == KT::STRING)
        return LAYER_DESC(k_text(value));
    return LAYER_DESC(k_int(value));
}

// One name=value pair of motion_obj_edit, checked before any is applied.
struct OBJ_EDIT {
    QString name;
    KVAL value;
    int index;   // the pair's place in the list, counted from 1 (errors name it)
};

bool is_number(const KVAL& value)
{
    return value.type == KT::INT || value.type == KT::DOUBLE;
}

// A fraction of the effect (start, end, overlap): a finite number from 0 to 1.
double fraction_of(const OBJ_EDIT& edit)
{
    if (!is_number(edit.value))
        k_param_error(&cmd_motion_obj_edit, 0, "Number required at value %d", edit.index);
    const double v = k_real(edit.value);
    // The range test is written as a negation so that NaN is refused too: both comparisons are
    // false for it, and a plain v < 0 || v > 1 would let it through.
    if (!(v >= 0.0 && v <= 1.0))
        k_param_error(&cmd_motion_obj_edit, 0, "%s must be from 0 to 1 at value %d", edit.name, edit.index);
    return v;
}

// Refuses a pair the object cannot take, changing nothing; start and end are those the
// object will have once every pair is applied.
void check_edit(const MOTION_OBJ& object, const OBJ_EDIT& edit, double& start, double& end)
{
    // The names here and in apply_edit must stay in step. A name known only to this function would
    // be accepted and then do nothing, and one known only to apply_edit would be refused as
    // unknown.
    const QString& name = edit.name;
    const KVAL& value = edit.value;
    const SPLINE_MOTION_DESC* motion = object.GetMotion();
    if (name == QLatin1String("outgoing") || name == QLatin1String("linked")) {
        if (!is_number(value))
            k_param_error(&cmd_motion_obj_edit, 0, "Number required at value %d", edit.index);
    } else if (name == QLatin1String("first_layer") || name == QLatin1String("last_layer")) {
        if (!is_number(value) && value.type != KT::STRING)
            k_param_error(&cmd_motion_obj_edit, 0, "Layer number or name required at value %d", edit.index);
    } else if (name == QLatin1String("detail_range")) {
        if (value.type != KT::STRING)
            k_param_error(&cmd_motion_obj_edit, 0, "Text required at value %d", edit.index);
    } else if (name == QLatin1String("motion_kind")) {
        // A value that is not a number becomes -1, so the one range test below refuses both wrong
        // types and kinds outside 0..kind_count-1.
        const int32_t kind = is_number(value) ? k_int(value) : -1;
        if (kind < 0 || kind >= int32_t(SPLINE_MOTION_DESC::kind_count))
            k_param_error(&cmd_motion_obj_edit, 0, "Motion kind out of range at value %d", edit.index);
    } else if (name == QLatin1String("start")) {
        start = fraction_of(edit);
    } else if (name == QLatin1String("end")) {
        end = fraction_of(edit);
    } else if (name == QLatin1String("overlap")) {
        // Only the refusal matters here. The overlap plays no part in the comparison of start and
        // end, so the fraction is not kept.
        fraction_of(edit);
    } else if (name == QLatin1String("hold")) {
        // Unlike the other numeric parameters, hold takes no real number. A negative one has to
        // stop here because apply_edit casts it to unsigned, where -1 would become 4294967295.
        if (value.type != KT::INT || k_int(value) < 0)
            k_param_error(&cmd_motion_obj_edit, 0, "hold must be 0 or more at value %d", edit.index);
    } else if (name == QLatin1String("active") || name == QLatin1String("ignored")) {
        // For these two names the value is the channel and the name is the state: active=3 turns
        // channel 3 on and ignored=3 turns it off. A value that is not a number is looked up as
        // channel 0, while the document's channels run from 1 to 13.
        const int32_t channel = is_number(value) ? k_int(value) : 0;
        if (!motion || !motion->Channel(channel))
            k_param_error(&cmd_motion_obj_edit, 0, "No channel %d", channel);
    } else {
        k_param_error_s(&cmd_motion_obj_edit, 0, QStringLiteral("Unknown parameter '%s'"), name);
    }
}

// One checked pair applied to the current object.
void apply_edit(MOTION_DOC& document, MOTION_OBJ& object, const OBJ_EDIT& edit)
{
    const QString& name = edit.name;
    const KVAL& value = edit.value;
    if (name == QLatin1String("outgoing")) {
        // Both sides are brought to 0 or 1 before they are compared, so outgoing=5 on an object
        // that is already outgoing makes no call and sends the views nothing.
        const int32_t flag = k_int(value) != 0 ? 1 : 0;
        if (flag != (object.outgoing != 0 ? 1 : 0))
            document.SetOutgoing(flag, nullptr);
    } else if (name == QLatin1String("first_layer")) {
        // The layers and the detail range are written straight into the object, with no document
        // operation in between. For them the EndObjectEdit at the end of the command is the only
        // call that tells the document of the change.
        object.first_layer = layer_selector(value);
    } else if (name == QLatin1String("last_layer")) {
        object.last_layer = layer_selector(value);
    } else if (name == QLatin1String("detail_range")) {
        object.detail_range = k_text(value);
    } else if (name == QLatin1String("motion_kind")) {
        document.SetMotionKind(uint32_t(k_int(value)), nullptr);
    } else if (name == QLatin1String("start")) {
        document.SetStart(k_real(value), nullptr);
    } else if (name == QLatin1String("end")) {
        document.SetEnd(k_real(value), nullptr);
    } else if (name == QLatin1String("overlap")) {
        document.SetOverlap(k_real(value), nullptr);
    } else if (name == QLatin1String("hold")) {
        document.SetHoldBeforeMoving(uint32_t(k_int(value)), nullptr);
    } else if (name == QLatin1String("linked")) {
        document.SetLinked(k_int(value) != 0 ? 1 : 0, nullptr);
    } else if (name == QLatin1String("active") || name == QLatin1String("ignored")) {
        document.SetChannelActive(k_int(value), name == QLatin1String("active"), nullptr);
    }
}
} // namespace

void cmd_motion_list(int32_t function, double, int32_t)
{
    MOTION_DOC* document = get_motion_doc(0);
    if (!document) {
        status_message_text(QStringLiteral("No Motion!"));
        return;
    }
    if (function == motion_list_insert) {
        // The undo item is taken before the list is touched. It has to hold the saved document,
        // since an insert may remove marked objects as well as append one, and a delete may clear
        // the whole motion.
        document->RecordSavedCheckpoint();
        document->InsertAction();
        document->EndObjectEdit();
    } else if (function == motion_list_delete) {
        document->RecordSavedCheckpoint();
        document->DeleteCurrentObject();
        document->EndObjectEdit();
    }
}

void cmd_motion_cursor(int32_t direction, int32_t index, int32_t)
{
    MOTION_DOC* document = get_motion_doc(0);
    // The end direction leaves here, before the undo item is recorded, so it adds nothing to undo.
    if (!document || direction == motion_cursor_end)
        return;
    // The target is worked out in 64 bits so that stepping from either limit of int32_t cannot
    // overflow.
    int64_t to = document->GetCurrentObjectIndex();
    switch (direction) {
    case motion_cursor_up: --to; break;
    case motion_cursor_down: ++to; break;
    // Events are counted from 1 for the user and from 0 in the list: index 3 selects object 2.
    // Index 0, the default, gives -1, which the range test below drops.
    case motion_cursor_goto_event: to = int64_t(index) - 1; break;
    case motion_cursor_top: to = 0; break;
    // On an empty list this gives -1, and the selection stays as it is.
    case motion_cursor_bottom: to = int64_t(document->GetObjectCount()) - 1; break;
    default: break;
    }
    document->RecordIndexCheckpoint();
    // The upper bound only protects the narrowing to int32_t; the object count is not tested here.
    // With three objects, down from index 2 passes 3 on, and SetCurrentObject then leaves no
    // object current.
    if (to >= 0 && to <= INT32_MAX)
        document->SetCurrentObject(int32_t(to), true);
}

void cmd_motion_obj_edit(const KVAL* values, int count)
{
    MOTION_DOC* document = get_motion_doc(0);
    MOTION_OBJ* object = document ? document->GetCurrentObject() : nullptr;
    if (!object)
        return;
    // Holds a reference for the whole command. Evaluating a value can run other code, and if that
    // took the object out of the list, the pointer used below would otherwise dangle.
    KPTR<MOTION_OBJ> hold(object);
    // Values come in name=value pairs: the name cell carries the keyword mark. Every pair
    // is checked before any is applied, so that a refused one leaves the object as it was.
    std::vector<OBJ_EDIT> edits;
    // Steps over a name and its value together. With an odd count the last name has no value, and
    // the test of i + 1 refuses it before values[i + 1] is read.
    for (int i = 0; i < count; i += 2) {
        const KVAL& cell = unwrapped(values[i]);
        if (!(cell.marks & KM_KEYWORD) || i + 1 >= count)
            k_param_error(&cmd_motion_obj_edit, 0, "name=value required at value %d", i + 1);
        OBJ_EDIT edit{k_text(cell), KVAL(values[i + 1]), i + 1};
        // Evaluates the pair's own copy, leaving the caller's list as it was written.
        eval_value(edit.value);
        edits.push_back(std::move(edit));
    }
    const MOTION_TIMING* timing = object->GetMotion() ? &object->GetMotion()->timing : nullptr;
    // Starts from the object's present times so that a pair naming only one end is judged against
    // the other. For an object running 0 to 0.3, start=0.5 alone is refused, but start=0.5 end=0.8
    // passes, in whichever order the two are written. Without a description both later tests are
    // skipped.
    double start = timing ? timing->start : 0.0;
    double end = timing ? timing->end : 1.0;
    for (const OBJ_EDIT& edit : edits)
        check_edit(*object, edit, start, end);
    // An object runs for a while: a motion file holding one that does not is refused.
    if (timing && end < start)
        k_param_error(&cmd_motion_obj_edit, 0, "end %s is before start %s", QString::number(end),
                      QString::number(start));
    if (timing && end == start)
        k_param_error(&cmd_motion_obj_edit, 0, "end %s is at start %s", QString::number(end), QString::number(start));
    // Recorded only once every pair has passed, so a refused command leaves no undo item behind.
    document->RecordEditCheckpoint();
    for (const OBJ_EDIT& edit : edits)
        apply_edit(*document, *object, edit);
    document->EndObjectEdit();
}

void cmd_replace_motion_obj(KOBJ* replacement)
{
    MOTION_DOC* document = get_motion_doc(0);
    // The cast gives null both for a missing object and for one of another class, so callers that
    // bypass the parameter table's class check are covered as well.
    auto* object = dynamic_cast<MOTION_OBJ*>(replacement);
    if (!document || !object)
        return;
    document->RecordSavedCheckpoint();
    document->ReplaceCurrentObject(object);
    document->EndObjectEdit();
}

int32_t call_motion_list(uint32_t flags, int32_t function)
{
    // Runs the function as a command and not as a plain call, giving only the first argument; time
    // and smooth are left to their defaults.
    return call_routine_as_command(flags, cmd_motion_list, {K_ARG(function)});
}

void register_motion_doc_commands()
{
    register_command_table(CT_EFFECTS, motion_commands, motion_first_title_id, motion_handlers);
}
