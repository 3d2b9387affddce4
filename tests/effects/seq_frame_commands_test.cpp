// The menu commands of the sequence window through the main frame's routing: each command
// reaches its handler while the window is the one worked in and no other time; the Delete
// item's text and state follow the marks and the run; the paste items follow the
// clipboard; the GPI and timecode settings go to the hooks that serve them; the Delete key
// of the window; items the window's menus never show.
#include "seq_fixture.h"

#include "effects/seq_frame.h"
#include "effects/seq_frame_commands.h"
#include "effects/sequence_links.h"
#include "effects/trans_effect.h"
#include "shell/main_frame.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Wraps the document of SeqTest in a real main frame holding two windows, the sequence window and
// a plain one. The tests make one or the other active, send commands with RunCommand or ask their
// state with Update, and read the outcome from seq. Hooks and clipboard are process-wide, so SetUp
// empties them and TearDown puts the hooks back.
class SeqFrameCommandsTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        // Empty hooks mean no GPI or timecode settings at the start, which the check for disabled
        // settings items depends on.
        m_previous_links = set_sequence_link_hooks({});
        m_previous_chooser = set_sequence_file_chooser(nullptr);
        main_frame = std::make_unique<MAIN_FRAME>(QStringLiteral("SeqFrameCommandsTest"));
        main_frame->show();
        // The MDI area takes ownership of both windows when they are added. The raw pointers are
        // therefore valid until main_frame is reset and must not be deleted by hand.
        frame = new SEQ_FRAME;
        frame->setWidget(new QWidget);
        main_frame->MdiArea()->addSubWindow(frame);
        frame->show();
        other = new CHILD_FRAME;   // another window
        other->setWidget(new QWidget);
        main_frame->MdiArea()->addSubWindow(other);
        other->show();
        // The other window was shown last and may have become active, so the sequence window is
        // activated explicitly. Tests that never switch windows rely on this.
        main_frame->MdiArea()->setActiveSubWindow(frame);
        // Text left on the clipboard by another test could enable the paste items before the test
        // sets its own.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // A test may end in the middle of a run. Cancel and the idle rounds finish it while the
        // windows and the document still exist.
        seq->Cancel();
        Drive();
        // The windows go before the base class destroys the document they work on.
        main_frame.reset();
        QGuiApplication::clipboard()->clear();
        set_sequence_file_chooser(m_previous_chooser);
        set_sequence_link_hooks(m_previous_links);
        SeqTest::TearDown();
    }
    // Appends cut events directly to the document's list, so the setup does not depend on the
    // commands being tested.
    void AddEvents(int count)
    {
        for (int i = 0; i < count; ++i)
            seq->Events().AddTail(KPTR<EFFECT>(new CUT_EFFECT).get());
    }
    // The answer is a snapshot taken at the call; ask again after changing marks, cursor,
    // clipboard or hooks.
    COMMAND_UI Update(int id) { return main_frame->UpdateCommand(id); }

    std::unique_ptr<MAIN_FRAME> main_frame;
    SEQ_FRAME* frame = nullptr;
    CHILD_FRAME* other = nullptr;

private:
    SEQUENCE_LINK_HOOKS m_previous_links;
    SEQUENCE_FILE_CHOOSER m_previous_chooser = nullptr;
};

