// The motion window's clipboard formats. Copied from the object list and the timing view
// with the keys and pasted back the same way; the blocks decoded by a Python reader written
// from the formats' layout (the envelope's length, the class reference, the timing record);
// and blocks another program might leave there refused with a message, nothing changed:
// cut short, naming a class that is not a motion object, a timing that is not a number,
// reversed or outside the motion, a curve that runs back in time, bytes past the record.
#include "motion_window_fixture.h"

#include "core/int_string.h"
#include "core/memfile.h"
#include "geometry/curve.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motion/motion_timing.h"
#include "motionedit/window/mot_select_listview.h"
#include "motionedit/window/mot_timing_view.h"
#include "motionedit/window/motion_choice_lists.h"
#include "motionedit/window/motion_clipboard.h"
#include "platform/archive.h"
#include "shell/clipboard_envelope.h"
#include "support/motion_block_reader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <cmath>
#include <limits>

namespace
{
QJsonObject decode_with_python(const QByteArray& block, const char* kind)
{
    QString error;
    const QJsonObject decoded = read_motion_block_with_python(block, kind, &error);
    EXPECT_FALSE(decoded.isEmpty()) << error.toStdString();
    return decoded;
}

QString object_type()
{
    return motion_clip_mime_type(QString::fromUtf16(motion_object_format_name));
}

QString timing_type()
{
    return motion_clip_mime_type(QString::fromUtf16(motion_timing_format_name));
}

// A block of any serial object under the envelope, as another program could make one.
QByteArray block_of(const SERIAL_OBJECT& object)
{
    MEMFILE image(4096);
    {
        ARCHIVE archive(&image, ARCHIVE::store, nullptr);
        archive.WriteObject(&object);
    }
    return pack_clipboard_envelope(image.Data(), image.Length());
}

// The block with bytes added to its record (the envelope's length counting them).
QByteArray with_bytes_past_the_record(const QByteArray& block, const QByteArray& extra)
{
    QByteArray longer = block + extra;
    const uint32_t n = uint32_t(longer.size() - 4);
    memcpy(longer.data(), &n, 4);
    return longer;
}

class MotionClipboard : public MotionWindow {
protected:
    void SetUp() override
    {
        window = StartWithTheSample();
        ASSERT_NE(window, nullptr);
        window->resize(1300, 520);
        run_event_pass();
        list = dynamic_cast<MOT_SELECT_LISTVIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_list));
        timing = dynamic_cast<MOT_TIMING_VIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_timing));
        ASSERT_TRUE(list && timing);
        motion = window->MotionDocument();
    }
    MOT_CHILD_FRM* window = nullptr;
    MOT_SELECT_LISTVIEW* list = nullptr;
    MOT_TIMING_VIEW* timing = nullptr;
    MOTION_DOC* motion = nullptr;
};

