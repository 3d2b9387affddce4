#include "shell/message_policy.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "klang/kframe.h"
#include "platform/guarded_application.h"
#include "klang/macro_player.h"
#include "klang/remote_caller.h"
#include "klang/presenter.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/shell_registrations.h"
#include "shell/status_line.h"
#include "shell/divud_app.h"

#include <new>
#include <utility>

// Boxes go through the policy, status texts through the status line; questions are put to
// the presenter underneath.
class MESSAGE_POLICY_PRESENTER : public PRESENTER {
public:
    PRESENTER* inner = nullptr;

    int MessageBox(const QString& text, int buttons, int icon) override;
    std::optional<QString> AskString(const QString& prompt, const QString& initial, const QString& title) override
    {
        return Inner().AskString(prompt, initial, title);
    }
    std::optional<double> AskNumber(const NUMBER_REQUEST& request) override { return Inner().AskNumber(request); }
    std::optional<COLOR_PERCENTS> AskColor(const QString& prompt, const COLOR_PERCENTS& initial,
                                           const QString& title) override
    {
        return Inner().AskColor(prompt, initial, title);
    }
    void ShowStatus(const QString& text) override { status_message_text(text); }
    bool AnswersByDefault() const override { return Inner().AnswersByDefault(); }

private:
    PRESENTER& Inner() const;
};

namespace
{
MESSAGE_POLICY_HOOKS g_hooks;

// The policy: the first condition that holds decides where a notice goes. Questions are
// never routed away (the presenter answers them by default where nobody can click).
struct POLICY_ROW {
    bool MESSAGE_POLICY_STATE::*condition;
    MESSAGE_ROUTE route;
};
// clang-format off
constexpr POLICY_ROW policy_rows[] = {
    {&MESSAGE_POLICY_STATE::automation_link_active, route_automation_log},
    {&MESSAGE_POLICY_STATE::renderer_mode,          route_status_and_log},
    {&MESSAGE_POLICY_STATE::remote_macro_running,   route_status_and_log},
    {&MESSAGE_POLICY_STATE::automation_job_served,  route_status_and_log},
    {&MESSAGE_POLICY_STATE::plugin_request_pending, route_log_only},
};
// clang-format on

// After a warning or an error box a running program gives the operator this long more.
constexpr int message_hold_ms = 2000;

bool ask(const std::function<bool()>& hook)
{
    return hook && hook();
}

void log_text(const QString& text)
{
    log_write(status_log_line(text) + QLatin1Char('\n'));
}

// Set by log_box_as_shown while the presenter shows the box apply_policy asked for.
bool g_box_logged_as_shown = false;

int apply_policy(PRESENTER& shower, const QString& text, int buttons, int icon)
{
    switch (message_box_route(current_message_policy_state(), buttons)) {
    case route_automation_log:
        if (!text.isEmpty()) {
            status_message_text(text);
            log_status_message();
            if (g_hooks.automation_log)
                g_hooks.automation_log(QStringLiteral("Error: ") + text);
        }
        return 0;
    case route_status_and_log:
        status_message_text(text);
        log_status_message();
        return 0;
    case route_log_only:
        log_text(text);
        return 0;
    case route_box:
        break;
    }
    // A box shown inside this one's loop has a mark of its own.
    const bool outer_logged = std::exchange(g_box_logged_as_shown, false);
    const int answer = shower.MessageBox(text, buttons, icon);
    const bool logged_as_shown = std::exchange(g_box_logged_as_shown, outer_logged);
    if ((icon == MB_ICON_STOP || icon == MB_ICON_EXCLAMATION) && answer != MB_ANSWER_NONE) {
        // A notice nobody was shown (answer 0: no box, a headless presenter) has gone to
        // the log already, and so has a box the presenter logged as it showed it; any
        // other shown box is logged here, once.
        if (!logged_as_shown)
            log_text(text);
        // The hold gives a person time to read the box; where nobody can see one (no
        // display, a presenter that answers by default) the run goes straight on.
        if (!shower.AnswersByDefault())
            macro_hold_after_message(message_hold_ms);
    }
    return answer;
}

MESSAGE_POLICY_PRESENTER g_policy_presenter;
PRESENTER* g_presenter_before = nullptr;
bool g_installed = false;
std::function<bool()> g_person_hook_before;
int g_unattended_closes = 0;
int g_person_closes = 0;
void (*g_box_hook_before)(const QString&, int) = nullptr;
std::function<void(const std::exception*)> g_report_hook_before;

int box_icon(int error_icon)
{
    switch (error_icon) {
    case ERROR_UI_HOOKS::icon_stop: return MB_ICON_STOP;
    case ERROR_UI_HOOKS::icon_information: return MB_ICON_INFORMATION;
    default: return MB_ICON_EXCLAMATION;
    }
}

QString exception_text(const std::exception* exception)
{
    if (!exception)
        return QStringLiteral("unknown exception");
    if (dynamic_cast<const std::bad_alloc*>(exception))
        return QStringLiteral("out of memory");
    const QString what = QString::fromLocal8Bit(exception->what());
    return what.isEmpty() ? QStringLiteral("unknown exception") : what;
}
} // namespace

