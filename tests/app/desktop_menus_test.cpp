// The desktop as an operator meets it in the running program: the tools window dragged by
// its caption and brought back from the Window menu, the View menu's bar entries, File >
// Open with a macro (opened in the macro window, played with autoplay), the channel
// entries of the graphic's menu bar, the style window's own entries (each kind's menu bar
// with its windows), and the program window beside the preview.
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/kedit/kedit_file.h"
#include "fileio/file_road.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "platform/frame_window.h"
#include "shell/child_frame.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "support/program_run.h"
#include "video/channel_controller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>

namespace
{
class DesktopMenus : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({sample_file("lower_third_edit.mcr")}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
    }

    static CHILD_FRAME* FrameOfKind(int kind)
    {
        for (CHILD_FRAME* frame : desktop_frames_top_down())
            if (frame->Document() && frame->Document()->GetKind() == kind)
                return frame;
        return nullptr;
    }
    static CHILD_FRAME* PreviewFrame()
    {
        DIVUD_DOC* preview = get_channel_controller()->FindPreviewDocument();
        return preview ? frame_of_document(preview) : nullptr;
    }
    // Its place in the stacking order: 0 on top.
    static int Depth(const CHILD_FRAME* frame)
    {
        const std::vector<CHILD_FRAME*> frames = desktop_frames_top_down();
        return int(std::find(frames.begin(), frames.end(), frame) - frames.begin());
    }

    // The operator's mouse on a frame: the pointer comes to the caption (the frame learns
    // what a press there will do), then the drag.
    static void Mouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    static void DragCaption(CHILD_FRAME* frame, const QPoint& by)
    {
        const QPoint caption(frame->width() / 3, 8);
        const QPoint start = frame->mapToGlobal(caption);
        Mouse(frame, QEvent::MouseMove, caption, Qt::NoButton);
        QTest::mousePress(frame, Qt::LeftButton, {}, caption);
        // The pointer moves on the screen; the frame moves under it.
        for (int i = 1; i <= 8; ++i)
            Mouse(frame, QEvent::MouseMove, frame->mapFromGlobal(start + by * i / 8), Qt::LeftButton);
        QTest::mouseRelease(frame, Qt::LeftButton, {}, frame->mapFromGlobal(start + by));
    }

    // The item of a top-level menu whose text contains the words, after the menu's update
    // (what opening it does); null when there is none.
    QAction* MenuItem(const QString& menu_title, const QString& words)
    {
        QMenu* menu = main->TopMenu(menu_title);
        if (!menu)
            return nullptr;
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (!action->menu() && action->text().remove('&').contains(words))
                return action;
        return nullptr;
    }
    // Chooses the item as the operator does (the menu runs its command).
    static void Choose(QMenu* menu, QAction* action) { emit menu->triggered(action); }

    MAIN_FRAME* main = nullptr;
};

