#include "pixels/pixel_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define PIXEL_ROWS_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace
{
inline uint32_t load_word(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Each byte times f, shifted down by 8.
inline uint32_t scale(uint32_t p, uint32_t f)
{
    uint32_t word = 0;
    for (int k = 0; k < 32; k += 8)
        word |= ((((p >> k) & 255) * f) >> 8) << k;
    return word;
}

// x·k / 255 rounded (x, k up to 255): with t = x·k + 128, (t + (t >> 8)) >> 8 is exact, so
// that what an opaque source leaves uncovered of an opaque pixel fills it to 255 again.
inline uint32_t div255(uint32_t product)
{
    const uint32_t t = product + 128;
    return (t + (t >> 8)) >> 8;
}

inline uint32_t over(uint32_t d, uint32_t s)
{
    const uint32_t sa = s >> 24;
    uint32_t word = 0;
    for (int k = 0; k < 32; k += 8)
        word |= ((div255(((d >> k) & 255) * (255 - sa)) + ((s >> k) & 255)) & 255) << k;
    return word;
}

void blend_plain(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n, uint32_t opacity)
{
    for (int i = 0; i < n; ++i) {
        uint32_t p = load_word(s + 4 * size_t(i));
        if (opacity != 255)
            p = scale(p, opacity);
        if (mask) {
            const uint32_t m = mask[i];
            if (m == 0)
                continue;
            if (m < 255)
                p = scale(p, m);
        }
        if ((p >> 24) != 0)
            d[i] = over(d[i], p);
    }
}

// The next literal packet of a coded row: its word read at *p (moved past it), `held` the
// values end leaves of the -w it announces. False for a word of 0 or more, or one end cuts.
inline bool next_literal_packet(const uint8_t*& p, const uint8_t* end, int64_t& held, bool& cut)
{
    if (end - p < 4)
        return false;
    int32_t word;
    std::memcpy(&word, p, 4);
    if (word >= 0)
        return false;
    p += 4;
    const int64_t wanted = -int64_t(word);
    held = std::min<int64_t>(wanted, (end - p) / 4);
    cut = held < wanted;
    return true;
}

// The words of a step that meets a packet's end, gathered from the packets it spans from p on,
// each packet's count read as the step comes to it: load(from, at, take) puts the take values
// at `from` into the step's lanes from `at` on. Stops once `want` lanes are filled (false) or
// where the stretch ends (true; *after set as blend_packets tells). p, left and cut move on
// with the packets, filled with the lanes.
template <typename LOAD>
inline bool gather_step_words(const uint8_t*& p, const uint8_t* end, int64_t& left, bool& cut, int want, int& filled,
                              const uint8_t** after, LOAD&& load)
{
    for (;;) {
        const int take = int(std::min<int64_t>(left, want - filled));
        if (take > 0) {
            load(p, filled, take);
            filled += take;
            p += 4 * take;
            left -= take;
        }
        if (filled == want)
            return false;
        const uint8_t* word = p;
        if (cut || !next_literal_packet(p, end, left, cut)) {
            if (!cut && end - word >= 4)
                *after = word;
            return true;
        }
    }
}

// The packets of a stretch blended one after another by the form's own blend.
template <void (*BLEND)(uint32_t*, const uint8_t*, const uint8_t*, int, uint32_t)>
int blend_packets_each(uint32_t* d, const uint8_t* values, int room, int n, const uint8_t* end, const uint8_t* mask,
                       uint32_t opacity, const uint32_t* /*ahead*/, const uint8_t** after)
{
    *after = nullptr;
    const uint8_t* p = values;
    int64_t left = std::min<int64_t>(room, (end - p) / 4);
    bool cut = left < room;
    int x = 0;
    for (;;) {
        const int take = int(std::min<int64_t>(left, n - x));
        BLEND(d + x, p, mask ? mask + x : nullptr, take, opacity);
        x += take;
        p += 4 * size_t(take);
        if (x == n || cut)
            return x;
        const uint8_t* word = p;
        if (!next_literal_packet(p, end, left, cut)) {
            if (end - word >= 4)
                *after = word;
            return x;
        }
    }
}

void paint_plain(uint32_t* d, const uint8_t* coverage, int n, uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t c = coverage[i];
        if (c == 0)
            continue;
        const uint32_t p = c == 255 ? colour : scale(colour, c);
        const uint32_t sa = p >> 24;
        if (sa == 0)
            continue;
        d[i] = sa == 255 || (d[i] >> 24) == 0 ? p : over(d[i], p);
    }
}

void through_plain(uint32_t* d, const uint8_t* mask, int n, uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t m = mask[i];
        if (m == 0)
            continue;
        const uint32_t p = m == 255 ? colour : scale(colour, m);
        const uint32_t a = p >> 24;
        if (a == 0 && m != 255)
            continue;
        const uint32_t da = d[i] >> 24;
        if (a == 255 || da == 0) {
            d[i] = p;
            continue;
        }
        const uint32_t na = da >= 254 ? 255 : a + da - ((da * a + 255) >> 8);
        d[i] = (over(d[i], p) & 0x00FFFFFFu) | (na << 24);
    }
}

