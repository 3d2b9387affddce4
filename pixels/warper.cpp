#include "pixels/warper.h"

#include "pixels/fbuf.h"
#include "pixels/kcolor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
IMAGE_WARPER_HOOKS& warper_hooks()
{
    static IMAGE_WARPER_HOOKS hooks;
    return hooks;
}

constexpr int32_t one = 0x10000;
constexpr int level_count = 9;   // the line itself and up to eight reductions

// 16.16 from a double; non-finite and far-off values land well outside any line, where
// they read the border, without overflowing the level arithmetic.
int32_t to_fixed(double value)
{
    if (!std::isfinite(value))
        return -(1 << 29);
    value = std::clamp(value, -32767.0, 32767.0);
    return int32_t(std::trunc(value * 65536.0));
}

inline int clamp_to_int(double value, int low, int high)
{
    if (!std::isfinite(value))
        return value > 0 ? high : low;
    return int(std::clamp(value, double(low), double(high)));
}

inline uint32_t channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// The middle taps of a halving, outputs j = first .. last, four at a time while the last
// sample a step reads lies inside the line, the rest one at a time.
// The same sums as the scalar loop, exact in 32 bits: 32-bit lane i of the samples loaded
// from s + 2j + 2m holds the pair (s[2(j+i) + 2m], s[2(j+i) + 2m + 1]), which one multiply-add
// weighs at once, so the five loads give every tap of four outputs.
void halve_middle(const int16_t* s, int n, int first, int last, int16_t* o)
{
    int j = first;
#if defined(__SSE2__)
    const auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i outer = _mm_setr_epi16(-4, 0, -4, 0, -4, 0, -4, 0);   // s[2j - 4], s[2j + 4]
    const __m128i before = _mm_setr_epi16(4, 10, 4, 10, 4, 10, 4, 10);   // s[2j - 2], s[2j - 1]
    const __m128i centre = _mm_setr_epi16(12, 10, 12, 10, 12, 10, 12, 10);   // s[2j], s[2j + 1]
    const __m128i after = _mm_setr_epi16(4, 0, 4, 0, 4, 0, 4, 0);   // s[2j + 2]
    const __m128i round_in = _mm_set1_epi32(31);
    for (; j + 3 <= last && 2 * j + 11 < n; j += 4) {
        const int16_t* p = s + 2 * j;
        __m128i sum = _mm_add_epi32(_mm_madd_epi16(load(p - 4), outer), _mm_madd_epi16(load(p - 2), before));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(load(p), centre));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(load(p + 2), after));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(load(p + 4), outer));
        // Divided by 32 toward zero, as the integer division; then the low 16 bits, as the
        // conversion to a sample keeps them.
        sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_and_si128(_mm_srai_epi32(sum, 31), round_in)), 5);
        sum = _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + j), _mm_packs_epi32(sum, sum));
    }
#endif
    for (; j <= last; ++j) {
        const int sum = 12 * s[2 * j] + 10 * (s[2 * j - 1] + s[2 * j + 1]) + 4 * (s[2 * j - 2] + s[2 * j + 2]) -
                        4 * (s[2 * j - 4] + s[2 * j + 4]);
        o[j] = int16_t(sum / 32);   // toward zero
    }
}
} // namespace

void set_image_warper_hooks(const IMAGE_WARPER_HOOKS& hooks)
{
    warper_hooks() = hooks;
}

// Line buffers, positions and the pyramid of the current line.
struct IMAGE_WARPER::WORK {
    std::vector<int16_t> in[4];
    std::vector<int16_t> out[4];
    std::vector<int32_t> positions;
    std::vector<int16_t> levels;   // the reduced levels of the line being resampled
};

IMAGE_WARPER::IMAGE_WARPER() = default;

IMAGE_WARPER::IMAGE_WARPER(FBUF* source, FBUF* destination, const DMATRIX& transform, bool run_now, int quality,
                           const INT_RECT* clip, const uint32_t* background)
{
    m_source_ref = source;
    m_destination_ref = destination;
    m_source = source;
    m_destination = destination;
    Start(transform, quality, clip, background);
    if (run_now)
        Run();
}

