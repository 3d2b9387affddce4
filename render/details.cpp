/*
 * Keeps the values, shaders, archives and bounds of the painted layers of a look. The five kinds
 * share the shader, hide state, comparison and common archive part of DETAIL, and add their own
 * fields through overrides. For bounds, look_bounds walks the layers in order, and each layer
 * reads and updates one NODE_EXTENTS record, so an edge or shadow can build on a box left by an
 * earlier layer. Underlines and frames first build an integer outline in font units, then turn it
 * back into a box in ems. Layer order therefore affects the result.
 */
#include "render/details.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "klang/execute.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "pixels/color_shader.h"
#include "geometry/polydata.h"
#include "pixels/shader.h"
#include "pixels/video_raster.h"
#include "render/render_registrations.h"

#include <QString>
#include <cmath>
#include <limits>

// DETAIL is never made by itself: an archive that names it is refused.
IMPLEMENT_DYNAMIC_CLASS(DETAIL, KOBJ)
KCLASS DETAIL::kclass_DETAIL;
KCLASS* DETAIL::GetKClass() const
{
    return &kclass_DETAIL;
}
IMPLEMENT_KCLASS(FACE, DETAIL, 1, "face")
IMPLEMENT_KCLASS(UNDERLINE, DETAIL, 2, "ulin")
IMPLEMENT_KCLASS(FRAME, DETAIL, 1, "frm ")
IMPLEMENT_KCLASS(EDGE, DETAIL, 1, "edg ")
IMPLEMENT_KCLASS(SHADOW, DETAIL, 1, "shad")

