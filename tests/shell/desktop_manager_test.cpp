// The desktop: the window commands and the View and Window menus, window switches that
// are learned and undone, the Edit menu's undo texts, the window list, closing through
// file_close, frozen windows, the main frame's placement, and a screenshot of the desktop
// for people to look at.
#include "shell/desktop_manager.h"

#include "klang/preference.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "support/desktop_test_support.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/language_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{
class Desktop : public DesktopTest {
protected:
    Desktop() { stand_in_documents = make_stand_in_document; }
    // The texts of a menu's items from the position on.
    static QStringList Texts(QMenu* menu, int from = 0)
    {
        QStringList texts;
        const QList<QAction*> actions = menu->actions();
        for (int i = from; i < actions.size(); ++i)
            texts << (actions[i]->isSeparator() ? QStringLiteral("-") : actions[i]->text());
        return texts;
    }
    QAction* Item(const char* menu, int id) { return MAIN_FRAME::FindMenuItem(frame->TopMenu(menu), id); }
};

TEST_F(Desktop, ToolsHiddenAndShownFromTheViewMenuAreLearned)
{
    DIVUD_DOC* tools = Open(kind_tools);
    const CHILD_FRAME* window = FrameOf(tools);
    ASSERT_TRUE(window && window->isVisible());
    Recording() = true;

    frame->UpdateMenu(frame->TopMenu("&View"));
    EXPECT_TRUE(Item("&View", id_view_tools)->isChecked());
    EXPECT_TRUE(frame->RunCommand(id_view_tools));   // "&Tools" while shown: hidden
    EXPECT_FALSE(window->isVisible());
    frame->UpdateMenu(frame->TopMenu("&View"));
    EXPECT_FALSE(Item("&View", id_view_tools)->isChecked());
    EXPECT_TRUE(frame->RunCommand(id_view_tools));   // and shown and activated again
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(active_child_frame(), window);

    ASSERT_EQ(Learned().size(), 2) << Learned().join('|').toStdString();
    EXPECT_TRUE(Learned()[0].startsWith("view_hide tools")) << Learned()[0].toStdString();
    EXPECT_TRUE(Learned()[1].startsWith("view_show tools")) << Learned()[1].toStdString();
    // The learned lines replay.
    execute_command_text(Learned()[0]);
    EXPECT_FALSE(window->isVisible());
    execute_command_text(Learned()[1]);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Desktop, ShowAndHideByCommandWithTheirRules)
{
    // A kind without a window gets one.
    execute_command_text("view_show style");
    DIVUD_DOC* style = manager->GetDocument(kind_style, create_never);
    ASSERT_NE(style, nullptr);
    EXPECT_TRUE(FrameOf(style)->isVisible());
    EXPECT_EQ(active_child_frame(), FrameOf(style));
    // The sequence window can be shown; the macro window is shown by other means.
    auto* sequence = new DIVUD_DOC;
    manager->GetTemplate(kind_sequence)->AddDocument(sequence);
    ASSERT_TRUE(create_document_frame(sequence, false));
    EXPECT_FALSE(FrameOf(sequence)->isVisible());
    execute_command_text("view_show sequence");
    EXPECT_TRUE(FrameOf(sequence)->isVisible());
    execute_command_text("view_show macro");
    EXPECT_EQ(manager->GetDocument(kind_macro, create_never), nullptr);
    // Program B outside dual-program use is refused with the message.
    execute_command_text("view_show program channel=b");
    EXPECT_TRUE(presenter.asked.contains("box: You must be in 'Dual Program' mode to view Program B window"))
        << presenter.asked.join('|').toStdString();
    EXPECT_EQ(FindOutput(select_program), nullptr);
    // F5 always shows the graphic, the View menu's Graphic toggles.
    Preview();
    FrameOf(FindOutput(select_preview))->ShowFrame(false);
    frame->RunCommand(id_key_show_graphic);
    frame->RunCommand(id_key_show_graphic);
    EXPECT_TRUE(is_kind_shown(select_preview, layout_channel_any));
    frame->RunCommand(id_view_graphic);
    EXPECT_FALSE(is_kind_shown(select_preview, layout_channel_any));
    // The status bar by its selector, kept in the settings.
    execute_command_text("view_hide status_bar");
    EXPECT_TRUE(frame->statusBar()->isHidden());
    EXPECT_EQ(GetSettings()->status_bar, 0);
    frame->RunCommand(id_view_status_bar);
    EXPECT_FALSE(frame->statusBar()->isHidden());
    EXPECT_EQ(GetSettings()->status_bar, 1);
}

