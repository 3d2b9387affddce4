/*
 * Turns a picture, read from a file or taken from a frame buffer, into a fill for the renderer.
 * PrepareFill drives the path: BuildDescriptor works out a mapping matrix and keeps or replaces
 * the descriptor, and the shared glyph manager then supplies the picture. A name that starts with
 * the frame-buffer prefix marks a texture without a file, whose pixels live in its descriptor.
 * m_served remembers the inputs of the last match, so an unchanged frame skips the matching, and
 * it must be cleared whenever m_glyph_desc is replaced. Serialize writes and reads its fields in
 * one fixed order, with the schema number telling which are present.
 */
#include "render/texture.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/math_builtins.h"
#include "klang/preference.h"
#include "shell/file_preferences.h"
#include "shell/load_warnings.h"
#include "fileio/picture_import.h"
#include "klang/execute.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "render/kgen_renderer.h"
#include "pixels/pixarr.h"
#include "render/render_title_access.h"
#include "render/shader_files.h"
#include "render/shipped_pictures.h"
#include "render/txtr_glyph_desc.h"
#include "pixels/warper.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/status_line.h"
#include "render/render_registrations.h"

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

IMPLEMENT_KCLASS(TEXTURE, SHADER, 1, "txrs")

namespace
{
// Scales closer to zero than this are drawn at it.
constexpr double smallest_scale = 0.01;

// Atomic, so that two threads making textures at once still get different numbers.
std::atomic<int32_t> g_frame_buffer_counter{1};
TEXTURE_CLOCK g_clock;

// The world box the renderer draws by, and a renderer of the current raster that maps it
// onto the raster (what embedding and swatches ask pictures of).
KGEN_RENDERER* make_current_renderer()
{
    // The renderer comes back as a bare pointer that the caller must own; both callers put it in a
    // KPTR at once.
    const VIDEO_RASTER raster = render_current_raster();
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, raster.Width(), raster.Height()));
    DIVUD_DOC* document = render_title_access().OpenDocument();
    auto* renderer = new KGEN_RENDERER(document, nullptr, INT_RECT(0, 0, 1, 1), transform, raster, 4, 0);
    return renderer;
}

uint32_t window_colour_word()
{
    // Black stands in when there are no preferences or when the window colour is not a KCOLOR.
    const PREFERENCE* preferences = current_preferences();
    if (const auto* colour = preferences ? dynamic_cast<const KCOLOR*>(preferences->GetWindowColor()) : nullptr)
        return colour->Pixel().Word();
    return RGBA::Black.Word();
}

