/*
 * Renders the colour fields of the pickers, marks the current colour on them and turns points back
 * into colours. SetColor stores the colour through Clear, works out the marker and corner colours
 * and asks for a repaint. The image is made later, when Image finds the rebuild flag set, by the
 * ramp rasteriser or by the subclass's FillImage. DrawContent copies that image and marks the
 * copy. ColorAtPoint goes the other way: it takes the current colour's components, replaces those
 * the point decides and stores the result, leaving marker and image as they are until the next
 * SetColor.
 */
#include "shell/controls/palette_picker.h"

#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "pixels/ramp_rasterizer.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{
// 1024 in 16.16 fixed point, the same number HSV_STEPPER divides by the side's length; if one
// changes, the other must follow.
constexpr int32_t full_turn_fixed = 1024 << 16;

// Drops the 16 fraction bits, so values round down. For a side of 100 pixels the step is 671088;
// after 50 steps the sum is 33554400, which gives 511, not 512.
int32_t held(int32_t accumulator)
{
    return accumulator >= full_turn_fixed ? 1024 : accumulator >> 16;
}

// Takes blue first, as the RGBA constructor does; the corner colours below depend on that order.
RGBA opaque(uint8_t b, uint8_t g, uint8_t r)
{
    return RGBA(b, g, r, 255);
}
} // namespace

PALETTE_PICKER::PALETTE_PICKER(QWidget* parent) : OWNERDRAW_BUTTON(parent)
{
}

// Defined here, where FBUF is a complete type: the header only declares it, and destroying m_image
// can need its definition.
PALETTE_PICKER::~PALETTE_PICKER() = default;

KCOLOR* PALETTE_PICKER::GetColor() const
{
    return m_colour.get();
}

// SetColor has to call this before it sets markers and corners, since both are reset here. The
// image is only flagged as stale, so several colour changes before a paint cost one rebuild.
void PALETTE_PICKER::Clear(const KCOLOR* colour, int component, int mode)
{
    m_marker_x = m_marker_y = 0;
    for (RGBA& corner : m_corners)
        corner = RGBA();
    m_click = QPoint();
    m_needs_rebuild = true;
    m_colour = const_cast<KCOLOR*>(colour);
    m_component = component;
    m_mode = mode;
}

QRect PALETTE_PICKER::Content()
{
    if (m_content.isEmpty() && width() > 0 && height() > 0) {
        // The frame step lays the content out; a throw-away draw does it.
        QImage scratch(size(), QImage::Format_RGB32);
        PrepareDraw(0);
        QPainter painter(&scratch);
        DrawFrame(painter);
    }
    return m_content;
}

FBUF* PALETTE_PICKER::Image()
{
    const QRect content = Content();
    // Without a content rectangle the flag stays set and a later call tries again. Otherwise it
    // falls before the pixels are checked, so a buffer that got none is not retried until the next
    // SetColor.
    if (m_needs_rebuild && !content.isEmpty()) {
        m_needs_rebuild = false;
        ++m_rebuilds;
        m_image = new FBUF(content.width(), content.height());
        if (m_image->HasPixels()) {
            // Opacity uses the ramp in HSV mode too, since its corners are plain black and white.
            // Hue, saturation and value do not run linearly between RGB corners, so FillImage
            // converts them step by step.
            if (m_mode == mode_rgb || m_component == opacity) {
                QUAD quad;
                quad.SetFromRect(m_image->ValidRect());
                // The order runs round the rectangle from the bottom left (bottom-right,
                // top-right, top-left), whereas m_corners is stored row by row from the top.
                RAMP_RASTERIZER ramp(m_image.get(), quad, m_corners[2], m_corners[3], m_corners[1], m_corners[0],
                                     true);
            } else if (m_component == hue || m_component == saturation || m_component == value) {
                FillImage(*m_image);
            }
        }
    }
    return m_image.get();
}

void PALETTE_PICKER::PrepareDraw(int item_state)
{
    OWNERDRAW_BUTTON::PrepareDraw(item_state);
}

