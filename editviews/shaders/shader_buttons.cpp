/*
 * Draws shaders as small swatches on buttons and turns clicks on them into commands. The base
 * button keeps its own copy of the shader and a rendered picture, which is dropped when the shader
 * changes and made again at paint time when the face has another size. The background and detail
 * buttons compare what they are given with the open document or the current look and run a command
 * where it differs. The ramp button remembers which corner was pressed, and the eyedropper takes
 * the colour under the point where the mouse is released and notifies its owner. Painting of
 * shader buttons is put off while a document plays.
 */
#include "editviews/shaders/shader_buttons.h"

#include "klang/preference.h"
#include "fileio/document_file_commands.h"
#include "fileio/picture_import.h"
#include "shell/recorded_calls.h"
#include "klang/execute.h"
#include "klang/remote_files.h"
#include "model/graphic_edit.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/title_links.h"
#include "render/details.h"
#include "platform/gdi_objects.h"
#include "platform/private_message.h"
#include "render/clip_shader.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/kcolor.h"
#include "render/keyhole.h"
#include "render/ramp.h"
#include "render/texture.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/controls/prompt_dialogs.h"
#include "shell/idle_loop.h"
#include "shell/message_policy.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace
{
// A static inside the function is built at its first use, so the query can be set or asked at any
// point of start-up.
std::function<bool()>& playing_query()
{
    static std::function<bool()> query;
    return query;
}

bool swatches_wait()
{
    // An installed query replaces the idle loop's answer altogether; the two are not combined.
    if (playing_query())
        return playing_query()();
    return idle_loop().PlayingDocument() != nullptr;
}

// The frame buffer's pixels as an image of the same size.
QImage to_image(const FBUF& buffer)
{
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_RGB32);
    for (int y = 0; y < buffer.Height(); ++y) {
        const uint32_t* row = buffer.Row(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Format_RGB32 expects the top byte to be 0xFF, so the buffer's alpha is overwritten:
        // 0x80102030 becomes 0xFF102030.
        for (int x = 0; x < buffer.Width(); ++x)
            out[x] = row[x] | 0xFF000000u;
    }
    return image;
}

// A picture of the size drawn by the shader's own renderer over black.
template <class DRAW>
QImage render_swatch(QSize size, DRAW draw)
{
    if (size.isEmpty())
        return {};
    FBUF buffer(size.width(), size.height());
    // An empty size or a buffer without pixels gives a null image, which draws as nothing.
    if (!buffer.HasPixels())
        return {};
    // The fill comes first, so that whatever the shader leaves transparent shows opaque black and
    // not leftover memory.
    buffer.Fill(0xFF000000u);
    draw(buffer);
    return to_image(buffer);
}

QImage render_ramp(const RAMP& ramp, QSize size)
{
    return render_swatch(size, [&](FBUF& buffer) { ramp.Render(buffer); });
}

// The window's colour, as the texture swatches lie over it.
QColor window_colour()
{
    const PREFERENCE* preferences = current_preferences();
    // Only a plain colour can be used here; a missing preference or another kind of shader gives
    // black.
    if (const auto* colour = preferences ? dynamic_cast<const KCOLOR*>(preferences->GetWindowColor()) : nullptr) {
        const RGBA pixel = colour->Pixel();
        return QColor(pixel.red, pixel.green, pixel.blue);
    }
    return QColor(0, 0, 0);
}

// The picture a texture shows: a picture file's as the file holds it (no edges blurred
// by a placement on the raster), else (a picture kept in memory, a graphic) as it lies on
// the current raster; null without one.
KPTR<FBUF> texture_picture(TEXTURE& texture)
{
    // The picture is read the way whoever gave its name may reach it: the swatches paint
    // on the operator's time, a name a remote caller gave stays judged.
    const REMOTE_CALLER_SCOPE giver(texture.name_mark);
    if (!texture.IsFromFrameBuffer() && !texture.name.isEmpty()) {
        try {
            PICTURE_IMPORT import(false, texture.name);
            const int type = import.Type();
            // These types, a null image and a failed read all fall through to the texture's own
            // swatch picture, so an unreadable file does not stop the painting.
            if (type != PIC_NONE && type != PIC_NATIVE && type != PIC_TEXT)
                if (KPTR<FBUF> picture(import.ReadImage()); picture)
                    return picture;
        } catch (const std::exception&) {
            // Not read here: the texture's own way below.
        }
    }
    return KPTR<FBUF>(texture.SwatchPicture());
}

// The texture's picture stretched over the whole swatch at its opacity over the window
// colour (as a ramp fills its swatch); black without a picture.
QImage render_texture(TEXTURE& texture, QSize size)
{
    if (size.isEmpty())
        return {};
    QImage swatch(size, QImage::Format_RGB32);
    KPTR<FBUF> picture = texture_picture(texture);
    if (!picture || !picture->HasPixels()) {
        swatch.fill(QColor(0, 0, 0));
        return swatch;
    }
    // The frame buffer's words are premultiplied 0xAARRGGBB, as Qt's premultiplied ARGB.
    QImage source(picture->Width(), picture->Height(), QImage::Format_ARGB32_Premultiplied);
    // Copied line by line, because an image's scan lines are addressed separately and need not
    // follow the buffer's spacing.
    for (int y = 0; y < picture->Height(); ++y)
        std::copy_n(picture->Row(y), picture->Width(), reinterpret_cast<uint32_t*>(source.scanLine(y)));
    swatch.fill(window_colour());
    QPainter p(&swatch);
    // Opacity is a percentage. A value of 250 is held to 100 and 40 paints at 0.4, while NaN or
    // infinity counts as 0 and leaves just the window colour.
    const double opacity = std::isfinite(texture.opacity) ? std::clamp(texture.opacity, 0.0, 100.0) : 0.0;
    p.setOpacity(opacity / 100.0);
    p.drawImage(QPoint(0, 0), source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return swatch;
}

// The program's own kind icons: a keyhole on black, a camera on dark blue, a strip of film.
QImage draw_kind_icon(int number)
{
    // The number chooses both the size and the drawing: 290, 293 and 297 are the 37 x 26 icons,
    // and other numbers get 20 x 18.
    const bool large = number == 290 || number == 293 || number == 297;
    const QSize size = large ? QSize(37, 26) : QSize(20, 18);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const qreal w = size.width(), h = size.height();
    switch (number) {
    case 293:
    case 294: {
        image.fill(QColor(0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        // The measures are fractions of the icon's size, so both sizes share one drawing: at
        // height 26 the radius is 5.2 and at 18 it is 3.6.
        const qreal r = h * 0.2;
        p.drawEllipse(QPointF(w / 2, h * 0.38), r, r);
        QPainterPath foot;
        foot.moveTo(w / 2 - r * 0.5, h * 0.4);
        foot.lineTo(w / 2 + r * 0.5, h * 0.4);
        foot.lineTo(w / 2 + r * 0.9, h * 0.85);
        foot.lineTo(w / 2 - r * 0.9, h * 0.85);
        foot.closeSubpath();
        p.drawPath(foot);
        break;
    }
    case 290:
    case 291: {
        image.fill(QColor(0, 0, 128));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        p.drawRect(QRectF(w * 0.18, h * 0.3, w * 0.42, h * 0.4));
        QPolygonF lens;
        lens << QPointF(w * 0.6, h * 0.5) << QPointF(w * 0.84, h * 0.28) << QPointF(w * 0.84, h * 0.72);
        p.drawPolygon(lens);
        break;
    }
    // The film strip also serves as the answer for a number with no drawing of its own, so the
    // caller does not get an unfilled image.
    default: {
        image.fill(QColor(64, 64, 64));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255));
        const qreal hole = large ? 3 : 2;
        // A hole and a gap of the same width alternate, and a hole that would reach the right edge
        // is left out. At width 20 the holes start at 2, 6, 10 and 14; 18 is refused because 18 +
        // 2 is not below 20.
        for (qreal x = 2; x + hole < w; x += hole * 2) {
            p.drawRect(QRectF(x, 1, hole, hole));
            p.drawRect(QRectF(x, h - 1 - hole, hole, hole));
        }
        p.setBrush(QColor(128, 160, 200));
        // Leaves two pixels between the holes and the picture: in the small icon the holes end at
        // y 3, the picture runs from 5 to 13 and the lower holes begin at 15.
        p.drawRect(QRectF(3, hole + 3, w - 6, h - 2 * hole - 6));
        break;
    }
    }
    return image;
}

// The slot keeps a copy of the object unless it holds that object or an equivalent one;
// true when it changed.
template <class T>
bool keep_copy(KPTR<T>& slot, const T* object)
{
    // Two nulls count as equal, and null against an object counts as a change that empties the
    // slot. The slot takes a clone, so later edits of the caller's object do not reach the swatch
    // unnoticed.
    if (object == slot.get() || (object && slot && slot->IsEquivalent(object)))
        return false;
    slot = static_cast<T*>(KOBJ::CloneOrNull(object));
    return true;
}

// Copies the icon at the face's top-left, clipped to the face (no stretching); true when
// the large one fitted.
bool blit_kind(QPainter& p, const QRect& face, int large, int small)
{
    QImage icon = shader_kind_bitmap(large);
    // Only the width decides, since the clip below cuts off surplus height. A face 30 wide cannot
    // take a 37 wide icon, so the small one is drawn and false returned, which the clip swatch
    // uses to choose its border.
    const bool fits = icon.width() <= face.width();
    if (!fits)
        icon = shader_kind_bitmap(small);
    p.save();
    p.setClipRect(face);
    p.drawImage(face.topLeft(), icon);
    p.restore();
    return fits;
}
} // namespace

QImage shader_kind_bitmap(int number)
{
    // A bitmap registered under the number takes precedence over the built-in drawing.
    const QImage registered = button_bitmap(number);
    if (!registered.isNull())
        return registered;
    return draw_kind_icon(number);
}

// Hands back the former query so that the caller can restore it; setting an empty one brings back
// the idle loop's test.
std::function<bool()> set_swatch_playing_query(std::function<bool()> query)
{
    std::function<bool()> previous = std::move(playing_query());
    playing_query() = std::move(query);
    return previous;
}

// ---- SHADER_BUTTON ----

SHADER_BUTTON::SHADER_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
    // Starting with a colour gives the button something to paint before the first SetShader call.
    m_shader = new KCOLOR(RGBA::White);
}