TEST_F(Desktop, TheBarsEntriesWaitForTheirWindowsAndOnlyAChangeOnScreenIsUndone)
{
    // No text bar or command bar yet: their entries are disabled, and showing or hiding
    // them changes nothing and leaves no step to undo.
    EXPECT_FALSE(frame->UpdateCommand(id_view_text_bar).enabled);
    EXPECT_FALSE(frame->UpdateCommand(id_view_command_bar).enabled);
    EXPECT_TRUE(frame->UpdateCommand(id_view_status_bar).enabled);
    const struct {
        const char* text;
    } nothing_changes[] = {{"view_show text_bar"}, {"view_hide text_bar"}, {"view_show status_bar"}};
    for (const auto& c : nothing_changes) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(execute_command_undoable(c.text));
        EXPECT_FALSE(undoer->CanUndo()) << undoer->UndoMenuText().toStdString();
    }
    frame->RunCommand(id_key_command_bar);
    EXPECT_FALSE(undoer->CanUndo());

    // Once the text bar is there its entry toggles it, one undo step each way.
    auto* bar = new QWidget(frame);
    bar->show();
    frame->SetBarWindow(select_text_bar, bar);
    ASSERT_TRUE(frame->UpdateCommand(id_view_text_bar).enabled);
    ASSERT_FALSE(bar->isHidden());
    EXPECT_TRUE(frame->UpdateCommand(id_view_text_bar).checked);
    frame->RunCommand(id_view_text_bar);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(GetSettings()->text_bar, 0);
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    EXPECT_FALSE(bar->isHidden());
    frame->SetBarWindow(select_text_bar, nullptr);
    delete bar;
}

// What the file road asks the desk before it plays an open macro again: whether the
// document's frame is the active one.
TEST_F(Desktop, TheDeskTellsWhoseFrameIsActive)
{
    DIVUD_DOC* style = Open(kind_style);
    DIVUD_DOC* tools = Open(kind_tools);
    for (DIVUD_DOC* active : {style, tools, style}) {
        FrameOf(active)->ActivateFrame();
        ASSERT_EQ(active_child_frame(), FrameOf(active));
        EXPECT_TRUE(desktop_frame_is_active(active));
        EXPECT_FALSE(desktop_frame_is_active(active == style ? tools : style));
    }
    EXPECT_FALSE(desktop_frame_is_active(nullptr));
}

// A document that goes while its window is open takes the window with it (the window is
// found through the document's view); one that never had a view leaves every window be.
TEST_F(Desktop, ADocumentThatGoesTakesItsWindowWithIt)
{
    auto* sequence = new DIVUD_DOC;
    manager->GetTemplate(kind_sequence)->AddDocument(sequence);
    ASSERT_TRUE(create_document_frame(sequence, true));
    const QPointer<CHILD_FRAME> window = FrameOf(sequence);
    const QPointer<CHILD_FRAME> other = FrameOf(Open(kind_style));
    ASSERT_TRUE(window && window->isVisible());
    ASSERT_TRUE(other && other->isVisible());

    delete new DIVUD_DOC;
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_TRUE(other && other->isVisible());

    manager->GetTemplate(kind_sequence)->RemoveDocument(sequence);
    delete sequence;
    EXPECT_FALSE(window && window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 60000));
    EXPECT_TRUE(other && other->isVisible());
}