TEST_F(DesktopMenus, TheToolsWindowDraggedOverTheGraphicStaysOnTopAndComesBackFromTheWindowMenu)
{
    CHILD_FRAME* tools = FrameOfKind(kind_tools);
    CHILD_FRAME* preview = PreviewFrame();
    ASSERT_TRUE(tools && preview && tools->isVisible() && preview->isVisible());
    ASSERT_EQ(active_child_frame(), preview);

    // Dragged by its caption over the graphic, the tools window is above it throughout, and
    // the graphic keeps the activation (typing still goes to the title).
    const QPoint over_graphic = preview->geometry().center() - tools->geometry().center();
    DragCaption(tools, over_graphic);
    ASSERT_TRUE(tools->geometry().intersects(preview->geometry()));
    EXPECT_LT(Depth(tools), Depth(preview));
    EXPECT_EQ(active_child_frame(), preview);
    // A click into the title being edited leaves the tools where they are.
    QTest::mouseClick(preview->widget(), Qt::LeftButton, {}, QPoint(10, 10));
    run_events_until([] { return false; }, 50);
    EXPECT_LT(Depth(tools), Depth(preview));

    // The graphic's caption brings the graphic up; choosing "Tools" from the Window menu
    // brings the tools window back on top and keeps it there while the graphic is worked in.
    DragCaption(preview, QPoint(0, 0));
    EXPECT_LT(Depth(preview), Depth(tools));
    QMenu* window_menu = main->GetWindowMenuPopup();
    ASSERT_NE(window_menu, nullptr);
    QAction* choose_tools = MenuItem(window_menu->title(), " - Tools");
    ASSERT_NE(choose_tools, nullptr);
    Choose(window_menu, choose_tools);
    EXPECT_EQ(Depth(tools), 0);
    preview->ActivateFrame();
    QTest::mouseClick(preview->widget(), Qt::LeftButton, {}, QPoint(10, 10));
    run_events_until([] { return false; }, 50);
    EXPECT_EQ(active_child_frame(), preview);
    EXPECT_EQ(Depth(tools), 0);

    // Choosing the graphic from the menu brings it up in turn.
    QAction* choose_graphic = MenuItem(window_menu->title(), " - Graphic");
    ASSERT_NE(choose_graphic, nullptr);
    Choose(window_menu, choose_graphic);
    EXPECT_EQ(Depth(preview), 0);
}

TEST_F(DesktopMenus, AGraphicWindowsMenuBarCarriesTheChannelMenuWithItsKeys)
{
    CHILD_FRAME* preview = PreviewFrame();
    ASSERT_EQ(active_child_frame(), preview);
    QMenu* channel = main->TopMenu("&Channel");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(main->TopMenuShown(channel));
    // The Channel menu stands before the Window menu, which stays the last but Help.
    EXPECT_EQ(main->GetWindowMenuPopup(), main->TopMenu("&Window"));

    struct ITEM {
        const char* words;
        int command;
        const char* key;
    };
    const ITEM items[] = {
        {"Take Preview to Program", 32860, "Ctrl+F3"},
        {"Swap Preview and Program", 32861, "F3"},
        {"Take and Read Next", 33311, "F10"},
        {"Copy Program to Preview", 32862, ""},
    };
    for (const ITEM& item : items) {
        SCOPED_TRACE(item.words);
        QAction* action = MenuItem("&Channel", item.words);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->data().toInt(), item.command);
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(main->AcceleratorOf(item.command), item.key);
        if (*item.key) {
            EXPECT_TRUE(action->text().endsWith(QString("\t") + item.key)) << action->text().toStdString();
        }
    }

    // Swap from the menu: the lower third goes on air in the program window.
    auto* program_document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindProgramDocument());
    ASSERT_NE(program_document, nullptr);
    ASSERT_NE(program_document->GetLayerCount(), 3);
    Choose(channel, MenuItem("&Channel", "Swap Preview and Program"));
    ASSERT_TRUE(WaitUntilSettled());
    auto* on_air = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindProgramDocument());
    ASSERT_NE(on_air, nullptr);
    EXPECT_EQ(on_air->GetLayerCount(), 3);

    // Another kind of window has a menu bar without the Channel menu.
    CHILD_FRAME* style = FrameOfKind(kind_style);
    ASSERT_NE(style, nullptr);
    style->ActivateFrame();
    EXPECT_FALSE(main->TopMenuShown(channel));
    CHILD_FRAME* back = PreviewFrame();
    ASSERT_NE(back, nullptr);
    back->ActivateFrame();
    EXPECT_TRUE(main->TopMenuShown(channel));
}

