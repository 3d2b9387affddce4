// The shader window's texture page shown once through the real program:
// samples/texture_page.mcr plays the face_shader line the page learns for a picture named
// in its File name with the group page, on a new title, then saves the graphic and draws
// it. The saved graphic holds the texture and names its picture relative to itself; the
// drawing shows the picture's warm pastel in the letters over the dark background.
#include "saved_pictures.h"
#include "support/program_folders.h"
#include "support/program_run.h"

#include "pixels/fbuf.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>

namespace
{
class TexturePageMacro : public ProgramRun {};

// Whether the bytes hold the text as eight-bit or as UTF-16 (the archive's two string forms).
bool holds_text(const QByteArray& bytes, const QString& text)
{
    const QByteArray wide(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return bytes.contains(text.toLatin1()) || bytes.contains(wide);
}

// The line of the sample that gives the face its texture.
QString face_shader_line()
{
    QFile sample(sample_file(QStringLiteral("texture_page.mcr")));
    if (!sample.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(sample.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("face_shader")))
            return line;
    return {};
}

TEST_F(TexturePageMacro, TheLearnedFaceShaderLineFillsTheLettersWithThePictureAndTheGraphicKeepsIt)
{
    // The line as the texture page learns it (tests/editviews/shader_texture_page_test.cpp
    // holds the page to the same line): the picture, the group and the fit choices.
    EXPECT_TRUE(face_shader_line().startsWith(QStringLiteral("face_shader (texture $picture group=page ")))
        << face_shader_line().toStdString();

    ASSERT_TRUE(QFile::copy(SamplePath(QStringLiteral("pastel.jpg")), Dir() + QStringLiteral("/pastel.jpg")));
    ExpectCleanExit(Start({SamplePath(QStringLiteral("texture_page.mcr"))}));
    const QString shown = Dir() + QStringLiteral("/texture_page.tga");
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("Texture page: graphic saved 1, picture drawn 1 to ") + shown))
        << log.toStdString();

    // The graphic's bytes: the texture's class and its picture by a name relative to the
    // graphic, not the folder it was made in.
    QFile graphic(Dir() + QStringLiteral("/texture_page.kvo"));
    ASSERT_TRUE(graphic.open(QIODevice::ReadOnly));
    const QByteArray bytes = graphic.readAll();
    EXPECT_TRUE(bytes.contains("TEXTURE"));
    EXPECT_TRUE(holds_text(bytes, QStringLiteral("pastel.jpg")));
    EXPECT_FALSE(holds_text(bytes, Dir())) << "the picture is named relative to the graphic";

    // The drawing: the letters in the picture's pastel (djpeg reads it as 255, 230, 181),
    // the rest the background (10 10 40 percent).
    QString error;
    const std::unique_ptr<FBUF> picture = read_saved_targa(shown, &error);
    ASSERT_TRUE(picture) << error.toStdString();
    int pastel = 0, background = 0, other = 0;
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x) {
            const uint32_t p = picture->GetPixel(x, y);
            const int r = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
            if (std::abs(r - 255) <= 3 && std::abs(g - 230) <= 3 && std::abs(b - 181) <= 3)
                ++pastel;
            else if (std::abs(r - 26) <= 2 && std::abs(g - 26) <= 2 && std::abs(b - 102) <= 2)
                ++background;
            else
                ++other;
        }
    EXPECT_GT(pastel, 5000) << "background " << background << ", other " << other;
    EXPECT_GT(background, picture->Width() * picture->Height() / 2);
}
} // namespace
