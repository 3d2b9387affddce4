// The layer browser on a real X display (a virtual one, Xvfb, with no window manager),
// worked with xdotool as an operator works it: the program runs in a process of its own
// (browser_window_peer) that tells where the list's items stand and what it learned, and
// the presses, moves and releases go through the X server to wherever the program's
// windows hold the mouse. Layer 2 dragged onto layer 5 drops there, learned as the two
// commands an operator would type, and the mouse is free again: the File menu opens on a
// click. The spelling check's correction dialog, answered with clicks and typed keys:
// a change of the first word goes on to every word Hunspell's own tool lists. The
// pictures of the screen are kept in the build folder's test-output.
#include "saved_pictures.h"
#include "peer_on_display.h"
#include "support/tool_locale.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <memory>

namespace
{
class LayerBrowserOnDisplay : public PEER_ON_DISPLAY {
protected:
    bool StartPeer(const QString& macro)
    {
        return PEER_ON_DISPLAY::StartPeer(QStringLiteral(BROWSER_WINDOW_PEER), {macro});
    }
    int Xdo(const QStringList& arguments) { return OnDisplay(QStringLiteral("xdotool"), arguments); }
    int MoveTo(QPoint at)
    {
        return Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
    }

    // Six rectangles named A to F, each a colour of its own, then the layer browser.
    static QString six_layers_macro()
    {
        QString macro = QStringLiteral("@root = root\n");
        const char* colours[] = {"90 10 10", "10 90 10", "10 10 90", "90 90 10", "10 90 90", "90 10 90"};
        for (int i = 0; i < 6; ++i)
            macro += QStringLiteral("rectangle box=(fbox %1 %2 %3 %4) look=(look (face (rgb %5))) layer_name=%6\n")
                         .arg(150 - i * 20)
                         .arg(-100 + i * 20)
                         .arg(-320 + i * 100)
                         .arg(-240 + i * 100)
                         .arg(QString::fromLatin1(colours[i]))
                         .arg(QChar(u'A' + i));
        return macro + QStringLiteral("view_show layer_browser\n");
    }
    // The six layers' items on the screen, once the list shows them all; the number of
    // layers before A (the empty text field the program may start with).
    QHash<QString, QRect> SixItems(int* first)
    {
        const QHash<QString, QString> state =
            WaitForState([](const auto& s) { return s.value("names").endsWith("ABCDEF") && s.contains("labels"); });
        *first = state.value("count").toInt() - 6;
        QHash<QString, QRect> places;
        QElapsedTimer shown;
        shown.start();
        for (places = Places(); !places.contains(QStringLiteral("item%1").arg(*first + 5)) && shown.elapsed() < 120000;
             places = Places())
            QThread::msleep(100);
        return places;
    }
};

TEST_F(LayerBrowserOnDisplay, LayerTwoDroppedOnFiveLearnsSelectAndSetAndFreesTheMouse)
{
    ASSERT_TRUE(StartPeer(WriteMacro("six_layers.mcr", six_layers_macro())));
    int first = 0;
    const QHash<QString, QRect> places = SixItems(&first);
    ASSERT_GE(first, 0);
    QHash<QString, QString> state;
    const QString from = QStringLiteral("item%1").arg(first + 1), to = QStringLiteral("item%1").arg(first + 4);
    ASSERT_TRUE(places.contains(from) && places.contains(to) && places.contains("file_menu")) << Log().toStdString();
    ASSERT_EQ(Ask("learn"), "learning");

    // Pressed on B, moved in steps to E, released there.
    ASSERT_EQ(MoveTo(places[from].center()), 0);
    ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
    const QPoint start = places[from].center(), end = places[to].center();
    for (int step = 1; step <= 8; ++step)
        ASSERT_EQ(MoveTo(start + (end - start) * step / 8), 0);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("layer_browser_dragging.png"))));
    ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
    state = WaitForState([](const auto& s) { return s.value("learned").count(u'|') >= 1 && s.value("dragging") == "0"; });
    const QStringList learned = state.value("learned").split(u'|');
    ASSERT_EQ(learned.size(), 2) << state.value("learned").toStdString();
    EXPECT_TRUE(learned[0].startsWith("layer_select")) << learned[0].toStdString();
    EXPECT_TRUE(learned[0].contains(QString::number(first + 2))) << learned[0].toStdString();
    EXPECT_TRUE(learned[1].startsWith("layer_position")) << learned[1].toStdString();
    EXPECT_TRUE(learned[1].contains("set")) << learned[1].toStdString();
    EXPECT_TRUE(learned[1].endsWith(QString::number(first + 5))) << learned[1].toStdString();
    EXPECT_TRUE(state.value("names").endsWith("ACDEBF")) << state.value("names").toStdString();
    EXPECT_EQ(state.value("grabber"), "0");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("layer_browser_dropped.png"))));

    // The mouse is the desk's again: a click on File opens its menu.
    ASSERT_EQ(MoveTo(places["file_menu"].center()), 0);
    ASSERT_EQ(Xdo({"click", "1"}), 0);
    state = WaitForState([](const auto& s) { return s.value("popup") == "1"; });
    EXPECT_EQ(state.value("popup"), "1") << "the File menu did not open";
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("layer_browser_file_menu.png"))));
    ASSERT_EQ(Xdo({"key", "Escape"}), 0);
}