IMAGE_WARPER::~IMAGE_WARPER()
{
    Reset();
}

void IMAGE_WARPER::WarpNow(const FBUF& source, FBUF& destination, const DMATRIX& transform, int quality,
                           uint32_t background)
{
    IMAGE_WARPER warper;
    warper.m_source = &source;
    warper.m_destination = &destination;
    warper.Start(transform, quality, nullptr, background ? &background : nullptr);
    warper.Run();
}

void IMAGE_WARPER::Start(const DMATRIX& transform, int quality, const INT_RECT* clip, const uint32_t* background)
{
    m_transform = transform;
    m_quality = std::clamp(quality, 0, max_quality);
    m_real_destination = m_destination;
    m_clip = INT_RECT(0, 0, 0, 0);
    if (m_destination && m_destination->HasPixels()) {
        m_clip = m_destination->ValidRect();
        if (clip)
            m_clip.IntersectWith(*clip);
    }
    m_real_clip = m_clip;
    m_background = background ? *background : RGBA::Clear.Word();
    m_stage = stage_setup;
    m_line = 0;
}

void IMAGE_WARPER::Run()
{
    while (Step()) {
        if (!m_wait_cursor && m_stage >= stage_rows && m_stage <= stage_general) {
            m_wait_cursor = true;
            if (warper_hooks().begin_wait_cursor)
                warper_hooks().begin_wait_cursor();
        }
    }
}

void IMAGE_WARPER::Reset()
{
    if (m_wait_cursor) {
        m_wait_cursor = false;
        if (warper_hooks().end_wait_cursor)
            warper_hooks().end_wait_cursor();
    }
    m_work.reset();
    m_intermediate.Reset();
    m_temporary.Reset();
    m_source_ref.Reset();
    m_destination_ref.Reset();
    m_source = nullptr;
    m_destination = nullptr;
    m_real_destination = nullptr;
    m_clip = INT_RECT(0, 0, 0, 0);
    m_stage = stage_idle;
}

int IMAGE_WARPER::Step()
{
    switch (m_stage) {
    case stage_setup:
        Setup();
        return 1;
    case stage_rows:
    case stage_transposed_rows:
        StepFirstPass(m_stage == stage_transposed_rows);
        return 1;
    case stage_columns:
    case stage_transposed_columns:
        StepSecondPass(m_stage == stage_transposed_columns);
        return 1;
    case stage_general:
        StepGeneral();
        return 1;
    case stage_axis_nearest:
        StepAxisNearest();
        return 1;
    case stage_background:
        StepBackground();
        return 1;
    default:
        if (m_source || m_destination)
            Finish();
        return 0;
    }
}

