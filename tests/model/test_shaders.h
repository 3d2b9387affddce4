// Stand-ins for the renderer's classes the model only names: live shaders, a texture and
// a ramp, a glyph descriptor, and a render link that tells the model about them.
#pragma once

#include "core/geometry.h"
#include "model/title_links.h"
#include "model_fixture.h"
#include "pixels/kcolor.h"
#include "pixels/shader.h"

#include <QString>

class TEST_VIDEO_SHADER : public SHADER {
    DECLARE_KCLASS(TEST_VIDEO_SHADER)

public:
    TEST_VIDEO_SHADER();
    KOBJ* Clone() const override;
    // Every video shader object is its own picture.
    bool IsEquivalent(const KOBJ* other) const override { return other == this; }
};

class TEST_CLIP_SHADER : public SHADER {
    DECLARE_KCLASS(TEST_CLIP_SHADER)

public:
    TEST_CLIP_SHADER();
    KOBJ* Clone() const override;
};

// A picture or ramp fill; a ramp's corners average to its colour.
class TEST_FILL_SHADER : public SHADER {
    DECLARE_KCLASS(TEST_FILL_SHADER)

public:
    TEST_FILL_SHADER();
    KOBJ* Clone() const override;
    bool ramp = false;
    RGBA average;
};

// A glyph descriptor that remembers the file its glyph came from.
class TEST_PATH_GLYPH_DESC : public KOBJ {
    DECLARE_KCLASS(TEST_PATH_GLYPH_DESC)

public:
    TEST_PATH_GLYPH_DESC();
    void Serialize(ARCHIVE& archive) override;
    QString path;
};

class TEST_RENDER_LINK : public TITLE_RENDER_LINK {
public:
    const DMATRIX* WorldToDots(const KGEN_RENDERER*, uint32_t* stamp) override;
    const SERIAL_CLASS* GlyphDescClass() override;
    bool HasGlyph(const KOBJ*) override { return true; }
    QString GlyphPathName(const KOBJ* descriptor) override;
    int LiveShaderKind(const KOBJ* shader) override;
    int FillKind(const KOBJ* shader) override;
    bool LiveShaderAvailable(int) override { return live_available; }
    bool RampAverage(const KOBJ* shader, RGBA* colour) override;

    DMATRIX world_to_dots;
    uint32_t matrix_stamp = 0;
    bool with_glyphs = true;
    bool live_available = true;
};

// The model's tests with the test render link installed.
class LinkedModelTest : public ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    TEST_RENDER_LINK link;

private:
    TITLE_RENDER_LINK* m_previous = nullptr;
};
