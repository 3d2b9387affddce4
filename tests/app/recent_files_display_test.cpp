// The File menu's recent files on a real X display (Xvfb, no window manager), the menu
// opened with xdotool's keys as an operator opens it: on a fresh desk the list is empty and
// the menu shows its one greyed row; files saved then each get a row, newest first, however
// short the list was when the menu was first opened. The program runs in desk_window_peer,
// which tells the rows of the menu that is up.
#include "desk_window_display.h"

namespace
{
class RecentFilesOnDisplay : public DeskWindowDisplay {
protected:
    // The File menu opened (its picture kept under the name) and closed again: its rows of
    // recent files ("&<n> <file>"), in their order.
    QStringList RecentRows(const QString& picture)
    {
        const QStringList rows = OpenMenu(QStringLiteral("alt+f"));
        [&] { ASSERT_TRUE(Screenshot(test_output_path(picture))); }();
        [&] { ASSERT_NO_FATAL_FAILURE(Keys({"Escape"})); }();
        [&] { ASSERT_TRUE(WaitForTheDesk()); }();
        QStringList recent;
        for (const QString& row : rows)
            if (row.size() > 3 && row[0] == u'&' && row[1].isDigit() && row[2] == u' ')
                recent << row;
        return recent;
    }
    // Hands the running program a macro through a second start; waits until it has run.
    void HandOver(const QString& text, const QString& done)
    {
        const int before = int(Log().count(done));
        ExpectCleanExit(Start({WriteMacro(QStringLiteral("handed.mcr"), text + QStringLiteral("\nmessage \"%1\"\n").arg(done))}));
        ASSERT_TRUE(WaitForLog(done, before + 1)) << Log().toStdString();
        ASSERT_TRUE(WaitForTheDesk());
    }
};

TEST_F(RecentFilesOnDisplay, FourFilesSavedAfterTheMenuFirstOpenedGetFourRowsNewestFirst)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("start.mcr"),
                                                 QStringLiteral("view_show preview\nmessage \"Desk: ready\"\n")),
                                      QStringLiteral("Desk: ready")));
    // A fresh desk: no file yet, the one row greyed.
    const QStringList first = OpenMenu(QStringLiteral("alt+f"));
    EXPECT_TRUE(first.contains(QStringLiteral("Recent File"))) << first.join(" | ").toStdString();
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(WaitForTheDesk());

    const QStringList names = {"north.kvo", "east.kvo", "south.kvo", "west.kvo"};
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        ASSERT_NO_FATAL_FAILURE(HandOver(QStringLiteral("view_show preview\nfile_save_as \"%1/%2\"").arg(Dir(), names[i]),
                                         QStringLiteral("Desk: saved %1").arg(i + 1)));
        // After each save the menu holds a row for every file saved so far.
        QStringList expected;
        for (int j = i; j >= 0; --j)
            expected << QStringLiteral("&%1 %2").arg(i - j + 1).arg(names[j]);
        const QStringList rows = RecentRows(QStringLiteral("recent_files_%1.png").arg(i + 1));
        EXPECT_EQ(rows.join(" | ").toStdString(), expected.join(" | ").toStdString());
    }
}
} // namespace
