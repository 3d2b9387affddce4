/*
 * Builds shared pens, brushes, patterns and cursors inside function-local statics, so each comes
 * into being on its first request and callers then share the same object by reference or pointer.
 * Palette colours pass through system_colour, and the brushes made from them keep whatever the
 * palette held at that moment. Cursors are looked up by position with program_cursor; Set then
 * loads the shape if needed, applies it and records it as current for the whole program. Pen,
 * brush and font makers return fresh objects, and the frame functions turn window style bits into
 * pixel counts using the application's style.
 */
#include "platform/gdi_objects.h"

#include <QApplication>
#include <QBitmap>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

namespace
{
// Red sits in the low byte, so 0x0000FF is red and 0x00FFFF yellow. make_pen and make_brush read
// the opposite order, so a colour word made for one must not be handed to the other.
QColor colour_of(uint32_t colorref)
{
    // 0x00BBGGRR as the tables give them.
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

QPalette application_palette()
{
    return qApp ? QApplication::palette() : QPalette();
}

// Each byte of rows is one line of pixels with its highest bit leftmost, and rows must hold at
// least size bytes. For 0x55 (01010101), x = 0 tests bit 7, which is clear, and x = 1 tests bit 6,
// which is set. A size above 8 would repeat the same byte along the line.
QBrush pattern_brush(const uchar* rows, int size, const QColor& set, const QColor& clear)
{
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(x, y, (rows[y] >> (7 - x % 8)) & 1 ? set : clear);
    return QBrush(image);
}
} // namespace

// Reads the palette afresh on each call, so it follows palette changes that the cached brushes do
// not. An index outside the list gets the window background colour.
QColor system_colour(int index)
{
    const QPalette palette = application_palette();
    switch (index) {
    case COLOR_APPWORKSPACE: return palette.color(QPalette::Mid);
    case COLOR_WINDOW: return palette.color(QPalette::Base);
    case COLOR_WINDOWFRAME: return palette.color(QPalette::WindowText);
    case COLOR_WINDOWTEXT: return palette.color(QPalette::Text);
    case COLOR_BTNFACE: return palette.color(QPalette::Button);
    case COLOR_BTNSHADOW: return palette.color(QPalette::Dark);
    case COLOR_BTNHIGHLIGHT: return palette.color(QPalette::Light);
    case COLOR_3DDKSHADOW: return palette.color(QPalette::Shadow);
    default: return palette.color(QPalette::Window);
    }
}

const QPen& pen_white_dot()
{
    static const QPen pen(colour_of(0xFFFFFF), 1, Qt::DotLine);
    return pen;
}
const QPen& pen_red()
{
    static const QPen pen(colour_of(0x0000FF), 1, Qt::SolidLine);
    return pen;
}
const QPen& pen_red_dot()
{
    static const QPen pen(colour_of(0x0000FF), 1, Qt::DotLine);
    return pen;
}
const QPen& pen_yellow()
{
    static const QPen pen(colour_of(0x00FFFF), 1, Qt::SolidLine);
    return pen;
}
const QPen& pen_white_sparse_dot()
{
    // The non-zero dash and gap select make_pen's dashed branch, so the solid style passed here
    // has no effect. White reads the same in either byte order.
    static const QPen pen = make_pen(0xFFFFFF, 1, Qt::SolidLine, 1, 3);
    return pen;
}
const QBrush& brush_red()
{
    static const QBrush brush(colour_of(0x0000FF));
    return brush;
}
const QBrush& brush_yellow()
{
    static const QBrush brush(colour_of(0x00FFFF));
    return brush;
}
const QBrush& brush_magenta()
{
    static const QBrush brush(colour_of(0xFF00FF));
    return brush;
}
// The system-colour brushes read their colour once, when first asked for.
const QBrush& brush_app_workspace()
{
    static const QBrush brush(system_colour(COLOR_APPWORKSPACE));
    return brush;
}
const QBrush& brush_window()
{
    static const QBrush brush(system_colour(COLOR_WINDOW));
    return brush;
}
const QBrush& brush_window_frame()
{
    static const QBrush brush(system_colour(COLOR_WINDOWFRAME));
    return brush;
}
const QBrush& brush_button_face()
{
    static const QBrush brush(system_colour(COLOR_BTNFACE));
    return brush;
}
const QBrush& brush_button_shadow()
{
    static const QBrush brush(system_colour(COLOR_BTNSHADOW));
    return brush;
}
const QBrush& brush_button_highlight()
{
    static const QBrush brush(system_colour(COLOR_BTNHIGHLIGHT));
    return brush;
}
const QPen& stock_white_pen()
{
    // Width 0 is Qt's cosmetic pen: one pixel wide whatever the painter's scale.
    static const QPen pen(Qt::white, 0);
    return pen;
}
const QBrush& stock_null_brush()
{
    static const QBrush brush(Qt::NoBrush);
    return brush;
}
const QBrush& halftone_brush()
{
    // The first row starts with a clear bit, so pixel (0, 0) is white and (1, 0) black; the next
    // row is shifted by one.
    static const uchar rows[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    static const QBrush brush = pattern_brush(rows, 8, Qt::black, Qt::white);
    return brush;
}
const QBrush& one_pixel_pattern_brush()
{
    // A 1 x 1 pattern tiled over an area is one flat colour, so a solid brush gives the same
    // pixels.
    static const QBrush brush(Qt::white);
    return brush;
}
const QImage& checked_pattern()
{
    static const QImage pattern = [] {
        // The phase is the reverse of halftone_brush: 0xAA has its top bit set, so pixel (0, 0)
        // takes the highlight colour and (1, 0) the grey.
        static const uchar rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
        return pattern_brush(rows, 8, system_colour(COLOR_BTNHIGHLIGHT), QColor(192, 192, 192)).textureImage();
    }();
    return pattern;
}

// Here red is in bits 16 to 23: 0xFF0000 is red, where colour_of would make it blue. A dash
// without a gap, or a gap without a dash, is ignored and the given width and style apply.
QPen make_pen(uint32_t colour, int width, Qt::PenStyle style, int dash, int gap)
{
    const QColor c(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF));
    if (dash != 0 && gap != 0) {
        QPen pen(c, 0);   // cosmetic, one pixel
        pen.setDashPattern({qreal(dash), qreal(gap)});
        return pen;
    }
    return QPen(c, width, style);
}

QBrush make_brush(uint32_t colour)
{
    return QBrush(QColor(int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF)));
}

