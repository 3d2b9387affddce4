// Typing and clicking in a title on a display with no window manager, with the real mouse
// and keys (xdotool): the program runs in a process of its own (browser_window_peer) that
// tells where a point of the graphic stands on the screen and what the fields hold. A key
// the selection cannot take is refused with a word on the status line, and Esc goes on to
// the text; a click right of a short row puts the cursor on that row, so what is pasted
// there ends the row, also along the inside of the box's edges, while a click just outside
// them selects the layer; Enter in a style field (the style window's, the text bar's size)
// leaves the selection the style went to as it is for the next key; a check box of the style
// window's Font page, clicked or ticked by its keys, styles the selection at once; letters
// typed while an arrow is held show whole once the idle work ends, with no input after them.
// The screens are kept in the build folder's test-output, and the pictures of the title read
// from them.
#include "peer_on_display.h"
#include "saved_pictures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
const QString layer_selected = QStringLiteral("A layer is selected: press Esc to type in the text");

// A field of three rows in yellow at size 32, the rows as the peer tells them.
const QString three_rows_macro = QStringLiteral(
    "view_show preview\n"
    "@root = root\n"
    "background_shader (rgb 0 30 0)\n"
    "field box=(fbox 150 -150 -300 300) look=(look (face (rgb 100 100 0))) font=(font \"Liberation Sans\" size=32.)"
    " string=\"WORLD\" layer_name=\"Rows\" add=1\n"
    "text_cursor end\n"
    "newline\n"
    "type \"WIDE WEB\"\n"
    "newline\n"
    "type \"WEB WORLD\"\n");
const QString three_rows = QStringLiteral("WORLD|WIDE WEB|WEB WORLD|");

class TitleTypingDisplay : public PEER_ON_DISPLAY {
protected:
    // The program playing the macro; waits until its last line ("built") has run and the
    // start is over.
    void StartWith(const QString& macro)
    {
        ASSERT_TRUE(StartPeer(QStringLiteral(BROWSER_WINDOW_PEER),
                              {"verbose", WriteMacro(QStringLiteral("start.mcr"), macro + "\nmessage \"built\"\n")}));
        ASSERT_TRUE(WaitForLog("built")) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done")) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro"}), 0);
    }
    // Hands the running program a macro through a second start; waits until its last line
    // has run (it writes the message given).
    void HandOver(const QString& text, const QString& done)
    {
        const int before = int(Log().count(done));
        ExpectCleanExit(Start({WriteMacro(QStringLiteral("handed.mcr"), text + QStringLiteral("\nmessage \"%1\"\n").arg(done))}));
        ASSERT_TRUE(WaitForLog(done, before + 1)) << Log().toStdString();
    }
    int ClickAt(QPoint at)
    {
        QStringList words;
        if (Mouse() != at)
            words << "mousemove" << "--sync" << QString::number(at.x()) << QString::number(at.y());
        return XdoTool(words << "click" << "1");
    }
    // Clicks in a row, within the double-click time.
    int ClicksAt(QPoint at, int clicks)
    {
        return XdoTool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
                        QString::number(clicks), "--delay", "80", "1"});
    }
    // A drag across the first letters of the second row, its middle given.
    void DragOverSecondRow(double middle)
    {
        const QPoint from = GraphicPointOnScreen(-299, middle), to = GraphicPointOnScreen(-240, middle);
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}), 0);
        ASSERT_EQ(XdoTool({"mousedown", "1"}), 0);
        ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())}), 0);
        ASSERT_EQ(XdoTool({"mouseup", "1"}), 0);
    }
    // The fields' texts as the peer tells them (rows ended by '|', an indent '>'), fields
    // in their order joined by '#'; waits until the test is met, and gives what was last seen.
    QString WaitForFields(const std::function<bool(const QString&)>& met)
    {
        return WaitForState([&met](const QHash<QString, QString>& s) { return met(s.value("fields")); }).value("fields");
    }
    // Waits until the keyboard is in the view (none for the bars), and in the widget in it
    // when one is named.
    bool KeyboardIn(const char* view, const char* widget)
    {
        const auto met = [view, widget](const QHash<QString, QString>& s) {
            return s.value("keyboard_view") == QLatin1String(view) &&
                   (!widget || s.value("keyboard") == QLatin1String(widget));
        };
        const QHash<QString, QString> state = WaitForState(met);
        EXPECT_TRUE(met(state)) << "the keyboard is in " << state.value("keyboard").toStdString() << " of "
                                << state.value("keyboard_view").toStdString();
        return met(state);
    }
    // The keyboard into the style window's Size field (F6, its Font page, the field), its
    // text selected.
    void StyleSizeByKeys()
    {
        ASSERT_EQ(XdoTool({"key", "F6"}), 0);
        ASSERT_TRUE(KeyboardIn("STYLE_VIEW", nullptr));
        for (const char* key : {"alt+f", "alt+s"})
            ASSERT_EQ(XdoTool({"key", key}), 0);
        ASSERT_TRUE(KeyboardIn("STYLE_VIEW", "NUM_EDIT"));
    }
    QString Shot(const QString& name)
    {
        const QString path = test_output_path(name);
        return Screenshot(path) ? path : QString();
    }
};

// The dots of the screen picture in the rectangle that the test counts.
int dots_in(const QImage& screen, const QRect& part, const std::function<bool(QRgb)>& counted)
{
    int dots = 0;
    const QRect inside = part & screen.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            dots += counted(screen.pixel(x, y)) ? 1 : 0;
    return dots;
}

bool white(QRgb dot)
{
    return qRed(dot) > 200 && qGreen(dot) > 200 && qBlue(dot) > 200;
}

