/*
 * Tests frame buffers and 8-bit masks by building tiny images with known pixels, running one
 * operation and comparing the pixels it leaves. Two kinds of expectation are used: numbers worked
 * out by hand, and a slow per-byte reference fed with seeded random pixels, against which the fast
 * compositors must agree exactly. Drawing is checked through a target that records what it is
 * sent, and resampling through a hook that stands in for the warper. Preferences and hooks are
 * process-wide, so a test that installs one puts the default back before it ends.
 */
#include "pixels/fbuf.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "klang/preference.h"
#include "pixels/abuf.h"
#include "pixels/dib.h"
#include "pixels/video_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
// Nothing is masked here, so an argument above 255 would spill into the next channel up. Callers
// keep every value within 0 to 255.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Byte 0 is blue, 1 green, 2 red and 3 alpha, matching the shifts in argb.
uint32_t byte_at(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// The plain per-byte rules, written as they read, for the differential tests.
// x·k / 255 rounded to the nearest.
uint32_t div255(uint32_t x, uint32_t k)
{
    // Adding half the divisor before dividing gives the rounding, with everything doubled so that
    // the half of 255 stays a whole number. For x = 200 and k = 127: (50800 + 255) / 510 = 100,
    // where the exact quotient is 99.6.
    return (x * k * 2 + 255) / 510;
}

// Front a over back b, both premultiplied: a is added whole, and b is scaled by the share that a's
// alpha leaves free.
uint32_t reference_over(uint32_t a, uint32_t b)
{
    // A back of alpha 0 must add nothing even when its colour bytes are not 0, so it needs its own
    // exit; the sum below would let those bytes through.
    if ((b >> 24) == 0 || (a >> 24) == 255)
        return a;
    uint32_t out = 0;
    // The mask keeps an overflow inside its own byte. Valid premultiplied pixels cannot overflow,
    // but the random invalid ones can: front red 200 with alpha 128 over back red 255 gives 200 +
    // 127 = 327, which is kept as 71. A fast form has to wrap in the same way to match.
    for (int i = 0; i < 4; ++i)
        out |= ((div255(byte_at(b, i), 255 - (a >> 24)) + byte_at(a, i)) & 0xFF) << (8 * i);
    return out;
}

// The same arithmetic as reference_over, with the destination d in the role of the front and the
// source s showing through from behind.
uint32_t reference_behind(uint32_t d, uint32_t s)
{
    if ((s >> 24) == 0 || (d >> 24) == 255)
        return d;
    const uint32_t k = 255 - (d >> 24);
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= ((byte_at(d, i) + div255(byte_at(s, i), k)) & 0xFF) << (8 * i);
    return out;
}

// Random pixels: mostly valid premultiplied values, with wholly clear, opaque and invalid
// ones mixed in so every branch is met.
void fill_random(FBUF& f, std::mt19937& random)
{
    // The draws are separate statements in a fixed order, so a given seed yields the same pixels
    // on each run. Adding or dropping a draw changes every later pixel of every test that shares
    // the generator.
    for (int y = 0; y < f.Height(); ++y)
        for (int x = 0; x < f.Width(); ++x) {
            const uint32_t kind = random() % 8;
            uint32_t a = random() % 256;
            if (kind == 0)
                a = 0;
            if (kind == 1)
                a = 255;
            uint32_t p = random();
            // The remainder by a + 1 limits each colour to 0 through alpha, which is what
            // premultiplied means. Kind 0 therefore gives an all-zero pixel, while kind 2 keeps
            // its random colours and may break the rule on purpose.
            if (kind != 2) {   // kind 2 keeps colour bytes above alpha
                const uint32_t bl = a ? (p & 0xFF) % (a + 1) : 0;
                const uint32_t g = a ? ((p >> 8) & 0xFF) % (a + 1) : 0;
                const uint32_t r = a ? ((p >> 16) & 0xFF) % (a + 1) : 0;
                p = argb(a, r, g, bl);
            } else {
                p = (p & 0x00FFFFFF) | (a << 24);
            }
            f.SetPixel(x, y, p);
        }
}

// Returns a bare pointer to a new buffer; each caller hands it to a KPTR at once, which then takes
// care of its lifetime.
FBUF* filled(int w, int h, uint32_t colour)
{
    auto* f = new FBUF(w, h);
    f->Fill(colour);
    return f;
}

// Stands in for a display device. It keeps the geometry of each call and two sample pixels, enough
// to prove which part of the buffer was sent and that the stride leads to the next row down.
struct RECORDING_TARGET : FBUF_DRAW_TARGET {
    struct CALL {
        int x, y, width, height;
        uint32_t first;
        uint32_t second_row_first;
    };
    std::vector<CALL> calls;
    int palettes = 0;
    void RealizePalette() override { ++palettes; }
    void PutPixels(int x, int y, int width, int height, const uint32_t* top, int stride) override
    {
        // The stride counts bytes, hence the detour through a byte pointer. It is signed because
        // the rows are stored bottom-up, which puts the next row down at a lower address. With a
        // single row there is nothing to step to, so the first pixel is recorded twice.
        const uint32_t* next = height > 1 ? reinterpret_cast<const uint32_t*>(
                                                reinterpret_cast<const uint8_t*>(top) + stride)
                                          : top;
        calls.push_back({x, y, width, height, top[0], next[0]});
    }
};
} // namespace

// ---- storage ----

TEST(Fbuf, BlockIsAPackedBottomUpDib)
{
    // The expected sizes follow from 3 x 2 pixels of 4 bytes: 24 bytes of pixels, after a 40-byte
    // header and three 4-byte channel masks, so pixels begin at byte 52 and the block is 76 bytes
    // long.
    KPTR<FBUF> f = new FBUF(3, 2);
    const BITMAP_INFO_HEADER* h = f->Header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biWidth, 3);
    EXPECT_EQ(h->biHeight, 2);
    EXPECT_EQ(h->biPlanes, 1);
    EXPECT_EQ(h->biBitCount, 32);
    EXPECT_EQ(h->biCompression, uint32_t(BI_BITFIELDS));
    EXPECT_EQ(h->biSizeImage, 24u);
    uint32_t masks[3];
    std::memcpy(masks, reinterpret_cast<const uint8_t*>(h) + 40, 12);
    EXPECT_EQ(masks[0], 0x00FF0000u);
    EXPECT_EQ(masks[1], 0x0000FF00u);
    EXPECT_EQ(masks[2], 0x000000FFu);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(f->PixelBase()), reinterpret_cast<const uint8_t*>(h) + 52);
    EXPECT_EQ(f->Row(0), f->PixelBase() + 3);   // the top row is last in memory
    EXPECT_EQ(f->Row(1), f->PixelBase());
    EXPECT_EQ(f->BlockSize(), 52 + 24);
    EXPECT_EQ(f->ValidRect(), INT_RECT(0, 0, 3, 2));
    EXPECT_TRUE(f->IsFrameBuffer());

    // One byte per pixel and rows in multiples of four: a width of 5 is held as 8, so two rows
    // take 16 bytes. Width() reports the rounded value, not the one asked for.
    KPTR<ABUF> a = new ABUF(5, 2);
    EXPECT_EQ(a->Width(), 8);
    EXPECT_EQ(a->Header()->biBitCount, 8);
    EXPECT_EQ(a->Header()->biSizeImage, 16u);
    EXPECT_EQ(a->Row(0), a->Row(1) + 8);

    // A buffer with no pixels passes each "all pixels are..." question, since no pixel contradicts
    // it.
    KPTR<FBUF> empty = new FBUF;
    EXPECT_TRUE(empty->IsTransparent());
    EXPECT_TRUE(empty->IsBlank());
    EXPECT_TRUE(empty->IsValidPremultiplied());
    EXPECT_EQ(empty->GetOpaqueBounds(), INT_RECT());
    empty->Fill(0xFFFFFFFF);   // nothing to fill, nothing breaks

    f->Fill(argb(255, 1, 2, 3));
    KPTR<FBUF> copy = new FBUF(*f);
    EXPECT_EQ(copy->GetPixel(2, 1), argb(255, 1, 2, 3));
}

