// Sequences played from the desk on a real X display (a virtual one, Xvfb, with no window
// manager): the operator clicks RUN in the sequence window (xdotool) and watches the program
// window. The program runs in a process of its own (sequence_window_peer) with a fresh
// profile and tells where its RUN button and its windows stand; every picture of the screen
// (ImageMagick's import) taken while the run plays shows in the program window the card going
// out, the card coming in or a mix of the two, never an empty window or a card of before; once
// the run is over each of the program and preview windows shows the card its title names.
// Played: two cuts, two dissolves, then a cut and two dissolves. A run that waits at its
// events and is released with Alt+Enter shows at every pause the card on air in the program
// window and the next in the preview. The pictures that fail are kept in the build folder's
// test-output.
#include "saved_pictures.h"
#include "sequence_cards_on_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <map>
#include <memory>

namespace
{
// The pixel lies on the line from one card's colour to the other's (within a few levels for
// the rounding of the mix and the window system).
bool on_the_way(QRgb pixel, const CARD& from, const CARD& to)
{
    constexpr int slack = 6;
    const int a[3] = {card_level(from.red), card_level(from.green), card_level(from.blue)};
    const int b[3] = {card_level(to.red), card_level(to.green), card_level(to.blue)};
    const int p[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    // The position along the line that fits best, then the distance of each channel there.
    double along = 0;
    double length = 0;
    for (int i = 0; i < 3; ++i) {
        along += double(p[i] - a[i]) * double(b[i] - a[i]);
        length += double(b[i] - a[i]) * double(b[i] - a[i]);
    }
    const double t = length > 0 ? std::clamp(along / length, 0.0, 1.0) : 0.0;
    for (int i = 0; i < 3; ++i)
        if (std::abs(double(p[i]) - (a[i] + t * (b[i] - a[i]))) > slack)
            return false;
    return true;
}

class SequenceRunOnDisplay : public SEQUENCE_CARDS_ON_DISPLAY {
protected:
    // The program window's picture at each sample point is a card of the run or a mix of two
    // cards played one after the other; the points that are not, as text.
    QString StrayPoints(const QImage& screen, const QRect& program, const std::vector<const CARD*>& order)
    {
        QString stray;
        for (const QPoint& at : sample_points(program)) {
            const QRgb pixel = screen.pixel(at);
            bool fits = false;
            for (size_t i = 0; i + 1 < order.size() && !fits; ++i)
                fits = on_the_way(pixel, *order[i], *order[i + 1]);
            if (!fits)
                stray += pixel_at_text(pixel, at);
        }
        return stray;
    }
};

TEST_F(SequenceRunOnDisplay, TheProgramWindowShowsOnlyWhatGoesToAirAndAfterTheRunWhatItNames)
{
    // The cards, saved from the preview; the yellow one goes to air before the first run.
    QString macro = SaveCardsMacro();
    // The yellow card on air, and the desk laid out for playback: the program and preview
    // windows side by side above the sequence window.
    macro += QStringLiteral("file_open \"%1\"\ntransfer preview_to_program\nview_show program\n"
                            "file_open \"%2\"\nview_show sequence\nwindow load_layout \"Sequence Playback\"\n"
                            "message \"The cards are made\"\n")
                 .arg(CardPath("g0_yellow"), Dir() + QStringLiteral("/sequence_new.seq"));
    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), Dir() + QStringLiteral("/sequence_new.seq")));
    ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("cards.mcr"), macro)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("The cards are made"))) << Log().toStdString();

    struct EVENT {
        const char* kind;   // efx_cut or dissolve
        const char* card;
    };
    struct RUN {
        const char* label;
        std::vector<EVENT> events;
    };
    const RUN runs[] = {
        {"two_cuts", {{"efx_cut", "g1_blue"}, {"efx_cut", "g2_red"}}},
        {"two_dissolves", {{"dissolve", "g3_green"}, {"dissolve", "g1_blue"}}},
        {"cut_dissolve_dissolve", {{"efx_cut", "g0_yellow"}, {"dissolve", "g2_red"}, {"dissolve", "g3_green"}}},
    };
    const CARD* on_air = card_named(QStringLiteral("g0_yellow"));
    for (const RUN& run : runs) {
        SCOPED_TRACE(run.label);
        QString events = QStringLiteral("clear sequence\nsequence_select 1\n");
        std::vector<const CARD*> order = {on_air};
        for (const EVENT& event : run.events) {
            const bool cut = QLatin1String(event.kind) == QLatin1String("efx_cut");
            events += QStringLiteral("%1 name=\"%2\"%3\nsequence_cursor down\n")
                          .arg(QString::fromLatin1(event.kind), CardPath(event.card),
                               cut ? QString() : QStringLiteral(" rate=1 units=seconds"));
            order.push_back(card_named(QString::fromLatin1(event.card)));
        }
        events += QStringLiteral("sequence_cursor top\nview_show sequence");
        ASSERT_TRUE(Play(QStringLiteral("%1.mcr").arg(run.label), events)) << Log().toStdString();
        QHash<QString, QString> state = State();
        ASSERT_EQ(state.value("events").toInt(), int(run.events.size())) << Log().toStdString();

        const QHash<QString, QRect> places = Places();
        for (const char* name : {"run", "program", "preview"})
            ASSERT_TRUE(places.contains(name)) << name << " is not on the screen";
        const QRect program = places["program"];
        ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("sequence_run_%1_before.png").arg(run.label))));
        ASSERT_EQ(OnDisplay(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(places["run"].center().x()),
                                                        QString::number(places["run"].center().y()), "click", "1"}),
                  0);

        // Pictures of the screen until the run is over and the windows have drawn.
        int stray = 0;
        QElapsedTimer guard;
        guard.start();
        bool started = false;
        for (;;) {
            const QString path = test_output_path(QStringLiteral("sequence_run_%1_grab.png").arg(run.label));
            ASSERT_TRUE(Screenshot(path));
            const QImage screen(path);
            ASSERT_FALSE(screen.isNull());
            const QString wrong = StrayPoints(screen, program, order);
            if (!wrong.isEmpty()) {
                const QString kept = QStringLiteral("sequence_run_%1_stray_%2.png").arg(run.label).arg(++stray);
                screen.save(test_output_path(kept), "PNG");
                ADD_FAILURE() << "the program window shows neither a card of the run nor a mix: " << wrong.toStdString()
                              << "; see " << kept.toStdString();
            }
            state = State();
            started = started || state.value("playing") == "1" || state.value("program") != QLatin1String(on_air->name);
            if (started && state.value("playing") == "0" && state.value("settled") == "1")
                break;
            ASSERT_LT(guard.elapsed(), 300000) << "the run did not end; " << Log().toStdString();
        }

        // After the run each window shows what it names; the program the last card played.
        const CARD* last = order.back();
        EXPECT_EQ(state.value("program"), QLatin1String(last->name));
        EXPECT_TRUE(state.value("program_title").contains(QLatin1String(last->name)))
            << state.value("program_title").toStdString();
        const QString after = test_output_path(QStringLiteral("sequence_run_%1_after.png").arg(run.label));
        // The screen is read once both windows have painted what they hold.
        QString program_differs, preview_differs;
        const CARD* preview_card = card_named(state.value("preview"));
        ASSERT_NE(preview_card, nullptr) << "the preview holds " << state.value("preview").toStdString();
        EXPECT_TRUE(state.value("preview_title").contains(QLatin1String(preview_card->name)))
            << state.value("preview_title").toStdString();
        const QHash<QString, QRect> shown = Places();
        QElapsedTimer painting;
        painting.start();
        do {
            ASSERT_TRUE(Screenshot(after));
            const QImage screen(after);
            program_differs = Differences(screen, shown["program"], *last);
            preview_differs = Differences(screen, shown["preview"], *preview_card, 3);
        } while ((!program_differs.isEmpty() || !preview_differs.isEmpty()) && painting.elapsed() < 60000);
        EXPECT_TRUE(program_differs.isEmpty()) << "the program window does not show " << last->name << ":"
                                               << program_differs.toStdString() << "; see " << after.toStdString();
        EXPECT_TRUE(preview_differs.isEmpty()) << "the preview window does not show " << preview_card->name << ":"
                                               << preview_differs.toStdString() << "; see " << after.toStdString();
        on_air = last;
    }
}
// A run that waits at its events, each released with Alt+Enter as the operator releases it:
// at every pause the program window shows the card on air, the card its title names, and the
// preview holds the card that comes next (and shows it when it is in view); once the run is
// over the program shows the last. Played with the preview hidden behind the desk and with
// program and preview side by side.
TEST_F(SequenceRunOnDisplay, AtEveryPauseTheProgramWindowShowsTheCardOnAirAndThePreviewTheNext)
{
    QString macro = SaveCardsMacro();
    macro += QStringLiteral("file_open \"%1\"\nfile_open \"%2\"\nview_show sequence\n"
                            "efx_cut name=\"%3\"\nsequence_cursor down\n"
                            "efx_cut name=\"%4\" control=pause\nsequence_cursor down\n"
                            "efx_cut name=\"%5\" control=pause\nsequence_cursor top\n"
                            "message \"The cards are made\"\n")
                 .arg(CardPath("g0_yellow"), Dir() + QStringLiteral("/sequence_new.seq"), CardPath("g2_red"),
                      CardPath("g1_blue"), CardPath("g3_green"));
    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), Dir() + QStringLiteral("/sequence_new.seq")));
    ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("cards.mcr"), macro)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("The cards are made"))) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}), 0);

    struct PAUSE {
        const char* on_air;
        const char* next;
    };
    const PAUSE pauses[] = {{"g2_red", "g1_blue"}, {"g1_blue", "g3_green"}};
    struct CASE {
        const char* label;
        const char* preview;   // how the layout leaves the preview window
        bool preview_in_view;
    };
    const CASE cases[] = {{"preview_hidden", "view_hide preview", false}, {"both_in_view", "view_show preview", true}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        // The desk laid out for playback, the yellow card on air and the cursor on the first event.
        ASSERT_TRUE(Play(QStringLiteral("%1.mcr").arg(c.label),
                         QStringLiteral("view_show preview\nfile_open \"%1\"\ntransfer preview_to_program\n"
                                        "view_show program\nview_show sequence\n"
                                        "window load_layout \"Sequence Playback\"\n%2\nsequence_cursor top")
                             .arg(CardPath("g0_yellow"), QString::fromLatin1(c.preview))))
            << Log().toStdString();
        const auto settled = [](const QHash<QString, QString>& s) { return s.value("settled") == "1"; };
        QHash<QString, QString> state = WaitForState(settled);
        ASSERT_EQ(state.value("program"), QStringLiteral("g0_yellow"));
        QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("run")) << "RUN is not on the screen";
        ASSERT_TRUE(places.contains("program")) << "the program window is not on the screen";
        ASSERT_EQ(places.contains("preview"), c.preview_in_view);
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(places["run"].center().x()),
                           QString::number(places["run"].center().y()), "click", "1"}),
                  0);

        for (const PAUSE& pause : pauses) {
            SCOPED_TRACE(pause.next);
            state = WaitForState([&](const QHash<QString, QString>& s) {
                return s.value("paused") == "1" && s.value("current") == QLatin1String(pause.next) &&
                       s.value("drawn") == "1";
            });
            ASSERT_EQ(state.value("paused"), "1") << "the run did not wait at " << pause.next << "; "
                                                  << Log().toStdString();
            const QString kept =
                test_output_path(QStringLiteral("sequence_pause_%1_at_%2.png").arg(c.label, pause.next));
            places = Places();
            const QImage screen = ScreenShowingCards(kept, places, c.preview_in_view);
            ASSERT_FALSE(screen.isNull()) << "the windows did not settle on cards; see " << kept.toStdString();
            const CARD& on_air = *card_named(QLatin1String(pause.on_air));
            const CARD& next = *card_named(QLatin1String(pause.next));
            EXPECT_EQ(state.value("program"), QLatin1String(on_air.name));
            EXPECT_TRUE(state.value("program_title").contains(QLatin1String(on_air.name)))
                << state.value("program_title").toStdString();
            const QString program_differs = Differences(screen, places["program"], on_air);
            EXPECT_TRUE(program_differs.isEmpty())
                << "the program window, titled \"" << state.value("program_title").toStdString()
                << "\", does not show the card on air, " << on_air.name << ", but "
                << ShownCard(screen, places["program"]) << ":" << program_differs.toStdString() << "; see "
                << kept.toStdString();
            EXPECT_EQ(state.value("preview"), QLatin1String(next.name));
            if (c.preview_in_view) {
                const QString preview_differs = Differences(screen, places["preview"], next, 3);
                EXPECT_TRUE(preview_differs.isEmpty())
                    << "the preview window does not show the next card, " << next.name << ", but "
                    << ShownCard(screen, places["preview"], 3) << ":" << preview_differs.toStdString() << "; see "
                    << kept.toStdString();
            }
            ASSERT_EQ(XdoTool({"key", "alt+Return"}), 0);
        }
        state = WaitForState(settled);
        ASSERT_EQ(state.value("settled"), "1") << "the run did not end; " << Log().toStdString();
        EXPECT_EQ(state.value("program"), QStringLiteral("g3_green"));
        const QString after = test_output_path(QStringLiteral("sequence_pause_%1_after.png").arg(c.label));
        places = Places();
        const QImage screen = ScreenShowingCards(after, places, false);
        ASSERT_FALSE(screen.isNull()) << "the program window did not settle on a card; see " << after.toStdString();
        EXPECT_TRUE(Differences(screen, places["program"], *card_named(QStringLiteral("g3_green"))).isEmpty())
            << "the program window shows " << ShownCard(screen, places["program"]) << " after the run; see "
            << after.toStdString();
    }
}