bool yellow(QRgb dot)
{
    return qRed(dot) > 200 && qGreen(dot) > 200 && qBlue(dot) < 80;
}

// The bands of lines of the part of the screen that hold yellow dots, top to bottom (a gap
// of a few lines ends one).
std::vector<std::pair<int, int>> yellow_rows(const QImage& screen, const QRect& part)
{
    std::vector<std::pair<int, int>> rows;
    int gap = 0;
    const QRect inside = part & screen.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        bool any = false;
        for (int x = inside.left(); x <= inside.right() && !any; ++x)
            any = yellow(screen.pixel(x, y));
        if (!any) {
            ++gap;
            continue;
        }
        if (rows.empty() || gap > 3)
            rows.emplace_back(y, y);
        rows.back().second = y;
        gap = 0;
    }
    return rows;
}

// The sample lower third: a click in the caption's free space, where the panel lies behind
// it, selects the panel; the letters typed next are refused, the status line saying why and
// how to type; Esc puts the cursor where the click was, on the caption's row (at its end:
// the caption keeps no free space), and the letters typed then go into the caption.
TEST_F(TitleTypingDisplay, KeysALayerCannotTakeSayWhyAndEscTypesWhereTheClickWas)
{
    QFile sample(SamplePath(QStringLiteral("lower_third_edit.mcr")));
    ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
    ASSERT_NO_FATAL_FAILURE(StartWith(QString::fromUtf8(sample.readAll())));
    const QString caption = QStringLiteral("Live from the town hall, 6:30 PM|");
    const QString headline = QStringLiteral("BREAKING NEWS: CITY COUNCIL|");
    // The headline, the top layer, comes first.
    const QString built = WaitForFields([&](const QString& f) { return f == headline + u'#' + caption; });
    ASSERT_EQ(built, headline + u'#' + caption);

    // The caption's box runs from x -282 to 290 and y -152 to -198 (a click on the band along
    // its edges takes the field), its text ends far left of 230; the panel behind it runs
    // from -300 to 300 and -100 to -205.
    const QPoint free_space = GraphicPointOnScreen(230, -173);
    ASSERT_NE(free_space, QPoint(-1, -1));
    // The caption's row on the screen.
    const QRect caption_row(GraphicPointOnScreen(-282, -150), GraphicPointOnScreen(290, -180));
    ASSERT_EQ(ClickAt(free_space), 0);
    const auto panel = [](const QHash<QString, QString>& s) { return s.value("selected_layer") == "Panel"; };
    ASSERT_TRUE(panel(WaitForState(panel))) << "the click did not select the panel";
    // The view draws after the state has changed: the screen is read once it has settled
    // with the caption drawn.
    const QImage clicked = SettledScreen(test_output_path(QStringLiteral("title_typing_panel_clicked.png")),
                                         [&](const QImage& screen) { return dots_in(screen, caption_row, white) > 0; });

    ASSERT_EQ(XdoTool({"type", "--delay", "40", "QQ"}), 0);
    ASSERT_TRUE(WaitForLog(layer_selected, 2)) << Log().toStdString();
    const QImage refused(Shot(QStringLiteral("title_typing_keys_refused.png")));
    const int caption_dots = dots_in(clicked, caption_row, white);
    EXPECT_EQ(dots_in(refused, caption_row, white), caption_dots) << "the refused keys changed the picture";
    EXPECT_EQ(State().value("fields"), headline + u'#' + caption);

    ASSERT_EQ(XdoTool({"key", "Escape"}), 0);
    ASSERT_EQ(XdoTool({"type", "--delay", "40", "XY"}), 0);
    const QString typed = WaitForFields([](const QString& f) { return f.contains(QStringLiteral("XY")); });
    // At the row's end (the caption is not left aligned: no free space to type in).
    EXPECT_EQ(typed, headline + QStringLiteral("#Live from the town hall, 6:30 PMXY|"));
    QElapsedTimer drawn;
    drawn.start();
    QImage after;
    do
        after = QImage(Shot(QStringLiteral("title_typing_after_escape.png")));
    while (dots_in(after, caption_row, white) < caption_dots + 40 && drawn.elapsed() < 120000);
    EXPECT_GE(dots_in(after, caption_row, white), caption_dots + 40) << "the caption's row shows no new letters";
    EXPECT_EQ(Log().count(layer_selected), 2) << Log().toStdString();
}

