// The peer of the benchmarks that compose a field: a memcpy of a frame of random pixels of
// the same size, timed by turns with the field (the minima of interleaved rounds), and the
// check that a composed field is the picture it should be.
#pragma once

#include "bench/picture_match.h"
#include "bench/ratio_table.h"

#include "core/kobj.h"
#include "pixels/fbuf.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <string>

struct MEMCPY_PEER {
    int width, height;
    KPTR<FBUF> source, copy;

    MEMCPY_PEER(int w, int h) : width(w), height(h), source(new FBUF(w, h)), copy(new FBUF(w, h))
    {
        std::mt19937 random(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                source->SetPixel(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
    }
    // The frame's rows lie bottom-up from the last row's address.
    void Copy() { std::memcpy(copy->Row(height - 1), source->Row(height - 1), size_t(width) * height * 4); }
    bool CopyIsRight() const
    {
        return std::memcmp(copy->Row(height - 1), source->Row(height - 1), size_t(width) * height * 4) == 0;
    }
};

// False (and the benchmark skipped with the difference) when the field is not the picture.
inline bool check_field(benchmark::State& state, const FBUF& field, const FBUF& expected,
                        const PICTURE_TOLERANCE& tolerance, const char* what)
{
    const int width = field.Width();
    const int height = field.Height();
    const PICTURE_DIFFERENCE difference = compare_pictures(field.Row(height - 1), width, expected.Row(height - 1),
                                                           width, width, height, tolerance.levels);
    if (!difference.Within(tolerance)) {
        state.SkipWithError((std::string(what) + ": " + difference.Describe(tolerance)).c_str());
        return false;
    }
    return true;
}

// The pass and the peer's memcpy by turns, the fastest round of each reported.
template <typename PASS>
void pass_vs_memcpy(benchmark::State& state, PASS&& pass, MEMCPY_PEER& peer)
{
    PAIR_TIMER timer;
    for (auto _ : state) {
        timer.Ours([&] { pass(); });
        timer.Peer([&] { peer.Copy(); });
        benchmark::ClobberMemory();
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * int64_t(peer.width) * peer.height);
    if (!peer.CopyIsRight())
        state.SkipWithError("the memcpy's copy is not its source");
}
