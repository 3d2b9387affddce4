/*
 * Turns a character pair, a short text or a node into a picture for the button, in slices. The
 * setters compare the request with the kept copies, clone what is new and let BuildDocument put it
 * into a private document. IdleRender later starts a renderer on that document and steps it until
 * FinishRender keeps the picture and drops both renderer and document. Painting goes through
 * PrepareDraw, which shows the picture if there is one, else the window colour, with a wire frame
 * once the deadline has passed. The renderer works on the document, so it has to be released
 * before the document is replaced or destroyed.
 */
#include "editviews/style/letter_button.h"

#include "klang/preference.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "editviews/titleview/kgen_view.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "geometry/tform.h"
#include "core/math_builtins.h"
#include "render/clip_shader.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/keyhole.h"
#include "render/kgen_renderer.h"
#include "render/texture.h"
#include "render/typeface.h"
#include "pixels/warper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace
{
enum SAMPLE_KIND : int { sample_none = 0, sample_characters = 1, sample_text = 2, sample_node = 3 };

// The two substitutes of live fills (keyhole, video).
KPTR<TEXTURE> g_keyhole_substitute;
KPTR<TEXTURE> g_video_substitute;

// An opaque picture that reads as the fill it stands for: diagonal stripes of two colours.
KPTR<TEXTURE> make_substitute(uint32_t one, uint32_t two, const QString& name)
{
    constexpr int side = 64;
    KPTR<FBUF> picture(new FBUF(side, side));
    picture->Allocate();
    // The stripes are eight pixels wide: at (0, 0) the sum 0 gives band 0 and colour two, at (8,
    // 0) it gives band 1 and colour one. The side of 64 is a whole number of 16-pixel periods, so
    // the stripes also run on across the edges of repeated tiles.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture->SetPixel(x, y, 0xFF000000u | ((((x + y) / 8) % 2) ? one : two));
    TEXTURE_VALUES values;
    KPTR<TEXTURE> texture(new TEXTURE(*picture, VIDEO_RASTER(side, side, 1.0), values));
    texture->name = name;
    return texture;
}

// The first use makes both substitutes if init_letter_button_defaults has not run yet.
KPTR<TEXTURE>& keyhole_substitute()
{
    if (!g_keyhole_substitute)
        init_letter_button_defaults();
    return g_keyhole_substitute;
}

KPTR<TEXTURE>& video_substitute()
{
    if (!g_video_substitute)
        init_letter_button_defaults();
    return g_video_substitute;
}

// Every detail of the look whose fill is live takes its substitute; then the look's
// summary is brought up to date.
void replace_live_shaders(LOOK* look)
{
    if (!look)
        return;
    for (int i = 0; i < look->GetDetailCount(); ++i) {
        DETAIL* detail = look->DetailAt(i);
        SHADER* shader = detail ? detail->Shader() : nullptr;
        if (!shader)
            continue;
        if (dynamic_cast<KEYHOLE*>(shader)) {
            // The detail gets a clone, so changes made to its shader do not reach the shared
            // substitute.
            KPTR<SHADER> copy(static_cast<SHADER*>(keyhole_substitute()->Clone()));
            detail->SetShader(copy.get());
        } else if (dynamic_cast<VIDEO_SHDR*>(shader)) {
            KPTR<SHADER> copy(static_cast<SHADER*>(video_substitute()->Clone()));
            detail->SetShader(copy.get());
        } else if (auto* clip = dynamic_cast<CLIP_SHDR*>(shader)) {
            // The texture takes the clip's name and these fixed values; the clip's own settings,
            // such as its opacity, are not carried over.
            TEXTURE_VALUES values;
            values.opacity = 100.0;
            values.group = shader_group_letter;
            values.hgroup = 1;
            values.vgroup = 1;
            values.replaceable = 0;
            values.nonnative_aspect = 0;
            values.autoscale = texture_autoscale_none;
            values.unknown_resolution = 1;
            KPTR<TEXTURE> texture(new TEXTURE(clip->name, values));
            detail->SetShader(texture.get());
        }
    }
    look->Update(false, true);
}

uint32_t window_colour_word()
{
    const PREFERENCE* preferences = current_preferences();
    // With no preferences, or a window colour that is not a KCOLOR, the result is opaque white.
    // Otherwise red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
    if (auto* colour = preferences ? dynamic_cast<KCOLOR*>(preferences->GetWindowColor()) : nullptr) {
        const RGBA pixel = colour->ComputeRGB();
        return 0xFF000000u | (uint32_t(pixel.red) << 16) | (uint32_t(pixel.green) << 8) | pixel.blue;
    }
    return 0xFFFFFFFFu;
}

// The serial test of a kept copy against the object given now: unchanged while the copy is
// younger than the object's last change; else compared, and an equivalent copy touched so
// that the comparison is not repeated.
bool copy_is_stale(KOBJ* copy, KOBJ* given)
{
    // Two nulls count as unchanged, a single null as stale. Equal serials do not settle the matter
    // and go on to the comparison.
    if (!copy || !given)
        return copy != given;
    if (copy->Serial() > given->Serial())
        return false;
    if (!copy->IsEquivalent(given))
        return true;
    copy->Touch();
    return false;
}
} // namespace