// A field of three rows, the first short: a click right of it, at places over the long row
// below and near the row's top and its baseline, then Ctrl+V: the pasted word ends the first
// row (where the click was, the field being left aligned), the other rows stay as they were,
// and on the screen the word's dots come in on the first row's lines alone.
TEST_F(TitleTypingDisplay, APasteAfterAClickRightOfAShortRowEndsThatRow)
{
    // "HELLO" copied from a field of its own, which then goes; the rows field in its place.
    const QString build = QStringLiteral(
        "view_show preview\n"
        "@root = root\n"
        "background_shader (rgb 0 30 0)\n"
        "field box=(fbox 150 -150 -300 300) look=(look (face (rgb 100 100 0))) font=(font \"Liberation Sans\" size=40.)"
        " string=\"HELLO\" add=1\n"
        "text_cursor home\n"
        "text_cursor end select=1\n"
        "copy\n"
        "layer_delete\n"
        "field box=(fbox 150 -150 -300 300) look=(look (face (rgb 100 100 0))) font=(font \"Liberation Sans\" size=40.)"
        " string=\"WORLD\" layer_name=\"Rows\" horizontal=left add=1\n"
        "text_cursor end\n"
        "newline\n"
        "type \"WIDE WEB WORLD WIDE\"\n"
        "newline\n"
        "type \"WEB WORLD\"\n");
    const QString rows = QStringLiteral("WORLD|WIDE WEB WORLD WIDE|WEB WORLD|");
    ASSERT_NO_FATAL_FAILURE(StartWith(build));

    // The first row's letters stand from x -300 to about -160 on the baseline near y 123,
    // its band reaching down to about 115; the long row's to about 200 on the baseline near
    // 83. A click on the band along the box's edges (down to about 135) takes the field.
    const struct {
        const char* name;
        double x, y;
    } clicks[] = {
        {"just_right_of_the_row", -110, 127},
        {"far_right_over_the_long_row", 200, 127},
        {"far_right_near_the_baseline", 170, 120},
        {"middle_near_the_top", 20, 132},
    };
    for (int i = 0; i < int(std::size(clicks)); ++i) {
        const auto& c = clicks[i];
        SCOPED_TRACE(c.name);
        if (i > 0)
            ASSERT_NO_FATAL_FAILURE(HandOver(build, QStringLiteral("built again %1").arg(i)));
        ASSERT_EQ(WaitForFields([&](const QString& f) { return f == rows; }), rows);
        // The view draws after the fields have changed: the screen is read once it has settled
        // with the three rows drawn.
        const QRect field(GraphicPointOnScreen(-300, 150), GraphicPointOnScreen(300, -150));
        const QString before_path = test_output_path(QStringLiteral("title_typing_rows_%1_before.png").arg(c.name));
        const QImage before =
            SettledScreen(before_path, [&](const QImage& screen) { return yellow_rows(screen, field).size() == 3; });
        const std::vector<std::pair<int, int>> lines = yellow_rows(before, field);
        ASSERT_EQ(lines.size(), 3u) << "the three rows are not on the screen; see " << before_path.toStdString();

        ASSERT_EQ(ClickAt(GraphicPointOnScreen(c.x, c.y)), 0);
        ASSERT_EQ(XdoTool({"key", "ctrl+v"}), 0);
        const QString pasted = WaitForFields([&](const QString& f) { return f != rows; });
        QString first_row = pasted.section(u'|', 0, 0);
        EXPECT_EQ(first_row.remove(u'>'), QStringLiteral("WORLDHELLO")) << pasted.toStdString();
        EXPECT_EQ(pasted.section(u'|', 1), QStringLiteral("WIDE WEB WORLD WIDE|WEB WORLD|")) << pasted.toStdString();

        // The new yellow dots: on the first row's lines, none on the others'.
        QImage after;
        int added = 0;
        QRect where;
        QElapsedTimer drawn;
        drawn.start();
        const QString after_path = test_output_path(QStringLiteral("title_typing_rows_%1_after.png").arg(c.name));
        do {
            ASSERT_TRUE(Screenshot(after_path));
            after = QImage(after_path);
            added = 0;
            where = QRect();
            for (int y = field.top(); y <= field.bottom(); ++y)
                for (int x = field.left(); x <= field.right(); ++x)
                    if (yellow(after.pixel(x, y)) && !yellow(before.pixel(x, y))) {
                        ++added;
                        where |= QRect(x, y, 1, 1);
                    }
        } while (added < 200 && drawn.elapsed() < 120000);
        ASSERT_GE(added, 200) << "the paste is not on the screen; see " << after_path.toStdString();
        EXPECT_GE(where.top(), lines[0].first - 4) << "see " << after_path.toStdString();
        EXPECT_LE(where.bottom(), lines[0].second + 4) << "the paste reaches below the first row; see "
                                                       << after_path.toStdString();
    }
}

