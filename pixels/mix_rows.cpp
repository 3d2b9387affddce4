/*
 * Blends rows of 32-bit pixels with integer arithmetic: a weighted mix of two rows, a scaling of
 * one row, and a weighted pair of lines laid over a background. Each operation has a plain form
 * that sets the exact rounding, and vector forms that reproduce it byte for byte and hand their
 * leftover pixels back to it. A table gathers the forms the build and the processor allow,
 * narrowest first, and the widest one within the pixel-row limit is chosen on first use and kept.
 * Mix and scale weights run 0 to 255, while the line weights run 0 to 256.
 */
#include "pixels/mix_rows.h"

#include "pixels/pixel_rows.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
// The AVX2 and AVX-512 functions carry their own target attributes, so they compile without
// raising the instruction set of the whole build; whether they may run is decided at run time in
// fbuf_mix_forms.
#define MIX_HAVE_AVX2 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// (t + 128 + ((t + 128) >> 8)) >> 8 is t / 255 rounded for every t up to 255·255, and each
// 16-bit lane below holds at most 255·255 + 128 + 254: no carry reaches the next byte.
inline uint32_t divide_lanes(uint32_t t)
{
    // The caller has already added 128 to each lane. The inner mask stops the upper lane's low
    // byte from sliding into the lower lane's high byte when the word is shifted.
    return ((t + ((t >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

// wa + wb must be 255; a larger sum could overflow a lane into its neighbour. For bytes 200 and
// 100 with weights 191 and 64: 38200 + 6400 + 128 = 44728, plus 44728 >> 8 = 174 gives 44902, and
// >> 8 gives 175.
inline uint32_t mix_pixel(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb)
{
    // Bytes 0 and 2 are worked together, then bytes 1 and 3, so that each product has 16 bits to
    // itself. 0x00800080 is the rounding half, 128, in both lanes.
    const uint32_t rb = (a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb + 0x00800080;
    const uint32_t ag = ((a >> 8) & 0x00FF00FF) * wa + ((b >> 8) & 0x00FF00FF) * wb + 0x00800080;
    return divide_lanes(rb) | (divide_lanes(ag) << 8);
}

// Gives the same result as mix_pixel against an all-zero pixel. Alpha is scaled with the colours,
// so a premultiplied pixel stays premultiplied.
inline uint32_t scale_pixel(uint32_t a, uint32_t w)
{
    const uint32_t rb = (a & 0x00FF00FF) * w + 0x00800080;
    const uint32_t ag = ((a >> 8) & 0x00FF00FF) * w + 0x00800080;
    return divide_lanes(rb) | (divide_lanes(ag) << 8);
}

// w is the share of b: 0 copies a and 255 copies b. The output may be exactly one of the input
// rows, but not one shifted by a few pixels, because the vector forms load several pixels before
// storing any.
void mix_row_plain(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t w)
{
    const uint32_t wa = 255 - w;
    for (int i = 0; i < n; ++i)
        out[i] = mix_pixel(a[i], b[i], wa, w);
}

// Here w is the share of a that is kept, so 255 leaves the row unchanged and 0 clears it.
void scale_row_plain(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    for (int i = 0; i < n; ++i)
        out[i] = scale_pixel(a[i], w);
}

// Weighs two source pixels by 256 - w1 and w1, then adds the background through whatever alpha the
// result leaves open. With alphas 255 and 0 and w1 = 64, the front alpha is (255 * 192 + 128) >> 8
// = 191, so 64 of 255 of the background shows.
inline uint32_t weigh_under_pixel(uint32_t s0, uint32_t s1, uint32_t back, uint32_t w1)
{
    const uint32_t w0 = 256 - w1;
    // Weights summing to 256 let a plain shift replace the division by 255. The largest lane is
    // 255 * 256 + 128 = 65408, which still fits 16 bits.
    const uint32_t rb = (((s0 & 0x00FF00FFu) * w0 + (s1 & 0x00FF00FFu) * w1 + 0x00800080u) >> 8) & 0x00FF00FFu;
    // The results already sit in the high byte of each lane, which is where bytes 1 and 3 belong,
    // so masking replaces a shift down and back up.
    const uint32_t ag = (((s0 >> 8) & 0x00FF00FFu) * w0 + ((s1 >> 8) & 0x00FF00FFu) * w1 + 0x00800080u) & 0xFF00FF00u;
    const uint32_t front = rb | ag;
    const uint32_t keep = 255 - (front >> 24);
    const uint32_t under_rb = divide_lanes((back & 0x00FF00FFu) * keep + 0x00800080u);
    const uint32_t under_ag = divide_lanes(((back >> 8) & 0x00FF00FFu) * keep + 0x00800080u);
    // The sum cannot carry between bytes as long as the sources are premultiplied: each front
    // colour is then at most the front alpha, and the background adds at most 255 minus that
    // alpha. A colour above its alpha could spill into the next byte.
    return front + (under_rb | (under_ag << 8));
}

// The unnamed flag is the vector forms' choice of storing past the caches. It has no effect here
// and only keeps the signature common to the table.
void weigh_under_row_plain(uint32_t* out, const uint32_t* line0, const uint32_t* line1, const uint32_t* back, int n,
                           uint32_t w, bool)
{
    for (int i = 0; i < n; ++i)
        out[i] = weigh_under_pixel(line0[i], line1[i], back[i], w);
}

#if defined(__SSE2__)
// Each 16-bit lane holds one byte's sum of products (at most 255·255) and the rounding.
inline __m128i divide_sse2(__m128i t, __m128i k128)
{
    // Sums reach 65153 after this addition, so the lanes are to be read as unsigned: the shift
    // right must be the logical one.
    t = _mm_add_epi16(t, k128);
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

void mix_row_sse2(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t w)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i va = _mm_set1_epi16(short(255 - w));
    const __m128i vb = _mm_set1_epi16(short(w));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // Interleaving with zero widens each byte to a 16-bit lane. The low and high halves are
        // handled separately and packed again in the same order.
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb));
        // The pack saturates, but each lane is at most 255 after the division, so no value is
        // altered.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(divide_sse2(lo, k128), divide_sse2(hi, k128)));
    }
    // The zero to three pixels left over go through the plain form, which rounds identically, so
    // no seam appears.
    mix_row_plain(out + i, a + i, b + i, n - i, w);
}

void scale_row_sse2(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i vw = _mm_set1_epi16(short(w));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), vw);
        const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), vw);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(divide_sse2(lo, k128), divide_sse2(hi, k128)));
    }
    scale_row_plain(out + i, a + i, n - i, w);
}
#endif

