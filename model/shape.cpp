/*
 * Implements rectangles and ellipses as one layer kind that differs in a few overrides. The box
 * supplies the size: outlines are built at a fixed height, and the local matrix scales and shifts
 * the unit-height space onto the box. For rendering, a shape hands out a copy of itself as the
 * glyph source, so later edits do not reach a cached glyph. For recording, it turns its state into
 * a command call, and the command functions at the end build a shape from the same arguments in
 * the same order.
 */
#include "model/shape.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "model/title_links.h"
#include "geometry/curve.h"
#include "geometry/tform.h"
#include "platform/archive.h"
#include "render/details.h"
#include "geometry/polydata.h"
#include "pixels/shader.h"
#include "model/model_registrations.h"

#include <cmath>

// A shape is never made on its own: archives name its kinds.
IMPLEMENT_DYNAMIC_CLASS(SHAPE, LAYER)
KCLASS SHAPE::kclass_SHAPE;
KCLASS* SHAPE::GetKClass() const
{
    return &kclass_SHAPE;
}
IMPLEMENT_KCLASS(RECTANGLE, SHAPE, 2, "rect")
IMPLEMENT_KCLASS(ELLIPSE, SHAPE, 2, "elip")

static void register_class_SHAPE()
{
    RegisterKClass(&SHAPE::kclass_SHAPE, kclass_code("shap"), SERIAL_CLASS_OF(SHAPE));
}

namespace
{
constexpr uint16_t shape_schema = 2;
// The outline space: a unit of height is 2048.
constexpr double outline_units = 2048.0;

bool frame_flag(uint32_t flag)
{
    const KFRAME* frame = current_kframe();
    return frame && (frame->flags & flag);
}
} // namespace

// ---------------------------------------------------------------------------------------
// SHAPE

SHAPE::SHAPE(KCLASS* record, FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show,
             uint8_t locked, uint8_t keyhole, const QString* name, const QString* associated, const QString& string,
             uint8_t usage, double frequency, uint32_t automation_id, const QString& update_macro)
    : LAYER(record, box, look, xform, same_priority, show, locked, keyhole, name, associated, string, usage, frequency,
            automation_id, update_macro)
{
}

SHAPE::SHAPE(KCLASS* record) : LAYER(record) {}

// m_glyph_memory is left out on purpose of the initializer list: its default initializer then
// binds it to the new shape. Copying it would leave the copy's glyph source pointing at the other
// shape.
SHAPE::SHAPE(const SHAPE& other) : LAYER(other), RESCALABLE(other) {}

SHAPE::~SHAPE() = default;

void SHAPE::Serialize(ARCHIVE& archive)
{
    // A shape without same priority, lock or name object is stored as schema 1, with the DNODE
    // part alone. One of the three, such as a lock, makes it schema 2 with the full LAYER part.
    // When loading, the schema that comes back from the archive decides, so both forms stay
    // readable.
    const bool plain = !m_same_priority && !m_locked && !HasNameObject();
    const uint16_t schema = serialize_schema(archive, this, archive.IsStoring() ? (plain ? 1 : 2) : shape_schema);
    if (schema >= 2)
        LAYER::Serialize(archive);
    else
        DNODE::Serialize(archive);
    if (archive.IsStoring())
        return;
    RescaleOnLoad(archive);
    // A descriptor can have come in with the archive, and then the render link has to take it
    // over; a shape stored without one skips this.
    if (GetGlyphDesc())
        title_render_link().AdoptLoadedGlyph(this);
}

void SHAPE::EditDone(KOBJ* edited)
{
    LAYER::EditDone(edited);
    InvalidateArea();
}

void SHAPE::Rescale(double)
{
    Touch();
}

void SHAPE::BuildGlyphDesc(KGEN_RENDERER* renderer)
{
    const DMATRIX device = GetDeviceMatrix(renderer);
    KPTR<KOBJ> descriptor(title_render_link().MakeShapeGlyph(this, device, m_world_matrix, renderer));
    // When the link makes no descriptor, the shape keeps the one it had.
    if (descriptor)
        SetGlyphDesc(descriptor.get());
}

double SHAPE::GetUnitFactor() const
{
    return 1.4;
}

