// The shader window's texture page: names typed bare take the graphic files' extension and
// are read below the graphic folder (and shown relative to it); a picture that cannot be
// read is said with its name while the texture still goes to the target; fields out of
// range refuse with their message; the lists and Auto Replace apply their values; the File
// name box follows the target and keeps a picture in memory; ImageMagick's gradient shows
// on the swatch as ImageMagick scales it. In the real program, recording on: a texture
// named in the window learns one face_shader line that one undo reverts, and the group
// page the line samples/texture_page.mcr plays; a preset taken while File name keeps the
// focus after Enter, by key, by command or by a click, takes the preset alone (the page put
// away gives no texture again).
#include "shader_page_fixture.h"

#include "editviews/shaders/shader_texture_page.h"
#include "core/errors.h"
#include "klang/preference.h"
#include "shell/file_preferences.h"
#include "platform/private_message.h"
#include "render/texture.h"
#include "support/test_env.h"
#include "support/tool_locale.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <tuple>

using namespace shader_pages;

namespace
{
// ImageMagick, as scripts/setup.sh installs it.
constexpr const char* convert_tool = "/usr/bin/convert";

bool run_convert(const QStringList& arguments, QString& error)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QString::fromLatin1(convert_tool), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
        return false;
    }
    return true;
}

// The root mean square difference of the red, green and blue bytes of two pictures of one size.
double rmse(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    return std::sqrt(sum / (3.0 * a.width() * a.height()));
}

TEXTURE_VALUES placed()
{
    TEXTURE_VALUES values;
    values.opacity = 70.0;
    values.group = shader_group_word;
    values.hgroup = texture_left;
    values.vgroup = texture_bottom;
    values.tx = 12.5;
    values.ty = -40.0;
    values.sx = 150.0;
    values.sy = -80.0;
    values.nonnative_aspect = 2;
    values.unknown_resolution = 3;
    values.autoscale = texture_autoscale_crop;
    return values;
}

class TexturePage : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        picture = folder.filePath(QStringLiteral("wood.png"));
        ASSERT_TRUE(ktest::solid_picture_file(picture, QSize(16, 8), QColor(120, 80, 40)));
    }
    SHADER_TEXTURE_PAGE* Page() const { return view->TexturePage(); }
    TEXTURE* Given() const { return dynamic_cast<TEXTURE*>(target.shader.get()); }

    QTemporaryDir folder;
    QString picture;
};

