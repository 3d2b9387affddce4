// A run waiting at its events on a real X display (a virtual one, Xvfb, with no window
// manager), the program inside the sequence window peer, released with Alt+Enter as the
// operator releases it. While it waits, what else reaches the program does not put anything
// on air:
// - a render of an effect to files, handed over by a second start at the desk, is refused
//   with its reason on the status line and in the log (the macro goes on with the answer 0):
//   the program window keeps the card on air, the run stays at its event, and the release
//   takes the cued card;
// - another card opened into the preview (F9), or an edit of the cued card handed over: the
//   preview shows it at once and the release takes it to air; at every step the program
//   window's picture, the program graphic (saved as a Targa) and the program window's title
//   name the same card.
// - the program graphic is the run's: an edit handed over with no window named, F9, a
//   letter, Ctrl+V and Ctrl+Z typed with the program window clicked are refused with their reason on the
//   status line and in the log; the keys stay with the window worked in after the run's
//   start and after a release, and never reach the graphic on air.
// The pictures are kept in the build folder's test-output.
#include "saved_pictures.h"
#include "sequence_cards_on_display.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QThread>

namespace
{
const QString refusal = QStringLiteral("Cannot render an effect while a sequence plays or is paused");
const QString held = QStringLiteral("Cannot change the program graphic while a sequence plays or is paused");

class SequencePauseOnAir : public SEQUENCE_CARDS_ON_DISPLAY {
protected:
    // The cards made, the yellow one on air, and the desk laid out for playback with the
    // sequence's events made by the lines given and the cursor on the first.
    void SetUpRun(const QString& events)
    {
        QString macro = SaveCardsMacro();
        macro += QStringLiteral("file_open \"%1\"\ntransfer preview_to_program\nview_show program\n"
                                "file_open \"%2\"\nview_show sequence\nwindow load_layout \"Sequence Playback\"\n"
                                "view_show preview\nview_show sequence\n%3\nsequence_cursor top\n"
                                "message \"The cards are made\"\n")
                     .arg(CardPath("g0_yellow"), Dir() + QStringLiteral("/sequence_new.seq"), events);
        ASSERT_TRUE(
            QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), Dir() + QStringLiteral("/sequence_new.seq")));
        ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("cards.mcr"), macro)));
        ASSERT_TRUE(WaitForLog(QStringLiteral("The cards are made"))) << Log().toStdString();
        ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"))) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}),
                  0);
        const QHash<QString, QString> state =
            WaitForState([](const QHash<QString, QString>& s) { return s.value("settled") == "1"; });
        ASSERT_EQ(state.value("program"), QStringLiteral("g0_yellow"));
    }
    // RUN clicked in the sequence window.
    void ClickRun()
    {
        const QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("run")) << "RUN is not on the screen";
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(places["run"].center().x()),
                           QString::number(places["run"].center().y()), "click", "1"}),
                  0);
    }
    // Waits until the run waits at the event that names the card, with both windows drawn.
    QHash<QString, QString> WaitForPauseAt(const char* cued)
    {
        return WaitForState([cued](const QHash<QString, QString>& s) {
            return s.value("paused") == "1" && s.value("current") == QLatin1String(cued) && s.value("drawn") == "1";
        });
    }
    // A macro handed over to the running program by a second start, as at the desk; true
    // once the program has played its last line. What it wrote at its end goes to a file, so
    // the status line keeps what the macro's own lines left there.
    bool HandOver(const QString& name, const QString& text)
    {
        const QString done = Dir() + u'/' + name + QStringLiteral(".done");
        QFile::remove(done);
        QProcess* start =
            Start({WriteMacro(name, text + QStringLiteral("\nwritetext \"%1\" \"played\"\n").arg(done))});
        ExpectCleanExit(start);
        QElapsedTimer guard;
        guard.start();
        while (!QFileInfo::exists(done) && guard.elapsed() < 120000)
            QThread::msleep(50);
        return QFileInfo::exists(done);
    }
    static QString FileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    // The program graphic saved as a Targa by a macro handed over, read by ImageMagick (a
    // copy kept in test-output); null when none was written or it could not be read.
    QImage SavedProgram(const QString& name)
    {
        const QString path = Dir() + u'/' + name + QStringLiteral(".tga");
        QFile::remove(path);
        if (!HandOver(name + QStringLiteral(".mcr"), QStringLiteral("file_save_as \"%1\" type=program").arg(path)) ||
            !QFileInfo::exists(path))
            return {};
        const QString kept = test_output_path(QStringLiteral("sequence_pause_%1.png").arg(name));
        QFile::remove(kept);
        QString error;
        run_tool(QString::fromLatin1(convert_tool), {path, kept}, error);
        return QImage(kept);
    }
    // What the program shows: on the screen, in its graphic saved as a Targa, and by the
    // name in its window's title, each the card named and coloured so (bytes); the step's
    // pictures are kept under its label.
    void ExpectProgramShows(const QString& label, const char* card, QRgb colour)
    {
        SCOPED_TRACE(label.toStdString());
        const QHash<QString, QString> state = State();
        EXPECT_TRUE(state.value("program_title").contains(QLatin1String(card) + QStringLiteral(".kvo")))
            << "the program window's title is \"" << state.value("program_title").toStdString() << "\", not "
            << card;
        const QString kept = test_output_path(QStringLiteral("sequence_pause_%1.png").arg(label));
        const QHash<QString, QRect> places = Places();
        const QImage screen = SettledScreen(kept, [&](const QImage& shot) {
            return DifferencesFrom(shot, places["program"], qRed(colour), qGreen(colour), qBlue(colour)).isEmpty();
        });
        const QImage last = screen.isNull() ? QImage(kept) : screen;
        ASSERT_FALSE(last.isNull()) << "no picture of the screen; see " << kept.toStdString();
        EXPECT_EQ(DifferencesFrom(last, places["program"], qRed(colour), qGreen(colour), qBlue(colour)), QString())
            << "the program window does not show " << card << "; see " << kept.toStdString();
        const QImage saved = SavedProgram(QStringLiteral("%1_program").arg(label));
        ASSERT_FALSE(saved.isNull()) << "the program graphic was not saved as a Targa";
        EXPECT_EQ(DifferencesFrom(saved, saved.rect(), qRed(colour), qGreen(colour), qBlue(colour)), QString())
            << "the program graphic saved is not " << card;
    }
    // The preview window's picture on the screen shows the colour (bytes), once it has
    // settled on it; kept under the label.
    void ExpectPreviewShows(const QString& label, const char* card, QRgb colour)
    {
        const QString kept = test_output_path(QStringLiteral("sequence_pause_%1.png").arg(label));
        const QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("preview")) << "the preview window is not on the screen";
        const QImage screen = SettledScreen(kept, [&](const QImage& shot) {
            return DifferencesFrom(shot, places["preview"], qRed(colour), qGreen(colour), qBlue(colour), 3).isEmpty();
        });
        const QImage last = screen.isNull() ? QImage(kept) : screen;
        ASSERT_FALSE(last.isNull()) << "no picture of the screen; see " << kept.toStdString();
        EXPECT_EQ(DifferencesFrom(last, places["preview"], qRed(colour), qGreen(colour), qBlue(colour), 3), QString())
            << "the preview window does not show " << card << "; see " << kept.toStdString();
    }
    // The window worked in has the keys: a letter typed goes to the sequence window, never
    // to the program window (where it would be refused), and the program graphic on air
    // stays unmodified.
    void ExpectKeysStayWhereWorked(const QString& label, const char* on_air)
    {
        SCOPED_TRACE(label.toStdString());
        QHash<QString, QString> state = State();
        EXPECT_TRUE(state.value("active").startsWith(QLatin1String("Sequence"))) << state.value("active").toStdString();
        const int refused = int(Log().count(held));
        ASSERT_EQ(XdoTool({"key", "x"}), 0);
        // A macro played since: the letter has been taken by then.
        ASSERT_TRUE(HandOver(label + QStringLiteral("_after.mcr"), QStringLiteral("$x = 1")));
        state = State();
        EXPECT_EQ(Log().count(held), refused) << "the letter went to the program window";
        EXPECT_TRUE(state.value("active").startsWith(QLatin1String("Sequence"))) << state.value("active").toStdString();
        EXPECT_EQ(state.value("program_title"), QStringLiteral("Program - %1.kvo").arg(QLatin1String(on_air)));
    }
    // The program graphic at a pause of a run from the desk: the pictures kept under the
    // desk's label.
    void NothingButTheRunChangesTheProgramGraphic(const QString& desk);
    static QRgb CardColour(const char* name)
    {
        const CARD* card = card_named(QLatin1String(name));
        return card ? qRgb(card_level(card->red), card_level(card->green), card_level(card->blue)) : qRgb(0, 0, 0);
    }
};

