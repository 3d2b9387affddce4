/*
 * Checks the geometry commands at three levels: their table rows, their glue routines called
 * directly, and whole commands run as text. A glue routine takes its arguments in an array of KVAL
 * cells and leaves its result in cell 0, so the direct tests fill cells, call the routine and read
 * the first one back. The expected numbers follow from one fixed raster and world. That world, the
 * command index, the installed hooks and the current frame are global state: the first fixture
 * builds what the direct tests need and takes down the index and hooks afterwards, and the second
 * adds the compiler and executors for running text.
 */
#include "klang/geometry_commands.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/call_args.h"
#include "klang/command_table.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/sysvar.h"
#include "geometry/curve.h"
#include "geometry/tform.h"
#include "support/language_support.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// Raster 720 x 486 dots and lines; world 640 x 480 units centred on the origin.
constexpr int RW = 720;
constexpr int RH = 486;
// The world sizes are doubles, so WW / 4 and the like keep their fractions, while expressions on
// the raster sizes alone divide as integers: RH / 2 is exactly 243, but RH / 4 drops the half of
// 121.5 and gives 121.
constexpr double WW = 640.0;
constexpr double WH = 480.0;

QStringList g_shown;

using ktest::raised;
using ktest::real_cell;
using ktest::int_cell;
using ktest::text_cell;
using ktest::object_cell;

// Gives null both when the cell holds no object and when the object is of another class, so a
// non-null check on the result also proves the class. The returned pointer adds no hold on the
// object; use it while the cell still has it.
template <class T>
T* result_object(const KVAL& cell)
{
    return dynamic_cast<T*>(k_object_or_null(cell));
}

// Walks the table up to the row whose name is null, which ends it. The comparison is exact, case
// included, unlike find_command, and an unknown name gives null.
const COMMAND_TABLE_ENTRY* row_named(const QString& name)
{
    for (const COMMAND_TABLE_ENTRY* row = geometry_command_rows(); row->name; ++row)
        if (QString::fromUtf16(row->name) == name)
            return row;
    return nullptr;
}

class GeometryCommandsTest : public ::testing::Test {
protected:
    // The world comes first because the conversions, the fbox defaults and the validators are all
    // measured against it. The index must exist before a test looks up a command or asks an object
    // for its action.
    void SetUp() override
    {
        set_default_world(RW, RH, WW, WH);
        saved_ui = error_ui_hooks();
        // Starting from a copy of the saved hooks keeps the members that are not replaced here as
        // they were.
        ERROR_UI_HOOKS ui = saved_ui;
        // Both replacements put their text in a list, so an error reported during a test does not
        // reach the message box or status line of the saved hooks.
        ui.message_box = [](const QString& text, int) { g_shown << text; };
        ui.status_text = [](const QString& text) { g_shown << text; };
        set_error_ui_hooks(ui);
        install_kframe_error_hooks();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        install_geometry_command_hooks();
    }
    // Assigning default-constructed hook sets drops the geometry hooks, so code run by a later
    // test cannot call into an index that has been destroyed. The saved error hooks go back for
    // the same reason: the tests share one process.
    void TearDown() override
    {
        set_tform_hooks(TFORM_HOOKS());
        set_world_coords_hooks(WORLD_COORDS_HOOKS());
        set_curve_hooks(CURVE_HOOKS());
        ktest::reset_language_state();   // an error leaves its parameter current
        destroy_command_index();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }

    ERROR_UI_HOOKS saved_ui;
};
} // namespace

// ---------------------------------------------------------------------------------------
// The rows

