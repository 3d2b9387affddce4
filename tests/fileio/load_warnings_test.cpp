// Load and save warnings: the texts of each warning with one and several items, names
// listed once, where a failed load's message goes, and the fonts' own findings (missing
// typefaces, style files looked for and recorded) as a document file is written and read.
#include "shell/load_warnings.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "fileio_test_support.h"
#include "render/font.h"
#include "test_graphic_doc.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{
const QString app = QStringLiteral("Vellastro Pro");
const QString substitute_note = u'\n' + app + " will substitute " + default_font_name() + "\n for the missing typeface";
} // namespace

TEST(LoadWarnings, EachKindOfProblemHasItsWarning)
{
    struct CASE {
        const char* name;
        std::function<void(LOAD_WARNINGS&)> fill;
        QString text;
    };
    const CASE cases[] = {
        {"one typeface", [](LOAD_WARNINGS& w) { w.AddMissingTypeface("Frutiger", true, false); },
         "Warning! The following typeface was not found:\n\n\tFrutiger - Bold\n" + substitute_note + "."},
        {"bold and italic in that order", [](LOAD_WARNINGS& w) { w.AddMissingTypeface("Futura", true, true); },
         "Warning! The following typeface was not found:\n\n\tFutura - Bold - Italic\n" + substitute_note + "."},
        {"two textures",
         [](LOAD_WARNINGS& w) {
             w.AddMissingTexture("/a/sky.tga");
             w.AddMissingTexture("/a/sea.tga");
         },
         "Warning! The following textures were not found:\n\n\t/a/sky.tga\n\t/a/sea.tga\n\n" + app +
             " will substitute for the missing textures."},
        {"one texture that cannot be rendered", [](LOAD_WARNINGS& w) { w.AddUnrenderableTexture("/a/bad.tga"); },
         "Warning! The following texture cound not be rendered:\n\n\t/a/bad.tga\n"},
        {"one CAP shader file", [](LOAD_WARNINGS& w) { w.AddMissingCapFile("/c/clip.cap"); },
         "Warning! The following CAP shader file was not found:\n\n\t/c/clip.cap\n\n" + app + " will substitute black."},
        {"two CAP shader files that cannot be rendered",
         [](LOAD_WARNINGS& w) {
             w.AddUnrenderableCapFile("/c/a.cap");
             w.AddUnrenderableCapFile("/c/b.cap");
         },
         "Warning! The following CAP shader files cound not be rendered:\n\n\t/c/a.cap\n\t/c/b.cap\n"},
        {"one style", [](LOAD_WARNINGS& w) { w.AddUniqueName("News"); },
         "Warning! The following style was not found\non disk or differs from version on disk:\n\n\tNews\n"
         "\nIts name will be removed."},
        {"two styles",
         [](LOAD_WARNINGS& w) {
             w.AddUniqueName("News");
             w.AddUniqueName("Sport");
         },
         "Warning! The following styles were not found\non disk or differ from version on disk:\n\n\tNews\n\tSport\n"
         "\nTheir names will be removed."},
        {"video shaders substituted", [](LOAD_WARNINGS& w) { w.video_substitutions = 2; },
         "Video shader(s) changed to transparent color shader. "},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD_WARNINGS warnings;
        c.fill(warnings);
        EXPECT_TRUE(warnings.HasWarnings());
        const QStringList texts = warnings.WarningTexts(nullptr, false);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0], c.text);
    }

    // All at once: one warning per kind, in the fixed order.
    LOAD_WARNINGS all;
    all.keyhole_substitutions = 1;
    all.AddUniqueName("News");
    all.AddMissingTexture("/a/sky.tga");
    all.AddMissingTypeface("Frutiger", false, false);
    all.cap_substitutions = 1;
    const QStringList texts = all.WarningTexts(nullptr, false);
    ASSERT_EQ(texts.size(), 5);
    EXPECT_TRUE(texts[0].contains("typeface"));
    EXPECT_TRUE(texts[1].contains("texture"));
    EXPECT_TRUE(texts[2].contains("style"));
    EXPECT_TRUE(texts[3].startsWith("CAP shader(s)"));
    EXPECT_TRUE(texts[4].startsWith("Keyhole shader(s)"));
}

