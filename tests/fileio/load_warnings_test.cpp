// Load and save warnings: the texts of each warning with one and several items, names
// listed once, where a failed load's message goes, and the note of a graphic recorded with
// its rendered bitmap.
#include "shell/load_warnings.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "fileio_test_support.h"
#include "test_graphic_doc.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <gtest/gtest.h>

namespace
{
// Both constants are compared character for character with what the warnings produce. They are
// initialised in the order they are written, so app has to stay above substitute_note, which is
// built from it.
const QString app = QStringLiteral("Vellastro Pro");
// Starts with a line break, which makes the blank line after the list of names, and has no full
// stop: each expected text adds its own.
const QString substitute_note = u'\n' + app + " will substitute " + default_font_name() + "\n for the missing typeface";
} // namespace

// Each case puts one kind of problem into a fresh LOAD_WARNINGS and compares the whole text, so
// singular and plural wording, tabs and line breaks are all pinned. The last part mixes five kinds
// to check their order.
TEST(LoadWarnings, EachKindOfProblemHasItsWarning)
{
    // fill makes the problem through the public calls or counters, and text is the complete
    // warning expected from it.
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
        // With no graphic passed there is no recorded bitmap to mention, so the typeface and
        // texture texts end with the substitute wording. The size is asserted first because
        // texts[0] is read next.
        const QStringList texts = warnings.WarningTexts(nullptr, false);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0], c.text);
    }

    // All at once: one warning per kind, in the fixed order.
    LOAD_WARNINGS all;
    // Filled in a different order from the one expected below, typeface fourth but reported first,
    // so the order must come from WarningTexts and not from the calls.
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

// Covers the empty state, the removal of duplicates, the gate on font files, and which fields
// Clear resets.
TEST(LoadWarnings, NamesAreListedOnceWhateverTheirCase)
{
    LOAD_WARNINGS warnings;
    EXPECT_FALSE(warnings.HasWarnings());
    EXPECT_TRUE(warnings.WarningTexts(nullptr, false).isEmpty());
    // The style is part of the compared name: GARAMOND falls together with Garamond, while the
    // bold one becomes a second entry, "Garamond - Bold". The first spelling is the one kept.
    warnings.AddMissingTypeface("Garamond", false, false);
    warnings.AddMissingTypeface("GARAMOND", false, false);
    warnings.AddMissingTypeface("Garamond", true, false);
    warnings.AddMissingTexture("/x/Sky.tga");
    warnings.AddMissingTexture("/x/sky.TGA");
    // Related files are matched by the reference name, not by path: the second call has another
    // folder, yet only /s/news.sty stays listed.
    warnings.AddRelatedFile("news.sty", "/s/news.sty", "FONT");
    warnings.AddRelatedFile("NEWS.STY", "/t/news.sty", "FONT");
    EXPECT_EQ(warnings.missing_typefaces, QStringList({"Garamond", "Garamond - Bold"}));
    EXPECT_EQ(warnings.missing_textures.size(), 1);
    EXPECT_EQ(warnings.related_paths, QStringList({"/s/news.sty"}));
    // Font files are gathered only while related-file discovery asks for them.
    warnings.AddTrueTypeFont("Garamond", "/f/gara.ttf");
    EXPECT_TRUE(warnings.truetype_names.isEmpty());
    // The same call that was ignored above is repeated with both settings on, and now the file is
    // recorded.
    warnings.truetype_flag = 1;
    warnings.related_file_mode = 1;
    warnings.AddTrueTypeFont("Garamond", "/f/gara.ttf");
    EXPECT_EQ(warnings.truetype_files, QStringList({"/f/gara.ttf"}));
    // Sets the error text and the reported mark so that Clear has something to reset besides the
    // lists.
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

// The same failure is reported with the preference on and then off: the box depends on it, the
// status line does not.
TEST(LoadWarnings, AFailedLoadIsToldInABoxOrOnTheStatusLine)
{
    ftest::DOCUMENT_WORLD world(ftest::fresh_folder("warnings_report"));
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt);
        world.preferences["prompt_if_file_components_not_found"] = prompt;
        // Made anew in each pass, because the second one expects no boxes although the first has
        // just produced one.
        ftest::REPORT_CAPTURE reports;
        LOAD_WARNINGS warnings;
        warnings.SetErrorText("The file is not a document.");
        warnings.ReportText("Could not open file '/x/y.sty'.\n");
        // The heading keeps its own line break, and ReportText puts a space between it and the
        // error text, hence the space that opens the second line.
        const QString text = "Could not open file '/x/y.sty'.\n The file is not a document.";
        EXPECT_EQ(reports.boxes, prompt ? QStringList{text} : QStringList());
        EXPECT_EQ(current_message_text(), text);   // the status line's text
        EXPECT_TRUE(warnings.reported);
    }
}

