// The command table of curve editing (table 2) as data, and its routines: the edits of
// the curve document's curve and `baseline`, which gives a curve to the current text
// field. Each is one undo step, titled "curve editing" (`baseline`: "baseline"), and does
// nothing while there is no curve document.
#include "motion/curve_commands.h"

#include "core/resource_strings.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "geometry/tform.h"
#include "motion/motion_registrations.h"
#include "platform/wait_cursor.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QCursor>
#include <iterator>

namespace
{
// PT_REAL under a plain name of one type, so that REAL_PARAM can OR it with a row's flags.
constexpr uint32_t REAL = PT_REAL;

// The rows are filled by position, so each nullptr holds the place of a field this kind does not
// use. A real's default goes in the sixth field, a choice's or object's in the seventh through
// PARAM_DEFAULT.
#define REAL_PARAM(NAME, HELP, FLAGS, DEFAULT) {NAME, HELP, REAL | (FLAGS), nullptr, nullptr, DEFAULT, {}, 0, nullptr, nullptr}
#define CHOICE_PARAM(NAME, HELP, FLAGS, CHOICES, DEFAULT) {NAME, HELP, PT_CHOICE | (FLAGS), nullptr, CHOICES, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// TAG is the four-letter class tag that kclass_code turns into the class the parameter takes,
// "curv" or "xfrm" here.
#define OBJECT_PARAM(NAME, HELP, FLAGS, DEFAULT, TAG) {NAME, HELP, PT_OBJECT | (FLAGS), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), kclass_code(TAG), nullptr, nullptr}

// clang-format off
const CHOICE_TABLE_ENTRY curve_function_choices[] = {
    {u"insert", curve_insert, u"Insert a point into curve", 0},
    {u"delete", curve_delete, u"Delete the selected point", 0},
    {u"move", curve_move, u"Move the selected point", 0},
    {u"nearest", curve_nearest, u"Select the nearest point", 0},
    {u"open", curve_open, u"Open this section of the CURVE", 0},
    {u"close", curve_close, u"Close this section of the CURVE", 0},
    {u"add", curve_add, u"Add a point at the end of the CURVE", 0},
    {u"translate", curve_translate, u"Translate entire CURVE", 0},
    {u"rotate", curve_rotate, u"Rotate entire CURVE", 0},
    {u"scale", curve_scale, u"Scale entire CURVE", 0},
    {u"reverse", curve_reverse, u"Reverse points in CURVE", CHOICE_LAST},
};

// The table is passed without a length, so its last row must carry CHOICE_LAST; a row added after
// it needs the flag moved. curve_control, which the document tests for, is not offered: control
// points cannot be asked for by type.
const CHOICE_TABLE_ENTRY point_type_choices[] = {
    {u"moveto", curve_moveto, nullptr, 0},
    {u"lineto", curve_lineto, nullptr, 0},
    {u"bezier", curve_bezier, nullptr, 0},
    {u"mspline", curve_mspline, nullptr, CHOICE_LAST},
};

// The word "none" stands for curve_corner, the same value the document answers when it has no
// curve.
const CHOICE_TABLE_ENTRY smoothness_choices[] = {
    {u"smooth", curve_smooth, nullptr, 0},
    {u"symmetric", curve_symmetric, nullptr, 0},
    {u"none", curve_corner, nullptr, CHOICE_LAST},
};

// The order of the rows is the order of the cells in glue_curve_util and of the arguments in
// call_curve_util, so all three must change together. PAR_LAST ends the list and belongs on the
// final row alone.
const PARAMETER_TABLE_ENTRY curve_util_params[] = {
    CHOICE_PARAM(u"command", u"Which curve function to perform", 0, curve_function_choices, 0),
    REAL_PARAM(u"x", u"For move, amount to move in X", 0, param_default_real_0),
    REAL_PARAM(u"y", u"For move, amount to move in Y", 0, param_default_real_0),
    REAL_PARAM(u"z", u"For move, amount to move in Z", 0, param_default_real_0),
    CHOICE_PARAM(u"point_type", u"Type of point to add", PAR_CONST_DEFAULT | PAR_LAST, point_type_choices, 1),
};

const PARAMETER_TABLE_ENTRY baseline_params[] = {
    OBJECT_PARAM(u"curve", u"Curve to use for baseline", PAR_LAST, nullptr, "curv"),
};

const PARAMETER_TABLE_ENTRY curve_append_params[] = {
    OBJECT_PARAM(u"curve", u"Curve to append", PAR_LAST, nullptr, "curv"),
};

const PARAMETER_TABLE_ENTRY curve_point_smoothness_params[] = {
    CHOICE_PARAM(u"smooth", u"Smoothness type", PAR_CONST_DEFAULT | PAR_LAST, smoothness_choices, 0),
};

const PARAMETER_TABLE_ENTRY curve_point_type_params[] = {
    CHOICE_PARAM(u"point_type", u"Point type", PAR_CONST_DEFAULT | PAR_LAST, point_type_choices, 1),
};

// The default is given as text, hence PAR_TEXT_DEFAULT. It agrees with what the routine does when
// no transform reaches it.
const PARAMETER_TABLE_ENTRY curve_transform_params[] = {
    OBJECT_PARAM(u"xform", u"Transform to apply", PAR_TEXT_DEFAULT | PAR_LAST, u"identity", "xfrm"),
};
#undef REAL_PARAM
#undef CHOICE_PARAM
#undef OBJECT_PARAM

// Shared by all the rows below, so a change here changes every command of the table. PT_INT and
// the flags are packed into one 16-bit value.
constexpr uint16_t UNDOABLE = uint16_t(PT_INT) | CMD_UNDOABLE | CMD_OWN_RESULT;

// A name here must be spelled as in curve_handlers, since a row finds its routine by name.
const COMMAND_DATA curve_commands[] = {
    {u"curve_util", u"Curve  functions", curve_util_params, UNDOABLE, nullptr},
    {u"baseline", u"Set the baseline of the current text field to be the specified CURVE", baseline_params, UNDOABLE, nullptr},
    {u"curve_append", u"Append a curve to the current baseline curve", curve_append_params, UNDOABLE, nullptr},
    {u"curve_point_smoothness", u"Change the smoothness of a bezier curve endpoint", curve_point_smoothness_params, UNDOABLE, nullptr},
    {u"curve_point_type", u"Change the type of the selected point", curve_point_type_params, UNDOABLE, nullptr},
    {u"curve_transform", u"Apply a transform to the current CURVE", curve_transform_params, UNDOABLE, nullptr},
};
// clang-format on

// Undo step titles: every row "curve editing", `baseline` its own.
enum : unsigned { title_baseline = 4478, title_curve_editing = 4479 };
// The ids travel in each row's display_name; the text is found through the registered strings.
const RESOURCE_STRING undo_titles[] = {{title_baseline, u"baseline"}, {title_curve_editing, u"curve editing"}};

COMMAND_TABLE_ENTRY* make_curve_rows()
{
    // The titles are registered along with the building of the rows that refer to them, so no row
    // is handed out with an unknown id.
    register_resource_strings(undo_titles, std::size(undo_titles));
    COMMAND_TABLE_ENTRY* rows = make_command_rows(curve_commands, std::size(curve_commands), 0);
    // The walk stops at a row without a name and so relies on make_command_rows ending the list
    // with one. QStringView compares the letters, not the pointers: "baseline" gets 4478,
    // "curve_append" gets 4479.
    for (COMMAND_TABLE_ENTRY* row = rows; row->name; ++row)
        row->display_name = QStringView(row->name) == u"baseline" ? title_baseline : title_curve_editing;
    return rows;
}

// The curve of an object cell, null for none; another object is refused as the binding
// would refuse it.
template <class ROUTINE>
CURVE* curve_cell(const KVAL& cell, ROUTINE routine)
{
    // A cell of another type counts as no curve and raises no error; only an object of the wrong
    // class does.
    KOBJ* object = cell.type == KT::OBJ ? k_object_or_null(cell) : nullptr;
    if (!object)
        return nullptr;
    if (auto* curve = dynamic_cast<CURVE*>(object))
        return curve;
    // This call must not return, as the function has no value to give after it.
    k_param_error(routine, 0, "CURVE required");
}

void glue_curve_util(KVAL* cells, int)
{
    // The second argument of each call is the fallback for its cell. The fallback 0 for the
    // function matches no case in cmd_curve_util, so a call without a function edits nothing.
    cmd_curve_util(glue::int_arg(cells[0], 0), glue::real_arg(cells[1], 0.0), glue::real_arg(cells[2], 0.0),
                   glue::real_arg(cells[3], 0.0), glue::int_arg(cells[4], curve_moveto));
}

void glue_baseline(KVAL* cells, int)
{
    // The hold keeps a reference to the curve while the command runs, even if the command makes
    // its other owners let go of it.
    KPTR<CURVE> hold(curve_cell(cells[0], cmd_baseline));
    cmd_baseline(hold.get());
}

void glue_curve_append(KVAL* cells, int)
{
    KPTR<CURVE> hold(curve_cell(cells[0], cmd_curve_append));
    cmd_curve_append(hold.get());
}

void glue_curve_point_smoothness(KVAL* cells, int)
{
    cmd_curve_point_smoothness(glue::int_arg(cells[0], curve_corner));
}

void glue_curve_point_type(KVAL* cells, int)
{
    cmd_curve_point_type(glue::int_arg(cells[0], curve_moveto));
}

void glue_curve_transform(KVAL* cells, int)
{
    // dynamic_cast of null is null, so a missing transform passes as null, while an object of
    // another class is told apart by object being set and xform not.
    KOBJ* object = cells[0].type == KT::OBJ ? k_object_or_null(cells[0]) : nullptr;
    auto* xform = dynamic_cast<TFORM*>(object);
    if (object && !xform)
        k_param_error(cmd_curve_transform, 0, "XFORM required");
    KPTR<TFORM> hold(xform);
    cmd_curve_transform(xform);
}

// clang-format off
const COMMAND_HANDLER curve_handlers[] = {
    COMMAND_HANDLER_ROW(u"curve_util", glue_curve_util, cmd_curve_util),
    COMMAND_HANDLER_ROW(u"baseline", glue_baseline, cmd_baseline),
    COMMAND_HANDLER_ROW(u"curve_append", glue_curve_append, cmd_curve_append),
    COMMAND_HANDLER_ROW(u"curve_point_smoothness", glue_curve_point_smoothness, cmd_curve_point_smoothness),
    COMMAND_HANDLER_ROW(u"curve_point_type", glue_curve_point_type, cmd_curve_point_type),
    COMMAND_HANDLER_ROW(u"curve_transform", glue_curve_transform, cmd_curve_transform),
    {},
};
// clang-format on

CURVE_DOC* document()
{
    // create_never keeps a command from opening a curve document just by asking for one. The test
    // of GetCurve matters too: most edits of CURVE_DOC use the curve without checking it, so
    // commands must reach them through here.
    CURVE_DOC* doc = get_curve_doc(create_never);
    return doc && doc->GetCurve() ? doc : nullptr;
}
} // namespace

