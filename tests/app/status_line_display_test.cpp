// The status line on a real X display (a virtual one, Xvfb, with no window manager), worked
// with xdotool's keys as an operator works the desk; the program runs in desk_window_peer,
// which tells what the line says and where it stands, and the screen is read back to see
// what it shows:
// - "Undid ..." goes once something else is done: typing, a save, New, a close;
// - a window that names its file on the status line (the file browser, the stills) leaves
//   it when another window is worked in, and names it again when it is worked in again;
// - keys typed into a title never lay the main window out again (the panes keep their sizes
//   whatever they show).
// The pictures of the screen are kept in the build folder's test-output.
#include "desk_window_display.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace
{
class StatusLineDisplay : public DeskWindowDisplay {
protected:
    // A letter typed into the title, then Undo: "Undid ..." on the status line; the message
    // pane as the screen shows it then.
    QImage TypeAndUndo(const QString& picture)
    {
        QImage undid;
        [&] {
            ASSERT_TRUE(WaitForTheDesk());
            const QString before = State().value("text");
            ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("Q")));
            STATE state = WaitForState([&](const STATE& s) { return s.value("text") == before + "Q"; });
            ASSERT_EQ(state.value("text").toStdString(), (before + "Q").toStdString());
            ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+z"}));
            state = WaitForState([](const STATE& s) { return s.value("message").startsWith("Undid "); });
            ASSERT_TRUE(state.value("message").startsWith("Undid ")) << state.value("message").toStdString();
            EXPECT_EQ(state.value("text").toStdString(), before.toStdString());
            ASSERT_GT(WaitForMessagePane(true, picture), 1) << "the screen does not show the undo's message";
            undid = MessagePane(picture);
        }();
        return undid;
    }
    // A question that is up answered Don't Save (the button after the default Save).
    void DontSave()
    {
        const STATE asked = WaitForState([](const STATE& s) { return !s.value("box").isEmpty(); });
        ASSERT_TRUE(asked.value("box").startsWith("Save changes to ")) << asked.value("box").toStdString();
        QElapsedTimer clock;
        clock.start();
        while (!FocusedName().startsWith(QLatin1String("Vellastro Pro")) && clock.elapsed() < 120000)
            QThread::msleep(50);
        ASSERT_NO_FATAL_FAILURE(Keys({"Tab", "Return"}));
    }
};

// Each action in turn after an undo: the undo's message goes from the line and the screen.
TEST_F(StatusLineDisplay, TheUndoneMessageGoesWithTheNextAction)
{
    const QString title = Dir() + QStringLiteral("/headline.kvo");
    ASSERT_NO_FATAL_FAILURE(StartDesk(
        WriteMacro(QStringLiteral("headline.mcr"),
                   QStringLiteral("view_show preview\n@root = root\n"
                                  "field box=(fbox -108 -150 -282 290) look=(look (face @white) (edge @black size=6.)) "
                                  "font=(font \"Liberation Sans\" size=32. bold=1) string=\"HEADLINE\"\n"
                                  "file_save_as \"%1\" \"Headline\"\ntext_cursor end\nmessage \"Desk: ready\"\n")
                       .arg(title)),
        QStringLiteral("Desk: ready")));
    struct CASE {
        const char* name;
        std::function<void()> act;
        // The action has been done (a box it raised answered).
        std::function<bool(const STATE&)> done;
    };
    int windows = 0;
    const CASE cases[] = {
        {"typing", [&] { Type(QStringLiteral("C")); }, [](const STATE& s) { return s.value("text").endsWith("C"); }},
        {"Save (Ctrl+S, to the title's own file)",
         [&] {
             QFile::remove(title);
             Keys({"ctrl+s"});
         },
         [&](const STATE&) { return QFileInfo::exists(title) && QFileInfo(title).size() > 0; }},
        // The title's window takes a new, untitled graphic (a question about the letters
        // typed since the save answered Don't Save).
        {"New (Ctrl+N)",
         [&] {
             Keys({"ctrl+n"});
             const STATE asked = WaitForState(
                 [](const STATE& s) { return !s.value("box").isEmpty() || s.value("path").isEmpty(); });
             if (!asked.value("box").isEmpty())
                 DontSave();
         },
         [](const STATE& s) { return s.value("box").isEmpty() && s.value("path").isEmpty(); }},
        // The title's window closed (its letter answered Don't Save).
        {"a close (Ctrl+F4)",
         [&] {
             windows = State().value("windows").toInt();
             Keys({"ctrl+F4"});
             const STATE asked = WaitForState([&](const STATE& s) {
                 return !s.value("box").isEmpty() || s.value("windows").toInt() < windows;
             });
             if (!asked.value("box").isEmpty())
                 DontSave();
         },
         [&](const STATE& s) { return s.value("box").isEmpty() && s.value("windows").toInt() < windows; }},
    };
    int step = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ++step;
        const QImage undid = TypeAndUndo(QStringLiteral("status_line_undid_%1.png").arg(step));
        ASSERT_FALSE(undid.isNull());
        c.act();
        STATE state = WaitForState(c.done);
        ASSERT_TRUE(c.done(state)) << Log().toStdString();
        state = WaitForState([](const STATE& s) { return !s.value("message").startsWith("Undid "); });
        EXPECT_FALSE(state.value("message").startsWith("Undid ")) << state.value("message").toStdString();
        // The screen no longer shows it: blank when nothing else was said.
        const QString after = QStringLiteral("status_line_after_%1.png").arg(step);
        if (state.value("message").isEmpty())
            EXPECT_EQ(WaitForMessagePane(false, after), 1) << "the screen still shows a message";
        else
            EXPECT_NE(MessagePane(after), undid) << "the screen still shows the undo's message";
    }
}

