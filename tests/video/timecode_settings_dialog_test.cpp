// The Timecode Settings dialog driven by keys and clicks: a listed port or a typed one
// (a pty is never listed, so its name is typed) is kept in timecode_comport with the mode
// in timecode_dropmode; Cancel, and OK with no port listed or typed, store nothing. A
// screenshot is saved for people to look at.
#include "video_test_support.h"

#include "devices/serial_port.h"
#include "klang/settings.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "video/time_code_edit.h"
#include "video/timecode_settings_dialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>

namespace
{
// Starts each test from an empty port name and mode 0, then drives the dialog with mouse and key
// events, so a changed value in settings was written by the dialog or by the test body itself.
class TimecodeSettingsDialogTest : public VideoTest {
protected:
    void SetUp() override
    {
        // The base SetUp releases the settings and deletes their files, so the pointer is fetched
        // only after it.
        VideoTest::SetUp();
        settings = GetSettings();
        ASSERT_NE(settings, nullptr);
        settings->timecode_comport.clear();
        settings->timecode_dropmode = 0;
    }
    void TearDown() override
    {
        // These writes come before the base TearDown, which releases the settings this pointer
        // refers to.
        settings->timecode_comport.clear();
        settings->timecode_dropmode = 2;
        VideoTest::TearDown();
    }

    // A missing item is a fatal failure, but ASSERT only leaves this helper: the calling test goes
    // on with its next line.
    static void Click(TIMECODE_SETTINGS_DIALOG& dialog, int id)
    {
        QWidget* item = dlg_item_of(dialog, id);
        ASSERT_NE(item, nullptr) << id;
        // A radio button takes clicks only on its indicator and text, so the centre of a wide one
        // could miss. The point is six pixels in from the left and halfway down: (6, 10) for an
        // item 20 high.
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
    }
    static QWidget* dlg_item_of(TIMECODE_SETTINGS_DIALOG& dialog, int id) { return dlg_item(&dialog, id); }

    // Borrowed, not owned: fetched again for each test and stale once the base TearDown has run.
    SETTINGS* settings = nullptr;
};
} // namespace

TEST_F(TimecodeSettingsDialogTest, ATypedPortAndTheModeAreKept)
{
    TIMECODE_SETTINGS_DIALOG dialog({});
    dialog.show();
    // With no ports the list still has one row, which carries only a message. A count of 1
    // therefore does not prove there is a port; HasPorts tells the two apart.
    ASSERT_EQ(dialog.Ports()->count(), 1);
    EXPECT_EQ(dialog.Ports()->item(0)->text(), QStringLiteral("No Ports Available"));
    EXPECT_FALSE(dialog.HasPorts());
    QTest::keyClicks(dialog.PortName(), QStringLiteral("COM9"));
    // Typed text alone is enough for HasPorts, though nothing was listed.
    EXPECT_TRUE(dialog.HasPorts());
    Click(dialog, TIMECODE_SETTINGS_DIALOG::id_non_drop);
    Click(dialog, TIMECODE_SETTINGS_DIALOG::id_ok);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings->timecode_comport, QStringLiteral("COM9"));
    // SetUp left 0 here, so the 1 can only come from the non-drop button through OK.
    EXPECT_EQ(settings->timecode_dropmode, 1);
}