uint32_t letter_button_window_colour()
{
    return window_colour_word();
}

// Makes both pictures anew and replaces the old ones; looks that were prepared earlier keep the
// clones they were given.
void init_letter_button_defaults()
{
    g_keyhole_substitute = make_substitute(0x404040u, 0xA0A0A0u, QStringLiteral("keyhole sample"));
    g_video_substitute = make_substitute(0x2050C0u, 0x80C0F0u, QStringLiteral("video sample"));
}

LETTER_BUTTON::LETTER_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent) {}

LETTER_BUTTON::~LETTER_BUTTON()
{
    // The renderer was given a plain pointer to the document, so it goes while the document still
    // exists.
    m_renderer.Reset();
    m_document.reset();
}

bool LETTER_BUTTON::SubclassItem(int id, QWidget* parent, int flags, const QString& bitmap_name)
{
    if (flags & no_frame)
        m_margin_x = m_margin_y = 0;
    return OWNERDRAW_BUTTON::SubclassItem(id, parent, flags, bitmap_name);
}

// A margin is the total for both sides, since it is subtracted once: a width of 40 with a margin
// of 6 leaves 34. The result is clamped at 0, and an empty size keeps IdleRender from starting a
// pass and PrepareDraw from making an image.
QSize LETTER_BUTTON::SampleSize() const
{
    const int margin_x = (m_flags & no_frame) ? 0 : m_margin_x;
    const int margin_y = (m_flags & no_frame) ? 0 : m_margin_y;
    return QSize(std::max(0, width() - margin_x), std::max(0, height() - margin_y));
}

int64_t LETTER_BUTTON::Now() const
{
    return m_clock ? m_clock() : tick_count_ms();
}

// The longer side gets s and the other follows in proportion. A box 4 wide and 2 high at scale 1
// with s = 0.5 gives (0.5, 0.25); with scale_y = 4 it counts as 4 by 8 and gives (0.25, 0.5).
DPOINT LETTER_BUTTON::NodeHalfSize(const DRECT& box, double scale_x, double scale_y, double s)
{
    // A mirrored node keeps its size: the magnitudes count.
    const double w = std::fabs((box.right - box.left) * scale_x);
    const double h = std::fabs((box.top - box.bottom) * scale_y);
    // A flat box would shrink to a line, and one with both sides 0 would divide zero by zero, so
    // either case becomes a square.
    if (w == 0.0 || h == 0.0)
        return DPOINT(s, s);
    if (h <= w)
        return DPOINT(s, s * h / w);
    return DPOINT(s * w / h, s);
}

// Runs the cheap comparisons first and leaves equivalence to the end. The caller must have ruled
// out a null font and look. This is more than a query: copy_is_stale may touch the kept copies and
// so raise their serials.
bool LETTER_BUTTON::SampleChanged(int kind, uint32_t first, uint32_t second, const QString& text, FONT* font,
                                  LOOK* look, uint32_t background, double scale)
{
    // A picture that no longer has the button's content size counts as a change. While a pass is
    // waiting or running there is no picture, and this test is skipped.
    if (m_picture && (m_picture->Width() != SampleSize().width() || m_picture->Height() != SampleSize().height()))
        return true;
    if (kind != m_kind)
        return true;
    if (kind == sample_characters && (first != m_first || second != m_second))
        return true;
    if (kind == sample_text && text != m_text)
        return true;
    // Past this point the kept look and the copy that belongs to the kind exist, which the serial
    // tests below rely on.
    if (!m_look || (kind == sample_node ? !m_node : !m_font))
        return true;
    if (background != m_background || scale != m_scale)
        return true;
    if (kind != sample_node) {
        if (font->size != m_font_size)
            return true;
        // A typeface read again since the copy was made changes the sample.
        if (TYPEFACE* face = font->Typeface(); face && m_font->Serial() < face->Serial())
            return true;
        if (copy_is_stale(m_font.get(), font))
            return true;
        return copy_is_stale(m_look.get(), look);
    }
    return false;
}