namespace
{

constexpr uint16_t detail_schema = 1;
constexpr uint16_t kind_schema = 1;
// The newest underline layout; it differs from 1 by a trailing hzoffset field.
constexpr uint16_t underline_schema = 2;
// Metrics and boxes are in ems but outline points are integers, so builders multiply by this and
// outline_box divides by it.
constexpr double font_units = 2048.0;

// Read by the UNDERLINE constructor; the callback stays null until set_detail_style_hooks replaces
// it.
DETAIL_STYLE_HOOKS g_style_hooks;

// Truncation toward zero held to the 32-bit range (NaN reads as 0): metrics and fields
// may come from any file.
int32_t trunc_int(double x)
{
    // NaN compares false with both limits below, so it has to be caught first or it would reach
    // the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined behaviour.
    if (x >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(std::trunc(x));
}

// Sums in 64 bits, held to the 32-bit range.
int32_t add_int(int64_t a, int64_t b)
{
    // Callers pass 32-bit values or their negation, so the 64-bit sum cannot overflow. For example
    // 2147483647 + 10 is held at 2147483647.
    const int64_t s = a + b;
    if (s > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (s < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(s);
}

// The result is used as a divisor for round caps, so it must be above zero: a metric of 0 asks the
// world box, and a world box without a positive aspect gives 1.
double screen_aspect(const DETAIL_METRICS& metrics)
{
    if (metrics.screen_aspect > 0.0)
        return metrics.screen_aspect;
    const double aspect = world_box().aspect;
    return aspect > 0.0 ? aspect : 1.0;
}

SHADER* named_shader(const char* name)
{
    return make_named_color(QString::fromLatin1(name));
}

// Round end caps: a Bezier out to r beyond the end and back.
void add_round_bar(POLYDATA& outline, int32_t x0, int32_t x1, int32_t top, int32_t bottom, int32_t r)
{
    // Both control points of a cap lie r past the end, so the cubic curve itself reaches three
    // quarters of r. With x1 = 1000 and r = 80 the control points are at 1080 and the curve peaks
    // at 1060.
    outline.AddPoint(POLYDATA::pt_moveto, x0, top);
    outline.AddPoint(POLYDATA::pt_lineto, x1, top);
    outline.AddPoint(POLYDATA::pt_bezierto, add_int(x1, r), top);
    outline.AddPoint(POLYDATA::pt_bezierto, add_int(x1, r), bottom);
    outline.AddPoint(POLYDATA::pt_bezierto, x1, bottom);
    outline.AddPoint(POLYDATA::pt_lineto, x0, bottom);
    // r is widened before it is negated, because the negation of the lowest 32-bit value does not
    // fit in 32 bits.
    outline.AddPoint(POLYDATA::pt_bezierto, add_int(x0, -int64_t(r)), bottom);
    outline.AddPoint(POLYDATA::pt_bezierto, add_int(x0, -int64_t(r)), top);
    // The third point of the second cap lands on the starting point, and the flag closes the
    // figure there.
    outline.AddPoint(POLYDATA::pt_bezierto | POLYDATA::pt_closefigure, x0, top);
}

void add_square_bar(POLYDATA& outline, int32_t x0, int32_t x1, int32_t top, int32_t bottom)
{
    outline.AddPoint(POLYDATA::pt_moveto, x0, top);
    outline.AddPoint(POLYDATA::pt_lineto, x1, top);
    outline.AddPoint(POLYDATA::pt_lineto, x1, bottom);
    outline.AddPoint(POLYDATA::pt_lineto, x0, bottom);
    outline.AddPoint(POLYDATA::pt_lineto | POLYDATA::pt_closefigure, x0, top);
}

// The box of an outline moved back by its shift, in ems.
DRECT outline_box(const POLYDATA& outline, DETAIL_OUTLINE_SHIFT shift)
{
    // The first point seeds the box, so the default corners never enter the min and max. Bezier
    // control points count too, which makes the box of a round bar enclose its curve with some
    // room. An outline with no points gives a default box.
    DRECT box;
    bool first = true;
    for (const POLYDATA::POINT& p : outline.Points()) {
        // The shift is in font units and is subtracted before scaling: x = 1105 with a shift of
        // 40.5 gives 1064.5 / 2048, about 0.52 em.
        const double x = (p.x - shift.x) / font_units;
        const double y = (p.y - shift.y) / font_units;
        if (first) {
            box = DRECT(x, y, x, y);
            first = false;
        } else {
            // With y up, top is the larger y and bottom the smaller, here and in the other box
            // code.
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::max(box.top, y);
            box.bottom = std::min(box.bottom, y);
        }
    }
    return box;
}

// Union that treats an empty box as nothing (DRECT::UnionWith would keep its corner).
void unite(DRECT& into, const DRECT& box)
{
    if (box.IsEmpty())
        return;
    if (into.IsEmpty()) {
        into = box;
        return;
    }
    into.left = std::min(into.left, box.left);
    into.right = std::max(into.right, box.right);
    into.top = std::max(into.top, box.top);
    into.bottom = std::min(into.bottom, box.bottom);
}

// The import box, or the face box of a default face when the one named is empty.
DRECT import_box(const DETAIL& detail, NODE_EXTENTS& extents, const DETAIL_METRICS& metrics)
{
    DRECT box;
    switch (detail.import) {
    case detail_import_face:
        box = extents.face;
        break;
    case detail_import_underline:
        box = extents.underline;
        break;
    case detail_import_frame:
        box = extents.frame;
        break;
    // Covers detail_import_previous and any value outside the enum.
    default:
        box = extents.previous;
        break;
    }
    if (!box.IsEmpty())
        return box;
    // Work on a copy so the default face leaves the current and previous boxes alone.
    NODE_EXTENTS probe = extents;
    KPTR<FACE> face(new FACE);
    face->ExtendBounds(probe, metrics);
    // Keeping the face box in the record lets later details that import the face find it. It can
    // still be empty when the letter has no glyph box, so callers may get an empty box back.
    extents.face = probe.face;
    return probe.face;
}

template <class T>
KOBJ* clone_detail(const T& source)
{
    // The copy constructor does the work, down to cloning the shader in DETAIL. The new object is
    // returned as a bare pointer for the caller to hold.
    T* copy = new T(source);
    return copy;
}
} // namespace

// ---------------------------------------------------------------------------------------
// NODE_EXTENTS

void NODE_EXTENTS::Reset()
{
    // The three flags are left alone, so a caller can set them before look_bounds, which resets
    // the record on entry.
    current = face = previous = underline = frame = DRECT();
}

// ---------------------------------------------------------------------------------------
// DETAIL

DETAIL::DETAIL() : KOBJ(&kclass_DETAIL)
{
}

// Each kind passes its own class record here, which gives the object its identity.
DETAIL::DETAIL(KCLASS* record) : KOBJ(record)
{
}

// A temporary hide is copied together with the saved value, so RestoreHide works on the copy as
// well. spans_letters is not carried over.
DETAIL::DETAIL(const DETAIL& other)
    : KOBJ(other), priority(other.priority), blur(other.blur), import(other.import), exported(other.exported),
      hide(other.hide), hide_override(other.hide_override), saved_hide(other.saved_hide), spans_letters(0)
{
    // The shader is cloned rather than shared, so a later change to the copy's shader does not
    // show in the source.
    KOBJ::SetPtr(m_shader, KOBJ::CloneOrNull(other.Shader()));
}

DETAIL& DETAIL::operator=(const DETAIL& other)
{
    // Without this test, assigning a detail to itself would clear spans_letters and swap its
    // shader for a clone.
    if (this == &other)
        return *this;
    KOBJ::operator=(other);
    priority = other.priority;
    blur = other.blur;
    import = other.import;
    exported = other.exported;
    hide = other.hide;
    hide_override = other.hide_override;
    saved_hide = other.saved_hide;
    spans_letters = 0;
    KOBJ::SetPtr(m_shader, KOBJ::CloneOrNull(other.Shader()));
    return *this;
}

DETAIL::~DETAIL()
{
    if (m_shader)
        KOBJ::UnsetPtr(&m_shader);
}

SHADER* DETAIL::Shader() const
{
    // no_object is a marker rather than a shader, so it must not be cast; callers see it as null.
    return m_shader == KOBJ::no_object ? nullptr : static_cast<SHADER*>(m_shader);
}

void DETAIL::SetShader(SHADER* shader)
{
    KOBJ::SetPtr(m_shader, shader);
}

// Resets the span flag and nothing else; the values and the shader clone come from the copy
// constructor or the assignment.
void DETAIL::FinishClone(const DETAIL&)
{
    spans_letters = 0;
}

void DETAIL::SetTemporaryHide(uint8_t value)
{
    // The real value is saved on the first call only. With hide 0, calls with 1 and then 2 still
    // leave 0 saved, so one RestoreHide undoes both.
    if (!hide_override)
        saved_hide = hide;
    hide = value;
    hide_override = 1;
}

void DETAIL::RestoreHide()
{
    // With no override active saved_hide may be stale, so hide is left as it is.
    if (!hide_override)
        return;
    hide = saved_hide;
    hide_override = 0;
}

// The base has no further fields to compare. Overrides cast the argument to their own kind without
// a check, so call this only after the classes have been found equal, as IsSimilar does.
bool DETAIL::SameKindFields(const DETAIL&) const
{
    return true;
}

bool DETAIL::IsSimilar(const KOBJ* other) const
{
    const auto* o = dynamic_cast<const DETAIL*>(other);
    if (!o)
        return false;
    if (o == this)
        return true;
    // This has to come before SameKindFields, whose casts rely on it.
    if (!IsSameClass(o) || GetSerialClass() != o->GetSerialClass())
        return false;
    // Doubles are compared exactly, with no tolerance. Hide state and shader are left out here and
    // belong to IsEquivalent.
    return priority == o->priority && blur == o->blur && exported == o->exported && import == o->import &&
           SameKindFields(*o);
}

bool DETAIL::IsEquivalent(const KOBJ* other) const
{
    if (!IsSimilar(other))
        return false;
    // IsSimilar has already shown that the object is a DETAIL, so the static cast holds.
    const auto* o = static_cast<const DETAIL*>(other);
    if (o == this)
        return true;
    // A temporary hide on either side makes the current values meaningless for comparison, so they
    // are then ignored.
    if (!hide_override && !o->hide_override && hide != o->hide)
        return false;
    const SHADER* mine = Shader();
    const SHADER* theirs = o->Shader();
    // Two missing shaders match; one missing and one present do not.
    if (!mine || !theirs)
        return mine == theirs;
    return mine->IsEquivalent(theirs);
}

bool DETAIL::IsSharable(SERIAL_OBJECT* document) const
{
    const SHADER* shader = Shader();
    // A detail without a shader has nothing that could tie it to a document.
    return shader ? shader->IsSharable(document) : true;
}

void DETAIL::ExtendBounds(NODE_EXTENTS&, const DETAIL_METRICS&) const
{
}

void DETAIL::SerializeDetail(ARCHIVE& archive)
{
    // This schema word belongs to the common part and follows the kind's own word, so the two
    // layouts can be numbered separately.
    serialize_schema(archive, this, detail_schema);
    // The same call stores or loads the shader, ahead of the plain fields. The reads below must
    // keep the order and widths of the writes.
    KOBJ::SerializePtr(m_shader, archive, SHADER::StaticSerialClass());
    if (archive.IsStoring()) {
        archive.WriteF64(priority);
        archive.WriteF64(blur);
        archive.WriteU8(import);
        archive.WriteU8(exported);
        archive.WriteU8(hide);
        archive.WriteU8(spans_letters);
        return;
    }
    priority = archive.ReadF64();
    blur = archive.ReadF64();
    import = archive.ReadU8();
    exported = archive.ReadU8();
    hide = archive.ReadU8();
    spans_letters = archive.ReadU8();
    if (import > 3 || exported > 3)
        ThrowBadInput();
}

// ---------------------------------------------------------------------------------------
// FACE

FACE::FACE() : DETAIL(&kclass_FACE)
{
    priority = 10.0;
    exported = detail_export_this;
    // The KPTR holds the new shader during the call and lets go at the end of the constructor;
    // SetShader takes a counted reference of its own. The other kinds do the same.
    KPTR<SHADER> white(named_shader("white"));
    SetShader(white.get());
}

FACE::FACE(const FACE& other) : DETAIL(other)
{
}

void FACE::Serialize(ARCHIVE& archive)
{
    // The kind's schema word comes first, then the common part. A face has no fields of its own to
    // follow them.
    serialize_schema(archive, this, kind_schema);
    SerializeDetail(archive);
}

KOBJ* FACE::Clone() const
{
    return clone_detail(*this);
}

ACTION* FACE::GetAction() const
{
    // The arguments must stay in the parameter order of cmd_face, and byte fields are widened to
    // the int32_t it takes. The other kinds follow the same rule with their commands.
    return make_routine_action(cmd_face,
                               {K_ARG(static_cast<KOBJ*>(Shader())), K_ARG(blur), K_ARG(int32_t(hide)),
                                K_ARG(priority), K_ARG(int32_t(exported))});
}

void FACE::ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const
{
    DRECT box = metrics.glyph_box;
    // An empty glyph box stays empty even with line_height set, so a letter without an outline
    // gains no box. Otherwise a glyph from 0 to 0.7 with ascent 0.9, descent -0.2 and scale 1
    // grows to run from -0.2 to 0.9.
    if (extents.line_height && !box.IsEmpty()) {
        box.top = std::max(box.top, metrics.ascent * metrics.typeface_scale);
        box.bottom = std::min(box.bottom, metrics.descent * metrics.typeface_scale);
    }
    extents.current = box;
    extents.face = box;
    // A face sets the previous box itself, so details after it can build on it whatever its export
    // value is.
    extents.previous = box;
}

// ---------------------------------------------------------------------------------------
// UNDERLINE

UNDERLINE::UNDERLINE() : DETAIL(&kclass_UNDERLINE)
{
    priority = 10.0;
    exported = detail_export_merged;
    // The shader of the first detail of the current style's look, else white.
    const DETAIL* first = g_style_hooks.first_style_detail ? g_style_hooks.first_style_detail() : nullptr;
    // The style's shader is shared by reference here, not cloned. A missing hook, a null detail or
    // a detail without a shader all lead to white.
    if (first && first->Shader())
        SetShader(first->Shader());
    else {
        KPTR<SHADER> white(named_shader("white"));
        SetShader(white.get());
    }
}

UNDERLINE::UNDERLINE(const UNDERLINE& other)
    : DETAIL(other), shape(other.shape), spaces(other.spaces), height(other.height), width(other.width),
      hzoffset(other.hzoffset), offset(other.offset)
{
}

uint16_t UNDERLINE::StoreSchema() const
{
    // A zero hzoffset is left out of the archive and the older layout written; loading that layout
    // sets the field back to 0.
    return hzoffset != 0.0 ? underline_schema : 1;
}

void UNDERLINE::Serialize(ARCHIVE& archive)
{
    // When storing, the schema depends on the values; when loading, the newest known one is passed
    // in. The returned number decides in both directions whether hzoffset is present.
    const uint16_t schema = serialize_schema(archive, this, archive.IsStoring() ? StoreSchema() : underline_schema);
    if (archive.IsStoring()) {
        SerializeDetail(archive);
        archive.WriteU8(shape);
        archive.WriteU8(spaces);
        archive.WriteF64(height);
        archive.WriteF64(width);
        archive.WriteF64(offset);
        if (schema >= 2)
            archive.WriteF64(hzoffset);
        return;
    }
    // Whatever goes wrong inside the detail part is reported as a damaged archive.
    try {
        SerializeDetail(archive);
    } catch (const DIVUD_EXCEPTION&) {
        // These two exception types pass through unchanged, so the catch-all below does not
        // replace them.
        throw;
    } catch (const ARCHIVE_ERROR&) {
        throw;
    } catch (...) {
        archive.Fail(ARCHIVE_ERROR::genericException);
    }
    shape = archive.ReadU8();
    spaces = archive.ReadU8();
    height = archive.ReadF64();
    width = archive.ReadF64();
    offset = archive.ReadF64();
    // The optional field sits last, so the reads before it are the same for both schemas.
    hzoffset = schema >= 2 ? archive.ReadF64() : 0.0;
}

KOBJ* UNDERLINE::Clone() const
{
    return clone_detail(*this);
}

ACTION* UNDERLINE::GetAction() const
{
    return make_routine_action(cmd_underline,
                               {K_ARG(static_cast<KOBJ*>(Shader())), K_ARG(blur), K_ARG(int32_t(shape)), K_ARG(height),
                                K_ARG(width), K_ARG(offset), K_ARG(hzoffset), K_ARG(int32_t(spaces)),
                                K_ARG(int32_t(hide)), K_ARG(priority), K_ARG(int32_t(exported))});
}

bool UNDERLINE::SameKindFields(const DETAIL& other) const
{
    const auto& o = static_cast<const UNDERLINE&>(other);
    return shape == o.shape && spaces == o.spaces && height == o.height && width == o.width && offset == o.offset &&
           hzoffset == o.hzoffset;
}

DETAIL_OUTLINE_SHIFT UNDERLINE::BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline) const
{
    return BuildOutline(metrics, outline, offset);
}

DETAIL_OUTLINE_SHIFT UNDERLINE::BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline,
                                             double vertical_offset) const
{
    // With height 100 and a typeface thickness of 0.05 this is 102.4, cut to 102, so half is 51.
    // An odd thickness loses one unit: 103 also gives 51 on each side.
    const int32_t t = trunc_int(height * 0.01 * metrics.underline_thickness * font_units);
    const int32_t half = t / 2;
    // The bar covers the advance plus width and a fixed 0.04 em. An advance of 0.5 with width 0
    // gives 0.54 * 2048, cut to 1105. The floor of 0 keeps a strongly negative width from turning
    // the bar round.
    const int32_t length = std::max(0, trunc_int(((width + 4.0) * 0.01 + metrics.advance) * font_units));
    const int32_t x0 = trunc_int(hzoffset * 0.01 * font_units);
    // Position and offset are added in ems before scaling. A position of -0.1 with no offset gives
    // -204, so with a half of 51 the bar runs from -153 down to -255.
    const int32_t centre = trunc_int((vertical_offset * 0.01 + metrics.underline_position) * font_units);
    const int32_t top = add_int(centre, half);
    const int32_t bottom = add_int(centre, -int64_t(half));
    const int32_t x1 = add_int(x0, length);
    // The cap reach is 0.8 of the thickness, divided by the aspect so that it shrinks horizontally
    // as the aspect grows. A thickness of 102 at aspect 1 gives 81.
    if (shape == 2)
        add_round_bar(outline, x0, x1, top, bottom, trunc_int(t * 0.8 / screen_aspect(metrics)));
    else
        add_square_bar(outline, x0, x1, top, bottom);
    // With hzoffset 0 this is half of what the bar has beyond the advance, which centres it on the
    // letter: (1105 - 1024) / 2 = 40.5, so the bar runs from -40.5 to 1064.5.
    return {(double(x1) - metrics.advance * font_units) * 0.5, 0.0};
}

void UNDERLINE::ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const
{
    // Cleared first because unite would otherwise grow the box left by the detail before.
    extents.current = DRECT();
    // With all_directions the offset is tried with both signs, and the box covers both bars.
    const double offsets[2] = {offset, -offset};
    const int count = extents.all_directions ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        POLYDATA outline;
        const DETAIL_OUTLINE_SHIFT shift = BuildOutline(metrics, outline, offsets[i]);
        unite(extents.current, outline_box(outline, shift));
    }
    // Kept under its own name for later details that import the underline. The previous box is
    // left to look_bounds, which knows the export value.
    extents.underline = extents.current;
}

