#include "editviews/browsers/layer_thumbnails.h"

#include "core/geometry.h"
#include "klang/preference.h"
#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/root.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "pixels/video_raster.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace layer_browser
{
int state_code(const LAYER* layer)
{
    if (!layer)
        return 0;
    return (layer->OwnShow() ? 0 : 2) + (layer->IsLocked() ? 1 : 0);
}

QString label(int number, const LAYER* layer, bool has_automation_layers)
{
    QString tag;
    if (layer) {
        const int usage = layer->StringUsage();
        const uint32_t id = layer->AutomationId();
        const QString numbered = QStringLiteral("-%1] ").arg(id);
        switch (usage) {
        case usage_query:
        case usage_replace:
            tag = usage == usage_query ? QStringLiteral(" [Query") : QStringLiteral(" [Replace");
            if (!has_automation_layers)
                tag += QStringLiteral("] ");
            else
                tag += id != 0 ? numbered : QStringLiteral("-OFF] ");
            break;
        case usage_macro: tag = QStringLiteral(" [Macro] "); break;
        case usage_sql: tag = QStringLiteral(" [SQL] "); break;
        case usage_clock: tag = QStringLiteral(" [Clock") + (id != 0 ? numbered : QStringLiteral("-OFF] ")); break;
        default: break;
        }
        if (layer->GetNameRole() == role_clip) {
            QString word;
            layer->GetNameWord(word, 1);
            tag += QStringLiteral(" [Clip-") + word + QLatin1Char(']');
        }
    }
    QString text = QString::number(number) + tag;
    const QString* name = layer ? layer->GetLayerNameBuffer() : nullptr;
    if (name && !name->isEmpty())
        text += QStringLiteral(" - ") + *name;
    return text;
}

namespace
{
// An eye in a 16 x 15 box, open or shut.
void draw_eye(QPainter& painter, QPoint at, bool open)
{
    painter.save();
    painter.translate(at);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, 16, 15), QColor(192, 192, 192));
    QPainterPath lid;
    lid.moveTo(1, 7.5);
    lid.quadTo(8, open ? 0 : 4, 15, 7.5);
    lid.quadTo(8, open ? 15 : 11, 1, 7.5);
    painter.setPen(QPen(Qt::black, 1.2));
    if (open) {
        painter.setBrush(Qt::white);
        painter.drawPath(lid);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(8, 7.5), 2.5, 2.5);
    } else {
        painter.drawLine(QPointF(1, 7.5), QPointF(15, 7.5));
        for (int x : {4, 8, 12})
            painter.drawLine(QPointF(x, 8), QPointF(x - 1, 11));
    }
    painter.restore();
}

// A padlock in a 16 x 15 box, shackle closed or swung open.
void draw_padlock(QPainter& painter, QPoint at, bool locked)
{
    painter.save();
    painter.translate(at);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, 16, 15), QColor(192, 192, 192));
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    if (locked)
        painter.drawArc(QRectF(4, 1, 8, 10), 0, 180 * 16);
    else
        painter.drawArc(QRectF(8, 0, 8, 10), 0, 180 * 16);
    painter.setBrush(locked ? QColor(200, 160, 0) : QColor(240, 220, 120));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(2.5, 6.5, 11, 8));
    painter.restore();
}
} // namespace

QImage compose(const QImage& picture, int state)
{
    QImage image(image_width, picture_height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!picture.isNull())
        painter.drawImage(QRect(0, 0, picture_width, picture_height), picture);
    draw_eye(painter, QPoint(strip_box_x, 0), state < 2);
    draw_padlock(painter, QPoint(strip_box_x, 17), (state & 1) != 0);
    return image;
}
} // namespace layer_browser

using namespace layer_browser;

namespace
{
// The premultiplied pixels over black: each row copied and made opaque in one pass (the
// rows are told apart from the buffer's so the compiler vectorises the loop). `reuse`, a
// picture of that size no one else shares, is written over rather than a new one made.
QImage image_of(const FBUF& buffer, QImage reuse)
{
    const int width = buffer.Width(), height = buffer.Height();
    QImage image = reuse.isDetached() && reuse.width() == width && reuse.height() == height &&
                           reuse.format() == QImage::Format_RGB32
                       ? std::move(reuse)
                       : QImage(width, height, QImage::Format_RGB32);
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = 0; y < height; ++y) {
        uint32_t* __restrict row = reinterpret_cast<uint32_t*>(bits + stride * y);
        const uint32_t* __restrict from = buffer.Row(y);
        for (int x = 0; x < width; ++x)
            row[x] = from[x] | 0xFF000000u;
    }
    return image;
}

