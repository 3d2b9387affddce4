/*
 * Converts colours between blue-green-red-alpha bytes, studio-range YUV, integer HSV and a
 * hue/saturation/value form of YUV, and whole rows between 32-bit pixels and 4:2:2. The work is
 * mostly integer arithmetic over tables; those needing no trigonometry are built at compile time.
 * The hue form has no RGB formula of its own: rgb_to_hsl runs rgb_to_yuv and then yuv_to_hsl, and
 * hsl_to_rgb runs the opposite pair. yuv_to_hsl also calls hsl_to_yuv to find the strongest chroma
 * at a hue, so a change to one alters the other. The three matrix conversions each remember their
 * last input and result per thread.
 */
#include "pixels/kcolor.h"

#include "core/math_builtins.h"
#include "platform/archive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

const RGBA RGBA::Clear(0, 0, 0, 0);
const RGBA RGBA::White(255, 255, 255, 255);
const RGBA RGBA::LightGrey(192, 192, 192, 255);
const RGBA RGBA::Grey(128, 128, 128, 255);
const RGBA RGBA::DarkGrey(64, 64, 64, 255);
const RGBA RGBA::Black(0, 0, 0, 255);
// Arguments run blue, green, red, alpha, so red stands third. 191 is 75% of 255, truncated.
const RGBA RGBA::Red75(0, 0, 191, 255);
const RGBA RGBA::Green75(0, 191, 0, 255);
const RGBA RGBA::Blue75(191, 0, 0, 255);
const RGBA RGBA::Yellow75(0, 191, 191, 255);
const RGBA RGBA::Cyan75(191, 191, 0, 255);
const RGBA RGBA::Magenta75(191, 0, 191, 255);
const RGBA RGBA::Red(0, 0, 255, 255);
const RGBA RGBA::Green(0, 255, 0, 255);
const RGBA RGBA::Blue(255, 0, 0, 255);
const RGBA RGBA::Yellow(0, 255, 255, 255);
const RGBA RGBA::Cyan(255, 255, 0, 255);
const RGBA RGBA::Magenta(255, 0, 255, 255);