SHADER_BUTTON::~SHADER_BUTTON() = default;

void SHADER_BUTTON::SetShader(const SHADER* shader)
{
    if (!keep_copy(m_shader, shader))
        return;
    // DrawContent checks the cached picture by size alone, so a new shader on a face of the same
    // size would otherwise keep showing the old picture.
    m_picture = QImage();
    update();
}

KCOLOR* SHADER_BUTTON::GetColorAt(int, int)
{
    SHADER* shader = m_shader.get();
    // The exact type is asked for, so a class derived from KCOLOR gives null here although
    // DrawContent paints it as a colour. The pointer returned is the button's own copy, and the
    // position plays no part in a flat colour.
    if (shader && typeid(*shader) == typeid(KCOLOR))
        return static_cast<KCOLOR*>(shader);
    return nullptr;
}

void SHADER_BUTTON::RedrawIfPostponed()
{
    if (!m_postponed)
        return;
    // Paints at once. The flag is left to paintEvent, which clears it, or sets it again if playing
    // still goes on.
    repaint();
}

void SHADER_BUTTON::paintEvent(QPaintEvent* event)
{
    if (swatches_wait()) {
        // Nothing is drawn in this case; the flag is the only record that a paint is still owed.
        m_postponed = true;
        return;
    }
    m_postponed = false;
    OWNERDRAW_BUTTON::paintEvent(event);
}

