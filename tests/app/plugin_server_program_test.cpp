// The plug-in request server inside the started program: made in start-up step 7, ready in
// step 60 with its initialized event set, reached through the main frame's message 0x2420
// and the instance socket (a continue's outcome travels as lParam), consulted by the
// message policy and the graphic window, and gone with the hooks it filled in at exit.
#include "app/vellastro_app.h"
#include "core/plugin_request_block.h"
#include "automation/plugin_server.h"
#include "editviews/textbar/text_bar.h"
#include "klang/settings.h"
#include "klang/execute.h"
#include "klang/remote_files.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/graphic_menu.h"
#include "person_at_the_screen.h"
#include "platform/private_message.h"
#include "app/app_single_instance.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/frame_commands.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "support/app_in_process.h"
#include "support/program_folders.h"
#include "support/test_env.h"
#include "video/channel_controller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace plugin_block;

int step_result(const DIVUD_APP& app, int number)
{
    for (const STARTUP_STEP_RECORD& step : app.StartupRecord())
        if (step.number == number)
            return step.result;
    return -1;
}

// A share request as a plug-in writes it: the block made, filled and released.
struct SHARE_REQUEST {
    SHARED_REQUEST block;
    bool Make(uint32_t sub_request)
    {
        std::string error;
        if (!block.Create(plugin_object_name(memory_name), mapping_overhead, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        write_u32(block.Data(), version_at, 3);
        write_u32(block.Data(), sub_request_at, sub_request);
        write_u32(block.Data(), status_at, uint32_t(status_written));
        block.Unlock();
        return true;
    }
};

// A set-up request as a plug-in writes it: the host's file named in the graphic record.
struct SETUP_REQUEST {
    SHARED_REQUEST block;
    bool Make(const QString& host_file, uint32_t flags)
    {
        std::string error;
        if (!block.Create(plugin_object_name(memory_name), mapping_overhead, &error)) {
            ADD_FAILURE() << error;
            return false;
        }
        uint8_t* data = block.Data();
        write_u32(data, version_at, 3);
        write_u32(data, width_at, 720);
        write_u32(data, height_at, 486);
        write_u32(data, flags_at, flags | flag_record_file);
        std::memcpy(data + host_name_at, "PyHost", 7);
        uint8_t* record = data + record_at;
        write_u32(record, record_size_at, record_head_size + 260);
        write_u32(record, record_head_size_at, record_head_size);
        write_u32(record, record_name_offset_at, record_head_size);
        write_u32(record, record_name_size_at, 260);
        const QByteArray name = host_file.toLocal8Bit();
        if (name.size() >= 260) {
            ADD_FAILURE() << "longer than the record's name field: " << name.constData();
            return false;
        }
        std::memcpy(record + record_head_size, name.constData(), size_t(name.size()));
        write_u32(data, status_at, uint32_t(status_written));
        block.Unlock();
        return true;
    }
    QString AnsweredName() const
    {
        const uint8_t* record = block.Data() + record_at;
        return QString::fromLocal8Bit(reinterpret_cast<const char*>(record + read_u32(record, record_name_offset_at)));
    }
};

// The File menu's item, as the operator gives it with a person at the screen answering the
// boxes it shows.
void give_file_item(MAIN_FRAME* frame, int command, PERSON_AT_THE_SCREEN& person)
{
    PRESENTER* before = set_presenter(&person);
    QMenu* file = frame->TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    frame->UpdateMenu(file);
    QAction* item = MAIN_FRAME::FindMenuItem(file, command);
    ASSERT_NE(item, nullptr);
    item->trigger();
    set_presenter(before);
}

// One request on the instance socket from another thread, while this one runs the loop.
std::optional<int64_t> send_from_a_peer(const INSTANCE_REQUEST& request)
{
    std::optional<int64_t> answer;
    std::atomic<bool> done{false};
    std::thread peer([&] {
        answer = send_instance_request(QString::fromUtf16(app_main_class_name), request, 60000);
        done = true;
    });
    run_events_until([&] { return bool(done); }, 120000);
    peer.join();
    return answer;
}

class PluginServerProgram : public ProgramInProcess {
protected:
    void TearDown() override
    {
        ProgramInProcess::TearDown();
        set_app_hooks(APP_HOOKS());
    }
    // Short, whatever TMPDIR is: the host's files are named in the record's 260-byte field.
    QString HostFile(const QString& name) const { return host_files->filePath(name); }
    std::unique_ptr<QTemporaryDir> host_files = make_short_folder();
};

TEST_F(PluginServerProgram, ServesFromTheEndOfTheStartUntilTheExit)
{
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(step_result(*app, 7), step_done);
    EXPECT_EQ(step_result(*app, 60), step_done);
    PLUGIN_SERVER* server = get_plugin_server();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->IsReady());

    // A plug-in started with the program waits for this event before its first request.
    NAMED_EVENT initialized;
    ASSERT_TRUE(initialized.Open(plugin_object_name(initialized_event_name), nullptr));
    EXPECT_TRUE(initialized.Wait(0));

    // What consults the server: nothing pending, no edit lock.
    ASSERT_TRUE(message_policy_hooks().plugin_request_pending);
    EXPECT_FALSE(message_policy_hooks().plugin_request_pending());
    ASSERT_TRUE(graphic_menu_links().plugin_edit_locked);
    EXPECT_FALSE(graphic_menu_links().plugin_edit_locked());
    ASSERT_TRUE(graphic_menu_links().plugin_clear_request_field);
    graphic_menu_links().plugin_clear_request_field();   // nothing served: nothing changes

    // A share through the main frame's message, then one through the instance socket.
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    {
        SHARE_REQUEST request;
        ASSERT_TRUE(request.Make(1));
        EXPECT_EQ(send_private_message(frame, plugin_request_message, request_share, 0), 1);
        EXPECT_EQ(read_i32(request.block.Data(), status_at), status_done);
        EXPECT_EQ(read_u32(request.block.Data(), automation_id_at), 2u);
    }
    {
        SHARE_REQUEST request;
        ASSERT_TRUE(request.Make(9));
        EXPECT_EQ(send_from_a_peer({instance_plugin_request, request_share, 0, {}}), 0);
        EXPECT_EQ(read_i32(request.block.Data(), status_at), status_failed);
        EXPECT_EQ(read_u32(request.block.Data(), error_code_at), 0u);
    }
    // The frame's host items see no set-up.
    PLUGIN_REQUEST_SERVER* frame_server = frame->Hooks().plugin_server();
    ASSERT_NE(frame_server, nullptr);
    EXPECT_FALSE(frame_server->HostSetupPending());
    EXPECT_EQ(frame_server->HostDisplayName(), QStringLiteral("Editor"));

    app->ExitInstance();
    EXPECT_EQ(get_plugin_server(), nullptr);
    EXPECT_FALSE(app_hooks().plugin_request);
    EXPECT_FALSE(message_policy_hooks().plugin_request_pending);
    EXPECT_FALSE(graphic_menu_links().plugin_edit_locked);
}

TEST_F(PluginServerProgram, AContinuesOutcomeTravelsAsLParamAndHooksSetBeforeStay)
{
    std::vector<std::pair<int64_t, int64_t>> seen;
    APP_HOOKS hooks;
    hooks.plugin_request = [&seen](int64_t code, int64_t parameter) -> int64_t {
        seen.emplace_back(code, parameter);
        return 7;
    };
    set_app_hooks(hooks);
    ASSERT_TRUE(Start({}));
    ASSERT_NE(get_plugin_server(), nullptr);

    EXPECT_EQ(send_from_a_peer({instance_plugin_request, request_continue, -5, {}}), 7);
    // Codes outside the server's never reach it.
    EXPECT_EQ(send_from_a_peer({instance_plugin_request, 21, 0, {}}), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{request_continue, -5}}));

    app->ExitInstance();
    // The test's own hook is the one left.
    ASSERT_TRUE(app_hooks().plugin_request);
    EXPECT_EQ(app_hooks().plugin_request(3, 0), 7);
}