// Browse... clicked in the sequence window opens the graphics browser on the sequence: the
// graphic double-clicked there fills the event under the cursor, and the title in the
// preview stays as it was.
TEST_F(SequenceRunOnDisplay, BrowseFillsTheEventWithTheGraphicDoubleClicked)
{
    QString macro = SaveCardsMacro();
    macro += QStringLiteral("file_open \"%1\"\ncd name=\"%2\" type=1\nfile_open \"%3\"\nclear sequence\n"
                            "sequence_select 1\nview_show sequence\nmessage \"The cards are made\"\n")
                 .arg(CardPath("g0_yellow"), Dir(), Dir() + QStringLiteral("/sequence_new.seq"));
    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("sequence_new.seq")), Dir() + QStringLiteral("/sequence_new.seq")));
    ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("cards.mcr"), macro)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("The cards are made"))) << Log().toStdString();
    ASSERT_EQ(State().value("event0"), QString());

    const auto click = [this](const QRect& place, const char* times) {
        return OnDisplay(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(place.center().x()),
                                                     QString::number(place.center().y()), "click", "--repeat",
                                                     QString::fromLatin1(times), "1"});
    };
    QHash<QString, QRect> places = Places();
    ASSERT_TRUE(places.contains("browse")) << "Browse... is not on the screen";
    ASSERT_EQ(click(places["browse"], "1"), 0);
    // The browser lists the cards' folder.
    QElapsedTimer guard;
    guard.start();
    while (!(places = Places()).contains("cell_g2_red.kvo") && guard.elapsed() < 120000)
        QThread::msleep(100);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("sequence_browse_opened.png"))));
    ASSERT_TRUE(places.contains("cell_g2_red.kvo")) << "the browser shows no g2_red: " << QStringList(places.keys()).join(u' ').toStdString() << "\n"
                                                 << Log().toStdString();
    ASSERT_EQ(click(places["cell_g2_red.kvo"], "2"), 0);

    QHash<QString, QString> state;
    guard.restart();
    do
        state = State();
    while (state.value("event0").isEmpty() && guard.elapsed() < 120000);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("sequence_browse_picked.png"))));
    EXPECT_EQ(QFileInfo(state.value("event0")).completeBaseName(), QStringLiteral("g2_red")) << Log().toStdString();
    EXPECT_EQ(state.value("preview"), QStringLiteral("g0_yellow"));
}


