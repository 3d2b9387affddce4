/*
 * Checks how a K error is worded, placed, shown and recorded, and which frames an unwind removes.
 * The code under test asks about programs, commands and parameters through hooks, which the
 * fixture answers from maps filled by the test bodies; boxes and status lines land in lists. A
 * typical test pushes frames, gives them a command or a running action, raises an error and
 * compares the text with k_error_record(). Hooks, frame stack, current parameter and error
 * position are global, so the fixture saves or clears them around a test. Raising an error leaves
 * the frames in place, so looping tests pop them between rows.
 */
#include "klang/kerror.h"

#include "core/errors.h"
#include "core/knode.h"
#include "klang/action.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "support/language_support.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
// What the frame hooks report about a program. The object used as a frame's command is also its
// own program here, so one KOBJ pointer is the key for both.
struct FAKE_PROGRAM {
    int mode = 0;
    QString name;
    QString file;
};
std::map<const KOBJ*, FAKE_PROGRAM> g_programs;
std::map<const KOBJ*, QString> g_names;
// Only the presence of a key makes a parameter a list; the stored bool is not read.
std::map<const KOBJ*, bool> g_lists;
// Read in both directions: by key to find a routine's command, and by a walk over the pairs to
// find a command's routine.
std::map<K_ROUTINE_KEY, KOBJ*> g_routines;

QStringList g_boxes;
QStringList g_status;
int g_row_clears = 0;

// Routines with bodies of their own, so that no linker folds them into one address.
volatile int g_calls = 0;
// The tests use the address as the key of a command and do not call the function. Each of the
// three bodies adds a different number, which keeps them distinct.
void cmd_font()
{
    g_calls = g_calls + 1;
}
void cmd_size()
{
    g_calls = g_calls + 2;
}
// No test registers this routine, so the lookup of its command gives null.
void cmd_unknown()
{
    g_calls = g_calls + 3;
}

using ktest::reported;

class KerrorTest : public ::testing::Test {
protected:
    // Saves each hook table before replacing it, because the tables outlive the test. The error
    // hooks start from a copy, so entries not replaced here keep working; the frame and K error
    // hooks start from a new table, so nothing installed earlier can answer in place of the fakes.
    void SetUp() override
    {
        g_boxes.clear();
        g_status.clear();
        g_row_clears = 0;
        saved_error_hooks = error_ui_hooks();
        ERROR_UI_HOOKS hooks = saved_error_hooks;
        hooks.message_box = [](const QString& text, int) { g_boxes << text; };
        hooks.status_text = [](const QString& text) { g_status << text; };
        set_error_ui_hooks(hooks);
        // Comes after set_error_ui_hooks, whose table was copied earlier: in the other order that
        // copy would overwrite what is installed here.
        install_kframe_error_hooks();

        saved_frame_hooks = kframe_hooks();
        KFRAME_HOOKS frame_hooks;
        frame_hooks.command_program = [](const KOBJ* command) { return const_cast<KOBJ*>(command); };
        // The count comes before the subscript so that asking about an unknown object gives mode 0
        // and adds no entry to the map.
        frame_hooks.program_mode = [](const KOBJ* p) { return g_programs.count(p) ? g_programs[p].mode : 0; };
        frame_hooks.program_name = [](const KOBJ* p) { return g_programs.count(p) ? g_programs[p].name : QString(); };
        frame_hooks.program_file = [](const KOBJ* p) { return g_programs.count(p) ? g_programs[p].file : QString(); };
        set_kframe_hooks(frame_hooks);

        saved_hooks = kerror_hooks();
        KERROR_HOOKS hooks2;
        hooks2.command_of_routine = [](K_ROUTINE_KEY r) { return g_routines.count(r) ? g_routines[r] : nullptr; };
        // Walks the pairs because the map is keyed by routine. A command that was not made by
        // make_command gives a null key.
        hooks2.command_routine = [](const KOBJ* command) {
            for (const auto& [routine, c] : g_routines)
                if (c == command)
                    return routine;
            return K_ROUTINE_KEY(nullptr);
        };
        hooks2.command_name = [](const KOBJ* c) { return g_names.count(c) ? g_names[c] : QString(); };
        // The cast needs a KNODE, which is what make_command builds. Children are numbered from 0
        // in the order they were attached.
        hooks2.command_param = [](const KOBJ* c, int index) -> KOBJ* {
            return static_cast<const KNODE*>(c)->NthChild(index);
        };
        hooks2.param_name = [](const KOBJ* p) { return g_names.count(p) ? g_names[p] : QString(); };
        hooks2.param_is_list = [](const KOBJ* p) { return g_lists.count(p) > 0; };
        hooks2.clear_running_row = [] { ++g_row_clears; };
        set_kerror_hooks(hooks2);
        clear_error_position();
        clear_current_param();
    }
    // Clears the language state while the fakes are still installed, then puts the saved hooks
    // back, and empties the maps last so that no fake hook reads a cleared map. The bottom frame
    // stays for the next test, and kframe_reset keeps some flags such as KF_QUIET, hence the
    // explicit zero.
    void TearDown() override
    {
        ktest::reset_language_state();
        kframe_reset(bottom_kframe());
        bottom_kframe()->flags = 0;
        clear_current_param();
        clear_error_position();
        set_kerror_hooks(saved_hooks);
        set_kframe_hooks(saved_frame_hooks);
        set_error_ui_hooks(saved_error_hooks);
        g_programs.clear();
        g_names.clear();
        g_lists.clear();
        g_routines.clear();
    }

