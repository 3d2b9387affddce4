// Ramps in the real program: samples/ramp_title.mcr builds "AB" with a face graded per
// letter, an edge graded across the word and an underline graded along its row, over a
// background ramp at half opacity, with a keyhole rectangle in front. Run as a process, the
// picture it saves equals the reviewed one (kept as tests/app/reference/ramp_title_720x486.png;
// the picture of each run goes to the build folder's test-output). Run inside this process
// (all but its last line), a second render builds no ramp, and a crawling graphic draws the
// row ramp per letter and says so. The style presets whose text holds a ramp have it, and a
// graphic with a word ramp saved by another run of the program is drawn in this process,
// which never drew that ramp, without building it.
#include "saved_pictures.h"
#include "support/app_in_process.h"
#include "support/program_folders.h"
#include "support/program_run.h"

#include "editviews/style/style_presets.h"
#include "fileio/targa.h"
#include "klang/execute.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/byte_file.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "render/details.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <vector>

namespace
{
// A file of the source tree, relative to its top.
// The picture as the file holds it (straight colour, its key as alpha).
QImage read_picture(const QString& path, QString* error)
{
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    if (read_targa_header(file, header, *error) != 1)
        return {};
    file.Seek(0);
    FBUF frame(header.width, header.height);
    if (read_targa(file, frame, *error) != 1)
        return {};
    QImage image(frame.Width(), frame.Height(), QImage::Format_ARGB32);
    for (int y = 0; y < frame.Height(); ++y)
        std::copy(frame.Row(y), frame.Row(y) + frame.Width(), reinterpret_cast<uint32_t*>(image.scanLine(y)));
    return image;
}

class RampTitleMacro : public ProgramRun {};

TEST_F(RampTitleMacro, TheSavedPictureEqualsTheReviewedOne)
{
    ExpectCleanExit(Start({SamplePath("ramp_title.mcr")}));
    const QString log = Log();
    const QString path = Dir() + "/ramp_title.tga";
    EXPECT_TRUE(log.contains("Ramp title: 2 layers rendered, picture saved 1 to " + path)) << log.toStdString();
    QString error;
    const QImage picture = read_picture(path, &error);
    ASSERT_FALSE(picture.isNull()) << error.toStdString();
    picture.save(test_output_path(QStringLiteral("ramp_title_720x486.png")), "PNG");
    ASSERT_EQ(picture.size(), QSize(720, 486));

    // Bare background: the ramp blended at 127, (255 x 127) >> 8; under the keyhole: clear.
    EXPECT_EQ(qAlpha(picture.pixel(20, 20)), 126);
    EXPECT_EQ(qAlpha(picture.pixel(700, 470)), 126);
    EXPECT_EQ(qAlpha(picture.pixel(600, 400)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(440, 245)), 0);   // where the B was

    const QImage reference(source_path(QStringLiteral("tests/app/reference/ramp_title_720x486.png")));
    ASSERT_FALSE(reference.isNull()) << "no reviewed picture";
    const QImage expected = reference.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(expected.size(), picture.size());
    int different = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            different += picture.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(different, 0) << "see " << test_output_path(QStringLiteral("ramp_title_720x486.png")).toStdString();
}

// The program played inside this process.
class RampTitleInProcess : public ProgramInProcess {
protected:
    // A macro file in the test's folder.
    static QString WriteMacro(const QString& name, const QString& text)
    {
        const QString path = QDir(qEnvironmentVariable("TMPDIR")).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(text.toUtf8());
        return path;
    }
    // The sample without its closing "shutdown", saving its picture in the test's folder
    // rather than in the folder the tests were started from.
    static QString SampleWithoutShutdown()
    {
        QFile sample(sample_file("ramp_title.mcr"));
        if (!sample.open(QIODevice::ReadOnly))
            return {};
        const QString folder = u'"' + QDir(qEnvironmentVariable("TMPDIR")).absolutePath() + u'"';
        QStringList kept;
        for (QString line : QString::fromUtf8(sample.readAll()).split(u'\n'))
            if (line.trimmed() != "shutdown")
                kept << line.replace(QStringLiteral("@working_dir"), folder);
        return WriteMacro("ramp_title_open.mcr", kept.join(u'\n'));
    }
    // The letters of the graphic's first field.
    static std::vector<LETTER*> Letters(KGEN_DOC* document)
    {
        std::vector<LETTER*> letters;
        for (KNODE* at = document->GetRootIfAny() ? document->GetRootIfAny()->GetFirstChild() : nullptr; at;
             at = at->GetNext())
            if (auto* field = dynamic_cast<FIELD*>(at)) {
                for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
                    if (!letter->IsControlLike())
                        letters.push_back(letter);
                break;
            }
        return letters;
    }
    static RAMP* RampOf(DNODE* node, uint32_t detail_kind)
    {
        const LOOK* look = node->GetLook();
        for (int i = 0; look && i < look->GetDetailCount(); ++i)
            if (look->DetailAt(i)->ClassCode() == detail_kind)
                return dynamic_cast<RAMP*>(look->DetailAt(i)->Shader());
        return nullptr;
    }
};

// The status lines the program shows while a test runs, passed on to the program's own.
QStringList g_status_lines;
STATUS_LINE_HOOKS g_program_status;

TEST_F(RampTitleInProcess, ASecondRenderBuildsNothingAndACrawlDrawsTheRowRampPerLetter)
{
    const QString macro = SampleWithoutShutdown();
    ASSERT_FALSE(macro.isEmpty());
    ASSERT_TRUE(Start({macro}));
    ASSERT_TRUE(WaitUntilSettled(60000));
    EXPECT_TRUE(read_program_log().contains("Ramp title: 2 layers rendered, picture saved 1 to " +
                                            QDir(qEnvironmentVariable("TMPDIR")).absoluteFilePath("ramp_title.tga")))
        << read_program_log().toStdString();
    KGEN_DOC* document = get_kgen_doc_if_open();
    ASSERT_NE(document, nullptr);
    const std::vector<LETTER*> letters = Letters(document);
    ASSERT_EQ(letters.size(), 2u);
    const uint32_t underline = kclass_code("ulin");
    ASSERT_TRUE(RampOf(letters[0], underline) && RampOf(letters[1], underline));
    // The row ramp spans the row: one area for both letters.
    EXPECT_TRUE(RampOf(letters[0], underline)->CornerQuad() == RampOf(letters[1], underline)->CornerQuad());

    // A second render of the whole graphic, by a renderer of its own: every ramp is there.
    const int64_t built = ramp_glyph_builds();
    const VIDEO_RASTER raster(720, 486, aspect_4x3);
    DMATRIX transform;
    transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, 720, 486));
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(document, nullptr, INT_RECT(0, 0, 720, 486), transform, raster, 4,
                                                   KGEN_RENDERER::mode_all));
    renderer->RenderAll();
    EXPECT_EQ(ramp_glyph_builds(), built);

    // Crawling sideways: the row ramp cannot span the row, says so, and goes per letter.
    g_status_lines.clear();
    g_program_status = status_line_hooks();
    STATUS_LINE_HOOKS noting = g_program_status;
    noting.set_status_text = [](const QString& text) {
        g_status_lines << text;
        if (g_program_status.set_status_text)
            g_program_status.set_status_text(text);
    };
    set_status_line_hooks(noting);
    document->SetHorizontalScroll(1);
    const bool settled = WaitUntilSettled(60000);
    set_status_line_hooks(g_program_status);
    ASSERT_TRUE(settled);
    EXPECT_TRUE(g_status_lines.contains("Can't use row-based ramp with hz scrolling."))
        << g_status_lines.join(" | ").toStdString();
    const DRECT a = RampOf(letters[0], underline)->CornerQuad().GetWorldBounds();
    const DRECT b = RampOf(letters[1], underline)->CornerQuad().GetWorldBounds();
    EXPECT_LT(a.right, b.right);
    EXPECT_LT(b.Width(), render_world_box().Width() / 2);
}

