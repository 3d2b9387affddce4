// File and device queries, numbered names, text files, the still-store glue, and the
// commands file_util and device_util with @working_dir as command text.
#include "fileio/file_queries.h"

#include "fileio/file_commands.h"
#include "fileio/picture_import.h"
#include "fileio/still_store.h"
#include "fileio_test_support.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "support/language_support.h"
#include "test_graphic_doc.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using ftest::fresh_folder;
using ftest::write_bytes;
} // namespace

// The number is the run of digits that ends the name before its extension. Incrementing carries
// like arithmetic, and a name without a number starts at 1.
TEST(NumberedNames, IncrementAndDecrement)
{
    struct CASE {
        const char* path;
        const char* incremented;
        const char* decremented;
    };
    // Leading zeros hold their width, so title0100 steps down to title0099, while show10 without
    // them shrinks to show9 and title99 grows to title100. Stepping down from 1 or 000 drops the
    // number altogether, and a name with none stays as it is. In /a.b/c7 the dot belongs to the
    // folder, so the 7 still counts as the end of the name.
    const CASE cases[] = {
        {"/titles/Show9.kvo", "/titles/Show10.kvo", "/titles/Show8.kvo"},
        {"show.kvo", "show1.kvo", "show.kvo"},
        {"show1.kvo", "show2.kvo", "show.kvo"},
        {"show000.kvo", "show001.kvo", "show.kvo"},
        {"show10.kvo", "show11.kvo", "show9.kvo"},
        {"title100", "title101", "title99"},
        {"title0100.qvx", "title0101.qvx", "title0099.qvx"},
        {"title99.qvx", "title100.qvx", "title98.qvx"},
        {"/a.b/c7", "/a.b/c8", "/a.b/c6"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(increment_file_number(c.path), QString(c.incremented));
        EXPECT_EQ(decrement_file_number(c.path), QString(c.decremented));
    }
}

TEST(FileQueries, NeighboursInTheFolderShareTheExtension)
{
    const QString folder = fresh_folder("neighbours");
    for (const char* name : {"a.kvo", "b.qvx", "c.kvo", "C10.kvo", "c9.kvo"})
        write_bytes(folder + "/" + name, "x");
    QDir().mkpath(folder + "/d.kvo");   // folders are not listed
    struct CASE {
        const char* name;
        const char* next;
        const char* previous;
    };
    // C10.kvo has no next file although the folder d.kvo would sort after it, which is what shows
    // that folders are skipped. A name that sorts before the first file, 0.kvo, still gets a next
    // one, and b.qvx, alone with its extension, has no neighbour on either side.
    const CASE cases[] = {
        {"a.kvo", "c.kvo", ""},
        {"c.kvo", "c9.kvo", "a.kvo"},
        {"c9.kvo", "C10.kvo", "c.kvo"},
        {"C10.kvo", "", "c9.kvo"},
        {"b.kvo", "c.kvo", "a.kvo"},      // not there: the names around it
        {"0.kvo", "a.kvo", ""},
        {"b.qvx", "", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty entry in the table means no neighbour and must not become the folder path with
        // a slash. QString compares null and empty as equal, so either kind of empty answer
        // passes.
        const auto full = [&](const char* n) { return *n ? folder + "/" + n : QString(); };
        EXPECT_EQ(next_file_in_folder(folder + "/" + c.name), full(c.next));
        EXPECT_EQ(previous_file_in_folder(folder + "/" + c.name), full(c.previous));
    }
}

TEST(FileQueries, TextFilesSizesAndDates)
{
    const QString folder = fresh_folder("text_files");
    struct CASE {
        const char* name;
        QByteArray bytes;
        bool unicode;
        const char16_t* text;
    };
    // The marked files hold little-endian 16-bit units after the bytes ff fe, so 4e00 is N and
    // ac20 is the euro sign. Without the mark, bytes are read in the Windows Latin code page,
    // where 80 is the euro sign. In odd_length.txt the last byte is half a unit: the text is still
    // A, but the file does not count as Unicode. zero.txt needs its explicit length of 5, since a
    // plain literal would end at the zero, where the text read back must end too.
    const CASE cases[] = {
        {"mark_only.txt", QByteArray::fromHex("fffe"), true, u""},
        {"one_unit.txt", QByteArray::fromHex("fffe4100"), true, u"A"},
        {"odd_length.txt", QByteArray::fromHex("fffe410042"), false, u"A"},
        {"wide.txt", QByteArray::fromHex("fffe4e00e9002000ac20"), true, u"N\u00e9 \u20ac"},
        {"ansi.txt", QByteArray("caf\xe9 \x80"), false, u"caf\u00e9 \u20ac"},
        {"zero.txt", QByteArray("ab\0cd", 5), false, u"ab"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/" + c.name;
        write_bytes(path, c.bytes);
        EXPECT_EQ(is_unicode_text_file(path), c.unicode && c.bytes.size() % 2 == 0);
        // The old text makes a read that leaves its argument alone visible, above all for
        // mark_only.txt, whose right answer is an empty string.
        QString text = "old";
        EXPECT_EQ(read_text_file(path, text), 1);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
        EXPECT_EQ(get_file_size(path), c.bytes.size());
        EXPECT_FALSE(get_file_date_text(path).isEmpty());
    }
    // A failed read must return 0 and also empty the text, so a caller that ignores the result
    // does not go on with the previous file's words.
    QString text = "old";
    EXPECT_EQ(read_text_file(folder + "/missing.txt", text), 0);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(get_file_size(folder + "/missing.txt"), 0);
    EXPECT_FALSE(file_exists(folder + "/missing.txt"));
    EXPECT_TRUE(file_exists(folder));
    EXPECT_TRUE(get_file_date_text(folder + "/missing.txt").isEmpty());

    // Sizes past 32 bits (a sparse file takes no room).
    const QString big = folder + "/big.bin";
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The size is 5368709120 bytes. Cut to 32 bits it would come back as 1073741824, so the
    // comparison fails if any step narrows it. The cast comes before the shift because 5 << 30
    // does not fit an int.
    ASSERT_TRUE(file.resize(int64_t(5) << 30));
    file.close();
    EXPECT_EQ(get_file_size(big), int64_t(5) << 30);
}

TEST(FileQueries, WhatADocumentFileSays)
{
    // The factory answers the class name KGEN_DOC with a TEST_GRAPHIC_DOC, which is what makes the
    // static_cast of the opened graphic below valid. For other class names it returns null, and
    // the style document still opens in the same world.
    ftest::DOCUMENT_WORLD world(fresh_folder("document_queries"), [](const QString& doc_class) -> DIVUD_DOC* {
        return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
    });
    auto* graphic = static_cast<TEST_GRAPHIC_DOC*>(world.Open(kind_graphic));
    graphic->SetComment("Late news");
    // Both flags must be set before SaveNative, because the queries further down are given just
    // the path and have to find the picture and the glyphs in the saved file.
    graphic->store_picture = true;
    graphic->stored_glyphs = true;
    const QString path = world.Folder(kind_graphic) + "/news.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    EXPECT_EQ(get_file_comment(path), "Late news");
    EXPECT_EQ(file_has_bitmap(path), 1);
    EXPECT_EQ(file_has_glyphs(path), 1);
    // A style document is a document too; a picture or text is not.
    DIVUD_DOC* style = world.Open(kind_style);
    style->SetComment("Looks");
    ASSERT_EQ(style->SaveNative(world.Folder(kind_style) + "/looks.sty", true, false), 1);
    EXPECT_EQ(get_file_comment(world.Folder(kind_style) + "/looks.sty"), "Looks");
    EXPECT_EQ(file_has_bitmap(world.Folder(kind_style) + "/looks.sty"), 0);
    // The text file holds the very words used as the graphic's comment, so an empty answer shows
    // that loose text is not taken for a comment.
    write_bytes(world.Folder(kind_graphic) + "/notes.txt", "Late news");
    EXPECT_EQ(get_file_comment(world.Folder(kind_graphic) + "/notes.txt"), "");
    EXPECT_EQ(file_has_bitmap(world.Folder(kind_graphic) + "/notes.txt"), 0);
    EXPECT_EQ(file_has_glyphs(world.Folder(kind_style) + "/looks.sty"), 0);
}

// With no graphic open, a graphic file's glyphs are asked of a document of the class the
// graphic template names; while that class is not in the program there is none to ask.
TEST(FileQueries, WithNoGraphicOpenTheGraphicTemplatesClassReadsTheGlyphs)
{
    ftest::DOCUMENT_WORLD world(fresh_folder("template_class_queries"), [](const QString& doc_class) -> DIVUD_DOC* {
        return doc_class == "KGEN_DOC" ? new TEST_GRAPHIC_DOC : nullptr;
    });
    auto* graphic = static_cast<TEST_GRAPHIC_DOC*>(world.Open(kind_graphic));
    graphic->stored_glyphs = true;
    const QString path = world.Folder(kind_graphic) + "/glyphs.qvx";
    ASSERT_EQ(graphic->SaveNative(path, true, false), 1);
    DOC_TEMPLATE* graphics = world.Manager().GetTemplate(kind_graphic);
    // Closing every graphic brings about the state under test. The count is asserted because a
    // graphic left open could answer the glyph query itself and hide which class the template
    // names.
    graphics->CloseAllDocumentsNow();
    ASSERT_EQ(graphics->GetDocumentCount(), 0);
    // The program's graphic class is not linked into this test program.
    EXPECT_EQ(file_has_glyphs(path), 0);
    // The file is unchanged since the query that gave 0. Naming a class that this program does
    // contain is the one difference, so the answer 1 must come through the template's class name.
    graphics->SetDocumentClassName(QStringLiteral("TEST_GRAPHIC_DOC"));
    EXPECT_EQ(file_has_glyphs(path), 1);
}

TEST(StillStore, NothingIsEverThere)
{
    EXPECT_FALSE(still_store_active());
    EXPECT_FALSE(still_store_file_exists("news", 0));
    EXPECT_EQ(still_store_name_extension(), ".gtf");
    QString text;
    EXPECT_EQ(still_store_error_text(&text), 0);
    EXPECT_EQ(text, "Corvantis interface not implemented in this program");
    // The name starts as x to show that a refused request empties it as well as returning 0.
    QString name = "x";
    EXPECT_EQ(still_store_request("/db", 1, 2, 0, &name, nullptr), 0);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(still_store_make_path("news", "/db", 1).isEmpty());
    LFILE file;
    EXPECT_FALSE(file.Open("news"));
}

// ---- the commands ------------------------------------------------------------------------

class FileCommands : public ::testing::Test {
protected:
    // The world is a member, so it is complete before the language starts, and the destructor's
    // body stops the language before the world is taken down.
    FileCommands() : m_world(fresh_folder("file_commands"))
    {
        start_command_language();
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
    }
    ~FileCommands() override { stop_command_language(); }

    // The value of command text: its type and its text.
    static std::pair<int, QString> Value(const QString& text)
    {
        // An error or a missing result becomes type -1 with the error text as value, so a test can
        // tell it from an undefined result, which keeps its own type and an empty text.
        QString error;
        KVAL* result = execute_command_guarded(text, error);
        if (!error.isEmpty() || !result)
            return {-1, error};
        return {int(result->type), result->type == KT::UNDEF ? QString() : k_text(*result)};
    }
    ftest::DOCUMENT_WORLD m_world;
};

TEST_F(FileCommands, FileUtilAnswersEachFunction)
{
    const QString folder = m_world.Folder(kind_graphic);
    write_bytes(folder + "/a9.kvo", "12345");
    write_bytes(folder + "/b1.kvo", "1");
    const auto in = [&](const QString& name) { return "\"" + folder + "/" + name + "\""; };
    struct CASE {
        QString text;
        int type;
        QString value;
    };
    // The bare name a9 with type=1 is not found, while a9.kvo in the same directory is. Nothing in
    // this fixture maps drive Q, and its two sizes differ on purpose: free space answers -1 and
    // capacity answers 0.
    const CASE cases[] = {
        {"file_util " + in("a9.kvo") + " exists", int(KT::INT), "1"},
        {"file_util " + in("none.kvo") + " exists", int(KT::INT), "0"},
        {"file_util " + in("a9.kvo") + " size", int(KT::INT), "5"},
        {"file_util " + in("a9.kvo") + " next", int(KT::STRING), folder + "/b1.kvo"},
        {"file_util " + in("b1.kvo") + " next", int(KT::STRING), ""},
        {"file_util " + in("b1.kvo") + " previous", int(KT::STRING), folder + "/a9.kvo"},
        {"file_util " + in("a9.kvo") + " increment", int(KT::STRING), folder + "/a10.kvo"},
        {"file_util " + in("b1.kvo") + " decrement", int(KT::STRING), folder + "/b.kvo"},
        {"file_util a9 exists directory=\"" + folder + "\" type=1", int(KT::INT), "0"},
        {"file_util a9.kvo exists directory=\"" + folder + "\"", int(KT::INT), "1"},
        {"file_util " + in("a9.kvo") + " comment", int(KT::STRING), ""},
        {"file_util " + in("a9.kvo") + " has_bitmap", int(KT::INT), "0"},
        {"file_util " + in("a9.kvo") + " type", int(KT::UNDEF), ""},
        {"device_util \"Q:\" free", int(KT::DOUBLE), "-1."},
        {"device_util \"Q:\" capacity", int(KT::DOUBLE), "0."},
        {"device_util \"Q:\" name", int(KT::STRING), ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto [type, value] = Value(c.text);
        // The value is printed with a type mismatch because for a failed command it holds the
        // error text.
        EXPECT_EQ(type, c.type) << value.toStdString();
        EXPECT_EQ(value, c.value);
    }
    // Values outside the choices come only from code; they give no value.
    for (const int function : {0, 6}) {
        // The cell starts as the integer 7, so finding it undefined afterwards proves that the
        // command reset it and did not just return early.
        KVAL result = ktest::int_cell(7);
        cmd_device_util("Q:", function, result);
        EXPECT_EQ(result.type, KT::UNDEF) << function;
        result = ktest::int_cell(7);
        cmd_file_util(folder + "/a9.kvo", 11, QString(), -1, result);
        EXPECT_EQ(result.type, KT::UNDEF);
    }
    // The folder the tests run in has a size.
    const auto [type, capacity] = Value("device_util \"" + folder + "\" capacity");
    EXPECT_EQ(type, int(KT::DOUBLE));
    EXPECT_GT(capacity.toDouble(), 0.0);
}

TEST_F(FileCommands, WorkingFolderAndCurrentFolder)
{
    // This sets the document manager's directory, not that of the process, so the path need not
    // exist on the machine running the test.
    m_world.Manager().SetCurrentDirectory("/srv/Titles");
    EXPECT_EQ(Value("@working_dir"), std::make_pair(int(KT::STRING), QString("/srv/Titles")));
    const QString before = QDir::currentPath();
    // The assignment has to fail with an error, and comparing the process folder before and after
    // shows that the refusal came without a side effect.
    const auto [type, error] = Value("@current_dir = \"/tmp\"");
    EXPECT_EQ(type, -1);
    EXPECT_TRUE(error.contains("never changes its working folder")) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(FileCommands, HiresRecordAndFileNameValidation)
{
    // Starting from false is what gives the later check its meaning: the command itself must
    // switch recording on.
    set_hires_recording_allowed(false);
    EXPECT_NE(Value("hires_record").first, -1);
    EXPECT_TRUE(hires_recording_allowed());
    EXPECT_EQ(require_file_name("x"), 1);
    EXPECT_EQ(require_file_name(""), 0);
    // The optional check accepts the empty name that require_file_name refuses. The cell is made
    // by the test, so the test frees it.
    KVAL empty = ktest::text_cell("");
    EXPECT_EQ(validate_optional_file_name(empty, nullptr), 1);
    k_free(empty);
}
