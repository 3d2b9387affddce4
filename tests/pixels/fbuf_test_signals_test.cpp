// The test pictures: the multiburst line laid out for 720 and 1920 columns, the border
// frame for every size, the keyer test's bands, and that each generator writes every
// pixel and nothing outside the buffer.
#include "pixels/fbuf.h"

#include "pixels/kcolor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// A value no generator writes: whatever keeps it was not painted.
constexpr uint32_t untouched = 0x12345678;

uint32_t grey(uint32_t b, bool key)
{
    return (key ? b : 255u) << 24 | b << 16 | b << 8 | b;
}

uint32_t byte_of_level(double level)
{
    return uint32_t(std::min(255.0, std::trunc(level * 364.2857 + 0.2857)));
}

struct BURST {
    int first, last;
    double step;
};

// The line as the layout tables give it: start ramp, flat, the bursts at their columns,
// flat between and after, the mirrored end ramp.
std::vector<uint32_t> expected_line(int width, const std::vector<BURST>& bursts)
{
    std::vector<uint32_t> line(size_t(width), 104);
    const uint32_t ramp[4] = {0, 15, 52, 89};
    for (int n = 0; n < 4; ++n) {
        line[size_t(n)] = ramp[n];
        line[size_t(width - 1 - n)] = ramp[n];
    }
    for (const BURST& burst : bursts)
        for (int x = burst.first; x <= burst.last; ++x)
            line[size_t(x)] = byte_of_level(0.2857 + 0.214285 * std::sin((x - burst.first) * burst.step));
    return line;
}

KPTR<FBUF> marked(int width, int height)
{
    KPTR<FBUF> buffer(new FBUF(width, height));
    buffer->Fill(untouched);
    return buffer;
}

int count_of(const FBUF& buffer, uint32_t pixel)
{
    int n = 0;
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            n += buffer.GetPixel(x, y) == pixel ? 1 : 0;
    return n;
}
} // namespace

