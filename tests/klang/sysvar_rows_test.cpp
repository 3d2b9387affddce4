// The system-variable rows answered from the language and the object core: raster and
// world, the list argument, memory figures, the current folder, the keypad counter, the
// date and time texts, and the names by which objects held in system variables are
// written; then the variables as K programs meet them.
#include "klang/sysvar.h"

#include "core/errors.h"
#include "core/int_rect.h"
#include "core/knode.h"
#include "core/memory.h"
#include "core/rescalable.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/undo_link.h"
#include "platform/settings_store.h"
#include "support/language_support.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

namespace
{
using ktest::error_of;

KVAL read(const char* name)
{
    SYSVAR_ROW* row = sysvar_lookup(QString::fromLatin1(name), 0);
    EXPECT_NE(row, nullptr) << name;
    KVAL cell;
    sysvar_get(row, cell);
    return cell;
}

using ktest::int_cell;

// Errors are shown through hooks; the tests count what would have reached the user.
int g_shown = 0;
void quiet_errors()
{
    ERROR_UI_HOOKS hooks = error_ui_hooks();
    hooks.message_box = [](const QString&, int) { ++g_shown; };
    hooks.status_text = [](const QString&) {};
    hooks.beep = nullptr;
    set_error_ui_hooks(hooks);
}

// Seconds since the epoch of a local date and time.
int64_t local_seconds(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second)).toSecsSinceEpoch();
}

// A fixed object as the getter of an indexed row: element 3 holds it, the others nothing.
KOBJ* g_preset = nullptr;
void preset_getter(KVAL& result, SYSVAR_ROW* row)
{
    k_set_object(sysvar_index_offset(row) == 2 ? g_preset : nullptr, result);
}
void raising_getter(KVAL&, SYSVAR_ROW*)
{
    throw DIVUD_EXCEPTION(QStringLiteral("no current graphic"), 0);
}

// The world height's accessors as the process starts, before a test starts the language
// (which installs the video output's setter for good).
SYSVAR_ACCESSORS g_resolution_as_started;
class RESOLUTION_ROW_AS_STARTED : public ::testing::Environment {
public:
    void SetUp() override { g_resolution_as_started = set_sysvar_accessors(u"resolution", {}); }
};
[[maybe_unused]] ::testing::Environment* const g_resolution_environment =
    ::testing::AddGlobalTestEnvironment(new RESOLUTION_ROW_AS_STARTED);
} // namespace

TEST(SysVarRows, RasterAndWorldFollowTheWorldSource)
{
    struct CASE {
        const char* name;
        int32_t width, height;
        double world_width, world_height;
    } cases[] = {
        {"standard definition", 720, 486, 640.0, 480.0},
        {"high definition", 1920, 1080, 1920.0, 1080.0},
        {"custom world height", 720, 576, 1000.0, 750.5},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        set_default_world(c.width, c.height, c.world_width, c.world_height);
        KVAL dots = read("dots");
        KVAL lines = read("lines");
        KVAL resolution = read("resolution");
        ASSERT_EQ(dots.type, KT::INT);
        ASSERT_EQ(resolution.type, KT::DOUBLE);
        EXPECT_EQ(k_int(dots), c.width);
        EXPECT_EQ(k_int(lines), c.height);
        EXPECT_DOUBLE_EQ(k_real(resolution), c.world_height);
    }
    set_default_world(720, 486, 640.0, 480.0);

    // The raster is read-only; the world height's setter belongs to the video output.
    EXPECT_EQ(sysvar_set(int_cell(100), sysvar_lookup(u"dots", 0)), 0);
    EXPECT_EQ(sysvar_set(int_cell(100), sysvar_lookup(u"lines", 0)), 0);
    const SYSVAR_ACCESSORS installed = set_sysvar_accessors(u"resolution", {});
    restore_sysvar_accessors(u"resolution", g_resolution_as_started);
    EXPECT_FALSE(sysvar_is_available(sysvar_lookup(u"resolution", 0)));
    restore_sysvar_accessors(u"resolution", installed);
}

