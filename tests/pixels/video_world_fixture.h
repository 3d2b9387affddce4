// The raster's world set up for a test: an object that records what its world tells it, and
// a fixture that starts and ends with the world unset and applies a standard as the hardware
// settings do. The pictures' tests and the video side's use it.
#pragma once

#include "core/rescalable.h"
#include "pixels/video_raster.h"

#include <gtest/gtest.h>
#include <vector>

inline constexpr double a43 = 4.0 / 3.0;
inline constexpr double a169 = 16.0 / 9.0;

// An object with world coordinates: one height it scales, and what it was told.
class SCALED final : public RESCALABLE {
public:
    void Rescale(double factor) override
    {
        height *= factor;
        factors.push_back(factor);
    }
    void CapSizeChanged(int32_t cap_size) override { cap_sizes.push_back(cap_size); }

    double height = 100.0;
    std::vector<double> factors;
    std::vector<int32_t> cap_sizes;
};

class VideoWorld : public ::testing::Test {
protected:
    void SetUp() override { reset_video_world(); }
    void TearDown() override { reset_video_world(); }

    // What the hardware settings do for a standard.
    static void ApplyStandard(int code)
    {
        set_current_raster(VIDEO_RASTER(code), code);
        set_world_height(VIDEO_RASTER(code).Height());
    }
};