TEST_F(RampTitleInProcess, TheStylePresetsWhoseTextHoldsARampHaveIt)
{
    ASSERT_TRUE(Start({}));
    STYLE_PRESETS_LINK& presets = style_presets_link();
    for (int n = 1; n <= STYLE_PRESETS_LINK::preset_count; ++n) {
        SCOPED_TRACE(n);
        const LOOK* look = presets.GetLook(n);
        ASSERT_NE(look, nullptr);
        int ramps = 0;
        for (int i = 0; i < look->GetDetailCount(); ++i)
            ramps += dynamic_cast<const RAMP*>(look->DetailAt(i)->Shader()) ? 1 : 0;
        const int expected[] = {0, 0, 2, 2, 0, 1, 2, 2};
        EXPECT_EQ(ramps, expected[n - 1]);
    }
}

TEST_F(RampTitleInProcess, AGraphicSavedByAnotherRunIsDrawnWithoutBuildingItsRamps)
{
    // Another run of the program, as a process of its own, saves a graphic with a word ramp,
    // drawn whole first (as its picture).
    const QString program = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../VellastroPro");
    if (!QFileInfo::exists(program))
        FAIL() << "the program is not built: " << program.toStdString();
    const QString folder = QDir(qEnvironmentVariable("TMPDIR")).filePath("saving_run");
    QDir().mkpath(folder);
    const ProgramFolders folders(folder);
    ASSERT_TRUE(folders.IsValid());
    const QString graphic = folder + "/word_ramp.kvo";
    const QString save = WriteMacro("save.mcr", QStringLiteral(
        "@root = root\n"
        "field box=(fbox 100 -100 -300 300) look=(look (face (ramp @red @yellow @blue @green group=word) )) "
        "font=(font \"DejaVu Sans\" size=120.) string=\"Word\" add=1\n"
        "file_save_as \"%1.tga\"\n"
        "message_box (\"saved \" %% (file_save_as \"%1\"))\n"
        "shutdown\n").arg(graphic));
    QProcess saving;
    saving.setProcessEnvironment(folders.Environment());
    saving.setWorkingDirectory(folder);
    saving.start(program, {save});
    ASSERT_TRUE(saving.waitForFinished(120000)) << "the saving run did not end";
    ASSERT_EQ(saving.exitCode(), 0) << saving.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(graphic));

    // This process never drew that ramp: it opens the file and draws the graphic. The
    // panels that draw style samples (the presets, the current style) draw ramps of their
    // own in idle time: they are hidden first, so that only the graphic draws.
    ASSERT_TRUE(Start({}));
    for (const int kind : {int(kind_presets), int(kind_sample)})
        if (DIVUD_DOC* panel = get_doc_manager()->GetDocument(kind, create_never))
            if (DOC_VIEW* view = panel->GetView())
                if (QWidget* window = child_frame_of(view))
                    window->hide();
    ASSERT_TRUE(WaitUntilSettled(60000));
    const int64_t built = ramp_glyph_builds();
    execute_command_text(QStringLiteral("file_open \"%1\"").arg(graphic));
    ASSERT_TRUE(WaitUntilSettled(60000));
    KGEN_DOC* document = get_kgen_doc_if_open();
    ASSERT_NE(document, nullptr);
    const std::vector<LETTER*> letters = Letters(document);
    ASSERT_EQ(letters.size(), 4u);
    const RAMP* ramp = RampOf(letters[0], kclass_code("face"));
    ASSERT_TRUE(ramp && ramp->CachedGlyph());
    EXPECT_TRUE(ramp->CachedGlyph()->HasGlyph());
    EXPECT_EQ(ramp->CachedGlyph()->GetPathName(), graphic);
    EXPECT_EQ(ramp_glyph_builds(), built);
}
} // namespace
