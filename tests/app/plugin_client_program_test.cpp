// The headless program driven by a host plug-in written in Python from the protocol alone
// (tests/automation/plugin_client.py): the shared request block, its robust lock and its
// events made through ctypes, message 0x2420 on the instance socket. The script starts
// each program in folders of its own and closes it; its own cases are listed in it.
#include "automation/plugin_server.h"
#include "model/kgen_doc.h"
#include "shell/main_frame.h"
#include "app/vellastro_app.h"
#include "support/app_in_process.h"
#include "support/program_folders.h"
#include "support/program_run.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>

namespace
{
TEST(PluginClientProgram, APythonPluginIsServed)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    pin_tool_locale(client);
    client.start(QStringLiteral("/usr/bin/python3"),
                 {sample_file(QStringLiteral("../tests/automation/plugin_client_test.py")),
                  QStringLiteral("--program"), QStringLiteral(VELLASTRO_PROGRAM)});
    ASSERT_TRUE(client.waitForStarted(10000));
    // Only a guard against a hang: every wait of the script has its own guard.
    ASSERT_TRUE(client.waitForFinished(600000));
    const QString output = QString::fromUtf8(client.readAll());
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    std::printf("%s", qPrintable(output));
}

// The same plug-in beside the program a person works: the host sets up a graphic of lines
// with flag 0x20000; the operator makes it a Roll (the text bar's choice), chooses File >
// Take to Video, and once the host has shown the frame, Update (F12). The script checks the
// frame against the Roll's own at position 10 of 10.
class PluginClientBesideTheProgram : public ProgramInProcess {};

TEST_F(PluginClientBesideTheProgram, TakeToVideoPushesTheHostAFrameOfItsRoll)
{
    ASSERT_TRUE(Start({}));
    auto* frame = qobject_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(frame, nullptr);
    QMenu* file = frame->TopMenu(QStringLiteral("&File"));
    ASSERT_NE(file, nullptr);
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    // The host's macro saves its graphic where a remote caller may write: the data folder.
    const QString data = QDir(test_root_dir()).absolutePath() + QStringLiteral("/data/VellastroPro");
    ASSERT_TRUE(QDir().mkpath(data));
    // The host names the file in the set-up's record (259 characters): it reaches the data
    // folder through a link at a short path, whatever TMPDIR is.
    const std::unique_ptr<QTemporaryDir> short_folder = make_short_folder();
    ASSERT_TRUE(short_folder->isValid());
    const QString host_files = short_folder->filePath(QStringLiteral("data"));
    ASSERT_TRUE(QFile::link(data, host_files));
    pin_tool_locale(host);
    host.start(QStringLiteral("/usr/bin/python3"),
               {sample_file(QStringLiteral("../tests/automation/plugin_client_test.py")), QStringLiteral("--runtime"),
                app_runtime_dir(), QStringLiteral("--folder"), host_files});
    ASSERT_TRUE(host.waitForStarted(10000));
    const auto host_ended = [&] { return host.state() == QProcess::NotRunning; };
    const auto host_output = [&] { return QString::fromUtf8(host.readAll()).toStdString(); };
    const auto choose = [&](int command) {
        frame->UpdateMenu(file);
        QAction* item = MAIN_FRAME::FindMenuItem(file, command);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    };
    // The guards only stop a hang.
    ASSERT_TRUE(run_events_until(
        [&] { return host_ended() || (get_plugin_server() && get_plugin_server()->IsSetupPending()); }, 240000));
    ASSERT_FALSE(host_ended()) << host_output();
    PLUGIN_SERVER* server = get_plugin_server();
    KGEN_DOC* graphic = server->GetTargetDocument();
    ASSERT_NE(graphic, nullptr);
    graphic->SetGraphicType(graphic_roll);

    choose(id_take_to_video);
    ASSERT_TRUE(server->IsPushPending());
    // The host shows the frame and says so: the set-up goes on.
    ASSERT_TRUE(run_events_until([&] { return host_ended() || !server->IsPushPending(); }, 240000));
    ASSERT_FALSE(host_ended()) << host_output();
    ASSERT_TRUE(server->IsSetupPending());
    choose(id_update_host);
    EXPECT_FALSE(server->IsSetupPending());

    EXPECT_TRUE(run_events_until(host_ended, 240000));
    if (!host_ended()) {
        host.kill();
        host.waitForFinished(10000);
    }
    const std::string output = host_output();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output;
    std::printf("%s", output.c_str());
}
} // namespace