TEST_F(GeometryCommandsTest, RowsAreValueCommandsFoundByNameAndRoutine)
{
    // What one row must declare; params is checked on the indexed command, the other fields on the
    // table row itself.
    struct CASE {
        const char* name;
        uint32_t result;
        int params;
        bool secret;
    };
    const CASE cases[] = {
        {"xform", PT_OBJECT, 20, false},     {"box2fbox", PT_OBJECT, 1, false},
        {"fbox2box", PT_OBJECT, 1, false},   {"fbox", PT_OBJECT, 4, false},
        {"curve", PT_OBJECT, 1, false},      {"world2line", PT_INT, 1, false},
        {"world2dot", PT_INT, 1, false},     {"line2world", PT_REAL, 1, false},
        {"dot2world", PT_REAL, 1, false},    {"point", PT_OBJECT, 3, true},
        {"spline", PT_OBJECT, 8, true},      {"splineval", PT_ANY, 5, true},
        {"path", PT_OBJECT, 6, true},
    };
    // The table's fourteen rows: these and "node".
    int rows = 0;
    for (const COMMAND_TABLE_ENTRY* row = geometry_command_rows(); row->name; ++row)
        ++rows;
    EXPECT_EQ(rows, int(std::size(cases)) + 1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const COMMAND_TABLE_ENTRY* row = row_named(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->ResultType(), c.result);
        EXPECT_TRUE(row->flags & CMD_VALUE);
        // A geometry command only computes a value: it leaves nothing to undo and cannot stand as
        // a statement.
        EXPECT_FALSE(row->flags & (CMD_UNDOABLE | CMD_STATEMENT | CMD_OWN_RESULT));
        EXPECT_EQ(row->IsSecret(), c.secret);
        EXPECT_EQ(row->display_name, 0u);
        EXPECT_NE(row->glue, nullptr);

        // The index takes the table's row by name; each of these is the language's own,
        // real and found by its routine too.
        KCOMMAND* command = find_command(QString(c.name).toUpper());
        // The name was turned to upper case for the lookup, so finding the command shows that case
        // does not matter.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->row, row);
        EXPECT_FALSE(command_index()->IsPlaceholder(command->row));
        EXPECT_EQ(find_command_by_routine(row->implementation), command);
        EXPECT_EQ(command->ParamCount(), c.params);
    }
    // "node" comes with the display nodes, above the language, and awaits its routine here
    // (the whole program's tests see it bound: GeometryTableRows in the motion tests).
    KCOMMAND* node = find_command("node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(command_index()->IsPlaceholder(node->row));
    EXPECT_TRUE(node->row->IsSecret());
}

TEST_F(GeometryCommandsTest, ParameterRowsCarryTheirKindsAndDefaults)
{
    KCOMMAND* xform = find_command("xform");
    ASSERT_NE(xform, nullptr);
    const QStringList names = {"ox", "oy", "oz", "s", "sx", "sy", "sz", "rx", "ry", "rz",
                               "tx", "ty", "tz", "kxy", "kxz", "kyx", "kyz", "kzx", "kzy", "local"};
    // The position in this list is also the cell index glue_xform reads, so a parameter moved in
    // the table would shift its value: s is cell 3, tx is cell 10 and local is cell 19. That there
    // are twenty is checked with the rows above.
    int i = 0;
    for (KPARAM* p = xform->FirstParam(); p; p = p->NextParam(), ++i) {
        ASSERT_LT(i, names.size());
        EXPECT_EQ(p->Name(), names[i]);
        // Origins and translations are the lengths among the parameters, so these alone carry
        // PAR_LINES; scales, angles and skews do not.
        const bool in_lines = names[i].startsWith('o') || names[i].startsWith('t');
        EXPECT_EQ((p->TypeFlags() & PAR_LINES) != 0, in_lines) << names[i].toStdString();
        if (names[i] == "local") {
            EXPECT_EQ(p->TypeFlags() & (PAR_SWITCH | PAR_SECRET | PAR_CONST_DEFAULT),
                      PAR_SWITCH | PAR_SECRET | PAR_CONST_DEFAULT);
            // The switch has a constant default, so the check of a default routine below does not
            // apply to it.
            continue;
        }
        ASSERT_NE(p->row->default_routine, nullptr);
        KVAL value;
        p->row->default_routine(value, p);
        // The four scales s, sx, sy and sz default to 1 and the rest to 0, which together make a
        // transform that changes nothing.
        const bool unit = names[i].startsWith('s');
        EXPECT_EQ(k_real(value), unit ? 1.0 : 0.0) << names[i].toStdString();
    }

    // Object parameters name the class their value must have and default to a system
    // variable.
    const COMMAND_TABLE_ENTRY* box2fbox = row_named("box2fbox");
    // Class codes are four characters long, so the shorter name is padded with a space.
    EXPECT_EQ(box2fbox->parameters[0].class_code, kclass_code("box "));
    EXPECT_EQ(QString::fromUtf16(box2fbox->parameters[0].default_value.text), "screenbox");
    const COMMAND_TABLE_ENTRY* fbox2box = row_named("fbox2box");
    EXPECT_EQ(fbox2box->parameters[0].class_code, kclass_code("fbox"));
    EXPECT_EQ(QString::fromUtf16(fbox2box->parameters[0].default_value.text), "screenfbox");
    // Every side of fbox is written even at its default.
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(row_named("fbox")->parameters[k].type_flags & PAR_ALWAYS_WRITTEN);
    EXPECT_TRUE(row_named("curve")->parameters[0].type_flags & PAR_LIST);
}

TEST_F(GeometryCommandsTest, FboxDefaultsAreTheWorldRectangle)
{
    const struct {
        void (*routine)(KVAL&, KPARAM*);
        double expected;
    } cases[] = {
        {param_default_fbox_top, WH / 2},
        {param_default_fbox_bottom, -WH / 2},
        {param_default_fbox_left, -WW / 2},
        {param_default_fbox_right, WW / 2},
    };
    for (const auto& c : cases) {
        KVAL value;
        // No parameter is passed, so the routines must take their value from the current world
        // alone: 240, -240, -320 and 320 here.
        c.routine(value, nullptr);
        EXPECT_EQ(value.type, KT::DOUBLE);
        EXPECT_DOUBLE_EQ(k_real(value), c.expected);
    }
}

// ---------------------------------------------------------------------------------------
// Conversions and their ranges

TEST_F(GeometryCommandsTest, ConversionsBetweenWorldAndRaster)
{
    // The expected value is a double for integer results too, since k_real reads both kinds; the
    // type field tells them apart.
    struct CASE {
        const char* what;
        void (*glue)(KVAL*, int);
        KVAL argument;
        double expected;
        uint8_t type;
    };
    const CASE cases[] = {
        {"world2line of 0 is the middle line", glue_world2line, real_cell(0), RH / 2, KT::INT},
        {"world2line of the top is line 0", glue_world2line, real_cell(WH / 2), 0, KT::INT},
        {"world2line truncates toward zero", glue_world2line, real_cell(-1.5), 244, KT::INT},
        {"world2dot of the left edge", glue_world2dot, real_cell(-WW / 2), 0, KT::INT},
        {"world2dot of the right edge", glue_world2dot, real_cell(WW / 2), RW, KT::INT},
        {"world2dot of an integer", glue_world2dot, int_cell(0), RW / 2, KT::INT},
        {"line2world of 1", glue_line2world, int_cell(1), (RH / 2 - 1) * WH / RH, KT::DOUBLE},
        {"line2world of the middle line", glue_line2world, int_cell(RH / 2), 0.0, KT::DOUBLE},
        {"dot2world of the middle dot", glue_dot2world, int_cell(RW / 2), 0.0, KT::DOUBLE},
        {"dot2world of the last dot", glue_dot2world, int_cell(RW), WW / 2, KT::DOUBLE},
    };
    for (const CASE& c : cases) {
        // The glue overwrites its argument with the result, so each case works on a copy.
        KVAL cell = c.argument;
        // The second argument is the number of cells given to a list parameter; these commands
        // have none.
        c.glue(&cell, 0);
        EXPECT_EQ(cell.type, c.type) << c.what;
        EXPECT_DOUBLE_EQ(k_real(cell), c.expected) << c.what;
    }
}

TEST_F(GeometryCommandsTest, ValidatorsAcceptTheirRangeInclusive)
{
    struct CASE {
        int (*validator)(KVAL&, KPARAM*);
        KVAL value;
        int valid;
    };
    // The world ranges include both edges, -240 to 240 and -320 to 320, while lines and dots are
    // numbered from 1 to 486 and 1 to 720. So world2line can give 0 for the top edge, yet 0 is not
    // accepted as a line. The cell's type counts as well: the text "0" and the real 2.0 are
    // refused although their numbers lie in range.
    const CASE cases[] = {
        {world_line_valid, real_cell(WH / 2), 1},   {world_line_valid, real_cell(-WH / 2), 1},
        {world_line_valid, real_cell(WH / 2 + 0.01), 0}, {world_line_valid, int_cell(-241), 0},
        {world_line_valid, text_cell("0"), 0},
        {world_dot_valid, real_cell(WW / 2), 1},    {world_dot_valid, real_cell(-WW / 2 - 0.01), 0},
        {world_dot_valid, int_cell(0), 1},
        {scan_line_valid, int_cell(1), 1},          {scan_line_valid, int_cell(RH), 1},
        {scan_line_valid, int_cell(0), 0},          {scan_line_valid, int_cell(RH + 1), 0},
        {dot_number_valid, int_cell(1), 1},         {dot_number_valid, int_cell(RW), 1},
        {dot_number_valid, int_cell(0), 0},         {dot_number_valid, int_cell(RW + 1), 0},
        {dot_number_valid, real_cell(2.0), 0},
    };
    int row = 0;
    // Taken by value because a validator receives its cell by non-const reference.
    for (CASE c : cases) {
        EXPECT_EQ(c.validator(c.value, nullptr), c.valid) << "row " << row;
        ++row;
    }
}

// ---------------------------------------------------------------------------------------
// Object builders

TEST_F(GeometryCommandsTest, XformScalesByTheCommonAndTheAxisScale)
{
    struct CASE {
        double s, sx;
        double expected_x, expected_y;
    };
    // The common scale multiplies each axis scale: s=2 with sx=3 gives 6 for x, while y keeps 2 *
    // 1 = 2.
    for (const CASE c : {CASE{2, 1, 2, 2}, CASE{2, 3, 6, 2}, CASE{1, 1, 1, 1}}) {
        KVAL cells[20];
        // Fills the nineteen real cells with their defaults: 1 for the scales in cells 3 to 6, 0
        // elsewhere. Cell 19, the local flag, is an integer and is set separately.
        for (int i = 0; i < 19; ++i)
            k_set_real((i >= 3 && i <= 6) ? 1.0 : 0.0, cells[i]);
        k_set_real(c.s, cells[3]);
        k_set_real(c.sx, cells[4]);
        k_set_real(5.0, cells[10]);   // tx
        k_set_int(1, cells[19]);
        glue_xform(cells, 0);
        TFORM* t = result_object<TFORM>(cells[0]);
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->Values().sx, c.expected_x);
        EXPECT_DOUBLE_EQ(t->Values().sy, c.expected_y);
        // The sz cell stays at 1, so the z scale is the common scale itself.
        EXPECT_DOUBLE_EQ(t->Values().sz, c.s);
        EXPECT_DOUBLE_EQ(t->Values().tx, 5.0);
        EXPECT_EQ(t->Local(), 1);
    }
}

