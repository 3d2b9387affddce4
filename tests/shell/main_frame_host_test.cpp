// The main frame's host items: File > Update (F12), Return Without Update (F11), Save as
// New (Ctrl+E) and Take to Video (F3) while a host editor's set-up is edited here; their
// states as the server's answers make them, the keys they share with other commands, the
// close that the host's question may stop, and a screenshot of the File menu.
#include "shell/main_frame.h"

#include "core/errors.h"
#include "shell/status_line.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// The server as the frame sees it, its answers set by the test and its commands noted.
class HOST_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    intptr_t HandleRequest(intptr_t, intptr_t) override { return 0; }
    bool QueryClose() override
    {
        calls.push_back("close question");
        return allow_close;
    }
    bool HostSetupPending() const override { return pending; }
    bool HostAltFileName() const override { return alt_name; }
    QString HostDisplayName() const override { return QStringLiteral("Premiere"); }
    bool HostTakesPreviews() const override { return previews; }
    void UpdateHostGraphic(bool as_new) override { calls.push_back(as_new ? "save as new" : "update"); }
    void ReturnToHost() override { calls.push_back("return"); }
    void PushHostPreview() override { calls.push_back("take to video"); }

    bool pending = false;
    bool alt_name = false;
    bool previews = false;
    bool allow_close = true;
    std::vector<std::string> calls;
};

constexpr int host_items[] = {id_update_host, id_return_to_host, id_save_as_new_to_host, id_take_to_video};

class MainFrameHostItems : public ::testing::Test {
protected:
    MAIN_FRAME_HOOKS Hooks()
    {
        MAIN_FRAME_HOOKS hooks;
        hooks.plugin_server = [this]() -> PLUGIN_REQUEST_SERVER* { return with_server ? &server : nullptr; };
        // What the shared keys run when no set-up is edited.
        hooks.run_command = [this](int command) {
            others.push_back(command);
            return true;
        };
        hooks.update_command = [](COMMAND_UI& ui) {
            ui.Enable(true);
            return true;
        };
        hooks.query_close_documents = [] { return true; };
        hooks.close_documents = [] {};
        hooks.exit_steps_before_save = [] {};
        hooks.exit_steps_after_save = [] {};
        hooks.save_settings = [] {};
        hooks.save_preferences = [] {};
        return hooks;
    }
    QMenu* FileMenu(MAIN_FRAME& frame) { return frame.TopMenu(QStringLiteral("&File")); }
    // The items' enabled states after the menu's update handlers ran; -1: not in the menu.
    std::vector<int> States(MAIN_FRAME& frame)
    {
        QMenu* file = FileMenu(frame);
        frame.UpdateMenu(file);
        std::vector<int> states;
        for (int id : host_items) {
            QAction* item = MAIN_FRAME::FindMenuItem(file, id);
            states.push_back(item ? int(item->isEnabled()) : -1);
        }
        return states;
    }
    static void ShowActive(MAIN_FRAME& frame)
    {
        frame.resize(900, 500);
        frame.show();
        frame.activateWindow();
        QElapsedTimer waited;
        waited.start();
        while (!(frame.windowHandle() && frame.windowHandle()->isExposed()) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 60000));
    }

    HOST_SERVER server;
    bool with_server = true;
    std::vector<int> others;
};

