/*
 * Holds one 32-bit picture with premultiplied alpha in a single heap block, laid out as a
 * bottom-up DIB, and does the fills, blits, compositing, keying and drawing on it. SetSize fixes
 * the dimensions and drops the pixels; Allocate must follow before there is a block, and it builds
 * the table of row pointers through which top-down coordinates reach bottom-up memory. Region
 * operations cut their rectangle to the valid area through Region, and blits cut destination and
 * source together through clip_rect_pair, so the inner loops run without bounds tests. Compositing
 * goes through one row routine, chosen once for the processor, whose vector forms give the same
 * bytes as the scalar one. Scaling is left to a warp routine installed through the hooks, and work
 * that needs it reports failure when none is set.
 */
#include "pixels/fbuf.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/memory.h"
#include "klang/preference.h"
#include "pixels/abuf.h"
#include "pixels/dib.h"
#include "pixels/kcolor.h"
#include "pixels/mix_rows.h"
#include "pixels/pixel_rows.h"
#include "pixels/raster_fit.h"
#include "pixels/video_raster.h"
#include "pixels/pixels_registrations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

IMPLEMENT_KCLASS(FBUF, KOBJ, 1, "fbuf")

namespace
{
// Used twice in Allocate, as the extra room requested and as the modulus that places the first
// pixel; the two must stay equal or the shifted picture could run past the end of its block.
constexpr int pixel_alignment = 64;
// A fill or copy of this many bytes and more (a whole HD frame and up) is larger than the
// caches: it is written past them.
constexpr int64_t large_frame_bytes = 4 << 20;

// The static lives inside the function so that it is constructed at first use, whatever order the
// program's other static objects are initialised in.
FBUF_HOOKS& hooks_slot()
{
    static FBUF_HOOKS hooks;
    return hooks;
}

// ---- one pixel word: blue in bits 0-7, green 8-15, red 16-23, alpha 24-31 ----

inline uint32_t byte_of(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }
inline uint32_t alpha_of(uint32_t p) { return p >> 24; }
// Each argument is cut to 8 bits, so a value that is too large loses its high bits instead of
// spilling into the neighbouring channel.
inline uint32_t make_word(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return (b & 0xFF) | ((g & 0xFF) << 8) | ((r & 0xFF) << 16) | ((a & 0xFF) << 24);
}

inline uint32_t premultiply(uint32_t p)
{
    RGBA c = RGBA::FromWord(p);
    c.Premultiply();
    return c.Word();
}

// A colour byte above its alpha is not a premultiplied value: its result is not defined.
inline uint32_t unpremultiply(uint32_t p)
{
    RGBA c = RGBA::FromWord(p);
    c.Unpremultiply();
    return c.Word();
}

inline uint32_t clamp_to_alpha(uint32_t p)
{
    RGBA c = RGBA::FromWord(p);
    c.ClampToAlpha();
    return c.Word();
}

inline bool is_valid_premultiplied(uint32_t p)
{
    return RGBA::FromWord(p).IsValidPremultiplied();
}

inline int luma_byte(uint32_t p)
{
    return rgb_to_yuv(p).y;
}

// Four times the full-range luma, 0 to 1020.
inline int hsl_luminance(uint32_t p)
{
    HSV_VALUE hsl;
    rgb_to_hsl(p, hsl);
    return hsl.value;
}

// x·k / 255 rounded, for each of the four bytes of x at once: with t = x·k + 128,
// (t + (t >> 8)) >> 8 is exact for every x, k up to 255, so k = 255 keeps x as it is and a
// full byte stays full. Each 16-bit lane holds at most 255·255 + 128 + 254.
inline uint32_t scale_bytes(uint32_t x, uint32_t k)
{
    // Bytes 0 and 2 sit 16 bits apart, so one multiplication scales both. For a byte of 200 and k
    // = 128: 25600 + 128 = 25728, plus 25728 >> 8 = 100 gives 25828, and >> 8 gives 100, the
    // rounded value of 100.39.
    uint32_t rb = (x & 0x00FF00FF) * k + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    // Bytes 1 and 3 are shifted down into the same two lanes, so they get the same arithmetic
    // before the final shift puts them back.
    uint32_t ag = ((x >> 8) & 0x00FF00FF) * k + 0x00800080;
    ag = ((ag + ((ag >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    return rb | (ag << 8);
}

// Byte-wise sum in 8 bits (no carry from one byte into the next).
inline uint32_t add_bytes(uint32_t x, uint32_t y)
{
    // The mask drops what overflows a byte, so 200 + 100 gives 44, not 255. Callers must pass
    // operands whose bytes add up to at most 255.
    const uint32_t rb = ((x & 0x00FF00FF) + (y & 0x00FF00FF)) & 0x00FF00FF;
    const uint32_t ag = (((x >> 8) & 0x00FF00FF) + ((y >> 8) & 0x00FF00FF)) & 0x00FF00FF;
    return rb | (ag << 8);
}

// The one compositing step under both "over" and "behind": front stays in front and back
// shows through what front leaves uncovered. A back pixel of alpha 0 leaves front as it is.
inline uint32_t under_pixel(uint32_t front, uint32_t back)
{
    if (alpha_of(back) == 0)
        return front;
    // With premultiplied input the sum cannot overflow: a front byte is at most its alpha a, and a
    // scaled back byte at most 255 - a. A front of alpha 128 and colour 100 over an opaque back of
    // colour 200 gives 100 + 200·127/255 = 200, and alpha 128 + 127 = 255.
    return add_bytes(front, scale_bytes(back, 255 - alpha_of(front)));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define FBUF_HAVE_AVX2 1
#include <immintrin.h>

// Eight pixels a step; chosen at run time on processors that have AVX2. Back pixels of
// alpha 0 are cleared first (their sign made 0 by the alpha's), so that they add nothing and
// front stays. Bytes 0 and 2 of each back pixel, then bytes 1 and 3, each in its own 16-bit
// lane, are scaled by the pixel's 255 - alpha (spread over both lanes of the pixel by one
// byte shuffle): with t = x·k + 128, below 2^16, x·k / 255 rounded is (t·257) >> 16, the
// high half of one product, which lands in the lane's low byte. No unpacking or packing.
__attribute__((target("avx2"))) void composite_under_row_avx2(uint32_t* out, const uint32_t* front,
                                                              const uint32_t* back, int n)
{
    int i = 0;
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i k257 = _mm256_set1_epi16(257);
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i alpha_mask = _mm256_set1_epi32(int(0xFF000000u));
    // Byte 3 of each pixel into the low bytes of both its 16-bit lanes, high bytes zero.
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                            3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    // Loads and stores are the unaligned kind because callers pass a row plus a left edge, which
    // can start at any pixel. Both inputs of a step are read before its output is stored, so out
    // may be the same row as front or back.
    for (; i + 8 <= n; i += 8) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(front + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + i));
        // Behind a title the back is mostly opaque (video): no pixel there to clear.
        if (!_mm256_testc_si256(b, alpha_mask))
            b = _mm256_sign_epi32(b, _mm256_srli_epi32(b, 24));
        // alpha byte of f ^ mask: 255 - alpha.
        const __m256i k = _mm256_shuffle_epi8(_mm256_xor_si256(f, alpha_mask), spread);
        // The scaled value is the high half of a 16-bit product, so it ends in the low byte of its
        // lane. For 200 and k = 128: 25728·257 >> 16 = 100, as in scale_bytes.
        const __m256i even =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(b, low_bytes), k), k128), k257);
        // Bytes 1 and 3 are brought down to be scaled; the store below shifts them up by 8 again,
        // so that they interleave with the even bytes without overlapping.
        const __m256i odd =
            _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(b, 8), k), k128), k257);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_add_epi8(f, _mm256_or_si256(even, _mm256_slli_epi16(odd, 8))));
    }
    // Up to seven pixels are left over. They use the scalar step, which rounds the same way, so a
    // pixel's result does not depend on where it falls in the row.
    for (; i < n; ++i)
        out[i] = under_pixel(front[i], back[i]);
}