TEST_F(GeometryCommandsTest, FboxTakesItsSidesAndRefusesCrossedOnes)
{
    // Empty cells take the world rectangle.
    {
        KVAL cells[4];
        glue_fbox(cells, 0);
        FBOX* box = result_object<FBOX>(cells[0]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->rect, current_world_box());
    }
    {
        // The cells come in the order top, bottom, left, right, but DRECT takes left, top, right,
        // bottom; hence (-3, 1, 4, 1) below. The integer cell shows that a side need not be a
        // real.
        KVAL cells[4] = {real_cell(1), real_cell(1), real_cell(-3), int_cell(4)};
        glue_fbox(cells, 0);
        FBOX* box = result_object<FBOX>(cells[0]);
        ASSERT_NE(box, nullptr) << "equal top and bottom are accepted";
        EXPECT_EQ(box->rect, DRECT(-3, 1, 4, 1));
    }
    struct CASE {
        double top, bottom, left, right;
        const char* message;
        const char* parameter;
    };
    // A crossed pair is reported against one of its two parameters: top for the vertical pair, and
    // left for the horizontal one even though the message begins with right.
    const CASE refused[] = {
        {0, 1, 0, 1, "top must be greater than bottom", "top"},
        {1, 0, 2, 1, "right must be greater than left", "left"},
    };
    for (const CASE& c : refused) {
        KVAL cells[4] = {real_cell(c.top), real_cell(c.bottom), real_cell(c.left), real_cell(c.right)};
        const QString text = raised([&] { glue_fbox(cells, 0); });
        EXPECT_TRUE(text.contains(c.message)) << text.toStdString();
        // The error text carries the place as command:parameter, so this checks which parameter is
        // blamed and not just the wording.
        EXPECT_TRUE(text.contains(QString("fbox:%1").arg(c.parameter))) << text.toStdString();
    }
}

