// Frames and views: the close path, child frames in order, activation, views attached to
// documents, updates, and timers by id.
#include "platform/frame_window.h"

#include "platform/view_window.h"
#include "tests/platform/event_loop_support.h"

#include <QMdiArea>
#include <QPointer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// A document as the layer sees one: it keeps its views and records what it was told.
class FAKE_DOCUMENT : public VIEW_DOCUMENT {
public:
    explicit FAKE_DOCUMENT(const QString& title) : m_title(title) {}
    // The list holds plain pointers in the order of attaching and owns none of the views.
    void AddView(DOC_VIEW* view) override { views.push_back(view); }
    void RemoveView(DOC_VIEW* view) override { std::erase(views, view); }
    const QString& GetTitle() const override { return m_title; }
    bool IsModified() const override { return false; }
    void SetActiveView(DOC_VIEW* view) override { active = view; }

    std::vector<DOC_VIEW*> views;
    DOC_VIEW* active = nullptr;

private:
    // GetTitle hands out a reference to this string, so it has to live as long as the document.
    QString m_title;
};

// Writes down each update and timer call in order of arrival, so that a test can check who was
// called, how often and with what. The update's third argument is not kept.
class RECORDING_VIEW : public DOC_VIEW {
public:
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void*) override { updates.push_back({sender, hint}); }
    void OnTimer(int id) override { timers.push_back(id); }
    std::vector<std::pair<DOC_VIEW*, intptr_t>> updates;
    std::vector<int> timers;
};

// A main frame that refuses to close until allow is set, and counts how often it was asked and how
// often it really closed.
class CLOSING_FRAME : public MAIN_FRAME_WINDOW {
public:
    CLOSING_FRAME() : MAIN_FRAME_WINDOW(QStringLiteral("VellastroTestClass")) {}
    bool QueryClose() override
    {
        // Counted before the answer is given, so refused attempts are in the total too.
        ++queries;
        return allow;
    }
    void OnClose() override { ++closes; }
    bool allow = false;
    int queries = 0;
    int closes = 0;
};

class REFUSING_CHILD : public MDI_CHILD_WINDOW {
public:
    bool QueryClose() override { return allow; }
    bool allow = false;
};
}   // namespace

TEST(MainFrame, TheClosePathMayRefuseAndRunsOnceWhenAccepted)
{
    CLOSING_FRAME frame;
    EXPECT_EQ(frame.WindowClass(), QStringLiteral("VellastroTestClass"));
    EXPECT_EQ(frame.objectName(), frame.WindowClass());
    int closed_signals = 0;
    QObject::connect(&frame, &MAIN_FRAME_WINDOW::frameClosed, [&] { ++closed_signals; });
    frame.show();

    // A refusal must leave the frame as it was: still visible, OnClose not run and the closing
    // state not left set.
    EXPECT_FALSE(frame.CloseFrame());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.closes, 0);
    EXPECT_FALSE(frame.IsClosing());

    frame.allow = true;
    EXPECT_TRUE(frame.CloseFrame());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(frame.CloseFrame());   // already closed: the path does not run again
    // Three calls to CloseFrame make two queries: the refused one and the accepted one. The third
    // returns true without asking.
    EXPECT_EQ(frame.queries, 2);
    EXPECT_EQ(frame.closes, 1);
    EXPECT_EQ(closed_signals, 1);
}