TEST_F(DesktopMenus, EachKindOfWindowBringsItsOwnMenusAndEntries)
{
    QMenu* channel = main->TopMenu("&Channel");
    QMenu* style_menu = main->TopMenu("&Style");
    ASSERT_TRUE(channel && style_menu);
    const auto shown = [this](const QString& menu, const QString& words) {
        QAction* action = MenuItem(menu, words);
        return action && action->isVisible();
    };
    struct CASE {
        const char* name;
        int kind;
        bool channel_menu, style_menu, style_file_entries;
    };
    const CASE cases[] = {
        {"the style window", kind_style, false, true, true},
        {"the graphic window", kind_graphic, true, false, false},
        {"the presets window", kind_presets, false, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CHILD_FRAME* frame = c.kind == kind_graphic ? PreviewFrame() : FrameOfKind(c.kind);
        ASSERT_NE(frame, nullptr);
        frame->ActivateFrame();
        EXPECT_EQ(main->TopMenuShown(channel), c.channel_menu);
        EXPECT_EQ(main->TopMenuShown(style_menu), c.style_menu);
        EXPECT_EQ(shown("&File", "Save Style"), c.style_file_entries);
        EXPECT_EQ(shown("&File", "Render and Save Style"), c.style_file_entries);
        // The entries every window has stay.
        EXPECT_TRUE(shown("&File", "Open..."));
        EXPECT_TRUE(main->TopMenuShown(main->TopMenu("&Options")));
    }

    // The style window's entries are its document's commands, with their keys.
    FrameOfKind(kind_style)->ActivateFrame();
    QAction* save = MenuItem("&File", "Save Style");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(save->text().endsWith("\tAlt+F12"));
    EXPECT_EQ(main->AcceleratorOf(33118), "Alt+F12");
    QAction* reset = MenuItem("&Style", "Reset to Defaults");
    ASSERT_NE(reset, nullptr);
    EXPECT_TRUE(reset->isEnabled());

    // Save Style As from the File menu saves the style window's document, under the name
    // the operator gives.
    QAction* save_as = MenuItem("&File", "Save Style As");
    ASSERT_TRUE(save_as && save_as->isEnabled());
    const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath("menu_saved.sty");
    QFile::remove(path);
    // The operator names the file in the program's save dialog.
    const FILE_DIALOG_HOOKS saved = file_dialog_hooks();
    QString asked_title;
    file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
        asked_title = dialog.windowTitle();
        dialog.SetFolder(QFileInfo(path).absolutePath());
        dialog.NameBox()->setText(QFileInfo(path).fileName());
        dialog.OnOk();
        return dialog.result();
    };
    Choose(main->TopMenu("&File"), save_as);
    file_dialog_hooks() = saved;
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(asked_title, QStringLiteral("Save Style As"));
    EXPECT_TRUE(QFileInfo::exists(path)) << read_program_log().toStdString();

    // The entries leave with the style window: in the graphic's menu bar the style's
    // commands are not offered.
    PreviewFrame()->ActivateFrame();
    EXPECT_FALSE(shown("&File", "Save Style As"));
}

TEST_F(DesktopMenus, TheProgramWindowOpensBesideThePreviewNotOverIt)
{
    CHILD_FRAME* preview = PreviewFrame();
    ASSERT_NE(preview, nullptr);
    DIVUD_DOC* program = get_channel_controller()->FindProgramDocument();
    CHILD_FRAME* program_frame = program ? frame_of_document(program) : nullptr;
    ASSERT_NE(program_frame, nullptr);
    // Both made at the graphic's place (as they are when the desk has kept its size): the
    // program window comes up beside the preview.
    ASSERT_TRUE(execute_command_undoable("view_show program"));
    program_frame->setGeometry(preview->geometry());
    ASSERT_TRUE(execute_command_undoable("view_hide program"));
    ASSERT_FALSE(program_frame->isVisible());
    ASSERT_TRUE(execute_command_undoable("view_show program"));
    ASSERT_TRUE(program_frame->isVisible());
    EXPECT_NE(program_frame->geometry(), preview->geometry());
    EXPECT_NE(program_frame->geometry().topLeft(), preview->geometry().topLeft());
    const QRect desk(QPoint(0, 0), main->MdiArea()->contentsRect().size());
    EXPECT_TRUE(desk.contains(program_frame->geometry()));
}

