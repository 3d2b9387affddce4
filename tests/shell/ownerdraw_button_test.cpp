// Owner-drawn buttons by their pixels: the raised, sunk, checked and indeterminate
// frames, the dither laid only where no checked bitmap exists, the arrow's triangle; the
// spin button's repeat on an injected clock; prompts, commands and the focus going back.
#include "shell/controls/ownerdraw_button.h"

#include "platform/gdi_objects.h"
#include "platform/private_message.h"
#include "pixels/color_shader.h"
#include "pixels/kcolor.h"
#include "shell/controls/fcontrols.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Pixels as 8-bit colours (a palette's colour may carry finer steps than a pixel keeps).
QColor at(const QImage& image, int x, int y)
{
    // QImage::pixel gives a QRgb, and QColor built from one takes no alpha, so comparisons through
    // at() see opaque colours only.
    return QColor(image.pixel(x, y));
}
QColor eight_bit(const QColor& colour)
{
    // QColor compares its channels at 16 bits. Passing through rgb() cuts a system colour to the 8
    // bits a pixel can hold; without it an expected colour could differ from a correctly drawn
    // one.
    return QColor(colour.rgb());
}

// Serves both as the ground of the test bitmaps and as one of the two colours allowed in the
// dither.
const QColor grey(192, 192, 192);

// The hooks a test watches, put back when it ends.
struct HOOKS_SCOPE {
    // Initialised before the constructor body runs, so it holds the earlier hooks and not the ones
    // set below.
    OWNERDRAW_HOOKS saved = ownerdraw_hooks();
    QList<int> prompts;
    int idle_prompts = 0;
    QList<int> commands;
    int focus_returns = 0;
    HOOKS_SCOPE()
    {
        OWNERDRAW_HOOKS hooks;
        // The hooks capture this, so the object must stay where it was built until its destructor
        // has put the saved hooks back.
        hooks.show_prompt = [this](int id) { prompts << id; };
        hooks.show_idle_prompt = [this] { ++idle_prompts; };
        hooks.send_command = [this](int command) { commands << command; };
        hooks.return_focus = [this] { ++focus_returns; };
        set_ownerdraw_hooks(hooks);
    }
    ~HOOKS_SCOPE() { set_ownerdraw_hooks(saved); }
};