// ---------------------------------------------------------------------------------------
// FRAME

FRAME::FRAME() : DETAIL(&kclass_FRAME)
{
    priority = 40.0;
    exported = detail_export_this;
    KPTR<SHADER> blue(named_shader("blue"));
    SetShader(blue.get());
}

FRAME::FRAME(const FRAME& other)
    : DETAIL(other), shape(other.shape), spaces(other.spaces), descender(other.descender), height(other.height),
      width(other.width), hzoffset(other.hzoffset), vtoffset(other.vtoffset)
{
}

void FRAME::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, kind_schema);
    SerializeDetail(archive);
    if (archive.IsStoring()) {
        archive.WriteU8(shape);
        archive.WriteU8(spaces);
        archive.WriteU8(descender);
        archive.WriteF64(height);
        archive.WriteF64(width);
        archive.WriteF64(vtoffset);
        archive.WriteF64(hzoffset);
        return;
    }
    shape = archive.ReadU8();
    spaces = archive.ReadU8();
    descender = archive.ReadU8();
    height = archive.ReadF64();
    width = archive.ReadF64();
    vtoffset = archive.ReadF64();
    hzoffset = archive.ReadF64();
}

KOBJ* FRAME::Clone() const
{
    return clone_detail(*this);
}

ACTION* FRAME::GetAction() const
{
    return make_routine_action(cmd_frame,
                               {K_ARG(static_cast<KOBJ*>(Shader())), K_ARG(blur), K_ARG(int32_t(shape)),
                                K_ARG(int32_t(descender)), K_ARG(height), K_ARG(width), K_ARG(hzoffset),
                                K_ARG(vtoffset), K_ARG(int32_t(spaces)), K_ARG(int32_t(hide)), K_ARG(priority),
                                K_ARG(int32_t(exported))});
}