// Rows are 4-byte aligned; a width whose rounding or size leaves the int range is refused
// with an error, never held as a negative or wrapped width.
TEST(Fbuf, AnAlphaBufferTooWideForItsRowsIsRefused)
{
    // INT_MAX and INT_MAX - 1 would round up to 2^31, one past the int range. INT_MAX - 3 is
    // already a multiple of four, so SetSize accepts it, yet the constructor still throws.
    const struct {
        int width;
        bool rounding_fits;   // else the size alone is refused
    } cases[] = {{INT_MAX, false}, {INT_MAX - 1, false}, {INT_MAX - 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        KPTR<ABUF> wide = new ABUF;
        if (c.rounding_fits)
            EXPECT_NO_THROW(wide->SetSize(c.width, 1));
        else
            EXPECT_THROW(wide->SetSize(c.width, 1), DIVUD_EXCEPTION);
        // Checked after either outcome: a refused SetSize must not leave a negative width behind,
        // and an accepted one has not yet given the buffer any pixels.
        EXPECT_GE(wide->Width(), 0);
        EXPECT_FALSE(wide->HasPixels());
        EXPECT_THROW(KPTR<ABUF>(new ABUF(c.width, 1)), DIVUD_EXCEPTION);
    }
}

// The two rectangles must be trimmed together, or the pixels would no longer pair up. A source
// starting at -2 loses two columns, so its destination starts two further right. When both
// overhang on the same side the larger cut serves for both: 1 and 3 columns cost each of them 3.
// With nothing left, both come back empty.
TEST(Fbuf, ClipRectPair)
{
    struct CASE {
        const char* name;
        INT_RECT d, s;
        INT_RECT want_d, want_s;
    };
    const INT_RECT bounds(0, 0, 10, 10);
    const CASE cases[] = {
        {"inside", {1, 1, 4, 4}, {2, 2, 5, 5}, {1, 1, 4, 4}, {2, 2, 5, 5}},
        {"source off the left", {0, 0, 5, 5}, {-2, 0, 3, 5}, {2, 0, 5, 5}, {0, 0, 3, 5}},
        {"destination off the bottom", {0, 8, 4, 12}, {0, 0, 4, 4}, {0, 8, 4, 10}, {0, 0, 4, 2}},
        {"larger overhang wins", {-1, 0, 4, 4}, {-3, 0, 2, 4}, {2, 0, 4, 4}, {0, 0, 2, 4}},
        {"nothing left", {0, 0, 4, 4}, {20, 20, 24, 24}, {}, {}},
        {"far outside does not wrap", {0, 0, 4, 4}, {INT32_MIN, 0, INT32_MIN + 4, 4}, {}, {}},
    };
    for (const CASE& c : cases) {
        INT_RECT d = c.d;
        INT_RECT s = c.s;
        const bool ok = clip_rect_pair(d, bounds, s, bounds);
        // The return value is tied to the rectangles: true exactly when something is left to copy.
        EXPECT_EQ(ok, !c.want_d.IsEmpty()) << c.name;
        EXPECT_EQ(d, c.want_d) << c.name;
        EXPECT_EQ(s, c.want_s) << c.name;
    }
}

// ---- per-pixel rules ----

TEST(Fbuf, CompositingRulesByteForByte)
{
    struct CASE {
        const char* name;
        uint32_t d, s;   // destination before, source (or colour)
        int op;          // 0 behind, 1 over (A = d, B = s), 2 composite colour
        uint32_t want;
    };
    // Worked example for "colour: half": alpha 128 leaves 127 / 255 of the destination, so red is
    // 128 + 200·127/255 = 128 + 100 = 228 and green is 100·127/255 = 50. The alpha is 128 + 127 =
    // 255, which is how an opaque picture stays opaque.
    const CASE cases[] = {
        // A full-opacity picture behind a transparent dot comes through as it is: a cut or a
        // dissolve over a static picture keeps alpha 255.
        {"behind: transparent destination takes an opaque source whole", 0, argb(255, 255, 255, 255), 0,
         argb(255, 255, 255, 255)},
        {"behind: transparent destination takes an opaque grey whole", 0, argb(255, 17, 128, 254), 0,
         argb(255, 17, 128, 254)},
        {"behind: alpha 1 over opaque stays opaque", argb(1, 1, 0, 0), argb(255, 0, 0, 255), 0, argb(255, 1, 0, 254)},
        {"behind: alpha 254 over opaque stays opaque", argb(254, 254, 0, 0), argb(255, 0, 255, 0), 0,
         argb(255, 254, 1, 0)},
        {"behind: opaque destination stays", argb(255, 1, 2, 3), argb(255, 9, 9, 9), 0, argb(255, 1, 2, 3)},
        {"behind: clear source leaves it", argb(10, 5, 5, 5), argb(0, 200, 0, 0), 0, argb(10, 5, 5, 5)},
        {"behind: half over red", argb(128, 100, 0, 0), argb(255, 200, 0, 0), 0, argb(255, 200, 0, 0)},
        {"over: opaque front wins", argb(255, 1, 2, 3), argb(255, 7, 7, 7), 1, argb(255, 1, 2, 3)},
        {"over: clear back gives front", argb(100, 50, 50, 50), argb(0, 99, 99, 99), 1, argb(100, 50, 50, 50)},
        {"over: half over opaque", argb(128, 128, 0, 0), argb(255, 0, 0, 255), 1, argb(255, 128, 0, 127)},
        {"over: clear front over opaque", 0, argb(255, 3, 200, 255), 1, argb(255, 3, 200, 255)},
        {"colour: clear does nothing", argb(255, 1, 2, 3), 0, 2, argb(255, 1, 2, 3)},
        {"colour: opaque fills", argb(255, 1, 2, 3), argb(255, 9, 8, 7), 2, argb(255, 9, 8, 7)},
        {"colour: half", argb(255, 200, 100, 0), argb(128, 128, 0, 0), 2, argb(255, 228, 50, 0)},
    };
    for (const CASE& c : cases) {
        // Five equal pixels, each of them checked, so a row form that steps by four still has one
        // pixel left for its tail.
        KPTR<FBUF> d = filled(5, 1, c.d);
        KPTR<FBUF> s = filled(5, 1, c.s);
        if (c.op == 0)
            d->CompositeBehind(s.get());
        else if (c.op == 1)
            d->CompositeOver(*d, nullptr, *s, nullptr);
        else
            d->CompositeColor(c.s);
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d->GetPixel(x, 0), c.want) << c.name << " at " << x;
    }
}