TEST_F(Desktop, AWindowSwitchIsLearnedAndUndone)
{
    DIVUD_DOC* style = Open(kind_style);
    DIVUD_DOC* second = Open(kind_style);
    DIVUD_DOC* tools = Open(kind_tools);
    Preview();
    ASSERT_EQ(second->GetNumber(), 2);
    // The program's own activation is no switch of the operator's.
    FrameOf(style)->ActivateFrame();
    Recording() = true;
    Learned().clear();

    struct CASE {
        const char* name;
        DIVUD_DOC* document;
        QString learned;
    };
    const CASE cases[] = {
        {"the preview: its keyword alone", FindOutput(select_preview), "view_show preview"},
        {"the second style window: with its number", second, "view_show style 2"},
        {"the tools", tools, "view_show tools"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Learned().clear();
        // As the operator switches: through the desktop, not the program's activation.
        frame->MdiArea()->setActiveSubWindow(FrameOf(c.document));
        EXPECT_EQ(Learned(), QStringList{c.learned}) << Learned().join('|').toStdString();
    }
    // A graphic on channel b says so.
    FindOutput(select_preview)->SetChannelIndex(1);
    EXPECT_EQ(FrameOf(FindOutput(select_preview))->GetShowCommand(), "view_show preview channel=b");
    FindOutput(select_preview)->SetChannelIndex(0);

    // With the recorder off the switch is still an undo step named after view_show;
    // undoing it makes the window before it active again.
    Recording() = false;
    Learned().clear();
    frame->MdiArea()->setActiveSubWindow(FrameOf(style));
    EXPECT_EQ(undoer->UndoTitle(), "show");
    EXPECT_EQ(active_child_frame(), FrameOf(style));
    undoer->Undo();
    EXPECT_EQ(active_child_frame(), FrameOf(tools));
    EXPECT_TRUE(Learned().isEmpty());
}

TEST_F(Desktop, TheUndoItemReadsAsTheStepsAre)
{
    QMenu* edit = frame->TopMenu("&Edit");
    frame->UpdateMenu(edit);
    QAction* undo = Item("&Edit", id_edit_undo);
    ASSERT_NE(undo, nullptr);
    // Nothing to undo: the blank before the tab stays, and the item is disabled.
    EXPECT_EQ(undo->text(), "&Undo \tCtrl+Z");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(Item("&Edit", id_edit_redo)->text(), "Red&o \tCtrl+Y");
    EXPECT_TRUE(Item("&Edit", id_enable_undoer)->isChecked());

    // A step (the operator switching windows): its title shows.
    DIVUD_DOC* style = Open(kind_style);
    Open(kind_tools);
    frame->MdiArea()->setActiveSubWindow(FrameOf(style));
    frame->UpdateMenu(edit);
    EXPECT_EQ(undo->text(), "&Undo show\tCtrl+Z");
    EXPECT_TRUE(undo->isEnabled());
    frame->RunCommand(id_edit_undo);
    frame->UpdateMenu(edit);
    EXPECT_EQ(Item("&Edit", id_edit_redo)->text(), "Red&o show\tCtrl+Y");
    EXPECT_TRUE(Item("&Edit", id_edit_redo)->isEnabled());

    // Enable Undoer switches undo off; after the frame starts closing it shows unchecked
    // and choosing it switches undo on.
    frame->RunCommand(id_enable_undoer);
    EXPECT_FALSE(undoer->IsEnabled());
    frame->UpdateMenu(edit);
    EXPECT_FALSE(Item("&Edit", id_enable_undoer)->isChecked());
    EXPECT_FALSE(undo->isEnabled());
    undoer->Enable();
    frame->SetCloseState(1);
    frame->UpdateMenu(edit);
    EXPECT_FALSE(Item("&Edit", id_enable_undoer)->isChecked());
    frame->SetCloseState(0);
}

TEST_F(Desktop, TenWindowsGiveNineEntriesAndMoreWindows)
{
    QMenu* window_menu = frame->GetWindowMenuPopup();
    ASSERT_NE(window_menu, nullptr);
    struct CASE {
        int windows;
        int entries;
        bool more;
    };
    const CASE cases[] = {{0, 0, false}, {3, 3, false}, {9, 9, false}, {10, 9, true}, {12, 9, true}};
    int open = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.windows);
        while (open < c.windows) {
            Open(kind_style);
            ++open;
        }
        frame->UpdateMenu(window_menu);
        const QStringList list = Texts(window_menu, window_menu_list_position);
        ASSERT_FALSE(list.isEmpty());
        EXPECT_EQ(list.first(), "-");
        const int entries = int(list.count()) - 1 - (c.more ? 1 : 0);
        EXPECT_EQ(entries, c.entries) << list.join('|').toStdString();
        EXPECT_EQ(list.last() == "&More Windows...", c.more);
        if (c.entries > 0)
            EXPECT_TRUE(list[1].startsWith("&1 - ")) << list[1].toStdString();
    }
    // Choosing an entry activates its window (most recent first).
    const std::vector<CHILD_FRAME*> frames = DESKTOP_MANAGER::WindowListFrames();
    frame->RunCommand(id_window_list_first + 2);
    EXPECT_EQ(active_child_frame(), frames[2]);
    int preselected = -1;
    EXPECT_EQ(select_window_lines(&preselected).size(), 12);
    EXPECT_EQ(preselected, 2);
}

