/*
 * Turns sets of process and thread priorities into Linux nice values and applies them thread by
 * thread. A command stores a normal set and an effect set; applying either one builds a plan per
 * thread, compares it with the thread's current nice and changes only what differs. Nice values
 * are counted from a baseline read once before the first change. Since raising a priority may be
 * refused, lowerings that could not be undone are skipped, refused raises are retried at the
 * allowed limit, and shortfalls are counted and logged. System calls go through a replaceable
 * object, and the state is held in plain globals without a lock.
 */
#include "shell/priorities.h"

#include "core/log_file.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kval.h"
#include "shell/shell_registrations.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
PRIORITY_VALUES g_values;
bool g_limit = false;
PRIORITY_HOOKS g_hooks;
// Null until system_side() first needs it, or until set_priority_system() puts one in.
std::unique_ptr<PRIORITY_SYSTEM> g_system;
// Empty means not read yet. reset_priority_state() empties it, so the next application reads the
// main thread's nice afresh.
std::optional<int> g_baseline;   // the nice the program started with
QString g_last_logged;           // one line per distinct outcome, not one per playback

// Builds the real implementation on first use, so a replacement put in earlier is kept and a null
// one falls back to the real one.
PRIORITY_SYSTEM& system_side()
{
    if (!g_system)
        g_system = std::make_unique<PRIORITY_SYSTEM>();
    return *g_system;
}

// Lower nice means higher priority, hence the negative offsets. Any value other than high and
// realtime counts as normal.
int class_offset(int32_t process_class)
{
    switch (process_class) {
    case priority_class_high: return -10;
    case priority_class_realtime: return -20;
    default: return 0;
    }
}

// Offsets of the thread priorities; idle and realtime are absolute.
std::optional<int> thread_offset(int32_t thread_priority)
{
    switch (thread_priority) {
    case thread_priority_low: return 4;
    case thread_priority_below_normal: return 2;
    case thread_priority_above_normal: return -2;
    case thread_priority_high: return -4;
    // No offset exists for these two: nice_for_priority() returns their fixed values before it
    // asks here.
    case thread_priority_idle:
    case thread_priority_realtime: return std::nullopt;
    default: return 0;
    }
}

// Has to be read before the first SetNice and then kept. If it were read again after the main
// thread had been put at 4, the next set would count from 4 and the offsets would pile up.
int baseline()
{
    if (!g_baseline) {
        int nice = 0;
        // An unreadable nice counts as 0, and that 0 is kept like a value that was read.
        if (!system_side().GetNice(system_side().MainThread(), &nice))
            nice = 0;
        g_baseline = nice;
    }
    return *g_baseline;
}

// An unset hook gives 0, which apply_priority_set() takes as "no such thread".
int64_t hook_thread(const std::function<int64_t()>& hook)
{
    return hook ? hook() : 0;
}

struct THREAD_PLAN {
    int64_t thread;
    const char* role;
    int wanted;
    int normal;   // where the normal set puts it: a lowering must be able to come back here
};

// Only the latest text is compared: a repeat is dropped, but outcomes A, B, A give three lines. An
// application without notes does not come here, so the same trouble before and after a success is
// written once.
void log_once(const QString& text)
{
    if (text == g_last_logged)
        return;
    g_last_logged = text;
    log_write(text + QLatin1Char('\n'));
}
} // namespace

// Writing through this reference changes the stored sets but no thread; the next application picks
// the values up.
PRIORITY_VALUES& priority_values()
{
    return g_values;
}

bool priority_limit()
{
    return g_limit;
}

// Adds the class and thread offsets to the base. With base 0, class high and thread low give -10 +
// 4 = -6; class realtime and thread above_normal give -22, which is cut to -20.
int nice_for_priority(int32_t process_class, int32_t thread_priority, int base)
{
    // Idle and realtime ignore both the class and the base.
    if (thread_priority == thread_priority_idle)
        return 19;
    if (thread_priority == thread_priority_realtime)
        return -20;
    const int value = base + class_offset(process_class) + thread_offset(thread_priority).value_or(0);
    return std::clamp(value, -20, 19);
}

