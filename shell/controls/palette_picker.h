// The colour pickers of the shader editor: PALETTE2D_BUTTON is a plane in which two
// components of the colour vary across and up, PALETTE1D_BUTTON a strip that varies the
// third (or the opacity). Each draws a rendered image of its colours with a marker at the
// current colour, remembers where it was clicked and computes the colour under a point; both
// answer the eyedropper's colour query. RGB images and the opacity come from the ramp
// rasteriser in one call; hue, saturation and value images are computed in 16.16 fixed point.
#pragma once

#include "pixels/kcolor.h"
#include "shell/controls/ownerdraw_button.h"

class FBUF;

class PALETTE_PICKER : public OWNERDRAW_BUTTON {
    Q_OBJECT
public:
    enum MODE : int { mode_rgb = 1, mode_hsv = 2 };
    enum COMPONENT : int { red = 3, green = 4, blue = 5, hue = 6, saturation = 7, value = 8, opacity = 9 };

    explicit PALETTE_PICKER(QWidget* parent = nullptr);
    ~PALETTE_PICKER() override;

    // The picker shows the colour: markers, corner colours and a new image to come.
    virtual void SetColor(const KCOLOR* colour, int component, int mode) = 0;
    // The colour at the point becomes the picker's colour (not counted for the caller);
    // with an empty content rectangle the current colour.
    virtual KCOLOR* ColorAtPoint(int x, int y) = 0;
    KCOLOR* GetClickedColor() { return ColorAtPoint(m_click.x(), m_click.y()); }
    KCOLOR* GetColor() const;
    KCOLOR* GetColorAt(int x, int y) override;

    // The rendered colours (made when needed), the size of the content rectangle.
    FBUF* Image();
    // The marker scale: 1024 for HSV components, 255 otherwise.
    int MarkerScale() const { return m_mode == mode_hsv && m_component != opacity ? 1024 : 255; }
    int MarkerX() const { return m_marker_x; }
    int MarkerY() const { return m_marker_y; }
    RGBA Corner(int i) const { return m_corners[i & 3]; }   // top-left, top-right, bottom-left, bottom-right
    QPoint ClickPoint() const { return m_click; }
    int Rebuilds() const { return m_rebuilds; }

protected:
    void PrepareDraw(int item_state) override;
    void DrawContent(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Fills the image's pixels for the hue, saturation and value components.
    virtual void FillImage(FBUF& image) = 0;
    // Draws the marker (inverting what lies under it) on the picture.
    virtual void DrawMarker(QImage& picture) = 0;
    void Clear(const KCOLOR* colour, int component, int mode);
    // The content rectangle, laid out once when the button was never drawn.
    QRect Content();
    KCOLOR* TakeColor(KCOLOR* made);

    KPTR<FBUF> m_image;
    bool m_needs_rebuild = true;
    RGBA m_corners[4];
    KPTR<KCOLOR> m_colour;
    int m_mode = mode_rgb;
    int m_component = red;
    int m_marker_x = 0;
    int m_marker_y = 0;
    QPoint m_click;
    int m_rebuilds = 0;
};

class PALETTE1D_BUTTON : public PALETTE_PICKER {
    Q_OBJECT
public:
    using PALETTE_PICKER::PALETTE_PICKER;
    // component: the one that varies along the strip.
    void SetColor(const KCOLOR* colour, int component, int mode) override;
    KCOLOR* ColorAtPoint(int x, int y) override;

protected:
    void FillImage(FBUF& image) override;
    void DrawMarker(QImage& picture) override;
};

class PALETTE2D_BUTTON : public PALETTE_PICKER {
    Q_OBJECT
public:
    using PALETTE_PICKER::PALETTE_PICKER;
    // component: the one held fixed.
    void SetColor(const KCOLOR* colour, int component, int mode) override;
    KCOLOR* ColorAtPoint(int x, int y) override;

protected:
    void FillImage(FBUF& image) override;
    void DrawMarker(QImage& picture) override;
};

// The values 0 to 1024 along a side of n pixels in 16.16 fixed point: value i of the side
// (from the bottom or the left), held at 1024.
struct HSV_STEPPER {
    explicit HSV_STEPPER(int n) : step(n > 0 ? 0x4000000 / n : 0) {}
    int32_t step;
};