TEST_F(Desktop, LayoutMenusAndViewLabelsFollowTheState)
{
    Open(kind_tools);
    call_window(EXEC_RUN, window_save_layout, "Late News");
    QMenu* window_menu = frame->GetWindowMenuPopup();
    frame->UpdateMenu(window_menu);
    // The Delete Layout menu holds the user layouts.
    QMenu* remove = window_menu->actions()[window_menu_delete_position]->menu();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(Texts(remove), QStringList{"&1 - Late News"});
    // The Select Layout menu: the built-in entries, then the user's after a separator.
    QMenu* select = nullptr;
    for (QAction* action : window_menu->actions())
        if (action->menu() && action->menu()->actions().value(0) &&
            action->menu()->actions().value(0)->data().toInt() == id_layout_graphic_compose)
            select = action->menu();
    ASSERT_NE(select, nullptr);
    frame->UpdateMenu(select);
    EXPECT_EQ(Texts(select, select_layout_user_position), (QStringList{"-", "&1 - Late News"}));
    // Reset Current layout and Save Layout As... stand once, in the Window menu itself.
    for (const int id : {32917, 33431}) {
        const auto count = [id](const QMenu* menu) {
            const QList<QAction*> actions = menu->actions();
            return std::count_if(actions.begin(), actions.end(),
                                 [id](const QAction* action) { return action->data().toInt() == id; });
        };
        EXPECT_EQ(count(window_menu), 1) << id;
        EXPECT_EQ(count(select), 0) << id;
    }
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(select, id_select_layout_first)->isChecked());
    frame->RunCommand(id_layout_graphic_compose);
    frame->UpdateMenu(select);
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(select, id_layout_graphic_compose)->isChecked());
    EXPECT_FALSE(MAIN_FRAME::FindMenuItem(select, id_select_layout_first)->isChecked());

    // View labels: the name alone while shown, with the shortcut while hidden.
    QMenu* view = frame->TopMenu("&View");
    Open(kind_style);
    QMetaObject::invokeMethod(view, "aboutToShow");
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(view, id_view_style)->text(), "&Style");
    execute_command_text("view_hide style");
    QMetaObject::invokeMethod(view, "aboutToShow");
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(view, id_view_style)->text(), "&Style\tF6");
    current_preferences()->kestrelpad_function_keys = 1;
    QMetaObject::invokeMethod(view, "aboutToShow");
    EXPECT_EQ(MAIN_FRAME::FindMenuItem(view, id_view_style)->text(), "&Style\tFont or Look");

    // Freeze and auto cascade are checked as the settings say.
    frame->RunCommand(id_window_freeze);
    frame->RunCommand(id_window_auto_cascade);
    frame->UpdateMenu(window_menu);
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(window_menu, id_window_freeze)->isChecked());
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(window_menu, id_window_auto_cascade)->isChecked());
    EXPECT_EQ(GetSettings()->frozen, 1);
    EXPECT_EQ(GetSettings()->auto_cascade, 1);

    // With nine user layouts Save Layout As shows the message and asks no name.
    for (int i = 2; i <= 9; ++i)
        call_window(EXEC_RUN, window_save_layout, QString("Layout %1").arg(i));
    presenter.asked.clear();
    frame->RunCommand(id_window_save_layout);
    const QString expected = QCoreApplication::applicationName() +
                             " can save a maximum of 9 user-defined layouts.\nBefore you can save the current "
                             "layout, you must delete one.";
    EXPECT_TRUE(presenter.asked.contains("box: " + expected)) << presenter.asked.join('|').toStdString();
    EXPECT_TRUE(presenter.asked.filter("string:").isEmpty());
}

TEST_F(Desktop, CommandsWithoutTheirSubsystemAreDisabled)
{
    struct CASE {
        const char* menu;
        int id;
        bool enabled;
    };
    const CASE cases[] = {
        {"&File", id_file_new, true},     {"&File", id_file_open, true},   {"&File", 33240, true},
        {"&File", 33241, true},           {"&File", 57606, false},         {"&View", id_look_browser, false},
        {"&Options", 32924, true},        {"&Options", id_save_settings_now, true},
        {"&Help", id_app_about, true},    {"&Help", 57666, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.id);
        QMenu* menu = frame->TopMenu(c.menu);
        ASSERT_NE(menu, nullptr);
        frame->UpdateMenu(menu);
        QAction* action = MAIN_FRAME::FindMenuItem(menu, c.id);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isEnabled(), c.enabled);
    }
    EXPECT_EQ(Item("&Help", id_app_about)->text(), "&About " + QCoreApplication::applicationName() + "...");
    // About is its own box now, not a message.
    presenter.asked.clear();
    EXPECT_TRUE(frame->RunCommand(id_app_about));
    EXPECT_TRUE(presenter.asked.isEmpty()) << presenter.asked.join('|').toStdString();
}

TEST_F(Desktop, NewMakesTheActiveKindAndTheCloseBoxClosesThroughTheCommand)
{
    DIVUD_DOC* first = Open(kind_curve);
    Open(kind_curve);
    Open(kind_curve);
    // New: one more of the kind worked in last.
    FrameOf(first)->ActivateFrame();
    EXPECT_TRUE(frame->RunCommand(id_file_new));
    EXPECT_EQ(manager->CountDocuments(kind_curve), 4);
    DIVUD_DOC* newest = manager->GetDocument(kind_curve, create_never);
    CHILD_FRAME* window = FrameOf(newest);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(active_child_frame(), window);

    // The close box of the active window closes that window's document, learned as the
    // command, even with several of its kind open.
    Recording() = true;
    Learned().clear();
    window->close();
    Settle();
    EXPECT_EQ(manager->CountDocuments(kind_curve), 3);
    EXPECT_EQ(frames_of_document(newest).size(), 0u);
    EXPECT_EQ(Learned().size(), 1);
    EXPECT_TRUE(Learned().value(0).startsWith("file_close")) << Learned().value(0).toStdString();
    // Undo brings the window back.
    undoer->Undo();
    EXPECT_EQ(manager->CountDocuments(kind_curve), 4);
}

TEST_F(Desktop, FrozenWindowsAreNotDragged)
{
    CHILD_FRAME* window = FrameOf(Open(kind_style));
    window->setGeometry(100, 100, 300, 200);
    const auto drag = [window] {
        const QPoint caption(60, 8);
        QTest::mousePress(window, Qt::LeftButton, {}, caption);
        QTest::mouseMove(window, caption + QPoint(50, 40));
        QTest::mouseRelease(window, Qt::LeftButton, {}, caption + QPoint(50, 40));
    };
    frame->RunCommand(id_window_freeze);
    ASSERT_EQ(GetSettings()->frozen, 1);
    drag();
    EXPECT_EQ(window->geometry().topLeft(), QPoint(100, 100));
    // Maximising still works.
    window->showMaximized();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    frame->RunCommand(id_window_freeze);
    EXPECT_EQ(GetSettings()->frozen, 0);
}

