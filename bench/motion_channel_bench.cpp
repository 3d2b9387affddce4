// Motion channels as the sprites read them, with the ratios in a table at the end: a field
// of a 300-letter title whose letters are 300 motion objects, each taking its 13 channel
// values through MOTION_PARAM::GetValue (eased curves flattened into their splines, caches
// warm), at the 300 letters' times:
// - against the direct evaluation of the same splines (SPLINE at a time, as the spline
//   benchmark runs it), so that a channel costs little beyond its spline, and
// - against a memcpy of one 1920 x 1080 BGRA frame, the least a frame of the effect costs.
// Both sides give the same numbers (checked before timing) and run by turns in every
// iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"

#include "motion/easing_curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/spline_motion_desc.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int letters = 300;

// Each channel's curve: an easing code by channel and a span of the channel's kind.
void give_curves(SPLINE_MOTION_DESC& motion)
{
    static const double spans[channel_count] = {1, 1, 1, 1, 45, 45, 45, 10, 20, 1, 1, 1, 1};
    for (int c = 1; c <= channel_count; ++c) {
        KPTR<CURVE> curve(make_easing_curve(1 + c % 6, 0.0, spans[c - 1]));
        motion.Channel(c)->SetCurve(curve.get());
        motion.Channel(c)->SetIgnored(false);
    }
}

struct TITLE {
    std::vector<KPTR<MOTION_OBJ>> objects;
    std::vector<double> times;   // each letter starts a little after the one before
    std::vector<double> out;

    TITLE()
    {
        for (int i = 0; i < letters; ++i) {
            objects.emplace_back(new CHAR_MOTION_OBJ(1, 0, nullptr));
            give_curves(*objects.back()->GetMotion());
            times.push_back(-0.1 + 1.2 * i / (letters - 1));
        }
        out.resize(size_t(letters) * channel_count);
        Channels();   // builds every spline: the caches are warm from here on
    }

    void Channels()
    {
        for (int i = 0; i < letters; ++i) {
            const SPLINE_MOTION_DESC& motion = *objects[size_t(i)]->GetMotion();
            const double t = times[size_t(i)];
            double* row = &out[size_t(i) * channel_count];
            for (int c = 1; c <= channel_count; ++c)
                row[c - 1] = motion.Channel(c)->GetValue(t);
        }
    }

    void Splines()
    {
        for (int i = 0; i < letters; ++i) {
            const SPLINE_MOTION_DESC& motion = *objects[size_t(i)]->GetMotion();
            const double t = times[size_t(i)];
            double* row = &out[size_t(i) * channel_count];
            for (int c = 1; c <= channel_count; ++c) {
                SPLINE& spline = *motion.Channel(c)->GetSpline();
                spline.SetCurrentTime(t);
                EvaluateSpline(spline);
                row[c - 1] = spline.CurrentNumber();
            }
        }
    }
};

// Both sides must give the same numbers, or the ratio compares different work.
void check_same_values(TITLE& title)
{
    title.Channels();
    const std::vector<double> ours = title.out;
    title.Splines();
    if (ours != title.out) {
        std::fprintf(stderr, "motion_channel_bench: the channels and their splines disagree\n");
        std::abort();
    }
}

void BM_ChannelsVsDirectSplines(benchmark::State& state)
{
    TITLE title;
    check_same_values(title);
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { title.Channels(); });
        benchmark::DoNotOptimize(title.out.data());
        timer.Peer([&] { title.Splines(); });
        benchmark::DoNotOptimize(title.out.data());
    }
    int keys = 0;
    for (int c = 1; c <= channel_count; ++c)
        keys += title.objects[0]->GetMotion()->Channel(c)->GetSpline()->KeyCount();
    state.counters["keys_per_object"] = keys;
    timer.Report(state);
}
BENCHMARK(BM_ChannelsVsDirectSplines)->Unit(benchmark::kMicrosecond);

void BM_ChannelsVsFrameCopy(benchmark::State& state)
{
    TITLE title;
    std::vector<uint32_t> source(size_t(1920) * 1080, 0x80402010u), target(source.size());
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { title.Channels(); });
        benchmark::DoNotOptimize(title.out.data());
        timer.Peer([&] { std::memcpy(target.data(), source.data(), source.size() * sizeof(uint32_t)); });
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_ChannelsVsFrameCopy)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_ChannelsVsDirectSplines", "300 objects x 13 channels / their splines evaluated directly", 1.2},
        {"BM_ChannelsVsFrameCopy", "300 objects x 13 channels / memcpy of a 1080p frame", 1.0},
    });
}
