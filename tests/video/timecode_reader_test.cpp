// The timecode reader against a real line: a pty pair from socat, the sample responder
// speaking one protocol on the far end. The reader learns the protocol, signals its owner
// on the target or past it, asks again after a spoiled reply, ends its work on Cancel and
// probes again after a source that said nothing. Every wait only guards against a hang.
#include "timecode_source_fixture.h"
#include "video_test_support.h"

#include "devices/sync_event.h"
#include "klang/settings.h"
#include "video/timecode_reader.h"
#include "video/timecode_value.h"
#include "pixels/video_raster.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int32_t rate = 50;   // raster units per second of the replies below
constexpr int64_t guard_ms = TIMECODE_SOURCE::guard_ms;

// A reply of the protocol: the time, then one byte and CR (1) or CR alone (2).
QString reply(int protocol, const char* time)
{
    return QString::fromLatin1(time) + (protocol == 1 ? QStringLiteral(" \r") : QStringLiteral("\r"));
}

class TimecodeReaderTest : public VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }

    std::unique_ptr<TIMECODE_READER> MakeReader()
    {
        TIMECODE_READER::OWNER owner;
        owner.reached = [this] {
            ++m_fired;
            m_fired_event.Set();
        };
        owner.failed = [this](const QString&) { ++m_failures; };
        auto reader = std::make_unique<TIMECODE_READER>(owner);
        // Every answer here ends with CR and ends the probe's wait; silence never comes.
        reader->SetProbeWait(guard_ms);
        return reader;
    }

    static bool Idle(const TIMECODE_READER& reader)
    {
        return TIMECODE_SOURCE::WaitFor(
            [&] { return !reader.IsActive() && !reader.IsPortOpen() && !reader.HasPendingCommands(); });
    }

    QTemporaryDir m_dir{test_root_dir() + QStringLiteral("/timecode-XXXXXX")};
    int m_lines = 0;
    std::atomic<int> m_fired{0};
    std::atomic<int> m_failures{0};
    SYNC_EVENT m_fired_event{SYNC_EVENT::manual_reset};
};

// The source's folder must exist before socat links into it.
std::unique_ptr<TIMECODE_SOURCE> source_in(const QString& folder)
{
    QDir().mkpath(folder);
    return std::make_unique<TIMECODE_SOURCE>(folder);
}
} // namespace