    // A command object of the command class, named, with named parameters as children.
    KOBJ* make_command(const QString& name, K_ROUTINE_KEY routine, std::initializer_list<const char*> params)
    {
        // The object should be of the real command class, since a parameter is named with its
        // command only when its parent is one. A plain KNODE is used when the class or the object
        // cannot be had.
        const SERIAL_CLASS* command_class = kclass_runtime_class(kclass_code("kcmd"));
        SERIAL_OBJECT* made = command_class ? command_class->CreateObject() : nullptr;
        KNODE* command = made ? static_cast<KNODE*>(made) : new KNODE;
        // The maps store bare pointers, so this reference keeps the command and its attached
        // parameters alive until the fixture is destroyed, after TearDown.
        held.push_back(KPTR<KOBJ>(command));
        g_names[command] = name;
        g_routines[routine] = command;
        for (const char* param : params) {
            auto* node = new KNODE;
            command->AttachLastChild(node);
            g_names[node] = param;
        }
        return command;
    }
    // The index counts from 0: for a command made with typeface and size, index 1 is size.
    static KOBJ* param_of(KOBJ* command, int index) { return static_cast<KNODE*>(command)->NthChild(index); }

    ERROR_UI_HOOKS saved_error_hooks;
    KFRAME_HOOKS saved_frame_hooks;
    KERROR_HOOKS saved_hooks;
    std::vector<KPTR<KOBJ>> held;
};
} // namespace

TEST_F(KerrorTest, AnErrorIsShownRecordedAndThrown)
{
    set_error_position(5);
    set_error_position(0);   // never moves to nowhere
    EXPECT_EQ(reported([] { k_error("Bad %s number %d", "frame", 3); }), QString("Bad frame number 3"));
    const K_ERROR_RECORD& record = k_error_record();
    EXPECT_EQ(record.message, QString("Bad frame number 3"));
    EXPECT_EQ(record.position, 5u);
    // The location is shown because no quiet frame is on the stack; ARemoteCallerGetsNoBox gets 0
    // here.
    EXPECT_EQ(record.show_location, 1u);
    // The bottom frame has no registered program, so the mode hook answers 0.
    EXPECT_EQ(record.mode, 0);
    EXPECT_TRUE(record.name.isEmpty());
    EXPECT_EQ(g_boxes, QStringList{"Bad frame number 3"});
    EXPECT_EQ(current_message_text(), QString("Bad frame number 3"));

    // A '%' in a text argument is printed as it stands.
    EXPECT_EQ(reported([] { k_error("%s", "100% sure"); }), QString("100% sure"));
    EXPECT_EQ(reported([] { k_error_w(QStringLiteral("wide %s"), QStringLiteral("text")); }), QString("wide text"));
}