TEST(Fbuf, FastCompositingMatchesThePlainRules)
{
    std::mt19937 random(11);
    // The back is larger than the destination and is read from (1, 1), so its pixel for (x, y) is
    // (x + 1, y + 1). The two extra columns and one extra row keep that read inside the buffer.
    for (int width : {1, 3, 4, 7, 33}) {
        KPTR<FBUF> a = new FBUF(width, 5);
        KPTR<FBUF> b = new FBUF(width + 2, 6);
        KPTR<FBUF> d = new FBUF(width, 5);
        fill_random(*a, random);
        fill_random(*b, random);
        fill_random(*d, random);
        // CompositeOver replaces what d held, while CompositeBehind builds on it. The saved copy
        // restores the starting pixels and also supplies the reference's destination values.
        KPTR<FBUF> before = new FBUF(*d);
        const IPOINT at(1, 1);
        d->CompositeOver(*a, nullptr, *b, &at);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(d->GetPixel(x, y), reference_over(a->GetPixel(x, y), b->GetPixel(x + 1, y + 1)))
                    << "over, width " << width << " at " << x << "," << y;
        d->CopyFrom(*before);
        d->CompositeBehind(b.get(), nullptr, &at);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(d->GetPixel(x, y), reference_behind(before->GetPixel(x, y), b->GetPixel(x + 1, y + 1)))
                    << "behind, width " << width << " at " << x << "," << y;
    }
}

TEST(Fbuf, EveryRowCompositorOfThisProcessorMatchesThePlainRule)
{
    // Each vector form (and its tail) against the per-byte rule, writing into a third row,
    // over the front and over the back, on rows of every length around the vector widths.
    // The backs: random pixels; opaque video, where the vector forms skip clearing the
    // back's pixels of alpha 0; and opaque video with one pixel of alpha 0 but colour bytes
    // (which must add nothing) among the opaque ones.
    enum BACK { random_back, opaque_back, opaque_but_one_clear };
    // Each entry is called directly, not through FBUF, so forms that normal compositing might not
    // choose are tested too. At least one must exist.
    const std::vector<FBUF_ROW_COMPOSITOR> forms = fbuf_row_compositors();
    ASSERT_GE(forms.size(), 1u);
    std::mt19937 random(23);
    for (size_t form = 0; form < forms.size(); ++form)
        for (const BACK kind : {random_back, opaque_back, opaque_but_one_clear}) {
            // Length 0 is included: the form must then write nothing, and the pointers it gets for
            // the empty front and back rows may be null.
            for (int n = 0; n <= 37; ++n) {
                SCOPED_TRACE(kind);
                // The buffers keep at least one pixel so that Row(0) exists when n is 0; the
                // vectors below still take just n pixels.
                KPTR<FBUF> front = new FBUF(std::max(n, 1), 1);
                KPTR<FBUF> back = new FBUF(std::max(n, 1), 1);
                fill_random(*front, random);
                fill_random(*back, random);
                // Only the alpha is forced to 255. The random colours stay, and remain valid
                // because no byte exceeds 255.
                if (kind != random_back)
                    for (int x = 0; x < n; ++x)
                        back->SetPixel(x, 0, back->GetPixel(x, 0) | 0xFF000000u);
                if (kind == opaque_but_one_clear && n > 0)
                    back->SetPixel(int(random() % uint32_t(n)), 0, 0x00C08040u);
                std::vector<uint32_t> f(front->Row(0), front->Row(0) + n), b(back->Row(0), back->Row(0) + n);
                // The extra element is a guard: it must still hold its marker afterwards, so a
                // form that writes one pixel too many fails the comparison.
                std::vector<uint32_t> want(size_t(n) + 1, 0xDEADBEEF);
                for (int i = 0; i < n; ++i)
                    want[size_t(i)] = reference_over(f[size_t(i)], b[size_t(i)]);
                std::vector<uint32_t> out(size_t(n) + 1, 0xDEADBEEF), over_front = f, over_back = b;
                // Three calls with the same input: into a separate row, over the front, and over
                // the back. A vector form that stored a pixel before it had loaded all it needs
                // from that place would fail one of the last two.
                forms[form](out.data(), f.data(), b.data(), n);
                forms[form](over_front.data(), over_front.data(), b.data(), n);
                forms[form](over_back.data(), f.data(), over_back.data(), n);
                ASSERT_EQ(out, want) << "form " << form << ", " << n << " pixels";
                // The in-place rows are exactly n long and have no guard element, so the expected
                // row drops its own before comparing.
                want.pop_back();
                ASSERT_EQ(over_front, want) << "form " << form << ", " << n << " pixels, in place of front";
                ASSERT_EQ(over_back, want) << "form " << form << ", " << n << " pixels, in place of back";
            }
        }
}

TEST(Fbuf, CompositeOverClipsAgainstBothSources)
{
    KPTR<FBUF> d = filled(4, 4, argb(255, 9, 9, 9));
    KPTR<FBUF> a = filled(2, 2, argb(255, 1, 1, 1));
    KPTR<FBUF> b = filled(4, 4, argb(255, 2, 2, 2));
    // The region is 3 x 3, but A is only 2 x 2. A null source point pairs A's pixel (0, 0) with
    // the region's corner (1, 1), so A reaches (2, 2) and ends there. (3, 3) stays as it was
    // although B covers it.
    const INT_RECT rect(1, 1, 4, 4);
    const IPOINT at_b(0, 0);
    d->CompositeOver(*a, nullptr, *b, &at_b, &rect);
    EXPECT_EQ(d->GetPixel(1, 1), argb(255, 1, 1, 1));
    EXPECT_EQ(d->GetPixel(2, 2), argb(255, 1, 1, 1));
    EXPECT_EQ(d->GetPixel(3, 3), argb(255, 9, 9, 9));   // outside A: untouched
    EXPECT_EQ(d->GetPixel(0, 0), argb(255, 9, 9, 9));
}

