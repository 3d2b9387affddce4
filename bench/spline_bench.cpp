// Keyframe splines as the motion channels use them, with the ratios in a table at the end:
// a field of a 300-letter title whose letters each take their 13 channel values from
// numeric splines of the channels' shapes (a line, eased Bezier groups flattened to 0.001,
// an mspline run, a tcb run), evaluated at the 300 letters' times:
// - against a plain loop of the same arithmetic on plain arrays (binary search, the same
//   segment formulas), and
// - against a memcpy of one 1920 x 1080 BGRA frame, the least a frame of the effect costs.
// Both sides run by turns in every iteration; ratio_table.h prints the goals.
#include "app/install_subsystems.h"
#include "bench/ratio_table.h"

#include "klang/kval.h"
#include "klang/spline.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int letters = 300;
constexpr int channels = 13;

struct POINT2 {
    double x, y;
};

KVAL word(const char16_t* text)
{
    KVAL cell;
    k_set_string(QString::fromUtf16(text), cell);
    return cell;
}

KVAL number(double value)
{
    KVAL cell;
    k_set_real(value, cell);
    return cell;
}

// A cubic Bezier in the (time, value) plane, cut in halves until every piece is flat within
// the tolerance in time and value.
void flatten(const std::array<POINT2, 4>& p, double tolerance, std::vector<std::array<POINT2, 4>>& pieces, int depth = 0)
{
    const auto flat = [&](double POINT2::*c) {
        return std::fabs(2 * (p[1].*c) - (p[0].*c) - (p[2].*c)) <= tolerance &&
               std::fabs(2 * (p[2].*c) - (p[1].*c) - (p[3].*c)) <= tolerance;
    };
    if (depth > 20 || (flat(&POINT2::x) && flat(&POINT2::y))) {
        pieces.push_back(p);
        return;
    }
    const auto mid = [](const POINT2& a, const POINT2& b) { return POINT2{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    const POINT2 ab = mid(p[0], p[1]), bc = mid(p[1], p[2]), cd = mid(p[2], p[3]);
    const POINT2 abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
    flatten({p[0], ab, abc, m}, tolerance, pieces, depth + 1);
    flatten({m, bcd, cd, p[3]}, tolerance, pieces, depth + 1);
}

// The spline of one channel: its shape by the channel number, its values scaled by it.
KPTR<SPLINE> channel_spline(int channel)
{
    const double scale = 10.0 + channel;
    std::vector<KVAL> list;
    switch (channel % 4) {
    case 0:   // a line
        list = {word(u"lineto"), number(0.0), number(scale)};
        break;
    case 1: {   // an ease in and out, flattened: one Bezier group per piece, at its end's time
        std::vector<std::array<POINT2, 4>> pieces;
        flatten({POINT2{0, 0}, POINT2{0.42, 0}, POINT2{0.58, 1}, POINT2{1, 1}}, 0.001, pieces);
        list.push_back(number(0.0));
        for (const auto& piece : pieces) {
            list.push_back(word(u"time"));
            list.push_back(number(piece[3].x));
            list.push_back(word(u"bezier"));
            for (int i = 1; i < 4; ++i)
                list.push_back(number(piece[i].y * scale));
        }
        break;
    }
    case 2:   // an mspline run
        list = {word(u"increment"), number(1.0 / 7.0)};
        for (int i = 0; i < 8; ++i)
            list.push_back(number(scale * std::sin(i * 0.9)));
        break;
    default:   // a tcb run
        list = {word(u"increment"), number(1.0 / 7.0), word(u"tcb")};
        for (int i = 0; i < 8; ++i)
            list.push_back(number(scale * std::cos(i * 1.3)));
        break;
    }
    KPTR<SPLINE> spline(cmd_spline(list.data(), int32_t(list.size()), SPLINE_BUILD_PARAMS()));
    spline->SetDynamic(false);
    return spline;
}

// The same channel on plain arrays, for the plain loop.
struct PLAIN_CHANNEL {
    std::vector<double> times, values, controls;
    std::vector<uint8_t> types, fitted;

    explicit PLAIN_CHANNEL(const SPLINE& s)
    {
        for (int32_t i = 0; i < s.KeyCount(); ++i) {
            times.push_back(s.WorkingTime(i));
            values.push_back(k_real(s.Value(i)));
            types.push_back(s.Type(i));
            fitted.push_back(s.Fitted(i) ? 1 : 0);
            controls.push_back(s.Control(i, 0));
            controls.push_back(s.Control(i, 1));
        }
    }

    static double cubic(double p0, double p1, double p2, double p3, double u)
    {
        return (((3 * p1 - p0 - 3 * p2 + p3) * u + (3 * p0 - 6 * p1 + 3 * p2)) * u + (3 * p1 - 3 * p0)) * u + p0;
    }

    double At(double t) const
    {
        const size_t n = times.size();
        if (t < times[0])
            return values[0];
        if (t >= times[n - 1])
            return values[n - 1];
        const size_t k = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
        const double t0 = times[k - 1];
        switch (types[k]) {
        case 1: return values[k - 1];
        case 3: return cubic(values[k - 1], values[k], values[k + 1], values[k + 2], (t - t0) / (times[k + 2] - t0));
        case 5:
        case 6:
            if (fitted[k])
                return cubic(values[k - 1], controls[2 * (k - 1)], controls[2 * (k - 1) + 1], values[k],
                             (t - t0) / (times[k] - t0));
            [[fallthrough]];
        default: return values[k - 1] + (t - t0) * (values[k] - values[k - 1]) / (times[k] - t0);
        }
    }
};

struct TITLE {
    std::vector<KPTR<SPLINE>> splines;
    std::vector<PLAIN_CHANNEL> plain;
    std::vector<double> times;   // each letter starts a little after the one before
    std::vector<double> out;

    TITLE()
    {
        for (int c = 0; c < channels; ++c) {
            splines.push_back(channel_spline(c));
            plain.emplace_back(*splines.back());
        }
        for (int i = 0; i < letters; ++i)
            times.push_back(-0.1 + 1.2 * i / (letters - 1));
        out.resize(size_t(letters) * channels);
    }

    void Splines()
    {
        for (int c = 0; c < channels; ++c) {
            SPLINE& spline = *splines[size_t(c)];
            for (int i = 0; i < letters; ++i) {
                spline.SetCurrentTime(times[size_t(i)]);
                EvaluateSpline(spline);
                out[size_t(i) * channels + size_t(c)] = spline.CurrentNumber();
            }
        }
    }

    void Plain()
    {
        for (int c = 0; c < channels; ++c) {
            const PLAIN_CHANNEL& channel = plain[size_t(c)];
            for (int i = 0; i < letters; ++i)
                out[size_t(i) * channels + size_t(c)] = channel.At(times[size_t(i)]);
        }
    }
};

void BM_ChannelSplinesVsPlainLoop(benchmark::State& state)
{
    TITLE title;
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { title.Splines(); });
        benchmark::DoNotOptimize(title.out.data());
        timer.Peer([&] { title.Plain(); });
        benchmark::DoNotOptimize(title.out.data());
    }
    int keys = 0;
    for (const auto& spline : title.splines)
        keys += spline->KeyCount();
    state.counters["keys"] = keys;
    timer.Report(state);
}
BENCHMARK(BM_ChannelSplinesVsPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_ChannelSplinesVsFrameCopy(benchmark::State& state)
{
    TITLE title;
    std::vector<uint32_t> source(size_t(1920) * 1080, 0x80402010u), target(source.size());
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { title.Splines(); });
        benchmark::DoNotOptimize(title.out.data());
        timer.Peer([&] { std::memcpy(target.data(), source.data(), source.size() * sizeof(uint32_t)); });
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    timer.Report(state);
}
BENCHMARK(BM_ChannelSplinesVsFrameCopy)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    compose_program();
    return run_with_ratio_table(argc, argv, {
        {"BM_ChannelSplinesVsPlainLoop", "300 letters x 13 channel splines / plain loop on arrays", 1.5},
        {"BM_ChannelSplinesVsFrameCopy", "300 letters x 13 channel splines / memcpy of a 1080p frame", 1.0},
    });
}
