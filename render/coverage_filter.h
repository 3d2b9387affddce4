// The antialiasing coverage filter: a shell supersampled 4 x 4 per output pixel becomes a
// grid of 16-bit coverage samples, one per output pixel, by a 15 x 15 tap kernel. The
// kernel is designed once per key (type, taps, scale) on each thread; a fill sums, for
// every crossing, the change it makes from sample to sample in the grid rows it reaches,
// which gives the same samples as convolving the inside pattern tap by tap. Also the
// two-pass row blur that softens a finished grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class XSHELL;

// The filter a node asks for: kind 0..3 the gaussian at scale 40, 60, 80, 100; kind 4 the
// node's own type (1 box, 2 triangle, 3 gaussian, 4 windowed sinc; 5..8 the same) and
// scale; any other kind the gaussian at 60.
struct COVERAGE_SETTINGS {
    int kind = 1;
    int type = 3;
    double scale = 60.0;
};

// Progress of one shell's fill, kept by the caller between slices; zero to start. After
// each slice the grid rows before output_row hold their final values; the rows after it
// still have sums pending here, which the slice that finishes the fill adds.
struct COVERAGE_PROGRESS {
    int32_t shell_row = 0;
    int32_t output_row = 0;
    // Per pending grid row (four, by row number modulo 4): the changes from one sample to
    // the next, and the stretch of samples they touch.
    std::vector<uint16_t> steps;
    int32_t steps_width = 0;
    int32_t low[4] = {};
    int32_t high[4] = {};
};

// Kernel functions of u = distance x s.
double sinc(double x);
double filter_box(double distance, double s);
double filter_triangle(double distance, double s);
double filter_gaussian(double distance, double s);
double filter_sinc2(double distance, double s);

// Fills this thread's kernel state (key, real and integer kernel, full coverage, tables).
void design_filter_kernel(int type, int taps, double scale);
void build_filter_tables(int taps);
void build_reversal_table();
// Full coverage m of the current kernel (at most 10000).
int32_t filter_full_coverage();
// How many times the kernel has been designed (a redesign happens only on a new key).
int64_t filter_design_count();
// Integer kernel element (i, j), i, j = 0..7, (7, 7) the centre.
int32_t filter_kernel_element(int i, int j);

// Adds one shell row's filtered coverage into one grid row (table_a, 0..7) and, when
// second is not null, another (table_b). width is the grid row's sample count: samples
// past it are not written.
void filter_shell_row(const XSHELL& shell, int32_t row, int32_t tx, uint16_t* first,
                      int table_a, uint16_t* second, int table_b, int32_t width);

// One slice: filters the shell into the grid (rows through grid_rows, row_count rows of
// width samples) with translation (tx, ty) in shell units. Returns 1 when the shell is
// in, 0 when more calls are needed. Negative translation raises
// "Filter_15Tap: xy_translate < 0!".
int Filter_15Tap(const XSHELL& shell, int32_t tx, int32_t ty, uint16_t* const* grid_rows,
                 int32_t row_count, int32_t width, COVERAGE_PROGRESS* progress);
// Makes the kernel the settings ask for this thread's kernel, designing it when its key
// differs from the current one.
void use_filter_settings(const COVERAGE_SETTINGS& settings);
// Takes the settings, redesigns the kernel when its key differs, runs one slice.
int filter_shell_to_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell,
                             uint16_t* const* grid_rows, int32_t row_count, int32_t width,
                             int32_t tx, int32_t ty, COVERAGE_PROGRESS* progress);

// Convenience: a zeroed grid of width x height filtered from the shell in full.
std::vector<uint16_t> shell_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell,
                                     int32_t width, int32_t height, int32_t tx, int32_t ty);

// Work buffers of the blur, sized by the lines, not by the window, and kept from line to
// line of a grid.
struct BLUR_WORK {
    std::vector<uint16_t> line, wider;
    std::vector<uint64_t> sums, sums_of_sums;
    // Blocks of lines blurred side by side, and the running sums they share.
    std::vector<uint16_t> block, block_wider;
    std::vector<uint32_t> boxes;
    // Samples the buffers hold in all (what a blur has needed so far).
    size_t Capacity() const;
};

// Blur of one line in place with window n (a normalized tent of width 2n - 1), the line
// extended by its end samples. The work is sized from the line alone, so any window
// costs the same; far beyond the line's length the tent is summed in closed form.
void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n);
void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n, BLUR_WORK& work);
// Blur of one line with a real window w: windows n and n + 1 mixed by the fraction.
void blur_line(uint16_t* line, int32_t length, int32_t stride, double window);
void blur_line(uint16_t* line, int32_t length, int32_t stride, double window, BLUR_WORK& work);
// Blur of `count` rows from `first` of a grid (each `width` samples, one after another)
// with the window, and of `count` columns from `first`: each line exactly as blur_line
// blurs it, several lines at a time.
void blur_rows(uint16_t* grid, int32_t width, int32_t first, int32_t count, double window, BLUR_WORK& work);
void blur_columns(uint16_t* grid, int32_t width, int32_t height, int32_t first, int32_t count, double window,
                  BLUR_WORK& work);
// The tent of window n (1 to 181) over blur_lanes lines side by side (position p of each
// line, then position p + 1), in the forms this processor can run, the plain one first;
// blur_rows and blur_columns use the last. out may be in; boxes holds n * blur_lanes.
constexpr int32_t blur_lanes = 16;
struct BLUR_LANES_FORM {
    const char* name;
    void (*tent)(uint16_t* in, int32_t length, int32_t n, uint16_t* out, uint32_t* boxes);
};
std::vector<BLUR_LANES_FORM> blur_lanes_forms();
// Both passes over a grid: rows with the horizontal window b / aspect, columns with b.
// Skipped unless both windows are at least 1.
void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect);
void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect, BLUR_WORK& work);