void SHADER_BUTTON::DrawContent(QPainter& p)
{
    SHADER* shader = m_shader.get();
    const QRect face = m_content;
    if (!shader || face.isEmpty()) {
        OWNERDRAW_BUTTON::DrawContent(p);
        return;
    }
    // A colour is filled directly, with its alpha ignored and no picture cached. The kinds below
    // differ in whether they need a rendered picture or just an icon.
    if (auto* colour = dynamic_cast<KCOLOR*>(shader)) {
        const RGBA pixel = colour->Pixel();
        p.fillRect(face, QColor(pixel.red, pixel.green, pixel.blue));
    } else if (auto* ramp = dynamic_cast<RAMP*>(shader)) {
        // One size comparison covers the first drawing, a resized face and a changed shader,
        // because a dropped picture has no size.
        if (m_picture.size() != face.size())
            m_picture = render_ramp(*ramp, face.size());
        p.drawImage(face.topLeft(), m_picture);
    } else if (auto* texture = dynamic_cast<TEXTURE*>(shader)) {
        if (m_picture.size() != face.size())
            m_picture = render_texture(*texture, face.size());
        p.drawImage(face.topLeft(), m_picture);
    } else if (auto* clip = dynamic_cast<CLIP_SHDR*>(shader)) {
        // The icon, and over the face but its edges the clip's first picture.
        const bool large = blit_kind(p, face, 297, 298);
        const int border = large ? 10 : 6;
        // The texture made for the clip's name is kept between paints and remade when the name
        // changes; the picture made from the old one must go with it.
        if (!m_clip_texture || m_clip_name != clip->name) {
            TEXTURE_VALUES values;
            values.unknown_resolution = 0;
            m_clip_texture = new TEXTURE(clip->name, values);
            m_clip_name = clip->name;
            m_picture = QImage();
        }
        // Splits the border between left and right and takes two pixels off the top and bottom. A
        // face of 60 x 30 with border 10 leaves a picture of 50 x 26.
        const QRect inner = face.adjusted(border / 2, 2, -(border - border / 2), -2);
        if (!inner.isEmpty()) {
            if (m_picture.size() != inner.size())
                m_picture = render_texture(*m_clip_texture, inner.size());
            p.drawImage(inner.topLeft(), m_picture);
        }
    } else if (dynamic_cast<KEYHOLE*>(shader)) {
        blit_kind(p, face, 293, 294);
    } else if (dynamic_cast<VIDEO_SHDR*>(shader)) {
        blit_kind(p, face, 290, 291);
    } else {
        OWNERDRAW_BUTTON::DrawContent(p);
    }
}