void IMAGE_WARPER::Setup()
{
    const bool usable = m_source && m_destination && m_source->HasPixels() && m_destination->HasPixels() &&
                        m_source->Width() > 0 && m_source->Height() > 0 && !m_clip.IsEmpty();
    if (!usable) {
        m_stage = stage_idle;
        return;
    }
    double* m = m_transform.m;
    // A uniform projective scale changes nothing; dividing it out lets the affine paths
    // read the matrix directly.
    if (m[15] != 0.0 && m[15] != 1.0 && std::isfinite(m[15])) {
        const double w = m[15];
        for (int i : {0, 1, 3, 4, 5, 7, 12, 13, 15})
            m[i] /= w;
    }
    m_method = m_quality <= 1 ? method_nearest : m_quality <= 3 ? method_bilinear : method_filtered;

    // A filtered warp writes whole destination columns: when only part of the destination
    // is to change, it works in a clip-sized buffer that is copied in at the end.
    m_clipped_temporary = false;
    if (m_method == method_filtered && !(m_clip == m_destination->ValidRect())) {
        m_temporary = new FBUF(m_clip.Width(), m_clip.Height());
        if (!m_temporary->HasPixels()) {
            m_stage = stage_idle;   // the allocation failure has been reported
            return;
        }
        m_temporary->Fill(0);
        m_destination = m_temporary.get();
        // x' = x - left for the projective map: the shift is scaled by the denominator row.
        const double left = m_clip.left, top = m_clip.top;
        m[0] -= left * m[3];
        m[4] -= left * m[7];
        m[12] -= left * m[15];
        m[1] -= top * m[3];
        m[5] -= top * m[7];
        m[13] -= top * m[15];
        m_clip = INT_RECT(0, 0, m_clip.Width(), m_clip.Height());
        m_clipped_temporary = true;
    }

    // Inverse of the 3 x 3 map (u, v, 1) . H with H = [m0 m1 m3; m4 m5 m7; m12 m13 m15].
    const double h[9] = {m[0], m[1], m[3], m[4], m[5], m[7], m[12], m[13], m[15]};
    const double c00 = h[4] * h[8] - h[5] * h[7], c01 = h[5] * h[6] - h[3] * h[8], c02 = h[3] * h[7] - h[4] * h[6];
    const double det = h[0] * c00 + h[1] * c01 + h[2] * c02;
    m_invertible = std::isfinite(det) && std::abs(det) > 1e-300;
    if (m_invertible) {
        double* a = m_inverse.m;
        const double inv[9] = {c00 / det,
                               (h[2] * h[7] - h[1] * h[8]) / det,
                               (h[1] * h[5] - h[2] * h[4]) / det,
                               c01 / det,
                               (h[0] * h[8] - h[2] * h[6]) / det,
                               (h[2] * h[3] - h[0] * h[5]) / det,
                               c02 / det,
                               (h[1] * h[6] - h[0] * h[7]) / det,
                               (h[0] * h[4] - h[1] * h[3]) / det};
        std::copy(inv, inv + 9, a);
    }

    m_transposed = std::min(std::abs(m[1]), std::abs(m[4])) > std::min(std::abs(m[0]), std::abs(m[5]));
    if (!m_invertible) {
        // Nothing of the source can be seen: the clip stays transparent.
        m_destination->Fill(0, &m_clip);
        m_stage = stage_background;
        return;
    }
    m_work = std::make_unique<WORK>();
    const int largest = std::max({m_source->Width(), m_source->Height(), m_destination->Width(),
                                  m_destination->Height()});
    m_work->positions.assign(size_t(largest) + 2, 0);
    m_line = 0;
    if (m_method == method_nearest) {
        const bool axis = m[1] == 0.0 && m[4] == 0.0 && m[3] == 0.0 && m[7] == 0.0 && m[0] != 0.0 && m[5] != 0.0;
        m_stage = axis ? stage_axis_nearest : stage_general;
        m_line = m_clip.top;
    } else if (m_method == method_bilinear) {
        m_stage = stage_general;
        m_line = m_clip.top;
    } else {
        for (int k = 0; k < 4; ++k) {
            m_work->in[k].assign(size_t(largest) + 1, 0);
            m_work->out[k].assign(size_t(largest) + 1, 0);
        }
        const int height = m_transposed ? m_source->Width() : m_source->Height();
        m_intermediate = new FBUF(m_destination->Width(), height);
        if (!m_intermediate->HasPixels()) {
            m_stage = stage_idle;
            return;
        }
        m_intermediate->Fill(0);
        m_stage = m_transposed ? stage_transposed_rows : stage_rows;
    }
}

void IMAGE_WARPER::StepAxisNearest()
{
    const double* m = m_transform.m;
    const int y = m_line++;
    if (y >= m_clip.bottom) {
        m_stage = stage_background;
        return;
    }
    uint32_t* row = m_destination->Row(y);
    const int sw = m_source->Width(), sh = m_source->Height();
    const double sv = (y + 0.5 - m[13]) / m[5];
    if (!(sv >= 0.0 && sv < sh)) {
        std::fill(row + m_clip.left, row + m_clip.right, 0u);
        return;
    }
    const uint32_t* src = m_source->Row(int(sv));
    // Pixel centres on both axes, so that a mirrored picture lands on the same pixels.
    int64_t x = int64_t(std::trunc((m_clip.left + 0.5 - m[12]) / m[0] * 65536.0));
    const int64_t step = int64_t(std::trunc(65536.0 / m[0]));
    const double last = (m_clip.right - 0.5 - m[12]) / m[0];
    if (x >= 0 && last >= 0.0 && last < sw && (x >> 16) < sw) {
        for (int i = m_clip.left; i < m_clip.right; ++i, x += step)
            row[i] = src[x >> 16];
        return;
    }
    for (int i = m_clip.left; i < m_clip.right; ++i, x += step) {
        const int64_t u = x >> 16;
        row[i] = u >= 0 && u < sw ? src[u] : 0u;
    }
}