TEST_F(TexturePage, ATexturesValuesFillThePageAndANameTypedBareTakesTheGraphicExtension)
{
    KPTR<TEXTURE> texture(new TEXTURE(picture, placed()));
    Show(texture.get());
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_texture);
    EXPECT_TRUE(Page()->isVisibleTo(view.get()));
    EXPECT_EQ(Page()->Name()->text(), shader_page_shown_name(picture));
    EXPECT_TRUE(Page()->FromFile()->isChecked());
    EXPECT_EQ(Page()->Field(id_texture_opacity)->GetValue(), 70.0);
    EXPECT_EQ(Page()->Field(id_texture_hoffset)->GetValue(), 12.5);
    EXPECT_EQ(Page()->Field(id_texture_vscale)->GetValue(), -80.0);
    EXPECT_EQ(Page()->List(id_texture_group)->currentText(), QStringLiteral("word"));
    EXPECT_EQ(Page()->List(id_texture_halign)->currentText(), QStringLiteral("left"));
    EXPECT_EQ(Page()->List(id_texture_valign)->currentText(), QStringLiteral("bottom"));
    EXPECT_EQ(Page()->List(id_texture_autoscale)->currentText(), QStringLiteral("crop"));
    ASSERT_NE(Page()->Sample()->GetSwatchShader(), nullptr);
    EXPECT_TRUE(Page()->Sample()->GetSwatchShader()->IsEquivalent(texture.get()));

    // Names as typed, and the file the texture then names: relative ones below the graphic
    // folder, with '/'; a bare one with the graphic files' extension.
    const QString graphics = graphic_default_folder();
    ASSERT_FALSE(graphics.isEmpty());
    const QString extension = shader_page_graphic_extension();
    EXPECT_EQ(extension, QStringLiteral(".qvx"));
    struct ROW {
        QString typed;
        QString file;
    };
    const ROW rows[] = {
        {QStringLiteral("marble"), graphics + QStringLiteral("/marble") + extension},
        {QStringLiteral("  stone/slate  "), graphics + QStringLiteral("/stone/slate") + extension},
        {QStringLiteral("stone/slate.tga"), graphics + QStringLiteral("/stone/slate.tga")},
        {folder.filePath(QStringLiteral("oak")), folder.filePath(QStringLiteral("oak")) + extension},
        {picture, picture},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(qPrintable(row.typed));
        const int given = target.given;
        type_and_leave(Page()->Name(), row.typed);
        ASSERT_EQ(target.given, given + 1);
        ASSERT_NE(Given(), nullptr);
        EXPECT_EQ(QDir::cleanPath(Given()->name), QDir::cleanPath(row.file));
        // Everything else as it was, the aspect choices of the texture before included.
        EXPECT_EQ(Given()->opacity, 70.0);
        EXPECT_EQ(Given()->sy, -80.0);
        EXPECT_EQ(Given()->group, shader_group_word);
        EXPECT_EQ(Given()->nonnative_aspect, 2);
        EXPECT_EQ(Given()->unknown_resolution, 3);
        EXPECT_EQ(Given()->autoscale, texture_autoscale_crop);
    }
    // Shown relative to the graphic folder once the form shows it.
    type_and_leave(Page()->Name(), QStringLiteral("marble"));
    view->OnUpdate(nullptr, 0, nullptr);
    EXPECT_EQ(Page()->Name()->text(), QStringLiteral("marble") + extension);
}

TEST_F(TexturePage, APictureThatCannotBeReadIsSaidWithItsNameAndStillGoesToTheTarget)
{
    KPTR<TEXTURE> texture(new TEXTURE(picture, TEXTURE_VALUES()));
    Show(texture.get());
    const QString damaged = folder.filePath(QStringLiteral("bad.bmp"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("BMnot a picture at all");
    }
    const QString missing = folder.filePath(QStringLiteral("missing.tga"));
    for (const QString& bad : {damaged, missing, folder.filePath(QStringLiteral("missing"))}) {
        SCOPED_TRACE(qPrintable(bad));
        const int given = target.given, beeped = beeps;
        type_and_leave(Page()->Name(), bad);
        ASSERT_EQ(target.given, given + 1);
        ASSERT_NE(Given(), nullptr);
        const QString said = QStringLiteral("Error accessing '%1'.").arg(Given()->name);
        EXPECT_EQ(status, said.left(status_bar_text_limit));
        // The bar shows the message's start: the name is in it when the folder is not too deep to leave room.
        if (said.size() <= status_bar_text_limit) {
            EXPECT_TRUE(status.contains(QFileInfo(bad).fileName())) << qPrintable(status);
        }
        EXPECT_EQ(beeps, beeped + 1);
    }
    // A picture that can be read: the status line is cleared.
    type_and_leave(Page()->Name(), picture);
    EXPECT_EQ(status, QString());
    EXPECT_EQ(Given()->name, picture);
    // Return in the name field loads it as leaving it does.
    Page()->Name()->setText(missing);
    QTest::keyClick(Page()->Name(), Qt::Key_Return);
    EXPECT_EQ(Given()->name, missing);
    EXPECT_EQ(status, QStringLiteral("Error accessing '%1'.").arg(missing).left(status_bar_text_limit));

    // Found out elsewhere (the renderer): the texture's file in an error box.
    static QStringList boxes;
    boxes.clear();
    const ERROR_UI_HOOKS saved = error_ui_hooks();
    ERROR_UI_HOOKS hooks = saved;
    hooks.quiet_frame_active = nullptr;
    hooks.message_box = [](const QString& text, int) { boxes << text; };
    set_error_ui_hooks(hooks);
    send_private_message(view.get(), WM_TEXTURE_FILE_ERROR, 0, 0);
    set_error_ui_hooks(saved);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error accessing '%1'.").arg(missing)});
}

TEST_F(TexturePage, ANumberOutOfItsFieldsRangeShowsTheFieldsMessageAndNothingIsGiven)
{
    struct ROW {
        int id;
        const char* typed;
        const char* range;
    };
    const ROW rows[] = {
        {id_texture_opacity, "101", "0 and 100"},      {id_texture_opacity, "-0.5", "0 and 100"},
        {id_texture_hscale, "201", "-200 and 200"},    {id_texture_vscale, "-200.5", "-200 and 200"},
        {id_texture_hoffset, "1000.5", "-1000 and 1000"}, {id_texture_voffset, "-1e6", "-1000 and 1000"},
    };
    KPTR<TEXTURE> texture(new TEXTURE(picture, placed()));
    Show(texture.get());
    const KPTR<SHADER> before(target.shader);
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.id << " " << row.typed);
        presenter.asked.clear();
        const QString shown = Page()->Field(row.id)->text();
        type_and_leave(Page()->Field(row.id), QString::fromLatin1(row.typed));
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("box: Please enter a number between %1.")
                                           .arg(QString::fromLatin1(row.range))});
        // Nor does the name left or Return on the page give anything while the field is out.
        type_and_leave(Page()->Name(), picture);
        QTest::keyClick(Page()->Field(row.id), Qt::Key_Return);
        EXPECT_EQ(target.given, 0);
        EXPECT_EQ(target.shader.get(), before.get());
        Page()->Field(row.id)->setText(shown);
    }
}