TEST(OwnerdrawButton, Frames)
{
    const QColor face = eight_bit(system_colour(COLOR_BTNFACE));
    const QColor shadow = eight_bit(system_colour(COLOR_BTNSHADOW));
    const QColor highlight = eight_bit(system_colour(COLOR_BTNHIGHLIGHT));
    const QColor frame = eight_bit(system_colour(COLOR_WINDOWFRAME));
    // If these two were equal, a raised and a sunk frame could not be told apart and the cases
    // below would prove little.
    ASSERT_NE(shadow, highlight);
    struct CASE {
        const char* name;
        int flags;
        int check;
        int state;
        // Left, top, width and height. Raised loses 7 pixels each way (30 - 7 = 23, 24 - 7 = 17),
        // pressed starts one pixel further in and loses 6, checked starts at 3 and loses 5. The
        // checked content thus spans x 3 to 27 and y 3 to 21, which puts the bottom-right probe
        // (27, 21) on its last pixel, under the dither.
        QRect content;
        QColor top_left;       // (2, 2)
        QColor bottom_right;   // (R - 3, B - 3); none where the dither covers it
        QColor border;         // (0, 0)
        QColor inside;         // the middle of the content
    };
    // A 30 x 24 button: L = 0, T = 0, R = 30, B = 24.
    const CASE cases[] = {
        {"raised", 0, 0, 0, {3, 3, 23, 17}, highlight, shadow, face, face},
        {"pressed", 0, 0, ODS_SELECTED, {4, 4, 24, 18}, shadow, face, face, face},
        {"pressed without the pressed look stays raised", OWNERDRAW_BUTTON::no_pressed_look, 0, ODS_SELECTED,
         {3, 3, 23, 17}, highlight, shadow, face, face},
        {"checked by its own state: sunk", OWNERDRAW_BUTTON::own_check_state, 1, 0, {3, 3, 25, 19}, shadow, QColor(), face, QColor()},
        {"checked with the border flag", OWNERDRAW_BUTTON::own_check_state | OWNERDRAW_BUTTON::checked_border, 1, 0, {3, 3, 25, 19}, shadow,
         QColor(), frame, QColor()},
        {"the request's check is ignored without the own-state flag", OWNERDRAW_BUTTON::checked_border, 1, 0,
         {3, 3, 23, 17}, highlight, shadow, face, face},
        {"own check state, indeterminate: sunk and grey", OWNERDRAW_BUTTON::own_check_state, 2, 0, {3, 3, 25, 19},
         shadow, QColor(), face, QColor()},
        {"focus is not drawn without the focus flag", 0, 0, ODS_FOCUS, {3, 3, 23, 17}, highlight, shadow, face, face},
        {"focus with the focus flag", OWNERDRAW_BUTTON::keeps_focus, 0, ODS_FOCUS, {3, 3, 23, 17}, highlight, shadow,
         frame, face},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        OWNERDRAW_BUTTON button;
        button.SetFlags(c.flags);
        button.SetCheck(c.check);
        button.resize(30, 24);
        // The state goes to Render alone, yet the content rectangle depends on it, so
        // ContentRect() is read only after the picture is made.
        const QImage image = button.Render(c.state);
        EXPECT_EQ(button.ContentRect(), c.content);
        EXPECT_EQ(at(image, 2, 2), c.top_left);
        if (c.bottom_right.isValid()) {
            EXPECT_EQ(at(image, 27, 21), c.bottom_right);
        }
        EXPECT_EQ(at(image, 0, 0), c.border);
        const QPoint middle = c.content.center();
        // An invalid colour in the table means dither is expected. For the checked content the
        // middle is ((3 + 27) / 2, (3 + 21) / 2) = (15, 12), so (15, 12) and (16, 12) must differ.
        if (c.inside.isValid()) {
            EXPECT_EQ(at(image, middle.x(), middle.y()), c.inside);
        } else {
            // The checked look: the 50 % dither, neighbours alternating.
            EXPECT_NE(at(image, middle.x(), middle.y()), at(image, middle.x() + 1, middle.y()));
            // Either pixel may be the grey one: the test fixes the two colours and their
            // alternation, not which comes first.
            for (QPoint p : {middle, middle + QPoint(1, 0)})
                EXPECT_TRUE(at(image, p.x(), p.y()) == grey || at(image, p.x(), p.y()) == highlight);
            // The dither covers the content only.
            EXPECT_EQ(at(image, c.content.left() - 1, middle.y()), shadow);
        }
    }
}

// An 8 x 8 tool bitmap: light grey with a black 4 x 4 square in the middle.
QImage tool_bitmap(QColor square)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(grey);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is returned. The square covers pixels 2 to 5 in both directions.
    QPainter(&image).fillRect(2, 2, 4, 4, square);
    return image;
}

