// The dissolve's mix rows: every vector form of this processor against the exact mix
// worked out in doubles, (a·(255 - w) + b·w) / 255 to the nearest, byte for byte: every pair
// of bytes in every place of the pixel at every weight; rows of every length round the
// vector widths, into a row of their own and in place; and FBUF::Mix through the fastest
// form, whose ends are its two pictures.
#include "pixels/fbuf.h"
#include "pixels/mix_rows.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// The mix of two pixels at the incoming weight w, each byte worked out in doubles.
uint32_t reference_mix(uint32_t a, uint32_t b, uint32_t w)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double x = double(a >> shift & 0xFF);
        const double y = double(b >> shift & 0xFF);
        const double mixed = x * (255.0 - double(w)) / 255.0 + y * double(w) / 255.0;
        out |= uint32_t(std::lround(mixed)) << shift;
    }
    return out;
}

// Every pair of bytes (x, y) in every place of the pixel: a holds x, y, x, y and b holds
// y, x, y, x.
void every_byte_pair(std::vector<uint32_t>& a, std::vector<uint32_t>& b)
{
    a.clear();
    b.clear();
    for (uint32_t x = 0; x < 256; ++x)
        for (uint32_t y = 0; y < 256; ++y) {
            a.push_back(x | y << 8 | x << 16 | y << 24);
            b.push_back(y | x << 8 | y << 16 | x << 24);
        }
}

TEST(MixRows, EveryFormIsTheExactMixOfEveryByteAtEveryWeight)
{
    const std::vector<FBUF_MIX_FORM> forms = fbuf_mix_forms();
    ASSERT_GE(forms.size(), 1u);
    EXPECT_STREQ(forms.front().name, "plain");
    std::vector<uint32_t> a, b;
    every_byte_pair(a, b);
    const int n = int(a.size());
    std::vector<uint32_t> want(a.size()), scaled(a.size()), out(a.size()), one(a.size());
    for (uint32_t w = 0; w <= 255; ++w) {
        for (size_t i = 0; i < a.size(); ++i) {
            want[i] = reference_mix(a[i], b[i], w);
            scaled[i] = reference_mix(0, a[i], w);
        }
        for (const FBUF_MIX_FORM& form : forms) {
            form.mix(out.data(), a.data(), b.data(), n, w);
            form.scale(one.data(), a.data(), n, w);
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(out[i], want[i]) << form.name << ", weight " << w << ", " << std::hex << a[i] << " and "
                                           << b[i];
                ASSERT_EQ(one[i], scaled[i]) << form.name << ", weight " << w << ", " << std::hex << a[i];
            }
        }
    }
    // The ends are the pictures themselves.
    for (const FBUF_MIX_FORM& form : forms) {
        form.mix(out.data(), a.data(), b.data(), n, 0);
        EXPECT_EQ(out, a) << form.name;
        form.mix(out.data(), a.data(), b.data(), n, 255);
        EXPECT_EQ(out, b) << form.name;
        form.scale(one.data(), a.data(), n, 255);
        EXPECT_EQ(one, a) << form.name;
    }
}

TEST(MixRows, EveryFormKeepsToItsRowAtEveryLengthAndAlignment)
{
    const std::vector<FBUF_MIX_FORM> forms = fbuf_mix_forms();
    std::mt19937 random(51);
    const uint32_t weights[] = {0, 255, 127, 128, 1, 254, 200};
    for (const FBUF_MIX_FORM& form : forms)
        for (const uint32_t w : weights)
            for (int n = 0; n <= 37; ++n)
                for (int shift = 0; shift < 3; ++shift) {
                    // The output starts at every alignment the vector forms meet.
                    std::vector<uint32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i) {
                        a[size_t(i)] = random();
                        b[size_t(i)] = random();
                    }
                    if (n > 2)
                        a[0] = b[0] = 0xFFFFFFFF;   // the extremes
                    std::vector<uint32_t> want(size_t(n) + 1, 0xDEADBEEF), scaled(size_t(n) + 1, 0xDEADBEEF);
                    for (int i = 0; i < n; ++i) {
                        want[size_t(i)] = reference_mix(a[size_t(i)], b[size_t(i)], w);
                        scaled[size_t(i)] = reference_mix(0, a[size_t(i)], w);
                    }
                    std::vector<uint32_t> out_space(size_t(n) + 8, 0xDEADBEEF), one_space(size_t(n) + 8, 0xDEADBEEF);
                    uint32_t* out = out_space.data() + shift;
                    uint32_t* one = one_space.data() + shift;
                    form.mix(out, a.data(), b.data(), n, w);
                    form.scale(one, a.data(), n, w);
                    ASSERT_EQ(std::vector<uint32_t>(out, out + n + 1), want)
                        << form.name << ", " << n << " pixels, weight " << w << ", shift " << shift;
                    ASSERT_EQ(std::vector<uint32_t>(one, one + n + 1), scaled)
                        << form.name << ", " << n << " pixels, weight " << w << ", shift " << shift;
                    // In place of its first picture.
                    std::vector<uint32_t> in_place = a;
                    form.mix(in_place.data(), in_place.data(), b.data(), n, w);
                    want.pop_back();
                    ASSERT_EQ(in_place, want) << form.name << ", in place";
                }
}