// The words Hunspell's own tool reports for the text, in order.
QStringList hunspell_list(const QString& text)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("hunspell"), {QStringLiteral("-d"), QStringLiteral("en_US"), QStringLiteral("-l")});
    if (!tool.waitForStarted())
        return {QStringLiteral("<hunspell did not start>")};
    tool.write(text.toUtf8() + '\n');
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST_F(LayerBrowserOnDisplay, AChangeOfTheFirstWordGoesOnToEveryWordHunspellLists)
{
    const QString text = QStringLiteral("Teh cat sat on teh matt");
    ASSERT_TRUE(StartPeer(WriteMacro(
        "spelling.mcr", QStringLiteral("@root = root\nfield box=(fbox 100 -100 -300 300) string=\"%1\"\n").arg(text))));
    QHash<QString, QString> state = WaitForState([&](const auto& s) { return s.value("text") == text; });
    ASSERT_EQ(state.value("text"), text) << Log().toStdString();
    ASSERT_EQ(Ask("spell"), "checking");

    const QHash<QString, QString> fixes = {{"Teh", "The"}, {"teh", "the"}, {"matt", "mat"}};
    QStringList offered;
    for (;;) {
        state = WaitForState([](const auto& s) { return s.value("spell_done") == "1" || !s.value("spell_word").isEmpty(); });
        if (state.value("spell_done") == "1" || state.value("spell_word").isEmpty())
            break;
        const QString word = state.value("spell_word");
        offered << word;
        ASSERT_LE(offered.size(), 5) << offered.join(' ').toStdString();
        QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("spell_new_text") && places.contains("spell_change"));
        if (offered.size() == 1)
            ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("spell_check_dialog.png"))));
        // Into the Change to box, everything in it replaced by the fix, then Change.
        ASSERT_EQ(MoveTo(places["spell_new_text"].center()), 0);
        ASSERT_EQ(Xdo({"click", "1"}), 0);
        ASSERT_EQ(Xdo({"key", "ctrl+a"}), 0);
        ASSERT_EQ(Xdo({"type", "--delay", "40", fixes.value(word, word)}), 0);
        // The box holds the fix before Change is clicked (the keys take their time).
        const QString fix = fixes.value(word, word);
        state = WaitForState([&](const auto& s) { return s.value("spell_text") == fix; });
        ASSERT_EQ(state.value("spell_text"), fix);
        ASSERT_EQ(MoveTo(places["spell_change"].center()), 0);
        ASSERT_EQ(Xdo({"click", "1"}), 0);
        // The dialog for this word goes before the next one comes.
        state = WaitForState([&](const auto& s) { return s.value("spell_word") != word || s.value("spell_done") == "1"; });
        if (state.value("spell_word") == word)
            break;
    }
    state = WaitForState([](const auto& s) { return s.value("spell_done") == "1"; });
    EXPECT_EQ(state.value("spell_done"), "1");
    EXPECT_EQ(offered, hunspell_list(text));
    EXPECT_EQ(state.value("text"), QStringLiteral("The cat sat on the mat"));
}

