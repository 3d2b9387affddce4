/*
 * Checks error reporting, cancellation, exception texts, the fault handler and the event log
 * without a real user interface. The fixture installs hooks that record into one shared structure
 * and answer queries from it, so a test sets the answers first, triggers the error and then reads
 * what was recorded. The fault handler runs in a child process because it ends the program.
 */
#include "core/errors.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <syslog.h>

namespace
{
// The lists and counters record what the error code did. The fields remote, exit_level and
// internal work the other way: a test sets them and the hooks return them.
struct SEEN {
    QStringList boxes;
    QStringList status;
    int beeps = 0;
    int unwinds = 0;
    bool remote = false;
    int exit_level = 0;
    bool internal = false;
};
// Global because the hooks are lambdas without captures and can reach it only this way.
SEEN g_seen;

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what the previous test recorded; the cancel flag lives outside this structure and
        // is reset separately below.
        g_seen = SEEN();
        ERROR_UI_HOOKS hooks;
        hooks.quiet_frame_active = [] { return g_seen.remote; };
        hooks.message_box = [](const QString& text, int) { g_seen.boxes << text; };
        hooks.status_text = [](const QString& text) { g_seen.status << text; };
        hooks.beep = [](int, int) { ++g_seen.beeps; };
        hooks.unwind_frames = [](int) { ++g_seen.unwinds; };
        hooks.frame_exit_level = [] { return g_seen.exit_level; };
        hooks.running_internal_text = [] { return g_seen.internal; };
        set_error_ui_hooks(hooks);
        cancel_flag_set(0);
    }
    // Installs empty hooks so that code run outside this fixture no longer records here.
    void TearDown() override { set_error_ui_hooks({}); }
};
} // namespace

TEST_F(ErrorsTest, TheMessageTextKeeps2047Characters)
{
    // Overlong text is cut rather than refused: of 3000 characters 2047 remain.
    set_message_text(QString(3000, 'x'));
    EXPECT_EQ(current_message_text().size(), 2047);
}

TEST_F(ErrorsTest, ReportsAndThrows)
{
    report_error("Disk not ready");
    EXPECT_EQ(g_seen.boxes, QStringList{"Disk not ready"});

    try {
        throw_error("Bad value");
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Code(), 0);
        EXPECT_EQ(e.Text(), QString("Bad value"));
    }
    // An empty text throws the current one again without a second box.
    try {
        throw_error();
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Text(), QString("Bad value"));
    }
    // One box comes from report_error and one from the first throw_error; throwing the current
    // text again added none.
    EXPECT_EQ(g_seen.boxes.size(), 2);

    try {
        throw_program_error("internal fault");
    } catch (const DIVUD_EXCEPTION& e) {
        // Code 4 sets a program error apart from the ordinary errors above, which carry 0.
        EXPECT_EQ(e.Code(), 4);
    }
    EXPECT_EQ(g_seen.boxes.last(), QString("internal fault"));
}

TEST_F(ErrorsTest, ARemoteFrameGetsBeepStatusAndLogInsteadOfABox)
{
    // Makes quiet_frame_active answer true, which turns the box into one beep and one status line.
    g_seen.remote = true;
    EXPECT_EQ(report_error_text("No such graphic"), 0);
    EXPECT_TRUE(g_seen.boxes.isEmpty());
    EXPECT_EQ(g_seen.beeps, 1);
    EXPECT_EQ(g_seen.status, QStringList{"No such graphic"});
    // A program error still opens its box.
    EXPECT_THROW(throw_program_error("internal fault"), DIVUD_EXCEPTION);
    EXPECT_EQ(g_seen.boxes, QStringList{"internal fault"});
}