// ---- FFONT ----

namespace
{
// Holds the one check shared by SetFaceCheck, which replaces it, and the FFONT constructor, which
// reads it. While it is empty no face is refused.
std::function<bool(const QString&)>& face_check()
{
    static std::function<bool(const QString&)> check;
    return check;
}
} // namespace

void FFONT::SetFaceCheck(std::function<bool(const QString& face)> check)
{
    face_check() = std::move(check);
}

// A refused face leaves a default font and Created() false, so callers that pass check must ask
// Created() before using Font(). A height of 0 keeps the default size, because setPixelSize needs
// a positive value.
FFONT::FFONT(const QString& face, int height, bool bold, bool italic, bool check)
{
    // The check sees the name as given, with any leading '@' still on it.
    if (check && face_check() && !face_check()(face))
        return;
    QString family = face;
    // "@Face" becomes family "Face" with escapement 2700, in tenths of a degree. The QFont itself
    // is not turned, so whoever draws the text has to apply Escapement().
    if (family.startsWith(u'@')) {
        family.remove(0, 1);
        m_escapement = 2700;
    }
    m_font.setFamily(family);
    // A negative height is the character height, a positive one the cell height; both in pixels.
    if (height != 0)
        m_font.setPixelSize(std::abs(height));
    m_font.setWeight(bold ? QFont::Bold : QFont::Normal);
    m_font.setItalic(italic);
    m_created = true;
}

// ---- cursors ----

namespace
{
// The first two shapes are served by Qt's own cursors in Load; the others are drawn by
// draw_cursor.
enum SHAPE { arrow_shape, forbidden_shape, ibeam, dropper, crosshair, move_all, size_ns, size_we, size_nwse,
             size_nesw, rotate, hand, plus_point, minus_point, pen_point, scale_corner };

// Pairs a cursor number with its drawing; several numbers may share one shape, as 167 and 174 do.
// The position of a row in the table below matters too, because program_cursor counts by it: order
// 2 is the row with id 171.
struct CURSOR_ROW {
    uint16_t id;
    SHAPE shape;
};
// The program's cursors in the order the program makes them.
constexpr CURSOR_ROW cursor_rows[program_cursor_count] = {
    {32512, arrow_shape}, {171, ibeam},       {32648, forbidden_shape}, {227, dropper},   {164, crosshair},
    {172, hand},          {175, move_all},    {167, size_ns},           {168, size_we},   {166, size_nwse},
    {165, size_nesw},     {152, scale_corner}, {170, rotate},           {174, size_ns},   {173, size_we},
    {1625, plus_point},   {1624, minus_point}, {1623, pen_point},       {1626, move_all}, {318, size_we},
    {321, size_ns},
};

// The switch only collects a path and may move the hot spot; the drawing itself happens once,
// after it. A new shape therefore needs just a case that fills the path.
QCursor draw_cursor(SHAPE shape)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen outline(Qt::white, 3);
    QPen line(Qt::black, 1);
    // The wide white stroke must come first. The thin black line then keeps a white edge and shows
    // on dark and light backgrounds alike; the other order would cover it.
    auto stroke = [&](const QPainterPath& path) {
        p.strokePath(path, outline);
        p.strokePath(path, line);
    };
    QPainterPath path;
    QPoint hot(15, 15);
    // Draws a line from a to b with the arrow head at b. The helper line l runs from b back to a,
    // so turning it 30 degrees each way gives the two barbs, each 5 pixels long.
    auto arrow_line = [&](QPointF a, QPointF b) {
        path.moveTo(a);
        path.lineTo(b);
        const QLineF l(b, a);
        for (double turn : {30.0, -30.0}) {
            QLineF head = l;
            head.setLength(5);
            head.setAngle(l.angle() + turn);
            path.moveTo(b);
            path.lineTo(head.p2());
        }
    };
    switch (shape) {
    case ibeam:
        path.moveTo(12, 6), path.lineTo(18, 6), path.moveTo(15, 6), path.lineTo(15, 24);
        path.moveTo(12, 24), path.lineTo(18, 24);
        break;
    case dropper:
        path.moveTo(2, 29), path.lineTo(20, 11), path.lineTo(23, 14), path.lineTo(5, 29), path.closeSubpath();
        path.addEllipse(QPointF(25, 6), 4, 4);
        // The active point is the dropper's tip at the lower left, not the centre.
        hot = QPoint(2, 29);
        break;
    case crosshair: path.moveTo(15, 3), path.lineTo(15, 27), path.moveTo(3, 15), path.lineTo(27, 15); break;
    case move_all:
        arrow_line({15, 15}, {15, 3}), arrow_line({15, 15}, {15, 27}), arrow_line({15, 15}, {3, 15});
        arrow_line({15, 15}, {27, 15});
        break;
    case size_ns: arrow_line({15, 15}, {15, 3}), arrow_line({15, 15}, {15, 27}); break;
    case size_we: arrow_line({15, 15}, {3, 15}), arrow_line({15, 15}, {27, 15}); break;
    case size_nwse: arrow_line({15, 15}, {5, 5}), arrow_line({15, 15}, {25, 25}); break;
    case size_nesw: arrow_line({15, 15}, {25, 5}), arrow_line({15, 15}, {5, 25}); break;
    case scale_corner: arrow_line({5, 5}, {25, 25}), path.addRect(3, 3, 10, 10); break;
    case rotate:
        // The arc starts at the top (90 degrees) and sweeps 270 degrees counter-clockwise, ending
        // at 0 degrees, the point (25, 15). The arrow below ends at that same point, so its head
        // sits on the end of the arc.
        path.arcMoveTo(QRectF(5, 5, 20, 20), 90), path.arcTo(QRectF(5, 5, 20, 20), 90, 270);
        arrow_line({20, 15}, {25, 15});
        break;
    case hand: path.addRoundedRect(8, 10, 14, 16, 4, 4), path.moveTo(11, 10), path.lineTo(11, 3); break;
    case plus_point:
    case minus_point:
    case pen_point:
        // These three share a small pointer whose tip is at (1, 1), which is also the hot spot;
        // the mark at the lower right tells them apart.
        path.moveTo(1, 1), path.lineTo(1, 17), path.lineTo(5, 13), path.lineTo(11, 13), path.closeSubpath();
        // Plus and minus share the horizontal bar; plus adds a vertical one, and the two cross at
        // (23, 24).
        if (shape != pen_point)
            path.moveTo(18, 24), path.lineTo(28, 24);
        if (shape == plus_point)
            path.moveTo(23, 19), path.lineTo(23, 29);
        if (shape == pen_point)
            path.addEllipse(QPointF(22, 22), 4, 4);
        hot = QPoint(1, 1);
        break;
    default: break;
    }
    stroke(path);
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pixmap, hot.x(), hot.y());
}