TEST_F(GeometryCommandsTest, BoxConversionsTakeTheScreenWithoutAnObjectAndRefuseOtherClasses)
{
    {
        KVAL cell;   // no box: the raster
        glue_box2fbox(&cell, 0);
        FBOX* box = result_object<FBOX>(cell);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->rect, current_world_box());
    }
    {
        KVAL cell = object_cell(new FBOX(-WW / 4, WH / 4, WW / 4, -WH / 4));
        glue_fbox2box(&cell, 0);
        KBOX* box = result_object<KBOX>(cell);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->rect, INT_RECT(RW / 4, RH / 4, 3 * RW / 4, 3 * RH / 4 + 1));
        // And back to world units.
        KVAL again = object_cell(box);
        glue_box2fbox(&again, 0);
        ASSERT_NE(result_object<FBOX>(again), nullptr);
        // A dot is 640 / 720 = 0.89 world units wide, so a tolerance of 1 allows for a side moved
        // by one dot on the way through the raster.
        EXPECT_NEAR(result_object<FBOX>(again)->rect.left, -WW / 4, 1.0);
    }
    {
        // An object of the wrong class is an error; only a missing object is replaced by the
        // screen.
        KVAL cell = object_cell(new PT(1, 2));
        const QString text = raised([&] { glue_box2fbox(&cell, 0); });
        EXPECT_TRUE(text.contains("KBOX required")) << text.toStdString();
        KVAL other = object_cell(new KBOX);
        EXPECT_TRUE(raised([&] { glue_fbox2box(&other, 0); }).contains("FBOX required"));
    }
}

