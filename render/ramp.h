// RAMP: the gradient shader. Four corner colours are blended across a quadrilateral that
// covers a letter, a word, a row or the whole screen, optionally crossed by a soft highlight
// band. Unlike a flat colour a ramp has geometry: before a node's detail is drawn it works
// out the world quadrilateral its gradient spans for that node (ApplyFill), and the pixels
// are made once per distinct area as a cached glyph (RAMP_GLYPH_DESC) that the renderer
// composites (PrepareFill, GetImage). A ramp's values never change once it is made; only
// its area and its glyph do.
//
// Also here: the command `ramp`.
#pragma once

#include "core/geometry.h"
#include "core/int_rect.h"
#include "klang/action.h"
#include "pixels/color_shader.h"
#include "render/glyph.h"
#include "render/picture_fill.h"

#include <cstdint>

class FBUF;
class PIXARR;
class RAMP_GLYPH_DESC;

class RAMP : public SHADER, public GLYPH_MEMORY_OBJECT, public PICTURE_FILL {
    DECLARE_KCLASS(RAMP)

public:
    static constexpr uint16_t archive_schema = 3;

    // Group letter, every colour null: what an archive fills.
    RAMP();
    // A null top right takes the top left colour, a null bottom right the bottom left one;
    // the direction is brought into [0, 360).
    RAMP(KCOLOR* top_left, KCOLOR* top_right, KCOLOR* bottom_left, KCOLOR* bottom_right, double opacity,
         double vscale, double hscale, bool hilight_enabled, double hilight_hoffset, double hilight_voffset,
         double hilight_direction, double hilight_thickness, KCOLOR* hilight_colour, uint8_t group);
    // Colours cloned, numbers and area copied, no geometry stamp, the glyph shared.
    RAMP(const RAMP& other);
    ~RAMP() override;

    KCOLOR* TopLeft() const { return m_top_left.get(); }
    KCOLOR* TopRight() const { return m_top_right.get(); }
    KCOLOR* BottomLeft() const { return m_bottom_left.get(); }
    KCOLOR* BottomRight() const { return m_bottom_right.get(); }
    KCOLOR* HilightColour() const { return m_hilight_colour.get(); }

    double opacity = 100.0;          // percent, over all four corners
    double hscale = 100.0;           // percent of the area's width
    double vscale = 100.0;
    uint8_t hilight_enabled = 0;
    double hilight_hoffset = 0.0;    // percent of the area's width
    double hilight_voffset = 0.0;    // percent of the area's height
    double hilight_direction = 45.0; // degrees in [0, 360)
    double hilight_thickness = 6.0;  // percent of the area's height

    // The world area of the node last placed (bottom-left, bottom-right, top-right,
    // top-left); zero when new.
    const DQUAD& CornerQuad() const { return m_corners; }
    bool IsPlaced() const { return m_placed; }
    // The ramp spans the area (a background ramp: the screen), its scales aside, until a
    // node places it again.
    void SpanArea(const DQUAD& area);
    // The area a node places the ramp over, its scales applied; false when the ramp
    // already lay there.
    bool PlaceArea(const DQUAD& area);
    // The rendered ramp for the area last prepared.
    RAMP_GLYPH_DESC* CachedGlyph() const;
    // Where the glyph's top-left lies for the renderer last prepared (pixels).
    IPOINT PixelOrigin() const { return m_origin; }

    // ---- KOBJ ----
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    // The five colours (the same object or equivalent) and every number exactly.
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override;

    // ---- PICTURE_FILL ----
    // The glyph of the ramp over its area for the renderer: built, found in the cache, or
    // queued with the renderer to be built; null when it failed.
    GLYPH_DESC* PrepareFill(KGEN_RENDERER* renderer) override;
    // The area for the node and detail about to be drawn (nothing when no node of it
    // changed since it was last computed): the title model works it out
    // (render/render_title_access.h).
    void ApplyFill(KNODE* node, DETAIL* detail) override;

    // ---- GLYPH_MEMORY_OBJECT ----
    KOBJ* GetOwner() override { return this; }
    GLYPH_MEMORY_OBJECT* CloneForCache() override;
    void CheckSource() override {}
    bool IsSourceUnchanged(KOBJ* other) override;

    // The pixels of the ramp for the renderer, built at once when they are not there yet;
    // null when none can be had.
    PIXARR* GetImage(KGEN_RENDERER* renderer);
    // Draws the ramp over the target's valid rectangle: corners at the opacity over the
    // window colour (opaque), the band at a horizontal factor of 0.75.
    void Render(FBUF& target) const;
    // The per-channel average of the four corners' pixels.
    RGBA AverageColour() const;
    // The descriptor read with the ramp joins the glyph cache under a private copy of the
    // ramp, so the pixels stored with a document serve again.
    void ReattachGlyph();

private:
    void BuildGlyphDesc(KGEN_RENDERER* renderer);
    // The screen's world rectangle as a quad, scaled: the area of a page ramp.
    DQUAD PageArea() const;
    DQUAD ApplyScales(const DQUAD& area) const;

    KPTR<KCOLOR> m_top_left, m_top_right, m_bottom_left, m_bottom_right, m_hilight_colour;
    DQUAD m_corners;
    bool m_placed = false;
    KPTR<RAMP_GLYPH_DESC> m_cached;
    IPOINT m_origin;
};

// The command `ramp`: opacity and thickness outside 0..100 are refused (clamped while a
// spline is evaluated); the numbers are rounded to hundredths.
KOBJ* cmd_ramp(KOBJ* top_left, KOBJ* top_right, KOBJ* bottom_left, KOBJ* bottom_right, double opacity,
               double vscale, double hscale, int32_t hilight_enabled, double hilight_hoffset, double hilight_voffset,
               double hilight_direction, double hilight_thickness, KOBJ* hilight_colour, int32_t group);