// The copy as it would show, every layer but `shown` hidden (0: the background alone),
// drawn into the thumbnail raster. With zoom the world drawn is the layer's box at 80 %
// of the thumbnail, kept to the raster's shape. A `shown` the copy has no layer of draws
// nothing and leaves `found` false. A picture drawn takes `reuse` as image_of does (a
// failed drawing leaves it as it was).
QImage draw_copy(KGEN_DOC& copy, int shown, bool zoom, bool* found = nullptr, QImage* reuse = nullptr)
{
    // One walk over the tree, in the order the layers are numbered: numbering each layer
    // on its own would walk every letter of the layers before it again, per layer.
    // Only the layers whose state differs are set: a set marks the layer changed.
    LAYER* shown_layer = nullptr;
    if (const ROOT* root = copy.GetRootIfAny()) {
        int n = 0;
        for (KNODE* at = next_in_preorder(root, root); at; at = next_in_preorder(at, root)) {
            LAYER* layer = as_layer(at);
            if (!layer)
                continue;
            const bool show = ++n == shown;
            if (show)
                shown_layer = layer;
            if ((layer->OwnShow() != 0) != show)
                layer->SetShow(show ? 1 : 0);
        }
    }
    if (found)
        *found = shown_layer != nullptr;
    if (shown > 0 && !shown_layer)
        return QImage();
    DRECT world = render_world_box();
    if (zoom && shown > 0)
        if (LAYER* layer = shown_layer) {
            DRECT box;
            layer->GetBox(box);
            const double box_w = std::abs(box.right - box.left), box_h = std::abs(box.top - box.bottom);
            const double world_w = world.right - world.left, world_h = world.top - world.bottom;
            if (box_w > 0 && box_h > 0 && world_w > 0 && world_h > 0) {
                const double k = std::max(box_w / world_w, box_h / world_h) / 0.8;
                const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
                world = DRECT(cx - world_w * k / 2, cy + world_h * k / 2, cx + world_w * k / 2, cy - world_h * k / 2);
            }
        }
    const double aspect = render_current_raster().aspect;
    const VIDEO_RASTER raster(picture_width, picture_height, aspect > 0 ? aspect : double(picture_width) / picture_height);
    const PREFERENCE* preferences = current_preferences();
    const int quality = preferences ? preferences->RenderMode() : 4;
    KPTR<FBUF> picture(copy.RenderRect(raster, world, INT_RECT(0, 0, picture_width, picture_height), quality,
                                       KGEN_RENDERER::mode_all));
    if (!picture || !picture->HasPixels() || picture->Width() != picture_width || picture->Height() != picture_height)
        return QImage();
    return image_of(*picture, reuse ? std::move(*reuse) : QImage());
}
} // namespace

LAYER_THUMBNAILS::LAYER_THUMBNAILS(KGEN_DOC* title) : m_title(title), m_identity(title ? title->GetIdentity() : 0) {}

bool LAYER_THUMBNAILS::Shows(const KGEN_DOC* title) const
{
    return title && title == m_title && title->GetIdentity() == m_identity;
}

LAYER_THUMBNAILS::~LAYER_THUMBNAILS() = default;

void LAYER_THUMBNAILS::CopyTitle()
{
    if (!m_title)
        return;
    auto copy = std::make_unique<KGEN_DOC>();
    // Never a view or an output of its own.
    copy->SetSampleRendering(1);
    copy->CopyFrom(*m_title, false, true);
    m_copy = std::move(copy);
    m_copied_at = m_title->GetContentCount();
}

void LAYER_THUMBNAILS::CopyIfChanged()
{
    // The title's content count goes up with every change: while it holds, the copy is
    // the title as it is.
    if (!m_copy || !m_title || m_title->GetContentCount() != m_copied_at)
        CopyTitle();
}

void LAYER_THUMBNAILS::Reset()
{
    CopyTitle();
    m_items.clear();
    m_blank = m_copy ? draw_copy(*m_copy, 0, false) : QImage();
    const int count = m_copy ? m_copy->GetLayerCount() : 0;
    for (int n = 1; n <= count; ++n)
        m_items.push_back({m_blank, 0, false});
    // No layer: one item showing the background.
    if (m_items.empty())
        m_items.push_back({m_blank, 0, true});
}

