// Settings objects in the settings store: each parameter written as text, lists joined,
// an emptied list removed, the build stamped only after a complete save, and reading that
// applies stored values one by one while refusing anything that is not a plain value or
// the creating command of the class a parameter needs.
#include "klang/settings_registry.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/geometry_commands.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "platform/settings_store.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

// ---- a settings-like test object: a number with an older name, a switch, a text, a
// choice, a box and a list of numbers ----

class REG_HOLDER : public KOBJ {
    // The macro only declares. The static class record and GetKClass are defined by hand below, so
    // a change to one must keep the others in step.
    DECLARE_KCLASS(REG_HOLDER)

public:
    REG_HOLDER() : KOBJ(&kclass_REG_HOLDER) {}
    REG_HOLDER(const REG_HOLDER& other) = default;
    REG_HOLDER& operator=(const REG_HOLDER& other) = default;

    // Describes the object as a call of impl_reg_holder with its present field values, so the
    // argument order there must follow reg_holder_params.
    ACTION* GetAction() const override;
    KOBJ* Clone() const override { return new REG_HOLDER(*this); }

    // Starts at 0 like the table's default. The parameter also answers to old_count, which a
    // reading test relies on.
    int32_t count = 0;
    int32_t flag = 0;
    QString label;
    // 1 is alpha in mode_choices and also the default in reg_holder_params; the three have to
    // agree.
    int32_t mode = 1;
    // Null when no box was given. GetAction then passes a null argument instead of an object.
    KPTR<KOBJ> part;
    std::vector<int32_t> items;
};
// Not put into the class registry, whose count other tests of this program check.
IMPLEMENT_SERIAL_CLASS(REG_HOLDER, KOBJ, 1)

// The test classes register as the program loads: the registry takes records in any order.
static const bool settings_registry_test_classes_registered = (register_class_REG_HOLDER(), true);
// The constructor hands the address of this record to KOBJ and GetKClass returns the same address,
// so both ways of asking for the class agree.
KCLASS REG_HOLDER::kclass_REG_HOLDER{nullptr, kclass_code("rgho"), nullptr, 0};
KCLASS* REG_HOLDER::GetKClass() const
{
    return &kclass_REG_HOLDER;
}

