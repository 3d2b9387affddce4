// Fuzz target: the clocks file ("clocks.clk") as the clocks window reads it. A file read is
// written again and read back, which must succeed and then stay as it is; every clock of it
// shows its text at a fixed time and a while later, running or not.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_clocks_file fuzz/corpus/clocks_file -max_total_time=60
#include "video/clock.h"
#include "video/clock_list.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// The time the corpus maker wrote its seeds at, so that their running clocks read back.
class FIXED_TIME : public CLOCK_TIME {
public:
    int64_t TickMs() override { return tick; }
    int64_t LocalDayMs() override { return day; }
    int64_t EpochMs() override { return epoch; }
    int64_t tick = 1000000;
    int64_t day = 45296000;
    int64_t epoch = 1797000000000;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FIXED_TIME time;
    CLOCK_TIME* previous = set_clock_time(&time);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CLOCK_PLACEMENT placement;
    QString error;
    std::unique_ptr<CLOCK_LIST> list = CLOCK_LIST::FromBytes(bytes, &placement, &error);
    if (!list) {
        if (error.isEmpty())
            std::abort();
        set_clock_time(previous);
        return 0;
    }
    const QByteArray again = list->ToBytes(placement);
    std::unique_ptr<CLOCK_LIST> reread = CLOCK_LIST::FromBytes(again, nullptr, &error);
    if (!reread || reread->Count() != list->Count() || reread->ToBytes(placement) != again)
        std::abort();
    for (int row = 0; row < list->Count(); ++row)
        if (list->Row(row)->number != reread->Row(row)->number || list->Row(row)->number < 1)
            std::abort();
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> changed;
        std::vector<int> stopped;
        list->Refresh(&changed, &stopped);
        time.tick += 123456;
        time.epoch += 123456;
        time.day = (time.day + 123456) % CClock::day_ms;
    }
    set_clock_time(previous);
    return 0;
}