TEST_F(TexturePage, TheListsAndAutoReplaceApplyTheirValues)
{
    KPTR<TEXTURE> texture(new TEXTURE(picture, placed()));
    Show(texture.get());
    const auto check = [&](const char* what, int value, int expected) {
        SCOPED_TRACE(what);
        EXPECT_EQ(value, expected);
    };
    int given = 0;
    choose(Page()->List(id_texture_group), QStringLiteral("row"));
    ASSERT_EQ(target.given, ++given);
    check("group", Given()->group, shader_group_row);
    choose(Page()->List(id_texture_halign), QStringLiteral("left+right"));
    ASSERT_EQ(target.given, ++given);
    check("hgroup", Given()->hgroup, texture_left_right);
    choose(Page()->List(id_texture_valign), QStringLiteral("baseline"));
    ASSERT_EQ(target.given, ++given);
    check("vgroup", Given()->vgroup, texture_baseline);
    // The older keywords of automatic scaling stand for the newer ones, which the page then shows.
    for (const auto& [text, value, shown] : {std::tuple{"pad", texture_autoscale_preserve, "preserve"},
                                            std::tuple{"scale", texture_autoscale_fit, "fit"},
                                            std::tuple{"clip", texture_autoscale_crop, "crop"},
                                            std::tuple{"none", texture_autoscale_none, "none"}}) {
        choose(Page()->List(id_texture_autoscale), QString::fromLatin1(text));
        ASSERT_EQ(target.given, ++given);
        check(text, Given()->autoscale, value);
        view->OnUpdate(nullptr, 0, nullptr);
        EXPECT_EQ(Page()->List(id_texture_autoscale)->currentText(), QString::fromLatin1(shown));
    }
    Page()->Replace()->click();
    ASSERT_EQ(target.given, ++given);
    check("replaceable", int(Given()->replaceable), 1);
    // The rest kept all along.
    EXPECT_EQ(Given()->name, picture);
    EXPECT_EQ(Given()->opacity, 70.0);
    EXPECT_EQ(Given()->tx, 12.5);
}