// Cut, cut with a pause, dissolve with a pause: at each pause an effect_save handed over is
// refused and changes nothing on air; the release takes the cued card.
TEST_F(SequencePauseOnAir, ARenderHandedOverAtAPauseIsRefusedAndTheReleaseTakesTheCuedCard)
{
    SetUpRun(QStringLiteral("efx_cut name=\"%1\"\nsequence_cursor down\n"
                            "efx_cut name=\"%2\" control=pause\nsequence_cursor down\n"
                            "dissolve name=\"%3\" control=pause rate=10 units=frames")
                 .arg(CardPath("g2_red"), CardPath("g1_blue"), CardPath("g3_green")));
    ClickRun();
    struct PAUSE {
        const char* on_air;
        const char* cued;
    };
    int round = 0;
    for (const PAUSE& pause : {PAUSE{"g2_red", "g1_blue"}, PAUSE{"g1_blue", "g3_green"}}) {
        SCOPED_TRACE(pause.cued);
        ++round;
        QHash<QString, QString> state = WaitForPauseAt(pause.cued);
        ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at " << pause.cued << "; " << Log().toStdString();
        // The render names another card, as a macro written for another show would.
        const QString written = Dir() + QStringLiteral("/render%1_00.tga").arg(round);
        const QString answer = Dir() + QStringLiteral("/answer%1.txt").arg(round);
        const int refused_before = int(Log().count(refusal));
        ASSERT_TRUE(HandOver(QStringLiteral("render%1.mcr").arg(round),
                             QStringLiteral("$f = dissolve name=\"%1\" rate=10 units=frames insert=0\n"
                                            "$n = effect_save name=\"%2\" effect=$f frame1=0 frame2=3\n"
                                            "writetext \"%3\" (\"effect_save answered \" %% $n)")
                                 .arg(CardPath("g0_yellow"), written, answer)))
            << Log().toStdString();
        // The macro went on after the answer 0; the reason is in the log and on the status line.
        EXPECT_EQ(FileText(answer), QStringLiteral("effect_save answered 0"));
        EXPECT_GT(Log().count(refusal), refused_before) << Log().toStdString();
        EXPECT_FALSE(QFileInfo::exists(written));
        // Another macro played since: the idle passes the run steps in have run.
        ASSERT_TRUE(HandOver(QStringLiteral("after%1.mcr").arg(round), QStringLiteral("$x = 1")));
        state = WaitForPauseAt(pause.cued);
        EXPECT_EQ(state.value("paused"), "1") << "the run went on from " << pause.cued;
        EXPECT_EQ(state.value("current"), QLatin1String(pause.cued));
        EXPECT_EQ(state.value("message"), refusal);
        EXPECT_EQ(state.value("program"), QLatin1String(pause.on_air));
        const QString kept = test_output_path(QStringLiteral("sequence_pause_render_%1.png").arg(pause.cued));
        const QHash<QString, QRect> places = Places();
        const QImage screen = ScreenShowingCards(kept, places, false);
        ASSERT_FALSE(screen.isNull()) << "the program window did not settle on a card; see " << kept.toStdString();
        EXPECT_EQ(ShownCard(screen, places["program"]), pause.on_air)
            << "the program window does not keep the card on air; see " << kept.toStdString();
        ASSERT_EQ(XdoTool({"key", "alt+Return"}), 0);
    }
    const QHash<QString, QString> state =
        WaitForState([](const QHash<QString, QString>& s) { return s.value("settled") == "1"; });
    ASSERT_EQ(state.value("settled"), "1") << "the run did not end; " << Log().toStdString();
    EXPECT_EQ(state.value("program"), QStringLiteral("g3_green"));
    const QString after = test_output_path(QStringLiteral("sequence_pause_render_after.png"));
    const QHash<QString, QRect> places = Places();
    const QImage screen = ScreenShowingCards(after, places, false);
    ASSERT_FALSE(screen.isNull()) << "the program window did not settle on a card; see " << after.toStdString();
    EXPECT_EQ(ShownCard(screen, places["program"]), "g3_green") << "see " << after.toStdString();
}