TEST(TestSignals, TheMultiburstLineIsLaidOutForStandardWidths)
{
    const double steps[6] = {0.23271056692592593, 0.46542113385185185, 0.9308422677037037,
                             1.665995892573727,   1.8616845354074074,  2.327105669259259};
    const struct {
        const char* name;
        int width;
        std::vector<BURST> bursts;
    } cases[] = {
        {"720 columns (gaps of 58)", 720,
         {{58, 112, steps[0]}, {171, 225, steps[1]}, {284, 338, steps[2]}, {397, 442, steps[3]},
          {501, 555, steps[4]}, {614, 668, steps[5]}}},
        {"1920 columns (gaps of 230)", 1920,
         {{230, 284, steps[0]}, {515, 569, steps[1]}, {800, 854, steps[2]}, {1085, 1130, steps[3]},
          {1361, 1415, steps[4]}, {1646, 1700, steps[5]}}},
    };
    for (const auto& c : cases) {
        for (bool key : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (key ? ", keyed" : ", opaque"));
            KPTR<FBUF> buffer = marked(c.width, 6);
            buffer->DrawMultiburst(key);
            const std::vector<uint32_t> line = expected_line(c.width, c.bursts);
            int wrong = 0;
            for (int y = 0; y < buffer->Height(); ++y)
                for (int x = 0; x < c.width; ++x)
                    if (buffer->GetPixel(x, y) != grey(line[size_t(x)], key) && wrong++ < 5)
                        ADD_FAILURE() << "column " << x << " row " << y << ": " << std::hex << buffer->GetPixel(x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(TestSignals, TheFirstBurstAndTheLevelsAreThoseOfTheSignal)
{
    KPTR<FBUF> buffer = marked(720, 2);
    buffer->DrawMultiburst(false);
    const uint32_t begins[4] = {104, 122, 139, 154};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(buffer->GetPixel(58 + i, 1) & 255, begins[i]) << i;
    for (int x = 58; x <= 668; ++x) {
        const uint32_t b = buffer->GetPixel(x, 0) & 255;
        EXPECT_GE(b, 26u) << x;
        EXPECT_LE(b, 182u) << x;
    }
    // With the key, the picture fades to nothing at both ends.
    buffer->DrawMultiburst(true);
    EXPECT_EQ(buffer->GetPixel(0, 0), 0u);
    EXPECT_EQ(buffer->GetPixel(719, 1), 0u);
}

TEST(TestSignals, ANarrowBufferIsPaintedWholeAndNothingBeyondIt)
{
    // Below 391 columns the line does not fit; the columns that do are still painted.
    for (int width : {1, 3, 4, 5, 60, 314, 315, 322, 390, 391, 392}) {
        SCOPED_TRACE(width);
        KPTR<FBUF> buffer = marked(width, 3);
        buffer->DrawMultiburst(true);
        EXPECT_EQ(count_of(*buffer, untouched), 0);
        EXPECT_EQ(buffer->GetPixel(0, 2), 0u);
    }
    // 391 is the least width that holds the whole line: its end ramp is its last four.
    KPTR<FBUF> fits = marked(391, 1);
    fits->DrawMultiburst(false);
    const uint32_t ends[4] = {89, 52, 15, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fits->GetPixel(387 + i, 0) & 255, ends[i]) << i;
}

TEST(TestSignals, TheBorderTestFramesTheBufferWithTheColour)
{
    const uint32_t red = RGBA::Red.Word();
    const uint32_t black = RGBA::Black.Word();
    const struct {
        const char* name;
        bool key;
        int size;
        int framed;   // pixels of the colour in a 20 x 10 buffer
        uint32_t inside;
    } cases[] = {
        {"size 0", false, 0, 0, black},
        {"size 0, keyed", true, 0, 0, 0},
        {"negative size", false, -3, 0, black},
        {"size 2", false, 2, 20 * 10 - 16 * 6, black},
        {"size 2, keyed", true, 2, 20 * 10 - 16 * 6, 0},
        {"half the height", false, 5, 200, red},
        {"larger than the buffer", true, 1000000, 200, red},
        {"the largest size", false, INT32_MAX, 200, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<FBUF> buffer = marked(20, 10);
        buffer->DrawBorderTest(c.key, c.size, red);
        EXPECT_EQ(count_of(*buffer, red), c.framed);
        EXPECT_EQ(buffer->GetPixel(10, 5), c.inside);
        EXPECT_EQ(count_of(*buffer, untouched), 0);
    }
    // Size 2: the outermost two rows and columns, and nothing else.
    KPTR<FBUF> buffer = marked(20, 10);
    buffer->DrawBorderTest(false, 2, red);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool edge = x < 2 || x >= 18 || y < 2 || y >= 8;
            EXPECT_EQ(buffer->GetPixel(x, y), edge ? red : black) << x << "," << y;
        }
}

TEST(TestSignals, TheKeyerTestHasItsBandsOn486Rows)
{
    KPTR<FBUF> buffer = marked(720, 486);
    buffer->DrawKeyerTest();
    EXPECT_EQ(count_of(*buffer, untouched), 0);
    const auto alpha = [&buffer](int x, int y) { return int(buffer->GetPixel(x, y) >> 24); };
    const auto red = [&buffer](int x, int y) { return int((buffer->GetPixel(x, y) >> 16) & 255); };
    // Rows 0-56: opaque, white at the left falling to black at the right.
    for (int y : {0, 28, 56}) {
        SCOPED_TRACE(y);
        for (int x = 0; x < 720; x += 7)
            EXPECT_EQ(alpha(x, y), 255) << x;
        EXPECT_GE(red(0, y), 250);
        EXPECT_LE(red(719, y), 5);
        EXPECT_GT(red(200, y), red(500, y));
    }
    // Rows 57-113: opaque white at the left falling to clear at the right.
    for (int y : {57, 85, 113}) {
        SCOPED_TRACE(y);
        EXPECT_GE(alpha(0, y), 250);
        EXPECT_GE(red(0, y), 250);
        EXPECT_LE(alpha(719, y), 5);
        EXPECT_GT(alpha(200, y), alpha(500, y));
    }
    // Rows 114-242 stay clear; the colour bars fill rows 243-485.
    for (int y : {114, 180, 242})
        for (int x = 0; x < 720; x += 9)
            EXPECT_EQ(buffer->GetPixel(x, y), 0u) << x << "," << y;
    for (int y : {243, 400, 485}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(buffer->GetPixel(0, y), RGBA::White.Word());
        EXPECT_EQ(buffer->GetPixel(135, y), RGBA::Yellow75.Word());
        EXPECT_EQ(buffer->GetPixel(719, y), RGBA::Black.Word());
    }
}

TEST(TestSignals, TinyBuffersAreNoTrouble)
{
    // Smaller than the bands: the picture keeps to the buffer.
    for (const auto& [w, h] : {std::pair{1, 1}, {3, 2}, {720, 60}, {2, 120}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        KPTR<FBUF> buffer = marked(w, h);
        buffer->DrawKeyerTest();
        EXPECT_EQ(count_of(*buffer, untouched), 0);
        buffer->DrawBorderTest(true, 1, RGBA::White.Word());
        EXPECT_EQ(count_of(*buffer, untouched), 0);
    }
    // An empty buffer has nothing to paint.
    FBUF empty;
    empty.DrawMultiburst(true);
    empty.DrawBorderTest(false, 2, RGBA::White.Word());
    empty.DrawKeyerTest();
}
