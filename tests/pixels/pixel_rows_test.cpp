// The render list's fast compositing held to the plain rules byte for byte: every vector
// form of the row kernels against the plain form, and the pixel array's run-aware blend,
// paint and coverage merge against the per-pixel reference, over random rows of runs and
// literals (valid and invalid pixels), rectangles that clip, opacities, masks and both
// colour modes.
#include "pixarr_reference.h"

#include "klang/preference.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/abuf.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "pixels/pixel_rows.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
const VIDEO_RASTER raster(720, 486, 4.0 / 3.0);

// A pixel: mostly valid premultiplied values of every alpha, some opaque, some clear, and
// some invalid (colour above alpha, colour at alpha 0) that the rules must treat alike.
uint32_t random_pixel(std::mt19937& random)
{
    const uint32_t kind = random() % 8;
    const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
    uint32_t word = a << 24;
    for (int k = 0; k < 24; k += 8)
        word |= (kind == 7 ? random() % 256 : (a ? random() % (a + 1) : 0)) << k;
    return word;
}

uint8_t random_coverage(std::mt19937& random)
{
    const uint32_t kind = random() % 4;
    return uint8_t(kind == 0 ? 0 : kind == 1 ? 255 : random() % 256);
}

// Rows of runs and literals: the values of a row repeat in stretches of random length.
std::vector<uint32_t> random_values(std::mt19937& random, int width, int height, bool coverage)
{
    std::vector<uint32_t> values(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            const uint32_t value = coverage ? random_coverage(random) : random_pixel(random);
            const bool run = random() % 2 == 0;
            const int length = std::min(width - x, 1 + int(random() % (run ? 300 : 20)));
            for (int k = 0; k < length; ++k)
                values[size_t(y) * size_t(width) + size_t(x + k)] =
                    run ? value : (coverage ? random_coverage(random) : random_pixel(random));
            x += length;
        }
    }
    return values;
}

PIXARR* random_picture(std::mt19937& random, int kind, int width, int height)
{
    const std::vector<uint32_t> values = random_values(random, width, height, kind == PIXARR::kind_coverage);
    if (kind == PIXARR::kind_coverage) {
        std::vector<uint8_t> bytes(values.begin(), values.end());
        auto* picture = new PIXARR(PIXARR::kind_coverage, width, height, raster);
        picture->PackCoverageRows(bytes.data(), width, height, 0);
        picture->CloseBlocks();
        return picture;
    }
    KPTR<FBUF> frame(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->SetPixel(x, y, values[size_t(y) * size_t(width) + size_t(x)]);
    VIDEO_RASTER r = raster;
    return new PIXARR(*frame, &r);
}

KPTR<FBUF> random_frame(std::mt19937& random, int width, int height)
{
    KPTR<FBUF> frame(new FBUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->SetPixel(x, y, random_pixel(random));
    return frame;
}

KPTR<ABUF> random_mask(std::mt19937& random, int width, int height)
{
    KPTR<ABUF> mask(new ABUF(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask->Row(y)[x] = random_coverage(random);
    return mask;
}

bool same(const FBUF& a, const FBUF& b)
{
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y)) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
                return false;
            }
    return true;
}

// Installs preferences with shaped video on or off for the scope.
class SHAPED_SCOPE {
public:
    explicit SHAPED_SCOPE(bool shaped)
    {
        KPTR<PREFERENCE> preferences(new PREFERENCE);
        preferences->shaped_video = shaped ? 1 : 0;
        InstallPreferences(preferences.get());
    }
    ~SHAPED_SCOPE() { reset_preferences(); }
    SHAPED_SCOPE(const SHAPED_SCOPE&) = delete;
    SHAPED_SCOPE& operator=(const SHAPED_SCOPE&) = delete;
};
} // namespace