TEST(Fbuf, CopyFromCopiesOnlyTheOverlap)
{
    // Each pixel holds y·10 + x, so a value read back names the place it came from. Reading from
    // (2, 3) in a 4 x 4 source leaves an overlap of two columns and one row: 32 and 33.
    KPTR<FBUF> src = new FBUF(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src->SetPixel(x, y, uint32_t(y * 10 + x));
    KPTR<FBUF> dst = filled(4, 4, 0xEEEEEEEE);
    const IPOINT at(2, 3);
    dst->CopyFrom(*src, nullptr, &at);
    EXPECT_EQ(dst->GetPixel(0, 0), 32u);
    EXPECT_EQ(dst->GetPixel(1, 0), 33u);
    EXPECT_EQ(dst->GetPixel(2, 0), 0xEEEEEEEEu);
    EXPECT_EQ(dst->GetPixel(0, 1), 0xEEEEEEEEu);

    // Within one buffer, overlapping regions copy as if through a copy.
    const INT_RECT lower(0, 1, 4, 4);
    // Moves each row down by one. Copying in place from the top would carry row 0 all the way down
    // and leave 3 at (3, 3); the right answer is 23, the old pixel (3, 2).
    src->CopyFrom(*src, &lower);
    EXPECT_EQ(src->GetPixel(3, 3), 23u);
    EXPECT_EQ(src->GetPixel(1, 1), 1u);

    KPTR<ABUF> mask = new ABUF(4, 2);
    mask->Fill(7);
    KPTR<ABUF> other = new ABUF(4, 2);
    other->Fill(0);
    const INT_RECT one(1, 1, 2, 2);
    other->CopyFrom(*mask, &one);
    EXPECT_EQ(other->Row(1)[1], 7);
    EXPECT_EQ(other->Row(0)[0], 0);
}

TEST(Fbuf, MixAndAddShifted)
{
    KPTR<FBUF> a = filled(2, 2, argb(200, 100, 50, 0));
    KPTR<FBUF> b = filled(3, 3, argb(255, 0, 255, 10));
    KPTR<FBUF> d = filled(2, 2, 0);
    // Traced for alpha: (200·127 + 255·128) / 255 = 227.6, so 228. The weights sum to 255, which
    // leaves two equal inputs unchanged.
    d->Mix(*a, *b, 0.5);
    // Weights 127 and 128, the sum rounded to the nearest.
    auto mix = [&](uint32_t x, uint32_t y) { return uint32_t(std::lround((x * 127.0 + y * 128.0) / 255.0)); };
    EXPECT_EQ(d->GetPixel(1, 1), argb(mix(200, 255), mix(100, 0), mix(50, 255), mix(0, 10)));
    d->Mix(*a, *b, 7.0);   // out of range: as 1, which is b as it is
    EXPECT_EQ(d->GetPixel(0, 0), argb(255, 0, 255, 10));
    d->Mix(*a, *b, -1.0);   // as 0: a as it is
    EXPECT_EQ(d->GetPixel(0, 0), argb(200, 100, 50, 0));

    // A whole shift adds the source as it is; a half shift spreads it over two.
    KPTR<FBUF> s = new FBUF(3, 1);
    s->Fill(0);
    s->SetPixel(1, 0, argb(200, 200, 200, 200));
    KPTR<FBUF> t = filled(3, 1, argb(100, 0, 0, 0));
    // A positive shift reads further right: t's column 0 takes s's column 1. The alphas add to 100
    // + 200 = 300 and are held at 255 instead of wrapping to 44. Column 1 receives s's empty
    // column 2 and keeps its value.
    t->AddShifted(*s, INT_RECT(0, 0, 3, 1), 1.0, 0.0);
    EXPECT_EQ(t->GetPixel(0, 0), argb(255, 200, 200, 200));
    EXPECT_EQ(t->GetPixel(1, 0), argb(100, 0, 0, 0));
    t->Fill(0);
    t->AddShifted(*s, INT_RECT(0, 0, 3, 1), 0.5, 0.0);
    EXPECT_EQ(t->GetPixel(0, 0), argb(100, 100, 100, 100));   // from its right neighbour
    EXPECT_EQ(t->GetPixel(1, 0), argb(100, 100, 100, 100));   // itself
    EXPECT_EQ(t->GetPixel(2, 0), 0u);   // no right neighbour inside the source
}

TEST(Fbuf, ShiftedDrawWeightsSumTo256)
{
    // An opaque source drawn at any fraction stays opaque inside (its weights sum to 256, so
    // a key never flickers), and a whole shift is a plain copy, byte for byte.
    KPTR<FBUF> opaque = filled(6, 6, argb(255, 255, 255, 255));
    KPTR<FBUF> varied = new FBUF(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t a = uint32_t(37 * (x + 6 * y)) % 256;
            varied->SetPixel(x, y, argb(a, a / 2, a / 3, a));
        }
    // If the weights summed to 255, a full byte would come out as 255·255 / 256 = 254. Fractions
    // near 0 and near 1 are listed because rounding the weights separately is most likely to lose
    // a unit there.
    const struct {
        const char* name;
        double x, y;
    } cases[] = {
        {"no fraction", 1.0, 1.0},       {"a quarter across", 1.25, 1.0}, {"half across", 1.5, 1.0},
        {"three quarters down", 1.0, 1.75}, {"half both ways", 1.5, 1.5},  {"a tiny fraction", 1.0 + 1e-7, 1.0},
        {"nearly a whole dot", 1.999, 1.0}, {"a third both ways", 1.0 / 3.0, 1.0 / 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> t = filled(4, 4, 0);
        t->AddShifted(*opaque, INT_RECT(0, 0, 4, 4), c.x, c.y);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(t->GetPixel(x, y), argb(255, 255, 255, 255)) << x << "," << y;
    }
    KPTR<FBUF> copy = filled(4, 4, 0);
    // Uses varied pixels, since a picture of one colour could not show a copy taken from the wrong
    // place.
    copy->AddShifted(*varied, INT_RECT(0, 0, 4, 4), 2.0, 1.0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(copy->GetPixel(x, y), varied->GetPixel(x + 2, y + 1)) << x << "," << y;
}

TEST(Fbuf, PaintThroughMaskShaped)
{
    KPTR<FBUF> d = filled(4, 1, 0);
    d->SetPixel(2, 0, argb(128, 64, 0, 0));
    d->SetPixel(3, 0, argb(254, 0, 0, 200));
    KPTR<ABUF> mask = new ABUF(4, 1);
    mask->Row(0)[0] = 0;
    mask->Row(0)[1] = 128;
    mask->Row(0)[2] = 255;
    mask->Row(0)[3] = 255;
    const uint32_t colour = argb(128, 128, 0, 0);
    // Relies on the default preference, under which the colour is premultiplied and is added to
    // what it leaves uncovered. The unshaped rule has its own test below.
    d->PaintThroughMask(*mask, colour);
    EXPECT_EQ(d->GetPixel(0, 0), 0u);                         // no coverage
    EXPECT_EQ(d->GetPixel(1, 0), argb(64, 64, 0, 0));         // colour and alpha scaled, d clear
    // The combined alpha is the sum less the overlap: 256 - (16639 >> 8) = 256 - 64 = 192. Red is
    // 128 plus the uncovered part of 64, which rounds to 32, so 160.
    const uint32_t na = 128 + 128 - ((128 * 128 + 255) >> 8);
    // What the colour leaves uncovered of d: d's byte times 127 / 255, to the nearest.
    const auto uncovered = [](double byte) { return uint32_t(std::lround(byte * 127.0 / 255.0)); };
    EXPECT_EQ(d->GetPixel(2, 0), argb(na, 128 + uncovered(64), 0, 0));
    EXPECT_EQ(d->GetPixel(3, 0), argb(255, 128, 0, uncovered(200)));

    mask->Row(0)[1] = 1;   // scales the alpha to 0: leaves the pixel
    d->Fill(argb(9, 9, 9, 9));
    d->PaintThroughMask(*mask, colour);
    EXPECT_EQ(d->GetPixel(1, 0), argb(9, 9, 9, 9));
}

// With shaped_video at 0 the paint colour is not premultiplied (its red 200 exceeds its alpha
// 128), so the result moves from the old colour towards the new one instead of adding to it.
TEST(Fbuf, PaintThroughMaskUnshaped)
{
    KPTR<PREFERENCE> preferences = new PREFERENCE;
    preferences->shaped_video = 0;
    try {
        InstallPreferences(preferences.get());
    } catch (...) {
        GTEST_SKIP() << "preferences cannot be installed in this test process";
    }
    // Resets through a destructor so that it also happens when the ASSERT below returns early. It
    // is declared after the KPTR and so is destroyed first: the preferences are uninstalled while
    // that pointer still holds them.
    const struct UNINSTALL {
        ~UNINSTALL() { reset_preferences(); }   // later tests paint with the default
    } uninstall;
    ASSERT_EQ(current_preferences()->shaped_video, 0);
    KPTR<FBUF> d = filled(2, 1, argb(128, 64, 0, 0));
    KPTR<ABUF> mask = new ABUF(2, 1);
    mask->Row(0)[0] = 255;
    mask->Row(0)[1] = 128;
    d->PaintThroughMask(*mask, argb(128, 200, 0, 0));
    // na = 128 + 128 - ((128·128 + 255) >> 8), t = 128·256 / na, red = 64 + ((200 - 64)·t + 128) >> 8.
    const uint32_t na = 128 + 128 - ((128 * 128 + 255) >> 8);
    const uint32_t t = 128 * 256 / na;
    EXPECT_EQ(d->GetPixel(0, 0), argb(na, 64 + (((200 - 64) * t + 128) >> 8), 0, 0));
    // Half coverage scales only the alpha (64): colour stays at full strength.
    const uint32_t na2 = 128 + 64 - ((128 * 64 + 255) >> 8);
    const uint32_t t2 = 64 * 256 / na2;
    EXPECT_EQ(d->GetPixel(1, 0), argb(na2, 64 + (((200 - 64) * t2 + 128) >> 8), 0, 0));
}

// ---- whole-buffer and region tools ----

TEST(Fbuf, RegionToolsFollowTheirRules)
{
    KPTR<FBUF> bars = new FBUF(12, 2);
    bars->Fill(0);
    // Eight bars share ten columns. Bar k starts at k·10/8 cut to a whole column: 0, 1, 2, 3, 5,
    // 6, 7, 8, which makes green and black two wide. Columns 0 and 11 lie outside the region and
    // stay clear.
    const INT_RECT region(1, 0, 11, 2);
    bars->DrawColorBars(&region);
    const uint32_t white = argb(255, 255, 255, 255);
    const uint32_t yellow = argb(255, 191, 191, 0);
    const uint32_t cyan = argb(255, 0, 191, 191);
    const uint32_t green = argb(255, 0, 191, 0);
    const uint32_t magenta = argb(255, 191, 0, 191);
    const uint32_t red = argb(255, 191, 0, 0);
    const uint32_t blue = argb(255, 0, 0, 191);
    const uint32_t black = argb(255, 0, 0, 0);
    const uint32_t expected[12] = {0, white, yellow, cyan, green, green, magenta, red, blue, black, black, 0};
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(bars->GetPixel(x, 1), expected[x]) << x;

    KPTR<FBUF> f = new FBUF(5, 4);
    f->Fill(0);
    EXPECT_TRUE(f->IsTransparent());
    EXPECT_TRUE(f->IsBlank());
    // Tells three questions apart: transparent looks at alpha alone, blank wants the colour bytes
    // 0 too, and valid wants no colour above its alpha. Clamping lowers the stray blue to the
    // alpha of 0, which makes the buffer blank again.
    f->SetPixel(1, 1, argb(0, 0, 0, 1));
    EXPECT_TRUE(f->IsTransparent());
    EXPECT_FALSE(f->IsBlank());
    EXPECT_FALSE(f->IsValidPremultiplied());
    f->ClampToAlpha();
    EXPECT_TRUE(f->IsBlank());
    f->SetPixel(3, 1, argb(1, 0, 0, 0));
    f->SetPixel(2, 2, argb(5, 1, 1, 1));
    // Any alpha above 0 counts, even 1. Pixels (3, 1) and (2, 2) give left 2 and top 1, with right
    // and bottom one past the last pixel.
    EXPECT_EQ(f->GetOpaqueBounds(), INT_RECT(2, 1, 4, 3));

    f->Fill(argb(128, 255, 100, 0));
    // The trip there and back loses precision: 255 at alpha 128 becomes 127, and unpremultiplying
    // gives (32385 + 64) / 128 = 253, not 255.
    f->Premultiply();
    EXPECT_EQ(f->GetPixel(0, 0), argb(128, 127, 50, 0));
    const INT_RECT corner(0, 0, 1, 1);
    f->Unpremultiply(&corner);
    EXPECT_EQ(f->GetPixel(0, 0), argb(128, (127 * 255 + 64) / 128, (50 * 255 + 64) / 128, 0));
    EXPECT_EQ(f->GetPixel(1, 0), argb(128, 127, 50, 0));
    f->SetAlpha(7, &corner);
    EXPECT_EQ(f->GetPixel(0, 0) >> 24, 7u);
    // Each colour byte takes the pixel's own alpha. KeyToGreyFrom below takes the other buffer's
    // alpha for the colours and leaves this buffer's alpha of 200 alone.
    f->KeyToGrey();
    EXPECT_EQ(f->GetPixel(4, 3), argb(128, 128, 128, 128));

    KPTR<FBUF> key = filled(5, 4, argb(77, 1, 2, 3));
    f->Fill(argb(200, 9, 9, 9));
    f->KeyToGreyFrom(*key);
    EXPECT_EQ(f->GetPixel(2, 2), argb(200, 77, 77, 77));

    // Rows and fields.
    KPTR<FBUF> rows = new FBUF(2, 5);
    for (int y = 0; y < 5; ++y) {
        const INT_RECT row(0, y, 2, y + 1);
        rows->Fill(argb(255, uint32_t(y * 10), 0, 0), &row);
    }
    KPTR<FBUF> copy = new FBUF(*rows);
    // Row y holds red 10·y, so after this each row shows 20. That makes the next step readable:
    // odd rows taken from the copy return to 10 and 30, while even rows keep 20.
    rows->DuplicateRow(2);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(rows->GetPixel(1, y), argb(255, 20, 0, 0)) << y;
    rows->DuplicateRow(5);   // outside: nothing
    rows->TakeOddField(*copy);
    EXPECT_EQ(rows->GetPixel(0, 1), argb(255, 10, 0, 0));
    EXPECT_EQ(rows->GetPixel(0, 3), argb(255, 30, 0, 0));
    EXPECT_EQ(rows->GetPixel(0, 4), argb(255, 20, 0, 0));

    rows->CopyFrom(*copy);
    // The rows at the edges have one neighbour only: row 0 takes row 1's 10 and row 4 takes row
    // 3's 30.
    rows->SuppressMotion(0, true);   // even rows from their neighbours
    EXPECT_EQ(rows->GetPixel(0, 0), argb(255, 10, 0, 0));   // the row below stands in above
    EXPECT_EQ(rows->GetPixel(0, 2), argb(255, 20, 0, 0));
    EXPECT_EQ(rows->GetPixel(0, 4), argb(255, 30, 0, 0));
    rows->CopyFrom(*copy);
    // Now the odd rows are replaced, each with the row above it: row 1 becomes 0 and row 3 becomes
    // 20. The buffer is reloaded first because the previous call changed it.
    rows->SuppressMotion(1, false);
    EXPECT_EQ(rows->GetPixel(0, 1), argb(255, 0, 0, 0));
    EXPECT_EQ(rows->GetPixel(0, 3), argb(255, 20, 0, 0));
}

TEST(Fbuf, TheOddFieldOfAFrameOfAnySizeIsEveryOddRowAndNothingElse)
{
    // Frames of a whole HD raster and up are copied past the caches, in memory order; small
    // ones row by row. Either way every odd row is the source's and every even row stays.
    for (const auto& size : {std::pair{7, 5}, std::pair{7, 6}, std::pair{1920, 1080}, std::pair{1921, 1081}}) {
        const int width = size.first, height = size.second;
        KPTR<FBUF> frame = new FBUF(width, height), source = new FBUF(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The top bit marks pixels of the source. The frame's own values stay below nine
                // million, so no pixel can be mistaken for one from the other buffer.
                frame->SetPixel(x, y, uint32_t(y * 7919 + x));
                source->SetPixel(x, y, 0x80000000u | uint32_t(y * 31 + x));
            }
        frame->TakeOddField(*source);
        // Mismatches are counted and checked once, since an expectation per pixel could print
        // millions of failures for the large sizes.
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                wrong += frame->GetPixel(x, y) != (y % 2 ? 0x80000000u | uint32_t(y * 31 + x) : uint32_t(y * 7919 + x));
        EXPECT_EQ(wrong, 0) << width << " x " << height;
    }
}

TEST(Fbuf, KeyingTools)
{
    // A pixel whose alpha is 0 is skipped; a matching one is cleared, alpha included.
    KPTR<FBUF> f = new FBUF(3, 1);
    f->SetPixel(0, 0, argb(0, 0, 250, 0));
    f->SetPixel(1, 0, argb(128, 0, 125, 0));   // green 250 once unpremultiplied
    f->SetPixel(2, 0, argb(255, 0, 200, 0));
    // The comparison uses the colour with alpha divided out: 125 at alpha 128 is about 249, within
    // 5 of the key's 250. The last pixel's 200 is 50 away and stays.
    f->MaskKeyColor(argb(255, 0, 250, 0), 5);
    EXPECT_EQ(f->GetPixel(0, 0), argb(0, 0, 250, 0));
    EXPECT_EQ(f->GetPixel(1, 0), 0u);
    EXPECT_EQ(f->GetPixel(2, 0), argb(255, 0, 200, 0));

    // Luma keying, sense 1: at or above the level clear, within the tolerance a ramp.
    KPTR<FBUF> luma = new FBUF(3, 1);
    luma->SetPixel(0, 0, argb(255, 255, 255, 255));   // Y 235
    luma->SetPixel(1, 0, argb(255, 0, 0, 0));         // Y 16
    luma->SetPixel(2, 0, argb(255, 128, 128, 128));   // Y 126
    luma->MaskKeyLuma(130, 10, 1);
    EXPECT_EQ(luma->GetPixel(0, 0), 0u);
    EXPECT_EQ(luma->GetPixel(1, 0), argb(255, 0, 0, 0));
    // The ramp divides by the tolerance plus one: 4 / 11 of 255 is 92.7, cut to 92. Black lies 114
    // below the level, far outside the tolerance, and is unchanged.
    const uint32_t a = uint32_t((130 - 126) / 11.0 * 255);
    EXPECT_EQ(luma->GetPixel(2, 0) >> 24, a);

    // Luminance keying: white gives 1020·255/1024, black 0.
    KPTR<FBUF> key = new FBUF(2, 1);
    key->SetPixel(0, 0, argb(255, 255, 255, 255));
    key->SetPixel(1, 0, argb(255, 0, 0, 0));
    KPTR<FBUF> target = filled(2, 1, argb(255, 255, 255, 255));
    ASSERT_TRUE(target->KeyFromLuminance(*key));
    // The luminance weights sum to slightly less than one, so white gives 254 and not 255. For
    // black the whole pixel is cleared, colours included. Buffers of different size are refused
    // with false.
    EXPECT_EQ(target->GetPixel(0, 0) >> 24, 1020u * 255 / 1024);
    EXPECT_EQ(target->GetPixel(1, 0), 0u);
    KPTR<FBUF> other = new FBUF(3, 1);
    EXPECT_FALSE(target->KeyFromLuminance(*other));

    // Unshaping spreads an opaque pixel's colour into its transparent neighbours.
    KPTR<FBUF> u = filled(7, 1, argb(0, 0, 0, 0));
    u->SetPixel(3, 0, argb(255, 10, 20, 30));
    u->SetPixel(5, 0, argb(200, 1, 1, 1));
    // With a reach of 2 in a row of 7, columns 2 to 4 are scanned. Column 3 colours 1, 2 and 4,
    // whose alpha stays 0; column 0 is three away and out of reach.
    u->Unshape(2, 100);
    EXPECT_EQ(u->GetPixel(1, 0), argb(0, 10, 20, 30));
    EXPECT_EQ(u->GetPixel(2, 0), argb(0, 10, 20, 30));
    EXPECT_EQ(u->GetPixel(4, 0), argb(0, 10, 20, 30));   // spreading stops at column 5's alpha
    EXPECT_EQ(u->GetPixel(6, 0), 0u);   // columns within n of the edge are not scanned
    EXPECT_EQ(u->GetPixel(0, 0), 0u);
}

TEST(Fbuf, LoadFromDib)
{
    // A buffer that already has a size takes only a DIB of that size: a mismatch or a null pointer
    // returns 0, and the mismatch leaves the pixels alone. An empty buffer, as below, adopts the
    // DIB's size.
    Dib other_size;
    ASSERT_TRUE(other_size.Create(720, 486, 24));
    KPTR<FBUF> f = filled(640, 480, argb(1, 2, 3, 4));
    EXPECT_EQ(f->LoadFromDib(&other_size), 0);
    EXPECT_EQ(f->GetPixel(5, 5), argb(1, 2, 3, 4));
    EXPECT_EQ(f->LoadFromDib(nullptr), 0);

    Dib rgb;
    ASSERT_TRUE(rgb.Create(2, 2, 24));
    // A 24-bit DIB stores blue, green, red, so the bytes read back in reverse order in argb. It
    // has no alpha of its own, and the loaded pixel is made opaque.
    std::memcpy(rgb.GetPixelPtr(1, 0), "\x0a\x0b\x0c", 3);
    KPTR<FBUF> sized = new FBUF;
    ASSERT_EQ(sized->LoadFromDib(&rgb), 1);
    EXPECT_EQ(sized->Width(), 2);
    EXPECT_EQ(sized->GetPixel(1, 0), argb(255, 0x0c, 0x0b, 0x0a));

    // 32 bits keep their alpha, top-down or bottom-up; other depths decode with alpha 0.
    Dib words;
    // The negative height makes this DIB top-down, while the frame buffer is bottom-up, so a load
    // that ignored the order would put row 1 in row 0.
    ASSERT_TRUE(words.Create(2, -2, 32));
    const uint32_t p = argb(9, 8, 7, 6);
    std::memcpy(words.GetPixelPtr(1, 1), &p, 4);
    KPTR<FBUF> g = new FBUF(2, 2);
    ASSERT_EQ(g->LoadFromDib(&words), 1);
    EXPECT_EQ(g->GetPixel(1, 1), p);
    Dib indexed;
    ASSERT_TRUE(indexed.Create(2, 2, 8));
    // RGB_QUAD lists blue, green, red, reserved, so entry 3 is red 3, green 2, blue 1.
    indexed.ColorTable()[3] = RGB_QUAD{1, 2, 3, 0};
    *indexed.GetPixelPtr(0, 1) = 3;
    ASSERT_EQ(g->LoadFromDib(&indexed), 1);
    EXPECT_EQ(g->GetPixel(0, 1), argb(0, 3, 2, 1));

    // A frame buffer's own block reads back as a 32-bit DIB.
    Dib view(g->Header());
    KPTR<FBUF> h = new FBUF;
    ASSERT_EQ(h->LoadFromDib(&view), 1);
    EXPECT_EQ(h->GetPixel(0, 1), argb(0, 3, 2, 1));
}

TEST(Fbuf, WarperSupportRows)
{
    KPTR<FBUF> f = new FBUF(4, 2);
    f->Fill(argb(200, 1, 2, 3));
    int16_t r[4], g[4], b[4], a[4];
    // Reads columns 1 and 2 of row 1: the end is exclusive, and the lines are filled from index 0,
    // not from the column number.
    f->UnpackRow(1, 1, 3, r, g, b, a);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(a[1], 200);
    const int16_t red[2] = {300, 50};
    const int16_t green[2] = {-5, 60};
    const int16_t blue[2] = {10, 70};
    const int16_t alpha[2] = {100, 400};
    // Columns 1 and 2 are written from the lines; the rest of the span 0 to 4 is cleared, which is
    // why columns 0 and 3 become 0. Values are first limited to 0 through 255, so -5 gives 0 and
    // alpha 400 gives 255, and colours are then limited to the alpha.
    f->PackRow(0, 1, 3, 0, 4, red, green, blue, alpha);
    EXPECT_EQ(f->GetPixel(0, 0), 0u);
    EXPECT_EQ(f->GetPixel(1, 0), argb(100, 100, 0, 10));   // red limited to 255, then to alpha
    EXPECT_EQ(f->GetPixel(2, 0), argb(255, 50, 60, 70));
    EXPECT_EQ(f->GetPixel(3, 0), 0u);
    // The same rule down a column: row 0 is written from index 0, and row 1, inside the span but
    // not written, is cleared.
    f->PackColumn(3, 0, 1, 0, 2, red, green, blue, alpha);
    EXPECT_EQ(f->GetPixel(3, 0), argb(100, 100, 0, 10));
    EXPECT_EQ(f->GetPixel(3, 1), 0u);
    f->UnpackColumn(3, 0, 2, r, g, b, a);
    EXPECT_EQ(a[0], 100);
    EXPECT_EQ(a[1], 0);
}

// A row read into channel lines eight pixels a step and the rest one by one: every pixel's
// channels land at its place from the first pixel read, whatever the row's width and the
// stretch read, and nothing past the stretch is written.
TEST(Fbuf, UnpackedRowsHoldEachPixelsChannels)
{
    // 37 is four steps of eight and five left over, so both ways of reading are used. The channel
    // formulas stay within 0 to 255 for every column up to 36.
    const int width = 37;
    KPTR<FBUF> f = new FBUF(width, 2);
    for (int x = 0; x < width; ++x)
        f->SetPixel(x, 1, argb(255 - 3 * x, 7 * x % 256, (11 * x + 5) % 256, 250 - 5 * x));
    // The last two stretches run past the row's edges and are cut to it: -4 to 12 reads 12 pixels,
    // and 30 to 50 reads 7.
    const int stretches[][2] = {{0, 37}, {0, 8}, {0, 16}, {3, 11}, {1, 36}, {5, 7}, {29, 37}, {-4, 12}, {30, 50}};
    for (const auto& stretch : stretches) {
        std::vector<int16_t> lines[4];
        for (auto& line : lines)
            line.assign(64, int16_t(-1));
        // The lines are prefilled with -1, which no channel can hold, so any element written past
        // the stretch shows up.
        f->UnpackRow(1, stretch[0], stretch[1], lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data());
        // Index 0 belongs to the first column really read, so for a stretch from -4 it is column
        // 0, not four places further on.
        const int x0 = std::max(stretch[0], 0), x1 = std::min(stretch[1], width);
        for (int i = 0; i < 64; ++i) {
            const int x = x0 + i;
            const bool read = x < x1;
            const uint32_t p = read ? f->GetPixel(x, 1) : 0u;
            const int16_t expected[4] = {int16_t(read ? (p >> 16) & 255 : -1), int16_t(read ? (p >> 8) & 255 : -1),
                                         int16_t(read ? p & 255 : -1), int16_t(read ? p >> 24 : -1)};
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(lines[k][size_t(i)], expected[k])
                    << "stretch " << stretch[0] << "-" << stretch[1] << ", channel " << k << ", pixel " << x;
        }
    }
}

TEST(Fbuf, DrawingSendsClippedRegions)
{
    KPTR<FBUF> f = new FBUF(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            f->SetPixel(x, y, uint32_t(y * 100 + x));
    RECORDING_TARGET target;
    const INT_RECT dest(-2, 3, 4, 6);
    const IPOINT at(5, 5);
    // Two columns fall left of the device, which moves the source start from 5 to 7. Four columns
    // would remain, but the buffer ends at 10, leaving three. The first pixel is therefore row 5,
    // column 7: 507.
    f->Draw(target, &dest, &at);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.palettes, 1);
    const auto& call = target.calls[0];
    EXPECT_EQ(call.x, 0);
    EXPECT_EQ(call.y, 3);
    EXPECT_EQ(call.width, 3);   // two columns off the device's left, one off the buffer's right
    EXPECT_EQ(call.height, 3);
    EXPECT_EQ(call.first, 507u);
    EXPECT_EQ(call.second_row_first, 607u);

    RECORDING_TARGET around;
    // The hole is 3 x 3 inside 8 x 8, and the surroundings go out as four strips. An area sum of
    // 55 catches a strip that is missing or too large. An empty hole, tried further down, leaves
    // one plain call.
    f->BltAround(around, INT_RECT(2, 2, 5, 5), INT_RECT(0, 0, 8, 8));
    ASSERT_EQ(around.calls.size(), 4u);
    int area = 0;
    for (const auto& c : around.calls)
        area += c.width * c.height;
    EXPECT_EQ(area, 64 - 9);
    EXPECT_EQ(around.calls[2].first, 200u);   // the left strip starts at (0, 2)
    RECORDING_TARGET whole;
    f->BltAround(whole, INT_RECT(), INT_RECT(0, 0, 3, 3));
    ASSERT_EQ(whole.calls.size(), 1u);
    EXPECT_EQ(whole.calls[0].width, 3);
}

TEST(Fbuf, ResamplingGoesThroughTheWarperHook)
{
    KPTR<FBUF> small = filled(4, 2, argb(255, 1, 1, 1));
    KPTR<FBUF> large = new FBUF(8, 6);
    // Without a warp hook StretchFrom reports failure instead of scaling by itself. This holds
    // only while no earlier test has left a hook installed.
    EXPECT_FALSE(large->StretchFrom(*small, 1, 0));   // no warper yet
    double seen[16] = {};
    FBUF_HOOKS hooks;
    // The hook captures seen by reference, so it must not stay installed once this test returns;
    // the reset on the last line sees to that.
    hooks.warp = [&](const FBUF&, FBUF& destination, const DMATRIX& m, int, uint32_t) {
        std::memcpy(seen, m.m, sizeof seen);
        destination.Fill(argb(255, 2, 2, 2));
        return true;
    };
    set_fbuf_hooks(hooks);
    EXPECT_TRUE(large->StretchFrom(*small, 1, 0));
    // Elements 0 and 5 are the x and y scales on the diagonal: 8 / 4 = 2 and 6 / 2 = 3.
    EXPECT_EQ(seen[0], 2.0);
    EXPECT_EQ(seen[5], 3.0);
    EXPECT_EQ(large->GetPixel(7, 5), argb(255, 2, 2, 2));

    // 360 x 243 made for 720 x 486 goes to 360 x 288 on a 720 x 576 raster.
    KPTR<FBUF> picture = filled(360, 243, argb(255, 3, 3, 3));
    // The picture keeps its share of the raster: 243 of 486 lines is half, and half of 576 is 288.
    // The width is unchanged because both rasters are 720 wide.
    KPTR<FBUF> converted = picture->ConvertToRaster(VIDEO_RASTER(720, 576, 4.0 / 3), VIDEO_RASTER(720, 486, 4.0 / 3),
                                                    false, "test", 0, 0, 1);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->Width(), 360);
    EXPECT_EQ(converted->Height(), 288);
    set_fbuf_hooks(FBUF_HOOKS());
}

TEST(Fbuf, CompositingWithinOneBufferReadsOriginalPixels)
{
    std::mt19937 random(5);
    // The shifts make the source overlap the destination from below, above, the right and
    // diagonally. In a simple in-place loop one of these directions would read pixels it had
    // already written. The last shift also reaches past the bottom edge, so clipping is involved.
    for (const IPOINT shift : {IPOINT(0, 1), IPOINT(0, -1), IPOINT(1, 0), IPOINT(-2, 3)}) {
        KPTR<FBUF> f = new FBUF(9, 7);
        fill_random(*f, random);
        KPTR<FBUF> original = new FBUF(*f);
        KPTR<FBUF> expected = new FBUF(*f);
        const INT_RECT rect(2, 2, 7, 5);
        const IPOINT at(rect.left + shift.x, rect.top + shift.y);
        // The expected result reads from an untouched copy, so source and destination cannot
        // interfere there.
        expected->CompositeBehind(original.get(), &rect, &at);
        f->CompositeBehind(f.get(), &rect, &at);
        KPTR<FBUF> over = new FBUF(*original);
        KPTR<FBUF> over_expected = new FBUF(*original);
        over_expected->CompositeOver(*original, &at, *original, nullptr, &rect);
        // One buffer in all three roles. The null point reads the back from (0, 0), up and left of
        // the region, while the front is read at the shifted place. With the shift (0, 1) one
        // source lies above and the other below, so no row order alone would avoid reading changed
        // pixels.
        over->CompositeOver(*over, &at, *over, nullptr, &rect);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                ASSERT_EQ(f->GetPixel(x, y), expected->GetPixel(x, y)) << "behind " << x << "," << y;
                ASSERT_EQ(over->GetPixel(x, y), over_expected->GetPixel(x, y)) << "over " << x << "," << y;
            }
    }
}