// A non-owning pointer, one for the whole program and not one per window. Set compares against it
// by address, so two objects with the same id count as different cursors.
MOUSE_CURSOR*& current_cursor()
{
    static MOUSE_CURSOR* current = nullptr;
    return current;
}
int& change_count()
{
    static int count = 0;
    return count;
}
} // namespace

// The program's own table is searched before the system numbers, so a number found there gets the
// shape its row names. Later calls return at once.
void MOUSE_CURSOR::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    for (const CURSOR_ROW& row : cursor_rows)
        if (row.id == m_id) {
            if (row.shape == arrow_shape)
                m_cursor = QCursor(Qt::ArrowCursor);
            else if (row.shape == forbidden_shape)
                m_cursor = QCursor(Qt::ForbiddenCursor);
            else
                m_cursor = draw_cursor(row.shape);
            return;
        }
    // The system's cursors by their numbers; the arrow for any other.
    switch (m_id) {
    case 32513: m_cursor = QCursor(Qt::IBeamCursor); break;
    case 32514: m_cursor = QCursor(Qt::WaitCursor); break;
    case 32515: m_cursor = QCursor(Qt::CrossCursor); break;
    case 32642: m_cursor = QCursor(Qt::SizeFDiagCursor); break;
    case 32643: m_cursor = QCursor(Qt::SizeBDiagCursor); break;
    case 32644: m_cursor = QCursor(Qt::SizeHorCursor); break;
    case 32645: m_cursor = QCursor(Qt::SizeVerCursor); break;
    case 32646: m_cursor = QCursor(Qt::SizeAllCursor); break;
    case 32648: m_cursor = QCursor(Qt::ForbiddenCursor); break;
    case 32649: m_cursor = QCursor(Qt::PointingHandCursor); break;
    default: m_cursor = QCursor(Qt::ArrowCursor); break;
    }
}

void MOUSE_CURSOR::Set(QWidget* window)
{
    if (current_cursor() == this)
        return;
    Load();
    // Counted after the early return above, so setting the same cursor twice in a row adds only
    // one.
    ++change_count();
    if (window)
        window->setCursor(m_cursor);
    else if (qApp) {
        // Replacing the top override cursor instead of pushing another keeps repeated calls from
        // deepening Qt's override stack.
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(m_cursor);
        else
            QGuiApplication::setOverrideCursor(m_cursor);
    }
    current_cursor() = this;
}