#if defined(MIX_HAVE_AVX2)
// Bytes 0 and 2 of each pixel, then bytes 1 and 3, each in its own 16-bit lane. The even
// result is the lane's high byte shifted down; the odd one is already in place once the
// low byte is masked off. No unpacking or packing (shuffles) on the way.
__attribute__((target("avx2"))) inline __m256i divided_high_bytes(__m256i t, __m256i k128)
{
    t = _mm256_add_epi16(t, k128);
    return _mm256_add_epi16(t, _mm256_srli_epi16(t, 8));
}

__attribute__((target("avx2"))) inline __m256i mix_bytes_avx2(__m256i x, __m256i y, __m256i wa, __m256i wb,
                                                              __m256i low_bytes, __m256i k128)
{
    const __m256i even = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(x, low_bytes), wa),
                                          _mm256_mullo_epi16(_mm256_and_si256(y, low_bytes), wb));
    const __m256i odd = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(x, 8), wa),
                                         _mm256_mullo_epi16(_mm256_srli_epi16(y, 8), wb));
    // Even and odd results occupy different bytes, so an OR joins them without interference.
    return _mm256_or_si256(_mm256_srli_epi16(divided_high_bytes(even, k128), 8),
                           _mm256_andnot_si256(low_bytes, divided_high_bytes(odd, k128)));
}

__attribute__((target("avx2"))) inline __m256i scale_bytes_avx2(__m256i x, __m256i w, __m256i low_bytes, __m256i k128)
{
    const __m256i even = _mm256_mullo_epi16(_mm256_and_si256(x, low_bytes), w);
    const __m256i odd = _mm256_mullo_epi16(_mm256_srli_epi16(x, 8), w);
    return _mm256_or_si256(_mm256_srli_epi16(divided_high_bytes(even, k128), 8),
                           _mm256_andnot_si256(low_bytes, divided_high_bytes(odd, k128)));
}

__attribute__((target("avx2"))) void mix_row_avx2(uint32_t* out, const uint32_t* a, const uint32_t* b, int n,
                                                  uint32_t w)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i va = _mm256_set1_epi16(short(255 - w));
    const __m256i vb = _mm256_set1_epi16(short(w));
    int i = 0;
    // Up to a 32-byte boundary of the output, then whole vectors written past the cache
    // (a field is written once and not read back by this thread): no read for ownership.
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
        out[i] = mix_pixel(a[i], b[i], 255 - w, w);
    // The streaming store needs a 32-byte aligned address, which the loop above reached after at
    // most seven pixels. The inputs may lie at another alignment, hence their unaligned loads.
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), mix_bytes_avx2(pa, pb, va, vb, low_bytes, k128));
    }
    // Streaming stores are weakly ordered. The fence puts them before later stores, so a thread
    // that is told the row is done does not see old pixels.
    _mm_sfence();
    mix_row_plain(out + i, a + i, b + i, n - i, w);
}