// ---- SCREEN_SHADER_BUTTON ----

SCREEN_SHADER_BUTTON::SCREEN_SHADER_BUTTON(QWidget* parent) : SHADER_BUTTON(parent) {}

SCREEN_SHADER_BUTTON::~SCREEN_SHADER_BUTTON() = default;

int SCREEN_SHADER_BUTTON::GetCheck() const
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    // With no document open the button reads as off.
    return graphic && !graphic->IsBackgroundHidden() ? 1 : 0;
}

SHADER* SCREEN_SHADER_BUTTON::GetShader()
{
    // The document's background is returned even while it is hidden; the window's colour stands in
    // only when there is no document or no background shader.
    if (KGEN_DOC* graphic = get_kgen_doc_if_open())
        if (SHADER* background = graphic->GetBackgroundShader())
            return background;
    PREFERENCE* preferences = GetPreferences();
    auto* window = preferences ? dynamic_cast<SHADER*>(preferences->GetWindowColor()) : nullptr;
    m_window_colour = window;
    return m_window_colour.get();
}

void SCREEN_SHADER_BUTTON::Toggle()
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    if (!graphic)
        return;
    // Showing again applies the button's own copy of the shader, not the one the document holds.
    if (graphic->IsBackgroundHidden())
        call_background_shader(EXEC_RUN, m_shader.get(), 0);
    else
        call_clear(EXEC_RUN, clear_background, -1);
}

// Makes the document match the given shader, where null stands for a hidden background. A state
// that is already right runs no command.
void SCREEN_SHADER_BUTTON::ApplyShader(SHADER* shader)
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    if (!graphic)
        return;
    if (shader) {
        // A hidden background is shown even with the shader it already has.
        if (shader != graphic->GetBackgroundShader() || graphic->IsBackgroundHidden())
            call_background_shader(EXEC_RUN, shader, 0);
    } else if (!graphic->IsBackgroundHidden()) {
        call_clear(EXEC_RUN, clear_background, -1);
    }
}

void SCREEN_SHADER_BUTTON::SetShader(SHADER* shader)
{
    // The swatch changes first and the document is compared afterwards, so the button follows the
    // caller even when no command is needed.
    SHADER_BUTTON::SetShader(static_cast<const SHADER*>(shader));
    SHADER* current = GetShader();
    // Without this test, setting the button from the document's own shader would run a background
    // command that changes nothing.
    const bool same = shader == current || (shader && current && current->IsEquivalent(shader));
    if (!same)
        ApplyShader(shader);
}

QString SCREEN_SHADER_BUTTON::GetName()
{
    return QStringLiteral("background");
}

