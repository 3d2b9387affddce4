/*
 * Checks boxes and points in world units (FBOX, PT) and boxes in raster dots (KBOX): their archive
 * bytes, the commands that make them and the conversions between the two units. It also drives the
 * ring of rescalable objects, through which changes of scale, typeface and cap size reach its
 * members. World source, hooks and default world are shared by the process, so the fixture sets
 * them back after each test. Objects loaded or returned by commands are used without an owner and
 * freed through the temp list, after which the fixture compares instance counts to find leaks.
 */
#include "archive_bytes.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/world_coords.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Each call uses a new archive, which has not met the object's class yet, so the bytes always
// begin with the full class record.
QByteArray store_object(const KOBJ* object)
{
    MEMORY_FILE file;
    ARCHIVE archive(&file, ARCHIVE::store);
    archive.WriteObject(object);
    return bytes_of(file);
}

KOBJ* load_object(const QByteArray& bytes)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    auto* object = static_cast<KOBJ*>(archive.ReadObject(KOBJ::StaticSerialClass()));
    // The temp list takes charge of the loaded object, so a test may use the plain pointer until
    // the next FreeTempList, at the latest the one in TearDown.
    if (object)
        object->AddToTempList();
    return object;
}

// The class record the archive writes before a new object: marker, schema, name.
QByteArray class_record(const char* name, int schema)
{
    // Schema and name length are two-byte words, low byte first; the high byte is fixed at zero,
    // so both must stay below 256. For "FBOX" with schema 1 the record is ffff, 0100, 0400 and the
    // four letters: 10 bytes.
    QByteArray record = QByteArray::fromHex("ffff");
    record += char(schema);
    record += char(0);
    record += char(qstrlen(name));
    record += char(0);
    return record + QByteArray(name);
}

// A world source that a test controls, including what a loading document asks for.
class TEST_WORLD : public WORLD_SOURCE {
public:
    INT_RECT GetRasterRect() const override { return INT_RECT(0, 0, 720, 486); }
    // The order is left, top, right, bottom. World y grows upward, so top is the larger number,
    // while raster lines grow downward.
    DRECT GetWorldBox() const override { return DRECT(-320, 240, 320, -240); }
    bool GetLoadScale(const ARCHIVE& archive, double* world_scale, bool* cap_size_differs,
                      int32_t* cap_size) const override
    {
        // On false the outputs stay untouched, and a loaded object must then keep the coordinates
        // it was stored with.
        if (!archive.IsLoading() || !load_scale)
            return false;
        *world_scale = scale;
        *cap_size_differs = cap_differs;
        *cap_size = 3;
        return true;
    }
    bool load_scale = true;
    double scale = 2.0;
    bool cap_differs = false;
};

// A rescalable that records its notifications and may act on the ring while notified.
class RECORDER : public RESCALABLE {
public:
    explicit RECORDER(std::vector<QString>* log, QString name) : m_log(log), m_name(std::move(name)) {}
    void Rescale(double factor) override
    {
        // The entry is written before the action runs, because the action may destroy this
        // recorder and with it m_log and m_name.
        m_log->push_back(m_name + " rescale " + QString::number(factor));
        // A copy: the action may destroy this recorder, its own action included.
        if (const auto action = on_rescale)
            action();
    }
    void TypefaceChanged(const QString& typeface, double height) override
    {
        m_log->push_back(m_name + " typeface " + typeface + " " + QString::number(height));
    }
    void CapSizeChanged(int32_t cap_size) override
    {
        m_log->push_back(m_name + " cap " + QString::number(cap_size));
    }
    // Empty by default, and then a rescale is just recorded.
    std::function<void()> on_rescale;

private:
    std::vector<QString>* m_log;
    QString m_name;
};

struct CAPTURED_ERROR {
    static inline QString parameter;
    // Keeps the parameter's name where the test can read it after the throw. Name and function are
    // static, since the hook is called without an object.
    static void Raise(const char* name, const QString& text)
    {
        parameter = name;
        throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
    }
};

struct CAPTURED_ACTION {
    static inline QString command;
    static inline QStringList values;
    // Records the command and its values in place of building a node. Null is the result, so
    // callers must read the captured fields and not the returned action.
    static KNODE* Make(const char* name, const WORLD_ACTION_VALUE* values, int count)
    {
        command = name;
        // The parameter named values hides the static member, so the member needs its class name
        // here.
        CAPTURED_ACTION::values.clear();
        for (int i = 0; i < count; ++i)
            CAPTURED_ACTION::values << QString("%1=%2").arg(values[i].parameter).arg(values[i].value);
        return nullptr;
    }
};