void set_priority_hooks(const PRIORITY_HOOKS& hooks)
{
    g_hooks = hooks;
}

const PRIORITY_HOOKS& priority_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// The real system side

PRIORITY_SYSTEM::~PRIORITY_SYSTEM() = default;

// On Linux the main thread's id equals the process id, so this matches its entry in Threads().
int64_t PRIORITY_SYSTEM::MainThread() const
{
    return int64_t(::getpid());
}

// Each directory under /proc/self/task is named after a thread id. The list is a snapshot: threads
// may end or start before the caller gets to them.
std::vector<int64_t> PRIORITY_SYSTEM::Threads() const
{
    std::vector<int64_t> threads;
    const QStringList names = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qlonglong id = name.toLongLong(&ok);
        if (ok && id > 0)
            threads.push_back(id);
    }
    // The list is never empty: if /proc cannot be read, the main thread stands in.
    if (threads.empty())
        threads.push_back(MainThread());
    return threads;
}

// On failure *nice is left untouched, so callers set it beforehand.
bool PRIORITY_SYSTEM::GetNice(int64_t thread, int* nice) const
{
    // -1 is a valid nice value: only errno tells a failure.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, id_t(thread));
    if (value == -1 && errno != 0)
        return false;
    *nice = value;
    return true;
}

// Returns 0 or the errno value. Linux applies PRIO_PROCESS with a thread id to that one thread,
// not to the whole process.
int PRIORITY_SYSTEM::SetNice(int64_t thread, int nice)
{
    return ::setpriority(PRIO_PROCESS, id_t(thread), nice) == 0 ? 0 : errno;
}

// The lowest nice that the resource limit lets an unprivileged process reach, from -20 to 20. The
// result 20 lies above the highest real nice, 19, so no raise is covered by the limit.
int PRIORITY_SYSTEM::LowestAllowedNice() const
{
    struct rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return limit.rlim_cur == RLIM_INFINITY ? -20 : 20;
    // The kernel counts this limit upside down, as 20 - nice: a limit of 25 gives -5 and a limit
    // of 0 gives 20. Capping at 40 before the cast keeps a huge limit from overflowing int.
    return std::clamp(20 - int(std::min<rlim_t>(limit.rlim_cur, 40)), -20, 20);
}

// Hands the previous object to the caller, who can put it back later; it is null if none was made
// yet. The baseline stays, so a new system needs reset_priority_state() to have its own nice read.
std::unique_ptr<PRIORITY_SYSTEM> set_priority_system(std::unique_ptr<PRIORITY_SYSTEM> system)
{
    std::unique_ptr<PRIORITY_SYSTEM> old = std::move(g_system);
    g_system = std::move(system);
    return old;
}

// The kernel's thread id, in the same numbering as Threads() and SetNice(), unlike a pthread_t.
int64_t current_thread_id()
{
    return int64_t(::syscall(SYS_gettid));
}

// Leaves the hooks and the system object in place and does not touch the nice of any thread.
void reset_priority_state()
{
    g_values = PRIORITY_VALUES();
    g_limit = false;
    g_baseline.reset();
    g_last_logged.clear();
}

// ---------------------------------------------------------------------------------------
// Applying a set