void LAYER_THUMBNAILS::Resync()
{
    const int before = m_copy ? m_copy->GetLayerCount() : -1;
    const int now = m_title ? m_title->GetLayerCount() : 0;
    if (before != now || (now == 0 && m_items.size() != 1) || (now > 0 && int(m_items.size()) != now)) {
        Reset();
        return;
    }
    CopyTitle();
}

QImage LAYER_THUMBNAILS::Image(int index) const
{
    if (index < 0 || index >= Count())
        return QImage();
    const ITEM& item = m_items[size_t(index)];
    return compose(item.picture.isNull() ? m_blank : item.picture, item.state);
}

bool LAYER_THUMBNAILS::IsFresh(int index) const
{
    return index >= 0 && index < Count() && m_items[size_t(index)].fresh;
}

int LAYER_THUMBNAILS::State(int index) const
{
    return index >= 0 && index < Count() ? m_items[size_t(index)].state : 0;
}

QString LAYER_THUMBNAILS::Label(int index) const
{
    LAYER* layer = m_title ? m_title->GetLayer(index + 1) : nullptr;
    return label(index + 1, layer, m_title && m_title->HasAutomationLayers());
}

QString LAYER_THUMBNAILS::ItemName(int index) const
{
    LAYER* layer = m_title ? m_title->GetLayer(index + 1) : nullptr;
    const QString* name = layer ? layer->GetLayerNameBuffer() : nullptr;
    return name && !name->isEmpty() ? *name : QString::number(index + 1);
}

bool LAYER_THUMBNAILS::RefreshLayer(int number)
{
    if (number < 1 || number > Count())
        return false;
    m_items[size_t(number - 1)].fresh = false;
    return true;
}

bool LAYER_THUMBNAILS::InsertLayer(int index)
{
    if (Count() <= 1 || (m_title && m_title->GetLayerCount() != Count() + 1))
        return false;
    const ITEM item{m_blank, 0, false};
    if (index < 0 || index >= Count())
        m_items.push_back(item);
    else
        m_items.insert(m_items.begin() + index, item);
    return true;
}

bool LAYER_THUMBNAILS::DeleteLayer(int index)
{
    if (index < 0 || index >= Count())
        return false;
    if (Count() == 1) {
        // The last layer went: the item stays, showing the background.
        m_items[0] = {m_blank, 0, true};
        return true;
    }
    m_items.erase(m_items.begin() + index);
    return true;
}

bool LAYER_THUMBNAILS::MoveLayer(int from, int to)
{
    if (from < 0 || from >= Count() || to < 0 || to >= Count())
        return false;
    if (from == to)
        return true;
    ITEM item = m_items[size_t(from)];
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + to, item);
    return true;
}

void LAYER_THUMBNAILS::MarkAllStale()
{
    const bool background_only = m_title && m_title->GetLayerCount() == 0;
    for (ITEM& item : m_items)
        item.fresh = background_only;
}

int LAYER_THUMBNAILS::IdleStep(int* drawn)
{
    if (drawn)
        *drawn = -1;
    const auto stale = std::find_if(m_items.begin(), m_items.end(), [](const ITEM& item) { return !item.fresh; });
    if (stale == m_items.end())
        return 0;
    const int index = int(stale - m_items.begin());
    int state = 0;
    if (m_title) {
        LAYER* live = m_title->GetLayer(index + 1);
        // Out of step with the title: left stale, and the caller rebuilds from the live
        // title rather than waiting on a layer that will never come.
        if (!live) {
            if (drawn)
                *drawn = out_of_step;
            return 0;
        }
        state = state_code(live);
        CopyIfChanged();
    }
    if (!m_copy)
        return 0;
    ITEM& item = m_items[size_t(index)];
    // The item's old picture is drawn over where it is the only holder of it.
    bool found = false;
    QImage picture = draw_copy(*m_copy, index + 1, m_zoom, &found, &item.picture);
    if (found)
        ++m_draw_count;
    else
        picture = m_blank;
    // A failed drawing keeps the picture the item had.
    if (!picture.isNull())
        item.picture = picture;
    item.state = state;
    item.fresh = true;
    if (drawn)
        *drawn = index;
    return std::any_of(m_items.begin(), m_items.end(), [](const ITEM& i) { return !i.fresh; }) ? 1 : 0;
}

void LAYER_THUMBNAILS::SetZoomToLayers(bool zoom)
{
    m_zoom = zoom;
    MarkAllStale();
}