// Every box and point a test makes goes again; what other tests of the process still hold
// (a stored settings box, a frame's result) is counted out at the start.
class WorldCoordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_default_world(720, 486, 640.0, 480.0);
        // Runs before the counts are taken: objects left on the temp list by earlier tests would
        // otherwise be counted here, freed later, and make the final counts too low.
        KOBJ::FreeTempList();
        fboxes = FBOX::kclass_FBOX.instance_count;
        kboxes = KBOX::kclass_KBOX.instance_count;
        points = PT::kclass_PT.instance_count;
    }
    void TearDown() override
    {
        // A TEST_WORLD is a local of the test body and is already gone here, so the pointer to it
        // must not stay behind.
        set_world_source(nullptr);
        set_world_coords_hooks(WORLD_COORDS_HOOKS());
        set_default_world(720, 486, 640.0, 480.0);
        // Frees the objects that are held by the temp list alone; what is still counted after this
        // has leaked.
        KOBJ::FreeTempList();
        EXPECT_EQ(FBOX::kclass_FBOX.instance_count, fboxes);
        EXPECT_EQ(KBOX::kclass_KBOX.instance_count, kboxes);
        EXPECT_EQ(PT::kclass_PT.instance_count, points);
    }

    int fboxes = 0;
    int kboxes = 0;
    int points = 0;
};
} // namespace

TEST(WorldCoordsClasses, RegisteredUnderTheirCodesAndNames)
{
    struct ROW {
        const char* code;
        const char* name;
        const SERIAL_CLASS* runtime_class;
    } rows[] = {{"fbox", "FBOX", FBOX::StaticSerialClass()},
                {"box ", "KBOX", KBOX::StaticSerialClass()},
                {"pt ", "PT", PT::StaticSerialClass()}};
    // Name and runtime class are both looked up by the code, so a class registered under the wrong
    // code fails on either.
    for (const ROW& row : rows) {
        EXPECT_EQ(kclass_name(kclass_code(row.code)), QString(row.name));
        EXPECT_EQ(kclass_runtime_class(kclass_code(row.code)), row.runtime_class) << row.name;
    }
}

TEST_F(WorldCoordsTest, ArchiveFormsAndRoundTrips)
{
    KPTR<FBOX> fbox = new FBOX(-1.5, 2.0, 3.0, -4.25);
    KPTR<KBOX> kbox = new KBOX(INT_RECT(1, 2, 300, -4));
    KPTR<PT> pt = new PT(0.5, -7.0, 9.0);
    set_world_coords_hooks(WORLD_COORDS_HOOKS());

    const QByteArray fbox_bytes = store_object(fbox.get());
    // After the class record come the object's own schema word, 0100, and the sides as doubles in
    // the order left, top, right, bottom.
    EXPECT_EQ(fbox_bytes.toHex(),
              (class_record("FBOX", 1) + QByteArray::fromHex("0100") + f64(-1.5) + f64(2.0) + f64(3.0) + f64(-4.25))
                  .toHex());
    const QByteArray kbox_bytes = store_object(kbox.get());
    // The sides are 32-bit integers, low byte first: 300 is hex 12c and is stored as 2c010000, and
    // -4 as fcffffff.
    EXPECT_EQ(kbox_bytes.toHex(),
              (class_record("KBOX", 1) + QByteArray::fromHex("0100" "01000000" "02000000" "2c010000" "fcffffff"))
                  .toHex());
    const QByteArray pt_bytes = store_object(pt.get());
    EXPECT_EQ(pt_bytes.toHex(),
              (class_record("PT", 1) + QByteArray::fromHex("0100") + f64(0.5) + f64(-7.0) + f64(9.0)).toHex());

    // Without a loading document nothing is rescaled.
    auto* fbox_back = dynamic_cast<FBOX*>(load_object(fbox_bytes));
    ASSERT_NE(fbox_back, nullptr);
    EXPECT_EQ(fbox_back->rect, fbox->rect);
    auto* kbox_back = dynamic_cast<KBOX*>(load_object(kbox_bytes));
    ASSERT_NE(kbox_back, nullptr);
    EXPECT_EQ(kbox_back->rect, kbox->rect);
    auto* pt_back = dynamic_cast<PT*>(load_object(pt_bytes));
    ASSERT_NE(pt_back, nullptr);
    EXPECT_EQ(pt_back->point, pt->point);
}

