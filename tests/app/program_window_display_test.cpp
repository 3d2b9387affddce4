// Take Preview to Program (Ctrl+F3) on a real X display (a virtual one, Xvfb), in the layout
// the program starts with and in "Graphic Compose": the program window comes up on the
// desk beside the preview with the title on air, and shows it as the viewer sees it, with none of the editing
// markers (the safe-title lines, the row marks, the text cursor) the preview shows. In
// "Style Edit", with no window manager and under openbox (which maximises the main window
// after the program has laid out its desk), the preview stays whole. The title has a green
// background, so that each window's picture is found on the screen; the pictures of the
// screen are kept in the build folder's test-output.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QElapsedTimer>
#include <QImage>
#include <csignal>

namespace
{
bool green(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) > 170 && qBlue(pixel) < 40;
}

// The red of the markers (safe-title lines, the cursor's marks).
bool marker_red(QRgb pixel)
{
    return qRed(pixel) > 235 && qGreen(pixel) < 20 && qBlue(pixel) < 20;
}

// The rectangle of the title window on top whose background fills the rest. Rows of green
// at least a third of the screen wide belong to the title windows (a swatch of the colour is
// far narrower): the lowest right corner of them is the corner of the window on top, and
// the first such row, the top of the window further up, gives the size of both (graphic
// windows of one size), its run the width and its left column the height.
QRect topmost_green_window(const QImage& screen)
{
    const int wide = screen.width() / 3;
    int top = -1;
    int first_x = 0;
    int width = 0;
    int max_x = -1;
    int max_y = -1;
    for (int y = 0; y < screen.height(); ++y) {
        int run_start = 0;
        int run = 0;
        int best_start = 0;
        int best = 0;
        for (int x = 0; x < screen.width(); ++x) {
            if (green(screen.pixel(x, y))) {
                if (run++ == 0)
                    run_start = x;
                if (run > best) {
                    best = run;
                    best_start = run_start;
                }
            } else {
                run = 0;
            }
        }
        if (best < wide)
            continue;
        if (top < 0) {
            top = y;
            first_x = best_start;
            width = best;
        }
        max_x = std::max(max_x, best_start + best - 1);
        max_y = y;
    }
    if (top < 0)
        return {};
    // The window on top is whole: its right column and its bottom row, each short of the
    // corner, give its top and its left (a marker's line may cross them: the first green
    // pixel counts).
    (void)first_x;
    (void)width;
    int window_top = max_y;
    for (int y = 0; y <= max_y; ++y)
        if (green(screen.pixel(max_x - 1, y)) && green(screen.pixel(max_x - 2, y))) {
            window_top = y;
            break;
        }
    int window_left = max_x;
    for (int x = 0; x <= max_x; ++x)
        if (green(screen.pixel(x, max_y - 1)) && green(screen.pixel(x + 1, max_y - 1))) {
            window_left = x;
            break;
        }
    return QRect(QPoint(window_left, window_top), QPoint(max_x, max_y));
}

// The title window beside a place: the box of the green runs of at least 150 dots (a
// swatch of the colour is far narrower) that lie wholly outside it; empty without any.
QRect green_window_beside(const QImage& screen, const QRect& place)
{
    QRect found;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0, run = 0; x <= screen.width(); ++x) {
            if (x < screen.width() && green(screen.pixel(x, y)) && !place.contains(x, y)) {
                ++run;
                continue;
            }
            if (run >= 150)
                found |= QRect(x - run, y, run, 1);
            run = 0;
        }
    return found;
}

