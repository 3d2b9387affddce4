// Select a Motion on a folder of two motion files, Fly In and Spin, driven with the mouse
// and keys as an operator would: the list, the present motion's line selected, "current"
// giving an empty name, a file giving its full path with the motion extension (the file
// itself, also where its name is not the row's text trimmed and given ".mot": "Loop.MOT",
// "Tail .mot"), and OK with nothing selected standing for Cancel (the name stays as it was).
#include "shell/file_list.h"
#include "motionedit/window/motion_select_dlg.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
class SelectAMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char* name : {"Spin.mot", "Fly In.mot", "notes.txt", "Loop.MOT", "Tail .mot"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QStringList Lines(const MOTION_SELECT_DLG& dialog) const
    {
        QStringList lines;
        for (int row = 0; row < dialog.List()->count(); ++row)
            lines << dialog.List()->item(row)->text();
        return lines;
    }
    QTemporaryDir folder;
};

TEST_F(SelectAMotion, ListsTheMotionsBelowCurrentWithThePresentOneSelected)
{
    FILE_LIST files(folder.filePath(QStringLiteral("*.mot")), QString(), QString());
    MOTION_SELECT_DLG dialog(files, QStringLiteral("Spin"));
    EXPECT_EQ(Lines(dialog), QStringList({"current", "Fly In", "Loop", "Spin", "Tail "}));
    EXPECT_EQ(dialog.List()->currentRow(), 3);
    EXPECT_EQ(dialog.windowTitle(), "Select a Motion");
}

TEST_F(SelectAMotion, EndsWithTheNameOfTheLineChosen)
{
    struct CASE {
        const char* name;
        QString present;
        int clicked_row;    // -1: no click
        bool double_click;
        int result;
        QString name_after; // relative to the folder when it names a file
    } cases[] = {
        {"current", "Spin", 0, false, QDialog::Accepted, ""},
        {"a file", "", 3, false, QDialog::Accepted, "Spin.mot"},
        {"a file by a double click", "", 1, true, QDialog::Accepted, "Fly In.mot"},
        {"an extension in capitals", "", 2, false, QDialog::Accepted, "Loop.MOT"},
        {"a name ending in a space", "", 4, false, QDialog::Accepted, "Tail .mot"},
        {"nothing selected", "Gone", -1, false, QDialog::Rejected, "Gone"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FILE_LIST files(folder.filePath(QStringLiteral("*.mot")), QString(), QString());
        MOTION_SELECT_DLG dialog(files, c.present);
        QTimer::singleShot(0, &dialog, [&] {
            QListWidget* list = dialog.List();
            if (c.clicked_row >= 0) {
                const QRect line = list->visualItemRect(list->item(c.clicked_row));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, line.center());
                if (c.double_click) {
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line.center());
                    return;
                }
            }
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("item_1")), Qt::LeftButton);
        });
        const int result = dialog.exec();
        EXPECT_EQ(result, c.result);
        const QString expected = c.result == QDialog::Accepted && !c.name_after.isEmpty()
                                     ? QDir(folder.path()).filePath(c.name_after)
                                     : c.name_after;
        EXPECT_EQ(dialog.Name(), expected);
        if (!c.name_after.isEmpty() && c.result == QDialog::Accepted)
            EXPECT_TRUE(QFile::exists(dialog.Name())) << dialog.Name().toStdString();
    }
}
} // namespace
