/*
 * Gives marker tests an off-screen view and a prepared document. The painter opens on the first
 * request and stays open across draws, until the surface is read or the picture replaced. Markers
 * change only the surface, so the buffer still holds the clean picture to erase from.
 */
#include "marker_fixture.h"

#include "klang/preference.h"
#include "model/dnode.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "shell/checkpoint.h"
#include "pixels/video_raster.h"


TEST_VIEW::TEST_VIEW(KGEN_DOC* document_, const QImage& picture, double scale) : document(document_)
{
    // World y runs up and client y down, hence the negative scale: in a 640 by 480 picture at
    // scale 1, world (-300, 200) lands on client (20, 40).
    matrix.m[0] = scale;
    matrix.m[5] = -scale;
    matrix.m[12] = picture.width() / 2.0;
    matrix.m[13] = picture.height() / 2.0;
    SetPicture(picture);
}

TEST_VIEW::~TEST_VIEW()
{
    if (painter.isActive())
        painter.end();
}

void TEST_VIEW::SetPicture(const QImage& picture)
{
    if (painter.isActive())
        painter.end();
    surface = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    buffer = surface.copy();
}

QPainter* TEST_VIEW::MarkerPainter()
{
    if (!can_paint)
        return nullptr;
    if (!painter.isActive())
        painter.begin(&surface);
    return &painter;
}

const QImage& TEST_VIEW::Surface()
{
    if (painter.isActive())
        painter.end();
    return surface;
}

QImage banded_picture(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb bands[] = {qRgb(20, 30, 90), qRgb(40, 60, 120), qRgb(90, 20, 40), qRgb(10, 70, 30)};
    // Bands run diagonally: pixel (40, 20) gives 2 + 1 = 3, the fourth colour.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, bands[((x / 16) + (y / 16)) % 4]);
    return picture;
}

std::vector<IPOINT> changed_pixels(const QImage& a, const QImage& b)
{
    std::vector<IPOINT> changed;
    // The second image must be at least as large as the first, whose size sets the loops.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                changed.emplace_back(x, y);
    return changed;
}

void MarkerTest::SetUp()
{
    AttachedTextTest::SetUp();
    m_style.font = MakeFont(CELL_TYPEFACE::Name(), em);
    m_previous_link = set_title_text_link(&m_style);
    // The preferences put the video world in place; it gets the 4:3 screen of the world
    // the tests set (640 by 480 units).
    GetPreferences();
    set_world_aspect(4.0 / 3.0);
    GetPreferences()->ClampSafeTitleArea();
}

void MarkerTest::TearDown()
{
    // The link goes back before the font is released, so the global link never offers an emptied
    // style.
    set_title_text_link(m_previous_link);
    m_style.font.Reset();
    AttachedTextTest::TearDown();
}

void MarkerTest::Settle()
{
    ROOT* root = Document()->GetRoot();
    // A null root ends the loop at once.
    for (KNODE* at = root; at; at = next_in_tree(at, root))
        if (DNODE* node = as_dnode(at))
            node->UpdateLayout();
}