TEST(MixRows, EveryFormWeighsARollsLinesOverTheBackAsTheRuleSays)
{
    // The front byte (s0·(256 - w) + s1·w + 128) >> 8, each back byte x·(255 - front alpha)
    // / 255 to the nearest, the two words added whole (an invalid front, colour above
    // alpha, carries into the next byte as the one sum does). Lines of every length and
    // output alignment, written through the caches and past them.
    const auto rule = [](uint32_t s0, uint32_t s1, uint32_t back, uint32_t w) {
        uint32_t front = 0, under = 0;
        for (int shift = 0; shift < 32; shift += 8)
            front |= ((((s0 >> shift) & 255) * (256 - w) + ((s1 >> shift) & 255) * w + 128) >> 8) << shift;
        const uint32_t k = 255 - (front >> 24);
        for (int shift = 0; shift < 32; shift += 8)
            under |= ((2 * ((back >> shift) & 255) * k + 255) / 510) << shift;
        return front + under;
    };
    std::mt19937 random(67);
    const auto pixel = [&random] {
        const uint32_t kind = random() % 6, a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
        uint32_t word = a << 24;
        for (int k = 0; k < 24; k += 8)
            word |= (kind == 5 ? random() % 256 : random() % (a + 1)) << k;
        return word;
    };
    for (const FBUF_MIX_FORM& form : fbuf_mix_forms())
        for (const uint32_t w : {1u, 2u, 127u, 128u, 200u, 255u})
            for (const int n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 63, 64, 65, 1920})
                for (const int shift : {0, 1, 5})
                    for (const bool past : {false, true}) {
                        std::vector<uint32_t> l0(static_cast<size_t>(n)), l1(static_cast<size_t>(n)), back(static_cast<size_t>(n)),
                            want(static_cast<size_t>(n) + 1, 7);
                        for (int i = 0; i < n; ++i) {
                            l0[size_t(i)] = pixel();
                            l1[size_t(i)] = pixel();
                            back[size_t(i)] = pixel();
                            want[size_t(i)] = rule(l0[size_t(i)], l1[size_t(i)], back[size_t(i)], w);
                        }
                        // 64-byte aligned room, the output `shift` pixels into it.
                        std::vector<uint32_t> room(size_t(n) + 32, 7);
                        uint32_t* out = room.data();
                        while (reinterpret_cast<uintptr_t>(out) % 64 != 0)
                            ++out;
                        out += shift;
                        form.weigh_under(out, l0.data(), l1.data(), back.data(), n, w, past);
                        ASSERT_EQ(std::vector<uint32_t>(out, out + n + 1), want)
                            << form.name << ", " << n << " pixels, weight " << w << ", shift " << shift
                            << (past ? ", past the caches" : "");
                    }
}

TEST(MixRows, TheWeightIs255TimesTRounded)
{
    struct CASE {
        double t;
        uint32_t w;
    };
    const CASE cases[] = {{0.0, 0}, {1.0, 255}, {0.5, 128}, {0.25, 64}, {0.999, 255}, {0.001, 0}, {0.003, 1},
                          {-3.0, 0}, {7.0, 255}, {std::nan(""), 0}, {HUGE_VAL, 255}, {-HUGE_VAL, 0}};
    for (const CASE& c : cases)
        EXPECT_EQ(mix_weight(c.t), c.w) << c.t;
}

TEST(MixRows, FbufMixIsTheDissolvesRule)
{
    std::mt19937 random(7);
    KPTR<FBUF> a(new FBUF(61, 5));
    KPTR<FBUF> b(new FBUF(61, 5));
    KPTR<FBUF> out(new FBUF(61, 5));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 61; ++x) {
            a->SetPixel(x, y, random());
            b->SetPixel(x, y, random());
        }
    for (double t : {0.0, 0.1, 0.5, 0.75, 1.0}) {
        out->Mix(*a, *b, t);
        const auto w = uint32_t(std::lround(255 * t));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 61; ++x) {
                ASSERT_EQ(out->GetPixel(x, y), reference_mix(a->GetPixel(x, y), b->GetPixel(x, y), w))
                    << t << " at " << x << "," << y;
                if (t == 0.0 || t == 1.0)
                    ASSERT_EQ(out->GetPixel(x, y), (t == 0.0 ? a : b)->GetPixel(x, y)) << t << " at " << x << "," << y;
            }
    }
}
} // namespace