#if defined(__SSE2__)
inline __m128i select4(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Four mask bytes as the low bytes of four 32-bit lanes.
inline __m128i mask4(const uint8_t* mask)
{
    int32_t word;
    std::memcpy(&word, mask, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}

// The blend's byte arithmetic on the two halves of each pixel at once: its red and blue
// bytes (mask 0x00FF00FF) and its alpha and green bytes, each in the low byte of a 16-bit
// lane, times one 16-bit factor per pixel (f: the factor in both halves of its 32-bit lane);
// no unpacking. Every product stays below 2^16.
inline __m128i scale4w(__m128i p, __m128i f)
{
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i rb = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(p, low), f), 8);
    const __m128i ag = _mm_andnot_si128(low, _mm_mullo_epi16(_mm_srli_epi16(p, 8), f));
    return _mm_or_si128(rb, ag);
}

// The 32-bit lanes' low bytes (values to 255) in both 16-bit halves of their lane.
inline __m128i halves4(__m128i v)
{
    return _mm_or_si128(v, _mm_slli_epi32(v, 16));
}

inline __m128i over4w(__m128i d, __m128i s)
{
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i k = halves4(_mm_srli_epi32(_mm_xor_si128(s, _mm_set1_epi32(int32_t(0xFF000000u))), 24));
    // x·k / 255 rounded: t = x·k + 128, then (t + (t >> 8)) >> 8, which for t below 2^16 is
    // (t·257) >> 16, the high half of one product.
    const __m128i k257 = _mm_set1_epi16(257);
    const __m128i rb = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(d, low), k), k128), k257);
    const __m128i ag = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(d, 8), k), k128), k257);
    return _mm_add_epi8(_mm_or_si128(rb, _mm_slli_epi16(ag, 8)), s);
}

template <bool SCALED, bool MASKED>
int blend4_rows(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n, uint32_t opacity)
{
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i opacity16 = _mm_set1_epi16(int16_t(opacity));
    for (; i + 4 <= n; i += 4) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t(i)));
        if (SCALED)
            p = scale4w(p, opacity16);
        __m128i keep = zero;
        if (MASKED) {
            const __m128i m = mask4(mask + i);
            p = select4(_mm_cmpeq_epi32(m, full), p, scale4w(p, halves4(m)));
            keep = _mm_cmpeq_epi32(m, zero);
        }
        keep = _mm_or_si128(keep, _mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), select4(keep, dv, over4w(dv, p)));
    }
    return i;
}

void blend_sse2(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n, uint32_t opacity)
{
    const bool scaled = opacity != 255;
    const int i = mask ? (scaled ? blend4_rows<true, true>(d, s, mask, n, opacity)
                                 : blend4_rows<false, true>(d, s, mask, n, opacity))
                       : (scaled ? blend4_rows<true, false>(d, s, mask, n, opacity)
                                 : blend4_rows<false, false>(d, s, mask, n, opacity));
    blend_plain(d + i, s + 4 * size_t(i), mask ? mask + i : nullptr, n - i, opacity);
}

void paint_sse2(uint32_t* d, const uint8_t* coverage, int n, uint32_t colour)
{
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i c = _mm_set1_epi32(int32_t(colour));
    for (; i + 4 <= n; i += 4) {
        const __m128i cov = mask4(coverage + i);
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i p = select4(_mm_cmpeq_epi32(cov, full), c, scale4w(c, halves4(cov)));
        const __m128i sa = _mm_srli_epi32(p, 24);
        const __m128i keep = _mm_or_si128(_mm_cmpeq_epi32(cov, zero), _mm_cmpeq_epi32(sa, zero));
        const __m128i take = _mm_or_si128(_mm_cmpeq_epi32(sa, full), _mm_cmpeq_epi32(_mm_srli_epi32(dv, 24), zero));
        const __m128i out = select4(take, p, over4w(dv, p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), select4(keep, dv, out));
    }
    paint_plain(d + i, coverage + i, n - i, colour);
}

void through_sse2(uint32_t* d, const uint8_t* mask, int n, uint32_t colour)
{
    int i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi32(255);
    const __m128i c = _mm_set1_epi32(int32_t(colour));
    const __m128i colour_bytes = _mm_set1_epi32(0x00FFFFFF);
    for (; i + 4 <= n; i += 4) {
        const __m128i m = mask4(mask + i);
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i whole = _mm_cmpeq_epi32(m, full);
        const __m128i p = select4(whole, c, scale4w(c, halves4(m)));
        const __m128i a = _mm_srli_epi32(p, 24);
        const __m128i da = _mm_srli_epi32(dv, 24);
        const __m128i keep =
            _mm_or_si128(_mm_cmpeq_epi32(m, zero), _mm_andnot_si128(whole, _mm_cmpeq_epi32(a, zero)));
        const __m128i take = _mm_or_si128(_mm_cmpeq_epi32(a, full), _mm_cmpeq_epi32(da, zero));
        // a + da - ((da * a + 255) >> 8) in 16-bit lanes (the products stay below 2^16).
        const __m128i product = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(da, a), full), 8);
        __m128i na = _mm_sub_epi32(_mm_add_epi32(a, da), product);
        na = select4(_mm_cmpgt_epi32(da, _mm_set1_epi32(253)), full, na);
        const __m128i mixed = _mm_or_si128(_mm_and_si128(over4w(dv, p), colour_bytes), _mm_slli_epi32(na, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), select4(keep, dv, select4(take, p, mixed)));
    }
    through_plain(d + i, mask + i, n - i, colour);
}
#endif

