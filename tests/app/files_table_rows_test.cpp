// The files, windows and system table and the file utilities table as the whole program
// has them, row by row: each row stands in its own table with its result, flags, undo
// title, help text and parameters in order, the application's own rows (the GPI pulse,
// shutdown) among them; each either runs its own routine or says that it is not available
// yet. (The tables' other behaviour: tests/model/files_table_test.cpp.)
#include "../model/command_table_rows.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/kcommand.h"
#include "support/language_scope.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>

namespace
{
// Holds a hand-written copy of what two command tables should contain and compares it with the
// commands the program registers. Each expected row is looked up by name; its flags and parameters
// are turned back into the short text form used here, so a difference shows as two readable
// strings. The lookup alone would miss a registered command that has no expected row, so the rows
// of both tables are counted as well. A new command in either table therefore needs a row here and
// new totals in the test. The language scope is set up before the lookups and ended after them.
struct ROW {
    // Key for find_command, and also for the awaited set, so the spelling has to be the registered
    // one.
    const char* name;
    int table;
    // Compared as a whole string with what flags_text builds: single blanks, words in this fixed
    // order. An undoable command with its own result is "none undoable", never "undoable none".
    const char* flags;   // result ("none" for an own result), then undoable, value, secret
    // Independent of the undoable flag: copy has the title "copy" although its flags are just
    // "none".
    const char* title;   // "-" without an undo title
    const char* help;
    // An empty string demands that the command has no parameters, as for shutdown. A null pointer
    // skips the comparison, which settings uses because its parameters are only counted.
    const char* params;  // "name:type" in order, blank-separated; type is int, real, text, choice, obj, any, switch
};

// The expected rows and the row counts both go through these constants, so the numbers behind them
// can change without touching the rows.
constexpr int T9 = CT_FILES_WINDOWS;
constexpr int T11 = CT_FILE_UTILITIES;

// clang-format off
const ROW rows[] = {
    {"shell", T9, "int", "-", "Do a ShellExecute operation in Windows",
     "operation:choice name:text directory:text quiet:switch parameters:list:text"},
    {"file_open", T9, "int undoable", "file open", "Read a file that was previously recorded on disk",
     "name:text type:choice quiet:switch searchpath:switch nonnative_aspect:choice unknown_resolution:choice db:switch "
     "database:text workspace:int stillnum:int"},
    {"file_save", T9, "int", "-", "Save the currently selected file to disk",
     "type:choice glyphs:choice bitmap:switch auto_comment:switch compress:switch screen_width:int screen_height:int "
     "export_key:switch quiet:switch selection:switch title:text category:text user:text memo:text"},
    {"file_save_as", T9, "int", "-", "Save the selected file to disk",
     "name:text comment:text type:choice glyphs:choice bitmap:switch auto_comment:switch compress:switch "
     "screen_width:int screen_height:int export_key:switch quiet:switch selection:switch db:switch database:text "
     "workspace:int stillnum:int category:text title:text user:text memo:text bmp_bits:int"},
    {"readtext", T9, "text value", "-", "Read text file", "name:text directory:text"},
    {"writetext", T9, "int value", "-", "Write text file",
     "name:text list:list:text crlf:switch where:choice unicode:switch macro:switch directory:text"},
    {"file_info", T9, "int", "-", "Display information about the selected file",
     "name:text quiet:switch searchpath:switch clear:switch"},
    {"file_list", T9, "obj", "-", "Create list of files related to the selected file",
     "name:text searchpath:switch recursive:switch files:switch fonts:switch"},
    {"file_new", T9, "int undoable", "file new", "Create a new file (document) window", "type:choice channel:choice"},
    {"file_close", T9, "int undoable", "file close", "Close a file (document) window",
     "type:choice number:int channel:choice all:switch"},
    {"file_append", T9, "int undoable", "file append", "Append a file to the current document", "name:text type:choice"},
    {"file_delete", T9, "int", "-", "Delete a file or empty directory from a disk", "name:text quiet:switch confirm:switch"},
    {"mkdir", T9, "int", "-", "Create a directory on the disk", "name:text quiet:switch"},
    {"cd", T9, "none", "-", "Change directory for a particular document type", "name:text type:choice"},
    {"render", T9, "none", "-", "Wait until document has finished rendering", "type:choice"},
    {"clear", T9, "none undoable", "clear", "Clear a document", "type:choice doc:choice"},
    {"replace_background", T9, "int undoable", "replace bgd", "Replace the background in the current graphic",
     "name:text type:choice nonnative_aspect:choice unknown_resolution:choice"},
    {"replace_layers", T9, "int undoable", "replace layers", "Replace the layers in the current graphic",
     "name:text type:choice nonnative_aspect:choice"},
    {"replace_bgd_key", T9, "int undoable", "replace bgd key", "Replace the key of the background for the current graphic",
     "name:text type:choice"},
    {"replace_texture", T9, "int undoable", "replace texture", "Replace a replaceable texture the current graphic",
     "name:text type:choice"},
    {"replace_texture_by_name", T9, "int undoable", "replace texture",
     "Replace all matching textures in the current graphic", "orig_name:text new_name:text type:choice"},
    {"view_show", T9, "none undoable", "show", "Show Kavo windows",
     "type:choice number:int channel:choice all:switch activate:switch"},
    {"view_hide", T9, "none undoable", "hide", "Hide Kavo windows", "type:choice number:int channel:choice all:switch"},
    {"window", T9, "none", "-", "Arrange the desktop windows", "function:choice layout:text"},
    {"layout_list", T9, "obj value", "-", "Create a list of desktop layouts", "list:list:obj"},
    {"layout", T9, "obj value", "-", "Create a desktop LAYOUT", "name:text activate:switch list:list:obj"},
    {"layout_item", T9, "obj", "-", "Create a single LAYOUT_ITEM for a desktop <F4>LAYOUT",
     "type:choice box:obj channel:choice number:int all:switch"},
    {"channel", T9, "none undoable", "channel usage", "Specify channel usage", "usage:choice"},
    {"activate_channel", T9, "none", "-", "Make Video output active on this channel", "channel:choice"},
    {"keyer", T9, "none undoable", "keyer status", "Control Kavo's internal downstream keyer (Pgm A)", "state:choice"},
    {"keyer_priority", T9, "none undoable", "keyer priority", "Control Kavo's internal downstream keyer (Pgm A)",
     "over:choice"},
    {"keyer_freeze", T9, "none undoable", "keyer freeze", "Freeze/Thaw input on Kavo's internal downstream keyer",
     "state:choice"},
    {"transfer", T9, "none undoable", "channel transfer", "Transfer graphic between Program and Preview",
     "function:choice"},
    {"show_key_output", T9, "none", "-", "Show key on program output", "on:switch"},
    {"keyer_control", T9, "none secret", "-", "Keyer control", "frame_based:switch"},
    {"set_unshaper", T9, "none", "-", "Set output unshaping and expand_fill options", "unshape:switch expand_fill:switch"},
    {"read_next", T9, "none undoable", "read next", "Transfer Preview to Program, read next graphic into Preview",
     "name:text"},
    {"clock", T9, "none", "-", "Control clock", "command:choice clock:int"},
    {"cut", T9, "none undoable", "cut", "Cut object and put it on the clipboard", "what:choice"},
    {"copy", T9, "none", "copy", "Copy object and put it on the clipboard", "what:choice"},
    {"paste", T9, "none undoable", "paste", "Paste the clipboard contents at the cursor position", "text:text"},
    {"clip", T9, "int value", "-", "Clip control", "function:choice server:int name:text intime:int outtime:int"},
    {"clipinfo", T9, "any value", "-", "Clip information", "function:choice server:int"},
    {"trelliva_info", T9, "any value", "-", "Clip information", "clip_name:text function:choice"},
    {"trelliva_find", T9, "int value", "-", "Clip information", "clip_name:text"},
    {"shutdown", T9, "none", "-", "Shut down Kavo", ""},
    {"gpi_out", T9, "none", "-", "GPI trigger pulse output (100ms)", ""},
    {"suicide", T9, "none secret", "-", "Causes abnormal termination", ":int"},
    {"set_idle", T9, "none secret", "-", "Debugging tool", "on:switch"},
    {"dump_tv_allocations", T9, "none secret", "-", "Diagnostic command", ":int"},
    {"set_process_priorities", T9, "none secret", "-", "Set process / thread priorities (diagnostic tool)",
     "normal_process_priority:choice normal_mainthread_priority:choice normal_effectthread_priority:choice "
     "normal_autothread_priority:choice effect_process_priority:choice effect_mainthread_priority:choice "
     "effect_effectthread_priority:choice effect_autothread_priority:choice"},
    {"memory", T9, "none value secret", "-", "Display system memory utilization", ""},
    {"settings", T9, "obj value", "-", "Kavo system settings", nullptr},
    {"file_util", T11, "any value", "-", "Return information about a file",
     "file:text function:choice directory:text type:choice"},
    {"filename_util", T11, "text value", "-", "Extract a part of a filename", "name:text part:choice"},
    {"multi_file_copy", T11, "int", "-", "Copy a directory",
     "source_dir:text target_dir:text kavo_only:switch source_filter:text append:switch recursive:switch "
     "create_missing:switch related:switch overwrite:choice delete_extraneous:switch quiet:switch"},
    {"device_util", T11, "any value", "-", "Return information about a storage device", "name:text function:choice"},
    {"hires_record", T11, "none secret", "-", "Allow recording at high resolution", ""},
    {"odrive_import", T11, "int", "-", "Import Chyron pages through ODrive",
     "list:list:text type:choice directory:text extension:text projectfile:text overwrite:choice quiet:switch"},
    {"odrive_read", T11, "int", "-", "Read Chyron page into Kavo through ODrive", "name:text projectfile:text"},
    {"odrive_write", T11, "int", "-", "Write current graphic to ODrive project",
     "name:text projectfile:text newproject:switch selected:switch overwrite:choice"},
    {"odrive_typeface", T11, "int", "-", "Import typeface from Odrive to Kavo custom typeface",
     "fontkey:int colorkey:int pagename:text projectfile:text firstchar:text lastchar:text"},
    {"odrive_shutdown", T11, "none", "-", "Shut down connection between Kavo and ODrive", ""},
};
// clang-format on

// The rows whose routines come with later work.
const std::set<std::string> awaited = {};

// Writes a row's result type and flags in the form of ROW::flags. For a row with an own result and
// the undoable and secret bits it gives "none undoable secret".
QString flags_text(const COMMAND_TABLE_ENTRY& row)
{
    // Indexed by the numeric value of ResultType(), so the order of the words must follow that
    // enumeration. A type inserted in its middle would shift the words after it, here and in
    // params_text.
    static const char* const results[] = {"int", "real", "text", "choice", "obj", "any", "name", "invalid"};
    // The own-result flag wins over the result type: with it set, the type is not looked at.
    QString text = (row.flags & CMD_OWN_RESULT) ? QStringLiteral("none") : QString::fromLatin1(results[row.ResultType()]);
    // The order of this list, not the values of the bits, decides the order of the words in the
    // text.
    const std::pair<uint16_t, const char*> flags[] = {
        {CMD_UNDOABLE, "undoable"}, {CMD_VALUE, "value"}, {CMD_SECRET, "secret"}};
    for (const auto& [bit, word] : flags)
        if (row.flags & bit)
            text += QLatin1Char(' ') + QString::fromLatin1(word);
    // Bits outside the list leave no trace in the text, so a row that differs only in such a bit
    // still compares equal.
    return text;
}

// Writes a row's parameters in the form of ROW::params, in table order, so two swapped parameters
// count as a difference.
QString params_text(const COMMAND_TABLE_ENTRY& row)
{
    static const char* const types[] = {"int", "real", "text", "choice", "obj", "any", "name", "invalid"};
    QStringList params;
    // The null test matters only at the start: a row without a parameter array gives an empty
    // text. Once inside an array, the loop ends at the entry marked as last.
    for (const PARAMETER_TABLE_ENTRY* p = row.parameters; p; ++p) {
        // A switch is named as such whatever its underlying type, so a change of that type alone
        // would not show here.
        QString type = (p->type_flags & PAR_SWITCH) ? QStringLiteral("switch") : QString::fromLatin1(types[p->Type()]);
        // The prefix goes before the element type: a list of texts called parameters becomes
        // "parameters:list:text", with two colons instead of one.
        if (p->type_flags & PAR_LIST)
            type = QStringLiteral("list:") + type;
        // A parameter with an empty name keeps its colon, which is why suicide is expected as
        // ":int".
        params << QString::fromUtf16(p->name) + QLatin1Char(':') + type;
        // Has to come after the entry is added, since the last entry is a real parameter and not
        // an end mark.
        if (p->IsLast())
            break;
    }
    return params.join(QLatin1Char(' '));
}

using command_rows::table_of;

// Adds up the rows of every registered table with this number, so a table registered in several
// parts is counted as one. Placeholder tables are left out, as their rows would inflate the total.
int real_row_count(int table)
{
    int count = 0;
    for (const COMMAND_TABLE_REF& ref : registered_command_tables())
        if (ref.number == table && !ref.placeholder)
            for (const COMMAND_TABLE_ENTRY* at = ref.rows; at && at->name; ++at)
                ++count;
    return count;
}

// Keeps a language scope alive around each test.
class FilesTableTest : public ::testing::Test {
protected:
    // The optional delays construction until SetUp, and the reset in TearDown ends the scope at a
    // fixed point instead of leaving it to the fixture's destructor.
    void SetUp() override { m_language.emplace(true); }
    void TearDown() override { m_language.reset(); }

private:
    std::optional<ktest::LANGUAGE_SCOPE> m_language;
};
} // namespace

