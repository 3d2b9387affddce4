// What the marker tests share: a title view that paints into a QImage over a display
// buffer of its own picture, and a fixture with the cell typeface at 48 units to the em,
// a 640 x 480 client showing the 640 x 480 world one unit to the pixel, and a style link
// whose current font is of the cell typeface.
#pragma once

#include "core/int_rect.h"
#include "model/marker.h"
#include "model/text_links.h"
#include "render/font.h"
#include "text_fixture.h"

#include <QImage>
#include <QPainter>

class TEST_VIEW : public MARKER_VIEW {
public:
    // The picture is the display buffer and the first content of the client surface;
    // scale pixels per world unit, the world's origin at the client's centre.
    TEST_VIEW(KGEN_DOC* document, const QImage& picture, double scale = 1.0);
    ~TEST_VIEW() override;

    KGEN_DOC* MarkerDocument() override { return document; }
    DMATRIX WorldToClient() override { return matrix; }
    INT_RECT ClientRect() override { return INT_RECT(0, 0, surface.width(), surface.height()); }
    const QImage* DisplayBuffer() override { return &buffer; }
    QPainter* MarkerPainter() override;
    void MarkersPainted(const INT_RECT& area) override { painted.UnionWith(area); }

    // The surface with the painter closed.
    const QImage& Surface();
    void SetPicture(const QImage& picture);

    KGEN_DOC* document = nullptr;
    DMATRIX matrix;
    QImage surface;
    QImage buffer;
    QPainter painter;
    INT_RECT painted;
    bool can_paint = true;
};

// A picture of a few colours in bands, so that copies back are told from any fill.
QImage banded_picture(int width, int height);
// Pixels of the image that differ from the other's, as (x, y) pairs.
std::vector<IPOINT> changed_pixels(const QImage& a, const QImage& b);

class STYLE_FONT_LINK : public TITLE_TEXT_LINK {
public:
    FONT* CurrentFont() override { return font.get(); }
    KPTR<FONT> font;
};

class MarkerTest : public AttachedTextTest {
protected:
    static constexpr double em = 48.0;
    void SetUp() override;
    void TearDown() override;
    KPTR<FONT> Font() { return MakeFont(CELL_TYPEFACE::Name(), em); }
    // Every node's layout and caches brought up to date, as a flush does before a view
    // refreshes its markers.
    void Settle();

    STYLE_FONT_LINK m_style;
    TITLE_TEXT_LINK* m_previous_link = nullptr;
};