#if defined(PIXEL_ROWS_HAVE_AVX2)
__attribute__((target("avx2"))) inline __m256i mask8(const uint8_t* mask)
{
    int64_t word;
    std::memcpy(&word, mask, 8);
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(word));
}

// How far ahead of the pixels it blends the vector blend asks for its source's lines. A
// prefetch never faults, whatever lies there.
constexpr size_t blend_prefetch_bytes = 4096;

// The blend's byte arithmetic as in scale4w and over4w, eight pixels at a time.
__attribute__((target("avx2"))) inline __m256i scale8w(__m256i p, __m256i f)
{
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i rb = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(p, low), f), 8);
    const __m256i ag = _mm256_andnot_si256(low, _mm256_mullo_epi16(_mm256_srli_epi16(p, 8), f));
    return _mm256_or_si256(rb, ag);
}

__attribute__((target("avx2"))) inline __m256i over8w(__m256i d, __m256i s)
{
    const __m256i low = _mm256_set1_epi32(0x00FF00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i k257 = _mm256_set1_epi16(257);
    // 255 - the alpha of s (its alpha byte inverted) in both 16-bit halves of its pixel.
    const __m256i alpha_halves = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1,
                                                  3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i k =
        _mm256_shuffle_epi8(_mm256_xor_si256(s, _mm256_set1_epi32(int32_t(0xFF000000u))), alpha_halves);
    // x·k / 255 rounded, as in over4w.
    const __m256i rb =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, low), k), k128), k257);
    const __m256i ag =
        _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), k), k128), k257);
    return _mm256_add_epi8(_mm256_or_si256(rb, _mm256_slli_epi16(ag, 8)), s);
}

// The blend's source words for eight pixels: scaled by the opacity and by the mask bytes
// (the low bytes of the 32-bit lanes of m) where they are below 255; a mask byte of 0 makes
// the word 0, which leaves the pixel.
template <bool SCALED, bool MASKED>
__attribute__((target("avx2"))) inline __m256i blend8_source(__m256i p, __m256i m, __m256i opacity16)
{
    if (SCALED)
        p = scale8w(p, opacity16);
    if (MASKED)
        p = _mm256_blendv_epi8(scale8w(p, _mm256_or_si256(m, _mm256_slli_epi32(m, 16))), p,
                               _mm256_cmpeq_epi32(m, _mm256_set1_epi32(255)));
    return p;
}

// Eight pixels of d with the source words p blended over them: words of alpha 0 leave their
// pixel (made 0, over gives the pixel back exactly), opaque ones replace it.
__attribute__((target("avx2"))) inline void blend8_words(uint32_t* d, __m256i p)
{
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    if (_mm256_testz_si256(p, alpha))
        return;
    if (_mm256_testc_si256(p, alpha)) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), p);
        return;
    }
    p = _mm256_sign_epi32(p, _mm256_srli_epi32(p, 24));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), over8w(dv, p));
}

// The first `count` (below 8) pixels of d blended from words p that are 0 past them, the
// mask bytes m as in blend8_source: through a copy of the pixels, so that nothing past them
// is read or written (a masked store is slow on some processors).
template <bool SCALED, bool MASKED>
__attribute__((target("avx2"), noinline)) void blend8_part(uint32_t* d, int count, __m256i p, const uint8_t* mask,
                                                        __m256i opacity16)
{
    uint8_t bytes[8] = {};
    if (MASKED)
        std::memcpy(bytes, mask, size_t(count));
    uint32_t pixels[8] = {};
    std::memcpy(pixels, d, size_t(count) * 4);
    blend8_words(pixels, blend8_source<SCALED, MASKED>(p, mask8(bytes), opacity16));
    std::memcpy(d, pixels, size_t(count) * 4);
}

// The first `count` (up to 8) lanes of words from p, the others 0; masked lanes are not read.
__attribute__((target("avx2"))) inline __m256i load_lanes8(const uint8_t* p, int count)
{
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), lanes);
}

template <bool SCALED, bool MASKED>
__attribute__((target("avx2"))) void blend8_rows(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n,
                                                 uint32_t opacity)
{
    const __m256i opacity16 = _mm256_set1_epi16(int16_t(opacity));
    const __m256i none = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // The source runs on in memory (the coded rows of a picture follow each other), read
        // by turns with other pictures' rows: its lines are asked for well ahead.
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(s) + 4 * size_t(i) + blend_prefetch_bytes),
                     _MM_HINT_T0);
        for (int k = 0; k < 16; k += 8)
            blend8_words(d + i + k,
                         blend8_source<SCALED, MASKED>(
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * size_t(i + k))),
                             MASKED ? mask8(mask + i + k) : none, opacity16));
    }
    for (; i + 8 <= n; i += 8)
        blend8_words(d + i, blend8_source<SCALED, MASKED>(
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * size_t(i))),
                                MASKED ? mask8(mask + i) : none, opacity16));
    if (i < n)
        blend8_part<SCALED, MASKED>(d + i, n - i, load_lanes8(s + 4 * size_t(i), n - i), MASKED ? mask + i : nullptr,
                                    opacity16);
}

__attribute__((target("avx2"))) void blend_avx2(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n,
                                                uint32_t opacity)
{
    if (opacity != 255)
        mask ? blend8_rows<true, true>(d, s, mask, n, opacity) : blend8_rows<true, false>(d, s, mask, n, opacity);
    else
        mask ? blend8_rows<false, true>(d, s, mask, n, opacity) : blend8_rows<false, false>(d, s, mask, n, opacity);
}