// The same arithmetic sixteen pixels a step, on processors with 512-bit byte and word lanes:
// half the instructions per pixel, which is what a frame held in the caches waits on. Back
// pixels of alpha 0 are cleared as in the AVX2 form.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void composite_under_row_avx512(uint32_t* out,
                                                                                   const uint32_t* front,
                                                                                   const uint32_t* back, int n)
{
    int i = 0;
    const __m512i k128 = _mm512_set1_epi16(128);
    const __m512i k257 = _mm512_set1_epi16(257);
    const __m512i low_bytes = _mm512_set1_epi16(0x00FF);
    const __m512i alpha_mask = _mm512_set1_epi32(int(0xFF000000u));
    // As in the AVX2 form; the shuffle works within each 128-bit lane.
    const __m512i spread =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    for (; i + 16 <= n; i += 16) {
        const __m512i f = _mm512_loadu_si512(front + i);
        __m512i b = _mm512_loadu_si512(back + i);
        // One mask bit per pixel, set where the back alpha is not 0. The clearing is skipped when
        // all sixteen bits are set.
        if (const __mmask16 shown = _mm512_test_epi32_mask(b, alpha_mask); shown != 0xFFFF)
            b = _mm512_maskz_mov_epi32(shown, b);
        const __m512i k = _mm512_shuffle_epi8(_mm512_xor_si512(f, alpha_mask), spread);
        const __m512i even =
            _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(b, low_bytes), k), k128), k257);
        const __m512i odd =
            _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(b, 8), k), k128), k257);
        _mm512_storeu_si512(out + i, _mm512_add_epi8(f, _mm512_or_si512(even, _mm512_slli_epi16(odd, 8))));
    }
    for (; i < n; ++i)
        out[i] = under_pixel(front[i], back[i]);
}
#endif

// Without SSE2 the vector part is compiled out and only the scalar loop is left; row_compositors
// does not list this form then.
void composite_under_row_sse2(uint32_t* out, const uint32_t* front, const uint32_t* back, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i alpha_mask = _mm_set1_epi32(int(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(front + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + i));
        // Back pixels of alpha 0 are cleared: they add nothing and front stays.
        b = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(b, alpha_mask), zero), b);
        // 255 - front alpha, spread over the four 16-bit lanes of each pixel.
        __m128i fa = _mm_srli_epi32(f, 24);
        // The alpha now sits in both 16-bit halves of the pixel's 32 bits. The unpacking below
        // doubles each 32-bit group, so all four channels, alpha included, meet the same factor.
        fa = _mm_or_si128(fa, _mm_slli_epi32(fa, 16));
        const __m128i fa_lo = _mm_sub_epi16(k255, _mm_unpacklo_epi32(fa, fa));
        const __m128i fa_hi = _mm_sub_epi16(k255, _mm_unpackhi_epi32(fa, fa));
        __m128i lo = _mm_unpacklo_epi8(b, zero);
        __m128i hi = _mm_unpackhi_epi8(b, zero);
        // x·k / 255 rounded: t = x·k + 128, then (t + (t >> 8)) >> 8.
        lo = _mm_add_epi16(_mm_mullo_epi16(lo, fa_lo), k128);
        hi = _mm_add_epi16(_mm_mullo_epi16(hi, fa_hi), k128);
        lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
        // The lanes hold at most 255 by now, so the saturating pack changes no value. The sum with
        // front wraps by byte, as add_bytes does.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(f, _mm_packus_epi16(lo, hi)));
    }
#endif
    for (; i < n; ++i)
        out[i] = under_pixel(front[i], back[i]);
}

// Needs nothing from the processor and is always the first in the list, so the list is never
// empty.
void composite_under_row_plain(uint32_t* out, const uint32_t* front, const uint32_t* back, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = under_pixel(front[i], back[i]);
}

// The forms the processor has, up to the given one.
std::vector<FBUF_ROW_COMPOSITOR> row_compositors(PIXEL_FORM widest)
{
    // The order is part of the contract: narrowest first, widest last. composite_under_row takes
    // the last entry, so a new form has to be inserted by its width.
    std::vector<FBUF_ROW_COMPOSITOR> forms{composite_under_row_plain};
#if defined(__SSE2__)
    if (widest >= PIXEL_FORM::sse2)
        forms.push_back(composite_under_row_sse2);
#endif
#if defined(FBUF_HAVE_AVX2)
    // Being compiled in is not enough: these instructions would fault on a processor that lacks
    // them, so support is asked for at run time.
    if (widest >= PIXEL_FORM::avx2 && __builtin_cpu_supports("avx2"))
        forms.push_back(composite_under_row_avx2);
    if (widest >= PIXEL_FORM::avx512 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        forms.push_back(composite_under_row_avx512);
#endif
    return forms;
}

// out = front with back showing through; out may be either input.
void composite_under_row(uint32_t* out, const uint32_t* front, const uint32_t* back, int n)
{
    // Chosen at the first call and kept for the life of the process; a change of pixel_form_limit
    // after that has no effect here.
    static const FBUF_ROW_COMPOSITOR row = row_compositors(pixel_form_limit()).back();
    row(out, front, back, n);
}

// Removes from rect the same amounts that were trimmed from before to give after.
void trim_like(INT_RECT& rect, const INT_RECT& before, const INT_RECT& after)
{
    // For example, before (0, 0, 100, 100) and after (10, 0, 90, 100) move rect's left edge in by
    // 10 and its right edge in by 10, leaving top and bottom alone.
    rect.left += after.left - before.left;
    rect.top += after.top - before.top;
    rect.right -= before.right - after.right;
    rect.bottom -= before.bottom - after.bottom;
}

// The source rectangle: the destination's size at the offset, kept inside 32 bits.
INT_RECT rect_at(const IPOINT* offset, int width, int height)
{
    const IPOINT o = offset ? *offset : IPOINT();
    // A corner that would pass the 32-bit range is pinned at its end. The rectangle is then
    // smaller than the destination, and clip_rect_pair turns the pair down for unequal sizes
    // instead of reading a wrapped position.
    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return INT_RECT(o.x, o.y, fit(int64_t(o.x) + width), fit(int64_t(o.y) + height));
}

bool shaped_video_on()
{
    // With no preferences object the shaped form is taken as on.
    const PREFERENCE* preferences = current_preferences();
    return preferences ? preferences->shaped_video != 0 : true;
}
} // namespace

// Asks for the widest form outright instead of pixel_form_limit, so the list can hold forms that
// composite_under_row itself would not pick under a lower limit.
std::vector<FBUF_ROW_COMPOSITOR> fbuf_row_compositors()
{
    return row_compositors(PIXEL_FORM::avx512);
}

void set_fbuf_hooks(const FBUF_HOOKS& hooks)
{
    hooks_slot() = hooks;
}

// Returns the live slot, not a copy: a later set_fbuf_hooks changes what a held reference shows.
const FBUF_HOOKS& fbuf_hooks()
{
    return hooks_slot();
}

