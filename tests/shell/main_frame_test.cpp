// The main frame: its status-bar panes (layer, clock and the rest), the private messages
// (plug-in requests, wake-ups), timer 100, the menus and accelerators, the closing
// sequence, and a screenshot of the window for people to look at.
#include "shell/main_frame.h"

#include "core/errors.h"
#include "klang/settings.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "shell/idle_loop.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
// A title document as the layer pane sees it: layers with a lock, a name and a role.
struct TEST_LAYER {
    bool locked = false;
    QString name;
    bool clip = false;
};
struct TEST_TITLE_DOC {
    std::vector<TEST_LAYER> layers;
    // The hooks that frame_hooks builds read this field at every call, so a test can switch layers
    // under a living frame by changing it and asking for a refresh.
    int current = -1;   // 0-based, -1 none

    // The first word of a layer name (what the clip mark shows).
    static QString NameWord(const QString& name) { return name.section(QLatin1Char(' '), 0, 0); }
    // Fills only what applies and leaves the rest of info as the caller passed it, so the frame's
    // own defaults stand for "no layer". A current of -1, or one past the end of the vector, stops
    // after the open flag.
    void Fill(LAYER_PANE_INFO& info) const
    {
        // This has to come before the range test: a title without a current layer still counts as
        // open, and its pane is then enabled though it has no text.
        info.title_document_open = true;
        if (current < 0 || current >= int(layers.size()))
            return;
        const TEST_LAYER& layer = layers[size_t(current)];
        info.has_layer = true;
        // The index is 0-based and the pane counts from 1: current 1 with three layers gives
        // number 2 and count 3.
        info.number = current + 1;
        info.count = int(layers.size());
        info.locked = layer.locked;
        info.name = layer.name;
        info.clip = layer.clip;
        // The word is filled for every current layer, clip or not; info.clip alone says whether
        // the layer is a clip layer.
        info.clip_word = NameWord(layer.name);
    }
};

// Layer 2 of 3: locked, named, a clip layer.
TEST_TITLE_DOC locked_clip_title()
{
    TEST_TITLE_DOC doc;
    doc.layers = {{false, QStringLiteral("Background"), false},
                  {true, QStringLiteral("Lower Third"), true},
                  {false, QString(), false}};
    // Index 1 is the middle layer, so Fill yields number 2, count 3, locked, the name "Lower
    // Third" and the clip word "Lower".
    doc.current = 1;
    return doc;
}

// Shows the window and waits until the window system has put it on the screen; false when
// it is not there after a minute.
bool shown_on_screen(QWidget& window)
{
    // The window must be shown first, since windowHandle() is null until the native window exists.
    // The loop then handles events in slices of up to 50 ms, because the expose event arrives only
    // through the event queue.
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The loop ends on exposure or on the time limit, so the state is asked once more to tell the
    // two apart.
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// The basic hooks of most tests here. The title document is held by pointer and must outlive the
// frame; with a null pointer the layer info stays at its defaults. The time is captured by value
// and stands still, so a test that moves the clock puts in a local_time hook of its own.
MAIN_FRAME_HOOKS frame_hooks(const TEST_TITLE_DOC* doc, QTime now)
{
    MAIN_FRAME_HOOKS hooks;
    hooks.layer_info = [doc](LAYER_PANE_INFO& info) {
        if (doc)
            doc->Fill(info);
    };
    hooks.local_time = [now] { return now; };
    // Answers that nothing plays, because a running play holds back the refresh of timer 100, as
    // NoRefreshWhileSomethingPlays shows.
    hooks.playing = [] { return false; };
    return hooks;
}

// ---------------------------------------------------------------------------------------
// Status panes

TEST(MainFrameLayerPane, ShowsNumberCountLockNameAndClipWordInOrder)
{
    // Declared before the frame, since the layer hook keeps a pointer to it and locals are
    // destroyed in reverse order.
    const TEST_TITLE_DOC title = locked_clip_title();
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), frame_hooks(&title, QTime(0, 0)));
    // Read with no refresh call before it: a new frame is expected to have its panes filled
    // already.
    const QString text = frame.PaneText(pane_layer);
    EXPECT_EQ(text, QStringLiteral("Layer 2 of 3 LOCKED Lower Third [Clip-Lower]"));
    EXPECT_TRUE(frame.PaneEnabled(pane_layer));
    // The same order whatever the spacing: number, count, lock word, name, clip word.
    const int positions[] = {int(text.indexOf(QLatin1String("2"))), int(text.indexOf(QLatin1String("3"))),
                             int(text.indexOf(QLatin1String("LOCKED"))), int(text.indexOf(QLatin1String("Lower Third"))),
                             int(text.indexOf(QLatin1String("[Clip-Lower]")))};
    // Here the positions are 6, 11, 13, 20 and 32. A part missing from the text would have
    // position -1 and fail against the one before it.
    for (size_t i = 1; i < std::size(positions); ++i)
        EXPECT_LT(positions[i - 1], positions[i]) << i;
    // The label shows what the pane holds.
    EXPECT_EQ(frame.PaneLabel(pane_layer)->text(), text);
}

