// The numbered list of clocks and its file: new numbers fill the lowest gap, numbers
// survive a save through empty texts, a running clock keeps counting across a save and a
// new run (its time spent paused included), 64-bit times come back whole, and a damaged
// file is refused whole.
#include "clock_fake_time.h"

#include "video/clock_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
std::unique_ptr<CClock> countdown(int32_t seconds)
{
    auto clock = std::make_unique<CClock>(0, 0, 0, seconds);
    CClock::CONFIG config;
    config.type = CClock::countdown;
    config.hour_separator = QStringLiteral(":");
    config.minute_separator = QStringLiteral(":");
    clock->SetConfig(config);
    return clock;
}

std::vector<int> numbers_of(const CLOCK_LIST& list)
{
    std::vector<int> numbers;
    for (int i = 0; i < list.Count(); ++i)
        numbers.push_back(list.Row(i)->number);
    return numbers;
}

// A list read back from the bytes of another.
std::unique_ptr<CLOCK_LIST> round_trip(const CLOCK_LIST& list, CLOCK_PLACEMENT placement = {})
{
    QString error;
    auto read = CLOCK_LIST::FromBytes(list.ToBytes(placement), nullptr, &error);
    EXPECT_TRUE(read) << error.toStdString();
    return read;
}

// The empty texts (in the archive's Unicode form: 0xFF, 0xFFFE, length 0) that stand just
// before the type texts "Countdown" of the file: the skipped numbers.
int empty_texts_in(const QByteArray& bytes)
{
    const QByteArray empty = QByteArrayLiteral("\xFF\xFE\xFF\x00");
    const QByteArray type = QByteArrayLiteral("\xFF\xFE\xFF\x09");
    int count = 0;
    for (qsizetype at = bytes.indexOf(type); at >= 0; at = bytes.indexOf(type, at + 1))
        for (qsizetype back = at - empty.size(); back >= 0 && bytes.mid(back, empty.size()) == empty;
             back -= empty.size())
            ++count;
    return count;
}
} // namespace

TEST(ClockList, NewNumbersFillTheLowestGapInOrder)
{
    CLOCK_LIST list;
    EXPECT_EQ(list.NewNumber(), 1);
    list.Insert(1, countdown(1));
    list.Insert(3, countdown(3));
    EXPECT_EQ(list.NewNumber(), 2);
    EXPECT_EQ(list.PositionFor(2), 1);
    EXPECT_EQ(list.Insert(2, countdown(2)), 1);
    EXPECT_EQ(numbers_of(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.NewNumber(), 4);
    EXPECT_EQ(list.RowOfNumber(3), 2);
    EXPECT_EQ(list.RowOfNumber(4), -1);
    EXPECT_FALSE(list.Remove(3));
    EXPECT_FALSE(list.Remove(-1));
    EXPECT_EQ(list.TextOf(7), QString());
    EXPECT_EQ(list.ClockAt(-1), nullptr);
}

TEST(ClockList, NumbersSurviveTheFileThroughEmptyTexts)
{
    FAKE_CLOCK_TIME time;
    // Adding 2 to 1 and 3 gives a file with no skipped number, as if 1, 2, 3 were added.
    CLOCK_LIST gapless;
    gapless.Insert(1, countdown(1));
    gapless.Insert(3, countdown(3));
    gapless.Insert(gapless.NewNumber(), countdown(2));
    EXPECT_EQ(empty_texts_in(gapless.ToBytes({})), 0);

    // Deleting 2 of 1, 2, 3 writes one empty text before clock 3, and reading it back
    // numbers the clocks 1 and 3.
    gapless.Remove(1);
    const QByteArray bytes = gapless.ToBytes({});
    EXPECT_EQ(empty_texts_in(bytes), 1);
    auto read = round_trip(gapless);
    ASSERT_TRUE(read);
    EXPECT_EQ(numbers_of(*read), (std::vector<int>{1, 3}));
    EXPECT_EQ(read->Row(1)->type_text, QStringLiteral("Countdown"));
    EXPECT_EQ(read->ClockAt(1)->Seconds(), 3);

    // A list that starts at 5 keeps its first number too.
    CLOCK_LIST late;
    late.Insert(5, countdown(5));
    auto late_read = round_trip(late);
    ASSERT_TRUE(late_read);
    EXPECT_EQ(numbers_of(*late_read), (std::vector<int>{5}));
}

TEST(ClockList, EverySettingAndThePlacementComeBack)
{
    FAKE_CLOCK_TIME time;
    CLOCK_LIST list;
    auto clock = std::make_unique<CClock>(0, -3, 4, 5);
    CClock::CONFIG config;
    config.type = CClock::countup;
    config.format = 2;
    config.hour_separator = QStringLiteral("h");
    config.minute_separator = QStringLiteral("\u00B7");
    config.leading_zeros = true;
    config.am_pm = true;
    config.hours_24 = true;
    config.stop_at_zero = false;
    config.plus_sign = true;
    config.minus_sign = false;
    config.tenths = true;
    config.tenths_only_under = true;
    config.limit_minutes = -7;
    config.limit_seconds = 9999;
    clock->SetConfig(config);
    list.Insert(1, std::move(clock));
    const CLOCK_PLACEMENT placement{10, 20, 310, 220};
    CLOCK_PLACEMENT read_placement;
    QString error;
    auto read = CLOCK_LIST::FromBytes(list.ToBytes(placement), &read_placement, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(read->ClockAt(0)->GetConfig() == config);
    EXPECT_EQ(read->ClockAt(0)->Hours(), -3);
    EXPECT_EQ(read->ClockAt(0)->TimeValue(), ((-3 * 60 + 4) * 60 + 5) * 1000);
    EXPECT_EQ(read_placement.right, 310);
    EXPECT_EQ(read_placement.bottom, 220);
    EXPECT_FALSE(read->ClockAt(0)->IsStarted());
}

TEST(ClockList, ARunningClockKeepsCountingAcrossASaveAndANewRun)
{
    FAKE_CLOCK_TIME time;
    CLOCK_LIST list;
    list.Insert(1, countdown(60));      // runs
    list.Insert(2, countdown(60));      // paused after a while
    list.Insert(3, countdown(60));      // paused on the way, then running again
    list.Insert(4, countdown(60));      // never started
    list.ClockAt(0)->Start();
    list.ClockAt(1)->Start();
    list.ClockAt(2)->Start();
    time.Advance(2000);
    list.ClockAt(1)->Pause();
    list.ClockAt(2)->Pause();
    time.Advance(5000);
    list.ClockAt(2)->Resume();
    time.Advance(1000);
    const int64_t values[] = {60000 - 8000, 60000 - 2000, 60000 - 3000, 60000};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(list.ClockAt(i)->GetValueMs(), values[i]) << i;
    const QByteArray bytes = list.ToBytes({});

    // Five seconds later, in a run whose monotonic clock started elsewhere.
    time.Advance(5000);
    time.tick = 123;
    QString error;
    auto read = CLOCK_LIST::FromBytes(bytes, nullptr, &error);
    ASSERT_TRUE(read) << error.toStdString();
    const int64_t later[] = {values[0] - 5000, values[1], values[2] - 5000, values[3]};
    const bool running[] = {true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->ClockAt(i)->GetValueMs(), later[i]);
        EXPECT_EQ(read->ClockAt(i)->IsRunning(), running[i]);
    }
    // And they go on from there.
    time.Advance(1000);
    EXPECT_EQ(read->ClockAt(0)->GetValueMs(), later[0] - 1000);
    EXPECT_EQ(read->ClockAt(1)->GetValueMs(), later[1]);
}

TEST(ClockList, ASixHundredHourTimeIsMadeAgainFromItsParts)
{
    FAKE_CLOCK_TIME time;
    CLOCK_LIST list;
    list.Insert(1, std::make_unique<CClock>(0, 600, 30, 15));
    auto read = round_trip(list);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ClockAt(0)->TimeValue(), ((600LL * 60 + 30) * 60 + 15) * 1000);
}

