// The GPI Trigger Settings dialog driven by clicks: a listed port and the check box are kept
// in gpi_comport and gpi_enabled; with no port to offer it says so, its check box is
// disabled and OK changes nothing; Cancel changes nothing. The ports offered are the port
// map's names whose devices exist. A screenshot is saved for people to look at.
#include "automation/gpi_dialog.h"

#include "support/comm_test_support.h"
#include "devices/serial_port.h"
#include "klang/settings.h"
#include "klang/command_language.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace
{
// Drives the dialog with real mouse events against the program's own settings object, starting
// each test from an emptied settings store. The dialogs are shown without a modal loop, so a test
// can click and then read result() and the settings directly.
class GpiDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings left from an earlier test are let go before their file is deleted, so that the
        // ones fetched below start without stored values.
        release_settings();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        start_command_language();
        settings = GetSettings();
        ASSERT_NE(settings, nullptr);
    }
    void TearDown() override
    {
        stop_command_language();
        release_settings();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
    }

    // Clicks 6 pixels from the left edge, at half height. A check box reacts only on its indicator
    // and label, so the centre of a wide one could miss.
    static void Click(QWidget* item) { QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2)); }
    // An item view takes its mouse events on the viewport, and visualItemRect is given in viewport
    // coordinates, so the click goes there and not to the list itself.
    static void ClickRow(GPI_DIALOG& dialog, int row)
    {
        QListWidget* list = dialog.Ports();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    // Borrowed from GetSettings and released through release_settings, so tests must not delete
    // it.
    SETTINGS* settings = nullptr;
};

TEST_F(GpiDialogTest, NoPortsAvailableAndOkChangesNothing)
{
    // Both values differ from what the dialog displays, an unchecked box and no port, so an OK
    // that wrote its state back would be noticed.
    settings->gpi_enabled = 1;
    settings->gpi_comport = QStringLiteral("COM3");
    GPI_DIALOG dialog({});
    dialog.show();
    ASSERT_EQ(dialog.Ports()->count(), 1);
    EXPECT_EQ(dialog.Ports()->item(0)->text(), QStringLiteral("No Ports Available"));
    EXPECT_FALSE(dialog.HasPorts());
    EXPECT_FALSE(dialog.Enabled()->isEnabled());
    EXPECT_FALSE(dialog.Enabled()->isChecked());
    // The entry of an empty list is no port.
    ClickRow(dialog, 0);
    EXPECT_EQ(dialog.PortName(), QString());
    Click(dlg_item(&dialog, GPI_DIALOG::id_ok));
    // OK still closes the dialog as accepted, so the result alone does not tell that a setting was
    // changed.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings->gpi_enabled, 1);
    EXPECT_EQ(settings->gpi_comport, QStringLiteral("COM3"));
}