TEST(MainFrameLayerPane, EachStateOfTheTitleDocument)
{
    // The fields up to word are copied into LAYER_PANE_INFO as they stand, without TEST_TITLE_DOC,
    // so a case can also hold combinations that Fill would not produce, such as layer 120 of 250
    // without building 250 layers.
    struct CASE {
        const char* name;
        bool open;
        bool has_layer;
        int number, count;
        bool locked;
        const char* layer_name;
        bool clip;
        const char* word;
        const char* expected;
        bool enabled;
    };
    // The blanks in the expected texts count. The lock takes " LOCKED" or two blanks, and the name
    // and the clip mark each bring a leading blank only when present: an unlocked "Title"
    // therefore stands after three blanks, while a locked layer without a name ends right after
    // LOCKED. The percent case guards against a name being taken for a format, as a later arg()
    // call on a QString would replace its %1.
    const CASE cases[] = {
        {"no title document", false, false, 0, 0, false, "", false, "", "", false},
        {"no current layer", true, false, 0, 0, false, "", false, "", "", true},
        {"plain layer", true, true, 1, 1, false, "", false, "", "Layer 1 of 1  ", true},
        {"locked, no name", true, true, 3, 4, true, "", false, "", "Layer 3 of 4 LOCKED", true},
        {"named", true, true, 1, 2, false, "Title", false, "", "Layer 1 of 2   Title", true},
        {"clip without a name", true, true, 2, 2, false, "", true, "", "Layer 2 of 2   [Clip-]", true},
        {"percent in a name stays text", true, true, 1, 1, false, "50% %1", false, "", "Layer 1 of 1   50% %1", true},
        {"counts above 99", true, true, 120, 250, true, "Ticker", true, "Ticker",
         "Layer 120 of 250 LOCKED Ticker [Clip-Ticker]", true},
    };
    for (const CASE& c : cases) {
        LAYER_PANE_INFO info;
        info.title_document_open = c.open;
        info.has_layer = c.has_layer;
        info.number = c.number;
        info.count = c.count;
        info.locked = c.locked;
        info.name = QString::fromUtf8(c.layer_name);
        info.clip = c.clip;
        info.clip_word = QString::fromUtf8(c.word);
        MAIN_FRAME_HOOKS hooks;
        // The info is captured by copy and overwrites the frame's struct whole, defaults included.
        // No other hook is set, so the frame also has to work with the rest of them empty.
        hooks.layer_info = [info](LAYER_PANE_INFO& out) { out = info; };
        MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
        EXPECT_EQ(frame.PaneText(pane_layer), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(frame.PaneEnabled(pane_layer), c.enabled) << c.name;
    }
}

TEST(MainFrameClockPane, TwelveHourClockWithAmAndPm)
{
    struct CASE {
        QTime time;
        const char* expected;
    };
    // The cases sit on the edges of the 12-hour clock: hours 0 and 12 both read 12, the switch
    // from AM to PM lies between 11:59 and 12:00, and 15 becomes 3. The hour has no leading zero,
    // the minutes keep theirs.
    const CASE cases[] = {
        {QTime(0, 0), "12:00 AM"},  {QTime(0, 5), "12:05 AM"},  {QTime(9, 30), "9:30 AM"},
        {QTime(11, 59), "11:59 AM"}, {QTime(12, 0), "12:00 PM"}, {QTime(15, 7), "3:07 PM"},
        {QTime(23, 59), "11:59 PM"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(clock_pane_text(c.time), QString::fromUtf8(c.expected)) << c.time.toString().toStdString();

    // At an injected midnight the frame's clock pane reads 12:00 AM.
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), frame_hooks(nullptr, QTime(0, 0)));
    // The same text is checked in the pane and in its label, so a frame that works the text out
    // but does not pass it to the widget would fail.
    EXPECT_EQ(frame.PaneText(pane_clock), QStringLiteral("12:00 AM"));
    EXPECT_EQ(frame.PaneLabel(pane_clock)->text(), QStringLiteral("12:00 AM"));
}

TEST(MainFramePanes, DocumentDependentPanesAreDisabledWithoutTheirDocuments)
{
    // For both hooks -1 means that there is no document to ask, which disables the pane; 0 and 1
    // are real answers. They are captured by reference, so the test can change the answers while
    // the frame lives.
    int step = -1, insert = -1;
    QString cursor;
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, QTime(8, 0));
    hooks.step_size = [&step] { return step; };
    hooks.insert_mode = [&insert] { return insert; };
    hooks.cursor_position = [&cursor] { return cursor; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    EXPECT_FALSE(frame.PaneEnabled(pane_step));
    EXPECT_FALSE(frame.PaneEnabled(pane_typing));
    EXPECT_FALSE(frame.PaneEnabled(pane_cursor));
    EXPECT_EQ(frame.PaneText(pane_step), QString());   // a disabled pane hides its text
    // The macro pane is a single blank when nothing runs: disabled.
    EXPECT_FALSE(frame.PaneEnabled(pane_macro));

    // Changing the answers alone shows nothing: the frame asks its hooks again when
    // RefreshStatusBar runs. With 1 the panes read Fine and INS, with 0 they read Coarse and OVR.
    step = 1, insert = 1, cursor = QStringLiteral(" Ln 3, Dot 40");
    frame.RefreshStatusBar();
    EXPECT_EQ(frame.PaneText(pane_step), QStringLiteral("Fine"));
    EXPECT_EQ(frame.PaneText(pane_typing), QStringLiteral("INS"));
    EXPECT_EQ(frame.PaneText(pane_cursor), QStringLiteral(" Ln 3, Dot 40"));
    step = 0, insert = 0;
    frame.RefreshStatusBar();
    EXPECT_EQ(frame.PaneText(pane_step), QStringLiteral("Coarse"));
    EXPECT_EQ(frame.PaneText(pane_typing), QStringLiteral("OVR"));

    // The control pane and the message are pushed in by a setter and can be read at once, with no
    // refresh between.
    frame.SetControlPaneText(QStringLiteral("Ctr Indent"));
    EXPECT_EQ(frame.PaneText(pane_control), QStringLiteral("Ctr Indent"));
    frame.SetStatusText(QStringLiteral("Ready"));
    EXPECT_EQ(frame.PaneText(pane_message), QStringLiteral("Ready"));
    // The bar's own message line lands in pane 0 too.
    frame.statusBar()->showMessage(QStringLiteral("From the presenter"));
    // A QStatusBar hides its ordinary widgets while it shows a temporary message, which would
    // cover the panes. The text must therefore move into pane 0 and leave currentMessage() empty.
    EXPECT_EQ(frame.PaneText(pane_message), QStringLiteral("From the presenter"));
    EXPECT_EQ(frame.statusBar()->currentMessage(), QString());
}

// A render turns the busy text on and off around itself, several times in one pass of the
// event loop: the panes are worked out once, at the pass's end, with the state it left.
TEST(MainFramePanes, ChangeRefreshesOfOnePassComeTogetherAtItsEnd)
{
    QString macro = QStringLiteral(" ");
    int refreshes = 0;
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, QTime(8, 0));
    hooks.macro_pane_text = [&macro] { return macro; };
    // Each refresh of the panes asks for the time once, so counting the calls of this hook counts
    // the refreshes.
    hooks.local_time = [&refreshes] { return ++refreshes, QTime(8, 0); };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    // Delivers what the construction may have posted to the frame, so that the cases start with
    // nothing pending. It handles the events posted to this one object without running an event
    // loop.
    QCoreApplication::sendPostedEvents(&frame);
    struct CASE {
        const char* name;
        QStringList texts;   // the macro text before each refresh asked for in the pass
        // Refreshes counted once the posted events are delivered, not the number of times one was
        // asked for.
        int refreshes;
        QString shown;
    };
    // The cases share one frame, so each starts from what the one before left. The first ends on
    // the blank already shown and costs no refresh; the second ends on "Rendering" and costs one;
    // the third goes back to the blank and needs one again. A blank macro text disables the pane,
    // which then reads as empty.
    const CASE cases[] = {
        {"on and off again", {QStringLiteral("Rendering"), QStringLiteral(" ")}, 0, QString()},
        {"on, off, on", {QStringLiteral("Rendering"), QStringLiteral(" "), QStringLiteral("Rendering")}, 1,
         QStringLiteral("Rendering")},
        {"off again", {QStringLiteral(" "), QStringLiteral(" ")}, 1, QString()},
        {"a macro's line", {QStringLiteral("Run  : INIT")}, 1, QStringLiteral("Run  : INIT")},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        refreshes = 0;
        for (const QString& text : c.texts) {
            macro = text;
            frame.RefreshMacroPane(true);
        }
        EXPECT_EQ(refreshes, 0);   // nothing before the pass ends
        QCoreApplication::sendPostedEvents(&frame);
        EXPECT_EQ(refreshes, c.refreshes);
        EXPECT_EQ(frame.PaneText(pane_macro), c.shown);
        EXPECT_FALSE(frame.MacroPaneChanged());
    }
    // Asked for without the change test, the panes are worked out at once.
    refreshes = 0;
    // Passing false skips both the comparison and the wait for the end of the pass: the count is 1
    // with no posted events delivered, although the macro text has not changed since the last
    // case.
    frame.RefreshMacroPane(false);
    EXPECT_EQ(refreshes, 1);
}

