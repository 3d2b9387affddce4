// Colour values and colour spaces: the four-byte RGBA pixel colour (B, G, R, A, laid out
// like one frame-buffer pixel), its arithmetic and broadcast-legality test, and the
// integer conversions between RGB, studio-range YCbCr (YUVA), NTSC-level YUV, HSV, HSL in
// YUV polar form and 4:2:2 sample rows. Every rounding here is part of the contract:
// colours must come out byte-exact. The colour object KCOLOR is in pixels/color_shader.h.
#pragma once

#include <cstdint>

class ARCHIVE;
class KCOLOR;

// One colour or pixel. Premultiplied by alpha while the preference shaped_video is on;
// as a little-endian word: alpha << 24 | red << 16 | green << 8 | blue.
struct RGBA {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 0;

    constexpr RGBA() = default;
    constexpr RGBA(uint8_t b, uint8_t g, uint8_t r, uint8_t a) : blue(b), green(g), red(r), alpha(a) {}

    static constexpr RGBA FromWord(uint32_t word)
    {
        return RGBA(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
    }
    constexpr uint32_t Word() const
    {
        return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16 | uint32_t(alpha) << 24;
    }
    constexpr bool operator==(const RGBA&) const = default;

    // GDI COLORREF: red + green * 256 + blue * 65536, colour bytes as stored, alpha dropped.
    uint32_t ToColorRef() const;
    static RGBA FromColorRef(uint32_t colorref);   // alpha 255
    // red + green + blue > 382: pickers draw a dark marker on it.
    bool IsLight() const;
    // c * alpha >> 8 (a shift, so 255 at alpha 128 gives 127); alpha 0 clears all four.
    void Premultiply();
    // (c * 255 + alpha / 2) / alpha for 0 < alpha < 255.
    void Unpremultiply();
    // Colour bytes limited to alpha; alpha 0 clears all four.
    void ClampToAlpha();
    bool IsValidPremultiplied() const;
    // Each byte: integer part of b * factor + 0.5, low 8 bits kept (the ramp's fades).
    void Scale(double factor);
    // Puts the source colour (its word) behind this one.
    void CompositeBehind(uint32_t source);
    // One little-endian word: the bytes blue, green, red, alpha.
    void Serialize(ARCHIVE& archive);
    // Composite amplitude on a 0-to-1 scale (luma plus chroma amplitude).
    double CompositePeak() const;
    // Raises the smallest channel step by step until the colour is legal.
    void MakeLegal();
    void Assign(const RGBA& other) { *this = other; }

    static const RGBA Clear, White, LightGrey, Grey, DarkGrey, Black;
    // The K colours "red", "green" ... are the 75 percent (191) set.
    static const RGBA Red75, Green75, Blue75, Yellow75, Cyan75, Magenta75;
    static const RGBA Red, Green, Blue, Yellow, Cyan, Magenta;
};

// The composite limit in percent (116): a colour whose peak exceeds it is illegal.
int colour_legal_limit();
bool IsLegalColour(const RGBA& colour);

// Studio-range YCbCr: alpha, Y 16..235, U and V signed -112..112. NTSC-level YUV uses the
// same bytes with Y 63..223 and U, V -80..80.
struct YUVA {
    uint8_t alpha = 0;
    uint8_t y = 0;
    int8_t u = 0;
    int8_t v = 0;

    constexpr YUVA() = default;
    constexpr YUVA(uint8_t a, uint8_t y_, int8_t u_, int8_t v_) : alpha(a), y(y_), u(u_), v(v_) {}
    static constexpr YUVA FromWord(uint32_t word)
    {
        return YUVA(uint8_t(word), uint8_t(word >> 8), int8_t(uint8_t(word >> 16)), int8_t(uint8_t(word >> 24)));
    }
    constexpr uint32_t Word() const
    {
        return uint32_t(alpha) | uint32_t(y) << 8 | uint32_t(uint8_t(u)) << 16 | uint32_t(uint8_t(v)) << 24;
    }
    constexpr bool operator==(const YUVA&) const = default;
};

// Hue 0..1023 for one turn (1024 means 0), saturation and value 0..1024 (the HSL form
// holds four times the full-range luma, 0..1020), alpha in the low byte.
struct HSV_VALUE {
    int32_t hue = 0;
    int32_t saturation = 0;
    int32_t value = 0;
    int32_t alpha = 255;

    // Each limited to at most 1024 (no lower limit).
    void Set(int32_t h, int32_t s, int32_t v, int32_t a);
    double GetHueDegrees() const;        // hue * 35.15625 * 0.01
    double GetSaturationPercent() const; // saturation * 9.765625 * 0.01
    double GetValuePercent() const;      // value * 9.765625 * 0.01
    // An HSV colour's own fractions; any other model through rgb_to_hsv of its colour.
    void FromColor(const KCOLOR& colour);
};

// out[k] = (m[3k]*in[0] + m[3k+1]*in[1] + m[3k+2]*in[2] + 4096) / 8192, truncated.
void apply_colour_matrix(const int32_t matrix[9], const int32_t in[3], int16_t out[3]);
YUVA rgb_to_yuv(uint32_t rgba_word);
// Inputs limited first; legal is 1 unless a channel fell more than one step outside 0..255.
RGBA yuv_to_rgb(const YUVA& in, int* legal = nullptr);
bool yuv_is_legal(const YUVA& in);
RGBA ntsc_to_rgb(const YUVA& in);

// Fills the record from the word; black sets only the value, a grey also saturation 0.
void rgb_to_hsv(HSV_VALUE& record, uint32_t rgba_word);
RGBA hsv_to_rgb(const HSV_VALUE& record);
void rgb_to_hsl(uint32_t rgba_word, HSV_VALUE& record);
// Fills hue, saturation and luminance; leaves alpha.
void yuv_to_hsl(const YUVA& in, HSV_VALUE& record);
YUVA hsl_to_yuv(const HSV_VALUE& record);
RGBA hsl_to_rgb(const HSV_VALUE& record);

// 4:2:2 rows, four bytes a pixel: 0 unused (written 0), 1 Y, 2 Cb on even / Cr on odd
// pixels (128 for zero), 3 alpha. count/2 pairs; an odd last pixel is left alone.
void yuv422_to_rgba_row(const uint8_t* source, uint8_t* destination, int count);
void rgba_to_yuv422_row(const uint8_t* source, uint8_t* destination, int count);

// The studio/full-range tables (chroma indexed by the signed value).
uint8_t full_to_studio_luma(int full);
int8_t full_to_studio_chroma(int chroma);
uint8_t studio_to_full_luma(int studio);
int8_t studio_to_full_chroma(int chroma);