// A new title saved (Ctrl+S puts up Save As) under the name and type the dialog offers, then Sequence
// Playback (F11) and its Browse...: the browser lists the title beside the sequence window,
// clear of the list's columns, and the title double-clicked fills the event. A copy of it
// put into the folder while the browser is open shows there at once, on the screen.
TEST_F(SequenceRunOnDisplay, ATitleSavedAsOfferedIsBrowsedIntoTheEventAndACopyShowsAtOnce)
{
    const QString titles = Dir() + QStringLiteral("/titles");
    ASSERT_TRUE(QDir().mkpath(titles));
    const QString macro = QStringLiteral("view_show preview\n@root = root\nbackground_shader (rgb 0 60 0)\n"
                                         "rectangle box=(fbox -100 -205 -300 300) look=(look (face (rgb 55 6 8)))\n"
                                         "cd name=\"%1\" type=1\nmessage \"The title is made\"\n")
                              .arg(titles);
    ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("title.mcr"), macro)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("The title is made"))) << Log().toStdString();
    ASSERT_TRUE(WaitForLog(QStringLiteral("(splash closed): done"))) << Log().toStdString();
    ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}), 0);

    // Save (Ctrl+S) of the untitled title puts up Save As; Enter takes the name it offers.
    ASSERT_EQ(XdoTool({"key", "ctrl+s"}), 0);
    ASSERT_EQ(WaitForState([](const auto& s) { return !s.value("modal").isEmpty(); }).value("modal"), "Save Vellastro Graphic As")
        << Log().toStdString();
    // The name it offers, in the field that has the keyboard.
    const QString offered = WaitForState([](const auto& s) { return !s.value("modal_text").isEmpty(); }).value("modal_text");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("browse_saved_dialog.png"))));
    ASSERT_FALSE(offered.isEmpty()) << "the Save As dialog offers no name";
    ASSERT_EQ(XdoTool({"key", "Return"}), 0);
    QStringList saved;
    QElapsedTimer guard;
    guard.start();
    while ((saved = QDir(titles).entryList(QDir::Files)).isEmpty() && guard.elapsed() < 120000)
        QThread::msleep(100);
    ASSERT_EQ(saved.size(), 1) << saved.join(u' ').toStdString() << "\n" << Log().toStdString();
    // The desk has the keys again once the dialog has gone.
    ASSERT_EQ(WaitForState([](const auto& s) { return s.value("modal").isEmpty(); }).value("modal"), "");
    const QString name = saved.front();
    EXPECT_EQ(name, offered);
    EXPECT_TRUE(name.endsWith(QStringLiteral(".qvx"))) << name.toStdString();

    // Sequence Playback, and its Browse....
    ASSERT_EQ(XdoTool({"key", "F11"}), 0);
    QHash<QString, QRect> places;
    guard.restart();
    while (!(places = Places()).contains("browse") && guard.elapsed() < 120000)
        QThread::msleep(100);
    ASSERT_TRUE(places.contains("browse")) << "Browse... is not on the screen";
    const auto click = [this](const QRect& place, const char* times) {
        return OnDisplay(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(place.center().x()),
                                                     QString::number(place.center().y()), "click", "--repeat",
                                                     QString::fromLatin1(times), "1"});
    };
    ASSERT_EQ(click(places["browse"], "1"), 0);
    const QString cell = QStringLiteral("cell_") + name;
    guard.restart();
    while (!(places = Places()).contains(cell) && guard.elapsed() < 120000)
        QThread::msleep(100);
    const QString opened = test_output_path(QStringLiteral("browse_saved_listed.png"));
    ASSERT_TRUE(Screenshot(opened));
    ASSERT_TRUE(places.contains(cell)) << "the browser does not list " << name.toStdString() << ": "
                                       << State().value("file_labels").toStdString() << "; see " << opened.toStdString();
    ASSERT_TRUE(places.contains("file_browser") && places.contains("event_columns"));
    EXPECT_FALSE(places["file_browser"].intersects(places["event_columns"]))
        << "the browser covers the list's columns; see " << opened.toStdString();

    ASSERT_EQ(click(places[cell], "2"), 0);
    QHash<QString, QString> state;
    guard.restart();
    do
        state = State();
    while (state.value("event0").isEmpty() && guard.elapsed() < 120000);
    EXPECT_EQ(QFileInfo(state.value("event0")).fileName(), name) << Log().toStdString();

    // The browser as it stands with the event filled, once it has painted (listed is not yet
    // drawn, and the double-click marks the cell).
    const QImage before = SteadyScreen(test_output_path(QStringLiteral("browse_saved_event_filled.png")));
    ASSERT_FALSE(before.isNull());
    // A copy made while the browser is open: its cell comes up with no other input.
    const QString copy = QStringLiteral("copied") + name.mid(name.lastIndexOf(u'.'));
    ASSERT_TRUE(QFile::copy(QDir(titles).filePath(name), QDir(titles).filePath(copy)));
    // Nothing else happens meanwhile. The desk's refresh once a minute would list the copy
    // too, so the wait ends well before that: only the watch of the folder lists it in time.
    guard.restart();
    while (!(places = Places()).contains(QStringLiteral("cell_") + copy) && guard.elapsed() < 30000)
        QThread::msleep(100);
    const QString followed = test_output_path(QStringLiteral("browse_saved_copy_shown.png"));
    ASSERT_TRUE(Screenshot(followed));
    ASSERT_TRUE(places.contains(QStringLiteral("cell_") + copy))
        << "the copy is not listed: " << State().value("file_labels").toStdString() << "; see " << followed.toStdString();
    // On the screen the browser shows one more cell than before (the cells keep the names'
    // order, so the copy may stand where the title stood): its window changes by half a cell,
    // once it has painted what it lists.
    const QRect cell_place = places[QStringLiteral("cell_") + copy];
    const QRect browser = places["file_browser"] & before.rect();
    const int enough = cell_place.width() * cell_place.height() / 2;
    const auto changed_in = [&](const QImage& after) {
        int changed = 0;
        for (int y = browser.top(); y <= browser.bottom(); ++y)
            for (int x = browser.left(); x <= browser.right(); ++x)
                changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
        return changed;
    };
    SettledScreen(followed, [&](const QImage& after) { return changed_in(after) > enough; });
    EXPECT_GT(changed_in(QImage(followed)), enough)
        << "the browser on the screen did not change; see " << followed.toStdString();
}