TEST_F(WorldCoordsTest, LoadingRescalesByTheDocumentsWorldScale)
{
    TEST_WORLD world;
    set_world_source(&world);
    KPTR<FBOX> fbox = new FBOX(-1, 2, 3, -4);
    KPTR<PT> pt = new PT(1, 2, 3);
    KPTR<KBOX> kbox = new KBOX(INT_RECT(1, 2, 3, 4));

    struct ROW {
        const char* name;
        bool applies;
        double scale;
        double factor;   // expected multiplier
    } rows[] = {{"scale 2", true, 2.0, 2.0}, {"scale 1: untouched", true, 1.0, 1.0},
                {"motion document or none: untouched", false, 0.5, 1.0}};
    // In the last row the source answers false while its scale is 0.5. A loader that used the
    // scale anyway would give a left side of -0.5 in place of -1.
    for (const ROW& row : rows) {
        world.load_scale = row.applies;
        world.scale = row.scale;
        auto* f = static_cast<FBOX*>(load_object(store_object(fbox.get())));
        EXPECT_EQ(f->rect, DRECT(-1 * row.factor, 2 * row.factor, 3 * row.factor, -4 * row.factor)) << row.name;
        auto* p = static_cast<PT*>(load_object(store_object(pt.get())));
        EXPECT_EQ(p->point, DPOINT3(1 * row.factor, 2 * row.factor, 3 * row.factor)) << row.name;
        auto* k = static_cast<KBOX*>(load_object(store_object(kbox.get())));
        EXPECT_EQ(k->rect, INT_RECT(1, 2, 3, 4)) << row.name;   // dots are never rescaled
    }
    // Storing never rescales the object being written.
    EXPECT_EQ(fbox->rect, DRECT(-1, 2, 3, -4));
}

TEST_F(WorldCoordsTest, DamagedArchivesAreRefused)
{
    KPTR<FBOX> fbox = new FBOX(-1, 2, 3, -4);
    const QByteArray bytes = store_object(fbox.get());
    // One byte short cuts the last double, which must end in an error and not in a half-read box.
    EXPECT_THROW(load_object(bytes.left(bytes.size() - 1)), ARCHIVE_ERROR);
    QByteArray newer = bytes;
    // The class record for FBOX is 10 bytes long, so index 10 is the low byte of the word after
    // it. A schema of 2 is newer than the 1 this class writes and must be refused.
    newer[class_record("FBOX", 1).size()] = 2;   // the object's own schema word
    EXPECT_THROW(load_object(newer), DIVUD_EXCEPTION);
    KOBJ::FreeTempList();
}

TEST_F(WorldCoordsTest, RescalingDoublesWorldCoordinatesAndTouches)
{
    KPTR<FBOX> fbox = new FBOX(-1, 2, 3, -4);
    KPTR<PT> pt = new PT(1, -2, 3);
    KPTR<KBOX> kbox = new KBOX(INT_RECT(1, 2, 3, 4));
    // The serials are noted before the change: rescaling must give the box and the point new ones,
    // while the KBOX, which is not rescaled, keeps its own.
    const uint32_t fbox_serial = fbox->Serial(), pt_serial = pt->Serial(), kbox_serial = kbox->Serial();
    EXPECT_EQ(fbox->GetRescalable(), static_cast<RESCALABLE*>(fbox.get()));
    EXPECT_EQ(kbox->GetRescalable(), nullptr);
    // FBOX is both a KOBJ and a RESCALABLE, and the two parts can have different addresses. The
    // cast through KOBJ* picks the address that GetOwner has to return.
    EXPECT_EQ(fbox->GetRescalable()->GetOwner(), static_cast<void*>(static_cast<KOBJ*>(fbox.get())));

    rescale_all(2.0);
    EXPECT_EQ(fbox->rect, DRECT(-2, 4, 6, -8));
    EXPECT_EQ(pt->point, DPOINT3(2, -4, 6));
    EXPECT_EQ(kbox->rect, INT_RECT(1, 2, 3, 4));
    EXPECT_NE(fbox->Serial(), fbox_serial);
    EXPECT_NE(pt->Serial(), pt_serial);
    EXPECT_EQ(kbox->Serial(), kbox_serial);

    // The other notifications leave them alone.
    notify_cap_size_changed(1);
    notify_typeface_changed("Custom", 2.0);
    EXPECT_EQ(fbox->rect, DRECT(-2, 4, 6, -8));
    EXPECT_EQ(pt->point, DPOINT3(2, -4, 6));
}

