// Outline scan conversion: closed contours of straight and cubic Bezier segments, in
// shell units, become unsorted scan-line crossings of an XSHELL. The converter keeps its
// state in the call, so conversions into different shells may run on different threads.
#pragma once

#include <cstdint>
#include <vector>

class POLYDATA;
class XSHELL;

// Converts every contour of the outline into crossings of the shell, whose rows must be
// allocated for its box. Points outside the box raise the glyph errors of
// plot_scan_cross; nothing is left half-converted in a state that could crash.
void scan_convert(const POLYDATA& outline, XSHELL* shell);
// The same from float points (x, y pairs) with one GDI point type each; each coordinate
// is rounded to the nearest integer first.
void scan_convert(const std::vector<float>& xy, const std::vector<uint8_t>& types, XSHELL* shell);

// Checks a rounded point against the shell's box ("glyph: plot_scan_cross: x < box left"
// and its three siblings).
void plot_scan_cross(int32_t x, int32_t y, const XSHELL& box);
