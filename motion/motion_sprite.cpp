/*
 * Turns a motion object into a picture that can be placed and drawn at each moment of a motion.
 * Set-up measures the layers on the raster, fixes the rectangles that placement works from and
 * makes a rendering. For a given position Evaluate sets destination, source offset and opacity,
 * and Composite reads them to draw, so the order is set-up, Evaluate, Composite. Sprites drawn
 * into one target share two rectangles handed in by the caller: the area already drawn and the
 * background still to be restored. Part-strength drawing runs through row functions chosen once
 * for the processor.
 */
#include "motion/motion_sprite.h"

#include "core/geometry.h"
#include "core/sorted_object_list.h"
#include "effects/effect_doc.h"
#include "effects/effect_rendering.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "motion/hold_point.h"
#include "motion/motion_obj.h"
#include "motion/motion_sprite_maker.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "shell/checkpoint.h"
#include "pixels/video_raster.h"
#include "motion/motion_registrations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
// The AVX2 functions are compiled with a target attribute and chosen at run time with
// __builtin_cpu_supports, both GCC and Clang extensions, so the rest of the program need not be
// built for AVX2.
#define MOTION_SPRITE_HAVE_AVX2 1
#include <immintrin.h>
#endif

IMPLEMENT_KCLASS(MOTION_SPRITE, KOBJ, 1, "mspr")

