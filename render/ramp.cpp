// The ramp shader: its values, archive form and command, and the glyph it hands the
// renderer. Where its area comes from for each node is in ramp_geometry.cpp.
#include "render/ramp.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "klang/command_handlers.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kval.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/ramp_glyph_desc.h"
#include "pixels/ramp_rasterizer.h"
#include "render/render_registrations.h"
#include "render/render_title_access.h"
#include "shell/divud_doc.h"

#include <algorithm>
#include <cmath>
#include <new>

IMPLEMENT_KCLASS(RAMP, SHADER, 3, "rmps")

namespace
{
// The colour the operator's window shows through transparent parts.
RGBA window_colour()
{
    const PREFERENCE* preferences = current_preferences();
    if (const auto* colour = preferences ? dynamic_cast<const KCOLOR*>(preferences->GetWindowColor()) : nullptr)
        return colour->Pixel();
    return RGBA::Black;
}

RGBA pixel_of(const KCOLOR* colour)
{
    return colour ? colour->Pixel() : RGBA();
}

// Two missing colours are equal and a missing one differs from any present one; two present ones
// are compared by value, so separate clones of one colour still match.
bool same_colour(const KCOLOR* a, const KCOLOR* b)
{
    if (a == b)
        return true;
    return a && b && a->IsEquivalent(b);
}

KCOLOR* clone_colour(const KCOLOR* colour)
{
    return static_cast<KCOLOR*>(KOBJ::CloneOrNull(colour));
}

int32_t clamp_to_int(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

K_ARG colour_arg(KCOLOR* colour)
{
    return colour ? K_ARG(static_cast<KOBJ*>(colour)) : K_ARG::Null();
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

RAMP::RAMP() : SHADER(&kclass_RAMP, shader_group_letter) {}

RAMP::RAMP(KCOLOR* top_left, KCOLOR* top_right, KCOLOR* bottom_left, KCOLOR* bottom_right, double opacity_,
           double vscale_, double hscale_, bool hilight_enabled_, double hilight_hoffset_, double hilight_voffset_,
           double hilight_direction_, double hilight_thickness_, KCOLOR* hilight_colour, uint8_t group_)
    : SHADER(&kclass_RAMP, group_), opacity(opacity_), hscale(hscale_), vscale(vscale_),
      hilight_enabled(hilight_enabled_ ? 1 : 0), hilight_hoffset(hilight_hoffset_), hilight_voffset(hilight_voffset_),
      hilight_direction(ramp_direction(hilight_direction_)), hilight_thickness(hilight_thickness_)
{
    m_top_left = top_left;
    // Without a right-hand colour the left one serves for both ends of that edge, as the same
    // object and not a clone. Giving just the two left colours therefore makes a ramp that changes
    // from top to bottom alone.
    m_top_right = top_right ? top_right : top_left;
    m_bottom_left = bottom_left;
    m_bottom_right = bottom_right ? bottom_right : bottom_left;
    m_hilight_colour = hilight_colour;
}

RAMP::RAMP(const RAMP& other)
    : SHADER(other), GLYPH_MEMORY_OBJECT(other), opacity(other.opacity), hscale(other.hscale), vscale(other.vscale),
      hilight_enabled(other.hilight_enabled), hilight_hoffset(other.hilight_hoffset),
      hilight_voffset(other.hilight_voffset), hilight_direction(other.hilight_direction),
      hilight_thickness(other.hilight_thickness)
{
    // A copy works its area out afresh (no stamp) when it is next placed; until then it
    // keeps the area and glyph it was made with, rather than drawing the page.
    change_stamp = 0;
    // The corners and the placed flag go together: with the flag unset BuildGlyphDesc would ignore
    // the corners and use the page.
    m_corners = other.m_corners;
    m_placed = other.m_placed;
    m_top_left = clone_colour(other.m_top_left.get());
    m_top_right = clone_colour(other.m_top_right.get());
    m_bottom_left = clone_colour(other.m_bottom_left.get());
    m_bottom_right = clone_colour(other.m_bottom_right.get());
    m_hilight_colour = clone_colour(other.m_hilight_colour.get());
    // The colours above are cloned, but the descriptor is shared with the other ramp;
    // BuildGlyphDesc later replaces the pointer, not the descriptor's contents, so the other ramp
    // keeps its own.
    m_cached = other.m_cached;
    m_origin = other.m_origin;
}

RAMP::~RAMP()
{
    m_cached.Reset();
    m_hilight_colour.Reset();
    m_bottom_right.Reset();
    m_bottom_left.Reset();
    m_top_right.Reset();
    m_top_left.Reset();
}

RAMP_GLYPH_DESC* RAMP::CachedGlyph() const
{
    return m_cached.get();
}

KOBJ* RAMP::Clone() const
{
    return new RAMP(*this);
}

// The copy serves as the source a descriptor describes (see ReattachGlyph). It drops the
// descriptor it inherited, since otherwise the descriptor and its source would refer to each
// other.
GLYPH_MEMORY_OBJECT* RAMP::CloneForCache()
{
    auto* copy = new RAMP(*this);
    copy->m_cached.Reset();
    return copy;
}

bool RAMP::IsSourceUnchanged(KOBJ* other)
{
    return IsSimilar(other);
}

// ---------------------------------------------------------------------------------------
// Comparing

bool RAMP::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    // The cast also turns away null and other classes. What follows compares the ramp's settings
    // exactly, without a tolerance; the placed area, the origin, the change stamp and the glyph
    // are left out, so one ramp placed on two nodes still counts as equal.
    const auto* o = dynamic_cast<const RAMP*>(other);
    if (!o)
        return false;
    return same_colour(m_top_left.get(), o->m_top_left.get()) && same_colour(m_top_right.get(), o->m_top_right.get()) &&
           same_colour(m_bottom_left.get(), o->m_bottom_left.get()) &&
           same_colour(m_bottom_right.get(), o->m_bottom_right.get()) &&
           same_colour(m_hilight_colour.get(), o->m_hilight_colour.get()) && opacity == o->opacity &&
           hscale == o->hscale && vscale == o->vscale && hilight_enabled == o->hilight_enabled &&
           hilight_hoffset == o->hilight_hoffset && hilight_voffset == o->hilight_voffset &&
           hilight_direction == o->hilight_direction && hilight_thickness == o->hilight_thickness &&
           group == o->group;
}

bool RAMP::IsSimilar(const KOBJ* other) const
{
    return dynamic_cast<const RAMP*>(other) && IsEquivalent(other);
}

// The plain mean of the four corners, byte by byte; opacity and the highlight band do not enter
// into it.
RGBA RAMP::AverageColour() const
{
    const RGBA c[4] = {pixel_of(m_top_left.get()), pixel_of(m_top_right.get()), pixel_of(m_bottom_left.get()),
                       pixel_of(m_bottom_right.get())};
    const auto average = [&](auto byte) {
        uint32_t sum = 0;
        for (const RGBA& corner : c)
            sum += byte(corner);
        // Four bytes sum to at most 1020, which gives 255, so the result fits. The fraction is
        // dropped: 255, 255, 0 and 0 sum to 510 and give 127.
        return uint8_t(sum >> 2);
    };
    return RGBA(average([](const RGBA& p) { return p.blue; }), average([](const RGBA& p) { return p.green; }),
                average([](const RGBA& p) { return p.red; }), average([](const RGBA& p) { return p.alpha; }));
}

// ---------------------------------------------------------------------------------------
// Archive and action

void RAMP::Serialize(ARCHIVE& archive)
{
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    // The five colours come before the branch because the same calls serve reading and writing.
    // After them the two branches must keep the same fields in the same order; here hscale
    // precedes vscale, the reverse of the constructor and the command.
    m_top_left.Serialize(archive);
    m_top_right.Serialize(archive);
    m_bottom_left.Serialize(archive);
    m_bottom_right.Serialize(archive);
    m_hilight_colour.Serialize(archive);
    if (archive.IsStoring()) {
        archive.WriteF64(opacity);
        archive.WriteF64(hscale);
        archive.WriteF64(vscale);
        archive.WriteU8(hilight_enabled);
        archive.WriteF64(hilight_hoffset);
        archive.WriteF64(hilight_voffset);
        archive.WriteF64(hilight_direction);
        archive.WriteF64(hilight_thickness);
        archive.WriteU8(group);
        // A filler byte that the reading branch takes and drops; leaving it out on either side
        // would shift what follows.
        archive.WriteU8(0);
        // The rendered ramp goes with a title document's file, built first when needed,
        // so that reading the file back needs no build.
        KOBJ* written = nullptr;
        // A ramp whose bounds have no width or no height has no picture worth storing, so its
        // descriptor is not written.
        const DRECT bounds = m_corners.GetWorldBounds();
        const bool has_area = bounds.left != bounds.right && bounds.top != bounds.bottom;
        if (m_cached && has_area && render_title_access().IsTitleDocument(archive_divud_doc(archive)) &&
            archive_stores_glyphs(archive)) {
            {
                // The inner block ends the lock as soon as the shared descriptor is in hand, so
                // the rendering below runs without this lock held.
                GLYPH_MANAGER_LOCK lock;
                m_cached = static_cast<RAMP_GLYPH_DESC*>(get_glyph_manager()->Share(m_cached.get()));
            }
            // Share may have returned a descriptor that already has pixels. If not, they are built
            // on the spot, but just for a file save and while the state is 0; other archives take
            // the pixels if they are there.
            if (!m_cached->HasGlyph() && m_cached->GetState() == 0 && archive_is_file_save(archive))
                m_cached->RenderStep(true);
            if (m_cached->HasGlyph())
                written = m_cached.get();
        }
        // A null pointer is written too, so the reader can always expect a descriptor entry at
        // this place.
        KOBJ::SerializePtr(written, archive, GLYPH_DESC::StaticSerialClass());
        return;
    }
    opacity = archive.ReadF64();
    hscale = archive.ReadF64();
    vscale = archive.ReadF64();
    // Schema 1 has no byte for this switch, so nothing may be read for it and the band counts as
    // on. From schema 2 a nonzero byte becomes 1, which keeps the exact comparison in IsEquivalent
    // meaningful.
    hilight_enabled = schema >= 2 ? (archive.ReadU8() != 0 ? 1 : 0) : 1;
    hilight_hoffset = archive.ReadF64();
    hilight_voffset = archive.ReadF64();
    hilight_direction = archive.ReadF64();
    hilight_thickness = archive.ReadF64();
    group = archive.ReadU8();
    archive.ReadU8();
    if (!m_hilight_colour) {
        // Ramps saved without a band colour take white, and then the band's defaults.
        m_hilight_colour = make_named_color(QStringLiteral("white"));
        // Just a zero is replaced, so a direction or thickness that was saved with a value
        // survives the missing colour.
        if (hilight_direction == 0.0)
            hilight_direction = 45.0;
        if (hilight_thickness == 0.0)
            hilight_thickness = 6.0;
    }
    // Read through the base class, as it was written, and checked afterwards; the cast gives null
    // both for an empty entry and for another kind of descriptor, and the test below tells the two
    // apart.
    KPTR<GLYPH_DESC> read;
    read.Serialize(archive);
    auto* descriptor = dynamic_cast<RAMP_GLYPH_DESC*>(read.get());
    // Only a ramp's own descriptor can stand for its pixels.
    if (read && !descriptor)
        ThrowBadInput();
    m_cached = descriptor;
    ReattachGlyph();
}

void RAMP::ReattachGlyph()
{
    if (!m_cached)
        return;
    // A descriptor that came back without its source is given a copy of this ramp. This runs after
    // the settings have been read, so the copy carries the final values.
    if (!m_cached->SourceOwner())
        m_cached->SetSource(CloneForCache());
    // A descriptor with pixels, or with a record in the document's file to read them
    // from, is the cache's to share.
    if (m_cached->Glyph() || m_cached->HasWorkData() || m_cached->record_offset > 0) {
        // The cache's equal descriptor may take the place of the one read, which later
        // ramps of the same archive can still refer back to: the thread's temporary list
        // holds it until the next idle pass.
        m_cached->AddToTempList();
        // The lock covers both the lookup and the change of pointer. The descriptor returned may
        // be a different one from the one passed in.
        GLYPH_MANAGER_LOCK lock;
        m_cached = static_cast<RAMP_GLYPH_DESC*>(get_glyph_manager()->FindOrRegister(m_cached.get()));
    }
}

ACTION* RAMP::GetAction() const
{
    // The arguments follow cmd_ramp's parameter list, with vscale before hscale. The switch and
    // the group are widened from bytes to the 32-bit integers the command takes, and a missing
    // colour is passed as an explicit null.
    return make_routine_action(cmd_ramp, {colour_arg(m_top_left.get()), colour_arg(m_top_right.get()),
                                          colour_arg(m_bottom_left.get()), colour_arg(m_bottom_right.get()),
                                          K_ARG(opacity), K_ARG(vscale), K_ARG(hscale),
                                          K_ARG(int32_t(hilight_enabled)), K_ARG(hilight_hoffset),
                                          K_ARG(hilight_voffset), K_ARG(hilight_direction),
                                          K_ARG(hilight_thickness), colour_arg(m_hilight_colour.get()),
                                          K_ARG(int32_t(group))});
}

// ---------------------------------------------------------------------------------------
// The glyph for a renderer

void RAMP::SpanArea(const DQUAD& area)
{
    // The corners are taken as they are, without hscale and vscale, unlike in PlaceArea. From here
    // on BuildGlyphDesc uses them instead of the page.
    m_corners = area;
    m_placed = true;
}

void RAMP::ApplyFill(KNODE* node, DETAIL* detail)
{
    render_title_access().PlaceRamp(*this, node, detail);
}

// Tells whether the placement changed: true for the first area or a different one, false when the
// scaled corners equal those in hand.
bool RAMP::PlaceArea(const DQUAD& area)
{
    DQUAD scaled = ApplyScales(area);
    // Nothing that is not a number reaches the glyph or a saved file.
    const bool numbers = std::all_of(std::begin(scaled.p), std::end(scaled.p),
                                     [](const DPOINT& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    // A NaN is also unequal to itself, so a corner holding one would make each later placing look
    // like a change.
    if (!numbers)
        scaled.Clear();
    // The flag is tested as well as the corners, so that a first placement counts even if it
    // happens to equal the initial corners.
    if (m_placed && scaled == m_corners)
        return false;
    m_corners = scaled;
    m_placed = true;
    return true;
}

DQUAD RAMP::PageArea() const
{
    DQUAD area;
    // The page goes through the same scales as a node's area. The result is not stored, so the
    // ramp stays unplaced and asks for the page again next time.
    area.FromDrect(render_world_box());
    return ApplyScales(area);
}

DQUAD RAMP::ApplyScales(const DQUAD& area) const
{
    DQUAD q = area;
    const auto move = [](DPOINT& p, const DPOINT& by, double sign) {
        p.x += sign * by.x;
        p.y += sign * by.y;
    };
    // Half of the excess over 100 percent, because each end of the edge moves by that share. With
    // hscale 150 f is 0.25: an edge from p[3] at x 0 to p[2] at x 200 gives e 50, the ends go to
    // -50 and 250, and the width is 300. At 100 nothing moves, and at 0 the ends meet in the
    // middle.
    double f = (hscale - 100.0) * 0.005;
    DPOINT e((q.p[2].x - q.p[3].x) * f, (q.p[2].y - q.p[3].y) * f);
    move(q.p[3], e, -1.0);
    move(q.p[0], e, -1.0);
    move(q.p[2], e, 1.0);
    move(q.p[1], e, 1.0);
    // The same along the other edge, from p[1] to p[2]. Both of these corners were just moved by
    // the same amount, so the horizontal scale has not altered the length measured here.
    f = (vscale - 100.0) * 0.005;
    e = DPOINT((q.p[2].x - q.p[1].x) * f, (q.p[2].y - q.p[1].y) * f);
    move(q.p[0], e, -1.0);
    move(q.p[1], e, -1.0);
    move(q.p[2], e, 1.0);
    move(q.p[3], e, 1.0);
    return q;
}

void RAMP::BuildGlyphDesc(KGEN_RENDERER* renderer)
{
    // A ramp no node placed (a background) covers the screen.
    DQUAD pixels = m_placed ? m_corners : PageArea();
    // The corners pass from the ramp's world units to the renderer's pixels here and are then made
    // whole, so the comparison below is between whole pixels.
    pixels.Transform(renderer->Transform());
    QUAD whole;
    whole.SetFromDquad(pixels);
    const INT_RECT bounds = whole.GetBounds();
    // The corners measured from the top left of their bounds, so that the same shape elsewhere on
    // the screen gives the same quad: with bounds at (100, 50) the corner (140, 90) becomes (40,
    // 40). The subtraction is done in 64 bits and clamped, as two far-apart 32-bit values can
    // differ by more than 32 bits hold.
    QUAD relative;
    for (int i = 0; i < 4; ++i)
        relative.p[i] = IPOINT(clamp_to_int(int64_t(whole.p[i].x) - bounds.left),
                               clamp_to_int(int64_t(whole.p[i].y) - bounds.top));
    // Set before the early return below, since a ramp that moved without changing shape keeps its
    // descriptor but needs the new origin.
    m_origin = IPOINT(bounds.left, bounds.top);
    // The glyph in hand still describes this area for this raster: no copy, no lookup.
    if (m_cached && m_cached->quad == relative && m_cached->raster.Matches(renderer->GetRaster()))
        return;
    try {
        m_cached = new RAMP_GLYPH_DESC(this, relative, m_origin, renderer->GetRaster(), renderer);
    } catch (const std::bad_alloc&) {
        // Running out of memory leaves the ramp without a descriptor, which PrepareFill reports as
        // null instead of letting the exception through.
        m_cached.Reset();
    }
}

GLYPH_DESC* RAMP::PrepareFill(KGEN_RENDERER* renderer)
{
    // Without a renderer there is no raster to build for, so the caller gets the descriptor in
    // hand, which may be null.
    if (!renderer)
        return m_cached.get();
    BuildGlyphDesc(renderer);
    if (!m_cached)
        return nullptr;
    // A descriptor that already has pixels skips the lock and the lookup. Otherwise Share may
    // exchange it for another, which is why the same question is asked again below.
    if (!m_cached->HasGlyph()) {
        GLYPH_MANAGER_LOCK lock;
        m_cached = static_cast<RAMP_GLYPH_DESC*>(get_glyph_manager()->Share(m_cached.get()));
    }
    if (!m_cached->HasGlyph()) {
        // A descriptor without pixels is queued just while its state is 0; in another state the
        // caller gets null and no render is requested.
        if (m_cached->GetState() != 0)
            return nullptr;
        // Queued descriptors are returned at once, so a result that is not null may still lack its
        // pixels.
        renderer->AddPendingGlyph(m_cached.get());
    }
    return m_cached.get();
}

PIXARR* RAMP::GetImage(KGEN_RENDERER* renderer)
{
    GLYPH_DESC* descriptor = PrepareFill(renderer);
    if (!descriptor || !descriptor->Glyph())
        return nullptr;
    // The caller wants the picture now, so pixels that PrepareFill left pending are rendered here.
    // The state and the pixels are checked again afterwards, because the step may not have
    // produced them.
    if (!descriptor->HasGlyph())
        descriptor->RenderStep(true);
    if (descriptor->GetState() != 0 || !descriptor->HasGlyph())
        return nullptr;
    return descriptor->Glyph()->FirstPicture();
}

void RAMP::Render(FBUF& target) const
{
    if (!target.HasPixels())
        return;
    const INT_RECT valid = target.ValidRect();
    if (valid.IsEmpty())
        return;
    QUAD area;
    area.SetFromRect(valid);
    const RGBA window = window_colour();
    // Each corner at the opacity over the window colour: a ramp carries no transparency.
    const auto prepared = [&](const KCOLOR* colour) {
        RGBA c = pixel_of(colour);
        c.Scale(opacity * 0.01);
        const uint32_t a = c.alpha;
        // The window colour fills what the corner's alpha leaves open. With red and alpha both 128
        // after scaling and a window red of 255, (255 * 127 + 128) >> 8 is 127 and the sum is 255.
        // An opaque corner gets 0 added and keeps its colour. The limit of 255 stops a larger sum
        // from wrapping in the byte.
        c.red = uint8_t(std::min<uint32_t>(c.red + ((window.red * (255 - a) + 128) >> 8), 255));
        c.green = uint8_t(std::min<uint32_t>(c.green + ((window.green * (255 - a) + 128) >> 8), 255));
        c.blue = uint8_t(std::min<uint32_t>(c.blue + ((window.blue * (255 - a) + 128) >> 8), 255));
        c.alpha = 255;
        return c;
    };
    // The colours go round the area: bottom left, bottom right, top right, top left. The object is
    // not used after its construction, and it comes before the band so that the band lies over the
    // ramp.
    RAMP_RASTERIZER rasterizer(&target, area, prepared(m_bottom_left.get()), prepared(m_bottom_right.get()),
                               prepared(m_top_right.get()), prepared(m_top_left.get()), true);
    // Written as a negated comparison so that a thickness that is NaN also means no band.
    if (!hilight_enabled || !(hilight_thickness > 0.0))
        return;
    const double width = valid.Width();
    const double height = valid.Height();
    // The offsets are percentages of the target's size, counted from its middle: across 0 to 1920
    // an offset of 10 gives 960 + 192 = 1152. The edges are added in 64 bits so that the sum
    // cannot overflow.
    const double cx = (int64_t(valid.left) + valid.right) / 2 + width * hilight_hoffset * 0.01;
    const double cy = (int64_t(valid.top) + valid.bottom) / 2 + height * hilight_voffset * 0.01;
    // Thickness is a percentage of the height whatever the direction: 6 on 1080 rows is 64.8
    // pixels. The band's colour goes in as it is, without the opacity and window colour applied to
    // the corners.
    HILIGHT_BAND band(&target, 0.75, area, cx, cy, hilight_direction, height * hilight_thickness * 0.01,
                      pixel_of(m_hilight_colour.get()), true);
}

// ---------------------------------------------------------------------------------------
// The command

KOBJ* cmd_ramp(KOBJ* top_left, KOBJ* top_right, KOBJ* bottom_left, KOBJ* bottom_right, double opacity,
               double vscale, double hscale, int32_t hilight_enabled, double hilight_hoffset, double hilight_voffset,
               double hilight_direction, double hilight_thickness, KOBJ* hilight_colour, int32_t group)
{
    // Opacity and thickness are percentages: refused outside 0..100, clamped into it
    // while a spline is evaluated.
    if (!validate_real(validator_percent, &opacity))
        k_param_error(cmd_ramp, 4, "Parameter has invalid value");
    // The number passed on error is the parameter's position counted from 0: opacity is 4 and
    // thickness 11. It has to follow any change in the parameter list.
    if (!validate_real(validator_percent, &hilight_thickness))
        k_param_error(cmd_ramp, 11, "Parameter has invalid value");
    // 33.336 becomes 33.34. Settings that round to the same hundredth thus become equal values,
    // which the exact comparison in IsEquivalent depends on.
    const auto hundredths = [](double value) { return round_to_multiple(value, 0.01); };
    // An object that is not a colour counts as a missing one; on the right-hand side the
    // constructor then puts the left colour in its place.
    const auto colour = [](KOBJ* object) { return dynamic_cast<KCOLOR*>(object); };
    KPTR<RAMP> ramp(new RAMP(colour(top_left), colour(top_right), colour(bottom_left), colour(bottom_right),
                             hundredths(opacity), hundredths(vscale), hundredths(hscale), hilight_enabled != 0,
                             hundredths(hilight_hoffset), hundredths(hilight_voffset),
                             ramp_direction(hundredths(hilight_direction)), hundredths(hilight_thickness),
                             colour(hilight_colour), uint8_t(group)));
    // The local pointer lets go of the ramp on return, so the temporary list has to hold it until
    // the caller has taken it over.
    ramp->AddToTempList();
    return ramp.get();
}

namespace
{
using glue::real_arg;

void glue_ramp(KVAL* c, int)
{
    // The result is stored in c[0], which is also the first argument; the arguments are read and
    // the command has run before it is overwritten. The fallbacks of 45 for direction and 6 for
    // thickness are the same as those Serialize uses for ramps without a band colour.
    glue::store_object(cmd_ramp(k_object_or_null(c[0]), k_object_or_null(c[1]), k_object_or_null(c[2]),
                                k_object_or_null(c[3]), real_arg(c[4], 100.0), real_arg(c[5], 100.0),
                                real_arg(c[6], 100.0), glue::switch_arg(c[7]) ? 1 : 0, real_arg(c[8], 0.0),
                                real_arg(c[9], 0.0), real_arg(c[10], 45.0), real_arg(c[11], 6.0),
                                k_object_or_null(c[12]), glue::int_arg(c[13], shader_group_letter)),
                       c[0]);
}

// Its row stands in the title model's table (model/title_command_table.cpp).
const COMMAND_HANDLER ramp_handlers[] = {
    COMMAND_HANDLER_ROW(u"ramp", glue_ramp, cmd_ramp),
    {},
};
} // namespace

void register_ramp()
{
    // No count is passed with the table; it closes with an empty row, so new commands belong above
    // that row.
    register_command_handlers(ramp_handlers);
}

void register_ramp_classes()
{
    register_class_RAMP();
}
