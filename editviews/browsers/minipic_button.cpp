#include "editviews/browsers/minipic_button.h"

#include "klang/preference.h"
#include "fileio/picture_import.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "shell/divud_doc.h"
#include "pixels/video_raster.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
bool (*g_playing)() = nullptr;

uint32_t window_colour_word()
{
    const PREFERENCE* preferences = current_preferences();
    auto* colour = preferences ? dynamic_cast<KCOLOR*>(preferences->GetWindowColor()) : nullptr;
    return colour ? colour->Pixel().Word() : 0xFFFFFFFFu;
}

// The picture a file shows: a native document's stored preview, else the imported picture
// fitted to the video raster. Null when the file has neither.
KPTR<FBUF> source_picture(const QString& path)
{
    DIVUD_DOC header;
    if (header.ReadHeader(path)) {
        KPTR<KOBJ> preview(header.ReadPreview());
        if (auto* array = dynamic_cast<PIXARR*>(preview.get()))
            return KPTR<FBUF>(array->ToFbuf());
        return KPTR<FBUF>();
    }
    PICTURE_IMPORT import;
    import.LoadFile(path);
    if (import.Type() == PIC_NONE)
        return KPTR<FBUF>();
    return KPTR<FBUF>(import.GetBitmap(current_raster(), PICTURE_CONVERSION{}));
}

QImage image_of(const FBUF& buffer)
{
    QImage image(buffer.Width(), buffer.Height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < buffer.Height(); ++y)
        std::memcpy(image.scanLine(y), buffer.Row(y), size_t(buffer.Width()) * 4);
    return image;
}
} // namespace

void set_minipic_playing_test(bool (*playing)())
{
    g_playing = playing;
}

MINIPIC_BUTTON::MINIPIC_BUTTON(QWidget* parent) : OWNERDRAW_BUTTON(parent) {}

MINIPIC_BUTTON::~MINIPIC_BUTTON() = default;

QSize MINIPIC_BUTTON::FaceSize() const
{
    return QSize(std::max(0, width() - m_margin_x), std::max(0, height() - m_margin_y));
}

void MINIPIC_BUTTON::SetFile(const QString& path)
{
    const QFileInfo info(path);
    const QDateTime time = path.isEmpty() ? QDateTime() : info.lastModified();
    const qint64 size = path.isEmpty() ? -1 : info.size();
    // A copy put in place keeps its time but rarely its size: either change counts.
    if (path == m_path && time == m_time && size == m_size)
        return;
    m_path = path;
    m_time = time;
    m_size = size;
    m_picture = nullptr;
    update();
}

bool MINIPIC_BUTTON::IdleLoad()
{
    if (g_playing && g_playing())
        return false;
    if (m_picture || m_path.isEmpty())
        return false;
    const QSize face = FaceSize();
    if (face.width() <= 0 || face.height() <= 0)
        return false;
    KPTR<FBUF> picture(new FBUF(face.width(), face.height()));
    picture->Allocate();
    ++m_load_count;
    if (!RenderMiniature(picture.get(), window_colour_word())) {
        // Nothing to show: the face stays plain, and the file is not read again until it
        // changes (an empty picture marks it done).
        picture = KPTR<FBUF>(new FBUF);
    }
    m_picture = picture;
    update();
    return true;
}

bool MINIPIC_BUTTON::RenderMiniature(FBUF* target, uint32_t background) const
{
    if (m_path.isEmpty() || !target || !target->HasPixels())
        return false;
    KPTR<FBUF> source = source_picture(m_path);
    if (!source || !source->HasPixels())
        return false;
    return target->StretchFrom(*source, 2, background);
}

KCOLOR* MINIPIC_BUTTON::GetColorAt(int x, int y)
{
    // The point is in the button's coordinates; the miniature starts at the face origin.
    const QSize face = FaceSize();
    const int fx = x - face_origin.x(), fy = y - face_origin.y();
    if (face.isEmpty() || fx < 0 || fy < 0 || fx >= face.width() || fy >= face.height())
        return nullptr;
    KPTR<FBUF> buffer(new FBUF(face.width(), face.height()));
    buffer->Allocate();
    if (!RenderMiniature(buffer.get(), 0))
        return nullptr;
    m_eyedropped = new KCOLOR(RGBA::FromWord(buffer->GetPixel(fx, fy)));
    return m_eyedropped.get();
}

void MINIPIC_BUTTON::DrawContent(QPainter& painter)
{
    const QRect face(face_origin + m_press_offset, FaceSize());
    if (m_picture && m_picture->HasPixels())
        painter.drawImage(face.topLeft(), image_of(*m_picture));
    else
        painter.fillRect(face, palette().color(QPalette::Button));
}