namespace
{
// GetKind returns a motion's stored kind as a plain int and compares it with these, so the numbers
// must stay equal to the stored ones.
constexpr int kind_move = 0;
constexpr int kind_layer_move = 1;
constexpr int kind_climb = 2;
constexpr int kind_wipe = 3;
constexpr int kind_push = 4;
constexpr int kind_default = 5;
constexpr int kind_slide_wipe = 6;

const QString setup_name = QStringLiteral("MOTION_SPRITE::SetupPlayback");
const QString setup_creator = QStringLiteral("for sprite playback");

// A channel's value at p, or the fallback when the channel is ignored or its value is not
// a finite number.
double channel_or(const SPLINE_MOTION_DESC* motion, int channel, double p, double fallback)
{
    // Without a motion every channel gives its fallback, so such a sprite sits at home, at full
    // size and opaque.
    MOTION_PARAM* param = motion ? motion->Channel(channel) : nullptr;
    if (!param || param->IsIgnored())
        return fallback;
    const double value = param->GetValue(p);
    return std::isfinite(value) ? value : fallback;
}

INT_RECT raster_of(const VIDEO_RASTER& raster)
{
    return INT_RECT(raster.left, raster.top, raster.right, raster.bottom);
}

INT_RECT moved(const INT_RECT& r, int32_t dx, int32_t dy)
{
    return INT_RECT(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

bool meets(const INT_RECT& a, const INT_RECT& b)
{
    INT_RECT both;
    return both.SetIntersection(a, b) != 0;
}

int64_t area(const INT_RECT& r)
{
    // The product is taken in 64 bits, so the sides of a large rectangle cannot overflow it.
    return r.IsEmpty() ? 0 : int64_t(r.Width()) * r.Height();
}

// Pixels a sprite draws at part strength: each byte of the premultiplied picture scaled by
// k/256 (rounded), then over the target with the target's bytes times 255 - the scaled
// alpha, divided by 255 rounded, and the sum kept to 255. k = 256 leaves the picture as it is.
inline uint32_t scaled_over_pixel(uint32_t p, uint32_t b, uint32_t k)
{
    // Bytes 0 and 2 go in one word and bytes 1 and 3 in the other, each with 16 bits of room. At k
    // = 256 the largest lane is 255 * 256 + 128 = 65408, so nothing carries into its neighbour. At
    // k = 128 a byte of 200 becomes 25728 >> 8 = 100.
    uint32_t rb = ((p & 0x00FF00FFu) * k + 0x00800080u) >> 8 & 0x00FF00FFu;
    uint32_t ag = (((p >> 8) & 0x00FF00FFu) * k + 0x00800080u) >> 8 & 0x00FF00FFu;
    // The top lane of ag is the scaled alpha, already cut by the opacity, so a fainter sprite lets
    // more of the target through.
    const uint32_t keep = 255u - (ag >> 16);
    // Two bytes a word, each in a 16-bit lane: x·keep + 128 stays below 65536.
    uint32_t brb = (b & 0x00FF00FFu) * keep + 0x00800080u;
    // Adding the high byte before the shift divides by 255 with rounding. For a target byte of 200
    // and keep = 127: 200 * 127 + 128 = 25528, plus 99 is 25627, and shifted down gives 100.
    brb = ((brb + ((brb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t bag = ((b >> 8) & 0x00FF00FFu) * keep + 0x00800080u;
    bag = ((bag + ((bag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    // Sums up to 510 a lane; a lane above 255 becomes 255.
    rb += brb;
    // A lane above 255 has bit 8 set; that bit times 255 fills the low byte with ones. A sum of
    // 300 thus ends as 255 once the mask drops the upper bits.
    ag += bag;
    rb |= (((rb >> 8) & 0x00010001u) * 255u);
    ag |= (((ag >> 8) & 0x00010001u) * 255u);
    return (rb & 0x00FF00FFu) | (ag & 0x00FF00FFu) << 8;
}

inline uint32_t scaled_pixel(uint32_t p, uint32_t k)
{
    // No cap is needed here: a byte scaled by at most 256/256 stays within 255.
    const uint32_t rb = ((p & 0x00FF00FFu) * k + 0x00800080u) >> 8 & 0x00FF00FFu;
    const uint32_t ag = (((p >> 8) & 0x00FF00FFu) * k + 0x00800080u) >> 8 & 0x00FF00FFu;
    return rb | ag << 8;
}

// The rule one byte at a time: the others are held to it.
void scaled_over_row_plain(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    // Every byte takes the same steps as in the word form, one after another and without packed
    // lanes. An opaque white pixel at k = 128 scales to 128 in each byte, keep is 127, and over a
    // target byte of 200 the result is 128 + 100 = 228.
    for (int x = 0; x < n; ++x) {
        const uint32_t p = in[x];
        uint32_t scaled = 0;
        for (int shift = 0; shift < 32; shift += 8)
            scaled |= ((((p >> shift) & 0xFFu) * k + 128u) >> 8) << shift;
        const uint32_t keep = 255u - (scaled >> 24);
        const uint32_t b = out[x];
        uint32_t result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t t = ((b >> shift) & 0xFFu) * keep + 128u;
            const uint32_t under = (t + (t >> 8)) >> 8;
            result |= std::min(255u, ((scaled >> shift) & 0xFFu) + under) << shift;
        }
        out[x] = result;
    }
}

void scaled_row_plain(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t p = in[x];
        uint32_t scaled = 0;
        for (int shift = 0; shift < 32; shift += 8)
            scaled |= ((((p >> shift) & 0xFFu) * k + 128u) >> 8) << shift;
        out[x] = scaled;
    }
}

// Besides being a form of its own, this finishes the pixels left over by the SSE2 and AVX2 loops;
// with n = 0 it does nothing.
void scaled_over_row_words(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    for (int x = 0; x < n; ++x)
        out[x] = scaled_over_pixel(in[x], out[x], k);
}

void scaled_row_words(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    for (int x = 0; x < n; ++x)
        out[x] = scaled_pixel(in[x], k);
}

#if defined(__SSE2__)
// Four 16-bit lanes a pixel: x·k + 128 shifted down by 8.
inline __m128i scale_lanes_sse2(__m128i x, __m128i k, __m128i k128)
{
    // The multiply keeps only the low 16 bits, which is enough because x * k + 128 is at most
    // 65408. The shift must be the unsigned one, as values above 32767 would otherwise count as
    // negative.
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(x, k), k128), 8);
}

// Scaled picture lanes s over target lanes b: b·(255 - alpha of s) / 255 rounded, plus s.
inline __m128i over_lanes_sse2(__m128i s, __m128i b, __m128i k255, __m128i k128)
{
    // Copies lane 3 of each pixel, its alpha, into all four of its lanes, so that one subtraction
    // gives the keep factor for every byte.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(b, _mm_sub_epi16(k255, alpha)), k128);
    // The largest sum is 255 * 255 + 128 + 254 = 65407, so it still fits an unsigned 16-bit lane.
    t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    return _mm_add_epi16(s, t);
}

void scaled_over_row_sse2(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i k255 = _mm_set1_epi16(255);
    // k goes up to 256, which fits a 16-bit lane but not a byte; this is one reason the pixels are
    // widened before scaling.
    const __m128i vk = _mm_set1_epi16(short(k));
    int x = 0;
    // The loads and stores are the unaligned ones, since a row may start at any pixel of the
    // buffer.
    for (; x + 4 <= n; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
        const __m128i lo = over_lanes_sse2(scale_lanes_sse2(_mm_unpacklo_epi8(p, zero), vk, k128),
                                           _mm_unpacklo_epi8(b, zero), k255, k128);
        const __m128i hi = over_lanes_sse2(scale_lanes_sse2(_mm_unpackhi_epi8(p, zero), vk, k128),
                                           _mm_unpackhi_epi8(b, zero), k255, k128);
        // The pack keeps each sum to 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
    // The last 0 to 3 pixels go through the word form, so nothing is read or written past the end
    // of the row.
    scaled_over_row_words(out + x, in + x, n - x, k);
}

void scaled_row_sse2(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k128 = _mm_set1_epi16(128);
    const __m128i vk = _mm_set1_epi16(short(k));
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i lo = scale_lanes_sse2(_mm_unpacklo_epi8(p, zero), vk, k128);
        const __m128i hi = scale_lanes_sse2(_mm_unpackhi_epi8(p, zero), vk, k128);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
    scaled_row_words(out + x, in + x, n - x, k);
}
#endif

#if defined(MOTION_SPRITE_HAVE_AVX2)
__attribute__((target("avx2"))) inline __m256i scale_lanes_avx2(__m256i x, __m256i k, __m256i k128)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(x, k), k128), 8);
}

__attribute__((target("avx2"))) inline __m256i over_lanes_avx2(__m256i s, __m256i b, __m256i k255, __m256i k128)
{
    // The shuffles act on each 128-bit half separately. A half holds two whole pixels after
    // unpacking, so each pixel still gets its own alpha.
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(b, _mm256_sub_epi16(k255, alpha)), k128);
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s, t);
}

// Eight pixels a step; unpacking and packing both work within 128-bit halves, so the
// pixels come back in their order.
__attribute__((target("avx2"))) void scaled_over_row_avx2(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i vk = _mm256_set1_epi16(short(k));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
        const __m256i lo = over_lanes_avx2(scale_lanes_avx2(_mm256_unpacklo_epi8(p, zero), vk, k128),
                                           _mm256_unpacklo_epi8(b, zero), k255, k128);
        const __m256i hi = over_lanes_avx2(scale_lanes_avx2(_mm256_unpackhi_epi8(p, zero), vk, k128),
                                           _mm256_unpackhi_epi8(b, zero), k255, k128);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    // Up to 7 pixels are left here for the word form.
    scaled_over_row_words(out + x, in + x, n - x, k);
}

__attribute__((target("avx2"))) void scaled_row_avx2(uint32_t* out, const uint32_t* in, int n, uint32_t k)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i vk = _mm256_set1_epi16(short(k));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256i lo = scale_lanes_avx2(_mm256_unpacklo_epi8(p, zero), vk, k128);
        const __m256i hi = scale_lanes_avx2(_mm256_unpackhi_epi8(p, zero), vk, k128);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
    }
    scaled_row_words(out + x, in + x, n - x, k);
}
#endif

std::vector<SPRITE_ROW_FORM> make_sprite_row_forms()
{
    // The order matters: sprite_row_form takes the last entry, so a form to be preferred must be
    // added after those it replaces.
    std::vector<SPRITE_ROW_FORM> forms{{"plain", scaled_over_row_plain, scaled_row_plain},
                                       {"words", scaled_over_row_words, scaled_row_words}};
#if defined(__SSE2__)
    forms.push_back({"sse2", scaled_over_row_sse2, scaled_row_sse2});
#endif
#if defined(MOTION_SPRITE_HAVE_AVX2)
    // Compiling the AVX2 functions does not mean the processor has the instructions; calling them
    // without this test could stop the program with an illegal instruction.
    if (__builtin_cpu_supports("avx2"))
        forms.push_back({"avx2", scaled_over_row_avx2, scaled_row_avx2});
#endif
    return forms;
}

const SPRITE_ROW_FORM& sprite_row_form()
{
    // The static is filled on the first call, so the processor is asked once and the reference
    // stays valid until the program ends.
    static const SPRITE_ROW_FORM form = make_sprite_row_forms().back();
    return form;
}

// Pixels a sprite draws at part strength k/256 (1 to 256). Over a target known to be the
// transparent colour "over" leaves the scaled picture, and at full strength the picture.
void composite_scaled(FBUF& target, const FBUF& picture, const INT_RECT& where, IPOINT from, int32_t k,
                      bool over_clear)
{
    INT_RECT d = where;
    INT_RECT s(from.x, from.y, from.x + d.Width(), from.y + d.Height());
    // The loop below takes its size from d for both buffers, so the two rectangles have to be cut
    // together: a row cut on the left must start equally far into the picture.
    if (k <= 0 || !clip_rect_pair(d, target.ValidRect(), s, picture.ValidRect()))
        return;
    // A strength just below 1 can still round to k = 256, which is why the plain copy is handled
    // here as well as in Composite.
    if (over_clear && k >= 256) {
        const IPOINT at(s.left, s.top);
        target.CopyFrom(picture, &d, &at);
        return;
    }
    const SPRITE_ROW_FORM& form = sprite_row_form();
    const SPRITE_ROW_STEP step = over_clear ? form.scale : form.over;
    for (int y = 0; y < d.Height(); ++y)
        step(target.Row(d.top + y) + d.left, picture.Row(s.top + y) + s.left, d.Width(), uint32_t(k));
}

// The letters of the field outside first..last are hidden while the object lives.
class HIDDEN_LETTERS {
public:
    // Walks the field once, with both ends of the range kept visible. For letters A to E with
    // first B and last C, A, D and E are hidden. Without a first letter nothing is hidden; without
    // a last one the range runs to the end of the field.
    HIDDEN_LETTERS(LETTER* first, LETTER* last)
    {
        FIELD* field = first ? first->GetField() : nullptr;
        if (!field)
            return;
        bool inside = false;
        for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
            if (letter == first)
                inside = true;
            // Only letters that were showing are noted, so one that was hidden beforehand stays
            // hidden when the destructor puts the others back.
            if (!inside && letter->GetShow()) {
                letter->SetShow(0);
                m_hidden.push_back(letter);
            }
            if (letter == last)
                inside = false;
        }
    }
    ~HIDDEN_LETTERS()
    {
        for (LETTER* letter : m_hidden)
            letter->SetShow(1);
    }
    // A copy would show the letters again when it was destroyed, while the other object still
    // needed them hidden.
    HIDDEN_LETTERS(const HIDDEN_LETTERS&) = delete;
    HIDDEN_LETTERS& operator=(const HIDDEN_LETTERS&) = delete;

private:
    // Bare pointers: the letters must outlive this object.
    std::vector<LETTER*> m_hidden;
};