TEST_F(MotionClipboard, ObjectsAndTimingsCopyAndPasteBackWithTheKeys)
{
    // The third object, the background moving its opacity over the middle half.
    motion->SelectObject(2, nullptr, false);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    const QByteArray block = QGuiApplication::clipboard()->mimeData()->data(object_type());
    ASSERT_FALSE(block.isEmpty());
    const QJsonObject decoded = decode_with_python(block, "object");
    EXPECT_EQ(decoded["length"].toInt(), block.size() - 4);
    EXPECT_EQ(decoded["tag"].toInt(), 0xFFFF);
    EXPECT_EQ(decoded["name"].toString(), "BACKGROUND_MOTION_OBJ");
    QTest::keyClick(list, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(motion->GetObjectCount(), 4);
    EXPECT_TRUE(motion->GetMotionObj(3)->IsEquivalent(motion->GetMotionObj(2)));
    EXPECT_EQ(motion->GetCurrentObjectIndex(), 3);

    // The third object's timing onto the first.
    motion->SelectObject(2, nullptr, false);
    timing->setFocus();
    QTest::keyClick(timing, Qt::Key_C, Qt::ControlModifier);
    const QByteArray timing_block = QGuiApplication::clipboard()->mimeData()->data(timing_type());
    const QJsonObject record = decode_with_python(timing_block, "timing");
    EXPECT_EQ(record["schema"].toInt(), 1);
    EXPECT_DOUBLE_EQ(record["start"].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(record["end"].toDouble(), 0.75);
    EXPECT_EQ(record["used"].toInt(), record["length"].toInt());
    motion->SelectObject(0, nullptr, false);
    QTest::keyClick(timing, Qt::Key_V, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(motion->GetStart(0), 0.25);
    EXPECT_DOUBLE_EQ(motion->GetEnd(0), 0.75);
}

TEST_F(MotionClipboard, DamagedBlocksAreRefusedAndChangeNothing)
{
    motion->SelectObject(2, nullptr, false);
    const QByteArray good_object = motion_object_clip_block(*motion->GetMotionObj(2));
    // A timing of the third object with two of its numbers changed.
    const auto timing_with = [&](double start, double end, double overlap) {
        MOTION_TIMING changed(*motion->GetTiming(2));
        changed.start = start;
        changed.end = end;
        changed.overlap = overlap;
        return motion_timing_clip_block(changed);
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QByteArray good_timing = motion_timing_clip_block(*motion->GetTiming(2));
    ASSERT_FALSE(good_object.isEmpty());
    // The third object with its opacity curve's keyframes at times 0, 0.8, 0.2 and 1, and
    // with its in and out times swapped.
    KPTR<MOTION_OBJ> backwards(static_cast<MOTION_OBJ*>(motion->GetMotionObj(2)->Clone()));
    KPTR<CURVE> zigzag(new CURVE);
    zigzag->SetPoints({{0, 0, 0, curve_moveto, 0}, {0.8, 1, 0, curve_lineto, 0}, {0.2, 0, 0, curve_lineto, 0},
                       {1, 1, 0, curve_lineto, 0}});
    backwards->GetMotion()->Channel(channel_opacity)->SetCurve(zigzag.get());
    KPTR<MOTION_OBJ> reversed(static_cast<MOTION_OBJ*>(motion->GetMotionObj(2)->Clone()));
    reversed->GetMotion()->timing.start = 0.75;
    reversed->GetMotion()->timing.end = 0.25;
    struct CASE {
        const char* name;
        bool object;
        QByteArray block;
    } cases[] = {
        {"object cut short", true, good_object.left(good_object.size() / 2)},
        {"object with bytes past its record", true, with_bytes_past_the_record(good_object, QByteArray(8, '\0'))},
        {"a class that is no motion object", true, block_of(LAYER_DESC(3))},
        {"timing cut short", false, good_timing.left(20)},
        {"timing not a number", false, timing_with(nan, 0.75, 1.0)},
        {"timing with bytes past its record", false, with_bytes_past_the_record(good_timing, QByteArray(4, '\x7f'))},
        {"timing with in after out", false, timing_with(0.9, 0.1, 1.0)},
        {"timing of no length", false, timing_with(0.5, 0.5, 1.0)},
        {"timing before the motion", false, timing_with(-0.2, 0.5, 1.0)},
        {"timing past the motion", false, timing_with(0.5, 1.5, 1.0)},
        {"overlap past all at once", false, timing_with(0.25, 0.75, 1.5)},
        {"gap past the slider", false, timing_with(0.25, 0.75, -6.0)},
        {"object whose curve runs back in time", true, motion_object_clip_block(*backwards)},
        {"object with in after out", true, motion_object_clip_block(*reversed)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int objects = motion->GetObjectCount();
        const MOTION_TIMING first = *motion->GetTiming(0);
        motion->SelectObject(0, nullptr, false);
        motion->SetModified(false);
        auto* data = new QMimeData;
        data->setData(c.object ? object_type() : timing_type(), c.block);
        QGuiApplication::clipboard()->setMimeData(data);
        QWidget* pane = c.object ? static_cast<QWidget*>(list) : static_cast<QWidget*>(timing);
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(motion->GetObjectCount(), objects);
        EXPECT_TRUE(*motion->GetTiming(0) == first);
        EXPECT_FALSE(motion->IsModified());
        QString why;
        if (c.object) {
            EXPECT_FALSE(read_motion_object_clip_block(c.block, &why));
        } else {
            MOTION_TIMING read;
            EXPECT_FALSE(read_motion_timing_clip_block(c.block, read, &why));
        }
        EXPECT_FALSE(why.isEmpty());
    }
    // The program told the operator each time.
    EXPECT_GE(read_program_log().count("Failed to paste from clipboard"), int(std::size(cases)))
        << read_program_log().toStdString();
}
} // namespace