// The source of a stretch of packets runs on in memory: its lines are asked for well
// ahead; so are the caller's next pixels, or else the destination's own further on.
inline void blend_prefetch(const uint8_t* p, const uint32_t* d, const uint32_t* ahead, int x)
{
    _mm_prefetch(reinterpret_cast<const char*>(p) + blend_prefetch_bytes, _MM_HINT_T0);
    _mm_prefetch(ahead ? reinterpret_cast<const char*>(ahead + x)
                       : reinterpret_cast<const char*>(d + x) + blend_prefetch_bytes,
                 _MM_HINT_T0);
}

// Eight pixels of a stretch from x on, from their words.
template <bool SCALED, bool MASKED>
__attribute__((target("avx2"))) inline void blend8_step(uint32_t* d, int x, __m256i words, const uint8_t* mask,
                                                        __m256i opacity16)
{
    blend8_words(d + x, blend8_source<SCALED, MASKED>(words, MASKED ? mask8(mask + x) : _mm256_setzero_si256(),
                                                      opacity16));
}

// The blend of a row's literal packets as one row, eight destination pixels a step whatever
// the packets' lengths (as the sixteen-pixel form below): the steps that lie inside a packet
// run in a loop of their own, and the one step that meets a packet's end takes its words
// from the packets it spans, so that no packet ends in a short step.
template <bool SCALED, bool MASKED>
__attribute__((target("avx2"))) int blend8_packets_rows(uint32_t* d, const uint8_t* values, int room, int n,
                                                        const uint8_t* end, const uint8_t* mask, uint32_t opacity,
                                                        const uint32_t* ahead, const uint8_t** after)
{
    *after = nullptr;
    const __m256i opacity16 = _mm256_set1_epi16(int16_t(opacity));
    const __m256i none = _mm256_setzero_si256();
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const uint8_t* p = values;
    int64_t left = std::min<int64_t>(room, (end - p) / 4);   // values left in the packet from p
    bool cut = left < room;                                    // the packet is the stretch's last
    int x = 0;
    for (;;) {
        const int64_t whole = std::min<int64_t>(left, n - x) / 8;
        for (int64_t k = 0; k + 2 <= whole; k += 2) {
            blend_prefetch(p, d, ahead, x);
            blend8_step<SCALED, MASKED>(d, x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), mask, opacity16);
            x += 8;
            blend8_step<SCALED, MASKED>(d, x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), mask, opacity16);
            x += 8;
            p += 64;
        }
        if (whole % 2 != 0) {
            blend_prefetch(p, d, ahead, x);
            blend8_step<SCALED, MASKED>(d, x, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), mask, opacity16);
            x += 8;
            p += 32;
        }
        left -= whole * 8;
        if (x == n)
            return x;
        // The step at the packet's end, where a literal packet of enough values follows (a
        // row of random or photographic pixels): its first lanes from this packet, the
        // others from one word further on, past the next packet's count.
        if (n - x >= 8 && !cut) {
            const uint8_t* next = p + 4 * left;
            int64_t next_left = 0;
            bool next_cut = false;
            if (next_literal_packet(next, end, next_left, next_cut) && next_left >= 8 - left) {
                const __m256i here = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(left)), lane);
                const __m256i words =
                    _mm256_blendv_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), here);
                blend_prefetch(p, d, ahead, x);
                blend8_step<SCALED, MASKED>(d, x, words, mask, opacity16);
                x += 8;
                p = next + 4 * (8 - left);
                left = next_left - (8 - left);
                cut = next_cut;
                continue;
            }
        }
        // Otherwise the step's words are gathered: lane j of a load from p - 4 * filled reads
        // p + 4 * (j - filled), so each packet's words land in their own lanes.
        const int want = std::min(8, n - x);
        __m256i words = none;
        int filled = 0;
        const bool ended = gather_step_words(
            p, end, left, cut, want, filled, after,
            [&](const uint8_t* from, int at, int take) __attribute__((target("avx2"))) {
                const __m256i lanes = _mm256_and_si256(_mm256_cmpgt_epi32(lane, _mm256_set1_epi32(at - 1)),
                                                       _mm256_cmpgt_epi32(_mm256_set1_epi32(at + take), lane));
                words = _mm256_or_si256(
                    words, _mm256_maskload_epi32(
                               reinterpret_cast<const int*>(reinterpret_cast<uintptr_t>(from) - 4 * uintptr_t(at)), lanes));
            });
        blend_prefetch(p, d, ahead, x);
        if (filled == 8)
            blend8_step<SCALED, MASKED>(d, x, words, mask, opacity16);
        else if (filled > 0)
            blend8_part<SCALED, MASKED>(d + x, filled, words, MASKED ? mask + x : nullptr, opacity16);
        x += filled;
        if (ended || x == n)
            return x;
    }
}

__attribute__((target("avx2"))) int blend_packets_avx2(uint32_t* d, const uint8_t* values, int room, int n,
                                                       const uint8_t* end, const uint8_t* mask, uint32_t opacity,
                                                       const uint32_t* ahead, const uint8_t** after)
{
    if (opacity != 255)
        return mask ? blend8_packets_rows<true, true>(d, values, room, n, end, mask, opacity, ahead, after)
                    : blend8_packets_rows<true, false>(d, values, room, n, end, mask, opacity, ahead, after);
    return mask ? blend8_packets_rows<false, true>(d, values, room, n, end, mask, opacity, ahead, after)
                : blend8_packets_rows<false, false>(d, values, room, n, end, mask, opacity, ahead, after);
}

