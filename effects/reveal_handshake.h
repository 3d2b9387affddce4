// The four-state handshake by which a reveal's worker and the main thread take turns with
// the document and the display: 0 the worker may advance, 1 a new count to show, 2 shown
// and to be rendered, 3 rendered and to be presented. The worker moves 0 -> 1 and 3 -> 0,
// the main thread 1 -> 2 -> 3; whatever one side wrote before its move the other reads
// after it. The worker waits blocked (never spinning) while the main thread has the
// picture. Built on the standard library only, so it runs under ThreadSanitizer alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class REVEAL_HANDSHAKE {
public:
    enum STATE : int32_t { advance = 0, count = 1, shown = 2, rendered = 3 };

    int32_t Get() const { return m_state.load(); }
    void Set(int32_t state);
    // Worker: returns once the state is 0 or 3 (true), or when cancelled answers true
    // (false). A cancel that comes without a Wake is seen within the look interval.
    bool WaitForPicture(const std::function<bool()>& cancelled);
    // Wakes a waiting worker to look at its cancel flag.
    void Wake();

    static constexpr std::chrono::milliseconds cancel_look{20};

private:
    std::atomic<int32_t> m_state{advance};
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
