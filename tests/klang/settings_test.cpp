// SETTINGS: defaults of a fresh profile, saving where another program can read the values,
// loading with the migration of older builds' values, refusal of stored text that is not a
// plain value, the start-up usage, and what an edit of the settings in use changes on
// screen.
#include "klang/settings.h"

#include "core/errors.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/geometry_commands.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "platform/settings_store.h"
#include "support/language_support.h"
#include "support/tool_locale.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

namespace
{
// The probe and the hooks installed in SetUp are plain functions and lambdas without captures, so
// what they observe goes into these four globals. SetUp resets them, which keeps one test's calls
// out of the next one's counts.
int g_deletes_run = 0;
QStringList g_messages;
QStringList g_screen_calls;
bool g_main_window = false;

// Stands in for a command with a lasting effect: it deletes nothing and just counts, so a stored
// text that got executed would show up as a count above 0.
int32_t impl_file_delete(const QString&)
{
    ++g_deletes_run;
    return 1;
}
// The result goes into the cell that held the argument, so the text has to be read out of cells[0]
// before k_set_int overwrites it.
void glue_file_delete(KVAL* cells, int)
{
    k_set_int(impl_file_delete(k_text(cells[0])), cells[0]);
}
const PARAMETER_TABLE_ENTRY file_delete_params[] = {
    {u"name", u"", PT_TEXT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"probe_delete", u"", glue_file_delete, k_implementation(impl_file_delete), file_delete_params, PT_INT, 0, 0, 0,
     0, nullptr},
    {},
};

// IndependentRead looks for this same path in the file's own spelling, with slashes and %20 for
// the spaces. The two strings must be changed together.
const QString settings_key = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\settings");

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_deletes_run = 0;
        g_messages.clear();
        g_screen_calls.clear();
        g_main_window = false;
        // The file has to go before anything loads settings, or values left by an earlier run
        // would pass for defaults.
        QFile::remove(SETTINGS_STORE::FilePath(user_root));   // a fresh profile
        // The hooks are copied, changed in the copy and installed; saved_ui keeps the originals
        // for TearDown. With the box and status hooks empty, an expected error shows nothing and
        // waits for nobody.
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS error_hooks = saved_ui;
        error_hooks.message_box = [](const QString&, int) {};
        error_hooks.status_text = [](const QString&) {};
        error_hooks.beep = nullptr;
        set_error_ui_hooks(error_hooks);
        start_command_language();
        // The index is dropped and built again so that it holds the registered tables plus g_rows.
        // Without the extra table probe_delete would be an unknown name, and the refusal test
        // would pass without proving anything.
        destroy_command_index();
        std::vector<COMMAND_TABLE_REF> tables = registered_command_tables();
        tables.push_back({command_table_count, g_rows, false});
        create_command_index(tables);
        install_geometry_command_hooks();
        install_settings_sysvar();
        SETTINGS_REGISTRY_HOOKS registry_hooks;
        registry_hooks.message = [](const QString& text) { g_messages << text; };
        set_settings_registry_hooks(registry_hooks);
        SETTINGS_HOOKS hooks;
        hooks.main_window_exists = [] { return g_main_window; };
        // The lambda reads the global at the time of the call, so a test can set g_main_window
        // after SetUp and still be believed.
        hooks.show_window_kind = [](int kind, bool show) {
            g_screen_calls << QStringLiteral("show %1 %2").arg(kind).arg(show ? 1 : 0);
        };
        hooks.set_tool_tips = [](bool on) { g_screen_calls << QStringLiteral("tips %1").arg(on ? 1 : 0); };
        hooks.window_command = [](int command) { g_screen_calls << QStringLiteral("window %1").arg(command); };
        set_settings_hooks(hooks);
    }
    void TearDown() override
    {
        // The settings go first, while the hooks and the command language they were loaded with
        // are still in place. The hooks are cleared next, and the language state is reset before
        // the language stops.
        release_settings();
        set_settings_hooks({});
        set_settings_registry_hooks({});
        ktest::reset_language_state();
        stop_command_language();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
    }

    ERROR_UI_HOOKS saved_ui;

    static SETTINGS_KEY Key() { return SETTINGS_STORE::OpenKey(user_root, settings_key, true, false); }
    static void Run(const QString& text)
    {
        // Tests that call Run look at its side effects, so the result is freed here and not handed
        // on.
        KVAL* result = execute_command_text(text);
        k_free(*result);
    }
    // Loads the settings afresh, as the next start of the program would.
    static SETTINGS* Restart()
    {
        // GetSettings returns the object already loaded, if there is one. Without the release
        // nothing would be read from the store again and a test would see its own old values.
        release_settings();
        return GetSettings();
    }

    // Every "key=value" of the settings key as Python's configparser reads the file.
    static QStringList IndependentRead()
    {
        // A missing or hanging python3 gives a list with one marker instead of an empty list. The
        // checks for stored values then fail, and the first of them prints the marker as the
        // reason.
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return {QStringLiteral("<no python3>")};
        // configparser lowercases option names unless optionxform is replaced, which would spoil
        // names such as WrittenInBuild. Turning off interpolation leaves percent signs, as in %20,
        // alone. The four backslashes are two in the Python source and so one in the string that
        // gets replaced by a slash.
        const char* script = "import configparser, sys\n"
                             "c = configparser.RawConfigParser(strict=False, interpolation=None)\n"
                             "c.optionxform = str\n"
                             "c.read(sys.argv[1], encoding='utf-8')\n"
                             "for s in c.sections():\n"
                             "    for k, v in c.items(s):\n"
                             "        print(s + '/' + k.replace('\\\\', '/') + '=' + v)\n";
        QProcess process;
        pin_tool_locale(process);
        process.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), SETTINGS_STORE::FilePath(user_root)});
        if (!process.waitForFinished(30000))
            return {QStringLiteral("<python3 did not finish>")};
        QStringList values;
        // The script joins section and key with a slash and turns backslashes into slashes, so the
        // prefix fits wherever the file splits the path between section and key. Lines of other
        // keys are dropped, and what remains starts with the value's name.
        const QString prefix = QStringLiteral("Software/Quorvale%20Systems/Vellastro%20Pro/settings/");
        for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(prefix))
                values << line.mid(prefix.size());
        }
        return values;
    }
};
} // namespace

