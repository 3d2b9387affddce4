/*
 * Builds outlines point by point, from archives and from byte buffers in the TrueType native form,
 * and checks the stored points, types and counts exactly. The byte builders nest: put_u16 feeds
 * put_u32, which feeds put_fixed, and figure puts a size header before the records, so parse can
 * be given good or deliberately damaged input. Expected coordinates follow one rule, adding a half
 * and then cutting toward zero, which is not symmetric for negative values. Failed loads must
 * leave the target as it was, while a damaged native buffer still yields the points read before
 * the fault.
 */
#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "geometry/polydata.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <vector>
#include <gtest/gtest.h>

namespace
{
// Gives the six bytes an archived outline starts with, schema and then point count, in the
// machine's own byte order. No point data follows, so a positive count promises more than the
// archive holds.
QByteArray header(uint16_t schema, int32_t count)
{
    QByteArray bytes;
    bytes.append(reinterpret_cast<const char*>(&schema), 2);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    return bytes;
}

// Calls Serialize directly, so the bytes start at the schema and not at a class record as
// ReadObject expects. Exceptions pass through to the caller, which checks them.
void load(POLYDATA& polydata, const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE in(&file, ARCHIVE::load);
    polydata.Serialize(in);
}
} // namespace

TEST(Polydata, PointsAreSetInsideTheArrayOnly)
{
    KPTR<POLYDATA> polydata = new POLYDATA(3);
    EXPECT_EQ(polydata->Count(), 3);
    EXPECT_EQ(polydata->TypeAt(2), 0);
    // AppendNext fills the slots that already exist, starting at the cursor: two calls fill slots
    // 0 and 1 and leave the cursor at 2.
    polydata->AppendNext(POLYDATA::pt_moveto, 1, 2);
    polydata->AppendNext(POLYDATA::pt_lineto, 3, 4);
    EXPECT_EQ(polydata->Cursor(), 2);
    EXPECT_EQ(polydata->PointAt(1), (POLYDATA::POINT{3, 4}));
    // The valid indices are 0 to 2, so these are the nearest bad ones on either side.
    for (int32_t index : {-1, 3}) {
        try {
            polydata->set_pt(index, POLYDATA::pt_lineto, 0, 0);
            ADD_FAILURE() << index << " accepted";
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Text(), QStringLiteral("POLYDATA::set_pt: invalid index"));
        }
    }
    // A negative size gives an empty outline, not an error.
    EXPECT_EQ(KPTR<POLYDATA>(new POLYDATA(-5))->Count(), 0);
}

TEST(Polydata, GrowCloseAndConcat)
{
    KPTR<POLYDATA> a = new POLYDATA;
    a->Close();   // nothing to close
    EXPECT_EQ(a->Count(), 0);
    a->AddPoint(POLYDATA::pt_moveto, 0, 0);
    a->AddPoint(POLYDATA::pt_lineto, 10, 0);
    // Closing adds a point back at the figure's start, (0, 0), which takes the count from 2 to 3.
    // Closing again adds nothing because the last point is already there.
    a->Close();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(a->PointAt(2), (POLYDATA::POINT{0, 0}));
    a->Close();   // already closed
    EXPECT_EQ(a->Count(), 3);

    KPTR<POLYDATA> b = new POLYDATA(1);
    b->set_pt(0, POLYDATA::pt_moveto, 7, 7);
    // The points of a come first (indices 0 to 2), so b's only point lands at index 3 and keeps
    // its own move type, which starts a new figure.
    KPTR<POLYDATA> both = POLYDATA::Concat(*a, *b);
    ASSERT_EQ(both->Count(), 4);
    EXPECT_EQ(both->TypeAt(3), POLYDATA::pt_moveto);
    EXPECT_EQ(both->PointAt(3), (POLYDATA::POINT{7, 7}));
}