TEST_F(SeqFrameCommandsTest, TheDeleteItemFollowsTheMarksAndTheRun)
{
    AddEvents(3);
    struct CASE {
        const char* name;
        bool marked;
        bool playing;
        const char* text;
        bool enabled;
    };
    // The text depends on the marks alone, while the enabled state also needs the sequence to be
    // idle. That is why the third row keeps "Delete Events" but is disabled.
    const CASE cases[] = {
        {"nothing marked", false, false, "&Delete\tDelete", false},
        {"events marked", true, false, "&Delete Events\tDelete", true},
        {"marked while playing", true, true, "&Delete Events\tDelete", false},
    };
    for (const CASE& c : cases) {
        // Marks would otherwise carry over from the previous row.
        seq->UnmarkAll();
        if (c.marked)
            seq->MarkEvent(1, true);
        if (c.playing)
            seq->Play(0, true);
        // Asked before any idle work is done, so a run just started is still in progress.
        const COMMAND_UI ui = Update(id_sequence_delete_marked);
        EXPECT_EQ(ui.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(ui.enabled, c.enabled) << c.name;
        seq->Cancel();
        Drive();
    }
}

TEST_F(SeqFrameCommandsTest, EachCommandReachesTheSequenceOnlyFromItsWindow)
{
    AddEvents(3);
    // From another window the commands are not the sequence window's.
    main_frame->MdiArea()->setActiveSubWindow(other);
    EXPECT_FALSE(main_frame->RunCommand(id_sequence_insert));
    EXPECT_FALSE(Update(id_sequence_insert).enabled);
    EXPECT_EQ(seq->GetEventCount(), 3);

    main_frame->MdiArea()->setActiveSubWindow(frame);
    // With the cursor at 1, the insert puts an empty event at index 1 and the count goes from 3 to
    // 4; the delete that follows brings it back to 3.
    seq->SetCursor(1);
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_insert));
    EXPECT_EQ(seq->GetEventCount(), 4);
    EXPECT_TRUE(EFFECT::IsEmpty(seq->GetEvent(1)));
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_delete));
    EXPECT_EQ(seq->GetEventCount(), 3);

    // Select All marks every event; Delete takes the marked ones.
    EXPECT_TRUE(Update(id_sequence_select_all).enabled);
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_select_all));
    for (int i = 0; i < seq->GetEventCount(); ++i)
        EXPECT_TRUE(seq->IsMarked(i)) << i;
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_delete_marked));
    EXPECT_EQ(seq->GetEventCount(), 0);

    // The editing commands wait while the sequence plays.
    AddEvents(2);
    // No idle work is driven after this, so the run lasts through the checks below and is ended by
    // TearDown.
    seq->Play(0, true);
    for (const int id : {int(id_sequence_insert), int(id_sequence_delete), int(id_sequence_clear), int(id_sequence_new),
                         int(id_sequence_save)})
        EXPECT_FALSE(Update(id).enabled) << id;
    // The result is not looked at; the unchanged count of 2 shows that the insert was refused.
    main_frame->RunCommand(id_sequence_insert);
    EXPECT_EQ(seq->GetEventCount(), 2);
}

TEST_F(SeqFrameCommandsTest, FileNamesOnTheClipboardBecomeStopOrPauseEvents)
{
    EXPECT_FALSE(Update(id_sequence_paste_stops).enabled);
    EXPECT_FALSE(Update(id_sequence_paste_pauses).enabled);
    // Two names on separate lines, divided by a carriage return and line feed, must give two
    // events.
    QGuiApplication::clipboard()->setText(QStringLiteral("C:\\titles\\one.kvo\r\nC:\\titles\\two.kvo"));
    EXPECT_TRUE(Update(id_sequence_paste_stops).enabled);
    EXPECT_TRUE(Update(id_sequence_paste_pauses).enabled);

    const std::pair<int, int32_t> cases[] = {{id_sequence_paste_stops, control_stop},
                                             {id_sequence_paste_pauses, control_pause}};
    for (const auto& [id, control] : cases) {
        // Without this the second round would also count the two events pasted in the first.
        seq->Clear();
        EXPECT_TRUE(main_frame->RunCommand(id)) << id;
        // A fatal check, because the loop below dereferences events 0 and 1.
        ASSERT_EQ(seq->GetEventCount(), 2) << id;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(seq->GetEvent(i)->GetControl(), control) << id << " " << i;
    }
}

TEST_F(SeqFrameCommandsTest, TheSettingsCommandsGoToTheirHooks)
{
    // Without the GPI input or the timecode reader the items are disabled.
    EXPECT_FALSE(Update(id_sequence_gpi).enabled);
    EXPECT_FALSE(Update(id_sequence_timecode).enabled);

    // The hook lambdas capture nothing, so the counters need static storage. They are zeroed below
    // because statics keep their values if the test is repeated in one process.
    static int gpi_calls = 0;
    static int timecode_calls = 0;
    gpi_calls = timecode_calls = 0;
    SEQUENCE_LINK_HOOKS hooks;
    hooks.gpi_settings = [] { return ++gpi_calls > 0; };
    hooks.timecode_settings = [] { return ++timecode_calls > 0; };
    set_sequence_link_hooks(hooks);
    EXPECT_TRUE(Update(id_sequence_gpi).enabled);
    EXPECT_TRUE(Update(id_sequence_timecode).enabled);
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_gpi));
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_timecode));
    EXPECT_EQ(gpi_calls, 1);
    EXPECT_EQ(timecode_calls, 1);
}