TEST_F(GeometryCommandsTest, PointTakesZeroForAnEmptyZ)
{
    // x and y may be real or integer cells; the third cell is left without a value, and that reads
    // as z = 0.
    KVAL cells[3] = {real_cell(1.5), int_cell(-2), KVAL()};
    glue_point(cells, 0);
    PT* pt = result_object<PT>(cells[0]);
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->point, DPOINT3(1.5, -2, 0));
}

TEST_F(GeometryCommandsTest, CurveListValuesAreSortedByKind)
{
    KPTR<PT> pt(new PT(1, 2, 3));
    struct CASE {
        KVAL cell;
        CURVE_LIST_VALUE::Kind kind;
    };
    // Sorting never refuses: a number, an object that is not a PT and an empty cell all come out
    // as other, and it is the building of the curve that turns such a value into an error.
    const CASE cases[] = {
        {object_cell(pt.get()), CURVE_LIST_VALUE::point},
        {text_cell("moveto"), CURVE_LIST_VALUE::text},
        {text_cell("b"), CURVE_LIST_VALUE::text},   // short texts live in the cell itself
        {int_cell(1), CURVE_LIST_VALUE::other},
        {real_cell(1.0), CURVE_LIST_VALUE::other},
        {object_cell(new FBOX), CURVE_LIST_VALUE::other},
        {KVAL(), CURVE_LIST_VALUE::other},
    };
    for (const CASE& c : cases) {
        const CURVE_LIST_VALUE value = curve_list_value(c.cell);
        EXPECT_EQ(value.kind, c.kind) << k_type_name(c.cell.type).toStdString();
    }
    EXPECT_EQ(curve_list_value(cases[0].cell).position, DPOINT3(1, 2, 3));
    EXPECT_EQ(curve_list_value(cases[2].cell).keyword, "b");
}

TEST_F(GeometryCommandsTest, CurveIsBuiltFromTheListCells)
{
    // A point after the moveto point that has no keyword of its own becomes a line, so (10, 0) is
    // a lineto. The bezier keyword covers the three points after it.
    KVAL cells[6] = {text_cell("moveto"),       object_cell(new PT(0, 0)), object_cell(new PT(10, 0)),
                     text_cell("bezier"),       object_cell(new PT(12, 2)), object_cell(new PT(14, 2))};
    std::vector<KVAL> all(cells, cells + 6);
    all.push_back(object_cell(new PT(16, 0)));
    // The count is that of all list cells, keywords included: seven cells, of which two are
    // keywords, leave the five points checked below.
    glue_curve(all.data(), int(all.size()));
    CURVE* curve = result_object<CURVE>(all[0]);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->Count(), 5);
    EXPECT_EQ(curve->GetPointType(0), curve_moveto);
    EXPECT_EQ(curve->GetPointType(1), curve_lineto);
    EXPECT_EQ(curve->GetPointType(4), curve_bezier);

    // A value that is neither a point nor a keyword is refused as the list's error.
    KVAL bad[3] = {object_cell(new PT(0, 0)), int_cell(7), object_cell(new PT(1, 1))};
    const QString text = raised([&] { glue_curve(bad, 3); });
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("curve:list")) << text.toStdString();
}

// ---------------------------------------------------------------------------------------
// Objects describing themselves: the action, run through its glue, re-creates the object.