TEST(Polydata, GeometryAndBounds)
{
    KPTR<POLYDATA> polydata = new POLYDATA;
    EXPECT_EQ(polydata->GetBounds(true), INT_RECT(0, 0, 0, 0));
    polydata->AddPoint(POLYDATA::pt_moveto, -3, 5);
    EXPECT_EQ(polydata->GetBounds(true), INT_RECT(-3, 5, -3, 5));
    EXPECT_TRUE(polydata->IsFlat());
    polydata->AddPoint(POLYDATA::pt_lineto, 7, -1);
    // The edges are in the order left, top, right, bottom. With true the top is the larger y, 5;
    // with false it is the smaller, -1.
    EXPECT_EQ(polydata->GetBounds(true), INT_RECT(-3, 5, 7, -1));
    EXPECT_EQ(polydata->GetBounds(false), INT_RECT(-3, -1, 7, 5));
    EXPECT_FALSE(polydata->IsFlat());

    // The points move from (-3, 5) and (7, -1) to (-2, 6) and (8, 0), the values the scaling below
    // starts from.
    polydata->Offset(1, 1);
    EXPECT_EQ(polydata->PointAt(0), (POLYDATA::POINT{-2, 6}));
    polydata->Scale(0.5);   // trunc(v * 0.5 + 0.5): -2 -> -0.5 -> 0, 6 -> 3, 8 -> 4, 0 -> 0
    EXPECT_EQ(polydata->PointAt(0), (POLYDATA::POINT{0, 3}));
    EXPECT_EQ(polydata->PointAt(1), (POLYDATA::POINT{4, 0}));

    DMATRIX matrix;
    matrix.SetScale(-1.6, 1e12, 1);   // -6.4 + 0.5 truncates to -5; y far out of range is held at the limit
    polydata->Transform(matrix);
    // Each axis is checked on the point where it is not zero: x on point 1, where 4 * -1.6 = -6.4,
    // and y on point 0, where 3 * 1e12 is far above the 32-bit range.
    EXPECT_EQ(polydata->PointAt(1).x, -5);
    EXPECT_EQ(polydata->PointAt(0).y, INT32_MAX);
}

TEST(Polydata, ArchiveRoundTripAndLimits)
{
    KPTR<POLYDATA> polydata = new POLYDATA(2);
    polydata->set_pt(0, POLYDATA::pt_moveto, -1, 2);
    // 300000 does not fit in 16 bits, so the round trip would fail if coordinates were stored that
    // narrow. The combined type checks that the close flag is kept as well.
    polydata->set_pt(1, POLYDATA::pt_lineto | POLYDATA::pt_closefigure, 300000, -4);
    MEMORY_FILE file;
    {
        ARCHIVE out(&file, ARCHIVE::store);
        out.WriteObject(polydata.get());
    }
    // Writing leaves the file position at the end, so it must go back to the start before the
    // loading archive reads. The storing archive has already been destroyed by then, at the end of
    // its block.
    file.Seek(0);
    {
        ARCHIVE in(&file, ARCHIVE::load);
        KPTR<POLYDATA> loaded = static_cast<POLYDATA*>(in.ReadObject(POLYDATA::StaticSerialClass()));
        EXPECT_TRUE(loaded->IsEquivalent(polydata.get()));
    }

    struct CASE {
        const char* name;
        int32_t count;
        bool bad_count;
    };
    // A count of 1000000 passes the range check and then fails for lack of data, while 1000001 and
    // -1 are refused as counts. The kind of exception tells the two apart, and bad_count says
    // which one is due.
    const CASE cases[] = {
        {"one above the limit", 1000001, true},
        {"negative", -1, true},
        {"at the limit, no data", 1000000, false},
    };
    for (const CASE& c : cases) {
        KPTR<POLYDATA> target = new POLYDATA(1);
        try {
            load(*target, header(1, c.count));
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const ARCHIVE_ERROR& error) {
            EXPECT_FALSE(c.bad_count) << c.name;
            EXPECT_EQ(error.cause(), ARCHIVE_ERROR::endOfFile) << c.name;
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_TRUE(c.bad_count) << c.name;
            EXPECT_EQ(error.Text(), QStringLiteral("Bad point count")) << c.name;
        }
        EXPECT_EQ(target->Count(), 1) << c.name;   // unchanged
    }
    // Zero is a valid count: the load succeeds and replaces the three points that were there.
    KPTR<POLYDATA> empty = new POLYDATA(3);
    load(*empty, header(1, 0));
    EXPECT_EQ(empty->Count(), 0);
}