bool FRAME::SameKindFields(const DETAIL& other) const
{
    const auto& o = static_cast<const FRAME&>(other);
    return shape == o.shape && spaces == o.spaces && descender == o.descender && height == o.height &&
           width == o.width && hzoffset == o.hzoffset && vtoffset == o.vtoffset;
}

DETAIL_OUTLINE_SHIFT FRAME::BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline) const
{
    return BuildOutline(metrics, outline, hzoffset, vtoffset);
}

DETAIL_OUTLINE_SHIFT FRAME::BuildOutline(const DETAIL_METRICS& metrics, POLYDATA& outline, double hz,
                                         double vt) const
{
    const double h = height * 0.01;
    const double c = metrics.cap_height;
    const double d = descender ? metrics.descent : 0.0;
    // The height left over around the letter is split evenly above and below. With height 140, cap
    // height 0.7 and descent -0.2, pad is (1.4 - 0.9) / 2 = 0.25, so top is 1945 and bottom -921.
    // A frame lower than the letter gets a negative pad and cuts inside it.
    const double pad = (h - (c - d)) * 0.5;
    const int32_t top = trunc_int((pad + c) * font_units);
    const int32_t bottom = trunc_int((d - pad) * font_units);
    const int32_t right = std::max(0, trunc_int(((width + 4.0) * 0.01 + metrics.advance) * font_units));
    const int32_t adv = trunc_int(metrics.advance * font_units);
    // 20.48 is 2048 / 100, turning hundredths of an em into font units.
    const int32_t xs = trunc_int(hz * 20.48);
    const int32_t ys = trunc_int(vt * 20.48);
    // 1638.4 is 0.8 * 2048, the same share of the height that an underline uses for its caps.
    if (shape == 2)
        add_round_bar(outline, 0, right, top, bottom, trunc_int(h * 1638.4 / screen_aspect(metrics)));
    else
        add_square_bar(outline, 0, right, top, bottom);
    // The subtraction is done in 64 bits because both values may sit at the 32-bit limits. With
    // width 20 and advance 0.5, right is 1515 and adv 1024, so half is 245.
    const int64_t half = (int64_t(right) - adv) / 2;
    // The shift is subtracted from the outline, so the offsets enter with a minus sign and
    // positive ones move the frame right and up. An hz of 10 gives 245 - 204 = 41, and the frame
    // runs from -41 to 1474.
    return {double(half - xs), -double(ys)};
}

