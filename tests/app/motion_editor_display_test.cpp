// The motion window and the curve editor on a real X display (a virtual one, Xvfb, with no
// window manager), worked with xdotool as an animator works them: the program runs in a
// process of its own (motion_window_peer) that tells where its widgets stand and what they
// show, and the clicks go through the X server to wherever the program's windows grab
// them. Insert points then a click on the curve inserts a keyframe and leaves the point
// bar on Edit; five clicks on the rate's down arrow from 3 stop at 1; after Clear motion
// the graph pane, read back from a picture of the screen by ImageMagick, is one colour;
// the curve editor's status pane names the place the mouse was moved to. On the timing view
// of a word motion, a press on "Simultaneous" released away from it changes nothing, its
// buttons, the knob, Pause and Sync take the real mouse, and a Ctrl-press after a press off
// the times selects nothing; the rate's units drop-down chosen with the mouse sends the
// rate message; in the curve editor Esc during a point, scale, move or rotate drag drops
// it. File > Open (F9) of a motion file, the name typed into the dialog, brings up its
// window where the motion window was hidden. The pictures are kept in the build folder's
// test-output.
#include "editviews/titleview/tools_doc.h"
#include "motionedit/curve/curve_view.h"
#include "saved_pictures.h"
#include "peer_on_display.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <memory>

namespace
{
class MotionEditorOnDisplay : public PEER_ON_DISPLAY {
protected:
    bool StartPeer(const QString& macro)
    {
        return PEER_ON_DISPLAY::StartPeer(QStringLiteral(MOTION_WINDOW_PEER), {macro});
    }
    // Asks for the state until it has the value (the events take their time to arrive);
    // the last state seen.
    QHash<QString, QString> WaitForState(const QString& key, const QString& value)
    {
        QElapsedTimer guard;
        guard.start();
        QHash<QString, QString> state = State();
        while (state.value(key) != value && guard.elapsed() < 120000) {
            QThread::msleep(50);
            state = State();
        }
        return state;
    }
    // xdotool's words that move the mouse there and wait until it has moved (a move to where
    // it already is would wait for nothing that comes).
    QStringList MoveTo(QPoint at)
    {
        if (Mouse() == at)
            return {};
        return {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())};
    }
    // The mouse releases the program's windows have taken so far.
    int Releases() { return State().value(QStringLiteral("releases"), QStringLiteral("-1")).toInt(); }
    // xdotool's answer to a gesture, once the program has taken its release: what the gesture
    // did is done, and the next request cannot overtake it (the window system's events and
    // the test's requests reach the program by different roads). -1 if the release never came.
    int Handled(int sent, int releases_before)
    {
        if (sent != 0)
            return sent;
        const int after = WaitUntil([releases_before](const QHash<QString, QString>& s) {
                              return s.value(QStringLiteral("releases")).toInt() > releases_before;
                          }).value(QStringLiteral("releases")).toInt();
        return after > releases_before ? 0 : -1;
    }
    int Click(QPoint at)
    {
        const int before = Releases();
        return Handled(OnDisplay(QStringLiteral("xdotool"), MoveTo(at) << "click" << "1"), before);
    }
    // A set-up request of the peer, answered "done".
    bool SetUp(const QString& request) { return Ask(request.toUtf8().constData()) == QLatin1String("done"); }
    // A press at `from`, the mouse moved to `to` in four steps and released there, with Ctrl
    // held through it when asked, Esc pressed before the release when asked. The places
    // are kept on the screen (xdotool cannot put the mouse past its edges).
    int Drag(QPoint from, QPoint to, bool ctrl = false, bool esc = false)
    {
        const auto on_screen = [](QPoint p) { return QPoint(std::clamp(p.x(), 0, 1279), std::clamp(p.y(), 0, 1023)); };
        from = on_screen(from);
        to = on_screen(to);
        QStringList steps;
        if (ctrl)
            steps << "keydown" << "ctrl";
        steps << MoveTo(from) << "mousedown" << "1";
        QPoint last = from;
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            if (at == last)
                continue;
            steps << "mousemove" << "--sync" << QString::number(at.x()) << QString::number(at.y());
            last = at;
        }
        if (esc)
            steps << "key" << "Escape";
        steps << "mouseup" << "1";
        if (ctrl)
            steps << "keyup" << "ctrl";
        const int before = Releases();
        return Handled(OnDisplay(QStringLiteral("xdotool"), steps), before);
    }
    // The peer's state once `done` holds of it (the events take their time to arrive).
    template <typename TEST>
    QHash<QString, QString> WaitUntil(TEST done)
    {
        QElapsedTimer guard;
        guard.start();
        QHash<QString, QString> state = State();
        while (!done(state) && guard.elapsed() < 120000) {
            QThread::msleep(50);
            state = State();
        }
        return state;
    }
    // The places once the peer names the one wanted and they stand still: the same on two
    // looks in a row (a window just shown may still be laid out and placed).
    QHash<QString, QRect> PlacesWith(const QString& name)
    {
        QElapsedTimer guard;
        guard.start();
        QHash<QString, QRect> before;
        QHash<QString, QRect> places = Places();
        while (!(places.contains(name) && places == before) && guard.elapsed() < 120000) {
            QThread::msleep(100);
            before = places;
            places = Places();
        }
        return places;
    }
    // The distinct colours of a rectangle of a picture of the screen, as ImageMagick counts them.
    QString ColoursIn(const QString& picture, const QRect& area)
    {
        QProcess convert;
        pin_tool_locale(convert);
        convert.start(QStringLiteral("convert"),
                      {picture, "-crop",
                       QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                       "+repage", "-format", "%k %[pixel:p{0,0}]", "info:"});
        if (!convert.waitForFinished(120000))
            return QStringLiteral("no answer");
        return QString::fromUtf8(convert.readAllStandardOutput()).trimmed();
    }

};