TEST(MainFramePanes, MacroPaneChangeTestAndForcedRefresh)
{
    QString macro = QStringLiteral(" ");
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, QTime(8, 0));
    hooks.macro_pane_text = [&macro] { return macro; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    EXPECT_FALSE(frame.MacroPaneChanged());
    macro = QStringLiteral("Run  : INIT");
    // Asking does not use the change up. The question compares the hook's text with the last one
    // shown, so the refresh asked for next still sees the difference, and the answer turns false
    // only once the new text is in the pane.
    EXPECT_TRUE(frame.MacroPaneChanged());
    frame.RefreshMacroPane(true);
    QCoreApplication::sendPostedEvents(&frame);
    EXPECT_EQ(frame.PaneText(pane_macro), QStringLiteral("Run  : INIT"));
    EXPECT_FALSE(frame.MacroPaneChanged());
    // ForceIdle spoils the cache so that the next change test fires.
    frame.ForceIdle();
    QCoreApplication::sendPostedEvents(&frame);
}

TEST(MainFramePanes, AClosingFrameKeepsItsPanes)
{
    QTime now(10, 0);
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, now);
    hooks.local_time = [&now] { return now; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    // The closing flag is set while the pane still reads 10:00. The refresh after it must leave
    // all as it is, so that a closing frame no longer asks hooks whose documents may be going
    // away.
    frame.BeginClosing();
    now = QTime(10, 1);
    frame.RefreshStatusBar();
    EXPECT_EQ(frame.PaneText(pane_clock), QStringLiteral("10:00 AM"));
}

// Counts the layout requests a widget takes.
class LAYOUT_REQUESTS : public QObject {
public:
    // Returns false so that the request still reaches the widget: counting must not change the
    // layout that is being watched. Installed on the frame, it sees the requests delivered to the
    // frame itself, not those its children take.
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::LayoutRequest ? 1 : 0;
        return false;
    }
    int count = 0;
};

