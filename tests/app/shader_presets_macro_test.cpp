// The shader presets in the real program: samples/shader_presets.mcr makes preset 5 the
// current style's face with select_shader_preset, types "HH" and saves the graphic as a
// Targa picture; ImageMagick reads preset 5's light cyan in the letters.
#include "saved_pictures.h"
#include "support/program_folders.h"
#include "support/program_run.h"

#include <QByteArray>
#include <QMap>

namespace
{
class ShaderPresetsMacro : public ProgramRun {};

TEST_F(ShaderPresetsMacro, PresetFiveBecomesTheFaceOfTheSavedTitle)
{
    ExpectCleanExit(Start({SamplePath("shader_presets.mcr")}));
    const QString log = Log();
    const QString path = Dir() + "/shader_presets.tga";
    EXPECT_TRUE(log.contains("Shader presets: preset 5 on the face, picture saved 1 to " + path)) << log.toStdString();

    // The picture through ImageMagick, as RGBA bytes; the most common opaque colour is the
    // face: hsv 180 45 100 is red 140, green and blue 255.
    QString error;
    const QByteArray rgba = run_tool(convert_tool, {path, QStringLiteral("-depth"), QStringLiteral("8"),
                                                    QStringLiteral("rgba:-")}, error);
    ASSERT_FALSE(rgba.isEmpty()) << error.toStdString();
    QMap<uint32_t, int> counts;
    for (qsizetype i = 0; i + 3 < rgba.size(); i += 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgba.constData() + i);
        if (p[3] == 255)
            ++counts[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
    }
    ASSERT_FALSE(counts.isEmpty());
    uint32_t face = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            face = it.key();
        }
    EXPECT_EQ(face, 0x8CFFFFu) << std::hex << face;
    EXPECT_GT(most, 5000);
}
} // namespace
