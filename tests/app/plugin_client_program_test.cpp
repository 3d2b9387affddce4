// The headless program driven by a host plug-in written in Python from the protocol alone
// (tests/automation/plugin_client.py): the shared request block, its robust lock and its
// events made through ctypes, message 0x2420 on the instance socket. The script starts
// each program in folders of its own and closes it; its own cases are listed in it.
#include "support/program_run.h"

#include <QProcess>

namespace
{
TEST(PluginClientProgram, APythonPluginIsServed)
{
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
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
} // namespace
