#include "core/errors.h"
#include "core/geometry.h"
#include "core/int_rect.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "render/polydata.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace
{
QByteArray header(uint16_t schema, int32_t count)
{
    QByteArray bytes;
    bytes.append(reinterpret_cast<const char*>(&schema), 2);
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    return bytes;
}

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
    polydata->AppendNext(POLYDATA::pt_moveto, 1, 2);
    polydata->AppendNext(POLYDATA::pt_lineto, 3, 4);
    EXPECT_EQ(polydata->Cursor(), 2);
    EXPECT_EQ(polydata->PointAt(1), (POLYDATA::POINT{3, 4}));
    for (int32_t index : {-1, 3}) {
        try {
            polydata->set_pt(index, POLYDATA::pt_lineto, 0, 0);
            ADD_FAILURE() << index << " accepted";
        } catch (const DIVUD_EXCEPTION& error) {
            EXPECT_EQ(error.Text(), QStringLiteral("POLYDATA::set_pt: invalid index"));
        }
    }
    EXPECT_EQ(KPTR<POLYDATA>(new POLYDATA(-5))->Count(), 0);
}

TEST(Polydata, GrowCloseAndConcat)
{
    KPTR<POLYDATA> a = new POLYDATA;
    a->Close();   // nothing to close
    EXPECT_EQ(a->Count(), 0);
    a->AddPoint(POLYDATA::pt_moveto, 0, 0);
    a->AddPoint(POLYDATA::pt_lineto, 10, 0);
    a->Close();
    ASSERT_EQ(a->Count(), 3);
    EXPECT_EQ(a->PointAt(2), (POLYDATA::POINT{0, 0}));
    a->Close();   // already closed
    EXPECT_EQ(a->Count(), 3);

    KPTR<POLYDATA> b = new POLYDATA(1);
    b->set_pt(0, POLYDATA::pt_moveto, 7, 7);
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
    EXPECT_EQ(polydata->GetBounds(true), INT_RECT(-3, 5, 7, -1));
    EXPECT_EQ(polydata->GetBounds(false), INT_RECT(-3, -1, 7, 5));
    EXPECT_FALSE(polydata->IsFlat());

    polydata->Offset(1, 1);
    EXPECT_EQ(polydata->PointAt(0), (POLYDATA::POINT{-2, 6}));
    polydata->Scale(0.5);   // trunc(v * 0.5 + 0.5): -2 -> -0.5 -> 0, 6 -> 3, 8 -> 4, 0 -> 0
    EXPECT_EQ(polydata->PointAt(0), (POLYDATA::POINT{0, 3}));
    EXPECT_EQ(polydata->PointAt(1), (POLYDATA::POINT{4, 0}));

    DMATRIX matrix;
    matrix.SetScale(-1.6, 1e12, 1);   // -6.4 + 0.5 truncates to -5; y far out of range is held at the limit
    polydata->Transform(matrix);
    EXPECT_EQ(polydata->PointAt(1).x, -5);
    EXPECT_EQ(polydata->PointAt(0).y, INT32_MAX);
}

TEST(Polydata, ArchiveRoundTripAndLimits)
{
    KPTR<POLYDATA> polydata = new POLYDATA(2);
    polydata->set_pt(0, POLYDATA::pt_moveto, -1, 2);
    polydata->set_pt(1, POLYDATA::pt_lineto | POLYDATA::pt_closefigure, 300000, -4);
    MEMORY_FILE file;
    {
        ARCHIVE out(&file, ARCHIVE::store);
        out.WriteObject(polydata.get());
    }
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
    KPTR<POLYDATA> empty = new POLYDATA(3);
    load(*empty, header(1, 0));
    EXPECT_EQ(empty->Count(), 0);
}
