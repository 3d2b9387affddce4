// The crawl's and the roll's job under ThreadSanitizer (scripts/tsan_effect_thread.sh builds
// this file with effects/scroll_share.h alone): 3,000 runs of a worker that draws one field
// per step of an injected clock from the pages held, and a main thread that renders the
// pages ahead, lets the passed ones go and drives the clock. A page is plain memory written
// by the main thread before it is held; the worker reads it under the hold's lock only. A
// random share of the runs is cancelled midway, some have late passes (the clock moves two
// steps at once). Every field drawn must read the lines of its own position, fields come in
// order with no repeat (and no gap when no pass was late), at most three pages are alive,
// and no run may hang.
#include "effects/scroll_share.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int page_lines = 16;

// The frame clock a target runs by, moved by the main thread.
class CLOCK {
public:
    int64_t Now() const { return m_step.load(); }
    void Tick(int steps)
    {
        {
            std::lock_guard lock(m_mutex);
            m_step.fetch_add(steps);
        }
        m_changed.notify_all();
    }
    void Wake()
    {
        { std::lock_guard lock(m_mutex); }
        m_changed.notify_all();
    }
    int64_t WaitForStep(int64_t step, const std::function<bool()>& cancelled)
    {
        std::unique_lock lock(m_mutex);
        while (m_step.load() < step && !cancelled())
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        return m_step.load();
    }

private:
    std::atomic<int64_t> m_step{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

std::atomic<int> alive{0};
std::atomic<int> most_alive{0};

struct PAGE {
    explicit PAGE(int64_t number) : lines(page_lines)
    {
        for (int i = 0; i < page_lines; ++i)
            lines[size_t(i)] = number * page_lines + i;
        const int now = alive.fetch_add(1) + 1;
        int most = most_alive.load();
        while (now > most && !most_alive.compare_exchange_weak(most, now)) {
        }
    }
    ~PAGE() { alive.fetch_sub(1); }
    std::vector<int64_t> lines;
};
using PICTURE = std::shared_ptr<const PAGE>;

enum RESULT { good, wrong_line, out_of_order, gap, too_many_pages, wrong_end };

RESULT run_once(std::mt19937& random)
{
    // Set before the job starts, as the effects do before submitting it.
    const int step = 1 + int(random() % (page_lines / 2 - 1));   // lines a field, below half a page
    const int64_t page_count = 2 + int64_t(random() % 6);
    const int64_t travel = (page_count - 1) * page_lines;
    const bool cancel_midway = random() % 4 == 0;
    const bool late_passes = random() % 3 == 0;
    const int64_t last_field = (travel + step - 1) / step;
    const int64_t cancel_at = cancel_midway ? int64_t(random() % uint64_t(last_field + 1)) : -1;

    CLOCK clock;
    SCROLL_PAGE_HOLD<PICTURE> pages;
    std::atomic<int> stop{0};
    std::atomic<int64_t> drawn{-1};
    std::atomic<bool> done{false};
    std::vector<int64_t> fields;            // worker only until joined
    std::vector<int64_t> field_buffer(2);   // the worker's buffer, handed over whole
    int wrong = 0;                          // worker only until joined
    const auto render = [](int64_t page) { return PICTURE(std::make_shared<const PAGE>(page)); };
    const auto keep_for = [&](int64_t field) {
        const int64_t position = std::min<int64_t>(int64_t(step) * std::max<int64_t>(field, 0), travel);
        pages.Keep(position / page_lines, 3, page_count, render);
    };

    keep_for(0);
    std::thread worker([&] {
        const std::function<bool()> cancelled = [&] { return stop.load() != 0; };
        const auto wait = [&](int64_t due, const std::function<bool()>& cancel) { return clock.WaitForStep(due, cancel); };
        run_field_loop(clock.Now(), wait, cancelled, [&](int64_t n) {
            const int64_t position = std::min<int64_t>(int64_t(step) * n, travel);
            const int64_t a = position / page_lines;
            const int offset = int(position % page_lines);
            pages.With(a, [&](const PICTURE* first, const PICTURE* second) {
                // The field's top line and the line below it, from the strip of pages a and a + 1.
                field_buffer[0] = first ? (*first)->lines[size_t(offset)] : -1;
                const int below = offset + 1;
                if (below < page_lines)
                    field_buffer[1] = first ? (*first)->lines[size_t(below)] : -1;
                else
                    field_buffer[1] = second ? (*second)->lines[0] : (a + 1 < page_count ? -1 : (a + 1) * page_lines);
            });
            if (field_buffer[0] != position || field_buffer[1] != position + 1)
                ++wrong;
            fields.push_back(n);
            drawn.store(n);
            return position >= travel;
        });
        done.store(true);
    });

    bool skipped = false;
    while (!done.load()) {
        const int64_t last = drawn.load();
        if (cancel_at >= 0 && last >= cancel_at) {
            stop.store(1);
            clock.Wake();
            break;
        }
        // The next step once the worker has drawn the field the clock is at; then, while the
        // worker draws it, the pages around what was drawn are made and the passed ones go.
        if (last >= clock.Now()) {
            const int steps = late_passes && random() % 5 == 0 ? 2 : 1;
            skipped = skipped || steps > 1;
            clock.Tick(steps);
        }
        keep_for(last);
        std::this_thread::yield();
    }
    worker.join();
    pages.Clear();

    if (wrong)
        return wrong_line;
    for (size_t i = 1; i < fields.size(); ++i) {
        if (fields[i] <= fields[i - 1])
            return out_of_order;
        if (!skipped && fields[i] != fields[i - 1] + 1)
            return gap;
    }
    if (most_alive.load() > 3 || alive.load() != 0)
        return too_many_pages;
    if (!cancel_midway && (fields.empty() || std::min<int64_t>(int64_t(step) * fields.back(), travel) != travel))
        return wrong_end;
    return good;
}
} // namespace

int main()
{
    std::mt19937 random(20261213u);
    static const char* const faults[] = {"", "a field read the wrong lines", "fields out of order or repeated",
                                         "a field missing without a late pass", "over three pages alive",
                                         "the job ended before the last field"};
    const int runs = 3000;
    for (int run = 0; run < runs; ++run) {
        const RESULT result = run_once(random);
        if (result != good) {
            std::printf("fault: run %d: %s\n", run, faults[result]);
            return 1;
        }
    }
    std::printf("scroll job: %d runs of worker and main thread, pages at most %d alive\n", runs, most_alive.load());
    return 0;
}