// Each pane keeps the size its sizing text gives it, whatever it shows: a new text, longer
// or shorter, blank or gone, never lays the main window out again (a keystroke changes the
// cursor pane, and laying the window out took a third of the keystroke). Only a text wider
// than the pane's sizing text (a long layer name) widens it, once.
TEST(MainFramePanes, NewTextsNeverLayTheWindowOut)
{
    QString cursor = QStringLiteral(" Ln 1, Dot 0"), macro = QStringLiteral(" ");
    int step = 0, insert = 0;
    TEST_TITLE_DOC title = locked_clip_title();
    MAIN_FRAME_HOOKS hooks = frame_hooks(&title, QTime(8, 0));
    hooks.cursor_position = [&cursor] { return cursor; };
    hooks.macro_pane_text = [&macro] { return macro; };
    hooks.step_size = [&step] { return step; };
    hooks.insert_mode = [&insert] { return insert; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    frame.resize(1280, 360);
    // Label widths mean something only after a real layout, and a widget that was never shown has
    // not had one, so the test stops here if the window does not appear.
    ASSERT_TRUE(shown_on_screen(frame));
    frame.SetStatusText(QStringLiteral("Ready"));
    frame.RefreshStatusBar();
    // The first layout has to settle before counting starts. A request moves up one widget with
    // each delivery, so one round would leave some pending, and they would be charged to the first
    // case.
    for (int floor = 0; floor < 3; ++floor)
        QCoreApplication::sendPostedEvents();

    // Each pane holds its sizing text whole.
    for (const STATUS_PANE_ROW& row : status_pane_rows) {
        // The message pane is left out because its width does not follow its text: further down it
        // takes 400 letters without a layout request.
        if (row.pane == pane_message)
            continue;
        const QLabel* label = frame.PaneLabel(row.pane);
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(QString::fromUtf16(row.sizing_text)))
            << row.pane;
    }

    LAYOUT_REQUESTS requests;
    // Installed only now, after the start-up requests have been delivered.
    frame.installEventFilter(&requests);
    struct CASE {
        const char* name;
        // Changes what a hook will answer, or calls a setter of the frame; the refresh that
        // follows in the loop brings the change into the panes.
        std::function<void()> change;
        bool laid_out;
    };
    // The order matters, since all cases work on one frame. "Another layer" makes layer 0 current,
    // which the long name is later given to, and "the same name again" passes only because the
    // case before it has already widened the pane.
    const CASE cases[] = {
        {"the cursor pane, wider", [&] { cursor = QStringLiteral(" Ln 8888, Dot 8888"); }, false},
        {"the cursor pane, narrower", [&] { cursor = QStringLiteral(" Ln 2, Dot 1"); }, false},
        {"the cursor pane, gone", [&] { cursor.clear(); }, false},
        {"the macro pane", [&] { macro = QStringLiteral("Run  : INIT"); }, false},
        {"the step and typing panes", [&] { step = 1, insert = 1; }, false},
        {"the control pane", [&] { frame.SetControlPaneText(QStringLiteral("Right Indent")); }, false},
        {"another layer", [&] { title.current = 0; }, false},
        {"a message", [&] { frame.SetStatusText(QStringLiteral("Undid typing")); }, false},
        {"a message longer than the line", [&] { frame.SetStatusText(QString(400, QLatin1Char('W'))); }, false},
        {"the message cleared", [&] { frame.SetStatusText(QString()); }, false},
        {"a layer name wider than any before",
         [&] { title.layers[0].name = QStringLiteral("The layer with the longest name of them all"); }, true},
        {"the same name again", [&] {}, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        frame.RefreshStatusBar();
        // A request climbs a floor of widgets with each delivery: the bar's, then the window's.
        for (int floor = 0; floor < 3; ++floor)
            QCoreApplication::sendPostedEvents();
        // Only whether a request came is compared, not how many: one widening may cost several.
        // The count goes back to 0 for the next case.
        EXPECT_EQ(requests.count > 0, c.laid_out) << requests.count;
        requests.count = 0;
    }
    // The widened pane must hold the long name whole. Keeping the layout still by cutting the text
    // off would not pass.
    const QLabel* layer = frame.PaneLabel(pane_layer);
    EXPECT_GE(layer->contentsRect().width(), layer->fontMetrics().horizontalAdvance(layer->text()));
    // The filter is declared after the frame and so is destroyed before it; taking it off here
    // keeps it out of the frame's own destruction.
    frame.removeEventFilter(&requests);
}

// ---------------------------------------------------------------------------------------
// Private messages and timer 100

class FAKE_PLUGIN_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    // Answers ten times the code, so a test can tell a forwarded request from the 0 given for one
    // that was not: code 4 gives 40. The list records what really arrived.
    intptr_t HandleRequest(intptr_t code, intptr_t parameter) override
    {
        requests.push_back({code, parameter});
        return code * 10;
    }
    // A false answer makes the frame give up its close. SetReady is counted because a refused
    // close calls it to put the server back to work.
    bool QueryClose() override { return allow_close; }
    void SetReady() override { ++ready; }
    std::vector<std::pair<intptr_t, intptr_t>> requests;
    bool allow_close = true;
    int ready = 0;
};