namespace
{
// ---- tables, all built at compile time or on first use (thread-safe statics) ----

struct RANGE_TABLES {
    std::array<uint8_t, 256> full_to_studio_luma{};
    std::array<int8_t, 256> full_to_studio_chroma{};   // index: chroma + 128
    std::array<uint8_t, 256> studio_to_full_luma{};
    std::array<int8_t, 256> studio_to_full_chroma{};   // index: chroma + 128
};

constexpr RANGE_TABLES make_range_tables()
{
    RANGE_TABLES t;
    for (int i = 0; i < 256; ++i) {
        // The 128 rounds to nearest: 0 gives 16, and 255 gives 55973 / 255 = 219, plus 16 = 235.
        t.full_to_studio_luma[i] = uint8_t((128 + 219 * i) / 255 + 16);
        // 28672 is 225 * 128 less a rounding 128, so index 128 (no chroma) gives 128 / 255 = 0.
        // The ends give -112 and 112.
        t.full_to_studio_chroma[i] = int8_t((225 * i - 28672) / 255);
        // Levels outside 16..235 have no full-range equivalent and take the nearer end; 234 still
        // goes through the formula and gives 254.
        t.studio_to_full_luma[i] = i < 16 ? 0 : i < 235 ? uint8_t((110 + 255 * (i - 16)) / 219) : 255;
        t.studio_to_full_chroma[i] = i < 16 ? -128 : i <= 240 ? int8_t((255 * (i - 16) - 28448) / 225) : 127;
    }
    return t;
}
constexpr RANGE_TABLES range_tables = make_range_tables();

struct HSV_SCALE_TABLES {
    std::array<int32_t, 256> byte_to_scale{};
    std::array<uint8_t, 1025> scale_to_byte{};
};
constexpr HSV_SCALE_TABLES make_hsv_scale_tables()
{
    HSV_SCALE_TABLES t;
    // Both directions truncate, so a byte may come back one lower: 128 becomes 514, and 514 * 255
    // / 1024 is 127. The ends 0 and 255 survive.
    for (int i = 0; i < 256; ++i)
        t.byte_to_scale[i] = i * 1024 / 255;
    for (int i = 0; i <= 1024; ++i)
        t.scale_to_byte[i] = uint8_t(i * 255 / 1024);
    return t;
}
constexpr HSV_SCALE_TABLES hsv_tables = make_hsv_scale_tables();

// A scale value outside 0..1024 (a record set by hand) reads as the nearer end.
uint8_t scale_to_byte(int32_t scale)
{
    return hsv_tables.scale_to_byte[size_t(std::clamp(scale, 0, 1024))];
}

// Cosine and sine of whole degrees 0..360, times 1024, rounded to nearest.
struct TRIG_TABLES {
    // 361 entries, because a hue of 1024 maps to degree 360 in hsl_to_yuv and must still find one.
    int16_t cosine[361];
    int16_t sine[361];
    TRIG_TABLES()
    {
        for (int d = 0; d <= 360; ++d) {
            const double radians = d * 3.14159265358979323846 / 180.0;
            cosine[d] = int16_t(std::lround(std::cos(radians) * 1024.0));
            sine[d] = int16_t(std::lround(std::sin(radians) * 1024.0));
        }
    }
};
const TRIG_TABLES& trig()
{
    static const TRIG_TABLES tables;
    return tables;
}

// The 4:2:2 fixed-point tables, 21 fraction bits.
struct YUV422_TABLES {
    int32_t r_y[256], g_y[256], b_y[256];
    int32_t b_cb[256], g_cb[256], r_cb[256];
    int32_t r_cr[256], g_cr[256], b_cr[256];
    int32_t cr_r[256], cr_g[256], cb_g[256], cb_b[256];
    int32_t y_rgb[256];
};
constexpr YUV422_TABLES make_yuv422_tables()
{
    YUV422_TABLES t{};
    for (int i = 0; i < 256; ++i) {
        // Coefficients are fractions times 2^21. The three luma weights add up to 219/255 of that,
        // so white sums to 219 after rounding, and the row code adds 16 to reach 235.
        t.r_y[i] = i * 538524;
        t.g_y[i] = i * 1057236;
        t.b_y[i] = i * 205323;
        t.b_cb[i] = i * 921102;
        t.r_cr[i] = i * 921102;
        t.g_cb[i] = i * 606770;
        t.r_cb[i] = i * 311332;
        t.g_cr[i] = i * 771884;
        t.b_cr[i] = i * 149219;
        t.cr_r[i] = (i - 128) * 3349498;
        t.cr_g[i] = (i - 128) * 1711753;
        t.cb_g[i] = (i - 128) * 821259;
        t.cb_b[i] = (i - 128) * 4232829;
        t.y_rgb[i] = i <= 16 ? 0 : (i - 16) * 2441889;
    }
    return t;
}
constexpr YUV422_TABLES yuv422 = make_yuv422_tables();

// Here 8192 stands for 1. RGB goes in and comes out in red, green, blue order, so callers hand
// out[2] first to the blue-first RGBA constructor.
constexpr int32_t rgb_to_yuv_matrix[9] = {2103, 4129, 802, -1216, -2381, 3598, 3598, -3015, -582};
constexpr int32_t yuv_to_rgb_matrix[9] = {9538, 0, 13083, 9538, -3208, -6658, 9538, 16534, 0};
constexpr int32_t ntsc_to_rgb_matrix[9] = {13138, 0, 14977, 13138, -5176, -7633, 13138, 26644, 0};

uint8_t to_byte(int32_t value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// One-entry caches of the last conversion, one per thread.
struct RGB_YUV_CACHE {
    // Needed because 0 is a real input word: without the flag a fresh cache would answer clear
    // black with word 0 instead of luma 16.
    bool valid = false;
    uint32_t in = 0;
    uint32_t out = 0;
};
struct YUV_RGB_CACHE {
    bool valid = false;
    uint32_t in = 0;
    uint32_t out = 0;
    // Kept with the colour so that a hit can answer a caller who asks for legality even when the
    // call that filled the cache did not.
    int legal = 1;
};
thread_local RGB_YUV_CACHE t_rgb_to_yuv;
thread_local YUV_RGB_CACHE t_yuv_to_rgb;
thread_local RGB_YUV_CACHE t_ntsc_to_rgb;

// asin in whole degrees of a sine times 1024, by bisection over the sine table.
int asin_degrees(int32_t argument)
{
    const int16_t* sine = trig().sine;
    int lo = 0;
    int hi = 90;
    int mid = 0;
    do {
        mid = (lo + hi) / 2;
        if (sine[mid] <= argument)
            lo = mid + 1;
        else
            hi = mid - 1;
    } while (lo < hi);
    return mid;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Range tables

uint8_t full_to_studio_luma(int full)
{
    // Input beyond the table takes the nearest end's entry, so callers may pass unclamped sums.
    return range_tables.full_to_studio_luma[size_t(std::clamp(full, 0, 255))];
}

int8_t full_to_studio_chroma(int chroma)
{
    return range_tables.full_to_studio_chroma[size_t(std::clamp(chroma, -128, 127) + 128)];
}

uint8_t studio_to_full_luma(int studio)
{
    return range_tables.studio_to_full_luma[size_t(std::clamp(studio, 0, 255))];
}

int8_t studio_to_full_chroma(int chroma)
{
    return range_tables.studio_to_full_chroma[size_t(std::clamp(chroma, -128, 127) + 128)];
}

// ---------------------------------------------------------------------------------------
// RGBA arithmetic

uint32_t RGBA::ToColorRef() const
{
    // A COLORREF holds red in its lowest byte, the reverse of the pixel word, and has no place for
    // alpha, which is dropped.
    return uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16;
}

RGBA RGBA::FromColorRef(uint32_t colorref)
{
    return RGBA(uint8_t(colorref >> 16), uint8_t(colorref >> 8), uint8_t(colorref), 255);
}

bool RGBA::IsLight() const
{
    // 382 is half of 3 * 255, rounded down: grey 128 sums to 384 and is light, grey 127 sums to
    // 381 and is not.
    return int(red) + green + blue > 382;
}

void RGBA::Premultiply()
{
    if (alpha == 0) {
        *this = Clear;
        return;
    }
    // Opaque colours must leave here, since the shift divides by 256 and would turn 255 into 254.
    // For other alphas the shift truncates, so no colour byte can end above alpha.
    if (alpha == 255)
        return;
    blue = uint8_t((blue * alpha) >> 8);
    green = uint8_t((green * alpha) >> 8);
    red = uint8_t((red * alpha) >> 8);
}

void RGBA::Unpremultiply()
{
    // Alpha 0 would divide by zero, and its colour cannot be recovered anyway. Rounding cannot
    // restore what Premultiply cut off: 255 at alpha 128 is stored as 127 and returns as 253.
    if (alpha == 0 || alpha == 255)
        return;
    // A colour byte above alpha is no valid premultiplied value; the result is held to
    // a byte rather than wrapped.
    const auto one = [this](uint8_t c) { return uint8_t(std::min((c * 255 + alpha / 2) / alpha, 255)); };
    blue = one(blue);
    green = one(green);
    red = one(red);
}

void RGBA::ClampToAlpha()
{
    if (alpha == 0) {
        *this = Clear;
        return;
    }
    if (alpha == 255)
        return;
    blue = std::min(blue, alpha);
    green = std::min(green, alpha);
    red = std::min(red, alpha);
}

bool RGBA::IsValidPremultiplied() const
{
    if (alpha == 255 || Word() == 0)
        return true;
    // With alpha 0 this fails for any colour byte that is not 0; only the all-zero word passes as
    // transparent.
    return blue <= alpha && green <= alpha && red <= alpha;
}

void RGBA::Scale(double factor)
{
    // Wraps instead of saturating: 200 * 1.5 is 300 and gives 44. All four channels, alpha
    // included, are scaled this way.
    const auto one = [factor](uint8_t b) -> uint8_t {
        const double scaled = std::trunc(b * factor + 0.5);
        // Converting an infinity or NaN to an integer is undefined, so such a product becomes 0
        // first.
        if (!std::isfinite(scaled))
            return 0;
        // The low 8 bits of the integer part, for any magnitude.
        const double low = std::fmod(scaled, 256.0);
        return uint8_t(int32_t(low) & 0xFF);
    };
    blue = one(blue);
    green = one(green);
    red = one(red);
    alpha = one(alpha);
}

void RGBA::CompositeBehind(uint32_t source)
{
    const RGBA s = FromWord(source);
    if (alpha == 255 || s.alpha == 0)
        return;
    if (alpha == 0) {
        *this = s;
        return;
    }
    // This colour must be premultiplied: its bytes are then at most alpha, each addition is at
    // most k, and alpha + k is 255, so the byte sum cannot wrap. Alpha 128 over an opaque source
    // adds (255 * 127 + 128) >> 8 = 127 and reaches 255.
    const uint32_t k = 255u - alpha;
    const auto add = [k](uint8_t d, uint8_t c) { return uint8_t(d + ((c * k + 128) >> 8)); };
    blue = add(blue, s.blue);
    green = add(green, s.green);
    red = add(red, s.red);
    alpha = add(alpha, s.alpha);
}

void RGBA::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteU32(Word());
    else
        *this = FromWord(archive.ReadU32());
}

double RGBA::CompositePeak() const
{
    constexpr double one_255 = 0.00392156862745098;
    const double r = red * one_255;
    const double g = green * one_255;
    const double b = blue * one_255;
    const double y = 0.59 * g + 0.11 * b + 0.3 * r;
    const double u = (b - y) * 0.493;
    const double v = (r - y) * 0.877;
    // Luma plus the length of the chroma vector, the highest point the encoded subcarrier reaches.
    // Full yellow gives 0.89 + 0.45 = 1.34; white has no chroma and gives 1.
    return y + std::sqrt(u * u + v * v);
}

void RGBA::MakeLegal()
{
    // Raises the lowest channel one step at a time, which pulls the colour toward white and leaves
    // its brightest channel alone. Full yellow keeps red and green and ends with blue at 135.
    // Alpha is not touched.
    const double limit = colour_legal_limit() * 0.01;
    for (;;) {
        const uint8_t m = std::min({blue, red, green});
        if (CompositePeak() <= limit)
            return;
        // White's peak is 1.0, so some channel below 255 is always there to raise.
        if (blue == m)
            ++blue;
        else if (red == m)
            ++red;
        else
            ++green;
    }
}

int colour_legal_limit()
{
    // The same for every hardware settings object.
    return 116;
}

bool IsLegalColour(const RGBA& colour)
{
    // The shortcut agrees with the full test: at green 190 the worst case, red 255 and blue 0,
    // peaks at 1.1698, which truncates to 116 and passes. At green 191 the same colour gives 117.
    if (colour.green <= 190)
        return true;
    // The truncation admits peaks just under 1.17, while MakeLegal holds to 1.16 exactly, so a
    // colour accepted here can still be changed there.
    return int(100.0 * colour.CompositePeak()) <= colour_legal_limit();
}

// ---------------------------------------------------------------------------------------
// YUV through a matrix

void apply_colour_matrix(const int32_t m[9], const int32_t in[3], int16_t out[3])
{
    // Integer division truncates toward zero, so a shift by 13 is no substitute: a total of -8192
    // gives 0 here and would give -1 with the shift.
    for (int k = 0; k < 3; ++k)
        out[k] = int16_t((m[3 * k] * in[0] + m[3 * k + 1] * in[1] + m[3 * k + 2] * in[2] + 4096) / 8192);
}

YUVA rgb_to_yuv(uint32_t rgba_word)
{
    RGB_YUV_CACHE& cache = t_rgb_to_yuv;
    // The key is the whole word, so the same colour with another alpha is converted again and the
    // cached alpha is always the right one.
    if (cache.valid && cache.in == rgba_word)
        return YUVA::FromWord(cache.out);
    const RGBA c = RGBA::FromWord(rgba_word);
    const int32_t in[3] = {c.red, c.green, c.blue};
    int16_t out[3];
    // Opaque red traces to luma 65 + 16 = 81, u -37 and v 112. Greys give u and v of 0, as each
    // chroma row of the matrix sums to just 1.
    apply_colour_matrix(rgb_to_yuv_matrix, in, out);
    const YUVA result(c.alpha, uint8_t(out[0] + 16), int8_t(out[1]), int8_t(out[2]));
    cache = {true, rgba_word, result.Word()};
    return result;
}

RGBA yuv_to_rgb(const YUVA& in, int* legal)
{
    YUV_RGB_CACHE& cache = t_yuv_to_rgb;
    if (cache.valid && cache.in == in.Word()) {
        if (legal)
            *legal = cache.legal;
        return RGBA::FromWord(cache.out);
    }
    // Limited before the legality test, so a luma of 5 counts as 16 and is not in itself illegal.
    // The cache key stays the unlimited word.
    const int32_t y = std::clamp<int32_t>(in.y, 16, 235);
    const int32_t u = std::clamp<int32_t>(in.u, -112, 112);
    const int32_t v = std::clamp<int32_t>(in.v, -112, 112);
    const int32_t vec[3] = {y - 16, u, v};
    int16_t out[3];
    apply_colour_matrix(yuv_to_rgb_matrix, vec, out);
    int flag = 1;
    // Must look at the raw values, since to_byte hides any excess. One step either way is forgiven
    // as rounding; luma 235 with v 112 gives red 434 and is illegal.
    for (int16_t value : out)
        if (value < -1 || value > 256)
            flag = 0;
    const RGBA result(to_byte(out[2]), to_byte(out[1]), to_byte(out[0]), in.alpha);
    cache = {true, in.Word(), result.Word(), flag};
    if (legal)
        *legal = flag;
    return result;
}

bool yuv_is_legal(const YUVA& in)
{
    int legal = 1;
    // Runs the full conversion for its flag; the result stays cached, so converting the same
    // colour next costs only a lookup.
    yuv_to_rgb(in, &legal);
    return legal != 0;
}

RGBA ntsc_to_rgb(const YUVA& in)
{
    RGB_YUV_CACHE& cache = t_ntsc_to_rgb;
    if (cache.valid && cache.in == in.Word())
        return RGBA::FromWord(cache.out);
    // This form has black at 63 and its top at 223. The top comes to 160 * 13138 / 8192, about
    // 257, which to_byte limits to 255.
    const int32_t y = std::clamp<int32_t>(in.y, 63, 223);
    const int32_t u = std::clamp<int32_t>(in.u, -80, 80);
    const int32_t v = std::clamp<int32_t>(in.v, -80, 80);
    const int32_t vec[3] = {y - 63, u, v};
    int16_t out[3];
    apply_colour_matrix(ntsc_to_rgb_matrix, vec, out);
    const RGBA result(to_byte(out[2]), to_byte(out[1]), to_byte(out[0]), in.alpha);
    cache = {true, in.Word(), result.Word()};
    return result;
}

// ---------------------------------------------------------------------------------------
// Integer HSV

void HSV_VALUE::Set(int32_t h, int32_t s, int32_t v, int32_t a)
{
    hue = std::min(h, 1024);
    saturation = std::min(s, 1024);
    value = std::min(v, 1024);
    alpha = std::min(a, 1024);
}

double HSV_VALUE::GetHueDegrees() const
{
    // 1024 units make a full circle, so 256 is 90 degrees.
    return hue * 35.15625 * 0.01;
}

double HSV_VALUE::GetSaturationPercent() const
{
    return saturation * 9.765625 * 0.01;
}

double HSV_VALUE::GetValuePercent() const
{
    return value * 9.765625 * 0.01;
}

void rgb_to_hsv(HSV_VALUE& record, uint32_t rgba_word)
{
    const RGBA c = RGBA::FromWord(rgba_word);
    // Alpha stays a byte value, 0..255, unlike the three colour fields, which run to 1024.
    record.alpha = c.alpha;
    const int32_t r = hsv_tables.byte_to_scale[c.red];
    const int32_t g = hsv_tables.byte_to_scale[c.green];
    const int32_t b = hsv_tables.byte_to_scale[c.blue];
    const int32_t max = std::max({r, g, b});
    const int32_t min = std::min({r, g, b});
    record.value = max;
    // Black has no saturation or hue, so the record keeps whatever it held in both; a grey, below,
    // likewise keeps its old hue. Callers must not pass an uninitialised record.
    if (max == 0)
        return;
    record.saturation = ((max - min) * 1024) / max;
    if (record.saturation == 0)
        return;
    const int32_t d = max - min;
    int32_t h;
    // Each sixth of the circle spans 1024 here, with red at 0, green at 2048 and blue at 4096.
    // Ties go to the earlier test: yellow counts as red's and gives 1024, hue 170.
    if (r == max)
        h = ((g - b) * 1024) / d;
    else if (g == max)
        h = ((b - r) * 1024) / d + 2048;
    else
        h = ((r - g) * 1024) / d + 4096;
    int32_t hue = h / 6;
    // Hues between magenta and red come out negative: -512 / 6 is -85, which wraps to 939.
    if (hue < 0)
        hue += 1024;
    if (hue >= 1024)
        hue -= 1024;
    record.hue = hue;
}

RGBA hsv_to_rgb(const HSV_VALUE& record)
{
    // A record set by hand may hold values below 0 (Set has no lower limit): they read
    // as 0, which keeps every table index inside its table.
    const int32_t value = std::clamp(record.value, 0, 1024);
    const int32_t saturation = std::clamp(record.saturation, 0, 1024);
    if (saturation == 0) {
        const uint8_t grey = scale_to_byte(value);
        return RGBA(grey, grey, grey, uint8_t(record.alpha));
    }
    int32_t h = std::clamp(record.hue, 0, 1024);
    // A full circle is red again. Left at 1024 it would reach the default sector with f at 0 and
    // come out magenta.
    if (h >= 1024)
        h -= 1024;
    // c is the drop from the strongest to the weakest channel and x the part of it covered at
    // position f within the sector. V and P are the two extremes, Q falls and T rises between
    // them. Hue 170 at full saturation and value is sector 0 with f 1020, giving red 255, green
    // 254, blue 0.
    const int32_t c = value * saturation / 1024;
    const int32_t f = (6 * h) % 1024;
    const int32_t x = f * c / 1024;
    const uint8_t V = scale_to_byte(value);
    const uint8_t P = scale_to_byte(value - c);
    const uint8_t Q = scale_to_byte(value - x);
    const uint8_t T = scale_to_byte(value - c + x);
    uint8_t r = 0, g = 0, b = 0;
    switch (6 * h / 1024) {
    case 0: r = V; g = T; b = P; break;
    case 1: r = Q; g = V; b = P; break;
    case 2: r = P; g = V; b = T; break;
    case 3: r = P; g = Q; b = V; break;
    case 4: r = T; g = P; b = V; break;
    default: r = V; g = P; b = Q; break;
    }
    return RGBA(b, g, r, 255);
}

// ---------------------------------------------------------------------------------------
// HSL in YUV polar form

YUVA hsl_to_yuv(const HSV_VALUE& record)
{
    const int32_t hue = std::clamp(record.hue, 0, 1024);
    const int d = (hue * 360) >> 10;
    const int32_t c = trig().cosine[d];
    const int32_t s = trig().sine[d];
    // Projects the hue's direction onto the edge of a square reaching 512 each way, so the larger
    // of |x| and |y| is always 512 and full saturation uses the whole chroma range. At 30 degrees
    // t is 887, beyond the side edge, so x stays 512 and y becomes 512 * 512 / 887 = 295.
    int32_t x = c == 0 ? 0 : (c > 0 ? 512 : -512);
    int32_t y = 0;
    if (s != 0) {
        y = s > 0 ? 512 : -512;
        if (c != 0) {
            const int32_t t = (y * c) / s;
            if (std::abs(t) < std::abs(x))
                x = t;
            else
                y = (x * s) / c;
        }
    }
    // A negative saturation (a record set by hand) is no colour at all.
    const int64_t saturation = std::max(record.saturation, 0);
    // The 64-bit product keeps an oversized saturation from overflowing. Full saturation along an
    // axis gives 1024 * 512 >> 12 = 128, so the clamp to 127 matters for ordinary records too.
    const int32_t u = int32_t(std::clamp<int64_t>((saturation * x) >> 12, -128, 127));
    const int32_t v = int32_t(std::clamp<int64_t>((saturation * y) >> 12, -128, 127));
    // A value of 1024 shifts to 256, one past a byte, hence the upper limit.
    const int32_t luma = std::clamp(record.value >> 2, 0, 255);
    return YUVA(uint8_t(record.alpha), full_to_studio_luma(luma), full_to_studio_chroma(u), full_to_studio_chroma(v));
}

void yuv_to_hsl(const YUVA& in, HSV_VALUE& record)
{
    const int32_t yf = studio_to_full_luma(in.y);
    const int32_t uf = studio_to_full_chroma(in.u);
    const int32_t vf = studio_to_full_chroma(in.v);
    // Reaches 1020 at most, four times 255. The record's alpha is never written here, so it keeps
    // what the caller had.
    record.value = 4 * yf;
    if (uf == 0 && vf == 0) {
        record.hue = 0;
        record.saturation = 0;
        return;
    }
    const int32_t r = std::max(isqrt_rounded(uf * uf + vf * vf), 1);
    const int a = asin_degrees((std::abs(vf) * 1024) / r);
    int32_t hue = a == 0 ? 0 : (a * 1024) / 360;
    // The angle came from absolute values; the signs now pick the quadrant, with +u at 0 and +v at
    // 256. A first-quadrant 100 becomes 412 for -u, 612 for both negative and 924 for -v.
    if (uf < 0)
        hue = vf >= 0 ? 512 - hue : hue + 512;
    else if (vf < 0)
        hue = 1024 - hue;
    if (hue == 1024)
        hue = 0;
    record.hue = hue;

    // The largest chroma at this hue (studio units) against the colour's (full range).
    HSV_VALUE probe;
    probe.hue = hue;
    probe.saturation = 1024;
    probe.value = record.value;
    const YUVA most = hsl_to_yuv(probe);
    const int32_t um = most.u;
    const int32_t vm = most.v;
    int32_t saturation;
    // Divides along the longer axis, so the divisor is not 0 and rounding weighs least. With uf 64
    // and vf 0, um is 112 and the saturation is 65536 / 112 = 585.
    if (std::abs(um) < std::abs(vm))
        saturation = vf != 0 ? std::abs((vf * 1024) / vm) : 0;
    else
        saturation = (uf != 0 && um != 0) ? std::abs((uf * 1024) / um) : 0;
    record.saturation = std::min(saturation, 1022);
}

void rgb_to_hsl(uint32_t rgba_word, HSV_VALUE& record)
{
    yuv_to_hsl(rgb_to_yuv(rgba_word), record);
}

RGBA hsl_to_rgb(const HSV_VALUE& record)
{
    // Hue and saturation can describe a chroma no RGB colour has; yuv_to_rgb then limits each
    // channel, and converting back need not return the same record.
    return yuv_to_rgb(hsl_to_yuv(record));
}

// ---------------------------------------------------------------------------------------
// 4:2:2 rows

void rgba_to_yuv422_row(const uint8_t* source, uint8_t* destination, int count)
{
    constexpr int32_t half = 1 << 20;
    // Works on whole pairs only: with an odd count the last pixel of the destination is left as it
    // was.
    for (int pair = 0; pair < count / 2; ++pair) {
        const uint8_t* p = source + pair * 8;
        uint8_t* q = destination + pair * 8;
        // Read both pixels first: source and destination may be the same row.
        const uint8_t b0 = p[0], g0 = p[1], r0 = p[2], a0 = p[3];
        const uint8_t b1 = p[4], g1 = p[5], r1 = p[6], a1 = p[7];
        const int32_t y0 = ((yuv422.r_y[r0] + yuv422.g_y[g0] + yuv422.b_y[b0] + half) >> 21) + 16;
        const int32_t y1 = ((yuv422.r_y[r1] + yuv422.g_y[g1] + yuv422.b_y[b1] + half) >> 21) + 16;
        // One chroma sample serves both pixels, taken from their mean colour rounded down. Luma
        // and alpha stay per pixel.
        const int mr = (r0 + r1) >> 1, mg = (g0 + g1) >> 1, mb = (b0 + b1) >> 1;
        const int32_t cb = ((yuv422.b_cb[mb] - yuv422.g_cb[mg] - yuv422.r_cb[mr] + half) >> 21) + 128;
        const int32_t cr = ((yuv422.r_cr[mr] - yuv422.g_cr[mg] - yuv422.b_cr[mb] + half) >> 21) + 128;
        // A pair keeps its 8 bytes: 0, Y0, Cb, A0, 0, Y1, Cr, A1. White gives 235 for luma and 128
        // for both chroma bytes.
        q[0] = 0;
        q[1] = to_byte(y0);
        q[2] = to_byte(cb);
        q[3] = a0;
        q[4] = 0;
        q[5] = to_byte(y1);
        q[6] = to_byte(cr);
        q[7] = a1;
    }
}

void yuv422_to_rgba_row(const uint8_t* source, uint8_t* destination, int count)
{
    constexpr int32_t half = 1 << 20;
    for (int pair = 0; pair < count / 2; ++pair) {
        const uint8_t* p = source + pair * 8;
        uint8_t* q = destination + pair * 8;
        // Everything needed from the pair is copied before the first write, so this direction can
        // also run in place.
        const uint8_t cb = p[2], cr = p[6];
        const uint8_t ys[2] = {p[1], p[5]};
        const uint8_t alphas[2] = {p[3], p[7]};
        for (int i = 0; i < 2; ++i) {
            const int32_t y = yuv422.y_rgb[ys[i]];
            // The sums fit 32 bits: luma 255 with cb 255 and the rounding half makes 1122229330,
            // about half the limit. The shift rounds down, so adding half also rounds negative
            // sums to nearest before to_byte limits them.
            q[4 * i + 0] = to_byte((y + yuv422.cb_b[cb] + half) >> 21);
            q[4 * i + 1] = to_byte((y - yuv422.cb_g[cb] - yuv422.cr_g[cr] + half) >> 21);
            q[4 * i + 2] = to_byte((y + yuv422.cr_r[cr] + half) >> 21);
            q[4 * i + 3] = alphas[i];
        }
    }
}