double SHAPE::GetGlyphWidth() const
{
    // The aspect box has height 1, so its right edge is width over height: a box 300 wide and 150
    // high gives 2.
    return const_cast<SHAPE*>(this)->GetAspect().right;
}

const DMATRIX& SHAPE::GetLocalMatrix()
{
    // The box moves the unit-height space too, so a newer box refreshes the matrix.
    if (LocalMatrixStale() || (m_box && m_local_stamp < m_box->Serial())) {
        const DRECT& box = GetBox();
        const double h = box.Height();
        // Both axes scale by the height, because the width is already in the aspect. For a box
        // with left 100, width 300 and height 150, the unit space runs from 0 to 2 across; its
        // right edge becomes 2 * 150 + 100 = 400, the right edge of the box.
        DMATRIX fit(DMATRIX::scale, h, h, 1.0);
        fit.AddTranslation(box.left, box.bottom, 0.0);
        StampLocalMatrix(m_xform ? fit.Product(m_xform->Matrix()) : fit);
    }
    return m_local_matrix;
}

void SHAPE::SetAutoUpdateText(const QString& text, int)
{
    SetPictureFile(text);
}

SHAPE* SHAPE::CopyForGlyph() const
{
    // Clone is virtual and returns the concrete kind, so the cast holds for both. The descriptor
    // is cleared because the copy serves as the source of one and must not carry another along.
    auto* copy = static_cast<SHAPE*>(Clone());
    if (copy)
        copy->SetGlyphDesc(nullptr);
    return copy;
}

GLYPH_MEMORY_OBJECT* SHAPE::GLYPH_SOURCE::CloneForCache()
{
    SHAPE* copy = m_shape.CopyForGlyph();
    // The result is a member of the copy, not an object of its own: it lives as long as the copy,
    // which is reached through GetOwner.
    return copy ? copy->GetGlyphMemory() : nullptr;
}

int SHAPE::GlyphSize() const
{
    const LOOK* look = GetLook();
    return look ? look->GetDetailCount() : 0;
}

KOBJ* SHAPE::GetReplaceableTexture() const
{
    const LOOK* look = GetLook();
    if (!look)
        return nullptr;
    TITLE_RENDER_LINK& link = title_render_link();
    // Details are tried in index order and the first match wins; empty details and those without a
    // shader are passed over.
    for (int i = 0; i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        SHADER* shader = detail ? detail->Shader() : nullptr;
        if (shader && is_texture_shader(shader) && link.IsReplaceableTexture(shader))
            return shader;
    }
    return nullptr;
}

void SHAPE::SetPicture(const QString& name)
{
    KGEN_DOC* document = GetDocument();
    KOBJ* texture = GetReplaceableTexture();
    if (!document || !texture)
        return;
    // A name from a Windows system is translated; a mapped network drive needs no
    // rewriting here.
    const QString path = title_service_link().LocateFile(name, 1);
    // A file that cannot be located leaves the texture, the screen area and the document's
    // modified state untouched.
    if (path.isEmpty())
        return;
    title_render_link().SetTextureFile(texture, path);
    if (!m_area.IsEmpty())
        document->InvalidateRect(m_area);
    document->SetModified(true);
}

void SHAPE::SetPictureFile(const QString& text)
{
    QString picture;
    // The picture changes only when the update yields a result; otherwise the present one stays.
    if (ProcessUpdateResult(text, &picture))
        SetPicture(picture);
}

KOBJ* SHAPE::BuildKindOutline(int curve_shape)
{
    const DRECT aspect = GetAspect();
    // With an aspect of 2 the outline is 4096 wide and 2048 high, whatever the real size of the
    // box, so resizing in proportion gives the same outline.
    KPTR<CURVE> curve(CURVE::FromBox(0.0, outline_units, outline_units * aspect.right, 0.0, curve_shape));
    return curve ? curve->ToPolydata(DMATRIX()) : nullptr;
}