TEST_F(WorldCoordsTest, EveryFboxAndPointIsInTheRingForItsLifetime)
{
    // The ring belongs to the process and may already have members, so the test compares against
    // this count and not against zero.
    const int before = rescalable_count();
    {
        KPTR<FBOX> fbox = new FBOX(0, 1, 1, 0);
        KPTR<PT> pt = new PT(0, 0);
        KPTR<KBOX> kbox = new KBOX();
        // The FBOX and the PT join the ring as they are made; the KBOX does not, which gives two
        // and not three.
        EXPECT_EQ(rescalable_count(), before + 2);
        // A copy must enter the ring itself. If it merely copied the original's links, the count
        // would stay the same and the clone would miss the rescale below.
        KPTR<KOBJ> clone = fbox->Clone();
        EXPECT_EQ(rescalable_count(), before + 3);
        rescale_all(3.0);   // the clone follows on its own
        EXPECT_EQ(static_cast<FBOX*>(clone.get())->rect, DRECT(0, 3, 3, 0));
        EXPECT_TRUE(static_cast<FBOX*>(clone.get())->IsLinked());
    }
    KOBJ::FreeTempList();
    // Destroyed members must have left the ring, or a later broadcast would call into freed
    // memory.
    EXPECT_EQ(rescalable_count(), before);
}

TEST_F(WorldCoordsTest, RingBroadcastsInRegistrationOrderAndSurvivesChanges)
{
    std::vector<QString> log;
    // The order of construction is the order in the ring, and the expected strings below depend on
    // it.
    auto a = std::make_unique<RECORDER>(&log, "a");
    auto b = std::make_unique<RECORDER>(&log, "b");
    auto c = std::make_unique<RECORDER>(&log, "c");
    std::unique_ptr<RECORDER> late;

    rescale_all(2);
    notify_cap_size_changed(7);
    notify_rescalables_cap_size(8);
    notify_typeface_changed("Face", 1.5);
    // Each broadcast visits its members before the next one starts. Both cap-size functions arrive
    // at the members as CapSizeChanged, with 7 and then 8.
    EXPECT_EQ(QStringList(log.begin(), log.end()).join(", "),
              "a rescale 2, b rescale 2, c rescale 2, a cap 7, b cap 7, c cap 7, a cap 8, b cap 8, c cap 8, "
              "a typeface Face 1.5, b typeface Face 1.5, c typeface Face 1.5");

    // a destroys b, its successor, and makes a new member: b is skipped, the newcomer is
    // not visited by the broadcast already running.
    log.clear();
    a->on_rescale = [&] {
        b.reset();
        late = std::make_unique<RECORDER>(&log, "late");
    };
    // Afterwards the ring holds a, c and late, in that order.
    rescale_all(4);
    EXPECT_EQ(QStringList(log.begin(), log.end()).join(", "), "a rescale 4, c rescale 4");

    // A member that destroys itself while notified.
    log.clear();
    // Destroying a also destroys its on_rescale; the copy that Rescale made keeps the running
    // action alive.
    a->on_rescale = [&] { a.reset(); };
    rescale_all(5);
    // late joined during the broadcast before this one and is now reached like the others, at the
    // end of the ring.
    EXPECT_EQ(QStringList(log.begin(), log.end()).join(", "), "a rescale 5, c rescale 5, late rescale 5");

    // A nested broadcast from inside one.
    log.clear();
    c->on_rescale = [&] {
        // Clears the member while its copy is running, so a later rescale of c would just be
        // recorded.
        c->on_rescale = nullptr;
        notify_cap_size_changed(1);
    };
    rescale_all(6);
    // The inner broadcast runs to its end between two steps of the outer one: c and late get the
    // cap size, and then the outer one goes on to late with the factor 6.
    EXPECT_EQ(QStringList(log.begin(), log.end()).join(", "), "c rescale 6, c cap 1, late cap 1, late rescale 6");
}

