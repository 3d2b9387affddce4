// What the renderer's tests share: test glyphs, a title document of their own, and the
// program's language and glyph cache set up as the program has them and put back after.
//
// A test glyph draws a shape analytically (4 x 4 samples a pixel, no filter), one picture
// per detail of its look: the face in place, every later detail moved 3 pixels right and
// down per place in the look, so depth and grouping show in the pixels. It builds one
// detail per slice; a shape named "broken" stops its build with a glyph error, one named
// "no memory" runs out of memory, one named "throws" raises another exception, one named
// "grain" is covered by a fine pattern that run coding cannot pack, one named "pixels" is
// a picture of translucent pixels (kind 1) instead of coverage.
#pragma once

#include "core/geometry.h"
#include "model/renderer_link.h"
#include "render/glyph.h"
#include "render/kgen_renderer.h"
#include "pixels/shader.h"
#include "support/test_env.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class FBUF;
class GLYPH_MEMORY_MANAGER;
class KGEN_DOC;
class FIELD;
class LOOK;
class SHADER;
class SHAPE;
class DEBUG_OPTIONS;

class TEST_GLYPH_DESC : public DNODE_GLYPH_DESC {
    DECLARE_KCLASS(TEST_GLYPH_DESC)

public:
    TEST_GLYPH_DESC();
    TEST_GLYPH_DESC(SHAPE* shape, const DMATRIX& transform, const VIDEO_RASTER& raster, int32_t quality);
    // Any source (fonts for the cache's tests); such a glyph builds empty pictures.
    TEST_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const DMATRIX& transform, const VIDEO_RASTER& raster, int32_t quality);

    bool Matches(const GLYPH_DESC* other) const override;
    void CreateWorkData() override;
    void Serialize(ARCHIVE& archive) override;
};

// Builds started so far (a test reads its own difference).
int64_t test_glyph_builds();

// The program's render link, with test glyphs for shapes.
class TEST_GLYPH_LINK : public RENDERER_TITLE_LINK {
public:
    KOBJ* MakeShapeGlyph(SHAPE* shape, const DMATRIX& device, const DMATRIX& world, KGEN_RENDERER* renderer) override;
};

// A colour background for the documents of a test (hidden while background is null).
class TEST_BACKGROUND : public RENDER_DOC_LINK {
public:
    SHADER* GetBackgroundShader(DIVUD_DOC*) override;
    bool IsBackgroundHidden(DIVUD_DOC*) override;
    KPTR<SHADER> background;
};

class RenderTest : public ::testing::Test {
protected:
    RenderTest();
    ~RenderTest() override;
    void SetUp() override;
    void TearDown() override;

    // A look (or any object) from command text; a language error fails the test.
    LOOK* Look(const QString& text);
    SHADER* Colour(const QString& text);
    // A rectangle or an ellipse of the box (world units) with the look as the document's
    // last layer (sharing the depth of the layer before it with same_priority).
    SHAPE* AddShape(bool ellipse, const DRECT& box, LOOK* look, const QString& name = QString(),
                    bool same_priority = false);
    // A renderer of the document over the world box at the raster (quality 4).
    KPTR<KGEN_RENDERER> MakeRenderer(int width, int height, int mode = KGEN_RENDERER::mode_all);
    // A renderer whose world units are pixels (y up from the bottom row).
    KPTR<KGEN_RENDERER> MakePixelRenderer(int width, int height, int mode = KGEN_RENDERER::mode_all);
    // Renders the whole target to the end.
    static void RenderWhole(KGEN_RENDERER* renderer);

    std::unique_ptr<KGEN_DOC> document;
    std::unique_ptr<GLYPH_MEMORY_MANAGER> manager;
    TEST_GLYPH_LINK link;
    TEST_BACKGROUND background;
    DEBUG_OPTIONS* options = nullptr;
    int64_t simulated_ms = 0;   // the renderers' clock
    int64_t clock_step = 0;     // how far it moves at every reading
    static QStringList shown;   // status lines while the test ran

private:
    GLYPH_MEMORY_MANAGER* m_previous_manager = nullptr;
    TITLE_RENDER_LINK* m_previous_link = nullptr;
    RENDER_DOC_LINK* m_previous_doc_link = nullptr;
};

// The same, with the program's own render link (letters and shapes drawn by their
// glyph descriptors) in place of the test glyphs.
class ProgramLinkRenderTest : public RenderTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A field of the text in the typeface at the size (world units) with the look, as the
    // document's last layer, laid out.
    FIELD* AddText(const QString& text, const QString& typeface, double size, LOOK* look, const DRECT& box);
    RENDERER_TITLE_LINK program_link;

private:
    TITLE_RENDER_LINK* m_previous = nullptr;
};

// The frame buffer as an image (premultiplied, as stored) and written as a PNG below the
// build folder's test-output; the path written.
QImage image_of(const FBUF& buffer);
QString write_test_output(const FBUF& buffer, const QString& name);
// Writes the frame buffer as test output (the path goes to written) and counts the pixels
// that differ from the reviewed picture tests/model/reference/<name>; -1 when that
// picture is missing or of another size.
int pixels_differing_from_reference(const FBUF& buffer, const QString& name, QString* written);