namespace
{
// Builders of the TrueType native outline form: FIXED is a 16-bit fraction then a
// 16-bit integer part; a figure header carries its total size.
void put_u16(QByteArray& b, uint16_t v) { b.append(char(v & 255)).append(char(v >> 8)); }
// The low half goes first, so the value is little-endian on any machine. For a fixed number this
// puts the fraction before the integer part.
void put_u32(QByteArray& b, uint32_t v)
{
    put_u16(b, uint16_t(v));
    put_u16(b, uint16_t(v >> 16));
}
void put_fixed(QByteArray& b, double v)
{
    // For example -0.7 becomes -45875, or 0xFFFF4CCD: integer part -1 and fraction 0x4CCD, about
    // 0.3. A negative value is therefore the next lower integer plus a positive fraction.
    const int32_t raw = int32_t(std::lround(v * 65536.0));   // two's complement 16.16
    put_u32(b, uint32_t(raw));
}
// One record of a figure. Type 1 holds line points and type 2 quadratic points; the point count
// written to the buffer comes from the vector's size.
struct FIG_RECORD {
    uint16_t type;
    std::vector<std::pair<double, double>> points;
};
// The body is built first because the header opens with the total size. The 16 is the header
// itself: size, type and the two start coordinates, four bytes each. A record takes 4 bytes plus 8
// for each point.
QByteArray figure(double sx, double sy, const std::vector<FIG_RECORD>& records)
{
    QByteArray body;
    for (const FIG_RECORD& r : records) {
        put_u16(body, r.type);
        put_u16(body, uint16_t(r.points.size()));
        for (const auto& p : r.points) {
            put_fixed(body, p.first);
            put_fixed(body, p.second);
        }
    }
    QByteArray bytes;
    put_u32(bytes, uint32_t(16 + body.size()));
    put_u32(bytes, 24);   // TT_POLYGON_TYPE
    put_fixed(bytes, sx);
    put_fixed(bytes, sy);
    return bytes + body;
}
KPTR<POLYDATA> parse(const QByteArray& bytes)
{
    return ParseGlyphOutline(reinterpret_cast<const uint8_t*>(bytes.constData()), uint32_t(bytes.size()));
}
} // namespace

TEST(Polydata, GlyphOutlineFromNativeRecords)
{
    // One figure, one line record of three points: move, three lines, the closing line.
    const QByteArray lines = figure(0, 0, {{1, {{10, 0}, {10, 10}, {0, 10}}}});
    // The three record points become five stored ones, since the start and the closing line back
    // to it are added by the parser.
    KPTR<POLYDATA> square = parse(lines);
    ASSERT_EQ(square->Count(), 5);
    EXPECT_EQ(square->Cursor(), 5);
    const uint8_t expected_types[5] = {POLYDATA::pt_moveto, POLYDATA::pt_lineto, POLYDATA::pt_lineto,
                                       POLYDATA::pt_lineto, POLYDATA::pt_lineto};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(square->TypeAt(i), expected_types[i]) << i;
    EXPECT_EQ(square->PointAt(4), (POLYDATA::POINT{0, 0}));

    // A quadratic record of four points: three cubic spans, nine Bezier points.
    const QByteArray curve = figure(0, 0, {{2, {{60, 0}, {120, 60}, {120, 120}, {60, 180}}}});
    // With Q1 to Q4 as the record's points, Q1 to Q3 are control points and Q4 is the end.
    // Neighbouring control points imply a curve point halfway between them, so the spans meet at
    // (90, 30) and (120, 90).
    KPTR<POLYDATA> spans = parse(curve);
    ASSERT_EQ(spans->Count(), 1 + 9 + 1);
    // The counting function must agree with what the parser stores: one start, nine curve points
    // and one closing point.
    EXPECT_EQ(count_native_points(reinterpret_cast<const uint8_t*>(curve.constData()), uint32_t(curve.size())), 11);
    // First span from P = (0, 0): P/3 + 2Q1/3 = (40, 0); 5Q1/6 + Q2/6 = (70, 10); (Q1 + Q2)/2.
    EXPECT_EQ(spans->PointAt(1), (POLYDATA::POINT{40, 0}));
    EXPECT_EQ(spans->PointAt(2), (POLYDATA::POINT{70, 10}));
    EXPECT_EQ(spans->PointAt(3), (POLYDATA::POINT{90, 30}));
    // Middle span: Q1/6 + 5Q2/6 = (110, 50); 5Q2/6 + Q3/6 = (120, 70); (Q2 + Q3)/2.
    EXPECT_EQ(spans->PointAt(4), (POLYDATA::POINT{110, 50}));
    EXPECT_EQ(spans->PointAt(5), (POLYDATA::POINT{120, 70}));
    EXPECT_EQ(spans->PointAt(6), (POLYDATA::POINT{120, 90}));
    // Last span: Q2/6 + 5Q3/6 = (120, 110); 2Q3/3 + Q4/3 = (100, 140); Q4.
    EXPECT_EQ(spans->PointAt(7), (POLYDATA::POINT{120, 110}));
    EXPECT_EQ(spans->PointAt(8), (POLYDATA::POINT{100, 140}));
    EXPECT_EQ(spans->PointAt(9), (POLYDATA::POINT{60, 180}));
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(spans->TypeAt(i), POLYDATA::pt_bezierto);

    // A single quadratic: P/3 + 2C/3, 2C/3 + E/3, E.
    KPTR<POLYDATA> single = parse(figure(0, 0, {{2, {{30, 30}, {60, 0}}}}));
    // The start (0, 0), three Bezier points and the closing point make five. With C = (30, 30) and
    // E = (60, 0) the two inner points are (20, 20) and (20 + 20, 20 + 0).
    ASSERT_EQ(single->Count(), 5);
    EXPECT_EQ(single->PointAt(1), (POLYDATA::POINT{20, 20}));
    EXPECT_EQ(single->PointAt(2), (POLYDATA::POINT{40, 20}));

    // Two figures back to back, an unknown record type skipped.
    KPTR<POLYDATA> two = parse(lines + figure(5, 5, {{7, {{1, 1}}}, {1, {{6, 6}}}}));
    // The second figure adds a move to (5, 5), a line to (6, 6) and the closing point. The type 7
    // record adds nothing, yet its length must be stepped over correctly for the record after it
    // to be found.
    ASSERT_EQ(two->Count(), 5 + 3);
    EXPECT_EQ(two->TypeAt(5), POLYDATA::pt_moveto);
    EXPECT_EQ(two->PointAt(6), (POLYDATA::POINT{6, 6}));
}