TEST(SysVarRows, ListArgumentOfTheCurrentMacro)
{
    quiet_errors();
    // Without a list anywhere on the stack.
    EXPECT_EQ(k_int(read("listcount")), 0);
    EXPECT_EQ(error_of([] { read("listnext"); }), QString("No list parameters"));

    // The frame that called the macro holds the list; the macro runs one frame above.
    KVAL values[3];
    k_set_int(7, values[0]);
    k_set_string(QStringLiteral("two"), values[1]);
    k_set_real(2.5, values[2]);
    KFRAME* caller = kframe_push();
    caller->list_first = values;
    caller->list_count = 3;
    kframe_push();

    EXPECT_EQ(k_int(read("listcount")), 3);
    KVAL first = read("listnext");
    KVAL second = read("listnext");
    KVAL third = read("listnext");
    EXPECT_EQ(first.type, KT::INT);
    EXPECT_EQ(k_int(first), 7);
    EXPECT_EQ(second.type, KT::STRING);
    EXPECT_EQ(k_text(second), QString("two"));
    EXPECT_DOUBLE_EQ(k_real(third), 2.5);
    EXPECT_EQ(error_of([] { read("listnext"); }), QString("No more items in list"));
    // The values are copies: the list keeps its own.
    EXPECT_EQ(k_text(values[1]), QString("two"));

    // listreset starts over.
    rewind_list_frame();
    EXPECT_EQ(k_int(read("listnext")), 7);
    EXPECT_EQ(k_int(read("listcount")), 3);

    kframe_pop_to(bottom_kframe());
}

TEST(SysVarRows, MemoryFolderAndCounter)
{
    const KVAL working_set = read("working_set");
    EXPECT_EQ(working_set.type, KT::INT);
    // Resident memory of a running test: more than nothing, and held below the INT limit.
    EXPECT_GT(k_int(working_set), 0);
    compute_heap_max(1);
    const KVAL heap_max = read("heap_max");
    EXPECT_EQ(heap_max.type, KT::INT);
    EXPECT_EQ(int64_t(k_int(heap_max)), std::min<int64_t>(heap_max_get(), INT32_MAX));

    // The folder keeps its case: POSIX names differ by case.
    const KVAL folder = read("current_dir");
    EXPECT_EQ(folder.type, KT::STRING);
    EXPECT_EQ(k_text(folder), QDir::currentPath());

    // Without a keypad line: an empty text, and assignments are taken and dropped.
    SYSVAR_ROW* counter = sysvar_lookup(u"counter", 0);
    KVAL text;
    k_set_string(QStringLiteral("1234"), text);
    EXPECT_NE(sysvar_set(text, counter), 0);
    const KVAL after = read("counter");
    EXPECT_EQ(after.type, KT::STRING);
    EXPECT_EQ(k_text(after), QString());
    EXPECT_TRUE(sysvar_is_available(counter));
}

TEST(SysVarRows, DateAndTimeTexts)
{
    const int64_t afternoon = local_seconds(2024, 3, 5, 15, 4, 5);
    const int64_t morning = local_seconds(1999, 12, 31, 9, 30, 0);

    // The C library's forms in its own "C" locale.
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(sysvar_date_text(time_form_ctime, afternoon), QString("03/05/24"));
    EXPECT_EQ(sysvar_time_text(time_form_ctime, afternoon), QString("15:04:05"));

    // The locale's forms: the short time drops the AM/PM marker, neither shows a zone.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct CASE {
        const char* name;
        int64_t when;
        const char* long_time;
        const char* short_time;
        const char* year;
    } cases[] = {
        {"afternoon", afternoon, "3:04:05\u202fPM", "3:04:05", "2024"},
        {"morning", morning, "9:30:00\u202fAM", "9:30:00", "1999"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString long_time = sysvar_time_text(time_form_long, c.when);
        // Locale data differ on the blank before the marker; the marker is what matters.
        long_time.replace(u' ', u'\u202f');
        EXPECT_EQ(long_time, QString::fromUtf8(c.long_time));
        EXPECT_EQ(sysvar_time_text(time_form_short, c.when), QString::fromUtf8(c.short_time));
        const QString long_date = sysvar_date_text(time_form_long, c.when);
        const QString short_date = sysvar_date_text(time_form_short, c.when);
        EXPECT_TRUE(long_date.contains(QString::fromLatin1(c.year))) << qPrintable(long_date);
        EXPECT_GT(long_date.size(), short_date.size());
        EXPECT_FALSE(short_date.isEmpty());
    }
    EXPECT_TRUE(sysvar_date_text(time_form_long, afternoon).contains("March"));

    // In a 24-hour locale the two time forms agree.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(sysvar_time_text(time_form_long, afternoon), QString("15:04:05"));
    EXPECT_EQ(sysvar_time_text(time_form_short, afternoon), QString("15:04:05"));
    QLocale::setDefault(QLocale::system());

    // The rows give texts of the current moment.
    for (const char* name : {"date", "time", "ldate", "ltime", "sdate", "stime", "cdate", "ctime"}) {
        SCOPED_TRACE(name);
        const KVAL cell = read(name);
        EXPECT_EQ(cell.type, KT::STRING);
        EXPECT_FALSE(k_text(cell).isEmpty());
    }
}

