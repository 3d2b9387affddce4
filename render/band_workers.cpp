#include "render/band_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int max_render_threads = 8;

// The program's one set of band threads. A job is handed out piece by piece through an
// atomic counter; the threads sleep between jobs.
class BAND_POOL {
public:
    ~BAND_POOL()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    // Whether the job was run here; false when another caller holds the pool.
    bool TryRun(size_t count, int threads, const std::function<void(size_t)>& work)
    {
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (!busy.owns_lock())
            return false;
        const int helpers = std::min(threads - 1, max_render_threads - 1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (int(m_threads.size()) < helpers)
                m_threads.emplace_back([this] { Serve(); });
            m_work = &work;
            m_count = count;
            m_next.store(0);
            m_error = nullptr;
            m_wanted = helpers;
            m_running = 0;
            ++m_generation;
        }
        m_wake.notify_all();
        Take();
        std::unique_lock<std::mutex> lock(m_mutex);
        // Helpers that have not woken yet take nothing: the pieces are all handed out.
        m_wanted = 0;
        m_done.wait(lock, [this] { return m_running == 0; });
        m_work = nullptr;
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
        return true;
    }

private:
    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || (m_generation != seen && m_wanted > 0); });
            if (m_quit)
                return;
            seen = m_generation;
            --m_wanted;
            ++m_running;
            lock.unlock();
            Take();
            lock.lock();
            if (--m_running == 0)
                m_done.notify_all();
        }
    }

    void Take()
    {
        for (size_t i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1)) {
            try {
                (*m_work)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
            }
        }
    }

    std::mutex m_busy;    // held by the caller whose job runs
    std::mutex m_mutex;   // the job's fields and the threads' counts
    std::condition_variable m_wake, m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(size_t)>* m_work = nullptr;
    size_t m_count = 0;
    std::atomic<size_t> m_next{0};
    std::exception_ptr m_error;
    uint64_t m_generation = 0;
    int m_wanted = 0;
    int m_running = 0;
    bool m_quit = false;
};

BAND_POOL& band_pool()
{
    static BAND_POOL pool;
    return pool;
}

std::atomic<int> chosen_threads{1};
} // namespace

void run_band_pieces(size_t count, int threads, const std::function<void(size_t)>& work)
{
    if (threads > 1 && count > 1 && band_pool().TryRun(count, int(std::min<size_t>(size_t(threads), count)), work))
        return;
    for (size_t i = 0; i < count; ++i)
        work(i);
}

int render_threads()
{
    return chosen_threads.load(std::memory_order_relaxed);
}

void set_render_threads(int threads)
{
    chosen_threads.store(std::clamp(threads, 1, max_render_threads), std::memory_order_relaxed);
}

int allowed_cores()
{
    // The processors the process may run on, not those the machine has: started pinned
    // (taskset, a container's cpuset) more threads than cores only take turns on them.
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0)
            return count;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

int default_render_threads()
{
    return std::clamp(allowed_cores(), 1, max_render_threads);
}