TEST(LoadWarnings, NamesAreListedOnceWhateverTheirCase)
{
    LOAD_WARNINGS warnings;
    EXPECT_FALSE(warnings.HasWarnings());
    EXPECT_TRUE(warnings.WarningTexts(nullptr, false).isEmpty());
    warnings.AddMissingTypeface("Garamond", false, false);
    warnings.AddMissingTypeface("GARAMOND", false, false);
    warnings.AddMissingTypeface("Garamond", true, false);
    warnings.AddMissingTexture("/x/Sky.tga");
    warnings.AddMissingTexture("/x/sky.TGA");
    warnings.AddRelatedFile("news.sty", "/s/news.sty", "FONT");
    warnings.AddRelatedFile("NEWS.STY", "/t/news.sty", "FONT");
    EXPECT_EQ(warnings.missing_typefaces, QStringList({"Garamond", "Garamond - Bold"}));
    EXPECT_EQ(warnings.missing_textures.size(), 1);
    EXPECT_EQ(warnings.related_paths, QStringList({"/s/news.sty"}));
    // Font files are gathered only while related-file discovery asks for them.
    warnings.AddTrueTypeFont("Garamond", "/f/gara.ttf");
    EXPECT_TRUE(warnings.truetype_names.isEmpty());
    warnings.truetype_flag = 1;
    warnings.related_file_mode = 1;
    warnings.AddTrueTypeFont("Garamond", "/f/gara.ttf");
    EXPECT_EQ(warnings.truetype_files, QStringList({"/f/gara.ttf"}));
    warnings.SetErrorText("reason");
    warnings.reported = true;
    warnings.Clear();
    EXPECT_FALSE(warnings.HasWarnings());
    EXPECT_FALSE(warnings.HasText());
    EXPECT_FALSE(warnings.reported);
    EXPECT_TRUE(warnings.related_references.isEmpty());
    EXPECT_EQ(warnings.truetype_flag, 1);   // discovery's settings stay
    EXPECT_EQ(warnings.related_file_mode, 1);
}

TEST(LoadWarnings, AFailedLoadIsToldInABoxOrOnTheStatusLine)
{
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("warnings_report"));
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        world.preferences["prompt_if_file_components_not_found"] = prompt;
        ftest::REPORT_CAPTURE reports;
        LOAD_WARNINGS warnings;
        warnings.SetErrorText("The file is not a document.");
        warnings.ReportText("Could not open file '/x/y.sty'.\n");
        const QString text = "Could not open file '/x/y.sty'.\n The file is not a document.";
        EXPECT_EQ(reports.boxes, prompt ? QStringList{text} : QStringList());
        EXPECT_EQ(current_message_text(), text);   // the status line's text
        EXPECT_TRUE(warnings.reported);
    }
}

TEST(LoadWarnings, TheBitmapNoteNeedsAStoredPictureAtTheCurrentRaster)
{
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("warnings_bitmap"),
                                [](const QString& doc_class) -> DIVUD_DOC* {
                                    return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
                                });
    const VIDEO_RASTER pal(720, 576, aspect_4x3);
    set_current_raster(pal, 0);
    // The world's shape too: an earlier test may have left a world height behind.
    set_world_aspect(aspect_4x3);
    auto* graphic = static_cast<TEST_GRAPHIC_DOC*>(world.Open(kind_graphic));
    graphic->SetRaster(pal, 0);
    graphic->store_picture = true;
    const QString path = world.Folder(kind_graphic) + "/pictured.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1) << graphic->GetLoadWarnings().ErrorText().toStdString();
    ASSERT_FALSE(graphic->GetPictureTable().empty());

    LOAD_WARNINGS warnings;
    warnings.AddMissingTypeface("Frutiger", false, false);
    warnings.AddMissingTexture("/a/sky.tga");
    const QString recorded = "\nHowever, this graphic was recorded with a rendered bitmap.\n" + app +
                             " will display the rendered bitmap now.\n\nIf you try to edit this graphic, " + app +
                             " will substitute ";
    QStringList texts = warnings.WarningTexts(graphic, false);
    EXPECT_EQ(texts[0], "Warning! The following typeface was not found:\n\n\tFrutiger\n" + recorded +
                            default_font_name() + "\n for the missing typeface.");
    EXPECT_EQ(texts[1], "Warning! The following texture was not found:\n\n\t/a/sky.tga\n" + recorded +
                            "\nfor the missing texture.");
    // Asked to keep quiet about the picture, or without use_bitmap, the substitute note.
    EXPECT_TRUE(warnings.WarningTexts(graphic, true)[0].endsWith(substitute_note + "."));
    world.preferences["use_bitmap"] = false;
    texts = warnings.WarningTexts(graphic, false);
    EXPECT_TRUE(texts[0].endsWith(substitute_note + "."));
    EXPECT_TRUE(texts[1].startsWith("Warning! The following texture was not found:\n\n\t/a/sky.tga\n\nHowever"));
    // At another raster the picture is not shown.
    world.preferences["use_bitmap"] = true;
    set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    EXPECT_TRUE(warnings.WarningTexts(graphic, false)[0].endsWith(substitute_note + "."));
    set_current_raster(pal, 0);
    ftest::REPORT_CAPTURE reports;
    warnings.ReportWarnings(graphic, false);
    EXPECT_EQ(reports.boxes.size(), 2);
    EXPECT_TRUE(graphic->shown_from_bitmap);
}

