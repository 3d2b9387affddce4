// The dissolve of two solid titles: its first frame and a frame at or beyond the frame count
// are the two pictures byte for byte, the frames between the exact mix of each byte; a picture
// that is empty mixes in as transparent black; the static picture stays behind the mix.
#include "effects_fixture.h"

#include "effects/dissolve.h"
#include "model/kgen_doc.h"
#include "pixels/fbuf.h"

#include <cmath>

namespace
{
class DissolveTest : public EffectsTest {};

// The mix of one byte of each picture worked out in doubles: the incoming weight is 255 t
// rounded, the outgoing one what is left of 255, and the mix is rounded to the nearest.
uint8_t mixed_byte(uint8_t outgoing, uint8_t incoming, double t)
{
    const double w_in = std::round(255 * t);
    return uint8_t(std::lround((outgoing * (255 - w_in) + incoming * w_in) / 255));
}

uint32_t mixed_pixel(uint32_t outgoing, uint32_t incoming, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= uint32_t(mixed_byte(uint8_t(outgoing >> shift), uint8_t(incoming >> shift), t)) << shift;
    return out;
}

// Every pixel of the buffer is this one.
bool every_pixel_is(const FBUF& buffer, uint32_t pixel)
{
    for (int y = 0; y < buffer.Height(); ++y)
        for (int x = 0; x < buffer.Width(); ++x)
            if (buffer.GetPixel(x, y) != pixel)
                return false;
    return true;
}

TEST_F(DissolveTest, TheFramesOfTwoSolidTitlesAreThePartsBytes)
{
    constexpr uint32_t white = 0xFFFFFFFF;
    constexpr uint32_t ochre = 0xFF804020;
    MakeSolid(*program, white);
    MakeSolid(*preview, ochre);
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetRateUnits(units_frames);
    dissolve->SetRate(10.0);
    dissolve->SetupRenderings();
    RenderAll(*dissolve);
    EXPECT_EQ(dissolve->GetProgress(), -1.0);

    struct CASE {
        const char* name;
        int32_t frame;
        uint32_t pixel;
    };
    const CASE cases[] = {
        // The ends are the two pictures byte for byte: an opaque card's key stays full.
        {"frame 0 is the program picture", 0, white},
        {"the frame count is the preview picture", 20, ochre},
        {"beyond it too", 25, ochre},
        // Weights 127 and 128.
        {"halfway", 10, 0xFFBF9F8F},
        {"a quarter", 5, mixed_pixel(white, ochre, 0.25)},
    };
    for (const CASE& c : cases) {
        dissolve->RenderFrame(c.frame);
        FBUF* frame = dissolve->GetLocalBuffer(false);
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_EQ(frame->GetPixel(0, 0), c.pixel) << c.name;
        EXPECT_TRUE(every_pixel_is(*frame, c.pixel)) << c.name;
    }
    EXPECT_EQ(mixed_pixel(white, ochre, 0.0), white);
    EXPECT_EQ(mixed_pixel(white, ochre, 1.0), ochre);
    EXPECT_EQ(mixed_pixel(white, ochre, 0.5), 0xFFBF9F8Fu);
    EXPECT_EQ(dissolve->GetProgress(), 0.25);
    // Every frame between, each at its own weight.
    for (int32_t frame = 0; frame <= 20; ++frame) {
        dissolve->RenderFrame(frame);
        FBUF* mixed = dissolve->GetLocalBuffer(false);
        ASSERT_NE(mixed, nullptr) << frame;
        EXPECT_TRUE(every_pixel_is(*mixed, mixed_pixel(white, ochre, frame / 20.0))) << "frame " << frame;
    }
}

TEST_F(DissolveTest, AnEmptyPictureMixesInAsTransparentBlack)
{
    constexpr uint32_t ochre = 0xFF804020;
    program->SetBackgroundHidden(true);   // nothing on air
    MakeSolid(*preview, ochre);
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetRateUnits(units_frames);
    dissolve->SetRate(10.0);
    dissolve->SetupRenderings();
    RenderAll(*dissolve);
    ASSERT_TRUE(dissolve->GetProgramRendering()->GetJob()->IsEmpty());
    dissolve->RenderFrame(0);
    EXPECT_TRUE(every_pixel_is(*dissolve->GetLocalBuffer(false), 0));
    dissolve->RenderFrame(10);
    EXPECT_TRUE(every_pixel_is(*dissolve->GetLocalBuffer(false), mixed_pixel(0, ochre, 0.5)));
}

TEST_F(DissolveTest, TheStaticBackgroundStaysBehindTheMixedLayers)
{
    // Layers dissolve over the preview's background, which does not take part.
    program->SetBackgroundHidden(true);
    MakeSolid(*preview, 0xFF000080);
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetComponents(components_layers);
    dissolve->SetupRenderings();
    ASSERT_NE(dissolve->GetStaticReference(), nullptr);
    RenderAll(*dissolve);
    dissolve->RenderFrame(30);
    // No layers anywhere: the mix is empty and the background shows through it whole, still
    // opaque (the key stays full).
    EXPECT_TRUE(every_pixel_is(*dissolve->GetLocalBuffer(false), 0xFF000080));
}

TEST_F(DissolveTest, OnAFakeClockItHandsItsTarget20FieldsANewPictureEverySecondOne)
{
    MakeSolid(*program, 0xFFFFFFFF);
    MakeSolid(*preview, 0xFF804020);
    TEST_TARGET target;
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    dissolve->SetRateUnits(units_frames);
    dissolve->SetRate(10.0);
    dissolve->SetupRenderings();
    RenderAll(*dissolve);
    dissolve->AttachSequence(&sequence, 0);
    dissolve->SetTarget(&target);
    RunJob(*dissolve);
    const std::vector<QByteArray> fields = target.Fields();
    ASSERT_EQ(fields.size(), 20u);
    int pictures = 1;
    for (size_t i = 1; i < fields.size(); ++i)
        pictures += fields[i] != fields[i - 1];
    EXPECT_EQ(pictures, 10);
    // The first field is a tenth of the way; the last the preview picture.
    const uint32_t first = *reinterpret_cast<const uint32_t*>(fields.front().constData());
    const uint32_t last = *reinterpret_cast<const uint32_t*>(fields.back().constData());
    EXPECT_EQ(first, mixed_pixel(0xFFFFFFFF, 0xFF804020, 0.1));
    EXPECT_EQ(last, mixed_pixel(0xFFFFFFFF, 0xFF804020, 1.0));
}
} // namespace