TEST_F(TimecodeSettingsDialogTest, AListedPortIsSelectedOnTheWayInAndPickedOnTheWayOut)
{
    // The kept values go in before the dialog is built, because the selection is checked with no
    // input given: COM2 is the second of three ports, so row 1.
    settings->timecode_comport = QStringLiteral("COM2");
    settings->timecode_dropmode = 0;
    TIMECODE_SETTINGS_DIALOG dialog({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
    dialog.show();
    EXPECT_EQ(dialog.Ports()->currentRow(), 1);
    EXPECT_EQ(dialog.Mode(), 0);
    EXPECT_TRUE(static_cast<QRadioButton*>(dlg_item_of(dialog, TIMECODE_SETTINGS_DIALOG::id_drop))->isChecked());

    QListWidget* list = dialog.Ports();
    // The rectangle is in viewport coordinates, so the click below goes to the viewport and not to
    // the list widget. Row 2 is COM3, a different port from the one selected at the start.
    const QRect row = list->visualItemRect(list->item(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(dialog.PortText(), QStringLiteral("COM3"));
    Click(dialog, TIMECODE_SETTINGS_DIALOG::id_tape);
    Click(dialog, TIMECODE_SETTINGS_DIALOG::id_ok);
    EXPECT_EQ(settings->timecode_comport, QStringLiteral("COM3"));
    // Drop is stored as 0, non-drop as 1 and tape as 2.
    EXPECT_EQ(settings->timecode_dropmode, 2);
}

TEST_F(TimecodeSettingsDialogTest, CancelAndNoPortsStoreNothing)
{
    {
        // Port and mode are both moved away from what is stored (COM4 to COM5, 0 to non-drop), so
        // unchanged settings after Cancel show that neither was written early.
        settings->timecode_comport = QStringLiteral("COM4");
        TIMECODE_SETTINGS_DIALOG dialog({QStringLiteral("COM4"), QStringLiteral("COM5")});
        dialog.show();
        QTest::mouseClick(dialog.Ports()->viewport(), Qt::LeftButton, {},
                          dialog.Ports()->visualItemRect(dialog.Ports()->item(1)).center());
        Click(dialog, TIMECODE_SETTINGS_DIALOG::id_non_drop);
        Click(dialog, TIMECODE_SETTINGS_DIALOG::id_cancel);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(settings->timecode_comport, QStringLiteral("COM4"));
        EXPECT_EQ(settings->timecode_dropmode, 0);
    }
    {
        // The first block left COM4 here; without clearing it the last checks could not expect an
        // empty name.
        settings->timecode_comport.clear();
        TIMECODE_SETTINGS_DIALOG dialog({});
        dialog.show();
        // The entry of an empty list is no port.
        QTest::mouseClick(dialog.Ports()->viewport(), Qt::LeftButton, {},
                          dialog.Ports()->visualItemRect(dialog.Ports()->item(0)).center());
        EXPECT_EQ(dialog.PortText(), QString());
        Click(dialog, TIMECODE_SETTINGS_DIALOG::id_tape);
        Click(dialog, TIMECODE_SETTINGS_DIALOG::id_ok);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(settings->timecode_comport, QString());
        // OK closes the dialog as accepted even without a port, but the mode is not stored on its
        // own: tape would have made this 2.
        EXPECT_EQ(settings->timecode_dropmode, 0);
    }
}

TEST_F(TimecodeSettingsDialogTest, PtysAreNeverListedAndNobodyIsAskedHeadless)
{
    // A port map entry on a pty is left for the operator to type.
    const QString pty = QStringLiteral("/dev/ptmx");
    // The entry goes into the user settings, whose file the fixture deletes before and after each
    // test, so the mapping does not reach other tests.
    SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false)
        .SetText(QStringLiteral("COM9"), pty);
    EXPECT_FALSE(timecode_port_choices().contains(QStringLiteral("COM9")));
    // Without a person the dialog is not shown and nothing changes.
    HEADLESS_PRESENTER headless;
    PRESENTER_SCOPE scope(&headless);
    EXPECT_FALSE(run_timecode_settings_dialog());
    // Still the empty name from SetUp, although the port map has an entry for COM9.
    EXPECT_EQ(settings->timecode_comport, QString());
}

TEST_F(TimecodeSettingsDialogTest, ScreenshotForPeople)
{
    settings->timecode_comport = QStringLiteral("COM2");
    settings->timecode_dropmode = 1;
    TIMECODE_SETTINGS_DIALOG dialog({QStringLiteral("COM1"), QStringLiteral("COM2")});
    dialog.show();
    // The wait ends as soon as the window is exposed; the minute only bounds a hang.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
    const QImage shot = dialog.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Taken from the program's own folder, so the picture lands in the same place whatever the
    // working directory is.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    // Creates missing parents too and succeeds if the folder exists; save does not create folders.
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/timecode_settings.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    // cleanPath folds the parent step away: /build/bin/../test-output prints as
    // /build/test-output.
    std::printf("timecode settings screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
}

TEST_F(TimecodeSettingsDialogTest, TheTimecodeEditShowsWhatIsTypedAsATimecode)
{
    // A timecode is shown in the rate of the current standard.
    StartHardware();
    // Two readable texts and two that give no timecode: five groups are one too many, and an empty
    // text is unset.
    const struct {
        const char* typed;
        bool set;
    } cases[] = {{"10", true}, {"1:00", true}, {"1:2:3:4:5", false}, {"", false}};
    EXPECT_EQ(TIMECODE_VALUE(QStringLiteral("10")).GetText(), QStringLiteral("00:00:00:10"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TIME_CODE_EDIT edit;
        int32_t edited = 0;
        QObject::connect(&edit, &TIME_CODE_EDIT::valueEdited, [&](int32_t count) { edited = count; });
        edit.setText(QString::fromLatin1(c.typed));
        // setText does not emit editingFinished, so the signal is sent by hand, standing in for
        // Enter or loss of focus.
        emit edit.editingFinished();
        EXPECT_EQ(edit.Value().IsSet(), c.set);
        EXPECT_EQ(edited, TIMECODE_VALUE(QString::fromLatin1(c.typed)).GetFrames());
        // The field is rewritten in full form, so a typed 10 becomes 00:00:00:10, while the five
        // groups leave it empty.
        EXPECT_EQ(edit.text(), TIMECODE_VALUE(QString::fromLatin1(c.typed)).GetText());
        EXPECT_EQ(edit.text().isEmpty(), !c.set);
    }
}