void PALETTE_PICKER::DrawContent(QPainter& painter)
{
    FBUF* image = Image();
    if (!image || !image->HasPixels())
        return;
    // The marker is inverted into a copy, so the cached image stays unmarked and can serve the
    // next paint. Rows are copied one by one because the two buffers may pad their lines
    // differently.
    QImage picture(image->Width(), image->Height(), QImage::Format_RGB32);
    for (int y = 0; y < image->Height(); ++y)
        std::memcpy(picture.scanLine(y), image->Row(y), size_t(image->Width()) * 4);
    DrawMarker(picture);
    painter.drawImage(m_content.topLeft(), picture);
}

KCOLOR* PALETTE_PICKER::GetColorAt(int x, int y)
{
    // Inside the content the query also makes the colour found the picker's own, through
    // TakeColor; outside it nothing changes.
    if (!Content().contains(x, y))
        return nullptr;
    return ColorAtPoint(x, y);
}

void PALETTE_PICKER::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A press in the frame is no press of the button at all.
    if (!Content().contains(at))
        return;
    OWNERDRAW_BUTTON::mousePressEvent(event);
    // A press in the frame leaves the earlier point in place, so GetClickedColor keeps answering
    // for the last press inside the content.
    m_click = at;
}

KCOLOR* PALETTE_PICKER::TakeColor(KCOLOR* made)
{
    m_colour = made;
    return m_colour.get();
}

namespace
{
// Inverts the rectangle's pixels inside the picture (the marker over the colours).
void invert(QImage& picture, int x, int y, int w, int h)
{
    // Cuts off what sticks out of the picture, as marker bars near an edge do; a bar wholly
    // outside gives an empty rectangle and the loops do not run.
    const QRect area = QRect(x, y, w, h).intersected(picture.rect());
    for (int row = area.top(); row <= area.bottom(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int column = area.left(); column <= area.right(); ++column)
            line[column] ^= 0x00FFFFFF;
    }
}

struct COLOUR_BYTES {
    uint8_t b = 0, g = 0, r = 0, a = 0;
    HSV_VALUE hsv;
};

COLOUR_BYTES bytes_of(const KCOLOR* colour)
{
    COLOUR_BYTES out;
    if (!colour)
        return out;
    const RGBA pixel = colour->Pixel();
    out.b = pixel.blue, out.g = pixel.green, out.r = pixel.red, out.a = pixel.alpha;
    out.hsv.FromColor(*colour);
    return out;
}

// The working components of the colour (hue, saturation, value in HSV mode, else red,
// green, blue) and its opacity.
void working_components(const KCOLOR* colour, int mode, double c[3], double& opacity)
{
    // Relies on the three component ids of a model following one another. Without a colour the
    // components are 0 and the opacity is 100.
    const int first = mode == PALETTE_PICKER::mode_hsv ? color_component_hue : color_component_red;
    for (int i = 0; i < 3; ++i)
        c[i] = colour ? colour->GetComponent(first + i, color_model_original) : 0;
    opacity = colour ? colour->Opacity() : 100;
}

// The mode must be the one working_components was given: the same three slots mean degrees and two
// percentages in HSV, but three percentages in RGB.
KCOLOR* make_colour(int mode, const double c[3], double opacity)
{
    if (mode == PALETTE_PICKER::mode_hsv)
        return color_hsv(c[0], c[1], c[2], opacity, color_model_hsv, true);
    return color_rgb(c[0], c[1], c[2], opacity, true);
}
} // namespace

// ---- the strip ----

void PALETTE1D_BUTTON::SetColor(const KCOLOR* colour, int component, int mode)
{
    Clear(colour, component, mode);
    const COLOUR_BYTES c = bytes_of(colour);
    RGBA bottom, top;
    // The bottom has the varied component at 0 and the top at 255, the other two unchanged. For
    // red 200, green 100, blue 50 and component red, the marker is 200 and the strip runs from red
    // 0 to red 255 with green 100 and blue 50.
    switch (component) {
    case red: m_marker_y = c.r, bottom = opaque(c.b, c.g, 0), top = opaque(c.b, c.g, 255); break;
    case green: m_marker_y = c.g, bottom = opaque(c.b, 0, c.r), top = opaque(c.b, 255, c.r); break;
    case blue: m_marker_y = c.b, bottom = opaque(0, c.g, c.r), top = opaque(255, c.g, c.r); break;
    case hue: m_marker_y = c.hsv.hue; break;
    case saturation: m_marker_y = c.hsv.saturation; break;
    case value: m_marker_y = c.hsv.value; break;
    case opacity: m_marker_y = c.a, bottom = opaque(0, 0, 0), top = opaque(255, 255, 255); break;
    default: break;
    }
    m_corners[0] = m_corners[1] = top;
    m_corners[2] = m_corners[3] = bottom;
    update();
}