TEST_F(Desktop, TheMainWindowsPlaceIsKeptInTheSettings)
{
    SETTINGS* settings = GetSettings();
    const QRect screen = frame->screen()->availableGeometry();
    // A place on the screen comes back as it was; one kept from a larger screen is brought
    // onto this one, cut to its size where it is larger.
    struct CASE {
        const char* name;
        QRect kept;
        QRect placed;
    };
    const CASE cases[] = {
        {"on the screen", QRect(40, 30, 700, 600), QRect(40, 30, 700, 600)},
        {"past the right and bottom edges", QRect(400, 300, 700, 600),
         QRect(screen.right() + 1 - 700, screen.bottom() + 1 - 600, 700, 600)},
        {"larger than the screen", QRect(-50, 20, screen.width() + 100, 300),
         QRect(screen.left(), 20, screen.width(), 300)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect& k = c.kept;
        settings->restore_box = new KBOX(INT_RECT(k.left(), k.top(), k.left() + k.width(), k.top() + k.height()));
        settings->startup_window = 1;
        frame->RestorePlacement();
        EXPECT_EQ(frame->geometry(), c.placed);
    }
    frame->setGeometry(60, 50, 800, 600);
    const auto* box = dynamic_cast<const KBOX*>(settings->restore_box.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->rect, INT_RECT(60, 50, 860, 650));
    EXPECT_EQ(settings->startup_window, 1);
    frame->showMaximized();
    EXPECT_EQ(settings->startup_window, 2);
    // The normal place stays what it was.
    EXPECT_EQ(dynamic_cast<const KBOX*>(settings->restore_box.get())->rect, INT_RECT(60, 50, 860, 650));
    frame->showNormal();
    frame->setGeometry(60, 50, 800, 600);

    // Window > Fill the Screen fills it, checked, and is kept for the next start; chosen
    // again it brings the window back to its restored place.
    constexpr int fill_the_screen = 33605;
    for (const bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "filled" : "restored");
        ASSERT_TRUE(frame->RunCommand(fill_the_screen));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->FillsTheScreen() == fill; }, 20000));
        EXPECT_EQ(frame->UpdateCommand(fill_the_screen).checked, fill);
        EXPECT_EQ(settings->startup_window, fill ? 2 : 1);
        EXPECT_EQ(dynamic_cast<const KBOX*>(settings->restore_box.get())->rect, INT_RECT(60, 50, 860, 650));
    }
    EXPECT_EQ(frame->geometry(), QRect(60, 50, 800, 600));
}

TEST_F(Desktop, AScreenshotOfTheDesktop)
{
    frame->resize(1280, 900);
    call_window(EXEC_RUN, window_load_layout, "Style Edit");
    frame->UpdateMenu(frame->GetWindowMenuPopup());
    Settle();
    const QImage shot = frame->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/desktop.png")));
    // Every window of the layout is on the picture: each has its own title.
    int shown = 0;
    for (CHILD_FRAME* window : desktop_frames_top_down())
        if (window->isVisible())
            ++shown;
    EXPECT_EQ(shown, 6);
}
} // namespace

