// MOTION_SPRITE: one moving picture of a motion effect. The pixels of one part of a graphic
// (the whole graphic, some layers, the background, or a run of letters of one field) are
// rendered once before the effect plays; per frame the sprite works out where its motion
// object's channels put that picture (destination, source, opacity) and composites it.
// Pictures are never resampled: scaling cuts the picture, it never shrinks it.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <cstdint>
#include <vector>

class EFFECT_RENDERING_BASE;
class FBUF;
class KGEN_DOC;
class LETTER;
class MOTION_OBJ;
class SORTED_OBJECT_LIST;
class SPLINE_MOTION_DESC;

class MOTION_SPRITE : public KOBJ {
    DECLARE_KCLASS(MOTION_SPRITE)

public:
    // Subpixel remainders count in these parts of a dot.
    static constexpr int32_t subpixel_units = 524288;
    // A scale at or below this gives nothing to draw.
    static constexpr double smallest_scale = 1e-6;

    MOTION_SPRITE();
    // Takes a reference to the object; start and end from its description's timing.
    MOTION_SPRITE(MOTION_OBJ* object, int32_t first, int32_t last);
    ~MOTION_SPRITE() override;

    MOTION_OBJ* GetObject() const;
    EFFECT_RENDERING_BASE* GetRendering() const;
    void SetRendering(EFFECT_RENDERING_BASE* rendering);
    int GetKind() const;
    bool IsOutgoing() const;

    // Rectangles, home point and a rendering of its own for the letter and detail ranges
    // (null letters, detail 0: all). The raster is the current one.
    void SetupPlayback(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter, int32_t first_detail,
                       int32_t last_detail);
    // The same sharing the picture of an existing rendering of the effect.
    void SetupPlayback(KGEN_DOC* document, EFFECT_RENDERING_BASE* rendering);

    // Destination, source and opacity for a position of the effect.
    void Evaluate(double position);
    bool IsActive(double position) const;
    double GetProgress(double position) const;
    double GetLocalTime(double position) const;
    void ScaleTimes(double factor);
    // Draws into the target over what is there (over the background where it was restored):
    // `drawn` collects what the sprites covered, `background_area` is what still waits for
    // the background (restored whole by the first sprite that meets it, then emptied).
    void Composite(FBUF& target, const FBUF* background, INT_RECT& drawn, INT_RECT& background_area, int flag);
    // 1 when this sprite goes first of the two.
    int DrawsBefore(const MOTION_SPRITE& other) const;
    double GetCost(int flag) const;
    void AddHoldPoints(SORTED_OBJECT_LIST& holds, int32_t number) const;

    // The bounding dots made a sprite rectangle: one dot wider on every side with the top
    // on an odd line, clipped to the raster, width and height rounded up to even.
    static INT_RECT WidenRect(INT_RECT bounds, const INT_RECT& raster);
    // x rounded to the nearest dot (halves away from zero); the remainder is what the
    // rounding moved, in subpixel units.
    static void SnapPosition(double x, int32_t* dot, int32_t* remainder);
    // Restores the area: the background's pixels, or the transparent colour without one.
    static void RestoreBackground(FBUF& target, const FBUF* background, const INT_RECT& area);

    int32_t first_layer = 0;
    int32_t last_layer = 0;
    int32_t per_unit = 0;
    int32_t unit_index = 0;
    int32_t unit_order = 0;
    INT_RECT sprite_rect;
    INT_RECT extent_rect;
    INT_RECT reference_rect;
    INT_RECT raster_rect;
    double start_time = 0.0;
    double end_time = 1.0;
    IPOINT home;
    INT_RECT destination;
    INT_RECT source;
    IPOINT source_offset;
    double opacity = 0.0;
    IPOINT remainder;
    int32_t clip_flag = 0;
    int32_t hold_at_end = 0;

private:
    SPLINE_MOTION_DESC* Motion() const;
    void ClearPlacement();
    void EvaluateMove(double p, bool still);
    // The layers' bounding dots (not widened); letters outside the run are hidden meanwhile.
    INT_RECT GetLayersRect(KGEN_DOC* document, int whole_layer, LETTER* first_letter, LETTER* last_letter) const;
    void ComputeRect(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter);
    void SetupRects(KGEN_DOC* document, LETTER* first_letter, LETTER* last_letter);

    KOBJ* m_object = nullptr;     // counted MOTION_OBJ
    KOBJ* m_rendering = nullptr;  // counted EFFECT_RENDERING_BASE
};

// The row steps of a sprite drawn at part strength k/256 (k 0 to 256): "over" puts each
// byte of the premultiplied picture times k (plus 128, shifted down by 8) over the target,
// whose bytes are multiplied by 255 - that scaled alpha and divided by 255 (rounded), the
// sum kept to 255; "scale" writes the scaled picture alone (the target is transparent).
// The forms this processor can run, plain first and the one in use last; the tests hold
// every form to the first byte for byte.
using SPRITE_ROW_STEP = void (*)(uint32_t* out, const uint32_t* in, int n, uint32_t k);
struct SPRITE_ROW_FORM {
    const char* name;
    SPRITE_ROW_STEP over;
    SPRITE_ROW_STEP scale;
};
std::vector<SPRITE_ROW_FORM> sprite_row_forms();

// The sprite maker of motion objects (MOTION_OBJ::MakeSprite) made these sprites.
void install_motion_sprites();
void remove_motion_sprites();