TEST(BitmapButton, DitherOnlyWithoutACheckedBitmap)
{
    register_button_bitmap("tool", tool_bitmap(Qt::black));
    register_button_bitmap("other", tool_bitmap(Qt::blue));
    register_button_bitmap("other_CHK", tool_bitmap(Qt::red));
    QWidget form;
    // Control 40 carries its bitmap's name as its text. Control 41 has no text, so its bitmap is
    // named in the call that subclasses it.
    const CONTROL_ROW rows[] = {{40, control_owner_button, u"other", {0, 0, 30, 30}},
                                {41, control_owner_button, u"", {40, 0, 30, 30}}};
    build_controls(&form, rows);

    BITMAP_BUTTON with_chk;
    ASSERT_TRUE(with_chk.SubclassWithTextBitmap(40, &form, OWNERDRAW_BUTTON::own_check_state));
    with_chk.SetCheck(1);
    // 8 pixels of bitmap plus the 7 a raised frame takes make 15.
    EXPECT_EQ(with_chk.size(), QSize(15, 15));   // the bitmap and the margins
    EXPECT_TRUE(with_chk.HasCheckedBitmap());
    const QImage checked = with_chk.Render(0);
    // Content at (3, 3) moved by (1, 1): the checked bitmap, its grey left grey.
    EXPECT_EQ(at(checked, 4 + 3, 4 + 3), QColor(Qt::red));
    // Bitmap pixels (0, 0) and (1, 0), outside the square. Both staying plain grey shows that no
    // dither was laid; the same two places must differ in the button without a checked bitmap.
    EXPECT_EQ(at(checked, 4, 4), grey);
    EXPECT_EQ(at(checked, 5, 4), grey);

    BITMAP_BUTTON plain;
    ASSERT_TRUE(plain.SubclassWithBitmapName(41, &form, OWNERDRAW_BUTTON::own_check_state, "tool"));
    EXPECT_FALSE(plain.HasCheckedBitmap());
    plain.SetCheck(1);
    const QImage dithered = plain.Render(0);
    EXPECT_EQ(at(dithered, 4 + 3, 4 + 3), QColor(Qt::black));
    EXPECT_NE(at(dithered, 4, 4), at(dithered, 5, 4));
    plain.SetCheck(0);
    const QImage normal = plain.Render(0);
    // Unchecked, the picture is not moved: bitmap pixel (3, 3) lies at (6, 6), where the checked
    // look had it at (7, 7).
    EXPECT_EQ(at(normal, 3 + 3, 3 + 3), QColor(Qt::black));
    EXPECT_EQ(at(normal, 3, 3), grey);

    // Disabled: the picture embossed in grey, white one step down and right.
    const QImage disabled = plain.Render(ODS_DISABLED);
    EXPECT_EQ(at(disabled, 3 + 2, 3 + 2), QColor(128, 128, 128));
    // The square ends at bitmap pixel 5, so pixel 6 is reached only by the white copy shifted by
    // one. Pixel 2, tested above, is reached only by the grey one.
    EXPECT_EQ(at(disabled, 3 + 6, 3 + 6), QColor(Qt::white));
    EXPECT_EQ(at(disabled, 3, 3), grey);

    EXPECT_FALSE(BITMAP_BUTTON().LoadBitmapNamed("no such bitmap"));
    // The registrations are not tied to the buttons or the form, so null images take their place
    // before the test ends.
    register_button_bitmap("tool", {});
    register_button_bitmap("other", {});
    register_button_bitmap("other_CHK", {});
}

TEST(ArrowButton, TheTriangle)
{
    struct CASE {
        const char* name;
        int state;
        // Left end of the triangle's top row. A press moves the triangle down as well as right, so
        // the row is derived from x: 3 gives 7 and 4 gives 8.
        int x;
        QColor colour;
    };
    const QColor dark = eight_bit(system_colour(COLOR_3DDKSHADOW));
    const CASE cases[] = {
        {"at rest", 0, 3, dark},
        {"focused", ODS_FOCUS, 3, dark},
        {"pressed", ODS_SELECTED, 4, dark},
        {"disabled and pressed: not moved", ODS_SELECTED | ODS_DISABLED, 3, eight_bit(system_colour(COLOR_BTNSHADOW))},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ARROW_BUTTON button;
        button.resize(20, 20);
        const QImage image = button.Render(c.state);
        // 20 - 6 = 14, made odd: 13 wide; y = (20 - 6) / 2 = 7.
        const int y = 7 + (c.x - 3);
        for (int x = c.x; x < c.x + 13; ++x)
            EXPECT_EQ(at(image, x, y), c.colour) << x;
        EXPECT_NE(at(image, c.x - 1, y), c.colour);
        EXPECT_NE(at(image, c.x + 13, y), c.colour);
        // A 13-pixel row that loses one pixel at each end per step is down to a single pixel after
        // six steps, at x + 6 and y + 6. The row below must be clear.
        EXPECT_EQ(at(image, c.x + 6, y + 6), c.colour);
        EXPECT_NE(at(image, c.x + 6, y + 7), c.colour);
    }
}