TEST(MainFrameMessages, PluginRequestsGoToTheServerWithinItsCodes)
{
    FAKE_PLUGIN_SERVER server;
    // The hook returns this pointer as it is at the moment of the call, which lets the test take
    // the server away later while the frame lives.
    PLUGIN_REQUEST_SERVER* current = &server;
    MAIN_FRAME_HOOKS hooks;
    hooks.plugin_server = [&current] { return current; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    struct CASE {
        intptr_t code;
        intptr_t expected;
    };
    // Codes 3 to 20 are passed on. Codes 2 and 21 lie just outside and must answer 0; had 2 been
    // forwarded, the answer would be 20. The negative and the very large code check both ends of
    // the range.
    const CASE cases[] = {{3, 30}, {4, 40}, {10, 100}, {20, 200}, {2, 0}, {21, 0}, {-1, 0}, {0x7fffffff, 0}};
    for (const CASE& c : cases)
        EXPECT_EQ(send_private_message(&frame, plugin_request_message, c.code, 0), c.expected) << c.code;
    // Four of the eight codes lie in the range, so the refused ones were stopped in the frame and
    // not merely answered with 0 by the server.
    EXPECT_EQ(server.requests.size(), 4u);
    // Without a server every request answers 0.
    current = nullptr;
    EXPECT_EQ(send_private_message(&frame, plugin_request_message, 4, 0), 0);
    // The wake-up message does not depend on the plug-in server: it answers 1 while there is none.
    EXPECT_EQ(send_private_message(&frame, idle_wake_up_message), 1);
}

TEST(MainFrameMessages, AnExceptionInAHandlerIsReportedNotLost)
{
    class THROWING_SERVER : public PLUGIN_REQUEST_SERVER {
    public:
        intptr_t HandleRequest(intptr_t, intptr_t) override { throw std::runtime_error("request block damaged"); }
    } server;
    MAIN_FRAME_HOOKS hooks;
    hooks.plugin_server = [&server] { return &server; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);

    // With the idle loop's reporter installed, that reporter gets it.
    IDLE_HOOKS saved = idle_hooks();
    QStringList reported;
    // idle_hooks() gives access to the installed hooks themselves, so this assignment takes effect
    // at once and for the whole process. That is why the test keeps a copy and puts it back at the
    // end.
    idle_hooks().report_exception = [&reported](const std::exception* error) {
        reported << QString::fromLocal8Bit(error ? error->what() : "?");
    };
    // The throw ends inside the frame and the sender gets 0. Qt does not support exceptions that
    // leave an event handler, so they have to be caught before they reach its event loop.
    EXPECT_EQ(send_private_message(&frame, plugin_request_message, 4, 0), 0);
    EXPECT_EQ(reported, QStringList{QStringLiteral("request block damaged")});

    // Without one it becomes the current error text (shown by the error path).
    ERROR_UI_HOOKS saved_errors = error_ui_hooks();
    ERROR_UI_HOOKS errors = saved_errors;
    // The error path would otherwise open a message box, and a modal box would hold up the test
    // run until somebody closed it.
    errors.message_box = [](const QString&, int) {};
    errors.status_text = [](const QString&) {};
    set_error_ui_hooks(errors);
    // With no reporter installed, the same exception has to take the other way, through the error
    // text.
    idle_hooks().report_exception = nullptr;
    EXPECT_EQ(send_private_message(&frame, plugin_request_message, 4, 0), 0);
    EXPECT_EQ(current_message_text(), QStringLiteral("request block damaged"));
    // Both sets of hooks are global and are put back for the tests that follow. The checks above
    // do not end the test when they fail, so these lines are reached after a failed one too.
    set_error_ui_hooks(saved_errors);
    set_idle_hooks(saved);
}

TEST(MainFrameMessages, AWakeUpIsPostedAtMostOncePerIdlePass)
{
    start_command_language();
    // Clears a wake-up that an earlier test may have left marked as pending, which would keep the
    // first request here from posting.
    idle_loop().Reset();
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), frame_hooks(nullptr, QTime(8, 0)));
    IDLE_HOOKS saved = idle_hooks();
    IDLE_HOOKS hooks;
    // The hook holds a reference to the local frame, so the saved hooks must be back in place
    // before the frame is destroyed.
    hooks.post_wake_up = [&frame] { post_private_message(&frame, idle_wake_up_message); };
    // With no documents open, the idle pass below has none to work on.
    hooks.open_documents = [] { return std::vector<DIVUD_DOC*>(); };
    set_idle_hooks(hooks);
    int wake_ups = 0;
    // Takes the place of the frame's own handler for this message, so a delivered wake-up is
    // counted and starts no idle pass. The pass happens only where the test calls OnIdle itself.
    frame.Messages().SetHandler(idle_wake_up_message, [&wake_ups](intptr_t, intptr_t) {
        ++wake_ups;
        return intptr_t(1);
    });

    // Five requests with no pass between them end in a single posted message.
    for (int i = 0; i < 5; ++i)
        frame.RequestIdleUpdate();
    QCoreApplication::sendPostedEvents(&frame);
    EXPECT_EQ(wake_ups, 1);
    // Still no pass: further requests post nothing.
    frame.RequestIdleUpdate();
    QCoreApplication::sendPostedEvents(&frame);
    EXPECT_EQ(wake_ups, 1);

    // The pass is what allows a new wake-up: delivering the message alone did not, as the
    // unchanged count above shows. Three more requests then add one, from 1 to 2.
    idle_loop().OnIdle(0);
    for (int i = 0; i < 3; ++i)
        frame.RequestIdleUpdate();
    QCoreApplication::sendPostedEvents(&frame);
    EXPECT_EQ(wake_ups, 2);

    set_idle_hooks(saved);
    idle_loop().Reset();
    stop_command_language();
}