TEST(PixelRows, TheFormAskedForIsTheWidestUpToItThatTheProcessorHas)
{
    // VELLASTRO_PIXEL_FORM names a form to measure or test on; the processor's own widest
    // form stands where the name asks for more, or names nothing known.
    const struct {
        PIXEL_FORM widest;
        const char* asked;
        PIXEL_FORM chosen;
    } cases[] = {
        {PIXEL_FORM::avx512, nullptr, PIXEL_FORM::avx512},
        {PIXEL_FORM::avx512, "avx2", PIXEL_FORM::avx2},
        {PIXEL_FORM::avx512, "sse2", PIXEL_FORM::sse2},
        {PIXEL_FORM::avx512, "plain", PIXEL_FORM::plain},
        {PIXEL_FORM::avx2, "avx512", PIXEL_FORM::avx2},
        {PIXEL_FORM::sse2, "avx2", PIXEL_FORM::sse2},
        {PIXEL_FORM::avx512, "AVX2", PIXEL_FORM::avx512},
        {PIXEL_FORM::avx512, "", PIXEL_FORM::avx512},
        {PIXEL_FORM::avx2, "avx", PIXEL_FORM::avx2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixel_form_from(c.widest, c.asked), c.chosen)
            << pixel_form_name(c.widest) << " asked for " << (c.asked ? c.asked : "(nothing)");
    // The form in use is the widest of the processor's within the limit.
    const std::vector<PIXEL_ROW_KERNELS> forms = pixel_row_kernel_forms();
    PIXEL_FORM widest_within = PIXEL_FORM::plain;
    for (const PIXEL_ROW_KERNELS& form : forms)
        if (form.form <= pixel_form_limit())
            widest_within = form.form;
    EXPECT_EQ(pixel_row_kernels().form, widest_within);
    EXPECT_EQ(pixel_form_from(forms.back().form, std::getenv("VELLASTRO_PIXEL_FORM")), pixel_form_limit());
}

TEST(PixelRows, EveryVectorFormEqualsThePlainOne)
{
    const std::vector<PIXEL_ROW_KERNELS> forms = pixel_row_kernel_forms();
    ASSERT_GE(forms.size(), 1u);
    std::mt19937 random(29);
    for (const PIXEL_ROW_KERNELS& form : forms) {
        SCOPED_TRACE(form.name);
        for (int n : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 64, 127, 300}) {
            for (uint32_t opacity : {255u, 254u, 128u, 1u, 0u}) {
                for (const bool with_mask : {false, true}) {
                    std::vector<uint32_t> source(size_t(n) + 1), plain(size_t(n) + 1), ours(size_t(n) + 1);
                    std::vector<uint8_t> mask(size_t(n) + 1);
                    for (int i = 0; i < n + 1; ++i) {
                        source[size_t(i)] = random_pixel(random);
                        plain[size_t(i)] = ours[size_t(i)] = random_pixel(random);
                        mask[size_t(i)] = random_coverage(random);
                    }
                    // The source one byte off its word alignment, as coded rows hold it.
                    std::vector<uint8_t> bytes(size_t(n) * 4 + 1);
                    std::memcpy(bytes.data() + 1, source.data(), size_t(n) * 4);
                    forms[0].blend(plain.data(), bytes.data() + 1, with_mask ? mask.data() : nullptr, n, opacity);
                    form.blend(ours.data(), bytes.data() + 1, with_mask ? mask.data() : nullptr, n, opacity);
                    ASSERT_EQ(ours, plain) << "blend, " << n << " pixels at opacity " << opacity;
                }
                const uint32_t colour = random_pixel(random);
                std::vector<uint32_t> plain(size_t(n) + 1), ours(size_t(n) + 1);
                std::vector<uint8_t> coverage(size_t(n) + 1);
                for (int i = 0; i < n + 1; ++i) {
                    plain[size_t(i)] = ours[size_t(i)] = random_pixel(random);
                    coverage[size_t(i)] = random_coverage(random);
                }
                forms[0].paint(plain.data(), coverage.data(), n, colour);
                form.paint(ours.data(), coverage.data(), n, colour);
                ASSERT_EQ(ours, plain) << "paint, " << n << " pixels";
                // Through a group's mask: the colour opaque, as groups paint it, or not.
                for (const uint32_t through_colour : {colour | 0xFF000000u, colour}) {
                    for (int i = 0; i < n + 1; ++i)
                        plain[size_t(i)] = ours[size_t(i)] = random_pixel(random);
                    forms[0].through(plain.data(), coverage.data(), n, through_colour);
                    form.through(ours.data(), coverage.data(), n, through_colour);
                    ASSERT_EQ(ours, plain) << "through, " << n << " pixels";
                }
            }
        }
    }
}

