// Process and thread priorities: the eight values of `set_process_priorities` (a priority
// class and the main, effect-worker and automation-thread priorities, once for normal
// operation and once for effect playback) and their application to the process.
//
// The values keep the Win32 numbers the command tables use; on Linux they become nice
// values relative to the nice the program started with (class normal), one thread at a
// time. Without privileges Linux lets a thread's priority go down but not back up, so
// a raise that is refused is logged and the thread keeps what it has, and a lowering that
// could not be undone afterwards is not made (logged too). Nothing here fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QString;

// Priority classes and thread priorities (the Win32 values).
enum PROCESS_PRIORITY_CLASS : int32_t {
    priority_class_normal = 0x20,
    priority_class_high = 0x80,
    priority_class_realtime = 0x100,
};
enum THREAD_PRIORITY_LEVEL : int32_t {
    thread_priority_idle = -15,
    thread_priority_low = -2,
    thread_priority_below_normal = -1,
    thread_priority_normal = 0,
    thread_priority_above_normal = 1,
    thread_priority_high = 2,
    thread_priority_realtime = 15,
};

struct PRIORITY_SET {
    int32_t process_class = priority_class_normal;
    int32_t main_thread = thread_priority_normal;
    int32_t effect_thread = thread_priority_normal;
    int32_t automation_thread = thread_priority_normal;
    bool operator==(const PRIORITY_SET&) const = default;
};

// The values the program starts with: the command's defaults.
struct PRIORITY_VALUES {
    PRIORITY_SET normal{priority_class_normal, thread_priority_normal, thread_priority_normal,
                        thread_priority_above_normal};
    PRIORITY_SET effect{priority_class_normal, thread_priority_low, thread_priority_above_normal,
                        thread_priority_low};
};
PRIORITY_VALUES& priority_values();
// The priority-limit switch (`limit_process_priority`); it does not change the values used.
bool priority_limit();

// The nice value for a class and a thread priority, relative to the starting nice:
// class normal 0, high -10, realtime -20; thread priorities -2..2 two steps each, idle
// the lowest (19) and realtime the highest (-20) outright. Held to -20..19. Unknown
// values count as normal.
int nice_for_priority(int32_t process_class, int32_t thread_priority, int baseline);

// What the priorities need of the threads built elsewhere: the kernel thread ids of the
// effect worker (while a sequence document and its worker exist) and of the automation
// input thread (while an automation document and its link thread exist); 0 when none.
struct PRIORITY_HOOKS {
    std::function<int64_t()> effect_worker_thread;
    std::function<int64_t()> automation_thread;
};
void set_priority_hooks(const PRIORITY_HOOKS& hooks);
const PRIORITY_HOOKS& priority_hooks();

// The operating system's side, replaceable for tests. Thread ids are kernel ids (gettid).
class PRIORITY_SYSTEM {
public:
    virtual ~PRIORITY_SYSTEM();
    virtual int64_t MainThread() const;
    virtual std::vector<int64_t> Threads() const;      // every thread of the process
    // The thread's nice value; false when it cannot be read (the thread is gone).
    virtual bool GetNice(int64_t thread, int* nice) const;
    // 0 on success, else the errno (EACCES/EPERM when a raise is refused).
    virtual int SetNice(int64_t thread, int nice);
    // The lowest nice this process may set without privileges (20 - RLIMIT_NICE).
    virtual int LowestAllowedNice() const;
};
// Installs a replacement (null: the real one); returns the one that was installed.
std::unique_ptr<PRIORITY_SYSTEM> set_priority_system(std::unique_ptr<PRIORITY_SYSTEM> system);
// The kernel id of the calling thread, for the threads that report themselves.
int64_t current_thread_id();

// Applies a set: the class to every thread, each named thread with its own priority.
// Returns the number of threads whose priority could not be set as asked (logged).
int apply_priority_set(const PRIORITY_SET& set);
// Normal operation, and effect playback (sequence playback calls these on start and stop).
int apply_normal_priorities();
int apply_effect_priorities();
// Forgets the starting nice (tests).
void reset_priority_state();

// Commands.
void cmd_set_process_priorities(int32_t normal_process, int32_t normal_main, int32_t normal_effect,
                                int32_t normal_automation, int32_t effect_process, int32_t effect_main,
                                int32_t effect_effect, int32_t effect_automation);
void cmd_limit_process_priority(int32_t limit);
