#include "editviews/browsers/style_thumbnails.h"

#include "core/fstring.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "klang/preference.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/script_support.h"
#include "editviews/style/style_presets.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "render/typeface.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <exception>

STYLE_THUMBNAILS::STYLE_THUMBNAILS() = default;

STYLE_THUMBNAILS::~STYLE_THUMBNAILS() = default;

QImage STYLE_THUMBNAILS::Placeholder()
{
    QImage image(sample_width, sample_height, QImage::Format_RGB32);
    image.fill(QApplication::palette().color(QPalette::Button));
    return image;
}

QColor STYLE_THUMBNAILS::Background()
{
    return QApplication::palette().color(QPalette::Light);
}

QString STYLE_THUMBNAILS::SampleTypefaceName()
{
    TYPEFACE_LIST installed(TYPEFACE_LIST::truetype);
    installed.Fill();
    const QString preferred = default_font_name();
    if (installed.Contains(preferred))
        return preferred;
    if (installed.Contains(QStringLiteral("MS Sans Serif")))
        return QStringLiteral("MS Sans Serif");
    return installed.Names().isEmpty() ? preferred : installed.Names().front();
}

void STYLE_THUMBNAILS::PrepareSample()
{
    if (m_font)
        return;
    FONT_VALUES values;
    values.typeface = SampleTypefaceName();
    // The pair fills the sample's height with its capitals and ascenders, with room to
    // spare at the sides (a size of the whole height cuts the tops off).
    values.size = sample_height * 2 / 3;
    try {
        m_font = cmd_font(values);
    } catch (const std::exception&) {
        m_font = nullptr;   // no sample can be drawn: the placeholders stay
    }
    // The script of the first style preset's font chooses the characters.
    get_sample_characters(&m_first, &m_second, style_presets_link().GetFont(1));
}

void STYLE_THUMBNAILS::ReleaseSample()
{
    m_font = nullptr;
}

void STYLE_THUMBNAILS::BuildLooks(int n)
{
    m_names.clear();
    m_images.clear();
    m_fresh.clear();
    const int count = preset_look_count();
    const QImage placeholder = Placeholder();
    for (int i = 0; i < count; ++i) {
        m_names << preset_look_name(i);
        m_images.push_back(placeholder);
        m_fresh.push_back(false);
    }
    m_built = true;
    m_finished = false;
    for (int i = 0; i < std::min(n, count); ++i)
        Draw(i);
    m_next = std::clamp(n, 0, count);
    if (std::all_of(m_fresh.begin(), m_fresh.end(), [](bool fresh) { return fresh; })) {
        m_finished = true;
        ReleaseSample();
    }
}

QString STYLE_THUMBNAILS::GetLookName(int index) const
{
    return index >= 0 && index < m_names.size() ? m_names[index] : QString();
}

bool STYLE_THUMBNAILS::IsFresh(int index) const
{
    return index >= 0 && index < int(m_fresh.size()) && m_fresh[size_t(index)];
}

QImage STYLE_THUMBNAILS::RenderSample(int index, QSize size)
{
    if (size.isEmpty())
        return {};
    KPTR<LOOK> look(get_preset_look(index));
    if (!look)
        return {};
    PrepareSample();
    if (!m_font)
        return {};
    std::unique_ptr<KGEN_DOC> document = LETTER_BUTTON::MakeCharacterDocument(m_first, m_second, m_font.get(),
                                                                              look.get());
    // The sample is a window of the size's pixels onto a raster of the layout raster's
    // proportions, scaled with the size (at 64 x 48 the layout raster itself): each world
    // unit takes the pixels it takes on that raster, centred on the sample. The raster is the
    // whole one, not the window: what a look fits to the raster (a texture's picture) is
    // fitted as it is on a title, so the sample shows what the look applies.
    const VIDEO_RASTER layout = render_current_raster();
    const DRECT world = render_world_box();
    const double layout_w = std::max(1, layout.right), layout_h = std::max(1, layout.bottom);
    const double scale = double(size.width()) / sample_width;
    const double world_w = world.right - world.left, world_h = world.top - world.bottom;
    if (world_w == 0.0 || world_h == 0.0)
        return {};
    DMATRIX transform(DMATRIX::scale, layout_w * scale / world_w, -layout_h * scale / world_h, 1.0);
    transform.AddTranslation(size.width() / 2.0, size.height() / 2.0, 0.0);
    const VIDEO_RASTER raster(int(std::lround(layout_w * scale)), int(std::lround(layout_h * scale)), layout.aspect);
    const PREFERENCE* preferences = current_preferences();
    const int quality = preferences ? preferences->RenderMode() : 4;
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(document.get(), nullptr, INT_RECT(0, 0, size.width(), size.height()),
                                                   transform, raster, quality, KGEN_RENDERER::mode_all));
    renderer->RenderAll();
    KPTR<FBUF> picture(renderer->Target());
    if (!picture || !picture->HasPixels() || picture->Width() != size.width() || picture->Height() != size.height())
        return {};
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        std::copy(picture->Row(y), picture->Row(y) + size.width(), reinterpret_cast<uint32_t*>(drawn.scanLine(y)));
    QImage shown(size, QImage::Format_RGB32);
    shown.fill(Background());
    QPainter painter(&shown);
    painter.drawImage(0, 0, drawn);
    painter.end();
    return shown;
}

bool STYLE_THUMBNAILS::Draw(int index)
{
    if (index < 0 || index >= int(m_images.size()))
        return false;
    // A look this build has no text for keeps its placeholder: there is nothing to draw.
    const QImage sample = RenderSample(index, QSize(sample_width, sample_height));
    if (!sample.isNull()) {
        m_images[size_t(index)] = sample;
        ++m_draw_count;
    }
    m_fresh[size_t(index)] = true;
    return true;
}

int STYLE_THUMBNAILS::IdleStep(int first, int last, int* drawn)
{
    if (drawn)
        *drawn = -1;
    if (!m_built || m_finished)
        return 0;
    const int count = int(m_fresh.size());
    int chosen = -1;
    if (first <= last)
        for (int i = std::max(first, 0); i <= std::min(last, count - 1) && chosen < 0; ++i)
            if (!m_fresh[size_t(i)])
                chosen = i;
    if (chosen < 0 && m_next >= 0 && m_next < count && !m_fresh[size_t(m_next)])
        chosen = m_next;
    for (int i = 0; i < count && chosen < 0; ++i)
        if (!m_fresh[size_t(i)])
            chosen = i;
    if (chosen < 0) {
        ReleaseSample();
        m_finished = true;
        return 0;
    }
    Draw(chosen);
    m_next = chosen + 1 >= count ? 0 : chosen + 1;
    if (drawn)
        *drawn = chosen;
    return 1;
}