TEST(ClockList, ADamagedFileIsRefusedWhole)
{
    FAKE_CLOCK_TIME time;
    CLOCK_LIST list;
    list.Insert(1, countdown(10));
    list.Insert(4, countdown(20));
    const QByteArray bytes = list.ToBytes({1, 2, 3, 4});
    // Every shorter file.
    for (qsizetype length = 0; length < bytes.size(); ++length) {
        QString error;
        EXPECT_FALSE(CLOCK_LIST::FromBytes(bytes.left(length), nullptr, &error)) << length;
        EXPECT_FALSE(error.isEmpty()) << length;
    }
    struct CASE {
        const char* name;
        QByteArray bytes;
    };
    QByteArray huge_count = bytes;
    huge_count[0] = char(0xFF);
    huge_count[1] = char(0xFF);
    huge_count[2] = char(0xFF);
    huge_count[3] = char(0x7F);
    // One clock whose type text claims two thousand million characters.
    QByteArray long_text = QByteArrayLiteral("\x01\x00\x00\x00\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F");
    long_text += QByteArray(120, 'x');
    // Empty texts without end: more skipped numbers than any list has.
    QByteArray skips = QByteArrayLiteral("\x01\x00\x00\x00");
    skips += QByteArray(CLOCK_LIST::max_number + 200, '\0');
    const CASE cases[] = {
        {"a count far beyond the file", huge_count},
        {"a text longer than the file", long_text},
        {"numbers beyond any list", skips},
    };
    for (const CASE& c : cases) {
        QString error;
        EXPECT_FALSE(CLOCK_LIST::FromBytes(c.bytes, nullptr, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(ClockList, TheFileIsSavedWholeAndADamagedOneIsKept)
{
    FAKE_CLOCK_TIME time;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.path() + QStringLiteral("/data/VellastroPro/clocks.clk");
    QString error;
    // A missing file is an empty list.
    auto empty = load_clocks_file(path, nullptr, &error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Count(), 0);

    CLOCK_LIST list;
    list.Insert(2, countdown(10));
    ASSERT_TRUE(save_clocks_file(path, list, {}, &error)) << error.toStdString();
    auto read = load_clocks_file(path, nullptr, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(numbers_of(*read), (std::vector<int>{2}));
    // Nothing but the file is left in its folder.
    EXPECT_EQ(QDir(folder.path() + QStringLiteral("/data/VellastroPro")).entryList(QDir::Files),
              QStringList{QStringLiteral("clocks.clk")});

    // A damaged file: refused with its name, and left as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArrayLiteral("\x05\x00\x00\x00junk"));
    file.close();
    EXPECT_FALSE(load_clocks_file(path, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("clocks.clk"))) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("\x05\x00\x00\x00junk"));

    // A folder in the file's place cannot be read or written.
    const QString folder_path = folder.path() + QStringLiteral("/folder.clk");
    ASSERT_TRUE(QDir().mkpath(folder_path));
    EXPECT_FALSE(load_clocks_file(folder_path, nullptr, &error));
    EXPECT_FALSE(save_clocks_file(folder_path, list, {}, &error));
}