TEST_F(FilesTableTest, EveryRowStandsInItsTableAsTheTablesDescribeIt)
{
    // Guards the expected list itself: 53 + 10 = 63. With the two counts below, a command added to
    // the program but not to the list fails here, which the loop could not notice.
    EXPECT_EQ(std::size(rows), 63u);
    EXPECT_EQ(real_row_count(T9), 53);
    EXPECT_EQ(real_row_count(T11), 10);
    for (const ROW& expected : rows) {
        // All rows share the same checks, so the trace is what names the command in a failure
        // message.
        SCOPED_TRACE(expected.name);
        KCOMMAND* command = find_command(QString::fromLatin1(expected.name));
        // Fatal because the pointer is followed next; a missing command also ends the test before
        // the remaining rows are checked.
        ASSERT_NE(command, nullptr);
        // A reference, not a copy: table_of and IsPlaceholder are given the address of the row in
        // its table.
        const COMMAND_TABLE_ENTRY& row = *command->row;
        EXPECT_EQ(table_of(&row), expected.table);
        EXPECT_EQ(flags_text(row).toStdString(), expected.flags);
        // The name is turned into a title only if the row has one; "-" stands for a null display
        // name, as in the expected rows.
        const QString title =
            row.display_name ? command_display_name(QString::fromLatin1(expected.name)) : QStringLiteral("-");
        EXPECT_EQ(title.toStdString(), expected.title);
        // The help is compared as stored, so the F4 marking in the text of layout_item belongs to
        // the expected string.
        EXPECT_EQ(QString::fromUtf16(row.help).toStdString(), expected.help);
        if (expected.params)
            EXPECT_EQ(params_text(row).toStdString(), expected.params);
        // Checked in both directions: a name in awaited must be a placeholder and any other must
        // not. While the set is empty, a placeholder for a listed command fails.
        EXPECT_EQ(command_index()->IsPlaceholder(&row), awaited.count(expected.name) == 1);
    }
    // The settings take one parameter per setting.
    KCOMMAND* settings = find_command(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    // Counts colons in place of parameters. That is one per parameter as long as none is a list,
    // since a list would add a second colon. A new setting raises the number.
    EXPECT_EQ(params_text(*settings->row).count(QLatin1Char(':')), 142);
}