// A repeat timer on the test's clock.
struct FAKE_TIMER : REPEAT_TIMER {
    // Borrowed from the test, which must keep the clock alive as long as the timer. Advance()
    // writes through it.
    int64_t* now;
    // A negative value means stopped; Start() sets a time on the clock and Stop() goes back to -1.
    int64_t due = -1;
    int interval = 0;
    explicit FAKE_TIMER(int64_t* clock) : now(clock) {}
    void Start(int ms) override
    {
        interval = ms;
        due = *now + ms;
    }
    void Stop() override { due = -1; }
    bool IsActive() const override { return due >= 0; }
    void Advance(int64_t ms)
    {
        // Taken first, because the loop moves *now from one due time to the next so that a
        // callback sees the moment it was due.
        const int64_t end = *now + ms;
        while (due >= 0 && due <= end) {
            *now = due;
            // The next time is set before the callback runs, so a Stop() or Start() made inside it
            // stands. Added afterwards, the interval would turn the -1 of a stop into a valid time
            // again. The interval must be above zero, or the loop would not end.
            due += interval;
            fire();
        }
        *now = end;
    }
};

// Counts the steps a buddy receives.
struct BUDDY : QWidget {
    int up = 0, down = 0, done = 0;
    bool event(QEvent* event) override
    {
        if (event->type() == PRIVATE_MESSAGE::EventType()) {
            // The cast is valid only after the type check above. Each comparison adds 0 or 1, so a
            // message with another number is swallowed without being counted.
            auto* m = static_cast<PRIVATE_MESSAGE*>(event);
            up += m->number == WM_SPIN_STEP_UP;
            down += m->number == WM_SPIN_STEP_DOWN;
            done += m->number == WM_SPIN_DONE;
            return true;
        }
        return QWidget::event(event);
    }
};

TEST(Spinbut, RepeatsOnTheInjectedClock)
{
    int64_t now = 0;
    BUDDY buddy;
    SPINBUT spin;
    spin.SetBuddy(&buddy);
    auto timer = std::make_unique<FAKE_TIMER>(&now);
    // The raw pointer is taken before the move empties the unique_ptr; it is good only while the
    // spin button keeps this timer.
    FAKE_TIMER* clock = timer.get();
    spin.SetTimer(std::move(timer));
    // Posted messages reach the buddy only when the queue is run, and no event loop runs here, so
    // the counts are read after a call to this.
    auto deliver = [] { QCoreApplication::sendPostedEvents(); };

    QTest::mousePress(&spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 3));
    deliver();
    EXPECT_EQ(spin.Zone(), 1);
    EXPECT_EQ(buddy.up, 1);   // one step at once
    // Stops one millisecond short of the 250 ms due time, so the next Advance(1) pins the delay
    // exactly.
    clock->Advance(249);
    deliver();
    EXPECT_EQ(buddy.up, 1);
    clock->Advance(1);
    deliver();
    EXPECT_EQ(buddy.up, 2);   // the next after 250 ms

    // Dragged above the button: every 10 ms.
    QMouseEvent move(QEvent::MouseMove, QPointF(7, -5), spin.mapToGlobal(QPointF(7, -5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The event is built by hand to carry the left button as held, which QTest::mouseMove has no
    // argument for.
    QApplication::sendEvent(&spin, &move);
    EXPECT_EQ(spin.Zone(), 3);
    clock->Advance(100);
    deliver();
    // The clock stood at 250 when the pointer left the button. Repeats at 260, 270 and so on to
    // 350 are ten steps, added to the two already counted.
    EXPECT_EQ(buddy.up, 12);
    EXPECT_EQ(buddy.down, 0);

    QTest::mouseRelease(&spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, -5));
    deliver();
    EXPECT_EQ(buddy.done, 1);
    EXPECT_FALSE(clock->IsActive());
    EXPECT_EQ(spin.Zone(), 0);
    // With the timer stopped the loop in Advance() is skipped and only the clock moves, so a late
    // step or a second end message would show here.
    clock->Advance(1000);
    deliver();
    EXPECT_EQ(buddy.up, 12);
    EXPECT_EQ(buddy.done, 1);

    // The lower half steps down.
    QTest::mousePress(&spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 15));
    deliver();
    EXPECT_EQ(buddy.down, 1);
    QTest::mouseRelease(&spin, Qt::LeftButton, Qt::NoModifier, QPoint(7, 15));
}