// The file browser's window dragged by its right edge, then by its top edge, with the
// real mouse: each time it settles on whole cells, the opposite edges where they were.
TEST_F(LayerBrowserOnDisplay, TheFileBrowserDraggedByAnEdgeSnapsToWholeCells)
{
    ASSERT_TRUE(StartPeer(WriteMacro("files.mcr", QStringLiteral("view_show browser\n"))));
    QHash<QString, QString> state = WaitForState([](const auto& s) { return s.contains("file_grid"); });
    ASSERT_TRUE(state.contains("file_grid")) << Log().toStdString();
    const auto frame_of = [](const QHash<QString, QString>& s) {
        const QStringList words = s.value("file_browser").split(u' ');
        return words.size() == 4 ? QRect(words[0].toInt(), words[1].toInt(), words[2].toInt(), words[3].toInt()) : QRect();
    };
    // Settled: the same place twice in a row.
    const auto settled = [&] {
        QRect last;
        QElapsedTimer guard;
        guard.start();
        for (;;) {
            QThread::msleep(200);
            const QRect now = frame_of(State());
            if (now == last || guard.elapsed() > 120000)
                return now;
            last = now;
        }
    };
    const int cell_width = 104, cell_height = 94;
    struct CASE {
        const char* what;
        bool right;   // else the top edge
        int by;
    };
    const CASE cases[] = {
        {"the right edge out by a cell and a half", true, cell_width * 3 / 2},
        {"the top edge down by a row and a third", false, cell_height * 4 / 3},
        {"the right edge in by two thirds of a cell", true, -cell_width * 2 / 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect before = settled();
        ASSERT_TRUE(before.isValid());
        const QPoint grip = c.right ? QPoint(before.right() - 1, before.center().y())
                                    : QPoint(before.center().x(), before.top() + 1);
        const QPoint to = grip + (c.right ? QPoint(c.by, 0) : QPoint(0, c.by));
        ASSERT_EQ(MoveTo(grip), 0);
        ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
        for (int step = 1; step <= 6; ++step)
            ASSERT_EQ(MoveTo(grip + (to - grip) * step / 6), 0);
        ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
        const QRect after = settled();
        if (c.right) {
            // The left edge stays; the width changes by whole cells.
            EXPECT_EQ(after.topLeft(), before.topLeft());
            EXPECT_EQ(after.height(), before.height());
            EXPECT_NE(after.width(), before.width());
            EXPECT_EQ((after.width() - before.width()) % cell_width, 0) << before.width() << " to " << after.width();
        } else {
            // The bottom edge stays; the height changes by whole rows.
            EXPECT_EQ(after.left(), before.left());
            EXPECT_EQ(after.bottom(), before.bottom());
            EXPECT_EQ(after.width(), before.width());
            EXPECT_NE(after.height(), before.height());
            EXPECT_EQ((after.height() - before.height()) % cell_height, 0) << before.height() << " to " << after.height();
        }
    }
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("file_browser_snapped.png"))));
}