// A new title: HELLO, Return, and a line that wraps to two more rows; the first row stands
// against the box's top edge. A click inside the box on a row (its upper part, along the
// box's edge too, its middle, near its baseline; right of the row's text), then Ctrl+V or a
// letter: what is pasted or typed ends that row, and on the screen its dots come in on that
// row's lines alone. A click just outside the box's edge selects the layer.
TEST_F(TitleTypingDisplay, AClickInsideTheBoxTypesOnItsRowAndOneJustOutsideSelectsTheLayer)
{
    // "XYZ" copied from a title of its own, which then goes; the new title typed in its place
    // in the style's own font, its face yellow.
    ASSERT_NO_FATAL_FAILURE(StartWith(QStringLiteral("view_show preview\n"
                                                     "@root = root\n"
                                                     "background_shader (rgb 0 30 0)\n"
                                                     "look_replace (look (face (rgb 100 100 0)))\n"
                                                     "type \"XYZ\"\n"
                                                     "text_cursor home\n"
                                                     "text_cursor end select=1\n"
                                                     "copy\n"
                                                     "layer_delete\n"
                                                     "type \"HELLO\"\n"
                                                     "newline\n"
                                                     "type \"HOUSE PARTY\"\n")));
    // The second line wraps after its first word: rows HELLO, HOUSE and PARTY.
    const QString built = QStringLiteral("HELLO|HOUSE PARTY|");
    const auto laid_out = [&](const QHash<QString, QString>& s) {
        return s.value("fields") == built && s.value("row_lines").count(u',') == 2;
    };
    const QHash<QString, QString> state = WaitForState(laid_out);
    ASSERT_TRUE(laid_out(state)) << state.value("fields").toStdString() << " " << state.value("row_lines").toStdString();
    const QStringList box = state.value("field_box").split(u' ');
    ASSERT_EQ(box.size(), 4);
    const double left = box[0].toDouble(), top = box[1].toDouble(), right = box[2].toDouble(), bottom = box[3].toDouble();
    struct ROW {
        double top, baseline;
    };
    std::vector<ROW> rows;
    for (const QString& row : state.value("row_lines").split(u','))
        rows.push_back({row.section(u'/', 0, 0).toDouble(), row.section(u'/', 1).toDouble()});
    ASSERT_EQ(rows.size(), 3u);
    // The first row against the box's top: its line reaches the edge (the band along the edge,
    // 2 % of the raster's height on either side, holds the row's upper part).
    ASSERT_GE(rows[0].top, top);
    const double row_one_middle = (top + rows[0].baseline) * 0.5;
    // Right of every row's text, with room for what is typed there.
    const double free_x = left + (right - left) * 0.6;

    // The letter's click stands a little off the paste's (dx, dy), so that two clicks in a
    // row are never one double click, however soon the second comes.
    const struct {
        const char* name;
        double x, y;
        int row;   // the row the click is on; -1: outside the box, the layer
        double dx, dy;
    } clicks[] = {
        {"row_1_upper_part_along_the_top_edge", free_x, top - 5, 0, 30, 0},
        {"row_1_middle", free_x, row_one_middle, 0, 30, 0},
        {"row_1_near_its_baseline", free_x, rows[0].baseline + 4, 0, 30, 0},
        {"row_1_along_the_right_edge", right - 5, row_one_middle, 0, 0, 20},
        {"row_2_middle", free_x, (rows[1].top + rows[1].baseline) * 0.5, 1, 30, 0},
        {"row_3_near_its_baseline", free_x, rows[2].baseline + 4, 2, 30, 0},
        {"just_above_the_box", free_x, top + 5, -1, 0, 0},
        {"just_right_of_the_box", right + 5, row_one_middle, -1, 0, 0},
    };
    // The text after what was put on the row.
    const auto ending_row = [](int row, const QString& text) {
        return row == 0 ? QStringLiteral("HELLO%1|HOUSE PARTY|").arg(text)
             : row == 1 ? QStringLiteral("HELLO|HOUSE%1 PARTY|").arg(text)
                        : QStringLiteral("HELLO|HOUSE PARTY%1|").arg(text);
    };
    const struct {
        const char* name;
        QStringList keys;
        QString text;
    } inputs[] = {
        {"paste", {"key", "ctrl+v"}, QStringLiteral("XYZ")},
        {"letter", {"type", "M"}, QStringLiteral("M")},
    };
    // The box, and a little of the raster right of it, where a row's text runs on.
    const QRect field(GraphicPointOnScreen(left, top + 20), GraphicPointOnScreen(right + (right - left) * 0.1, bottom));
    for (const auto& c : clicks) {
        for (int n = 0; n < int(std::size(inputs)); ++n) {
            const auto& input = inputs[n];
            SCOPED_TRACE(std::string(c.name) + ", " + input.name);
            ASSERT_EQ(WaitForFields([&](const QString& f) { return f == built; }), built);
            const QString name = QStringLiteral("title_typing_new_%1_%2").arg(QLatin1String(c.name), QLatin1String(input.name));
            const QString before_path = test_output_path(name + QStringLiteral("_before.png"));
            const QImage before =
                SettledScreen(before_path, [&](const QImage& screen) { return yellow_rows(screen, field).size() == 3; });
            const std::vector<std::pair<int, int>> lines = yellow_rows(before, field);
            ASSERT_EQ(lines.size(), 3u) << "the three rows are not on the screen; see " << before_path.toStdString();

            ASSERT_EQ(ClickAt(GraphicPointOnScreen(c.x + n * c.dx, c.y + n * c.dy)), 0);
            if (c.row < 0) {
                const auto selected = [](const QHash<QString, QString>& s) {
                    return s.value("layer_selected") == "1" && s.value("current_node") == "FIELD";
                };
                EXPECT_TRUE(selected(WaitForState(selected))) << "the click did not select the layer";
                break;
            }
            const auto placed = [](const QHash<QString, QString>& s) {
                return s.value("layer_selected") == "0" && s.value("current_node") == "LETTER";
            };
            ASSERT_TRUE(placed(WaitForState(placed))) << "the click did not place the text cursor";
            ASSERT_EQ(XdoTool(input.keys), 0);
            const QString changed = WaitForFields([&](const QString& f) { return f != built; });
            EXPECT_EQ(QString(changed).remove(u'>'), ending_row(c.row, input.text)) << changed.toStdString();

            // The new yellow dots, by the rows' lines: on the clicked row's (a few may show on
            // another row where the cursor's marker stood before).
            QImage after;
            std::vector<int> added(lines.size(), 0);
            QElapsedTimer drawn;
            drawn.start();
            const QString after_path = test_output_path(name + QStringLiteral("_after.png"));
            do {
                ASSERT_TRUE(Screenshot(after_path));
                after = QImage(after_path);
                std::fill(added.begin(), added.end(), 0);
                for (size_t row = 0; row < lines.size(); ++row)
                    for (int y = lines[row].first - 4; y <= lines[row].second + 4; ++y)
                        for (int x = field.left(); x <= field.right(); ++x)
                            added[row] += yellow(after.pixel(x, y)) && !yellow(before.pixel(x, y)) ? 1 : 0;
            } while (added[size_t(c.row)] < 200 && drawn.elapsed() < 120000);
            EXPECT_GE(added[size_t(c.row)], 200) << "the new letters are not on the row; see " << after_path.toStdString();
            for (size_t row = 0; row < lines.size(); ++row)
                if (int(row) != c.row)
                    EXPECT_LT(added[row], 100) << "new letters on row " << row + 1 << "; see " << after_path.toStdString();

            // Undone, for the next click.
            ASSERT_EQ(XdoTool({"key", "ctrl+z"}), 0);
        }
    }
}

