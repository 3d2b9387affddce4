// The hardware module table: what its questions and its list say for the empty table of
// this process and for filled tables, and the two commands on it.
#include "video_test_support.h"

#include "core/fstring.h"
#include "support/language_support.h"
#include "video/hardware.h"
#include "video/module_table.h"

#include <array>

namespace
{
using ENTRIES = std::array<MODULE_ENTRY, MODULE_TABLE::position_count>;

class ModuleTableTest : public VideoTest {};

// Outlives a single test, so a test that installs capture_box must clear it first or it would also
// see boxes from an earlier run.
QStringList g_boxes;
// Takes the place of the real message box: it records the text and returns at once, so a command
// under test never waits for a user. The two unsigned arguments are dropped, so tests can check
// only the text.
int capture_box(const QString& text, unsigned, unsigned)
{
    g_boxes << text;
    return 1;
}
} // namespace

TEST(ModuleTable, TheProcessTableHoldsNoModuleAndListsNothing)
{
    const MODULE_TABLE& table = module_table();
    // Positions count from 1, so the loop includes position_count itself; the first element of
    // ENTRIES is position 1.
    for (int position = 1; position <= MODULE_TABLE::position_count; ++position) {
        EXPECT_EQ(table.Entry(position).type, 0) << position;
        EXPECT_EQ(table.Entry(position).id, 0) << position;
    }
    EXPECT_FALSE(table.HasAnalogIo());
    EXPECT_FALSE(table.HasSecondOutput());
    EXPECT_FALSE(table.HasUnshaper());
    EXPECT_EQ(table.SystemId(), 0);
    EXPECT_EQ(table.ListText(), QStringLiteral("Modules...\n"));
    // Positions outside the table are empty, never out of bounds.
    EXPECT_EQ(table.Entry(0).type, 0);
    // With five positions numbered from 1, 0 and 6 are the nearest values outside the table on
    // either side.
    EXPECT_EQ(table.Entry(6).type, 0);
}

TEST(ModuleTable, QuestionsLookAtTheirPositionTypeAndId)
{
    // Type and ID both matter. The channel-2 output (131) and the unshaper (135) count only with
    // an ID other than zero, and an ID alone is not enough: type 4 with ID 11 at position 5 is no
    // unshaper.
    const struct {
        const char* name;
        ENTRIES entries;
        bool analog_io, second_output, unshaper;
        // Comes from position 1 whatever type sits there: type 7 with ID 9 gives 9 although
        // HasAnalogIo is false. Modules at other positions leave it 0.
        int32_t system_id;
    } cases[] = {
        {"own analog I/O at position 1", {{{129, 42, "B"}, {}, {}, {}, {}}}, true, false, false, 42},
        {"another maker's board at position 1", {{{7, 9, ""}, {}, {}, {}, {}}}, false, false, false, 9},
        {"channel-2 output with an ID", {{{}, {}, {131, 3, ""}, {}, {}}}, false, true, false, 0},
        {"channel-2 output without an ID", {{{}, {}, {131, 0, ""}, {}, {}}}, false, false, false, 0},
        {"unshaper with an ID", {{{}, {}, {}, {}, {135, 11, ""}}}, false, false, true, 0},
        {"unshaper without an ID", {{{}, {}, {}, {}, {135, 0, ""}}}, false, false, false, 0},
        {"compression module at position 5", {{{}, {}, {}, {}, {4, 11, ""}}}, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MODULE_TABLE table(c.entries);
        EXPECT_EQ(table.HasAnalogIo(), c.analog_io);
        EXPECT_EQ(table.HasSecondOutput(), c.second_output);
        EXPECT_EQ(table.HasUnshaper(), c.unshaper);
        EXPECT_EQ(table.SystemId(), c.system_id);
    }
}

TEST(ModuleTable, TheListHasALinePerFittedModuleAndNoFeedAfterTheOptionModule)
{
    // Position 2 is empty and must add no line, while the unknown type 99 at position 4 must still
    // be listed.
    const MODULE_TABLE table(ENTRIES{{{129, 7, "C"}, {}, {131, 1234, "A2"}, {99, 5, "x"}, {135, 12, "D"}}});
    // IDs are padded with zeros to three digits but never cut: 7 becomes 007 and 1234 stays whole.
    // The line for position 5 ends without a line feed, unlike those before it.
    EXPECT_EQ(table.ListText(), QStringLiteral("Modules...\n"
                                               "Sorquin Analog I/O\t-\t- ID: 007\tRev: C\n"
                                               "Kavo Channel 2 Analog Out\t- ID: 1234\tRev: A2\n"
                                               "Unknown module type\t-\t- ID: 005\tRev: x\n"
                                               "Kavo Video Unshaper\t-\t- ID: 012\tRev: D"));
    // Codes are known only at their own position, and every type text ends in a tab.
    EXPECT_EQ(MODULE_TABLE::TypeText(2, 130), QStringLiteral("Kavo D1 I/O\t-\t-\t"));
    EXPECT_EQ(MODULE_TABLE::TypeText(4, 132), QStringLiteral("Kavo Channel 2 D1 Output\t"));
    // 129 is the analog I/O at position 1, yet at position 2 the same code is unknown.
    EXPECT_EQ(MODULE_TABLE::TypeText(2, 129), QStringLiteral("Unknown module type\t-\t"));
    // The list puts "- ID:" straight after the type text, so a text without its closing tab would
    // run into the ID column.
    for (int position = 1; position <= MODULE_TABLE::position_count; ++position)
        for (int code : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 129, 130, 131, 132, 135, 255})
            EXPECT_TRUE(MODULE_TABLE::TypeText(position, uint8_t(code)).endsWith(QLatin1Char('\t')))
                << position << " " << code;
}

TEST_F(ModuleTableTest, SaveCalibrationsGivesZeroWhateverItIsGiven)
{
    // Starts without hardware, so the check after the loop can pass only if the command created
    // it.
    release_hardware();
    for (const char* text : {"save_calibrations", "save_calibrations 3", "save_calibrations mod_num=-7 -is_d1"}) {
        SCOPED_TRACE(text);
        const ktest::TEXT_RESULT result = ktest::run_text(QString::fromLatin1(text));
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(k_int(result.value), 0);
    }
    // It makes sure the hardware settings exist.
    EXPECT_NE(peek_hardware(), nullptr);
}

TEST_F(ModuleTableTest, ShowModulesShowsTheEmptyListInABox)
{
    const FSTRING_HOOKS previous = fstring_hooks();
    // Starts from a copy of the current hooks, so only the message box is replaced and the others
    // keep working.
    FSTRING_HOOKS hooks = previous;
    hooks.message_box = capture_box;
    set_fstring_hooks(hooks);
    g_boxes.clear();
    const QString error = Run(QStringLiteral("show_modules"));
    // Put back right after the command, because the hooks are shared and later tests would
    // otherwise write into g_boxes.
    set_fstring_hooks(previous);
    EXPECT_EQ(error, QString());
    // Comparing the whole list also fails if the command shows a second box.
    EXPECT_EQ(g_boxes, QStringList{QStringLiteral("Modules...\n")});
}