// Eight pixels of paint; lanes outside `lanes` are neither read nor written.
__attribute__((target("avx2"))) inline void paint8(uint32_t* d, __m256i cov, __m256i c, __m256i lanes, bool whole)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i dv = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))
                             : _mm256_maskload_epi32(reinterpret_cast<const int*>(d), lanes);
    const __m256i p =
        _mm256_blendv_epi8(scale8w(c, _mm256_or_si256(cov, _mm256_slli_epi32(cov, 16))), c, _mm256_cmpeq_epi32(cov, full));
    const __m256i sa = _mm256_srli_epi32(p, 24);
    const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(cov, zero), _mm256_cmpeq_epi32(sa, zero));
    const __m256i take =
        _mm256_or_si256(_mm256_cmpeq_epi32(sa, full), _mm256_cmpeq_epi32(_mm256_srli_epi32(dv, 24), zero));
    const __m256i out = _mm256_blendv_epi8(_mm256_blendv_epi8(over8w(dv, p), p, take), dv, keep);
    if (whole)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d), lanes, out);
}

__attribute__((target("avx2"))) void paint_avx2(uint32_t* d, const uint8_t* coverage, int n, uint32_t colour)
{
    int i = 0;
    const __m256i c = _mm256_set1_epi32(int32_t(colour));
    const __m256i all = _mm256_set1_epi32(-1);
    const bool opaque = (colour >> 24) == 255;
    for (; i + 8 <= n; i += 8) {
        // Eight pixels of nothing, or of the opaque colour in full, need no arithmetic.
        uint64_t bytes;
        std::memcpy(&bytes, coverage + i, 8);
        if (bytes == 0)
            continue;
        if (opaque && bytes == ~uint64_t(0)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), c);
            continue;
        }
        paint8(d + i, mask8(coverage + i), c, all, true);
    }
    if (i == n)
        return;
    // The last one to seven pixels: their coverage bytes copied out, the pixels masked.
    uint8_t tail[8] = {};
    std::memcpy(tail, coverage + i, size_t(n - i));
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    paint8(d + i, mask8(tail), c, lanes, false);
}

// Eight pixels through the mask; lanes outside `lanes` are neither read nor written.
__attribute__((target("avx2"))) inline void through8(uint32_t* d, __m256i m, __m256i c, __m256i lanes, bool whole_row)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi32(255);
    const __m256i dv = whole_row ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d))
                                 : _mm256_maskload_epi32(reinterpret_cast<const int*>(d), lanes);
    const __m256i whole = _mm256_cmpeq_epi32(m, full);
    const __m256i p = _mm256_blendv_epi8(scale8w(c, _mm256_or_si256(m, _mm256_slli_epi32(m, 16))), c, whole);
    const __m256i a = _mm256_srli_epi32(p, 24);
    const __m256i da = _mm256_srli_epi32(dv, 24);
    const __m256i keep =
        _mm256_or_si256(_mm256_cmpeq_epi32(m, zero), _mm256_andnot_si256(whole, _mm256_cmpeq_epi32(a, zero)));
    const __m256i take = _mm256_or_si256(_mm256_cmpeq_epi32(a, full), _mm256_cmpeq_epi32(da, zero));
    // da * a stays below 2^16: the 16-bit product of each lane's low half is the whole.
    const __m256i product = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi16(da, a), full), 8);
    __m256i na = _mm256_sub_epi32(_mm256_add_epi32(a, da), product);
    na = _mm256_blendv_epi8(na, full, _mm256_cmpgt_epi32(da, _mm256_set1_epi32(253)));
    const __m256i mixed = _mm256_or_si256(_mm256_and_si256(over8w(dv, p), _mm256_set1_epi32(0x00FFFFFF)),
                                          _mm256_slli_epi32(na, 24));
    const __m256i out = _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, p, take), dv, keep);
    if (whole_row)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
    else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(d), lanes, out);
}

__attribute__((target("avx2"))) void through_avx2(uint32_t* d, const uint8_t* mask, int n, uint32_t colour)
{
    int i = 0;
    const __m256i c = _mm256_set1_epi32(int32_t(colour));
    const __m256i all = _mm256_set1_epi32(-1);
    // A translucent panel over a plain background: eight equal pixels under eight equal
    // mask bytes come out as the last such eight did.
    uint64_t last_mask = 0;
    uint32_t last_pixel = 0;
    __m256i last_out = _mm256_setzero_si256();
    for (; i + 8 <= n; i += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, mask + i, 8);
        if (bytes == 0)
            continue;
        const uint32_t first = d[i];
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const bool uniform = bytes == (bytes & 0xFF) * 0x0101010101010101u &&
                             _mm256_movemask_epi8(_mm256_cmpeq_epi32(dv, _mm256_set1_epi32(int32_t(first)))) == -1;
        if (uniform && bytes == last_mask && first == last_pixel) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), last_out);
            continue;
        }
        through8(d + i, mask8(mask + i), c, all, true);
        if (uniform) {
            last_mask = bytes;
            last_pixel = first;
            last_out = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        }
    }
    if (i == n)
        return;
    uint8_t tail[8] = {};
    std::memcpy(tail, mask + i, size_t(n - i));
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    through8(d + i, mask8(tail), c, lanes, false);
}
#endif