// Shift+Ctrl+A selects the field's text, a style field takes size 40 (the style window's
// Font page reached by its keys, or the text bar's size clicked) and Enter hands the keys
// back: "Q" typed then goes after the text, which stays (restyled), and the screen still
// shows its three rows.
TEST_F(TitleTypingDisplay, AKeyAfterAStyleFieldsEnterKeepsTheSelectedText)
{
    const QString build = three_rows_macro;
    ASSERT_NO_FATAL_FAILURE(StartWith(build));
    const QString rows = three_rows;

    const struct {
        const char* name;
        std::function<void()> to_the_size;   // the keyboard into the size field, its text selected
    } roads[] = {
        {"style_window_font_page", [&] { ASSERT_NO_FATAL_FAILURE(StyleSizeByKeys()); }},
        {"text_bar_size",
         [&] {
             ASSERT_EQ(ClickAt(Places().value(QStringLiteral("bar_size")).center()), 0);
             ASSERT_TRUE(KeyboardIn("", "NUM_EDIT"));
             ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0);
         }},
    };
    for (int i = 0; i < int(std::size(roads)); ++i) {
        SCOPED_TRACE(roads[i].name);
        if (i > 0)
            ASSERT_NO_FATAL_FAILURE(HandOver(build, QStringLiteral("built again %1").arg(i)));
        ASSERT_EQ(WaitForFields([&](const QString& f) { return f == rows; }), rows);
        ASSERT_TRUE(KeyboardIn("KGEN_VIEW", nullptr));
        ASSERT_EQ(XdoTool({"key", "shift+ctrl+a"}), 0);
        const auto all_selected = [](const QHash<QString, QString>& s) { return s.value("selected_letters") == "25"; };
        ASSERT_TRUE(all_selected(WaitForState(all_selected))) << State().value("selected_letters").toStdString();
        ASSERT_NO_FATAL_FAILURE(roads[i].to_the_size());
        ASSERT_EQ(XdoTool({"type", "40"}), 0);
        ASSERT_EQ(XdoTool({"key", "Return"}), 0);
        ASSERT_EQ(XdoTool({"type", "Q"}), 0);

        const QString typed = WaitForFields([](const QString& f) { return f.contains(u'Q'); });
        EXPECT_EQ(typed, QStringLiteral("WORLD|WIDE WEB|WEB WORLDQ|"));
        QElapsedTimer drawn;
        drawn.start();
        QString path;
        size_t shown = 0;
        const QRect field(GraphicPointOnScreen(-300, 150), GraphicPointOnScreen(300, -150));
        do {
            path = Shot(QStringLiteral("title_typing_after_%1_enter.png").arg(QString::fromLatin1(roads[i].name)));
            shown = yellow_rows(QImage(path), field).size();
        } while (shown != 3 && drawn.elapsed() < 120000);
        EXPECT_EQ(shown, 3u) << "see " << path.toStdString();
    }
}

