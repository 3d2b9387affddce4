/*
 * Exercises the shared preferences object by three routes: command text such as "edit @preference
 * ...", direct installation of a PREFERENCE, and reloading from the settings store. The fixture
 * replaces the hooks through which preferences reach the rest of the program with lambdas that
 * append strings to g_calls, and it gathers reported text in g_shown. A test makes a change, then
 * compares those lists, the object's fields and the safe title box. The first GetPreferences after
 * a reset reads the store, so stored values have to be written before that call. The store and the
 * autostart entry outlive a single test, so the fixture clears them around each one.
 */
#include "klang/preference.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/notification.h"
#include "core/rescalable.h"
#include "klang/settings_registry.h"
#include "core/world_coords.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/object_text.h"
#include "pixels/color_shader.h"
#include "shell/startup_group.h"
#include "platform/settings_store.h"
#include "support/test_env.h"
#include "support/language_support.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// The window colour's default, @dark_grey.
bool is_dark_grey(const KOBJ* object)
{
    // A null pointer and an object of another class both give a null cast, so the helper answers
    // false and the test fails on its expectation instead of crashing.
    const auto* color = dynamic_cast<const KCOLOR*>(object);
    if (!color)
        return false;
    // Comparing the resulting pixel rather than stored components keeps the check independent of
    // the colour model the default was written in.
    const RGBA pixel = color->Pixel();
    return pixel.red == 64 && pixel.green == 64 && pixel.blue == 64 && pixel.alpha == 255;
}

// Raster 720 x 486 dots and lines; world 640 x 480 units centred on the origin.
constexpr double WW = 640.0;
// With WW this puts the world's edges at x -320 and 320 and y -240 and 240. The y axis points up,
// so a box's top is larger than its bottom.
constexpr double WH = 480.0;

// Has to be the same key the preferences code reads and writes: one test fills it before the first
// GetPreferences, another looks in it after SavePreferences.
const QString key_path = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\preference");

// Message boxes, status text and settings reports share this one list in order of arrival, so an
// empty list means that none of the three said anything.
QStringList g_shown;
// One formatted string per hook call, in call order. Comparing the whole list therefore checks the
// order and the absence of extra calls as well as the arguments.
QStringList g_calls;
// The answer of the has_main_window hook. False stands for start-up, when auto_logon follows the
// desktop entry; true stands for the running program, when an edit changes that entry and new
// folders are passed on.
bool g_main_window = false;

// Runs the body and returns the text of the error it raised. An empty result means nothing was
// raised. Exceptions of other types pass through and fail the test.
QString raised_text(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        // An error without text gets a placeholder, otherwise it would look the same as no error.
        return e.Text().isEmpty() ? QStringLiteral("(error)") : e.Text();
    }
    return QString();
}

// Keeps the message numbers it receives and drops both parameters. The tests read the list right
// after installing, so they rely on the notification arriving before InstallPreferences returns.
class LISTENER : public NOTIFY_TARGET {
public:
    intptr_t OnNotify(uint16_t message, uintptr_t, intptr_t) override
    {
        heard.push_back(message);
        return 0;
    }
    std::vector<uint16_t> heard;
};