TEST(Spinbut, ZonesAndBitmaps)
{
    SPINBUT spin;
    EXPECT_EQ(spin.size(), QSize(15, 20));
    struct CASE {
        int y, zone;
    };
    // Both sides of each border are tried: 0 to 9 is the upper half, 10 to 19 the lower, -1 is
    // above and 20 below.
    for (const CASE c : {CASE{-1, 3}, CASE{0, 1}, CASE{9, 1}, CASE{10, 2}, CASE{19, 2}, CASE{20, 4}})
        EXPECT_EQ(spin.HitZone(QPoint(5, c.y)), c.zone) << c.y;
    for (int number : {148, 149, 150, 224, 225})
        EXPECT_EQ(button_bitmap(number).size(), QSize(15, 20)) << number;
    EXPECT_NE(button_bitmap(148), button_bitmap(149));
    // A number nobody drew or registered gives no bitmap.
    EXPECT_TRUE(button_bitmap(99999).isNull());
    // The count already includes the button above and perhaps others, so the test compares with
    // this start value instead of a fixed number.
    const int live = SPINBUT::InstanceCount();
    {
        SPINBUT another;
        EXPECT_EQ(SPINBUT::InstanceCount(), live + 1);
    }
    EXPECT_EQ(SPINBUT::InstanceCount(), live);
}