namespace
{
// SetUp sets it back to 0. The refusal tests expect it to stay 0, which shows that a stored text
// did not get its command run.
int g_deletes_run = 0;   // runs of the stand-in probe_delete

// Builds the object from plain values. The parameters stand in the order of reg_holder_params, and
// the glue function and GetAction both depend on that order.
REG_HOLDER* impl_reg_holder(int32_t count, int32_t flag, const QString& label, int32_t mode, KOBJ* part,
                            const std::vector<int32_t>& items)
{
    auto* holder = new REG_HOLDER;
    holder->count = count;
    holder->flag = flag;
    holder->label = label;
    holder->mode = mode;
    holder->part = part;
    holder->items = items;
    return holder;
}

// Unpacks the cells in table order: cells 0 to 4 hold the fixed parameters and the list follows
// from cell 5. For items=1 2 3, list_count is 3 and cells 5, 6 and 7 are read. A parameter added
// before the list moves that 5.
void glue_reg_holder(KVAL* cells, int list_count)
{
    std::vector<int32_t> items;
    for (int i = 0; i < list_count; ++i)
        items.push_back(k_int(cells[5 + i]));
    // The result goes into cell 0, which also holds count. The arguments are evaluated before
    // k_set_object is entered, so count is read before it is overwritten.
    k_set_object(impl_reg_holder(k_int(cells[0]), k_int(cells[1]), k_text(cells[2]), k_int(cells[3]),
                                 k_object_or_null(cells[4]), items),
                 cells[0]);
}

// Ignores the name and deletes nothing. It counts the run, so a test can tell whether a stored
// text got as far as being executed.
int32_t impl_file_delete(const QString&)
{
    ++g_deletes_run;
    return 1;
}

// Cell 0 is both the name argument and the place of the result, so the text is taken out before
// the number is stored.
void glue_file_delete(KVAL* cells, int)
{
    k_set_int(impl_file_delete(k_text(cells[0])), cells[0]);
}

// Ties each keyword to the number kept in mode: mode=beta gives 2, and saving 2 writes beta.
// CHOICE_LAST marks the end of the table, so a new entry has to go before it or take the flag
// over.
const CHOICE_TABLE_ENTRY mode_choices[] = {
    {u"alpha", 1, nullptr, 0},
    {u"beta", 2, nullptr, CHOICE_LAST},
};

// The rows follow the parameter order of impl_reg_holder. The list comes last because its cells
// vary in number, and its row carries PAR_LAST to end the table. The part row names the class code
// of a box, which is why another class's creating command is refused there.
const PARAMETER_TABLE_ENTRY reg_holder_params[] = {
    {u"count", u"", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, u"old_count", nullptr},
    {u"flag", u"", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr,
     nullptr},
    {u"label", u"", PT_TEXT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"mode", u"", PT_CHOICE | PAR_CONST_DEFAULT, nullptr, mode_choices, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"part", u"", PT_OBJECT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), kclass_code("box "),
     nullptr, nullptr},
    {u"items", u"", PT_INT | PAR_LIST | PAR_OPTIONAL | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY file_delete_params[] = {
    {u"name", u"", PT_TEXT | PAR_LAST, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
};

// Joins each command name to its glue function, implementation and parameter table. The empty row
// closes the array, so new commands go above it.
COMMAND_TABLE_ENTRY g_rows[] = {
    {u"reg_holder", u"", glue_reg_holder, k_implementation(impl_reg_holder), reg_holder_params, PT_OBJECT, 0, 0, 0,
     0, nullptr},
    {u"probe_delete", u"", glue_file_delete, k_implementation(impl_file_delete), file_delete_params, PT_INT, 0, 0, 0,
     0, nullptr},
    {},
};

// Gathers what the settings registry reports through its message hook. Tests read its size to tell
// a silent load from a refused value.
QStringList g_messages;
} // namespace

// Arguments go in the order of impl_reg_holder. A null label is turned into an empty text, and a
// missing part into a null argument, so both still fill their places and the list stays last.
ACTION* REG_HOLDER::GetAction() const
{
    std::vector<K_ARG> list;
    for (int32_t item : items)
        list.emplace_back(item);
    return make_routine_action(impl_reg_holder, {K_ARG(count), K_ARG(flag), K_ARG(label.isNull() ? QStringLiteral("") : label),
                                                 K_ARG(mode), part ? K_ARG(part.get()) : K_ARG::Null(),
                                                 K_ARG::List(list)});
}

namespace
{
// The leading @ is not part of the key path: as KeyPathAndRootNames shows for @settings, the key
// is named without it.
const QString holder_name = QStringLiteral("@reg_holder");

class SettingsRegistryTest : public ::testing::Test {
protected:
    // Gives each test an empty store, silent error hooks and a command index that knows the two
    // probe commands. The steps build on each other: the language must run before its index is
    // rebuilt.
    void SetUp() override
    {
        g_messages.clear();
        g_deletes_run = 0;
        QFile::remove(SETTINGS_STORE::FilePath(user_root));   // a fresh profile
        saved_ui = error_ui_hooks();
        // Starts from a copy of the saved hooks, so those not replaced here keep working, while
        // expected errors open no message box and make no sound.
        ERROR_UI_HOOKS error_hooks = saved_ui;
        error_hooks.message_box = [](const QString&, int) {};
        error_hooks.status_text = [](const QString&) {};
        error_hooks.beep = nullptr;
        set_error_ui_hooks(error_hooks);
        start_command_language();
        // The index is dropped and built again because g_rows has to be among the tables it is
        // made from. Without that, reg_holder and probe_delete would be unknown commands.
        destroy_command_index();
        std::vector<COMMAND_TABLE_REF> tables = registered_command_tables();
        tables.push_back({command_table_count, g_rows, false});
        create_command_index(tables);
        install_geometry_command_hooks();
        register_assignable_class<REG_HOLDER>();
        SETTINGS_REGISTRY_HOOKS hooks;
        hooks.message = [](const QString& text) { g_messages << text; };
        set_settings_registry_hooks(hooks);
    }
    // Takes down what SetUp installed. The saved error hooks go back after the language has
    // stopped, and the store file is removed so that no value reaches the next test.
    void TearDown() override
    {
        set_settings_registry_hooks({});
        ktest::reset_language_state();
        stop_command_language();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
    }

    ERROR_UI_HOOKS saved_ui;

    // Runs a command text and gives back the object it made, or null if the result is of another
    // class. The KPTR takes hold of the object before k_free releases the result cell; in the
    // reverse order the object could be gone.
    static KPTR<REG_HOLDER> Make(const QString& text)
    {
        KVAL* result = execute_command_text(text);
        KPTR<REG_HOLDER> holder(dynamic_cast<REG_HOLDER*>(k_object_or_null(*result)));
        k_free(*result);
        return holder;
    }
    // Writing tests let the key be created. Checks pass false, so that looking at the store does
    // not itself make the key.
    static SETTINGS_KEY Key(bool create = true)
    {
        return SETTINGS_STORE::OpenKey(user_root, ObjectRegKeyPath(holder_name), create, false);
    }
    static QString Stored(const char* name)
    {
        return Key(false).GetText(QString::fromUtf8(name)).value_or(QStringLiteral("<none>"));
    }
};
} // namespace

TEST_F(SettingsRegistryTest, KeyPathAndRootNames)
{
    EXPECT_EQ(ObjectRegKeyPath(QStringLiteral("@settings")), "Software\\Quorvale Systems\\Vellastro Pro\\settings");
    EXPECT_EQ(ObjectRegKeyPath(QStringLiteral("preference")), "Software\\Quorvale Systems\\Vellastro Pro\\preference");
    EXPECT_EQ(RootKeyName(user_root), "HKEY_CURRENT_USER");
    EXPECT_EQ(RootKeyName(machine_root), "HKEY_LOCAL_MACHINE");
}

TEST_F(SettingsRegistryTest, EachParameterIsWrittenAsItsValueText)
{
    // Doubled quotes inside a quoted text stand for one, so the label is: say "hi" now. The store
    // is expected to hold the quoted and doubled form again, since its text must be readable as a
    // parameter value.
    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder count=7 -flag label=\"say \"\"hi\"\" now\" mode=beta "
                                                  "part=(box 10 20 30 40) items=1 2 3"));
    ASSERT_TRUE(holder);
    // 0 means no stamp yet. After the complete save below, the same call must give the current
    // build number.
    EXPECT_EQ(ReadWrittenInBuild(holder_name), 0u);
    ASSERT_EQ(WriteToRegistry(holder.get(), holder_name), 1);

