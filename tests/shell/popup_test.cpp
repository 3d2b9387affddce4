// Pop-ups: where they open against the screen's edges, how the client's answers end them,
// Escape, and the borrowed window going back to its parent.
#include "shell/popup.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace
{
TEST(PopupPlace, UnderTheAnchorAndAlwaysOnTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    struct CASE {
        const char* name;
        QRect anchor;
        QSize size;
        QPoint expected;
    };
    // The first choice is x = anchor left, y = anchor bottom. At the right edge 900 + 200 passes
    // 1024, so x = 900 + 80 - 200 = 780. At the bottom 720 + 150 passes 768, so y = 700 - 150 =
    // 550. The 900-pixel-high window fits neither below nor above, and its y is held at 0.
    const CASE cases[] = {
        {"room below: under the anchor, left edges aligned", {100, 100, 80, 20}, {200, 150}, {100, 120}},
        {"near the right edge: aligned with the anchor's right edge", {900, 100, 80, 20}, {200, 150}, {780, 120}},
        {"near the bottom: above the anchor", {100, 700, 80, 20}, {200, 150}, {100, 550}},
        {"bottom-right corner: above and to the left", {950, 740, 60, 20}, {200, 150}, {810, 590}},
        {"larger than the room on both sides: kept on the screen", {10, 10, 20, 20}, {300, 900}, {10, 0}},
        {"anchor off the left edge: never negative", {-50, 100, 20, 20}, {100, 100}, {0, 120}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = popup_position(c.anchor, c.size, screen);
        EXPECT_EQ(at, c.expected);
        // A window higher than the screen cannot lie wholly inside it, so that case checks the
        // position only.
        if (c.size.height() <= screen.height())
            EXPECT_TRUE(screen.contains(QRect(at, c.size)));
    }
}

// A client that answers keys and clicks as told and records what it heard.
struct TEST_CLIENT : POPUP_CLIENT {
    bool refuse = false;
    int key_answer = popup_not_handled;
    int click_answer = popup_not_handled;
    int shown = 0;
    int closed = 0;
    bool cancelled = false;
    QWidget* owner_told = nullptr;
    QList<int> keys;

    bool CanShow() override { return !refuse; }
    void OnShown() override { ++shown; }
    void OnClosed(bool was_cancelled, QWidget* owner) override
    {
        // Counted, not just flagged, so that a pop-up reporting its end twice is noticed.
        ++closed;
        cancelled = was_cancelled;
        owner_told = owner;
    }
    int OnKeyDown(int key, Qt::KeyboardModifiers) override
    {
        // Recorded whatever the answer, so an empty list proves that the key was not offered to
        // the client.
        keys << key;
        return key_answer;
    }
    int OnLButtonDown(Qt::KeyboardModifiers, QPoint) override { return click_answer; }
};

class Popups : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new QWidget;
        auto* layout = new QVBoxLayout(owner);
        list = new QListWidget(owner);
        list->addItems({"Left", "Center", "Right"});
        layout->addWidget(list);
        owner->resize(300, 300);
        // Shown so that the layout has placed the list and its geometry is a real one to compare
        // with later.
        owner->show();
    }
    void TearDown() override
    {
        delete owner;
        // No event loop runs in these tests, so deleteLater() takes effect only when the deferred
        // deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget* owner = nullptr;
    QListWidget* list = nullptr;
};

TEST_F(Popups, AnswersEndThePopupAndTheWindowGoesBack)
{
    struct CASE {
        const char* name;
        int key;
        int answer;
        bool ends;
        bool cancelled;
    };
    const CASE cases[] = {
        {"not handled: goes on", Qt::Key_Down, popup_not_handled, false, false},
        {"handled: eaten", Qt::Key_Down, popup_handled, false, false},
        {"accepted", Qt::Key_Return, popup_accept, true, false},
        {"cancelled by the client", Qt::Key_Delete, popup_cancel, true, true},
        {"Escape cancels without asking", Qt::Key_Escape, popup_accept, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case starts the counters at zero. It is declared before the
        // pop-up is made and must outlive its closing, which calls OnClosed().
        TEST_CLIENT client;
        client.key_answer = c.answer;
        // Remembered before Show() takes the list away from its owner and layout.
        const QRect geometry = list->geometry();
        POPUP* popup = POPUP::Show(list, owner, QRect(20, 20, 100, 20), &client);
        ASSERT_NE(popup, nullptr);
        QPointer<POPUP> alive(popup);
        EXPECT_EQ(client.shown, 1);
        EXPECT_EQ(list->parentWidget(), popup);
        QTest::keyClick(list, Qt::Key(c.key));
        // Escape is handled before the client is asked, which is why that case ends cancelled
        // although its client would answer popup_accept.
        EXPECT_EQ(client.keys.contains(c.key), c.key != Qt::Key_Escape);
        EXPECT_EQ(client.closed, c.ends ? 1 : 0);
        if (!c.ends) {
            // The cases that go on are ended by hand, so the list is back with its owner for the
            // next round. A first argument of 1 reports a cancel, 0 an accept.
            popup->Close(1, false);
            EXPECT_TRUE(client.cancelled);
        } else {
            EXPECT_EQ(client.cancelled, c.cancelled);
            EXPECT_EQ(client.owner_told, owner);
        }
        // The list is back where it was; the pop-up deletes itself.
        EXPECT_EQ(list->parentWidget(), owner);
        EXPECT_EQ(list->geometry(), geometry);
        // The list was checked before this line: it goes back during the close, while the pop-up
        // itself is deleted only here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
    }
}

// A dialog opened while a pop-up is the active window is made the pop-up's child; the pop-up
// ends when the dialog takes the screen, but the dialog, run from someone's stack, must
// outlive it: the pop-up goes only after its last window.
TEST_F(Popups, ADialogMadeOnAPopupOutlivesIt)
{
    TEST_CLIENT client;
    POPUP* popup = POPUP::Show(list, owner, QRect(20, 20, 100, 20), &client);
    ASSERT_NE(popup, nullptr);
    QPointer<POPUP> popup_alive(popup);
    auto* dialog = new QDialog(popup);
    QPointer<QDialog> dialog_alive(dialog);
    dialog->show();
    popup->Close(1, false);
    // Giving back the list does not wait for the dialog; only the pop-up's own deletion does.
    EXPECT_EQ(list->parentWidget(), owner);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Must stop the test on failure, since the lines below use and delete the dialog.
    ASSERT_FALSE(dialog_alive.isNull()) << "the pop-up deleted the dialog made on it";
    EXPECT_FALSE(popup_alive.isNull());
    EXPECT_TRUE(dialog->isVisible());
    delete dialog;
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(popup_alive.isNull());
}

TEST_F(Popups, RefusedOrWithoutAWindowNothingShows)
{
    TEST_CLIENT client;
    client.refuse = true;
    // A refusal has to come before the list is moved: its parent is unchanged and OnShown() is not
    // called.
    EXPECT_EQ(POPUP::Show(list, owner, QRect(0, 0, 10, 10), &client), nullptr);
    EXPECT_EQ(list->parentWidget(), owner);
    EXPECT_EQ(client.shown, 0);
    EXPECT_EQ(POPUP::Show(nullptr, owner, QRect(0, 0, 10, 10), nullptr), nullptr);
    // A second close does nothing more.
    TEST_CLIENT second;
    POPUP* popup = POPUP::Show(list, owner, QRect(0, 0, 10, 10), &second);
    ASSERT_NE(popup, nullptr);
    popup->Close(0, true);
    // The pointer is still valid because deletion is deferred. Had this second close counted,
    // closed would be 2 and the 1 would have turned the accept into a cancel.
    popup->Close(1, true);
    EXPECT_EQ(second.closed, 1);
    EXPECT_FALSE(second.cancelled);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace
