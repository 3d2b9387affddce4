// Drawing objects every window of the program shares, made once for the run: the pens and
// brushes of markers, curves and owner-drawn controls, the system colours (read from the
// application's palette the first time they are asked for), the pattern brushes, the
// program's 21 mouse cursors (drawn by the program itself, except the arrow and the
// no-entry sign, which are the system's), the pixels a window frame adds to a client area,
// and the thin pen, brush and font makers.
#pragma once

#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPen>
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// The system colours by their Windows numbers, from the application's palette.
enum SYSTEM_COLOUR : int {
    COLOR_APPWORKSPACE = 12,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_WINDOWTEXT = 8,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
};
QColor system_colour(int index);

// The shared pens and brushes (colours 0x00BBGGRR in the program's tables).
const QPen& pen_white_dot();
const QPen& pen_red();
const QPen& pen_red_dot();
const QPen& pen_yellow();
const QPen& pen_white_sparse_dot();   // 1 pixel on, 3 off
const QBrush& brush_red();
const QBrush& brush_yellow();
const QBrush& brush_magenta();
const QBrush& brush_app_workspace();
const QBrush& brush_window();
const QBrush& brush_window_frame();
const QBrush& brush_button_face();
const QBrush& brush_button_shadow();
const QBrush& brush_button_highlight();
const QPen& stock_white_pen();
const QBrush& stock_null_brush();
// 8 x 8 checkerboard: rows alternate 0x55 and 0xAA (set bits black, clear bits white).
const QBrush& halftone_brush();
// A 1 x 1 pattern whose bit is set: inverting with it inverts every pixel.
const QBrush& one_pixel_pattern_brush();
// The 50 % dither laid over a checked owner-drawn button: light grey (192, 192, 192) and
// the button-highlight colour alternating pixel by pixel.
const QImage& checked_pattern();

// A pen of a colour word (alpha << 24 | red << 16 | green << 8 | blue; alpha ignored):
// with both dash and gap a cosmetic dashed pen of width 1, else of the style and width.
QPen make_pen(uint32_t colour, int width, Qt::PenStyle style, int dash = 0, int gap = 0);
QBrush make_brush(uint32_t colour);

// A font by face name and pixel height; a face beginning with '@' is vertical (turned
// 270 degrees). With check, a face the check does not know makes no font.
class FFONT {
public:
    FFONT(const QString& face, int height, bool bold, bool italic, bool check);
    bool Created() const { return m_created; }
    const QFont& Font() const { return m_font; }
    // Tenths of a degree, as the font's escapement and orientation.
    int Escapement() const { return m_escapement; }
    // Whether a face name is one of the program's typefaces (unset: every face is).
    static void SetFaceCheck(std::function<bool(const QString& face)> check);

private:
    QFont m_font;
    int m_escapement = 0;
    bool m_created = false;
};

// One of the program's mouse cursors by its resource number.
class MOUSE_CURSOR {
public:
    explicit MOUSE_CURSOR(uint16_t id) : m_id(id) {}
    uint16_t Id() const { return m_id; }
    // Makes the cursor on first use: the program's own drawing of the number, else the
    // system cursor of that number (the arrow for a number the system has none for).
    void Load();
    bool IsLoaded() const { return m_loaded; }
    const QCursor& Cursor() const { return m_cursor; }
    QPoint HotSpot() const { return m_cursor.hotSpot(); }
    // Makes it the cursor of the window (the application's cursor without one); nothing
    // when it is current already.
    void Set(QWidget* window = nullptr);
    // The cursor made current last; null before any.
    static MOUSE_CURSOR* GetCurrent();
    // How many times a cursor was really changed (tests).
    static int ChangeCount();

private:
    uint16_t m_id;
    QCursor m_cursor;
    bool m_loaded = false;
};

// The program's cursors in their order (1 to 21); null for another number.
MOUSE_CURSOR* program_cursor(int order);
inline constexpr int program_cursor_count = 21;

// Windows window style bits the frame metrics read.
enum WINDOW_STYLE_BITS : uint32_t {
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_DLGFRAME = 0x00400000,
    WS_THICKFRAME = 0x00040000,
};
// The pixels a window of the style adds to its client width or height.
int frame_width_extra(uint32_t style);
int frame_height_extra(uint32_t style);
// The metrics they are made of (caption button, sizing frame, border, dialog frame).
struct FRAME_METRICS {
    int caption = 18;
    int frame = 4;
    int border = 1;
    int dialog_frame = 3;
};
FRAME_METRICS frame_metrics();