// The old codes, text and scale may stay, because sample_none differs from the kind of every
// setter and so forces the next sample to be taken. Without picture and document the repaint shows
// the bare window colour.
void LETTER_BUTTON::Clear()
{
    m_font.Reset();
    m_look.Reset();
    m_node.Reset();
    m_renderer.Reset();
    m_document.reset();
    m_picture.Reset();
    m_kind = sample_none;
    m_start_pending = false;
    update();
}

bool LETTER_BUTTON::SetSample(uint32_t first, uint32_t second, FONT* font, LOOK* look, uint32_t background,
                              double scale)
{
    return SetLetterSample(sample_characters, first, second, QString(), font, look, background, scale);
}

bool LETTER_BUTTON::SetSampleText(const QString& text, FONT* font, LOOK* look, uint32_t background, double scale)
{
    return SetLetterSample(sample_text, 0, 0, text, font, look, background, scale);
}

// Keeps clones, so later edits of the caller's font and look do not reach a sample that is being
// rendered; they are noticed through the serials at the next call.
bool LETTER_BUTTON::SetLetterSample(int kind, uint32_t first, uint32_t second, const QString& text, FONT* font,
                                    LOOK* look, uint32_t background, double scale)
{
    if (!font || !look) {
        Clear();
        return false;
    }
    if (!SampleChanged(kind, first, second, text, font, look, background, scale))
        return false;
    m_picture.Reset();
    m_node.Reset();
    m_kind = kind;
    m_first = first;
    m_second = second;
    m_text = text;
    m_font = static_cast<FONT*>(font->Clone());
    m_look = static_cast<LOOK*>(look->Clone());
    m_font_size = font->size;
    m_background = background;
    m_scale = scale;
    // This is just a request. The pass starts in the first IdleRender that finds a non-empty size,
    // so a sample may be set before the button has its size.
    m_start_pending = true;
    // Must come before BuildDocument, which hands m_look to the field that will be rendered.
    replace_live_shaders(m_look.get());
    BuildDocument();
    return true;
}

bool LETTER_BUTTON::SetSampleNode(DNODE* node, LOOK* look, uint32_t background, double scale)
{
    if (!node || !look) {
        Clear();
        return false;
    }
    // The node sample is unchanged while neither the node, its box, its transform nor the
    // look changed since the copy was taken.
    bool changed = true;
    if (m_kind == sample_node && m_node && m_look && background == m_background && scale == m_scale &&
        !(m_picture && (m_picture->Width() != SampleSize().width() ||
                        m_picture->Height() != SampleSize().height()))) {
        uint32_t newest = node->Serial();
        if (FBOX* box = node->GetFbox(false))
            newest = std::max(newest, box->Serial());
        if (TFORM* tform = node->GetTform(false))
            newest = std::max(newest, tform->Serial());
        // The kept node has a box and transform of its own, so it is judged by age and not by
        // equivalence. Serials of 12 for the node, 15 for its box and 9 for its transform make
        // newest 15, and a copy with serial 14 is then out of date.
        changed = m_node->Serial() < newest || copy_is_stale(m_look.get(), look);
    }
    if (!changed)
        return false;

    m_picture.Reset();
    m_kind = sample_node;
    m_first = m_second = 0;
    m_text.clear();
    m_font.Reset();
    m_font_size = 0.0;
    m_look = static_cast<LOOK*>(look->Clone());
    m_background = background;
    m_scale = scale;

    // Centred on the origin, its longer side one text line long, turned and skewed as in
    // the title but neither moved nor scaled.
    const DRECT world = render_world_box();
    // With a world from 6 down to -6 s is 1, and a node 4 wide and 2 high gets the box from (-1,
    // 0.5) to (1, -0.5).
    const double s = (world.top - world.bottom) / 12.0;
    const DRECT box = node->GetBox();
    TFORM* tform = node->GetTform(false);
    const XFORM_PARAMS values = tform ? tform->Values() : XFORM_PARAMS();
    const DPOINT half = NodeHalfSize(box, values.sx, values.sy, s);
    KPTR<DNODE> copy(static_cast<DNODE*>(node->Clone()));
    KPTR<FBOX> sample_box(new FBOX(-half.x, half.y, half.x, -half.y));
    copy->SetFbox(sample_box.get());
    // The node's scale already went into the box through NodeHalfSize; kept in the transform as
    // well, it would be applied twice. Rotation and skew are the parts taken over.
    KPTR<TFORM> sample_tform(new TFORM(0, 0, 0, 1, 1, 1, 1, values.rx, values.ry, values.rz, 0, 0, 0, values.kxy,
                                       values.kxz, values.kyx, values.kyz, values.kzx, values.kzy, 0));
    copy->SetTform(sample_tform.get());
    if (LOOK* own = copy->GetLook()) {
        // The substitution writes into the details of a look, so it works on a separate clone and
        // not on the look the copy got from the node.
        KPTR<LOOK> private_look(static_cast<LOOK*>(own->Clone()));
        replace_live_shaders(private_look.get());
        copy->SetLook(private_look.get());
    }
    replace_live_shaders(m_look.get());
    m_node = copy.get();
    m_start_pending = true;
    BuildDocument();
    return true;
}