TEST(PixelRows, BlendOfOpaqueAndClearStretchesGivesWhatThePlainFormGives)
{
    // A picture's rows hold long stretches of opaque pixels (a photograph) and of nothing
    // around a shape, where the vector forms take their short ways: a vector of opaque
    // pixels replaces what is there, one of alpha 0 (or under a mask of 0) leaves it. Colour bytes
    // at alpha 0 must still leave the pixel as it is.
    const std::vector<PIXEL_ROW_KERNELS> forms = pixel_row_kernel_forms();
    std::mt19937 random(83);
    for (const PIXEL_ROW_KERNELS& form : forms) {
        SCOPED_TRACE(form.name);
        for (int round = 0; round < 60; ++round) {
            const int n = 1 + int(random() % 260);
            std::vector<uint32_t> source(static_cast<size_t>(n)), plain(static_cast<size_t>(n) + 1);
            std::vector<uint8_t> mask(static_cast<size_t>(n));
            for (int i = 0; i < n;) {
                const int length = std::min(n - i, 1 + int(random() % 40));
                const uint32_t kind = random() % 4;
                const uint8_t level = uint8_t(random() % 3 == 0 ? 0 : random() % 3 == 0 ? 255 : random() % 256);
                for (int k = 0; k < length; ++k, ++i) {
                    const uint32_t colour = random() & 0x00FFFFFFu;
                    source[size_t(i)] = kind == 0   ? 0xFF000000u | colour
                                        : kind == 1 ? 0u
                                        : kind == 2 ? colour
                                                    : random_pixel(random);
                    mask[size_t(i)] = level;
                }
            }
            for (uint32_t& pixel : plain)
                pixel = random_pixel(random);
            for (const uint32_t opacity : {255u, 200u}) {
                for (const bool with_mask : {false, true}) {
                    std::vector<uint32_t> want = plain, ours = plain;
                    forms[0].blend(want.data(), reinterpret_cast<const uint8_t*>(source.data()),
                                   with_mask ? mask.data() : nullptr, n, opacity);
                    form.blend(ours.data(), reinterpret_cast<const uint8_t*>(source.data()),
                               with_mask ? mask.data() : nullptr, n, opacity);
                    ASSERT_EQ(ours, want) << "round " << round << ", opacity " << opacity << ", mask " << with_mask;
                }
            }
        }
    }
}

TEST(PixelRows, RowsOfRepeatsGiveWhatThePlainFormGives)
{
    // Stretches of equal coverage over equal pixels (a panel over a plain background, the
    // inside of a letter, the nothing around it), broken here and there.
    const std::vector<PIXEL_ROW_KERNELS> forms = pixel_row_kernel_forms();
    std::mt19937 random(61);
    for (const PIXEL_ROW_KERNELS& form : forms) {
        SCOPED_TRACE(form.name);
        for (int round = 0; round < 40; ++round) {
            const int n = 8 + int(random() % 200);
            const uint32_t background = random_pixel(random);
            const uint8_t level = random_coverage(random);
            std::vector<uint32_t> plain(size_t(n), background), ours;
            std::vector<uint8_t> coverage(size_t(n), level);
            for (int k = 0; k < 3; ++k) {
                const size_t at = random() % size_t(n);
                if (random() % 2)
                    coverage[at] = random_coverage(random);
                else
                    plain[at] = random_pixel(random);
            }
            for (const uint32_t colour : {random_pixel(random) | 0xFF000000u, random_pixel(random)}) {
                std::vector<uint32_t> want = plain;
                ours = plain;
                forms[0].through(want.data(), coverage.data(), n, colour);
                form.through(ours.data(), coverage.data(), n, colour);
                ASSERT_EQ(ours, want) << "through, round " << round;
                want = plain;
                ours = plain;
                forms[0].paint(want.data(), coverage.data(), n, colour);
                form.paint(ours.data(), coverage.data(), n, colour);
                ASSERT_EQ(ours, want) << "paint, round " << round;
            }
        }
    }
}

