/*
 * Gives the model tests their own shader and glyph descriptor classes and a render link that
 * answers the model's questions about them. LinkedModelTest installs its link after the base
 * fixture is set up and puts the previous one back before the base is torn down. The link tells
 * shaders apart by dynamic_cast, and several of its answers come straight from public fields that
 * a test can set.
 */
#include "test_shaders.h"

#include "platform/archive.h"

IMPLEMENT_KCLASS(TEST_VIDEO_SHADER, SHADER, 1, "tvid")
IMPLEMENT_KCLASS(TEST_CLIP_SHADER, SHADER, 1, "tclp")
IMPLEMENT_KCLASS(TEST_FILL_SHADER, SHADER, 1, "tfil")
IMPLEMENT_KCLASS(TEST_PATH_GLYPH_DESC, KOBJ, 1, "tgds")

// The test classes register as the program loads: the registry takes records in any order.
static const bool test_shaders_classes_registered = (register_class_TEST_VIDEO_SHADER(),
                                                     register_class_TEST_CLIP_SHADER(),
                                                     register_class_TEST_FILL_SHADER(),
                                                     register_class_TEST_PATH_GLYPH_DESC(),
                                                     true);

TEST_VIDEO_SHADER::TEST_VIDEO_SHADER() : SHADER(&kclass_TEST_VIDEO_SHADER) {}

KOBJ* TEST_VIDEO_SHADER::Clone() const
{
    return new TEST_VIDEO_SHADER(*this);
}

TEST_CLIP_SHADER::TEST_CLIP_SHADER() : SHADER(&kclass_TEST_CLIP_SHADER) {}

KOBJ* TEST_CLIP_SHADER::Clone() const
{
    return new TEST_CLIP_SHADER(*this);
}

TEST_FILL_SHADER::TEST_FILL_SHADER() : SHADER(&kclass_TEST_FILL_SHADER) {}

KOBJ* TEST_FILL_SHADER::Clone() const
{
    return new TEST_FILL_SHADER(*this);
}

TEST_PATH_GLYPH_DESC::TEST_PATH_GLYPH_DESC() : KOBJ(&kclass_TEST_PATH_GLYPH_DESC) {}

void TEST_PATH_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteString(path);
    else
        path = archive.ReadString();
}

const DMATRIX* TEST_RENDER_LINK::WorldToDots(const KGEN_RENDERER*, uint32_t* stamp)
{
    *stamp = matrix_stamp;
    return &world_to_dots;
}

const SERIAL_CLASS* TEST_RENDER_LINK::GlyphDescClass()
{
    // With with_glyphs off the link offers no descriptor class at all.
    return with_glyphs ? SERIAL_CLASS_OF(TEST_PATH_GLYPH_DESC) : nullptr;
}

QString TEST_RENDER_LINK::GlyphPathName(const KOBJ* descriptor)
{
    // The cast is not checked, so the descriptor must be of the class GlyphDescClass returns.
    return static_cast<const TEST_PATH_GLYPH_DESC*>(descriptor)->path;
}

int TEST_RENDER_LINK::LiveShaderKind(const KOBJ* shader)
{
    if (dynamic_cast<const TEST_VIDEO_SHADER*>(shader))
        return live_video;
    if (dynamic_cast<const TEST_CLIP_SHADER*>(shader))
        return live_clip;
    return TITLE_RENDER_LINK::LiveShaderKind(shader);
}

int TEST_RENDER_LINK::FillKind(const KOBJ* shader)
{
    const auto* fill = dynamic_cast<const TEST_FILL_SHADER*>(shader);
    // A null shader ends up here too, since dynamic_cast of null gives null.
    if (!fill)
        return fill_plain;
    return fill->ramp ? fill_ramp : fill_texture;
}

bool TEST_RENDER_LINK::RampAverage(const KOBJ* shader, RGBA* colour)
{
    // On false the caller's colour is left as it was.
    const auto* fill = dynamic_cast<const TEST_FILL_SHADER*>(shader);
    if (!fill || !fill->ramp)
        return false;
    *colour = fill->average;
    return true;
}

void LinkedModelTest::SetUp()
{
    ModelTest::SetUp();
    m_previous = set_title_render_link(&link);
}

void LinkedModelTest::TearDown()
{
    // The link is a member of the fixture, so it must be out of use before the fixture is
    // destroyed.
    set_title_render_link(m_previous);
    ModelTest::TearDown();
}