TEST(MainFrameTimer, RefreshTimerArmsAndAdvancesTheClock)
{
    struct CASE {
        const char* name;
        bool renderer;
        bool bar_shown;
        int64_t clip_ms;   // -1: no external clip
        bool armed;
        bool clip_stopped_on_expiry;
    };
    // The timer is armed when a status bar is shown outside renderer mode, or when an external
    // clip runs in either mode. The last two cases mark the clip's limit: at 50000 ms it goes on,
    // at 50001 ms it is stopped.
    const CASE cases[] = {
        {"status bar shown", false, true, -1, true, false},
        {"status bar hidden", false, false, -1, false, false},
        {"renderer mode", true, true, -1, false, false},
        {"renderer with an external clip", true, false, 1000, true, false},
        {"clip past its limit", false, true, 50001, true, true},
        {"clip at its limit", false, true, 50000, true, false},
    };
    for (const CASE& c : cases) {
        QTime now(10, 0);
        int stops = 0;
        MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, now);
        hooks.local_time = [&now] { return now; };
        hooks.renderer_mode = [&c] { return c.renderer; };
        hooks.external_clip_ms = [&c] { return c.clip_ms; };
        hooks.stop_external_clip = [&stops] { ++stops; };
        MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
        frame.statusBar()->setVisible(c.bar_shown);
        frame.ArmRefreshTimer();
        EXPECT_EQ(frame.IsTimerSet(status_refresh_timer_id), c.armed) << c.name;

        now = QTime(10, 1);
        // Called directly, so the test need not wait for the timer. The timer runs once per
        // arming: after the call it is no longer set, whether or not it had been armed.
        frame.OnTimer(status_refresh_timer_id);
        EXPECT_FALSE(frame.IsTimerSet(status_refresh_timer_id)) << c.name;
        EXPECT_EQ(stops, c.clip_stopped_on_expiry ? 1 : 0) << c.name;
        // A hidden bar keeps the text it had at construction. In renderer mode with the bar shown
        // the timer is not armed, yet a direct call still brings the clock up to date.
        EXPECT_EQ(frame.PaneText(pane_clock), c.bar_shown ? QStringLiteral("10:01 AM") : QStringLiteral("10:00 AM"))
            << c.name;
    }
}

// The idle loop arms the timer after every pass. While the operator works the passes come
// every few seconds: the clock still shows each new minute, and the timer keeps running.
TEST(MainFrameTimer, TheClockKeepsUpWhileIdlePassesFollowEachOther)
{
    QTime now(10, 0);
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, now);
    hooks.local_time = [&now] { return now; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    frame.statusBar()->setVisible(true);
    frame.ArmRefreshTimer();
    // Forty passes, five seconds apart, take the clock from 10:00 to 10:03:20. No timer runs out
    // in the test, so arming itself must renew the text. If it only restarted the timer, passes
    // closer together than its interval would put the refresh off again and again.
    for (int seconds = 5; seconds <= 200; seconds += 5) {
        now = QTime(10, 0).addSecs(seconds);
        frame.ArmRefreshTimer();
        ASSERT_TRUE(frame.IsTimerSet(status_refresh_timer_id)) << seconds;
        EXPECT_EQ(frame.PaneText(pane_clock), clock_pane_text(now)) << seconds;
    }
}

TEST(MainFrameTimer, NoRefreshWhileSomethingPlays)
{
    QTime now(10, 0);
    MAIN_FRAME_HOOKS hooks = frame_hooks(nullptr, now);
    hooks.local_time = [&now] { return now; };
    // Holds for the whole life of the frame. The pane still gets 10:00 at construction; it is the
    // timer's refresh a minute later that is left out.
    hooks.playing = [] { return true; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    now = QTime(10, 1);
    frame.OnTimer(status_refresh_timer_id);
    EXPECT_EQ(frame.PaneText(pane_clock), QStringLiteral("10:00 AM"));
}

// ---------------------------------------------------------------------------------------
// Menus and accelerators

TEST(MainFrameMenus, WindowMenuOptionsTrimAndDedicatedKeys)
{
    std::vector<int> run;
    MAIN_FRAME_HOOKS hooks;
    // Gives a key for one command and an empty string for the rest, which stands for a keyboard
    // without a dedicated key.
    hooks.dedicated_key = [](int command) { return command == 33469 ? QStringLiteral("F5") : QString(); };
    // Records the command before answering, so a command that nobody takes still shows that the
    // hook was asked.
    hooks.run_command = [&run](int command) {
        run.push_back(command);
        return command == 57600;
    };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);

    QMenu* window = frame.GetWindowMenuPopup();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("&Window"));

    // Reads the menu bar afresh at each call, so the lists before and after trimming can be
    // compared.
    const auto titles = [&frame] {
        QStringList list;
        for (QAction* action : frame.menuBar()->actions())
            list << action->text();
        return list;
    };
    // Options is the fourth menu. value() gives an empty string when the list is shorter, so a
    // missing menu fails the check instead of ending the run.
    EXPECT_EQ(titles().value(3), QStringLiteral("&Options"));
    frame.TrimDefaultMenu();
    EXPECT_FALSE(titles().contains(QStringLiteral("&Options")));
    const QStringList after = titles();
    frame.TrimDefaultMenu();   // once only: a second call removes nothing else
    EXPECT_EQ(titles(), after);

    EXPECT_EQ(frame.AcceleratorOf(33469), QStringLiteral("F5"));
    EXPECT_EQ(frame.AcceleratorOf(33543), QString());   // the keyboard gave no key
    // The hook has no key for this command, so F9 comes from the frame's own accelerators.
    EXPECT_EQ(frame.AcceleratorOf(57601), QStringLiteral("F9"));

    EXPECT_TRUE(frame.RunCommand(57600));
    // A command that its hook declines returns false, but it was offered: both numbers are in the
    // list below.
    EXPECT_FALSE(frame.RunCommand(12345));
    EXPECT_EQ(run, (std::vector<int>{57600, 12345}));
}

