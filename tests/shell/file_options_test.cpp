// The file dialog's options: the dialogs edit a copy of SETTINGS; OK writes back only the
// settings the dialog is about, Cancel leaves SETTINGS as it was.
#include "shell/file_options.h"

#include "support/desktop_test_support.h"

#include "klang/settings.h"

namespace
{
// The settings the two dialogs are about, as one text.
QString options_of(const SETTINGS& s)
{
    // One string lets a single comparison cover all the settings. A setting added to either dialog
    // needs its own placeholder and arg here, or the Cancel check won't notice it.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(s.auto_comment)
        .arg(s.glyph_record)
        .arg(s.bitmap_record)
        .arg(s.use_file_compression)
        .arg(s.export_with_key)
        .arg(s.nonnative_aspect)
        .arg(s.unknown_resolution);
}

class FileOptionsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        m_hooks = file_options_hooks();
    }
    void TearDown() override
    {
        // The test's hooks capture its local variables by reference, and those are gone once the
        // test body ends, so the saved hooks must come back here.
        set_file_options_hooks(m_hooks);
        DesktopTest::TearDown();
    }
    FILE_OPTIONS_HOOKS m_hooks;
};
} // namespace

TEST_F(FileOptionsTest, CancelLeavesTheSettingsAndOkWritesOnlyItsOwn)
{
    // With the fixture's initial hooks there is no dialog to run, so the options count as
    // unavailable and a run reports false.
    EXPECT_FALSE(file_options_available(false));
    EXPECT_FALSE(run_file_open_options(nullptr, "/titles/a.jpg"));

    // Captured by reference, so changing it later turns the same two hooks from Cancel into OK.
    bool answer = false;
    QString asked_for;
    FILE_OPTIONS_HOOKS hooks;
    // The edits are made whatever the answer is; otherwise the Cancel run would have nothing to
    // discard.
    hooks.open_options = [&](QWidget*, const QString& file, SETTINGS& edited) {
        asked_for = file;
        edited.nonnative_aspect = 2;
        edited.unknown_resolution = 3;
        edited.auto_comment = 1;   // not the open options' to write
        return answer;
    };
    hooks.save_options = [&](QWidget*, SETTINGS& edited) {
        edited.auto_comment = 1;
        edited.glyph_record = 2;
        edited.bitmap_record = 0;
        edited.use_file_compression = 1;
        edited.export_with_key = 0;
        edited.nonnative_aspect = 1;   // not the save options' to write
        return answer;
    };
    set_file_options_hooks(hooks);
    EXPECT_TRUE(file_options_available(false));
    EXPECT_TRUE(file_options_available(true));

    // This must be a separate clone taken before the first run, since comparing the live settings
    // with themselves would pass even after a change.
    KPTR<SETTINGS> before(static_cast<SETTINGS*>(GetSettings()->Clone()));
    EXPECT_FALSE(run_file_open_options(nullptr, "/titles/a.jpg"));
    EXPECT_EQ(asked_for, "/titles/a.jpg");
    // The value -1 is one no hook writes, so it shows that Cancel leaves the caller's variable
    // alone too.
    int32_t auto_comment = -1;
    EXPECT_FALSE(run_file_save_options(nullptr, &auto_comment));
    EXPECT_EQ(auto_comment, -1);
    EXPECT_EQ(options_of(*GetSettings()), options_of(*before));

    answer = true;
    EXPECT_TRUE(run_file_open_options(nullptr, "/titles/a.jpg"));
    EXPECT_EQ(GetSettings()->nonnative_aspect, 2);
    EXPECT_EQ(GetSettings()->unknown_resolution, 3);
    // The open hook set 1 in its copy, but that setting isn't written back.
    EXPECT_EQ(GetSettings()->auto_comment, before->auto_comment);
    EXPECT_TRUE(run_file_save_options(nullptr, &auto_comment));
    EXPECT_EQ(auto_comment, 1);
    EXPECT_EQ(GetSettings()->auto_comment, 1);
    EXPECT_EQ(GetSettings()->glyph_record, 2);
    EXPECT_EQ(GetSettings()->bitmap_record, 0);
    EXPECT_EQ(GetSettings()->use_file_compression, 1);
    EXPECT_EQ(GetSettings()->export_with_key, 0);
    // The 2 comes from the open run; the save hook's 1 was dropped. This check relies on the open
    // options having run first.
    EXPECT_EQ(GetSettings()->nonnative_aspect, 2);
}
