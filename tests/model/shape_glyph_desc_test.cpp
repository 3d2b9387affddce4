// The shape descriptor: a shape drawn with the details of its look as the program draws
// them (the program's render link), the descriptor kept while the shape does not change,
// and its archive form.
#include "render_test_support.h"

#include "core/memfile.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/shape_glyph_desc.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"

namespace
{
uint8_t coverage_at(const FBUF& buffer, int x, int y)
{
    return uint8_t(buffer.GetPixel(x, y) >> 24);
}
} // namespace

class ShapeGlyphDescTest : public ProgramLinkRenderTest {};

TEST_F(ShapeGlyphDescTest, FacesCoverTheShapeAndShadowsFallBehindIt)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0)) (shadow (rgb 0 0 100) direction=90. distance=20.)"));
    // A 100 x 100 pixel rectangle from (20, 20) and an ellipse round (215, 60); the shadows
    // fall a fifth of their heights to the right (15 pixels, which this raster shows a third
    // wider than high).
    AddShape(false, DRECT(20, 280, 120, 180), red.get(), "rectangle");
    AddShape(true, DRECT(150, 280, 280, 200), red.get(), "ellipse");
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    RenderWhole(renderer.get());
    const FBUF& target = *renderer->Target();
    write_test_output(target, QStringLiteral("shape_faces.png"));
    // Each edge's ramp crosses half coverage on the outline: more inside, less outside.
    const struct {
        const char* edge;
        int inside_x, inside_y, outside_x, outside_y;
    } edges[] = {
        {"left", 20, 70, 19, 70},
        {"top", 70, 20, 70, 19},
        {"bottom", 70, 119, 70, 120},
    };
    for (const auto& e : edges) {
        SCOPED_TRACE(e.edge);
        const int inside = coverage_at(target, e.inside_x, e.inside_y);
        const int outside = coverage_at(target, e.outside_x, e.outside_y);
        EXPECT_GT(inside, 128);
        EXPECT_LT(outside, 128);
        EXPECT_EQ(coverage_at(target, e.inside_x + (e.inside_x - e.outside_x) * 3,
                              e.inside_y + (e.inside_y - e.outside_y) * 3),
                  255);
    }
    EXPECT_EQ(target.GetPixel(70, 70), RGBA::Red.Word());
    EXPECT_EQ(target.GetPixel(215, 60), RGBA::Red.Word());
    EXPECT_EQ(target.GetPixel(152, 22), 0u);   // inside its box, outside its curve
    // The rectangle's shadow reaches 15 pixels past its right side, not below it.
    EXPECT_EQ(target.GetPixel(125, 70), RGBA::Blue.Word());
    EXPECT_EQ(target.GetPixel(132, 70), RGBA::Blue.Word());
    EXPECT_EQ(target.GetPixel(137, 70), 0u);
    EXPECT_EQ(target.GetPixel(70, 125), 0u);
}

TEST_F(ShapeGlyphDescTest, TheDescriptorStaysWhileTheShapeDoesNotChangeAndTravelsInArchives)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    SHAPE* shape = AddShape(false, DRECT(20, 280, 120, 180), red.get());
    KPTR<KGEN_RENDERER> renderer = MakePixelRenderer(300, 300);
    RenderWhole(renderer.get());
    KOBJ* first = shape->GetGlyphDesc();
    ASSERT_NE(dynamic_cast<SHAPE_GLYPH_DESC*>(first), nullptr);
    RenderWhole(renderer.get());
    EXPECT_EQ(shape->GetGlyphDesc(), first);
    shape->SetBoxRect(DRECT(20, 280, 140, 180));
    shape->MarkChanged();
    RenderWhole(renderer.get());
    EXPECT_NE(shape->GetGlyphDesc(), first);

    auto* descriptor = static_cast<SHAPE_GLYPH_DESC*>(shape->GetGlyphDesc());
    MEMFILE file;
    ARCHIVE writer(&file, ARCHIVE::store);
    writer.WriteObject(descriptor);
    MEMORY_FILE read_file;
    read_file.Attach(file.Data(), file.Length());
    ARCHIVE reader(&read_file, ARCHIVE::load);
    KPTR<SHAPE_GLYPH_DESC> read(static_cast<SHAPE_GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->transform == descriptor->transform);
    EXPECT_TRUE(read->HasGlyph());
    EXPECT_EQ(read->Glyph()->size, descriptor->Glyph()->size);
}