// Cuts two equally large rectangles by the same amounts, so that each lies in its own bounds and
// pixel still matches pixel. On each side the larger of the two overhangs counts. With d (-5, 0,
// 15, 10) in a picture 100 wide and s (0, 0, 20, 10) in one 12 wide, 5 come off the left and 8 off
// the right, giving d (0, 0, 7, 10) and s (5, 0, 12, 10).
bool clip_rect_pair(INT_RECT& d, const INT_RECT& d_bounds, INT_RECT& s, const INT_RECT& s_bounds)
{
    // 64-bit: offsets far outside the pictures must not wrap.
    const int64_t left = std::max(int64_t(d_bounds.left) - d.left, int64_t(s_bounds.left) - s.left);
    const int64_t top = std::max(int64_t(d_bounds.top) - d.top, int64_t(s_bounds.top) - s.top);
    const int64_t right = std::max(int64_t(d.right) - d_bounds.right, int64_t(s.right) - s_bounds.right);
    const int64_t bottom = std::max(int64_t(d.bottom) - d_bounds.bottom, int64_t(s.bottom) - s_bounds.bottom);
    // A negative overhang means room to spare on that side. It counts as 0 so that it cannot make
    // the rectangle grow.
    const int64_t width = int64_t(d.right) - d.left - std::max<int64_t>(left, 0) - std::max<int64_t>(right, 0);
    const int64_t height = int64_t(d.bottom) - d.top - std::max<int64_t>(top, 0) - std::max<int64_t>(bottom, 0);
    // Rectangles of different sizes are refused, since there would be no one-to-one pairing to
    // keep. On refusal both are reset, so that no half-cut rectangle reaches the caller.
    if (width <= 0 || height <= 0 || d.Width() != s.Width() || d.Height() != s.Height()) {
        d = INT_RECT();
        s = INT_RECT();
        return false;
    }
    // The casts back to 32 bits cannot lose anything: width and height came out positive, so each
    // amount taken off is smaller than the rectangle itself.
    if (left > 0) {
        d.left += int32_t(left);
        s.left += int32_t(left);
    }
    if (top > 0) {
        d.top += int32_t(top);
        s.top += int32_t(top);
    }
    if (right > 0) {
        d.right -= int32_t(right);
        s.right -= int32_t(right);
    }
    if (bottom > 0) {
        d.bottom -= int32_t(bottom);
        s.bottom -= int32_t(bottom);
    }
    return true;
}

// ---- storage ----

FBUF::FBUF() : KOBJ(&kclass_FBUF) {}

// A zero or negative dimension gives an object without a block, which the operations accept and
// ignore. If Allocate throws, it has already released what it took, which matters because the
// destructor does not run for an object whose constructor failed.
FBUF::FBUF(int width, int height) : KOBJ(&kclass_FBUF)
{
    SetSize(width, height);
    Allocate();
}

// The copy gets a block of its own. Its valid area is the full size set by SetSize, while CopyFrom
// brings over only what lies in the other's valid area.
FBUF::FBUF(const FBUF& other) : KOBJ(other)
{
    SetSize(other.m_width, other.m_height);
    Allocate();
    CopyFrom(other);
}

FBUF::~FBUF()
{
    FreeBlock();
}

// The DIB pointer, pixel pointer and row table all point into the block, so they are cleared with
// it. The dimensions stay, because Allocate calls this after the size has been set.
void FBUF::FreeBlock()
{
    mem_free(m_block);
    m_block = nullptr;
    m_dib = nullptr;
    m_pixels = nullptr;
    m_rows.clear();
}

// The old pixels are gone after this call, even when the size is unchanged. Until Allocate runs
// there are dimensions but no block, which is why the operations test m_block and not the width.
void FBUF::SetSize(int width, int height)
{
    FreeBlock();
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_valid = INT_RECT(0, 0, m_width, m_height);
}

void FBUF::Allocate()
{
    if (m_width == 0 || m_height == 0)
        return;
    FreeBlock();
    // Computed in 64 bits, since width times height times 4 can pass the 32-bit range before the
    // limit below is checked.
    const int64_t bytes = header_bytes + int64_t(m_width) * m_height * 4;
    // The allocator takes its size as an int, so the picture and the alignment room together must
    // stay within INT_MAX.
    if (bytes > INT_MAX - pixel_alignment) {
        // Kept aside because SetSize(0, 0) wipes the members, and the message has to name the size
        // that was asked for.
        const int width = m_width;
        const int height = m_height;
        SetSize(0, 0);
        throw_error(QString("Could not allocate %1 bytes for a picture of %2 x %3").arg(bytes).arg(width).arg(height));
    }
    try {
        // Room to start the pixels on a cache line: the compositing loops run faster.
        m_block = static_cast<uint8_t*>(mem_alloc(int(bytes + pixel_alignment), mem_report_failure));
        m_rows.resize(size_t(m_height));
    } catch (...) {
        // The row table can fail to grow after the block has been obtained. The block is released
        // and the size set to 0 x 0, so the object is left empty and consistent before the error
        // goes on.
        FreeBlock();
        SetSize(0, 0);
        throw;
    }
    BITMAP_INFO_HEADER header;
    header.biWidth = m_width;
    // In a DIB a positive height means that the bottom row comes first in memory; the row table
    // below depends on that order.
    header.biHeight = m_height;
    header.biBitCount = 32;
    header.biCompression = BI_BITFIELDS;
    header.biSizeImage = uint32_t(int64_t(m_width) * m_height * 4);
    // It is the first pixel that gets aligned, not the header. If that address is 16 past a
    // multiple of 64, the DIB moves on by 48; if it is already a multiple, the outer remainder
    // turns 64 into 0.
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_block) + header_bytes;
    m_dib = m_block + ((pixel_alignment - start % pixel_alignment) % pixel_alignment);
    std::memcpy(m_dib, &header, sizeof header);
    // BI_BITFIELDS expects the red, green and blue masks in this order right after the header.
    // They describe the word that make_word builds.
    const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    std::memcpy(m_dib + sizeof header, masks, sizeof masks);
    m_pixels = reinterpret_cast<uint32_t*>(m_dib + header_bytes);
    // Entry 0 is the top row of the picture and lies last in memory. With width 4 and height 3,
    // row 0 starts at word 8, row 1 at word 4 and row 2 at word 0.
    for (int r = 0; r < m_height; ++r)
        m_rows[size_t(r)] = m_pixels + int64_t(m_height - 1 - r) * m_width;
}

const BITMAP_INFO_HEADER* FBUF::Header() const
{
    return reinterpret_cast<const BITMAP_INFO_HEADER*>(m_dib);
}

BITMAP_INFO_HEADER* FBUF::Header()
{
    return reinterpret_cast<BITMAP_INFO_HEADER*>(m_dib);
}

// Counts the header and the pixels but not the alignment room, so it is smaller than the amount
// allocated.
int64_t FBUF::BlockSize() const
{
    return m_block ? header_bytes + int64_t(m_width) * m_height * 4 : 0;
}

// The common gate of the region operations: a null rectangle means the whole valid area, and any
// other is cut to it. Callers may index m_rows with the result only when this returns true, which
// needs both a block and a non-empty area.
bool FBUF::Region(const INT_RECT* rect, INT_RECT& out) const
{
    out = m_valid;
    if (rect)
        out.IntersectWith(*rect);
    return m_block && !out.IsEmpty();
}