COMMAND_TABLE_ENTRY* curve_command_rows()
{
    // Built on the first call and kept for the life of the program; later calls get the same rows,
    // and the titles are registered once.
    static COMMAND_TABLE_ENTRY* const rows = make_curve_rows();
    return rows;
}

void cmd_curve_util(int32_t function, double x, double y, double z, int32_t point_type)
{
    CURVE_DOC* doc = document();
    if (!doc)
        return;
    // Only add uses point_type, and nearest ignores z. Nearest changes the selection and not the
    // curve, so it records a lighter checkpoint than the edits.
    switch (function) {
    case curve_insert: doc->InsertPointNear(x, y, z); break;
    case curve_delete: doc->DeleteSelected(); break;
    case curve_move: doc->MoveSelected(x, y, z); break;
    case curve_nearest: doc->SelectNearest(x, y, 0.0); break;
    case curve_open: doc->OpenSelectedSection(); break;
    case curve_close: doc->CloseSelectedSection(); break;
    // The type is cut to its low byte, so 257 would arrive as 1.
    case curve_add: doc->AddPoint(DPOINT3(x, y, z), uint8_t(point_type)); break;
    case curve_translate: doc->Translate(x, y, z); break;
    case curve_rotate: doc->Rotate(x, y, z); break;
    case curve_scale: doc->Scale(x, y, z); break;
    case curve_reverse: doc->Reverse(); break;
    default: break;   // 3, 4 and 6 do nothing
    }
}

