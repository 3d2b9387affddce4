// Whether two sides of a benchmark drew the same picture: two frames of premultiplied BGRA
// words compared channel by channel. Different rasterizers never agree to the bit on
// antialiased edges, so a benchmark states its tolerance as the mean difference per
// channel over the frame and the share of pixels that may differ by more than a few levels
// (what a text moved by a pixel, a colour given unpremultiplied or a layer left out all
// exceed by far).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct PICTURE_TOLERANCE {
    double mean_levels;    // mean |difference| per channel over the frame, at most
    int levels;            // a pixel differs when one of its channels differs by more
    double share;          // of the frame's pixels, at most this share may differ
};

struct PICTURE_DIFFERENCE {
    double mean_levels = 0.0;
    double share = 0.0;
    int most = 0;   // the largest difference of a channel

    bool Within(const PICTURE_TOLERANCE& tolerance) const
    {
        return mean_levels <= tolerance.mean_levels && share <= tolerance.share;
    }
    std::string Describe(const PICTURE_TOLERANCE& tolerance) const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "mean difference %.3f levels per channel (at most %.3f), %.4f%% of the pixels off by more "
                      "than %d levels (at most %.4f%%), largest %d",
                      mean_levels, tolerance.mean_levels, share * 100.0, tolerance.levels, tolerance.share * 100.0,
                      most);
        return text;
    }
};

// Frames of width x height words, rows `stride_a` and `stride_b` words apart.
inline PICTURE_DIFFERENCE compare_pictures(const uint32_t* a, int stride_a, const uint32_t* b, int stride_b, int width,
                                           int height, int levels)
{
    PICTURE_DIFFERENCE result;
    uint64_t sum = 0, off = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t* ra = a + int64_t(y) * stride_a;
        const uint32_t* rb = b + int64_t(y) * stride_b;
        for (int x = 0; x < width; ++x) {
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF));
                sum += uint64_t(d);
                worst = std::max(worst, d);
            }
            result.most = std::max(result.most, worst);
            off += worst > levels ? 1 : 0;
        }
    }
    const double pixels = double(width) * double(height);
    result.mean_levels = pixels > 0 ? double(sum) / (pixels * 4.0) : 0.0;
    result.share = pixels > 0 ? double(off) / pixels : 0.0;
    return result;
}