TEST(PixelRows, ABlendOverLiteralPacketsGivesWhatTheBlendGivesPacketByPacket)
{
    // A coded row's literal packets lie one after another, a count word before each; the
    // vector forms blend them as one stretch, a step of pixels taking its words from as many
    // packets as it meets. The stretch ends at its pixel count, at a word that is not a
    // literal's (a run's, here followed by opaque pixels that must not be drawn), or where the
    // row's bytes end, inside a word or inside a packet.
    const struct {
        const char* name;
        std::vector<int32_t> lengths;   // the packets' values; the first is entered `skip` values in
        int skip;
        int n;                          // pixels asked for (-1: all the packets hold)
        int cut;                        // bytes cut off the end (0: a run's word follows)
    } rows[] = {
        {"a 1920-pixel row of full packets", [] {
             std::vector<int32_t> lengths(15, 127);
             lengths.push_back(15);
             return lengths;
         }(), 0, -1, 0},
        {"one packet of 15", {15}, 0, -1, 0},
        {"one of 16", {16}, 0, -1, 0},
        {"one of 17", {17}, 0, -1, 0},
        {"packets of one value", std::vector<int32_t>(37, 1), 0, -1, 0},
        {"a step across four packets", {3, 5, 2, 6, 16, 1, 31}, 0, -1, 0},
        {"packets ending on a step", {16, 32, 16, 48}, 0, -1, 0},
        {"entered inside the first packet", {127, 127, 127, 9}, 27, -1, 0},
        {"stopped inside a packet", {127, 127, 127}, 5, 200, 0},
        {"stopped at a packet's end", {40, 24}, 0, 64, 0},
        {"the bytes end inside a packet", {20, 30, 40}, 0, -1, 4 * 25},
        {"the bytes end inside a word", {20, 30}, 0, -1, 4 * 30 + 2},
        {"the bytes end after a word", {20, 30}, 0, -1, 4 * 30},
    };
    const std::vector<PIXEL_ROW_KERNELS> forms = pixel_row_kernel_forms();
    std::mt19937 random(97);
    for (const PIXEL_ROW_KERNELS& form : forms) {
        SCOPED_TRACE(form.name);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            // Coded one byte off word alignment, as rows are; a run's word and opaque words last.
            std::vector<uint8_t> bytes(1);
            const auto put = [&bytes](uint32_t word) {
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4);
            };
            std::vector<size_t> starts;
            for (const int32_t length : row.lengths) {
                put(uint32_t(-length));
                starts.push_back(bytes.size());
                for (int32_t k = 0; k < length; ++k)
                    put(random_pixel(random));
            }
            put(5);
            for (int k = 0; k < 20; ++k)
                put(0xFF000000u | random());
            size_t end = starts.back() + size_t(row.lengths.back()) * 4 + (row.cut ? 0 : 4);
            if (row.cut) {
                end = starts.back() + size_t(row.lengths.back()) * 4 + 4;   // past the run's word
                end -= size_t(row.cut) + 4;
            }
            int held = 0;   // the pixels the packets hold before end, from the entry
            for (size_t k = 0; k < row.lengths.size(); ++k) {
                const size_t first = starts[k] + (k == 0 ? size_t(row.skip) * 4 : 0);
                if (first > end)
                    break;
                held += int(std::min<size_t>((end - first) / 4, size_t(row.lengths[k] - (k == 0 ? row.skip : 0))));
            }
            const int n = row.n < 0 ? held + 10 : row.n;
            const int want_taken = std::min(n, held);
            std::vector<uint8_t> mask(static_cast<size_t>(n));
            for (uint8_t& byte : mask)
                byte = random_coverage(random);
            std::vector<uint32_t> base(size_t(n) + 1), ahead(size_t(n), 5);
            for (uint32_t& pixel : base)
                pixel = random_pixel(random);
            for (const uint32_t opacity : {255u, 128u, 0u}) {
                for (const bool with_mask : {false, true}) {
                    std::vector<uint32_t> want = base, ours = base;
                    int x = 0;
                    for (size_t k = 0; k < row.lengths.size() && x < want_taken; ++k) {
                        const int from = k == 0 ? row.skip : 0;
                        const int take = std::min(row.lengths[k] - from, want_taken - x);
                        forms[0].blend(want.data() + x, bytes.data() + starts[k] + size_t(from) * 4,
                                       with_mask ? mask.data() + x : nullptr, take, opacity);
                        x += take;
                    }
                    const uint8_t* after = bytes.data();
                    const int taken = form.blend_packets(
                        ours.data(), bytes.data() + starts[0] + size_t(row.skip) * 4, row.lengths[0] - row.skip, n,
                        bytes.data() + end, with_mask ? mask.data() : nullptr, opacity, with_mask ? ahead.data() : nullptr,
                        &after);
                    ASSERT_EQ(taken, want_taken) << "opacity " << opacity << ", mask " << with_mask;
                    ASSERT_EQ(ours, want) << "opacity " << opacity << ", mask " << with_mask;
                    // The run's word is handed back when the stretch ends there.
                    const bool at_run = taken < n && row.cut == 0;
                    EXPECT_EQ(after, at_run ? bytes.data() + starts.back() + size_t(row.lengths.back()) * 4 : nullptr);
                }
            }
        }
    }
}