TEST_F(KerrorTest, PositionsComeFromTheCallOrTheCell)
{
    reported([] { k_error_at(9, "here"); });
    EXPECT_EQ(k_error_record().position, 9u);

    KVAL cell;
    // The cell's own place wins over the 9 left by the error before it.
    cell.pos = 14;
    reported([&] { k_value_error(cell, "cell %d", 1); });
    EXPECT_EQ(k_error_record().position, 14u);
    cell.pos = 0;   // a cell without a place leaves the position alone
    reported([&] { k_value_error_w(cell, QStringLiteral("cell %d"), 2); });
    EXPECT_EQ(k_error_record().position, 14u);

    KVAL paren;
    k_set_token(KT::RPAREN, paren);
    paren.pos = 3;
    EXPECT_EQ(reported([&] { k_unexpected(paren); }), QString("unexpected )"));
    // The token's place becomes the global error position too, not just the one in the record.
    EXPECT_EQ(error_position(), 3u);
    clear_error_position();
    EXPECT_EQ(error_position(), 0u);
}

TEST_F(KerrorTest, TheMessageNamesTheProgram)
{
    // In mode 3 the program's name leads and the parameter is left out of the text. In the other
    // modes a current parameter leads as "[font:size]" and two spaces, and a program name, if
    // there is one, moves to the end as ". K file 'titles'". Without a parameter a named program
    // leads even in mode 0, and without both the message stands alone.
    struct ROW {
        const char* name;
        int mode;
        const char* program;
        bool with_param;
        const char* message;
    } rows[] = {
        {"no program name", 1, "", false, "went wrong"},
        {"no program name, a parameter", 4, "", true, "[font:size]  went wrong"},
        {"named k file", 3, "titles", false, "titles: went wrong"},
        {"named k file, a parameter", 3, "titles", true, "titles: went wrong"},
        {"mode 0 with a name and a parameter", 0, "titles", true, "[font:size]  went wrong. K file 'titles'"},
        {"mode 0 with a name", 0, "titles", false, "titles: went wrong"},
    };
    KOBJ* font = make_command("font", k_routine_key(cmd_font), {"typeface", "size"});
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        KPTR<KOBJ> program(new KOBJ);
        g_programs[program.get()] = FAKE_PROGRAM{row.mode, row.program, "/macros/titles.mcr"};
        kframe_push()->command = program.get();
        if (row.with_param)
            set_current_param(param_of(font, 1));
        EXPECT_EQ(reported([] { k_error("went wrong"); }), QString(row.message));
        EXPECT_EQ(k_error_record().mode, row.mode);
        EXPECT_EQ(k_error_record().name, QString(row.program));
        EXPECT_EQ(k_error_record().file, QString("/macros/titles.mcr"));
        // The record holds the parameter even for the mode 3 row whose message does not mention
        // it.
        EXPECT_EQ(k_error_record().param, row.with_param ? param_of(font, 1) : nullptr);
        // Reaching the bottom frame also drops the current parameter, which the rows without one
        // rely on.
        kframe_pop_to(bottom_kframe());
        EXPECT_EQ(current_param(), nullptr);
    }

    // A parameter whose parent is no command gives only its own name.
    KPTR<KNODE> loose(new KNODE);
    g_names[loose.get()] = "orphan";
    EXPECT_EQ(reported([&] { k_param_context_error(loose.get(), "bad %d", 7); }), QString("[:orphan]  bad 7"));
    EXPECT_EQ(current_param(), loose.get());
}