// File > Open in a program started without a file.
class FileOpenMenu : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({}));
        ASSERT_TRUE(WaitUntilSettled());
        main = static_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(main, nullptr);
        m_hooks = file_road_hooks();
    }
    void TearDown() override
    {
        set_file_road_hooks(m_hooks);
        ProgramInProcess::TearDown();
    }

    // File > Open with the dialog answering the name; the dialog's file types as offered.
    QStringList ChooseInFileOpen(const QString& name)
    {
        QStringList offered;
        FILE_ROAD_HOOKS hooks = m_hooks;
        hooks.choose_file_to_open = [&offered, name](const QString&, const QString& filters) {
            offered = filters.split(";;");
            return name;
        };
        set_file_road_hooks(hooks);
        EXPECT_TRUE(main->RunCommand(id_file_open));
        EXPECT_TRUE(WaitUntilSettled());
        set_file_road_hooks(m_hooks);
        return offered;
    }

    MAIN_FRAME* main = nullptr;

private:
    FILE_ROAD_HOOKS m_hooks;
};

TEST_F(FileOpenMenu, TheFirstFileTypeIsEveryKindTheProgramOpens)
{
    const QStringList offered = ChooseInFileOpen(QString());
    ASSERT_FALSE(offered.isEmpty());
    const QString first = offered.first();
    for (const char* pattern : {"*.kvo", "*.qvx", "*.mcr", "*.sty", "*.shd", "*.tga", "*.bmp", "*.vii", "*.txt"})
        EXPECT_TRUE(first.contains(pattern)) << pattern << " in " << first.toStdString();
    // The kinds' own types follow, all files last.
    EXPECT_TRUE(offered.contains("MACRO Files (*.mcr)"));
    EXPECT_EQ(offered.last(), "All Files (*)");
}

TEST_F(FileOpenMenu, AMacroChosenThereOpensInTheMacroWindowOrPlaysWithAutoplay)
{
    // The macro opens in the macro window, as text to edit: nothing of it runs (the status
    // line does not say what the macro says at its end; an earlier test may have played it).
    // The window was hidden: the open brings it forward, as the window worked in.
    status_message_text(QStringLiteral("Before the open"));
    KEDIT_DOC* window = get_kedit_doc(true);
    ASSERT_NE(window, nullptr);
    CHILD_FRAME* frame = frame_of_document(window);
    ASSERT_NE(frame, nullptr);
    frame->ShowFrame(false);
    ASSERT_FALSE(frame->isVisible());
    const QString sample = sample_file("lower_third_edit.mcr");
    ChooseInFileOpen(sample);
    ASSERT_EQ(get_kedit_doc(false), window);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(active_child_frame(), frame);
    QFile file(sample);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text;
    ASSERT_TRUE(window->GetText(text));
    EXPECT_EQ(text, kedit_text_from_bytes(file.readAll()).text);
    EXPECT_EQ(QFileInfo(window->GetPathName()), QFileInfo(sample));
    EXPECT_NE(main->PaneText(pane_message), "Ready: type into the headline");

    // With autoplay_macros, a macro chosen while another window is active is played, and
    // the macro window keeps what it holds. The sample builds the news lower third on the
    // preview and says when it is ready.
    GetPreferences()->autoplay_macros = 1;
    ASSERT_TRUE(execute_command_undoable("view_show program"));
    ChooseInFileOpen(sample);
    EXPECT_EQ(main->PaneText(pane_message), "Ready: type into the headline");
    auto* preview = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetLayerCount(), 3);
    QString kept;
    ASSERT_TRUE(window->GetText(kept));
    EXPECT_EQ(kept, text);

    // One that is not there is said so.
    const QString missing = QDir(qEnvironmentVariable("TMPDIR")).filePath("no_such_macro.mcr");
    ChooseInFileOpen(missing);
    GetPreferences()->autoplay_macros = 0;
    EXPECT_TRUE(read_program_log().contains("Could not open file '" + missing + "'")) << read_program_log().toStdString();
}
} // namespace