void report_glyph_error(const QString& text)
{
    status_beep(500, 50);
    status_message_text(text);
    log_status_message();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Clock and names

TEXTURE_CLOCK set_texture_clock(TEXTURE_CLOCK clock)
{
    // The previous clock is returned so that the caller can put it back. Passing an empty one
    // brings back the steady clock. There is no lock, so swap clocks while no other thread is
    // asking for the time.
    TEXTURE_CLOCK previous = std::move(g_clock);
    g_clock = std::move(clock);
    return previous;
}

int64_t texture_clock_now()
{
    if (g_clock)
        return g_clock();
    // The steady clock does not jump when the system time is changed, which the check intervals
    // depend on. Its zero point is arbitrary: compare differences, never the value with a file's
    // time.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString next_frame_buffer_texture_name()
{
    // fetch_add returns the value before the step, so the first name ends in 1. The counter
    // restarts with each run, so a name read from a file may equal one made here;
    // AdoptReadDescriptor therefore renames what it reads.
    return QString::fromUtf16(TEXTURE::frame_buffer_prefix) + QString::number(g_frame_buffer_counter.fetch_add(1));
}

uint32_t picture_file_seconds(const QString& path)
{
    // Zero means that no time is known, and IsSimilar takes it as a match.
    if (!is_openable_picture_file(path))
        return 0;
    const int64_t seconds = QFileInfo(path).lastModified().toSecsSinceEpoch();
    // Just the low 32 bits are kept: 4294967301 seconds becomes 5. Times at or before the epoch
    // become 0, the same as unknown.
    return seconds <= 0 ? 0u : uint32_t(uint64_t(seconds) & 0xFFFFFFFFu);
}

QString locate_texture_file(const QString& name, const QString& folder)
{
    // The places are tried in order: the path itself, made absolute against the folder; then the
    // bare file name through the graphics template; then the shipped pictures. The first that can
    // be opened wins.
    if (name.isEmpty())
        return name;
    FSTRING path(name);
    {
        // The conversion works on a copy, so path stays as given when it reports failure.
        FSTRING posix(path);
        if (posix.ToPosixPath())
            path = posix;
    }
    // A network name is never opened: it stays as it is and is reported missing when the
    // picture is built.
    if (path.IsUnc())
        return path;
    FSTRING full;
    if (!folder.isEmpty() && full.MakeAbsolutePath(folder, path, true))
        path = full;
    if (is_openable_picture_file(path))
        return path;
    const QString file_name = FSTRING(path).ToFileName();
    QString found;
    if (DOC_TEMPLATE* graphics = graphic_document_template(); graphics && graphics->FindFile(file_name, found) &&
                                                      is_openable_picture_file(found))
        return found;
    // When nothing is found the path tried first is returned, not an empty string. Callers must
    // test the file itself to learn that it is missing.
    const QString shipped = shipped_picture_path(file_name);
    return shipped.isEmpty() ? QString(path) : shipped;
}

// ---------------------------------------------------------------------------------------
// Construction

TEXTURE::TEXTURE() : SHADER(&kclass_TEXTURE, shader_group_letter) {}

TEXTURE::TEXTURE(const QString& name_, const TEXTURE_VALUES& v)
    : SHADER(&kclass_TEXTURE, v.group), name(name_), opacity(v.opacity), nonnative_aspect(v.nonnative_aspect),
      unknown_resolution(v.unknown_resolution), hgroup(v.hgroup), vgroup(v.vgroup), tx(v.tx), ty(v.ty),
      autoscale(v.autoscale), sx(v.sx), sy(v.sy), replaceable(v.replaceable), name_mark(current_remote_mark())
{
    // Runs after name_mark has recorded who gave the name. The lookup may change the name but
    // leaves the mark alone.
    ResolveName();
}

TEXTURE::TEXTURE(const FBUF& buffer, const VIDEO_RASTER& raster, const TEXTURE_VALUES& v)
    : SHADER(&kclass_TEXTURE, shader_group_letter), opacity(v.opacity), nonnative_aspect(v.nonnative_aspect),
      unknown_resolution(v.unknown_resolution), hgroup(v.hgroup), vgroup(v.vgroup), tx(v.tx), ty(v.ty),
      autoscale(v.autoscale), replaceable(v.replaceable)
{
    // The name must be set before the descriptor is made, because the descriptor carries a copy of
    // this texture, and IsFromFrameBuffer goes by the name.
    name = next_frame_buffer_texture_name();
    original_name = QStringLiteral("(from frame buffer)");
    KPTR<TXTR_GLYPH_DESC> descriptor(
        new TXTR_GLYPH_DESC(this, raster, DMATRIX(), nonnative_aspect, unknown_resolution, 4));
    descriptor->holds_own_picture = 1;
    const INT_RECT whole(0, 0, buffer.Width(), buffer.Height());
    KPTR<PIXARR> picture(new PIXARR(buffer, &raster, &whole));
    // Pictures of textures stand with their top-left corner at their origin.
    picture->SetOrigin(0, 0);
    KPTR<GLYPH> glyph(new GLYPH);
    descriptor->SetGlyph(glyph.get());
    descriptor->AttachImage(picture.get());
    glyph->complete = 1;
    GLYPH_MANAGER_LOCK lock;
    // The manager's answer is what counts, as it may be another descriptor than the one passed in.
    // m_own_picture goes on holding the original when m_glyph_desc later moves to one for another
    // raster or matrix.
    GLYPH_DESC* registered = get_glyph_manager()->FindOrRegister(descriptor.get());
    m_glyph_desc = registered;
    m_own_picture = registered;
}

// The copy shares the descriptors and keeps the time of the last file check, so copying does not
// cause a new look at the file. m_served is left out, so the copy's first BuildDescriptor goes
// through the full match.
TEXTURE::TEXTURE(const TEXTURE& other)
    : SHADER(other), GLYPH_MEMORY_OBJECT(), name(other.name), original_name(other.original_name),
      opacity(other.opacity), nonnative_aspect(other.nonnative_aspect), unknown_resolution(other.unknown_resolution),
      hgroup(other.hgroup), vgroup(other.vgroup), tx(other.tx), ty(other.ty), autoscale(other.autoscale),
      sx(other.sx), sy(other.sy), replaceable(other.replaceable), file_time(other.file_time),
      name_mark(other.name_mark), m_glyph_desc(other.m_glyph_desc), m_own_picture(other.m_own_picture), m_last_check(other.m_last_check)
{
    // The group geometry is the node's that the copy will fill.
    change_stamp = 0;
}

TEXTURE::~TEXTURE() = default;

void TEXTURE::ResolveName()
{
    // A frame-buffer name is not a path, and a lookup could replace it with a file's path and so
    // cut the texture off from its pixels.
    if (name.isEmpty() || IsFromFrameBuffer())
        return;
    name = locate_texture_file(name, graphic_default_folder());
}

TEXTURE_VALUES TEXTURE::Values() const
{
    TEXTURE_VALUES v;
    v.opacity = opacity;
    v.group = group;
    v.hgroup = hgroup;
    v.vgroup = vgroup;
    v.tx = tx;
    v.ty = ty;
    v.sx = sx;
    v.sy = sy;
    v.replaceable = replaceable;
    v.nonnative_aspect = nonnative_aspect;
    v.unknown_resolution = unknown_resolution;
    v.autoscale = autoscale;
    return v;
}

KOBJ* TEXTURE::Clone() const
{
    return new TEXTURE(*this);
}

GLYPH_MEMORY_OBJECT* TEXTURE::CloneForCache()
{
    // If the copy kept its descriptors, it and a descriptor holding it would keep each other alive
    // and neither could be freed.
    auto* copy = new TEXTURE(*this);
    // The cache's copy holds no descriptor: each of them holds the copy.
    copy->m_glyph_desc.Reset();
    copy->m_own_picture.Reset();
    return copy;
}

ACTION* TEXTURE::GetAction() const
{
    // The arguments go by position: the two constant zeros keep replaceable, the scales and
    // autoscale in their places.
    return make_routine_action(cmd_texture, {K_ARG(name), K_ARG(opacity), K_ARG(int32_t(group)),
                                             K_ARG(int32_t(hgroup)), K_ARG(int32_t(vgroup)), K_ARG(tx), K_ARG(ty),
                                             K_ARG(nonnative_aspect), K_ARG(unknown_resolution), K_ARG(int32_t(0)),
                                             K_ARG(int32_t(0)), K_ARG(int32_t(replaceable)), K_ARG(sx), K_ARG(sy),
                                             K_ARG(int32_t(autoscale))});
}

// ---------------------------------------------------------------------------------------
// Queries

bool TEXTURE::IsFromFrameBuffer() const
{
    return name.startsWith(QString::fromUtf16(frame_buffer_prefix));
}

bool TEXTURE::IsResolutionIndependent() const
{
    if (IsFromFrameBuffer())
        return true;
    const int type = picture_type_of_file(name);
    return type == PIC_NATIVE || type == PIC_FW_STILL;
}

void TEXTURE::SetGlyphDesc(GLYPH_DESC* descriptor)
{
    // The remembered inputs describe the descriptor being replaced, so they go with it.
    m_served.reset();
    m_glyph_desc = descriptor;
}

void TEXTURE::ScaleBy(double factor)
{
    // The scales are percentages: a factor of 2 takes 100 to 200, which MappingMatrix reads as
    // 2.0. The changed matrix makes the next BuildDescriptor match afresh.
    sx *= factor;
    sy *= factor;
}

bool TEXTURE::IsEquivalent(const KOBJ* other) const
{
    // Comes first so that a texture equals itself even if a field holds NaN, which the exact
    // comparisons below would reject. Names ignore case, and original_name plays no part.
    if (other == this)
        return true;
    const auto* o = dynamic_cast<const TEXTURE*>(other);
    return o && name.compare(o->name, Qt::CaseInsensitive) == 0 && opacity == o->opacity && group == o->group &&
           hgroup == o->hgroup && vgroup == o->vgroup && tx == o->tx && ty == o->ty && sx == o->sx && sy == o->sy &&
           file_time == o->file_time && nonnative_aspect == o->nonnative_aspect &&
           unknown_resolution == o->unknown_resolution && autoscale == o->autoscale && replaceable == o->replaceable &&
           SameNameGiver(*o);
}

bool TEXTURE::SameNameGiver(const TEXTURE& other) const
{
    return name_mark.caller == other.name_mark.caller && name_mark.untrusted == other.name_mark.untrusted;
}

bool TEXTURE::IsSimilar(const KOBJ* other) const
{
    // Asks whether both would show the same picture, not whether they are equal: opacity,
    // placement and scale are left to IsEquivalent.
    const auto* o = dynamic_cast<const TEXTURE*>(other);
    // A picture read for one giver of the name is not shown for another: each reads it
    // the way its own mark allows.
    if (!o || name.compare(o->name, Qt::CaseInsensitive) != 0 || !SameNameGiver(*o))
        return false;
    if (IsFromFrameBuffer())
        return true;
    // The time is kept on both sides: the texture a pass asks the cache with is often made
    // anew for each frame, and the file would be read every frame.
    const int64_t now = texture_clock_now();
    const auto lately = [now](const std::optional<int64_t>& last) {
        // A side that has never been checked does not count as checked lately. At exactly the
        // interval the file is looked at again, the same limit that check_due uses in
        // BuildDescriptor.
        return last && now - *last < file_check_interval_ms;
    };
    if (lately(o->m_last_check) || lately(m_last_check))
        return true;
    o->m_last_check = m_last_check = now;
    const uint32_t modified = picture_file_seconds(name);
    // An unknown time on either side counts as unchanged, so a picture already read stays in use
    // when its file disappears. With a kept time of 500, a file time of 501 fails and 0 passes.
    return modified == 0 || o->file_time == 0 || modified == o->file_time;
}

// ---------------------------------------------------------------------------------------
// Group geometry

void TEXTURE::ApplyFill(KNODE* node, DETAIL* detail)
{
    render_title_access().PlaceTexture(*this, node, detail);
}

// ---------------------------------------------------------------------------------------
// Descriptors

DMATRIX TEXTURE::MappingMatrix() const
{
    // Without a group box there is nothing to scale against, so an unplaced texture gets the
    // identity, whatever sx and sy say.
    double scale_x = 1.0, scale_y = 1.0;
    const bool placed = !group_quad.IsZero();
    if (placed) {
        // Keeps the scale away from zero without losing a mirroring sign: 50 gives 0.5, 0 gives
        // 0.01 and -0.5 gives -0.01. NaN and both infinities give 0.01.
        const auto limited = [](double percent) {
            const double s = percent / 100.0;
            if (!std::isfinite(s))
                return smallest_scale;
            return std::fabs(s) < smallest_scale ? std::copysign(smallest_scale, s) : s;
        };
        scale_x = limited(sx);
        scale_y = limited(sy);
    }
    DMATRIX rotation;
    if (autoscale != texture_autoscale_none && (group == shader_group_letter || group == shader_group_word) &&
        placed) {
        const DRECT world = render_world_box();
        // The edges from corner 0 to corners 1 and 3 are measured by length, so a turned box still
        // gives its true width and height. A world box with no extent gives a factor of 1 instead
        // of a division by zero.
        const DPOINT along_x = group_quad.p[1] - group_quad.p[0];
        const DPOINT along_y = group_quad.p[3] - group_quad.p[0];
        double fx = world.Width() != 0.0 ? std::hypot(along_x.x, along_x.y) / world.Width() : 1.0;
        double fy = world.Height() != 0.0 ? std::hypot(along_y.x, along_y.y) / world.Height() : 1.0;
        // In a world box of 8 by 6, a group of 4 by 1.5 gives fx 0.5 and fy 0.25. Crop takes 0.5
        // for both and so covers the group, preserve takes 0.25 and so fits inside it, and other
        // modes keep both and stretch.
        if (autoscale == texture_autoscale_crop)
            fx = fy = std::max(fx, fy);
        else if (autoscale == texture_autoscale_preserve)
            fx = fy = std::min(fx, fy);
        scale_x *= fx;
        scale_y *= fy;
        // The picture turns with the group box; raster rows run downward, so an angle
        // counter-clockwise in the world is one clockwise in the matrix's terms.
        const double angle = std::atan2(along_x.y, along_x.x);
        if (angle != 0.0) {
            // For a quarter turn c is 0 and s is 1, so the picture's x axis goes to (0, -1), which
            // is up the raster.
            const double c = std::cos(angle), s = std::sin(angle);
            rotation.m[0] = c;
            rotation.m[1] = -s;
            rotation.m[4] = s;
            rotation.m[5] = c;
        }
    }
    DMATRIX scale;
    scale.SetScale(scale_x, scale_y, 1.0);
    return scale.Product(rotation);
}

void TEXTURE::BuildDescriptor(KGEN_RENDERER* renderer)
{
    // On return m_glyph_desc is either the kept descriptor, still good for these inputs, or a new
    // one for which PrepareFill must get the picture. The two fit values come from the settings,
    // not from the texture's own fields.
    if (!renderer)
        return;
    const DMATRIX matrix = MappingMatrix();
    const int32_t aspect_fit = settings_nonnative_aspect();
    const int32_t resolution_fit = settings_unknown_resolution();
    GLYPH_DESC* kept = m_glyph_desc.get();
    const bool kept_has_picture = kept && (kept->Glyph() || kept->record_offset > 0);
    // A snapshot of what the match depends on. An input added to the match must be added here and
    // in the comparison below, or the quick path will go on serving an outdated picture.
    SERVED_INPUTS now;
    now.descriptor = kept;
    now.source = kept ? kept->SourceOwner() : nullptr;
    now.raster = renderer->GetRaster();
    now.quality = renderer->Quality();
    now.matrix = matrix;
    now.nonnative_aspect = aspect_fit;
    now.unknown_resolution = resolution_fit;
    now.current_aspect = render_current_raster().aspect;
    now.name = name;
    now.file_time = file_time;
    if (kept_has_picture && m_served) {
        const SERVED_INPUTS& s = *m_served;
        // An empty check_due never runs out: it is left so for frame-buffer sources, which have no
        // file to look at.
        if (s.descriptor == now.descriptor && s.source == now.source && s.raster == now.raster &&
            s.quality == now.quality && s.matrix == now.matrix && s.nonnative_aspect == now.nonnative_aspect &&
            s.unknown_resolution == now.unknown_resolution && s.current_aspect == now.current_aspect &&
            s.name == now.name && s.file_time == now.file_time &&
            (!s.check_due || texture_clock_now() < *s.check_due))
            return;
    }
    // Cleared before the match, so the early return further down leaves nothing remembered and the
    // next ask matches in full.
    m_served.reset();
    KPTR<TXTR_GLYPH_DESC> made(
        new TXTR_GLYPH_DESC(this, now.raster, matrix, aspect_fit, resolution_fit, now.quality));
    if (kept && kept->Matches(made.get()) && kept_has_picture) {
        // The match looked at the file or found it looked at lately: until the next look is
        // due, the same inputs find the same. The match took the later of the two last looks
        // (the kept source's and this texture's, which the new descriptor's copy carried); a
        // file texture never looked at is looked at on the next ask.
        const auto* kept_source = dynamic_cast<const TEXTURE*>(kept->SourceOwner());
        if (!kept_source || !kept_source->IsFromFrameBuffer()) {
            std::optional<int64_t> last = m_last_check;
            if (kept_source && kept_source->m_last_check && (!last || *kept_source->m_last_check > *last))
                last = kept_source->m_last_check;
            if (!last)
                return;
            now.check_due = *last + file_check_interval_ms;
        }
        m_served = std::move(now);
        return;
    }
    // The old descriptor is let go here, but a frame-buffer texture's original pixels stay held
    // through m_own_picture.
    m_glyph_desc = made.get();
}

GLYPH_DESC* TEXTURE::PrepareFill(KGEN_RENDERER* renderer)
{
    // The result is borrowed from m_glyph_desc and may be replaced by the next ask, so hold a
    // reference to keep it longer. Null means that the fill is to be drawn without the picture.
    if (name.isEmpty() || !renderer)
        return nullptr;
    BuildDescriptor(renderer);
    GLYPH_DESC* descriptor = m_glyph_desc.get();
    if (!descriptor)
        return nullptr;
    if (descriptor->HasGlyph())
        return descriptor;
    try {
        // The lock covers just the sharing: it is released before the handler below beeps and
        // reports.
        GLYPH_MANAGER_LOCK lock;
        m_served.reset();
        m_glyph_desc = get_glyph_manager()->Share(descriptor);
    } catch (const GLYPH_EXCEPTION& error) {
        // Ends this picture only: the fill is drawn without it.
        descriptor->SetState(1);
        report_glyph_error(error.Text());
    }
    // Fetched again because Share may have answered with another descriptor. If it threw, the
    // assignment never took place, so this is still the one whose state was set to 1, and the test
    // below turns it away.
    descriptor = m_glyph_desc.get();
    if (!descriptor || descriptor->GetState() != 0 || !descriptor->HasGlyph()) {
        if (DIVUD_DOC* document = renderer->Document())
            document->GetLoadWarnings().AddUnrenderableTexture(name);
        return nullptr;
    }
    return descriptor;
}

PIXARR* shader_fill_pixels(SHADER* shader, KGEN_RENDERER* renderer)
{
    if (!shader)
        return nullptr;
    // The picture returned belongs to the descriptor's glyph, so callers must not release it. Any
    // missing step on the way gives null.
    GLYPH_DESC* descriptor = prepare_fill(shader, renderer);
    GLYPH* glyph = descriptor ? descriptor->Glyph() : nullptr;
    return glyph ? glyph->FirstPicture() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Embedding, swatches and the missing-picture stand-in

bool TEXTURE::Embed()
{
    // Turns a file texture into one that carries its own pixels. Each way of failing returns
    // before the name or descriptor is changed, so the texture then goes on using its file.
    if (name.isEmpty() || IsFromFrameBuffer())
        return false;
    KPTR<KGEN_RENDERER> renderer(make_current_renderer());
    // The picture is kept as it lies on the raster, unscaled and unturned, so that every
    // other size is derived from it as from the file.
    KPTR<TXTR_GLYPH_DESC> plain(new TXTR_GLYPH_DESC(this, renderer->GetRaster(), DMATRIX(),
                                                    settings_nonnative_aspect(), settings_unknown_resolution(), 4));
    GLYPH_DESC* made = nullptr;
    try {
        GLYPH_MANAGER_LOCK lock;
        made = get_glyph_manager()->Share(plain.get());
    } catch (const GLYPH_EXCEPTION& error) {
        report_glyph_error(error.Text());
        return false;
    }
    if (!made || !made->HasGlyph())
        return false;
    KPTR<GLYPH_DESC> held(made);
    // The glyph is held before the descriptor releases it; otherwise its last reference could go
    // and the pixels with it.
    KPTR<GLYPH> glyph(made->Glyph());
    made->ReleaseGlyph();
    // The order matters: the file name is saved before it is overwritten, and the new name is in
    // place before the descriptor below takes its copy of the texture.
    original_name = name;
    name = next_frame_buffer_texture_name();
    m_served.reset();
    m_glyph_desc.Reset();
    KPTR<TXTR_GLYPH_DESC> own(new TXTR_GLYPH_DESC(this, renderer->GetRaster(), DMATRIX(), nonnative_aspect,
                                                  unknown_resolution, 4));
    own->SetGlyph(glyph.get());
    own->holds_own_picture = 1;
    {
        GLYPH_MANAGER_LOCK lock;
        GLYPH_DESC* registered = get_glyph_manager()->FindOrRegister(own.get());
        m_glyph_desc = registered;
        m_own_picture = registered;
    }
    Touch();
    return true;
}

FBUF* TEXTURE::SwatchPicture()
{
    KPTR<KGEN_RENDERER> renderer(make_current_renderer());
    const PIXARR* picture = shader_fill_pixels(this, renderer.get());
    // A picture with no area is treated as none. On success the caller owns the new buffer.
    if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
        return nullptr;
    return picture->ToFbuf();
}

void TEXTURE::DrawSwatch(FBUF& swatch)
{
    if (!swatch.HasPixels())
        return;
    KPTR<FBUF> source(SwatchPicture());
    if (!source) {
        swatch.Fill(RGBA::Black.Word());
        return;
    }
    const VIDEO_RASTER raster = render_current_raster();
    // The picture is shown as large against the swatch as it is against the raster. With a raster
    // of 640 by 480 and a swatch of 64 by 48, a 320 by 240 picture shrinks to 32 by 24 and is
    // moved by 16 and 12 to stand in the middle.
    const double fx = raster.Width() > 0 ? double(swatch.Width()) / raster.Width() : 1.0;
    const double fy = raster.Height() > 0 ? double(swatch.Height()) / raster.Height() : 1.0;
    DMATRIX matrix;
    matrix.SetScale(fx, fy, 1.0);
    matrix.m[12] = (swatch.Width() - source->Width() * fx) / 2.0;
    matrix.m[13] = (swatch.Height() - source->Height() * fy) / 2.0;
    KPTR<FBUF> warped(new FBUF(swatch.Width(), swatch.Height()));
    if (!source->HasPixels() || !warped->HasPixels()) {
        swatch.Fill(RGBA::Black.Word());
        return;
    }
    // Cleared first, so that the parts the warped picture does not reach hold zero and not
    // leftover memory.
    warped->Fill(0);
    IMAGE_WARPER::WarpNow(*source, *warped, matrix, 4, 0);
    KPTR<PIXARR> scaled(new PIXARR(*warped));
    scaled->SetOrigin(0, 0);
    swatch.Fill(window_colour_word());
    // NaN must be caught before the clamp, which would let it through to the integer conversion.
    // Fractions are cut twice: 49.9 becomes 49 and then 124 of 255, while 100 gives the full 255.
    const double weight = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 100.0) : 0.0;
    BlendPixarr(*scaled, swatch, uint8_t(int(weight) * 255 / 100));
}

TEXTURE* TEXTURE::MakeMissingPlaceholder(int group_, const DRECT& rect) const
{
    // Of this texture's settings just autoscale is passed on. The caller owns the result.
    TEXTURE_VALUES v;
    v.opacity = 100.0;
    v.group = uint8_t(group_);
    v.hgroup = texture_center;
    v.vgroup = texture_middle;
    v.replaceable = 0;
    v.nonnative_aspect = 0;
    v.unknown_resolution = 1;
    v.autoscale = autoscale;
    auto* stand_in = new TEXTURE(QString::fromUtf16(txtr_not_found_name), v);
    stand_in->group_quad.FromDrect(rect);
    stand_in->anchor = DPOINT((rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0);
    return stand_in;
}

// ---------------------------------------------------------------------------------------
// Archive form

void TEXTURE::WriteName(ARCHIVE& archive)
{
    // A frame-buffer name is written as it is, since there is no file path to adapt for the
    // archive.
    archive.WriteString(IsFromFrameBuffer() ? name.trimmed() : shader_name_to_write(archive, name));
}

void TEXTURE::ReadName(ARCHIVE& archive)
{
    const QString stored = read_shader_string(archive).trimmed();
    // Set before the test below, because IsFromFrameBuffer looks at the name.
    name = stored;
    DIVUD_DOC* document = archive_divud_doc(archive);
    if (!archive_is_file_save(archive) || IsFromFrameBuffer() || name.isEmpty() || !document)
        return;
    const SHADER_FILE_LOOKUP lookup = locate_shader_file(document, stored, QStringLiteral("Texture"));
    LOAD_WARNINGS& warnings = document->GetLoadWarnings();
    if (!lookup.found.isEmpty()) {
        // A file found somewhere other than its stored path marks the document as modified, so
        // that the new place can be saved.
        if (lookup.found.compare(lookup.path, Qt::CaseInsensitive) != 0)
            document->SetModified(true);
        name = lookup.found;
    } else {
        name = lookup.path;
        warnings.AddMissingTexture(name);
    }
    warnings.AddRelatedFile(stored, name, QStringLiteral("TEXTURE SHADER"));
    // Thrown last, so the name and the warnings are already settled when the load is broken off.
    if (lookup.cancelled)
        throw DIVUD_EXCEPTION(QStringLiteral("Cancelled"), DIVUD_EXCEPTION::already_reported);
}

void TEXTURE::NoteSavedFile(ARCHIVE& archive) const
{
    DIVUD_DOC* document = archive_divud_doc(archive);
    if (!archive_is_file_save(archive) || IsFromFrameBuffer() || name.trimmed().isEmpty() || !document)
        return;
    const QString path = name.trimmed();
    SAVE_WARNINGS& warnings = document->GetSaveWarnings();
    // Each file texture is listed as used; one of unknown type, or that cannot be opened, is
    // listed as missing too.
    warnings.AddTextureUsed(path);
    if (picture_type_of_file(path) == PIC_NONE || !is_openable_picture_file(path))
        warnings.AddTextureMissing(path);
}

void TEXTURE::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        // The lowest schema that can hold the values is chosen. A scale of 50 needs 6, a
        // replaceable of 1 at full scale needs 4, and plain settings need 3. Schema 6 also
        // contains the fields of 4.
        const uint16_t schema = sx != 100.0 || sy != 100.0                          ? 6
                                : replaceable != 0 || autoscale != texture_autoscale_none ? 4
                                                                                          : 3;
        serialize_schema(archive, this, schema);
        WriteName(archive);
        archive.WriteString(original_name);
        archive.WriteF64(opacity);
        archive.WriteU8(group);
        archive.WriteI32(nonnative_aspect);
        archive.WriteI32(unknown_resolution);
        archive.WriteU8(hgroup);
        archive.WriteU8(vgroup);
        archive.WriteF64(tx);
        archive.WriteF64(ty);
        if (schema >= 4) {
            archive.WriteU32(replaceable);
            archive.WriteU8(autoscale);
        }
        // A fixed byte that the reading side takes and drops. Like the fixed word before the
        // scales, it must stay, or what follows would be read from the wrong place.
        archive.WriteU8(0);
        // A frame-buffer texture carries its picture: the original, not whichever raster
        // it was last drawn at.
        GLYPH_DESC* carried = nullptr;
        if (IsFromFrameBuffer() && archive_stores_glyphs(archive))
            carried = m_own_picture ? m_own_picture.get() : m_glyph_desc.get();
        // Written even when null, because the reader expects an object here whatever the kind of
        // texture.
        archive.WriteObject(carried);
        if (schema >= 6) {
            archive.WriteU16(0);
            archive.WriteF64(sx);
            archive.WriteF64(sy);
        }
        serialize_name_giver(archive, name_mark);
        NoteSavedFile(archive);
        return;
    }

    // The schema returned is used for the branches below; fields that an older archive lacks get
    // fixed defaults, so nothing of the object's earlier state remains.
    const uint16_t schema = serialize_schema(archive, this, archive_schema);
    ReadName(archive);
    original_name = schema >= 2 ? read_shader_string(archive) : QStringLiteral("(original name not recorded)");
    opacity = archive.ReadF64();
    group = archive.ReadU8();
    // A stored group of 0 is read as the letter group.
    if (group == 0)
        group = shader_group_letter;
    if (schema >= 3) {
        nonnative_aspect = archive.ReadI32();
        unknown_resolution = archive.ReadI32();
    } else {
        nonnative_aspect = 0;
        unknown_resolution = 1;
    }
    hgroup = archive.ReadU8();
    vgroup = archive.ReadU8();
    tx = archive.ReadF64();
    ty = archive.ReadF64();
    if (schema >= 4) {
        replaceable = archive.ReadU32();
        autoscale = archive.ReadU8();
    } else {
        replaceable = 0;
        autoscale = texture_autoscale_none;
    }
    archive.ReadU8();
    KOBJ* read = dynamic_cast<KOBJ*>(archive.ReadObject(GLYPH_DESC::StaticSerialClass()));
    KPTR<TXTR_GLYPH_DESC> descriptor;
    if (read) {
        auto* texture_descriptor = dynamic_cast<TXTR_GLYPH_DESC*>(read);
        // Only a texture's descriptor can hold a texture's picture.
        if (!texture_descriptor)
            read->ThrowBadInput();
        // Held from here until adoption, so a failed read further on still lets the descriptor go.
        descriptor = texture_descriptor;
    }
    if (schema >= 6) {
        archive.ReadU16();
        sx = archive.ReadF64();
        sy = archive.ReadF64();
    } else {
        sx = sy = 100.0;
    }
    // Before the picture is adopted: the cache keeps a copy of the texture by its giver.
    name_mark = {};
    serialize_name_giver(archive, name_mark);
    if (descriptor)
        AdoptReadDescriptor(descriptor.get());
}

void TEXTURE::AdoptReadDescriptor(GLYPH_DESC* descriptor)
{
    // Expects a TXTR_GLYPH_DESC, which Serialize has checked, as the cast below does not.
    m_served.reset();
    m_glyph_desc = descriptor;
    // A registered descriptor is used as it stands, and one with no picture has nothing to
    // register; PrepareFill deals with it later.
    if (descriptor->IsRegistered() || !(descriptor->Glyph() || descriptor->record_offset > 0))
        return;
    auto* picture = static_cast<TXTR_GLYPH_DESC*>(descriptor);
    if (IsFromFrameBuffer()) {
        // Two copies read from one file never share a picture by name.
        name = next_frame_buffer_texture_name();
        picture->holds_own_picture = 1;
    }
    // The source copy is made after any renaming, so that the cache knows the picture by its new
    // name.
    descriptor->SetSource(CloneForCache());
    GLYPH_MANAGER_LOCK lock;
    GLYPH_DESC* registered = get_glyph_manager()->FindOrRegister(descriptor);
    m_glyph_desc = registered;
    if (IsFromFrameBuffer())
        m_own_picture = registered;
}

void register_texture_classes()
{
    register_class_TEXTURE();
}