ACTION* SHAPE::ShapeAction(bool with_associated) const
{
    // UnshareRefs changes the shape, which is why this const method has to cast; during learning
    // the references stay as they are.
    if (!frame_flag(KF_LEARNING))
        const_cast<SHAPE*>(this)->UnshareRefs();
    // A shape being recreated is not attached by the call itself. Otherwise it attaches exactly
    // when it has a parent now.
    const int32_t attach = frame_flag(KF_RECREATING) ? 0 : (GetParent() ? 1 : 0);
    QString name, associated;
    GetLayerName(name);
    GetAssociated(associated);
    // The arguments are matched by position with cmd_rectangle and cmd_ellipse, so a change here
    // needs the same change there. While the show state is overridden, the saved one is recorded,
    // so a temporary override does not become permanent. The associated text goes in right after
    // the name, for rectangles alone: 16 arguments against 15.
    K_ARGS args = {K_ARG(static_cast<KOBJ*>(const_cast<SHAPE*>(this)->GetFbox(true))),
                   K_ARG(static_cast<KOBJ*>(GetLook())),
                   m_xform ? K_ARG(static_cast<KOBJ*>(m_xform.get())) : K_ARG::Null(),
                   K_ARG(int32_t(m_same_priority)),
                   K_ARG(int32_t(m_show_override ? m_saved_show : m_show)),
                   K_ARG(attach),
                   K_ARG(int32_t(0)),
                   K_ARG(int32_t(m_locked)),
                   K_ARG(int32_t(m_keyhole)),
                   K_ARG(name)};
    if (with_associated)
        args.push_back(K_ARG(associated));
    args.push_back(K_ARG(m_string));
    args.push_back(K_ARG(int32_t(m_string_usage)));
    args.push_back(K_ARG(m_frequency));
    args.push_back(K_ARG(int32_t(m_automation_id)));
    args.push_back(K_ARG(m_update_macro));
    if (with_associated)
        return make_routine_action(cmd_rectangle, args);
    return make_routine_action(cmd_ellipse, args);
}

// ---------------------------------------------------------------------------------------
// RECTANGLE

RECTANGLE::RECTANGLE() : SHAPE(&kclass_RECTANGLE) {}

RECTANGLE::RECTANGLE(FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
                     uint8_t keyhole, const QString* name, const QString* associated, const QString& string,
                     uint8_t usage, double frequency, uint32_t automation_id, const QString& update_macro)
    : SHAPE(&kclass_RECTANGLE, box, look, xform, same_priority, show, locked, keyhole, name, associated, string, usage,
            frequency, automation_id, update_macro)
{
}

RECTANGLE::RECTANGLE(const RECTANGLE& other) : SHAPE(other) {}

ACTION* RECTANGLE::GetAction() const
{
    return ShapeAction(true);
}

KOBJ* RECTANGLE::Clone() const
{
    return new RECTANGLE(*this);
}

bool RECTANGLE::IsEquivalent(const KOBJ* other) const
{
    // The cast rejects null and ellipses before the common layer comparison, so two kinds with
    // equal layer data still differ.
    return dynamic_cast<const RECTANGLE*>(other) && LAYER::IsEquivalent(other);
}

KOBJ* RECTANGLE::BuildOutline()
{
    return BuildKindOutline(0);
}

// ---------------------------------------------------------------------------------------
// ELLIPSE

ELLIPSE::ELLIPSE() : SHAPE(&kclass_ELLIPSE) {}

ELLIPSE::ELLIPSE(FBOX* box, LOOK* look, TFORM* xform, uint8_t same_priority, uint8_t show, uint8_t locked,
                 uint8_t keyhole, const QString* name, const QString& string, uint8_t usage, double frequency,
                 uint32_t automation_id, const QString& update_macro)
    : SHAPE(&kclass_ELLIPSE, box, look, xform, same_priority, show, locked, keyhole, name, nullptr, string, usage,
            frequency, automation_id, update_macro)
{
}

ELLIPSE::ELLIPSE(const ELLIPSE& other) : SHAPE(other) {}

ACTION* ELLIPSE::GetAction() const
{
    return ShapeAction(false);
}

KOBJ* ELLIPSE::Clone() const
{
    return new ELLIPSE(*this);
}

bool ELLIPSE::IsEquivalent(const KOBJ* other) const
{
    return dynamic_cast<const ELLIPSE*>(other) && LAYER::IsEquivalent(other);
}