TEST_F(SettingsTest, TheTableHasEveryParameterOnce)
{
    QSet<QString> names;
    int count = 0;
    // The loop has no bound of its own: it ends at the row whose IsLast() is true, and that row is
    // counted too. A set smaller than the count would mean a name used twice.
    for (const PARAMETER_TABLE_ENTRY* row = settings_params;; ++row) {
        names.insert(QString::fromUtf16(row->name));
        ++count;
        if (row->IsLast())
            break;
    }
    EXPECT_EQ(count, settings_param_count);
    EXPECT_EQ(names.size(), settings_param_count);
    for (const char* name : {"font8", "look1", "shader18", "psmacro26", "ZEPHoptions1", "glimmerax_plane_priority1",
                             "zoriveziziz_port", "crawl_compose_horizontal"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(name))) << name;
}

TEST_F(SettingsTest, AFreshProfileGivesTheDefaults)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    // A second call must hand out the same object, since edits and saving work on the one in use.
    EXPECT_EQ(GetSettings(), settings);
    EXPECT_TRUE(g_messages.isEmpty());
    struct CASE {
        const char* name;
        int32_t value;
        int32_t expected;
    };
    // Keyword settings are held as numbers, so the expected values are positions such as 2 for a
    // maximized start-up window.
    const CASE cases[] = {
        {"startup_window (screen of 1024 x 768)", settings->startup_window, 2},
        {"automation_enabled", settings->automation_enabled, 1},
        {"automation_id", settings->automation_id, 1},
        {"status_bar", settings->status_bar, 1},
        {"text_bar", settings->text_bar, 1},
        {"command_bar", settings->command_bar, 0},
        {"tooltips", settings->tooltips, 1},
        {"usage", settings->usage, 1},
        {"hidef_usage", settings->hidef_usage, 1},
        {"roll_adjust", settings->roll_adjust, 0},
        {"glyph_record", settings->glyph_record, 1},
        {"bitmap_record", settings->bitmap_record, 1},
        {"save_settings_on_exit", settings->save_settings_on_exit, 1},
        {"video_standard (ntsc without hardware)", settings->video_standard, 2},
        {"custom_hz_res", settings->custom_hz_res, 640},
        {"custom_vt_res", settings->custom_vt_res, 480},
        {"vii_export_type", settings->vii_export_type, 17},
        {"timecode_dropmode", settings->timecode_dropmode, 2},
        {"key_input_prv", settings->key_input_prv, 3},
        {"trelliva", settings->trelliva, 1},
        {"videoin_plane_priority", settings->videoin_plane_priority, 1},
        {"cg_plane_priority1", settings->cg_plane_priority1, 4},
        {"glimmerax_plane_priority", settings->glimmerax_plane_priority, 3},
        {"zoriveziziz_port", settings->zoriveziziz_port, 10540},
        {"unknown_resolution", settings->unknown_resolution, 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_EQ(settings->psmacro[0], "");
    EXPECT_FALSE(settings->font[0]);
    EXPECT_FALSE(settings->shader[17]);
    // Half of the 1024 x 768 screen, in its middle.
    auto* box = dynamic_cast<KBOX*>(settings->restore_box.get());
    ASSERT_NE(box, nullptr);
    // Half of 1024 x 768 is 512 x 384. Centred, that leaves (1024 - 512) / 2 = 256 on the left and
    // (768 - 384) / 2 = 192 on top, so the right and bottom edges are 768 and 576.
    EXPECT_EQ(box->rect, INT_RECT(256, 192, 768, 576));
    EXPECT_EQ(StartupShowCommand(), 3);
}

TEST_F(SettingsTest, ASavedProfileIsReadableByAnotherProgram)
{
    ASSERT_NE(GetSettings(), nullptr);
    // Four kinds of value are changed: a usage that belongs to this run, a keyword, a plain text
    // and a number.
    Run(QStringLiteral("edit @settings usage=online video_standard=1080i psmacro02=play_it custom_hz_res=720"));
    EXPECT_EQ(GetSettings()->usage, 3);
    ASSERT_EQ(SaveSettings(), 1);
    EXPECT_EQ(GetSettings()->usage, 3);   // the run goes on with its own usage

    const QStringList values = IndependentRead();
    // The file gets the default usage although the object in memory still says online (3). That is
    // why the reload below gives 1.
    EXPECT_TRUE(values.contains("usage=sz:program_preview")) << values.join(' ').toStdString();
    EXPECT_TRUE(values.contains("video_standard=sz:1080i"));
    EXPECT_TRUE(values.contains("psmacro02=sz:play_it"));
    EXPECT_TRUE(values.contains("custom_hz_res=sz:720"));
    EXPECT_TRUE(values.contains("status_bar=sz:1"));
    EXPECT_TRUE(values.contains("unknown_resolution=sz:scale_full_screen"));
    // The build stamp is a number and not text: eight hexadecimal digits padded with zeros, so
    // build 1109 would read dword:00000455. The other values checked here carry the sz: mark,
    // numbers among them.
    EXPECT_TRUE(values.contains(QStringLiteral("WrittenInBuild=dword:%1").arg(current_build_number(), 8, 16, QChar(u'0'))));

    SETTINGS* loaded = Restart();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    EXPECT_EQ(loaded->usage, 1);
    EXPECT_EQ(loaded->video_standard, 9);
    // Parameter names count from 1 and the array from 0, so psmacro02 is found in psmacro[1].
    EXPECT_EQ(loaded->psmacro[1], "play_it");
    EXPECT_EQ(loaded->custom_hz_res, 720);
    auto* box = dynamic_cast<KBOX*>(loaded->restore_box.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->rect, INT_RECT(256, 192, 768, 576));
}

TEST_F(SettingsTest, ValuesOfOlderBuildsAreMigratedOnce)
{
    struct CASE {
        const char* name;
        int build;   // 0: no stamp
        const char* unknown_resolution;
        const char* bitmap_record;
        int32_t expected_resolution;
        int32_t expected_bitmap;
    };
    // The cases sit on both sides of the limits. A stored no_scaling becomes 0 up to build 1108
    // and stays 3 from 1109. A bitmap_record of 0 is turned to 1 for build 1100 but kept for 1108.
    // A profile without a stamp is treated like the oldest, and preserve_width is left as 2.
    const CASE cases[] = {
        {"build 1100", 1100, "no_scaling", "0", 0, 1},
        {"never saved completely", 0, "no_scaling", "0", 0, 1},
        {"build 1108", 1108, "no_scaling", "0", 0, 0},
        {"build 1109", 1109, "no_scaling", "0", 3, 0},
        {"build 1100, other choice", 1100, "preserve_width", "1", 2, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Values and stamp of the case before must not remain, above all for the case that has no
        // stamp.
        SETTINGS_STORE::DeleteKey(user_root, settings_key);
        SETTINGS_KEY key = Key();
        if (c.build)
            key.SetNumber(QStringLiteral("WrittenInBuild"), uint32_t(c.build));
        key.SetText(QStringLiteral("unknown_resolution"), QString::fromUtf8(c.unknown_resolution));
        key.SetText(QStringLiteral("bitmap_record"), QString::fromUtf8(c.bitmap_record));
        SETTINGS* settings = Restart();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->unknown_resolution, c.expected_resolution);
        EXPECT_EQ(settings->bitmap_record, c.expected_bitmap);
    }
    // Saving stamps this build: a value set now is kept on the next start.
    Run(QStringLiteral("edit @settings unknown_resolution=no_scaling"));
    // The last case left the stamp 1100 in the store. If saving did not replace it, the next start
    // would migrate no_scaling again and give 0 instead of 3.
    ASSERT_EQ(SaveSettings(), 1);
    EXPECT_EQ(Restart()->unknown_resolution, 3);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
}

TEST_F(SettingsTest, ABadKeywordIsReportedOnceAndTheDefaultStays)
{
    SETTINGS_KEY key = Key();
    key.SetText(QStringLiteral("unknown_resolution"), QStringLiteral("sideways"));
    key.SetText(QStringLiteral("usage"), QStringLiteral("online"));
    key.SetText(QStringLiteral("custom_vt_res"), QStringLiteral("5000"));   // out of range
    // Keywords are matched without regard to case, so this one loads as 2 and adds no message.
    key.SetText(QStringLiteral("nonnative_aspect"), QStringLiteral("Pad"));  // another case
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    // An ASSERT, because the lines below index the list. Four values were stored and two of them
    // are refused.
    ASSERT_EQ(g_messages.size(), 2) << g_messages.join('\n').toStdString();
    // In parameter order, each with the key, the line and the reason.
    EXPECT_TRUE(g_messages[0].contains("\\settings\n\nunknown_resolution=sideways\n\n")) << g_messages[0].toStdString();
    EXPECT_TRUE(g_messages[1].contains("custom_vt_res=5000")) << g_messages[1].toStdString();
    EXPECT_EQ(settings->unknown_resolution, 0);
    EXPECT_EQ(settings->custom_vt_res, 480);
    EXPECT_EQ(settings->usage, 3);
    EXPECT_EQ(settings->nonnative_aspect, 2);
}

TEST_F(SettingsTest, StoredCommandsAreRefusedAndNothingRuns)
{
    SETTINGS_KEY key = Key();
    key.SetText(QStringLiteral("restore_box"), QStringLiteral("(probe_delete x)"));
    key.SetText(QStringLiteral("font1"), QStringLiteral("(probe_delete x)"));
    key.SetText(QStringLiteral("psmacro01"), QStringLiteral("(probe_delete x)"));
    // This text starts with a well-formed quoted string and goes on with a command. The value must
    // be refused as a whole: keeping COM1 and ignoring the rest would also fail the check for an
    // empty gpi_comport.
    key.SetText(QStringLiteral("gpi_comport"), QStringLiteral("\"COM1\" probe_delete x"));
    key.SetText(QStringLiteral("status_bar"), QStringLiteral("0"));
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(g_deletes_run, 0);
    // One message for each of the four refused values. The plain status_bar=0 stored beside them
    // is still loaded.
    EXPECT_EQ(g_messages.size(), 4) << g_messages.join('\n').toStdString();
    EXPECT_EQ(settings->psmacro[0], "");
    EXPECT_EQ(settings->gpi_comport, "");
    EXPECT_FALSE(settings->font[0]);
    // A refused box leaves the default one in place, not a null pointer.
    ASSERT_TRUE(settings->restore_box);
    EXPECT_EQ(settings->status_bar, 0);
    // Refusing a value in the middle of loading must not leave a frame of the language behind, or
    // later commands would run in the wrong one.
    EXPECT_EQ(current_kframe(), bottom_kframe());
}

TEST_F(SettingsTest, TheSystemVariableEditsTheSettingsInUse)
{
    // Set before the settings are loaded. Calls made by the loading itself are cleared below, so
    // the list holds just those of the edit.
    g_main_window = true;
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    g_screen_calls.clear();
    Run(QStringLiteral("edit @settings -nostatus_bar -frozen"));
    EXPECT_EQ(GetSettings(), settings);   // edited in place
    EXPECT_EQ(settings->status_bar, 0);
    EXPECT_EQ(g_screen_calls, QStringList({"show -7 0", "window 1"}));

    // A copy is not the settings in use: nothing changes on screen.
    g_screen_calls.clear();
    Run(QStringLiteral("$copy = settings; edit $copy -status_bar"));
    EXPECT_TRUE(g_screen_calls.isEmpty());
    EXPECT_EQ(settings->status_bar, 0);

    // Assigning another object installs it; anything else is refused.
    Run(QStringLiteral("@settings = $copy"));
    // The old pointer is compared here but no longer followed, as the object it names has been
    // replaced.
    EXPECT_NE(GetSettings(), settings);
    EXPECT_EQ(GetSettings()->status_bar, 1);
    // The list was empty before the assignment, so this call comes from installing the copy, whose
    // status_bar is 1.
    EXPECT_TRUE(g_screen_calls.contains("show -7 1"));
    QString error;
    execute_command_guarded(QStringLiteral("@settings = 5"), error);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(SettingsTest, StartupWindowStateIsReadBeforeTheObjectExists)
{
    struct CASE {
        const char* stored;   // null: no value
        int state;
        int show;
    };
    // An unknown keyword counts like a missing value: state 2. A stored minimized gives state 0
    // but is still shown with 3, and just restored gives 5.
    const CASE cases[] = {
        {nullptr, 2, 3}, {"minimized", 0, 3}, {"restored", 1, 5}, {"maximized", 2, 3}, {"sideways", 2, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        SETTINGS_STORE::DeleteKey(user_root, settings_key);
        // With no stored value the key is not opened at all, so that case runs without a settings
        // key.
        if (c.stored)
            Key().SetText(QStringLiteral("startup_window"), QString::fromUtf8(c.stored));
        EXPECT_EQ(ReadStartupWindowState(), c.state);
        EXPECT_EQ(StartupShowCommand(), c.show);
    }
}

TEST_F(SettingsTest, SaveOnExitIsWrittenAtOnce)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    WriteSaveSettingsOnExit(settings, false);   // no key yet: only the field changes
    EXPECT_EQ(settings->save_settings_on_exit, 0);
    // The call must not create the key: a profile with this single value would look saved though
    // the rest is missing.
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_key));
    ASSERT_EQ(SaveSettings(), 1);
    WriteSaveSettingsOnExit(settings, true);
    // SaveSettings wrote the value as 0. It reads 1 now without another save, so the call itself
    // wrote it.
    EXPECT_EQ(Key().GetText(QStringLiteral("save_settings_on_exit")), QStringLiteral("1"));
}