    EXPECT_EQ(Stored("count"), "7");
    EXPECT_EQ(Stored("flag"), "1");
    EXPECT_EQ(Stored("label"), "\"say \"\"hi\"\" now\"");
    EXPECT_EQ(Stored("mode"), "beta");
    // Only the start is compared, which leaves the number format of the box open.
    EXPECT_TRUE(Stored("part").startsWith("(box ")) << Stored("part").toStdString();
    EXPECT_EQ(Stored("items"), "1 2 3");
    // Saving uses the present name; the older name is accepted on reading but not written.
    EXPECT_FALSE(Key(false).GetText(QStringLiteral("old_count")));
    EXPECT_EQ(ReadWrittenInBuild(holder_name), current_build_number());
    EXPECT_TRUE(g_messages.isEmpty());

    // An empty text is stored as the language's empty text.
    holder->label = QStringLiteral("");
    ASSERT_EQ(WriteToRegistry(holder.get(), holder_name), 1);
    EXPECT_EQ(Stored("label"), "\"\"");
}

TEST_F(SettingsRegistryTest, AnEmptiedListLeavesNoValueBehind)
{
    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder items=4 5 6"));
    ASSERT_EQ(WriteToRegistry(holder.get(), holder_name), 1);
    EXPECT_EQ(Stored("items"), "4 5 6");
    holder->items.clear();
    ASSERT_EQ(WriteToRegistry(holder.get(), holder_name), 1);
    // Asking for the type tells a removed value from one left behind as an empty text. The count
    // check after it shows that a value equal to its default is still written, so only the emptied
    // list disappears.
    EXPECT_EQ(Key(false).TypeOf(QStringLiteral("items")), SETTINGS_KEY::none);
    EXPECT_EQ(Stored("count"), "0");
}