// Builds a sprite ready for Evaluate and reports its rectangle in *screen. That rectangle is empty
// when the layers have no box or lie outside the raster, and the sprite then has no rendering.
KOBJ* make_sprite(MOTION_OBJ& object, KGEN_DOC* document, int32_t first, int32_t last, LETTER* first_letter,
                  LETTER* last_letter, int32_t first_detail, int32_t last_detail, INT_RECT* screen)
{
    auto* sprite = new MOTION_SPRITE(&object, first, last);
    sprite->SetupPlayback(document, first_letter, last_letter, first_detail, last_detail);
    *screen = sprite->sprite_rect;
    return sprite;
}

KOBJ* make_sprite_from_rendering(MOTION_OBJ& object, KGEN_DOC* document, int32_t first, int32_t last,
                                 KOBJ* rendering, INT_RECT* screen)
{
    auto* sprite = new MOTION_SPRITE(&object, first, last);
    // The cast gives null for an object that is not a rendering. SetupPlayback then still sets the
    // rectangles but attaches no picture.
    sprite->SetupPlayback(document, dynamic_cast<EFFECT_RENDERING_BASE*>(rendering));
    *screen = sprite->sprite_rect;
    return sprite;
}

// The playing document holds a motion at its end for the trigger: an effect played on its
// own, or a sequence that is not running.
bool playing_doc_holds_at_end()
{
    // With no playing document both casts give null and the answer is false.
    DIVUD_DOC* playing = get_playing_doc();
    if (dynamic_cast<EFFECT_DOC*>(playing))
        return true;
    const auto* sequence = dynamic_cast<SEQ_DOC*>(playing);
    return sequence && !sequence->IsPlaying();
}
} // namespace