TEST(MainFrame, ChildFramesInCreationAndActivationOrder)
{
    MAIN_FRAME_WINDOW frame(QStringLiteral("VellastroTestClass"));
    frame.show();
    auto* first = frame.AddChild(new MDI_CHILD_WINDOW);
    auto* second = frame.AddChild(new MDI_CHILD_WINDOW);
    auto* third = frame.AddChild(new MDI_CHILD_WINDOW);
    // Activating the second and then the first makes the activation order begin with first,
    // second, while the creation order stays first, second, third. The two lists must not be mixed
    // up.
    frame.ActivateChild(second);
    frame.ActivateChild(first);
    EXPECT_EQ(frame.Children(), (std::vector<MDI_CHILD_WINDOW*>{first, second, third}));
    EXPECT_EQ(frame.ActiveChild(), first);
    const auto by_activation = frame.ChildrenByActivation();
    ASSERT_EQ(by_activation.size(), 3u);
    EXPECT_EQ(by_activation[0], first);
    EXPECT_EQ(by_activation[1], second);
    EXPECT_EQ(main_frame_of(third), &frame);
    EXPECT_EQ(child_frame_of(third), third);
    // The main frame lies inside no child frame, so the lookup gives null rather than some child.
    EXPECT_EQ(child_frame_of(&frame), nullptr);
}

TEST(ChildFrame, RefusedCloseKeepsTheFrameAndAcceptedCloseDeletesIt)
{
    MAIN_FRAME_WINDOW frame(QStringLiteral("VellastroTestClass"));
    frame.show();
    auto* child = new REFUSING_CHILD;
    frame.AddChild(child);
    EXPECT_FALSE(child->CloseFrame());
    EXPECT_EQ(frame.Children().size(), 1u);

    // A QPointer turns null when its object is destroyed, so the deletion can be seen without
    // touching the freed child.
    QPointer<REFUSING_CHILD> watch(child);
    child->allow = true;
    EXPECT_TRUE(child->CloseFrame());
    // The deletion may wait for the event loop, so the loop runs until it has happened, for one
    // second at most. The result is not needed here, as the next line checks the pointer itself.
    run_event_loop_until([&] { return watch.isNull(); }, 1000);
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(frame.Children().empty());
}

TEST(ChildFrame, RestoredAndVisible)
{
    MAIN_FRAME_WINDOW frame(QStringLiteral("VellastroTestClass"));
    frame.show();
    auto* child = frame.AddChild(new MDI_CHILD_WINDOW);
    // The false adds the child without showing it. It is then neither minimized nor maximized, yet
    // must still not count as restored and visible.
    auto* hidden = frame.AddChild(new MDI_CHILD_WINDOW, false);
    EXPECT_TRUE(child->IsRestoredAndVisible());
    EXPECT_FALSE(hidden->IsRestoredAndVisible());
    child->showMinimized();
    EXPECT_FALSE(child->IsRestoredAndVisible());
    child->showMaximized();
    EXPECT_FALSE(child->IsRestoredAndVisible());
    child->showNormal();
    EXPECT_TRUE(child->IsRestoredAndVisible());
}

TEST(DocView, AttachingDetachingAndDestroyingKeepTheDocumentsListRight)
{
    FAKE_DOCUMENT first(QStringLiteral("Graphic1"));
    FAKE_DOCUMENT second(QStringLiteral("Graphic2"));
    // Held by pointer so that the view can be destroyed in mid-test, while both documents are
    // still alive to be told of it.
    auto view = std::make_unique<RECORDING_VIEW>();
    view->AttachDocument(&first);
    EXPECT_EQ(first.views, (std::vector<DOC_VIEW*>{view.get()}));
    // Attaching to another document has to leave the first one by itself; no detach is called in
    // between.
    view->AttachDocument(&second);
    EXPECT_TRUE(first.views.empty());
    EXPECT_EQ(second.views, (std::vector<DOC_VIEW*>{view.get()}));
    EXPECT_EQ(views_of_document(&second), (std::vector<DOC_VIEW*>{view.get()}));
    view.reset();
    EXPECT_TRUE(second.views.empty());
    EXPECT_TRUE(views_of_document(&second).empty());
}

TEST(DocView, ADocumentThatGoesFirstLeavesItsViewsWithoutOne)
{
    // Declared outside the inner block so that it outlives the document. The fake document has no
    // destructor of its own, so the view's pointer must be cleared by the layer beneath it.
    RECORDING_VIEW view;
    {
        FAKE_DOCUMENT document(QStringLiteral("Graphic1"));
        view.AttachDocument(&document);
    }
    EXPECT_EQ(view.GetDocument(), nullptr);
    view.AttachDocument(nullptr);   // nothing to call back
}