TEST_F(GpiDialogTest, OkKeepsThePortAndTheCheckBoxCancelNothing)
{
    struct CASE {
        const char* name;
        const char* port_before;
        int enabled_before;
        int selected_before;   // the row selected on the way in, -1 none
        int click_row;         // -1: no click
        // The click toggles the box rather than setting it: starting from enabled_before 1 it ends
        // at 0.
        bool click_check;
        int ok;
        const char* port_after;
        int enabled_after;
    };
    // Rows count from 0 over COM1, COM2 and COM4. In the second case row 1 is selected on entry,
    // the click moves to row 2 and the box goes from on to off, giving COM4 and 0. The setting
    // com4 matches row 2 regardless of case, and OK then stores the list's spelling, COM4. Cancel
    // makes the same kinds of clicks and keeps neither.
    const CASE cases[] = {
        {"the port of the setting is selected", "COM2", 1, 1, -1, false, 1, "COM2", 1},
        {"another port, turned off", "COM2", 1, 1, 2, true, 1, "COM4", 0},
        {"turned on with a port", "", 0, -1, 0, true, 1, "COM1", 1},
        {"turned on with no port chosen", "", 0, -1, -1, true, 1, "", 1},
        {"a setting of another case", "com4", 0, 2, -1, false, 1, "COM4", 0},
        {"cancel", "COM2", 1, 1, 0, true, 0, "COM2", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        settings->gpi_comport = QString::fromLatin1(c.port_before);
        settings->gpi_enabled = c.enabled_before;
        GPI_DIALOG dialog({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM4")});
        dialog.show();
        EXPECT_TRUE(dialog.Enabled()->isEnabled());
        EXPECT_EQ(dialog.Enabled()->isChecked(), c.enabled_before != 0);
        // A list can have a current item that is not selected, so the row counts only when both
        // hold; otherwise it is taken as -1.
        EXPECT_EQ(dialog.Ports()->currentItem() && dialog.Ports()->currentItem()->isSelected()
                      ? dialog.Ports()->currentRow()
                      : -1,
                  c.selected_before);
        if (c.click_row >= 0)
            ClickRow(dialog, c.click_row);
        if (c.click_check)
            Click(dialog.Enabled());
        Click(dlg_item(&dialog, c.ok ? GPI_DIALOG::id_ok : GPI_DIALOG::id_cancel));
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(settings->gpi_comport, QString::fromLatin1(c.port_after));
        EXPECT_EQ(settings->gpi_enabled, c.enabled_after);
    }
}

TEST_F(GpiDialogTest, ThePortsOfferedAreMappedNamesWhoseDevicesExist)
{
    PTY_PAIR pty;
    ASSERT_TRUE(pty.IsValid());
    // COM12 is mapped before COM3, and plain text order would also put it first, so the last check
    // passes only with ordering by number. The lower-case name is expected back as COM3.
    pty.MapTo(QStringLiteral("COM12"));
    pty.MapTo(QStringLiteral("com3"));
    SETTINGS_KEY map = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false);
    // COM9 has a proper port name but no device, while LPT1 points at a device that exists. Each
    // is left out for one reason only, so the two conditions are tested apart.
    map.SetText(QStringLiteral("COM9"), test_root_dir() + QStringLiteral("/no-such-device"));
    map.SetText(QStringLiteral("LPT1"), pty.slave_path);
    const QStringList choices = gpi_port_choices();
    EXPECT_TRUE(choices.contains(QStringLiteral("COM12")));
    EXPECT_TRUE(choices.contains(QStringLiteral("COM3")));
    EXPECT_FALSE(choices.contains(QStringLiteral("COM9")));
    EXPECT_FALSE(choices.contains(QStringLiteral("LPT1")));
    EXPECT_LT(choices.indexOf(QStringLiteral("COM3")), choices.indexOf(QStringLiteral("COM12"))) << "by number";

    // Without a person the dialog is not shown and nothing changes.
    settings->gpi_comport = QStringLiteral("COM3");
    // Declared before the scope that points to it, so it is destroyed after the scope ends.
    HEADLESS_PRESENTER headless;
    PRESENTER_SCOPE scope(&headless);
    EXPECT_FALSE(run_gpi_dialog());
    EXPECT_EQ(settings->gpi_comport, QStringLiteral("COM3"));
}

// Checks only that each picture can be taken and written. Its appearance is compared with nothing,
// so a layout change does not fail here.
TEST_F(GpiDialogTest, ScreenshotsForPeople)
{
    settings->gpi_comport = QStringLiteral("COM2");
    settings->gpi_enabled = 1;
    const std::pair<const char*, QStringList> shots[] = {
        {"gpi_settings.png", {QStringLiteral("COM1"), QStringLiteral("COM2")}},
        {"gpi_settings_no_ports.png", {}},
    };
    for (const auto& [name, ports] : shots) {
        GPI_DIALOG dialog(ports);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        const QImage shot = dialog.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        // Creates missing parent folders too and succeeds when the folder already exists, so
        // repeated runs overwrite the earlier pictures.
        QDir().mkpath(folder);
        const QString file = folder + u'/' + QString::fromLatin1(name);
        // The image format follows from the .png suffix of the name.
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        std::printf("GPI settings screenshot: %s\n", qPrintable(QDir::cleanPath(file)));
    }
}
} // namespace