void FRAME::ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const
{
    extents.current = DRECT();
    if (extents.all_directions) {
        // Tries the four sign pairs of the two offsets, so the box covers the frame in each
        // diagonal direction.
        for (int sx = -1; sx <= 1; sx += 2)
            for (int sy = -1; sy <= 1; sy += 2) {
                POLYDATA outline;
                const DETAIL_OUTLINE_SHIFT shift = BuildOutline(metrics, outline, hzoffset * sx, vtoffset * sy);
                unite(extents.current, outline_box(outline, shift));
            }
    } else {
        POLYDATA outline;
        const DETAIL_OUTLINE_SHIFT shift = BuildOutline(metrics, outline);
        unite(extents.current, outline_box(outline, shift));
    }
    extents.frame = extents.current;
}

// ---------------------------------------------------------------------------------------
// EDGE

EDGE::EDGE() : DETAIL(&kclass_EDGE)
{
    priority = 20.0;
    exported = detail_export_this;
    KPTR<SHADER> black(named_shader("black"));
    SetShader(black.get());
}

EDGE::EDGE(const EDGE& other) : DETAIL(other), shape(other.shape), type(other.type), size(other.size)
{
}

void EDGE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, kind_schema);
    SerializeDetail(archive);
    if (archive.IsStoring()) {
        archive.WriteU8(shape);
        archive.WriteU8(type);
        archive.WriteF64(size);
        return;
    }
    shape = archive.ReadU8();
    type = archive.ReadU8();
    size = archive.ReadF64();
}

