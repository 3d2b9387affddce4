// The files, windows and system table and the file utilities table, row by row: each row
// stands in its own table with its result, flags, undo title, help text and parameters in
// order; each either runs its own routine or says that it is not available yet; the rows
// of devices this system never has accept their arguments and do nothing; and the record
// stubs build command text that compiles back to the same call.
#include "model_fixture.h"

#include "fileio/file_commands.h"
#include "shell/record_stubs.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "shell/desktop_manager.h"
#include "video/channel_commands.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
struct ROW {
    const char* name;
    int table;
    const char* flags;   // result ("none" for an own result), then undoable, value, secret
    const char* title;   // "-" without an undo title
    const char* help;
    const char* params;  // "name:type" in order, blank-separated; type is int, real, text, choice, obj, any, switch
};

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

QString flags_text(const COMMAND_TABLE_ENTRY& row)
{
    static const char* const results[] = {"int", "real", "text", "choice", "obj", "any", "name", "invalid"};
    QString text = (row.flags & CMD_OWN_RESULT) ? QStringLiteral("none") : QString::fromLatin1(results[row.ResultType()]);
    const std::pair<uint16_t, const char*> flags[] = {
        {CMD_UNDOABLE, "undoable"}, {CMD_VALUE, "value"}, {CMD_SECRET, "secret"}};
    for (const auto& [bit, word] : flags)
        if (row.flags & bit)
            text += QLatin1Char(' ') + QString::fromLatin1(word);
    return text;
}

QString params_text(const COMMAND_TABLE_ENTRY& row)
{
    static const char* const types[] = {"int", "real", "text", "choice", "obj", "any", "name", "invalid"};
    QStringList params;
    for (const PARAMETER_TABLE_ENTRY* p = row.parameters; p; ++p) {
        QString type = (p->type_flags & PAR_SWITCH) ? QStringLiteral("switch") : QString::fromLatin1(types[p->Type()]);
        if (p->type_flags & PAR_LIST)
            type = QStringLiteral("list:") + type;
        params << QString::fromUtf16(p->name) + QLatin1Char(':') + type;
        if (p->IsLast())
            break;
    }
    return params.join(QLatin1Char(' '));
}

int table_of(const COMMAND_TABLE_ENTRY* row)
{
    for (const COMMAND_TABLE_REF& table : registered_command_tables())
        for (const COMMAND_TABLE_ENTRY* at = table.rows; at && at->name; ++at)
            if (at == row)
                return table.number;
    return 0;
}

int real_row_count(int table)
{
    int count = 0;
    for (const COMMAND_TABLE_REF& ref : registered_command_tables())
        if (ref.number == table && !ref.placeholder)
            for (const COMMAND_TABLE_ENTRY* at = ref.rows; at && at->name; ++at)
                ++count;
    return count;
}

class FilesTableTest : public ModelTest {
protected:
    // The result of the text as a text ("<none>" without one); a language error fails.
    QString ResultOf(const QString& text)
    {
        const KVAL* result = execute_command_text(text);
        if (!result || result->type == KT::UNDEF)
            return QStringLiteral("<none>");
        return k_text(*result);
    }

    // The command text of the action a record stub builds without running it.
    static QString StubText(const std::function<void(uint32_t)>& stub)
    {
        stub(EXEC_BUILD_ONLY);
        KOBJ* built = current_kframe()->built_action.get();
        if (!built || !built->IsKindOf(SERIAL_CLASS_OF(ACTION)))
            return QString();
        return learn_action(0, static_cast<ACTION*>(built));
    }

    // The same text compiled and completed again.
    static QString CompiledText(const QString& text)
    {
        KFRAME* caller = current_kframe();
        KFRAME* frame = compile_command(QString(text).replace(QChar(4), QLatin1Char(' ')), PGM_INTERNAL);
        QString again;
        if (frame && frame->next_action) {
            KPTR<KOBJ> completed(complete_action(0, frame->next_action));
            if (completed)
                again = learn_action(0, static_cast<ACTION*>(completed.get()));
        }
        kframe_pop_to(caller);
        return again;
    }
};
} // namespace