int apply_priority_set(const PRIORITY_SET& set)
{
    PRIORITY_SYSTEM& sys = system_side();
    const int base = baseline();
    // The normal set is consulted even when another set is applied, because it tells where each
    // thread must be able to return to.
    const PRIORITY_SET& normal = g_values.normal;
    const int64_t main = sys.MainThread();
    const int64_t effect = hook_thread(g_hooks.effect_worker_thread);
    const int64_t automation = hook_thread(g_hooks.automation_thread);

    std::vector<THREAD_PLAN> plans;
    plans.push_back({main, "main thread", nice_for_priority(set.process_class, set.main_thread, base),
                     nice_for_priority(normal.process_class, normal.main_thread, base)});
    // A thread gets one plan only. If the effect worker is the main thread, the main thread's
    // priority wins; the same order settles the automation thread below.
    if (effect > 0 && effect != main)
        plans.push_back({effect, "effect worker", nice_for_priority(set.process_class, set.effect_thread, base),
                         nice_for_priority(normal.process_class, normal.effect_thread, base)});
    if (automation > 0 && automation != main && automation != effect)
        plans.push_back({automation, "automation thread",
                         nice_for_priority(set.process_class, set.automation_thread, base),
                         nice_for_priority(normal.process_class, normal.automation_thread, base)});
    // The class reaches every other thread of the process at the normal thread priority.
    for (int64_t thread : sys.Threads())
        if (thread != main && thread != effect && thread != automation)
            plans.push_back({thread, "other thread", nice_for_priority(set.process_class, 0, base),
                             nice_for_priority(normal.process_class, 0, base)});

    const int floor = sys.LowestAllowedNice();
    QStringList notes;
    int shortfalls = 0;
    for (const THREAD_PLAN& plan : plans) {
        int current = 0;
        if (!sys.GetNice(plan.thread, &current))
            continue;   // the thread has ended meanwhile
        if (plan.wanted == current)
            continue;
        if (plan.wanted > current) {
            // Lowering is always allowed, but without privileges there is no way back: make
            // it only when the thread can return to its normal priority afterwards.
            if (plan.wanted != plan.normal && plan.normal < floor) {
                // With base 0, floor 20, normal nice 0 and wanted nice 4, the thread stays at 0,
                // since going back from 4 to 0 would be a raise. With floor 0 the lowering goes
                // ahead.
                ++shortfalls;
                notes << QStringLiteral("%1 kept at nice %2 (nice %3 could not be undone)")
                             .arg(QLatin1String(plan.role))
                             .arg(current)
                             .arg(plan.wanted);
                continue;
            }
            if (const int error = sys.SetNice(plan.thread, plan.wanted); error != 0) {
                ++shortfalls;
                notes << QStringLiteral("%1 not set to nice %2 (error %3)")
                             .arg(QLatin1String(plan.role))
                             .arg(plan.wanted)
                             .arg(error);
            }
            continue;
        }
        // Raising: refused without privileges below the floor; take what is allowed.
        const int error = sys.SetNice(plan.thread, plan.wanted);
        if (error == 0)
            continue;
        ++shortfalls;
        int reached = current;
        // Wanted -10 with floor -5 gives -5. From a current nice of 0 that is still a gain; from
        // -5 or lower it is not, and nothing more is tried.
        const int partial = std::max(plan.wanted, floor);
        // Only a refusal for lack of rights is worth a second try; other errors, such as a thread
        // that has ended, would fail again. Even a partial raise stays counted as a shortfall.
        if ((error == EACCES || error == EPERM) && partial < current && sys.SetNice(plan.thread, partial) == 0)
            reached = partial;
        notes << QStringLiteral("%1: raising to nice %2 refused, now %3")
                     .arg(QLatin1String(plan.role))
                     .arg(plan.wanted)
                     .arg(reached);
    }
    if (!notes.isEmpty())
        log_once(QStringLiteral("Process priorities: ") + notes.join(QStringLiteral("; ")));
    return shortfalls;
}

// Wanted and normal are equal in every plan here, so the check for lowerings that cannot be undone
// never holds a thread back.
int apply_normal_priorities()
{
    return apply_priority_set(g_values.normal);
}

int apply_effect_priorities()
{
    return apply_priority_set(g_values.effect);
}

// ---------------------------------------------------------------------------------------
// Commands

void cmd_set_process_priorities(int32_t normal_process, int32_t normal_main, int32_t normal_effect,
                                int32_t normal_automation, int32_t effect_process, int32_t effect_main,
                                int32_t effect_effect, int32_t effect_automation)
{
    // Both sets are stored before anything is applied, as the application reads the normal set
    // from g_values. The effect set waits for apply_effect_priorities().
    g_values.normal = {normal_process, normal_main, normal_effect, normal_automation};
    g_values.effect = {effect_process, effect_main, effect_effect, effect_automation};
    apply_normal_priorities();
}

// Only records the switch; no priority changes here. Other code reads it through priority_limit().
void cmd_limit_process_priority(int32_t limit)
{
    g_limit = limit != 0;
}