TEST_F(SettingsRegistryTest, StoredValuesComeBackThroughEdit)
{
    // Every parameter differs from its default here, so a value that failed to come back cannot
    // pass unnoticed as a default.
    KPTR<REG_HOLDER> saved = Make(QStringLiteral("reg_holder count=-12 -flag label=\"a b\" mode=beta "
                                                 "part=(box 10 20 30 40) items=7 8 9"));
    ASSERT_EQ(WriteToRegistry(saved.get(), holder_name), 1);

    KPTR<REG_HOLDER> loaded = Make(QStringLiteral("reg_holder"));
    REG_HOLDER* identity = loaded.get();
    ASSERT_EQ(LoadFromRegistry(loaded.get(), holder_name), 1);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    EXPECT_EQ(loaded.get(), identity);
    EXPECT_EQ(loaded->count, -12);
    EXPECT_EQ(loaded->flag, 1);
    EXPECT_EQ(loaded->label, "a b");
    EXPECT_EQ(loaded->mode, 2);
    ASSERT_TRUE(loaded->part);
    // The loaded part is built anew from its stored text, so it is compared by content and not by
    // address.
    EXPECT_TRUE(loaded->part->IsEquivalent(saved->part.get()));
    EXPECT_EQ(loaded->items, (std::vector<int32_t>{7, 8, 9}));
}

TEST_F(SettingsRegistryTest, MissingKeyLeavesTheObjectAlone)
{
    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder count=3"));
    // A missing key counts as success with nothing to apply, so count stays 3. A null object, by
    // contrast, gives 0.
    EXPECT_EQ(LoadFromRegistry(holder.get(), holder_name), 1);
    EXPECT_EQ(holder->count, 3);
    EXPECT_EQ(LoadFromRegistry(nullptr, holder_name), 0);
    EXPECT_TRUE(ReadRegistryLines(holder.get(), holder_name).isEmpty());
    EXPECT_TRUE(g_messages.isEmpty());
}

TEST_F(SettingsRegistryTest, ReadingTakesAlternateNamesAndPutsObjectsLast)
{
    SETTINGS_KEY key = Key();
    // The object is stored first on purpose: the expected lines below have it last, behind the
    // plain values.
    key.SetText(QStringLiteral("part"), QStringLiteral("(box 1 2 3 4)"));
    key.SetText(QStringLiteral("old_count"), QStringLiteral("9"));
    key.SetText(QStringLiteral("mode"), QStringLiteral("BETA"));   // taken as the list spells it
    key.SetNumber(QStringLiteral("label"), 5);                      // not text: skipped

    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder label=kept"));
    const QList<REGISTRY_LINE> lines = ReadRegistryLines(holder.get(), holder_name);
    QStringList texts;
    for (const REGISTRY_LINE& line : lines)
        texts << line.Line();
    // old_count comes out under its present name, the keyword keeps its stored spelling, and the
    // label stored as a number gives no line at all.
    EXPECT_EQ(texts, QStringList({"count=9", "mode=BETA", "part=(box 1 2 3 4)"}));

    ASSERT_EQ(LoadFromRegistry(holder.get(), holder_name), 1);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    EXPECT_EQ(holder->count, 9);
    EXPECT_EQ(holder->mode, 2);
    EXPECT_EQ(holder->label, "kept");
    EXPECT_TRUE(holder->part);
}

TEST_F(SettingsRegistryTest, MatchingLoadAppliesOnlyTheFilteredLines)
{
    SETTINGS_KEY key = Key();
    key.SetText(QStringLiteral("count"), QStringLiteral("4"));
    key.SetText(QStringLiteral("label"), QStringLiteral("\"x\""));
    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder"));
    // The filter is matched against the whole line without regard to case: COUNT= picks count=4.
    // The label line does not match, so the label stays empty although a good value is stored.
    ASSERT_EQ(LoadFromRegistryMatching(holder.get(), holder_name, QStringLiteral("COUNT=")), 1);
    EXPECT_EQ(holder->count, 4);
    EXPECT_EQ(holder->label, "");
}