TEST_F(MotionEditorOnDisplay, InsertRateClearAndTheCurvePaneFollowTheRealMouse)
{
    // A title with a text field for the curve editor, then the motion window (its graph
    // shows the X position channel of the third object), last and so in front.
    const QString macro = WriteMacro(
        "motion_editor.mcr",
        "@root = root\n"
        "field box=(fbox 40 -160 -300 300) string=\"ON THE CURVE\"\n"
        "motion_list insert\n"
        "view_show motion\n"
        "motion_list insert\n"
        "motion_obj_edit start=0.25 end=0.75 active=10\n");
    ASSERT_TRUE(StartPeer(macro));
    // The macro has played once the motion holds its three objects.
    ASSERT_EQ(WaitForState("objects", "3").value("objects"), "3") << Log().toStdString();

    QHash<QString, QRect> places = PlacesWith("curve_middle");
    for (const char* name : {"insert", "clear", "rate_down", "graph", "curve_middle"})
        ASSERT_TRUE(places.contains(name)) << name << " not on the screen";
    QHash<QString, QString> state = State();
    const int points = state.value("points").toInt();
    ASSERT_GE(points, 2) << Log().toStdString();
    ASSERT_EQ(state.value("edit"), "1");

    // Insert points, then a click on the curve: a third keyframe, and the bar back on Edit.
    ASSERT_EQ(Click(places["insert"].center()), 0);
    state = WaitForState("insert", "1");
    EXPECT_EQ(state.value("edit"), "0");
    ASSERT_EQ(Click(places["curve_middle"].topLeft()), 0);
    // One keyframe more (a Bezier segment split at it gains its two handles too).
    QElapsedTimer inserting;
    inserting.start();
    while (State().value("points").toInt() == points && inserting.elapsed() < 120000)
        QThread::msleep(50);
    state = State();
    EXPECT_GT(state.value("points").toInt(), points);
    state = WaitForState("edit", "1");
    EXPECT_EQ(state.value("edit"), "1");
    EXPECT_EQ(state.value("insert"), "0");
    EXPECT_EQ(state.value("tool"), "2");
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_editor_inserted.png"))));

    // Five clicks down from 3: 2, then 1, and 1 stays.
    ASSERT_EQ(state.value("rate"), "3.00");
    for (int click = 0; click < 5; ++click)
        ASSERT_EQ(Click(places["rate_down"].center()), 0);
    state = WaitForState("rate", "1.00");
    EXPECT_EQ(state.value("rate"), "1.00");
    EXPECT_EQ(state.value("rate_stored"), "1");

    // Clear motion: no object is left, and the graph pane shows nothing of the curve.
    ASSERT_EQ(Click(places["clear"].center()), 0);
    state = WaitForState("objects", "0");
    ASSERT_EQ(state.value("objects"), "0");
    // The screen is read once it has the empty pane (the paint follows the event).
    const QRect inside = places["graph"].adjusted(2, 2, -2, -2);
    const QString picture = test_output_path(QStringLiteral("motion_editor_cleared.png"));
    QString colours;
    QElapsedTimer guard;
    guard.start();
    do {
        ASSERT_TRUE(Screenshot(picture));
        colours = ColoursIn(picture, inside);
    } while (!colours.startsWith("1 ") && guard.elapsed() < 120000);
    EXPECT_TRUE(colours.startsWith("1 ")) << colours.toStdString();
    // The graph's background, 0x545454 (ImageMagick names a grey by one number).
    EXPECT_TRUE(colours.endsWith("(84,84,84)") || colours.endsWith("gray(84)")) << colours.toStdString();

    // The curve editor: the pane names the place the mouse is moved to, pixel by pixel,
    // without a click.
    ASSERT_EQ(Ask("baseline"), "asked");
    places = PlacesWith("curve_view");
    ASSERT_TRUE(places.contains("curve_view")) << Log().toStdString();
    const QRect view = places["curve_view"];
    for (const QPoint local : {QPoint(view.width() / 3, view.height() / 4), QPoint(view.width() / 2, view.height() / 2)}) {
        const QPoint at = view.topLeft() + local;
        ASSERT_EQ(OnDisplay("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}), 0);
        const QString wanted = QStringLiteral("Ln %1, Dot %2").arg(local.y()).arg(local.x());
        QElapsedTimer shown;
        shown.start();
        state = WaitForState("pane", wanted);
        EXPECT_EQ(state.value("pane"), wanted) << "the mouse at " << state.value("mouse").toStdString();
        // How long the pane took, for the report. It follows the move at the next idle pass
        // (well within a second); the status bar's clock, which alone refreshed it before,
        // comes once a minute. Ten seconds keeps a busy machine clear of the bound.
        RecordProperty(QStringLiteral("pane_ms_%1").arg(local.x()).toStdString(), int(shown.elapsed()));
        EXPECT_LT(shown.elapsed(), 10000) << "the pane followed the mouse only after " << shown.elapsed() << " ms";
    }
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_editor_curve_pane.png"))));
}

// One object's timing as the peer tells it: in, out, overlap, pause and sync.
struct TIMES {
    double start = 0, end = 0, overlap = 0;
    int pause = 0, sync = 0;
};

TIMES times_of(const QHash<QString, QString>& state, int object)
{
    const QStringList values = state.value(QStringLiteral("timing%1").arg(object)).split(u',');
    if (values.size() != 5)
        return {-1, -1, -99, -1, -1};
    return {values[0].toDouble(), values[1].toDouble(), values[2].toDouble(), values[3].toInt(), values[4].toInt()};
}

TEST_F(MotionEditorOnDisplay, TheTimingViewAndTheUnitsTakeTheRealMouse)
{
    const QString macro = WriteMacro("timing.mcr", "motion_list insert\n"
                                                   "view_show motion\n"
                                                   "motion_list insert\n");
    ASSERT_TRUE(StartPeer(macro));
    ASSERT_EQ(WaitForState("objects", "3").value("objects"), "3") << Log().toStdString();
    // The second object a word motion: the timing view gives it the relation row.
    ASSERT_TRUE(SetUp("word"));
    ASSERT_TRUE(SetUp("overlap 0.3"));
    QHash<QString, QRect> places = PlacesWith("simultaneous1");
    for (const char* name : {"simultaneous1", "sequential1", "knob1", "pause1", "sync1", "timing", "units"})
        ASSERT_TRUE(places.contains(name)) << name << " not on the screen";
    ASSERT_DOUBLE_EQ(times_of(State(), 1).overlap, 0.3);

    // Pressed on "Simultaneous" and released away from it: nothing. Clicked: all at once;
    // "Sequential" clicked: one after another.
    const QPoint simultaneous = places["simultaneous1"].center();
    ASSERT_EQ(Drag(simultaneous, simultaneous + QPoint(120, 0)), 0);
    // The release has been handled once the click after it has (X delivers them in order):
    // Pause switches on, and off again.
    const int pause = times_of(State(), 1).pause;
    ASSERT_EQ(Click(places["pause1"].center()), 0);
    QHash<QString, QString> state = WaitUntil([pause](const auto& s) { return times_of(s, 1).pause != pause; });
    ASSERT_NE(times_of(state, 1).pause, pause);
    EXPECT_DOUBLE_EQ(times_of(state, 1).overlap, 0.3);
    ASSERT_EQ(Click(places["pause1"].center()), 0);
    state = WaitUntil([pause](const auto& s) { return times_of(s, 1).pause == pause; });
    ASSERT_EQ(times_of(state, 1).pause, pause);
    ASSERT_EQ(Click(simultaneous), 0);
    state = WaitUntil([](const auto& s) { return times_of(s, 1).overlap == 1.0; });
    EXPECT_DOUBLE_EQ(times_of(state, 1).overlap, 1.0);
    ASSERT_EQ(Click(places["sequential1"].center()), 0);
    state = WaitUntil([](const auto& s) { return times_of(s, 1).overlap == 0.0; });
    EXPECT_DOUBLE_EQ(times_of(state, 1).overlap, 0.0);

    // The knob dragged from a half overlap far left gives all at once, far right the
    // largest gap.
    for (const auto& [dx, overlap] : {std::pair{-4000, 1.0}, std::pair{4000, -5.0}}) {
        SCOPED_TRACE(dx);
        ASSERT_TRUE(SetUp("overlap 0.5"));
        places = Places();
        ASSERT_TRUE(places.contains("knob1"));
        const QPoint knob = places["knob1"].center();
        ASSERT_EQ(Drag(knob, knob + QPoint(dx, 0)), 0);
        state = WaitUntil([overlap = overlap](const auto& s) { return times_of(s, 1).overlap == overlap; });
        EXPECT_DOUBLE_EQ(times_of(state, 1).overlap, overlap);
    }

    // Pause and Sync switch at each click.
    for (const char* flag : {"pause1", "sync1"}) {
        SCOPED_TRACE(flag);
        const bool pause = QByteArray(flag) == "pause1";
        const auto on = [pause](const QHash<QString, QString>& s) {
            const TIMES t = times_of(s, 1);
            return (pause ? t.pause : t.sync) != 0;
        };
        places = Places();
        const bool before = on(State());
        ASSERT_EQ(Click(places[flag].center()), 0);
        state = WaitUntil([&](const auto& s) { return on(s) != before; });
        EXPECT_NE(on(state), before);
        ASSERT_EQ(Click(places[flag].center()), 0);
        state = WaitUntil([&](const auto& s) { return on(s) == before; });
        EXPECT_EQ(on(state), before);
    }

    // A press on the first row away from its bar, then a Ctrl-press on the second bar
    // and a drag: neither is selected, and the second bar moves alone.
    ASSERT_TRUE(SetUp("times 0 0.1 0.3"));
    ASSERT_TRUE(SetUp("times 1 0.5 0.8"));
    places = Places();
    ASSERT_TRUE(places.contains("row0") && places.contains("bar1"));
    ASSERT_EQ(Click(places["row0"].center()), 0);
    const QPoint bar = places["bar1"].center();
    ASSERT_EQ(Drag(bar, bar - QPoint(40, 0), true), 0);
    state = WaitUntil([](const auto& s) { return times_of(s, 1).start < 0.5; });
    EXPECT_LT(times_of(state, 1).start, 0.5);
    EXPECT_EQ(state.value("selected").toStdString(), "0");
    EXPECT_DOUBLE_EQ(times_of(state, 0).start, 0.1);
    EXPECT_DOUBLE_EQ(times_of(state, 0).end, 0.3);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_editor_timing.png"))));

    // The rate's units: the drop-down opened with a click, Frames clicked in its list; the
    // motion sends the rate message with the new units.
    ASSERT_EQ(State().value("units"), "Seconds");
    ASSERT_EQ(Click(places["units"].center()), 0);
    places = PlacesWith("units_frames");
    ASSERT_TRUE(places.contains("units_frames"));
    ASSERT_EQ(Click(places["units_frames"].center()), 0);
    state = WaitUntil([](const auto& s) { return s.value("rate_heard").split(u',').contains("9264:1"); });
    EXPECT_EQ(state.value("units"), "Frames");
    EXPECT_EQ(state.value("rate_units"), "1");
    EXPECT_TRUE(state.value("rate_heard").split(u',').contains("9264:1")) << state.value("rate_heard").toStdString();
}

TEST_F(MotionEditorOnDisplay, EscDuringADragOfTheRealMouseDropsIt)
{
    // A title whose field has a square baseline, then the curve editor on it (the motion
    // window tells the test when the macro has played).
    const QString macro = WriteMacro(
        "curve_drags.mcr",
        "@root = root\n"
        "field box=(fbox 40 -160 -300 300) string=\"ON THE SQUARE\"\n"
        "baseline (curve moveto (point 150 -50) lineto (point 250 -50) (point 250 50) (point 150 50) "
        "(point 150 -50))\n"
        "motion_list insert\n"
        "view_show motion\n");
    ASSERT_TRUE(StartPeer(macro));
    ASSERT_EQ(WaitForState("objects", "2").value("objects"), "2") << Log().toStdString();
    ASSERT_EQ(Ask("baseline"), "asked");
    QHash<QString, QRect> places = PlacesWith("curve_first");
    ASSERT_TRUE(places.contains("curve_view") && places.contains("curve_first")) << Log().toStdString();
    const QRect view = places["curve_view"];
    ASSERT_TRUE(SetUp("focus"));
    QHash<QString, QString> state = WaitForState("focus", "1");
    ASSERT_EQ(state.value("focus"), "1");
    const QString square = state.value("curve");
    ASSERT_FALSE(square.isEmpty());

    struct CASE {
        const char* name;
        int command;
        int mode;
    } cases[] = {
        {"a point", id_curve_edit, CURVE_VIEW::mode_edit},
        {"scale", id_arrow_scale, CURVE_VIEW::mode_scale},
        {"move", id_arrow_move, CURVE_VIEW::mode_move},
        {"rotate", id_arrow_rotate, CURVE_VIEW::mode_rotate},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetUp(QStringLiteral("command %1").arg(c.command)));
        ASSERT_TRUE(SetUp("focus"));
        state = WaitUntil([&](const auto& s) { return s.value("mode") == QString::number(c.mode) && s.value("focus") == "1"; });
        ASSERT_EQ(state.value("mode"), QString::number(c.mode));
        places = PlacesWith("curve_first");
        const QPoint from = places["curve_first"].topLeft();
        const QPoint to = from + QPoint(view.width() / 8, -view.height() / 8);
        // With Esc before the release: the square as it was, once the release is handled
        // (the peer reads its state after the events before it).
        ASSERT_EQ(Drag(from, to, false, true), 0);
        // The release has been handled once the move after it has: the status pane names
        // the place moved to (a place of its own for each case).
        const QPoint mark(8 + 3 * int(&c - cases), view.height() - 8);
        const QPoint at = view.topLeft() + mark;
        ASSERT_EQ(OnDisplay("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}), 0);
        const QString wanted = QStringLiteral("Ln %1, Dot %2").arg(mark.y()).arg(mark.x());
        state = WaitForState("pane", wanted);
        ASSERT_EQ(state.value("pane"), wanted);
        EXPECT_EQ(state.value("curve").toStdString(), square.toStdString());
        // Without Esc the same drag edits, and Undo brings the square back.
        ASSERT_EQ(Drag(from, to), 0);
        state = WaitUntil([&](const auto& s) { return s.value("curve") != square; });
        EXPECT_NE(state.value("curve"), square);
        ASSERT_TRUE(SetUp("command 57643"));
        state = WaitUntil([&](const auto& s) { return s.value("curve") == square; });
        ASSERT_EQ(state.value("curve").toStdString(), square.toStdString());
    }
}
// File > Open of a .mot on a desk whose motion window is hidden: the file's window comes up
// on the screen with its graph (the program used to read the file and show nothing).
TEST_F(MotionEditorOnDisplay, FileOpenOfAMotionFileShowsItsWindow)
{
    // The file opened holds two objects; the hidden window keeps another file, of three.
    const QString file = Dir() + "/opened.mot";
    const QString other = Dir() + "/other.mot";
    const QString macro = WriteMacro("saved_motion.mcr", QStringLiteral("motion_list insert\n"
                                                                        "view_show motion\n"
                                                                        "file_save_as \"%1\" \"Opened\"\n"
                                                                        "motion_list insert\n"
                                                                        "file_save_as \"%2\" \"Other\"\n"
                                                                        "view_hide motion\n")
                                                             .arg(file, other));
    ASSERT_TRUE(StartPeer(macro));
    // The macro has played once the second file is written and the window hidden again.
    QElapsedTimer saving;
    saving.start();
    while (!QFileInfo::exists(other) && saving.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo::exists(file) && QFileInfo::exists(other)) << Log().toStdString();
    QHash<QString, QString> state = WaitForState("shown", "0");
    ASSERT_EQ(state.value("shown"), "0");
    ASSERT_EQ(state.value("objects"), "3");

    // Without a window manager the key goes to the window with the input focus: the program
    // gives it to its main window itself.
    QElapsedTimer focusing;
    focusing.start();
    QString focused;
    while (!(OnDisplay("xdotool", {"getwindowfocus", "getwindowname"}, &focused) == 0 &&
             focused.contains(QLatin1String("Vellastro Pro"))) &&
           focusing.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(focused.contains(QLatin1String("Vellastro Pro"))) << focused.toStdString();
    ASSERT_EQ(OnDisplay("xdotool", {"key", "F9"}), 0);
    // The dialog has the keyboard once the focus is on a window of another name.
    focusing.restart();
    while (OnDisplay("xdotool", {"getwindowfocus", "getwindowname"}, &focused) == 0 &&
           focused.contains(QLatin1String("Vellastro Pro")) && focusing.elapsed() < 120000)
        QThread::msleep(50);
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_editor_open_dialog.png"))));
    ASSERT_EQ(OnDisplay("xdotool", {"type", "--delay", "20", file}), 0);
    ASSERT_EQ(OnDisplay("xdotool", {"key", "Return"}), 0);

    // The file is read into the window, and the window is on the screen.
    state = WaitUntil([](const auto& s) { return s.value("objects") == "2"; });
    ASSERT_EQ(state.value("objects"), "2") << Log().toStdString();
    state = WaitForState("shown", "1");
    ASSERT_EQ(state.value("shown"), "1") << "the motion window stays hidden";
    // The screen shows the window: its graph pane is mostly the graph's grey, 0x545454, or
    // the darker grey of a channel the motion leaves alone, 0x414141.
    const QHash<QString, QRect> places = PlacesWith("graph");
    ASSERT_TRUE(places.contains("graph"));
    const QRect graph = places["graph"].adjusted(2, 2, -2, -2);
    const QString picture = test_output_path(QStringLiteral("motion_editor_opened.png"));
    int grey = 0;
    QElapsedTimer painting;
    painting.start();
    do {
        ASSERT_TRUE(Screenshot(picture));
        const QImage screen(picture);
        ASSERT_FALSE(screen.isNull());
        grey = 0;
        for (int y = graph.top(); y <= graph.bottom(); ++y)
            for (int x = graph.left(); x <= graph.right(); ++x)
                grey += screen.pixel(x, y) == qRgb(84, 84, 84) || screen.pixel(x, y) == qRgb(65, 65, 65);
    } while (grey * 2 < graph.width() * graph.height() && painting.elapsed() < 120000);
    EXPECT_GE(grey * 2, graph.width() * graph.height()) << "see " << picture.toStdString();
}
} // namespace
