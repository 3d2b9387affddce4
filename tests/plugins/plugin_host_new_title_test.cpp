// The test host composes a new title through impt-qvx with no program running: the plug-in
// starts the program headless (in folders of its own), the set-up is worked from outside (a
// macro handed to the program types and saves the title, a continue ends the set-up), 17
// and the saved file's name come back, the executed frame is the program's own Targa of the
// title, and the program closes when the host shuts the plug-in down. Then, the program
// stopped and not to be found, a frame the file cannot give fails at once, and a still the
// program saved with its rendered picture imports locally: the program's own Targa.
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include "plugin_host_program.h"

#include "support/program_folders.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

namespace
{
using namespace plugin_host_program;

class PluginHostNewTitle : public PluginHostProgramTest {
protected:
    void StartImportHost(const QStringList& steps)
    {
        StartHost(QStringList{QStringLiteral("import"), QStringLiteral(VELLASTRO_IMPT_QVX)} + steps);
    }
};

TEST_F(PluginHostNewTitle, ANewTitleComposedThroughImptQvxThenAFrameWithTheProgramGone)
{
    ASSERT_TRUE(folders.IsValid());
    for (const char* tool : {"convert", "compare"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    const QString root = folders.Root();
    ASSERT_TRUE(named_files->isValid());
    const QString work = named_files->filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    Configure();
    const QString program_folder = QFileInfo(QStringLiteral(VELLASTRO_PROGRAM)).absolutePath();
    // The INI as the plug-ins' own reader sees it.
    ASSERT_EQ(plugin_client::ini_setting(app_paths_ini(program_folder).toStdString(),
                                         "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vellastropro.exe",
                                         "Path")
                  .value_or("<none>"),
              (program_folder + QStringLiteral("/")).toStdString());
    ASSERT_FALSE(listening(folders));

    const QString title = work + QStringLiteral("/new_title.qvx");
    const QString targa = work + QStringLiteral("/new_title.tga");
    const QString host_frame = work + QStringLiteral("/host_frame.tga");
    const QString macro = work + QStringLiteral("/compose.mcr");
    // The same title saved with its rendered picture (the save's bitmap switch): a still the
    // plug-in can give without the program.
    const QString still = work + QStringLiteral("/with_picture.qvx");
    {
        // An opaque title: a background colour under white text. The Targa first, so that the
        // graphic's own file is the last one saved (without the picture, as the program saves
        // by default).
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("background_shader (rgb 0 75 75)\n"
                                  "field box=(fbox 120 -40 -300 300) look=(look (face @white)) "
                                  "font=(font \"DejaVu Sans\" size=56. bold=1) string=\"A new title\" "
                                  "layer_name=\"Title\"\n"
                                  "file_save_as \"%1\"\nfile_save_as \"%3\" bitmap=1\nfile_save_as \"%2\"\n")
                       .arg(targa, title, still)
                       .toUtf8());
    }

    // The first frame only the program can give (the clip's record before its header was
    // read); the second is the still the file holds.
    const QString executed = work + QStringLiteral("/executed.tga");
    // The editor offers its timeline's picture: the set-up carries it, the saved title does not.
    StartImportHost({QStringLiteral("background"), QStringLiteral("new-title"), QStringLiteral("info"), QStringLiteral("frame-unread"),
               QStringLiteral("720"), QStringLiteral("486"), executed, QStringLiteral("frame"), QStringLiteral("720"),
               QStringLiteral("486"), host_frame});
    // The plug-in started the program and its set-up was taken.
    ASSERT_TRUE(wait_until([&] { return HostEnded() || program_log(root).contains(QStringLiteral("Ext setup request")); }))
        << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    ASSERT_TRUE(listening(folders));

    // The operator's part, from outside: the macro saves the title, the continue ends it.
    ASSERT_EQ(send_instance(folders, instance_open_file, 0, 0, macro).value_or(-1), 1);
    ASSERT_TRUE(wait_until([&] {
        return HostEnded() || (QFileInfo::exists(title) && QFileInfo::exists(targa) && QFileInfo::exists(still));
    })) << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    EXPECT_EQ(send_instance(folders, instance_plugin_request, 20, 0).value_or(-1), 1);

    ASSERT_TRUE(wait_until([&] { return HostEnded(); })) << program_log(root).toStdString();
    const QString output = HostOutput();
    EXPECT_EQ(host.exitCode(), 0) << output.toStdString();
    const QStringList lines = HostLines();
    ASSERT_GE(lines.size(), 6) << output.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("initialise 0"));
    EXPECT_EQ(lines[1], QStringLiteral("compose 17 ") + title) << output.toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("info 0 720 486 1")) << output.toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("frame-unread 0")) << output.toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("frame 0")) << output.toStdString();
    EXPECT_EQ(lines[5], QStringLiteral("shutdown 0")) << output.toStdString();
    // Every frame the editor rendered for the background was given back.
    EXPECT_FALSE(output.contains(QStringLiteral("frames left"))) << output.toStdString();
    QString why;
    EXPECT_EQ(differing_pixels(targa, executed, &why), 0) << why.toStdString();
    EXPECT_EQ(differing_pixels(targa, host_frame, &why), 0) << why.toStdString();
    // The program that the plug-in started closes with it.
    EXPECT_TRUE(wait_until([&] { return !listening(folders); }, 120000));

    // The program stopped and not to be found, the clip's frame asked with nothing else: a
    // frame the file cannot give (the program saves no full-size picture in a graphic by
    // default) fails with 13 at once and no program is started; the still saved with its
    // picture is read from its file, the program's own Targa (opaque, so straight alpha
    // changes nothing).
    Configure(false);
    struct LOCAL_CASE {
        QString clip;
        int result;
    };
    for (const LOCAL_CASE& c : {LOCAL_CASE{title, 13}, LOCAL_CASE{still, 0}}) {
        SCOPED_TRACE(c.clip.toStdString());
        const QString local_frame = c.clip + QStringLiteral(".local.tga");
        StartImportHost({QStringLiteral("clip"), c.clip, QStringLiteral("info"), QStringLiteral("frame"),
                         QStringLiteral("720"), QStringLiteral("486"), local_frame});
        ASSERT_TRUE(wait_until([&] { return HostEnded(); }));
        const QString local_output = HostOutput();
        EXPECT_EQ(HostLines().join(u'\n'),
                  QStringLiteral("initialise 0\ninfo 0 720 486 1\nframe %1\nshutdown 0").arg(c.result))
            << local_output.toStdString();
        EXPECT_EQ(local_output.contains(QStringLiteral("Couldn't start Kavo! ")), c.result != 0)
            << local_output.toStdString();
        if (c.result == 0)
            EXPECT_EQ(differing_pixels(targa, local_frame, &why), 0) << why.toStdString();
        else
            EXPECT_FALSE(QFileInfo::exists(local_frame));
        EXPECT_FALSE(listening(folders));
    }
}
} // namespace