__attribute__((target("avx2"))) void scale_row_avx2(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i vw = _mm256_set1_epi16(short(w));
    int i = 0;
    // Single pixels up to the 32-byte boundary that the streaming store requires; scale_pixel
    // rounds as the vectors do, so the row's alignment does not affect the result.
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
        out[i] = scale_pixel(a[i], w);
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), scale_bytes_avx2(pa, vw, low_bytes, k128));
    }
    _mm_sfence();
    scale_row_plain(out + i, a + i, n - i, w);
}

// The roll's line, eight pixels a step, in the same halves of each pixel: the weighed front
// by 16-bit products, then the back's bytes times 255 - the front's alpha divided by 255
// with one high-half product ((t·257) >> 16 for t = x·k + 128), added as 32-bit words.
__attribute__((target("avx2"))) inline __m256i weigh_under8(__m256i l0, __m256i l1, __m256i back, __m256i w0,
                                                           __m256i w1)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i k257 = _mm256_set1_epi16(257);
    // Copies each pixel's alpha byte into the low half of both its 16-bit lanes; -1 writes zero.
    // The indices repeat because the shuffle works within each 16-byte half.
    const __m256i spread = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1,
                                            3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i rb = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(l0, low_bytes), w0),
                                          _mm256_mullo_epi16(_mm256_and_si256(l1, low_bytes), w1)),
                         k128),
        8);
    const __m256i ag = _mm256_andnot_si256(
        low_bytes, _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(l0, 8), w0),
                                                     _mm256_mullo_epi16(_mm256_srli_epi16(l1, 8), w1)),
                                    k128));
    const __m256i front = _mm256_or_si256(rb, ag);
    // Flipping the bits of the alpha byte gives 255 - alpha, the share left to the background.
    const __m256i k = _mm256_shuffle_epi8(_mm256_xor_si256(front, _mm256_set1_epi32(int(0xFF000000u))), spread);
    // The product must be the unsigned one, since t can reach 65153. For x = 255 and k = 64, t is
    // 16448 and t * 257 >> 16 gives 64, the same as divide_lanes.
    const __m256i under_rb =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(back, low_bytes), k), k128), k257);
    const __m256i under_ag =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(back, 8), k), k128), k257);
    // Adding whole 32-bit words, not separate bytes, repeats the plain form's addition exactly,
    // including any carry from a colour larger than its alpha.
    return _mm256_add_epi32(front, _mm256_or_si256(under_rb, _mm256_slli_epi16(under_ag, 8)));
}

__attribute__((target("avx2"))) void weigh_under_row_avx2(uint32_t* out, const uint32_t* line0, const uint32_t* line1,
                                                          const uint32_t* back, int n, uint32_t w, bool past_caches)
{
    // The weight 256 fits a 16-bit lane, so w may be 0 or 256 and select one line entirely.
    const __m256i w0 = _mm256_set1_epi16(short(256 - w));
    const __m256i w1 = _mm256_set1_epi16(short(w));
    int i = 0;
    // Only streaming stores need the aligned start; the ordinary path uses unaligned stores and
    // begins with whole vectors at once.
    if (past_caches)
        for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
            out[i] = weigh_under_pixel(line0[i], line1[i], back[i], w);
    for (; i + 8 <= n; i += 8) {
        const __m256i v = weigh_under8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line0 + i)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line1 + i)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back + i)), w0, w1);
        if (past_caches)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), v);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
    if (past_caches)
        _mm_sfence();
    // The plain form ignores the flag, so false is passed only to fill the argument.
    weigh_under_row_plain(out + i, line0 + i, line1 + i, back + i, n - i, w, false);
}