// Gives each test an empty profile, a fixed raster and world, and recording hooks. It does not
// create the preferences object itself, which leaves a test free to prepare the store first.
class PreferenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_shown.clear();
        g_calls.clear();
        g_main_window = false;
        SETTINGS_STORE::DeleteKey(user_root, key_path);   // no values saved by an earlier test
        QFile::remove(STARTUP_GROUP_CLIENT::EntryPath());  // nor an autostart entry
        // The expected default resolution of 486 and the safe title box coordinates both derive
        // from this raster and world, so they are set before a preferences object can exist.
        set_default_world(720, 486, WW, WH);
        // The new hook set starts as a copy of the saved one, so just the two text outputs are
        // replaced, and TearDown can put the whole set back.
        saved_ui = error_ui_hooks();
        ERROR_UI_HOOKS ui = saved_ui;
        ui.message_box = [](const QString& text, int) { g_shown << text; };
        ui.status_text = [](const QString& text) { g_shown << text; };
        set_error_ui_hooks(ui);
        SETTINGS_REGISTRY_HOOKS registry;
        registry.message = [](const QString& text) { g_shown << text; };
        set_settings_registry_hooks(registry);
        install_kframe_error_hooks();
        start_command_language();
        install_preference_hooks();

        folder = test_root_dir() + QStringLiteral("/folders");
        QDir().mkpath(folder + QStringLiteral("/graphics"));
        // Differs from the previous folder in letter case alone. On a case-sensitive file system
        // these are two folders, which the template folder test needs. mkpath also succeeds for a
        // folder that exists and recreates one that an earlier test removed.
        QDir().mkpath(folder + QStringLiteral("/Graphics"));
        QDir().mkpath(folder + QStringLiteral("/styles"));

        PREFERENCE_HOOKS hooks;
        hooks.set_world_resolution = [](double units) { g_calls << QStringLiteral("resolution %1").arg(units); };
        hooks.has_style_document = [] { return false; };
        hooks.redraw_title_views = [] { g_calls << QStringLiteral("redraw"); };
        hooks.set_title_render_mode = [](int mode) { g_calls << QStringLiteral("render mode %1").arg(mode); };
        hooks.invalidate_safe_area = [] { g_calls << QStringLiteral("safe area"); };
        hooks.set_default_decimal_tab = [](char16_t c) { g_calls << QStringLiteral("decimal %1").arg(QChar(c)); };
        hooks.has_main_window = [] { return g_main_window; };
        // Records the last path component alone, so expectations stay free of the test root:
        // ".../folders/styles" becomes "folder 3 styles".
        hooks.set_template_folder = [](int kind, const QString& dir) {
            g_calls << QStringLiteral("folder %1 %2").arg(kind).arg(QDir(dir).dirName());
        };
        hooks.set_enhanced_keypad = [](bool on) { g_calls << QStringLiteral("keypad %1").arg(on); };
        // The sense is inverted against the parameter: kestrelpad_keyboard_lights=0 arrives here
        // as true and is recorded as "lights off 1".
        hooks.set_keyboard_lights_off = [](bool off) { g_calls << QStringLiteral("lights off %1").arg(off); };
        // Both folder hooks answer the test root, the value the tests expect for the default
        // graphic and style folders and for the Path line of the autostart entry.
        hooks.working_dir = [] { return test_root_dir(); };
        hooks.document_manager_dir = [] { return test_root_dir(); };
        set_preference_hooks(hooks);
    }
    void TearDown() override
    {
        // The object is dropped while the hooks and the command language are still in place. The
        // stored key goes next, so nothing saved here can reach a later test.
        reset_preferences();
        SETTINGS_STORE::DeleteKey(user_root, key_path);
        set_preference_hooks(PREFERENCE_HOOKS());
        set_settings_registry_hooks(SETTINGS_REGISTRY_HOOKS());
        ktest::reset_language_state();   // a refused statement leaves its frames
        stop_command_language();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }

    // Drops the statement's result; tests that need the value call execute_command_text
    // themselves. A refused statement leaves as an exception, which raised_text turns into text.
    static void run(const QString& text) { execute_command_text(text); }

    // One flag drives the last two arguments as opposites. Tests pass true to write values before
    // a start and false to look at what was saved.
    static SETTINGS_KEY stored_key(bool create)
    {
        return SETTINGS_STORE::OpenKey(user_root, key_path, create, !create);
    }

    // Holds graphics, Graphics and styles. The tests name a "missing" folder beside them that
    // SetUp does not create, as the example of a path to refuse.
    QString folder;
    ERROR_UI_HOOKS saved_ui;
};
} // namespace

// ---------------------------------------------------------------------------------------
// A first start