TEST(PixelRows, FillsPastTheCachesGiveTheSamePixels)
{
    for (const size_t n : {size_t(0), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1920)}) {
        std::vector<uint32_t> plain(n + 3, 7), streamed(n + 3, 7);
        fill_pixel_row(plain.data() + 1, n, 0x80402010u, false);
        fill_pixel_row(streamed.data() + 1, n, 0x80402010u, true);
        EXPECT_EQ(plain, streamed) << n;
    }
}

TEST(PixelRows, CopiesAndFillsWriteExactlyTheirPixelsAtAnyAlignment)
{
    // Streaming stores go to 16-byte lines: the head before the first line, the tail after
    // the last and a source out of step with the destination are where a fault would show.
    // Plain fills from 4096 pixels on go as one string store: the lengths about that edge.
    std::vector<uint32_t> source(4200);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint32_t(i * 0x9E3779B9u);
    for (const size_t n : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(63), size_t(64), size_t(65), size_t(67),
                           size_t(130), size_t(1923), size_t(4095), size_t(4096), size_t(4097), size_t(4190)})
        for (size_t at = 0; at < 4; ++at)
            for (size_t from = 0; from < 4; ++from) {
                SCOPED_TRACE(testing::Message() << n << " pixels at " << at << ", from " << from);
                std::vector<uint32_t> plain(n + 8, 7), streamed(n + 8, 7);
                std::copy(source.begin() + std::ptrdiff_t(from), source.begin() + std::ptrdiff_t(from + n),
                          plain.begin() + std::ptrdiff_t(at));
                copy_pixel_row(streamed.data() + at, source.data() + from, n, true);
                ASSERT_EQ(streamed, plain);
                copy_pixel_row(streamed.data() + at, source.data() + from, n, false);
                ASSERT_EQ(streamed, plain);
                std::fill(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + n), 0x80402010u);
                fill_pixel_row(streamed.data() + at, n, 0x80402010u, true);
                ASSERT_EQ(streamed, plain);
                std::fill(plain.begin() + std::ptrdiff_t(at), plain.begin() + std::ptrdiff_t(at + n), 0x01020304u);
                fill_pixel_row(streamed.data() + at, n, 0x01020304u, false);
                ASSERT_EQ(streamed, plain);
            }
}