// Needs the server's set-up request (the server refuses set-ups as not available yet until it
// serves them, and the frame's view of the server then forwards the host items to it):
// enable it with them.
TEST_F(PluginServerProgram, TheHostItemsEndAHostsSetUp)
{
    ASSERT_TRUE(Start({}));
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    QMenu* file = frame->TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    const QString host_file = HostFile(QStringLiteral("host_graphic.qvx"));
    struct CASE {
        const char* name;
        int command;
        int32_t status;
        uint32_t sub_request;
        bool named;
    };
    const CASE cases[] = {
        {"F12: updated with the host's file", id_update_host, status_done, 4, true},
        {"F11: returned without update", id_return_to_host, status_cancelled, 2, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
        SETUP_REQUEST request;
        ASSERT_TRUE(request.Make(host_file, flag_save_to_host_name | flag_new_graphic));
        EXPECT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
        ASSERT_TRUE(frame->Hooks().plugin_server()->HostSetupPending());
        // While the host waits the main window cannot be minimised.
        EXPECT_FALSE(frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(frame->isMinimized());
        frame->UpdateMenu(file);
        QAction* item = MAIN_FRAME::FindMenuItem(file, c.command);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_FALSE(frame->Hooks().plugin_server()->HostSetupPending());
        EXPECT_EQ(read_i32(request.block.Data(), status_at), c.status);
        EXPECT_EQ(read_u32(request.block.Data(), sub_request_at), c.sub_request);
        if (c.named)
            EXPECT_EQ(request.AnsweredName(), host_file);
        // Back to the host: the window minimised, its minimise box back.
        EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_TRUE(frame->isMinimized());
    }
    frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
}

// The name a host gives for its graphic is written on the operator's word (F12), not the
// host's, so it is judged then: hosts keep their titles beside their projects, wherever
// those are, but only a graphic file is written, never in the settings folder or the
// program's own folder (however the name leads there), never through a symbolic link and
// never over a file with another hard link. A refused name is the host's error and is
// shown to the operator; nothing is written and the set-up ends.
TEST_F(PluginServerProgram, UpdatingTheHostWritesOnlyAGraphicFileOutsideTheProgramsOwnFolders)
{
    ASSERT_TRUE(Start({}));
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    const QStringList settings = settings_folders();
    ASSERT_FALSE(settings.isEmpty());
    const QString program_folder = QCoreApplication::applicationDirPath();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    };
    ASSERT_TRUE(QDir().mkpath(HostFile(QStringLiteral("project"))));
    ASSERT_NO_FATAL_FAILURE(write(HostFile(QStringLiteral("notes.txt")), "the host's notes"));
    ASSERT_NO_FATAL_FAILURE(write(HostFile(QStringLiteral("target.txt")), "a file the link points to"));
    ASSERT_EQ(::symlink(QFile::encodeName(HostFile(QStringLiteral("target.txt"))).constData(),
                        QFile::encodeName(HostFile(QStringLiteral("link.qvx"))).constData()),
              0);
    ASSERT_NO_FATAL_FAILURE(write(HostFile(QStringLiteral("other.qvx")), "another name's graphic"));
    ASSERT_EQ(::link(QFile::encodeName(HostFile(QStringLiteral("other.qvx"))).constData(),
                     QFile::encodeName(HostFile(QStringLiteral("hard.qvx"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(settings.first()).constData(),
                        QFile::encodeName(HostFile(QStringLiteral("cfg"))).constData()),
              0);

    struct CASE {
        const char* name;
        QString path;
        const char* reason;   // null: written
    };
    const CASE cases[] = {
        {"beside the host's project", HostFile(QStringLiteral("project/title.qvx")), nullptr},
        {"the native extension", HostFile(QStringLiteral("title.kvo")), nullptr},
        {"not a graphic", HostFile(QStringLiteral("notes.txt")), "it is not a graphic file"},
        {"a symbolic link", HostFile(QStringLiteral("link.qvx")), "it is a symbolic link"},
        {"a second hard link", HostFile(QStringLiteral("hard.qvx")), "it has another hard link"},
        {"in the settings folder", settings.first() + QStringLiteral("/title.qvx"), "it is in the settings folder"},
        {"through a link into the settings folder", HostFile(QStringLiteral("cfg/linked.qvx")),
         "it is in the settings folder"},
        {"in the program's folder", program_folder + QStringLiteral("/title.qvx"), "it is in the program's folder"},
    };
    // What each name's file holds before (a missing file: nothing), by what the name leads to.
    const auto held = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = held(c.path);
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
        if (QFile::encodeName(c.path).size() >= 260) {
            // The plug-in record holds a file name in 260 bytes, which a deep temporary folder
            // outgrows: such a host cannot name the file at all.
            std::fprintf(stderr, "[ left out ] %s: the name does not fit the plug-in record\n", qPrintable(c.path));
            continue;
        }
        SETUP_REQUEST request;
        ASSERT_TRUE(request.Make(c.path, flag_save_to_host_name | flag_new_graphic));
        ASSERT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
        ASSERT_TRUE(frame->Hooks().plugin_server()->HostSetupPending());

        // F12.
        PERSON_AT_THE_SCREEN person(frame, QStringLiteral("OK"));
        ASSERT_NO_FATAL_FAILURE(give_file_item(frame, id_update_host, person));

        EXPECT_FALSE(frame->Hooks().plugin_server()->HostSetupPending());
        if (!c.reason) {
            EXPECT_EQ(read_i32(request.block.Data(), status_at), status_done);
            EXPECT_EQ(request.AnsweredName(), c.path);
            EXPECT_TRUE(QFileInfo(c.path).isFile());
            EXPECT_TRUE(person.boxes.isEmpty()) << person.boxes.join('|').toStdString();
        } else {
            const QString refusal =
                QStringLiteral("A remote caller may not write '%1' (%2)").arg(c.path, QLatin1String(c.reason));
            EXPECT_EQ(read_i32(request.block.Data(), status_at), status_failed);
            const QString told =
                QString::fromLocal8Bit(reinterpret_cast<const char*>(request.block.Data() + error_text_at));
            EXPECT_FALSE(told.isEmpty());
            EXPECT_TRUE(refusal.startsWith(told)) << told.toStdString();
            EXPECT_EQ(person.boxes.size(), 1) << person.boxes.join('|').toStdString();
            EXPECT_TRUE(!person.boxes.isEmpty() && person.boxes[0].startsWith(refusal))
                << person.boxes.join('|').toStdString();
            EXPECT_EQ(held(c.path), before);
            if (before == "(none)")
                QFile::remove(c.path);   // only if a wrong save made it
        }
    }
    EXPECT_TRUE(QFileInfo(HostFile(QStringLiteral("link.qvx"))).isSymLink());
    EXPECT_EQ(held(HostFile(QStringLiteral("target.txt"))), QByteArray("a file the link points to"));
    EXPECT_EQ(held(HostFile(QStringLiteral("other.qvx"))), QByteArray("another name's graphic"));
    frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
}

// A host's set-up says which effects its graphics may take: the text bar's Graphic Type list
// and the Text menu's Graphic Type entries offer only those (Still always), for the whole
// set-up. Flags of the request: 0x40000 no reveal, 0x80000 no crawl, 0x4000000 no roll.
TEST_F(PluginServerProgram, TheTextBarOffersTheGraphicTypesTheHostAllows)
{
    ASSERT_TRUE(Start({}));
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    QComboBox* types = bar->GraphicTypeCombo();
    const auto offered = [types] {
        QStringList texts;
        for (int i = 0; i < types->count(); ++i)
            texts << types->itemText(i);
        return texts.join(u',');
    };
    struct CASE {
        const char* name;
        uint32_t refused;
        const char* items;
        bool roll, crawl, reveal;   // the menu's entries enabled
    };
    const CASE cases[] = {
        {"reveal and crawl refused", 0x40000 | 0x80000, "Still,Roll", true, false, false},
        {"roll refused", 0x4000000, "Still,Crawl,Reveal", false, true, true},
        {"every effect refused", 0x40000 | 0x80000 | 0x4000000, "Still", false, false, false},
        {"nothing refused", 0, "Still,Roll,Crawl,Reveal", true, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
        SETUP_REQUEST request;
        ASSERT_TRUE(request.Make(HostFile(QStringLiteral("restricted.qvx")),
                                 flag_save_to_host_name | flag_new_graphic | c.refused));
        ASSERT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
        PLUGIN_SERVER* server = get_plugin_server();
        ASSERT_TRUE(server && server->IsSetupPending());
        // The operator works in the host's graphic.
        KGEN_DOC* graphic = server->GetTargetDocument();
        ASSERT_NE(graphic, nullptr);
        CHILD_FRAME* window = frame_of_document(graphic);
        ASSERT_NE(window, nullptr);
        window->ActivateFrame();
        ASSERT_TRUE(run_events_until([&] { return active_child_frame() == window; }, 60000));

        // The bar refills its list in the program's idle passes; the guard only stops a hang.
        const QString wanted = QLatin1String(c.items);
        EXPECT_TRUE(run_events_until([&] { return offered() == wanted; }, 30000))
            << "offered " << offered().toStdString();

        // Text > Graphic Type, opened.
        frame->UpdateMenuBar();
        QMenu* text = frame->TopMenu(QStringLiteral("&Text"));
        ASSERT_NE(text, nullptr);
        QMenu* graphic_types = nullptr;
        for (QAction* action : text->actions())
            if (action->menu() && action->text().remove(u'&') == QLatin1String("Graphic Type"))
                graphic_types = action->menu();
        ASSERT_NE(graphic_types, nullptr);
        emit graphic_types->aboutToShow();
        const std::pair<int, bool> entries[] = {{33505, true}, {33506, c.roll}, {33507, c.crawl}, {33513, c.reveal}};
        for (const auto& [command, enabled] : entries) {
            QAction* item = MAIN_FRAME::FindMenuItem(graphic_types, command);
            ASSERT_NE(item, nullptr) << command;
            EXPECT_EQ(item->isEnabled(), enabled) << command;
        }

        // F11: back to the host.
        frame->RunCommand(id_return_to_host);
        EXPECT_FALSE(server->IsSetupPending());
        EXPECT_EQ(read_i32(request.block.Data(), status_at), status_cancelled);
    }
    frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
}

// The operator closes the preview window while a host waits for its graphic: the host is
// answered that the set-up failed (it does not wait for an answer that cannot come), and
// the program goes on serving.
TEST_F(PluginServerProgram, ClosingThePreviewEndsAHostsSetUpAsFailed)
{
    ASSERT_TRUE(Start({}));
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    {
        SETUP_REQUEST request;
        ASSERT_TRUE(request.Make(HostFile(QStringLiteral("closed.qvx")), flag_save_to_host_name | flag_new_graphic));
        EXPECT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
        ASSERT_TRUE(frame->Hooks().plugin_server()->HostSetupPending());
        DIVUD_DOC* preview = get_channel_controller()->FindPreviewDocument();
        ASSERT_NE(preview, nullptr);
        CHILD_FRAME* window = frame_of_document(preview);
        ASSERT_NE(window, nullptr);
        // The close box.
        window->close();
        ASSERT_TRUE(run_events_until([&] { return !frame->Hooks().plugin_server()->HostSetupPending(); }, 60000))
            << "the set-up still waits";
        EXPECT_EQ(read_i32(request.block.Data(), status_at), status_failed);
        EXPECT_EQ(read_u32(request.block.Data(), sub_request_at), 1u);
        EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
    }

    // The next set-up is served on a preview made again.
    SETUP_REQUEST next;
    ASSERT_TRUE(next.Make(HostFile(QStringLiteral("next.qvx")), flag_save_to_host_name | flag_new_graphic));
    EXPECT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
    EXPECT_TRUE(frame->Hooks().plugin_server()->HostSetupPending());
    frame->RunCommand(id_return_to_host);
    EXPECT_FALSE(frame->Hooks().plugin_server()->HostSetupPending());
    EXPECT_EQ(read_i32(next.block.Data(), status_at), status_cancelled);
    frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
}

// A request that names no file works on the graphic it selects: 2 is program channel B's.
TEST_F(PluginServerProgram, LayerInformationOnChannelTwoAnswersFromItsGraphic)
{
    ASSERT_TRUE(Start({}));
    CHANNEL_CONTROLLER* channels = get_channel_controller();
    ASSERT_NE(channels, nullptr);
    // Two program channels, at either definition: channel B's program graphic is made then.
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    settings->usage = settings->hidef_usage = usage_dual_program;
    auto* channel_b = dynamic_cast<KGEN_DOC*>(channels->GetOrCreateDocument(DIVUD_DOC::display_program, letter_b));
    ASSERT_NE(channel_b, nullptr);
    auto* channel_a = dynamic_cast<KGEN_DOC*>(channels->GetOrCreateDocument(DIVUD_DOC::display_program, letter_a));
    ASSERT_NE(channel_a, nullptr);
    ASSERT_NE(channel_a, channel_b);
    ASSERT_EQ(channels->GetSlotDocument(DIVUD_DOC::display_program, letter_b), channel_b);
    get_doc_manager()->SetActiveDocument(channel_b, true);
    QString error;
    execute_command_guarded(QStringLiteral("field box=(fbox 60 -60 -280 280) look=(look (face @white)) "
                                           "font=(font \"DejaVu Sans\" size=48.) layer_name=\"On channel B\""),
                            error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const int layers = channel_b->GetLayerCount();
    ASSERT_GE(layers, 1);
    ASSERT_NE(channel_a->GetLayerCount(), layers);
    QString name;
    channel_b->GetLayer(layers)->GetLayerName(name);
    ASSERT_EQ(name, QStringLiteral("On channel B"));
    // The operator works on channel A again.
    get_doc_manager()->SetActiveDocument(channel_a, true);

    SHARED_REQUEST block;
    std::string made;
    ASSERT_TRUE(block.Create(plugin_object_name(memory_name), mapping_overhead, &made)) << made;
    uint8_t* data = block.Data();
    write_u32(data, version_at, 3);
    write_u32(data, width_at, 720);
    write_u32(data, height_at, 486);
    write_u32(data, text_offset_at, usual_frame_offset - 64);
    write_u32(data, text_size_at, 64);
    data[target_graphic_at] = 2;
    write_u32(data, layer_number_at, uint32_t(layers));
    write_u32(data, status_at, uint32_t(status_written));
    block.Unlock();

    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(send_private_message(frame, plugin_request_message, request_layerinfo, 0), 1);
    EXPECT_EQ(read_i32(data, status_at), status_done)
        << reinterpret_cast<const char*>(data + error_text_at) << ", code " << read_u32(data, error_code_at);
    EXPECT_EQ(read_u32(data, layer_count_at), uint32_t(layers));
    EXPECT_EQ(QString::fromLatin1(reinterpret_cast<const char*>(data + layer_name_at)), name);
}
// A host's set-up whose graphic was changed, and the program closed (File > Exit): the operator
// is asked whether to save to the host. Cancel keeps the program, the set-up and the change;
// No returns to the host without update (the change dropped); Yes saves the graphic under the
// host's name (flag 0x100) and answers the host that it was updated while the program closed.
// An unchanged graphic is not asked about: it returns to the host as No does.
TEST_F(PluginServerProgram, ClosingDuringAChangedSetUpAsksWhetherToSaveToTheHost)
{
    struct CASE {
        const char* press;
        bool changed;
        bool stays_open;
        int32_t status;
        uint32_t sub_request;
        bool saved;
    };
    const CASE cases[] = {
        {"Cancel", true, true, status_taken, 0, false},
        {"No", true, false, status_cancelled, 2, false},
        {"Yes", true, false, status_done, 3, true},
        {"Unchanged", false, false, status_cancelled, 2, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.press);
        ASSERT_TRUE(Start({}));
        auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
        ASSERT_NE(frame, nullptr);
        const QString host_file = HostFile(QStringLiteral("closing_%1.qvx").arg(QString::fromLatin1(c.press)));
        QFile::remove(host_file);
        SETUP_REQUEST request;
        ASSERT_TRUE(request.Make(host_file, flag_save_to_host_name | flag_new_graphic));
        ASSERT_EQ(send_private_message(frame, plugin_request_message, request_setup, 0), 1);
        PLUGIN_SERVER* server = get_plugin_server();
        ASSERT_TRUE(server && server->IsSetupPending());
        KGEN_DOC* graphic = server->GetTargetDocument();
        ASSERT_NE(graphic, nullptr);
        // The operator types into the host's graphic.
        if (c.changed) {
            get_doc_manager()->SetActiveDocument(graphic, false);
            execute_command_text(QStringLiteral("type \"Late edition\""));
            ASSERT_TRUE(graphic->IsModified());
        }
        ASSERT_TRUE(WaitUntilSettled());
        ASSERT_EQ(graphic->IsModified(), c.changed);
        const int layers = graphic->GetLayerCount();

        PERSON_AT_THE_SCREEN person(frame, QString::fromLatin1(c.press));
        ASSERT_NO_FATAL_FAILURE(give_file_item(frame, id_app_exit, person));

        if (c.changed) {
            ASSERT_EQ(person.boxes.size(), 1) << person.boxes.join('|').toStdString();
            EXPECT_EQ(person.boxes[0], QStringLiteral("Do you want to save to PyHost? [Cancel, No, Yes]"));
        } else {
            EXPECT_TRUE(person.boxes.isEmpty()) << person.boxes.join('|').toStdString();
        }
        EXPECT_EQ(frame->CloseState() == 0, c.stays_open);
        EXPECT_EQ(read_i32(request.block.Data(), status_at), c.status);
        EXPECT_EQ(QFileInfo::exists(host_file), c.saved);
        if (c.stays_open) {
            // Nothing was answered: the host still waits on the graphic, changed as it was.
            EXPECT_TRUE(server->IsSetupPending());
            EXPECT_EQ(server->GetTargetDocument(), graphic);
            EXPECT_TRUE(graphic->IsModified());
            EXPECT_EQ(graphic->GetLayerCount(), layers);
            EXPECT_TRUE(graphic->GetCurrentFieldText().contains(QStringLiteral("Late edition")));
            // The operator returns to the host instead (F11).
            server->ReturnWithoutUpdate(false);
            EXPECT_EQ(read_i32(request.block.Data(), status_at), status_cancelled);
        } else {
            EXPECT_EQ(read_u32(request.block.Data(), sub_request_at), c.sub_request);
            if (c.saved)
                EXPECT_EQ(request.AnsweredName(), host_file);
        }
        TearDown();
    }
}
} // namespace