TEST(SysVarRows, DateAndTimeFormsComeFromTheSettingsOnce)
{
    // No setting: the long forms.
    reset_sysvar_time_forms();
    EXPECT_EQ(sysvar_date_form(), time_form_long);
    EXPECT_EQ(sysvar_time_form(), time_form_long);

    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(
        user_root, QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\settings"), true, false);
    ASSERT_TRUE(key.IsOpen());
    struct CASE {
        const char* setting;
        SYSVAR_TIME_FORM form;
    } cases[] = {
        {"short", time_form_short},
        {"ctime", time_form_ctime},
        {"Short", time_form_short},
        {"long", time_form_long},
        {"", time_form_long},
        {"sometimes", time_form_long},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(key.SetText("date_format", QString::fromLatin1(c.setting)));
        ASSERT_TRUE(key.SetText("time_format", QString::fromLatin1(c.setting)));
        reset_sysvar_time_forms();
        EXPECT_EQ(sysvar_date_form(), c.form);
        EXPECT_EQ(sysvar_time_form(), c.form);
    }

    // The choice holds for the run: a later change of the setting is not seen.
    key.SetText("date_format", "ctime");
    key.SetText("time_format", "ctime");
    reset_sysvar_time_forms();
    std::setlocale(LC_TIME, "C");
    const int64_t before = QDateTime::currentSecsSinceEpoch();
    const QString date = k_text(read("date"));
    const QString time = k_text(read("time"));
    const int64_t after = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(date == sysvar_date_text(time_form_ctime, before) ||
                date == sysvar_date_text(time_form_ctime, after));
    EXPECT_TRUE(time == sysvar_time_text(time_form_ctime, before) ||
                time == sysvar_time_text(time_form_ctime, after));
    key.SetText("date_format", "short");
    EXPECT_EQ(sysvar_date_form(), time_form_ctime);
}

TEST(SysVarRows, ReferenceTextOfObjectsHeldBySystemVariables)
{
    quiet_errors();
    // A stored row: named while it holds the object, no longer once it holds another.
    auto* node = new KNODE;
    const KPTR<KOBJ> hold(node);
    ASSERT_EQ(set_sysvar_object(u"@object", node), 1);
    get_sysvar_val(u"@object");   // reading names it
    EXPECT_EQ(sysvar_reference_text(node), QString("@object"));
    auto* other = new KNODE;
    const KPTR<KOBJ> hold_other(other);
    set_sysvar_object(u"@object", other);
    EXPECT_EQ(sysvar_reference_text(node), QString());
    set_sysvar_object(u"@object", nullptr);

    // An indexed getter row: the element the link names, written with its subscript.
    g_preset = new KNODE;
    const KPTR<KOBJ> hold_preset(g_preset);
    const SYSVAR_ACCESSORS before = set_sysvar_accessors(u"fontlist", {preset_getter, nullptr, nullptr});
    KVAL cell;
    sysvar_get(sysvar_lookup(u"fontlist[3]", 0), cell);
    EXPECT_EQ(k_object_or_null(cell), g_preset);
    SYSVAR_ROW* fontlist = sysvar_lookup(u"fontlist", 5);
    EXPECT_EQ(sysvar_reference_text(g_preset), QString("@fontlist[3]"));
    EXPECT_EQ(fontlist->current, 5);   // writing the name is no access to the row
    restore_sysvar_accessors(u"fontlist", before);

    struct CASE {
        const char* name;
        std::function<KOBJ*()> make;
    } cases[] = {
        {"unnamed object", [] { return new KNODE; }},
        {"link to a variable record (even)", [] {
             auto* o = new KNODE;
             o->SetBinding(0x1000);
             return o;
         }},
        {"link past the table", [] {
             auto* o = new KNODE;
             o->SetBinding(1u | (uint32_t(sysvar_count() + 3) << 1));
             return o;
         }},
        {"link to a row that is no object row", [] {
             auto* o = new KNODE;
             SYSVAR_ROW* random = sysvar_lookup(u"random", 0);
             o->SetBinding(sysvar_ref(random));
             return o;
         }},
        {"link to a row whose owner has not come yet", [] {
             auto* o = new KNODE;
             o->SetBinding(sysvar_ref(sysvar_lookup(u"layer", 0)));
             return o;
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const KPTR<KOBJ> object(c.make());
        g_shown = 0;
        EXPECT_EQ(sysvar_reference_text(object.get()), QString());
        EXPECT_EQ(g_shown, 0);   // asking never puts an error in front of the user
    }
    EXPECT_EQ(sysvar_reference_text(nullptr), QString());

    // A getter that refuses (no current graphic) holds nothing.
    const SYSVAR_ACCESSORS field_before = set_sysvar_accessors(u"field", {raising_getter, nullptr, nullptr});
    const KPTR<KOBJ> field(new KNODE);
    field->SetBinding(sysvar_ref(sysvar_lookup(u"field", 0)));
    EXPECT_EQ(sysvar_reference_text(field.get()), QString());
    restore_sysvar_accessors(u"field", field_before);
}

// ---------------------------------------------------------------------------------------
// As programs meet them

class SysVarPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        quiet_errors();
        ktest::install_language_hooks();
        ktest::rebuild_command_index();
        set_undo_link(&undo);
    }
    void TearDown() override
    {
        ktest::reset_language_values();
        set_undo_link(nullptr);
        ktest::reset_language_state();
        destroy_command_index();
    }

    // The value of a program as its type and text, or -1 and the error's message.
    static std::pair<int, QString> Run(const QString& text) { return ktest::run_typed(text, -1); }

    RECORDING_UNDO_LINK undo;
};

TEST_F(SysVarPrograms, FirstRandomNumberOfTheRun)
{
    // Before anything else reads @random in this process.
    KVAL* result = execute_command_text(QStringLiteral("$r = @random; $r"));
    ASSERT_EQ(result->type, KT::DOUBLE);
    EXPECT_DOUBLE_EQ(result->payload.d, 0.9894487592342537);
    // An assignment's value is the variable's new value, read back: seeding with 1 reads
    // the first number again, and the next read gives the second.
    struct CASE {
        const char* text;
        double value;
        uint32_t seed;
    } cases[] = {
        {"@random = 1", 0.9894487592342537, 1103527590u},
        {"@random = 1; @random", 0.38206750079154383, 2524885223u},
        {"@random = 0.5", 0.7640683919955363, 4265206220u},   // seed 1073741823, then one read
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        result = execute_command_text(QString::fromLatin1(c.text));
        ASSERT_EQ(result->type, KT::DOUBLE);
        EXPECT_DOUBLE_EQ(result->payload.d, c.value);
        EXPECT_EQ(random_seed_value(), c.seed);
    }
}

TEST_F(SysVarPrograms, ValuesAndRefusals)
{
    set_default_world(720, 486, 640.0, 480.0);
    struct CASE {
        const char* name;
        const char* text;
        int type;       // -1: an error whose message contains value
        const char* value;
    } cases[] = {
        {"colour space at start", "@colorspace", KT::STRING, "hsv"},
        {"colour space by number", "@colorspace = 3; @colorspace", KT::STRING, "hsl"},
        {"colour space by unique prefix", "@colorspace = \"y\"; @colorspace", KT::STRING, "yuv"},
        {"ambiguous prefix refused", "@colorspace = \"hs\"", -1, "Invalid assignment to @colorspace"},
        {"number without a choice refused", "@colorspace = 7", -1, "Invalid assignment to @colorspace"},
        {"refusal keeps the value", "@colorspace = 7", -1, ""},
        {"raster width", "@dots", KT::INT, "720"},
        {"raster height into a variable", "$h = @lines; $h / 2", KT::INT, "243"},
        {"read-only raster", "@dots = 5", -1, "Invalid assignment to @dots"},
        {"epsilon refuses zero", "@epsilon = 0", -1, "Invalid assignment to @epsilon"},
        {"counter without keypad line", "@counter = \"17\"; @counter", KT::STRING, ""},
        {"no list in a plain program", "@listcount", KT::INT, "0"},
        {"next of no list", "@listnext", -1, "No list parameters"},
        {"no value", "@noval", KT::UNDEF, ""},
        {"date text", "@date != \"\"", KT::INT, "1"},
        {"later owner", "@layer_count", -1, "system variable '@layer_count' is not available yet"},
        {"unknown name", "@nosuchname", -1, "undefined system variable"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [type, value] = Run(QString::fromUtf8(c.text));
        EXPECT_EQ(type, c.type) << qPrintable(value);
        if (c.type == -1)
            EXPECT_TRUE(value.contains(QString::fromUtf8(c.value))) << qPrintable(value);
        else
            EXPECT_EQ(value, QString::fromUtf8(c.value));
        EXPECT_EQ(kframe_depth(), 0);
    }
    EXPECT_EQ(Run("@colorspace").second, QString("yuv"));
}