TEST(PixelRows, PixelArraysCompositeAsThePlainRulesSay)
{
    std::mt19937 random(2929);
    const struct {
        const char* name;
        INT_RECT rect;
        IPOINT offset;
    } places[] = {
        {"the whole picture", INT_RECT(0, 0, 97, 31), IPOINT(0, 0)},
        {"inside, shifted", INT_RECT(10, 3, 80, 25), IPOINT(5, 2)},
        {"clipped on every side", INT_RECT(-20, -5, 140, 60), IPOINT(-7, -3)},
        {"one column", INT_RECT(40, 0, 41, 31), IPOINT(12, 0)},
    };
    for (const bool shaped : {true, false}) {
        SCOPED_TRACE(shaped ? "shaped" : "colours beside alpha");
        SHAPED_SCOPE scope(shaped);
        for (int round = 0; round < 6; ++round) {
            KPTR<PIXARR> pixels(random_picture(random, PIXARR::kind_rgba, 97, 31));
            KPTR<PIXARR> coverage(random_picture(random, PIXARR::kind_coverage, 97, 31));
            KPTR<FBUF> base = random_frame(random, 120, 50);
            // A mask smaller than the frame: rows and columns outside it read as 0.
            KPTR<ABUF> mask = random_mask(random, round % 2 ? 120 : 90, round % 2 ? 50 : 40);
            const uint32_t colour = random_pixel(random);
            for (const auto& place : places) {
                SCOPED_TRACE(place.name);
                for (uint8_t opacity : {uint8_t(255), uint8_t(200), uint8_t(0)}) {
                    for (const ABUF* with : {static_cast<const ABUF*>(nullptr), static_cast<const ABUF*>(mask.get())}) {
                        KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
                        reference::blend_pixarr(*pixels, *want, opacity, with, &place.rect, &place.offset);
                        BlendPixarr(*pixels, *got, opacity, with, &place.rect, &place.offset);
                        ASSERT_TRUE(same(*got, *want)) << "blend at opacity " << int(opacity);
                    }
                    for (const bool maximum : {false, true}) {
                        KPTR<ABUF> start = random_mask(random, 120, 50);
                        KPTR<ABUF> want(new ABUF(120, 50)), got(new ABUF(120, 50));
                        want->CopyFrom(*start);
                        got->CopyFrom(*start);
                        reference::accumulate_coverage(*coverage, *want, opacity, maximum, &place.rect, &place.offset);
                        coverage->AccumulateCoverage(*got, opacity, maximum, &place.rect, &place.offset);
                        for (int y = 0; y < 50; ++y)
                            ASSERT_EQ(std::memcmp(got->Row(y), want->Row(y), 120), 0)
                                << "merge row " << y << (maximum ? " by maximum" : " by union") << " at opacity "
                                << int(opacity);
                    }
                }
                KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
                reference::paint_coverage(*coverage, *want, colour, &place.rect, &place.offset);
                coverage->PaintCoverage(*got, colour, &place.rect, &place.offset);
                ASSERT_TRUE(same(*got, *want)) << "paint";
                // A group of this one picture: merged into a clear buffer and painted
                // through it, or painted through its own coverage.
                for (uint8_t opacity : {uint8_t(255), uint8_t(217), uint8_t(1), uint8_t(0)}) {
                    KPTR<ABUF> merged(new ABUF(120, 50));
                    merged->Fill(0);
                    KPTR<FBUF> by_buffer(new FBUF(*base)), direct(new FBUF(*base));
                    coverage->AccumulateCoverage(*merged, opacity, false, &place.rect, &place.offset);
                    const uint32_t opaque = colour | 0xFF000000u;
                    const IPOINT at(place.rect.left, place.rect.top);
                    by_buffer->PaintThroughMask(*merged, opaque, &place.rect, &at);
                    coverage->PaintThrough(*direct, opaque, opacity, &place.rect, &place.offset);
                    ASSERT_TRUE(same(*direct, *by_buffer)) << "through at opacity " << int(opacity);
                }
            }
        }
    }
}