// Paused with red on air and blue cued, the operator clicks into the preview and opens
// green there (F9): the preview shows green at once and Alt+Enter takes green to air. At
// the next pause (yellow cued) an edit of the cued card is handed over: the preview shows
// the edited card and Alt+Enter takes it to air; Escape then ends the run with it on air.
// At every step the program's window, graphic and title name the same card.
TEST_F(SequencePauseOnAir, WhatThePreviewShowsAtAPauseIsWhatTheReleaseTakesToAir)
{
    SetUpRun(QStringLiteral("efx_cut name=\"%1\"\nsequence_cursor down\n"
                            "efx_cut name=\"%2\" control=pause\nsequence_cursor down\n"
                            "dissolve name=\"%3\" control=pause rate=10 units=frames\nsequence_cursor down\n"
                            "efx_cut name=\"%4\" control=pause")
                 .arg(CardPath("g2_red"), CardPath("g1_blue"), CardPath("g0_yellow"), CardPath("g3_green")));
    ClickRun();
    QHash<QString, QString> state = WaitForPauseAt("g1_blue");
    ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at g1_blue; " << Log().toStdString();
    ExpectProgramShows(QStringLiteral("first_pause"), "g2_red", CardColour("g2_red"));

    // Another card opened into the preview.
    const QHash<QString, QRect> places = Places();
    ASSERT_TRUE(places.contains("preview")) << "the preview window is not on the screen";
    ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(places["preview"].center().x()),
                       QString::number(places["preview"].center().y()), "click", "1"}),
              0);
    ASSERT_EQ(XdoTool({"key", "F9"}), 0);
    state = WaitForState([](const QHash<QString, QString>& s) { return !s.value("modal").isEmpty(); });
    ASSERT_EQ(state.value("modal"), "Open") << "F9 put up no open dialog";
    ASSERT_EQ(XdoTool({"type", "--delay", "20", CardPath("g3_green")}), 0);
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    state = WaitForState([](const QHash<QString, QString>& s) {
        return s.value("modal").isEmpty() && s.value("preview") == "g3_green";
    });
    ASSERT_EQ(state.value("preview"), "g3_green") << Log().toStdString();
    EXPECT_EQ(state.value("paused"), "1");
    EXPECT_EQ(state.value("current"), "g1_blue");
    ExpectPreviewShows(QStringLiteral("opened_in_preview"), "g3_green", CardColour("g3_green"));
    ExpectProgramShows(QStringLiteral("opened_program"), "g2_red", CardColour("g2_red"));

    // The release takes what the preview showed.
    ASSERT_EQ(XdoTool({"key", "alt+Return"}), 0);
    state = WaitForPauseAt("g0_yellow");
    ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at g0_yellow; " << Log().toStdString();
    ExpectProgramShows(QStringLiteral("opened_taken"), "g3_green", CardColour("g3_green"));

    // An edit of the cued card, handed over.
    const QRgb edited = qRgb(80 * 255 / 100, 15 * 255 / 100, 15 * 255 / 100);
    ASSERT_TRUE(HandOver(QStringLiteral("edit.mcr"),
                         QStringLiteral("view_show preview\n@root = root\nbackground_shader (rgb 80 15 15)")));
    state = State();
    EXPECT_EQ(state.value("paused"), "1");
    EXPECT_EQ(state.value("current"), "g0_yellow");
    ExpectPreviewShows(QStringLiteral("edited_in_preview"), "the edited g0_yellow", edited);
    ExpectProgramShows(QStringLiteral("edited_program"), "g3_green", CardColour("g3_green"));

    ASSERT_EQ(XdoTool({"key", "alt+Return"}), 0);
    state = WaitForPauseAt("g3_green");
    ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at g3_green; " << Log().toStdString();
    ExpectProgramShows(QStringLiteral("edited_taken"), "g0_yellow", edited);

    // Escape ends the run; what is on air stays.
    ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
    state = WaitForState([](const QHash<QString, QString>& s) { return s.value("settled") == "1"; });
    ASSERT_EQ(state.value("settled"), "1") << "the run did not end; " << Log().toStdString();
    ExpectProgramShows(QStringLiteral("cancelled"), "g0_yellow", edited);
}

