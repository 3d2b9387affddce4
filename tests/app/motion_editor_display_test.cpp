// The motion window and the curve editor on a real X display (a virtual one, Xvfb, with no
// window manager), worked with xdotool as an animator works them: the program runs in a
// process of its own (motion_window_peer) that tells where its widgets stand and what they
// show, and the clicks go through the X server to wherever the program's windows grab
// them. Insert points then a click on the curve inserts a keyframe and leaves the point
// bar on Edit; five clicks on the rate's down arrow from 3 stop at 1; after Clear motion
// the graph pane, read back from a picture of the screen by ImageMagick, is one colour;
// the curve editor's status pane names the place the mouse was moved to. The pictures are
// kept in the build folder's test-output.
#include "saved_pictures.h"
#include "virtual_display.h"

#include <QDir>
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
class MotionEditorOnDisplay : public VirtualDisplayRun {
protected:
    void SetUp() override
    {
        VirtualDisplayRun::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty())
            << "xdotool is missing (scripts/setup.sh installs it)";
        StartDisplay(QStringLiteral("1280x1024"));
    }
    void TearDown() override
    {
        if (m_peer && m_peer->state() != QProcess::NotRunning) {
            ::kill(pid_t(m_peer->processId()), SIGTERM);
            if (!m_peer->waitForFinished(60000))
                m_peer->kill();
        }
        VirtualDisplayRun::TearDown();
    }

    bool StartPeer(const QString& macro)
    {
        m_peer = std::make_unique<QProcess>();
        m_peer->setProcessEnvironment(m_env);
        m_peer->setWorkingDirectory(Dir());
        m_peer->start(QStringLiteral(MOTION_WINDOW_PEER), {macro});
        return m_peer->waitForStarted(60000);
    }
    // One line of the peer's answer (the two minutes only guard against a hang).
    QString ReadLine()
    {
        QElapsedTimer guard;
        guard.start();
        while (!m_peer->canReadLine() && guard.elapsed() < 120000 && m_peer->state() == QProcess::Running)
            m_peer->waitForReadyRead(1000);
        return QString::fromUtf8(m_peer->readLine()).trimmed();
    }
    QString Ask(const char* request)
    {
        m_peer->write(QByteArray(request) + '\n');
        m_peer->waitForBytesWritten(60000);
        return ReadLine();
    }
    // Where the widgets stand on the screen, by name.
    QHash<QString, QRect> Places()
    {
        QHash<QString, QRect> places;
        m_peer->write("places\n");
        m_peer->waitForBytesWritten(60000);
        for (QString line = ReadLine(); !line.isEmpty() && line != "end"; line = ReadLine()) {
            const QStringList words = line.split(u' ');
            if (words.size() == 5)
                places.insert(words[0], QRect(words[1].toInt(), words[2].toInt(), words[3].toInt(), words[4].toInt()));
        }
        return places;
    }
    QHash<QString, QString> State()
    {
        QHash<QString, QString> values;
        for (const QString& item : Ask("state").split(u';', Qt::SkipEmptyParts))
            values.insert(item.section(u'=', 0, 0), item.section(u'=', 1));
        return values;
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
    int Click(QPoint at)
    {
        return OnDisplay(QStringLiteral("xdotool"), {"mousemove", "--sync", QString::number(at.x()),
                                                     QString::number(at.y()), "click", "1"});
    }
    // The distinct colours of a rectangle of a picture of the screen, as ImageMagick counts them.
    QString ColoursIn(const QString& picture, const QRect& area)
    {
        QProcess convert;
        convert.start(QStringLiteral("convert"),
                      {picture, "-crop",
                       QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.x()).arg(area.y()),
                       "+repage", "-format", "%k %[pixel:p{0,0}]", "info:"});
        if (!convert.waitForFinished(120000))
            return QStringLiteral("no answer");
        return QString::fromUtf8(convert.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<QProcess> m_peer;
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

    QHash<QString, QRect> places = Places();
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
    QElapsedTimer opening;
    opening.start();
    for (places = Places(); !places.contains("curve_view") && opening.elapsed() < 120000; places = Places())
        QThread::msleep(100);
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
        // How long the pane took, for the report (the test waits for the pane, not for a time).
        RecordProperty(QStringLiteral("pane_ms_%1").arg(local.x()).toStdString(), int(shown.elapsed()));
    }
    ASSERT_TRUE(Screenshot(test_output_path(QStringLiteral("motion_editor_curve_pane.png"))));
}
} // namespace