TEST_F(WorldCoordsTest, CapSizeOnLoadReachesTheObject)
{
    TEST_WORLD world;
    // With a scale of 1 no rescale is recorded, so the log shows the cap size alone.
    world.scale = 1.0;
    world.cap_differs = true;
    set_world_source(&world);
    std::vector<QString> log;
    RECORDER recorder(&log, "r");
    MEMORY_FILE file;
    // The file is empty; the test needs just the archive's direction, and RescaleOnLoad reads no
    // data from it.
    ARCHIVE loading(&file, ARCHIVE::load);
    recorder.RescaleOnLoad(loading);
    ARCHIVE storing(&file, ARCHIVE::store);
    recorder.RescaleOnLoad(storing);   // only when loading
    EXPECT_EQ(QStringList(log.begin(), log.end()).join(", "), "r cap 3");
}

TEST_F(WorldCoordsTest, FboxCommand)
{
    CAPTURED_ERROR::parameter.clear();
    WORLD_COORDS_HOOKS hooks;
    hooks.parameter_error = &CAPTURED_ERROR::Raise;
    set_world_coords_hooks(hooks);

    // Sides that are not given come from the world box. The arguments run top, bottom, left,
    // right, while DRECT takes left, top, right, bottom.
    EXPECT_EQ(cmd_fbox()->rect, DRECT(-320, 240, 320, -240));
    EXPECT_EQ(cmd_fbox(10.0)->rect, DRECT(-320, 10, 320, -240));
    EXPECT_EQ(cmd_fbox(5.0, 5.0, 1.0, 1.0)->rect, DRECT(1, 5, 1, 5));   // an empty box is allowed

    // Crossed sides are refused, not swapped. With both pairs crossed, top is named, because that
    // pair is checked first.
    struct ROW {
        const char* name;
        double top, bottom, left, right;
        const char* parameter;
        const char* text;
    } rows[] = {
        {"bottom above top", 0.0, 1.0, 0.0, 1.0, "top", "top must be greater than bottom"},
        {"left beyond right", 1.0, 0.0, 2.0, 1.0, "left", "right must be greater than left"},
        {"both: top is reported first", 0.0, 1.0, 2.0, 1.0, "top", "top must be greater than bottom"},
    };
    for (const ROW& row : rows) {
        // A command that returns normally reaches ADD_FAILURE; the expected path is the throw from
        // the captured hook.
        try {
            cmd_fbox(row.top, row.bottom, row.left, row.right);
            ADD_FAILURE() << row.name << ": accepted";
        } catch (const DIVUD_EXCEPTION& e) {
            EXPECT_EQ(e.Text(), QString(row.text)) << row.name;
            EXPECT_EQ(CAPTURED_ERROR::parameter, QString(row.parameter)) << row.name;
        }
    }

    set_world_coords_hooks(WORLD_COORDS_HOOKS());   // without the language: a plain user error
    EXPECT_THROW(cmd_fbox(0.0, 1.0), DIVUD_EXCEPTION);
}

TEST_F(WorldCoordsTest, BoxAndPointCommands)
{
    EXPECT_EQ(cmd_box()->rect, INT_RECT(0, 0, 720, 486));
    // cmd_box puts crossed sides in order where cmd_fbox refuses them. Lines grow downward, so
    // from 100 and 10 the top becomes 10 and the bottom 100.
    EXPECT_EQ(cmd_box(100, 10)->rect, INT_RECT(0, 10, 720, 100));
    EXPECT_EQ(cmd_box(1, 2, 30, 20)->rect, INT_RECT(20, 1, 30, 2));
    // The arguments run top, bottom, left, right here too; equal sides stay as they are and give
    // an empty box.
    EXPECT_EQ(KBOX::MakeOrdered(5, 5, 9, 9)->rect, INT_RECT(9, 5, 9, 5));
    EXPECT_EQ(cmd_point(1.5, -2.5)->point, DPOINT3(1.5, -2.5, 0));
    EXPECT_EQ(cmd_point(1, 2, 3)->point, DPOINT3(1, 2, 3));
}

