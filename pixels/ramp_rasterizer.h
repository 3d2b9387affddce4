// The two pixel fillers behind ramps, each a row per step so that a large ramp can be spread
// over the renderer's time slices. RAMP_RASTERIZER fills a quadrilateral with four corner
// colours blended along its sides and across each row, dithered from a fixed table of noise;
// HILIGHT_BAND lays a soft band of one colour across the same quadrilateral at an angle.
// Both write into a frame buffer whose valid rectangle starts at column 0; quads are in its
// pixel coordinates (y down), corners in the order bottom-left, bottom-right, top-right,
// top-left.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "pixels/kcolor.h"

#include <cstdint>
#include <vector>

class FBUF;

// The dither table, one for the program, made on first use: 50000 16-bit entries.
inline constexpr int noise_table_entries = 50000;
const uint16_t* GetNoiseTable();
// One past the last entry.
const uint16_t* GetNoiseTableEnd();

// The fixed dither depth (bits): noise adds up to 2 levels, so corners are held to 254.
inline constexpr int ramp_dither_bits = 2;
inline constexpr int ramp_corner_limit = 256 - (1 << (ramp_dither_bits - 1));

class RAMP_RASTERIZER {
public:
    enum STATE : int { set_up_next = 0, filling = 1, finished = 2 };

    RAMP_RASTERIZER();
    // Colours for p0 .. p3 as pixels; run_now fills everything at once.
    RAMP_RASTERIZER(FBUF* target, const QUAD& quad, RGBA c0, RGBA c1, RGBA c2, RGBA c3, bool run_now);
    ~RAMP_RASTERIZER();
    RAMP_RASTERIZER(const RAMP_RASTERIZER&) = delete;
    RAMP_RASTERIZER& operator=(const RAMP_RASTERIZER&) = delete;

    void Set(FBUF* target, const QUAD& quad, RGBA c0, RGBA c1, RGBA c2, RGBA c3, bool run_now);
    // One row (the first call sets up): 1 while work remains, 0 when finished.
    int Step();
    void Run();
    void Reset();

    int State() const { return m_state; }
    int Row() const { return m_row; }
    RGBA Corner(int i) const { return m_corner[i & 3]; }

private:
    struct EDGE {
        int32_t x_upper = 0, y_upper = 0, x_lower = 0, y_lower = 0;
        int32_t c_upper[4] = {0, 0, 0, 0};   // red, green, blue, alpha bytes
        double dx = 0.0;                     // x change per row
        int32_t dc[4] = {0, 0, 0, 0};        // colour change per row, 16.16
        double x = 0.0;                      // at the current row
    };
    void SetUp();
    void FillRow();

    KPTR<FBUF> m_target;
    QUAD m_quad;
    int m_state = finished;
    int m_row = 0;
    RGBA m_corner[4];
    // Four opaque corners write alpha 255 rather than a dithered 254/255, which would key
    // the noise into the picture's edge.
    bool m_opaque = false;
    EDGE m_edges[4];
    const uint16_t* m_noise = nullptr;
};

class HILIGHT_BAND {
public:
    HILIGHT_BAND();
    // width: half the band's width in pixels; factor: the weight of horizontal distances
    // (0.75 for ramps, the raster's pixel aspect for ramp glyphs).
    HILIGHT_BAND(FBUF* target, double factor, const QUAD& quad, double centre_x, double centre_y,
                 double direction, double width, RGBA colour, bool run_now);
    ~HILIGHT_BAND();
    HILIGHT_BAND(const HILIGHT_BAND&) = delete;
    HILIGHT_BAND& operator=(const HILIGHT_BAND&) = delete;

    void Set(FBUF* target, double factor, const QUAD& quad, double centre_x, double centre_y, double direction,
             double width, RGBA colour, bool run_now);
    int Step();
    void Run();
    void Reset();

    int State() const { return m_state; }
    double Direction() const { return m_direction; }
    int Width() const { return m_width; }
    const std::vector<RGBA>& Profile() const { return m_profile; }
    // The profile's index of the pixel (column, row) from the centre line, as the band
    // measures it; at or past the profile's size for pixels the band leaves alone.
    int64_t IndexAt(double column, double row) const;

private:
    struct EDGE {
        int32_t x_top = 0, y_top = 0, x_bottom = 0, y_bottom = 0;
        double dx = 0.0;
    };
    void SetUp();
    void BandRow();

    KPTR<FBUF> m_target;
    double m_factor = 0.75;
    QUAD m_quad;
    double m_cx = 0.0, m_cy = 0.0;
    double m_direction = 0.0;
    int m_width = 2;
    RGBA m_colour;
    int m_state = RAMP_RASTERIZER::finished;
    int m_row = 0;
    EDGE m_edges[4];
    std::vector<RGBA> m_profile;
    std::vector<uint32_t> m_profile_words;   // the same as pixel words
    bool m_premultiplied = true;             // the colour's bytes are within its alpha
    // The distance from the centre line is about |a * dy - b * dx| (see the source); the
    // slope of a line that is neither horizontal nor vertical.
    double m_weight_y = 1.0, m_weight_x = 0.0;
    double m_slope = 0.0;
};

// The direction of a ramp or band in degrees, in [0, 360).
double ramp_direction(double degrees);
