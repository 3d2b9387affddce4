// The plain pixel pipeline the fast paths are held to: the scan converter, the row
// normalisation and non-zero fill, the outer edge, the 15-tap coverage filter and the
// blur, each written the straightforward way (span by span, bit by bit, sum by sum). Where
// the library still has the plain form of a step (OR-ing one span into a row, walking one
// shell row, laying out a shell), it is used from there. The differential tests compare
// every fast path with these byte for byte.
#pragma once

#include "render/coverage_filter.h"
#include "render/span_shapes.h"

#include <cstdint>
#include <vector>

namespace reference
{
void scan_convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell);
XSHELL* make_xshell(const std::vector<float>& xy, const std::vector<uint8_t>& types, double origin[2],
                    double factor, const DMATRIX* transform, const XSHELL_LIMITS& limits = {});
void normalize_xshell(XSHELL* shell);
void nonzero_fill_xshell(XSHELL* shell);
XSHELL* outer_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round, double aspect);

// One slice of the filter with the thread's current kernel, each shell row walked subsample
// by subsample (filter_shell_row), and a whole fill into a zeroed grid.
int Filter_15Tap(const XSHELL& shell, int32_t tx, int32_t ty, uint16_t* const* grid_rows, int32_t row_count,
                 int32_t width, COVERAGE_PROGRESS* progress);
std::vector<uint16_t> shell_coverage(const COVERAGE_SETTINGS& settings, const XSHELL& shell, int32_t width,
                                     int32_t height, int32_t tx, int32_t ty);

void row_blur(uint16_t* line, int32_t length, int32_t stride, int32_t n);
void blur_line(uint16_t* line, int32_t length, int32_t stride, double window);
void blur_grid(uint16_t* grid, int32_t width, int32_t height, double blur, double aspect);
} // namespace reference