void install_motion_sprites()
{
    MOTION_SPRITE_MAKER maker;
    maker.make = make_sprite;
    maker.make_from_rendering = make_sprite_from_rendering;
    set_motion_sprite_maker(maker);
}

void remove_motion_sprites()
{
    // An empty maker replaces the functions set by install_motion_sprites.
    set_motion_sprite_maker({});
}

// ---------------------------------------------------------------------------------------
// Construction

MOTION_SPRITE::MOTION_SPRITE() : KOBJ(&kclass_MOTION_SPRITE) {}

MOTION_SPRITE::MOTION_SPRITE(MOTION_OBJ* object, int32_t first, int32_t last)
    : KOBJ(&kclass_MOTION_SPRITE), first_layer(first), last_layer(last)
{
    // The object has to be stored first, because Motion() reads through it. The times are then the
    // sprite's own copies, which ScaleTimes can change without touching the motion.
    KOBJ::SetPtr(m_object, object);
    if (const SPLINE_MOTION_DESC* motion = Motion()) {
        start_time = motion->timing.start;
        end_time = motion->timing.end;
    }
}

MOTION_SPRITE::~MOTION_SPRITE()
{
    KOBJ::UnsetPtr(&m_rendering);
    KOBJ::UnsetPtr(&m_object);
}

MOTION_OBJ* MOTION_SPRITE::GetObject() const
{
    // The cast is unchecked: it relies on m_object holding nothing but the MOTION_OBJ given to the
    // constructor.
    return static_cast<MOTION_OBJ*>(m_object);
}

EFFECT_RENDERING_BASE* MOTION_SPRITE::GetRendering() const
{
    return static_cast<EFFECT_RENDERING_BASE*>(m_rendering);
}

void MOTION_SPRITE::SetRendering(EFFECT_RENDERING_BASE* rendering)
{
    KOBJ::SetPtr(m_rendering, rendering);
}

SPLINE_MOTION_DESC* MOTION_SPRITE::Motion() const
{
    return m_object ? GetObject()->GetMotion() : nullptr;
}

int MOTION_SPRITE::GetKind() const
{
    const SPLINE_MOTION_DESC* motion = Motion();
    return motion ? int(motion->motion_kind) : kind_move;
}