TEST(MainFrameMenus, TheDedicatedKeysTheToolkitNamesRunTheirCommands)
{
    std::vector<int> run;
    MAIN_FRAME_HOOKS hooks;
    hooks.run_command = [&run](int command) {
        run.push_back(command);
        return true;
    };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    frame.show();
    frame.activateWindow();
    // Shortcuts fire only in the active window, so without this wait the key presses could be lost
    // and every case would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    struct CASE {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int command;
    };
    // The modifier is part of the key: F14 alone, with Ctrl and with Alt runs three different
    // commands.
    const CASE cases[] = {
        {Qt::Key_F13, Qt::NoModifier, 33054},   {Qt::Key_F14, Qt::NoModifier, 1967},
        {Qt::Key_F14, Qt::ControlModifier, 33080}, {Qt::Key_F14, Qt::AltModifier, 33081},
        {Qt::Key_F15, Qt::NoModifier, 33065},   {Qt::Key_F16, Qt::NoModifier, 33256},
        {Qt::Key_F18, Qt::NoModifier, 1970},    {Qt::Key_F21, Qt::AltModifier, 33790},
        {Qt::Key_F22, Qt::NoModifier, 33480},   {Qt::Key_F23, Qt::NoModifier, 33111},
        {Qt::Key_F24, Qt::NoModifier, 33112},
    };
    for (const CASE& c : cases) {
        run.clear();
        QTest::keyClick(&frame, c.key, c.modifiers);
        // Comparing the whole list also catches a key that runs its command twice or sets off a
        // second one.
        EXPECT_EQ(run, std::vector<int>{c.command}) << QKeySequence(int(c.key) | int(c.modifiers)).toString().toStdString();
    }
    // A key of the table without that modifier means nothing.
    run.clear();
    // F21 is in the table with Alt only, and F13 only without a modifier. The match has to be
    // exact, so neither press may fall back to the nearest entry.
    QTest::keyClick(&frame, Qt::Key_F21);
    QTest::keyClick(&frame, Qt::Key_F13, Qt::ShiftModifier);
    EXPECT_TRUE(run.empty());
}

// ---------------------------------------------------------------------------------------
// Closing

class MainFrameClosing : public ::testing::Test {
protected:
    // The command language is started before the settings are fetched, and TearDown goes the other
    // way: settings released, remaining frames popped, language stopped last.
    void SetUp() override
    {
        start_command_language();
        settings = GetSettings();
        ASSERT_NE(settings, nullptr);
    }
    void TearDown() override
    {
        release_settings();
        kframe_pop_to(bottom_kframe());
        stop_command_language();
    }
    // Hooks that count instead of saving or closing. They hold the fixture and read its fields
    // when called, so a test can change documents_agree or the server's answer between two closes
    // of the same frame.
    MAIN_FRAME_HOOKS CountingHooks()
    {
        MAIN_FRAME_HOOKS hooks;
        hooks.save_settings = [this] { ++saves[0]; };
        hooks.save_preferences = [this] { ++saves[1]; };
        hooks.save_layouts = [this] { ++saves[2]; };
        hooks.query_close_documents = [this] { return documents_agree; };
        hooks.close_documents = [this] { ++documents_closed; };
        hooks.exit_steps_before_save = [] {};
        hooks.exit_steps_after_save = [] {};
        hooks.plugin_server = [this] { return &server; };
        return hooks;
    }
    SETTINGS* settings = nullptr;
    // One counter per saver: settings, preferences, layouts.
    int saves[3] = {0, 0, 0};
    int documents_closed = 0;
    bool documents_agree = true;
    FAKE_PLUGIN_SERVER server;
};

TEST_F(MainFrameClosing, SavesTheThreeSettingsObjectsExactlyOnce)
{
    struct CASE {
        const char* name;
        int32_t save_on_exit;
        // The close state set before closing: 0 is an open frame, -1 the state after a fatal
        // error.
        int start_state;
        int expected_saves;
    };
    // Saving needs both the setting and a normal start: a clear setting saves nothing, and neither
    // does a fatal error with the setting on.
    const CASE cases[] = {
        {"save_settings_on_exit set", 1, 0, 1},
        {"save_settings_on_exit clear", 0, 0, 0},
        {"after a fatal error", 1, -1, 0},
    };
    for (const CASE& c : cases) {
        saves[0] = saves[1] = saves[2] = 0;
        documents_closed = 0;
        settings->save_settings_on_exit = c.save_on_exit;
        // The hook needs the frame, but the frame is built from the hooks. The pointer breaks the
        // circle: it is captured by reference and filled before CloseFrame runs.
        MAIN_FRAME* current = nullptr;
        MAIN_FRAME_HOOKS hooks = CountingHooks();
        // The templates call both steps again while they close their documents: still once.
        hooks.close_documents = [this, &current] {
            ++documents_closed;
            current->BeginClosing();
            current->RunExitSteps();
        };
        auto frame = std::make_unique<MAIN_FRAME>(QStringLiteral("MainFrameTest"), hooks);
        current = frame.get();
        frame->SetCloseState(c.start_state);
        EXPECT_TRUE(frame->CloseFrame()) << c.name;
        // One more call after the close has finished. The steps have already run, so the counters
        // must stay where they are.
        frame->RunExitSteps();
        // Once the exit steps ran, a further close is ignored (the fatal state has no
        // question to skip and ends in any case).
        if (c.start_state == 0) {
            EXPECT_FALSE(frame->QueryClose()) << c.name;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(saves[i], c.expected_saves) << c.name << " saver " << i;
        // The calls made from inside the hook must not start closing the documents again, or this
        // count would grow with each round.
        EXPECT_EQ(documents_closed, 1) << c.name;
        // A completed close ends in state 2, but the fatal state is kept to the end.
        EXPECT_EQ(frame->CloseState(), c.start_state == -1 ? -1 : 2) << c.name;
    }
}

TEST_F(MainFrameClosing, ARefusedCloseReturnsToOpenAndSavesNothing)
{
    settings->save_settings_on_exit = 1;
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), CountingHooks());

    // An unsaved document refuses (its template asked as prompt_if_closing says).
    documents_agree = false;
    // The refusal takes everything back: the state is 0 again, the closing flag is clear, the
    // server is told that it is ready, and no saver has run.
    EXPECT_FALSE(frame.CloseFrame());
    EXPECT_EQ(frame.CloseState(), 0);
    EXPECT_FALSE(frame.IsClosingFlag());
    EXPECT_EQ(server.ready, 1);
    EXPECT_EQ(saves[0] + saves[1] + saves[2], 0);

    // The plug-in server settles a host request first and may stop the close.
    documents_agree = true;
    // Now the documents would agree and only the server refuses; one refusal is enough to keep the
    // frame open.
    server.allow_close = false;
    EXPECT_FALSE(frame.CloseFrame());
    EXPECT_EQ(frame.CloseState(), 0);

    server.allow_close = true;
    // The two refused attempts must not have used up the run-once guard of the exit steps: this
    // close goes through and each saver runs exactly once.
    EXPECT_TRUE(frame.CloseFrame());
    EXPECT_EQ(frame.CloseState(), 2);
    EXPECT_EQ(saves[0], 1);
    EXPECT_EQ(saves[1], 1);
    EXPECT_EQ(saves[2], 1);
}