// The look browser on the screen once its idle passes have drawn every sample: no cell
// anywhere in its list shows the grey placeholder. A double click on 29-3 (a texture face
// with a shadow) over the selected title text, by the real mouse, learns look_replace and
// nothing else, and the title is drawn with the texture.
TEST_F(LayerBrowserOnDisplay, TheLookBrowserShowsNoGreyCellAndADoubleClickOn29_3LearnsLookReplace)
{
    ASSERT_TRUE(StartPeer(WriteMacro(
        "looks.mcr", QStringLiteral("@root = root\nfield box=(fbox 120 -120 -300 300) string=\"HH\" "
                                    "font=(font size=200.)\n"))));
    QHash<QString, QString> state = WaitForState([](const auto& s) { return s.value("text") == "HH"; });
    ASSERT_EQ(state.value("text"), "HH") << Log().toStdString();
    // The text selected by a macro handed to the running program, once its window is up.
    ExpectCleanExit(Start({WriteMacro("select.mcr", "layer_select which=last\nselect what=all\n")}));
    state = WaitForState([](const auto& s) { return s.value("selected_letters").toInt() >= 2; });
    ASSERT_GE(state.value("selected_letters").toInt(), 2) << Log().toStdString();
    ASSERT_EQ(Ask("learn"), "learning");
    ASSERT_EQ(Ask("looks"), "opening");
    state = WaitForState([](const auto& s) { return s.value("looks_shown") == "1" && s.value("looks_drawn") == "1"; });
    ASSERT_EQ(state.value("looks_drawn"), "1");
    const QColor grey(state.value("placeholder"));
    const int index = 28 * 8 + 2;   // 29-3

    // Screens of the list from its top to its end: no placeholder cell (a block of its grey
    // the size of half a sample) in any of them.
    const auto grey_cell = [&](const QImage& screen, const QRect& area) {
        for (int y = area.top(); y + 24 <= area.bottom(); y += 4)
            for (int x = area.left(); x + 32 <= area.right(); x += 4) {
                bool all = true;
                for (int dy = 0; dy < 24 && all; dy += 3)
                    for (int dx = 0; dx < 32 && all; dx += 4)
                        all = screen.pixelColor(x + dx, y + dy).rgb() == grey.rgb();
                if (all)
                    return QPoint(x, y);
            }
        return QPoint(-1, -1);
    };
    for (int shown : {0, 100, 200, index, 319}) {
        SCOPED_TRACE(shown);
        ASSERT_EQ(Ask(QStringLiteral("show %1").arg(shown).toUtf8().constData()), "shown");
        const QHash<QString, QRect> places = Places();
        ASSERT_TRUE(places.contains("look_list"));
        const QString picture = test_output_path(QStringLiteral("look_browser_%1.png").arg(shown));
        // The screen once the scrolled list has been painted: the same picture twice.
        QImage screen;
        QElapsedTimer guard;
        guard.start();
        for (QImage last; guard.elapsed() < 120000; last = screen) {
            QThread::msleep(200);
            ASSERT_TRUE(Screenshot(picture));
            screen = QImage(picture);
            if (screen == last)
                break;
        }
        ASSERT_FALSE(screen.isNull());
        EXPECT_EQ(grey_cell(screen, places["look_list"].intersected(screen.rect())), QPoint(-1, -1)) << picture.toStdString();
    }

    ASSERT_EQ(Ask(QStringLiteral("show %1").arg(index).toUtf8().constData()), "shown");
    const QHash<QString, QRect> places = Places();
    const QString item = QStringLiteral("look_%1").arg(index);
    ASSERT_TRUE(places.contains(item));
    ASSERT_EQ(MoveTo(places[item].center()), 0);
    ASSERT_EQ(Xdo({"click", "--repeat", "2", "--delay", "60", "1"}), 0);
    state = WaitForState([](const auto& s) { return s.value("looks_shown") == "0" && !s.value("learned").isEmpty(); });
    // The whole click was queued before xdotool returned: what the program learned of it
    // is all there by the next answer.
    state = State();
    EXPECT_EQ(state.value("looks_shown"), "0");
    const QStringList learned = state.value("learned").split(u'|', Qt::SkipEmptyParts);
    ASSERT_EQ(learned.size(), 1) << state.value("learned").toStdString();
    EXPECT_TRUE(learned[0].startsWith("look_replace")) << learned[0].toStdString();
    EXPECT_TRUE(learned[0].contains("tex_stripes.tga")) << learned[0].toStdString();
    // The title's letters are filled with the stripes now.
    EXPECT_EQ(state.value("face_texture"), "tex_stripes.tga");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("look_browser_29-3_title.png"))));
}

// The RMSE, 0..1, of the best place of the small picture within the large one, as
// ImageMagick's subimage search finds it; 1 when the tool gives no answer.
double best_place_rmse(const QString& large, const QString& small)
{
    QProcess compare;
    pin_tool_locale(compare);
    compare.start(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"),
                                              QStringLiteral("-subimage-search"), large, small, QStringLiteral("null:")});
    if (!compare.waitForFinished(120000))
        return 1.0;
    const QString out = QString::fromLatin1(compare.readAllStandardError());
    const int open = out.indexOf(QLatin1Char('('));
    const int close = out.indexOf(QLatin1Char(')'), open);
    return open < 0 || close < 0 ? 1.0 : out.mid(open + 1, close - open - 1).toDouble();
}