namespace
{
// Cells are taken by position, so their order must match both the parameter table and the
// arguments of cmd_set_process_priorities().
void glue_set_process_priorities(KVAL* cells, int)
{
    cmd_set_process_priorities(k_int(cells[0]), k_int(cells[1]), k_int(cells[2]), k_int(cells[3]), k_int(cells[4]),
                               k_int(cells[5]), k_int(cells[6]), k_int(cells[7]));
}

void glue_limit_process_priority(KVAL* cells, int)
{
    cmd_limit_process_priority(k_int(cells[0]));
}

constexpr uint32_t CHOICE = PT_CHOICE | PAR_CONST_DEFAULT;
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint16_t DIAGNOSTIC = CMD_SECRET | CMD_OWN_RESULT;

// clang-format off
const CHOICE_TABLE_ENTRY class_choices[] = {
    {u"normal", priority_class_normal, nullptr, 0},
    {u"high", priority_class_high, nullptr, 0},
    {u"realtime", priority_class_realtime, nullptr, CHOICE_LAST},
};
const CHOICE_TABLE_ENTRY thread_choices[] = {
    {u"idle", thread_priority_idle, nullptr, 0},
    {u"low", thread_priority_low, nullptr, 0},
    {u"below_normal", thread_priority_below_normal, nullptr, 0},
    {u"normal", thread_priority_normal, nullptr, 0},
    {u"above_normal", thread_priority_above_normal, nullptr, 0},
    {u"high", thread_priority_high, nullptr, 0},
    {u"realtime", thread_priority_realtime, nullptr, CHOICE_LAST},
};

// Four rows for the normal set, then four for the effect set, each in the order process, main,
// effect, automation. With base 0, the effect defaults put the main and automation threads at nice
// 4 and the effect worker at -2.
const PARAMETER_TABLE_ENTRY set_process_priorities_params[] = {
    {u"normal_process_priority", u"Process priority", CHOICE, nullptr, class_choices, nullptr, PARAM_DEFAULT(priority_class_normal), 0, nullptr, nullptr},
    {u"normal_mainthread_priority", u"Main thread priority", CHOICE, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_normal), 0, nullptr, nullptr},
    {u"normal_effectthread_priority", u"Effect thread priority", CHOICE, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_normal), 0, nullptr, nullptr},
    {u"normal_autothread_priority", u"Automation thread priority", CHOICE, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_above_normal), 0, nullptr, nullptr},
    {u"effect_process_priority", u"Process priority during effects", CHOICE, nullptr, class_choices, nullptr, PARAM_DEFAULT(priority_class_normal), 0, nullptr, nullptr},
    {u"effect_mainthread_priority", u"Main thread priority during effects", CHOICE, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_low), 0, nullptr, nullptr},
    {u"effect_effectthread_priority", u"Effect thread priority during effects", CHOICE, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_above_normal), 0, nullptr, nullptr},
    {u"effect_autothread_priority", u"Automation thread priority during effects", CHOICE | PAR_LAST, nullptr, thread_choices, nullptr, PARAM_DEFAULT(thread_priority_low), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY limit_process_priority_params[] = {
    {u"limit", u"Limit the process priority", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
};

COMMAND_TABLE_ENTRY priority_system_rows[] = {
    {u"set_process_priorities", u"Set process / thread priorities (diagnostic tool)", glue_set_process_priorities,
     k_implementation(cmd_set_process_priorities), set_process_priorities_params, DIAGNOSTIC, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
COMMAND_TABLE_ENTRY priority_effect_rows[] = {
    {u"limit_process_priority", u"Limit process priority on effect playback w/ clip", glue_limit_process_priority,
     k_implementation(cmd_limit_process_priority), limit_process_priority_params, DIAGNOSTIC, 0, 0, 0, 0, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

// The two commands belong to different command groups, which is why each has a table of its own,
// closed by an empty row.
void register_priorities()
{
    register_command_rows(CT_FILES_WINDOWS, priority_system_rows);
    register_command_rows(CT_EFFECTS, priority_effect_rows);
}
