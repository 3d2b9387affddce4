/*
 * Ties the geometry and world-coordinate commands of the language to the C++ routines behind them.
 * In one direction a call arrives as an array of cells: a glue function reads the arguments out,
 * calls the matching cmd_ routine and writes the result over cell 0. In the other direction,
 * builders and hooks turn plain C++ values into command calls that are built but not run.
 * Arguments are matched by position, so the parameter tables, the glue and the builders must keep
 * the same order. At start-up one function installs the hooks and system variables, and another
 * registers the command rows and handlers.
 */
#include "klang/geometry_commands.h"

#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "geometry/curve.h"
#include "geometry/tform.h"

#include <QString>
#include <algorithm>
#include <optional>

namespace
{
constexpr uint32_t REAL = PT_REAL;
// PAR_LINES goes on positions and lengths, such as origins, translations and point coordinates.
// Scales, angles and skews use plain REAL.
constexpr uint32_t LINES_REAL = PT_REAL | PAR_LINES;
// PAR_CONST_DEFAULT pairs with a default stored in the row itself through PARAM_DEFAULT, where
// real parameters name a routine that fills the default in.
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;

// DEFAULT is a routine or nullptr. A nullptr here leaves the row with no default at all, as for x
// and y of point.
#define REAL_PARAM(NAME, HELP, FLAGS, DEFAULT) {NAME, HELP, FLAGS, nullptr, nullptr, DEFAULT, {}, 0, nullptr, nullptr}
#define SWITCH_PARAM(NAME, HELP, FLAGS, DEFAULT) {NAME, HELP, SWITCH | (FLAGS), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), 0, nullptr, nullptr}
// TAG is a four-character class tag that kclass_code turns into a code, so a shorter name is
// padded, as in "box ". DEFAULT is a text when PAR_TEXT_DEFAULT is among the flags, and nullptr
// when the parameter has no default.
#define OBJECT_PARAM(NAME, HELP, FLAGS, DEFAULT, TAG) {NAME, HELP, PT_OBJECT | (FLAGS), nullptr, nullptr, nullptr, PARAM_DEFAULT(DEFAULT), kclass_code(TAG), nullptr, nullptr}

// clang-format off
const PARAMETER_TABLE_ENTRY xform_params[] = {
    REAL_PARAM(u"ox", u"X origin", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"oy", u"Y origin", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"oz", u"Z origin", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"s", u"XYZ scale", REAL, param_default_real_1),
    REAL_PARAM(u"sx", u"X scale", REAL, param_default_real_1),
    REAL_PARAM(u"sy", u"Y scale", REAL, param_default_real_1),
    REAL_PARAM(u"sz", u"Z scale", REAL, param_default_real_1),
    REAL_PARAM(u"rx", u"X rotate (pitch)", REAL, param_default_real_0),
    REAL_PARAM(u"ry", u"Y rotate (yaw)", REAL, param_default_real_0),
    REAL_PARAM(u"rz", u"Z rotate (roll)", REAL, param_default_real_0),
    REAL_PARAM(u"tx", u"X translate", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"ty", u"Y translate", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"tz", u"Z translate", LINES_REAL, param_default_real_0),
    REAL_PARAM(u"kxy", u"Skew X with respect to Y (in degrees)", REAL, param_default_real_0),
    REAL_PARAM(u"kxz", u"Skew X with respect to Z (in degrees)", REAL, param_default_real_0),
    REAL_PARAM(u"kyx", u"Skew Y with respect to X (in degrees)", REAL, param_default_real_0),
    REAL_PARAM(u"kyz", u"Skew Y with respect to Z (in degrees)", REAL, param_default_real_0),
    REAL_PARAM(u"kzx", u"Skew Z with respect to X (in degrees)", REAL, param_default_real_0),
    REAL_PARAM(u"kzy", u"Skew Z with respect to Y (in degrees)", REAL, param_default_real_0),
    SWITCH_PARAM(u"local", u"Origin rel to stills center (transform only)", PAR_SECRET | PAR_LAST, 0),
};

const PARAMETER_TABLE_ENTRY box2fbox_params[] = {
    OBJECT_PARAM(u"box", u"The BOX to convert to an FBOX", PAR_TEXT_DEFAULT | PAR_LAST, u"screenbox", "box "),
};

const PARAMETER_TABLE_ENTRY fbox2box_params[] = {
    OBJECT_PARAM(u"fbox", u"The FBOX to convert", PAR_TEXT_DEFAULT | PAR_LAST, u"screenfbox", "fbox"),
};

// The defaults are world units already: binding does not scale them again.
constexpr uint32_t FBOX_SIDE = PT_REAL | PAR_LINES | PAR_ALWAYS_WRITTEN;
// glue_fbox and make_fbox_action rely on this order of sides. hook_world_parameter_error also
// walks these rows to find a parameter's index and stops at PAR_LAST, so that flag must stay on
// the final row.
const PARAMETER_TABLE_ENTRY fbox_params[] = {
    REAL_PARAM(u"top", u"Top", FBOX_SIDE, param_default_fbox_top),
    REAL_PARAM(u"bottom", u"Bottom", FBOX_SIDE, param_default_fbox_bottom),
    REAL_PARAM(u"left", u"Left", FBOX_SIDE, param_default_fbox_left),
    REAL_PARAM(u"right", u"Right", FBOX_SIDE | PAR_LAST, param_default_fbox_right),
};

// The one parameter takes the whole list, with PT_ANY letting each element through. The elements
// are sorted into points, texts and others later, by curve_list_value.
const PARAMETER_TABLE_ENTRY curve_params[] = {
    {u"list", u"List of codes and point coordinates", PT_ANY | PAR_LIST | PAR_LAST, nullptr, nullptr, nullptr, {}, 0,
     nullptr, nullptr},
};

// The validator in the fourth field limits the value to the world's vertical range. There is no
// default, so neither default field is filled.
const PARAMETER_TABLE_ENTRY world2line_params[] = {
    {u"worldline", u"Value of vertical coordinate in world space", PT_REAL | PAR_LAST, world_line_valid, nullptr,
     nullptr, {}, 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY world2dot_params[] = {
    {u"worlddot", u"Value of horizontal coordinate in world space", PT_REAL | PAR_LAST, world_dot_valid, nullptr,
     nullptr, {}, 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY line2world_params[] = {
    {u"line", u"Scan line number (1 to @lines)", PT_INT | PAR_LAST, scan_line_valid, nullptr, nullptr, {}, 0, nullptr,
     nullptr},
};

const PARAMETER_TABLE_ENTRY dot2world_params[] = {
    {u"dot", u"Dot number (1 to @dots)", PT_INT | PAR_LAST, dot_number_valid, nullptr, nullptr, {}, 0, nullptr,
     nullptr},
};

const PARAMETER_TABLE_ENTRY node_params[] = {
    OBJECT_PARAM(u"xform", u"Transform", PAR_TEXT_DEFAULT, u"identity", "xfrm"),
    SWITCH_PARAM(u"insert", u"Insert the node, instead of adding as a child", 0, 0),
    SWITCH_PARAM(u"attach", u"Attach?", PAR_LAST, 1),
};

// Named parameters follow the list here, unlike in curve, and the command's row adds
// CMD_LIST_POSITIONAL.
const PARAMETER_TABLE_ENTRY spline_params[] = {
    {u"list", u"A list of spline codes and values", PT_ANY | PAR_LIST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    REAL_PARAM(u"time", u"Time of next knot", REAL, param_default_real_0),
    REAL_PARAM(u"increment", u"Knot spacing", REAL, param_default_real_1),
    REAL_PARAM(u"tension", u"Tension at next TCB knot", REAL, param_default_real_0),
    REAL_PARAM(u"continuity", u"Continuity at next TCB knot", REAL, param_default_real_0),
    REAL_PARAM(u"bias", u"Bias at next TCB knot", REAL, param_default_real_0),
    SWITCH_PARAM(u"dynamic", u"Initialize spline at every evaluation", 0, 1),
    {u"value", u"Value at current time (read only)", PT_ANY | PAR_CONST_DEFAULT | PAR_SECRET | PAR_LAST, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY splineval_params[] = {
    OBJECT_PARAM(u"spline", u"Spline object to evaluate", 0, nullptr, "spln"),
    REAL_PARAM(u"time", u"When to evaluate spline", REAL, nullptr),
    SWITCH_PARAM(u"normalize", u"Scale knot times to range from 0 to 1", 0, 1),
    SWITCH_PARAM(u"attach", u"Attach result of splineval", 0, 1),
    SWITCH_PARAM(u"geometric", u"Use geometric times", PAR_LAST, 0),
};

// The numbers are the values that stand for the keywords, and CHOICE_LAST ends the table. The
// default of 1 in path_params therefore means discontinuous.
const CHOICE_TABLE_ENTRY corner_choices[] = {
    {u"discontinuous", 1, nullptr, 0},
    {u"averaged", 2, nullptr, 0},
    {u"rounded", 3, nullptr, CHOICE_LAST},
};

const PARAMETER_TABLE_ENTRY path_params[] = {
    OBJECT_PARAM(u"path", u"Path to use", 0, nullptr, "curv"),
    OBJECT_PARAM(u"path2", u"Second path for scale and twist", PAR_TEXT_DEFAULT | PAR_SECRET, u"null", "curv"),
    {u"corners", u"How should corners within the path be treated?", PT_CHOICE | PAR_CONST_DEFAULT, nullptr,
     corner_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    SWITCH_PARAM(u"real_beztang", u"Set if using real tangents at inner Bezier ctrl pts", PAR_SECRET, 1),
    SWITCH_PARAM(u"scale_bez", u"Set to scale at inner Bezier ctrl pts", PAR_SECRET, 0),
    REAL_PARAM(u"flatness", u"Flatness limit for curve subdivision (0 = none)", REAL | PAR_SECRET | PAR_LAST,
               param_default_real_0_01),
};

// A point needs x and y, while z may be left out and becomes 0.
const PARAMETER_TABLE_ENTRY point_params[] = {
    REAL_PARAM(u"x", u"X coordinate", LINES_REAL, nullptr),
    REAL_PARAM(u"y", u"Y coordinate", LINES_REAL, nullptr),
    REAL_PARAM(u"z", u"Z coordinate", LINES_REAL | PAR_LAST, param_default_real_0),
};
#undef REAL_PARAM
#undef SWITCH_PARAM
#undef OBJECT_PARAM

constexpr uint16_t VALUE = CMD_VALUE;
constexpr uint16_t SECRET_VALUE = CMD_SECRET | CMD_VALUE;
// The result type shares one flags field with the CMD_ bits in each command row, so the PT_
// constants are narrowed to 16 bits before they are combined. A type bit above the low 16 would be
// lost in the cast.
constexpr uint16_t OBJ_RESULT = uint16_t(PT_OBJECT);
constexpr uint16_t INT_RESULT = uint16_t(PT_INT);
constexpr uint16_t REAL_RESULT = uint16_t(PT_REAL);
constexpr uint16_t ANY_RESULT = uint16_t(PT_ANY);

// The table of geometry objects as data; each row binds to its routines by name. The
// display node's `node` is the title model's; the handlers of `spline`, `splineval` and
// `path` are spline_commands.cpp's and path_commands.cpp's.
const COMMAND_DATA geometry_commands[] = {
    {u"xform", u"Create an XFORM object", xform_params, VALUE | OBJ_RESULT, nullptr},
    {u"box2fbox", u"Given a BOX, create and return the equivalent FBOX object", box2fbox_params, VALUE | OBJ_RESULT, nullptr},
    {u"fbox2box", u"Given an FBOX, create and return the equivalent BOX", fbox2box_params, VALUE | OBJ_RESULT, nullptr},
    {u"fbox", u"Create an FBOX, a floating-point box", fbox_params, VALUE | OBJ_RESULT, nullptr},
    {u"curve", u"Create a CURVE for use as a text baseline", curve_params, VALUE | OBJ_RESULT, nullptr},
    {u"world2line", u"Given a vertical world coordinate, return equivalent scan line", world2line_params, VALUE | INT_RESULT, nullptr},
    {u"world2dot", u"Given a horizontal world coordinate, return equivalent dot number", world2dot_params, VALUE | INT_RESULT, nullptr},
    {u"line2world", u"Given a scan line number, return equivalent world coordinate", line2world_params, VALUE | REAL_RESULT, nullptr},
    {u"dot2world", u"Given a dot number, return equivalent world coordinate", dot2world_params, VALUE | REAL_RESULT, nullptr},
    {u"node", u"Create a NODE and attach it to the hierarchy", node_params, SECRET_VALUE | OBJ_RESULT, nullptr},
    {u"spline", u"Create a SPLINE", spline_params, SECRET_VALUE | CMD_LIST_POSITIONAL | OBJ_RESULT, nullptr},
    {u"splineval", u"Evaluate a SPLINE at a specific time", splineval_params, SECRET_VALUE | ANY_RESULT, nullptr},
    {u"point", u"Create a PT", point_params, SECRET_VALUE | OBJ_RESULT, nullptr},
    {u"path", u"Create a SPLINE of XFORMs along a 'path' CURVE", path_params, SECRET_VALUE | OBJ_RESULT, nullptr},
};

// The names must match those in geometry_commands exactly, because binding goes by name. The empty
// row closes the list and has to stay last.
const COMMAND_HANDLER geometry_handlers[] = {
    COMMAND_HANDLER_ROW(u"xform", glue_xform, cmd_xform),
    COMMAND_HANDLER_ROW(u"box2fbox", glue_box2fbox, cmd_box2fbox),
    COMMAND_HANDLER_ROW(u"fbox2box", glue_fbox2box, cmd_fbox2box),
    COMMAND_HANDLER_ROW(u"fbox", glue_fbox, cmd_fbox),
    COMMAND_HANDLER_ROW(u"curve", glue_curve, cmd_curve),
    COMMAND_HANDLER_ROW(u"world2line", glue_world2line, cmd_world2line),
    COMMAND_HANDLER_ROW(u"world2dot", glue_world2dot, cmd_world2dot),
    COMMAND_HANDLER_ROW(u"line2world", glue_line2world, cmd_line2world),
    COMMAND_HANDLER_ROW(u"dot2world", glue_dot2world, cmd_dot2world),
    COMMAND_HANDLER_ROW(u"point", glue_point, cmd_point),
    {},
};
// clang-format on

// ---- reading cells ----

// A real cell, or nothing for a cell left empty (the implementation then takes its own
// default).
std::optional<double> optional_real(const KVAL& cell)
{
    // An empty cell is kept apart from a cell holding 0: the first gives no value, the second
    // gives 0.0.
    if (cell.type == KT::UNDEF)
        return std::nullopt;
    return k_real(cell);
}

// The object of an object parameter, or null; an object of another class than T is
// refused as the parameter check would refuse it.
template <class T, class ROUTINE>
const T* object_argument(const KVAL& cell, ROUTINE routine, int index, const char* class_tag)
{
    // A cell with no object gives null and raises no error, so the cmd_ routine that receives the
    // pointer has to cope with null.
    KOBJ* object = k_object_or_null(cell);
    if (!object)
        return nullptr;
    if (const T* typed = dynamic_cast<const T*>(object))
        return typed;
    // Control must not come back from this call, as no value is returned after it. The index is
    // the parameter's position in its table, and the class name in the message comes from the same
    // tag as the parameter row.
    k_param_error_s(routine, index, "%s required", kclass_name(kclass_code(class_tag)));
}

using glue::store_object;

// ---- building command calls ----

// The command call of the routine with the arguments, built and not run; null while no
// command has the routine (the command index is not built).
template <class ROUTINE>
ACTION* build_call(ROUTINE routine, const K_ARGS& args)
{
    // The index is tested first, so the lookup by routine runs only once there is an index to
    // search. Callers must be ready for a null result.
    if (!command_index() || !find_command_by_routine(routine))
        return nullptr;
    return make_routine_action(routine, args);
}

// ---- the objects' hooks ----

KNODE* hook_make_xform_action(const TFORM::ACTION_VALUES& values)
{
    return make_xform_action(values.values, values.local);
}

// Reads a flag of the frame now running. The frame pointer is used directly, so a frame must be
// current when this is called.
bool hook_frame_is_full_form()
{
    return (current_kframe()->flags & KF_KNOT_ACTIONS) != 0;
}

// Any creating command by name, its values matched to parameters by name.
KNODE* hook_make_world_action(const char* name, const WORLD_ACTION_VALUE* values, int count)
{
    // Returns null when the index is not built, the name is unknown, or the command has no table
    // row with an implementation. The last case matters because build_call finds the command again
    // through that routine.
    KCOMMAND* command = command_index() ? find_command(QString::fromLatin1(name)) : nullptr;
    if (!command || !command->row || !command->row->implementation)
        return nullptr;
    K_ARGS args;
    // Walks the command's own parameters, so the arguments come out in declared order whatever the
    // order of values. For fbox with bottom and then right given, the result is empty, bottom,
    // empty, right.
    for (KPARAM* param = command->FirstParam(); param; param = param->NextParam()) {
        K_ARG arg;
        for (int i = 0; i < count; ++i) {
            // The search does not stop at a match, so if a name is given twice the later value
            // wins. A name that fits no parameter is ignored.
            if (param->Name() != QLatin1String(values[i].parameter))
                continue;
            // A parameter of any type other than real gets an int32_t, which drops a fraction: 2.7
            // would arrive as 2.
            if ((param->TypeFlags() & PT_MASK) == PT_REAL)
                arg = values[i].value;
            else
                arg = int32_t(values[i].value);
        }
        // An argument is added even when nothing matched. Skipping it would shift every later
        // value onto the wrong parameter.
        args.push_back(arg);
    }
    return build_call(command->row->implementation, args);
}

// A refusal of `fbox` (the one creating command that refuses values) blames its parameter.
void hook_world_parameter_error(const char* parameter, const QString& text)
{
    int index = 0;
    // The loop has no end condition of its own and relies on IsLast to stop. For "left" it passes
    // top and bottom and reports index 2.
    for (const PARAMETER_TABLE_ENTRY* row = fbox_params;; ++row, ++index) {
        if (QStringView(row->name) == QLatin1String(parameter))
            k_param_error_s(cmd_fbox, index, "%s", text);
        if (row->IsLast())
            break;
    }
    // Reached when the name is not a parameter of fbox: the text is still raised as an error, but
    // without blaming a parameter.
    k_error_text(text);
}

KNODE* hook_make_curve_action(const std::vector<CURVE_LIST_VALUE>& list)
{
    return make_curve_action(list);
}

void hook_curve_parameter_error(const QString& text)
{
    // Index 0 is the list, the only parameter curve has, so a bad element is reported against the
    // list as a whole.
    k_param_error_s(cmd_curve, 0, "%s", text);
}

// ---- system variables of these objects ----

void get_screenbox(KVAL& result, SYSVAR_ROW*)
{
    store_object(get_screenbox_variable(), result);
}

void get_screenfbox(KVAL& result, SYSVAR_ROW*)
{
    store_object(get_screenfbox_variable(), result);
}

void create_identity(KVAL& result, SYSVAR_ROW*)
{
    store_object(sysvar_identity(), result);
}
} // namespace

// Builds the rows on the first call and keeps them for the life of the program; later calls return
// the same pointer.
COMMAND_TABLE_ENTRY* geometry_command_rows()
{
    // No row of this table has an undo title.
    static COMMAND_TABLE_ENTRY* const rows = make_command_rows(geometry_commands, std::size(geometry_commands), 0);
    return rows;
}

// ---------------------------------------------------------------------------------------
// Glue

void glue_xform(KVAL* cells, int)
{
    // Cells 0 to 18 follow xform_params: origin 0 to 2, overall scale 3, axis scales 4 to 6,
    // rotations 7 to 9, translations 10 to 12 and skews 13 to 18. Cell 19 is the switch local,
    // read as an integer.
    double v[19];
    for (int i = 0; i < 19; ++i)
        v[i] = k_real(cells[i]);
    const int32_t local = k_int(cells[19]);
    // All arguments have been copied out by now, so cell 0, which held the X origin, can take the
    // result.
    store_object(cmd_xform(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
                           v[14], v[15], v[16], v[17], v[18], local),
                 cells[0]);
}

void glue_box2fbox(KVAL* cells, int)
{
    const KBOX* box = object_argument<KBOX>(cells[0], cmd_box2fbox, 0, "box ");
    // The call finishes before store_object writes to the cell. That order matters because the
    // same cell supplied the box being converted.
    store_object(cmd_box2fbox(box), cells[0]);
}

void glue_fbox2box(KVAL* cells, int)
{
    const FBOX* fbox = object_argument<FBOX>(cells[0], cmd_fbox2box, 0, "fbox");
    store_object(cmd_fbox2box(fbox), cells[0]);
}

void glue_fbox(KVAL* cells, int)
{
    const std::optional<double> top = optional_real(cells[0]);
    const std::optional<double> bottom = optional_real(cells[1]);
    const std::optional<double> left = optional_real(cells[2]);
    const std::optional<double> right = optional_real(cells[3]);
    store_object(cmd_fbox(top, bottom, left, right), cells[0]);
}

// Sorts one list element without refusing anything. A PT object becomes a point and a string
// becomes a text; numbers, empty cells and objects of other classes become Other, which keeps
// their place in the list.
CURVE_LIST_VALUE curve_list_value(const KVAL& cell)
{
    if (cell.type == KT::OBJ) {
        if (const auto* pt = dynamic_cast<const PT*>(k_object_or_null(cell)))
            return CURVE_LIST_VALUE::Point(pt->point);
        return CURVE_LIST_VALUE::Other();
    }
    if (cell.type == KT::STRING)
        return CURVE_LIST_VALUE::Text(k_string(cell));
    return CURVE_LIST_VALUE::Other();
}

// The list elements start at cells[0] and list_count says how many there are. The result also goes
// to cells[0], so that cell must exist even when the list is empty.
void glue_curve(KVAL* cells, int list_count)
{
    std::vector<CURVE_LIST_VALUE> list;
    // A negative count turned into size_t would be a huge number and make reserve throw, so it is
    // raised to 0 first. The loop below then adds nothing.
    list.reserve(size_t(std::max(0, list_count)));
    for (int i = 0; i < list_count; ++i)
        list.push_back(curve_list_value(cells[i]));
    store_object(cmd_curve(list), cells[0]);
}

void glue_world2line(KVAL* cells, int)
{
    // The cell changes type in place: it comes in as a real coordinate and leaves as an integer
    // line number. The inverse commands go from integer to real.
    k_set_int(cmd_world2line(k_real(cells[0])), cells[0]);
}

void glue_world2dot(KVAL* cells, int)
{
    k_set_int(cmd_world2dot(k_real(cells[0])), cells[0]);
}

void glue_line2world(KVAL* cells, int)
{
    k_set_real(cmd_line2world(k_int(cells[0])), cells[0]);
}

void glue_dot2world(KVAL* cells, int)
{
    k_set_real(cmd_dot2world(k_int(cells[0])), cells[0]);
}

void glue_point(KVAL* cells, int)
{
    const double x = k_real(cells[0]);
    const double y = k_real(cells[1]);
    // An empty z becomes 0.0 here, the same value as the default in point_params.
    const double z = optional_real(cells[2]).value_or(0.0);
    store_object(cmd_point(x, y, z), cells[0]);
}

// ---------------------------------------------------------------------------------------
// Validators and defaults

namespace
{
// World coordinates may be given as integers or reals. Testing the type first also keeps k_real
// from being called on a cell that holds something else.
bool is_number(const KVAL& value)
{
    return value.type == KT::INT || value.type == KT::DOUBLE;
}
} // namespace

int world_line_valid(KVAL& value, KPARAM*)
{
    return is_number(value) && is_valid_world_y(k_real(value)) ? 1 : 0;
}

int world_dot_valid(KVAL& value, KPARAM*)
{
    return is_number(value) && is_valid_world_x(k_real(value)) ? 1 : 0;
}

int scan_line_valid(KVAL& value, KPARAM*)
{
    // Only an integer cell passes: 10 can be a line number, but 10.0 is refused whatever the
    // range. World coordinates accept both forms.
    return value.type == KT::INT && is_valid_line(k_int(value)) ? 1 : 0;
}

int dot_number_valid(KVAL& value, KPARAM*)
{
    return value.type == KT::INT && is_valid_dot(k_int(value)) ? 1 : 0;
}

void param_default_fbox_top(KVAL& value, KPARAM*)
{
    // The four defaults span the whole world area centred on the origin, with y growing upwards.
    // For a world 10 wide and 8 high they give top 4, bottom -4, left -5 and right 5.
    k_set_real(world_height() * 0.5, value);
}

void param_default_fbox_bottom(KVAL& value, KPARAM*)
{
    k_set_real(world_height() * -0.5, value);
}

void param_default_fbox_left(KVAL& value, KPARAM*)
{
    k_set_real(world_width() * -0.5, value);
}

void param_default_fbox_right(KVAL& value, KPARAM*)
{
    k_set_real(world_width() * 0.5, value);
}

// ---------------------------------------------------------------------------------------
// Action builders

ACTION* make_xform_action(const double values[19], int32_t local)
{
    // Copies the 19 reals in the order of xform_params, then adds local as the twentieth argument.
    // The array must really hold 19 values, since the size in the signature is not enforced by the
    // language.
    K_ARGS args(values, values + 19);
    args.emplace_back(local);
    return build_call(cmd_xform, args);
}

ACTION* make_fbox_action(double top, double bottom, double left, double right)
{
    return build_call(cmd_fbox, {top, bottom, left, right});
}

ACTION* make_curve_action(const std::vector<CURVE_LIST_VALUE>& list)
{
    // Points become PT objects and keywords texts; the holders keep the points alive
    // until the action's cells have counted them.
    std::vector<KPTR<KOBJ>> points;
    K_ARGS values;
    values.reserve(list.size());
    // Reverses curve_list_value, with one loss: an element sorted as Other is passed on as null,
    // because its original value was not kept. The null still holds its position among the other
    // elements.
    for (const CURVE_LIST_VALUE& value : list) {
        switch (value.kind) {
        case CURVE_LIST_VALUE::point:
            points.emplace_back(new PT(value.position.x, value.position.y, value.position.z));
            values.emplace_back(static_cast<KOBJ*>(points.back().get()));
            break;
        case CURVE_LIST_VALUE::text:
            values.emplace_back(value.keyword);
            break;
        case CURVE_LIST_VALUE::other:
            values.emplace_back(K_ARG::Null());
            break;
        }
    }
    // The elements are wrapped into a single list argument because curve has one parameter. Passed
    // separately, they would count as arguments of their own.
    return build_call(cmd_curve, {K_ARG::List(std::move(values))});
}

ACTION* make_point_action(double x, double y, double z)
{
    return build_call(cmd_point, {x, y, z});
}

// ---------------------------------------------------------------------------------------
// Start-up

void install_geometry_command_hooks()
{
    // Starts from the hooks already installed and replaces just two members, so others set earlier
    // survive. The world-coordinate and curve hooks below are updated in the same way.
    TFORM_HOOKS tform = tform_hooks();
    tform.make_xform_action = hook_make_xform_action;
    tform.frame_is_full_form = hook_frame_is_full_form;
    set_tform_hooks(tform);

    WORLD_COORDS_HOOKS world = world_coords_hooks();
    world.make_action = hook_make_world_action;
    world.parameter_error = hook_world_parameter_error;
    set_world_coords_hooks(world);

    CURVE_HOOKS curve = curve_hooks();
    curve.make_curve_action = hook_make_curve_action;
    curve.parameter_error = hook_curve_parameter_error;
    set_curve_hooks(curve);

    // The names screenbox, screenfbox and identity are also the text defaults of box2fbox,
    // fbox2box and node. Renaming one means changing the matching parameter row too.
    set_sysvar_accessors(u"screenbox", {get_screenbox, nullptr, nullptr});
    set_sysvar_accessors(u"screenfbox", {get_screenfbox, nullptr, nullptr});
    set_sysvar_accessors(u"identity", {nullptr, nullptr, create_identity});
}

void register_geometry_commands()
{
    // Registers the rows under CT_GEOMETRY, then the handlers that attach to them by name. Adding
    // a command here takes a parameter table, a command row, a glue function and a handler row.
    register_command_table(CT_GEOMETRY, geometry_command_rows());
    register_command_handlers(geometry_handlers);
}
