// The open and save road: which document a file goes to, the refusals and their messages,
// the graphic's options and warnings shown once, and the entries the program opens files
// by (command text, the command line, the File menu).
#include "fileio/file_road.h"

#include "core/fstring.h"
#include "fileio/file_commands.h"
#include "fileio_test_support.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "platform/settings_store.h"
#include "support/language_support.h"
#include "support/special_files.h"
#include "test_graphic_doc.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{
using ftest::REPORT_CAPTURE;

// Each test gets its own folder tree, document manager and list of shown boxes. The members are
// destroyed in reverse order, so the report hooks are put back before the document world goes, and
// the world's own teardown is no longer captured.
class FileRoad : public ::testing::Test {
protected:
    FileRoad()
        : m_world(ftest::fresh_folder("file_road"), [](const QString& doc_class) -> DIVUD_DOC* {
              return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
          }),
          m_road_hooks(file_road_hooks())
    {
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    }
    ~FileRoad() override
    {
        // Tests install lambdas that refer to their local variables. Those are gone once the test
        // body ends, so the saved hooks must be back before anything else can call them.
        set_file_road_hooks(m_road_hooks);
        KOBJ::FreeTempList();
    }

    // The cast relies on the factory given to m_world. Opening also activates the document, so a
    // call to this helper changes which window the next open or save sees.
    TEST_GRAPHIC_DOC* Graphic() { return static_cast<TEST_GRAPHIC_DOC*>(m_world.Open(kind_graphic)); }
    QString In(int kind, const QString& name) const { return m_world.Folder(kind) + "/" + name; }
    static DIVUD_DOC* Open(const QString& name, int quiet = 0, int keep_open = 0, int searchpath = 0)
    {
        // The null pointer names no target document, and the first two of the closing zeros are
        // the fit choices for a graphic. A test that needs other fit values calls
        // open_document_file itself.
        return open_document_file(name, quiet, nullptr, keep_open, searchpath, 0, 0, 0);
    }
    static int Save(const QString& name, int type, int quiet = 0)
    {
        // The comment is left at its default, so a save through this helper replaces the
        // document's comment with an empty one. Several tests use that to tell file content from
        // edits in memory.
        FILE_SAVE_ARGS args;
        args.name = name;
        args.type = type;
        args.quiet = quiet;
        args.screen_width = 720;
        args.screen_height = 486;
        return save_document_file(args);
    }

    ftest::DOCUMENT_WORLD m_world;
    FILE_ROAD_HOOKS m_road_hooks;
    // The captured boxes are shared static lists that collect for the whole test, so a test that
    // checks one step clears them just before it.
    REPORT_CAPTURE m_reports;
};
} // namespace