// Layer 2 deleted with the Delete key in the list and put back by an undo handed to the
// program: on the screen each item's picture is its own layer drawn alone, as ImageMagick
// scales it (the restored layer in its place, not at the end).
TEST_F(LayerBrowserOnDisplay, AfterDeleteAndUndoEachThumbnailOnTheScreenIsItsOwnLayer)
{
    ASSERT_TRUE(StartPeer(WriteMacro("six_layers.mcr", six_layers_macro())));
    int first = 0;
    QHash<QString, QRect> places = SixItems(&first);
    ASSERT_GE(first, 0);
    const QString b = QStringLiteral("item%1").arg(first + 1);
    ASSERT_TRUE(places.contains(b)) << Log().toStdString();
    ASSERT_EQ(MoveTo(places[b].center()), 0);
    ASSERT_EQ(Xdo({"click", "1"}), 0);
    ASSERT_EQ(Xdo({"key", "Delete"}), 0);
    QHash<QString, QString> state = WaitForState([](const auto& s) { return s.value("names").endsWith("ACDEF"); });
    ASSERT_TRUE(state.value("names").endsWith("ACDEF")) << state.value("names").toStdString();
    // The undo handed to the running program by a second start, as a person would.
    ExpectCleanExit(Start({WriteMacro("undo.mcr", "undo\n")}));
    const QString label = QStringLiteral("%1 - B").arg(first + 2);
    state = WaitForState([&](const auto& s) {
        return s.value("names").endsWith("ABCDEF") && s.value("labels").split(u'|').value(first + 1) == label &&
               s.value("thumbnails_fresh") == "1";
    });
    ASSERT_EQ(state.value("thumbnails_fresh"), "1") << state.value("labels").toStdString();
    ASSERT_EQ(Ask(QStringLiteral("alone %1").arg(Dir()).toUtf8().constData()), QStringLiteral("drawn %1").arg(first + 6));
    places = Places();
    const QImage screen = SteadyScreen(test_output_path(QStringLiteral("layer_browser_undone.png")));
    ASSERT_FALSE(screen.isNull());
    for (int row = first; row < first + 6; ++row) {
        SCOPED_TRACE(row + 1);
        const QString item = QStringLiteral("item%1").arg(row);
        ASSERT_TRUE(places.contains(item));
        const QString shown = Dir() + QStringLiteral("/shown%1.png").arg(row + 1);
        ASSERT_TRUE(screen.copy(places[item]).save(shown));
        const QString reference = Dir() + QStringLiteral("/reference%1.png").arg(row + 1);
        QProcess convert;
        pin_tool_locale(convert);
        convert.start(QStringLiteral("convert"), {Dir() + QStringLiteral("/layer%1.png").arg(row + 1),
                                                  QStringLiteral("-resize"), QStringLiteral("85x64!"), reference});
        ASSERT_TRUE(convert.waitForFinished(120000));
        ASSERT_EQ(convert.exitCode(), 0);
        // Edges up to a pixel apart; the restored layer is the current and selected one,
        // its picture drawn tinted by the selection and framed in yellow. The layer beside
        // it measures more.
        const double own = best_place_rmse(shown, reference);
        EXPECT_LT(own, row == first + 1 ? 0.35 : 0.15) << "measured " << own;
        RecordProperty(QStringLiteral("rmse_%1").arg(row + 1).toStdString(), QString::number(own).toStdString());
        if (row + 1 < first + 6) {
            const QString next = Dir() + QStringLiteral("/reference_next%1.png").arg(row + 1);
            QProcess other;
            pin_tool_locale(other);
            other.start(QStringLiteral("convert"), {Dir() + QStringLiteral("/layer%1.png").arg(row + 2),
                                                    QStringLiteral("-resize"), QStringLiteral("85x64!"), next});
            ASSERT_TRUE(other.waitForFinished(120000));
            EXPECT_GT(best_place_rmse(shown, next), own) << "the picture is no nearer its own layer than the next";
        }
    }
}