TEST(OwnerdrawButton, PromptsCommandsAndTheFocus)
{
    struct CASE {
        const char* name;
        int flags;
        int right_command;
        // The button is 30 x 30, so (5, 5) is inside and (200, 5) is outside.
        QPoint release;
        QList<int> commands;
        int focus_returns;
    };
    const CASE cases[] = {
        {"no right-click command: the right button does nothing", 0, 0, {5, 5}, {}, 0},
        {"released inside: the command", 0, 700, {5, 5}, {700}, 1},
        {"released outside: no command, the focus goes back still", 0, 700, {200, 5}, {}, 1},
        {"keeps the focus", OWNERDRAW_BUTTON::keeps_focus, 700, {5, 5}, {700}, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        HOOKS_SCOPE hooks;
        // Declared before the button and so destroyed after it; a parent that went first would
        // delete a child living on the stack.
        QWidget form;
        const CONTROL_ROW rows[] = {{50, control_owner_button, u"", {0, 0, 30, 30}}};
        build_controls(&form, rows);
        OWNERDRAW_BUTTON button;
        ASSERT_TRUE(button.SubclassItem(50, &form, c.flags));
        button.SetRightClickCommand(c.right_command);
        form.show();
        QTest::mousePress(&button, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        // The grab lets a button hear of a release outside its own area. It is taken only when
        // there is a command to send, and must be gone after the release.
        EXPECT_EQ(QWidget::mouseGrabber(), c.right_command ? &button : nullptr);
        QTest::mouseRelease(&button, Qt::RightButton, Qt::NoModifier, c.release);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        EXPECT_EQ(hooks.commands, c.commands);
        EXPECT_EQ(hooks.focus_returns, c.focus_returns);
        // The idle prompt comes back once per right click, whether or not the release was inside.
        EXPECT_EQ(hooks.idle_prompts, c.right_command ? 1 : 0);
        if (c.right_command) {
            EXPECT_EQ(hooks.prompts, QList<int>{c.right_command});
        }

        // A left click shows the control's prompt while down.
        hooks.prompts.clear();
        QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(hooks.prompts, QList<int>{50});
        QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        const bool keeps = c.flags & OWNERDRAW_BUTTON::keeps_focus;
        // The counter runs on from the right click: the first case goes from 0 to 1, the two in
        // the middle from 1 to 2, and the one that keeps the focus stays at 0.
        EXPECT_EQ(hooks.focus_returns, c.focus_returns + (keeps ? 0 : 1));
    }
}

TEST(ColorButton, SwatchQueryAndNoNeedlessRepaint)
{
    COLOR_BUTTON button;
    button.resize(30, 24);
    ASSERT_NE(button.GetColor(), nullptr);
    EXPECT_EQ(button.GetColorRef(), 0xFFFFFFu);   // opaque white at first
    KPTR<KCOLOR> red = new KCOLOR(1, 100, 0, 0, 100);
    button.SetColor(red.get());
    KCOLOR* kept = button.GetColor();
    EXPECT_NE(kept, red.get());   // a copy
    KPTR<KCOLOR> same = new KCOLOR(1, 100, 0, 0, 100);
    button.SetColor(same.get());
    // Comparing pointers, not colours, shows that the object itself was not replaced.
    EXPECT_EQ(button.GetColor(), kept);   // equivalent: nothing changes
    // A COLORREF has red in its low byte, so pure red is 0x0000FF here while the drawn pixel below
    // is QColor(255, 0, 0).
    EXPECT_EQ(button.GetColorRef(), 0x0000FFu);

    const QImage image = button.Render(0);
    EXPECT_EQ(at(image, 13, 10), QColor(255, 0, 0));
    EXPECT_EQ(at(image, 3, 3), eight_bit(system_colour(COLOR_BTNFACE)));   // the content's edge

    // The eyedropper's query, with a point left of and above the button too.
    for (QPoint p : {QPoint(5, 5), QPoint(-5, -7)}) {
        // The answer is a KCOLOR pointer carried in an integer. A plain owner-drawn button answers
        // 0, which reads as null.
        const intptr_t answer = send_private_message(&button, WM_QUERY_COLOR_AT, p.x(), p.y());
        EXPECT_EQ(reinterpret_cast<KCOLOR*>(answer), kept);
    }
    OWNERDRAW_BUTTON plain;
    EXPECT_EQ(send_private_message(&plain, WM_QUERY_COLOR_AT, 1, 1), 0);

    button.SetColorRef(0x00FF00);
    EXPECT_EQ(button.GetColorRef(), 0x00FF00u);
}

TEST(WindowColorButton, NeverCheckedAndClicksAreCommands)
{
    struct FORM : QWidget {
        int commands = 0;
        bool event(QEvent* event) override
        {
            if (event->type() == PRIVATE_MESSAGE::EventType() &&
                static_cast<PRIVATE_MESSAGE*>(event)->number == WM_CONTROL_COMMAND)
                ++commands;
            // The message is counted and still passed on, unlike in BUDDY, which ends it there.
            return QWidget::event(event);
        }
    } form;
    const CONTROL_ROW rows[] = {{60, control_owner_button, u"", {0, 0, 30, 30}}};
    build_controls(&form, rows);
    HOOKS_SCOPE hooks;
    WINDOW_COLOR_BUTTON button;
    ASSERT_TRUE(button.SubclassItem(60, &form, 0));
    button.SetCheck(1);
    EXPECT_EQ(button.GetCheck(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Read without running the posted events first, so the command has to arrive during the click
    // itself.
    EXPECT_EQ(form.commands, 1);
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Released at x = 100, outside the 30-pixel width, so the command count must stay at 1.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
    EXPECT_EQ(form.commands, 1);
    EXPECT_EQ(hooks.idle_prompts, 1);
    EXPECT_EQ(hooks.focus_returns, 0);
}
} // namespace