namespace
{
// The private document of a sample: marked as one, so no view or output is ever made for it.
std::unique_ptr<KGEN_DOC> new_sample_document()
{
    auto document = std::make_unique<KGEN_DOC>();
    document->SetSampleRendering(1);
    return document;
}

// The field of a character or text sample: centred both ways, no word wrap.
FIELD* add_sample_field(KGEN_DOC& document, FONT* font, LOOK* look, const DRECT& rect, int auto_size,
                        const QString& text)
{
    FIELD_SETTINGS settings;
    settings.font = font;
    settings.horizontal = just_center;
    settings.vertical = just_center;
    settings.extra_space = 4.0;
    settings.wordwrap = 0;
    settings.auto_size = auto_size;
    KPTR<FBOX> box(new FBOX(rect));
    auto* field = new FIELD(box.get(), look, nullptr, settings, 0, 1, 0, 0, nullptr, QString(), usage_none, 0.0, 0,
                            QString());
    document.GetRoot()->AttachLastChild(field);
    // The field is attached before it gets its text and is laid out at once, so the layout is done
    // before a renderer or the wire frame uses the document.
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
    return field;
}
} // namespace

// Zero codes are skipped: 0x41 and 0 give "A", 0x41 and 0x42 give "AB". A code above 0xFFFF
// becomes a surrogate pair in the string. The field is two world units square with automatic
// sizing off.
std::unique_ptr<KGEN_DOC> LETTER_BUTTON::MakeCharacterDocument(uint32_t first, uint32_t second, FONT* font,
                                                               LOOK* look)
{
    auto document = new_sample_document();
    QString text;
    for (uint32_t code : {first, second})
        if (code)
            text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
    add_sample_field(*document, font, look, DRECT(-1.0, 1.0, 1.0, -1.0), auto_size_off, text);
    return document;
}

void LETTER_BUTTON::BuildDocument()
{
    // A pass may still be running on the old document, so its renderer goes before any branch
    // below replaces m_document.
    m_renderer.Reset();
    if (m_kind == sample_node) {
        m_document = new_sample_document();
        // The document gets a second clone because FinishRender destroys the document, while
        // m_node has to outlive it for the next comparison and for SampleNode().
        KPTR<DNODE> node(static_cast<DNODE*>(m_node->Clone()));
        m_document->GetRoot()->AttachLastChild(node.get());
        return;
    }
    if (m_kind == sample_characters) {
        m_document = MakeCharacterDocument(m_first, m_second, m_font.get(), m_look.get());
        return;
    }
    // A text sample shrinks to fit the button's client area, taken as world units.
    m_document = new_sample_document();
    const QSize size = SampleSize();
    // The halves are whole-number divisions: a width of 101 gives 50, hence a box 100 units wide.
    const double half_w = size.width() / 2, half_h = size.height() / 2;
    add_sample_field(*m_document, m_font.get(), m_look.get(), DRECT(-half_w, half_h, half_w, -half_h),
                     auto_size_shrink, m_text);
}