// The look browser's samples on the screen against the looks applied to a title: a title of
// the samples' own letters (the sample typeface and size, centred on the page, over the
// samples' background), each look double-clicked in the browser onto its selected letters,
// the page then drawn by the program. The sample is the middle of that page, as the look
// makes it: a colour, a ramp, a texture (by letter, word or page, with an edge, a shadow, at
// a lower opacity, on a frame) shows its fill, not plain letters or dots of it.
TEST_F(LayerBrowserOnDisplay, EachLooksSampleOnTheScreenIsTheMiddleOfATitleWithThatLook)
{
    ASSERT_TRUE(StartPeer(WriteMacro("looks_title.mcr", QStringLiteral("view_show preview\n"))));
    QHash<QString, QString> state = WaitForState([](const auto& s) { return s.contains("selected_letters"); });
    // The title made by a macro handed to the running program, once its window is up.
    const QString title_macro = Dir() + QStringLiteral("/sample_title.mcr");
    ASSERT_EQ(Ask(QStringLiteral("sample_title %1").arg(title_macro).toUtf8().constData()), "written");
    ExpectCleanExit(Start({title_macro}));
    state = WaitForState([](const auto& s) { return s.value("text").size() >= 2; });
    ASSERT_GE(state.value("text").size(), 2) << Log().toStdString();
    ExpectCleanExit(Start({WriteMacro("select.mcr", "layer_select which=last\nselect what=all\n")}));
    state = WaitForState([](const auto& s) { return s.value("selected_letters").toInt() >= 2; });
    ASSERT_GE(state.value("selected_letters").toInt(), 2) << Log().toStdString();
    ASSERT_EQ(Ask("learn"), "learning");
    struct CASE {
        const char* look;
        const char* fill;
    };
    // No look follows one whose item stays selected in the list (the selected sample is
    // drawn tinted); the first opening selects 01-1.
    const CASE cases[] = {
        {"01-2", "a colour"},
        {"05-1", "a ramp by letter"},
        {"06-3", "a ramp with an edge"},
        {"29-1", "a texture by letter"},
        {"29-2", "a texture with an edge"},
        {"29-6", "a texture by word"},
        {"29-8", "a texture by page"},
        {"30-1", "checks by letter"},
        {"30-3", "checks with a shadow"},
        {"30-5", "checks at 60 %"},
        {"39-1", "stripes on a frame"},
        {"39-7", "marble on a white frame"},
    };
    int learned = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.look) + ": " + c.fill);
        const QString name = QString::fromLatin1(c.look);
        const int index = (name.left(2).toInt() - 1) * 8 + name.mid(3).toInt() - 1;
        ASSERT_EQ(Ask("looks"), "opening");
        state = WaitForState([](const auto& s) { return s.value("looks_shown") == "1" && s.value("looks_drawn") == "1"; });
        ASSERT_EQ(state.value("looks_drawn"), "1");
        ASSERT_EQ(Ask(QStringLiteral("show %1").arg(index).toUtf8().constData()), "shown");
        const QHash<QString, QRect> places = Places();
        const QString item = QStringLiteral("look_%1").arg(index);
        ASSERT_TRUE(places.contains(item));
        const QImage screen = SteadyScreen(test_output_path(QStringLiteral("look_sample_%1.png").arg(name)));
        ASSERT_FALSE(screen.isNull());
        const QString shown = test_output_path(QStringLiteral("look_sample_%1_shown.png").arg(name));
        ASSERT_TRUE(screen.copy(places[item]).save(shown));

        ASSERT_EQ(MoveTo(places[item].center()), 0);
        ASSERT_EQ(Xdo({"click", "--repeat", "2", "--delay", "60", "1"}), 0);
        state = WaitForState([&](const auto& s) {
            return s.value("looks_shown") == "0" && s.value("learned").split(u'|', Qt::SkipEmptyParts).size() > learned;
        });
        const QStringList lines = state.value("learned").split(u'|', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), learned + 1) << state.value("learned").toStdString();
        EXPECT_TRUE(lines.back().startsWith("look_replace")) << lines.back().toStdString();
        learned = int(lines.size());

        const QString page = Dir() + QStringLiteral("/page_%1.png").arg(name);
        ASSERT_EQ(Ask(QStringLiteral("page %1").arg(page).toUtf8().constData()), "paged");
        const QImage whole(page);
        ASSERT_FALSE(whole.isNull());
        const QString middle = test_output_path(QStringLiteral("look_sample_%1_title.png").arg(name));
        ASSERT_TRUE(whole.copy(whole.width() / 2 - 32, whole.height() / 2 - 24, 64, 48).save(middle));
        const double rmse = best_place_rmse(shown, middle);
        EXPECT_LT(rmse, 0.06) << "the sample on the screen (" << shown.toStdString() << ") is not the title's letters ("
                              << middle.toStdString() << "): RMSE " << rmse;
        RecordProperty(("rmse_" + name).toStdString(), QString::number(rmse).toStdString());
    }
}
} // namespace
