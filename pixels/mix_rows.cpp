#include "pixels/mix_rows.h"

#include "pixels/pixel_rows.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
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
    return ((t + ((t >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

inline uint32_t mix_pixel(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb)
{
    const uint32_t rb = (a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb + 0x00800080;
    const uint32_t ag = ((a >> 8) & 0x00FF00FF) * wa + ((b >> 8) & 0x00FF00FF) * wb + 0x00800080;
    return divide_lanes(rb) | (divide_lanes(ag) << 8);
}

inline uint32_t scale_pixel(uint32_t a, uint32_t w)
{
    const uint32_t rb = (a & 0x00FF00FF) * w + 0x00800080;
    const uint32_t ag = ((a >> 8) & 0x00FF00FF) * w + 0x00800080;
    return divide_lanes(rb) | (divide_lanes(ag) << 8);
}

void mix_row_plain(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t w)
{
    const uint32_t wa = 255 - w;
    for (int i = 0; i < n; ++i)
        out[i] = mix_pixel(a[i], b[i], wa, w);
}

void scale_row_plain(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    for (int i = 0; i < n; ++i)
        out[i] = scale_pixel(a[i], w);
}

#if defined(__SSE2__)
// Each 16-bit lane holds one byte's sum of products (at most 255·255) and the rounding.
inline __m128i divide_sse2(__m128i t, __m128i k128)
{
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
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(pb, zero), vb));
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(pa, zero), va),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(pb, zero), vb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(divide_sse2(lo, k128), divide_sse2(hi, k128)));
    }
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
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), mix_bytes_avx2(pa, pb, va, vb, low_bytes, k128));
    }
    _mm_sfence();
    mix_row_plain(out + i, a + i, b + i, n - i, w);
}

__attribute__((target("avx2"))) void scale_row_avx2(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i vw = _mm256_set1_epi16(short(w));
    int i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
        out[i] = scale_pixel(a[i], w);
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), scale_bytes_avx2(pa, vw, low_bytes, k128));
    }
    _mm_sfence();
    scale_row_plain(out + i, a + i, n - i, w);
}
#endif
} // namespace

std::vector<FBUF_MIX_FORM> fbuf_mix_forms()
{
    std::vector<FBUF_MIX_FORM> forms{{"plain", mix_row_plain, scale_row_plain}};
#if defined(__SSE2__)
    forms.push_back({"sse2", mix_row_sse2, scale_row_sse2});
#endif
#if defined(MIX_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2"))
        forms.push_back({"avx2", mix_row_avx2, scale_row_avx2});
#endif
    return forms;
}

const FBUF_MIX_FORM& fbuf_mix_form()
{
    // The forms are named as the pixel rows' are, narrowest first.
    static const FBUF_MIX_FORM fastest = [] {
        const std::vector<FBUF_MIX_FORM> forms = fbuf_mix_forms();
        FBUF_MIX_FORM widest = forms.front();
        for (const FBUF_MIX_FORM& form : forms)
            if (pixel_form_from(PIXEL_FORM::avx512, form.name) <= pixel_form_limit())
                widest = form;
        return widest;
    }();
    return fastest;
}

uint32_t mix_weight(double t)
{
    if (std::isnan(t))
        return 0;
    return uint32_t(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
}