void IMAGE_WARPER::StepGeneral()
{
    const int y = m_line++;
    if (y >= m_clip.bottom) {
        m_stage = stage_background;
        return;
    }
    const double* a = m_inverse.m;
    const int sw = m_source->Width(), sh = m_source->Height();
    uint32_t* row = m_destination->Row(y);
    const double yc = y + 0.5;
    // Along the row u and v are ratios of linear functions of x.
    const double nu = yc * a[3] + a[6], nv = yc * a[4] + a[7], dw = yc * a[5] + a[8];
    const double bilinear_shift = m_method == method_bilinear ? 0.5 : 0.0;
    for (int x = m_clip.left; x < m_clip.right; ++x) {
        const double xc = x + 0.5;
        const double w = xc * a[2] + dw;
        const int32_t u = to_fixed((xc * a[0] + nu) / w - bilinear_shift);
        const int32_t v = to_fixed((xc * a[1] + nv) / w - bilinear_shift);
        const int iu = u >> 16, iv = v >> 16;
        if (iu < 0 || iu >= sw || iv < 0 || iv >= sh) {
            row[x] = 0;
            continue;
        }
        const uint32_t* s0 = m_source->Row(iv);
        if (m_method == method_nearest) {
            row[x] = s0[iu];
            continue;
        }
        const uint32_t* s1 = m_source->Row(iv + 1 < sh ? iv + 1 : iv);
        const int iu1 = iu + 1 < sw ? iu + 1 : iu;
        const uint32_t fx = (uint32_t(u) >> 8) & 255, fy = (uint32_t(v) >> 8) & 255;
        const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t sum = channel(s0[iu], shift) * w00 + channel(s0[iu1], shift) * w10 +
                                 channel(s1[iu], shift) * w01 + channel(s1[iu1], shift) * w11;
            word |= std::min(sum >> 16, 255u) << shift;
        }
        row[x] = word;
    }
}

// First pass: a source row (upright) or column (transposed) resampled along destination x
// into one row of the intermediate buffer.
void IMAGE_WARPER::StepFirstPass(bool transposed)
{
    const double* m = m_transform.m;
    const int lines = transposed ? m_source->Width() : m_source->Height();
    const int length = transposed ? m_source->Height() : m_source->Width();
    const int line = m_line;
    if (line >= lines) {
        m_stage = transposed ? stage_transposed_columns : stage_columns;
        m_line = 0;
        return;
    }
    ++m_line;
    const int dw = m_destination->Width();
    const double c = line + 0.5;
    // Destination x at both ends of the line.
    auto forward_x = [&](double u, double v) { return (u * m[0] + v * m[4] + m[12]) / (u * m[3] + v * m[7] + m[15]); };
    const double xa = transposed ? forward_x(c, 0.0) : forward_x(0.0, c);
    const double xb = transposed ? forward_x(c, length) : forward_x(length, c);
    const int x0 = clamp_to_int(std::trunc(std::min(xa, xb)) - 4, 0, dw);
    const int x1 = clamp_to_int(std::trunc(std::max(xa, xb)) + 4, 0, dw);
    WORK& w = *m_work;
    if (transposed)
        m_source->UnpackColumn(line, 0, length, w.in[2].data(), w.in[1].data(), w.in[0].data(), w.in[3].data());
    else
        m_source->UnpackRow(line, 0, length, w.in[2].data(), w.in[1].data(), w.in[0].data(), w.in[3].data());
    const int count = std::max(0, x1 - x0);
    for (int i = 0; i <= count; ++i) {
        const double x = x0 + i + 0.5;
        // The source coordinate along the line that lands on x.
        const double p = transposed ? (c * m[0] + m[12] - x * (c * m[3] + m[15])) / (x * m[7] - m[4])
                                    : (c * m[4] + m[12] - x * (c * m[7] + m[15])) / (x * m[3] - m[0]);
        w.positions[size_t(i)] = to_fixed(p - 0.5);
    }
    int deepest = 0;
    for (int k = 0; k < 4; ++k)
        deepest = std::max(deepest, ResampleLine(w.in[k].data(), length, w.positions.data(), count, w.out[k].data(), 0,
                                                 &w.levels));
    m_deepest_level = std::max(m_deepest_level, deepest);
    m_intermediate->PackRow(line, x0, x1, 0, dw, w.out[2].data(), w.out[1].data(), w.out[0].data(), w.out[3].data());
}