// A selection the mouse made (a triple click on a row, a double click on a word, a drag
// across letters), then the style window's Size field changed to 40 and Enter (the field
// clicked, or reached by its keys): the selected letters take the size at the Enter, and
// the screen shows them so without anything more; the next click in the title changes
// neither the letters nor the picture.
TEST_F(TitleTypingDisplay, AStyleFieldsEnterRestylesTheMousesSelectionAtOnce)
{
    const QString build = three_rows_macro;
    ASSERT_NO_FATAL_FAILURE(StartWith(build));
    const QString rows = three_rows;
    // The letters of each size: "32*4,40*5" gives 5 for 40.
    const auto letters_of_size = [](const QString& sizes, const QString& size) {
        int count = 0;
        for (const QString& run : sizes.split(u',', Qt::SkipEmptyParts))
            if (run.section(u'*', 0, 0) == size)
                count += run.section(u'*', 1).toInt();
        return count;
    };
    // The rows' heights on the screen, and the rows' lines.
    const auto heights = [](const std::vector<std::pair<int, int>>& lines) {
        std::vector<int> h;
        for (const auto& line : lines)
            h.push_back(line.second - line.first + 1);
        return h;
    };

    const struct {
        const char* name;
        std::function<void(double middle)> select;   // on the second row, its middle given
    } selections[] = {
        {"triple_click", [&](double middle) { ASSERT_EQ(ClicksAt(GraphicPointOnScreen(-280, middle), 3), 0); }},
        {"double_click", [&](double middle) { ASSERT_EQ(ClicksAt(GraphicPointOnScreen(-280, middle), 2), 0); }},
        {"drag", [&](double middle) { ASSERT_NO_FATAL_FAILURE(DragOverSecondRow(middle)); }},
    };
    const struct {
        const char* name;
        std::function<void()> to_the_size;   // the keyboard into the Size field, its text selected
    } roads[] = {
        {"size_clicked",
         [&] {
             const QRect size = Places().value(QStringLiteral("style_size"));
             ASSERT_FALSE(size.isEmpty()) << "the style window shows no Size field";
             ASSERT_EQ(ClickAt(size.center()), 0);
             ASSERT_TRUE(KeyboardIn("STYLE_VIEW", "NUM_EDIT"));
             ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0);
         }},
        {"size_by_keys",
         [&] {
             ASSERT_NO_FATAL_FAILURE(StyleSizeByKeys());
             ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0);
         }},
    };
    const QRect field(GraphicPointOnScreen(-300, 150), GraphicPointOnScreen(300, -150));
    int run = 0;
    for (const auto& selection : selections) {
        for (const auto& road : roads) {
            const QString name = QStringLiteral("title_typing_style_%1_%2").arg(QLatin1String(selection.name), QLatin1String(road.name));
            SCOPED_TRACE(name.toStdString());
            if (run > 0)
                ASSERT_NO_FATAL_FAILURE(HandOver(build, QStringLiteral("built again %1").arg(run)));
            ++run;
            const auto built = [&](const QHash<QString, QString>& s) {
                return s.value("fields") == rows && s.value("sizes") == "32*25" && s.value("row_lines").count(u',') == 2;
            };
            const QHash<QString, QString> state = WaitForState(built);
            ASSERT_TRUE(built(state)) << state.value("fields").toStdString() << " " << state.value("sizes").toStdString();
            const QStringList second_row = state.value("row_lines").split(u',')[1].split(u'/');
            const double middle = (second_row[0].toDouble() + second_row[1].toDouble()) * 0.5;
            const QImage before = SettledScreen(test_output_path(name + QStringLiteral("_before.png")), [&](const QImage& screen) {
                return yellow_rows(screen, field).size() == 3;
            });
            const std::vector<int> was = heights(yellow_rows(before, field));
            ASSERT_EQ(was.size(), 3u);

            ASSERT_NO_FATAL_FAILURE(selection.select(middle));
            const auto selected = [](const QHash<QString, QString>& s) { return s.value("selected_letters").toInt() > 0; };
            const QHash<QString, QString> chosen = WaitForState(selected);
            ASSERT_TRUE(selected(chosen)) << "nothing is selected";
            const int count = chosen.value("selected_letters").toInt();
            ASSERT_NO_FATAL_FAILURE(road.to_the_size());
            ASSERT_EQ(XdoTool({"type", "40"}), 0);
            ASSERT_EQ(XdoTool({"key", "Return"}), 0);

            // At the Enter: the selected letters, and they alone, take the size.
            const auto restyled = [&](const QHash<QString, QString>& s) {
                return letters_of_size(s.value("sizes"), QStringLiteral("40")) == count;
            };
            const QHash<QString, QString> entered = WaitForState(restyled);
            ASSERT_TRUE(restyled(entered)) << entered.value("sizes").toStdString() << ", " << count << " selected";
            EXPECT_EQ(letters_of_size(entered.value("sizes"), QStringLiteral("32")), 25 - count) << entered.value("sizes").toStdString();
            ASSERT_TRUE(KeyboardIn("KGEN_VIEW", nullptr));
            // ... and once the program has done what the Enter gave it to do, with nothing
            // else done meanwhile, the screen shows the second row taller and the first as
            // it was.
            const auto asleep = [](const QHash<QString, QString>& s) { return s.value("idle_asleep") == "1"; };
            ASSERT_TRUE(asleep(WaitForState(asleep))) << "the program's idle work never ends";
            const QString entered_path = test_output_path(name + QStringLiteral("_entered.png"));
            const QImage shown = SettledScreen(entered_path, [](const QImage&) { return true; });
            const std::vector<std::pair<int, int>> lines = yellow_rows(shown, field);
            const std::vector<int> now = heights(lines);
            ASSERT_EQ(now.size(), 3u) << "see " << entered_path.toStdString();
            EXPECT_GE(now[1] * 100, was[1] * 115) << "the screen does not show the new size; see " << entered_path.toStdString();
            EXPECT_NEAR(now[0], was[0], 2) << "see " << entered_path.toStdString();

            // The next click in the title (on the first row's text) changes neither.
            ASSERT_EQ(ClickAt(GraphicPointOnScreen(-280, 135)), 0);
            const auto moved = [](const QHash<QString, QString>& s) { return s.value("selected_letters") == "0"; };
            ASSERT_TRUE(moved(WaitForState(moved))) << "the click kept the selection";
            EXPECT_EQ(State().value("sizes"), entered.value("sizes"));
            const QImage clicked = SettledScreen(test_output_path(name + QStringLiteral("_clicked.png")),
                                                 [&](const QImage& screen) { return yellow_rows(screen, field).size() == 3; });
            const std::vector<std::pair<int, int>> after = yellow_rows(clicked, field);
            ASSERT_EQ(after.size(), 3u);
            for (size_t row = 0; row < 3; ++row) {
                EXPECT_NEAR(after[row].first, lines[row].first, 2) << "row " << row + 1;
                EXPECT_NEAR(after[row].second, lines[row].second, 2) << "row " << row + 1;
            }
        }
    }
}

