/*
 * Writes commands and variables as lines of text into the macro editor, which it reaches only
 * through the function pointers in g_editor. Lines from the registry hook, from learn_line and
 * from the session in cmd_learn all pass through editor_line, which wraps them. The on state lives
 * in the @recording system variable, while suspension is a separate flag here. install_recorder
 * has to run before the command registry can use the two recording hooks, and register_recorder
 * adds the learn command.
 */
#include "klang/recorder.h"

#include "core/fstring.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/learning.h"
#include "klang/presenter.h"
#include "klang/sysvar.h"

#include <utility>

namespace
{
// A copy of the editor's function pointers; each may be null, so each is tested before it is
// called.
MACRO_EDITOR_LINK g_editor;
// Kept apart from @recording, so suspending does not change the variable and recording_on still
// answers true.
bool g_suspended = false;

bool registry_recording()
{
    return recording_active();
}

void registry_learn_line(const QString& line)
{
    // The false skips the recording test here; the registry gets that state from
    // registry_recording.
    learn_line(line, false, true);
}

void editor_line(const QString& line, bool scroll)
{
    if (line.isEmpty() || !g_editor.insert_line)
        return;
    FSTRING wrapped(line);
    wrapped.WrapCommandText(72);
    g_editor.insert_line(wrapped, scroll);
}

bool editor_has_text()
{
    // A missing link counts as an empty editor, so no question about clearing is asked.
    return g_editor.has_text && g_editor.has_text();
}

void editor_clear()
{
    if (g_editor.clear)
        g_editor.clear();
}

// clang-format off
const PARAMETER_TABLE_ENTRY learn_params[] = {
    {u"list", u"Variables to express", PT_NAME | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"commands", u"Express commands", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"vars", u"Express all global variables", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"string", u"A line to write as it is", PT_TEXT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"clear", u"Clear the Macro editor first", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"declare", u"Write the global declarations", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

COMMAND_TABLE_ENTRY recorder_rows[] = {
    {u"learn", u"Express a variable(s) as a series of Kavo commands in the Macro editor", glue_learn,
     k_implementation(cmd_learn), learn_params, uint16_t(PT_INT) | CMD_VALUE, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

void set_macro_editor_link(const MACRO_EDITOR_LINK& link)
{
    g_editor = link;
}

const MACRO_EDITOR_LINK& macro_editor_link()
{
    return g_editor;
}

bool recording_on()
{
    KVAL value;
    get_sysvar_into(u"@recording", value);
    // A value of another type than integer counts as off. The result is worked out before k_free
    // releases the value it is read from.
    const bool on = value.type == KT::INT && k_int(value) != 0;
    k_free(value);
    return on;
}

bool recording_active()
{
    // What a program does is learned as the program's own line, not command by command.
    return recording_on() && !g_suspended && current_kframe() == bottom_kframe();
}

bool set_recording_suspended(bool suspended)
{
    return std::exchange(g_suspended, suspended);
}

bool frame_is_learning()
{
    const KFRAME* frame = current_kframe();
    return frame && (frame->flags & KF_LEARNING) != 0;
}

void learn_line(const QString& line, bool only_when_recording, bool scroll)
{
    if (line.isEmpty() || (only_when_recording && !recording_active()))
        return;
    editor_line(line, scroll);
}

int ask_to_clear_macro_window()
{
    const int answer =
        editor_has_text()
            ? presenter().MessageBox(QStringLiteral("Clear current Macro window before starting Macro recorder?"),
                                     MB_BUTTONS_YESNOCANCEL, MB_ICON_QUESTION)
            : MB_ANSWER_YES;
    if (answer != MB_ANSWER_CANCEL && g_editor.show)
        g_editor.show();
    return answer;
}

void clear_macro_window()
{
    editor_clear();
}

void toggle_macro_recording()
{
    const bool on = !recording_on();
    if (on) {
        // Asked before @recording is stored, so that Cancel can return with nothing changed.
        const int answer = ask_to_clear_macro_window();
        if (answer == MB_ANSWER_CANCEL)
            return;
        if (answer == MB_ANSWER_YES)
            editor_clear();
    }
    sysvar_store_int(u"recording", on ? 1 : 0);
    if (g_editor.show_recording)
        g_editor.show_recording(on);
}

int32_t cmd_learn(const KVAL* names, int count, bool commands, bool vars, const QString& string, bool clear,
                  bool declare)
{
    // A bare learn is the recorder's on/off switch.
    if (count == 0 && !commands && !vars && string.isEmpty()) {
        toggle_macro_recording();
        return 0;
    }
    if (clear)
        editor_clear();
    // Declared outside the block because the names are needed after the session has ended.
    QStringList declared;
    {
        // Lines go in without scrolling; the caret is brought into view once, after everything is
        // written.
        LEARN_SESSION session([](const QString& line) { editor_line(line, false); });
        if (vars)
            session.ExpressGlobals();
        for (int i = 0; i < count; ++i) {
            // Only an unquoted string cell can name a variable. A quoted one leaves the name empty
            // and ends in the error below, as does a word such as "5x", which starts with neither
            // a letter nor one of $, @ and _.
            const bool word = names[i].type == KT::STRING && !(names[i].marks & KM_QUOTED);
            const QString name = word ? k_text(names[i]) : QString();
            if (name.startsWith(u'$'))
                session.ExpressSymbol(name);
            else if (!name.isEmpty() && (name[0].isLetter() || name[0] == u'@' || name[0] == u'_'))
                session.ExpressSysvar(name);
            else
                k_error("Must be a variable");
        }
        if (!string.isEmpty())
            session.WriteLine(string);
        declared = session.DeclaredGlobals();
    }
    // Goes in front because the lines already written use these globals. Declared names x and y
    // give "global x y".
    if (declare && editor_has_text() && !declared.isEmpty() && g_editor.prepend_line)
        g_editor.prepend_line(QStringLiteral("global ") + declared.join(u' '));
    if (g_editor.scroll_to_caret)
        g_editor.scroll_to_caret();
    return 0;
}

void glue_learn(KVAL* cells, int list_count)
{
    // An empty list still takes up one cell. With three names the commands switch is cell 3 and
    // declare is cell 7; with none they are cells 1 and 5. The offsets 0 to 4 follow the order of
    // learn_params after the list, so the two must change together.
    const int after = std::max(list_count, 1);
    auto on = [&](int i) { return cells[after + i].type != KT::UNDEF && k_int(cells[after + i]) != 0; };
    const QString string = cells[after + 2].type == KT::UNDEF ? QString() : k_text(cells[after + 2]);
    // The result overwrites cells[0], which may hold the first name; cmd_learn has finished
    // reading the names by then.
    k_set_int(cmd_learn(list_count > 0 ? cells : nullptr, list_count, on(0), on(1), string, on(3), on(4)), cells[0]);
}

void install_recorder()
{
    // Starts from the hooks already set and replaces two, so the others stay in force.
    COMMAND_REGISTRY_HOOKS hooks = command_registry_hooks();
    hooks.recording = registry_recording;
    hooks.learn_line = registry_learn_line;
    set_command_registry_hooks(hooks);
}

void register_recorder()
{
    register_command_rows(CT_MACRO_SYSTEM, recorder_rows);
}