bool MOTION_SPRITE::IsOutgoing() const
{
    return m_object && GetObject()->outgoing != 0;
}

// ---------------------------------------------------------------------------------------
// Set-up

INT_RECT MOTION_SPRITE::WidenRect(INT_RECT r, const INT_RECT& raster)
{
    // Grows the box by a margin, cuts it to the raster and makes both sides even. On a large
    // raster, 10,101 to 21,110 grows to 9,99 to 22,111; its width of 13 becomes 14 and its height
    // stays 12, giving 9,99 to 23,111.
    if (r.IsEmpty())
        return INT_RECT();
    r.left -= 1;
    r.top = (r.top & ~1) - 1;
    r.right += 1;
    r.bottom += 1;
    if (!r.IntersectWith(raster))
        return INT_RECT();
    // The rounding follows the cut, which can itself leave an odd size. Even sides let the centre
    // used as home and the half sizes in EvaluateMove be exact.
    r.right = r.left + ((r.right - r.left + 1) & ~1);
    r.bottom = r.top + ((r.bottom - r.top + 1) & ~1);
    return r;
}

INT_RECT MOTION_SPRITE::GetLayersRect(KGEN_DOC* document, int whole_layer, LETTER* first_letter,
                                      LETTER* last_letter) const
{
    // A sprite that takes in the background covers the whole raster, whatever its layers hold.
    if (m_object && GetObject()->IncludesBackground())
        return raster_rect;
    if (!document)
        return INT_RECT();
    // Lives until the function returns, so the letters outside the range are hidden while every
    // layer below is measured.
    HIDDEN_LETTERS hidden(first_letter, last_letter);
    const int count = document->GetLayerCount();
    // last_layer_number stands for the document's last layer; any other number is cut to the
    // layers there are.
    const int32_t last = last_layer == MOTION_OBJ::last_layer_number ? count : std::min(last_layer, count);
    DRECT box;
    bool any = false;
    for (int32_t n = std::max(first_layer, 1); n <= last; ++n) {
        LAYER* layer = document->GetLayer(n);
        if (!layer)
            continue;
        // Caches are updated after the letters are hidden and before the box is read, so that the
        // box can reflect what is showing now.
        for (KNODE* at = layer; at; at = next_in_tree(at, layer))
            if (DNODE* node = as_dnode(at))
                node->UpdateCaches();
        DRECT part;
        layer->GetBoxForEdit(part, whole_layer);
        if (part.IsEmpty())
            continue;
        // The first box is taken as it is, so the union does not start from a default rectangle
        // that belongs to no layer.
        if (any)
            box.UnionWith(part);
        else
            box = part;
        any = true;
    }
    if (!any || box.IsEmpty())
        return INT_RECT();
    // Maps the world box onto raster_rect, turning the layers' units into raster dots. raster_rect
    // must therefore be set before this is called.
    DMATRIX to_dots;
    to_dots.SetBoxToRect(render_world_box(), raster_rect);
    INT_RECT dots;
    dots.FromTransformedDRect(box, to_dots);
    return dots;
}

void MOTION_SPRITE::ComputeRect(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter)
{
    sprite_rect = WidenRect(GetLayersRect(document, 0, first_letter, last_letter), raster_rect);
}

void MOTION_SPRITE::SetupRects(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter)
{
    // Comes first because ComputeRect and GetLayersRect both read raster_rect.
    raster_rect = raster_of(current_raster());
    ComputeRect(document, first_letter, last_letter);
    // reference_rect is the window EvaluateMove cuts the placed sprite to. A climb or a wipe shows
    // only within the sprite's own place, a layer move within the layers' rectangle measured
    // without a letter range, and the other kinds anywhere on the raster.
    switch (GetKind()) {
    case kind_layer_move:
        reference_rect = GetLayersRect(document, 1, nullptr, nullptr);
        break;
    case kind_climb:
    case kind_wipe:
    case kind_slide_wipe:
        reference_rect = sprite_rect;
        break;
    default:
        reference_rect = raster_rect;
        break;
    }
    const int kind = GetKind();
    // The extent goes to ResolvePosition on both axes: pushes and slide wipes are resolved against
    // the whole raster, the others against the sprite's own rectangle.
    extent_rect = kind == kind_push || kind == kind_slide_wipe ? raster_rect : sprite_rect;
    home = IPOINT(sprite_rect.left + (sprite_rect.right - sprite_rect.left) / 2,
                  sprite_rect.top + (sprite_rect.bottom - sprite_rect.top) / 2);
}