KOBJ* EDGE::Clone() const
{
    return clone_detail(*this);
}

ACTION* EDGE::GetAction() const
{
    return make_routine_action(cmd_edge,
                               {K_ARG(static_cast<KOBJ*>(Shader())), K_ARG(blur), K_ARG(int32_t(shape)),
                                K_ARG(int32_t(type)), K_ARG(size), K_ARG(int32_t(hide)), K_ARG(priority),
                                K_ARG(int32_t(import)), K_ARG(int32_t(exported))});
}

bool EDGE::SameKindFields(const DETAIL& other) const
{
    // The cast relies on the class test that IsSimilar makes before calling this.
    const auto& o = static_cast<const EDGE&>(other);
    return shape == o.shape && type == o.type && size == o.size;
}

void EDGE::ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const
{
    // Fetched before the type is tested, since the call may also fill in extents.face for later
    // details.
    DRECT box = import_box(*this, extents, metrics);
    // An inner edge adds no room outside its shape. The current box stays as the detail before
    // left it, and look_bounds takes that box for this detail.
    if (type == type_inner)
        return;
    // Size is in hundredths of an em and applies on every side, so the default 4 adds 0.04 em to
    // each.
    const double grow = size * 0.01;
    box.left -= grow;
    box.right += grow;
    box.top += grow;
    box.bottom -= grow;
    extents.current = box;
}