TEST_F(MainFrameClosing, AFatalCloseThatADocumentRefusesEndsThroughItsHook)
{
    int fatal = 0;
    MAIN_FRAME_HOOKS hooks = CountingHooks();
    // After a fatal error the frame cannot simply go back to open, so a refused close is handed to
    // this hook. Here it only counts and returns, which is why CloseFrame can still answer false.
    hooks.fatal_refused_close = [&fatal] { ++fatal; };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    frame.SetCloseState(-1);
    documents_agree = false;
    EXPECT_FALSE(frame.CloseFrame());
    EXPECT_EQ(fatal, 1);
}

// ---------------------------------------------------------------------------------------
// Screenshot

// Whether a region of the picture holds anything but its background colour.
bool has_ink(const QImage& image, const QRect& rect)
{
    // Cut to the picture first, because pixel() must not be asked for a point outside the image.
    const QRect area = rect.intersected(image.rect());
    if (area.isEmpty())
        return false;
    // The pixel at the right end, half way up, stands for the background, so the text must not
    // reach that far. A pixel counts as ink when it is more than 60 grey levels darker: on a
    // background of 240 it has to be below 180.
    const QRgb background = image.pixel(area.right() - 1, area.center().y());
    // The margins keep the outline of a pane from being taken for text.
    for (int y = area.top() + 2; y < area.bottom() - 1; ++y)
        for (int x = area.left() + 2; x < area.right() - 1; ++x)
            if (qGray(image.pixel(x, y)) < qGray(background) - 60)
                return true;
    return false;
}

TEST(MainFrameScreenshot, StatusBarTextsAreShownAndSaved)
{
    const TEST_TITLE_DOC title = locked_clip_title();
    MAIN_FRAME_HOOKS hooks = frame_hooks(&title, QTime(0, 0));
    hooks.insert_mode = [] { return 0; };
    hooks.step_size = [] { return 0; };
    hooks.cursor_position = [] { return QStringLiteral(" Ln 1, Dot 0"); };
    MAIN_FRAME frame(QStringLiteral("MainFrameTest"), hooks);
    frame.resize(1280, 360);
    frame.SetStatusText(QStringLiteral("Ready"));
    ASSERT_TRUE(shown_on_screen(frame));
    // Refreshed after the window is on the screen, so the picture shows the panes in their final
    // layout.
    frame.RefreshStatusBar();

    const QImage shot = frame.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/main_frame.png");
    // A failed save is reported, but the checks below go on: they read the picture in memory, not
    // the file.
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    std::printf("main frame screenshot: %s\n", qPrintable(QDir::cleanPath(file)));

    struct CASE {
        int pane;
        const char* text;
    };
    const CASE cases[] = {
        {pane_message, "Ready"},
        {pane_layer, "Layer 2 of 3 LOCKED Lower Third [Clip-Lower]"},
        {pane_cursor, " Ln 1, Dot 0"},
        {pane_step, "Coarse"},
        {pane_typing, "OVR"},
        {pane_clock, "12:00 AM"},
    };
    for (const CASE& c : cases) {
        QLabel* label = frame.PaneLabel(c.pane);
        const QString expected = QString::fromUtf8(c.text);
        EXPECT_EQ(label->text(), expected) << c.text;
        ASSERT_TRUE(label->isVisible()) << c.text;
        // Where the pane stands in the window: inside the picture, wide enough for the
        // whole text, and with text drawn in it.
        const QRect rect(label->mapTo(&frame, QPoint(0, 0)), label->size());
        EXPECT_TRUE(shot.rect().contains(rect)) << c.text;
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(expected)) << c.text;
        EXPECT_TRUE(has_ink(shot, rect)) << c.text;
    }
    // The blank panes (caps, num, macro) draw no text.
    for (int pane : {int(pane_caps), int(pane_num), int(pane_macro)}) {
        QLabel* label = frame.PaneLabel(pane);
        EXPECT_FALSE(has_ink(shot, QRect(label->mapTo(&frame, QPoint(0, 0)), label->size()))) << pane;
    }
}
} // namespace