// The sample is drawn at the layout raster's resolution on a target enlarged by 1 / scale, and
// FinishRender shrinks it back. A size of 100 by 50 at scale 0.5 gives a target of 200 by 100 with
// the world origin at (100, 50). A scale of zero or less is treated as 1.
LETTER_BUTTON::PASS LETTER_BUTTON::SamplePass(const QSize& size, double scale)
{
    PASS pass;
    // The renderer's own raster and world: the layout raster's pixels per world unit.
    const VIDEO_RASTER layout = render_current_raster();
    const DRECT world = render_world_box();
    const double layout_w = std::max(1, layout.right), layout_h = std::max(1, layout.bottom);
    // The layout raster's pixels per world unit, times the scale: at scale 1 the pass is
    // exactly the button's size and the picture needs no resampling.
    const double s = scale > 0.0 ? 1.0 / scale : 1.0;
    // Subtracting 1e-9 absorbs rounding noise: a product of 200.0000000001 would otherwise round
    // up to 201 pixels.
    pass.target = INT_RECT(0, 0, int(std::ceil(size.width() * s - 1e-9)), int(std::ceil(size.height() * s - 1e-9)));
    const double world_w = world.right - world.left, world_h = world.top - world.bottom;
    // The vertical scale is negative because world y grows upwards and pixel rows grow downwards.
    pass.matrix = DMATRIX(DMATRIX::scale, layout_w / world_w, -layout_h / world_h, 1.0);
    pass.matrix.AddTranslation(pass.target.Width() / 2.0, pass.target.Height() / 2.0, 0.0);
    pass.raster = VIDEO_RASTER(int(layout_w), int(layout_h), layout.aspect);
    return pass;
}

void LETTER_BUTTON::StartRender()
{
    const QSize size = SampleSize();
    const PASS pass = SamplePass(size, m_scale);
    m_target = pass.target;
    m_view_matrix = pass.matrix;
    // The button may be resized while the pass runs, so FinishRender works with the size
    // remembered here.
    m_target_button = size;
    const PREFERENCE* preferences = current_preferences();
    const int quality = preferences ? preferences->RenderMode() : 4;
    m_renderer = new KGEN_RENDERER(m_document.get(), nullptr, m_target, m_view_matrix, pass.raster, quality,
                                   KGEN_RENDERER::mode_all);
    m_picture.Reset();
    m_renderer->Start();
    ++m_pass_count;
    // If a wire frame was already shown, the deadline is set to now, so the next paint shows the
    // new sample's wire frame and not an empty button. Otherwise a deadline that is already set
    // stays: with a timeout of 300, a pass started at 1000 sets 1300, and a restart at 1200 leaves
    // it there, so quick changes do not keep postponing the wire frame.
    if (m_preview_shown) {
        m_preview_deadline = Now();
    } else if (m_preview_deadline == 0) {
        const int64_t delay = preferences ? std::max<int64_t>(preferences->timeout_ms, 0) : 250;
        m_preview_deadline = Now() + delay;
    }
}

int LETTER_BUTTON::IdleRender()
{
    if (m_start_pending) {
        // The request stays pending, and the 0 tells the caller that there is nothing to do for
        // now; a later call tries again.
        if (SampleSize().isEmpty() || !m_document)
            return 0;
        m_start_pending = false;
        StartRender();
    }
    if (!m_renderer)
        return 0;
    const int more = m_renderer->RenderStep();
    if (!more) {
        // The picture must be in place before the repaint, since PrepareDraw looks for it there.
        FinishRender();
        repaint();
        return 0;
    }
    // The repaint reaches PrepareDraw, which draws the wire frame and sets m_preview_shown, so the
    // following steps do not repaint again.
    if (!m_preview_shown && m_preview_deadline != 0 && Now() >= m_preview_deadline)
        repaint();
    return more;
}

