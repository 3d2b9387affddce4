// The GPI thread on a pty standing in for the port (COM7), its modem lines and its pauses
// simulated (gpi_test_support.h): DTR follows the armed state, a rising edge of RI or DCD
// while armed fires the trigger once, the output pulse holds RTS for ten armed polls or
// one idle one, and every way the thread can end leaves the port free and its lines low.
#include "automation/gpi_trigger.h"

#include "devices/comm_channel.h"
#include "support/comm_test_support.h"
#include "devices/comport_reservations.h"
#include "automation/gpi_test_support.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace
{
using LINE = SERIAL_MODEM_LINES::LINE;

// The application's trigger event as the thread sees it.
struct TEST_EVENT {
    std::atomic<bool> set{true};
    std::atomic<int> fired{0};

    GPI_TRIGGER::EVENT Event()
    {
        return {[this] { return set.load(); },
                [this] {
                    set = true;
                    ++fired;
                }};
    }
};

class GpiTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        pty.MapTo("COM7");
    }

    PTY_PAIR pty;
    TEST_EVENT event;
};

TEST_F(GpiTriggerTest, DtrFollowsTheWaitAndARisingEdgeFiresOnce)
{
    GPI_FAKES fakes;
    GPI_TRIGGER gpi(event.Event(), "COM7");
    ASSERT_TRUE(gpi.HasThread());
    ASSERT_TRUE(fakes.Parked(gpi, 1));
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr)) << "nothing waits";
    EXPECT_EQ(fakes.LastPause(), GPI_TRIGGER::idle_poll_ms);
    EXPECT_TRUE(get_comport_reservations().GetOwner("COM7") == "Gpi Thread");

    // A wait begins: the next poll raises DTR and polls faster.
    event.set = false;
    ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_TRUE(fakes.wire->Has(LINE::dtr));
    EXPECT_EQ(fakes.LastPause(), GPI_TRIGGER::armed_poll_ms);

    // The other side rings: the next poll fires, the one after lowers DTR.
    fakes.wire->Raise(LINE::ring);
    ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_EQ(event.fired, 1);
    EXPECT_TRUE(event.set);
    ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));
    EXPECT_EQ(fakes.LastPause(), GPI_TRIGGER::idle_poll_ms);

    // A contact still closed when the next wait begins is a level, not an edge.
    event.set = false;
    for (int poll = 0; poll < 3; ++poll)
        ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_EQ(event.fired, 1);
    EXPECT_TRUE(fakes.wire->Has(LINE::dtr));

    // Opened and closed again, or carrier detect: each rise fires once.
    fakes.wire->Lower(LINE::ring);
    ASSERT_TRUE(fakes.Step(gpi));
    fakes.wire->Raise(LINE::rlsd);
    ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_EQ(event.fired, 2);
    EXPECT_EQ(gpi.Fired(), 2);

    // The other lines fire nothing.
    event.set = false;
    ASSERT_TRUE(fakes.Step(gpi));
    fakes.wire->Raise(LINE::cts | LINE::dsr);
    for (int poll = 0; poll < 3; ++poll)
        ASSERT_TRUE(fakes.Step(gpi));
    EXPECT_EQ(event.fired, 2);
    EXPECT_FALSE(event.set);
}

TEST_F(GpiTriggerTest, APulseHoldsRtsForTenArmedPollsOrOneIdlePoll)
{
    struct CASE {
        const char* name;
        bool armed;
        int polls_high;
        int64_t pause;
    };
    const CASE cases[] = {
        {"armed", true, GPI_TRIGGER::pulse_polls, GPI_TRIGGER::armed_poll_ms},
        {"not armed", false, 1, GPI_TRIGGER::idle_poll_ms},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        GPI_FAKES fakes;
        event.set = !c.armed;
        GPI_TRIGGER gpi(event.Event(), "COM7");
        ASSERT_TRUE(fakes.Parked(gpi, 1));
        EXPECT_FALSE(fakes.wire->Has(LINE::rts));
        gpi.RequestPulse();
        int high = 0;
        for (int poll = 0; poll < 3 * GPI_TRIGGER::pulse_polls; ++poll) {
            ASSERT_TRUE(fakes.Step(gpi));
            if (fakes.wire->Has(LINE::rts)) {
                ++high;
                EXPECT_EQ(fakes.LastPause(), c.pause);
            }
        }
        EXPECT_EQ(high, c.polls_high);
        EXPECT_FALSE(gpi.IsPulseRequested()) << "served once";
    }
}