TEST(DocView, UpdatesReachEveryViewButTheSender)
{
    FAKE_DOCUMENT document(QStringLiteral("Graphic1"));
    FAKE_DOCUMENT other(QStringLiteral("Graphic2"));
    RECORDING_VIEW a, b, c;
    a.AttachDocument(&document);
    b.AttachDocument(&document);
    c.AttachDocument(&other);
    // The sender a is left out, b gets the call with a as sender and the hint 7 unchanged, and c
    // belongs to another document and hears nothing.
    update_all_views(&document, &a, 7);
    EXPECT_TRUE(a.updates.empty());
    ASSERT_EQ(b.updates.size(), 1u);
    EXPECT_EQ(b.updates[0].first, &a);
    EXPECT_EQ(b.updates[0].second, 7);
    EXPECT_TRUE(c.updates.empty());
    // Detaching works both ways: the document's list is emptied and the views lose their pointer
    // to it.
    detach_all_views(&document);
    EXPECT_TRUE(document.views.empty());
    EXPECT_EQ(a.GetDocument(), nullptr);
}

TEST(DocView, TheChildFrameShowsTheDocumentTitleAndActivationReachesTheDocument)
{
    MAIN_FRAME_WINDOW frame(QStringLiteral("VellastroTestClass"));
    frame.show();
    FAKE_DOCUMENT document(QStringLiteral("Graphic1"));
    auto* view = new RECORDING_VIEW;
    view->AttachDocument(&document);
    auto* child = new MDI_CHILD_WINDOW;
    child->SetView(view);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("Graphic1"));
    EXPECT_EQ(child->GetDocument(), &document);
    frame.AddChild(child);
    auto* other = frame.AddChild(new MDI_CHILD_WINDOW);
    // Another child is made active first, so that activating the tested child below is a real
    // change.
    frame.ActivateChild(other);
    // Cleared because adding or activating children may already have set it; what is found
    // afterwards can only come from the activation that follows.
    document.active = nullptr;
    frame.ActivateChild(child);
    EXPECT_EQ(document.active, view);
}

TEST(WindowTimers, TimersById)
{
    RECORDING_VIEW view;
    EXPECT_TRUE(view.SetTimer(102, 10));
    EXPECT_TRUE(view.SetTimer(107, 10));
    EXPECT_FALSE(view.SetTimer(-1, 10));
    EXPECT_FALSE(view.SetTimer(5, -1));
    // Waiting for two ticks of each id shows that the timers repeat and that both run side by
    // side.
    run_event_loop_until([&] {
        return std::count(view.timers.begin(), view.timers.end(), 102) >= 2 &&
               std::count(view.timers.begin(), view.timers.end(), 107) >= 2;
    });
    EXPECT_TRUE(view.KillTimer(107));
    EXPECT_FALSE(view.KillTimer(107));
    // Emptied after the kill, so that any 107 found later is a tick that came after it. In 50 ms a
    // 10 ms timer has time for several ticks, which shows that 102 was left running.
    view.timers.clear();
    run_event_loop_ms(50);
    EXPECT_EQ(std::count(view.timers.begin(), view.timers.end(), 107), 0);
    EXPECT_GT(std::count(view.timers.begin(), view.timers.end(), 102), 0);

    // Setting an id again replaces its timer rather than adding a second one.
    MAIN_FRAME_WINDOW frame(QStringLiteral("VellastroTestClass"));
    // One second is long enough that the timer does not matter as a tick here; only its being set
    // is tested. A single KillTimer must be enough after two calls with the same id.
    EXPECT_TRUE(frame.SetTimer(100, 1000));
    EXPECT_TRUE(frame.SetTimer(100, 1000));
    EXPECT_TRUE(frame.IsTimerSet(100));
    EXPECT_TRUE(frame.KillTimer(100));
    EXPECT_FALSE(frame.IsTimerSet(100));
}