TEST_F(ErrorsTest, Cancellation)
{
    // The flag is pending at the start of each row. A nonzero exit level suppresses the exception
    // but still clears the flag, while internal command text makes the poll leave everything
    // untouched.
    struct ROW {
        const char* name;
        int exit_level;
        bool internal;
        bool poll;
        bool throws;
        int flag_after;
    } rows[] = {
        {"check throws Command canceled", 0, false, false, true, 0},
        {"inside a frame that exits quietly only clears", 2, false, false, false, 0},
        {"poll acts like check", 0, false, true, true, 0},
        {"poll leaves internal command text alone", 0, true, true, false, 1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        g_seen.exit_level = row.exit_level;
        g_seen.internal = row.internal;
        g_seen.unwinds = 0;
        // Set again for each row, because a handled cancel clears it.
        cancel_flag_set(1);
        bool threw = false;
        try {
            row.poll ? cancel_poll() : cancel_check();
        } catch (const DIVUD_EXCEPTION& e) {
            threw = true;
            EXPECT_EQ(e.Text(), QString("Command canceled"));
            EXPECT_EQ(e.Code(), 0);
            EXPECT_EQ(g_seen.status.last(), QString("Command canceled"));
        }
        EXPECT_EQ(threw, row.throws);
        EXPECT_EQ(cancel_flag_get(), row.flag_after);
        // Unwinding goes together with clearing: a flag still at 1 means no unwind, a cleared one
        // means exactly one.
        EXPECT_EQ(g_seen.unwinds, row.flag_after ? 0 : 1);
    }
    // The last row leaves the flag set, so it must be cleared before checking that nothing is
    // thrown without a pending cancel.
    cancel_flag_set(0);
    EXPECT_NO_THROW(cancel_check());
    EXPECT_EQ(cancel_clear(), 0);
    EXPECT_TRUE(g_seen.boxes.isEmpty());   // a cancel never opens a box
}

TEST(Exceptions, FamilyMembersAndMotionReasons)
{
    try {
        throw GLYPH_EXCEPTION("Unable to render: resolution conversion failed");
    } catch (const DIVUD_EXCEPTION& e) {
        // Catching by reference keeps the thrown type, so the casts below can tell the family
        // members apart.
        EXPECT_EQ(e.Code(), 0);
        EXPECT_NE(dynamic_cast<const GLYPH_EXCEPTION*>(&e), nullptr);
        EXPECT_EQ(dynamic_cast<const PLUGIN_EXCEPTION*>(&e), nullptr);
    }
    EXPECT_EQ(MOTION_OBJ_EXCEPTION(0).Text(), QString("There was no error"));
    EXPECT_TRUE(MOTION_OBJ_EXCEPTION(3).Text().contains("objects on this machine.\nCannot read"));
    // A reason without a text gives an empty string, yet the number itself is kept.
    EXPECT_EQ(MOTION_OBJ_EXCEPTION(7).Text(), QString());
    EXPECT_EQ(MOTION_OBJ_EXCEPTION(7).Reason(), 7);
}

TEST(Exceptions, FaultDescriptions)
{
    // For an access violation the second flag chooses "reading" or "writing". Addresses are padded
    // to eight upper-case hex digits, so 0x10 becomes 0x00000010, and an unknown code falls back
    // to "Undefined exception".
    struct ROW {
        SE_EXCEPTION fault;
        const char* text;
    } rows[] = {
        {SE_EXCEPTION(0xC0000005, 0x0012AB40, true, false, 0x10),
         "Access violation at 0x0012AB40 reading location 0x00000010"},
        {SE_EXCEPTION(0xC0000005, 0x0012AB40, true, true, 0x10),
         "Access violation at 0x0012AB40 writing location 0x00000010"},
        {SE_EXCEPTION(0xC0000094, 0x401000), "Integer divide by zero at 0x00401000"},
        {SE_EXCEPTION(0x12345678, 0x1), "Undefined exception at 0x00000001"},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(row.fault.Describe(), QString(row.text));
}

TEST(FaultHandler, ASegmentationFaultIsReportedAndEndsTheProgram)
{
    // The threadsafe style starts the test binary afresh for the child instead of continuing from
    // a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The handler and the fault stay in the child, which must exit with code 3 and print matching
    // text to stderr. The volatile store keeps the compiler from dropping a write whose value is
    // never read.
    EXPECT_EXIT(
        {
            install_fault_handler();
            // A page nobody may touch: a plain null store would be caught by the
            // sanitizers before it faults.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        },
        ::testing::ExitedWithCode(3), "fatal fault: Access violation at 0x[0-9A-F]+ writing location 0x[0-9A-F]+");
}

TEST(EventLog, TypesMapToPriorities)
{
    // Static so that the lambda can append to it without a capture.
    static QList<QPair<int, QString>> events;
    set_event_sink([](int priority, const QString& text) { events.append({priority, text}); });
    report_nt_event("Starting", "", 3, 100);
    report_nt_event("Disk", "nearly full", 2, 7);
    report_nt_event("", "", 4, 1);
    // Removes the sink before the checks, so later events do not land in this list.
    set_event_sink(nullptr);
    ASSERT_EQ(events.size(), 3);
    // The number goes in brackets before the text, and the second text follows after a space only
    // when it is not empty.
    EXPECT_EQ(events[0], qMakePair(int(LOG_ERR), QString("[100] Starting")));
    EXPECT_EQ(events[1], qMakePair(int(LOG_WARNING), QString("[7] Disk nearly full")));
    EXPECT_EQ(events[2].first, LOG_INFO);
    // Types 0 and 5 have no mapping of their own and count as errors, so an unexpected type is not
    // played down.
    EXPECT_EQ(event_type_to_priority(0), LOG_ERR);
    EXPECT_EQ(event_type_to_priority(5), LOG_ERR);
}