TEST_F(GpiTriggerTest, WithoutAPortThereIsNoThreadAndPulsesWaitUnserved)
{
    GPI_FAKES fakes;
    for (const char* name : {"", "   "}) {
        GPI_TRIGGER gpi(event.Event(), name);
        EXPECT_FALSE(gpi.HasThread());
        EXPECT_TRUE(gpi.HasEnded());
        gpi.RequestPulse();
        EXPECT_TRUE(gpi.IsPulseRequested());
        EXPECT_EQ(gpi.Polls(), 0);
    }
    EXPECT_EQ(fakes.ParkedCount(), 0);
}

TEST_F(GpiTriggerTest, APortTakenOrMissingEndsTheThreadQuietly)
{
    GPI_FAKES fakes;
    {
        // Another user holds the port: the thread ends and the owner keeps it.
        ASSERT_EQ(get_comport_reservations().Reserve("\\\\.\\COM7", "Automation Interface"), 1);
        GPI_TRIGGER gpi(event.Event(), "com7");
        EXPECT_FALSE(fakes.Parked(gpi, 1));
        EXPECT_TRUE(gpi.HasEnded());
        EXPECT_EQ(get_comport_reservations().GetOwner("COM7"), "Automation Interface");
        get_comport_reservations().Release("COM7");
    }
    {
        // A device that is not there: the reservation is given back.
        SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false)
            .SetText("COM6", test_root_dir() + "/no-such-device");
        GPI_TRIGGER gpi(event.Event(), "COM6");
        EXPECT_FALSE(fakes.Parked(gpi, 1));
        EXPECT_FALSE(get_comport_reservations().IsReserved("COM6"));
    }
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));
}

TEST_F(GpiTriggerTest, AFailingLineEndsTheLoopWithTheLinesLowAndThePortFree)
{
    {
        // A pty's own lines cannot be read: the thread ends at once.
        GPI_TRIGGER gpi(event.Event(), "COM7");
        for (int i = 0; i < 120000 && !gpi.HasEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(gpi.HasEnded());
        EXPECT_EQ(gpi.Polls(), 0);
    }
    EXPECT_FALSE(get_comport_reservations().IsReserved("COM7"));

    GPI_FAKES fakes;
    event.set = false;
    GPI_TRIGGER gpi(event.Event(), "COM7");
    ASSERT_TRUE(fakes.Parked(gpi, 1));
    gpi.RequestPulse();
    ASSERT_TRUE(fakes.Step(gpi));
    ASSERT_TRUE(fakes.wire->Has(LINE::dtr | LINE::rts));
    fakes.wire->broken = true;
    EXPECT_FALSE(fakes.Step(gpi)) << "the thread ended";
    EXPECT_TRUE(gpi.HasEnded());
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));
    EXPECT_FALSE(fakes.wire->Has(LINE::rts));
    EXPECT_FALSE(get_comport_reservations().IsReserved("COM7"));
}

TEST_F(GpiTriggerTest, ThePortIsTheGpiThreadsUntilItStops)
{
    GPI_FAKES fakes;
    auto gpi = std::make_unique<GPI_TRIGGER>(event.Event(), "COM7");
    ASSERT_TRUE(fakes.Parked(*gpi, 1));
    COMM_CHANNEL channel;
    EXPECT_EQ(channel.OpenClient("COM7", COMM_CHANNEL::read_write, false, 256), 0);
    EXPECT_EQ(channel.InputErrorText(), "Comport in use by Gpi Thread");

    // Stopping wakes the parked thread and joins it; the port is free again.
    event.set = false;
    ASSERT_TRUE(fakes.Step(*gpi));
    ASSERT_TRUE(fakes.wire->Has(LINE::dtr));
    gpi.reset();
    EXPECT_FALSE(fakes.wire->Has(LINE::dtr));
    EXPECT_EQ(channel.OpenClient("COM7", COMM_CHANNEL::read_write, false, 256), 1) << channel.InputErrorText().toStdString();
    channel.Close();
}
} // namespace