void MOTION_SPRITE::SetupPlayback(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter,
                                  int32_t first_detail, int32_t last_detail)
{
    SetupRects(document, first_letter, last_letter);
    // Both flags describe a single layer, so a sprite over several leaves them alone. They are set
    // before the test for an empty rectangle because AddHoldPoints reads them even for a sprite
    // with nothing to draw.
    if (document && first_layer == last_layer) {
        if (LAYER* layer = first_layer >= 1 ? document->GetLayer(first_layer) : nullptr) {
            clip_flag = document->LayerUsesClipShader(first_layer, true) ? 1 : 0;
            hold_at_end = layer->GetShow() == 0 || first_detail > 0 ? 1 : 0;
        }
    }
    if (sprite_rect.IsEmpty())
        return;
    // The rendering gets its rectangle at 0,0 and the sprite's corner as a separate point.
    // Composite later uses the job's offset to find the sprite's dots in the buffer.
    const INT_RECT at_origin = moved(sprite_rect, -sprite_rect.left, -sprite_rect.top);
    KPTR<EFFECT_RENDERING> rendering(new EFFECT_RENDERING(
        document, current_raster(), at_origin, IPOINT(sprite_rect.left, sprite_rect.top), setup_name, setup_creator,
        first_layer, last_layer, first_letter, last_letter, first_detail, last_detail));
    rendering->dynamic = rendering->IsSingleClipLayer();
    SetRendering(rendering.get());
}

void MOTION_SPRITE::SetupPlayback(KGEN_DOC* document, EFFECT_RENDERING_BASE* shared)
{
    // A shared rendering comes without a letter range, so the layers are measured whole. Unlike
    // the other set-up, this one does not touch clip_flag or hold_at_end.
    SetupRects(document, nullptr, nullptr);
    if (sprite_rect.IsEmpty() || !shared)
        return;
    const INT_RECT at_origin = moved(sprite_rect, -sprite_rect.left, -sprite_rect.top);
    KPTR<LINKED_EFFECT_RENDERING> rendering(new LINKED_EFFECT_RENDERING(
        shared, at_origin, IPOINT(sprite_rect.left, sprite_rect.top), setup_name, setup_creator, false));
    SetRendering(rendering.get());
}

// ---------------------------------------------------------------------------------------
// Time

double MOTION_SPRITE::GetProgress(double position) const
{
    // The end is tested before the start, so an object whose two times are equal jumps straight
    // from 0 to 1. With times 0.25 and 0.75, position 0.375 gives 0.125 / 0.5 = 0.25.
    if (position >= end_time)
        return 1.0;
    if (position < start_time)
        return 0.0;
    return end_time == start_time ? 1.0 : (position - start_time) / (end_time - start_time);
}

double MOTION_SPRITE::GetLocalTime(double position) const
{
    // Time since the start, held at both ends: with times 0.2 and 0.6, position 0.9 gives 0.4.
    // std::clamp needs its lower bound first, hence the min and max.
    return std::clamp(position, std::min(start_time, end_time), std::max(start_time, end_time)) - start_time;
}

void MOTION_SPRITE::ScaleTimes(double factor)
{
    // Positions passed in after this must be on the same scale as the new times.
    start_time *= factor;
    end_time *= factor;
}

bool MOTION_SPRITE::IsActive(double position) const
{
    const bool outgoing = IsOutgoing();
    // This kind has no span of time: the outgoing sprite shows at exactly 0 and the incoming one
    // at anything later, so the two swap at once.
    if (GetKind() == kind_default)
        return outgoing ? position == 0.0 : position > 0.0;
    // An incoming sprite stays active after its end time, resting where progress 1 puts it. An
    // outgoing one shows from the beginning and goes at its end time.
    return outgoing ? position < end_time : position >= start_time;
}

// ---------------------------------------------------------------------------------------
// Placement

void MOTION_SPRITE::ClearPlacement()
{
    // An empty destination is what makes Composite leave the sprite out.
    destination = INT_RECT();
    source = INT_RECT();
    source_offset = IPOINT();
    remainder = IPOINT();
}

void MOTION_SPRITE::SnapPosition(double x, int32_t* dot, int32_t* rest)
{
    // Far outside any raster a position only needs to stay far outside.
    const double limit = double(1 << 30);
    // Keeps the conversion to int32_t in range and leaves room to add the sprite's size
    // afterwards. A NaN would pass through the clamp, so callers must hand in finite values, as
    // EvaluateMove does.
    x = std::clamp(x, -limit, limit);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The rest is measured from x
    // to the rounded dot, so it is negative when x was rounded down.
    const double rounded = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
    *dot = int32_t(rounded);
    *rest = rounded == x ? 0 : int32_t(std::floor((rounded - x) * subpixel_units));
}

void MOTION_SPRITE::Evaluate(double position)
{
    // Both placement and opacity are reset, so nothing from an earlier position is left to be
    // drawn.
    if (!IsActive(position)) {
        ClearPlacement();
        opacity = 0.0;
        return;
    }
    const double p = GetProgress(position);
    const int kind = GetKind();
    EvaluateMove(p, kind == kind_wipe || kind == kind_slide_wipe);
    opacity = std::clamp(channel_or(Motion(), channel_opacity, p, 1.0), 0.0, 1.0);
}