#if defined(PIXEL_ROWS_HAVE_AVX2)
// The blend sixteen pixels at a time, on processors with 512-bit byte and word lanes: the
// same byte arithmetic as blend8, with the lanes kept or written chosen by mask registers.
#define PIXEL_ROWS_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

PIXEL_ROWS_AVX512 inline __m512i scale16w(__m512i p, __m512i f)
{
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i rb = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_and_si512(p, low), f), 8);
    const __m512i ag = _mm512_andnot_si512(low, _mm512_mullo_epi16(_mm512_srli_epi16(p, 8), f));
    return _mm512_or_si512(rb, ag);
}

PIXEL_ROWS_AVX512 inline __m512i over16w(__m512i d, __m512i s)
{
    const __m512i low = _mm512_set1_epi32(0x00FF00FF);
    const __m512i k128 = _mm512_set1_epi16(128);
    // 255 - the alpha of s in both 16-bit halves of its pixel (the shuffle works within
    // each 128-bit lane, the same pattern in all four).
    const __m512i alpha_halves = _mm512_broadcast_i32x4(
        _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    const __m512i k = _mm512_shuffle_epi8(_mm512_xor_si512(s, _mm512_set1_epi32(int32_t(0xFF000000u))), alpha_halves);
    // x·k / 255 rounded, as in over4w.
    const __m512i k257 = _mm512_set1_epi16(257);
    const __m512i rb =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(d, low), k), k128), k257);
    const __m512i ag =
        _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(d, 8), k), k128), k257);
    return _mm512_add_epi8(_mm512_or_si512(rb, _mm512_slli_epi16(ag, 8)), s);
}

// Sixteen pixels of the blend from their source words p (0 outside `lanes`); lanes outside
// `lanes` are neither read nor written. Words that come out of alpha 0 (a mask byte of 0
// scales to nothing) are made 0: over gives their pixels back exactly.
template <bool SCALED, bool MASKED, bool WHOLE>
PIXEL_ROWS_AVX512 inline void blend16_words(uint32_t* d, __m512i p, const uint8_t* mask, __m512i opacity16,
                                            __mmask16 lanes)
{
    const __m512i alpha = _mm512_set1_epi32(int32_t(0xFF000000u));
    if (SCALED)
        p = scale16w(p, opacity16);
    if (MASKED) {
        const __m512i m = _mm512_cvtepu8_epi32(WHOLE ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask))
                                                     : _mm_maskz_loadu_epi8(lanes, mask));
        const __mmask16 whole = _mm512_cmpeq_epi32_mask(m, _mm512_set1_epi32(255));
        p = _mm512_mask_blend_epi32(whole, scale16w(p, _mm512_or_si512(m, _mm512_slli_epi32(m, 16))), p);
    }
    const __mmask16 drawn = _mm512_test_epi32_mask(p, alpha);
    if (drawn == 0)
        return;
    if (WHOLE && _mm512_cmpeq_epi32_mask(_mm512_and_si512(p, alpha), alpha) == 0xFFFF) {
        // Opaque pixels replace what is there: over gives them unchanged.
        _mm512_storeu_si512(d, p);
        return;
    }
    p = _mm512_maskz_mov_epi32(drawn, p);
    if (WHOLE) {
        _mm512_storeu_si512(d, over16w(_mm512_loadu_si512(d), p));
        return;
    }
    _mm512_mask_storeu_epi32(d, lanes, over16w(_mm512_maskz_loadu_epi32(lanes, d), p));
}

// Sixteen pixels of the blend; lanes outside `lanes` are neither read nor written.
template <bool SCALED, bool MASKED, bool WHOLE>
PIXEL_ROWS_AVX512 inline void blend16(uint32_t* d, const uint8_t* s, const uint8_t* mask, __m512i opacity16,
                                      __mmask16 lanes)
{
    blend16_words<SCALED, MASKED, WHOLE>(d, WHOLE ? _mm512_loadu_si512(s) : _mm512_maskz_loadu_epi32(lanes, s), mask,
                                         opacity16, lanes);
}

template <bool SCALED, bool MASKED>
PIXEL_ROWS_AVX512 void blend16_rows(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n, uint32_t opacity)
{
    const __m512i opacity16 = _mm512_set1_epi16(int16_t(opacity));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        // As in blend8_rows: the source's lines asked for well ahead, and the destination's
        // too (the first picture of a band meets the target's rows outside the caches).
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(s) + 4 * size_t(i) + blend_prefetch_bytes),
                     _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(d + i) + blend_prefetch_bytes, _MM_HINT_T0);
        blend16<SCALED, MASKED, true>(d + i, s + 4 * size_t(i), MASKED ? mask + i : nullptr, opacity16, 0xFFFF);
    }
    if (i == n)
        return;
    // The last one to fifteen pixels: only their lanes are read and written.
    const __mmask16 lanes = __mmask16((1u << (n - i)) - 1);
    blend16<SCALED, MASKED, false>(d + i, s + 4 * size_t(i), MASKED ? mask + i : nullptr, opacity16, lanes);
}