MOUSE_CURSOR* MOUSE_CURSOR::GetCurrent()
{
    return current_cursor();
}

int MOUSE_CURSOR::ChangeCount()
{
    return change_count();
}

MOUSE_CURSOR* program_cursor(int order)
{
    // The objects live for the run, so the pointers stay valid and an order gives the same object
    // each time, which Set's comparison relies on. MOUSE_CURSOR has no default constructor, so
    // raising program_cursor_count without adding entries here does not compile.
    static MOUSE_CURSOR cursors[program_cursor_count] = {
        MOUSE_CURSOR(cursor_rows[0].id),  MOUSE_CURSOR(cursor_rows[1].id),  MOUSE_CURSOR(cursor_rows[2].id),
        MOUSE_CURSOR(cursor_rows[3].id),  MOUSE_CURSOR(cursor_rows[4].id),  MOUSE_CURSOR(cursor_rows[5].id),
        MOUSE_CURSOR(cursor_rows[6].id),  MOUSE_CURSOR(cursor_rows[7].id),  MOUSE_CURSOR(cursor_rows[8].id),
        MOUSE_CURSOR(cursor_rows[9].id),  MOUSE_CURSOR(cursor_rows[10].id), MOUSE_CURSOR(cursor_rows[11].id),
        MOUSE_CURSOR(cursor_rows[12].id), MOUSE_CURSOR(cursor_rows[13].id), MOUSE_CURSOR(cursor_rows[14].id),
        MOUSE_CURSOR(cursor_rows[15].id), MOUSE_CURSOR(cursor_rows[16].id), MOUSE_CURSOR(cursor_rows[17].id),
        MOUSE_CURSOR(cursor_rows[18].id), MOUSE_CURSOR(cursor_rows[19].id), MOUSE_CURSOR(cursor_rows[20].id),
    };
    // Orders count from 1: 1 gives cursors[0], 21 gives cursors[20], and 0 or 22 gives null.
    return order >= 1 && order <= program_cursor_count ? &cursors[order - 1] : nullptr;
}

// ---- frame metrics ----

FRAME_METRICS frame_metrics()
{
    FRAME_METRICS metrics;
    // Without an application the defaults of FRAME_METRICS stand. The border is not asked of the
    // style and keeps its default of 1.
    if (QStyle* style = qApp ? QApplication::style() : nullptr) {
        // Raised to at least 1, since a style may report 0 for a metric.
        metrics.caption = std::max(1, style->pixelMetric(QStyle::PM_TitleBarHeight));
        metrics.frame = std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
        metrics.dialog_frame = std::max(1, style->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1);
    }
    return metrics;
}

namespace
{
int frame_extra(uint32_t style, int caption)
{
    const FRAME_METRICS m = frame_metrics();
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be compared; a plain
    // non-zero test would take a window with only a border for one with a caption. With the
    // default metrics, a caption with a sizing frame gives 18 + 4 = 22, and a caption alone 18 + 1
    // = 19.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        if (style & WS_THICKFRAME)
            return caption + m.frame;
        if (style & WS_BORDER)
            return caption + m.border;
        return caption;
    }
    // Without a caption the border adds to the frame, and a sizing frame takes precedence over a
    // dialog frame. By the defaults, border and sizing frame give 1 + 4 = 5, a dialog frame alone
    // 3, and no bits 0.
    int extra = (style & WS_BORDER) ? m.border : 0;
    if (style & WS_THICKFRAME)
        extra += m.frame;
    else if (style & WS_DLGFRAME)
        extra += m.dialog_frame;
    return extra;
}
} // namespace

int frame_width_extra(uint32_t style)
{
    return frame_extra(style, frame_metrics().caption);
}

int frame_height_extra(uint32_t style)
{
    return frame_extra(style, frame_metrics().caption);
}
