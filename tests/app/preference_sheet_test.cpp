// The Preferences sheet over a real main window: each page shows the program's
// preferences, a change reaches only the sheet's copy until OK, OK installs the copy and
// learns exactly what changed as one "edit @preference" line, a refused value installs
// nothing, Cancel changes nothing, and the reset button follows the page in front.
#include "support/desktop_test_support.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include "core/fstring.h"
#include "klang/preference.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "pixels/color_shader.h"
#include "platform/control_table.h"
#include "shell/controls/num_edit.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "app/preference_pages.h"
#include "shell/preference_sheet.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace
{
// Collects the lines the sheet hands to the recorder, so a test can compare them character for
// character. A test opens a sheet, changes controls through the helpers of the fixture, ends with
// accept() or reject(), and then looks here and at the installed preferences. The list has to be
// at file level because learn_raw, a plain function, fills it. It is shared by all the tests and
// grows with every line, so it is cleared before a count is expected to start from nothing.
QStringList g_raw_learned;

// The line exactly as the recorder receives it, separators included.
void learn_raw(const QString& line)
{
    g_raw_learned << line;
}

// The values are the tab indices, 0 for common up to 5 for advanced, and go straight into Page()
// and SetActivePage(). The order must stay that of the tabs, whose captions
// TheOptionsMenuOpensTheSheet checks.
enum PAGE : int { common, prompts, paths, cursor, markers, advanced };

// Installed preferences, hooks and the remembered page all outlive a single sheet. SetUp puts them
// into a known state, and TearDown undoes the sheet hooks and the page.
class PreferenceSheetTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Whatever an earlier test stored, the sheets here start from the defaults.
        InstallPreferences(make_default_preference().get());
        g_raw_learned.clear();
        // The whole hook set is read, one member replaced and the set written back, so the other
        // hooks stay as they were.
        COMMAND_REGISTRY_HOOKS registry = command_registry_hooks();
        registry.learn_line = learn_raw;
        set_command_registry_hooks(registry);
        Recording() = true;
        // Saved before a test puts in its own choose_colour or run_modal.
        m_hooks = preference_sheet_hooks();
        // The page is remembered statically, so one left by another test would decide where the
        // first sheet here opens.
        PREFERENCE_PROPERTY_SHEET::SetRememberedPage(0);
    }
    void TearDown() override
    {
        // Some tests install lambdas that capture their locals by reference. Those locals are gone
        // once the test body has returned, so the hooks go back before anything else can call
        // them.
        preference_sheet_hooks() = m_hooks;
        PREFERENCE_PROPERTY_SHEET::SetRememberedPage(0);
        g_raw_learned.clear();
        DesktopTest::TearDown();
    }

    // Finds the control by page index and id. The cast gives null for a control that is not a
    // button, and most callers use the result unchecked, so a wrong id crashes the test instead of
    // failing it.
    static QAbstractButton* Button(PREFERENCE_PROPERTY_SHEET& sheet, int page, int id)
    {
        return qobject_cast<QAbstractButton*>(dlg_item(sheet.Page(page), id));
    }
    static QLineEdit* Edit(PREFERENCE_PROPERTY_SHEET& sheet, int page, int id)
    {
        return qobject_cast<QLineEdit*>(dlg_item(sheet.Page(page), id));
    }
    // Types the text into an edit of the page in front, as a person would.
    static void Type(PREFERENCE_PROPERTY_SHEET& sheet, int page, int id, const QString& text)
    {
        QLineEdit* edit = Edit(sheet, page, id);
        // ASSERT_NE returns from this helper alone; the calling test runs on after the failure.
        ASSERT_NE(edit, nullptr) << id;
        // setText replaces the whole text and emits textChanged but not textEdited, so a page that
        // listened for textEdited alone would miss the change.
        edit->setText(text);
    }

    PREFERENCE_SHEET_HOOKS m_hooks;
};

// The folder sits beside the one holding the test program: from /b/bin, preferences_1.png becomes
// /b/test-output/preferences_1.png. mkpath also succeeds when the folder is already there.
QString test_output_path(const QString& name)
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}
} // namespace