PIXEL_ROWS_AVX512 void blend_avx512(uint32_t* d, const uint8_t* s, const uint8_t* mask, int n, uint32_t opacity)
{
    if (opacity != 255)
        mask ? blend16_rows<true, true>(d, s, mask, n, opacity) : blend16_rows<true, false>(d, s, mask, n, opacity);
    else
        mask ? blend16_rows<false, true>(d, s, mask, n, opacity) : blend16_rows<false, false>(d, s, mask, n, opacity);
}

// The blend of a row's literal packets as one row: sixteen destination pixels a step whatever
// the packets' lengths. The steps inside a packet run in a loop of their own; the one step
// that meets a packet's end gathers its words from the packets it spans, each packet's count
// read as the step comes to it. A row of packets of 127 values so costs no masked tail at the
// end of every packet, and no pass of its own over the counts.
template <bool SCALED, bool MASKED>
PIXEL_ROWS_AVX512 int blend16_packets_rows(uint32_t* d, const uint8_t* values, int room, int n, const uint8_t* end,
                                           const uint8_t* mask, uint32_t opacity, const uint32_t* ahead,
                                           const uint8_t** after)
{
    *after = nullptr;
    const __m512i opacity16 = _mm512_set1_epi16(int16_t(opacity));
    const uint8_t* p = values;
    int64_t left = std::min<int64_t>(room, (end - p) / 4);   // values left in the packet from p
    bool cut = left < room;                                    // the packet is the stretch's last
    int x = 0;
    for (;;) {
        const int64_t whole = std::min<int64_t>(left, n - x) / 16;
        for (int64_t k = 0; k < whole; ++k) {
            blend_prefetch(p, d, ahead, x);
            blend16_words<SCALED, MASKED, true>(d + x, _mm512_loadu_si512(p), MASKED ? mask + x : nullptr, opacity16,
                                                0xFFFF);
            x += 16;
            p += 64;
        }
        left -= whole * 16;
        if (x == n)
            return x;
        // The step at the packet's end, where a literal packet of enough values follows: its
        // first lanes from this packet, the others from one word further on, past the count.
        if (n - x >= 16 && !cut) {
            const uint8_t* next = p + 4 * left;
            int64_t next_left = 0;
            bool next_cut = false;
            if (next_literal_packet(next, end, next_left, next_cut) && next_left >= 16 - left) {
                const __m512i words = _mm512_mask_blend_epi32(__mmask16((1u << left) - 1), _mm512_loadu_si512(p + 4),
                                                              _mm512_loadu_si512(p));
                blend_prefetch(p, d, ahead, x);
                blend16_words<SCALED, MASKED, true>(d + x, words, MASKED ? mask + x : nullptr, opacity16, 0xFFFF);
                x += 16;
                p = next + 4 * (16 - left);
                left = next_left - (16 - left);
                cut = next_cut;
                continue;
            }
        }
        // Otherwise the step's words are gathered: lane j of a load from p - 4 * filled reads
        // p + 4 * (j - filled), so each packet's words land in their own lanes.
        const int want = std::min(16, n - x);
        __m512i words = _mm512_setzero_si512();
        int filled = 0;
        const bool ended = gather_step_words(
            p, end, left, cut, want, filled, after, [&](const uint8_t* from, int at, int take) PIXEL_ROWS_AVX512 {
                words = _mm512_mask_loadu_epi32(
                    words, __mmask16(((1u << take) - 1) << at),
                    reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(from) - 4 * uintptr_t(at)));
            });
        blend_prefetch(p, d, ahead, x);
        if (filled == 16)
            blend16_words<SCALED, MASKED, true>(d + x, words, MASKED ? mask + x : nullptr, opacity16, 0xFFFF);
        else if (filled > 0)
            blend16_words<SCALED, MASKED, false>(d + x, words, MASKED ? mask + x : nullptr, opacity16,
                                                 __mmask16((1u << filled) - 1));
        x += filled;
        if (ended || x == n)
            return x;
    }
}

PIXEL_ROWS_AVX512 int blend_packets_avx512(uint32_t* d, const uint8_t* values, int room, int n, const uint8_t* end,
                                           const uint8_t* mask, uint32_t opacity, const uint32_t* ahead,
                                           const uint8_t** after)
{
    if (opacity != 255)
        return mask ? blend16_packets_rows<true, true>(d, values, room, n, end, mask, opacity, ahead, after)
                    : blend16_packets_rows<true, false>(d, values, room, n, end, mask, opacity, ahead, after);
    return mask ? blend16_packets_rows<false, true>(d, values, room, n, end, mask, opacity, ahead, after)
                : blend16_packets_rows<false, false>(d, values, room, n, end, mask, opacity, ahead, after);
}
#undef PIXEL_ROWS_AVX512
#endif

PIXEL_FORM widest_form();

std::vector<PIXEL_ROW_KERNELS> make_forms()
{
    const PIXEL_FORM widest = widest_form();
    std::vector<PIXEL_ROW_KERNELS> forms{
        {"plain", PIXEL_FORM::plain, blend_plain, paint_plain, through_plain, blend_packets_each<blend_plain>}};
#if defined(__SSE2__)
    forms.push_back({"sse2", PIXEL_FORM::sse2, blend_sse2, paint_sse2, through_sse2, blend_packets_each<blend_sse2>});
#endif
#if defined(PIXEL_ROWS_HAVE_AVX2)
    if (widest >= PIXEL_FORM::avx2)
        forms.push_back({"avx2", PIXEL_FORM::avx2, blend_avx2, paint_avx2, through_avx2, blend_packets_avx2});
    // Paint and through keep their eight-pixel form: their pictures' rows are short.
    if (widest >= PIXEL_FORM::avx512)
        forms.push_back({"avx512", PIXEL_FORM::avx512, blend_avx512, paint_avx2, through_avx2, blend_packets_avx512});
#endif
    return forms;
}

