// What the crawl's and the roll's jobs share between the main thread and the worker, on the
// standard library alone (so it runs under ThreadSanitizer by itself):
// - SCROLL_PAGE_HOLD: the pages held while a row or a column plays. The main thread makes
//   the pages around the position and lets the passed ones go, always outside the lock (a
//   picture is never freed while the worker reads it, and a slow render never blocks the
//   worker); the worker reads two neighbouring pages under the lock.
// - run_field_loop: one pass per field of a clock, a late pass drawing the field the clock
//   has reached, until the last field or a cancel.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

template <class PICTURE>   // a shared handle to a page's picture, empty for none
class SCROLL_PAGE_HOLD {
public:
    using RENDER = std::function<PICTURE(int64_t page)>;

    // Main thread: pages first .. first + count - 1 below end are made by render (those it
    // gives nothing for stay without a picture); every other picture is let go.
    void Keep(int64_t first, int count, int64_t end, const RENDER& render)
    {
        const int64_t last = first + count;
        std::map<int64_t, PICTURE> going;
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_pictures.begin(); it != m_pictures.end();) {
                if (it->first < first || it->first >= last) {
                    going.emplace(it->first, std::move(it->second));
                    it = m_pictures.erase(it);
                } else {
                    ++it;
                }
            }
        }
        going.clear();   // the passed pictures go here, outside the lock
        for (int64_t page = std::max<int64_t>(first, 0); page < last && page < end; ++page) {
            {
                std::lock_guard lock(m_lock);
                if (m_pictures.count(page))
                    continue;
            }
            PICTURE picture = render(page);
            if (!picture)
                continue;
            std::lock_guard lock(m_lock);
            m_pictures[page] = std::move(picture);
        }
    }
    void Clear()
    {
        std::map<int64_t, PICTURE> going;
        {
            std::lock_guard lock(m_lock);
            going.swap(m_pictures);
        }
    }
    int Count() const
    {
        std::lock_guard lock(m_lock);
        return int(m_pictures.size());
    }
    // Any thread: runs read with the pictures of pages a and a + 1 (null: none) while they
    // cannot go.
    template <class READ>
    void With(int64_t a, const READ& read) const
    {
        std::lock_guard lock(m_lock);
        read(Find(a), Find(a + 1));
    }

private:
    const PICTURE* Find(int64_t page) const
    {
        const auto found = m_pictures.find(page);
        return found == m_pictures.end() ? nullptr : &found->second;
    }

    mutable std::mutex m_lock;
    std::map<int64_t, PICTURE> m_pictures;
};

// The worker's loop over fields: wait(due, cancelled) blocks until the clock reaches step
// due (or a cancel) and answers the clock's step; draw(n) draws field n (counted from the
// clock's step at the start) and answers true when it was the last. A late pass draws the
// field the clock has reached, so a late field is skipped, never shown late, and no field
// is drawn twice.
template <class WAIT, class CANCELLED, class DRAW>
void run_field_loop(int64_t start, const WAIT& wait, const CANCELLED& cancelled, const DRAW& draw)
{
    int64_t due = start;
    for (;;) {
        const int64_t now = wait(due, cancelled);
        if (cancelled())
            return;
        const int64_t reached = std::max(now, due);
        if (draw(reached - start))
            return;
        due = reached + 1;
    }
}