void PALETTE1D_BUTTON::FillImage(FBUF& image)
{
    const COLOUR_BYTES c = bytes_of(m_colour.get());
    HSV_VALUE hsv = c.hsv;
    const int height = image.Height();
    // With 256 rows the step is 4.0 in fixed point: the bottom row gets 0, the one above 4 and the
    // top row 1020.
    const int32_t step = HSV_STEPPER(height).step;
    int32_t accumulator = 0;
    // One colour per row, from the bottom row up.
    for (int row = height - 1; row >= 0; --row, accumulator += step) {
        const int32_t v = held(accumulator);
        if (m_component == hue)
            hsv.hue = v;
        else if (m_component == saturation)
            hsv.saturation = v;
        else
            hsv.value = v;
        const uint32_t word = hsv_to_rgb(hsv).Word();
        uint32_t* line = image.Row(row);
        std::fill(line, line + image.Width(), word);
    }
}

void PALETTE1D_BUTTON::DrawMarker(QImage& picture)
{
    // Values grow upwards but rows count downwards, hence M minus the marker. On the 255 scale in
    // 200 rows, 255 gives row 0 and 128 gives row 99; 0 would give row 200 and is held at 198, so
    // that both rows of the bar fit.
    const int M = MarkerScale();
    const int H = picture.height();
    // Content coordinates: L = T = 0.
    const int y = std::min(H - 2, int(int64_t(H) * (M - m_marker_y) / M));
    invert(picture, 0, y, picture.width(), 2);
}

KCOLOR* PALETTE1D_BUTTON::ColorAtPoint(int x, int y)
{
    const QRect content = Content();
    if (content.isEmpty())
        return m_colour.get();
    (void)x;
    const double H = content.height();
    // The top row gives 1 and the bottom row 1/H. In 200 rows, a point 50 below the top gives
    // 0.75: 75 percent, or a hue of 270.
    const double fy = (H - (y - content.top())) / H;
    double c[3], alpha_percent = 100;
    working_components(m_colour.get(), m_mode, c, alpha_percent);
    // Replaces one slot and keeps the rest of the current colour. The slot follows from the
    // component alone, so the component has to belong to m_mode.
    switch (m_component) {
    case red: c[0] = fy * 100; break;
    case green: c[1] = fy * 100; break;
    case blue: c[2] = fy * 100; break;
    case hue: c[0] = fy * 360; break;
    case saturation: c[1] = fy * 100; break;
    case value: c[2] = fy * 100; break;
    case opacity: alpha_percent = fy * 100; break;
    default: break;
    }
    return TakeColor(make_colour(m_mode, c, alpha_percent));
}

// ---- the plane ----

void PALETTE2D_BUTTON::SetColor(const KCOLOR* colour, int component, int mode)
{
    Clear(colour, component, mode);
    const COLOUR_BYTES c = bytes_of(colour);
    // Corners: top-left, top-right, bottom-left, bottom-right.
    switch (component) {
    // With red held, blue grows to the right and green upwards. ColorAtPoint and, for HSV,
    // FillImage must use the same axes, or a click would give another colour than the one shown.
    case red:
        m_marker_x = c.b, m_marker_y = c.g;
        m_corners[0] = opaque(0, 255, c.r), m_corners[1] = opaque(255, 255, c.r);
        m_corners[2] = opaque(0, 0, c.r), m_corners[3] = opaque(255, 0, c.r);
        break;
    case green:
        m_marker_x = c.b, m_marker_y = c.r;
        m_corners[0] = opaque(0, c.g, 255), m_corners[1] = opaque(255, c.g, 255);
        m_corners[2] = opaque(0, c.g, 0), m_corners[3] = opaque(255, c.g, 0);
        break;
    case blue:
        m_marker_x = c.g, m_marker_y = c.r;
        m_corners[0] = opaque(c.b, 0, 255), m_corners[1] = opaque(c.b, 255, 255);
        m_corners[2] = opaque(c.b, 0, 0), m_corners[3] = opaque(c.b, 255, 0);
        break;
    case hue: m_marker_x = c.hsv.value, m_marker_y = c.hsv.saturation; break;
    case saturation: m_marker_x = c.hsv.value, m_marker_y = c.hsv.hue; break;
    case value: m_marker_x = c.hsv.saturation, m_marker_y = c.hsv.hue; break;
    // Opacity needs only the vertical axis, so x stays 0 here and DrawMarker centres the marker
    // instead.
    case opacity:
        m_marker_x = 0, m_marker_y = c.a;
        m_corners[0] = m_corners[1] = opaque(255, 255, 255);
        m_corners[2] = m_corners[3] = opaque(0, 0, 0);
        break;
    default: break;
    }
    update();
}

