#include "klang/macro_player.h"

#include "core/errors.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "klang/action.h"
#include "klang/binding.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/compiler.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/macro_files.h"
#include "klang/pgm.h"
#include "klang/user_commands.h"
#include "klang/wait_commands.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <thread>

namespace
{
MACRO_PLAYER_HOST g_host;

// The state a wait or pause returns to: one for the whole player, not one per frame.
int g_resume_state = PS_MACRO;
// A tick until which a playing program is held after an error box; 0 none.
int64_t g_message_hold = 0;
// The player's own trigger event while the application has none.
std::atomic<bool> g_trigger{false};

// Branches and empty actions run in a row within one step before it yields.
constexpr int max_free_actions_per_step = 100000;
// A synchronous frame sleeps in place at most this long.
constexpr int64_t sync_wait_limit_ms = 10000;
// Waits are held to this many milliseconds either way (about 35 years).
constexpr double wait_limit_ms = 1099511627776.0;

const char16_t* const state_names[player_state_count] = {
    u"User ", u"Macro", u"PAUSE", u"WAIT ", u"TRIG ", u"FUNC ", u"KFUNC", u"PLAY ", u"Rendr", u"Input",
};

int64_t now_ms()
{
    return g_host.now_ms ? g_host.now_ms() : tick_count_ms();
}

// A wait for a person that nobody can answer goes on at once; the log says so, as for the
// prompts a headless run answers with their defaults.
void log_answered_without_person(const char* what)
{
    log_line(QStringLiteral("%1 answered without a person: playback goes on").arg(QLatin1String(what)));
}

// `trigger_wait` with nobody to press Continue and nothing live that could set the
// trigger would wait for ever: it fails instead.
[[noreturn]] void fail_trigger_wait_without_source()
{
    k_error("trigger_wait: no trigger can come (no GPI input, timecode reader, playback, automation link or "
            "remote caller is live, and nobody is at the screen to continue)");
}

bool trigger_cannot_come()
{
    return nobody_at_screen() && !trigger_signalled() &&
           !(g_host.trigger_source_live && g_host.trigger_source_live());
}

int clamp_to_int(int64_t value)
{
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The poll's answer for a timed wait with this much time left: 1 when it is over, else
// the milliseconds left, at least 3 so that it never reads as "keep waiting" (2), which
// the idle loop sleeps on until a message comes.
int timed_wait_answer(int64_t left)
{
    return left <= 0 ? 1 : clamp_to_int(std::max<int64_t>(left, 3));
}

bool documents_rendered(int64_t document)
{
    return !g_host.documents_rendered || g_host.documents_rendered(document);
}

bool serial_input_done()
{
    // Without a serial layer nothing can be awaited: the frame goes on.
    return !g_host.serial_input_done || g_host.serial_input_done();
}

ACTION* next_sibling_action(const ACTION* action)
{
    KNODE* next = action->GetNext();
    return next && next->IsKindOf(SERIAL_CLASS_OF(ACTION)) ? static_cast<ACTION*>(next) : nullptr;
}

bool is_free_action(const ACTION* action)
{
    const int kind = action->Kind();
    return kind == ACTION::NOP || kind == ACTION::BRANCH;
}

// `exit` or an abort request: pops the frames up to the nearest frame whose exit option is
// "end", or through the nearest remote frame, or to the bottom; the frame then current
// is no longer stopped.
void abort_frames()
{
    while (current_kframe() != bottom_kframe()) {
        KFRAME* frame = current_kframe();
        if (frame->ExitOption() == KF_EXIT_END)
            break;
        const bool remote = (frame->flags & KF_QUIET) != 0;
        kframe_pop();
        if (remote)
            break;
    }
    current_kframe()->flags &= ~KF_ABORT;
}

void show_status(const QString& text)
{
    if (g_host.status_text)
        g_host.status_text(text);
    else if (error_ui_hooks().status_text)
        error_ui_hooks().status_text(text);
    log_line(text);
}

void request_idle_update()
{
    if (g_host.request_idle_update)
        g_host.request_idle_update();
}

// A frame that runs to its end within one call (or is called by one) cannot be polled.
bool frame_is_synchronous(KFRAME* frame)
{
    return find_sync_kframe(frame) != nullptr;
}

// Programs the status pane does not count as the user's: command-bar lines, dialog calls,
// internal text, system-command strings, command effects and hidden K files.
bool user_visible_program(const PGM* program)
{
    if (!program)
        return false;
    switch (program->mode) {
    case PGM_COMMAND_BAR:
    case PGM_COMMAND_DIALOG:
    case PGM_INTERNAL:
    case PGM_SYSTEM:
    case PGM_COMMAND_EFFECT: return false;
    case PGM_KFILE: return !program->name.isEmpty() && !program->name.startsWith(u"__");
    default: return true;
    }
}

bool user_visible_program_on_stack()
{
    for (const KFRAME* f = current_kframe(); f; f = f->Caller())
        if (user_visible_program(frame_program(f)))
            return true;
    return false;
}

// ---- the command of a macro file ----

// A user command named by the file's path (lower case) whose program is the file's.
KCOMMAND* make_kfile_command(const QString& path, const QString& name)
{
    auto* command = new KCOMMAND(path, QString(), nullptr);
    auto* program = new PGM;
    program->mode = PGM_KFILE;
    program->path = path;
    program->name = name;
    set_command_pgm(command, program);
    return command;
}

// Registers a loaded file's command among the K programs. A file loaded again while an
// earlier load of it is still listed (called twice in one run) replaces that one, as a
// redefined command does: the earlier load stays alive for whoever still calls it.
void register_kfile_command(KCOMMAND* command)
{
    if (KCOMMAND* earlier = find_in_command_list(head_cmdlist(SCOPE_K_PROGRAM), command->Name(), 0))
        remove_user_command(earlier);
    add_user_command(command, SCOPE_K_PROGRAM);
}

// ---- the test and stand-alone driver ----

QEvent::Type step_event_type()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The step message as the main frame would receive it.
class STEP_MESSAGE : public QEvent {
public:
    STEP_MESSAGE() : QEvent(step_event_type()) {}
    int message = macro_step_message;
};

// Idle passes on a single-shot timer, steps as posted events: the application's idle
// loop in small. Waits re-poll every few milliseconds, so the loop keeps serving other
// events and never spins.
class PLAYER_LOOP : public QObject {
public:
    explicit PLAYER_LOOP(QEventLoop& loop) : m_loop(loop)
    {
        m_idle.setSingleShot(true);
        QObject::connect(&m_idle, &QTimer::timeout, this, [this] { IdlePass(); });
    }

    void Start() { m_idle.start(0); }
    void Post()
    {
        if (m_posted)
            return;
        m_posted = true;
        QCoreApplication::postEvent(this, new STEP_MESSAGE);
    }
    bool WentIdle() const { return m_idle_reached; }

    bool event(QEvent* event) override
    {
        if (event->type() != step_event_type())
            return QObject::event(event);
        m_posted = false;
        macro_tick();
        m_idle.start(0);
        return true;
    }

private:
    void IdlePass()
    {
        // There is no renderer here; a pass after a short wait counts as one on which it
        // has nothing left to do, so waits are polled by steps every few milliseconds.
        const bool throttled = m_waited;
        m_waited = false;
        const int answer = macro_player_idle(throttled);
        if (answer == 0) {
            m_idle_reached = true;
            m_loop.quit();
            return;
        }
        if (answer == 1 || throttled) {
            // Posted through the host already; again here in case a program replaced it.
            Post();
            return;
        }
        m_waited = true;
        m_idle.start(std::clamp(answer, 1, 10));
    }

    QEventLoop& m_loop;
    QTimer m_idle;
    bool m_posted = false;
    bool m_waited = false;
    bool m_idle_reached = false;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Host

void set_macro_player_host(const MACRO_PLAYER_HOST& host)
{
    g_host = host;
}

const MACRO_PLAYER_HOST& macro_player_host()
{
    return g_host;
}

int64_t macro_player_now_ms()
{
    return now_ms();
}

// ---------------------------------------------------------------------------------------
// Driving

int macro_player_poll()
{
    KFRAME* frame = current_kframe();
    if (frame->flags & KF_ABORT)
        return 1;
    const int64_t now = now_ms();
    switch (frame->state) {
    case PS_USER: return g_host.start_next_job && g_host.start_next_job() ? 1 : 0;
    case PS_PAUSE:
    case PS_FUNC: return nobody_at_screen() ? 1 : 0;
    case PS_WAIT: return timed_wait_answer(frame->wake_time - now);
    case PS_TRIGGER: return trigger_signalled() || trigger_cannot_come() ? 1 : 2;
    case PS_RENDER: return documents_rendered(frame->wake_time) ? 1 : 2;
    case PS_INPUT: return frame->wake_time == 0 ? 2 : timed_wait_answer(frame->wake_time - now);
    default: break;
    }
    if (g_message_hold == 0)
        return 1;
    const int answer = timed_wait_answer(g_message_hold - now);
    if (answer == 1)
        g_message_hold = 0;
    return answer;
}

int macro_player_idle(bool renderer_idle)
{
    const int answer = macro_player_poll();
    if ((answer == 1 || (answer != 0 && renderer_idle)) && g_host.post_step_message)
        g_host.post_step_message();
    return answer;
}

void macro_tick()
{
    const bool was_running = current_kframe() != bottom_kframe();
    try {
        const int result = macro_step();
        if (result == 3) {
            // Clears the flag and unwinds the programs the cancel may stop.
            cancel_clear();
            show_status(QStringLiteral("Playback Cancelled"));
        } else if (result == 5) {
            do_btn();
        }
        if (was_running && g_host.program_ended && current_kframe() == bottom_kframe() &&
            current_kframe()->state == PS_USER)
            g_host.program_ended();
    } catch (const DIVUD_EXCEPTION& e) {
        // The language has shown its message; the application may add its report. The
        // frames go as far as their exit options let them; the next idle pass polls what
        // is current then.
        if (g_host.report_exception)
            g_host.report_exception(e.Text(), e.Code());
        error_unwind(0);
    } catch (...) {
        if (g_host.close_video)
            g_host.close_video();
        throw;
    }
}

int macro_step()
{
    if (cancel_flag_get())
        return 3;
    return run_frame_actions();
}

int run_frame_actions()
{
    KFRAME* frame = current_kframe();
    if (frame->flags & KF_ABORT) {
        abort_frames();
        return 0;
    }
    // Free actions run within the step; a run of them that never reaches a working
    // action (a cycle of branches) still hands the loop back now and then.
    int free_actions = 0;
    for (;;) {
        frame = current_kframe();
        int state = frame->state;
        if (state == PS_FUNC && nobody_at_screen())
            log_answered_without_person("userfunc");
        if (state == PS_FUNC || state == PS_KFUNC)
            frame->state = state = PS_MACRO;
        if (state == PS_PAUSE && nobody_at_screen()) {
            // Continue, as the person would have pressed it.
            log_answered_without_person("pause");
            cmd_pause(0, 0, 0);
            state = frame->state;
        }
        if (state < 0 || state >= player_state_count) {
            frame->state = PS_MACRO;
            return -1;
        }

        switch (state) {
        case PS_USER:
        case PS_PAUSE: return -1;
        case PS_MACRO: {
            ACTION* action = frame->next_action;
            if (!action) {
                kframe_pop();
                break;
            }
            set_error_position(action->pos);
            if (action->kind & ACTION_EFFECT) {
                switch (step_grant()) {
                case 0: set_step_grant(1); return 5;
                case 2: set_step_grant(0); break;
                default: k_error("Unexpected command");
                }
            }
            KPTR<ACTION> hold(action);
            frame->next_action = next_sibling_action(action);
            dispatch_action(action);
            break;
        }
        case PS_WAIT:
            if (now_ms() < frame->wake_time)
                return -1;
            frame->state = g_resume_state;
            if (frame->flags & KF_PAUSE_WAIT) {
                // A timed pause is over: the next step runs in single-step mode.
                frame->flags = (frame->flags & ~KF_PAUSE_WAIT) | KF_SINGLE_STEP;
                return -1;
            }
            break;
        case PS_TRIGGER:
            if (trigger_cannot_come()) {
                frame->state = g_resume_state;
                fail_trigger_wait_without_source();
            }
            if (!trigger_signalled())
                return -1;
            frame->state = g_resume_state;
            break;
        case PS_PLAY: frame->state = PS_MACRO; return -1;
        case PS_RENDER:
            if (!documents_rendered(frame->wake_time))
                return -1;
            frame->state = g_resume_state;
            break;
        case PS_INPUT:
            if (serial_input_done()) {
                frame->state = PS_MACRO;
                return 0;
            }
            if (frame->wake_time != 0 && now_ms() >= frame->wake_time) {
                frame->state = PS_MACRO;
                if (nobody_at_screen())
                    log_input_time_up();
            }
            return -1;
        default: frame->state = PS_MACRO; return -1;
        }

        // What comes next: branches and empty actions run in this same step.
        KFRAME* next_frame = current_kframe();
        ACTION* next = next_frame->next_action;
        if (!next)
            return 0;
        if (is_free_action(next)) {
            if (next_frame->flags & KF_ABORT) {
                abort_frames();
                return 0;
            }
            if (++free_actions >= max_free_actions_per_step)
                return 0;
            continue;
        }
        if ((next_frame->flags & KF_SINGLE_STEP) &&
            (next_frame->state == PS_MACRO || next_frame->state == PS_KFUNC)) {
            if (next_frame->step_fields == 0 && nobody_at_screen()) {
                log_answered_without_person("single step");
                next_frame->flags &= ~KF_SINGLE_STEP;
            } else {
                cmd_pause(0, next_frame->step_fields, 0);
            }
        }
        return 0;
    }
}

void dispatch_action(ACTION* action)
{
    execute_action(action);
}

bool run_macro_player(int timeout_ms)
{
    QEventLoop loop;
    PLAYER_LOOP driver(loop);
    const MACRO_PLAYER_HOST saved = g_host;
    QPointer<PLAYER_LOOP> target(&driver);
    g_host.post_step_message = [target] {
        if (target)
            target->Post();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(std::max(timeout_ms, 0));
    driver.Start();
    try {
        loop.exec();
    } catch (...) {
        g_host.post_step_message = saved.post_step_message;
        throw;
    }
    g_host.post_step_message = saved.post_step_message;
    // A step message still queued for the driver dies with it.
    QCoreApplication::removePostedEvents(&driver, step_event_type());
    return driver.WentIdle();
}

// ---------------------------------------------------------------------------------------
// Operations

void macro_continue()
{
    KFRAME* frame = current_kframe();
    switch (frame->state) {
    case PS_PAUSE: cmd_pause(0, 0, 1); break;
    case PS_TRIGGER:
        frame->state = g_resume_state;
        set_trigger_event();
        break;
    case PS_WAIT:
        frame->state = g_resume_state;
        if (frame->flags & KF_PAUSE_WAIT)
            frame->flags = (frame->flags & ~KF_PAUSE_WAIT) | KF_SINGLE_STEP;
        break;
    default:
        if (g_host.play_macro_editor)
            g_host.play_macro_editor();
        break;
    }
}

void macro_hold_after_message(int milliseconds)
{
    g_message_hold = 0;
    if (macro_player_poll() != 0)
        g_message_hold = now_ms() + std::max(milliseconds, 0);
}

void run_k_file(ACTION* action, const QString& path, const QString& name, bool file_on_disk)
{
    KPTR<ACTION> made;
    if (!action) {
        made = new ACTION(ACTION::KFILE, 2);
        k_set_string(name, made->values[0]);
        k_set_token(KT::EOS, made->values[1]);
        action = made.get();
    }
    KPTR<ACTION> hold_action(action);

    KPTR<KCOMMAND> command(make_kfile_command(path, name));
    PGM* program = command_pgm(command.get());
    KFRAME* frame = kframe_push();
    frame->command = command.get();
    program->keep_loaded = false;
    program->file_on_disk = file_on_disk;
    frame->state = PS_PLAY;
    compile_program(false);
    frame->state = PS_MACRO;
    register_kfile_command(command.get());

    // The call to bind: the one made here; with `noswap` the caller's own action, so that
    // its later runs call the loaded command without reading the file again; else a copy.
    KPTR<ACTION> chosen;
    if (made)
        chosen = made.get();
    else if (program->keep_loaded)
        chosen = action;
    else
        chosen = copy_action(action);
    bind_command_action(command.get(), chosen.get(), 0);
    call_kfunc_action(chosen.get());
    if (frame->running_action == chosen.get())
        frame->running_action = nullptr;
}

int play_macro_file(const QString& name, bool file_on_disk)
{
    bool in_editor = false;
    const QString path = find_macro_file(name, false, &in_editor, false);
    if (path.isEmpty())
        return 0;
    KFRAME* caller = current_kframe();
    KPTR<KFRAME> hold(caller);
    try {
        run_k_file(nullptr, path, name, file_on_disk);
    } catch (const DIVUD_EXCEPTION& e) {
        if (g_host.report_exception)
            g_host.report_exception(e.Text(), e.Code());
        kframe_pop_to(caller);
        return 0;
    }
    // The program runs from the idle passes. A start from outside them (the automation
    // link's notice, a dialog's button, a second start) brings no pass of its own: without
    // this request the first step would wait for whatever wakes the idle loop next.
    request_idle_update();
    return 1;
}

void macro_kfile_action(ACTION* action)
{
    if (!action || !action->values || action->count < 1)
        k_error("No command in action");
    const QString name = k_text(action->values[0]);
    if (find_command(name)) {
        call_kfile_action(action);
        return;
    }
    const bool sequence = g_host.started_by_sequence && g_host.started_by_sequence();
    bool in_editor = false;
    const QString path = find_macro_file(name, sequence, &in_editor, true);
    if (path.isEmpty())
        k_value_error(action->values[0], "Command '%s' not found", name);
    run_k_file(action, path, name);
}

// ---------------------------------------------------------------------------------------
// The status pane

int player_display_state()
{
    const int state = current_kframe()->state;
    if ((state == PS_MACRO || state == PS_FUNC || state == PS_PLAY) && !user_visible_program_on_stack())
        return PS_USER;
    return state;
}

QString player_state_name(int state)
{
    if (state < 0 || state >= player_state_count)
        return QString::fromUtf16(state_names[PS_MACRO]);
    return QString::fromUtf16(state_names[state]);
}

QString running_program_name()
{
    if (player_display_state() == PS_USER)
        return QString();
    for (const KFRAME* f = current_kframe(); f; f = f->Caller()) {
        const PGM* program = frame_program(f);
        if (program && !program->name.isEmpty() && !program->name.startsWith(u"__"))
            return program->name;
    }
    return QString();
}

// ---------------------------------------------------------------------------------------
// Waits

int resume_state()
{
    return g_resume_state;
}

void set_resume_state(int state)
{
    g_resume_state = state;
}

void set_frame_state(int state)
{
    KFRAME* frame = current_kframe();
    g_resume_state = frame->state;
    frame->state = state;
}

void restore_frame_state()
{
    current_kframe()->state = g_resume_state;
}

bool nobody_at_screen()
{
    return g_host.nobody_at_screen && g_host.nobody_at_screen();
}

void check_trigger_can_come()
{
    if (nobody_at_screen() && !(g_host.trigger_source_live && g_host.trigger_source_live()))
        fail_trigger_wait_without_source();
}

bool trigger_signalled()
{
    return g_host.trigger_signalled ? g_host.trigger_signalled() : g_trigger.load();
}

void set_trigger_event()
{
    if (g_host.set_trigger)
        g_host.set_trigger();
    else
        g_trigger = true;
}

void reset_trigger_event()
{
    if (g_host.reset_trigger)
        g_host.reset_trigger();
    else
        g_trigger = false;
}

double wait_fields_per_second()
{
    double rate = 0;
    if (g_host.fields_per_second)
        rate = g_host.fields_per_second();
    else if (math_hooks().raster_rate)
        rate = math_hooks().raster_rate();
    else
        rate = 60.0;
    // A rate that is not a positive number would divide by zero below.
    return std::isfinite(rate) && rate > 0 ? rate : 60.0;
}

int64_t wait_milliseconds(double seconds, int32_t fields)
{
    const double rate = wait_fields_per_second();
    const double field_ms = std::trunc(double(fields) * 1000.0 / rate);
    double total = field_ms + seconds * 1000.0;
    if (std::isnan(total))
        return 0;
    total = std::clamp(total, -wait_limit_ms, wait_limit_ms);
    return int64_t(std::trunc(total));
}

void cmd_wait(double seconds, int32_t fields)
{
    const int64_t t = wait_milliseconds(seconds, fields);
    KFRAME* frame = current_kframe();
    if (!frame_is_synchronous(frame)) {
        frame->wake_time = now_ms() + t;
        set_frame_state(PS_WAIT);
        return;
    }
    if (t < 0)
        return;
    set_frame_state(PS_WAIT);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(t, sync_wait_limit_ms)));
    restore_frame_state();
}

void glue_wait(KVAL* cells, int)
{
    cmd_wait(k_real(cells[0]), k_int(cells[1]));
}

void cmd_pause(double seconds, int32_t fields, int single_step)
{
    KFRAME* frame = current_kframe();
    const double rate = wait_fields_per_second();
    double product = std::trunc(rate * seconds);
    if (std::isnan(product))
        product = 0;
    product = std::clamp(product, double(INT_MIN), double(INT_MAX));
    const int64_t n = int64_t(fields) + int64_t(product);
    const uint32_t single = single_step ? KF_SINGLE_STEP : 0;

    auto end_pause = [&] {
        frame->flags = (frame->flags & ~(KF_SINGLE_STEP | KF_PAUSE_WAIT)) | single;
        frame->step_fields = 0;
        restore_frame_state();
        g_resume_state = frame->return_state;
        if (!single_step && g_host.clear_editor_marker)
            g_host.clear_editor_marker();
    };

    const int state = frame->state;
    if (state == PS_PAUSE || (state == PS_WAIT && (frame->flags & KF_PAUSE_WAIT))) {
        end_pause();
    } else if (state == PS_TRIGGER) {
        set_trigger_event();
        end_pause();
    } else if (state != PS_USER) {
        frame->flags &= ~KF_SINGLE_STEP;
        frame->return_state = g_resume_state;
        if (n > 0) {
            frame->step_fields = int32_t(std::min<int64_t>(n, INT_MAX));
            frame->flags |= KF_PAUSE_WAIT;
            const double wait = std::min(1000.0 / rate * double(n), wait_limit_ms);
            frame->wake_time = now_ms() + int64_t(wait);
            set_frame_state(PS_WAIT);
        } else {
            set_frame_state(PS_PAUSE);
        }
        const PGM* program = frame_program(frame);
        if (program && program->mode == PGM_MACRO_EDITOR && frame->running_action && g_host.mark_editor_line)
            g_host.mark_editor_line(frame->running_action);
    }
    request_idle_update();
}

// clang-format off
const PARAMETER_TABLE_ENTRY wait_command_params[] = {
    {u"seconds", u"Seconds to wait", PT_REAL | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0,
     nullptr, nullptr},
    {u"fields", u"Video fields to wait", PT_INT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// clang-format on

// ---------------------------------------------------------------------------------------
// Installation

void install_macro_player()
{
    set_action_executor(ACTION::KFILE, macro_kfile_action);

    KFRAME_HOOKS frame_hooks = kframe_hooks();
    frame_hooks.reset_working_grant = [] { set_step_grant(0); };
    frame_hooks.set_trigger_event = set_trigger_event;
    set_kframe_hooks(frame_hooks);

    COMMAND_REGISTRY_HOOKS registry_hooks = command_registry_hooks();
    registry_hooks.run_frame_actions = [] { run_frame_actions(); };
    registry_hooks.run_command_bar_program = [](const QString& text) {
        // Compiled now, run by the player step by step; a line that does not compile
        // leaves no frame behind.
        KFRAME* caller = current_kframe();
        KPTR<KFRAME> hold(caller);
        try {
            compile_command(text, PGM_COMMAND_BAR);
        } catch (...) {
            kframe_pop_to(caller);
            throw;
        }
    };
    set_command_registry_hooks(registry_hooks);
}

void register_macro_player()
{
    install_macro_player();
}
