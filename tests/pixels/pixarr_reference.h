// The pixel array's compositing written the plain way, a pixel at a time from decoded rows:
// the run-coded rows' fast paths are held to it byte for byte.
#pragma once

#include <cstdint>

class ABUF;
class FBUF;
class PIXARR;
struct INT_RECT;
struct IPOINT;

namespace reference
{
void blend_pixarr(const PIXARR& array, FBUF& destination, uint8_t opacity, const ABUF* coverage,
                  const INT_RECT* rect, const IPOINT* offset);
void paint_coverage(const PIXARR& array, FBUF& destination, uint32_t colour, const INT_RECT* rect,
                    const IPOINT* offset);
void accumulate_coverage(const PIXARR& array, ABUF& destination, uint8_t opacity, bool maximum, const INT_RECT* rect,
                         const IPOINT* offset);
} // namespace reference
