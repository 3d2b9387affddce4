// RENDER_BAND_TAKER: a band sink that takes the bands of a pass composited band by band in
// place of the target. Their pixels reach the taker alone and the target keeps what it held
// there: for a picture written from the bands, whose frame serves nothing afterwards, the
// frame is not written a second time. A pass drawn any other way (by steps, from a stored
// picture) still draws into the target, and names its area unseen.
#pragma once

#include "core/int_rect.h"
#include "render/kgen_renderer.h"

#include <cstdint>

class RENDER_BAND_TAKER : public RENDER_BAND_SINK {
public:
    // Shown only to sinks that do not take the bands.
    void BandDrawn(const FBUF&, const INT_RECT&) override {}
    // The frame's pixels in rect are the source's from `from` on (rect's size), final for
    // this pass.
    virtual void BandTaken(const FBUF& source, const IPOINT& from, const INT_RECT& rect) = 0;
    // The frame's pixels in rect are all this word (nothing drawn there but the background).
    virtual void BandFilled(uint32_t word, const INT_RECT& rect) = 0;
};