KOBJ* ELLIPSE::BuildOutline()
{
    return BuildKindOutline(1);
}

bool ELLIPSE::HitDistance(const DPOINT& point, double* distance)
{
    const DMATRIX world = ComputeWorldMatrix();
    const DRECT box = GetBox();
    const DPOINT centre = box.GetCenter();
    // Measured in world space to the transformed centre, and filled in whether or not the point is
    // inside.
    if (distance)
        *distance = point.Distance(centre.Transformed(world));
    const DPOINT local = point.Untransform(world);
    const double a = box.Width() / 2.0;
    const double b = box.Height() / 2.0;
    // Distance from the centre to each focus, along the longer axis. A box of 10 by 6 gives a = 5,
    // b = 3 and c = 4. For a circle c is 0 and both foci stay at the centre.
    const double c = std::sqrt(std::fabs(a * a - b * b));
    DPOINT f1 = centre, f2 = centre;
    if (a > b) {
        f1.x -= c;
        f2.x += c;
    } else if (a < b) {
        f1.y -= c;
        f2.y += c;
    }
    const double sum = local.Distance(f1) + local.Distance(f2);
    const double axis = std::max(std::fabs(a), std::fabs(b));
    // For the 10 by 6 box the limit is 4 * 25 = 100. The right end of the ellipse is 1 and 9 from
    // the foci, 10 * 10 = 100, so the border counts as inside; a point 4 above the centre gives
    // 128 and is outside.
    return sum * sum <= 4.0 * axis * axis;
}

// ---------------------------------------------------------------------------------------
// The commands

namespace
{
FBOX* box_argument(KOBJ* box)
{
    return dynamic_cast<FBOX*>(box);
}
} // namespace

RECTANGLE* cmd_rectangle(KOBJ* box, KOBJ* look, KOBJ* xform, int32_t same_priority, int32_t show, int32_t attach,
                         int32_t add, int32_t lock, int32_t keyhole, const QString& layer_name,
                         const QString& associated, const QString& string, int32_t string_usage, double frequency,
                         int32_t automation_id, const QString& update_macro)
{
    // Objects of the wrong class become null through the casts. Flags are compared with 0 before
    // narrowing, since a plain cast to uint8_t would turn 256 into 0. A usage outside 0 to
    // usage_none, such as -1, becomes usage_none. An automation id of -1 is held as 4294967295 and
    // recorded as -1 again by ShapeAction.
    auto* shape = new RECTANGLE(box_argument(box), dynamic_cast<LOOK*>(look), dynamic_cast<TFORM*>(xform),
                                uint8_t(same_priority != 0), uint8_t(show != 0), uint8_t(lock != 0),
                                uint8_t(keyhole != 0), &layer_name, &associated, string,
                                uint8_t(string_usage >= 0 && string_usage <= usage_none ? string_usage : usage_none),
                                frequency, uint32_t(automation_id), update_macro);
    place_new_layer(shape, attach, add, k_implementation(cmd_rectangle));
    return shape;
}

ELLIPSE* cmd_ellipse(KOBJ* box, KOBJ* look, KOBJ* xform, int32_t same_priority, int32_t show, int32_t attach,
                     int32_t add, int32_t lock, int32_t keyhole, const QString& layer_name, const QString& string,
                     int32_t string_usage, double frequency, int32_t automation_id, const QString& update_macro)
{
    // Converts its arguments as cmd_rectangle does, but string follows the layer name directly
    // because an ellipse takes no associated text.
    auto* shape = new ELLIPSE(box_argument(box), dynamic_cast<LOOK*>(look), dynamic_cast<TFORM*>(xform),
                              uint8_t(same_priority != 0), uint8_t(show != 0), uint8_t(lock != 0),
                              uint8_t(keyhole != 0), &layer_name, string,
                              uint8_t(string_usage >= 0 && string_usage <= usage_none ? string_usage : usage_none),
                              frequency, uint32_t(automation_id), update_macro);
    place_new_layer(shape, attach, add, k_implementation(cmd_ellipse));
    return shape;
}

void register_shape_classes()
{
    register_class_SHAPE();
    register_class_RECTANGLE();
    register_class_ELLIPSE();
}