TEST_F(KerrorTest, SystemCommandFramesArePassedOver)
{
    KPTR<KOBJ> kfile(new KOBJ);
    KPTR<KOBJ> system(new KOBJ);
    g_programs[kfile.get()] = FAKE_PROGRAM{3, "lower_third", "/m/lower_third.mcr"};
    g_programs[system.get()] = FAKE_PROGRAM{6, "", ""};
    // The outer frame runs the K file (mode 3) and the inner one a system command (mode 6). The
    // message and position come from the outer frame, while frame_state still comes from the
    // inner, current one.
    KFRAME* outer = kframe_push();
    outer->command = kfile.get();
    KPTR<ACTION> call(new ACTION(ACTION::COMMAND, 0));
    call->pos = 44;
    outer->running_action = call.get();
    KFRAME* inner = kframe_push();
    inner->command = system.get();
    inner->state = KFRAME::interactive;
    // A place in the inner text, which the 44 of the outer frame's action must replace in the
    // record.
    set_error_position(2);
    EXPECT_EQ(reported([] { k_error("broken"); }), QString("lower_third: broken"));
    EXPECT_EQ(k_error_record().position, 44u);   // where the K file was, not the inner text
    EXPECT_EQ(k_error_record().frame_state, KFRAME::interactive);
    // The error did not pop the frames, so outer is still valid, and its link to the local action
    // is cut before that action is released.
    outer->running_action = nullptr;
}

TEST_F(KerrorTest, ARemoteCallerGetsNoBox)
{
    // The flag is on the outer frame only. The error is raised in the frame above it, so the quiet
    // mark has to be found by walking down the callers.
    kframe_push()->flags |= KF_QUIET;
    kframe_push();
    EXPECT_EQ(reported([] { k_error("remote failure"); }), QString("remote failure"));
    EXPECT_TRUE(g_boxes.isEmpty());
    EXPECT_EQ(g_status, QStringList{"remote failure"});
    EXPECT_EQ(k_error_record().show_location, 0u);
}

TEST_F(KerrorTest, CommandErrorsNameTheCommand)
{
    KOBJ* font = make_command("font", k_routine_key(cmd_font), {"typeface"});
    make_command("size", k_routine_key(cmd_size), {});
    KFRAME* frame = kframe_push();
    KPTR<ACTION> call(new ACTION(ACTION::COMMAND, 0));
    // The running action ties the frame to font, so an error from cmd_font takes its place, 31,
    // from the action.
    call->command = font;
    call->pos = 31;
    frame->running_action = call.get();

    EXPECT_EQ(reported([] { k_command_error(cmd_font, "no such face '%s'", "Helv"); }),
              QString("[font]  no such face 'Helv'"));
    EXPECT_EQ(k_error_record().position, 31u);
    // size is registered but not running: its name is still put in front of the message.
    EXPECT_EQ(reported([] { k_command_error_w(cmd_size, QStringLiteral("too %s"), QStringLiteral("big")); }),
              QString("[size]  too big"));
    EXPECT_EQ(reported([] { k_command_error(cmd_unknown, "plain"); }), QString("plain"));
    EXPECT_EQ(reported([] { k_command_error(nullptr, "no routine"); }), QString("no routine"));
    frame->running_action = nullptr;
}