void LETTER_BUTTON::FinishRender()
{
    FBUF* rendered = m_renderer ? m_renderer->Target() : nullptr;
    const QSize size = m_target_button;
    if (rendered && !size.isEmpty()) {
        if (rendered->Width() == size.width() && rendered->Height() == size.height()) {
            // The sizes match, so the renderer's buffer is taken over without copying; m_picture
            // keeps it alive after the renderer is released.
            m_picture = rendered;
        } else {
            KPTR<FBUF> picture(new FBUF(size.width(), size.height()));
            picture->Allocate();
            // Pixels that the warp does not cover stay fully transparent, and PictureImage lets
            // the window colour show through them.
            for (int y = 0; y < size.height(); ++y)
                std::fill(picture->Row(y), picture->Row(y) + size.width(), 0u);
            // Centre on centre, scaled by the sample scale.
            DMATRIX warp(DMATRIX::translation, -rendered->Width() / 2.0, -rendered->Height() / 2.0, 0.0);
            // For a 200 by 100 rendering at scale 0.5 and a 100 by 50 button, the corner (0, 0)
            // moves to (-100, -50), shrinks to (-50, -25) and lands on (0, 0).
            warp.Multiply(DMATRIX(DMATRIX::scale, m_scale, m_scale, 1.0));
            warp.AddTranslation(size.width() / 2.0, size.height() / 2.0, 0.0);
            IMAGE_WARPER warper(rendered, picture.get(), warp, true, 4);
            m_picture = picture.get();
        }
    }
    // The kept copies stay, so setting the same sample again is recognised without the document.
    m_renderer.Reset();
    m_document.reset();
}

void LETTER_BUTTON::Redraw()
{
    if (!m_picture)
        repaint();
}

// The picture is stored with its transparency and laid over the window colour at each call, so a
// new window colour shows without another render pass.
QImage LETTER_BUTTON::PictureImage() const
{
    if (!m_picture)
        return QImage();
    QImage image(m_picture->Width(), m_picture->Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < m_picture->Height(); ++y)
        std::copy(m_picture->Row(y), m_picture->Row(y) + m_picture->Width(),
                  reinterpret_cast<uint32_t*>(image.scanLine(y)));
    QImage shown(image.size(), QImage::Format_RGB32);
    shown.fill(QColor::fromRgb(window_colour_word()));
    QPainter painter(&shown);
    painter.drawImage(0, 0, image);
    painter.end();
    return shown;
}

void LETTER_BUTTON::PrepareDraw(int item_state)
{
    OWNERDRAW_BUTTON::PrepareDraw(item_state);
    const QSize size = SampleSize();
    if (size.isEmpty())
        return;
    if (m_picture) {
        m_source = PictureImage();
        // Once the finished picture is painted the wire-frame state starts afresh, and the next
        // sample gets its full delay.
        m_preview_deadline = 0;
        m_preview_shown = false;
        return;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(window_colour_word()));
    // The document exists until FinishRender, so the wire frame is drawn from the same document
    // that the renderer is working on.
    if (m_document && m_preview_deadline != 0 && Now() >= m_preview_deadline) {
        const VIDEO_RASTER layout = render_current_raster();
        const DRECT world = render_world_box();
        // The sample scale goes into the matrix here, because the wire frame is drawn straight at
        // button size and not shrunk afterwards. A layout 640 wide, a world 16 wide and scale 0.5
        // give 20 pixels per unit, where SamplePass would use 40.
        DMATRIX matrix(DMATRIX::scale, layout.right * m_scale / (world.right - world.left),
                       -layout.bottom * m_scale / (world.top - world.bottom), 1.0);
        matrix.AddTranslation(size.width() / 2.0, size.height() / 2.0, 0.0);
        QPainter painter(&image);
        draw_wireframe(m_document.get(), painter, INT_RECT(0, 0, size.width(), size.height()), matrix, true,
                       window_colour_word());
        painter.end();
        m_preview_shown = true;
    }
    m_source = image;
}

// The composed image is needed just for one paint; m_picture stays, and PrepareDraw composes it
// again next time.
void LETTER_BUTTON::FinishDraw()
{
    m_source = QImage();
}

void LETTER_BUTTON::mouseReleaseEvent(QMouseEvent* event)
{
    // The press state and the command are read before the base class handles the release, which
    // may change them. A release outside the button does not count as a click.
    const bool right = event->button() == Qt::RightButton && m_right_down &&
                       rect().contains(event->position().toPoint());
    const int command = m_right_command;
    // Handlers run by the base class may delete the button, so members and signals are used
    // afterwards only if the guard still holds.
    QPointer<LETTER_BUTTON> alive(this);
    OWNERDRAW_BUTTON::mouseReleaseEvent(event);
    if (alive && right && command && !ownerdraw_hooks().send_command)
        emit commandSent(command);
}
