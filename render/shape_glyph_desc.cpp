/*
 * Builds the glyph of a shape: one picture for each detail of its look, with the outline's
 * filtered coverage for faces and an empty pixel for the rest. make_shape_glyph_desc gives back
 * the shape's present descriptor when it still fits, or a new one; CreateWorkData then sets up the
 * build, whose Run steps through the details. A face goes from outline to shell crossings, to
 * filled spans, to a coverage grid and to a packed picture, in that order, since each stage reads
 * the one before.
 */
#include "render/shape_glyph_desc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "model/look.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "render/coverage_filter.h"
#include "render/details.h"
#include "render/kgen_renderer.h"
#include "render/pixarr.h"
#include "render/polydata.h"
#include "render/shells.h"

#include <cmath>
#include <vector>

IMPLEMENT_KCLASS(SHAPE_GLYPH_DESC, DNODE_GLYPH_DESC, 1, "sgd ")

namespace
{
// Transforms this close count as equal, both when descriptors are matched and when a present one
// is reused.
constexpr double transform_tolerance = 1e-5;
constexpr uint32_t face_code = kclass_code("face");
// The coverage filter centres its kernel 7 shell units into a pixel: moved three quarters
// of a pixel in the grid and two pixels at the origin, the middle of an edge's ramp falls
// on the outline.
constexpr int32_t filter_shift = 3;
constexpr int32_t origin_shift = 2;

// Builds a shape's glyph a detail per step: each face takes the coverage of the shape's
// outline, every other detail an empty picture.
class SHAPE_FACE_BUILD : public GLYPH_BUILD {
public:
    explicit SHAPE_FACE_BUILD(SHAPE_GLYPH_DESC* descriptor) : m_descriptor(descriptor) {}

    // Runs all remaining steps in one call. It returns 1 when the details are done and 0 when a
    // glyph error stopped the build.
    int Run(bool) override
    {
        try {
            while (m_state != state_finished)
                Step();
        } catch (const GLYPH_EXCEPTION&) {
            // A failed build also counts as finished, so calling Run again does not retry the
            // detail that raised the error. The glyph's complete mark is not set on this path.
            m_state = state_finished;
            return 0;
        }
        return 1;
    }
    int GetState() const override { return m_state; }

private:
    void Step()
    {
        auto* shape = dynamic_cast<SHAPE*>(m_descriptor->SourceOwner());
        const LOOK* look = shape ? shape->GetLook() : nullptr;
        // The shape and look are fetched anew at each step. If either is gone, the build ends here
        // as if all details were done, and the glyph is marked complete with the pictures attached
        // so far.
        if (!look || m_detail >= look->GetDetailCount()) {
            if (GLYPH* glyph = m_descriptor->Glyph())
                glyph->complete = 1;
            m_state = state_finished;
            return;
        }
        // The index moves on before the picture is made, and each detail gets exactly one picture,
        // even a null detail or a face that yields none. Pictures therefore stay in step with the
        // look's details.
        const DETAIL* detail = look->DetailAt(m_detail++);
        KPTR<PIXARR> picture(detail && detail->ClassCode() == face_code ? FacePicture(*shape) : nullptr);
        if (!picture)
            picture = EmptyPicture();
        m_descriptor->AttachImage(picture.get());
    }

    PIXARR* EmptyPicture() const
    {
        auto* picture = new PIXARR(PIXARR::kind_coverage, 1, 1, m_descriptor->raster);
        uint8_t zero = 0;
        // A single pixel of zero coverage stands in where a detail has nothing to draw.
        picture->PackCoverageRows(&zero, 1, 1, 0);
        picture->CloseBlocks();
        picture->SetOrigin(0, 0);
        return picture;
    }

