/*
 * Describes a shape's glyph for the renderer and decides when an existing description can be kept.
 * make_shape_glyph_desc compares the shape's present descriptor with the renderer's state and
 * makes a new one on a difference. The descriptor's work data is a SHAPE_RENDER, which answers the
 * build's questions from the source shape.
 */
#include "model/shape_glyph_desc.h"

#include "core/archive_queries.h"
#include "geometry/polydata.h"
#include "model/dnode_render.h"
#include "model/look.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "render/kgen_renderer.h"
#include "model/model_registrations.h"

IMPLEMENT_KCLASS(SHAPE_GLYPH_DESC, DNODE_GLYPH_DESC, 1, "sgd ")

namespace
{
// Shared by Matches and make_shape_glyph_desc, so both agree on when two transforms count as the
// same.
constexpr double transform_tolerance = 1e-5;

// A shape's build: its look and cached outline, and the constant metrics of shapes (an em
// is the shape's height; the advance its box's width in that unit).
class SHAPE_RENDER : public DNODE_RENDER {
public:
    // If the source's owner is missing or no shape, m_shape is null: look and outline are then
    // null, and the metrics and filter settings fall back to DNODE_RENDER.
    explicit SHAPE_RENDER(SHAPE_GLYPH_DESC* descriptor)
        : DNODE_RENDER(descriptor), m_shape(dynamic_cast<SHAPE*>(descriptor->SourceOwner()))
    {
    }

    const LOOK* GetLook() override { return m_shape ? m_shape->GetLook() : nullptr; }
    const POLYDATA* GetOutline() override
    {
        const auto* outline = m_shape ? dynamic_cast<const POLYDATA*>(m_shape->GetCachedObject()) : nullptr;
        // An outline without content is reported as none, so callers need to test for null alone.
        return outline && outline->Count() > 0 ? outline : nullptr;
    }
    double GetScaleFactor() override { return m_shape ? m_shape->GetUnitFactor() : DNODE_RENDER::GetScaleFactor(); }
    double GetAdvance() override { return m_shape ? m_shape->GetGlyphWidth() : DNODE_RENDER::GetAdvance(); }
    int GetFilter() override { return m_shape ? m_shape->GetFilter() : DNODE_RENDER::GetFilter(); }
    int GetFilterType() override { return m_shape ? m_shape->GetFilterType() : DNODE_RENDER::GetFilterType(); }
    int GetFilterScale() override { return m_shape ? m_shape->GetFilterScale() : DNODE_RENDER::GetFilterScale(); }

private:
    KPTR<SHAPE> m_shape;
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
    m_work = std::make_unique<SHAPE_RENDER>(this);
}

void SHAPE_GLYPH_DESC::Serialize(ARCHIVE& archive)
{
    // The returned schema is not needed, as the layout does not vary with it, but the call must
    // come before the base data.
    serialize_schema(archive, this, archive_schema);
    DNODE_GLYPH_DESC::Serialize(archive);
}

GLYPH_DESC* make_shape_glyph_desc(SHAPE* shape, const DMATRIX& device, KGEN_RENDERER* renderer)
{
    if (!shape || !renderer)
        return nullptr;
    const VIDEO_RASTER& raster = renderer->GetRaster();
    // IsSimilar compares the descriptor's source with the shape as it is now, so an edit that
    // makes them differ leads to a new descriptor. The source owner is tested for null first
    // because it is dereferenced. The result can be the descriptor the shape already holds, so a
    // caller must not assume it is new.
    if (auto* present = dynamic_cast<SHAPE_GLYPH_DESC*>(shape->GetGlyphDesc());
        present && present->GetState() == 0 && present->raster.Matches(raster) &&
        present->quality == renderer->Quality() && present->transform.EqualsWithin(device, transform_tolerance) &&
        present->SourceOwner() && present->SourceOwner()->IsSimilar(shape))
        return present;
    return new SHAPE_GLYPH_DESC(shape, device, raster, renderer->Quality());
}

void register_shape_glyph_desc_classes()
{
    register_class_SHAPE_GLYPH_DESC();
}