TEST_F(GeometryCommandsTest, ActionsRecreateTheirObjects)
{
    // Turns an object into its action, runs a copy of that action through the command's glue and
    // returns the object that comes out. Null means that the object gave no action or that the
    // action's command is not a KCOMMAND.
    auto round_trip = [](const KOBJ* object) -> KPTR<KOBJ> {
        KPTR<ACTION> action(action_of(object));
        if (!action)
            return KPTR<KOBJ>();
        EXPECT_EQ(action->Kind(), ACTION::COMMAND);
        auto* command = dynamic_cast<KCOMMAND*>(action->command.get());
        EXPECT_NE(command, nullptr);
        if (!command)
            return KPTR<KOBJ>();
        // Each cell names its parameter in order.
        int list_count = 0;
        // Checks that each cell's parameter index is one the command has, and counts the cells
        // that belong to a list parameter. The glue needs that count, since the length of a
        // curve's list is not fixed by the command; it stays 0 for the other objects.
        for (int i = 0; i < action->GetCount(); ++i) {
            KPARAM* param = command->ParamByIndex(action->values[i].param);
            EXPECT_NE(param, nullptr) << i;
            if (param && (param->TypeFlags() & PAR_LIST))
                ++list_count;
        }
        // The glue writes its result over the first value, so it runs on a copy and the object's
        // own action stays as it was.
        ACTION* copy = copy_action(action.get());
        KPTR<ACTION> hold(copy);
        command->row->glue(copy->values, list_count);
        // The returned KPTR takes the object before the copy that holds it goes out of scope.
        return KPTR<KOBJ>(k_object_or_null(copy->values[0]));
    };

    // Unequal axis scales, a rotation, an offset origin and a set local flag are used so that a
    // swapped or dropped value would show. The common scale 2 with 1, 3, 1 makes the axis scales
    // 2, 6, 2.
    KPTR<TFORM> tform(new TFORM(1, 2, 0, 2, 1, 3, 1, 0, 0, 30, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1));
    KPTR<FBOX> fbox(new FBOX(-10, 20, 30, -40));
    KPTR<PT> pt(new PT(1, -2, 3));
    std::vector<CURVE_LIST_VALUE> list = {CURVE_LIST_VALUE::Text("moveto"), CURVE_LIST_VALUE::Point(0, 0), CURVE_LIST_VALUE::Point(5, 5),
                                          CURVE_LIST_VALUE::Text("bezier"), CURVE_LIST_VALUE::Point(6, 6),
                                          CURVE_LIST_VALUE::Point(7, 6), CURVE_LIST_VALUE::Point(8, 5)};
    KPTR<CURVE> curve(cmd_curve(list));
    ASSERT_NE(curve.get(), nullptr);

    for (const KOBJ* object : std::initializer_list<const KOBJ*>{tform.get(), fbox.get(), pt.get(), curve.get()}) {
        SCOPED_TRACE(object->GetSerialClass()->name);
        KPTR<KOBJ> again = round_trip(object);
        ASSERT_NE(again.get(), nullptr);
        // Handing back the same object would satisfy the equivalence check without anything having
        // been re-created.
        EXPECT_NE(again.get(), object);
        EXPECT_TRUE(again->IsEquivalent(object));
    }

    // The transform's action holds its nineteen values and the local flag.
    KPTR<ACTION> action(action_of(tform.get()));
    ASSERT_EQ(action->GetCount(), 20);
    EXPECT_EQ(k_int(action->values[19]), 1);
    EXPECT_EQ(action->values[19].param, 19);
}