PIXEL_FORM widest_form()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        return PIXEL_FORM::avx512;
    if (__builtin_cpu_supports("avx2"))
        return PIXEL_FORM::avx2;
#endif
#if defined(__SSE2__)
    return PIXEL_FORM::sse2;
#else
    return PIXEL_FORM::plain;
#endif
}
} // namespace

PIXEL_FORM pixel_form_from(PIXEL_FORM widest, const char* asked)
{
    if (!asked)
        return widest;
    for (PIXEL_FORM form : {PIXEL_FORM::plain, PIXEL_FORM::sse2, PIXEL_FORM::avx2, PIXEL_FORM::avx512})
        if (std::strcmp(asked, pixel_form_name(form)) == 0)
            return std::min(form, widest);
    return widest;
}

PIXEL_FORM pixel_form_limit()
{
    static const PIXEL_FORM limit = pixel_form_from(widest_form(), std::getenv("VELLASTRO_PIXEL_FORM"));
    return limit;
}

const char* pixel_form_name(PIXEL_FORM form)
{
    switch (form) {
    case PIXEL_FORM::plain: return "plain";
    case PIXEL_FORM::sse2: return "sse2";
    case PIXEL_FORM::avx2: return "avx2";
    case PIXEL_FORM::avx512: return "avx512";
    }
    return "plain";
}

std::vector<PIXEL_ROW_KERNELS> pixel_row_kernel_forms()
{
    return make_forms();
}

const PIXEL_ROW_KERNELS& pixel_row_kernels()
{
    static const PIXEL_ROW_KERNELS chosen = [] {
        const std::vector<PIXEL_ROW_KERNELS> forms = make_forms();
        const PIXEL_FORM limit = pixel_form_limit();
        PIXEL_ROW_KERNELS widest = forms.front();
        for (const PIXEL_ROW_KERNELS& form : forms)
            if (form.form <= limit)
                widest = form;
        return widest;
    }();
    return chosen;
}

void through_straight_row(uint32_t* d, const uint8_t* mask, int n, uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const uint32_t cover = mask[i];
        if (cover == 0)
            continue;
        uint32_t c = colour;
        if (cover < 255) {
            const uint32_t ca = ((c >> 24) * cover) >> 8;
            c = (c & 0x00FFFFFF) | (ca << 24);
            if (ca == 0)
                continue;
        }
        const uint32_t ca = c >> 24;
        const uint32_t dp = d[i];
        const uint32_t da = dp >> 24;
        if (ca == 255 || da == 0) {
            d[i] = c;
            continue;
        }
        uint32_t na;
        uint32_t t;
        if (da >= 254) {
            na = 255;
            t = ca;
        } else {
            na = da + ca - ((da * ca + 255) >> 8);
            t = (ca * 256) / na;
        }
        uint32_t word = na << 24;
        for (int k = 0; k < 24; k += 8) {
            const int dv = int((dp >> k) & 255);
            const int cv = int((c >> k) & 255);
            word |= (uint32_t(dv + (((cv - dv) * int(t) + 128) >> 8)) & 0xFF) << k;
        }
        d[i] = word;
    }
}

// The address sanitizer does not see a string store's writes: its builds fill the plain way.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXEL_ROWS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PIXEL_ROWS_ADDRESS_SANITIZER
#define PIXEL_ROWS_ADDRESS_SANITIZER 0
#endif

void fill_pixel_row(uint32_t* d, size_t n, uint32_t value, bool large_buffer)
{
#if defined(__SSE2__)
    // Streaming stores need 16-byte alignment: the head is written the plain way.
    if (large_buffer && n >= 64) {
        size_t i = 0;
        while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0)
            d[i++] = value;
        const __m128i v = _mm_set1_epi32(int32_t(value));
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), v);
        for (; i < n; ++i)
            d[i] = value;
        _mm_sfence();
        return;
    }
#endif
    (void)large_buffer;
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !PIXEL_ROWS_ADDRESS_SANITIZER
    // A long fill (16 KB or more) goes as one string store: the processor writes whole cache
    // lines without reading each in first, which plain vector stores make it do.
    if (constexpr size_t string_fill_words = 4096; n >= string_fill_words) {
        asm volatile("rep stosl" : "+D"(d), "+c"(n) : "a"(value) : "memory");
        return;
    }
#endif
    std::fill(d, d + n, value);
}

void copy_pixel_row(uint32_t* d, const uint32_t* s, size_t n, bool large_buffer)
{
#if defined(__SSE2__)
    if (large_buffer && n >= 64) {
        size_t i = 0;
        while (i < n && (reinterpret_cast<uintptr_t>(d + i) & 15) != 0) {
            d[i] = s[i];
            ++i;
        }
        for (; i + 4 <= n; i += 4)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        for (; i < n; ++i)
            d[i] = s[i];
        _mm_sfence();
        return;
    }
#endif
    (void)large_buffer;
    if (n != 0)
        std::memcpy(d, s, n * sizeof(uint32_t));
}