// ---------------------------------------------------------------------------------------
// SHADOW

SHADOW::SHADOW() : DETAIL(&kclass_SHADOW)
{
    priority = 30.0;
    exported = detail_export_this;
    KPTR<SHADER> black(named_shader("black"));
    SetShader(black.get());
}

SHADOW::SHADOW(const SHADOW& other)
    : DETAIL(other), type(other.type), direction(other.direction), distance(other.distance)
{
}

void SHADOW::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, kind_schema);
    SerializeDetail(archive);
    if (archive.IsStoring()) {
        archive.WriteU8(type);
        archive.WriteF64(direction);
        archive.WriteF64(distance);
        return;
    }
    type = archive.ReadU8();
    direction = archive.ReadF64();
    distance = archive.ReadF64();
}

KOBJ* SHADOW::Clone() const
{
    return clone_detail(*this);
}

ACTION* SHADOW::GetAction() const
{
    return make_routine_action(cmd_shadow,
                               {K_ARG(static_cast<KOBJ*>(Shader())), K_ARG(blur), K_ARG(int32_t(type)),
                                K_ARG(direction), K_ARG(distance), K_ARG(int32_t(hide)), K_ARG(priority),
                                K_ARG(int32_t(import)), K_ARG(int32_t(exported))});
}

bool SHADOW::SameKindFields(const DETAIL& other) const
{
    const auto& o = static_cast<const SHADOW&>(other);
    return type == o.type && direction == o.direction && distance == o.distance;
}