TEST_F(FileRoad, RefusedOpensAreReportedOnce)
{
    Graphic();
    ftest::write_bytes(In(kind_style, "there.sty"), "x");
    struct CASE {
        const char* name;
        QString given;
        int quiet;
        QString box;   // empty: nothing shown
    };
    // Quiet does not treat all refusals alike: the drive form without a separator is shown either
    // way, while a name of no known kind is reported only when quiet is off.
    const CASE cases[] = {
        {"drive without separator", "C:foo.qvx", 0,
         "Could not open file 'C:foo.qvx'.\nFile name must be absolute if drive is specified."},
        {"shown even when quiet", "C:foo.qvx", 1,
         "Could not open file 'C:foo.qvx'.\nFile name must be absolute if drive is specified."},
        {"no kind takes the name", "/x/tool.exe", 0, "Could not open file '/x/tool.exe'.\nInvalid file extension."},
        {"quiet keeps it to itself", "/x/tool.exe", 1, ""},
        {"no such file", In(kind_style, "none.sty"), 0,
         "Could not open file '" + In(kind_style, "none.sty") + "'.\nFile not found."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_reports.boxes.clear();
        EXPECT_EQ(Open(c.given, c.quiet), nullptr);
        // Comparing the whole list, not just its first entry, also catches a refusal that is
        // reported twice on its way up.
        EXPECT_EQ(m_reports.boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
    }
    // With the separator the drive form is a name like any other (here an unmapped drive).
    m_reports.boxes.clear();
    EXPECT_EQ(Open("C:\\foo.qvx"), nullptr);
    ASSERT_EQ(m_reports.boxes.size(), 1);
    EXPECT_FALSE(m_reports.boxes[0].contains("absolute"));
}

TEST_F(FileRoad, SavedDocumentsOpenAgainIntoTheirKind)
{
    DIVUD_DOC* style = m_world.Open(kind_style);
    style->SetComment("Looks of the news");
    // A name without extension goes into the kind's folder with the kind's extension.
    ASSERT_EQ(Save("look", kind_style), 1) << m_reports.boxes.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(In(kind_style, "look.sty")));
    EXPECT_EQ(style->GetPathName(), In(kind_style, "look.sty"));
    EXPECT_EQ(style->GetComment(), "");   // the comment argument becomes the document's

    // The file now holds an empty comment and the document a different one. When the open below
    // brings the empty comment back, the file was really read again into the same document.
    style->SetComment("changed");
    Graphic();   // the operator is in a graphic window now
    DIVUD_DOC* opened = Open("look");   // the style kind's extension completes the name
    EXPECT_EQ(opened, style);
    EXPECT_EQ(style->GetComment(), "");
    EXPECT_EQ(m_world.Manager().GetTemplate(kind_style)->GetCurrentFile(), In(kind_style, "look.sty"));
    EXPECT_TRUE(m_reports.boxes.isEmpty()) << m_reports.boxes.join('|').toStdString();

    // With keep-open, a document that holds the file comes back unread.
    m_world.Activate(style);
    // The plain open above threw away the comment set in memory. Here the same kind of edit must
    // survive, since keep-open returns the document without reading the file.
    style->SetComment("edited");
    EXPECT_EQ(Open(In(kind_style, "look.sty"), 0, 1), style);
    EXPECT_EQ(style->GetComment(), "edited");
}

TEST_F(FileRoad, TheActiveWindowDecidesWhereATextFileGoes)
{
    ftest::write_bytes(In(kind_graphic, "notes.txt"), "text");
    TEST_GRAPHIC_DOC* graphic = Graphic();
    DIVUD_DOC* macro = m_world.Open(kind_macro);
    struct CASE {
        const char* name;
        DIVUD_DOC* active;
        DIVUD_DOC* chosen;
    };
    // Both rows ask about the same file with the same arguments. The active document alone
    // differs, so it must be what decides.
    const CASE cases[] = {
        {"a macro window takes it", macro, macro},
        {"otherwise the graphic kind", graphic, graphic},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_world.Activate(c.active);
        QString path, reason;
        // The flag starts as true so that the false expected below has to be written by the call.
        bool already_open = true;
        EXPECT_EQ(choose_document_for_file(In(kind_graphic, "notes.txt"), path, already_open, false, reason), c.chosen);
        EXPECT_FALSE(already_open);
    }
    // A graphic window active and modified: keep-open finds another graphic.
    m_world.Activate(graphic);
    graphic->SetModified(true);
    QString path, reason;
    bool already_open = false;
    DIVUD_DOC* other = choose_document_for_file(In(kind_graphic, "title.qvx"), path, already_open, true, reason);
    // Being different from the first graphic is not enough, since null would pass that check too.
    // The assertion on null also guards the call to GetKind.
    EXPECT_NE(other, graphic);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetKind(), kind_graphic);
}