int FBUF::LoadFromDib(const Dib* dib)
{
    // A header shorter than 40 bytes is the old core form, which lacks the compression and mask
    // fields used below.
    if (!dib || dib->IsEmpty() || !dib->Bits() || dib->Header()->biSize < 40)
        return 0;
    // A picture that already has a size keeps it and takes only a DIB of exactly those dimensions;
    // one of size 0 x 0 takes over the DIB's size.
    if (m_width != 0 || m_height != 0) {
        if (dib->Width() != m_width || dib->Height() != m_height)
            return 0;
    } else {
        SetSize(dib->Width(), dib->Height());
        Allocate();
    }
    // A size can have been set without Allocate having been called; there is then nowhere to put
    // the pixels.
    if (!m_block)
        return 0;
    const int bits = dib->BitCount();
    const uint32_t compression = dib->Compression();
    uint32_t rm = 0, gm = 0, bm = 0;
    dib->GetMasks(&rm, &gm, &bm);
    // These masks describe the same word layout as this class uses, so the pixels can be copied
    // without taking them apart.
    const bool plain32 = bits == 32 && rm == 0x00FF0000 && gm == 0x0000FF00 && bm == 0x000000FF;
    // 24-bit pixels lie blue, green, red in memory and carry no alpha, so they come in fully
    // opaque, which also makes them valid premultiplied values.
    if (bits == 24 && compression == BI_RGB) {
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = dib->GetPixelPtr(0, y);
            uint32_t* d = m_rows[size_t(y)];
            for (int x = 0; x < m_width; ++x, s += 3)
                d[x] = make_word(s[0], s[1], s[2], 255);
        }
        return 1;
    }
    if (plain32) {
        // Four bytes as stored, alpha included.
        if (dib->IsTopDown()) {
            for (int y = 0; y < m_height; ++y)
                std::memcpy(m_rows[size_t(y)], dib->GetPixelPtr(0, y), size_t(m_width) * 4);
        } else {
            // A bottom-up source has the same row order as this block, and rows of 32-bit pixels
            // need no padding, so the whole picture is one copy.
            std::memcpy(m_pixels, dib->Bits(), size_t(m_width) * size_t(m_height) * 4);
        }
        return 1;
    }
    // Any other picture is decoded; the alpha bytes come back 0.
    return dib->DecodeToWords(m_rows.data(), 0) ? 1 : 0;
}

// ---- region operations ----

void FBUF::Fill(uint32_t colour, const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    // The region decides, not the whole buffer. 1280 x 720 pixels are 3,686,400 bytes and go
    // through the caches; 1920 x 1080 are 8,294,400 and go past them.
    const bool large = int64_t(r.Width()) * r.Height() * 4 >= large_frame_bytes;
    for (int y = r.top; y < r.bottom; ++y)
        fill_pixel_row(m_rows[size_t(y)] + r.left, size_t(r.Width()), colour, large);
}

void FBUF::SetAlpha(uint8_t value, const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    // The colour bytes are left alone, so lowering the alpha can leave a colour byte above it,
    // which is no longer a valid premultiplied pixel.
    const uint32_t a = uint32_t(value) << 24;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x)
            row[x] = (row[x] & 0x00FFFFFF) | a;
    }
}

// Lays one premultiplied colour over the region. The colour's bytes must not exceed its alpha, or
// the sum in add_bytes wraps: alpha 128 with a byte of 200 over 255 gives 127 + 200 = 327, stored
// as 71.
void FBUF::CompositeColor(uint32_t colour, const INT_RECT* rect)
{
    const uint32_t a = alpha_of(colour);
    if (a == 0)
        return;
    // Scaling by 255 - 255 = 0 leaves nothing of the old pixel, so a plain fill gives the same
    // result without reading it.
    if (a == 255) {
        Fill(colour, rect);
        return;
    }
    INT_RECT r;
    if (!Region(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x)
            row[x] = add_bytes(scale_bytes(row[x], 255 - a), colour);
    }
}

// Works on the whole buffer, not the valid area, as one run of memory, which is possible because
// rows have no padding between them. It does not know whether the pixels are premultiplied
// already: a second call scales the colours again.
void FBUF::Premultiply()
{
    if (!m_block)
        return;
    const int64_t n = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        m_pixels[i] = premultiply(m_pixels[i]);
}

void FBUF::Unpremultiply(const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x)
            row[x] = unpremultiply(row[x]);
    }
}

void FBUF::ClampToAlpha()
{
    if (!m_block)
        return;
    const int64_t n = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        m_pixels[i] = clamp_to_alpha(m_pixels[i]);
}

// A picture without a block counts as valid, as it does as transparent and blank in the tests
// below: there is no pixel to contradict it.
bool FBUF::IsValidPremultiplied() const
{
    if (!m_block)
        return true;
    const int64_t n = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        if (!is_valid_premultiplied(m_pixels[i]))
            return false;
    return true;
}

// Looks at alpha alone, where IsBlank wants the whole word to be 0. A pixel with alpha 0 and a
// blue byte of 16 is transparent but not blank.
bool FBUF::IsTransparent() const
{
    if (!m_block)
        return true;
    const int64_t n = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        if (alpha_of(m_pixels[i]) != 0)
            return false;
    return true;
}

bool FBUF::IsBlank() const
{
    if (!m_block)
        return true;
    const int64_t n = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < n; ++i)
        if (m_pixels[i] != 0)
            return false;
    return true;
}

void FBUF::KeyToGrey(const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x) {
            // Grey equal to alpha is white premultiplied by that alpha, so the pixel stays valid
            // while its key becomes visible.
            const uint32_t a = alpha_of(row[x]);
            row[x] = make_word(a, a, a, a);
        }
    }
}

// A pixel counts as soon as its alpha is not 0; it need not be 255. With no such pixel the default
// rectangle is returned.
INT_RECT FBUF::GetOpaqueBounds() const
{
    INT_RECT bounds;
    bool found = false;
    if (!m_block)
        return bounds;
    for (int y = m_valid.top; y < m_valid.bottom; ++y) {
        const uint32_t* row = m_rows[size_t(y)];
        for (int x = m_valid.left; x < m_valid.right; ++x) {
            if (alpha_of(row[x]) == 0)
                continue;
            if (!found) {
                bounds = INT_RECT(x, y, x + 1, y + 1);
                found = true;
            } else {
                // Rows are visited from the top, so the first hit has fixed the top edge for good
                // and the current row is always the lowest so far. Only left and right need
                // comparing.
                bounds.left = std::min(bounds.left, x);
                bounds.right = std::max(bounds.right, x + 1);
                bounds.bottom = y + 1;
            }
        }
    }
    return bounds;
}

void FBUF::DrawColorBars(const INT_RECT* rect)
{
    // White, then the 75% colours of the standard bars.
    const uint32_t bars[8] = {
        RGBA::White.Word(),     RGBA::Yellow75.Word(), RGBA::Cyan75.Word(), RGBA::Green75.Word(),
        RGBA::Magenta75.Word(), RGBA::Red75.Word(),    RGBA::Blue75.Word(), RGBA::Black.Word(),
    };
    INT_RECT r;
    if (!Region(rect, r))
        return;
    const int64_t w = r.Width();
    for (int k = 0; k < 8; ++k) {
        // Multiplying before dividing spreads the remainder, and each bar starts where the one
        // before ended. A width of 100 gives the edges 0, 12, 25, 37, 50, 62, 75, 87 and 100, with
        // no gap and no overlap.
        const INT_RECT bar(r.left + int32_t(k * w / 8), r.top, r.left + int32_t((k + 1) * w / 8), r.bottom);
        Fill(bars[k], &bar);
    }
}