void SCREEN_SHADER_BUTTON::Activate()
{
    // A background that is not showing is turned on first, so edits made through the active target
    // can be seen.
    if (GetCheck() != 1)
        ApplyShader(GetShader());
    SHADER_TARGET::Activate();
}

// ---- DETAIL_SHADER_BUTTON ----

namespace
{
// Ties a detail's tag to the name its button reports and to the command that sets or hides its
// shader.
struct DETAIL_KIND {
    uint32_t tag;
    const char* name;
    int32_t (*stub)(uint32_t flags, KOBJ* shader, int32_t hide);
};

// Tags are four characters long, so the shorter ones are padded with a space. A tag without a row
// here has no name, and RunCommand refuses it.
const DETAIL_KIND detail_kinds[] = {
    {kclass_code("face"), "face", call_face_shader},
    {kclass_code("edg "), "edge", call_edge_shader},
    {kclass_code("shad"), "shadow", call_shadow_shader},
    {kclass_code("ulin"), "underline", call_underline_shader},
    {kclass_code("frm "), "frame", call_frame_shader},
};

const DETAIL_KIND* detail_kind(uint32_t tag)
{
    for (const DETAIL_KIND& kind : detail_kinds)
        if (kind.tag == tag)
            return &kind;
    return nullptr;
}

bool same_shader(const SHADER* a, const SHADER* b)
{
    // Two nulls are the same shader; a null and a shader are not.
    return a == b || (a && b && a->IsEquivalent(b));
}
} // namespace

DETAIL_SHADER_BUTTON::DETAIL_SHADER_BUTTON(uint32_t tag, QWidget* parent) : SHADER_BUTTON(parent), m_tag(tag) {}

DETAIL_SHADER_BUTTON::~DETAIL_SHADER_BUTTON() = default;

int DETAIL_SHADER_BUTTON::GetCheck() const
{
    const KGEN_DOC* graphic = get_kgen_doc_if_open();
    // The other methods compare this state with 1, so whatever else the document reports is
    // treated as not shown.
    return graphic ? graphic->GetDetailShownState(m_tag) : 0;
}

QString DETAIL_SHADER_BUTTON::GetName()
{
    const DETAIL_KIND* kind = detail_kind(m_tag);
    return kind ? QString::fromLatin1(kind->name) : QString();
}

bool DETAIL_SHADER_BUTTON::RunCommand(SHADER* shader, int hide)
{
    const DETAIL_KIND* kind = detail_kind(m_tag);
    // An unknown tag or no open document ends here with false, before a command is run.
    if (!kind || !get_kgen_doc_if_open())
        return false;
    // A click is no command line: a failing command is reported as the frame reports one.
    try {
        kind->stub(EXEC_RUN, shader, hide);
        // True means only that the command did not throw; the number it returns is dropped.
        return true;
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, false);
        return false;
    }
}

SHADER* DETAIL_SHADER_BUTTON::DefaultShader()
{
    // Worked out once and then kept, so a later change of the window's colour does not alter a
    // default already taken.
    if (m_default)
        return m_default.get();
    // What a new detail of the kind is made with, else the window's colour.
    if (const SERIAL_CLASS* kind = kclass_runtime_class(m_tag)) {
        // The detail is made only to read its shader and is let go at the end of this block.
        KPTR<KOBJ> made(dynamic_cast<KOBJ*>(kind->CreateObject()));
        if (auto* detail = dynamic_cast<DETAIL*>(made.get()))
            m_default = detail->Shader();
    }
    if (!m_default) {
        const PREFERENCE* preferences = current_preferences();
        m_default = preferences ? dynamic_cast<SHADER*>(preferences->GetWindowColor()) : nullptr;
    }
    // The last resort is white, so callers need not test the result for null.
    if (!m_default)
        m_default = new KCOLOR(RGBA::White);
    return m_default.get();
}

