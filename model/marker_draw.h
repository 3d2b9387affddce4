// What the marker kinds share to draw themselves: the five pens, lines and outlines that
// are clipped to the painted rectangle before they reach the painter (a far-off corner
// must neither overflow the painter's fixed-point coordinates nor make it walk millions
// of pixels), the hatching of selected things, copies from the display buffer, and the
// registration of the marker classes. Private to the marker files.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"

#include <QPen>

class QImage;
class QPainter;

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
// (inclusive) cut to the clip.
void hatch_rows(QPainter& painter, const INT_RECT& bounds, const INT_RECT& clip);
// The display buffer's pixels back over the rectangle, cut to the buffer and the clip.
void copy_back(QPainter& painter, const QImage* buffer, const INT_RECT& rect, const INT_RECT& clip);

// Rectangles in client pixels, right and bottom exclusive.
bool meets(const INT_RECT& a, const INT_RECT& b);
// Every pixel of the inner rectangle lies in the outer one (an empty inner one is covered).
bool covers(const INT_RECT& outer, const INT_RECT& inner);
INT_RECT inflated(const INT_RECT& rect, int32_t by);
} // namespace marker_draw
