// MESSAGE POLICY: every message box of the program goes through do_message_box, which
// decides from one table whether a notice (an OK-only box) may open a window. An
// unattended program never waits on a notice: with the automation link active, in
// renderer mode, while a remote macro or an automation job runs, or while a plug-in
// request waits, the text goes to the status line and the log instead. Questions (boxes
// with more than one button) are always put to the installed presenter, which answers
// them by default where nobody can click.
//
// Caught exceptions are reported here too: none vanishes. A DIVUD_EXCEPTION was shown
// when it was raised and is logged here; any other exception is logged and shown (as a
// notice, so an unattended run only logs it). Then the command frames unwind for its code.
#pragma once

#include <QString>
#include <exception>
#include <functional>

class PRESENTER;

// The conditions the policy reads, in the order the table tries them.
struct MESSAGE_POLICY_STATE {
    bool automation_link_active = false;
    bool renderer_mode = false;
    bool remote_macro_running = false;
    bool automation_job_served = false;
    bool plugin_request_pending = false;
};

// Where a box's text goes.
enum MESSAGE_ROUTE : int {
    route_box = 0,               // shown by the presenter
    route_automation_log = 1,    // status line, log and the automation log ("Error: " text); no box
    route_status_and_log = 2,    // status line and log; no box
    route_log_only = 3,          // log only; no box
};
// The route of a box of that type (buttons in the low four bits) under the conditions.
MESSAGE_ROUTE message_box_route(const MESSAGE_POLICY_STATE& state, int type);
const char* message_route_name(MESSAGE_ROUTE route);

// What the policy asks of the application and of the parts built later. Unset members:
// no automation document, link or job; the application object's renderer flag; a remote
// macro runs while a frame marked remote is on the command stack; no plug-in server.
struct MESSAGE_POLICY_HOOKS {
    std::function<bool()> automation_link_active;
    std::function<void(const QString& line)> automation_log;
    std::function<bool()> automation_job_served;
    // The served job takes the text as its response and fails (status 2).
    std::function<void(const QString& text)> fail_automation_job;
    std::function<bool()> renderer_mode;
    std::function<bool()> remote_macro_running;
    // An execute, layer-info or macro request of a plug-in is pending.
    std::function<bool()> plugin_request_pending;
};
void set_message_policy_hooks(const MESSAGE_POLICY_HOOKS& hooks);
const MESSAGE_POLICY_HOOKS& message_policy_hooks();
// The conditions as the hooks answer them now.
MESSAGE_POLICY_STATE current_message_policy_state();
// Whether a question put now reaches a person: none of the conditions above holds, no
// unattended close runs, and the presenter shows its questions (not a headless run).
bool questions_reach_a_person();

// Marks the close that runs meanwhile as one no person asked for (the command "shutdown"
// of a remote caller or of a run nobody watches, a plug-in or another process closing the
// program): the save question is not put.
class UNATTENDED_CLOSE_SCOPE {
public:
    UNATTENDED_CLOSE_SCOPE();
    ~UNATTENDED_CLOSE_SCOPE();
    UNATTENDED_CLOSE_SCOPE(const UNATTENDED_CLOSE_SCOPE&) = delete;
    UNATTENDED_CLOSE_SCOPE& operator=(const UNATTENDED_CLOSE_SCOPE&) = delete;
};

// Marks the close that runs meanwhile as one a person at the desk asked for (File > Exit,
// "shutdown" typed, played or handed over by a second start): the exit and save questions
// are put even while a frame run for a dialog or a handed-over macro stands on the command
// stack, so a modified title is never dropped without its owner being asked.
class PERSON_CLOSE_SCOPE {
public:
    PERSON_CLOSE_SCOPE();
    ~PERSON_CLOSE_SCOPE();
    PERSON_CLOSE_SCOPE(const PERSON_CLOSE_SCOPE&) = delete;
    PERSON_CLOSE_SCOPE& operator=(const PERSON_CLOSE_SCOPE&) = delete;
};
// Whether a document about to be replaced or emptied (a file opened over it, New, Clear) is
// asked about first whatever prompt_if_clearing says: a person at the desk chose it (a menu,
// a key, a browser's double-click, a still) and a question reaches them. Command text (a
// command-bar line, a macro, a remote caller) follows prompt_if_clearing alone: macros that
// clear and refill a title rely on that.
bool open_asked_at_the_desk();

// Whether a close asked for now comes from a person at the desk: questions are shown (not
// headless, not renderer mode), no automation link, job or plug-in request is served and no
// named remote caller (the session bus, an automation job, a plug-in) runs the command.
bool close_asked_at_the_desk();

// Box type = buttons (0..5) + icon (0x10 stop, 0x20 question, 0x30 exclamation, 0x40
// information). Returns the pressed button, 0 when no box was shown. After a box with the
// stop or exclamation icon the text is logged (once: a notice the presenter did not show
// has been logged by it, and so has a box it logged as it showed it) and, where a person
// can see the box, a running program waits 2000 ms more; headless it goes straight on.
int do_message_box(const QString& text, int type, int help_id = 0);

// A presenter that puts a warning or error box (stop or exclamation icon) in front of a
// person logs its text as it puts it up: the log has it while the box waits, even when
// nobody ever answers it. The policy then does not log it again once the box has gone.
void log_box_as_shown(const QString& text);

// The presenter the application installs over its own: boxes go through the policy,
// status texts through the status line, questions to the presenter underneath.
class MESSAGE_POLICY_PRESENTER;
PRESENTER* message_policy_presenter();

// Reports a caught exception (null: one of unknown kind): see the header comment. Returns
// the code the frames were unwound for (that of a DIVUD_EXCEPTION when not 0, else 4).
int report_divud_exception(const std::exception* exception, const QString& where = QString());
// A message handler's exception: reported, then the handler's result: 1 for a menu or
// accelerator command, 0 otherwise. Out of memory runs the idle loop's memory routine first.
int process_message_exception(const std::exception* exception, int message, bool menu_command);
// Runs a message handler; an exception leaving it is reported as above and its result
// returned instead.
int guard_message_handler(int message, bool menu_command, const std::function<int()>& handler);

// Installs the policy: the error layer's box hook, the idle loop's exception hook, the
// policy presenter over the presenter installed now (which stays the one that shows
// boxes), and for modified documents the save question (Save, Don't Save, Cancel) put
// only where questions reach a person. uninstall puts the previous ones back.
void install_message_policy();
void uninstall_message_policy();
// The save question of a modified document (Save, Don't Save, Cancel) put to the presenter:
// 1 save, 0 don't save, -1 cancel. While the policy is not installed nobody is asked and
// the answer is the box's default button, save.
int ask_save_changes(const QString& question);