PRESENTER& MESSAGE_POLICY_PRESENTER::Inner() const
{
    // Never ourselves: that would loop.
    static HEADLESS_PRESENTER fallback;
    return inner && inner != this ? *inner : fallback;
}

int MESSAGE_POLICY_PRESENTER::MessageBox(const QString& text, int buttons, int icon)
{
    return apply_policy(Inner(), text, buttons, icon);
}

MESSAGE_ROUTE message_box_route(const MESSAGE_POLICY_STATE& state, int type)
{
    // Only notices (OK alone) are routed away; a question needs its answer.
    if ((type & 0xF) != 0)
        return route_box;
    for (const POLICY_ROW& row : policy_rows)
        if (state.*row.condition)
            return row.route;
    return route_box;
}

const char* message_route_name(MESSAGE_ROUTE route)
{
    switch (route) {
    case route_box: return "box";
    case route_automation_log: return "automation log";
    case route_status_and_log: return "status and log";
    case route_log_only: return "log only";
    }
    return "?";
}

void set_message_policy_hooks(const MESSAGE_POLICY_HOOKS& hooks)
{
    g_hooks = hooks;
}

const MESSAGE_POLICY_HOOKS& message_policy_hooks()
{
    return g_hooks;
}

UNATTENDED_CLOSE_SCOPE::UNATTENDED_CLOSE_SCOPE()
{
    ++g_unattended_closes;
}

UNATTENDED_CLOSE_SCOPE::~UNATTENDED_CLOSE_SCOPE()
{
    --g_unattended_closes;
}

PERSON_CLOSE_SCOPE::PERSON_CLOSE_SCOPE()
{
    ++g_person_closes;
}

PERSON_CLOSE_SCOPE::~PERSON_CLOSE_SCOPE()
{
    --g_person_closes;
}

namespace
{
// A person's input being handled (nested while a box it opened runs its own), and the
// depth of the command frames when the outermost began: frames standing there already (a
// macro between its steps) did not ask for what the input does.
int g_policy_person_inputs = 0;
int g_policy_input_depth = 0;

void policy_on_person_input(bool starting)
{
    if (starting) {
        if (g_policy_person_inputs++ == 0)
            g_policy_input_depth = kframe_depth();
    } else if (g_policy_person_inputs > 0) {
        --g_policy_person_inputs;
    }
}

} // namespace

bool open_asked_at_the_desk()
{
    const int base = g_policy_person_inputs > 0 ? g_policy_input_depth : 0;
    return !command_text_running(base) && questions_reach_a_person();
}

bool questions_reach_a_person()
{
    if (g_unattended_closes > 0)
        return false;
    const MESSAGE_POLICY_STATE state = current_message_policy_state();
    // A close a person asked for is answered by that person, whatever frame stands on the
    // command stack meanwhile.
    const bool remote = state.remote_macro_running && g_person_closes == 0;
    if (state.automation_link_active || state.renderer_mode || remote || state.automation_job_served ||
        state.plugin_request_pending)
        return false;
    return !presenter().AnswersByDefault();
}

bool close_asked_at_the_desk()
{
    if (remote_caller_running())
        return false;
    const MESSAGE_POLICY_STATE state = current_message_policy_state();
    if (state.automation_link_active || state.renderer_mode || state.automation_job_served ||
        state.plugin_request_pending)
        return false;
    return !presenter().AnswersByDefault();
}

MESSAGE_POLICY_STATE current_message_policy_state()
{
    MESSAGE_POLICY_STATE state;
    state.automation_link_active = ask(g_hooks.automation_link_active);
    if (g_hooks.renderer_mode) {
        state.renderer_mode = g_hooks.renderer_mode();
    } else {
        DIVUD_APP* app = get_divud_app();
        state.renderer_mode = app && app->IsRendererMode();
    }
    state.remote_macro_running =
        g_hooks.remote_macro_running ? g_hooks.remote_macro_running() : quiet_kframe_active();
    state.automation_job_served = ask(g_hooks.automation_job_served);
    state.plugin_request_pending = ask(g_hooks.plugin_request_pending);
    return state;
}

int do_message_box(const QString& text, int type, int)
{
    const int buttons = type & 0xF;
    const int icon = type & 0xF0;
    PRESENTER& current = presenter();
    if (auto* policy = dynamic_cast<MESSAGE_POLICY_PRESENTER*>(&current))
        return policy->MessageBox(text, buttons, icon);
    return apply_policy(current, text, buttons, icon);
}