// A selection made by the keys (Ctrl+A, Shift+Ctrl+A) or the mouse (a triple click on a row,
// a drag across letters), then a check box of the style window's Font page (Bold, Italic,
// Contextual Quotes) clicked, or reached by its Alt key and ticked with Space: the box shows
// ticked, the selected letters, they alone, take it at once, and the screen shows the bold
// or italic letters without anything more; the next click in the title changes nothing.
TEST_F(TitleTypingDisplay, AFontPageCheckBoxStylesTheSelectionAtOnce)
{
    const QString build = three_rows_macro;
    ASSERT_NO_FATAL_FAILURE(StartWith(build));
    const QString rows = three_rows;
    // The letters that have each flag, as the peer tells them ("bold:n,italic:n,quotes:n").
    const auto flagged = [](const QHash<QString, QString>& s, const char* flag) {
        for (const QString& item : s.value("font_flags").split(u','))
            if (item.section(u':', 0, 0) == QLatin1String(flag))
                return item.section(u':', 1).toInt();
        return -1;
    };
    // A check box as the form shows it: "1:1" ticked and enabled.
    const auto box_state = [](const QHash<QString, QString>& s, const char* box) {
        for (const QString& item : s.value("style_checks").split(u','))
            if (item.section(u':', 0, 0) == QLatin1String(box))
                return item.section(u':', 1);
        return QString();
    };

    const struct {
        const char* name;
        std::function<void(double middle)> select;   // on the second row, its middle given
        int letters;                                  // selected; 0: some, as the mouse took them
    } selections[] = {
        {"ctrl_a", [&](double) { ASSERT_EQ(XdoTool({"key", "ctrl+a"}), 0); }, 25},
        {"shift_ctrl_a", [&](double) { ASSERT_EQ(XdoTool({"key", "shift+ctrl+a"}), 0); }, 25},
        {"triple_click", [&](double middle) { ASSERT_EQ(ClicksAt(GraphicPointOnScreen(-280, middle), 3), 0); }, 0},
        {"drag", [&](double middle) { ASSERT_NO_FATAL_FAILURE(DragOverSecondRow(middle)); },
         0},
    };
    const struct {
        const char* name;
        const char* flag;     // the font's flag, as the peer names the box and the letters' count
        const char* alt_key;  // the box's Alt key on the Font page
        bool shows;           // the letters look otherwise on the screen
    } boxes[] = {
        {"bold", "bold", "alt+o", true},
        {"italic", "italic", "alt+i", true},
        {"quotes", "quotes", "alt+q", false},
    };
    const struct {
        const char* name;
        std::function<void(const char* box, const char* alt_key)> tick;
    } roads[] = {
        // On the box's square, at the left of its row: the row reaches far right of the box's
        // text, where a click takes nothing.
        {"clicked",
         [&](const char* box, const char*) {
             const QRect place = Places().value(QStringLiteral("style_%1").arg(QLatin1String(box)));
             ASSERT_FALSE(place.isEmpty()) << "the style window shows no " << box << " box";
             ASSERT_EQ(ClickAt(QPoint(place.left() + 8, place.center().y())), 0);
         }},
        {"by_keys",
         [&](const char*, const char* alt_key) {
             ASSERT_EQ(XdoTool({"key", "F6"}), 0);
             ASSERT_TRUE(KeyboardIn("STYLE_VIEW", nullptr));
             ASSERT_EQ(XdoTool({"key", "alt+f"}), 0);
             ASSERT_EQ(XdoTool({"key", alt_key}), 0);
             ASSERT_TRUE(KeyboardIn("STYLE_VIEW", "QCheckBox"));
             ASSERT_EQ(XdoTool({"key", "space"}), 0);
         }},
    };
    const QRect field(GraphicPointOnScreen(-300, 150), GraphicPointOnScreen(300, -150));
    int run = 0;
    for (const auto& selection : selections) {
        for (const auto& box : boxes) {
            for (const auto& road : roads) {
                const QString name = QStringLiteral("title_typing_check_%1_%2_%3")
                                         .arg(QLatin1String(selection.name), QLatin1String(box.name), QLatin1String(road.name));
                SCOPED_TRACE(name.toStdString());
                if (run > 0)
                    ASSERT_NO_FATAL_FAILURE(HandOver(build, QStringLiteral("built again %1").arg(run)));
                ++run;
                const auto built = [&](const QHash<QString, QString>& s) {
                    return s.value("fields") == rows && s.value("font_flags") == "bold:0,italic:0,quotes:0" &&
                           s.value("row_lines").count(u',') == 2;
                };
                const QHash<QString, QString> state = WaitForState(built);
                ASSERT_TRUE(built(state)) << state.value("fields").toStdString() << " " << state.value("font_flags").toStdString();
                ASSERT_TRUE(KeyboardIn("KGEN_VIEW", nullptr));
                const QStringList second_row = state.value("row_lines").split(u',')[1].split(u'/');
                const double middle = (second_row[0].toDouble() + second_row[1].toDouble()) * 0.5;
                const QImage before = SettledScreen(test_output_path(name + QStringLiteral("_before.png")), [&](const QImage& screen) {
                    return yellow_rows(screen, field).size() == 3;
                });
                const std::vector<std::pair<int, int>> lines = yellow_rows(before, field);
                ASSERT_EQ(lines.size(), 3u);
                // The box's square, at the left of its row.
                const QRect row = Places().value(QStringLiteral("style_%1").arg(QLatin1String(box.name)));
                ASSERT_FALSE(row.isEmpty()) << "the style window shows no " << box.name << " box";
                const QRect square(row.left(), row.top(), std::min(row.height(), row.width()), row.height());

                ASSERT_NO_FATAL_FAILURE(selection.select(middle));
                const auto selected = [&](const QHash<QString, QString>& s) {
                    const int count = s.value("selected_letters").toInt();
                    return selection.letters ? count == selection.letters : count > 0;
                };
                const QHash<QString, QString> chosen = WaitForState(selected);
                ASSERT_TRUE(selected(chosen)) << chosen.value("selected_letters").toStdString() << " selected";
                const int count = chosen.value("selected_letters").toInt();
                ASSERT_EQ(box_state(chosen, box.name), QStringLiteral("0:1")) << chosen.value("style_checks").toStdString();
                ASSERT_NO_FATAL_FAILURE(road.tick(box.name, box.alt_key));

                // At once: the box ticked, the selected letters and they alone with the flag.
                const auto styled = [&](const QHash<QString, QString>& s) { return flagged(s, box.flag) == count; };
                const QHash<QString, QString> ticked = WaitForState(styled);
                EXPECT_TRUE(styled(ticked)) << ticked.value("font_flags").toStdString() << ", " << count << " selected";
                EXPECT_EQ(box_state(ticked, box.name), QStringLiteral("1:1")) << ticked.value("style_checks").toStdString();
                EXPECT_EQ(ticked.value("fields"), rows);
                EXPECT_EQ(ticked.value("selected_letters").toInt(), count);
                const auto asleep = [](const QHash<QString, QString>& s) { return s.value("idle_asleep") == "1"; };
                ASSERT_TRUE(asleep(WaitForState(asleep))) << "the program's idle work never ends";
                const QString ticked_path = test_output_path(name + QStringLiteral("_ticked.png"));
                const QImage shown = SettledScreen(ticked_path, [](const QImage&) { return true; });
                int tick = 0;
                for (int y = square.top(); y <= square.bottom(); ++y)
                    for (int x = square.left(); x <= square.right(); ++x)
                        tick += shown.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
                EXPECT_GE(tick, 10) << "the screen does not show the box ticked; see " << ticked_path.toStdString();
                if (box.shows) {
                    // The restyled row's dots differ; the first row (unselected but by Ctrl+A)
                    // stays as it was when the mouse made the selection.
                    int changed[3] = {0, 0, 0};
                    for (size_t row = 0; row < 3; ++row)
                        for (int y = lines[row].first - 2; y <= lines[row].second + 2; ++y)
                            for (int x = field.left(); x <= field.right(); ++x)
                                changed[row] += yellow(shown.pixel(x, y)) != yellow(before.pixel(x, y)) ? 1 : 0;
                    EXPECT_GE(changed[1], 100) << "the screen does not show the selected letters restyled; see "
                                               << ticked_path.toStdString();
                    if (selection.letters == 0)
                        EXPECT_LT(changed[0], 20) << "see " << ticked_path.toStdString();
                }

                // The next click in the title (right of the first row, away from the handles
                // round a selection) gives it the keyboard back, and changes nothing more.
                const QStringList first_row = state.value("row_lines").split(u',')[0].split(u'/');
                ASSERT_EQ(ClickAt(GraphicPointOnScreen(150, (first_row[0].toDouble() + first_row[1].toDouble()) * 0.5)), 0);
                ASSERT_TRUE(KeyboardIn("KGEN_VIEW", nullptr));
                ASSERT_TRUE(asleep(WaitForState(asleep))) << "the program's idle work never ends";
                EXPECT_EQ(State().value("font_flags"), ticked.value("font_flags"));
            }
        }
    }
}