// Chooses the shader to show in order of preference: the current look's detail of this kind, then
// for an underline the face's, then the button's own if it is newer than the look, and last the
// default. It changes only the button and runs no command.
void DETAIL_SHADER_BUTTON::Refresh()
{
    LOOK* look = title_style_link().CurrentLook();
    const DETAIL* detail = look ? look->FindDetail(m_tag) : nullptr;
    if (!detail && look && m_tag == kclass_code("ulin"))
        detail = look->FindDetail(kclass_code("face"));
    SHADER* candidate = detail ? detail->Shader() : nullptr;
    // Serials tell which is newer: an own shader with serial 12 stays against a look with 9 but
    // gives way to the default against one with 15. Without a look it simply stays.
    if (!candidate && m_own && (!look || m_own->Serial() > look->Serial()))
        candidate = m_own.get();
    if (!candidate)
        candidate = DefaultShader();
    // An equivalent shader is not cloned again, so m_own remains the same object and keeps the
    // serial that the test above reads.
    if (!same_shader(m_own.get(), candidate))
        m_own = static_cast<SHADER*>(KOBJ::CloneOrNull(candidate));
    // The base version is named on purpose: it only updates the picture, whereas this class's own
    // SetShader would run the command.
    SHADER_BUTTON::SetShader(static_cast<const SHADER*>(m_own.get()));
}

SHADER* DETAIL_SHADER_BUTTON::GetShader()
{
    Refresh();
    return m_own.get();
}

void DETAIL_SHADER_BUTTON::SetShader(SHADER* shader)
{
    // A shader the editor could not build is no order to hide the detail.
    if (!shader)
        return;
    SHADER_BUTTON::SetShader(static_cast<const SHADER*>(shader));
    // Compares with the shader last shown for the look, so setting the same one again does not run
    // the command.
    if (!same_shader(m_own.get(), shader))
        RunCommand(shader, 0);
    // Reads the look again after the command. If the command failed, this takes the swatch back
    // from the requested shader to the one in force.
    Refresh();
}

void DETAIL_SHADER_BUTTON::ShowEverywhere()
{
    // The command needs a shader to show the detail with, and Refresh provides one, from the
    // default if need be.
    if (!m_own)
        Refresh();
    RunCommand(m_own.get(), 0);
}

void DETAIL_SHADER_BUTTON::Toggle()
{
    if (GetCheck() != 1) {
        ShowEverywhere();
    } else {
        // Hiding passes no shader, only the hide flag.
        RunCommand(nullptr, 1);
        // Newer than the look: Refresh keeps showing it while the detail is hidden.
        if (m_own)
            m_own->Touch();
    }
    Refresh();
}

void DETAIL_SHADER_BUTTON::Activate()
{
    // A detail that is not shown is turned on before the button becomes the active target, so the
    // editor works on something visible.
    if (GetCheck() != 1)
        ShowEverywhere();
    Refresh();
    SHADER_TARGET::Activate();
}

// ---- RAMP_BUTTON ----

RAMP_BUTTON::RAMP_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent) {}

RAMP_BUTTON::~RAMP_BUTTON() = default;

void RAMP_BUTTON::SetRamp(const RAMP* ramp)
{
    // An equivalent ramp keeps the rendered picture and causes no repaint.
    if (!keep_copy(m_ramp, ramp))
        return;
    m_picture = QImage();
    update();
}

QRect RAMP_BUTTON::FaceRect()
{
    // Not drawn yet: the frame's drawing places the face.
    if (m_content.isEmpty() && !size().isEmpty())
        Render(0);
    return m_content;
}

const QImage& RAMP_BUTTON::Picture()
{
    // Drawing and colour picking both take the picture from here, so a picked colour matches the
    // pixel on the screen.
    const QSize size = FaceRect().size();
    if (m_ramp && m_picture.size() != size)
        m_picture = render_ramp(*m_ramp, size);
    return m_picture;
}

int RAMP_BUTTON::GetQuadrant() const
{
    const QRect face = m_content;
    // Numbers the quarters 0 top left, 1 top right, 2 bottom left, 3 bottom right. On a 40 x 20
    // face a click at (30, 5) gives 2 * 0 + 1 = 1; a click exactly on a middle line counts as left
    // or top.
    return 2 * (m_click.y() > face.height() / 2) + (m_click.x() > face.width() / 2);
}

KCOLOR* RAMP_BUTTON::GetCornerColor()
{
    if (!m_ramp)
        return nullptr;
    Picture();
    // GetQuadrant reads m_content as it stands, so FaceRect has to place the face before it is
    // asked. With no face the top left corner is taken.
    const int quadrant = FaceRect().isEmpty() ? 0 : GetQuadrant();
    // The order must match the numbers GetQuadrant returns.
    KCOLOR* corners[4] = {m_ramp->TopLeft(), m_ramp->TopRight(), m_ramp->BottomLeft(), m_ramp->BottomRight()};
    m_corner = corners[quadrant];
    return m_corner.get();
}