TEST_F(TexturePage, TheFileBoxFollowsTheTargetAndKeepsAPictureInMemory)
{
    KPTR<TEXTURE> texture(new TEXTURE(picture, TEXTURE_VALUES()));
    Show(texture.get());
    // A detail does not take a picture kept in memory; the background does.
    EXPECT_FALSE(Page()->FromFile()->isEnabled());
    target.accepts_frame_buffer = 1;
    view->OnUpdate(nullptr, 0, nullptr);
    EXPECT_TRUE(Page()->FromFile()->isEnabled());
    // The file browser is there: Browse is on.
    EXPECT_TRUE(Page()->BrowseButton()->isEnabled());

    // Cleared: the texture keeps its picture in memory under a name of its own.
    Page()->FromFile()->click();
    ASSERT_EQ(target.given, 1);
    ASSERT_NE(Given(), nullptr);
    EXPECT_TRUE(Given()->IsFromFrameBuffer());
    EXPECT_EQ(Given()->original_name, picture);
    EXPECT_EQ(Page()->Name()->text(), QStringLiteral("Unnamed"));
    EXPECT_FALSE(Page()->Name()->isEnabled());
    const QString kept_name = Given()->name;
    // Its placement still changes, the picture stays.
    type_and_leave(Page()->Field(id_texture_opacity), QStringLiteral("40"));
    ASSERT_EQ(target.given, 2);
    EXPECT_EQ(Given()->name, kept_name);
    EXPECT_EQ(Given()->opacity, 40.0);
    EXPECT_NE(Given()->OwnPicture(), nullptr);

    // Checked again: a file is wanted and none is named yet.
    const int beeped = beeps;
    Page()->FromFile()->click();
    ASSERT_EQ(target.given, 3);
    EXPECT_FALSE(Given()->IsFromFrameBuffer());
    EXPECT_TRUE(Given()->name.isEmpty()) << qPrintable(Given()->name);
    EXPECT_EQ(status, QStringLiteral("Texture name not present."));
    EXPECT_EQ(beeps, beeped + 1);
    EXPECT_TRUE(Page()->Name()->isEnabled());
    EXPECT_TRUE(Page()->FromFile()->isChecked());
}

TEST_F(TexturePage, ImageMagicksGradientShowsOnTheSwatchAsImageMagickScalesIt)
{
    // The swatch shows the texture's picture over its whole face. Against ImageMagick's
    // own resize of the file to the face's size, the bytes differ by at most 1 % of full
    // scale (root mean square over red, green and blue).
    constexpr double allowed_rmse = 0.01 * 255.0;
    const QString gradient = folder.filePath(QStringLiteral("gradient.png"));
    QString error;
    ASSERT_TRUE(run_convert({QStringLiteral("-size"), QStringLiteral("64x32"), QStringLiteral("gradient:"), gradient},
                            error))
        << error.toStdString();
    KPTR<TEXTURE> texture(new TEXTURE(picture, TEXTURE_VALUES()));
    Show(texture.get());
    type_and_leave(Page()->Name(), gradient);
    ASSERT_NE(Given(), nullptr);
    EXPECT_EQ(Given()->name, gradient);
    EXPECT_EQ(status, QString());
    view->OnUpdate(nullptr, 0, nullptr);

    SHADER_BUTTON* swatch = Page()->Sample();
    ASSERT_TRUE(swatch->GetSwatchShader()->IsEquivalent(Given()));
    const QImage drawn = swatch->Render(0);
    const QRect face = swatch->ContentRect();
    ASSERT_FALSE(face.isEmpty());
    const QImage shown = drawn.copy(face);
    ASSERT_EQ(swatch->CachedPicture().size(), face.size());

    const QString scaled = folder.filePath(QStringLiteral("scaled.png"));
    ASSERT_TRUE(run_convert({gradient, QStringLiteral("-resize"),
                             QStringLiteral("%1x%2!").arg(face.width()).arg(face.height()), scaled},
                            error))
        << error.toStdString();
    const QImage expected = QImage(scaled).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), face.size());
    const double difference = rmse(shown.convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_LE(difference, allowed_rmse) << "face " << face.width() << "x" << face.height();
    // Not a flat swatch: white at the top, black at the bottom, as the gradient runs.
    EXPECT_GT(qGray(shown.pixel(face.width() / 2, 1)), 200);
    EXPECT_LT(qGray(shown.pixel(face.width() / 2, face.height() - 2)), 55);
    shown.save(test_output_folder() + QStringLiteral("/shader_texture_swatch.png"));
}
} // namespace
