// The dissolve's mix rows: every vector form of this processor against the per-byte rule,
// byte for byte, on rows of every length round the vector widths and every weight pair
// (sums above 255 included, where the byte sum wraps), into a row of their own and in
// place; and FBUF::Mix through the fastest form against the same rule.
#include "render/fbuf.h"
#include "render/mix_rows.h"

#include <gtest/gtest.h>
#include <random>
#include <utility>
#include <vector>

namespace
{
// The rule as the dissolve states it, one byte at a time.
uint32_t reference_mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t byte = (((a >> shift & 0xFF) * wa + 128) >> 8) + (((b >> shift & 0xFF) * wb + 128) >> 8);
        out |= (byte & 0xFF) << shift;
    }
    return out;
}

TEST(MixRows, EveryFormMatchesThePlainRuleByteForByte)
{
    const std::vector<FBUF_MIX_FORM> forms = fbuf_mix_forms();
    ASSERT_GE(forms.size(), 1u);
    EXPECT_STREQ(forms.front().name, "plain");
    std::mt19937 random(51);
    const std::pair<uint32_t, uint32_t> weights[] = {{255, 0}, {0, 255}, {127, 127}, {128, 127},
                                                     {255, 255}, {1, 254}, {200, 100}, {0, 0}};
    for (const FBUF_MIX_FORM& form : forms)
        for (const auto& [wa, wb] : weights)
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
                        want[size_t(i)] = reference_mix(a[size_t(i)], b[size_t(i)], wa, wb);
                        scaled[size_t(i)] = reference_mix(a[size_t(i)], 0, wa, 0);
                    }
                    std::vector<uint32_t> out_space(size_t(n) + 8, 0xDEADBEEF), one_space(size_t(n) + 8, 0xDEADBEEF);
                    uint32_t* out = out_space.data() + shift;
                    uint32_t* one = one_space.data() + shift;
                    form.mix(out, a.data(), b.data(), n, wa, wb);
                    form.scale(one, a.data(), n, wa);
                    ASSERT_EQ(std::vector<uint32_t>(out, out + n + 1), want)
                        << form.name << ", " << n << " pixels, weights " << wa << " " << wb << ", shift " << shift;
                    ASSERT_EQ(std::vector<uint32_t>(one, one + n + 1), scaled)
                        << form.name << ", " << n << " pixels, weight " << wa << ", shift " << shift;
                    // In place of its first picture.
                    std::vector<uint32_t> in_place = a;
                    form.mix(in_place.data(), in_place.data(), b.data(), n, wa, wb);
                    want.pop_back();
                    ASSERT_EQ(in_place, want) << form.name << ", in place";
                }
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
        const uint32_t wb = uint32_t(t * 255);
        const uint32_t wa = uint32_t((1 - t) * 255);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 61; ++x)
                ASSERT_EQ(out->GetPixel(x, y), reference_mix(a->GetPixel(x, y), b->GetPixel(x, y), wa, wb))
                    << t << " at " << x << "," << y;
    }
}
} // namespace