TEST_F(GeometryCommandsTest, TransformsUseTheFullFormWhenTheFrameAsksForIt)
{
    // A uniform scale of 2 can be written two ways. The short form puts it in s and leaves sx at
    // 1; the full form keeps s at 1 and writes 2 for the axis.
    KPTR<TFORM> t(new TFORM(0, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    KPTR<ACTION> short_form(action_of(t.get()));
    EXPECT_EQ(k_real(short_form->values[3]), 2.0);   // s
    EXPECT_EQ(k_real(short_form->values[4]), 1.0);   // sx
    // The choice is read from the current frame when the action is made, so the flag is set for
    // this one call and cleared at once.
    current_kframe()->flags |= KF_KNOT_ACTIONS;
    KPTR<ACTION> full_form(action_of(t.get()));
    current_kframe()->flags &= ~KF_KNOT_ACTIONS;
    EXPECT_EQ(k_real(full_form->values[3]), 1.0);
    EXPECT_EQ(k_real(full_form->values[4]), 2.0);
}

TEST_F(GeometryCommandsTest, WithoutTheIndexNoActionIsMade)
{
    // Building an action needs a command found through the index. Without it the makers return
    // null rather than failing, for an object and for direct calls alike.
    destroy_command_index();
    KPTR<FBOX> fbox(new FBOX(-1, 1, 1, -1));
    EXPECT_EQ(fbox->GetAction(), nullptr);
    EXPECT_EQ(make_point_action(1, 2, 3), nullptr);
    EXPECT_EQ(make_curve_action({}), nullptr);
    // Puts back what SetUp made, so that TearDown meets the state it expects.
    create_command_index();
}

TEST_F(GeometryCommandsTest, ScreenSystemVariablesGiveNewObjects)
{
    // These variables back the defaults of the box conversions: screenbox is the whole raster in
    // dots and lines, screenfbox the same area in world units.
    KOBJ* first = get_sysvar_val(u"@screenfbox");
    auto* fbox = dynamic_cast<FBOX*>(first);
    ASSERT_NE(fbox, nullptr);
    EXPECT_EQ(fbox->rect, current_world_box());
    auto* box = dynamic_cast<KBOX*>(get_sysvar_val(u"@screenbox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->rect, INT_RECT(0, 0, RW, RH));
    auto* identity = dynamic_cast<TFORM*>(get_sysvar_val(u"@identity"));
    ASSERT_NE(identity, nullptr);
    EXPECT_TRUE(identity->IsEquivalent(get_identity_tform()));
}

// ---------------------------------------------------------------------------------------
// The commands run from command text, through compiler, binding and executor.

namespace
{
// The outcome of one run: either the value or the text of the error. Both stay empty when the
// command succeeds without a result.
struct TEXT_RESULT {
    KVAL value;
    QString error;
};

// Runs the text and turns a language error into a result, so that a table of cases can go on after
// one that fails. Only DIVUD_EXCEPTION is caught; any other exception reaches the test framework.
TEXT_RESULT run_text(const QString& text)
{
    TEXT_RESULT result;
    try {
        KVAL* cell = execute_command_text(text);
        // The value is copied out because the returned cell is the language's, and the caller goes
        // on to run further commands.
        if (cell)
            k_copy(cell, result.value);
    } catch (const DIVUD_EXCEPTION& e) {
        result.error = e.Text();
        // The error may have left the frames of the interrupted command on the stack. Popping to
        // the bottom frame lets the next case of the same test start from there.
        kframe_pop_to(bottom_kframe());
    }
    return result;
}

// Adds the parts needed to go from text to a call: program and compiler hooks, argument binding,
// evaluator and executors. Teardown is inherited.
class GeometryCommandTextTest : public GeometryCommandsTest {
protected:
    void SetUp() override
    {
        // The base part comes first, so the world and the command index are in place before the
        // language parts are installed.
        GeometryCommandsTest::SetUp();
        install_pgm_hooks();
        install_compiler_hooks();
        install_call_args_hooks();
        install_evaluator();
        install_execute_executors();
    }
};
} // namespace

TEST_F(GeometryCommandTextTest, ConversionsAndTheirRanges)
{
    struct CASE {
        const char* text;
        uint8_t type;
        double expected;   // for an error case: unused
        const char* error; // part of the message, or null
    };
    const CASE cases[] = {
        {"world2line 0", KT::INT, RH / 2, nullptr},
        {"world2line worldline=240", KT::INT, 0, nullptr},
        {"world2dot -320", KT::INT, 0, nullptr},
        {"world2dot 320", KT::INT, RW, nullptr},
        {"line2world 1", KT::DOUBLE, (RH / 2 - 1) * WH / RH, nullptr},
        {"dot2world 360", KT::DOUBLE, 0.0, nullptr},
        {"dot2world 1.9", KT::DOUBLE, (1 - RW / 2) * WW / RW, nullptr},   // an int parameter truncates
        {"world2dot 320.5", 0, 0, "Parameter has invalid value"},       // refused, not clamped
        {"world2line -241", 0, 0, "Parameter has invalid value"},
        {"line2world 0", 0, 0, "Parameter has invalid value"},
        {"line2world 487", 0, 0, "Parameter has invalid value"},
        {"dot2world 721", 0, 0, "Parameter has invalid value"},
        {"world2line", 0, 0, "Missing required parameter"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        const TEXT_RESULT r = run_text(c.text);
        if (c.error) {
            EXPECT_TRUE(r.error.contains(c.error)) << r.error.toStdString();
            // An error case has no value to compare, so its type and expected number are never
            // read.
            continue;
        }
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.value.type, c.type);
        EXPECT_DOUBLE_EQ(k_real(r.value), c.expected);
    }
}

TEST_F(GeometryCommandTextTest, ObjectsFromText)
{
    const DRECT world = current_world_box();
    struct CASE {
        const char* text;
        // A std::function, because two of the checks capture the world rectangle.
        std::function<void(KOBJ*)> check;
        const char* error;
    };
    // Sides that are not given keep their defaults, so "fbox 0 1" crosses only top and bottom, and
    // "fbox left=5 right=4" only the sides. Where a text has several lines, the earlier ones set
    // up variables and the last one gives the result or the error.
    const CASE cases[] = {
        {"fbox", [&](KOBJ* o) { EXPECT_EQ(dynamic_cast<FBOX*>(o)->rect, world); }, nullptr},
        {"fbox top=1 bottom=1", [](KOBJ* o) { EXPECT_EQ(dynamic_cast<FBOX*>(o)->rect.top, 1.0); }, nullptr},
        {"fbox 10 -10 -20 20", [](KOBJ* o) { EXPECT_EQ(dynamic_cast<FBOX*>(o)->rect, DRECT(-20, 10, 20, -10)); },
         nullptr},
        {"fbox 0 1", nullptr, "top must be greater than bottom"},
        {"fbox left=5 right=4", nullptr, "right must be greater than left"},
        {"xform s=2",
         [](KOBJ* o) {
             const XFORM_PARAMS& v = dynamic_cast<TFORM*>(o)->Values();
             EXPECT_EQ(v.sx, 2.0);
             EXPECT_EQ(v.sy, 2.0);
             EXPECT_EQ(v.sz, 2.0);
         },
         nullptr},
        {"xform s=2 sx=3",
         [](KOBJ* o) {
             EXPECT_EQ(dynamic_cast<TFORM*>(o)->Values().sx, 6.0);
             EXPECT_EQ(dynamic_cast<TFORM*>(o)->Values().sy, 2.0);
         },
         nullptr},
        {"xform tx=1 -local", [](KOBJ* o) { EXPECT_EQ(dynamic_cast<TFORM*>(o)->Local(), 1); }, nullptr},
        {"point 1 2", [](KOBJ* o) { EXPECT_EQ(dynamic_cast<PT*>(o)->point, DPOINT3(1, 2, 0)); }, nullptr},
        {"box2fbox", [&](KOBJ* o) { EXPECT_EQ(dynamic_cast<FBOX*>(o)->rect, world); }, nullptr},
        {"fbox2box", [](KOBJ* o) { EXPECT_EQ(dynamic_cast<KBOX*>(o)->rect.Width(), RW); }, nullptr},
        {"$p = point 1 2\nbox2fbox $p", nullptr, "KBOX required"},
        {"$a = point 0 0\n$b = point 10 0\ncurve moveto $a lineto $b",
         [](KOBJ* o) {
             auto* c = dynamic_cast<CURVE*>(o);
             // A failed assertion leaves only this lambda, which is enough to keep GetPoint(1)
             // from being called on a curve that is too short.
             ASSERT_EQ(c->Count(), 2);
             EXPECT_EQ(c->GetPointType(0), curve_moveto);
             EXPECT_EQ(c->GetPoint(1)->x, 10.0);
         },
         nullptr},
        {"$a = point 0 0\ncurve $a 5 $a", nullptr, "[curve:list]  Code must be"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        const TEXT_RESULT r = run_text(c.text);
        if (c.error) {
            EXPECT_TRUE(r.error.contains(c.error)) << r.error.toStdString();
            continue;
        }
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        KOBJ* object = k_object_or_null(r.value);
        ASSERT_NE(object, nullptr);
        c.check(object);
    }
}

TEST_F(GeometryCommandTextTest, ObjectTextRecreatesTheObject)
{
    // The same kinds of object as in ActionsRecreateTheirObjects, but passed on as text alone:
    // numbers, keywords and nested points must survive being written, compiled and bound again.
    std::vector<CURVE_LIST_VALUE> list = {CURVE_LIST_VALUE::Text("moveto"), CURVE_LIST_VALUE::Point(0, 0),
                                          CURVE_LIST_VALUE::Point(5, 5)};
    KPTR<KOBJ> objects[] = {
        new TFORM(1, 2, 0, 2, 1, 3, 1, 0, 0, 30, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1),
        new FBOX(-10, 20, 30, -40),
        new PT(1, -2, 3),
        cmd_curve(list),
    };
    for (const KPTR<KOBJ>& object : objects) {
        SCOPED_TRACE(object->GetSerialClass()->name);
        KPTR<ACTION> action(action_of(object.get()));
        ASSERT_TRUE(action);
        QString text;
        ASSERT_TRUE(action_to_text(0, action.get(), text));
        // The written text can contain the character with code 4; it is replaced by a space before
        // the text is run as a command.
        text.replace(QChar(4), QChar(' '));
        const TEXT_RESULT r = run_text(text);
        ASSERT_TRUE(r.error.isEmpty()) << text.toStdString() << ": " << r.error.toStdString();
        KOBJ* again = k_object_or_null(r.value);
        ASSERT_NE(again, nullptr) << text.toStdString();
        EXPECT_TRUE(again->IsEquivalent(object.get())) << text.toStdString();
    }
}