// Works on the current field through the field link and not on the curve document, so it does not
// call document().
void cmd_baseline(CURVE* curve)
{
    // Shows the wait cursor until the function returns, by whichever path.
    WAIT_CURSOR wait;
    // A curve without points is a straight baseline.
    if (curve && curve->Count() == 0)
        curve = nullptr;
    // Only a negative answer is a refusal. 0, no title document, and 1, baseline set, both pass
    // without a message.
    if (curve_field_link().SetBaseline(curve) < 0) {
        status_message_text(QStringLiteral("Can't alter baseline of vertical field"));
        log_status_message();
    }
}

void cmd_curve_append(CURVE* curve)
{
    CURVE_DOC* doc = document();
    // Null is nothing to append, so no checkpoint is recorded for it.
    if (doc && curve)
        doc->Append(*curve);
}

void cmd_curve_point_smoothness(int32_t smoothness)
{
    // Whether the point can take the smoothness, or has it already, is decided in
    // SetSelectedSmoothness before anything is recorded.
    if (CURVE_DOC* doc = document())
        doc->SetSelectedSmoothness(uint8_t(smoothness));
}

void cmd_curve_point_type(int32_t type)
{
    if (CURVE_DOC* doc = document())
        doc->SetSelectedType(uint8_t(type));
}