namespace
{
TEST_F(Desktop, TheFrameIteratorByZOrderAndByStamp)
{
    // No frames: null at once, and again after the end.
    CHILD_FRAME_ITER none(nullptr, false, false, false);
    EXPECT_EQ(none.Next(), nullptr);
    EXPECT_EQ(none.Next(), nullptr);

    CHILD_FRAME* a = FrameOf(Open(kind_style));
    CHILD_FRAME* b = FrameOf(Open(kind_shader));
    CHILD_FRAME* c = FrameOf(Open(kind_tools));
    // Stacking: a at the top, then c, then b (hidden); stamps in the order made (a, b, c).
    b->ShowFrame(false);
    c->raise();
    a->raise();
    const auto order = [](CHILD_FRAME_ITER iterator) {
        std::vector<CHILD_FRAME*> frames;
        while (CHILD_FRAME* frame = iterator.Next())
            frames.push_back(frame);
        return frames;
    };
    struct CASE {
        const char* name;
        bool reversed, by_stamp, visible_only;
        std::vector<CHILD_FRAME*> expected;
    };
    const CASE cases[] = {
        {"z-order, top first", false, false, false, {a, c, b}},
        {"z-order, bottom first", true, false, false, {b, c, a}},
        {"visible only", false, false, true, {a, c}},
        {"by stamp, oldest first", false, true, false, {a, b, c}},
        {"by stamp, newest first", true, true, false, {c, b, a}},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(order(CHILD_FRAME_ITER(nullptr, k.reversed, k.by_stamp, k.visible_only)), k.expected);
    }
    // A layout shows frames with fresh stamps.
    b->RenewStamp();
    EXPECT_EQ(order(CHILD_FRAME_ITER(nullptr, true, true, false)), (std::vector<CHILD_FRAME*>{b, c, a}));
    // With an item, the frames its rules match (the hidden one too: visibility 1).
    const LAYOUT_ITEM shaders(kind_shader, INT_RECT(), layout_channel_any, 1, 0, 1);
    EXPECT_EQ(order(CHILD_FRAME_ITER(&shaders, false, false, true)), std::vector<CHILD_FRAME*>{b});
}

TEST(MainFrameMenus, DoubledSeparatorsKeepTheLowestOfEachRun)
{
    struct CASE {
        const char* name;
        QStringList items;   // "-" a separator
        QStringList expected;
    };
    const CASE cases[] = {
        {"two at the top become one", {"-", "-", "A"}, {"-", "A"}},
        {"a run of three in the middle", {"A", "-", "-", "-", "B"}, {"A", "-", "B"}},
        {"a single trailing one stays", {"A", "-"}, {"A", "-"}},
        {"nothing to do", {"A", "B"}, {"A", "B"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QMenu menu;
        for (const QString& item : c.items)
            item == "-" ? (void)menu.addSeparator() : (void)menu.addAction(item);
        menu_remove_double_separators(&menu);
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(texts, c.expected);
    }
}

TEST(MainFrameHidden, TheRendererHidesItsWindowInAnInvisibleHolder)
{
    struct CASE {
        const char* name;
        bool renderer;
        const char* holder_class;
        bool result;
        bool hidden;
    };
    const CASE cases[] = {
        {"outside renderer mode nothing happens", false, "", true, false},
        {"renderer without a holder class fails", true, "", false, false},
        {"renderer: held", true, "VellastroRendererHiddenClass", true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MAIN_FRAME_HOOKS hooks;
        hooks.renderer_mode = [&c] { return c.renderer; };
        hooks.hidden_frame_class = [&c] { return QString(c.holder_class); };
        MAIN_FRAME frame(QStringLiteral("HiddenTest"), hooks);
        frame.setGeometry(10, 20, 640, 480);
        EXPECT_EQ(frame.SetHidden(true), c.result);
        EXPECT_EQ(frame.IsHidden(), c.hidden);
        if (!c.hidden) {
            EXPECT_TRUE(frame.isWindow());
            continue;
        }
        QWidget* holder = frame.HiddenHolder();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(frame.parentWidget(), holder);
        EXPECT_EQ(holder->windowTitle(), "GlimmeraxAuthor Hidden Frame");
        EXPECT_EQ(holder->objectName(), c.holder_class);
        EXPECT_EQ(holder->geometry(), QRect(10, 20, 640, 480));
        EXPECT_FALSE(holder->isVisible());
        EXPECT_TRUE(frame.SetHidden(true));   // already so
        EXPECT_TRUE(frame.SetHidden(false));
        EXPECT_TRUE(frame.isWindow());
        EXPECT_EQ(frame.HiddenHolder(), nullptr);
        EXPECT_TRUE(frame.isEnabled());
    }
}
} // namespace