// The same sixteen pixels a step, on processors with 512-bit byte and word lanes.
#define MIX_ROWS_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
MIX_ROWS_AVX512 inline __m512i weigh_under16(__m512i l0, __m512i l1, __m512i back, __m512i w0, __m512i w1)
{
    const __m512i low_bytes = _mm512_set1_epi16(0x00FF);
    const __m512i k128 = _mm512_set1_epi16(128);
    const __m512i k257 = _mm512_set1_epi16(257);
    // The byte shuffle stays within 16-byte lanes, so one index pattern is repeated across all
    // four.
    const __m512i spread =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    const __m512i rb = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(l0, low_bytes), w0),
                                          _mm512_mullo_epi16(_mm512_and_si512(l1, low_bytes), w1)),
                         k128),
        8);
    const __m512i ag = _mm512_andnot_si512(
        low_bytes, _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(l0, 8), w0),
                                                     _mm512_mullo_epi16(_mm512_srli_epi16(l1, 8), w1)),
                                    k128));
    const __m512i front = _mm512_or_si512(rb, ag);
    const __m512i k = _mm512_shuffle_epi8(_mm512_xor_si512(front, _mm512_set1_epi32(int(0xFF000000u))), spread);
    const __m512i under_rb =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(back, low_bytes), k), k128), k257);
    const __m512i under_ag =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(back, 8), k), k128), k257);
    return _mm512_add_epi32(front, _mm512_or_si512(under_rb, _mm512_slli_epi16(under_ag, 8)));
}

MIX_ROWS_AVX512 void weigh_under_row_avx512(uint32_t* out, const uint32_t* line0, const uint32_t* line1,
                                            const uint32_t* back, int n, uint32_t w, bool past_caches)
{
    const __m512i w0 = _mm512_set1_epi16(short(256 - w));
    const __m512i w1 = _mm512_set1_epi16(short(w));
    int i = 0;
    // The 512-bit streaming store needs 64-byte alignment, so up to fifteen pixels are done singly
    // first.
    if (past_caches)
        for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 63) != 0; ++i)
            out[i] = weigh_under_pixel(line0[i], line1[i], back[i], w);
    for (; i + 16 <= n; i += 16) {
        const __m512i v = weigh_under16(_mm512_loadu_si512(line0 + i), _mm512_loadu_si512(line1 + i),
                                        _mm512_loadu_si512(back + i), w0, w1);
        if (past_caches)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), v);
        else
            _mm512_storeu_si512(out + i, v);
    }
    if (past_caches)
        _mm_sfence();
    weigh_under_row_plain(out + i, line0 + i, line1 + i, back + i, n - i, w, false);
}
#undef MIX_ROWS_AVX512
#endif
} // namespace

// Lists the usable forms from narrowest to widest. fbuf_mix_form depends on this order and on the
// list not being empty, so a new form must be inserted at its place by width.
std::vector<FBUF_MIX_FORM> fbuf_mix_forms()
{
    std::vector<FBUF_MIX_FORM> forms{{"plain", mix_row_plain, scale_row_plain, weigh_under_row_plain}};
#if defined(__SSE2__)
    // There is no SSE2 version of the line weighing, so this entry borrows the plain one.
    forms.push_back({"sse2", mix_row_sse2, scale_row_sse2, weigh_under_row_plain});
#endif
#if defined(MIX_HAVE_AVX2)
    // Running these functions on a processor without the instructions would stop the program, so
    // an entry is added only after the processor has been asked.
    if (__builtin_cpu_supports("avx2"))
        forms.push_back({"avx2", mix_row_avx2, scale_row_avx2, weigh_under_row_avx2});
    // The mix keeps its eight-pixel form: it waits on memory, not on its arithmetic.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        forms.push_back({"avx512", mix_row_avx2, scale_row_avx2, weigh_under_row_avx512});
#endif
    return forms;
}

// The choice is made once, on the first call, and the static's initialization is thread-safe. A
// pixel_form_limit() that changes afterwards has no effect on it.
const FBUF_MIX_FORM& fbuf_mix_form()
{
    // The forms are named as the pixel rows' are, narrowest first.
    static const FBUF_MIX_FORM fastest = [] {
        const std::vector<FBUF_MIX_FORM> forms = fbuf_mix_forms();
        // Starting from the plain form leaves a valid result even if no entry passes the limit
        // test; after that, each passing entry replaces the one before, so the last one wins.
        FBUF_MIX_FORM widest = forms.front();
        for (const FBUF_MIX_FORM& form : forms)
            if (pixel_form_from(PIXEL_FORM::avx512, form.name) <= pixel_form_limit())
                widest = form;
        return widest;
    }();
    return fastest;
}

// Turns a fraction into a weight for the mix and scale rows, not for the line weighing with its
// 256 steps. Values outside 0 to 1 are limited first, and halves round up: 0.5 gives 127.5 and so
// 128.
uint32_t mix_weight(double t)
{
    // A NaN would pass through the clamp unchanged, and rounding it to an integer has no defined
    // value.
    if (std::isnan(t))
        return 0;
    return uint32_t(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
}
