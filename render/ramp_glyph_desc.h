// RAMP_GLYPH_DESC: the glyph descriptor of one rendered ramp, the gradient of a RAMP over one
// pixel quadrilateral made into a picture the renderer composites like any glyph. It renders
// in stages (gradient rows, band set-up, band rows, packing) within slices of 50 ms, and is
// shared through the glyph cache: equal ramps over equal quads use one descriptor.
#pragma once

#include "core/int_rect.h"
#include "render/glyph.h"

#include <cstdint>
#include <functional>
#include <memory>

class KGEN_RENDERER;
class RAMP;

class RAMP_GLYPH_DESC : public GLYPH_DESC {
    DECLARE_KCLASS(RAMP_GLYPH_DESC)

public:
    static constexpr uint16_t archive_schema = 4;
    // The time a step may take before it yields (milliseconds).
    static constexpr int64_t slice_ms = 50;
    enum STAGE : uint8_t { stage_start = 0, stage_rows = 1, stage_band_set_up = 2, stage_band = 3, stage_pack = 4,
                           stage_done = 5 };

    RAMP_GLYPH_DESC();
    // The quad relative to the origin, which is the pixel position of its bounds' top-left.
    // Quality 4 always: a ramp looks the same at every quality.
    RAMP_GLYPH_DESC(GLYPH_MEMORY_OBJECT* source, const QUAD& quad, const IPOINT& origin, const VIDEO_RASTER& raster,
                    KGEN_RENDERER* renderer);
    ~RAMP_GLYPH_DESC() override;

    QUAD quad;
    IPOINT origin;   // not stored

    // The ramp the pictures are made from (the source's owner), or null.
    RAMP* GetRamp() const;

    bool Matches(const GLYPH_DESC* other) const override;
    // One slice of the build (all of it with no_yield); a failed build leaves state 1.
    void RenderStep(bool no_yield) override;
    void CreateGlyph() override;
    void FreeWorkData() override;
    bool HasWorkData() const override;
    // Stage of the build under way; stage_done without one.
    int Stage() const;

    // Schema, the descriptor part, the quad; older schemas' extra fields are read and dropped.
    void Serialize(ARCHIVE& archive) override;

    // The clock the slices are measured on (milliseconds); tests give their own.
    void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

private:
    struct WORK;
    void UpdateMatchKey();
    bool RunWork(bool to_completion);
    void StepStage();

    std::unique_ptr<WORK> m_work;
    std::function<int64_t()> m_clock;
};

// Ramp pictures drawn in this process (each a ramp drawn afresh, not read from a file).
int64_t ramp_glyph_builds();
