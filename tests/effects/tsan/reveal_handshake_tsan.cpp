// The reveal's handshake under ThreadSanitizer (scripts/tsan_effect_thread.sh builds this
// file with the handshake alone): 2,000 runs of a worker and a main thread that share a
// count, a "document" and two "display buffers" as plain memory guarded by nothing but the
// handshake, as the reveal does. The worker advances a count, the main thread shows and
// draws it, the worker presents it; a random share of the runs is cancelled midway. Every
// count drawn must be the one presented, in order, and no run may hang.
#include "effects/reveal_handshake.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct SHARED {
    int count = 0;                 // written by the worker in state 0, read by main in 1
    std::vector<int> document;     // main thread only, changed in state 1
    int buffers[2] = {-1, -1};     // drawn by main in state 2, presented by the worker in 3
    int draw = 0;                  // which buffer is drawn: swapped by the worker in 3
    std::vector<int> presented;    // worker only
};

// One run: true when what was presented is what was drawn, in order.
bool run_once(int counts, bool cancel_midway, std::mt19937& random)
{
    REVEAL_HANDSHAKE handshake;
    SHARED shared;
    std::atomic<int> stop{0};
    handshake.Set(REVEAL_HANDSHAKE::rendered);
    std::thread worker([&] {
        const auto cancelled = [&] { return stop.load() != 0; };
        int next = 1;
        for (;;) {
            if (!handshake.WaitForPicture(cancelled))
                return;
            if (handshake.Get() == REVEAL_HANDSHAKE::rendered) {
                shared.presented.push_back(shared.buffers[shared.draw]);
                shared.draw = 1 - shared.draw;
                handshake.Set(REVEAL_HANDSHAKE::advance);
            }
            if (next > counts)
                return;
            shared.count = next++;
            handshake.Set(REVEAL_HANDSHAKE::count);
        }
    });
    const int cancel_at = cancel_midway ? int(random() % unsigned(counts)) : -1;
    int shown = 0;
    for (;;) {
        const int32_t state = handshake.Get();
        if (state == REVEAL_HANDSHAKE::count) {
            shared.document.push_back(shared.count);
            handshake.Set(REVEAL_HANDSHAKE::shown);
            shared.buffers[shared.draw] = shared.document.back();
            handshake.Set(REVEAL_HANDSHAKE::rendered);
            if (++shown == cancel_at) {
                stop.store(1);
                handshake.Wake();
                break;
            }
        }
        if (shown == counts && handshake.Get() == REVEAL_HANDSHAKE::advance)
            break;
        std::this_thread::yield();
    }
    worker.join();
    for (size_t i = 1; i < shared.presented.size(); ++i)
        if (shared.presented[i] != int(i))
            return false;
    return cancel_midway || int(shared.presented.size()) == counts + 1;
}
} // namespace

int main()
{
    std::mt19937 random(20261213u);
    int cancelled = 0;
    for (int run = 0; run < 2000; ++run) {
        const bool cancel = random() % 4 == 0;
        cancelled += cancel;
        if (!run_once(1 + int(random() % 12), cancel, random)) {
            std::printf("fault: run %d presented a count out of order\n", run);
            return 1;
        }
    }
    std::printf("reveal handshake: 2000 runs, %d cancelled midway\n", cancelled);
    return 0;
}
