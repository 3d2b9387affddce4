// How a scrolling graphic becomes pictures: the cut of a crawl into the slices of a vii
// crawl file, and the private copy of a graphic that the picture savers change.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class KGEN_DOC;

// The slices of a crawl w pixels long on a raster W pixels wide: a margin of W / 10 each
// side, slices u = W - 2 x margin wide, n = ceil(w / u) of them, the last r wide (u when
// w is a multiple of u), a strip of (n + 4) x h + 30 rows, and the file's word list
// u, W - u, u (n - 1 times), r, u, W - u.
struct CRAWL_SLICES {
    int margin = 0;
    int usable = 0;
    int64_t count = 0;
    int last = 0;
    int64_t strip_height = 0;
    std::vector<uint16_t> words;
};
// False, with why, when the raster leaves no usable width, there is nothing to crawl, or
// the strip would not fit a vii file; sizes are checked before anything is allocated.
bool plan_crawl_slices(int raster_width, int64_t crawl_width, int slice_height, CRAWL_SLICES& plan, QString& why);

// A copy of the graphic read from its memory image (no undo is recorded, no view is
// told); null when the image does not read back.
std::unique_ptr<KGEN_DOC> make_picture_copy(KGEN_DOC& source);