TEST_F(PreferenceTest, FreshProfileGivesTheDefaultsAndTheSafeTitleBox)
{
    PREFERENCE* p = GetPreferences();
    ASSERT_NE(p, nullptr);
    // Repeated calls return the same object until another one is installed, and the variable
    // @preference names that same object rather than a copy.
    EXPECT_EQ(GetPreferences(), p);
    EXPECT_EQ(k_object_or_null(*execute_command_text("@preference")), p);

    EXPECT_EQ(p->resolution, 486.0);   // the raster's visible lines
    EXPECT_EQ(p->startup_layout, "Style Edit");
    EXPECT_EQ(p->auto_select, 1);
    EXPECT_EQ(p->cursor_unit, PREFERENCE::cursor_pixels);
    EXPECT_EQ(p->pre_render, PREFERENCE::pre_render_off);
    EXPECT_EQ(p->timeout, 0.25);
    // The millisecond field is derived from the seconds: 0.25 gives 250. It has to follow when
    // timeout is edited, which a later test checks with 1.5 and 1500.
    EXPECT_EQ(p->timeout_ms, 250);
    // The default comes from the current locale, so the expected character is asked of QLocale. A
    // fixed point would fail where the decimal sign is a comma.
    EXPECT_EQ(p->decimal_tab, QLocale().decimalPoint().at(0).unicode());
    EXPECT_EQ(p->prompt_if_file_components_not_found, 1);
    EXPECT_EQ(p->restrict_mode, PREFERENCE::restrict_native);
    EXPECT_EQ(p->graphic_dir, test_root_dir());
    EXPECT_EQ(p->face_dir, test_root_dir() + "/typeface");
    EXPECT_TRUE(p->graphic_path.isEmpty());
    EXPECT_TRUE(is_dark_grey(p->window_color.get()));
    EXPECT_EQ(p->auto_logon, 0);
    for (double side : {p->safe_left, p->safe_top, p->safe_right, p->safe_bottom})
        EXPECT_EQ(side, 10.0);
    EXPECT_TRUE(g_calls.contains("resolution 486"));

    // 10 percent in from every side of the 640 x 480 world.
    FBOX* box = get_safe_title_box();
    ASSERT_NE(box, nullptr);
    // Ten percent of 640 is 64, so left is -320 + 64 = -256 and right is 320 - 64 = 256. Ten
    // percent of 480 is 48, so top is 240 - 48 = 192 and bottom is -240 + 48 = -192.
    EXPECT_DOUBLE_EQ(box->rect.left, -256.0);
    EXPECT_DOUBLE_EQ(box->rect.top, 192.0);
    EXPECT_DOUBLE_EQ(box->rect.right, 256.0);
    EXPECT_DOUBLE_EQ(box->rect.bottom, -192.0);
    EXPECT_EQ(k_object_or_null(*execute_command_text("@safefbox")), box);
    // An empty profile is an ordinary start: missing values take their defaults without a report.
    EXPECT_TRUE(g_shown.isEmpty()) << g_shown.join("|").toStdString();
}

// ---------------------------------------------------------------------------------------
// The safe-title area

