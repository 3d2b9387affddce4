// What the marker kinds share to draw themselves: the five pens, lines and outlines that
// are clipped to the painted rectangle before they reach the painter (a far-off corner
// must neither overflow the painter's fixed-point coordinates nor make it walk millions
// of pixels), the hatching of selected things, copies from the display buffer, and the
// registration of the marker classes. Private to the marker files.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <QImage>
#include <QPainter>
#include <QPen>
#include <array>

// Marker classes are never made by archives: run-time identity and a K class code only,
// registered by register_class_CLASS(), which the file's registration calls at start-up.
#define IMPLEMENT_MARKER_CLASS(CLASS, BASE, CODE)                                                        \
    IMPLEMENT_DYNAMIC_CLASS(CLASS, BASE)                                                                 \
    KCLASS CLASS::kclass_##CLASS;                                                                        \
    KCLASS* CLASS::GetKClass() const { return &kclass_##CLASS; }                                         \
    static void register_class_##CLASS()                                                                 \
    {                                                                                                    \
        RegisterKClass(&CLASS::kclass_##CLASS, kclass_code(CODE), SERIAL_CLASS_OF(CLASS));               \
    }

namespace marker_draw
{
// Every pen is a cosmetic one-pixel pen with flat caps: a line leaves out its last pixel,
// so the edges of a closed outline meet without a pixel drawn twice (which exclusive-or
// drawing would cancel).
QPen solid_white();
QPen dotted_white();
QPen solid_red();
QPen dotted_red();
// One pixel on, three off, in phase with the client's x so neighbouring hatches line up.
QPen hatch(int32_t x);

IPOINT mid(const IPOINT& a, const IPOINT& b);
IPOINT offset(const IPOINT& a, int32_t dx, int32_t dy);

// The segment a-b with the painter's pen, clipped to the rectangle (right and bottom
// exclusive) widened by two pixels.
void line(QPainter& painter, const IPOINT& a, const IPOINT& b, const INT_RECT& clip);
// The same through double end points (rounded after clipping).
void line(QPainter& painter, double ax, double ay, double bx, double by, const INT_RECT& clip);
// p0-p1-p2-p3-p0.
void outline(QPainter& painter, const QUAD& quad, const INT_RECT& clip);
// The polygon filled with the painter's brush and outlined with its pen, cut to the
// rectangle first.
void polygon(QPainter& painter, const IPOINT* points, int count, const INT_RECT& clip);
// Lines with the hatch pen on every row that is a multiple of 12, across the bounds
// (inclusive) cut to the clip. Drawn into a picture that stands at (dx, dy) on the client,
// the rows and the pen's phase are the client's.
void hatch_rows(QPainter& painter, const INT_RECT& bounds, const INT_RECT& clip, int32_t dx = 0, int32_t dy = 0);
// The display buffer's pixels back over the rectangle, cut to the buffer and the clip.
void copy_back(QPainter& painter, const QImage* buffer, const INT_RECT& rect, const INT_RECT& clip);

// Small pictures of symbols that are drawn again and again at the same size and phase (a
// row end's triangle moving along its row as letters are typed), so that a draw is one
// copy instead of a fill, an outline and hatching through the painter. Each picture is
// transparent where the symbol leaves the client as it is. A marker list keeps one set
// for its view; the oldest picture makes room for a new one.
class SYMBOL_PICTURES {
public:
    // What decides a picture's pixels: its size and the symbol's shape, colours and
    // phases, as numbers the symbol chooses.
    struct KEY {
        std::array<int32_t, 12> values{};
        bool operator==(const KEY& other) const { return values == other.values; }
    };
    // The picture for the key, drawn by draw(painter) onto a transparent picture of the
    // size (pen and brush are the drawer's to set) the first time.
    template <class DRAW>
    const QImage& Get(const KEY& key, int width, int height, DRAW&& draw)
    {
        for (const ENTRY& entry : m_entries)
            if (!entry.picture.isNull() && entry.key == key)
                return entry.picture;
        ENTRY& entry = m_entries[m_next];
        m_next = (m_next + 1) % int(m_entries.size());
        entry.key = key;
        entry.picture = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        entry.picture.fill(Qt::transparent);
        QPainter painter(&entry.picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        draw(painter);
        return entry.picture;
    }

private:
    struct ENTRY {
        KEY key;
        QImage picture;
    };
    std::array<ENTRY, 8> m_entries;
    int m_next = 0;
};

// Rectangles in client pixels, right and bottom exclusive.
bool meets(const INT_RECT& a, const INT_RECT& b);
// Every pixel of the inner rectangle lies in the outer one (an empty inner one is covered).
bool covers(const INT_RECT& outer, const INT_RECT& inner);
INT_RECT inflated(const INT_RECT& rect, int32_t by);
} // namespace marker_draw