// The title's panel.
bool panel_red(QRgb pixel)
{
    return qRed(pixel) > 110 && qRed(pixel) < 170 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

// The white outlines of fields and the row marks: lines one pixel wide on the panel (the
// letters' strokes are wider).
int count_thin_white(const QImage& screen, const QRect& area)
{
    const auto white = [](QRgb pixel) { return qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235; };
    int count = 0;
    for (int y = area.top() + 1; y < area.bottom(); ++y)
        for (int x = area.left() + 1; x < area.right(); ++x) {
            if (!white(screen.pixel(x, y)))
                continue;
            const bool across = panel_red(screen.pixel(x, y - 1)) && panel_red(screen.pixel(x, y + 1));
            const bool along = panel_red(screen.pixel(x - 1, y)) && panel_red(screen.pixel(x + 1, y));
            count += across || along ? 1 : 0;
        }
    return count;
}

int count_marker_red(const QImage& screen, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += marker_red(screen.pixel(x, y)) ? 1 : 0;
    return count;
}

class ProgramWindowOnDisplay : public XdotoolDisplayRun {
protected:
    // Its displays, of the sizes its cases need, are started by the cases.
    ProgramWindowOnDisplay() : XdotoolDisplayRun(QString()) {}
    // A picture of the screen, kept in the tests' output under the name, once it has stopped
    // changing and shows what `ready` looks for.
    QImage SettledOutput(const QString& name, const std::function<bool(const QImage&)>& ready)
    {
        return SettledScreen(test_output_path(name), ready);
    }
};

TEST_F(ProgramWindowOnDisplay, TakeShowsTheProgramWindowWithoutEditingMarkers)
{
    struct CASE {
        const char* layout;
        const char* keys;   // the keys that choose it; none: the start-up layout
        // The desk has room beside the preview for the program window; without, it steps
        // over the preview by a caption as windows cascade.
        bool beside;
    };
    const CASE cases[] = {{"start-up", nullptr, true}, {"graphic_compose", "ctrl+F11", false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.layout);
        StartDisplay("1280x1024");
        // The lower third `make run` opens, on green, with the text cursor in its headline.
        QString macro = QString::fromUtf8(R"(view_show preview
@root = root
background_shader (rgb 0 80 0)
rectangle box=(fbox -100 -205 -300 300) look=(look (face (rgb 55 6 8))) layer_name="Panel"
field box=(fbox -108 -150 -282 290) look=(look (face @white)) font=(font "Liberation Sans" size=32. bold=1) string="BREAKING NEWS" layer_name="Headline" add=1
text_cursor end
message "Ready for the take"
)");
        QProcess* running = Start({"verbose", WriteMacro(QStringLiteral("take.mcr"), macro)});
        ASSERT_TRUE(WaitForInstance("VellastroMainClass", running));
        // The log goes on from the start of the case before.
        ASSERT_TRUE(WaitForLog("Ready for the take", int(&c - cases) + 1)) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}), 0);
        // The layout's keys move the preview: what is read next is the screen once it stands
        // elsewhere (read before that, it would be the start-up layout's).
        QRect start_place;
        if (c.keys) {
            const QImage start = SettledOutput(QStringLiteral("take_%1_start.png").arg(c.layout), [](const QImage& screen) {
                return !topmost_green_window(screen).isEmpty();
            });
            ASSERT_FALSE(start.isNull());
            start_place = topmost_green_window(start);
            ASSERT_EQ(XdoTool({"key", QString::fromLatin1(c.keys)}), 0);
        }

        // The preview alone shows the title, its markers over it.
        const QImage before =
            SettledOutput(QStringLiteral("take_%1_before.png").arg(c.layout), [&](const QImage& screen) {
                const QRect shown = topmost_green_window(screen);
                return !shown.isEmpty() && shown != start_place;
            });
        ASSERT_FALSE(before.isNull()) << "the preview did not move for the layout; see take_" << c.layout
                                      << "_before.png";
        const QRect preview = topmost_green_window(before);
        EXPECT_GT(count_marker_red(before, preview), 0) << "the preview shows no markers to tell apart";
        EXPECT_GT(count_thin_white(before, preview), 0) << "the preview shows no outlines to tell apart";

        ASSERT_EQ(XdoTool({"key", "ctrl+F3"}), 0);
        const auto program_window = [&](const QImage& screen) {
            if (c.beside)
                return green_window_beside(screen, preview.adjusted(-2, -2, 2, 2));
            const QRect top = topmost_green_window(screen);
            return top != preview ? top : QRect();
        };
        const QImage after = SettledOutput(QStringLiteral("take_%1_after.png").arg(c.layout), [&](const QImage& screen) {
            return !program_window(screen).isEmpty();
        });
        ASSERT_FALSE(after.isNull()) << "no program window came up" << (c.beside ? " beside the preview" : "")
                                     << "; see take_" << c.layout << "_after.png";
        const QRect program = program_window(after);
        if (c.beside) {
            EXPECT_FALSE(program.intersects(preview)) << "the program window covers the preview";
            EXPECT_EQ(topmost_green_window(after), preview) << "the preview is no longer whole on the screen";
        } else {
            EXPECT_NE(program.topLeft(), preview.topLeft());
        }
        after.copy(program).save(test_output_path(QStringLiteral("take_%1_program.png").arg(c.layout)), "PNG");
        EXPECT_EQ(count_marker_red(after, program), 0) << "markers on the program window";
        EXPECT_EQ(count_thin_white(after, program), 0) << "outlines on the program window";
        // The title is there: the panel fills a good part of the window.
        int panel = 0;
        for (int y = program.top(); y <= program.bottom(); ++y)
            for (int x = program.left(); x <= program.right(); ++x)
                panel += panel_red(after.pixel(x, y)) ? 1 : 0;
        EXPECT_GT(panel, program.width() * program.height() / 10);

        // Another process ends the program (a handed-over "shutdown" would ask the person
        // at the desk about the title).
        ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
        StopDisplay();
    }
}