// Paused with yellow on air and blue cued, the sequence window worked in: the program graphic
// changes only by the run's takes. An edit handed over with no window named (the program
// graphic is the current graphic of the run), F9, a letter, Ctrl+V and Ctrl+Z typed with the
// program window clicked are each refused with the reason on the status line and in the log, and at every
// step the program's window, graphic and title name the card on air, the preview keeping the
// cued card. A letter typed after the run's start and after a release goes to the window
// worked in, never to the program window. Alt+Enter takes the cued card; Escape ends the run.
void SequencePauseOnAir::NothingButTheRunChangesTheProgramGraphic(const QString& desk)
{
    SetUpRun(QStringLiteral("efx_cut name=\"%1\" control=pause\nsequence_cursor down\n"
                            "efx_cut name=\"%2\" control=pause\nsequence_cursor down\n"
                            "efx_cut name=\"%3\" control=pause")
                 .arg(CardPath("g1_blue"), CardPath("g2_red"), CardPath("g3_green")));
    ClickRun();
    QHash<QString, QString> state = WaitForPauseAt("g1_blue");
    ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at g1_blue; " << Log().toStdString();
    ExpectKeysStayWhereWorked(desk + QStringLiteral("_start"), "g0_yellow");
    ExpectProgramShows(desk + QStringLiteral("_start"), "g0_yellow", CardColour("g0_yellow"));

    // An edit handed over with no window named.
    int refused = int(Log().count(held));
    ASSERT_TRUE(HandOver(desk + QStringLiteral("_edit.mcr"), QStringLiteral("background_shader (rgb 80 15 15)")));
    EXPECT_GT(Log().count(held), refused) << Log().toStdString();
    state = State();
    EXPECT_EQ(state.value("message"), held);
    EXPECT_EQ(state.value("paused"), "1");
    EXPECT_EQ(state.value("current"), "g1_blue");
    ExpectProgramShows(desk + QStringLiteral("_edit"), "g0_yellow", CardColour("g0_yellow"));
    ExpectPreviewShows(desk + QStringLiteral("_edit_preview"), "g1_blue", CardColour("g1_blue"));

    // The program window clicked, then F9, a letter, a paste and an undo.
    const QHash<QString, QRect> places = Places();
    ASSERT_TRUE(places.contains("program")) << "the program window is not on the screen";
    ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(places["program"].center().x()),
                       QString::number(places["program"].center().y()), "click", "1"}),
              0);
    state = WaitForState([](const QHash<QString, QString>& s) { return s.value("active").startsWith("Program"); });
    ASSERT_TRUE(state.value("active").startsWith("Program")) << state.value("active").toStdString();
    for (const char* key : {"F9", "q", "ctrl+v", "ctrl+z"}) {
        SCOPED_TRACE(key);
        refused = int(Log().count(held));
        ASSERT_EQ(XdoTool({"key", key}), 0);
        state = WaitForState([&](const QHash<QString, QString>& s) {
            return !s.value("modal").isEmpty() || Log().count(held) > refused;
        });
        ASSERT_EQ(state.value("modal"), QString()) << key << " opened a dialog over the program window";
        EXPECT_GT(Log().count(held), refused) << Log().toStdString();
        ExpectProgramShows(QStringLiteral("%1_key_%2").arg(desk, QLatin1String(key)), "g0_yellow", CardColour("g0_yellow"));
    }

    // The release takes the cued card; the keys go back to the window worked in.
    ASSERT_EQ(XdoTool({"key", "alt+Return"}), 0);
    state = WaitForPauseAt("g2_red");
    ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at g2_red; " << Log().toStdString();
    ExpectKeysStayWhereWorked(desk + QStringLiteral("_released"), "g1_blue");
    ExpectProgramShows(desk + QStringLiteral("_released"), "g1_blue", CardColour("g1_blue"));

    // Escape ends the run; what is on air stays.
    ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
    state = WaitForState([](const QHash<QString, QString>& s) { return s.value("settled") == "1"; });
    ASSERT_EQ(state.value("settled"), "1") << "the run did not end; " << Log().toStdString();
    ExpectProgramShows(desk + QStringLiteral("_cancelled"), "g1_blue", CardColour("g1_blue"));
}

TEST_F(SequencePauseOnAir, AtAPauseNothingButTheRunChangesTheProgramGraphic)
{
    NothingButTheRunChangesTheProgramGraphic(QStringLiteral("held_bare"));
}

TEST_F(SequencePauseOnAir, UnderAWindowManagerNothingButTheRunChangesTheProgramGraphicEither)
{
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    NothingButTheRunChangesTheProgramGraphic(QStringLiteral("held_openbox"));
}
} // namespace