// Every case: a stored text that must not pass, reported once, the value kept, no command
// run; the good value stored beside it still loads.
TEST_F(SettingsRegistryTest, BadOrForeignValuesAreRefusedOneByOne)
{
    // name labels the trace, value is the parameter whose stored value is tried, and text is what
    // is stored for it.
    struct CASE {
        const char* name;
        const char* value;
        const char* text;
    };
    const CASE cases[] = {
        {"number with trailing text", "count", "12abc"},
        {"second statement", "count", "1; probe_delete x"},
        {"number out of range", "count", "99999999999"},
        {"expression", "count", "(1 + 2)"},
        {"switch not 0 or 1", "flag", "2"},
        {"keyword not in the list", "mode", "gamma"},
        {"variable as text", "label", "$x"},
        {"system variable as text", "label", "@settings"},
        {"command as text", "label", "(probe_delete x)"},
        {"unterminated quote", "label", "\"abc"},
        {"another command as object", "part", "(probe_delete x)"},
        {"creating command of another class", "part", "(reg_holder)"},
        {"variable as object", "part", "$p"},
        {"system variable inside an object", "part", "(box top=@dots)"},
        {"command inside an object", "part", "(box (probe_delete x) 2 3 4)"},
        {"text after the object", "part", "(box 1 2 3 4) (probe_delete x)"},
        {"value the command refuses", "part", "(box nowhere 2 3 4)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's bad value. Otherwise the flag case, for example, would also
        // report the count left from the case before it and break the check for one message.
        SETTINGS_STORE::DeleteKey(user_root, ObjectRegKeyPath(holder_name));
        g_messages.clear();
        SETTINGS_KEY key = Key();
        key.SetText(QString::fromUtf8(c.value), QString::fromUtf8(c.text));
        key.SetText(QStringLiteral("items"), QStringLiteral("5 6"));

        // count=3 and label=kept differ from the defaults, so a load that reset a refused
        // parameter would show up as well as one that accepted it.
        KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder count=3 mode=alpha label=kept"));
        // The load still returns 1 when a value is refused. The refusal shows only in the message,
        // so callers cannot learn of it from the result.
        ASSERT_EQ(LoadFromRegistry(holder.get(), holder_name), 1);
        ASSERT_EQ(g_messages.size(), 1) << g_messages.join('\n').toStdString();
        EXPECT_TRUE(g_messages[0].startsWith(QStringLiteral("Error processing registry key:\nHKEY_CURRENT_USER\\")))
            << g_messages[0].toStdString();
        // The message quotes the refused line as name=text, for example count=12abc, so a user can
        // find the value.
        EXPECT_TRUE(g_messages[0].contains(QString::fromUtf8(c.value) + u'=' + QString::fromUtf8(c.text)));
        EXPECT_EQ(holder->count, 3);
        EXPECT_EQ(holder->flag, 0);
        EXPECT_EQ(holder->mode, 1);
        EXPECT_EQ(holder->label, "kept");
        EXPECT_FALSE(holder->part);
        EXPECT_EQ(holder->items, (std::vector<int32_t>{5, 6}));
        EXPECT_EQ(g_deletes_run, 0);
        // A command that fails halfway must not leave its frame on the stack; the current frame
        // has to be the bottom one again.
        EXPECT_EQ(current_kframe(), bottom_kframe());
    }
}

TEST_F(SettingsRegistryTest, WrittenInBuildIsReadWhateverItsForm)
{
    SETTINGS_KEY key = Key();
    key.SetNumber(QStringLiteral("WrittenInBuild"), 1100);
    EXPECT_EQ(ReadWrittenInBuild(holder_name), 1100u);
    // The four bytes are 1100 with the lowest byte first: 0x4c is 76 and 0x04 times 256 is 1024.
    // The length is given because the zero bytes would otherwise end the text.
    key.SetBinary(QStringLiteral("WrittenInBuild"), QByteArray("\x4c\x04\x00\x00", 4));
    EXPECT_EQ(ReadWrittenInBuild(holder_name), 1100u);
    key.DeleteValue(QStringLiteral("WrittenInBuild"));
    EXPECT_EQ(ReadWrittenInBuild(holder_name), 0u);
    EXPECT_EQ(ReadWrittenInBuild(QStringLiteral("@never_written")), 0u);
}

TEST_F(SettingsRegistryTest, AFailedSaveReportsAndStampsNothing)
{
    KPTR<REG_HOLDER> holder = Make(QStringLiteral("reg_holder count=2"));
    // A damaged store refuses every write.
    QFile file(SETTINGS_STORE::FilePath(user_root));
    // The folder may not exist yet in a fresh profile, and opening the file for writing does not
    // create it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The explicit length gets the zero byte written too; as a plain C string the data would stop
    // before it.
    file.write("\xff\xfe not an ini file [[[ \x00\x01", 24);
    file.close();
    // Makes sure the store really counts as damaged. Without this, the failed save below could
    // have another cause.
    ASSERT_FALSE(SETTINGS_STORE::FileProblem(user_root).isEmpty());

    EXPECT_EQ(WriteToRegistry(holder.get(), holder_name), 0);
    EXPECT_FALSE(g_messages.isEmpty());
    EXPECT_EQ(ReadWrittenInBuild(holder_name), 0u);
}

TEST_F(SettingsRegistryTest, RegKeyReadsWritesAndWritesBackDefaults)
{
    const QString path = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\hardware");
    REG_KEY closed;
    // A key that is not open hands back the default, even when asked to write it back, and refuses
    // writes with 0.
    EXPECT_EQ(closed.GetString(QStringLiteral("a"), QStringLiteral("d"), true), "d");
    EXPECT_EQ(closed.SetString(QStringLiteral("a"), QStringLiteral("x")), 0);

    REG_KEY key;
    EXPECT_FALSE(key.Open(user_root, path, false, 1));
    ASSERT_TRUE(key.Open(user_root, path, true, 0));
    // The last argument asks for the default to be stored when the value is missing. The count
    // line below passes false and so leaves the store unchanged.
    EXPECT_EQ(key.GetString(QStringLiteral("standard"), QStringLiteral("ntsc"), true), "ntsc");
    EXPECT_EQ(key.GetDword(QStringLiteral("count"), 4, false), 4u);
    EXPECT_EQ(key.SetDword(QStringLiteral("gain"), 17), 1);
    key.Close();

    REG_KEY reader;
    ASSERT_TRUE(reader.Open(user_root, path, false, 1));
    // Each read uses a default unlike the earlier one, so the result tells its source: ntsc can
    // only come from the store, while 9 instead of 4 shows that count was not stored.
    EXPECT_EQ(reader.GetString(QStringLiteral("standard"), QString(), false), "ntsc");   // written back
    EXPECT_EQ(reader.GetDword(QStringLiteral("count"), 9, false), 9u);                   // not written back
    EXPECT_EQ(reader.GetDword(QStringLiteral("gain"), 0, false), 17u);
    EXPECT_EQ(reader.GetDword(QStringLiteral("standard"), 3, false), 3u);                // text is no number
}

TEST_F(SettingsRegistryTest, PresetStylesComeBackWithTheirDetailsAndNothingElseRuns)
{
    // The style presets of the settings: a look's details are values of any type, a
    // face's colour an object of a class (the shaders) that several commands make.
    const QString name = QStringLiteral("preset_styles");
    // Parameter numbers start at 1 and the arrays at 0: look1 lands in look[0] and font2 in
    // font[1].
    const KVAL* made = execute_command_text(
        QStringLiteral("settings look1=(look (face (rgb 100. 0. 0.)) (edge size=3.)) font2=(font size=2. -bold)"));
    KPTR<SETTINGS> saved(made ? dynamic_cast<SETTINGS*>(k_object_or_null(*made)) : nullptr);
    ASSERT_TRUE(saved && saved->look[0] && saved->font[1]);
    ASSERT_EQ(WriteToRegistry(saved.get(), name), 1);
    KPTR<SETTINGS> loaded(new SETTINGS);
    ASSERT_EQ(LoadFromRegistry(loaded.get(), name), 1);
    EXPECT_TRUE(g_messages.isEmpty()) << g_messages.join('\n').toStdString();
    ASSERT_TRUE(loaded->look[0] && loaded->font[1]);
    EXPECT_TRUE(loaded->look[0]->IsEquivalent(saved->look[0].get()));
    EXPECT_TRUE(loaded->font[1]->IsEquivalent(saved->font[1].get()));

    // In a detail's place only a command that makes an object and is no undo step runs.
    for (const char* text : {"(look (probe_delete x))", "(look (reg_holder))", "(look (face (probe_delete x)))"}) {
        SCOPED_TRACE(text);
        g_messages.clear();
        // Only look1 is replaced. The other values of the first save remain and load without
        // complaint, so the one message belongs to the refused look.
        SETTINGS_KEY key = CreateObjectRegKey(user_root, name);
        key.SetText(QStringLiteral("look1"), QString::fromUtf8(text));
        KPTR<SETTINGS> refused(new SETTINGS);
        ASSERT_EQ(LoadFromRegistry(refused.get(), name), 1);
        EXPECT_EQ(g_messages.size(), 1) << g_messages.join('\n').toStdString();
        EXPECT_FALSE(refused->look[0]);
        EXPECT_EQ(g_deletes_run, 0);
        EXPECT_EQ(current_kframe(), bottom_kframe());
    }
    SETTINGS_STORE::DeleteKey(user_root, ObjectRegKeyPath(name));
}