TEST_F(TimecodeReaderTest, LearnsTheProtocolAndSignalsAtTheTargetAndPastIt)
{
    const struct {
        const char* name;
        int protocol;
        std::vector<const char*> times;
        int32_t reading;
        int32_t passed;
        int requests;
    } cases[] = {
        {"protocol 1 on the target", 1, {"00:00:00:00", "00:00:00:10", "00:00:01:00"}, rate, 0, 3},
        {"protocol 1 past it", 1, {"00:00:00:00", "00:00:02:00"}, 2 * rate, 1, 2},
        {"protocol 2 on the target", 2, {"00:00:00:20", "00:00:01:00"}, rate, 0, 2},
        {"protocol 2 past it", 2, {"00:00:00:00", "00:00:00:24", "01:00:00:00"}, 3600 * rate, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_fired = 0;
        m_fired_event.Reset();
        auto source = source_in(m_dir.path() + QStringLiteral("/line%1").arg(++m_lines));
        ASSERT_TRUE(source->IsStarted());
        source->MapPort();
        QStringList replies;
        for (const char* time : c.times)
            replies << reply(c.protocol, time);
        ASSERT_TRUE(source->Respond(c.protocol, replies));

        auto reader = MakeReader();
        reader->StartOn(QStringLiteral("COM9"), rate, rate);   // 00:00:01:00
        ASSERT_TRUE(m_fired_event.Wait(guard_ms));
        EXPECT_EQ(reader->Protocol(), c.protocol);
        EXPECT_EQ(reader->Reading(), c.reading);
        EXPECT_EQ(reader->PassedCount(), c.passed);
        EXPECT_TRUE(Idle(*reader));
        EXPECT_EQ(m_fired, 1);
        EXPECT_EQ(source->Requests(), c.requests);
        EXPECT_EQ(m_failures, 0);
        if (c.protocol == 2)
            EXPECT_TRUE(source->LogLines().contains(QStringLiteral("setup")));
    }
}

TEST_F(TimecodeReaderTest, ASpoiledReplyIsAskedAgainAndNeverFires)
{
    for (const int protocol : {1, 2}) {
        SCOPED_TRACE(protocol);
        m_fired = 0;
        m_fired_event.Reset();
        auto source = source_in(m_dir.path() + QStringLiteral("/line%1").arg(++m_lines));
        ASSERT_TRUE(source->IsStarted());
        source->MapPort();
        // Each spoiled reply would read as past the target were it taken.
        const QStringList replies = {
            reply(protocol, "00:00:00:00"),
            reply(protocol, "9a:00:00:00"),                                   // a letter
            protocol == 1 ? QStringLiteral("10:00:00:00\r") : QStringLiteral("10:00:00\r"),   // short
            reply(protocol, "99:00:00:00"),                                   // no such hour
            reply(protocol, "00:00:00:30"),                                   // frames past the second
            reply(protocol, "00:00:01:00"),
        };
        ASSERT_TRUE(source->Respond(protocol, replies));
        auto reader = MakeReader();
        reader->StartOn(QStringLiteral("COM9"), rate, rate);
        ASSERT_TRUE(m_fired_event.Wait(guard_ms));
        EXPECT_EQ(source->Requests(), 6);
        EXPECT_EQ(reader->Reading(), rate);
        EXPECT_EQ(reader->PassedCount(), 0);
        EXPECT_EQ(m_fired, 1);
    }
}

TEST_F(TimecodeReaderTest, CancelEndsTheWorkAndAStartAfterItRunsAgain)
{
    auto source = source_in(m_dir.path() + QStringLiteral("/line%1").arg(++m_lines));
    ASSERT_TRUE(source->IsStarted());
    source->MapPort();
    ASSERT_TRUE(source->Respond(1, {reply(1, "00:00:00:00")}));
    auto reader = MakeReader();
    reader->StartOn(QStringLiteral("COM9"), rate, rate);
    // The source never reaches the target: the reader asks on and on.
    ASSERT_TRUE(TIMECODE_SOURCE::WaitFor([&] { return source->Requests() >= 3; }));
    EXPECT_TRUE(reader->IsActive());
    reader->Cancel();
    EXPECT_FALSE(reader->IsActive());
    EXPECT_TRUE(Idle(*reader));
    EXPECT_EQ(m_fired, 0);

    // The protocol is known now: a target the source has reached fires at once.
    reader->StartOn(QStringLiteral("COM9"), 0, rate);
    ASSERT_TRUE(m_fired_event.Wait(guard_ms));
    EXPECT_EQ(reader->Protocol(), 1);
    EXPECT_EQ(reader->Reading(), 0);
    EXPECT_EQ(m_fired, 1);
}

TEST_F(TimecodeReaderTest, ASilentSourceLeavesTheProtocolUnknownAndTheNextStartProbesAgain)
{
    auto source = source_in(m_dir.path() + QStringLiteral("/line%1").arg(++m_lines));
    ASSERT_TRUE(source->IsStarted());
    source->MapPort();
    // The test is the far end and says nothing.
    const int line = ::open(source->SourceEnd().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line, 0);
    QByteArray heard;
    const auto hear = [&](const QByteArray& text) {
        return TIMECODE_SOURCE::WaitFor([&] {
            char buffer[64];
            const ssize_t n = ::read(line, buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, n);
            return heard.contains(text);
        });
    };
    auto reader = MakeReader();
    reader->SetProbeWait(1000);   // silence is the point here
    reader->StartOn(QStringLiteral("COM9"), rate, rate);
    ASSERT_TRUE(hear("\x02" "00" "\x05" "RM>0\r\n"));
    reader->Cancel();
    EXPECT_TRUE(Idle(*reader));
    EXPECT_EQ(reader->Protocol(), 0);

    heard.clear();
    reader->StartOn(QStringLiteral("COM9"), rate, rate);
    EXPECT_TRUE(hear("\x02" "00" "\x05"));
    EXPECT_EQ(reader->Protocol(), 0);
    // Going while it probes: the worker is woken and joined.
    reader.reset();
    EXPECT_EQ(m_fired, 0);
    ::close(line);
}

TEST_F(TimecodeReaderTest, StartTakesThePortFromTheSettingsAndWithoutOneArmsNothing)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    settings->timecode_comport.clear();
    auto reader = MakeReader();
    EXPECT_FALSE(reader->Start(TIMECODE_VALUE(QStringLiteral("00:00:01:00"))));
    EXPECT_FALSE(reader->IsActive());
    EXPECT_TRUE(presenter.asked.contains(QStringLiteral("box: No comport assigned for timecode input")));

    // A port of the settings, the rate of the current standard.
    StartHardware();
    ASSERT_GT(current_rate(), 0);
    auto source = source_in(m_dir.path() + QStringLiteral("/line%1").arg(++m_lines));
    ASSERT_TRUE(source->IsStarted());
    source->MapPort(QStringLiteral("COM7"));
    ASSERT_TRUE(source->Respond(2, {reply(2, "00:00:00:00"), reply(2, "00:00:01:00")}));
    settings->timecode_comport = QStringLiteral("com7");
    EXPECT_TRUE(reader->Start(TIMECODE_VALUE(QStringLiteral("00:00:01:00"))));
    ASSERT_TRUE(m_fired_event.Wait(guard_ms));
    EXPECT_EQ(reader->Reading(), current_rate());
    EXPECT_EQ(reader->Target(), current_rate());

    // A port that cannot be opened is reported and arms nothing.
    settings->timecode_comport = QStringLiteral("COM250");
    EXPECT_TRUE(reader->Start(TIMECODE_VALUE(QStringLiteral("00:00:02:00"))));
    EXPECT_TRUE(TIMECODE_SOURCE::WaitFor([&] { return m_failures == 1; }));
    EXPECT_TRUE(Idle(*reader));
    settings->timecode_comport.clear();
}