TEST(PixelRows, WidePixelArraysOfLongPacketsBlendAsThePlainRuleSays)
{
    // Rows of many packets: literals longer than a packet holds, long and short runs of
    // nothing and of one colour, next to each other, as wide frames have them.
    const struct {
        const char* name;
        std::vector<int> lengths;   // > 0: a literal of random pixels; < 0: a run; -1000 - n: n of nothing
    } rows[] = {
        {"literals only", {700}},
        {"literals around long runs of nothing", {131, -1000 - 200, 300, -1000 - 69}},
        {"short runs of nothing inside literals", {40, -1000 - 3, 127, -1000 - 31, 128, -1000 - 32, 339}},
        {"runs of a colour between literals", {5, -250, 1, -2, 300, -142}},
    };
    std::mt19937 random(4141);
    for (const bool shaped : {true, false}) {
        SHAPED_SCOPE scope(shaped);
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (shaped ? ", shaped" : ", colours beside alpha"));
            constexpr int width = 700, height = 3;
            KPTR<FBUF> frame(new FBUF(width, height));
            for (int y = 0; y < height; ++y) {
                int x = 0;
                for (const int length : row.lengths) {
                    const bool nothing = length <= -1000;
                    const int n = nothing ? -1000 - length : std::abs(length);
                    const uint32_t colour = nothing ? 0u : random_pixel(random);
                    for (int k = 0; k < n && x < width; ++k, ++x)
                        frame->SetPixel(x, y, length > 0 ? random_pixel(random) : colour);
                }
            }
            VIDEO_RASTER r = raster;
            KPTR<PIXARR> pixels(new PIXARR(*frame, &r));
            KPTR<FBUF> base = random_frame(random, width + 9, height + 2);
            KPTR<ABUF> mask = random_mask(random, width + 9, height + 2);
            for (const INT_RECT& rect : {INT_RECT(0, 0, width, height), INT_RECT(3, 1, width + 9, height + 2)})
                for (const uint8_t opacity : {uint8_t(255), uint8_t(77)})
                    for (const ABUF* with : {static_cast<const ABUF*>(nullptr), static_cast<const ABUF*>(mask.get())})
                        // The rows below asked for ahead, those the frame has and those it has not,
                        // are left as they are.
                        for (const int32_t ahead_rows : {0, 1, 3}) {
                            const IPOINT offset(rect.left == 0 ? 0 : 1, 0);
                            KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
                            reference::blend_pixarr(*pixels, *want, opacity, with, &rect, &offset);
                            BlendPixarr(*pixels, *got, opacity, with, &rect, &offset, ahead_rows);
                            ASSERT_TRUE(same(*got, *want))
                                << "at opacity " << int(opacity) << (with ? ", masked" : "") << ", ahead " << ahead_rows;
                        }
        }
    }
}