KCOLOR* RAMP_BUTTON::GetColorAt(int x, int y)
{
    if (!m_ramp)
        return nullptr;
    const QImage& picture = Picture();
    // The position comes in the button's coordinates and the picture begins at the face: with the
    // face at (3, 3), point (10, 8) reads pixel (7, 5).
    const QPoint at = QPoint(x, y) - FaceRect().topLeft();
    // Points on the frame around the face give null, as does a picture that could not be rendered.
    if (!picture.rect().contains(at))
        return nullptr;
    // A new colour is made for the answer and held by the button, which replaces it at the next
    // successful call.
    m_answer = new KCOLOR(RGBA::FromWord(picture.pixel(at) | 0xFF000000u));
    return m_answer.get();
}

void RAMP_BUTTON::DrawContent(QPainter& p)
{
    if (!m_ramp) {
        OWNERDRAW_BUTTON::DrawContent(p);
        return;
    }
    p.drawImage(m_content.topLeft(), Picture());
}

void RAMP_BUTTON::mousePressEvent(QMouseEvent* event)
{
    const QRect face = FaceRect();
    const QPoint at = event->position().toPoint();
    // A press on the frame is ignored and leaves the last remembered corner unchanged.
    if (!face.contains(at))
        return;
    int command = 0;
    if (event->button() == Qt::LeftButton)
        command = m_id;
    else if (event->button() == Qt::RightButton)
        command = m_right_command;
    else
        return;
    // Stored before the command goes out, because whoever handles it may ask for the corner colour
    // straight away.
    m_click = at - face.topLeft();
    // The command may lead to the button being deleted; the guarded pointer keeps the signal from
    // being sent by a dead object.
    QPointer<RAMP_BUTTON> alive(this);
    if (command && ownerdraw_hooks().send_command)
        ownerdraw_hooks().send_command(command);
    if (alive)
        emit QuadrantClicked(event->button() == Qt::RightButton);
}

// The press has already done everything, so the release is swallowed and the base button's
// handling of it does not run.
void RAMP_BUTTON::mouseReleaseEvent(QMouseEvent*) {}

// ---- EYEBUT ----

namespace
{
// The eyedropper's picture: a pipette leaning to the right, its bulb at the top, on the
// buttons' light grey (which a disabled button leaves out of its embossed picture).
QImage eyedropper_picture()
{
    QImage picture(20, 18, QImage::Format_RGB32);
    picture.fill(button_light_grey);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(0, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPoint(4, 14), QPoint(11, 7));
    painter.setPen(QPen(QColor(0, 0, 0), 1));
    painter.drawLine(QPoint(2, 16), QPoint(4, 14));
    painter.setBrush(QColor(0, 0, 128));
    painter.drawEllipse(QRect(11, 1, 6, 6));
    painter.drawLine(QPoint(9, 5), QPoint(13, 9));
    return picture;
}

// Shows the pipette and keeps the place the form gave the button.
void show_pipette(BITMAP_BUTTON& button)
{
    // Drawn and registered only when the name has no picture yet, so one registered earlier is
    // kept and later buttons share it.
    if (button_bitmap(QStringLiteral("EYEDROPPER")).isNull())
        register_button_bitmap(QStringLiteral("EYEDROPPER"), eyedropper_picture());
    const QRect place = button.geometry();
    button.LoadBitmapNamed(QStringLiteral("EYEDROPPER"));
    button.setGeometry(place);
}
} // namespace

EYEBUT::EYEBUT(QWidget* parent) : BITMAP_BUTTON(parent)
{
    show_pipette(*this);
}

EYEBUT::~EYEBUT() = default;

bool EYEBUT::AutoLoad(int id, QWidget* parent)
{
    // Remembered even if attaching fails, because PickAt sends its notice to this widget and turns
    // to the parent only without it.
    m_owner = parent;
    const bool attached = SubclassItem(id, parent, 10);
    m_id = id;
    if (attached)
        show_pipette(*this);
    return attached;
}

KCOLOR* EYEBUT::GetColor() const
{
    return m_colour.get();
}