// The note appears when the graphic holds a stored picture, its raster is the current one,
// use_bitmap is on and the caller has not asked for quiet. The test sets all of these up, then
// takes them away one at a time, except the stored picture.
TEST(LoadWarnings, TheBitmapNoteNeedsAStoredPictureAtTheCurrentRaster)
{
    // The factory makes a TEST_GRAPHIC_DOC for the class KGEN_DOC; the static_cast of the opened
    // document below relies on that.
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
    // Has to be set before SaveNative, so that the file holds a picture for LoadFromFile to bring
    // back into the picture table.
    graphic->store_picture = true;
    const QString path = world.Folder(kind_graphic) + "/pictured.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    ASSERT_EQ(graphic->LoadFromFile(path, nullptr, 0), 1) << graphic->GetLoadWarnings().ErrorText().toStdString();
    ASSERT_FALSE(graphic->GetPictureTable().empty());

    LOAD_WARNINGS warnings;
    warnings.AddMissingTypeface("Frutiger", false, false);
    warnings.AddMissingTexture("/a/sky.tga");
    // Stops after "will substitute " because the endings differ: the typeface text goes on with
    // the default font's name, the texture text with a line break.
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
    // WarningTexts is called again on the same object, so the preference is read at each call. The
    // typeface text changes to the substitute note, while the texture text still goes on with
    // "However".
    world.preferences["use_bitmap"] = false;
    texts = warnings.WarningTexts(graphic, false);
    EXPECT_TRUE(texts[0].endsWith(substitute_note + "."));
    EXPECT_TRUE(texts[1].startsWith("Warning! The following texture was not found:\n\n\t/a/sky.tga\n\nHowever"));
    // At another raster the picture is not shown.
    world.preferences["use_bitmap"] = true;
    // Only the height differs from the graphic's raster, 486 lines against 576, and that is enough
    // to drop the note.
    set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    EXPECT_TRUE(warnings.WarningTexts(graphic, false)[0].endsWith(substitute_note + "."));
    // The raster must match again before ReportWarnings, which shows one box for each of the two
    // texts and marks the graphic as shown from its bitmap.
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
    // A texture that is merely used gives no text; the missing one on the next line does.
    warnings.AddTextureUsed("/a/sky.tga");
    warnings.AddTextureMissing("/a/sky.tga");
    warnings.AddCapFileMissing("/c/a.cap");
    // B.cap and b.cap count as one file under the first spelling, so two CAP files are listed, not
    // three.
    warnings.AddCapFileMissing("/c/B.cap");
    warnings.AddCapFileMissing("/c/b.cap");
    warnings.AddTextureNotNative("/a/big.tga");
    QStringList texts = warnings.WarningTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "Warning! The following texture is not found:\n\n\t/a/sky.tga\n");
    EXPECT_EQ(texts[1], "Warning! The following CAP shader files are not found:\n\n\t/c/a.cap\n\t/c/B.cap\n");
    // The texture that is not native was recorded earlier but gave no text until now: the
    // preference is consulted when the texts are made, not when the file is added. Its warning
    // comes between the missing textures and the CAP files.
    world.preferences["prompt_if_converting"] = true;
    texts = warnings.WarningTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], "Warning! The following texture is not native resolution:\n\n\t/a/big.tga\n"
                        "\nYou may want to save it in native format for faster recall.");
    // The preference is still on here, so an empty result shows that the list of textures that are
    // not native was emptied too.
    warnings.Clear();
    EXPECT_TRUE(warnings.WarningTexts().isEmpty());
}
