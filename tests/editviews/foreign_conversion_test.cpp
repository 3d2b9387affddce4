// A foreign message converted on the desktop, the preview graphic the one worked in: the
// lines run in the real command runner build the message's fields in the current graphic,
// a picture message's background and a font's shapes become the graphic's background and
// the typeface's characters.
#include "editviews/foreign/foreign_script_writer.h"
#include "editviews_fixture.h"
#include "foreign_images.h"

#include "core/fstring.h"
#include "editviews/face/face_doc.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"
#include "model/kgen_doc.h"
#include "pixels/fbuf.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "shell/doc_manager.h"
#include "pixels/video_raster.h"
#include "support/desktop_test_support.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>

using foreign_images::OPENED;
using foreign_images::text_only;

namespace
{
class ForeignConversion : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ktest::use_fresh_start_standard();
        // The preview graphic, the one worked in, as the program starts.
        graphic = dynamic_cast<KGEN_DOC*>(Preview());
        ASSERT_NE(graphic, nullptr);
        manager->SetActiveDocument(graphic, false);
        ASSERT_EQ(get_kgen_doc(), graphic);
    }

    QStringList FieldTexts() const
    {
        QStringList texts;
        for (int n = 1; FIELD* field = graphic->GetField(n); ++n)
            texts << field->GetText();
        return texts;
    }

    KGEN_DOC* graphic = nullptr;
};
} // namespace

// The lines run in the command runner, in the current graphic: a field per run of font and
// colour, letters typed into it, the row's newline inside the field that is open.
TEST_F(ForeignConversion, RealRunnerBuildsTheFieldsOfTheMessage)
{
    ASSERT_NE(ktest::typed_field("left over"), nullptr);
    OPENED opened("first");
    {
        CHYRON_SCRIPT_WRITER writer;
        writer.SetFontNames({"Liberation Sans", "Liberation Serif"});
        ASSERT_TRUE(opened.volume.ConvertMessage("NEWS", "NEWS", 1, &writer));
    }
    QStringList texts;
    for (const QString& text : FieldTexts())
        if (!text.trimmed().isEmpty())
            texts << text.trimmed();
    // "clear graphic" took the old field; H, E, L + newline, L, O in five fields, each
    // brought to the front as it closes, so the last is the first.
    EXPECT_EQ(texts, (QStringList{"O", "L", "L", "E", "H"}));
    EXPECT_FALSE(texts.contains("left over"));
}

// A picture message becomes the background of the current graphic; without a graphic no
// background is set and nothing fails. A font's shapes become characters of the custom
// typeface document, the graphic unchanged.
TEST_F(ForeignConversion, PicturesBecomeTheBackgroundAndShapesBecomeCharacters)
{
    OPENED opened("first");
    {
        CHYRON_SCRIPT_WRITER writer;
        ASSERT_TRUE(opened.volume.ConvertMessage("NEWS", "NEWS", 2, &writer));
        ASSERT_TRUE(writer.Picture());
        const FBUF& frame = *writer.Picture();
        EXPECT_EQ(frame.Width(), 720);
        EXPECT_EQ(frame.Height(), 576);
        // The picture's 4 x 3 pixels at line 100, alpha, blue, green, red turned round.
        EXPECT_EQ(frame.GetPixel(0, 99), 0u);
        EXPECT_EQ(frame.GetPixel(3, 102), 0xFF000000u | (180u << 16) | (160u << 8) | 200u);
        EXPECT_EQ(frame.GetPixel(4, 100), 0u);
    }
    EXPECT_NE(graphic->GetBackgroundShader(), nullptr);

    ASSERT_NE(ktest::typed_field("kept"), nullptr);
    const QStringList before = FieldTexts();
    {
        CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::font_shapes);
        ASSERT_TRUE(opened.volume.ImportFontShapes("NEWS", 1, &writer));
        EXPECT_TRUE(writer.Lines().isEmpty());
    }
    EXPECT_EQ(FieldTexts(), before);
    FACE_DOC* face = get_face_doc(create_never);
    ASSERT_NE(face, nullptr);
    EXPECT_NE(face->GetChar(65), nullptr);
}

// With Y adjust a font's shapes become characters standing on the baseline, as tall as the
// whole shape with its transparent lines; without it each keeps the box of its opaque band.
TEST_F(ForeignConversion, YAdjustGivesEachCharacterItsWholeShapeHeight)
{
    const struct {
        int code, height, first_opaque, last_opaque;
    } shapes[] = {{65, 60, 0, 59}, {66, 56, 10, 45}, {190, 30, 0, 19}};
    // Six lines of the raster make one em of 2048 units.
    const double units_per_dot = 6.0 * 2048.0 / current_raster().Height();
    for (const bool y_adjust : {true, false, true}) {
        OPENED opened("shapes");
        {
            CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::font_shapes);
            writer.SetYAdjust(y_adjust);
            ASSERT_TRUE(opened.volume.ImportFontShapes("FACES", 1, &writer));
        }
        FACE_DOC* face = get_face_doc(create_never);
        ASSERT_NE(face, nullptr);
        for (const auto& shape : shapes) {
            SCOPED_TRACE(testing::Message() << "Y adjust " << y_adjust << ", character " << shape.code);
            TFCHAR* character = face->GetChar(shape.code);
            ASSERT_NE(character, nullptr);
            if (y_adjust) {
                EXPECT_EQ(character->box.bottom, 0);
                EXPECT_EQ(character->box.top, std::lround(shape.height * units_per_dot));
            } else {
                EXPECT_NEAR(character->box.bottom, (shape.height - 1 - shape.last_opaque) * units_per_dot, units_per_dot);
                EXPECT_NEAR(character->box.top, (shape.height - shape.first_opaque) * units_per_dot, units_per_dot);
            }
        }
        EXPECT_FALSE(face->SetCharExtent(191, 0, 10)); // no such character
    }
}