TEST_F(PreferenceTest, SafeTitleAreaIsClampedIntoTheScreen)
{
    // The first four numbers are percentages measured inward from each side; the last four are
    // what the clamp should leave of them.
    struct CASE {
        const char* name;
        double left, top, right, bottom;
        double want_left, want_top, want_right, want_bottom;
    };
    const double nan = std::nan("");
    // A value outside 0 to 100, or not a number, becomes 0 rather than the nearer limit: 150 and
    // 100.5 both end as 0. After that, right may take at most 100 - left and bottom at most 100 -
    // top, so left and top win: 60 with 50 gives 60 and 40. The "edges" row shows that a box of no
    // width or height is accepted.
    const CASE cases[] = {
        {"in range", 5, 6, 7, 8, 5, 6, 7, 8},
        {"right beyond left", 60, 10, 50, 10, 60, 10, 40, 10},
        {"bottom beyond top", 10, 70, 10, 45, 10, 70, 10, 30},
        {"negative top", 10, -5, 10, 10, 10, 0, 10, 10},
        {"over 100", 150, 10, 100.5, 10, 0, 10, 0, 10},
        {"edges", 0, 100, 100, 0, 0, 100, 100, 0},
        {"not a number", nan, 10, 10, 10, 0, 10, 10, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate object that is not installed, so the clamp is tested without the store, the
        // hooks or values left by another row.
        PREFERENCE p;
        p.safe_left = c.left;
        p.safe_top = c.top;
        p.safe_right = c.right;
        p.safe_bottom = c.bottom;
        p.ClampSafeTitleArea();
        EXPECT_EQ(p.safe_left, c.want_left);
        EXPECT_EQ(p.safe_top, c.want_top);
        EXPECT_EQ(p.safe_right, c.want_right);
        EXPECT_EQ(p.safe_bottom, c.want_bottom);
        ASSERT_NE(p.SafeTitleBox(), nullptr);
        // The box is checked against the clamped percentages. For 60 and 50 the left edge is -320
        // + 384 = 64 and the right edge is 320 - 256 = 64, so the sides meet but do not cross.
        EXPECT_DOUBLE_EQ(p.SafeTitleBox()->rect.left, -320.0 + WW * c.want_left / 100);
        EXPECT_DOUBLE_EQ(p.SafeTitleBox()->rect.top, 240.0 - WH * c.want_top / 100);
        EXPECT_DOUBLE_EQ(p.SafeTitleBox()->rect.right, 320.0 - WW * c.want_right / 100);
        EXPECT_DOUBLE_EQ(p.SafeTitleBox()->rect.bottom, -240.0 + WH * c.want_bottom / 100);
    }
}

TEST_F(PreferenceTest, EditingInPlaceAppliesEachChange)
{
    PREFERENCE* p = GetPreferences();
    struct CASE {
        const char* edit;
        QStringList calls;   // besides the resolution, which every apply sets
    };
    // The rows run in order on one object and their effects add up, which the checks after the
    // loop rely on. Two parameters in one edit, such as tab_stops and hard_return, give one
    // redraw, and timeout, mute and restrict reach none of these hooks.
    const std::vector<CASE> cases = {
        {"safe_left=60 safe_right=50", {"safe area"}},
        {"ibeam=0", {"redraw"}},
        {"tab_stops=0 hard_return=0", {"redraw"}},
        {"fast_render=1", {"render mode 2"}},
        {"fast_render=0", {"render mode 4"}},
        {"decimal_tab=\",x\"", {"decimal ,"}},
        {"enhanced_keypad=1", {"keypad 1"}},
        {"kestrelpad_keyboard_lights=0", {"lights off 1"}},
        {"timeout=1.5", {}},
        {"mute=1 restrict=quiltmere", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.edit);
        g_calls.clear();
        run(QStringLiteral("edit @preference ") + QString::fromLatin1(c.edit));
        g_calls.removeIf([](const QString& call) { return call.startsWith("resolution"); });
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(GetPreferences(), p);   // the same object, changed in place
    }
    // The first row asked for 50 beside a left of 60, so an edit goes through the same clamp and
    // keeps 100 - 60 = 40. The box's right edge becomes 320 - 256 = 64.
    EXPECT_EQ(p->safe_right, 40.0);
    EXPECT_DOUBLE_EQ(get_safe_title_box()->rect.right, 320.0 - WW * 0.4);
    EXPECT_EQ(p->decimal_tab, u',');   // only the first character is kept
    EXPECT_EQ(p->timeout_ms, 1500);
    EXPECT_TRUE(p->IsRestricted());
    EXPECT_FALSE(p->LayersUnlimited());
    // Agrees with the last mode handed to the render hook: fast_render=0 gives 4, and
    // fast_render=1 gave 2.
    EXPECT_EQ(p->RenderMode(), 4);
}

TEST_F(PreferenceTest, AWindowColourChangeIsNotifiedOnTheGraphicChannel)
{
    PREFERENCE* p = GetPreferences();
    LISTENER listener;
    graphic_notifier().Subscribe(notify_window_color_changed, &listener);

    // Works on a clone because the colour change is found by comparing the incoming object with
    // the current one. Writing into p directly would leave nothing to compare.
    KPTR<PREFERENCE> copy(static_cast<PREFERENCE*>(p->Clone()));
    copy->window_color = new FBOX(1, 2, 3, 4);   // any object stands for a colour here
    // Clears the calls made while the first object was set up, so the "redraw" found below comes
    // from this installation.
    g_calls.clear();
    InstallPreferences(copy.get());
    // The object passed in becomes the current one itself; no copy is made of it.
    EXPECT_EQ(GetPreferences(), copy.get());
    EXPECT_EQ(listener.heard, std::vector<uint16_t>({notify_window_color_changed}));
    EXPECT_TRUE(g_calls.contains("redraw"));

    // An equivalent colour is no change.
    KPTR<PREFERENCE> same(static_cast<PREFERENCE*>(copy->Clone()));
    // Emptied so that the message from the first installation cannot be taken for one from the
    // second.
    listener.heard.clear();
    InstallPreferences(same.get());
    EXPECT_TRUE(listener.heard.empty());
}

// ---------------------------------------------------------------------------------------
// Folders and paths

TEST_F(PreferenceTest, FolderParametersTakeOnlyFoldersOrNothing)
{
    PREFERENCE* p = GetPreferences();
    const QString graphics = folder + "/graphics";
    run(QStringLiteral("edit @preference graphic_dir=\"%1\"").arg(graphics));
    EXPECT_EQ(p->graphic_dir, graphics);

    const QString missing = folder + "/missing";
    // A folder that does not exist raises an error, and the field keeps its earlier value, here
    // the default.
    EXPECT_FALSE(raised_text([&] { run(QStringLiteral("edit @preference style_dir=\"%1\"").arg(missing)); }).isEmpty());
    EXPECT_EQ(p->style_dir, test_root_dir());

    // Empty text is accepted and clears the folder; it is not treated as a missing one.
    run("edit @preference style_dir=\"\"");
    EXPECT_TRUE(p->style_dir.isEmpty());

    // A search path is a list of folders separated by semicolons, and it is kept as the text that
    // was given.
    run(QStringLiteral("edit @preference graphic_path=\"%1;%2\"").arg(graphics, folder + "/styles"));
    EXPECT_EQ(p->GetSearchPath(PREFERENCE::kind_graphic), graphics + ";" + folder + "/styles");
    EXPECT_FALSE(
        raised_text([&] { run(QStringLiteral("edit @preference macro_path=\"%1;%2\"").arg(graphics, missing)); })
            .isEmpty());
    // The first folder of the refused list exists and the second does not. One bad entry refuses
    // the whole value, so the good part is not kept either.
    EXPECT_TRUE(p->macro_path.isEmpty());

    // A folder removed after it was chosen does not stop other edits.
    QDir(folder + "/graphics").removeRecursively();
    // The edit names mute alone. The folder that has gone is not held against it, and graphic_dir
    // keeps its text.
    run("edit @preference mute=1");
    EXPECT_EQ(p->mute, 1);
    EXPECT_EQ(p->graphic_dir, graphics);
}

TEST_F(PreferenceTest, TemplateFoldersFollowWithAMainWindowAndCaseCounts)
{
    // Creates the object before the main window is reported and the list is cleared, so the calls
    // compared below come from the three edits.
    GetPreferences();
    g_main_window = true;
    g_calls.clear();
    run(QStringLiteral("edit @preference graphic_dir=\"%1\"").arg(folder + "/graphics"));
    run(QStringLiteral("edit @preference graphic_dir=\"%1\"").arg(folder + "/Graphics"));
    run(QStringLiteral("edit @preference style_dir=\"%1\"").arg(folder + "/styles"));
    g_calls.removeIf([](const QString& call) { return call.startsWith("resolution"); });
    // Each edit passes on just the folder that changed, with its document kind: 1 for graphics, 3
    // for styles. The second edit differs from the first in letter case alone and still counts as
    // a change.
    EXPECT_EQ(g_calls, QStringList({"folder 1 graphics", "folder 1 Graphics", "folder 3 styles"}));
}

TEST_F(PreferenceTest, DefaultFolderAndSearchPathOfEachDocumentKind)
{
    PREFERENCE p;
    p.graphic_dir = "g";
    p.style_dir = "s";
    p.macro_dir = "m";
    p.motion_dir = "mo";
    p.face_dir = "f";
    p.clip_database_path = "c";
    p.graphic_path = "gp";
    p.style_path = "sp";
    p.macro_path = "mp";
    p.motion_path = "mop";
    p.face_path = "fp";
    struct CASE {
        int kind;
        const char* dir;
        const char* path;
    };
    // Kinds 6, 8 and 14 share the style folder and path. Kind 22 has the clip database as its
    // folder but searches the graphic path. Kinds 0, 4 and 99 answer with the graphic pair, so a
    // number without a folder of its own still gets a usable answer.
    const CASE cases[] = {
        {0, "g", "gp"},  {1, "g", "gp"},  {2, "m", "mp"},    {3, "s", "sp"},  {5, "f", "fp"}, {6, "s", "sp"},
        {8, "s", "sp"},  {14, "s", "sp"}, {16, "mo", "mop"}, {22, "c", "gp"}, {4, "g", "gp"}, {99, "g", "gp"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(p.GetDefaultDir(c.kind), c.dir);
        EXPECT_EQ(p.GetSearchPath(c.kind), c.path);
    }
    // A bare drive gets its separator, in the object itself.
    p.SetDefaultDir(PREFERENCE::kind_graphic, "D:");
    EXPECT_EQ(p.GetGraphicDir(), "D:\\");
    EXPECT_EQ(p.graphic_dir, "D:\\");
    // The setter stores the text as given. Unlike a command edit it does not require the folders
    // to exist.
    p.SetSearchPath(PREFERENCE::kind_motion, "a;b");
    EXPECT_EQ(p.motion_path, "a;b");
}

// ---------------------------------------------------------------------------------------
// Automatic logon

TEST_F(PreferenceTest, AutomaticLogonAddsTheProgramToStartupAndKeepsNoPassword)
{
    QFile::remove(STARTUP_GROUP_CLIENT::EntryPath());
    PREFERENCE* p = GetPreferences();
    EXPECT_EQ(p->auto_logon, 0);
    // With a main window an edit acts on the desktop: 1 creates the autostart entry and 0 removes
    // it.
    g_main_window = true;
    run("edit @preference auto_logon=1");
    EXPECT_EQ(p->auto_logon, 1);
    EXPECT_TRUE(STARTUP_GROUP_CLIENT::HasItem());
    EXPECT_TRUE(g_shown.isEmpty()) << g_shown.join("|").toStdString();
    {
        QFile entry(STARTUP_GROUP_CLIENT::EntryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // The line break in the searched text makes the whole value match; without it a longer
        // path that begins with the root would pass too.
        EXPECT_TRUE(text.contains("Path=" + test_root_dir() + "\n")) << text.toStdString();
    }

    // A typed password is answered with the notice; log-on itself is never changed and
    // the password is not kept.
    run("edit @preference auto_logon=0");
    EXPECT_EQ(p->auto_logon, 0);
    EXPECT_FALSE(STARTUP_GROUP_CLIENT::HasItem());
    // (The password reaches the preferences as the sheet installs its copy.)
    KPTR<PREFERENCE> typed(static_cast<PREFERENCE*>(p->Clone()));
    // Both fields are set after cloning, because a clone starts with an empty password.
    typed->auto_logon = 1;
    typed->password = "secret";
    InstallPreferences(typed.get());
    // Installing replaced the current object, so p has to be fetched again before its fields are
    // checked.
    p = GetPreferences();
    EXPECT_EQ(p, typed.get());
    EXPECT_EQ(p->auto_logon, 1);
    EXPECT_TRUE(p->password.isEmpty());
    EXPECT_TRUE(STARTUP_GROUP_CLIENT::HasItem());
    ASSERT_EQ(g_shown.size(), 1);
    EXPECT_EQ(g_shown[0], auto_logon_unsupported_text());

    // At start-up the preference follows the desktop: the entry is there, or not.
    g_main_window = false;
    g_shown.clear();
    run("edit @preference auto_logon=0");
    EXPECT_EQ(p->auto_logon, 1);
    QFile::remove(STARTUP_GROUP_CLIENT::EntryPath());
    run("edit @preference auto_logon=0");
    EXPECT_EQ(p->auto_logon, 0);
    EXPECT_TRUE(g_shown.isEmpty());
    // Switching off reports success although there is no entry left to remove.
    EXPECT_EQ(SetAutoLogon(false, QString()), 1);

    // A copy never carries a password.
    p->password = "typed";
    KPTR<PREFERENCE> copy(static_cast<PREFERENCE*>(p->Clone()));
    EXPECT_TRUE(copy->password.isEmpty());
    // The clone starts without a safe title box.
    EXPECT_EQ(copy->SafeTitleBox(), nullptr);
    // Holds although p has a password and the clone has none, so the password does not count in
    // the comparison.
    EXPECT_TRUE(copy->IsEquivalent(p));
    QFile::remove(STARTUP_GROUP_CLIENT::EntryPath());
}

// ---------------------------------------------------------------------------------------
// The settings store

TEST_F(PreferenceTest, SavedValuesAreStoredAndComeBackAtTheNextStart)
{
    PREFERENCE* p = GetPreferences();
    // A doubled quote inside quoted text stands for one quote, so character_list becomes a "b".
    // The same text has to survive the store and come back unchanged.
    run(QStringLiteral("edit @preference safe_left=12.5 wordwrap=0 cursor_unit=screen_units character_list=\"a \"\"b\"\"\" "
                       "style_dir=\"%1\"")
            .arg(folder + "/styles"));
    p->password = "never stored";
    ASSERT_EQ(SavePreferences(), 1);

    {
        // The block closes the key before the file is read and the object is loaded again.
        SETTINGS_KEY key = stored_key(false);
        ASSERT_TRUE(key.IsOpen());
        EXPECT_EQ(key.GetText("safe_left").value_or(""), "12.5");
        EXPECT_EQ(key.GetText("wordwrap").value_or(""), "0");
        // An enumerated value is stored as its keyword rather than its number, and loading turns
        // the keyword back into the constant.
        EXPECT_EQ(key.GetText("cursor_unit").value_or(""), "screen_units");
        EXPECT_TRUE(key.GetNumber("WrittenInBuild").has_value());
        for (const QString& name : key.ValueNames())
            EXPECT_FALSE(name.contains("password", Qt::CaseInsensitive));
    }
    // Searches the raw file as well, since checking value names alone would miss a password stored
    // under some other name.
    QFile ini(SETTINGS_STORE::FilePath(user_root));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("never stored"));

    // Stands for a new start: the object is dropped, and the next GetPreferences builds one from
    // the store.
    reset_preferences();
    PREFERENCE* again = GetPreferences();
    EXPECT_EQ(again->safe_left, 12.5);
    EXPECT_EQ(again->wordwrap, 0);
    EXPECT_EQ(again->cursor_unit, PREFERENCE::cursor_screen_units);
    EXPECT_EQ(again->character_list, "a \"b\"");
    EXPECT_EQ(again->style_dir, folder + "/styles");
    // 12.5 percent of 640 is 80, which puts the left edge at -240.
    EXPECT_DOUBLE_EQ(get_safe_title_box()->rect.left, -320.0 + WW * 0.125);
    EXPECT_TRUE(g_shown.isEmpty()) << g_shown.join("|").toStdString();
}

TEST_F(PreferenceTest, StoredValuesAreCheckedOneByOne)
{
    // A real file that the stored window_color text would delete if it were run as a statement.
    // That it still exists afterwards shows the text was refused without being executed.
    const QString victim = test_root_dir() + "/keep_me";
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    {
        // Written before the first GetPreferences, so the values are met in the same way as at a
        // start.
        SETTINGS_KEY key = stored_key(true);
        ASSERT_TRUE(key.IsOpen());
        key.SetText("cursor_unit", "sideways");                                   // no such keyword
        key.SetText("prompt_if_file_not_found", "0");                             // the alternate name
        key.SetText("window_color", QStringLiteral("(file_delete \"%1\")").arg(victim));   // not a colour
        key.SetText("resolution", "600");
        key.SetText("mute", "1");
        key.SetText("auto_logon", "1");
    }
    PREFERENCE* p = GetPreferences();
    // A refused value leaves its own default in place, and the values stored beside it are still
    // taken.
    EXPECT_EQ(p->cursor_unit, PREFERENCE::cursor_pixels);
    EXPECT_EQ(p->prompt_if_file_components_not_found, 0);
    EXPECT_TRUE(is_dark_grey(p->window_color.get()));
    EXPECT_EQ(p->resolution, 600.0);
    EXPECT_EQ(p->mute, 1);
    EXPECT_EQ(p->auto_logon, 0);   // the program is not among those the desktop starts
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(g_calls.contains("resolution 600"));
    // One report per refused value.
    const QStringList reports = g_shown.filter("Error processing registry key");
    // Just the unknown keyword and the text that is no colour are reported. The alternate name and
    // the auto_logon value overruled by the desktop pass without a message.
    ASSERT_EQ(reports.size(), 2) << g_shown.join("|").toStdString();
    EXPECT_TRUE(reports[0].contains("cursor_unit=sideways"));
    EXPECT_TRUE(reports[1].contains("window_color="));
}

TEST_F(PreferenceTest, AssignmentInstallsOnlyPreferences)
{
    PREFERENCE* p = GetPreferences();
    // Unlike an edit, an assignment puts a new object in place of the old one. The differences
    // between the two still reach the hooks.
    run("@preference = (preference safe_top=20 fast_render=1)");
    PREFERENCE* now = GetPreferences();
    EXPECT_NE(now, p);
    EXPECT_EQ(now->safe_top, 20.0);
    EXPECT_TRUE(g_calls.contains("safe area"));
    EXPECT_TRUE(g_calls.contains("render mode 2"));
    // Twenty percent of 480 is 96, so the top edge is at 144.
    EXPECT_DOUBLE_EQ(get_safe_title_box()->rect.top, 240.0 - WH * 0.2);

    // A point is a valid object of the wrong class: the assignment raises an error and the current
    // preferences stay installed.
    EXPECT_FALSE(raised_text([] { run("@preference = (point 1. 2.)"); }).isEmpty());
    EXPECT_EQ(GetPreferences(), now);
}
