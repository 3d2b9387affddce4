// The desk when the main window changes size after the program has laid out its windows, on
// a real X display: under openbox, whose maximise comes after the program has placed its
// windows (wmctrl asks for it), and bare, the main window sized with xdotool. The windows the
// program placed follow the desk to the places it gives them for the size it now has; a
// window the operator moved stays where he put it. The program runs in desk_window_peer,
// which tells where the desk and each window stand; the screens are grabbed until they hold
// still and kept in the build folder's test-output.
#include "desk_window_display.h"

#include <QHash>
#include <QRect>
#include <QStringList>
#include <functional>
#include <ostream>
#include <vector>

namespace
{
using FRAMES = QHash<QString, QRect>;

QString describe(const FRAMES& frames)
{
    QStringList lines;
    for (auto it = frames.begin(); it != frames.end(); ++it)
        lines << QStringLiteral("%1 %2,%3 %4x%5")
                     .arg(it.key())
                     .arg(it.value().x())
                     .arg(it.value().y())
                     .arg(it.value().width())
                     .arg(it.value().height());
    lines.sort();
    return lines.join(QStringLiteral("; "));
}

// How the main window is made smaller and given the whole screen again.
struct CASE {
    const char* name;
    bool window_manager;
    std::vector<QStringList> smaller;   // the tools and their words that make the main window smaller
    std::vector<QStringList> larger;    // ... and give it the whole screen again
};

void PrintTo(const CASE& c, std::ostream* os)
{
    *os << c.name;
}

const CASE cases[] = {
    {"openbox", true,
     {{"wmctrl", "-r", "Vellastro Pro", "-b", "remove,maximized_vert,maximized_horz"},
      {"wmctrl", "-r", "Vellastro Pro", "-e", "0,0,0,1100,850"}},
     {{"wmctrl", "-r", "Vellastro Pro", "-b", "add,maximized_vert,maximized_horz"}}},
    {"bare", false,
     {{"xdotool", "search", "--onlyvisible", "--name", "Vellastro Pro", "windowsize", "1100", "850"}},
     {{"xdotool", "search", "--onlyvisible", "--name", "Vellastro Pro", "windowsize", "1280", "1024"}}},
};

class DeskResizeOnDisplay : public DeskWindowDisplay, public testing::WithParamInterface<CASE> {
protected:
    // The desk and the windows once the screen holds still, its picture kept under the name.
    FRAMES SettledFrames(const QString& name, const std::function<bool(const FRAMES&)>& ready)
    {
        FRAMES frames;
        const QImage screen = SettledScreen(test_output_path(name + QStringLiteral(".png")), [&](const QImage&) {
            frames = Places("frames");
            return ready(frames);
        });
        EXPECT_FALSE(screen.isNull()) << "the desk never came to " << name.toStdString() << ": "
                                      << describe(frames).toStdString();
        return Places("frames");
    }
};

// The windows' places on the desk (the desk's own rectangle left out).
FRAMES on_desk(const FRAMES& frames)
{
    FRAMES places;
    const QPoint origin = frames.value("desk").topLeft();
    for (auto it = frames.begin(); it != frames.end(); ++it)
        if (it.key() != "desk")
            places.insert(it.key(), it.value().translated(-origin));
    return places;
}

// The main window made smaller, the Tools window moved by its caption there, then the whole
// screen given to the main window again (a late maximise) and taken away again: under openbox
// the window manager does it (wmctrl), bare the main window is sized with xdotool. At each
// size every other window stands where the program laid it out for a desk of that size (the
// layout it starts with, made again for the new desk while nothing was moved), and the Tools
// window where the operator put it.
TEST_P(DeskResizeOnDisplay, TheWindowsFollowTheDeskAndTheOneTheOperatorMovedStays)
{
    const CASE& c = GetParam();
    const auto whole_screen = [](const FRAMES& f) { return f.value("desk").width() >= 1270; };
    const auto smaller_desk = [](const FRAMES& f) { return f.value("desk").width() < 1150; };
    const QString name = QStringLiteral("desk_resize_%1").arg(QLatin1String(c.name));
    StartDisplay(QStringLiteral("1280x1024"));
    if (c.window_manager)
        ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    ASSERT_NO_FATAL_FAILURE(StartDesk(WriteMacro(QStringLiteral("start.mcr"), "message \"Desk: ready\"\n"),
                                      QStringLiteral("Desk: ready")));
    // The places the program gives the windows on either desk, nothing moved yet.
    const FRAMES started = SettledFrames(name + QStringLiteral("_start"), whole_screen);
    ASSERT_TRUE(whole_screen(started)) << describe(started).toStdString();
    ASSERT_TRUE(started.contains("Tools") && started.contains("Face_Shader")) << describe(started).toStdString();
    const auto resize = [&](const std::vector<QStringList>& tools) {
        for (const QStringList& tool : tools)
            ASSERT_EQ(OnDisplay(tool.first(), tool.mid(1)), 0) << tool.join(u' ').toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(resize(c.smaller));
    const FRAMES made_smaller = SettledFrames(name + QStringLiteral("_smaller"), smaller_desk);
    ASSERT_TRUE(smaller_desk(made_smaller)) << describe(made_smaller).toStdString();
    const QHash<bool, FRAMES> laid_out = {{true, on_desk(started)}, {false, on_desk(made_smaller)}};
    for (const QRect& place : laid_out[false])
        EXPECT_TRUE(QRect(QPoint(0, 0), made_smaller.value("desk").size()).contains(place))
            << "a window lies off the smaller desk: " << describe(made_smaller).toStdString();

    // The Tools window dragged by its caption, left and down.
    const QRect tools = made_smaller.value("Tools");
    const QPoint grip(tools.left() + 60, tools.top() + 8), moved_by(-150, 40);
    ASSERT_EQ(XdoTool({"mousemove", "--sync", QString::number(grip.x()), QString::number(grip.y()), "mousedown", "1",
                       "mousemove", "--sync", QString::number(grip.x() - 50), QString::number(grip.y() + 10),
                       "mousemove", "--sync", QString::number(grip.x() + moved_by.x()),
                       QString::number(grip.y() + moved_by.y()), "mouseup", "1"}),
              0);
    const FRAMES moved = SettledFrames(name + QStringLiteral("_tools_moved"), [&](const FRAMES& f) {
        return f.value("Tools").topLeft() == tools.topLeft() + moved_by;
    });
    ASSERT_EQ(moved.value("Tools").topLeft(), tools.topLeft() + moved_by) << describe(moved).toStdString();
    const QRect tools_moved = on_desk(moved).value("Tools");

    const struct {
        const char* step;
        const std::vector<QStringList>* tools;
        bool whole;
    } steps[] = {{"late_maximise", &c.larger, true}, {"smaller_again", &c.smaller, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        ASSERT_NO_FATAL_FAILURE(resize(*step.tools));
        const FRAMES now = SettledFrames(name + u'_' + QLatin1String(step.step),
                                         step.whole ? std::function<bool(const FRAMES&)>(whole_screen) : smaller_desk);
        ASSERT_EQ(now.value("desk").size(), (step.whole ? started : made_smaller).value("desk").size())
            << describe(now).toStdString();
        const FRAMES places = on_desk(now);
        EXPECT_EQ(places.value("Tools"), tools_moved) << "the window the operator moved did not stay: "
                                                      << describe(now).toStdString();
        EXPECT_EQ(places.size(), laid_out[step.whole].size()) << describe(now).toStdString();
        for (auto it = laid_out[step.whole].begin(); it != laid_out[step.whole].end(); ++it)
            if (it.key() != "Tools")
                EXPECT_EQ(places.value(it.key()), it.value())
                    << it.key().toStdString() << " is not where the program lays it out for this desk: "
                    << describe(now).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Desks, DeskResizeOnDisplay, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<CASE>& info) { return std::string(info.param.name); });
} // namespace