// What does not fit the 720 x 576 frame is clipped, never written past it; a top line past
// the frame draws nothing.
TEST_F(ForeignConversion, PicturesLargerThanTheFrameAreClipped)
{
    const struct {
        int top, width, height;
        bool drawn;
    } cases[] = {{0, 724, 4, true}, {570, 10, 20, true}, {577, 2, 2, false}, {576, 3, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << " " << c.width << "x" << c.height);
        CHYRON_PICTURE_RECORD picture;
        picture.top = std::uint16_t(c.top);
        picture.width = std::uint16_t(c.width);
        picture.height = std::uint16_t(c.height);
        picture.pixels = QByteArray(c.width * c.height * 4, char(0xFF));
        picture.loaded = true;
        CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::font_shapes, text_only());
        writer.VisitPicture(picture, 1);
        ASSERT_EQ(bool(writer.Picture()), c.drawn);
        if (!c.drawn)
            continue;
        const FBUF& frame = *writer.Picture();
        const int last_line = std::min(c.top + c.height, 576) - 1;
        if (last_line >= c.top) {
            EXPECT_EQ(frame.GetPixel(std::min(c.width, 720) - 1, last_line), 0xFFFFFFFFu);
            EXPECT_EQ(frame.GetPixel(0, c.top), 0xFFFFFFFFu);
        }
        if (c.width < 720 && last_line >= c.top)
            EXPECT_EQ(frame.GetPixel(c.width, c.top), 0u);
    }
}

namespace
{
// What an ImageMagick tool prints, both streams; a failed start or a tool that never ends
// prints nothing.
QString magick_output(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(tool, arguments);
    if (!process.waitForFinished(-1))
        return QString();
    return QString::fromLatin1(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}
} // namespace

// The background a picture message set is what the saved Targa shows, read back by
// ImageMagick: the fixture's 4 x 3 opaque pixels from line 100, the rest clear. The Targa
// keeps its bottom row first and says so in its header; this ImageMagick hands its rows over
// in file order unless asked to orient them, which would show the picture upside down.
TEST_F(ForeignConversion, APictureBackgroundSavedAsTargaShowsTheFixturesPixels)
{
    OPENED opened("first");
    {
        CHYRON_SCRIPT_WRITER writer;
        ASSERT_TRUE(opened.volume.ConvertMessage("NEWS", "NEWS", 2, &writer));
    }
    ASSERT_NE(graphic->GetBackgroundShader(), nullptr);
    const QString folder = test_root_dir() + "/picture_background";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString saved = folder + "/backdrop.tga";
    QFile::remove(saved);
    const ktest::TEXT_RESULT result = ktest::run_text(QStringLiteral("file_save_as \"%1\" type=preview").arg(saved));
    ASSERT_TRUE(result.error.isEmpty()) << qPrintable(result.error);
    ASSERT_TRUE(QFile::exists(saved));

    const VIDEO_RASTER raster = current_raster();
    ASSERT_EQ(magick_output("identify", {"-format", "%wx%h", saved}),
              QStringLiteral("%1x%2").arg(raster.Width()).arg(raster.Height()));
    // The fixture's message: red 60 x, green 80 y, blue 200, opaque, from line 100.
    QImage expected(raster.Width(), raster.Height(), QImage::Format_ARGB32);
    expected.fill(Qt::transparent);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            expected.setPixel(x, 100 + y, qRgba(60 * x, 80 * y, 200, 255));
    const QString expected_path = folder + "/expected.png";
    ASSERT_TRUE(expected.save(expected_path));

    const QString oriented = folder + "/oriented.png";
    ASSERT_EQ(magick_output("convert", {saved, "-auto-orient", "PNG32:" + oriented}), QString());
    // compare prints the number of differing pixels.
    EXPECT_EQ(magick_output("compare", {"-metric", "AE", oriented, expected_path, "null:"}), QStringLiteral("0"));
    // Only the opaque pixels, on their own, the same again.
    const QString opaque = folder + "/opaque.png";
    ASSERT_EQ(magick_output("convert", {oriented, "-crop", "4x3+0+100", "+repage", "PNG32:" + opaque}), QString());
    EXPECT_EQ(magick_output("compare", {"-metric", "AE", opaque, expected_path + "[4x3+0+100]", "null:"}),
              QStringLiteral("0"));
}