void cmd_curve_transform(TFORM* xform)
{
    CURVE_DOC* doc = document();
    // Null is still an edit here, unlike in cmd_curve_append: the identity leaves the points in
    // place, but a checkpoint is recorded and the document marked modified.
    if (doc)
        doc->Transform(xform ? xform->Matrix() : DMATRIX());
}

// ---- the record stubs ----

int32_t call_curve_util(uint32_t flags, int32_t function, double x, double y, double z, int32_t point_type)
{
    // The values must stand in the order of curve_util_params. The command is picked by the
    // routine's address, so the routine needs its row in curve_handlers.
    return call_routine_as_command(flags, cmd_curve_util, {function, x, y, z, point_type});
}

int32_t call_curve_append(uint32_t flags, CURVE* curve)
{
    // The cast makes the argument a plain object pointer, the form in which curve_cell gets it
    // back; null stays null.
    return call_routine_as_command(flags, cmd_curve_append, {static_cast<KOBJ*>(curve)});
}

int32_t call_curve_point_type(uint32_t flags, int32_t type)
{
    return call_routine_as_command(flags, cmd_curve_point_type, {type});
}

int32_t call_curve_point_smoothness(uint32_t flags, int32_t smoothness)
{
    return call_routine_as_command(flags, cmd_curve_point_smoothness, {smoothness});
}

int32_t call_baseline(uint32_t flags, CURVE* curve)
{
    return call_routine_as_command(flags, cmd_baseline, {static_cast<KOBJ*>(curve)});
}

void register_curve_commands()
{
    // The table describes the commands and the handlers carry them out; both are needed for a
    // command to run.
    register_command_table(CT_BASELINE_CURVES, curve_command_rows());
    register_command_handlers(curve_handlers);
}
