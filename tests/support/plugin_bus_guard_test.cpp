// The plug-ins' client's SIGBUS guard inside another program: a fault inside a guarded
// access ends the access, and SIGBUS is otherwise that program's as before. Each case runs
// in a process of its own (the guard's handler is put in place once per process).
#include "core/bus_guard.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Two pages of a shared file mapping whose file is then cut to one: the second page faults.
struct CUT_MAPPING {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    volatile char* bytes = nullptr;

    CUT_MAPPING()
    {
        char path[] = "/tmp/bus_guard_XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            std::_Exit(90);
        unlink(path);
        if (ftruncate(fd, off_t(2 * page)) != 0)
            std::_Exit(91);
        void* at = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
        if (at == MAP_FAILED || ftruncate(fd, off_t(page)) != 0)
            std::_Exit(92);
        close(fd);
        bytes = static_cast<volatile char*>(at);
    }
    bool ReadFirst() { return bus_guarded([&] { (void)bytes[0]; }); }
    bool ReadCut() { return bus_guarded([&] { (void)bytes[page]; }); }
};

std::atomic<int> g_host_calls{0};
void host_handler(int) { g_host_calls.fetch_add(1); }

// Guarded accesses on two threads at once, a cut page now and then, as two plug-in requests
// on a host's threads make them: every fault comes back as false, every good read as true.
bool guards_on_two_threads(CUT_MAPPING& mapping)
{
    std::atomic<bool> right{true};
    auto work = [&] {
        for (int i = 0; i < 5000; ++i) {
            const bool cut = i % 7 == 0;
            if ((cut ? mapping.ReadCut() : mapping.ReadFirst()) == cut)
                right = false;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    return right;
}

TEST(PluginBusGuard, AFaultInsideAGuardEndsTheAccessAndOtherSigbusIsTheHostsAsBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The host handles SIGBUS itself: it still gets every SIGBUS outside a guard.
    EXPECT_EXIT(
        {
            signal(SIGBUS, host_handler);
            CUT_MAPPING mapping;
            if (!guards_on_two_threads(mapping))
                std::_Exit(10);
            raise(SIGBUS);
            kill(getpid(), SIGBUS);
            std::_Exit(g_host_calls == 2 ? 0 : 11);
        },
        testing::ExitedWithCode(0), "");
    // A host that leaves SIGBUS to the system: a fault outside a guard ends it as the system
    // would, after guards on two threads have come and gone (a guard never stays in the way).
    EXPECT_EXIT(
        {
            CUT_MAPPING mapping;
            if (!guards_on_two_threads(mapping))
                std::_Exit(10);
            (void)mapping.bytes[mapping.page];
            std::_Exit(12);
        },
        testing::KilledBySignal(SIGBUS), "");
    // A SIGBUS another process sends to such a host ends it too.
    EXPECT_EXIT(
        {
            CUT_MAPPING mapping;
            if (mapping.ReadCut())
                std::_Exit(13);
            kill(getpid(), SIGBUS);
            std::_Exit(14);
        },
        testing::KilledBySignal(SIGBUS), "");
    // Guards nest: the inner fault ends the inner access, the outer one goes on.
    EXPECT_EXIT(
        {
            CUT_MAPPING mapping;
            bool inner = true;
            const bool outer = bus_guarded([&] { inner = mapping.ReadCut(); (void)mapping.bytes[0]; });
            std::_Exit(outer && !inner ? 0 : 15);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
