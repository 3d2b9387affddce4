// Process priorities against a fake system that keeps Linux's rule for unprivileged
// processes: a thread's nice may go up freely, and down only to the floor that
// RLIMIT_NICE allows.
#include "core/log_file.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "shell/priorities.h"
#include "support/test_env.h"

#include <QFile>
#include <QString>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>

namespace
{
// The four ids are arbitrary. The fake system names the main thread and the hooks name the worker
// and the link; other_id has no role and shows what happens to the remaining threads.
constexpr int64_t main_id = 100;
constexpr int64_t worker_id = 101;
constexpr int64_t link_id = 102;
constexpr int64_t other_id = 103;

// Keeps one nice value per thread id in a map that the tests read and change directly. SetNice
// hands back an errno code, or 0 for success, instead of setting errno.
class FAKE_SYSTEM : public PRIORITY_SYSTEM {
public:
    explicit FAKE_SYSTEM(int floor) : floor(floor) {}
    int64_t MainThread() const override { return main_id; }
    std::vector<int64_t> Threads() const override
    {
        std::vector<int64_t> ids;
        for (const auto& [id, nice] : nices)
            ids.push_back(id);
        return ids;
    }
    // For an unknown thread the answer is false and the output stays untouched, so a caller must
    // look at the result first.
    bool GetNice(int64_t thread, int* nice) const override
    {
        const auto it = nices.find(thread);
        if (it == nices.end())
            return false;
        *nice = it->second;
        return true;
    }
    int SetNice(int64_t thread, int nice) override
    {
        auto it = nices.find(thread);
        if (it == nices.end())
            return ESRCH;
        // Refused when the new value is both below the present one and below the floor. With floor
        // -5, going from 0 to -10 fails and 0 to -5 works. With floor 20, even going back from 4
        // to 0 fails.
        if (nice < it->second && nice < floor)
            return EACCES;
        it->second = nice;
        return 0;
    }
    int LowestAllowedNice() const override { return floor; }