void log_box_as_shown(const QString& text)
{
    log_text(text);
    g_box_logged_as_shown = true;
}

PRESENTER* message_policy_presenter()
{
    return &g_policy_presenter;
}

int report_divud_exception(const std::exception* exception, const QString& where)
{
    const QString prefix = where.isEmpty() ? QString() : where + QStringLiteral(": ");
    int code = DIVUD_EXCEPTION::program_error;
    QString job_text;
    if (const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(exception)) {
        if (divud->Code() != 0)
            code = divud->Code();
        // Its text was shown when it was raised; the log keeps it with where it ended.
        if (!divud->Text().isEmpty())
            log_text(prefix + divud->Text());
        divud->HandleFatal();
        job_text = divud->Text();
    } else {
        // Nothing showed this one yet: it is logged and shown (a notice, so an unattended
        // run only logs it) rather than lost.
        const QString text = prefix + QStringLiteral("unexpected error: ") + exception_text(exception);
        // Every route of the box logs it (a shown warning box too).
        do_message_box(text, int(MB_BUTTONS_OK) | int(MB_ICON_EXCLAMATION));
        job_text = text;
    }
    // A served automation job must not be reported as done when its work failed.
    if (ask(g_hooks.automation_job_served) && g_hooks.fail_automation_job)
        g_hooks.fail_automation_job(job_text);
    if (error_ui_hooks().unwind_frames)
        error_ui_hooks().unwind_frames(code);
    return code;
}

int process_message_exception(const std::exception* exception, int message, bool menu_command)
{
    if (dynamic_cast<const std::bad_alloc*>(exception))
        idle_loop().OutOfMemory(nullptr);
    report_divud_exception(exception, QStringLiteral("Message 0x%1").arg(message, 4, 16, QLatin1Char('0')));
    if (dynamic_cast<const DIVUD_EXCEPTION*>(exception))
        return menu_command ? 1 : 0;
    return 0;
}

int guard_message_handler(int message, bool menu_command, const std::function<int()>& handler)
{
    auto guarded_report = [&](const std::exception* exception) {
        try {
            return process_message_exception(exception, message, menu_command);
        } catch (...) {
            // The report itself failed: the log is the last place left.
            log_write(QStringLiteral("Message 0x%1: an error while reporting an error\n").arg(message, 4, 16,
                                                                                              QLatin1Char('0')));
            return 0;
        }
    };
    try {
        return handler();
    } catch (const std::exception& exception) {
        return guarded_report(&exception);
    } catch (...) {
        return guarded_report(nullptr);
    }
}

void install_message_policy()
{
    if (!g_installed) {
        g_installed = true;
        PRESENTER* before = set_presenter(&g_policy_presenter);
        g_presenter_before = before;
        g_policy_presenter.inner = before;
        ERROR_UI_HOOKS errors = error_ui_hooks();
        g_box_hook_before = errors.message_box;
        errors.message_box = [](const QString& text, int icon) {
            do_message_box(text, int(MB_BUTTONS_OK) | box_icon(icon));
        };
        set_error_ui_hooks(errors);
        g_report_hook_before = idle_hooks().report_exception;
        idle_hooks().report_exception = [](const std::exception* exception) {
            report_divud_exception(exception, QStringLiteral("Idle processing"));
        };
        // Closing a modified document asks only where somebody can answer, and then with
        // the save question's own buttons.
        DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
        g_person_hook_before = templates.person_can_answer;
        templates.person_can_answer = questions_reach_a_person;
        set_doc_template_hooks(templates);
    } else if (&presenter() != &g_policy_presenter) {
        // Another presenter was installed over the policy: wrap it instead.
        g_policy_presenter.inner = set_presenter(&g_policy_presenter);
    }
}

void uninstall_message_policy()
{
    if (!g_installed)
        return;
    g_installed = false;
    if (&presenter() == &g_policy_presenter)
        set_presenter(g_presenter_before);
    g_policy_presenter.inner = nullptr;
    ERROR_UI_HOOKS errors = error_ui_hooks();
    errors.message_box = g_box_hook_before;
    set_error_ui_hooks(errors);
    idle_hooks().report_exception = g_report_hook_before;
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    templates.person_can_answer = g_person_hook_before;
    set_doc_template_hooks(templates);
}

int ask_save_changes(const QString& question)
{
    // Without the policy nobody is asked: the box's default button.
    if (!g_installed)
        return 1;
    switch (presenter().MessageBox(question, MB_BUTTONS_SAVE_DONTSAVE_CANCEL, MB_ICON_QUESTION)) {
    case MB_ANSWER_YES: return 1;
    case MB_ANSWER_NO: return 0;
    default: return -1;
    }
}

void register_message_policy()
{
    GUARDED_APPLICATION::SetInputHook(&policy_on_person_input);
}
