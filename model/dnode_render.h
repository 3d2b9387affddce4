// DNODE_RENDER: the work of building the glyph of one letter or shape, detail after detail
// of its look, in steps short enough for the renderer's idle slices. Each detail becomes
// one coverage picture (three for a ring or shadow that runs across letters): its shape is
// made as a scan-line shell (the face from the outline, an underline bar, a frame box, an
// edge grown or shrunk round an earlier shape, a shadow cast from one), filtered into a
// 16-bit coverage grid, blurred, and packed into a run-coded PIXARR attached to the glyph.
// The shapes flow from detail to detail by each detail's import and export.
//
// What the work asks of the letter or shape (look, outline, metrics, filter) goes through
// the virtual metric operations; the base answers as a node without a character. The
// letter and shape descriptors make their own kinds (ltr_glyph_desc.cpp,
// shape_glyph_desc.cpp). Glyph errors end this glyph only: Run catches them, reports them
// and answers 0.
#pragma once

#include "core/geometry.h"
#include "core/kobj.h"
#include "render/coverage_filter.h"
#include "render/glyph.h"

#include <QString>
#include <cstdint>
#include <vector>

class DETAIL;
class DNODE_GLYPH_DESC;
class LOOK;
class PIXARR;
class POLYDATA;
class XSHELL;

class DNODE_RENDER : public GLYPH_BUILD {
public:
    // The states of a detail's step; state_finished (5) once the look is done.
    enum : int { state_shape = 1, state_fill = 2, state_blur = 3, state_pack = 4 };
    // A step ends its slice at the first step boundary after this many milliseconds.
    static constexpr int64_t slice_ms = 50;

    explicit DNODE_RENDER(DNODE_GLYPH_DESC* descriptor);
    ~DNODE_RENDER() override;
    DNODE_RENDER(const DNODE_RENDER&) = delete;
    DNODE_RENDER& operator=(const DNODE_RENDER&) = delete;

    // One slice, or the whole rest with to_completion. 1, or 0 after a glyph error (which
    // has been beeped, shown and logged; the work is aborted).
    int Run(bool to_completion) override;
    int GetState() const override { return state; }

    // One step of the current detail.
    void Step();
    // On to the next detail of the look (finished after the last); the detail's work data
    // goes.
    void NextDetail();
    // 1, 4, 5 (and 0) only set the state; 2 also drops the grid and its fill progress; 3
    // starts the blur; anything else is the glyph error "glyph: invalid state".
    void SetState(int new_state);
    // The glyph is complete; the work lets go of the descriptor and of everything it holds.
    void Finish();
    // Finished without completing the glyph.
    void Abort();
    [[noreturn]] void RaiseGlyphError(const QString& text) const;

    // ---- what the work asks of the letter or shape (the plain answers here) ----
    virtual const LOOK* GetLook();
    virtual uint16_t GetCharCode();
    // The outline in units of 2048 to the em; null without one.
    virtual const POLYDATA* GetOutline();
    // The character is drawn from its bitmap (custom characters).
    virtual bool HasImage();
    // The bitmap and the scale its outline takes (custom typefaces scale their characters).
    virtual const PIXARR* GetImage();
    virtual double GetImageScale();
    virtual int GetFilter();
    virtual int GetFilterType();
    virtual int GetFilterScale();
    virtual double GetScaleFactor();
    virtual double GetAscent();
    virtual double GetDescent();
    virtual double GetCapHeight();
    virtual double GetUnderlineThickness();
    virtual double GetUnderlinePosition();
    virtual double GetAdvance();

    // ---- what the build has found out ----
    double Scale() const { return scale; }
    double PixelAspect() const { return aspect; }
    const DMATRIX& GlyphToPixel() const { return glyph_to_pixel; }
    int DetailIndex() const { return detail_index; }
    int Pass() const { return pass; }

protected:
    DNODE_GLYPH_DESC* Descriptor() const { return desc; }

private:
    // ---- the detail steps ----
    void gl_face(const DETAIL& detail);
    void UnderlineStep(const DETAIL& detail);
    void FrameStep(const DETAIL& detail);
    void EdgeStep(const DETAIL& detail);
    void ShadowStep(const DETAIL& detail);
    // Underline and frame: a bar (none under a space unless the detail says so).
    void BarStep(const DETAIL& detail, int spaces, void (DNODE_RENDER::*build)(const DETAIL&), KPTR<XSHELL>& shell,
                 const char* invalid_state);
    // Edge and shadow: made on the shape the detail imports.
    void ImportedStep(const DETAIL& detail, void (DNODE_RENDER::*build)(const DETAIL&), KPTR<XSHELL>& shell,
                      const char* invalid_state);
    // States 2 to 4 of a detail built on one shell per pass.
    void PipelineStep(const XSHELL* shell, double blur, const char* invalid_state);
    void EmptyImage();

    void BuildFaceShell();
    void BuildUnderlineShell(const DETAIL& detail);
    void BuildFrameShell(const DETAIL& detail);
    void BuildEdgeShell(const DETAIL& detail);
    void BuildShadowShell(const DETAIL& detail);
    // Ring or shadow from a bar: the three pass shapes, and the first pass.
    void SplitForSpanning(const XSHELL* shell);
    void SelectImport(int import);
    void ExportShape(const DETAIL& detail, XSHELL* shell);
    const XSHELL* PassShell(const XSHELL* single) const;

    // ---- the bitmap steps ----
    int glyph_render_coverage(const XSHELL* shell, double blur);
    void XshellToBitmap(const XSHELL* shell, double blur);
    int BlurBitmap(double blur);
    PIXARR* glyph_coverage_to_pixarr();
    PIXARR* glyph_warp_pixarr();
    void FreeBitmap();
    void ReleaseDetailData();
    void ReleaseAll();
    double BlurPixels(const DETAIL& detail) const;

    int64_t deadline = 0;
    DNODE_GLYPH_DESC* desc = nullptr;
    // The class of the detail last stepped.
    enum DETAIL_KIND : uint8_t { detail_other, detail_face, detail_edge, detail_shadow, detail_frame, detail_underline };
    const DETAIL* kind_of = nullptr;
    DETAIL_KIND kind = detail_other;
    uint8_t state = state_shape;
    int32_t pass = 0;
    int32_t detail_index = 0;
    DMATRIX glyph_to_pixel;
    double scale = 0.0;    // pixels per em
    double aspect = 1.0;   // pixel aspect of the raster: a vertical length over its horizontal one

    KPTR<XSHELL> face_shell, underline_shell, frame_shell;
    KPTR<XSHELL> inner_shell, outer_shell, edge_shell, shadow_shell;
    KPTR<XSHELL> import_shell, previous_shell;
    KPTR<XSHELL> pass_shells[3];

    // The coverage grid of the current detail and its row table.
    std::vector<uint16_t> DRbitmap;
    std::vector<uint16_t*> DRbitmap_shell;
    bool bitmap_made = false;
    int32_t bitmap_rows = 0, bitmap_columns = 0;
    int32_t bitmap_origin_x = 0, bitmap_origin_y = 0;
    int32_t translate_x = 0, translate_y = 0;
    int32_t full_coverage = 0;
    COVERAGE_PROGRESS fill;

    int32_t blur_pass = 0, blur_index = 0;
    bool blur_column = false;   // the blur's line buffers are in use
    BLUR_WORK blur_work;
};
