// The effect plug-in in the test host against the real program, which it starts headless in
// folders of its own: a new effect's set-up names its graphic after the ones already in the
// folder for new graphics (rzr100 and rzr101 there give rzr102), the operator's part is done
// from outside (a macro types the title and saves it under that name, a continue ends the
// set-up), and the executed frame is the program's own Targa of the graphic.
#include "plugin_host_program.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace
{
using namespace plugin_host_program;

class PluginEffectProgram : public PluginHostProgramTest {};

TEST_F(PluginEffectProgram, ANewEffectGraphicIsComposedSavedAsRzr102AndExecuted)
{
    ASSERT_TRUE(folders.IsValid());
    const QString root = folders.Root();
    ASSERT_TRUE(named_files->isValid());
    const QString graphics = named_files->filePath(QStringLiteral("graphics"));
    ASSERT_TRUE(QDir().mkpath(graphics));
    for (const char* taken : {"rzr100.qvx", "rzr101.qvx"}) {
        QFile file(graphics + QLatin1Char('/') + QLatin1String(taken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    Configure();
    const QString targa = root + QStringLiteral("/effect.tga");
    const QString macro = root + QStringLiteral("/effect.mcr");
    // The operator saves the graphic under the name the set-up was given (the effect's
    // choice, which the test expects), after a Targa of it.
    const QString named = graphics + QStringLiteral("/rzr102.qvx");
    {
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("background_shader (rgb 60 0 40)\n"
                                  "field box=(fbox 100 -60 -320 320) look=(look (face @white)) "
                                  "font=(font \"DejaVu Sans\" size=48. bold=1) string=\"On the timeline\"\n"
                                  "file_save_as \"%1\"\nfile_save_as \"%2\"\n")
                       .arg(targa, named)
                       .toUtf8());
    }
    const QString frame = root + QStringLiteral("/effect_frame.tga");
    StartHost({QStringLiteral("effect"), QStringLiteral(VELLASTRO_EFFECT), root, graphics, QStringLiteral("setup"),
               QStringLiteral("frame"), QStringLiteral("720"), QStringLiteral("486"), frame});
    ASSERT_TRUE(wait_until([&] { return HostEnded() || program_log(root).contains(QStringLiteral("Ext setup request")); }))
        << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    ASSERT_EQ(send_instance(folders, instance_open_file, 0, 0, macro).value_or(-1), 1);
    ASSERT_TRUE(wait_until([&] { return HostEnded() || (QFileInfo::exists(targa) && QFileInfo::exists(named)); }))
        << program_log(root).toStdString();
    ASSERT_FALSE(HostEnded()) << HostOutput().toStdString();
    EXPECT_EQ(send_instance(folders, instance_plugin_request, 20, 0).value_or(-1), 1);

    ASSERT_TRUE(wait_until([&] { return HostEnded(); })) << program_log(root).toStdString();
    const QString output = HostOutput();
    EXPECT_EQ(HostLines().join(u'\n'), QStringLiteral("initialise 1\nsetup 1 %1\nframe 1\nshutdown 1").arg(named))
        << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(named));
    // The graphics that were there are untouched.
    for (const char* taken : {"rzr100.qvx", "rzr101.qvx"}) {
        QFile file(graphics + QLatin1Char('/') + QLatin1String(taken));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("someone else's")) << taken;
    }
    QString why;
    EXPECT_EQ(differing_pixels(targa, frame, &why), 0) << why.toStdString();
    // The program the plug-in started closes when the editor unloads it.
    EXPECT_TRUE(wait_until([&] { return !listening(folders); }, 120000));
}
} // namespace