TEST_F(MainFrameHostItems, StandInTheFileMenuWithTheirTexts)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    QMenu* file = FileMenu(frame);
    ASSERT_NE(file, nullptr);
    struct CASE {
        int id;
        const char* text;
    };
    const CASE cases[] = {
        {id_update_host, "&Update Editor with Current Graphic\tF12"},
        {id_return_to_host, "Return to Editor &Without Update\tF11"},
        {id_save_as_new_to_host, "Save as n&ew to editor\tCtrl+E"},
        {id_take_to_video, "Take to &Video\tF3"},
    };
    for (const CASE& c : cases) {
        QAction* item = MAIN_FRAME::FindMenuItem(file, c.id);
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->text(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(frame.AcceleratorOf(id_update_host), QStringLiteral("F12"));
    EXPECT_EQ(frame.AcceleratorOf(id_save_as_new_to_host), QStringLiteral("Ctrl+E"));
}

TEST_F(MainFrameHostItems, StatesFollowTheServer)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    struct CASE {
        const char* name;
        bool server;
        bool pending;
        bool previews;
        bool alt_name;
        std::vector<int> states;   // update, return, save as new, take to video
    };
    const CASE cases[] = {
        {"no server", false, false, false, false, {0, 0, 0, 0}},
        {"server, nothing pending", true, false, false, false, {1, 1, 1, 0}},
        {"set-up pending", true, true, false, false, {1, 1, 1, 0}},
        {"set-up pending, the host takes previews", true, true, true, false, {1, 1, 1, 1}},
        // A host with an alternative file has buttons of its own: the menu items go.
        {"alternative file name", true, true, true, true, {-1, -1, -1, 1}},
    };
    for (const CASE& c : cases) {
        with_server = c.server;
        server.pending = c.pending;
        server.previews = c.previews;
        server.alt_name = c.alt_name;
        EXPECT_EQ(States(frame), c.states) << c.name;
    }
    // A button of the same command says the host's name, enabled while the set-up is edited.
    COMMAND_UI button = frame.UpdateCommand(id_return_to_host);
    EXPECT_EQ(button.text, QStringLiteral("Return to Premiere &Without Update\tF11"));
    EXPECT_TRUE(button.enabled);
    server.pending = false;
    EXPECT_FALSE(frame.UpdateCommand(id_update_host).enabled);
    EXPECT_EQ(frame.UpdateCommand(id_save_as_new_to_host).text, QStringLiteral("Save as n&ew to Premiere\tCtrl+E"));
}

TEST_F(MainFrameHostItems, KeysEndTheSetUpOnlyWhileItIsEdited)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    ShowActive(frame);
    struct CASE {
        const char* name;
        bool pending;
        bool previews;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> calls;
        std::vector<int> others;
        bool says_none_waits = false;   // the status line says why nothing happened
    };
    const CASE cases[] = {
        {"F12 updates", true, false, Qt::Key_F12, Qt::NoModifier, {"update"}, {}},
        {"Ctrl+E saves as new", true, false, Qt::Key_E, Qt::ControlModifier, {"save as new"}, {}},
        {"F11 returns without update", true, false, Qt::Key_F11, Qt::NoModifier, {"return"}, {}},
        {"F3 takes to video", true, true, Qt::Key_F3, Qt::NoModifier, {"take to video"}, {}},
        // A host without previews leaves F3 to the swap of preview and program.
        {"F3 without previews", true, false, Qt::Key_F3, Qt::NoModifier, {}, {32861}},
        // Nothing edited for a host: F12 does nothing, F11 and F3 keep their own commands.
        {"F12, nothing pending", false, false, Qt::Key_F12, Qt::NoModifier, {}, {}, true},
        {"F11, nothing pending", false, false, Qt::Key_F11, Qt::NoModifier, {}, {33170}},
        {"F3, nothing pending", false, true, Qt::Key_F3, Qt::NoModifier, {}, {32861}},
    };
    for (const CASE& c : cases) {
        server.pending = c.pending;
        server.previews = c.previews;
        server.calls.clear();
        others.clear();
        status_message_text(QString());
        QTest::keyClick(&frame, c.key, c.modifiers);
        EXPECT_EQ(server.calls, c.calls) << c.name;
        EXPECT_EQ(others, c.others) << c.name;
        EXPECT_EQ(current_message_text(),
                  c.says_none_waits ? QStringLiteral("No host editor is waiting for a graphic.") : QString())
            << c.name;
    }
    // The menu items run the same commands.
    server.pending = true;
    server.calls.clear();
    MAIN_FRAME::FindMenuItem(FileMenu(frame), id_return_to_host)->trigger();
    MAIN_FRAME::FindMenuItem(FileMenu(frame), id_update_host)->trigger();
    EXPECT_EQ(server.calls, (std::vector<std::string>{"return", "update"}));
}