TEST_F(KerrorTest, ParameterErrorsPointAtTheArgument)
{
    KOBJ* font = make_command("font", k_routine_key(cmd_font), {"typeface", "size", "sizes"});
    g_lists[param_of(font, 2)] = true;
    KFRAME* frame = kframe_push();
    KPTR<ACTION> call(new ACTION(ACTION::COMMAND, 4));
    call->command = font;
    call->pos = 10;
    // Places and parameter numbers of the four argument cells. Cells 2 and 3 both belong to
    // parameter 2, the list, so a parameter index is not always a cell index.
    const uint32_t positions[] = {12, 20, 25, 29};
    const uint8_t params[] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        call->values[i].pos = positions[i];
        call->values[i].param = params[i];
    }
    frame->running_action = call.get();
    // The list part of the arguments starts at cell 2 and has two values, at places 25 and 29.
    frame->list_first = &call->values[2];
    frame->list_count = 2;

    // With no list value taken the error points at the first one, 25; with two taken it points at
    // the second, 29. Index -3 is treated as 0 and gives place 12. Index 7 matches no parameter,
    // so the place stays 10, no parameter becomes current and the text gets a suffix.
    struct ROW {
        const char* name;
        int index;
        int list_taken;
        const char* message;
        uint32_t position;
        int param;   // -1: none made current
    } rows[] = {
        {"by index", 1, 0, "[font:size]  too small", 20, 1},
        {"negative means the first", -3, 0, "[font:typeface]  too small", 12, 0},
        {"list before the first value taken", 2, 0, "[font:sizes]  too small", 25, 2},
        {"list value last taken", 2, 2, "[font:sizes]  too small", 29, 2},
        {"no such parameter", 7, 0, "too small;invalid param error!!", 10, -1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        clear_current_param();
        set_error_position(10);
        frame->list_cursor[0] = row.list_taken;
        EXPECT_EQ(reported([&] { k_param_error(cmd_font, row.index, "too %s", "small"); }), QString(row.message));
        EXPECT_EQ(k_error_record().position, row.position);
        EXPECT_EQ(current_param(), row.param < 0 ? nullptr : param_of(font, row.param));
    }

    // The routine's command is not the one running: the parameter is named, the place kept.
    frame->running_action = nullptr;
    set_error_position(6);
    EXPECT_EQ(reported([] { k_param_error_s(cmd_font, 0, QStringLiteral("bad")); }), QString("[font:typeface]  bad"));
    EXPECT_EQ(k_error_record().position, 6u);
    // Otherwise typeface, made current by the error before, would be put in front of this message
    // as well.
    clear_current_param();
    EXPECT_EQ(reported([] { k_param_error(cmd_unknown, 0, "lost"); }), QString("lost;invalid param error!!"));
}

TEST_F(KerrorTest, UnwindingFollowsTheExitOptions)
{
    // Level 0 is an error and 1 a cancel. From the top, frames go while their option is not above
    // the level: at level 1, options {2, 1, 1} lose the two upper frames and stop at the 2,
    // leaving depth 1. A top frame in input_wait stops an error but not a cancel. The running row
    // is left alone only where the top frame's option is above the level.
    struct ROW {
        const char* name;
        int level;
        int options[3];   // bottom to top
        int top_state;
        int depth_after;
        int row_clears;
    } rows[] = {
        {"an error stops every frame", 0, {0, 0, 0}, KFRAME::running, 0, 1},
        {"cancel option survives an error", 0, {0, 0, 1}, KFRAME::running, 3, 0},
        {"cancel unwinds cancel frames", 1, {2, 1, 1}, KFRAME::running, 1, 1},
        {"an end frame stops a cancel", 1, {0, 3, 0}, KFRAME::running, 2, 1},
        {"a paused frame stays for an error", 0, {0, 0, 0}, KFRAME::input_wait, 3, 1},
        {"but not for a cancel", 1, {0, 0, 0}, KFRAME::input_wait, 0, 1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        g_row_clears = 0;
        for (int option : row.options) {
            KFRAME* frame = kframe_push();
            frame->SetExitOption(option);
        }
        current_kframe()->state = row.top_state;
        error_unwind(row.level);
        EXPECT_EQ(kframe_depth(), row.depth_after);
        EXPECT_EQ(g_row_clears, row.row_clears);
        kframe_pop_to(bottom_kframe());
    }
    // The bottom frame cannot be popped, but an error must still make it drop its running action.
    KPTR<ACTION> action(new ACTION(ACTION::COMMAND, 0));
    bottom_kframe()->running_action = action.get();
    error_unwind(0);
    EXPECT_EQ(bottom_kframe()->running_action, nullptr);
}

// The current parameter holds one reference: setting the same one again adds none, and clearing
// gives it back. KOBJ::no_object counts as no parameter, so current_param() stays null.
TEST_F(KerrorTest, TheParameterContextIsCounted)
{
    KOBJ* font = make_command("font", k_routine_key(cmd_font), {"typeface"});
    KOBJ* param = param_of(font, 0);
    const int before = param->RefCount();
    set_current_param(param);
    EXPECT_EQ(param->RefCount(), before + 1);
    set_current_param(param);
    EXPECT_EQ(param->RefCount(), before + 1);
    clear_current_param();
    EXPECT_EQ(param->RefCount(), before);
    set_current_param(KOBJ::no_object);
    EXPECT_EQ(current_param(), nullptr);
}
