// CLIP_SHDR: the clip (CAP) shader. It fills a detail with a clip: a sequence of pictures,
// either numbered files (a first file whose name ends in digits, then the same name with
// the number counted up) or one file holding several pictures, with playback settings
// (direction, oscillation, continuous play, rate) that it keeps and stores. The sequence is
// checked when the shader is made; a clip glyph descriptor (render/clip_glyph_desc.h) reads
// every picture into one glyph, a strip of the pictures one below the other. Playing the
// clip belongs to a video output this system does not have: a clip fill shows its first
// picture.
#pragma once

#include "render/glyph.h"
#include "render/picture_fill.h"
#include "pixels/shader.h"

#include <QString>
#include <cstdint>

class CLIP_GLYPH_DESC;
class KGEN_RENDERER;
class PIXARR;

class CLIP_SHDR : public SHADER, public GLYPH_MEMORY_OBJECT, public PICTURE_FILL {
    DECLARE_KCLASS(CLIP_SHDR)

public:
    static constexpr uint16_t archive_schema = 5;
    // A stored frame count above this is damage: no strip of pictures at least two lines
    // high can be taller than the largest picture.
    static constexpr int32_t max_frames = 16384;

    // What archives fill.
    CLIP_SHDR();
    // The sequence check of the name sets name and frames (the pictures found, at most the
    // requested number unless one file holds several).
    CLIP_SHDR(const QString& name, int32_t frames, int32_t nonnative_aspect, int32_t unknown_resolution,
              uint32_t direction, uint8_t oscillate, uint8_t continuous, double rate);
    // Every field; the copy prepares its own descriptor.
    CLIP_SHDR(const CLIP_SHDR& other);
    ~CLIP_SHDR() override;

    QString name;
    int32_t frames = 0;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 1;
    uint8_t option_1 = 0;
    uint32_t direction = 0;      // 0 forward, 1 backward
    uint8_t oscillate = 0;
    uint8_t option_2 = 0;
    uint32_t option_3 = 0;
    double rate = 0.0;           // frames per second
    uint8_t continuous = 0;
    uint8_t option_4 = 0;
    uint32_t file_time = 0;

    // ---- KOBJ ----
    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return true; }
    bool IsEquivalent(const KOBJ* other) const override;
    // The same first picture (without regard to case) and number of pictures.
    bool IsSimilar(const KOBJ* other) const override;

    // ---- PICTURE_FILL ----
    GLYPH_DESC* PrepareFill(KGEN_RENDERER* renderer) override;

    // ---- GLYPH_MEMORY_OBJECT ----
    KOBJ* GetOwner() override { return this; }
    GLYPH_MEMORY_OBJECT* CloneForCache() override;
    void CheckSource() override {}

    // ---- the shader's own operations ----
    // A native graphic or FW still by the first picture's name.
    bool IsResolutionIndependent() const;
    void SetFileTime(uint32_t time) { file_time = time; }
    GLYPH_DESC* GetGlyphDesc() const { return m_glyph_desc.get(); }
    void SetGlyphDesc(GLYPH_DESC* descriptor);
    // The first picture of the strip for the renderer, cut from the strip once; null
    // without a strip.
    PIXARR* FirstPicture(KGEN_RENDERER* renderer);

private:
    void CheckSequence(int32_t requested);
    void ReadName(ARCHIVE& archive);
    void NoteSavedFile(ARCHIVE& archive) const;

    KPTR<GLYPH_DESC> m_glyph_desc;
    // The strip the first picture was cut from, and that picture.
    KPTR<PIXARR> m_cut_from;
    KPTR<PIXARR> m_first_picture;
};