// Writes one row over all the others down to the valid bottom, starting at column 0. The row
// itself is skipped because memcpy must not be given overlapping memory.
void FBUF::DuplicateRow(int row)
{
    if (!m_block || row < 0 || row >= m_valid.bottom)
        return;
    const int count = m_valid.right - m_valid.left;
    for (int y = 0; y < m_valid.bottom; ++y)
        if (y != row)
            std::memcpy(m_rows[size_t(y)], m_rows[size_t(row)], size_t(count) * 4);
}

void FBUF::TakeOddField(const FBUF& source)
{
    // Both pictures must have the same full size, since rows are paired by number. With fewer than
    // two rows there is no odd one to take.
    if (!m_block || !source.m_block || source.m_width != m_width || source.m_height != m_height || m_height < 2)
        return;
    // The rows in the order they lie in memory (bottom-up), which the prefetcher follows,
    // and written past the caches: a frame of fields is handed on whole, not read back here.
    const bool large = int64_t(m_width) * m_height * 4 >= large_frame_bytes;
    // Rows are numbered from 0 at the top, so the last odd one is 479 for a height of 480 and also
    // for 481. Even rows keep their content.
    const int last_odd = m_height % 2 == 0 ? m_height - 1 : m_height - 2;
    for (int y = last_odd; y >= 1; y -= 2)
        copy_pixel_row(m_rows[size_t(y)], source.m_rows[size_t(y)], size_t(m_width), large);
}

// ---- blits ----

void FBUF::CopyFrom(const FBUF& source, const INT_RECT* rect, const IPOINT* offset)
{
    if (!m_block || !source.m_block)
        return;
    // The rectangle is in this picture's coordinates, while the offset names the source pixel that
    // goes to its top left corner. A rectangle at (10, 10) with offset (0, 0) therefore reads from
    // the source's corner, not from (10, 10).
    INT_RECT d = rect ? *rect : m_valid;
    INT_RECT s = rect_at(offset, d.Width(), d.Height());
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, source.m_valid))
        return;
    const size_t bytes = size_t(d.Width()) * 4;
    // Within one buffer, rows are walked away from the overlap.
    if (&source == this && s.top < d.top) {
        // When the rows move down, a walk from the top would overwrite source rows still to be
        // read, so it starts at the bottom. Overlap inside a single row is handled by memmove.
        for (int i = d.Height() - 1; i >= 0; --i)
            std::memmove(m_rows[size_t(d.top + i)] + d.left, source.m_rows[size_t(s.top + i)] + s.left, bytes);
    } else {
        for (int i = 0; i < d.Height(); ++i)
            std::memmove(m_rows[size_t(d.top + i)] + d.left, source.m_rows[size_t(s.top + i)] + s.left, bytes);
    }
}

// This picture is the front and stays in place; the source shows through where the front is not
// opaque. The result replaces the front.
void FBUF::CompositeBehind(const FBUF* source, const INT_RECT* rect, const IPOINT* offset)
{
    if (!source || !source->m_block || !m_block)
        return;
    INT_RECT d = rect ? *rect : m_valid;
    INT_RECT s = rect_at(offset, d.Width(), d.Height());
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, source->m_valid))
        return;
    // Without a shift, each pixel is read and written at the same place, which the row routine
    // allows. Only a shifted overlap needs the copy.
    if (source == this && s != d) {
        // Shifted within one buffer: composite from a copy so no pixel is read after it is written.
        KPTR<FBUF> copy = new FBUF(s.Width(), s.Height());
        // The copy holds just the clipped source area, so the offset becomes (0, 0). The inner
        // call sees a different object as source and cannot come back here.
        const IPOINT at(s.left, s.top);
        copy->CopyFrom(*this, nullptr, &at);
        const IPOINT origin(0, 0);
        CompositeBehind(copy.get(), &d, &origin);
        return;
    }
    // Bottom row first: that walks the memory upward, which the prefetcher follows best.
    for (int i = d.Height() - 1; i >= 0; --i)
        composite_under_row(m_rows[size_t(d.top + i)] + d.left, m_rows[size_t(d.top + i)] + d.left,
                            source->m_rows[size_t(s.top + i)] + s.left, d.Width());
}

// Writes a over b into this picture, where either may be this picture itself. Only the area
// covered by both inputs is written; where just one of them reaches, the old pixels stay.
void FBUF::CompositeOver(const FBUF& a, const IPOINT* offset_a, const FBUF& b, const IPOINT* offset_b,
                         const INT_RECT* rect)
{
    if (!m_block || !a.m_block || !b.m_block)
        return;
    INT_RECT d0 = rect ? *rect : m_valid;
    if (d0.IsEmpty())
        return;
    INT_RECT sa = rect_at(offset_a, d0.Width(), d0.Height());
    INT_RECT sb = rect_at(offset_b, d0.Width(), d0.Height());
    INT_RECT d1 = d0;
    if (!clip_rect_pair(d1, m_valid, sa, a.m_valid))
        return;
    // Both source rectangles were laid out against the uncut destination. What clipping against a
    // removed must come off b's rectangle too, or b would slide against a.
    trim_like(sb, d0, d1);
    INT_RECT d2 = d1;
    if (!clip_rect_pair(d2, m_valid, sb, b.m_valid))
        return;
    // The same correction the other way: the second clipping may have cut the destination again,
    // and a's rectangle has to follow.
    trim_like(sa, d1, d2);
    if ((&a == this && sa != d2) || (&b == this && sb != d2)) {
        // Shifted within one buffer: read from a copy.
        const FBUF& shifted = &a == this && sa != d2 ? a : b;
        // Only one input is replaced per call. If both are this picture and both are shifted, the
        // inner call finds the second one and copies that, and the call after it has nothing left
        // to copy.
        const INT_RECT& from = &shifted == &a ? sa : sb;
        KPTR<FBUF> copy = new FBUF(from.Width(), from.Height());
        const IPOINT at(from.left, from.top);
        copy->CopyFrom(shifted, nullptr, &at);
        const IPOINT origin(0, 0);
        const IPOINT a_at(sa.left, sa.top);
        const IPOINT b_at(sb.left, sb.top);
        if (&shifted == &a)
            CompositeOver(*copy, &origin, b, &b_at, &d2);
        else
            CompositeOver(a, &a_at, *copy, &origin, &d2);
        return;
    }
    // Bottom row first: that walks the memory upward, which the prefetcher follows best.
    for (int i = d2.Height() - 1; i >= 0; --i)
        composite_under_row(m_rows[size_t(d2.top + i)] + d2.left, a.m_rows[size_t(sa.top + i)] + sa.left,
                            b.m_rows[size_t(sb.top + i)] + sb.left, d2.Width());
}

void FBUF::Mix(const FBUF& a, const FBUF& b, double t)
{
    INT_RECT r;
    if (!Region(nullptr, r) || !a.m_block || !b.m_block)
        return;
    // All three pictures are read and written at the same coordinates, so only the area valid in
    // each of them is mixed; the rest of this picture stays.
    r.IntersectWith(a.m_valid);
    r.IntersectWith(b.m_valid);
    if (r.IsEmpty())
        return;
    const uint32_t w = mix_weight(t);
    const FBUF_MIX_ROW mix = fbuf_mix_form().mix;
    // Bottom row first: that walks the memory upward, which the prefetcher follows best.
    for (int y = r.bottom - 1; y >= r.top; --y)
        mix(m_rows[size_t(y)] + r.left, a.m_rows[size_t(y)] + r.left, b.m_rows[size_t(y)] + r.left, r.Width(), w);
}

