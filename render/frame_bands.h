// FRAME_BANDS: the renderer's state for compositing a whole pass band by band (private to
// the renderer). Each band of rows is filled with the background and composited in a
// buffer small enough to stay in the caches, then written to the frame once, past the
// caches; a band whose drawing is the same as last time is written from the buffer kept.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"

#include <cstddef>
#include <cstdint>
#include <vector>


// One run of the render list as the pass draws it: a translucent group or an item alone.
struct FRAME_SEGMENT {
    size_t first = 0;
    size_t last = 0;        // inclusive
    INT_RECT rect;          // what it paints, in target pixels (drawn only inside the pass)
    bool group = false;
    bool direct = false;    // a group of one coverage picture, painted through its own coverage
    uint32_t colour = 0;    // a group's paint colour
};

// A composited band kept for the next pass, with what it was drawn from.
struct FRAME_BAND {
    INT_RECT rect;
    std::vector<uint64_t> key;
    // What each three words of the key name: a run's rectangle, or an item's (drawn only
    // where it meets its run), so that a band whose items changed in place is mended there.
    std::vector<INT_RECT> rects;
    std::vector<uint8_t> runs;   // 1 where the three words open a run
    std::vector<KPTR<PIXARR>> pictures;   // held, so an address never comes back as another picture
    KPTR<FBUF> pixels;
};

class RENDER_BAND_TAKER;

// One band of a pass as it was planned: filled with the background alone, written from the
// band kept, composited whole (and kept) or in part, in its buffer, or the band kept mended
// where its items changed and then written.
struct FRAME_BAND_JOB {
    enum WHAT : uint8_t { filled, kept, composited, part, mended };
    WHAT what = filled;
    INT_RECT changed;   // mended: the band's pixels drawn again
    INT_RECT whole;     // the band, as wide as the target
    INT_RECT rect;      // the part of it the pass writes (empty: nothing)
    FBUF* buffer = nullptr;
    FBUF* scratch = nullptr;   // mended: where the changed part is drawn before it joins the band
    IPOINT from;        // where rect starts in the buffer
};

struct FRAME_BANDS {
    bool active = false;
    RENDER_BAND_TAKER* taker = nullptr;   // the renderer's sink, when it takes the bands
    bool stream = false;    // the target is larger than the caches
    uint32_t background = 0;
    int32_t rows = 1;       // per band
    int32_t next_top = 0;
    std::vector<FRAME_SEGMENT> segments;
    INT_RECT reach;   // the union of the segments' rectangles: a band outside it is background
    std::vector<INT_RECT> item_rects;   // by item, as GetItemRect gives them
    std::vector<FRAME_BAND> bands;   // by band number from the target's top
    // Parts of bands the pass draws without keeping them: one buffer for each band drawn
    // together (the first alone when the bands go one at a time).
    std::vector<KPTR<FBUF>> parts;
    std::vector<FRAME_BAND_JOB> jobs;
    // Working room of a band's key.
    std::vector<uint64_t> key;
    std::vector<INT_RECT> rects;
    std::vector<uint8_t> runs;
    std::vector<PIXARR*> pictures;
};
