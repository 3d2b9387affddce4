// The file-open command through the real dialog (its stand-in run): it starts on the first
// entry of the type list the open road offers, in the road's folder.
#include "../shell/file_dialog_fixture.h"

#include "fileio/file_road.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
// File > Open's own road: the program's dialog itself, shown modally for a person (no
// stand-in run), starts on the first entry of the type list the open road offers (every
// kind the program opens, the native graphic's *.kvo among them) in the road's folder.
TEST_F(FileDialogTest, FileOpensRealDialogStartsOnTheOfferedTypeListInTheRoadsFolder)
{
    install_file_dialogs();
    // A person at the screen: the dialog is shown, not answered by default.
    SCRIPTED_PRESENTER person;
    const PRESENTER_SCOPE at_the_screen(&person);
    QStringList shown_types;
    QString shown_type;
    QString shown_folder;
    bool seen = false;
    // Looks for the dialog from the event loop that runs it, then cancels it.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<FILE_DIALOG*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        for (int i = 0; i < dialog->TypeBox()->count(); ++i)
            shown_types << dialog->TypeBox()->itemText(i);
        shown_type = dialog->TypeBox()->currentText();
        shown_folder = dialog->Folder();
        dialog->reject();
    });
    look.start(20);
    const QString chosen = ask_file_to_open(nullptr);
    look.stop();

    ASSERT_TRUE(seen) << "the dialog was not shown";
    EXPECT_TRUE(chosen.isEmpty());
    const QStringList offered = open_dialog_filters();
    EXPECT_EQ(shown_types, offered);
    EXPECT_EQ(shown_type, offered.value(0));
    EXPECT_TRUE(shown_type.contains(QStringLiteral("*.kvo"))) << shown_type.toStdString();
    EXPECT_EQ(shown_folder, m_folder);
}
} // namespace
