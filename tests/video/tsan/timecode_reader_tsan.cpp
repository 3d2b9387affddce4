// The timecode reader alone under ThreadSanitizer: many random Start, Cancel and
// destruction cycles against a source on a pty pair, then one run to a target that must
// fire. Started by scripts/tsan_timecode_reader.sh, which makes the pair with socat, runs
// the sample responder on one end (protocol 1, the time rising a little each request)
// and names the other end here.
#include "devices/serial_port.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "devices/sync_event.h"
#include "platform/settings_store.h"
#include "video/timecode_reader.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

// The core helpers the channel uses, standing alone in this program (the log goes nowhere).
FSTRING& FSTRING::SetLastErrorText(int error)
{
    static_cast<QString&>(*this) = QString::fromLocal8Bit(std::strerror(error));
    return *this;
}

bool log_line(const QString&)
{
    return false;
}

int64_t tick_count_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM_END\n", argv[0]);
        return 2;
    }
    SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false)
        .SetText(QStringLiteral("COM9"), QString::fromLocal8Bit(argv[1]));

    std::atomic<int> fired{0};
    SYNC_EVENT reached{SYNC_EVENT::manual_reset};
    TIMECODE_READER::OWNER owner;
    owner.reached = [&] {
        ++fired;
        reached.Set();
    };
    owner.failed = [](const QString& text) { std::fprintf(stderr, "open failed: %s\n", qPrintable(text)); };

    std::mt19937 random(12345);
    constexpr int rate = 50;
    for (int round = 0; round < 20; ++round) {
        auto reader = std::make_unique<TIMECODE_READER>(owner);
        const int steps = int(random() % 40);
        for (int step = 0; step < steps; ++step) {
            // Targets far ahead keep the reader busy asking.
            if (random() % 3 == 0)
                reader->Cancel();
            else
                reader->StartOn(QStringLiteral("COM9"), 3600 * rate, rate);
            (void)reader->Reading();
            (void)reader->IsActive();
            (void)reader->Protocol();
        }
        // Destroyed while it may be probing, asking or idle.
    }

    // A target that comes: it must fire once. Answers to the readers gone before may still
    // be on the line and spoil a probe (the protocol then stays unknown until the next
    // Start, as with any noise), so the reader is started again until it has learned it.
    fired = 0;
    auto reader = std::make_unique<TIMECODE_READER>(owner);
    for (int attempt = 0; attempt < 20 && !reached.IsSet(); ++attempt) {
        reader->StartOn(QStringLiteral("COM9"), 0, rate);
        if (!reached.Wait(3000))
            reader->Cancel();
    }
    if (!reached.IsSet() || fired != 1) {
        std::fprintf(stderr, "the reader did not signal its target (%d)\n", fired.load());
        return 1;
    }
    reader.reset();
    std::printf("timecode reader: random cycles and a reached target, clean\n");
    return 0;
}
