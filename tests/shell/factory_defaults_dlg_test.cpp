// "Factory Default Settings" over a real main window: OK puts back what is ticked (the
// preferences, the settings with the recent files) and offers the same choices next time;
// Cancel changes nothing; the hardware choice is never offered.
#include "support/desktop_test_support.h"

#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "shell/factory_defaults_dlg.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"

#include <QCheckBox>

namespace
{
// Moves the settings away from their defaults before each test: auto_comment is 1, default_scaling
// is 2 and one recent file is listed. A reset then shows as 0, 0 and an empty list.
class FactoryDefaultsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_hooks = factory_defaults_hooks();
        // The last choices are static and outlive a dialog, so they are cleared before and after
        // each test to keep ticks from leaking into the next one.
        FACTORY_DEFAULTS_DLG::SetLastChoices({});
        recent_files_load(QStringLiteral("Software\\FactoryDefaultsTest"));
        recent_files_add(QStringLiteral("/titles/a.qvx"));
        execute_command_text(QStringLiteral("edit @settings auto_comment=1"));
        execute_command_text(QStringLiteral("edit @preference default_scaling=2"));
    }
    void TearDown() override
    {
        recent_files_clear();
        recent_files_reset();
        // Puts back the hooks saved in SetUp, which also drops a run_modal that refers to a
        // finished test's locals.
        factory_defaults_hooks() = m_hooks;
        FACTORY_DEFAULTS_DLG::SetLastChoices({});
        DesktopTest::TearDown();
    }
    FACTORY_DEFAULTS_HOOKS m_hooks;
};
} // namespace

TEST_F(FactoryDefaultsTest, CancelChangesNothing)
{
    FACTORY_DEFAULTS_DLG dialog;
    EXPECT_FALSE(dialog.Check(FACTORY_DEFAULTS_DLG::id_preferences)->isChecked());
    EXPECT_TRUE(dialog.Check(FACTORY_DEFAULTS_DLG::id_hardware)->isHidden());
    // Both boxes are ticked before the dialog is rejected, so the checks below show that neither
    // the values nor the remembered choices follow the ticks alone.
    dialog.Check(FACTORY_DEFAULTS_DLG::id_preferences)->setChecked(true);
    dialog.Check(FACTORY_DEFAULTS_DLG::id_software)->setChecked(true);
    dialog.reject();
    EXPECT_EQ(GetSettings()->auto_comment, 1);
    EXPECT_EQ(GetPreferences()->default_scaling, 2);
    EXPECT_EQ(recent_files(), QStringList{"/titles/a.qvx"});
    EXPECT_FALSE(FACTORY_DEFAULTS_DLG::LastChoices().preferences);
    EXPECT_FALSE(FACTORY_DEFAULTS_DLG::LastChoices().software);
}

TEST_F(FactoryDefaultsTest, OkPutsBackWhatIsTickedAndRemembersIt)
{
    struct CASE {
        const char* what;
        bool preferences, software;
    };
    const CASE cases[] = {{"preferences", true, false}, {"settings", false, true}, {"both", true, true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier round may have reset these values, so each round sets them again.
        execute_command_text(QStringLiteral("edit @settings auto_comment=1"));
        execute_command_text(QStringLiteral("edit @preference default_scaling=2"));
        recent_files_add(QStringLiteral("/titles/a.qvx"));
        {
            FACTORY_DEFAULTS_DLG dialog;
            dialog.Check(FACTORY_DEFAULTS_DLG::id_preferences)->setChecked(c.preferences);
            dialog.Check(FACTORY_DEFAULTS_DLG::id_software)->setChecked(c.software);
            dialog.accept();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
        // Each box must affect only its own group: ticking preferences alone gives scaling 0 but
        // leaves auto_comment at 1 and the recent file listed.
        EXPECT_EQ(GetPreferences()->default_scaling, c.preferences ? 0 : 2);
        EXPECT_EQ(GetSettings()->auto_comment, c.software ? 0 : 1);
        EXPECT_EQ(recent_files().isEmpty(), c.software);
        // The next dialog starts with these choices.
        FACTORY_DEFAULTS_DLG again;
        EXPECT_EQ(again.Check(FACTORY_DEFAULTS_DLG::id_preferences)->isChecked(), c.preferences);
        EXPECT_EQ(again.Check(FACTORY_DEFAULTS_DLG::id_software)->isChecked(), c.software);
    }
}

TEST_F(FactoryDefaultsTest, TheOptionsMenuOpensTheDialog)
{
    int opened = 0;
    // Takes the place of the modal loop, so the test does not wait for a user. It receives the
    // dialog the command built, checks its title and rejects it, leaving the settings untouched.
    factory_defaults_hooks().run_modal = [&](FACTORY_DEFAULTS_DLG& dialog) {
        ++opened;
        EXPECT_EQ(dialog.windowTitle(), "Factory Default Settings");
        dialog.reject();
    };
    EXPECT_TRUE(frame->UpdateCommand(id_factory_defaults).enabled);
    EXPECT_TRUE(frame->RunCommand(id_factory_defaults));
    // Exactly one dialog must open: asking for the command's state with UpdateCommand must not
    // open one.
    EXPECT_EQ(opened, 1);
}