    // Returns null when there is no outline, no shell or an unusable size; Step then attaches the
    // empty picture instead.
    PIXARR* FacePicture(SHAPE& shape) const
    {
        const auto* outline = dynamic_cast<const POLYDATA*>(shape.GetCachedObject());
        // Fewer than three points cannot enclose an area.
        if (!outline || outline->Count() < 3)
            return nullptr;
        // Outline units (2048 to the shape's height) to output pixels.
        const DMATRIX to_pixels =
            DMATRIX(DMATRIX::scale, 1.0 / 2048.0, 1.0 / 2048.0, 1.0).Product(m_descriptor->transform);
        // Held in shell units, four to an output pixel, which is why it is divided by 4 when the
        // picture is placed.
        double origin[2] = {0.0, 0.0};
        XSHELL_LIMITS limits;
        limits.max_width = 2 * m_descriptor->raster.Width();
        limits.max_height = 2 * m_descriptor->raster.Height();
        KPTR<XSHELL> shell(make_xshell(*outline, origin, 4.0, &to_pixels, limits));
        if (!shell)
            return nullptr;
        // The shell holds bare crossings until this call; the coverage needs them resolved into
        // spans. Under the nonzero rule, overlapping contours that run the same way stay filled.
        nonzero_fill_xshell(shell.get());
        // The filter's kernel reaches past the shell; the grid takes it, and its placement
        // puts the middle of the coverage on the outline.
        const int32_t width = shell->right / 4 + 5;
        // The division drops a partial pixel, which the margin of 5 also covers: 202 rows give 50
        // + 5 = 55.
        const int32_t height = shell->RowCount() / 4 + 5;
        if (width <= 0 || height <= 0 || width > KGEN_RENDERER::max_picture_side ||
            height > KGEN_RENDERER::max_picture_side)
            return nullptr;
        COVERAGE_SETTINGS settings;
        settings.kind = shape.GetFilter();
        settings.type = shape.GetFilterType();
        settings.scale = shape.GetFilterScale();
        std::vector<uint16_t> grid = shell_coverage(settings, *shell, width, height, filter_shift, filter_shift);
        auto* picture = new PIXARR(PIXARR::kind_coverage, width, height, m_descriptor->raster);
        picture->PackScaledCoverageRows(grid.data(), width, height, uint32_t(filter_full_coverage()));
        picture->CloseBlocks();
        // An origin of 10 shell units is 2.5 pixels, rounded to 3 and placed at 5. Halves round
        // away from zero, so -10 gives -3 and then -1.
        picture->SetOrigin(int32_t(std::lround(origin[0] / 4.0)) + origin_shift,
                           int32_t(std::lround(origin[1] / 4.0)) + origin_shift);
        return picture;
    }

    // Not owned: the descriptor holds this build in m_work and is its way back to the shape and
    // glyph.
    SHAPE_GLYPH_DESC* m_descriptor;
    int m_detail = 0;
    // Must start at a value other than state_finished, or Run would return without a step.
    int m_state = 1;
};
} // namespace

SHAPE_GLYPH_DESC::SHAPE_GLYPH_DESC() : DNODE_GLYPH_DESC(&kclass_SHAPE_GLYPH_DESC) {}

SHAPE_GLYPH_DESC::SHAPE_GLYPH_DESC(SHAPE* shape, const DMATRIX& transform_, const VIDEO_RASTER& raster_,
                                   int32_t quality_)
    : DNODE_GLYPH_DESC(&kclass_SHAPE_GLYPH_DESC, shape ? shape->GetGlyphMemory() : nullptr, transform_, raster_,
                       quality_)
{
}

bool SHAPE_GLYPH_DESC::Matches(const GLYPH_DESC* other) const
{
    const auto* o = dynamic_cast<const SHAPE_GLYPH_DESC*>(other);
    return o && GLYPH_DESC::Matches(other) && transform.EqualsWithin(o->transform, transform_tolerance);
}

void SHAPE_GLYPH_DESC::CreateWorkData()
{
    // Replaces any earlier build, so work starts over from the first detail.
    m_work = std::make_unique<SHAPE_FACE_BUILD>(this);
}

void SHAPE_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    // The schema goes before the base class's data; changing this order would make existing
    // archives unreadable.
    serialize_schema(archive, this, archive_schema);
    DNODE_GLYPH_DESC::Serialize(archive);
}

GLYPH_DESC* make_shape_glyph_desc(SHAPE* shape, const DMATRIX& device, KGEN_RENDERER* renderer)
{
    if (!shape || !renderer)
        return nullptr;
    const VIDEO_RASTER& raster = renderer->GetRaster();
    // Reuse needs state 0, the same raster and quality, a transform within the tolerance, and a
    // source shape that is still similar to this one. If any of these differs, a new descriptor is
    // made, and it is not attached to the shape here.
    if (auto* present = dynamic_cast<SHAPE_GLYPH_DESC*>(shape->GetGlyphDesc());
        present && present->GetState() == 0 && present->raster.Matches(raster) &&
        present->quality == renderer->Quality() && present->transform.EqualsWithin(device, transform_tolerance) &&
        present->SourceOwner() && present->SourceOwner()->IsSimilar(shape))
        return present;
    return new SHAPE_GLYPH_DESC(shape, device, raster, renderer->Quality());
}
