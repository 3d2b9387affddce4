#include "render/mix_rows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define MIX_HAVE_AVX2 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
inline uint32_t scale_pixel(uint32_t x, uint32_t k)
{
    const uint32_t rb = (((x & 0x00FF00FF) * k + 0x00800080) >> 8) & 0x00FF00FF;
    const uint32_t ag = ((((x >> 8) & 0x00FF00FF) * k + 0x00800080) >> 8) & 0x00FF00FF;
    return rb | (ag << 8);
}

// Byte-wise sum in 8 bits (no carry from one byte into the next).
inline uint32_t add_pixels(uint32_t x, uint32_t y)
{
    const uint32_t rb = ((x & 0x00FF00FF) + (y & 0x00FF00FF)) & 0x00FF00FF;
    const uint32_t ag = (((x >> 8) & 0x00FF00FF) + ((y >> 8) & 0x00FF00FF)) & 0x00FF00FF;
    return rb | (ag << 8);
}

void mix_row_plain(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t wa, uint32_t wb)
{
    for (int i = 0; i < n; ++i)
        out[i] = add_pixels(scale_pixel(a[i], wa), scale_pixel(b[i], wb));
}

void scale_row_plain(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    for (int i = 0; i < n; ++i)
        out[i] = scale_pixel(a[i], w);
}

#if defined(__SSE2__)
// Each 16-bit lane holds one byte: byte * w + 128 stays below 65536 for weights to 255.
inline __m128i scale_bytes_sse2(__m128i x, __m128i w, __m128i zero, __m128i k128)
{
    __m128i lo = _mm_unpacklo_epi8(x, zero);
    __m128i hi = _mm_unpackhi_epi8(x, zero);
    lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, w), k128), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, w), k128), 8);
    return _mm_packus_epi16(lo, hi);
}

void mix_row_sse2(uint32_t* out, const uint32_t* a, const uint32_t* b, int n, uint32_t wa, uint32_t wb)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i va = _mm_set1_epi16(short(wa));
    const __m128i vb = _mm_set1_epi16(short(wb));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi8(scale_bytes_sse2(pa, va, zero, k128), scale_bytes_sse2(pb, vb, zero, k128)));
    }
    mix_row_plain(out + i, a + i, b + i, n - i, wa, wb);
}

void scale_row_sse2(uint32_t* out, const uint32_t* a, int n, uint32_t w)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i vw = _mm_set1_epi16(short(w));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), scale_bytes_sse2(pa, vw, zero, k128));
    }
    scale_row_plain(out + i, a + i, n - i, w);
}
#endif

#if defined(MIX_HAVE_AVX2)
// Bytes 0 and 2 of each pixel, then bytes 1 and 3, each in its own 16-bit lane: byte * w +
// 128 stays below 65536 for weights to 255. The even result is the lane's high byte
// shifted down; the odd one is already in place once the low byte is masked off. No
// unpacking or packing (shuffles) on the way.
__attribute__((target("avx2"))) inline __m256i scale_bytes_avx2(__m256i x, __m256i w, __m256i low_bytes, __m256i k128)
{
    const __m256i even = _mm256_and_si256(x, low_bytes);
    const __m256i odd = _mm256_srli_epi16(x, 8);
    const __m256i even_scaled = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(even, w), k128), 8);
    const __m256i odd_scaled = _mm256_andnot_si256(low_bytes, _mm256_add_epi16(_mm256_mullo_epi16(odd, w), k128));
    return _mm256_or_si256(even_scaled, odd_scaled);
}

__attribute__((target("avx2"))) void mix_row_avx2(uint32_t* out, const uint32_t* a, const uint32_t* b, int n,
                                                  uint32_t wa, uint32_t wb)
{
    const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i va = _mm256_set1_epi16(short(wa));
    const __m256i vb = _mm256_set1_epi16(short(wb));
    int i = 0;
    // Up to a 32-byte boundary of the output, then whole vectors written past the cache
    // (a field is written once and not read back by this thread): no read for ownership.
    for (; i < n && (reinterpret_cast<uintptr_t>(out + i) & 31) != 0; ++i)
        out[i] = add_pixels(scale_pixel(a[i], wa), scale_pixel(b[i], wb));
    for (; i + 8 <= n; i += 8) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_add_epi8(scale_bytes_avx2(pa, va, low_bytes, k128),
                                            scale_bytes_avx2(pb, vb, low_bytes, k128)));
    }
    _mm_sfence();
    mix_row_plain(out + i, a + i, b + i, n - i, wa, wb);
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
    static const FBUF_MIX_FORM fastest = fbuf_mix_forms().back();
    return fastest;
}