TEST(PixelRows, DamagedRowsOfLiteralPacketsBlendAsThePlainRuleSays)
{
    // A stored picture whose row of literal packets (127, 127 and 46 values) has one count
    // word changed: a literal promising more values than the row holds (to the largest a word
    // can promise), a shorter one (the values after it then read as words), a run, a run to
    // the row's end. Each is drawn as the plain rule reads the row: the values there, then
    // nothing.
    KPTR<FBUF> frame(new FBUF(300, 1));
    std::mt19937 random(5151);
    for (int x = 0; x < 300; ++x)
        frame->SetPixel(x, 0, random_pixel(random) | 0x01000000u);
    VIDEO_RASTER r = raster;
    KPTR<PIXARR> whole(new PIXARR(*frame, &r));
    MEMORY_FILE stored;
    {
        ARCHIVE out(&stored, ARCHIVE::store);
        whole->Serialize(out);
    }
    const std::vector<uint8_t> bytes(stored.Data(), stored.Data() + stored.Length());
    const size_t row_at = bytes.size() - size_t(whole->DataSize());
    KPTR<FBUF> base = random_frame(random, 320, 1);
    KPTR<ABUF> mask = random_mask(random, 320, 1);
    for (const size_t packet : {size_t(0), size_t(1), size_t(2)})
        for (const int32_t word : {-128, -200, -100000, INT32_MIN, -5, 3, 0}) {
            SCOPED_TRACE("packet " + std::to_string(packet) + ", word " + std::to_string(word));
            std::vector<uint8_t> damaged = bytes;
            std::memcpy(damaged.data() + row_at + packet * 512, &word, 4);
            MEMORY_FILE file;
            file.Attach(reinterpret_cast<const char*>(damaged.data()), qsizetype(damaged.size()));
            KPTR<PIXARR> pixels(new PIXARR);
            {
                ARCHIVE in(&file, ARCHIVE::load);
                pixels->Serialize(in);
            }
            for (const INT_RECT& rect : {INT_RECT(0, 0, 300, 1), INT_RECT(9, 0, 310, 1)})
                for (const uint8_t opacity : {uint8_t(255), uint8_t(90)})
                    for (const ABUF* with : {static_cast<const ABUF*>(nullptr), static_cast<const ABUF*>(mask.get())}) {
                        const IPOINT offset(rect.left == 0 ? 0 : 130, 0);
                        KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
                        reference::blend_pixarr(*pixels, *want, opacity, with, &rect, &offset);
                        BlendPixarr(*pixels, *got, opacity, with, &rect, &offset);
                        ASSERT_TRUE(same(*got, *want)) << "at opacity " << int(opacity) << (with ? ", masked" : "");
                    }
        }
}

TEST(PixelRows, AGroupsColourGoesThroughItsMaskAsThePlainRuleSays)
{
    SHAPED_SCOPE scope(true);
    std::mt19937 random(4242);
    KPTR<FBUF> base = random_frame(random, 75, 20);
    KPTR<ABUF> mask = random_mask(random, 75, 20);
    const uint32_t colour = random_pixel(random) | 0xFF000000u;
    // A band of the frame, the mask read from its own top-left.
    const INT_RECT band(5, 4, 70, 17);
    const IPOINT from(0, 0);
    KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
    for (int y = band.top; y < band.bottom; ++y)
        pixel_row_kernel_forms()[0].through(want->Row(y) + band.left, mask->Row(y - band.top), band.Width(), colour);
    got->PaintThroughMask(*mask, colour, &band, &from);
    EXPECT_TRUE(same(*got, *want));
}

TEST(PixelRows, WideCoverageRowsPaintAsThePlainRuleSays)
{
    // Rows longer than the stretches the painting gathers, runs and literals of every
    // length, opaque and translucent colours.
    SHAPED_SCOPE scope(true);
    std::mt19937 random(77);
    for (int round = 0; round < 4; ++round) {
        KPTR<PIXARR> coverage(random_picture(random, PIXARR::kind_coverage, 1400, 3));
        KPTR<FBUF> base = random_frame(random, 1420, 4);
        for (const uint32_t colour : {random_pixel(random) | 0xFF000000u, random_pixel(random)}) {
            const INT_RECT rect(7, 0, 1420, 4);
            const IPOINT from(0, 0);
            KPTR<FBUF> want(new FBUF(*base)), got(new FBUF(*base));
            reference::paint_coverage(*coverage, *want, colour, &rect, &from);
            coverage->PaintCoverage(*got, colour, &rect, &from);
            ASSERT_TRUE(same(*got, *want)) << "round " << round;
        }
    }
}