TEST(Polydata, NativeValuesRoundHalfUpThenTowardZero)
{
    struct CASE {
        double value;
        int32_t stored;
    };
    // The rule is trunc(v + 0.5): -0.7 gives -0.2 and so 0, -1.6 gives -1.1 and so -1, and -2.5
    // gives exactly -2. Rounding to the nearest would store -1 and -2 for the first two.
    const CASE cases[] = {{-0.7, 0}, {-1.6, -1}, {2.5, 3}, {2.4, 2}, {-2.5, -2}};
    for (const CASE& c : cases) {
        KPTR<POLYDATA> p = parse(figure(c.value, 0, {}));
        // A figure without records still gives its start and its closing point.
        ASSERT_EQ(p->Count(), 2);
        EXPECT_EQ(p->PointAt(0).x, c.stored) << c.value;
    }
    // Negative interpolated points keep their sign through the 16.16 step:
    // P/3 + 2C/3 with P = (0, 0), C = (-3.75, -3.75) is -2.5 -> -2; E = -6 gives 2C/3 + E/3 = -4.5 -> -4.
    KPTR<POLYDATA> curve = parse(figure(0, 0, {{2, {{-3.75, -3.75}, {-6, -6}}}}));
    ASSERT_EQ(curve->Count(), 5);
    EXPECT_EQ(curve->PointAt(1), (POLYDATA::POINT{-2, -2}));
    EXPECT_EQ(curve->PointAt(2), (POLYDATA::POINT{-4, -4}));
}

TEST(Polydata, DamagedNativeBuffersStopAtTheFault)
{
    const QByteArray good = figure(0, 0, {{1, {{10, 0}, {10, 10}}}});
    QByteArray oversized_figure = good;
    // Byte 0 is the low byte of the figure size, which goes from 36 to 200 while the buffer stays
    // 36 bytes long.
    oversized_figure[0] = char(200);   // cb past the buffer
    QByteArray oversized_record = good;
    // Byte 18 is the low byte of the record's point count, after the 16-byte header and the 2-byte
    // type. Fifty points would need 400 bytes where only 16 are left.
    oversized_record[18] = char(50);   // cpfx past the figure
    struct CASE {
        const char* name;
        QByteArray bytes;
        int32_t count;
    };
    // Seven stray bytes are too few for another header, so the first figure's four points stay. A
    // figure of size 0 cannot hold even its own header, and stepping by it would never advance.
    const CASE cases[] = {
        {"empty", QByteArray(), 0},
        {"short header", good.left(10), 0},
        {"figure past the end", oversized_figure, 0},
        {"record past the figure", oversized_record, 2},   // start and closing point only
        {"good then garbage", good + QByteArray(7, '\xFF'), 4},
        {"zero-size figure", QByteArray(16, '\0'), 0},
    };
    for (const CASE& c : cases) {
        KPTR<POLYDATA> p = parse(c.bytes);
        EXPECT_EQ(p->Count(), c.count) << c.name;
        EXPECT_EQ(p->Cursor(), c.count) << c.name;
    }
    KPTR<POLYDATA> from_constructor =
        new POLYDATA(reinterpret_cast<const uint8_t*>(good.constData()), uint32_t(good.size()));
    EXPECT_EQ(from_constructor->Count(), 4);
}