void MOTION_SPRITE::EvaluateMove(double p, bool still)
{
    const SPLINE_MOTION_DESC* motion = Motion();
    const double sx = std::max(channel_or(motion, channel_x_scale, p, 1.0), 0.0);
    const double sy = std::max(channel_or(motion, channel_y_scale, p, 1.0), 0.0);
    // Besides hiding a sprite too small to see, this return protects the divisions by sx and sy
    // further down.
    if (sx <= smallest_scale || sy <= smallest_scale) {
        ClearPlacement();
        return;
    }
    const int32_t width = sprite_rect.Width();
    const int32_t height = sprite_rect.Height();
    // Sizes above the picture's are cut back to it below: keep the products in range first.
    const auto scaled = [](int32_t size, double scale) {
        // Rounds to a whole size and then up to an even one. A width of 100 at scale 0.505 gives
        // 51, then 52; at scale 2 the product is held to 101, becomes 102 and is cut back to 100.
        const int32_t n = int32_t(std::min(size * scale + 0.5, double(size) + 1.0));
        return (n + 1) & ~1;
    };
    INT_RECT r(0, 0, std::min(scaled(width, sx), width), std::min(scaled(height, sy), height));

    // Positions are resolved with the scale at one fixed end of the motion, 0 for an incoming
    // sprite and 1 for an outgoing one, so f does not change as p runs.
    const double far_time = IsOutgoing() ? 1.0 : 0.0;
    // Each axis stands alone: an ignored channel or a value that is not finite leaves that axis at
    // home while the other may still move.
    const auto axis = [&](int position_channel, int scale_channel, int32_t base, int32_t extent) {
        MOTION_PARAM* param = motion ? motion->Channel(position_channel) : nullptr;
        if (!param || param->IsIgnored())
            return double(base);
        const double u = param->GetValue(p);
        if (!std::isfinite(u))
            return double(base);
        const double f = channel_or(motion, scale_channel, far_time, 1.0);
        const double at = param->ResolvePosition(u, base, sprite_rect, extent_rect, reference_rect, f, extent);
        return std::isfinite(at) ? at : double(base);
    };
    double x = axis(channel_x_position, channel_x_scale, home.x, raster_rect.Width());
    double y = axis(channel_y_position, channel_y_scale, home.y, raster_rect.Height());
    // The channels place the sprite's centre; this turns it into the corner. A centre of 500 with
    // a width of 200 starts at 400.
    x -= r.Width() / 2;
    y -= r.Height() / 2;
    int32_t ix = 0, iy = 0;
    SnapPosition(x, &ix, &remainder.x);
    SnapPosition(y, &iy, &remainder.y);
    r = moved(r, ix, iy);

    INT_RECT shown = r;
    if (!shown.IntersectWith(reference_rect)) {
        ClearPlacement();
        return;
    }
    if (still) {
        // A wipe: the picture stays at home and shows through the moving window.
        if (!shown.IntersectWith(sprite_rect)) {
            ClearPlacement();
            return;
        }
        // The offset equals the window's distance from the sprite's corner, so the picture does
        // not shift as the window moves. A sprite at 100 with a window starting at 140 reads from
        // dot 40, which lies at 140 on the raster.
        destination = shown;
        source_offset = IPOINT(shown.left - sprite_rect.left, shown.top - sprite_rect.top);
        source = INT_RECT(source_offset.x, source_offset.y, source_offset.x + shown.Width(),
                          source_offset.y + shown.Height());
        return;
    }
    destination = shown;
    // Dots cut off on screen are turned back into picture dots. At scale 0.5, a 200-wide picture
    // is 100 wide on screen; with 10 dots cut on each side the offset is 20, the whole cut is 40
    // and the source is 160 wide.
    source_offset = IPOINT(int32_t(std::floor((destination.left - r.left) / sx)),
                           int32_t(std::floor((destination.top - r.top) / sy)));
    const int32_t cut_x = int32_t(std::floor((r.Width() - destination.Width()) / sx));
    const int32_t cut_y = int32_t(std::floor((r.Height() - destination.Height()) / sy));
    source = moved(INT_RECT(0, 0, width - cut_x, height - cut_y), source_offset.x, source_offset.y);
}

// ---------------------------------------------------------------------------------------
// Compositing

std::vector<SPRITE_ROW_FORM> sprite_row_forms()
{
    // Gives the forms this processor can run, starting with the plain one, so their results can be
    // compared; the last is the one used for drawing.
    return make_sprite_row_forms();
}