// Events whose units are lines per frame, the last under the cursor (drawn bold): on the
// screen each Units cell shows the whole word, as wide as it is drawn, not cut short.
TEST_F(SequenceRunOnDisplay, TheUnitsCellShowsLinesPerFrameWhole)
{
    const QString macro = QStringLiteral(
        "view_show preview\nwindow load_layout \"Sequence Playback\"\npush_up rate=8 units=lines/frame\n"
        "sequence_cursor down\nroll rate=4 units=lines/frame\nmessage \"The events are made\"\n");
    ASSERT_TRUE(StartPeer(WriteMacro(QStringLiteral("units.mcr"), macro)));
    ASSERT_TRUE(WaitForLog(QStringLiteral("The events are made"))) << Log().toStdString();
    QHash<QString, QString> state = WaitForState([](const auto& s) { return s.value("units1_text") == "lines/frame"; });
    ASSERT_EQ(state.value("units0_text"), "lines/frame");
    ASSERT_EQ(state.value("units1_text"), "lines/frame");
    const QHash<QString, QRect> places = Places();
    const QString path = test_output_path(QStringLiteral("sequence_units.png"));
    const QImage screen = SteadyScreen(path);
    ASSERT_FALSE(screen.isNull()) << "no screenshot in " << path.toStdString();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const QString key = QStringLiteral("units%1").arg(row);
        ASSERT_TRUE(places.contains(key));
        const QRect cell = places[key] & screen.rect();
        // The columns the text's dark strokes reach.
        int first = -1, end = -1;
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top() + 1; y < cell.bottom(); ++y)
                if (qGray(screen.pixel(x, y)) < 110) {
                    if (first < 0)
                        first = x;
                    end = x + 1;
                    break;
                }
        const int drawn = first < 0 ? 0 : end - first;
        EXPECT_GE(drawn, state.value(key + "_width").toInt() - 3)
            << "the Units cell shows less than its text (" << drawn << " of " << state.value(key + "_width").toStdString()
            << " dots); see " << path.toStdString();
    }
}
} // namespace
