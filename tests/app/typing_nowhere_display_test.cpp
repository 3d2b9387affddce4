// Letters typed on a real X display (a virtual one, Xvfb, with no window manager) with
// xdotool's keys, where they find no text to go into: the Graphic Browser, the active
// window, selects the first file whose name starts with the letters typed and says on the
// status line when none does; a letter typed where nothing takes it at all says so too. A
// desk without sound never hears the beep that goes with them. The program runs in
// desk_window_peer, which tells what the status line says and what the browser selected;
// the status line is also read off a picture of the screen (kept in the build folder's
// test-output).
#include "desk_window_display.h"

#include <QDir>

namespace
{
class TypingNowhereDisplay : public DeskWindowDisplay {};

// Three graphics listed in the Graphic Browser. Each case starts from the first file, reached
// with the Up key (which also forgets the letters typed so far): a prefix that names a file selects it and the status
// line tells of it; a prefix that names none keeps the selection and the status line says
// that no file starts with it, with the letters as they were typed.
TEST_F(TypingNowhereDisplay, TheGraphicBrowsersTypeAheadSaysWhenNoFileStartsWithTheLetters)
{
    const QString folder = Dir() + QStringLiteral("/cards");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString macro = QStringLiteral("view_show preview\n");
    for (const char* card : {"alpha", "bravo", "charlie"})
        macro += QStringLiteral("@root = root\nrectangle box=(fbox 100 -100 -300 300) look=(look (face (rgb 90 0 0)))\n"
                                "file_save_as \"%1/%2.kvo\" \"%2\"\n")
                     .arg(folder, QString::fromLatin1(card));
    macro += QStringLiteral("cd name=\"%1\" type=1\nview_show browser\nmessage \"Desk: ready\"\n").arg(folder);
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("cards.mcr"), macro), QStringLiteral("Desk: ready")));
    // The browser is the window worked in (document kind 12).
    const STATE browsing = WaitForState([](const STATE& s) { return s.value("kind") == "12"; });
    ASSERT_EQ(browsing.value("kind").toStdString(), "12");

    const struct {
        const char* name;
        const char* letters;
        const char* selected;   // the file selected after them
        const char* said;       // the status line's text, or how it starts
        bool whole;             // the text is all the line says
    } cases[] = {
        {"one letter names a file", "b", "bravo.kvo", "bravo: ", false},
        {"two letters name a file", "ch", "charlie.kvo", "charlie: ", false},
        {"one letter names none", "q", "alpha.kvo", "No file starts with \"q\"", true},
        {"the second letter names none", "cX", "charlie.kvo", "No file starts with \"cX\"", true},
    };
    int step = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++step;
        ASSERT_TRUE(WaitForTheDesk());
        ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Up"}));
        const STATE top = WaitForState([](const STATE& s) {
            return s.value("browser_selected") == "alpha.kvo" && s.value("message").startsWith("alpha: ");
        });
        ASSERT_EQ(top.value("browser_selected").toStdString(), "alpha.kvo");
        const QImage before = MessagePane(QStringLiteral("typing_nowhere_browser_%1_before.png").arg(step));
        ASSERT_FALSE(before.isNull());

        ASSERT_NO_FATAL_FAILURE(Type(QString::fromLatin1(c.letters)));
        const auto said = [&c](const STATE& s) {
            const QString message = s.value("message");
            return c.whole ? message == QLatin1String(c.said) : message.startsWith(QLatin1String(c.said));
        };
        const STATE state = WaitForState(said);
        EXPECT_TRUE(said(state)) << state.value("message").toStdString();
        EXPECT_EQ(state.value("browser_selected").toStdString(), c.selected);
        EXPECT_EQ(state.value("kind").toStdString(), "12");
        // The screen shows the line's new text.
        QImage shown;
        const QString picture = QStringLiteral("typing_nowhere_browser_%1.png").arg(step);
        QElapsedTimer clock;
        clock.start();
        do
            shown = MessagePane(picture);
        while (shown == before && clock.elapsed() < 120000);
        EXPECT_NE(shown, before) << "the screen's status line still shows the first file";
        EXPECT_GT(MessagePaneColours(picture), 1);
    }
}

// The style window's Bold check box has the keyboard (F6, Alt+O): a letter typed there goes
// into nothing, and the status line says so; the title keeps its text.
TEST_F(TypingNowhereDisplay, ALetterThatNothingTakesSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("title.mcr"),
                                                 QStringLiteral("view_show preview\n@root = root\n"
                                                                "field box=(fbox 100 -100 -300 300) string=\"HELLO\"\n"
                                                                "text_cursor end\nmessage \"Desk: ready\"\n")),
                                      QStringLiteral("Desk: ready")));
    ASSERT_NO_FATAL_FAILURE(Keys({"F6"}));
    const STATE styling = WaitForState([](const STATE& s) { return s.value("kind") == "3"; });
    ASSERT_EQ(styling.value("kind").toStdString(), "3");
    ASSERT_NO_FATAL_FAILURE(Keys({"alt+o"}));
    const QImage before = MessagePane(QStringLiteral("typing_nowhere_letter_before.png"));
    ASSERT_NO_FATAL_FAILURE(Type(QStringLiteral("q")));
    const STATE state = WaitForState([](const STATE& s) { return s.value("message") == "Nothing here takes typing"; });
    EXPECT_EQ(state.value("message").toStdString(), "Nothing here takes typing");
    EXPECT_EQ(state.value("text").toStdString(), "HELLO");
    EXPECT_GT(WaitForMessagePane(true, QStringLiteral("typing_nowhere_letter.png")), 1);
    EXPECT_NE(MessagePane(QStringLiteral("typing_nowhere_letter.png")), before);
}
} // namespace