TEST_F(SeqFrameCommandsTest, RenderingTheCurrentEffectWantsAnEventAtTheCursorAndNoRun)
{
    // An empty cursor event has nothing to render.
    EXPECT_FALSE(Update(id_sequence_render_movie).enabled);
    EXPECT_FALSE(Update(id_sequence_render_pictures).enabled);
    AddEvents(2);
    EXPECT_TRUE(Update(id_sequence_render_movie).enabled);
    EXPECT_TRUE(Update(id_sequence_render_pictures).enabled);
    // Two events occupy indices 0 and 1, so position 5 lies past the end and there is nothing to
    // render.
    seq->SetCursor(5);
    EXPECT_FALSE(Update(id_sequence_render_movie).enabled);
}

TEST_F(SeqFrameCommandsTest, AppendAsksForASequenceFileAndACancelChangesNothing)
{
    AddEvents(2);
    static QString asked_title;
    static QString asked_filter;
    // Records what it was asked and returns no file name, which stands for the cancel.
    set_sequence_file_chooser([](const QString& title, const QString&, const QString& filter) {
        asked_title = title;
        asked_filter = filter;
        return QString();
    });
    EXPECT_TRUE(Update(id_sequence_append).enabled);
    // True says that the command was handled, even though nothing was appended.
    EXPECT_TRUE(main_frame->RunCommand(id_sequence_append));
    EXPECT_EQ(asked_title, QStringLiteral("Append Sequence"));
    EXPECT_TRUE(asked_filter.contains(QStringLiteral("*.seq")));
    EXPECT_EQ(seq->GetEventCount(), 2);
}

TEST_F(SeqFrameCommandsTest, TheSequenceMenuHoldsItsItemsAndNeverTheRemovedOnes)
{
    QMenu* menu = main_frame->TopMenu(QStringLiteral("Se&quence"));
    ASSERT_NE(menu, nullptr);
    // The casts give the braced list a single element type, since it mixes named ids with plain
    // numbers.
    for (const int id : {int(id_sequence_insert), int(id_sequence_delete), int(id_sequence_clear), int(id_sequence_gpi),
                         int(id_sequence_timecode), 33777, 33778})
        EXPECT_NE(MAIN_FRAME::FindMenuItem(menu, id), nullptr) << id;
    // Items that other menus bring are taken out when the menu opens, with the doubled
    // separator they leave.
    menu->addSeparator();
    // The stray item sits between two separators, so taking it out leaves them side by side, the
    // case the loop below checks.
    menu->addAction(QStringLiteral("stray"))->setData(33671);
    menu->addSeparator();
    menu->addAction(QStringLiteral("last"))->setData(id_sequence_insert);
    // Emitting the signal runs the menu's opening work without showing a popup, which would wait
    // for input.
    emit menu->aboutToShow();
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(menu, 33671), nullptr);
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 1; i < actions.size(); ++i)
        EXPECT_FALSE(actions[i]->isSeparator() && actions[i - 1]->isSeparator()) << i;
    // The prompts of the status line.
    EXPECT_EQ(sequence_command_prompt(id_sequence_clear), QStringLiteral("Clear the active sequence (erases all events)"));
    EXPECT_EQ(sequence_command_prompt(33777), QStringLiteral("Render Current Effect To AVI File"));
    EXPECT_EQ(sequence_command_prompt(33778), QStringLiteral("Render Current Effect To TGA Files"));
}

TEST_F(SeqFrameCommandsTest, TheDeleteKeyOfTheWindowDeletesTheMarkedEvents)
{
    AddEvents(4);
    main_frame->activateWindow();
    // Keyboard focus needs an active window, and activation is asynchronous; the test stops here
    // if it does not come within a minute.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_frame.get(), 60000));
    frame->widget()->setFocusPolicy(Qt::StrongFocus);
    frame->widget()->setFocus();
    // The key is sent to the widget inside the frame, which has no handling of its own, so the
    // deletion has to come from the window around it.
    QTest::keyClick(frame->widget(), Qt::Key_Delete);
    EXPECT_EQ(seq->GetEventCount(), 4);   // nothing marked: nothing goes
    seq->MarkEvent(0, true);
    // Events 0 and 2 are not neighbours: once 0 is gone, the old 2 stands at index 1, so a
    // deletion by index has to allow for the shift.
    seq->MarkEvent(2, true);
    QTest::keyClick(frame->widget(), Qt::Key_Delete);
    EXPECT_EQ(seq->GetEventCount(), 2);
    EXPECT_FALSE(seq->HasMarked());
}
} // namespace
