// KEPT_FILL: a renderer's opaque background picture (a page texture, a ramp) kept decoded,
// row for row as the frame holds its rows, so that a frame drawing the same picture at the
// same place again copies it instead of decoding it.
//
// It costs the target's size in pixels (8.3 MB at 1920 x 1080, 33 MB at 3840 x 2160) for
// a renderer that has drawn the same picture twice, and holds no reference to the picture:
// the glyph cache may drop that as it likes. The kept pixels are dropped as soon as the fill
// asked for is another: another picture or the same one coded again (its serial number),
// placed elsewhere (its rectangle), a target of another size, or a background that is not
// an opaque picture any more (a colour, a translucent texture, a window colour under it).
#pragma once

#include "core/int_rect.h"

#include <cstdint>
#include <vector>

class FBUF;
class PIXARR;

class KEPT_FILL {
public:
    // Fills the target's rectangle from the picture standing at the rectangle `at`, as
    // clearing what the picture does not cover and copying it would. False when it did not
    // (the caller draws the picture itself): the first time this picture is asked for here,
    // a picture that cannot be kept (not colour pixels, still being coded), or no memory for
    // the kept pixels. The pixels are kept the second time in a row the same fill is asked for.
    bool Draw(const PIXARR& picture, const INT_RECT& at, FBUF& target, const INT_RECT& rect);
    void Drop();
    // Around the background of a pass: the kept pixels are dropped when the background drew
    // no opaque picture between the two.
    void BeginBackground() { m_used = false; }
    void EndBackground()
    {
        if (!m_used)
            Drop();
    }

    // Bytes the kept pixels take (0 when none are kept).
    int64_t Bytes() const { return int64_t(m_pixels.capacity()) * 4; }
    // Fills drawn from kept pixels so far.
    int64_t Copies() const { return m_copies; }

private:
    struct KEY {
        uint64_t serial = 0;
        INT_RECT at;
        int32_t width = 0;
        int32_t height = 0;
        INT_RECT valid;
        bool operator==(const KEY& other) const = default;
    };
    // The picture decoded into m_pixels over the target's valid rectangle; false without memory.
    bool Keep(const PIXARR& picture);
    uint32_t* KeptRow(int32_t y) { return m_pixels.data() + int64_t(m_key.height - 1 - y) * m_key.width; }

    KEY m_key;
    bool m_asked = false;     // the key has been asked for once
    bool m_refused = false;   // no memory for this key's pixels: not tried again
    bool m_used = true;       // asked for since BeginBackground
    std::vector<uint32_t> m_pixels;   // bottom row first, as the target's
    int64_t m_copies = 0;
};