void FBUF::AddShifted(const FBUF& source, const INT_RECT& rect, double x, double y)
{
    // NaN and infinity have no integer value, and the limit of 1e9 keeps the conversion to int
    // below within its range.
    if (!m_block || !source.m_block || !std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 ||
        std::fabs(y) > 1e9)
        return;
    // Rounding down, not towards zero, keeps the fraction in 0 to 1 for negative shifts too: -0.25
    // becomes the whole part -1 and the fraction 0.75.
    const double fx_floor = std::floor(x);
    const double fy_floor = std::floor(y);
    const int ix = int(fx_floor);
    const int iy = int(fy_floor);
    const double fx = x - fx_floor;
    const double fy = y - fy_floor;
    // Weights in 256ths that always sum to 256: a whole shift adds the source as it is,
    // and four opaque neighbours add up to an opaque dot.
    const uint32_t w10 = uint32_t(std::lround(fx * (1 - fy) * 256));
    // In these names the first digit is the step to the right and the second the step down.
    // Fractions 0.5 and 0.5 give 64 to each of the four pixels; 0.25 and 0 give 64 to the right
    // neighbour and 192 to the pixel itself.
    const uint32_t w01 = uint32_t(std::lround((1 - fx) * fy * 256));
    const uint32_t w11 = uint32_t(std::lround(fx * fy * 256));
    const uint32_t w00 = 256 - std::min<uint32_t>(256, w10 + w01 + w11);
    INT_RECT d = rect;
    // As in CopyFrom, the whole part of the shift names the source pixel that falls on the
    // rectangle's top left corner; the rectangle's own position is not added.
    INT_RECT s(ix, iy, ix + d.Width(), iy + d.Height());
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, source.m_valid))
        return;
    for (int j = 0; j < d.Height(); ++j) {
        const int sy = s.top + j;
        // The neighbours below and to the right count wherever the source has them.
        const bool lower = sy + 1 < source.m_valid.bottom;
        uint32_t* row = m_rows[size_t(d.top + j)];
        const uint32_t* s0 = source.m_rows[size_t(sy)];
        const uint32_t* s1 = lower ? source.m_rows[size_t(sy + 1)] : nullptr;
        for (int i = 0; i < d.Width(); ++i) {
            const int sx = s.left + i;
            const bool right = sx + 1 < source.m_valid.right;
            const uint32_t p00 = s0[sx];
            const uint32_t p01 = lower ? s1[sx] : 0u;
            // A neighbour beyond the right or bottom edge adds nothing, so with a fraction the
            // last column or row comes in weaker instead of repeating its edge.
            const uint32_t p10 = right ? s0[sx + 1] : 0u;
            const uint32_t p11 = right && lower ? s1[sx + 1] : 0u;
            uint32_t p = row[d.left + i];
            uint32_t out = 0;
            for (int b = 0; b < 4; ++b) {
                const uint32_t sum = byte_of(p00, b) * w00 + byte_of(p01, b) * w01 + byte_of(p10, b) * w10 +
                                     byte_of(p11, b) * w11;
                // The 128 rounds the division by 256, and the sum stops at 255 instead of
                // wrapping. A stored 200 with four neighbours of 100 adds 25600 >> 8 = 100 and
                // ends at 255.
                const uint32_t v = std::min<uint32_t>(255, byte_of(p, b) + ((sum + 128) >> 8));
                out |= v << (8 * b);
            }
            row[d.left + i] = out;
        }
    }
}

void FBUF::KeyToGreyFrom(const FBUF& source, const INT_RECT* rect, const IPOINT* offset)
{
    if (!m_block || !source.m_block)
        return;
    INT_RECT d = rect ? *rect : m_valid;
    INT_RECT s = rect_at(offset, d.Width(), d.Height());
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, source.m_valid))
        return;
    for (int j = 0; j < d.Height(); ++j) {
        uint32_t* row = m_rows[size_t(d.top + j)] + d.left;
        const uint32_t* src = source.m_rows[size_t(s.top + j)] + s.left;
        for (int i = 0; i < d.Width(); ++i) {
            const uint32_t k = alpha_of(src[i]);
            // Unlike KeyToGrey, only the colour is replaced: this picture's own alpha stays,
            // whatever grey is written beside it.
            row[i] = (row[i] & 0xFF000000) | make_word(k, k, k, 0);
        }
    }
}

void FBUF::PaintThroughMask(const ABUF& mask, uint32_t colour, const INT_RECT* rect, const IPOINT* offset)
{
    if (!m_block || !mask.HasPixels())
        return;
    INT_RECT d = rect ? *rect : m_valid;
    INT_RECT s = rect_at(offset, d.Width(), d.Height());
    if (d.IsEmpty() || !clip_rect_pair(d, m_valid, s, mask.ValidRect()))
        return;
    // The preference is read once per call, so one painting never mixes the two methods. Both get
    // the same clipped rows, with the offset counted in the mask's coordinates.
    if (shaped_video_on()) {
        const PIXEL_ROW_KERNELS& kernels = pixel_row_kernels();
        for (int j = 0; j < d.Height(); ++j)
            kernels.through(m_rows[size_t(d.top + j)] + d.left, mask.Row(s.top + j) + s.left, d.Width(), colour);
        return;
    }
    for (int j = 0; j < d.Height(); ++j)
        through_straight_row(m_rows[size_t(d.top + j)] + d.left, mask.Row(s.top + j) + s.left, d.Width(), colour);
}

bool FBUF::StretchFrom(const FBUF& source, int quality, uint32_t background)
{
    const FBUF_HOOKS& h = fbuf_hooks();
    // Returns false before anything is touched if no warp routine is installed or either picture
    // has nothing to read or write.
    if (!h.warp || !m_block || !source.m_block || source.m_valid.IsEmpty() || m_valid.IsEmpty())
        return false;
    DMATRIX m;
    m.SetRectScale(source.m_valid, m_valid);
    return h.warp(source, *this, m, quality, background);
}

// ---- background tools ----

void FBUF::MaskKeyLuma(int level, int tolerance, int sense, const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    // The whole buffer is converted, not just the region, because Premultiply at the end also
    // covers the whole buffer. Converting only the region would scale the colours outside it a
    // second time.
    Unpremultiply(nullptr);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x) {
            const int luma = luma_byte(row[x]);
            const double a = alpha_of(row[x]);
            // Stays at -1 for a pixel the key does not touch, which then keeps its alpha.
            int alpha = -1;
            // A non-zero sense removes bright pixels, zero removes dark ones. Between removed and
            // kept lies a ramp as wide as the tolerance: with level 200, tolerance 9, luma 195 and
            // alpha 255 the result is 5 / 10 · 255, cut to 127. The 1 added to the tolerance keeps
            // the divisor from being 0 when the tolerance is 0.
            if (sense != 0) {
                if (luma >= level)
                    alpha = 0;
                else if (luma >= level - tolerance)
                    alpha = int((level - luma) / (tolerance + 1.0) * a);
            } else {
                // The mirror image of the branch above: with level 16 and tolerance 9, luma 16 and
                // below vanish, luma 21 keeps half its alpha and luma 26 is untouched.
                if (luma <= level)
                    alpha = 0;
                else if (luma <= level + tolerance)
                    alpha = int((luma - level) / (tolerance + 1.0) * a);
            }
            if (alpha >= 0)
                row[x] = (row[x] & 0x00FFFFFF) | (uint32_t(std::clamp(alpha, 0, 255)) << 24);
        }
    }
    Premultiply();
}