void EYEBUT::mousePressEvent(QMouseEvent* event)
{
    BITMAP_BUTTON::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The cursor is set for the left button only and goes back to normal in mouseReleaseEvent;
        // if there is no such cursor the pointer stays as it is.
        if (MOUSE_CURSOR* cursor = program_cursor(4))
            cursor->Set();
    }
}

void EYEBUT::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    // Worked out before the base handler runs, since that call may end with the button deleted.
    const bool inside = rect().contains(event->position().toPoint());
    QPointer<EYEBUT> alive(this);
    BITMAP_BUTTON::mouseReleaseEvent(event);
    if (!alive || event->button() != Qt::LeftButton)
        return;
    QApplication::restoreOverrideCursor();
    unsetCursor();
    // Qt sends the release to the widget that was pressed, wherever the pointer is by then.
    // Letting go over the button itself is therefore a plain click and picks nothing.
    if (!inside)
        PickAt(global);
}

bool EYEBUT::PickAt(const QPoint& global)
{
    // The deepest visible widget of the program under the point.
    QWidget* under = QApplication::widgetAt(global);
    // Null means that no widget of this program lies under the point, so colours cannot be taken
    // from other programs' windows.
    if (!under || under == this)
        return false;
    const QPoint local = under->mapFromGlobal(global);
    // The widget is asked first, because it may know its exact colour at the point; only without
    // an answer is the drawn pixel read.
    KCOLOR* answer = query_colour_at(under, local);
    if (answer) {
        m_colour = answer;
    } else {
        // The widget's own picture at that point, opaque.
        const QImage pixel = under->grab(QRect(local, QSize(1, 1))).toImage();
        // If the grab gives no image the picked colour is black.
        const QRgb rgb = pixel.isNull() ? 0u : pixel.pixel(0, 0);
        m_colour = new KCOLOR(RGBA(uint8_t(qBlue(rgb)), uint8_t(qGreen(rgb)), uint8_t(qRed(rgb)), 255));
    }
    QWidget* owner = m_owner ? m_owner.data() : parentWidget();
    // The colour is stored before this notice, so the receiver can read it with GetColor. The
    // notification goes in the upper 16 bits and the id in the lower ones: id 528 fills them with
    // 0x0210, and the mask keeps a larger id out of the notification's part. Without an owner the
    // pick still counts.
    if (owner)
        send_private_message(owner, WM_CONTROL_COMMAND, (intptr_t(picked_notification) << 16) | (m_id & 0xFFFF),
                             reinterpret_cast<intptr_t>(this));
    return true;
}

namespace
{
PROMPT_EYEDROPPER g_prompt_eyedropper_before;
bool g_prompt_eyedropper_installed = false;
} // namespace

void install_prompt_eyedropper()
{
    PROMPT_EYEDROPPER eyedropper;
    // An eyedropper that cannot attach to its place in the dialog is deleted here, and null tells
    // the caller there is none.
    eyedropper.make = [](QWidget* dialog, int id) -> QWidget* {
        auto* eye = new EYEBUT(dialog);
        if (!eye->AutoLoad(id, dialog)) {
            delete eye;
            return nullptr;
        }
        return eye;
    };
    eyedropper.picked = [](QWidget* button) -> const KCOLOR* {
        // A widget of another class gives null instead of being read as an eyedropper.
        auto* eye = qobject_cast<EYEBUT*>(button);
        return eye ? eye->GetColor() : nullptr;
    };
    eyedropper.picked_notification = EYEBUT::picked_notification;
    const PROMPT_EYEDROPPER before = set_prompt_eyedropper(std::move(eyedropper));
    // Only the first installation saves what was there. A repeated one would save these same
    // functions, and removal would then put them back.
    if (!g_prompt_eyedropper_installed)
        g_prompt_eyedropper_before = before;
    g_prompt_eyedropper_installed = true;
}

void remove_prompt_eyedropper()
{
    if (!g_prompt_eyedropper_installed)
        return;
    set_prompt_eyedropper(std::move(g_prompt_eyedropper_before));
    // The moved-from object is set to a known empty state, and clearing the flag lets a later
    // installation save afresh.
    g_prompt_eyedropper_before = PROMPT_EYEDROPPER();
    g_prompt_eyedropper_installed = false;
}