TEST_F(FilesTableTest, EveryRowStandsInItsTableAsTheTablesDescribeIt)
{
    EXPECT_EQ(std::size(rows), 63u);
    EXPECT_EQ(real_row_count(T9), 53);
    EXPECT_EQ(real_row_count(T11), 10);
    for (const ROW& expected : rows) {
        SCOPED_TRACE(expected.name);
        KCOMMAND* command = find_command(QString::fromLatin1(expected.name));
        ASSERT_NE(command, nullptr);
        const COMMAND_TABLE_ENTRY& row = *command->row;
        EXPECT_EQ(table_of(&row), expected.table);
        EXPECT_EQ(flags_text(row).toStdString(), expected.flags);
        const QString title =
            row.display_name ? command_display_name(QString::fromLatin1(expected.name)) : QStringLiteral("-");
        EXPECT_EQ(title.toStdString(), expected.title);
        EXPECT_EQ(QString::fromUtf16(row.help).toStdString(), expected.help);
        if (expected.params)
            EXPECT_EQ(params_text(row).toStdString(), expected.params);
        EXPECT_EQ(command_index()->IsPlaceholder(&row), awaited.count(expected.name) == 1);
    }
    // The settings take one parameter per setting.
    KCOMMAND* settings = find_command(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(params_text(*settings->row).count(QLatin1Char(':')), 142);
}

TEST_F(FilesTableTest, RowsRefuseWhatTheirParametersDoNotTake)
{
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE cases[] = {
        // The copy's own routine checks its choices before anything runs.
        {"multi_file_copy \"a\" \"b\" overwrite=sometimes", "[multi_file_copy:overwrite]  Invalid parameter value"},
        // The required file name is checked before anything runs.
        {"mkdir \"\"", "[mkdir:name]  No file name supplied"},
        {"file_delete name=\"\"", "[file_delete:name]  No file name supplied"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(ErrorOf(QString::fromLatin1(c.text)).toStdString(), c.error) << c.text;
    // A parameter the row does not have is refused as the real row refuses it.
    EXPECT_NE(ErrorOf(QStringLiteral("clock nowhere")), QStringLiteral("command 'clock' is not available yet"));
}

TEST_F(FilesTableTest, TheDevicesThisSystemHasNoneOfAnswerEmpty)
{
    const std::pair<const char*, const char*> cases[] = {
        {"trelliva_find \"clip1\"", "0"},
        {"odrive_import \"page1\" \"page2\" type=all -quiet", "0"},
        {"odrive_read \"page\"", "0"},
        {"odrive_write \"page\" -newproject", "0"},
        {"odrive_typeface 2 3", "0"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(ResultOf(QString::fromLatin1(text)).toStdString(), result) << text;
    EXPECT_EQ(ErrorOf(QStringLiteral("odrive_shutdown")), QStringLiteral("no error"));
}

TEST_F(FilesTableTest, ScreenSizesAreHeldBetweenOneAndFourThousand)
{
    for (const char* text : {"file_save screen_width=0", "file_save screen_height=4001"})
        EXPECT_TRUE(ErrorOf(QString::fromLatin1(text)).contains(QStringLiteral("Parameter has invalid value"))) << text;
}

TEST_F(FilesTableTest, RecordStubsBuildTextThatCompilesToTheSameCall)
{
    const std::vector<std::function<void(uint32_t)>> stubs = {
        [](uint32_t f) { call_window(f, 8, QStringLiteral("desk")); },
        [](uint32_t f) { call_channel(f, 4); },
        [](uint32_t f) { call_keyer(f, 1); },
        [](uint32_t f) { call_keyer_priority(f, 0); },
        [](uint32_t f) { call_keyer_freeze(f, 1); },
        [](uint32_t f) { call_transfer(f, 2); },
        [](uint32_t f) { call_show_key_output(f, true); },
        [](uint32_t f) { call_read_next(f, QStringLiteral("next.kvo")); },
        [](uint32_t f) { call_file_new(f, -5, 0); },
        [](uint32_t f) { call_file_close(f, -6, 2, 0, true); },
        [](uint32_t f) { call_view_show(f, -5, 0, 1, false, false); },
        // The choices it does not take are left out as defaults.
        [](uint32_t f) { call_file_open(f, QStringLiteral("title 7.kvo"), -1, true, false); },
        [](uint32_t f) { call_view_hide(f, -6, 1, 0, true); },
        // Rows whose routines come later build their calls already.
        [](uint32_t f) { call_file_info(f, QStringLiteral("info.kvo"), true); },
        [](uint32_t f) { call_clear(f, 2, -5); },
        [](uint32_t f) { call_replace_background(f, QStringLiteral("back.tga"), -6); },
        [](uint32_t f) { call_replace_layers(f, QStringLiteral("layers.kvo"), -5); },
        [](uint32_t f) { call_replace_bgd_key(f, QStringLiteral("key.tga"), -1); },
        [](uint32_t f) { call_replace_texture(f, QStringLiteral("wood.tga"), -6); },
        [](uint32_t f) { call_file_append(f, QStringLiteral("more.kvo"), -5); },
        [](uint32_t f) { call_file_delete(f, QStringLiteral("old.kvo"), true, false); },
        [](uint32_t f) { call_mkdir(f, QStringLiteral("new folder"), false); },
        [](uint32_t f) { call_cd(f, QStringLiteral("/titles"), -5); },
        [](uint32_t f) { call_cut(f, 4); },
        [](uint32_t f) { call_copy(f, 5); },
        [](uint32_t f) { call_paste(f, QStringLiteral("clip text")); },
    };
    for (size_t i = 0; i < stubs.size(); ++i) {
        SCOPED_TRACE(i);
        const QString text = StubText(stubs[i]);
        SCOPED_TRACE(text.toStdString());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(CompiledText(text).toStdString(), text.toStdString());
    }
}

TEST_F(FilesTableTest, TheSaveAsStubNamesTheFileAndItsKind)
{
    // Its screen sizes default to the raster's, which this fixture has none of, so the
    // text is not compiled again here.
    const QString text = StubText([](uint32_t f) { call_file_save_as(f, QStringLiteral("saved.kvo"), -6); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("file_save_as saved.kvo type=program"))) << text.toStdString();
}