void SHADOW::ExtendBounds(NODE_EXTENTS& extents, const DETAIL_METRICS& metrics) const
{
    const DRECT source = import_box(*this, extents, metrics);
    extents.current = DRECT();
    const double all[4] = {0.0, 90.0, 180.0, 270.0};
    // Points either at the table or at the detail's own direction, so one loop serves both cases.
    const double* directions = extents.all_directions ? all : &direction;
    const int count = extents.all_directions ? 4 : 1;
    // With no_distance the shadow lies right on its source, whatever the direction.
    const double length = extents.no_distance ? 0.0 : distance * 0.01;
    constexpr double degrees = 3.14159265358979323846 / 180.0;
    for (int i = 0; i < count; ++i) {
        // Turns degrees clockwise from straight up into the counterclockwise angle from the x axis
        // that cos and sin expect. The default 135 becomes -45, and a distance of 10 then moves
        // the box about 0.07 em right and 0.07 em down.
        const double angle = (90.0 - directions[i]) * degrees;
        DRECT moved = source;
        moved.Offset(length * std::cos(angle), length * std::sin(angle));
        // A deep shadow reaches back to its source, so the source box counts as well as the moved
        // one.
        if (type == type_deep)
            unite(extents.current, source);
        unite(extents.current, moved);
    }
}

// ---------------------------------------------------------------------------------------
// A look's bounds

DRECT look_bounds(DETAIL* const* details, int count, NODE_EXTENTS& extents, const DETAIL_METRICS& metrics)
{
    extents.Reset();
    DRECT result;
    for (int i = 0; i < count; ++i) {
        const DETAIL* detail = details[i];
        // Null entries are allowed in the list and leave the record untouched.
        if (!detail)
            continue;
        detail->ExtendBounds(extents, metrics);
        DRECT box = extents.current;
        if (!box.IsEmpty()) {
            // Blur is in hundredths of an em and widens each side by 1.2 times its value: a blur
            // of 5 adds 0.06 em. Empty boxes are skipped so that blur alone cannot give them a
            // size.
            const double grow = detail->blur * 0.01 * 1.2;
            box.left -= grow;
            box.right += grow;
            box.top += grow;
            box.bottom -= grow;
        }
        // The widened box goes back into the record, while the face, underline and frame boxes
        // keep their size without blur.
        extents.current = box;
        unite(result, box);
        // Exporting an empty box empties the previous one too, and the next detail that imports it
        // falls back to a default face. Other export values leave the previous box as ExtendBounds
        // left it.
        if (detail->exported == detail_export_this)
            extents.previous = box;
        else if (detail->exported == detail_export_merged)
            unite(extents.previous, box);
    }
    return result;
}

// ---------------------------------------------------------------------------------------
// Style hooks

void set_detail_style_hooks(const DETAIL_STYLE_HOOKS& hooks)
{
    // The struct is copied, so the caller's own need not outlive the call. Underlines made earlier
    // keep the shader they got.
    g_style_hooks = hooks;
}

const DETAIL_STYLE_HOOKS& detail_style_hooks()
{
    return g_style_hooks;
}

void register_details()
{
    // The base is set up by hand above rather than through IMPLEMENT_KCLASS, so its record is
    // registered directly, apart from the five kinds.
    RegisterKClass(&DETAIL::kclass_DETAIL, kclass_code("detl"), SERIAL_CLASS_OF(DETAIL));
}

void register_details_classes()
{
    register_class_FACE();
    register_class_UNDERLINE();
    register_class_FRAME();
    register_class_EDGE();
    register_class_SHADOW();
}