TEST_F(MainFrameHostItems, ASharedKeyIsShownBesideTheEntryItRunsNow)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    // The key label each item shows after its menu's update; empty: none.
    const auto label = [&frame](int command) {
        for (QAction* top : frame.menuBar()->actions()) {
            QMenu* menu = top->menu();
            if (!menu || !MAIN_FRAME::FindMenuItem(menu, command))
                continue;
            frame.UpdateMenu(menu);
            for (QAction* sub : menu->actions())
                if (sub->menu())
                    frame.UpdateMenu(sub->menu());
            const QString text = MAIN_FRAME::FindMenuItem(menu, command)->text();
            return text.contains(QLatin1Char('\t')) ? text.section(QLatin1Char('\t'), 1) : QString();
        }
        return QStringLiteral("(no item)");
    };
    constexpr int sequence_layout = 33170;
    constexpr int swap = 32861;
    struct CASE {
        const char* name;
        bool pending;
        bool previews;
        const char* layout, *return_item, *swap_item, *take_item;
    };
    const CASE cases[] = {
        {"nothing edited for a host", false, true, "F11", "", "F3", ""},
        {"a set-up edited", true, false, "", "F11", "F3", ""},
        {"a set-up edited, the host takes previews", true, true, "", "F11", "", "F3"},
        {"the set-up ended", false, false, "F11", "", "F3", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        server.pending = c.pending;
        server.previews = c.previews;
        EXPECT_EQ(label(sequence_layout), QString::fromUtf8(c.layout));
        EXPECT_EQ(label(id_return_to_host), QString::fromUtf8(c.return_item));
        EXPECT_EQ(label(swap), QString::fromUtf8(c.swap_item));
        EXPECT_EQ(label(id_take_to_video), QString::fromUtf8(c.take_item));
        // The keys nobody shares keep their labels.
        EXPECT_EQ(label(id_update_host), QStringLiteral("F12"));
        EXPECT_EQ(label(id_save_as_new_to_host), QStringLiteral("Ctrl+E"));
    }
}

TEST_F(MainFrameHostItems, TheHostsQuestionMayKeepTheProgramOpen)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    server.pending = true;
    // Cancel: the frame stays open, the set-up stays pending and nothing else is asked.
    server.allow_close = false;
    EXPECT_FALSE(frame.QueryClose());
    EXPECT_EQ(frame.CloseState(), 0);
    EXPECT_FALSE(frame.IsClosingFlag());
    EXPECT_TRUE(server.pending);
    EXPECT_EQ(server.calls, std::vector<std::string>{"close question"});
    // Yes or No settle the set-up; the close goes on.
    server.allow_close = true;
    EXPECT_TRUE(frame.QueryClose());
}

TEST_F(MainFrameHostItems, FileMenuScreenshot)
{
    MAIN_FRAME frame(QStringLiteral("MainFrameHostTest"), Hooks());
    server.pending = true;
    server.previews = true;
    ShowActive(frame);
    QMenu* file = FileMenu(frame);
    ASSERT_NE(file, nullptr);
    file->popup(frame.mapToGlobal(QPoint(10, 30)));
    QElapsedTimer waited;
    waited.start();
    while (!(file->isVisible() && file->windowHandle() && file->windowHandle()->isExposed()) &&
           waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(file->isVisible());
    for (int id : host_items)
        EXPECT_TRUE(MAIN_FRAME::FindMenuItem(file, id)->isEnabled()) << id;

    const QImage shot = file->grab().toImage();
    file->hide();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/main_frame_file_menu.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    std::printf("File menu screenshot: %s\n", qPrintable(QDir::cleanPath(path)));
    // Each host item's row has text drawn in it.
    for (int id : host_items) {
        const QRect row = file->actionGeometry(MAIN_FRAME::FindMenuItem(file, id));
        ASSERT_TRUE(shot.rect().contains(row)) << id;
        int dark = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        EXPECT_GT(dark, 20) << id;
    }
}
} // namespace