TEST(SaveWarnings, MissingFilesAfterASave)
{
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("save_warnings"));
    SAVE_WARNINGS warnings;
    EXPECT_TRUE(warnings.WarningTexts().isEmpty());
    warnings.AddTextureUsed("/a/sky.tga");
    warnings.AddTextureMissing("/a/sky.tga");
    warnings.AddCapFileMissing("/c/a.cap");
    warnings.AddCapFileMissing("/c/B.cap");
    warnings.AddCapFileMissing("/c/b.cap");
    warnings.AddTextureNotNative("/a/big.tga");
    QStringList texts = warnings.WarningTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "Warning! The following texture is not found:\n\n\t/a/sky.tga\n");
    EXPECT_EQ(texts[1], "Warning! The following CAP shader files are not found:\n\n\t/c/a.cap\n\t/c/B.cap\n");
    world.preferences["prompt_if_converting"] = true;
    texts = warnings.WarningTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], "Warning! The following texture is not native resolution:\n\n\t/a/big.tga\n"
                        "\nYou may want to save it in native format for faster recall.");
    warnings.Clear();
    EXPECT_TRUE(warnings.WarningTexts().isEmpty());
}

// ---- what fonts find while a document is read and written -----------------------------

class FontFindings : public ::testing::Test {
protected:
    FontFindings()
        : m_world(ftest::fresh_folder("font_findings"), [](const QString& doc_class) -> DIVUD_DOC* {
              return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
          })
    {
    }
    ~FontFindings() override { KOBJ::FreeTempList(); }
    TEST_GRAPHIC_DOC* Graphic() { return static_cast<TEST_GRAPHIC_DOC*>(m_world.Open(kind_graphic)); }
    ftest::DOCUMENT_WORLD m_world;
};

TEST_F(FontFindings, AMissingTypefaceUsedBoldAndRegularTwiceGivesOneWarning)
{
    TEST_GRAPHIC_DOC* graphic = Graphic();
    for (const bool bold : {true, false, true, false})
        graphic->fonts.emplace_back(test_font("NoSuchFace Sans", bold));
    ASSERT_TRUE(graphic->fonts[0]->bold) << "the stand-in face keeps the bold style";
    const QString path = m_world.Folder(kind_graphic) + "/fonts.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1) << graphic->GetLoadWarnings().ErrorText().toStdString();
    const LOAD_WARNINGS& warnings = graphic->GetLoadWarnings();
    EXPECT_EQ(warnings.missing_typefaces, QStringList({"NoSuchFace Sans - Bold", "NoSuchFace Sans"}));
    const QStringList texts = graphic->GetLoadWarnings().WarningTexts(graphic, false);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0], "Warning! The following typefaces were not found:\n\n\tNoSuchFace Sans - Bold\n"
                        "\tNoSuchFace Sans\n" + substitute_note + "s.");
    // An installed typeface is no finding.
    TEST_GRAPHIC_DOC* other = Graphic();
    other->fonts.emplace_back(test_font("DejaVu Sans", false));
    const QString installed = m_world.Folder(kind_graphic) + "/installed.qvx";
    ASSERT_EQ(other->SaveNative(installed, true, false), 1);
    ASSERT_EQ(other->LoadFromFile(installed, nullptr, 0), 1);
    EXPECT_FALSE(other->GetLoadWarnings().HasWarnings());
}

TEST_F(FontFindings, StyleFilesAreStoredRelativeAndLookedForOnReading)
{
    const QString folder = m_world.Folder(kind_graphic);
    QDir().mkpath(folder + "/looks");
    ftest::write_bytes(folder + "/looks/news.sty", "style");
    TEST_GRAPHIC_DOC* graphic = Graphic();
    graphic->fonts.emplace_back(test_font("DejaVu Sans", false));
    graphic->fonts[0]->style_name = folder + "/looks/news.sty";
    const QString path = folder + "/styled.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    EXPECT_TRUE(ftest::read_bytes(path).contains(QStringLiteral("looks/news.sty").toUtf8()) ||
                ftest::read_bytes(path).contains(QByteArray("l\0o\0o\0k\0s\0/\0n\0e\0w\0s\0", 20)));

    // Found where it was: recorded as the font's related file, the document unchanged.
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, folder + "/looks/news.sty");
    EXPECT_EQ(graphic->GetLoadWarnings().related_usages, QStringList({"FONT"}));
    EXPECT_FALSE(graphic->IsModified());

    // Moved to the style folder: found there, the name follows and the document changed.
    QFile::rename(folder + "/looks/news.sty", m_world.Folder(kind_style) + "/news.sty");
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, m_world.Folder(kind_style) + "/news.sty");

    // Gone, and the operator cancels the search: the load fails and the document stays.
    QFile::remove(m_world.Folder(kind_style) + "/news.sty");
    DOC_TEMPLATE_HOOKS hooks = doc_template_hooks();
    hooks.ask = [](const QString&, bool, int) { return int(answer_cancel); };
    set_doc_template_hooks(hooks);
    EXPECT_EQ(graphic->LoadFromFile(path, nullptr, 0), 0);
    EXPECT_EQ(graphic->GetLoadWarnings().ErrorText(), "Cancelled");
    // A quiet load never asks: the name stays as written.
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 1), 1);
    EXPECT_EQ(graphic->fonts[0]->style_name, folder + "/looks/news.sty");
}