// Second pass: an intermediate column resampled along destination y into the destination.
void IMAGE_WARPER::StepSecondPass(bool transposed)
{
    const double* m = m_transform.m;
    const double* a = m_inverse.m;
    const int columns = m_intermediate->Width();
    const int x = m_line;
    if (x >= columns) {
        m_stage = stage_background;
        return;
    }
    ++m_line;
    const int dh = m_destination->Height();
    const int length = m_intermediate->Height();
    const double xc = x + 0.5;
    // Destination y where the column meets the two edges of the source.
    auto edge_y = [&](double along) {
        double u, v;
        if (transposed) {
            u = along;
            v = (u * m[0] + m[12] - xc * (u * m[3] + m[15])) / (xc * m[7] - m[4]);
        } else {
            v = along;
            u = (v * m[4] + m[12] - xc * (v * m[7] + m[15])) / (xc * m[3] - m[0]);
        }
        return (u * m[1] + v * m[5] + m[13]) / (u * m[3] + v * m[7] + m[15]);
    };
    const double ya = edge_y(0.0), yb = edge_y(length);
    int y0 = 0, y1 = dh;
    if (std::isfinite(ya) && std::isfinite(yb)) {
        y0 = clamp_to_int(std::trunc(std::min(ya, yb)) - 4, 0, dh);
        y1 = clamp_to_int(std::trunc(std::max(ya, yb)) + 4, 0, dh);
    }
    WORK& w = *m_work;
    m_intermediate->UnpackColumn(x, 0, length, w.in[2].data(), w.in[1].data(), w.in[0].data(), w.in[3].data());
    const int count = std::max(0, y1 - y0);
    for (int i = 0; i <= count; ++i) {
        const double yc = y0 + i + 0.5;
        const double q = xc * a[2] + yc * a[5] + a[8];
        const double p = transposed ? (xc * a[0] + yc * a[3] + a[6]) / q : (xc * a[1] + yc * a[4] + a[7]) / q;
        w.positions[size_t(i)] = to_fixed(p - 0.5);
    }
    int deepest = 0;
    for (int k = 0; k < 4; ++k)
        deepest = std::max(deepest, ResampleLine(w.in[k].data(), length, w.positions.data(), count, w.out[k].data(), 0,
                                                 &w.levels));
    m_deepest_level = std::max(m_deepest_level, deepest);
    m_destination->PackColumn(x, y0, y1, 0, dh, w.out[2].data(), w.out[1].data(), w.out[0].data(), w.out[3].data());
}

void IMAGE_WARPER::StepBackground()
{
    if (m_background != RGBA::Clear.Word()) {
        for (int y = m_clip.top; y < m_clip.bottom; ++y) {
            uint32_t* row = m_destination->Row(y);
            for (int x = m_clip.left; x < m_clip.right; ++x) {
                RGBA p = RGBA::FromWord(row[x]);
                p.CompositeBehind(m_background);
                row[x] = p.Word();
            }
        }
    }
    m_stage = stage_idle;
}