TEST_F(FileRoad, AGraphicTakesItsChoicesAndAFailedReadIsToldOnce)
{
    TEST_GRAPHIC_DOC* graphic = Graphic();
    const QString bad = In(kind_graphic, "bad.qvx");
    ftest::write_bytes(bad, "not a graphic at all");
    // The values 2 and 1 differ so that swapped arguments would show. The document must have
    // received both even though the read fails afterwards.
    EXPECT_EQ(open_document_file(bad, 0, nullptr, 0, 0, 2, 1, 0), nullptr);
    EXPECT_EQ(graphic->fit_nonnative, 2);
    EXPECT_EQ(graphic->fit_unknown, 1);
    EXPECT_EQ(graphic->resets, 1);   // it never held a file
    ASSERT_EQ(m_reports.boxes.size(), 1);
    // The start of the message is fixed, and what follows the line break and space is the reader's
    // own reason, which this test leaves open.
    EXPECT_TRUE(m_reports.boxes[0].startsWith("Could not open file '" + bad + "'.\n ")) << m_reports.boxes[0].toStdString();
    // The warnings must be empty after the box was shown. Text left here could be told to the
    // operator a second time on a later open.
    EXPECT_FALSE(graphic->GetLoadWarnings().HasText());
    // The template remembers the chosen file even though reading it failed.
    EXPECT_EQ(m_world.Manager().GetTemplate(kind_graphic)->GetCurrentFile(), bad);
}