TEST(Polydata, AddLineSplitsIntoTenthsOfItsLength)
{
    struct CASE {
        const char* name;
        int32_t x, y, limit;
        std::vector<POLYDATA::POINT> added;
    };
    // The number of points put in between is the length divided by 10, cut down, unless the limit
    // is lower; -1 sets no limit. Length 30 gives three, at 7.5, 15 and 22.5, stored as 8, 15 and
    // 23. For (-25, 5) the length is about 25.5, which gives two points at thirds: -8.33 + 0.5
    // cuts to -7 and -16.67 + 0.5 to -16.
    const std::vector<CASE> cases = {
        {"short line: the target only", 9, 0, -1, {{9, 0}}},
        {"length 30: three points at quarters", 30, 0, -1, {{8, 0}, {15, 0}, {23, 0}, {30, 0}}},
        {"limited to one", 30, 0, 1, {{15, 0}, {30, 0}}},
        {"limit 0", 30, 0, 0, {{30, 0}}},
        {"negative: plus a half, then toward zero", -25, 5, -1, {{-7, 2}, {-16, 3}, {-25, 5}}},
    };
    for (const CASE& c : cases) {
        KPTR<POLYDATA> p = new POLYDATA;
        p->AddPoint(POLYDATA::pt_moveto, 0, 0);
        p->AddLine(POLYDATA::pt_lineto, c.x, c.y, c.limit);
        ASSERT_EQ(p->Count(), int32_t(c.added.size()) + 1) << c.name;
        for (size_t i = 0; i < c.added.size(); ++i) {
            EXPECT_EQ(p->PointAt(int32_t(i) + 1), c.added[i]) << c.name << " point " << i;
            EXPECT_EQ(p->TypeAt(int32_t(i) + 1), POLYDATA::pt_lineto);
        }
    }
    // A wild distance is bounded instead of asking for hundreds of millions of points.
    KPTR<POLYDATA> far = new POLYDATA;
    far->AddPoint(POLYDATA::pt_moveto, INT32_MIN, INT32_MIN);
    far->AddLine(POLYDATA::pt_lineto, INT32_MAX, INT32_MAX);
    // The count is the start, the largest allowed number of points in between and the target. The
    // differences do not fit in 32 bits, and the last point must still be the exact target.
    EXPECT_EQ(far->Count(), POLYDATA::max_archive_count + 2);
    EXPECT_EQ(far->PointAt(far->Count() - 1), (POLYDATA::POINT{INT32_MAX, INT32_MAX}));
}

TEST(Polydata, DrawAndFillFollowPolyDraw)
{
    KPTR<POLYDATA> square = parse(figure(0, 0, {{1, {{8, 0}, {8, 8}, {0, 8}}}}));
    QPainterPath path;
    ASSERT_TRUE(square->Draw(path));
    EXPECT_EQ(path.elementCount(), 5);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 8, 8));

    KPTR<POLYDATA> curve = parse(figure(0, 0, {{2, {{30, 30}, {60, 0}}}}));
    QPainterPath curved;
    ASSERT_TRUE(curve->Draw(curved));
    // Element 0 is the move, so element 1 is the first of the three a cubic takes in a
    // QPainterPath.
    EXPECT_EQ(curved.elementAt(1).type, QPainterPath::CurveToElement);

    KPTR<POLYDATA> broken = new POLYDATA;
    broken->AddPoint(POLYDATA::pt_moveto, 0, 0);
    // Bezier points count in threes. A single one makes Draw return false, and the path must then
    // stay empty, without even the move.
    broken->AddPoint(POLYDATA::pt_bezierto, 1, 1);
    QPainterPath nothing;
    EXPECT_FALSE(broken->Draw(nothing));
    EXPECT_TRUE(nothing.isEmpty());

    QImage image(10, 10, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared first; otherwise the check outside the
    // square would mean nothing.
    image.fill(0);
    {
        // The block destroys the painter, which ends the painting before the pixels are read.
        QPainter painter(&image);
        painter.setBrush(Qt::white);
        square->Fill(painter);
    }
    EXPECT_EQ(image.pixel(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(image.pixel(9, 9), 0u);
}