// Letters typed while an arrow is held down in the title (the title holds its idle work back
// from the arrow's press), and nothing more: once the program has done what it was given,
// the screen shows them, in place of waiting for a key or a move of the mouse.
TEST_F(TitleTypingDisplay, LettersTypedWhileAnArrowIsHeldShowWithNothingMore)
{
    // Keys do not repeat: the arrow is held down on purpose, and a repeat would be input.
    ASSERT_EQ(OnDisplay(QStringLiteral("xset"), {"r", "off"}), 0) << "xset is missing (scripts/setup.sh installs it)";
    // A title off the preview (which draws a title's picture whole at every key), its letters
    // large and with a soft shadow, and render slices of 1 ms: the letters' drawing outlasts
    // the slice their key draws in, as a heavy title's does on any machine, and the idle work
    // finishes it.
    ASSERT_NO_FATAL_FAILURE(StartWith(QStringLiteral(
        "@debug_options = debug_options idle_slice=1\n"
        "@root = root\n"
        "background_shader (rgb 0 30 0)\n"
        "field box=(fbox 150 -150 -300 300) look=(look (face (rgb 100 100 0)) (shadow distance=8. blur=20.))"
        " font=(font \"Liberation Sans\" size=48.) string=\"WORLD\" add=1\n"
        "text_cursor end\n")));
    ASSERT_EQ(WaitForFields([](const QString& f) { return f == QLatin1String("WORLD|"); }), QStringLiteral("WORLD|"));
    ASSERT_TRUE(KeyboardIn("KGEN_VIEW", nullptr));
    const QRect field(GraphicPointOnScreen(-300, 150), GraphicPointOnScreen(300, -150));
    const QImage plain = SettledScreen(test_output_path(QStringLiteral("title_typing_held_arrow_plain.png")),
                                       [&](const QImage& screen) { return yellow_rows(screen, field).size() == 1; });
    ASSERT_FALSE(plain.isNull());

    // The cursor ends the row; Right there may indent what is typed next.
    ASSERT_EQ(XdoTool({"keydown", "Right", "type", "--delay", "0", "XYZ"}), 0);
    const QString typed = WaitForFields([](const QString& f) { return f.contains(QStringLiteral("XYZ")); });
    EXPECT_EQ(QString(typed).remove(u'>'), QStringLiteral("WORLDXYZ|")) << typed.toStdString();
    const auto asleep = [](const QHash<QString, QString>& s) { return s.value("idle_asleep") == "1"; };
    const QHash<QString, QString> idle = WaitForState(asleep);
    ASSERT_TRUE(asleep(idle)) << "the program's idle work never ends";
    const QString path = test_output_path(QStringLiteral("title_typing_held_arrow_typed.png"));
    const QImage shown = SettledScreen(path, [](const QImage&) { return true; });
    int added = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
        for (int x = field.left(); x <= field.right(); ++x)
            added += yellow(shown.pixel(x, y)) && !yellow(plain.pixel(x, y)) ? 1 : 0;
    EXPECT_GE(added, 200) << "the screen does not show the letters typed; see " << path.toStdString();

    // The arrow let go: the picture is the one the idle work that input brings leaves.
    ASSERT_EQ(XdoTool({"keyup", "Right"}), 0);
    const int passes = idle.value("idle_passes").toInt();
    const auto later_asleep = [passes](const QHash<QString, QString>& s) {
        return s.value("idle_asleep") == "1" && s.value("idle_passes").toInt() > passes;
    };
    ASSERT_TRUE(later_asleep(WaitForState(later_asleep))) << "the key's release brought no idle work";
    const QString later_path = test_output_path(QStringLiteral("title_typing_held_arrow_let_go.png"));
    const QImage later = SettledScreen(later_path, [](const QImage&) { return true; });
    int differing = 0;
    for (int y = field.top(); y <= field.bottom(); ++y)
        for (int x = field.left(); x <= field.right(); ++x)
            differing += shown.pixel(x, y) != later.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "the title was drawn whole only after more input; see " << path.toStdString()
                            << " and " << later_path.toStdString();
}
} // namespace