    // Tests use -20 for full privilege and 20 for none: nice values end at 19, so 20 lies above
    // anything a thread can have.
    int floor;
    std::map<int64_t, int> nices{{main_id, 0}, {worker_id, 0}, {link_id, 0}, {other_id, 0}};
};

class Priorities : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_priority_state();
        // The first function names the sequence worker's thread, the second the automation link's.
        set_priority_hooks({[] { return worker_id; }, [] { return link_id; }});
        log_path = test_root_dir() + QStringLiteral("/priorities");
        log_configure(log_path, 1, 1 << 20);
    }
    void TearDown() override
    {
        set_priority_system(nullptr);
        set_priority_hooks({});
        reset_priority_state();
        log_reset();
    }
    // Ownership moves to the code under test, so the reference is taken before the move. It stays
    // valid until TearDown replaces the system.
    FAKE_SYSTEM& Install(int floor)
    {
        auto system = std::make_unique<FAKE_SYSTEM>(floor);
        FAKE_SYSTEM& ref = *system;
        set_priority_system(std::move(system));
        return ref;
    }
    // A log that cannot be opened reads as empty text, so a search in it fails as an ordinary
    // expectation.
    QString Log() const
    {
        QFile file(log_path + QStringLiteral(".txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    std::map<int64_t, int> Nices(const FAKE_SYSTEM& system) const { return system.nices; }

    QString log_path;
};

TEST(PriorityMapping, NiceValuesFollowClassAndThreadPriority)
{
    // The nice value is the baseline plus an offset for the class and one for the thread, held
    // between -20 and 19. High class adds -10 and low thread priority adds 4, so a baseline of 5
    // with low gives 9, and 17 with low gives 21, held to 19. Idle and realtime threads ignore the
    // baseline and the class.
    const struct {
        int32_t process_class;
        int32_t thread;
        int baseline;
        int nice;
    } rows[] = {
        {priority_class_normal, thread_priority_normal, 0, 0},
        {priority_class_normal, thread_priority_low, 0, 4},
        {priority_class_normal, thread_priority_below_normal, 0, 2},
        {priority_class_normal, thread_priority_above_normal, 0, -2},
        {priority_class_normal, thread_priority_high, 0, -4},
        {priority_class_high, thread_priority_normal, 0, -10},
        {priority_class_realtime, thread_priority_high, 0, -20},   // held to -20
        {priority_class_high, thread_priority_idle, 0, 19},        // idle is absolute
        {priority_class_normal, thread_priority_realtime, 5, -20}, // so is realtime
        {priority_class_normal, thread_priority_low, 5, 9},        // relative to the start
        {priority_class_normal, thread_priority_low, 17, 19},
        {0x40, 7, 3, 3},                                           // unknown values: normal
    };
    for (const auto& row : rows)
        EXPECT_EQ(nice_for_priority(row.process_class, row.thread, row.baseline), row.nice)
            << row.process_class << "/" << row.thread << "/" << row.baseline;
}

TEST_F(Priorities, WithPrivilegeTheEffectSetIsAppliedAndUndone)
{
    FAKE_SYSTEM& system = Install(-20);
    EXPECT_EQ(apply_normal_priorities(), 0);
    EXPECT_EQ(Nices(system), (std::map<int64_t, int>{{main_id, 0}, {worker_id, 0}, {link_id, -2}, {other_id, 0}}));
    EXPECT_EQ(apply_effect_priorities(), 0);
    // The values count from where each thread started, not from where it is now: the link goes
    // from -2 to 4, not to 2. The thread without a role is not moved.
    EXPECT_EQ(Nices(system), (std::map<int64_t, int>{{main_id, 4}, {worker_id, -2}, {link_id, 4}, {other_id, 0}}));
    EXPECT_EQ(apply_normal_priorities(), 0);
    EXPECT_EQ(Nices(system), (std::map<int64_t, int>{{main_id, 0}, {worker_id, 0}, {link_id, -2}, {other_id, 0}}));
}

TEST_F(Priorities, WithoutPrivilegeRefusedRaisesAreLoggedAndNothingIsLoweredForGood)
{
    FAKE_SYSTEM& system = Install(20);   // RLIMIT_NICE 0: no raise at all
    EXPECT_EQ(apply_normal_priorities(), 1);   // the automation thread stays
    EXPECT_TRUE(Log().contains("automation thread: raising to nice -2 refused, now 0")) << Log().toStdString();
    // Lowering the main thread for an effect could not be undone: it is not made.
    EXPECT_EQ(apply_effect_priorities(), 3);
    // The result of 3 counts the threads that did not get their wanted nice: the worker's raise
    // was refused, and main and link were held back from 4 because the way back to 0 would be
    // closed.
    EXPECT_EQ(Nices(system), (std::map<int64_t, int>{{main_id, 0}, {worker_id, 0}, {link_id, 0}, {other_id, 0}}));
    EXPECT_TRUE(Log().contains("main thread kept at nice 0 (nice 4 could not be undone)")) << Log().toStdString();
}

TEST_F(Priorities, ARefusedRaiseTakesWhatTheLimitAllows)
{
    FAKE_SYSTEM& system = Install(-5);
    // High class with normal threads asks for nice -10, which is beyond the floor of -5.
    priority_values().normal = {priority_class_high, thread_priority_normal, thread_priority_normal,
                                thread_priority_normal};
    // The class applies to the whole process, so the thread without a role is raised and counted
    // too. A thread still counts when it got part of the way, here -5 instead of -10.
    EXPECT_EQ(apply_normal_priorities(), 4);
    for (const auto& [id, nice] : Nices(system))
        EXPECT_EQ(nice, -5) << id;
    EXPECT_TRUE(Log().contains("main thread: raising to nice -10 refused, now -5"));
}

TEST_F(Priorities, ThreadsThatDoNotExistAreLeftAlone)
{
    FAKE_SYSTEM& system = Install(-20);
    set_priority_hooks({});   // no sequence worker, no automation link
    system.nices.erase(worker_id);
    system.nices.erase(link_id);
    // A thread that is not there is no failure: the result stays 0 and no entry appears for it.
    EXPECT_EQ(apply_effect_priorities(), 0);
    EXPECT_EQ(Nices(system), (std::map<int64_t, int>{{main_id, 4}, {other_id, 0}}));
}

TEST_F(Priorities, CommandsStoreTheValuesAndApplyTheNormalSet)
{
    FAKE_SYSTEM& system = Install(-20);
    start_command_language();
    // Eight words make two sets of four: the class, then the main, worker and link threads. The
    // first set is the normal one, the second the effect one.
    execute_command_text(QStringLiteral("set_process_priorities high below_normal idle normal realtime high low idle"));
    const PRIORITY_SET normal{priority_class_high, thread_priority_below_normal, thread_priority_idle,
                              thread_priority_normal};
    const PRIORITY_SET effect{priority_class_realtime, thread_priority_high, thread_priority_low, thread_priority_idle};
    EXPECT_EQ(priority_values().normal, normal);
    EXPECT_EQ(priority_values().effect, effect);
    // High class gives -10 and below_normal adds 2, so -8. The normal set was applied at once; the
    // effect set is stored and waits for an effect.
    EXPECT_EQ(system.nices[main_id], -8);
    EXPECT_EQ(system.nices[worker_id], 19);

    // Without arguments both sets go back to the values of a newly built PRIORITY_VALUES.
    execute_command_text(QStringLiteral("set_process_priorities"));
    EXPECT_EQ(priority_values().normal, PRIORITY_VALUES().normal);
    EXPECT_EQ(priority_values().effect, PRIORITY_VALUES().effect);

    EXPECT_FALSE(priority_limit());
    // Without an argument the limit is switched on; 0 switches it off.
    execute_command_text(QStringLiteral("limit_process_priority"));
    EXPECT_TRUE(priority_limit());
    execute_command_text(QStringLiteral("limit_process_priority 0"));
    EXPECT_FALSE(priority_limit());
    // Stopped here because the test started it; this fixture's TearDown does not.
    stop_command_language();
}

TEST_F(Priorities, TheRealSystemNeverFails)
{
    set_priority_hooks({});   // the fake ids are no threads of ours here
    int before = 0;
    PRIORITY_SYSTEM real;
    ASSERT_TRUE(real.GetNice(current_thread_id(), &before));
    // How many raises are refused depends on the rights of the user running the tests, so the
    // exact count is left open.
    EXPECT_GE(apply_normal_priorities(), 0);
    EXPECT_GE(apply_effect_priorities(), 0);
    EXPECT_GE(apply_normal_priorities(), 0);
    int after = 0;
    ASSERT_TRUE(real.GetNice(current_thread_id(), &after));
    EXPECT_EQ(after, before);   // back where it started, or never moved
}
} // namespace