TEST_F(PreferenceSheetTest, OnlyDefaultScalingChangedLearnsOneLine)
{
    // Used for its address alone: OK installs another object, so a changed pointer shows that an
    // installation took place. It is not read after accept(), since nothing here keeps the old
    // object alive.
    PREFERENCE* before = GetPreferences();
    {
        PREFERENCE_PROPERTY_SHEET sheet;
        ASSERT_EQ(sheet.PageCount(), 6);
        // The box is shown unchecked although the stored value is 1. If OK read this disabled box
        // back, the value would turn to 0 and the learned line would carry a second assignment.
        EXPECT_FALSE(Button(sheet, common, pref_keyboard_lights)->isEnabled());
        EXPECT_FALSE(Button(sheet, common, pref_keyboard_lights)->isChecked());
        ASSERT_TRUE(sheet.SetActivePage(advanced));
        // This button stands for the value 1 of default_scaling; the default is 0, and the shrink
        // button used further down gives 2.
        Button(sheet, advanced, pref_scale_to_fit)->setChecked(true);
        // Nothing is installed before OK.
        EXPECT_EQ(GetPreferences(), before);
        EXPECT_EQ(GetPreferences()->default_scaling, 0);
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    EXPECT_NE(GetPreferences(), before);
    EXPECT_EQ(GetPreferences()->default_scaling, 1);
    // Without the keyboard its lights are not offered, and what was chosen for them stays.
    EXPECT_EQ(GetPreferences()->kestrelpad_keyboard_lights, 1);
    ASSERT_EQ(g_raw_learned.size(), 1);
    // QChar(4) ends an assignment in the raw line, the last one included.
    EXPECT_EQ(g_raw_learned[0], QStringLiteral("edit @preference default_scaling=1") + QChar(4));

    // OK without a change learns nothing.
    g_raw_learned.clear();
    {
        // This sheet compares against the preferences installed just above, so scaling 1 is no
        // longer a change.
        PREFERENCE_PROPERTY_SHEET sheet;
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(g_raw_learned.isEmpty()) << g_raw_learned.join('|').toStdString();
    EXPECT_EQ(GetPreferences()->default_scaling, 1);
    // The page in front last is where the sheet opens next.
    EXPECT_EQ(PREFERENCE_PROPERTY_SHEET::RememberedPage(), int(advanced));
}

TEST_F(PreferenceSheetTest, EveryPageRecordsItsChangesUnderTheirNames)
{
    struct CASE {
        const char* what;
        int page;
        std::function<void(PREFERENCE_PROPERTY_SHEET&)> change;
        // What follows "edit @preference " in the line, closing separator included.
        QString learned;
    };
    const QString sep(QChar(4));
    // The expected texts show how values are written: strings in quotes, whole numbers with a
    // trailing point (2 becomes 2.), fractions as they are (12.5). The decimal tab holds one
    // character, so typing ,; leaves the comma.
    const std::vector<CASE> cases = {
        {"use bitmap off", common, [](auto& s) { Button(s, common, pref_use_bitmap)->setChecked(false); },
         "use_bitmap=0" + sep},
        {"decimal tab", common, [](auto& s) { Type(s, common, pref_decimal_tab, ",;"); }, "decimal_tab=\",\"" + sep},
        {"file prompt under its short name", prompts, [](auto& s) { Button(s, prompts, 355)->setChecked(false); },
         "prompt_if_file_not_found=0" + sep},
        {"graphic folder with a blank", paths,
         [](auto& s) { Type(s, paths, pref_graphic_dir, test_root_dir() + "/my titles"); },
         "graphic_dir=\"" + test_root_dir() + "/my titles\"" + sep},
        {"cursor unit as its keyword", cursor,
         [](auto& s) { Button(s, cursor, pref_cursor_screen_units)->setChecked(true); }, "cursor_unit=screen_units" + sep},
        {"box cursor", cursor, [](auto& s) { Button(s, cursor, pref_cursor_box)->setChecked(true); }, "ibeam=0" + sep},
        {"safe top", markers, [](auto& s) { Type(s, markers, pref_safe_top, "12.5"); }, "safe_top=12.5" + sep},
        {"low-res timeout", advanced, [](auto& s) { Type(s, advanced, pref_timeout, "2"); }, "timeout=2." + sep},
        {"font size by cap height", advanced, [](auto& s) { Button(s, advanced, pref_cap_height)->setChecked(true); },
         "cap_size=1" + sep},
    };
    // Made beforehand so that the graphic folder case names a folder that exists.
    QDir().mkpath(test_root_dir() + "/my titles");
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        g_raw_learned.clear();
        {
            PREFERENCE_PROPERTY_SHEET sheet;
            ASSERT_TRUE(sheet.SetActivePage(c.page));
            c.change(sheet);
            sheet.accept();
            ASSERT_EQ(sheet.result(), QDialog::Accepted);
        }
        // Stops the test before the index below could reach into an empty list.
        ASSERT_EQ(g_raw_learned.size(), 1);
        EXPECT_EQ(g_raw_learned[0], "edit @preference " + c.learned);
        // The learned line puts the same value back: undo it by hand, then play it.
        const PREFERENCE* changed = GetPreferences();
        // A copy of the state after OK, since the commands below change the installed preferences
        // and there would be nothing left to compare with.
        KPTR<PREFERENCE> kept(static_cast<PREFERENCE*>(changed->Clone()));
        execute_command_text(QStringLiteral("@preference = preference"));
        FSTRING line(g_raw_learned[0]);
        // The raw line still holds the recorder's separators; they are expanded before the text is
        // run as a command.
        line.ExpandMarkers();
        execute_command_text(line);
        EXPECT_TRUE(GetPreferences()->IsEquivalent(kept.get())) << line.toStdString();
        // The next case must start from the defaults. If use_bitmap=0 stayed, the copy kept for
        // the decimal tab case would hold both changes, while its replay from the defaults would
        // bring back just the comma.
        execute_command_text(QStringLiteral("@preference = preference"));
    }
}

TEST_F(PreferenceSheetTest, ResetEnablesOnlyWhileThePageInFrontDiffers)
{
    struct CASE {
        const char* what;
        int page;
        std::function<void(PREFERENCE_PROPERTY_SHEET&)> change;
        // Asked of the sheet's copy after the change and again after the reset, so it must be
        // false for the default value.
        std::function<bool(const PREFERENCE&)> changed;
    };
    // The toggles rely on the defaults: use_bitmap goes from 1 to 0, prompt_if_clearing from 0 to
    // 1.
    const std::vector<CASE> cases = {
        {"common check", common, [](auto& s) { Button(s, common, pref_use_bitmap)->toggle(); },
         [](const PREFERENCE& p) { return p.use_bitmap == 0; }},
        {"typed password", common, [](auto& s) { Type(s, common, pref_password, "x"); },
         [](const PREFERENCE& p) { return p.password == "x"; }},
        {"prompt check", prompts, [](auto& s) { Button(s, prompts, pref_prompt_if_clearing)->toggle(); },
         [](const PREFERENCE& p) { return p.prompt_if_clearing == 1; }},
        {"search path", paths, [](auto& s) { Type(s, paths, pref_graphic_path, "/a;/b"); },
         [](const PREFERENCE& p) { return p.graphic_path == "/a;/b"; }},
        {"cursor radio", cursor, [](auto& s) { Button(s, cursor, 344)->setChecked(true); },
         [](const PREFERENCE& p) { return p.halo_style == 1; }},
        {"safe area", markers, [](auto& s) { Type(s, markers, pref_safe_left, "20"); },
         [](const PREFERENCE& p) { return p.safe_left == 20.0; }},
        {"scaling", advanced, [](auto& s) { Button(s, advanced, pref_shrink_to_fit)->setChecked(true); },
         [](const PREFERENCE& p) { return p.default_scaling == 2; }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sheet for each case. None is accepted, so the installed preferences stay at their
        // defaults and the reset button starts disabled.
        PREFERENCE_PROPERTY_SHEET sheet;
        ASSERT_TRUE(sheet.SetActivePage(c.page));
        EXPECT_FALSE(sheet.ResetButton()->isEnabled());
        c.change(sheet);
        EXPECT_TRUE(c.changed(*sheet.Edited()));
        EXPECT_TRUE(sheet.ResetButton()->isEnabled());
        sheet.ResetButton()->click();
        EXPECT_FALSE(c.changed(*sheet.Edited()));
        EXPECT_FALSE(sheet.ResetButton()->isEnabled());
    }

    // A reset puts back only the page in front; the other pages keep their changes.
    PREFERENCE_PROPERTY_SHEET sheet;
    ASSERT_TRUE(sheet.SetActivePage(prompts));
    Button(sheet, prompts, pref_prompt_if_clearing)->setChecked(true);
    ASSERT_TRUE(sheet.SetActivePage(advanced));
    // The prompts page already differs, yet the button is disabled, because it answers for the
    // advanced page now in front.
    EXPECT_FALSE(sheet.ResetButton()->isEnabled());
    Button(sheet, advanced, pref_wordwrap)->setChecked(false);
    EXPECT_TRUE(sheet.ResetButton()->isEnabled());
    sheet.ResetButton()->click();
    EXPECT_EQ(sheet.Edited()->wordwrap, 1);
    EXPECT_EQ(sheet.Edited()->prompt_if_clearing, 1);
    ASSERT_TRUE(sheet.SetActivePage(prompts));
    // Coming back to the page enables the button again, as its change survived the reset of the
    // other page.
    EXPECT_TRUE(sheet.ResetButton()->isEnabled());
}

TEST_F(PreferenceSheetTest, ARefusedSafeAreaInstallsNothing)
{
    PREFERENCE* before = GetPreferences();
    PREFERENCE_PROPERTY_SHEET sheet;
    ASSERT_TRUE(sheet.SetActivePage(markers));
    Type(sheet, markers, pref_safe_top, "150");
    // 150 is outside 0 to 100, so accept() returns with the sheet still open and usable; the same
    // sheet is corrected and accepted below.
    sheet.accept();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(presenter.asked.contains("box: Please enter a number between 0 and 100."))
        << presenter.asked.join('|').toStdString();
    EXPECT_EQ(GetPreferences(), before);
    EXPECT_EQ(before->safe_top, 10.0);
    EXPECT_TRUE(g_raw_learned.isEmpty());
    // Nor does the page give up the front while it holds the value.
    EXPECT_FALSE(sheet.SetActivePage(common));
    EXPECT_EQ(sheet.ActiveIndex(), int(markers));

    // Corrected, it is installed; margins that overlap are cut to fit when stored.
    Type(sheet, markers, pref_safe_top, "15");
    Type(sheet, markers, pref_safe_left, "60");
    Type(sheet, markers, pref_safe_right, "50");
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(GetPreferences()->safe_top, 15.0);
    EXPECT_EQ(GetPreferences()->safe_left, 60.0);
    // 60 and 50 add up to 110, more than the whole width of 100. The left margin stays and the
    // right one is cut to 100 - 60 = 40.
    EXPECT_EQ(GetPreferences()->safe_right, 40.0);
    ASSERT_EQ(g_raw_learned.size(), 1);
    const QString sep(QChar(4));
    // Three changes from one OK share a single line, and the right margin is recorded as stored,
    // not as typed.
    EXPECT_EQ(g_raw_learned[0], "edit @preference safe_top=15." + sep + "safe_left=60." + sep + "safe_right=40." + sep);
}

TEST_F(PreferenceSheetTest, CancelChangesNothing)
{
    PREFERENCE* before = GetPreferences();
    // The same pointer after Cancel would not reveal an edit made in place, so the contents are
    // compared with a copy too.
    KPTR<PREFERENCE> copy(static_cast<PREFERENCE*>(before->Clone()));
    // Stands in for the colour dialog; true means that a colour was chosen.
    preference_sheet_hooks().choose_colour = [](QColor& colour, QWidget*) {
        colour = QColor(255, 0, 0);
        return true;
    };
    PREFERENCE_PROPERTY_SHEET sheet;
    Button(sheet, common, pref_use_bitmap)->toggle();
    dlg_item(sheet.Page(common), pref_window_color)->setFocus();
    QMetaObject::invokeMethod(dlg_item(sheet.Page(common), pref_window_color), "click");
    ASSERT_TRUE(sheet.SetActivePage(markers));
    Type(sheet, markers, pref_safe_bottom, "30");
    ASSERT_TRUE(sheet.SetActivePage(paths));
    Type(sheet, paths, pref_graphic_dir, test_root_dir());
    // Makes sure the edits reached the sheet's copy, without which the checks after reject() would
    // prove nothing.
    EXPECT_FALSE(sheet.Edited()->IsEquivalent(before));
    sheet.reject();
    EXPECT_EQ(GetPreferences(), before);
    EXPECT_TRUE(before->IsEquivalent(copy.get()));
    EXPECT_TRUE(g_raw_learned.isEmpty());
}

TEST_F(PreferenceSheetTest, TheSwatchPicksAnOpaqueWindowColour)
{
    QColor offered;
    preference_sheet_hooks().choose_colour = [&](QColor& colour, QWidget*) {
        offered = colour;
        // The alpha of 40 is there to be dropped: the stored colour must come out with alpha 255.
        colour = QColor(0, 0, 255, 40);
        return true;
    };
    PREFERENCE_PROPERTY_SHEET sheet;
    auto* swatch = qobject_cast<QAbstractButton*>(dlg_item(sheet.Page(common), pref_window_color));
    ASSERT_NE(swatch, nullptr);
    swatch->click();
    // The chooser starts from the colour shown: @dark_grey by default.
    EXPECT_EQ(offered, QColor(64, 64, 64));
    const auto* colour = dynamic_cast<const KCOLOR*>(sheet.Edited()->window_color.get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->Pixel().blue, 255);
    EXPECT_EQ(colour->Pixel().alpha, 255);
    EXPECT_TRUE(sheet.ResetButton()->isEnabled());
    sheet.accept();
    ASSERT_EQ(g_raw_learned.size(), 1);
    // The components are recorded as percentages, so a blue of 255 becomes 100.
    EXPECT_EQ(g_raw_learned[0], QStringLiteral("edit @preference window_color=(rgb 0. 0. 100.)") + QChar(4))
        << g_raw_learned[0].toStdString();
}

TEST_F(PreferenceSheetTest, AnEmptyDecimalTabStoresAPointAndAPasswordIsNeverRecorded)
{
    PREFERENCE_PROPERTY_SHEET sheet;
    Type(sheet, common, pref_decimal_tab, "");
    // The copy follows the edit at once, before OK.
    EXPECT_EQ(sheet.Edited()->decimal_tab, u'.');
    Type(sheet, common, pref_password, "secret");
    EXPECT_EQ(sheet.Edited()->password, "secret");
    EXPECT_TRUE(sheet.ResetButton()->isEnabled());
    sheet.accept();
    for (const QString& line : g_raw_learned)
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
    // The typed password was in the sheet's copy, but the installed preferences have none after
    // accept().
    EXPECT_TRUE(GetPreferences()->password.isEmpty());
}

TEST_F(PreferenceSheetTest, TheOptionsMenuOpensTheSheet)
{
    int opened = 0;
    // Takes the place of the modal loop, which would wait for a person. It runs inside RunCommand,
    // so the count is final when that returns.
    preference_sheet_hooks().run_modal = [&](PREFERENCE_PROPERTY_SHEET& sheet) {
        ++opened;
        EXPECT_EQ(sheet.windowTitle(), "Preferences");
        const QStringList captions = {"Common", "Prompts", "Paths", "Cursor", "Markers", "Advanced"};
        ASSERT_EQ(sheet.Tabs()->count(), captions.size());
        for (int i = 0; i < captions.size(); ++i)
            EXPECT_EQ(sheet.Tabs()->tabText(i), captions[i]);
        EXPECT_EQ(sheet.ResetButton()->text(), "Reset this page to defaults");
        // OK lines up with the pages' left edge, the reset button with their right edge.
        EXPECT_EQ(sheet.OkButton()->x(), sheet.Tabs()->x());
        // QRect::right() is left + width - 1; with both sides read the same way, equal values mean
        // aligned edges.
        EXPECT_EQ(sheet.ResetButton()->geometry().right(), sheet.Tabs()->geometry().right());
        EXPECT_EQ(sheet.ResetButton()->width(), 140);
        // Hidden controls stay hidden: the face search path and the resolution.
        EXPECT_TRUE(dlg_item(sheet.Page(paths), pref_face_path)->isHidden());
        EXPECT_FALSE(dlg_item(sheet.Page(paths), pref_face_path)->isEnabled());
        EXPECT_TRUE(dlg_item(sheet.Page(advanced), pref_resolution)->isHidden());
        EXPECT_TRUE(dlg_item(sheet.Page(common), pref_auto_logon)->isHidden());
        sheet.reject();
    };
    EXPECT_TRUE(frame->UpdateCommand(id_preferences).enabled);
    EXPECT_TRUE(frame->RunCommand(id_preferences));
    EXPECT_EQ(opened, 1);
}

TEST_F(PreferenceSheetTest, ScreenshotsOfThePages)
{
    PREFERENCE_PROPERTY_SHEET sheet;
    sheet.show();
    for (int i = 0; i < sheet.PageCount(); ++i) {
        ASSERT_TRUE(sheet.SetActivePage(i));
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        // File numbers start at 1, so page 0 gives preferences_1.png. The test checks that the
        // pictures are saved, not what they show.
        const QString shot = test_output_path(QStringLiteral("preferences_%1.png").arg(i + 1));
        EXPECT_TRUE(sheet.grab().save(shot)) << shot.toStdString();
    }
    sheet.reject();
}