void IMAGE_WARPER::Finish()
{
    if (m_clipped_temporary && m_temporary && m_real_destination) {
        const IPOINT origin(0, 0);
        m_real_destination->CopyFrom(*m_temporary, &m_real_clip, &origin);
    }
    Reset();
}

void IMAGE_WARPER::Halve(const int16_t* s, int n, int16_t* o)
{
    if (n < 2)
        return;
    const int count = (n + 1) / 2;
    o[0] = int16_t((s[0] + s[1] + 1) >> 1);
    if (count >= 3) {
        o[1] = int16_t((s[1] + 2 * s[2] + s[3] + 2) >> 2);
        halve_middle(s, n, 2, count - 3, o);
        o[count - 2] = int16_t((s[2 * count - 5] + 2 * s[2 * count - 4] + s[2 * count - 3] + 2) >> 2);
    }
    if (count >= 2)
        o[count - 1] = int16_t((s[2 * count - 3] + s[2 * count - 2] + 1) >> 1);
}

int IMAGE_WARPER::ResampleLine(const int16_t* in, int n, const int32_t* p, int count, int16_t* out, int16_t border,
                               std::vector<int16_t>* scratch)
{
    if (count <= 0)
        return 0;
    if (n <= 0) {
        std::fill(out, out + count, border);
        return 0;
    }
    const auto distance = [&](int i) { return std::abs(int64_t(p[i + 1]) - int64_t(p[i])); };
    const bool reduce = distance(0) >= 0x10001 || distance(count - 1) >= 0x10001;

    // Level k + 1 halves level k while that still has three samples or more.
    std::vector<int16_t> own;
    std::vector<int16_t>& storage = scratch ? *scratch : own;
    const int16_t* level[level_count] = {in};
    int length[level_count] = {n};
    int levels = 1;
    if (reduce) {
        // Every level is written before it is read: the storage only has to be long enough.
        if (storage.size() < size_t(n) + level_count)
            storage.resize(size_t(n) + level_count);
        size_t used = 0;
        for (; levels < level_count; ++levels) {
            const int previous = length[levels - 1];
            if (previous >= 3) {
                int16_t* next = storage.data() + used;
                Halve(level[levels - 1], previous, next);
                level[levels] = next;
                length[levels] = (previous + 1) / 2;
                used += size_t(length[levels]);
            } else {
                level[levels] = level[levels - 1];
                length[levels] = previous;
            }
        }
    }
    const auto sample = [&](int l, int64_t position) -> int {
        // Halve centres sample j of a level on sample 2j of the one above (the ends aside),
        // so a position on level l is the position shifted by l.
        const int64_t q = position >> l;
        const int64_t k = q >> 16;
        const int f = int((q >> 1) & 0x7FFF);
        const int last = length[l] - 1;
        if (k < -1 || k > last)
            return border;
        const int sa = k == -1 ? border : level[l][k];
        const int sb = k == last ? border : level[l][k + 1];
        return sa + ((f * (sb - sa)) >> 15);
    };
    int deepest = 0;
    int l = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t step = distance(i);
        int t = 0;
        if (levels > 1) {
            while (l < level_count - 2 && (step >> l) >= 2 * one)
                ++l;
            while (l > 0 && (step >> l) < one)
                --l;
            const int64_t scaled = step >> l;
            if (scaled >= one && scaled < 2 * one)
                t = int((scaled - one) >> 1);
        }
        deepest = std::max(deepest, l);
        const int s = sample(l, p[i]);
        if (t == 0) {
            out[i] = int16_t(s);
        } else {
            const int s1 = sample(l + 1, p[i]);
            out[i] = int16_t(s + ((t * (s1 - s)) >> 15));
        }
    }
    return deepest;
}

void install_image_warper()
{
    FBUF_HOOKS hooks = fbuf_hooks();
    hooks.warp = [](const FBUF& source, FBUF& destination, const DMATRIX& matrix, int quality, uint32_t background) {
        if (!source.HasPixels() || !destination.HasPixels())
            return false;
        IMAGE_WARPER::WarpNow(source, destination, matrix, quality, background);
        return true;
    };
    set_fbuf_hooks(hooks);
}