double MOTION_SPRITE::GetCost(int flag) const
{
    // An estimate in dots. The source counts in full when its height differs from the
    // destination's or a vertical remainder is left, else by half; flag halves the destination's
    // share. For 100 by 50 dots without either, the cost is 2500 + 5000 = 7500, or 5000 with flag
    // set.
    const double w = remainder.y != 0 || destination.Height() != source.Height() ? 1.0 : 0.5;
    const double f = flag ? 0.5 : 1.0;
    return w * double(area(source)) + f * double(area(destination));
}

int MOTION_SPRITE::DrawsBefore(const MOTION_SPRITE& other) const
{
    // Answers 1 for a higher first layer, then for destinations sharing more than 2 dots each way,
    // and otherwise when the other sprite costs no more. Two overlapping sprites can each answer 1
    // about the other, so this is not the strict order std::sort requires.
    if (first_layer > other.first_layer)
        return 1;
    INT_RECT both;
    if (both.SetIntersection(destination, other.destination) && both.Width() > 2 && both.Height() > 2)
        return 1;
    return other.GetCost(1) <= GetCost(1) ? 1 : 0;
}

void MOTION_SPRITE::RestoreBackground(FBUF& target, const FBUF* background, const INT_RECT& where)
{
    if (where.IsEmpty())
        return;
    if (background) {
        // Background and target share the same coordinates, so the area is copied to where it came
        // from.
        const IPOINT from(where.left, where.top);
        target.CopyFrom(*background, &where, &from);
    } else {
        target.Fill(RGBA::Clear.Word(), &where);
    }
}

void MOTION_SPRITE::Composite(FBUF& target, const FBUF* background, INT_RECT& drawn, INT_RECT& background_area,
                              int)
{
    if (destination.Width() < 2 || destination.Height() < 2 || source.Width() < 2 || source.Height() < 2)
        return;
    // Has to be worked out before destination is added to drawn at the end, or the sprite would
    // overlap itself.
    const bool overlap = meets(destination, drawn);
    // The background goes under the first sprite as a whole: sprites are drawn over it, and
    // their transparent parts show it.
    if (!background_area.IsEmpty() && meets(background_area, destination)) {
        RestoreBackground(target, background, background_area);
        // Emptying the caller's rectangle makes the restore happen once; a second one would wipe
        // out sprites drawn since. If this sprite does not touch the area, it stays pending.
        background_area = INT_RECT();
    }
    const EFFECT_RENDERING_BASE* rendering = GetRendering();
    const EFFECT_LOCAL_BUFFER* job = rendering ? rendering->GetJob() : nullptr;
    // Without a finished picture nothing is drawn, but the destination is still added to drawn
    // below.
    const FBUF* picture = job && !job->IsEmpty() ? job->Buffer() : nullptr;
    if (picture && opacity > 0.0) {
        // The job's pixels lie at its offset on the raster; the sprite's picture starts at
        // the sprite rectangle's corner.
        const IPOINT from(sprite_rect.left + source_offset.x - job->Offset().x,
                          sprite_rect.top + source_offset.y - job->Offset().y);
        // The opacity becomes a strength in 256ths: 0.5 gives 128, and anything below about 0.002
        // rounds to 0 and draws nothing. The last argument claims that the target is clear here,
        // so the caller must keep it clear outside the drawn and pending areas when there is no
        // background.
        if (opacity < 1.0) {
            composite_scaled(target, *picture, destination, from, int32_t(std::lround(opacity * 256.0)),
                             !background && !overlap);
        } else if (!background && !overlap) {
            // Over the transparent colour "over" is a copy.
            target.CopyFrom(*picture, &destination, &from);
        } else {
            const IPOINT to(destination.left, destination.top);
            target.CompositeOver(*picture, &from, target, &to, &destination);
        }
    }
    // The union is one rectangle around everything drawn, so a later sprite may count as
    // overlapping while it only sits in a gap. It is then drawn with the slower "over", with the
    // same result on clear dots.
    drawn.UnionWith(destination);
}

void MOTION_SPRITE::AddHoldPoints(SORTED_OBJECT_LIST& holds, int32_t number) const
{
    const MOTION_OBJ* object = GetObject();
    const SPLINE_MOTION_DESC* motion = Motion();
    if (!object || !motion)
        return;
    // The characters of one object would all ask for the same stop, so only the first of them adds
    // the hold at the start.
    const bool later_character = object->GetKind() == MOTION_OBJ::kind_character && unit_index > 0;
    if (motion->timing.hold != 0 && !later_character)
        holds.InsertSorted(std::make_unique<HOLD_POINT>(start_time, number));
    // A clip layer holds at the end in any case. Otherwise all three conditions must be met: the
    // object does not end settled, hold_at_end is not set, and the playing document holds at its
    // end. One sprite can thus add no hold, one or two.
    if (clip_flag || (!object->EndsSettled() && !hold_at_end && playing_doc_holds_at_end()))
        holds.InsertSorted(std::make_unique<HOLD_POINT>(1.0, number));
}

void register_motion_sprite_classes()
{
    register_class_MOTION_SPRITE();
}