void FBUF::MaskKeyColor(uint32_t colour, int tolerance, const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    int lo[3];
    int hi[3];
    for (int k = 0; k < 3; ++k) {
        const int c = int(byte_of(colour, k));
        // Both ends belong to the range, and it is cut to what a byte can hold: 250 with a
        // tolerance of 10 accepts 240 to 255.
        lo[k] = std::max(0, c - tolerance);
        hi[k] = std::min(255, c + tolerance);
    }
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        for (int x = r.left; x < r.right; ++x) {
            if (alpha_of(row[x]) == 0)
                continue;
            // The comparison needs the straight colour, since premultiplying darkens a
            // half-transparent pixel. The converted value is not written back, so a pixel that
            // does not match keeps its exact bytes.
            const uint32_t p = unpremultiply(row[x]);
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                const int v = int(byte_of(p, k));
                inside = v >= lo[k] && v <= hi[k];
            }
            // There is no ramp here, unlike MaskKeyLuma: a match clears the whole word, which is
            // also the valid premultiplied form of full transparency.
            if (inside)
                row[x] = 0;
        }
    }
}

bool FBUF::KeyFromLuminance(const FBUF& source)
{
    if (!m_block || !source.m_block || source.m_width != m_width || source.m_height != m_height)
        return false;
    // The new alpha has to be applied to straight colours, so the old one is divided out first and
    // Premultiply below multiplies by the new one. Both cover the whole picture, as the loop does.
    Unpremultiply(nullptr);
    for (int y = 0; y < m_height; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        const uint32_t* src = source.m_rows[size_t(y)];
        for (int x = 0; x < m_width; ++x) {
            // Brings the 0 to 1020 range down to a byte: 510 gives 510 · 255 / 1024 = 127. The old
            // alpha is replaced, not multiplied.
            const uint32_t alpha = uint32_t(hsl_luminance(src[x]) * 255 / 1024);
            row[x] = (row[x] & 0x00FFFFFF) | (alpha << 24);
        }
    }
    Premultiply();
    return true;
}

// Carries the colour of pixels above the alpha threshold sideways into weaker neighbours, up to n
// on each side, while those keep their own alpha.
void FBUF::Unshape(int n, int threshold, const INT_RECT* rect)
{
    INT_RECT r;
    if (n < 1 || !Region(rect, r))
        return;
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = m_rows[size_t(y)];
        // Leaving out n columns at each end keeps x - k and x + k inside the region without a
        // test. Pixels in those margins can receive colour but do not spread their own.
        for (int x = r.left + n; x < r.right - n; ++x) {
            if (int(alpha_of(row[x])) <= threshold)
                continue;
            const uint32_t colour = row[x] & 0x00FFFFFF;
            for (int k = 1; k <= n; ++k) {
                uint32_t& p = row[x - k];
                // The spread stops at the first pixel above the threshold, so it cannot jump over
                // one and recolour what lies behind it.
                if (int(alpha_of(p)) > threshold)
                    break;
                p = (p & 0xFF000000) | colour;
            }
            // A pixel filled here stays at or below the threshold, so it does not spread further
            // when x reaches it. Where two strong pixels reach into the same gap, the right one is
            // handled later and its colour remains.
            for (int k = 1; k <= n; ++k) {
                uint32_t& p = row[x + k];
                if (int(alpha_of(p)) > threshold)
                    break;
                p = (p & 0xFF000000) | colour;
            }
        }
    }
}

// Rebuilds the rows of one parity from their neighbours. Those have the other parity and are never
// written, so the order of the rows does not matter and no rebuilt row feeds another.
void FBUF::SuppressMotion(int field, bool interpolate, const INT_RECT* rect)
{
    INT_RECT r;
    if (!Region(rect, r))
        return;
    // Parity is counted from the top of the buffer, not of the region: with a region starting at
    // row 3 and field 0, the first row rebuilt is 4.
    const int first = r.top + ((r.top & 1) != (field & 1) ? 1 : 0);
    const size_t bytes = size_t(r.Width()) * 4;
    for (int y = first; y < r.bottom; y += 2) {
        // At the region's edge the missing neighbour is replaced by the one on the other side, so
        // nothing outside the region is read. The mean of a row with itself is then that row.
        const int above = y > r.top ? y - 1 : y + 1;
        const int below = y + 1 < r.bottom ? y + 1 : y - 1;
        if (above < r.top || above >= r.bottom)
            continue;   // a region of one row has no neighbour
        uint32_t* row = m_rows[size_t(y)] + r.left;
        const uint32_t* a = m_rows[size_t(above)] + r.left;
        if (!interpolate) {
            std::memcpy(row, a, bytes);
            continue;
        }
        const uint32_t* b = m_rows[size_t(below)] + r.left;
        // The mean rounds down: bytes 5 and 8 share no bits, and half of 13 & 0xFE is 6.
        for (int x = 0; x < r.Width(); ++x) {
            // Per-byte mean without a carry between bytes.
            row[x] = (a[x] & b[x]) + (((a[x] ^ b[x]) & 0xFEFEFEFE) >> 1);
        }
    }
}

// ---- image-warper support ----

void FBUF::UnpackRow(int row, int x0, int x1, int16_t* red, int16_t* green, int16_t* blue, int16_t* alpha) const
{
    if (!m_block || row < 0 || row >= m_height)
        return;
    // Output index 0 belongs to the clipped start: a request from -4 stores pixel 0 first. The
    // arrays need room for the clipped length only.
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_width);
    const uint32_t* p = m_rows[size_t(row)];
    int x = x0, i = 0;
#if defined(__SSE2__)
    // Eight pixels a step: their bytes widened to 16 bits, then gathered channel by channel
    // (a pixel's bytes lie blue, green, red, alpha in memory).
    const __m128i zero = _mm_setzero_si128();
    for (; x + 8 <= x1; x += 8, i += 8) {
        __m128i planes[2][2];
        for (int half = 0; half < 2; ++half) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + 4 * half));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            // lo holds pixels 0 and 1, hi pixels 2 and 3. This step pairs blue 0 with blue 2 and
            // blue 1 with blue 3, and so on, so the next one can put four values of a channel in
            // order.
            const __m128i t0 = _mm_unpacklo_epi16(lo, hi), t1 = _mm_unpackhi_epi16(lo, hi);
            planes[half][0] = _mm_unpacklo_epi16(t0, t1);   // blue 0-3, green 0-3
            planes[half][1] = _mm_unpackhi_epi16(t0, t1);   // red 0-3, alpha 0-3
        }
        const auto store = [i](int16_t* to, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v); };
        store(blue, _mm_unpacklo_epi64(planes[0][0], planes[1][0]));
        store(green, _mm_unpackhi_epi64(planes[0][0], planes[1][0]));
        store(red, _mm_unpacklo_epi64(planes[0][1], planes[1][1]));
        store(alpha, _mm_unpackhi_epi64(planes[0][1], planes[1][1]));
    }
#endif
    // Takes the up to seven pixels the vector loop leaves, or the whole row without SSE2; x and i
    // simply carry on.
    for (; x < x1; ++x, ++i) {
        red[i] = int16_t(byte_of(p[x], 2));
        green[i] = int16_t(byte_of(p[x], 1));
        blue[i] = int16_t(byte_of(p[x], 0));
        alpha[i] = int16_t(alpha_of(p[x]));
    }
}

// The column form of UnpackRow, with the same clipped start for index 0. It goes through the row
// table because neighbours in a column lie a whole row apart in memory.
void FBUF::UnpackColumn(int column, int y0, int y1, int16_t* red, int16_t* green, int16_t* blue,
                        int16_t* alpha) const
{
    if (!m_block || column < 0 || column >= m_width)
        return;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, m_height);
    for (int y = y0, i = 0; y < y1; ++y, ++i) {
        const uint32_t p = m_rows[size_t(y)][column];
        red[i] = int16_t(byte_of(p, 2));
        green[i] = int16_t(byte_of(p, 1));
        blue[i] = int16_t(byte_of(p, 0));
        alpha[i] = int16_t(alpha_of(p));
    }
}