TEST_F(WorldCoordsTest, ConversionsOnTheNtscRaster)
{
    struct ROW {
        const char* name;
        double value;
        double expected;
    };
    // A dot is 360 + x * 720 / 640 with the fraction cut off: x = 1 gives 361.125 and so 361, and
    // x = -319.5 gives 0.5625 and so 0.
    const ROW world2dot[] = {{"centre", 0, 360}, {"left edge", -320, 0}, {"right edge", 320, 720},
                             {"truncated", 1, 361}, {"truncated toward zero", -319.5, 0}};
    for (const ROW& row : world2dot)
        EXPECT_EQ(cmd_world2dot(row.value), row.expected) << "world2dot " << row.name;
    // A line is 243 - y * 486 / 480, as world y grows upward: y = 1 gives 241.9875, which is cut
    // to 241.
    const ROW world2line[] = {{"top", 240, 0}, {"centre", 0, 243}, {"bottom", -240, 486}, {"truncated", 1, 241}};
    for (const ROW& row : world2line)
        EXPECT_EQ(cmd_world2line(row.value), row.expected) << "world2line " << row.name;
    // The way back keeps its fraction: dot 1 is (1 - 360) * 640 / 720, about -319.11.
    const ROW dot2world[] = {{"centre", 360, 0}, {"right edge", 720, 320}, {"first dot", 1, -319.11111111111111}};
    for (const ROW& row : dot2world)
        EXPECT_DOUBLE_EQ(cmd_dot2world(int32_t(row.value)), row.expected) << "dot2world " << row.name;
    const ROW line2world[] = {{"centre", 243, 0}, {"first line", 1, 239.01234567901236}, {"last line", 486, -240}};
    for (const ROW& row : line2world)
        EXPECT_DOUBLE_EQ(cmd_line2world(int32_t(row.value)), row.expected) << "line2world " << row.name;
}

TEST_F(WorldCoordsTest, OddRasterUsesIntegerHalves)
{
    set_default_world(719, 485, 640.0, 480.0);
    EXPECT_DOUBLE_EQ(cmd_dot2world(359), 0.0);   // 719 / 2 is 359
    EXPECT_DOUBLE_EQ(cmd_line2world(242), 0.0);
    set_default_world(0, 0, 0.0, 0.0);           // nothing set: no division by zero
    EXPECT_EQ(cmd_world2dot(5), 0);
    EXPECT_EQ(cmd_world2line(5), 0);
    EXPECT_EQ(cmd_dot2world(5), 0.0);
    EXPECT_EQ(cmd_line2world(5), 0.0);
}

TEST_F(WorldCoordsTest, BoxAndFboxConvertBothWays)
{
    KPTR<KBOX> screen = get_screenbox_variable();
    KPTR<FBOX> world = get_screenfbox_variable();
    EXPECT_EQ(screen->rect, INT_RECT(0, 0, 720, 486));
    EXPECT_EQ(world->rect, DRECT(-320, 240, 320, -240));

    EXPECT_EQ(cmd_fbox2box(world.get())->rect, screen->rect);
    // Without an argument the conversion takes the whole screen, and so does cmd_box2fbox.
    EXPECT_EQ(cmd_fbox2box()->rect, screen->rect);
    EXPECT_TRUE(cmd_box2fbox(screen.get())->rect.IsEqual(world->rect));
    EXPECT_TRUE(cmd_box2fbox()->rect.IsEqual(world->rect));

    KPTR<FBOX> quarter = new FBOX(0, 0, 320, -240);
    EXPECT_EQ(cmd_fbox2box(quarter.get())->rect, INT_RECT(360, 243, 720, 486));
    KPTR<KBOX> dots = new KBOX(INT_RECT(360, 243, 720, 486));
    EXPECT_TRUE(cmd_box2fbox(dots.get())->rect.IsEqual(DRECT(0, 0, 320, -240)));
    KPTR<FBOX> between = new FBOX(-1, 1, 1, -1);
    // Fractions are rounded outward so that the dots cover the whole world box: 358.875 and
    // 361.125 become 358 and 362, and 241.9875 and 244.0125 become 241 and 245. cmd_world2dot, by
    // contrast, turns x = 1 into 361.
    EXPECT_EQ(cmd_fbox2box(between.get())->rect, INT_RECT(358, 241, 362, 245));
}