// The share, 0..1, of the dots of a place that differ between two pictures of the screen.
double changed_share(const QImage& before, const QImage& after, const QRect& place)
{
    return 1.0 - same_share(before, after, place);
}

// "Style Edit" by its key, then Take: the program window comes up beside the preview, which
// stays whole, whether or not a window manager runs. Under one, the main window is
// maximised after the program has placed its windows for the size it first had; the
// program window, hidden since the start, still stands where that smaller desk put it.
TEST_F(ProgramWindowOnDisplay, TakeInStyleEditKeepsThePreviewWholeWithAndWithoutAWindowManager)
{
    struct CASE {
        const char* name;
        const char* size;
        bool window_manager;
    };
    const CASE cases[] = {{"bare_1920", "1920x1080", false},
                          {"openbox_1920", "1920x1080", true},
                          {"openbox_1280", "1280x1024", true}};
    int starts = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        StartDisplay(QString::fromLatin1(c.size));
        if (c.window_manager)
            ASSERT_NO_FATAL_FAILURE(StartWindowManager());
        // The title on green, started in "Graphic Compose", the panels of styling not shown.
        const QString macro = QStringLiteral(R"(window load_layout "Graphic Compose"
view_show preview
@root = root
background_shader (rgb 0 80 0)
rectangle box=(fbox -100 -205 -300 300) look=(look (face (rgb 55 6 8))) layer_name="Panel"
field box=(fbox -108 -150 -282 290) look=(look (face @white)) font=(font "Liberation Sans" size=32. bold=1) string="BREAKING NEWS" layer_name="Headline" add=1
message "Ready for the take"
)");
        QProcess* running = Start({"verbose", WriteMacro(QStringLiteral("take_style_edit.mcr"), macro)});
        ASSERT_TRUE(WaitForInstance("VellastroMainClass", running));
        // The log goes on from the starts of the cases before.
        ++starts;
        ASSERT_TRUE(WaitForLog("Ready for the take", starts)) << Log().toStdString();
        ASSERT_TRUE(WaitForLog("(splash closed): done", starts)) << Log().toStdString();
        ASSERT_EQ(XdoTool({"search", "--sync", "--onlyvisible", "--name", "Vellastro Pro", "windowfocus", "--sync"}), 0);
        const QImage start =
            SettledOutput(QStringLiteral("take_%1_start.png").arg(c.name),
                          [](const QImage& screen) { return !topmost_green_window(screen).isEmpty(); });
        ASSERT_FALSE(start.isNull());
        const QRect start_place = topmost_green_window(start);

        ASSERT_EQ(XdoTool({"key", "alt+F11"}), 0);
        const QImage laid = SettledOutput(QStringLiteral("take_%1_style_edit.png").arg(c.name), [&](const QImage& screen) {
            const QRect shown = topmost_green_window(screen);
            return !shown.isEmpty() && shown != start_place;
        });
        ASSERT_FALSE(laid.isNull()) << "the preview did not move for Style Edit; see take_" << c.name << "_style_edit.png";
        const QRect preview = topmost_green_window(laid);

        ASSERT_EQ(XdoTool({"key", "ctrl+F3"}), 0);
        const QString after_name = QStringLiteral("take_%1_style_edit_after.png").arg(c.name);
        // Wherever it comes up, the program window changes the screen.
        const QImage after = SettledOutput(after_name, [&](const QImage& screen) { return screen != laid; });
        ASSERT_FALSE(after.isNull()) << "the take changed nothing on the screen; see " << after_name.toStdString();
        const QRect program = green_window_beside(after, preview.adjusted(-2, -2, 2, 2));
        EXPECT_LT(changed_share(laid, after, preview), 0.005)
            << "the preview " << preview.x() << "," << preview.y() << " " << preview.width() << "x" << preview.height()
            << " is no longer whole; the program window's picture lies at " << program.x() << "," << program.y() << " "
            << program.width() << "x" << program.height() << "; see " << after_name.toStdString();
        EXPECT_FALSE(program.isEmpty()) << "no program window beside the preview; see " << after_name.toStdString();
        EXPECT_FALSE(program.intersects(preview)) << "the program window covers the preview; see " << after_name.toStdString();

        ASSERT_EQ(::kill(pid_t(running->processId()), SIGTERM), 0);
        EXPECT_EQ(ExitCode(running), std::optional<int>(0)) << Log().toStdString();
        StopDisplay();
    }
}
} // namespace