// The file browser names its file (the one the title was saved to last); the stills window,
// worked in next, names its still; the title's window says only "Ready"; the browser worked
// in again names its file again.
TEST_F(StatusLineDisplay, TheFilePaneNamesTheFileOfTheWindowWorkedIn)
{
    const QString folder = Dir() + QStringLiteral("/cards");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString macro = QStringLiteral("view_show preview\n");
    for (const char* card : {"card_one", "card_two"})
        macro += QStringLiteral("@root = root\nrectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 90 0 0)))\n"
                                "file_save_as \"%1/%2.kvo\" \"%2\"\n")
                     .arg(folder, QString::fromLatin1(card));
    macro += QStringLiteral("view_show stills\nsequence_cursor goto_event index=1\nsequence_list insert\n"
                            "sequence_replace (efx_cut name=\"%1/card_one.kvo\" control=pause -noinsert)\n"
                            "cd name=\"%1\" type=1\nview_show browser\nmessage \"Desk: ready\"\n")
                 .arg(folder);
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("cards.mcr"), macro), QStringLiteral("Desk: ready")));

    // Ctrl+Tab until the window of the kind is worked in; what the line then says.
    const auto work_in = [this](int kind, const std::function<bool(const QString&)>& said) {
        for (int tries = 0; tries < 12 && State().value("kind") != QString::number(kind); ++tries) {
            [&] { ASSERT_TRUE(WaitForTheDesk()); }();
            const QString before = State().value("kind");
            [&] { ASSERT_NO_FATAL_FAILURE(Keys({"ctrl+Tab"})); }();
            WaitForState([&](const STATE& s) { return s.value("kind") != before; });
        }
        return WaitForState([&](const STATE& s) { return s.value("kind") == QString::number(kind) && said(s.value("message")); });
    };
    const QRegularExpression browsed(QStringLiteral("^card_two: .*\\d"));
    struct CASE {
        const char* name;
        int kind;
        std::function<bool(const QString&)> said;
    };
    const CASE cases[] = {
        {"the file browser", 12, [&](const QString& m) { return browsed.match(m).hasMatch(); }},
        {"the stills", 4, [](const QString& m) { return m.startsWith("1: card_one.kvo "); }},
        {"the title's window", 1, [](const QString& m) { return m == "Ready"; }},
        {"the file browser again", 12, [&](const QString& m) { return browsed.match(m).hasMatch(); }},
    };
    int step = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ++step;
        const STATE state = work_in(c.kind, c.said);
        ASSERT_EQ(state.value("kind").toStdString(), QString::number(c.kind).toStdString());
        EXPECT_TRUE(c.said(state.value("message"))) << state.value("message").toStdString();
        EXPECT_GT(WaitForMessagePane(true, QStringLiteral("status_line_file_pane_%1.png").arg(step)), 1);
    }
}

// Fifty keys typed at the end of the headline: the panes (the cursor's among them) show
// where the text cursor stands after each, and the main window is never laid out again.
TEST_F(StatusLineDisplay, KeysTypedIntoATitleNeverLayTheMainWindowOut)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(SamplePath("lower_third_edit.mcr"), QStringLiteral("Ready: type into the headline")));
    // A first key, and its status line cleared at the idle pass after it.
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("_")));
    STATE state = WaitForState([](const STATE& s) { return s.value("text").endsWith("_") && s.value("message").isEmpty(); });
    ASSERT_TRUE(state.value("message").isEmpty()) << state.value("message").toStdString();
    const QString before = state.value("text");
    ASSERT_EQ(Ask("zero"), "zeroed");
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXY");
    ASSERT_EQ(letters.size(), 50);
    ASSERT_NO_FATAL_FAILURE(Type(letters));
    state = WaitForState([&](const STATE& s) { return s.value("text") == before + letters; });
    ASSERT_EQ(state.value("text").toStdString(), (before + letters).toStdString());
    EXPECT_EQ(state.value("layouts").toStdString(), "0");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("status_line_fifty_keys.png"))));
}
} // namespace