void PALETTE2D_BUTTON::FillImage(FBUF& image)
{
    const COLOUR_BYTES c = bytes_of(m_colour.get());
    HSV_VALUE hsv = c.hsv;
    const int width = image.Width(), height = image.Height();
    const int32_t x_step = HSV_STEPPER(width).step;
    const int32_t y_step = HSV_STEPPER(height).step;
    // These point into hsv, so the loops below serve all three cases; the component that neither
    // points at keeps the colour's own value. The vertical one is set once a row, the horizontal
    // one for each pixel.
    int32_t* x_target = nullptr;
    int32_t* y_target = nullptr;
    switch (m_component) {
    case hue: x_target = &hsv.value, y_target = &hsv.saturation; break;
    case saturation: x_target = &hsv.value, y_target = &hsv.hue; break;
    default: x_target = &hsv.saturation, y_target = &hsv.hue; break;
    }
    int32_t y_accumulator = 0;
    for (int row = height - 1; row >= 0; --row, y_accumulator += y_step) {
        *y_target = held(y_accumulator);
        uint32_t* line = image.Row(row);
        int32_t x_accumulator = 0;
        for (int column = 0; column < width; ++column, x_accumulator += x_step) {
            *x_target = held(x_accumulator);
            line[column] = hsv_to_rgb(hsv).Word();
        }
    }
}

void PALETTE2D_BUTTON::DrawMarker(QImage& picture)
{
    const int M = MarkerScale();
    const int W = picture.width(), H = picture.height();
    const int y = std::min(H - 2, int(int64_t(H) * (M - m_marker_y) / M));
    const int x = m_component == opacity ? W / 2 : std::min(W - 2, int(int64_t(W) * m_marker_x / M));
    // Four bars around the point, its centre left free.
    invert(picture, x - 6, y, 4, 2);
    // The point is two pixels wide, so starting at x + 4 leaves the same two-pixel gap on the
    // right as the bar from x - 6 to x - 3 leaves on the left.
    invert(picture, x + 4, y, 4, 2);
    invert(picture, x, y - 6, 2, 4);
    invert(picture, x, y + 4, 2, 4);
}

KCOLOR* PALETTE2D_BUTTON::ColorAtPoint(int x, int y)
{
    const QRect content = Content();
    if (content.isEmpty())
        return m_colour.get();
    const double W = content.width(), H = content.height();
    // The left column gives 0 and the right one (W - 1) / W; fy runs from 1 at the top down to
    // 1/H.
    const double fx = (x - content.left()) / W;
    const double fy = (H - (y - content.top())) / H;
    double c[3], alpha_percent = 100;
    working_components(m_colour.get(), m_mode, c, alpha_percent);
    switch (m_component) {
    case red: c[1] = fy * 100, c[2] = fx * 100; break;
    case green: c[0] = fy * 100, c[2] = fx * 100; break;
    case blue: c[0] = fy * 100, c[1] = fx * 100; break;
    case hue: c[1] = fy * 100, c[2] = fx * 100; break;
    case saturation: c[0] = fy * 360, c[2] = fx * 100; break;
    case value: c[0] = fy * 360, c[1] = fx * 100; break;
    case opacity: alpha_percent = fy * 100; break;
    default: break;
    }
    return TakeColor(make_colour(m_mode, c, alpha_percent));
}
