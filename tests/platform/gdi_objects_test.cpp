// The shared drawing objects: the dashed pens, the pattern brushes, the program's cursors
// and how setting one works, fonts by face, and the pixels a window frame adds.
#include "platform/gdi_objects.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace
{
TEST(GdiObjects, PensAndBrushes)
{
    EXPECT_EQ(pen_red().color(), QColor(255, 0, 0));
    EXPECT_EQ(pen_yellow().color(), QColor(255, 255, 0));
    EXPECT_EQ(brush_magenta().color(), QColor(255, 0, 255));
    EXPECT_EQ(pen_white_dot().style(), Qt::DotLine);
    // Dash and gap make a cosmetic dashed pen; a dash alone a plain pen.
    EXPECT_EQ(pen_white_sparse_dot().dashPattern(), (QList<qreal>{1, 3}));
    EXPECT_TRUE(pen_white_sparse_dot().isCosmetic());
    // The colour is given as 0x00RRGGBB, so 0x00FF0000 is red, unlike a Windows COLORREF, which
    // keeps red in the lowest byte. The dash of 3 has a gap of 0, so the pen stays solid.
    const QPen plain = make_pen(0x00FF0000, 2, Qt::SolidLine, 3, 0);
    EXPECT_EQ(plain.style(), Qt::SolidLine);
    EXPECT_EQ(plain.width(), 2);
    EXPECT_EQ(plain.color(), QColor(255, 0, 0));
    EXPECT_EQ(brush_button_face().color(), system_colour(COLOR_BTNFACE));

    // The halftone brush and the checked pattern alternate pixel by pixel.
    QImage halftone(8, 8, QImage::Format_RGB32);
    QPainter painter(&halftone);
    painter.fillRect(halftone.rect(), halftone_brush());
    // Painting has to be finished before the image's pixels are read.
    painter.end();
    // Each pixel is compared with its right neighbour, and the modulo wraps the last column to the
    // first: x = 7 is checked against x = 0, so the pattern must also join up across a width of 8.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NE(halftone.pixel(x, y), halftone.pixel((x + 1) % 8, y));
    const QImage& checked = checked_pattern();
    EXPECT_EQ(checked.pixelColor(0, 0), system_colour(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(checked.pixelColor(1, 0), QColor(192, 192, 192));
    EXPECT_EQ(checked.pixelColor(0, 1), QColor(192, 192, 192));
}

TEST(GdiObjects, FontsByFace)
{
    // The leading @ asks for vertical text: it is dropped from the family name and becomes an
    // escapement of 2700, in tenths of a degree. The height of -20 gives a pixel size of 20.
    const FFONT vertical(QStringLiteral("@Arial"), -20, true, false, false);
    EXPECT_TRUE(vertical.Created());
    EXPECT_EQ(vertical.Escapement(), 2700);
    EXPECT_EQ(vertical.Font().family(), "Arial");
    EXPECT_EQ(vertical.Font().pixelSize(), 20);
    EXPECT_EQ(vertical.Font().weight(), QFont::Bold);
    FFONT::SetFaceCheck([](const QString& face) { return face == "Arial"; });
    // The last argument makes the face a requirement: an unknown face then fails, while the next
    // line, without it, still creates a font.
    EXPECT_FALSE(FFONT(QStringLiteral("Nonesuch"), 12, false, false, true).Created());
    EXPECT_TRUE(FFONT(QStringLiteral("Nonesuch"), 12, false, false, false).Created());
    EXPECT_TRUE(FFONT(QStringLiteral("Arial"), 12, false, true, true).Created());
    // The check is shared by all fonts, so it is taken out again or later tests would run with it.
    FFONT::SetFaceCheck(nullptr);
}

TEST(MouseCursor, TheProgramsCursorsAndSetting)
{
    for (int order = 1; order <= program_cursor_count; ++order) {
        MOUSE_CURSOR* cursor = program_cursor(order);
        ASSERT_NE(cursor, nullptr);
        cursor->Load();
        EXPECT_TRUE(cursor->IsLoaded());
    }
    // Orders count from 1, so 0 is outside the range just as 22 is.
    EXPECT_EQ(program_cursor(0), nullptr);
    EXPECT_EQ(program_cursor(22), nullptr);
    EXPECT_EQ(program_cursor(1)->Cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(program_cursor(3)->Cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(program_cursor(4)->Cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(program_cursor(4)->HotSpot(), QPoint(2, 29));   // the eyedropper's tip

    // A number the program draws no cursor for is the system's cursor of that number.
    MOUSE_CURSOR unknown(32515);
    unknown.Load();
    EXPECT_EQ(unknown.Cursor().shape(), Qt::CrossCursor);

    QWidget window;
    program_cursor(5)->Set(&window);
    // The count is taken after the first Set and compared relatively, so changes made earlier do
    // not matter. Setting the same cursor again must not raise it; a different cursor raises it by
    // one.
    const int changes = MOUSE_CURSOR::ChangeCount();
    EXPECT_EQ(MOUSE_CURSOR::GetCurrent(), program_cursor(5));
    program_cursor(5)->Set(&window);
    EXPECT_EQ(MOUSE_CURSOR::ChangeCount(), changes);
    program_cursor(1)->Set(&window);
    EXPECT_EQ(MOUSE_CURSOR::ChangeCount(), changes + 1);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST(FrameMetrics, WhatAStyleAdds)
{
    // The expected sums are built from the metrics of the running system, so no pixel sizes are
    // fixed in the table.
    const FRAME_METRICS m = frame_metrics();
    struct CASE {
        const char* name;
        uint32_t style;
        int expected;
    };
    // The caption style contains the border bit. With a sizing frame the caption adds no border,
    // only caption + frame; alone it adds caption + border. Without a caption, a border and a
    // sizing frame are both counted.
    const CASE cases[] = {
        {"caption and sizing frame", WS_CAPTION | WS_THICKFRAME, m.caption + m.frame},
        {"caption alone (its border bit)", WS_CAPTION, m.caption + m.border},
        {"pop-up with a sizing frame", WS_THICKFRAME, m.frame},
        {"pop-up with a border and a sizing frame", WS_BORDER | WS_THICKFRAME, m.border + m.frame},
        {"dialog frame", WS_DLGFRAME, m.dialog_frame},
        {"border alone", WS_BORDER, m.border},
        {"nothing", 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_width_extra(c.style), c.expected);
        EXPECT_EQ(frame_height_extra(c.style), c.expected);
    }
}
} // namespace