namespace
{
// The 16-bit inputs may lie outside 0 to 255. Alpha is clamped first and then caps each colour, so
// the word is a valid premultiplied pixel: alpha 100 with red 130 stores red 100, and a negative
// alpha stores 0.
inline uint32_t pack_values(int r, int g, int b, int a)
{
    const int aa = std::clamp(a, 0, 255);
    return make_word(uint32_t(std::min(std::clamp(b, 0, 255), aa)), uint32_t(std::min(std::clamp(g, 0, 255), aa)),
                     uint32_t(std::min(std::clamp(r, 0, 255), aa)), uint32_t(aa));
}
} // namespace

// Writes x0 to x1 from the arrays and clears what c0 to c1 covers on either side. With c0 = 0, x0
// = 3, x1 = 7 and c1 = 10, pixels 0 to 2 and 7 to 9 become 0 and 3 to 6 are written.
void FBUF::PackRow(int row, int x0, int x1, int c0, int c1, const int16_t* red, const int16_t* green,
                   const int16_t* blue, const int16_t* alpha)
{
    if (!m_block || row < 0 || row >= m_height)
        return;
    uint32_t* p = m_rows[size_t(row)];
    for (int x = std::max(c0, 0); x < std::min(x0, m_width); ++x)
        p[x] = 0;
    for (int x = std::max(x1, 0); x < std::min(c1, m_width); ++x)
        p[x] = 0;
    // The index moves on for pixels off the picture too, so array entry 0 always belongs to x0,
    // even when x0 is negative. This differs from UnpackRow, where entry 0 is the clipped start.
    for (int x = x0, i = 0; x < x1; ++x, ++i)
        if (x >= 0 && x < m_width)
            p[x] = pack_values(red[i], green[i], blue[i], alpha[i]);
}

void FBUF::PackColumn(int column, int y0, int y1, int c0, int c1, const int16_t* red, const int16_t* green,
                      const int16_t* blue, const int16_t* alpha)
{
    if (!m_block || column < 0 || column >= m_width)
        return;
    for (int y = std::max(c0, 0); y < std::min(y0, m_height); ++y)
        m_rows[size_t(y)][column] = 0;
    for (int y = std::max(y1, 0); y < std::min(c1, m_height); ++y)
        m_rows[size_t(y)][column] = 0;
    // As in PackRow, entry 0 belongs to y0 whether or not that row is on the picture.
    for (int y = y0, i = 0; y < y1; ++y, ++i)
        if (y >= 0 && y < m_height)
            m_rows[size_t(y)][column] = pack_values(red[i], green[i], blue[i], alpha[i]);
}

// ---- drawing ----

void FBUF::Draw(FBUF_DRAW_TARGET& target, const INT_RECT* destination, const IPOINT* offset) const
{
    if (!m_block)
        return;
    INT_RECT d = destination ? *destination : m_valid;
    INT_RECT s = rect_at(offset, d.Width(), d.Height());
    // Only the left and top are real limits here: negative target coordinates are cut off along
    // with their source pixels, while the target's own width and height are not known to this
    // code.
    const INT_RECT device(0, 0, INT_MAX, INT_MAX);
    if (d.IsEmpty() || !clip_rect_pair(d, device, s, m_valid))
        return;
    target.RealizePalette();
    // Rows lie bottom-up in memory: one row down is one row back.
    target.PutPixels(d.left, d.top, d.Width(), d.Height(), m_rows[size_t(s.top)] + s.left, -m_width * 4);
}

// Draws the part of b that a does not cover, as up to four strips that do not overlap. Each
// strip's position serves as target position and picture offset alike, so the picture appears at
// its own coordinates.
void FBUF::BltAround(FBUF_DRAW_TARGET& target, const INT_RECT& a, const INT_RECT& b) const
{
    auto draw = [&](const INT_RECT& strip) {
        if (strip.IsEmpty())
            return;
        const IPOINT at(strip.left, strip.top);
        Draw(target, &strip, &at);
    };
    if (a.IsEmpty()) {
        draw(b);
        return;
    }
    if (b.IsEmpty())
        return;
    // Clamping keeps the edges in order even when a sticks out of b or misses it; strips without
    // area are skipped by draw. For b (0, 0, 100, 100) and a (20, 30, 60, 70), the full-width
    // strips are rows 0 to 30 and 70 to 100, and between them columns 0 to 20 and 60 to 100 are
    // drawn.
    const int top_end = std::clamp(a.top, b.top, b.bottom);
    const int bottom_start = std::clamp(a.bottom, top_end, b.bottom);
    draw(INT_RECT(b.left, b.top, b.right, top_end));
    draw(INT_RECT(b.left, bottom_start, b.right, b.bottom));
    draw(INT_RECT(b.left, top_end, std::clamp(a.left, b.left, b.right), bottom_start));
    draw(INT_RECT(std::clamp(a.right, b.left, b.right), top_end, b.right, bottom_start));
}

// ---- conversion to another raster ----

FBUF* FBUF::ConvertToRaster(const VIDEO_RASTER& target, const VIDEO_RASTER& source, bool report,
                            const QString& name, int fit_mode, int fit_argument, int quality) const
{
    if (!m_block)
        return nullptr;
    if (report)
        report_raster_conversion(target, source, name, fit_mode, fit_argument);
    // Only the scale is used: the caller places the result.
    const RASTER_FIT fit = fit_picture_to_raster(m_width, m_height, source, target, fit_mode, fit_argument);
    const double right = m_width * fit.sx;
    const double bottom = m_height * fit.sy;
    // A negative scale mirrors the picture to the other side of the origin, so the box runs from
    // the smaller end to the larger. It is rounded outwards to keep partly covered pixels: a width
    // of 721 at 0.9 is 648.9 and gets 649.
    const INT_RECT box(int32_t(std::floor(std::min(0.0, right))), int32_t(std::floor(std::min(0.0, bottom))),
                       int32_t(std::ceil(std::max(0.0, right))), int32_t(std::ceil(std::max(0.0, bottom))));
    if (box.IsEmpty() || box.Width() > Dib::max_side || box.Height() > Dib::max_side)
        return nullptr;
    const FBUF_HOOKS& h = fbuf_hooks();
    const bool unscaled = fit.sx == 1.0 && fit.sy == 1.0;
    if (!h.warp && !unscaled)
        return nullptr;   // no resampler: nothing to pass off as converted
    auto* converted = new FBUF(box.Width(), box.Height());
    // Pixels that the copy or the warp does not reach stay transparent black.
    converted->Fill(0);
    if (unscaled) {
        converted->CopyFrom(*this);
    } else {
        DMATRIX m;
        m.SetScale(fit.sx, fit.sy, 1.0);
        // Moves the box's corner to (0, 0). With width 720 and a scale of -1.5 the picture spans
        // -1080 to 0, and adding 1080 brings it into the new buffer.
        m.m[12] = -box.left;
        m.m[13] = -box.top;
        h.warp(*this, *converted, m, quality, 0);
    }
    // The new object is handed over to the caller. A null result means no pixels, an empty or too
    // large box, or a scale that needs a warp routine when none is installed.
    return converted;
}

void register_fbuf_classes()
{
    register_class_FBUF();
}
