// After the program moved the keyboard by itself, the keys go back to the window the
// operator worked in: the real program on a virtual display, bare and under openbox, worked
// with xdotool from the sequence window. A run that waits at its first event is released
// with Alt+Enter; then the same run is cancelled with Escape while it waits there, and
// Render Current Effect To TGA Files... and To AVI File... are chosen on the dissolve. After
// each a letter typed moves the sequence's cursor (the list's own search by the Units
// column) and never reaches the graphic on air, whose window shows the same picture and
// whose title stays unmodified. The pictures of the screen are kept in the build folder's
// test-output.
#include "sequence_desk_display.h"

namespace
{
const DESK_CARD blue{"k_blue", 0, 0, 80};
const DESK_CARD green{"k_green", 0, 65, 0};
const DESK_CARD red{"k_red", 80, 0, 0};

class KeysAfterRun : public SequenceDeskDisplay {
protected:
    // The program window's picture once the screen holds still.
    QImage ProgramPicture(const QString& name)
    {
        const QImage screen = SteadyScreen(test_output_path(name));
        return screen.copy(Places().value(QStringLiteral("program")));
    }
    // A letter typed now: the sequence window's list takes it (its cursor moves to the event
    // whose Units begin with it) and the graphic on air keeps its picture and stays
    // unmodified.
    void TypeIntoTheWindowWorkedIn(const QString& label, const QString& letter, int cursor)
    {
        SCOPED_TRACE(label.toStdString());
        STATE state = State();
        EXPECT_TRUE(state.value("active").startsWith(QLatin1String("Sequence"))) << state.value("active").toStdString();
        const QString program_title = state.value("program_title");
        ASSERT_FALSE(program_title.endsWith(u'*')) << program_title.toStdString();
        const QImage before = ProgramPicture(QStringLiteral("keys_%1_before_letter.png").arg(label));
        ASSERT_NO_FATAL_FAILURE(Keys({letter}));
        state = WaitForState([&](const STATE& s) {
            return s.value("cursor") == QString::number(cursor) || s.value("program_title").endsWith(u'*');
        });
        EXPECT_EQ(state.value("cursor").toInt(), cursor) << "the letter did not reach the sequence window";
        EXPECT_EQ(state.value("program_title"), program_title) << "the letter went to the graphic on air";
        EXPECT_TRUE(state.value("active").startsWith(QLatin1String("Sequence"))) << state.value("active").toStdString();
        const QString after_name = QStringLiteral("keys_%1_after_letter.png").arg(label);
        const QImage after = ProgramPicture(after_name);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_GT(same_share(before, after, before.rect()), 0.999)
            << "the program window's picture changed; see " << after_name.toStdString();
    }

    // The cards, the red one on air; the sequence: a cut to blue that waits to be released,
    // then a dissolve to green.
    void RendersAndCancelGiveTheKeysBack(const char* label)
    {
        const QString macro =
            DeskMacro(QStringLiteral("keys_desk"), {blue, green, red},
                      QStringLiteral("file_open \"%1\"\ntransfer preview_to_program\nview_show program\n")
                          .arg(CardPath(red.name)),
                      QStringLiteral("efx_cut name=\"%1\" control=pause\nsequence_cursor down\n"
                                     "dissolve name=\"%2\" rate=10 units=frames\n")
                          .arg(CardPath(blue.name), CardPath(green.name)));
        ASSERT_NO_FATAL_FAILURE(StartDesk(macro, QStringLiteral("The desk is ready")));
        QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("run")) << "RUN is not on the screen";

        // The run, released at its first event; the program then shows green.
        ASSERT_NO_FATAL_FAILURE(Click(places["run"]));
        STATE state = WaitForState([](const STATE& s) { return s.value("paused") == "1"; });
        ASSERT_EQ(state.value("paused"), "1") << Log().toStdString();
        ASSERT_NO_FATAL_FAILURE(Keys({"alt+Return"}));
        state = WaitForSettled();
        ASSERT_EQ(state.value("program"), QLatin1String(green.name)) << Log().toStdString();

        // A run from the cut, cancelled while it waits there: the keys come back ("f" goes to
        // the dissolve's row, Units "frames").
        places = Places();
        ASSERT_NO_FATAL_FAILURE(Click(places.value(QStringLiteral("units0"))));
        ASSERT_EQ(WaitForState([](const STATE& s) { return s.value("cursor") == "0"; }).value("cursor"), "0");
        ASSERT_NO_FATAL_FAILURE(Click(places.value(QStringLiteral("run"))));
        state = WaitForState([](const STATE& s) { return s.value("paused") == "1"; });
        ASSERT_EQ(state.value("paused"), "1") << Log().toStdString();
        ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
        state = WaitForSettled();
        ASSERT_EQ(state.value("playing"), "0");
        ASSERT_NO_FATAL_FAILURE(
            TypeIntoTheWindowWorkedIn(QStringLiteral("%1_cancelled").arg(QString::fromLatin1(label)), "f", 1));

        // Each render on the dissolve, its row clicked first, then a letter: "n" goes back to
        // the cut's row (Units "none").
        for (const bool movie : {false, true}) {
            const QString kind = movie ? QStringLiteral("avi") : QStringLiteral("tga");
            places = Places();
            ASSERT_NO_FATAL_FAILURE(Click(places.value(QStringLiteral("units1"))));
            ASSERT_EQ(WaitForState([](const STATE& s) { return s.value("cursor") == "1"; }).value("cursor"), "1");
            const int rendered = RenderLines();
            const QString path = Dir() + QStringLiteral("/%1_%2.%3").arg(QString::fromLatin1(label), kind, kind);
            ASSERT_NO_FATAL_FAILURE(StartRender(movie, path));
            ASSERT_NO_FATAL_FAILURE(WaitForRenderDone(rendered));
            ASSERT_NO_FATAL_FAILURE(
                TypeIntoTheWindowWorkedIn(QStringLiteral("%1_%2").arg(QString::fromLatin1(label), kind), "n", 0));
        }
    }
};

TEST_F(KeysAfterRun, RendersAfterARunAndACancelledRunGiveTheKeysBackToTheSequenceWindow)
{
    RendersAndCancelGiveTheKeysBack("bare");
}

TEST_F(KeysAfterRun, UnderAWindowManagerTheKeysGoBackToTheSequenceWindowToo)
{
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    RendersAndCancelGiveTheKeysBack("openbox");
}
} // namespace