TEST_F(WorldCoordsTest, Validators)
{
    // World limits include the edges. Dots and lines count from 1 up to the raster size, so 0 is
    // not valid, although cmd_world2dot answers 0 for the left edge.
    struct ROW {
        const char* name;
        bool valid;
        bool expected;
    } rows[] = {
        {"world x at the right edge", is_valid_world_x(320), true},
        {"world x past it", is_valid_world_x(320.001), false},
        {"world x at the left edge", is_valid_world_x(-320), true},
        {"world y at the top", is_valid_world_y(240), true},
        {"world y past the bottom", is_valid_world_y(-240.5), false},
        {"dot 0", is_valid_dot(0), false},
        {"dot 1", is_valid_dot(1), true},
        {"dot 720", is_valid_dot(720), true},
        {"dot 721", is_valid_dot(721), false},
        {"line 486", is_valid_line(486), true},
        {"line 487", is_valid_line(487), false},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(row.valid, row.expected) << row.name;
}

TEST_F(WorldCoordsTest, EquivalenceSharingAndClones)
{
    KPTR<FBOX> a = new FBOX(1, 2, 3, 4), same = new FBOX(1, 2, 3, 4), other = new FBOX(1, 2, 3, 5);
    KPTR<KBOX> k = new KBOX(INT_RECT(1, 2, 3, 4)), k_same = new KBOX(INT_RECT(1, 2, 3, 4)),
               k_other = new KBOX(INT_RECT(1, 2, 3, 5));
    KPTR<PT> p = new PT(1, 2, 3), p_same = new PT(1, 2, 3), p_other = new PT(1, 2, 4);
    // The FBOX a and the KBOX k hold the same four numbers, so their rows fail on the class alone,
    // and they are compared from both sides.
    struct ROW {
        const char* name;
        const KOBJ* left;
        const KOBJ* right;
        bool equivalent;
    } rows[] = {
        {"fbox, same values", a.get(), same.get(), true},  {"fbox, one side differs", a.get(), other.get(), false},
        {"fbox and kbox", a.get(), k.get(), false},        {"kbox and fbox", k.get(), a.get(), false},
        {"kbox, same rectangle", k.get(), k_same.get(), true},
        {"kbox, one side differs", k.get(), k_other.get(), false},
        {"point, same values", p.get(), p_same.get(), true}, {"point, z differs", p.get(), p_other.get(), false},
        {"fbox and null", a.get(), nullptr, false},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(row.left->IsEquivalent(row.right), row.equivalent) << row.name;

    EXPECT_TRUE(a->IsSharable(nullptr));
    EXPECT_FALSE(k->IsSharable(nullptr));
    EXPECT_FALSE(p->IsSharable(nullptr));

    // A clone must have equal values and still be an object of its own, which the address check on
    // the FBOX copy confirms.
    KPTR<KOBJ> copies[] = {a->Clone(), k->Clone(), p->Clone()};
    EXPECT_TRUE(copies[0]->IsEquivalent(a.get()));
    EXPECT_TRUE(copies[1]->IsEquivalent(k.get()));
    EXPECT_TRUE(copies[2]->IsEquivalent(p.get()));
    EXPECT_NE(copies[0].get(), a.get());
}

TEST_F(WorldCoordsTest, ActionsNameTheCreatingCommand)
{
    KPTR<FBOX> fbox = new FBOX(-1, 2, 3, -4);
    EXPECT_EQ(fbox->GetAction(), nullptr);   // no command language: no action
    WORLD_COORDS_HOOKS hooks;
    hooks.make_action = &CAPTURED_ACTION::Make;
    set_world_coords_hooks(hooks);

    KPTR<KBOX> kbox = new KBOX(INT_RECT(1, 2, 3, 4));
    KPTR<PT> pt = new PT(5, 6, 7);
    // The values are named in the order of the command's arguments, top and bottom first, although
    // the rectangles are built left side first.
    struct ROW {
        const KOBJ* object;
        const char* command;
        const char* values;
    } rows[] = {
        {fbox.get(), "fbox", "top=2, bottom=-4, left=-1, right=3"},
        {kbox.get(), "box", "top=2, bottom=4, left=1, right=3"},
        {pt.get(), "point", "x=5, y=6, z=7"},
    };
    for (const ROW& row : rows) {
        // The returned action is ignored, as the capturing hook answers null; the call is made for
        // what it leaves in CAPTURED_ACTION, which the next row overwrites.
        row.object->GetAction();
        EXPECT_EQ(CAPTURED_ACTION::command, QString(row.command));
        EXPECT_EQ(CAPTURED_ACTION::values.join(", "), QString(row.values));
    }
}