TEST_F(FileRoad, LoadWarningsAreShownOnceAfterAnOpen)
{
    TEST_GRAPHIC_DOC* graphic = Graphic();
    // Four entries make two distinct faces, bold and plain, each given twice. The expected box
    // names each of them once, with the bold one first.
    for (const bool bold : {true, false, true, false})
        graphic->faces.push_back({"NoSuchFace Sans", bold});
    ASSERT_EQ(Save(In(kind_graphic, "fonts.qvx"), kind_graphic), 1);
    struct CASE {
        const char* name;
        int quiet;
        bool prompt;
        int boxes;
    };
    const CASE cases[] = {
        {"shown", 0, true, 1},
        {"quiet", 1, true, 0},
        {"the preferences do not want them", 0, false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is looked up through the world's hooks at the time of the open, so
        // changing the map between rows is enough.
        m_world.preferences["prompt_if_file_components_not_found"] = c.prompt;
        m_reports.boxes.clear();
        EXPECT_EQ(Open(In(kind_graphic, "fonts.qvx"), c.quiet), graphic);
        // The count is asserted, not just expected, because the next lines index the first box.
        ASSERT_EQ(m_reports.boxes.size(), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(m_reports.boxes[0], "Warning! The following typefaces were not found:\n\n"
                                          "\tNoSuchFace Sans - Bold\n\tNoSuchFace Sans\n\nVellastro Pro will substitute " +
                                              default_font_name() + "\n for the missing typefaces.");
        }
    }
}

TEST_F(FileRoad, RefusedSavesSayWhy)
{
    TEST_GRAPHIC_DOC* graphic = Graphic();
    // The texture is the full path that the bare name self becomes once the graphic folder and
    // extension are added. The refusal therefore depends on comparing the completed name, not the
    // typed one.
    graphic->texture = In(kind_graphic, "self.qvx");
    struct CASE {
        const char* name;
        QString file;
        int type;
        QString box;
    };
    // An extension that belongs to no kind and one that belongs to a different kind get separate
    // messages. The automation row is refused because the fixture's hooks provide no writer for
    // such records; the test of save options installs one and the same extension succeeds.
    const CASE cases[] = {
        {"no name", "", 0, "Could not save file.  Missing file name."},
        {"an extension of no kind", "/x/a.exe", -1, "Could not save file.  Unrecognized\nname extension: .exe"},
        {"the extension of another kind", "/x/a.sty", 0,
         "Could not save file.  Name extension,\n.sty, is invalid for selected file type."},
        {"no document of the kind", "/x/a.seq", kind_sequence, "Could not save file.  No document\nof selected type."},
        {"a graphic showing itself", "self", kind_graphic,
         "Could not save file '" + In(kind_graphic, "self.qvx") + "'. It uses itself as a texture."},
        {"an automation record without automation", "/x/a.atx", 0,
         "Could not save file.  Automation records cannot be written yet."},
        // A name that ends in a folder names no file (it would become the hidden ".qvx").
        {"a folder's name", In(kind_graphic, "titles/"), 0, "Could not save file.  Missing file name."},
        {"a folder's name without a kind", "titles/", -1, "Could not save file.  Missing file name."},
        {"a Windows folder's name", "titles\\", 0, "Could not save file.  Missing file name."},
        {"the folder itself", In(kind_graphic, "titles/."), 0, "Could not save file.  Missing file name."},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        m_reports.boxes.clear();
        EXPECT_EQ(Save(c.file, c.type), 0);
        EXPECT_EQ(m_reports.boxes, QStringList{c.box});
        m_reports.boxes.clear();
        // Each row runs a second time with quiet set: the result must still be 0, but no box may
        // appear. This differs from save_selected_document below, which reports a missing document
        // even then.
        EXPECT_EQ(Save(c.file, c.type, 1), 0);
        EXPECT_TRUE(m_reports.boxes.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(In(kind_graphic, ".qvx")));
    EXPECT_FALSE(QFile::exists(In(kind_graphic, "titles/.qvx")));
    // file_save of an untitled document, and of a kind with no document (shown even quiet).
    FILE_SAVE_ARGS args;
    args.type = kind_graphic;
    m_reports.boxes.clear();
    EXPECT_EQ(save_selected_document(args), 0);
    EXPECT_EQ(m_reports.boxes, QStringList{"Could not save file.  Missing file name."});
    args.type = kind_sequence;
    args.quiet = 1;
    m_reports.boxes.clear();
    EXPECT_EQ(save_selected_document(args), 0);
    EXPECT_EQ(m_reports.boxes, QStringList{"Could not save file.  No document\nof selected type."});
}

TEST_F(FileRoad, AFailedSaveSaysWhatTheSystemSaid)
{
    // Under a file-size limit the bytes do not fit: the message names that reason (not a
    // full disk of unknown cause), and the file that was there keeps its bytes.
    TEST_GRAPHIC_DOC* graphic = Graphic();
    // At even one byte per character, 60000 characters exceed the limit of 16384 bytes, so the
    // write is sure to run out of room.
    graphic->text = QString(60000, u'x');
    const QString path = In(kind_graphic, "big.qvx");
    ftest::write_bytes(path, "the old title");
    m_reports.boxes.clear();
    {
        // The limit applies to the whole process, so the braces lift it as soon as the save
        // returns and later writes are not affected. If it could not be set, the save would
        // succeed and the test would prove nothing, hence the assertion.
        const FILE_SIZE_LIMIT limit(16384);
        ASSERT_TRUE(limit.IsSet());
        EXPECT_EQ(Save(path, kind_graphic), 0);
    }
    EXPECT_EQ(m_reports.boxes, QStringList{"Failed to save document.\nFile too large: " + path});
    // The old bytes survive only if the save does not truncate the existing file before the new
    // content is known to fit.
    EXPECT_EQ(ftest::read_bytes(path), QByteArray("the old title"));
}

TEST_F(FileRoad, AGraphicSavesWithItsOptions)
{
    TEST_GRAPHIC_DOC* graphic = Graphic();
    graphic->text = "Evening News";
    FILE_SAVE_ARGS args;
    args.name = "evening";
    args.comment = "given";
    // With this flag the comment is taken from the graphic's text, so Evening News must win over
    // the comment given in the arguments.
    args.auto_comment = 1;
    args.glyphs = 1;
    args.bitmap = 1;
    args.screen_width = 1920;
    args.screen_height = 1080;
    std::vector<std::pair<QString, int>> told;
    FILE_ROAD_HOOKS hooks;
    hooks.emem_file_used = [&](const QString& path, int kind) { told.emplace_back(path, kind); };
    set_file_road_hooks(hooks);
    ASSERT_EQ(save_document_file(args), 1);
    EXPECT_TRUE(QFile::exists(In(kind_graphic, "evening.qvx")));
    EXPECT_EQ(graphic->GetComment(), "Evening News");
    EXPECT_EQ(graphic->selection_clears, 1);
    EXPECT_EQ(graphic->save_options.glyphs, 1);
    EXPECT_EQ(graphic->save_options.bitmap, 1);
    // The size comes from the arguments, 1920 by 1080, and not from the 720 by 486 raster that the
    // fixture made current.
    EXPECT_TRUE(graphic->save_options.raster.Matches(VIDEO_RASTER(1920, 1080, aspect_4x3)));
    // One save must announce its file once, under the completed path and not the typed name.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(In(kind_graphic, "evening.qvx"), int(kind_graphic)));

    // Saving only the selection keeps the marks.
    args.selection = 1;
    // The counter stays at 1 from the first save, so this second save must not have cleared the
    // selection again.
    args.auto_comment = 0;
    ASSERT_EQ(save_document_file(args), 1);
    EXPECT_EQ(graphic->selection_clears, 1);

    // An automation name writes the graphic's texts there and leaves its own file alone.
    QString record;
    hooks.save_automation_record = [&](DIVUD_DOC* document, const QString& path) {
        record = path;
        // The hook succeeds only for this graphic. A save that handed over another document would
        // return false and fail the assertion below.
        return document == graphic;
    };
    set_file_road_hooks(hooks);
    // The graphic is marked as modified first, so the cleared flag afterwards shows that writing
    // the record counts as saving, although the graphic's own path stays evening.qvx.
    graphic->SetModified(true);
    args.name = "evening.atx";
    args.type = 0;
    ASSERT_EQ(save_document_file(args), 1);
    EXPECT_EQ(record, In(kind_automation, "evening.atx"));
    EXPECT_FALSE(graphic->IsModified());
    EXPECT_EQ(graphic->GetPathName(), In(kind_graphic, "evening.qvx"));
}

TEST_F(FileRoad, SearchPathAndLocatingFiles)
{
    DIVUD_DOC* style = m_world.Open(kind_style);
    const QString elsewhere = ftest::fresh_folder("file_road_elsewhere");
    ASSERT_EQ(style->SaveNative(elsewhere + "/far.sty", true, false), 1);
    // The list is separated by semicolons and its first folder does not exist, so the search has
    // to pass over it and go on to the next one.
    m_world.search_paths[kind_style] = "/nonexistent;" + elsewhere;
    // The same name fails without the search path and opens with it, which pins the success on
    // that argument alone. Quiet keeps the expected failure from adding a box.
    EXPECT_EQ(Open("far.sty", 1), nullptr);
    EXPECT_EQ(Open("far.sty", 0, 0, 1), style);
    QString found;
    EXPECT_TRUE(locate_document_file("far.sty", found, true));
    EXPECT_EQ(found, elsewhere + "/far.sty");
    EXPECT_FALSE(locate_document_file("far.sty", found, false));
    // A picture in the working folder is found before the graphic folder is asked.
    m_world.Manager().SetCurrentDirectory(elsewhere);
    ftest::write_bytes(elsewhere + "/photo.jpg", "jpeg");
    EXPECT_TRUE(locate_document_file("photo.jpg", found, false));
    EXPECT_EQ(found, elsewhere + "/photo.jpg");
    // A full path needs no search, so it is found although the search path is switched off.
    EXPECT_TRUE(locate_document_file(elsewhere + "/far.sty", found, false));
}

TEST_F(FileRoad, TheProgramsEntriesOpenRealFiles)
{
    DIVUD_DOC* style = m_world.Open(kind_style);
    ASSERT_EQ(style->SaveNative(In(kind_style, "menu.sty"), true, false), 1);
    // A graphic is made active so that the style file has to find its way by its own kind and not
    // by the window in front.
    m_world.Activate(Graphic());
    // The command line or a second start: a missing file is reported to the operator.
    EXPECT_FALSE(open_file_from_outside(In(kind_style, "missing.sty")));
    EXPECT_EQ(m_reports.boxes, QStringList{"Could not open file '" + In(kind_style, "missing.sty") + "'.\nFile not found."});
    EXPECT_TRUE(open_file_from_outside(In(kind_style, "menu.sty")));

    // The File menu: the dialog's choice is opened; a cancelled dialog opens nothing.
    QString offered_folder;
    QString chosen = In(kind_style, "menu.sty");
    FILE_ROAD_HOOKS hooks;
    // The hook refers to the local variable for its answer, so clearing chosen further down turns
    // the same dialog into a cancelled one without installing new hooks.
    hooks.choose_file_to_open = [&](const QString& folder, const QString& filters) {
        offered_folder = folder;
        EXPECT_TRUE(filters.contains("STYLE Files (*.sty)"));
        return chosen;
    };
    set_file_road_hooks(hooks);
    EXPECT_TRUE(open_file_from_menu());
    chosen.clear();
    EXPECT_FALSE(open_file_from_menu());
}

TEST_F(FileRoad, TheFileCommandsAsCommandText)
{
    start_command_language();
    DIVUD_DOC* style = m_world.Open(kind_style);
    const QString path = In(kind_style, "typed.sty");
    QString error;
    // The style document is addressed by type=3, and the comment argument must end up in the
    // document as well as the save succeeding.
    KVAL* saved = execute_command_guarded("file_save_as name=\"" + path + "\" comment=\"Typed\" type=3", error);
    ASSERT_TRUE(saved && error.isEmpty()) << error.toStdString();
    EXPECT_EQ(k_int(*saved), 1);
    EXPECT_EQ(style->GetComment(), "Typed");
    style->SetComment("changed");
    // No comment is given here, so the document's own one, changed, goes into the file. The last
    // open relies on this: it must bring back changed and not Typed.
    KVAL* again = execute_command_guarded("file_save type=3", error);
    ASSERT_TRUE(again && error.isEmpty()) << error.toStdString();
    EXPECT_EQ(k_int(*again), 1);
    KVAL* opened = execute_command_guarded("file_open \"" + path + "\"", error);
    ASSERT_TRUE(opened && error.isEmpty()) << error.toStdString();
    EXPECT_EQ(k_int(*opened), 1);
    EXPECT_EQ(style->GetComment(), "changed");
    // Into the document of a type: a relative name lies in that kind's folder.
    style->SetComment("again");
    KVAL* into = execute_command_guarded("file_open typed.sty type=3", error);
    ASSERT_TRUE(into && error.isEmpty()) << error.toStdString();
    EXPECT_EQ(k_int(*into), 1);
    EXPECT_EQ(style->GetComment(), "changed");
    // A refused open is an ordinary result of 0, not a command error, so the script could go on
    // after it.
    KVAL* refused = execute_command_guarded("file_open \"C:typed.sty\" -quiet", error);
    ASSERT_TRUE(refused && error.isEmpty()) << error.toStdString();
    EXPECT_EQ(k_int(*refused), 0);
    EXPECT_EQ(m_reports.boxes.size(), 1);   // the drive message, even with -quiet
    stop_command_language();
}

TEST_F(FileRoad, WindowsNamesGoThroughTheDriveMap)
{
    // Drive T stands for the style folder for this test only.
    const QString key_name = QString::fromUtf16(drive_map_key);
    {
        // The braces end the key's lifetime before any file name is resolved. The mapping is
        // written to the settings store, beyond the reach of the fixture's teardown, so the test
        // deletes the key itself at the end.
        SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, key_name, true, false);
        ASSERT_TRUE(key.SetText("T", m_world.Folder(kind_style)));
    }
    DIVUD_DOC* style = m_world.Open(kind_style);
    style->SetComment("Mapped");
    EXPECT_EQ(Save("T:\\mapped.sty", kind_style), 1) << m_reports.boxes.join('|').toStdString();
    EXPECT_TRUE(QFile::exists(In(kind_style, "mapped.sty")));
    style->SetComment("changed");
    // The comment was emptied by the save and then changed in memory, so getting the empty one
    // back shows that the mapped name was resolved for reading as well as for writing.
    EXPECT_EQ(Open("T:\\mapped.sty"), style);
    EXPECT_EQ(style->GetComment(), "");
    // An unmapped drive is named in the message.
    m_reports.boxes.clear();
    EXPECT_EQ(Open("Q:\\mapped.sty"), nullptr);
    ASSERT_EQ(m_reports.boxes.size(), 1);
    EXPECT_TRUE(m_reports.boxes[0].contains("Q:")) << m_reports.boxes[0].toStdString();
    SETTINGS_STORE::DeleteKey(user_root, key_name);
}
