// The title document's other files: text in its three encodings, a picture opened as the
// background of a new graphic, names compared exactly, another graphic's layers appended,
// a selection saved on its own and inserted again, pictures at another raster, and saves
// that fail leaving the file that was there byte for byte.
#include "core/errors.h"
#include "shell/graphic_file_interface.h"
#include "fileio/picture_import.h"
#include "fileio/targa.h"
#include "klang/preference.h"
#include "model/doc_links.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/root.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/texture.h"
#include "shell/doc_io.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"
#include "text_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <functional>

namespace
{
// Gives an empty array when the file can't be opened, so a missing file and an empty one look the
// same. Comparing the result with bytes known not to be empty catches both.
QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fatal assertion here returns only from this helper, and the calling test goes on. The file is
// closed as the function returns, so the bytes are on hand for the document that opens it next.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class KgenDocFormatsTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The raster is 720 by 486 for every test here. The background test makes its picture the
        // same size, and the save-raster test relies on its own raster being different.
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/formats/");
        // The folder is emptied before it is made again. Files left from an earlier run would
        // upset the checks that a file is absent or that exactly one file bears a name.
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
    }
    QString Path(const QString& name) const { return m_folder + name; }

    // Fields are numbered from 1. The marker text keeps a graphic without the field apart from one
    // whose field is empty.
    static QString FieldText(KGEN_DOC* document, int n = 1)
    {
        FIELD* field = document->GetField(n);
        return field ? field->GetText() : QStringLiteral("(no field)");
    }
    // The texts of the graphic's fields in layer order, joined by '|'.
    static QString FieldTexts(KGEN_DOC* document)
    {
        QStringList texts;
        // The walk starts at field 1 and follows the next-field links until null, so a graphic
        // without fields gives an empty string. Trimming drops the line feed that ends a field's
        // text.
        for (FIELD* field = document->GetField(1); field; field = field->GetNextField(false))
            texts << field->GetText().trimmed();
        return texts.join(u'|');
    }
    // A graphic of fields with the texts, one layer each, saved to the name.
    void SaveFields(const QString& path, const QStringList& texts)
    {
        // Works on the fixture's own document and leaves it holding the graphic just saved, under
        // that path. The last file saved is therefore the current one when a test goes on.
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        for (int i = 0; i < texts.size(); ++i) {
            // The first text goes into the field a new graphic starts with; only later ones add a
            // box. The first two numbers are 40 and 0 for the second text, -20 and -60 for the
            // third: spans of 40 placed 60 apart, so boxes don't overlap.
            if (i > 0)
                Run(QStringLiteral("field box=(fbox %1 %2 -200 200) add=1").arg(100 - 60 * i).arg(60 - 60 * i));
            Run(QStringLiteral("type \"%1\"").arg(texts[i]));
        }
        // Checks that each text got a layer of its own; the tests count layers and pick them by
        // number on that basis.
        ASSERT_EQ(document->GetLayerCount(), texts.size());
        ASSERT_EQ(document->SaveNative(path, true, false), 1);
        // Recorded from the document rather than from the list passed in, so tests compare with
        // the layer order the graphic really has.
        m_saved_texts[path] = FieldTexts(document);
    }

    QString m_folder;
    // The fields' texts of each file SaveFields wrote, in layer order.
    QMap<QString, QString> m_saved_texts;
};

TEST_F(KgenDocFormatsTest, TextInEveryEncodingGivesTheSameLetters)
{
    // "Grüße – café" over two rows, a carriage return before the line feed and none at
    // the end: the same letters whatever the file's encoding.
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 caf\xC3\xA9\r\nZweite");
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : text) {
        // Low byte first, as the FF FE mark announces: ü (U+00FC) is written as FC 00 and the dash
        // (U+2013) as 13 20.
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    // Byte 96 is the dash in Windows-1252 but a control code in Latin-1, so the two can't be
    // confused unnoticed. FC can't occur in UTF-8, which marks these bytes as not being UTF-8.
    const QByteArray cp1252("Gr\xFC\xDF" "e \x96 caf\xE9\r\nZweite");
    const QByteArray utf8 = text.toUtf8();
    // A decomposed é in UTF-8 comes in precomposed.
    const QByteArray decomposed = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 cafe\xCC\x81\r\nZweite").toUtf8();
    const struct {
        const char* name;
        const char* file;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 with its mark, upper-case extension", "utf16.TXT", utf16},
        {"Windows-1252", "ansi.txt", cp1252},
        {"UTF-8", "utf8.Txt", utf8},
        {"UTF-8 with a byte-order mark", "utf8bom.txt", QByteArray("\xEF\xBB\xBF") + utf8},
        {"UTF-8 decomposed", "nfd.txt", decomposed},
    };
    // The carriage return is gone, and a line feed follows the last row although the file has none
    // there.
    const QString expected = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 caf\xC3\xA9\nZweite\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC* document = Document();
        document->OnNewDocument();
        write_file(Path(c.file), c.bytes);
        ASSERT_EQ(document->OpenFile(Path(c.file), 1), 1);
        QString letters;
        // Codes are collected letter by letter, so an é left as "e" plus an accent would show up
        // as two letters. The assertion before this stops the test if the file didn't open, before
        // the field is used.
        for (LETTER* letter = document->GetField(1)->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
            letters += QChar(letter->Code());
        EXPECT_EQ(letters, expected);
    }

    // An empty text changes nothing.
    KGEN_DOC* document = Document();
    document->OnNewDocument();
    Run(QStringLiteral("type Kept"));
    write_file(Path("empty.txt"), QByteArray());
    // The result is 0 as for a failed open, and the typed text has to survive it.
    EXPECT_EQ(document->OpenFile(Path("empty.txt"), 1), 0);
    EXPECT_EQ(FieldText(document).trimmed(), QStringLiteral("Kept"));
}

TEST_F(KgenDocFormatsTest, APictureBecomesTheBackgroundOfANewGraphic)
{
    // As large as the raster, so the picture fills the graphic unscaled and the pixels sampled
    // below, the centre (360, 243) and one near a corner, must both have the fill colour.
    KPTR<FBUF> picture(new FBUF(720, 486));
    picture->Fill(0xFF2080C0u);   // opaque; red 0x20, green 0x80, blue 0xC0
    const QString bmp = Path("sky.bmp");
    PICTURE_IMPORT writer;
    ASSERT_EQ(writer.export_picture_file(bmp, *picture, 24, false, true), 1) << writer.ErrorText().toStdString();

    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Typed"));
    ASSERT_EQ(document->OpenFile(bmp, 1), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    // The cast gives null for any other kind of shader, so the check after it proves that the
    // background is a picture before its name is read.
    auto* texture = dynamic_cast<TEXTURE*>(document->GetBackgroundShader());
    ASSERT_NE(texture, nullptr);
    // Canonical paths are compared because the same file may be spelled in two ways, for instance
    // through a symbolic link.
    EXPECT_EQ(QFileInfo(texture->name).canonicalFilePath(), QFileInfo(bmp).canonicalFilePath());
    EXPECT_FALSE(document->IsBackgroundHidden());
    // A new graphic: what was typed is gone, and a save writes a graphic beside the picture.
    EXPECT_EQ(FieldText(document).trimmed(), QString());
    EXPECT_EQ(document->GetPathName(), Path("sky") + get_graphic_filter_ext());
    EXPECT_EQ(bytes_of(bmp).size() > 0, true);

    KPTR<FBUF> rendered(document->RenderWhole());
    ASSERT_TRUE(rendered && rendered->HasPixels());
    EXPECT_EQ(rendered->GetPixel(360, 243), 0xFF2080C0u);
    EXPECT_EQ(rendered->GetPixel(5, 5), 0xFF2080C0u);

    // A picture that cannot be read leaves the graphic as it was.
    Run(QStringLiteral("type More"));
    const QString before = FieldText(document);
    // An ordinary bitmap has 14 bytes of file header and 40 of picture header, so 40 bytes end
    // inside the headers, before any pixel.
    QByteArray damaged = bytes_of(bmp).left(40);
    write_file(Path("damaged.bmp"), damaged);
    EXPECT_EQ(document->OpenFile(Path("damaged.bmp"), 1), 0);
    EXPECT_FALSE(document->GetLoadWarnings().ErrorText().isEmpty());
    EXPECT_EQ(FieldText(document), before);
    // Compares addresses: the very same shader object must still be in place, not an equal one
    // loaded anew.
    EXPECT_EQ(document->GetBackgroundShader(), texture);
}

TEST_F(KgenDocFormatsTest, NamesDifferingOnlyInCaseAreTwoFiles)
{
    // The two names differ only in their first letter, so the test needs a file system that tells
    // case apart; elsewhere the second save would replace the first file.
    SaveFields(Path("Title.kvo"), {QStringLiteral("Upper")});
    SaveFields(Path("title.kvo"), {QStringLiteral("Lower")});
    KGEN_DOC* document = Document();
    document->OnNewDocument();
    ASSERT_EQ(document->OpenFile(Path("Title.kvo"), 1), 1);
    EXPECT_EQ(FieldTexts(document), QStringLiteral("Upper"));
    // Being unmodified matters for the opens that follow, since the last step depends on the
    // graphic having no changes.
    ASSERT_FALSE(document->IsModified());
    ASSERT_EQ(document->OpenFile(Path("title.kvo"), 1), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    EXPECT_EQ(FieldTexts(document), QStringLiteral("Lower"));
    // The graphic's own file, unmodified, is not read again (what it holds now is not
    // taken).
    write_file(Path("title.kvo"), bytes_of(Path("Title.kvo")));
    EXPECT_EQ(document->OpenFile(Path("title.kvo"), 1), 1);
    EXPECT_EQ(FieldTexts(document), QStringLiteral("Lower"));
}

TEST_F(KgenDocFormatsTest, AppendingAddsTheOtherGraphicsLayersLast)
{
    const QString three = Path("three.kvo");
    SaveFields(three, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    const QString two = Path("two.kvo");
    SaveFields(two, {QStringLiteral("Alpha"), QStringLiteral("Beta")});
    KGEN_DOC* document = Document();
    // The graphic with two layers was saved last, so it is the one in the document and the one
    // appended to.
    ASSERT_EQ(document->GetPathName(), two);
    KPTR<KCOLOR> blue(new KCOLOR(RGBA::Blue));
    // The test keeps its own reference, so the address compared after appending stays valid even
    // if the document were to drop the shader.
    document->SetBackgroundShader(blue.get(), false);
    // Setting the background may count as a change; clearing the mark means that the one found
    // after appending comes from the append.
    document->SetModified(false);

    const QString before = FieldTexts(document);
    ASSERT_EQ(before.split(u'|').size(), 2);
    ASSERT_EQ(document->AppendFile(three), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    // Two layers of its own plus three appended.
    EXPECT_EQ(document->GetLayerCount(), 5);
    EXPECT_EQ(FieldTexts(document), before + "|" + m_saved_texts[three]);
    EXPECT_EQ(document->GetBackgroundShader(), blue.get());
    EXPECT_FALSE(document->IsBackgroundHidden());
    EXPECT_EQ(document->GetPathName(), two);
    EXPECT_TRUE(document->IsModified());
    // Each layer reached by the links must also be known to the document as its own, the appended
    // ones included.
    for (LAYER* layer = document->GetFirstLayer(); layer; layer = layer->GetNextLayer(false))
        EXPECT_TRUE(document->ContainsNode(layer));

    // What cannot be appended changes nothing.
    write_file(Path("cut.kvo"), bytes_of(three).left(200));
    write_file(Path("notes.txt"), "text");
    // Three ways to fail: a graphic cut off after 200 bytes, a file that isn't a graphic, and a
    // name with no file. The layer count stays 5 after each.
    for (const QString& name : {QStringLiteral("cut.kvo"), QStringLiteral("notes.txt"), QStringLiteral("none.kvo")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(document->AppendFile(Path(name)), 0);
        EXPECT_FALSE(document->GetLoadWarnings().ErrorText().isEmpty());
        EXPECT_EQ(document->GetLayerCount(), 5);
    }
}

TEST_F(KgenDocFormatsTest, ASavedSelectionIsInsertedIntoTheGraphicItIsOpenedIn)
{
    SaveFields(Path("all.kvo"), {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    KGEN_DOC* document = Document();
    // Passing false clears the selection, so the save below has nothing to write.
    document->SelectAll(false);
    // Nothing selected: no file.
    EXPECT_EQ(document->SaveNative(Path("nothing.kvo"), true, true), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("nothing.kvo")));
    document->GetLayer(2)->SetSelect(true);
    // The layer's flag was set directly, so the document's tally of what is selected has to be
    // brought up to date before the save.
    document->RecountSelection();
    const QString part = Path("part.kvo");
    ASSERT_EQ(document->SaveNative(part, true, true), 1);
    // The graphic itself is not renamed by saving a part of it.
    EXPECT_EQ(document->GetPathName(), Path("all.kvo"));

    document->OnNewDocument();
    Run(QStringLiteral("type Base"));
    // A file saved from a selection is added to what is there: the typed layer and the inserted
    // one make 2. The graphic also stays unnamed instead of taking the part's path.
    ASSERT_EQ(document->OpenFile(part, 1), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    EXPECT_EQ(document->GetLayerCount(), 2);
    EXPECT_TRUE(FieldTexts(document).contains(QStringLiteral("Two"))) << FieldTexts(document).toStdString();
    EXPECT_TRUE(FieldTexts(document).contains(QStringLiteral("Base")));
    EXPECT_FALSE(FieldTexts(document).contains(QStringLiteral("One")));
    EXPECT_TRUE(document->GetPathName().isEmpty());

    // A whole graphic's file replaces the graphic instead.
    ASSERT_EQ(document->OpenFile(Path("all.kvo"), 1), 1);
    EXPECT_EQ(FieldTexts(document), m_saved_texts[Path("all.kvo")]);
}

TEST_F(KgenDocFormatsTest, APictureIsSavedAtTheSaveRaster)
{
    KGEN_DOC* document = Document();
    // A copy, taken before the save, to compare with the document's raster afterwards.
    const VIDEO_RASTER own = document->GetRaster();
    Run(QStringLiteral("background_shader (rgb 0 75 75)"));
    GRAPHIC_SAVE_OPTIONS options;
    options.export_key = 0;
    options.raster = VIDEO_RASTER(1920, 1080, aspect_16x9);
    document->SetSaveOptions(options);
    const QString path = Path("wide.tga");
    // The .tga extension makes this a picture save, though the call is the one used for graphics.
    ASSERT_EQ(document->SaveNative(path, true, false), 1) << current_message_text().toStdString();
    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    TARGA_HEADER header;
    QString error;
    // The header alone gives the size; the pixels aren't read.
    ASSERT_EQ(read_targa_header(file, header, error), 1) << error.toStdString();
    EXPECT_EQ(header.width, 1920);
    EXPECT_EQ(header.height, 1080);
    // The graphic stays at its own raster.
    EXPECT_TRUE(document->GetRaster().Matches(own));
}

TEST_F(KgenDocFormatsTest, AFailedSaveLeavesTheFileThatWasThere)
{
    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Saved"));
    const QByteArray old_bytes("the file that was there");
    struct CASE {
        const char* name;
        const char* file;
        // Brings about the failure. It runs after the old file is written and just before the
        // save.
        std::function<void()> arrange;
        bool selection;
    };
    const CASE cases[] = {
        {"a native save whose file fails while it is written", "native.kvo",
         [] {
             // Replaces the save file the document would use by one whose commit throws a full
             // disk, so the failure comes at the last step, when the new contents would take the
             // target's place.
             set_doc_save_file_factory([](const QString& target) {
                 struct FAILING : DOC_SAVE_FILE {
                     using DOC_SAVE_FILE::DOC_SAVE_FILE;
                     void Commit() override { throw FILE_ERROR(FILE_ERROR::diskFull, Target()); }
                 };
                 return std::unique_ptr<DOC_SAVE_FILE>(new FAILING(target));
             });
         },
         false},
        {"a selection save whose file fails", "part.kvo",
         [this] {
             // Something has to be selected, or the save would give 0 for want of a selection and
             // never reach the failing file.
             Document()->GetLayer(1)->SetSelect(true);
             Document()->RecountSelection();
             set_doc_save_file_factory([](const QString& target) {
                 struct FAILING : DOC_SAVE_FILE {
                     using DOC_SAVE_FILE::DOC_SAVE_FILE;
                     void Commit() override { throw FILE_ERROR(FILE_ERROR::diskFull, Target()); }
                 };
                 return std::unique_ptr<DOC_SAVE_FILE>(new FAILING(target));
             });
         },
         true},
        {"a rolling graphic as a Targa picture", "roll.tga", [this] { Document()->SetGraphicType(graphic_roll); },
         false},
        {"a picture at a raster too large to render", "huge.tga",
         [this] {
             GRAPHIC_SAVE_OPTIONS options;
             // Four million million pixels, far more than can be held in memory, so rendering must
             // fail before there is a picture to write.
             options.raster = VIDEO_RASTER(2000000, 2000000, aspect_4x3);
             Document()->SetSaveOptions(options);
         },
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one document, so type and options are put back first; otherwise the
        // rolling type would carry over into the next case and be the reason for its failure.
        document->SetGraphicType(graphic_cut);
        document->SetSaveOptions(GRAPHIC_SAVE_OPTIONS());
        const QString path = Path(c.file);
        write_file(path, old_bytes);
        c.arrange();
        EXPECT_EQ(document->SaveNative(path, true, c.selection), 0);
        // The factory is global and would make later saves fail too. The check before it is a
        // non-fatal one, so a wrong result doesn't skip this line.
        set_doc_save_file_factory(nullptr);
        EXPECT_EQ(bytes_of(path), old_bytes);
        // The filter keeps names that contain the case's file name, hidden ones included. A
        // temporary such as "native.kvo.tmp" left behind would make the count 2.
        EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden).filter(c.file).size(), 1)
            << QDir(m_folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
    document->SetGraphicType(graphic_cut);
}
} // namespace

namespace
{
// Counts the graphics whose associated effect was asked to play.
class EFFECT_COUNTER : public TITLE_DOC_LINK_CHAIN {
public:
    void PlayAssociatedEffect(KGEN_DOC* document, bool force) override
    {
        // Forced plays are passed on but not counted. The path is read at the time of the call, so
        // the graphic must already have its name by then.
        if (!force)
            played << document->GetPathName();
        // Hands the call to the link that was there before, so the chain works as usual; the
        // previous link must be set before any call arrives.
        Previous().PlayAssociatedEffect(document, force);
    }
    QStringList played;
};

TEST_F(KgenDocFormatsTest, AnAssociatedEffectPlaysOnlyForGraphicsFromTheGraphicsFolders)
{
    PREFERENCE* preferences = GetPreferences();
    const QString kept_dir = preferences->GetGraphicDir();
    const QString kept_path = preferences->GetSearchPath(PREFERENCE::kind_graphic);
    const QString graphics = Path("graphics");
    const QString searched = Path("searched");
    const QString elsewhere = Path("downloads");
    for (const QString& folder : {graphics, searched, elsewhere})
        QDir().mkpath(folder);
    preferences->SetDefaultDir(PREFERENCE::kind_graphic, graphics);
    // The list is split at semicolons, and its first folder doesn't exist, so the search has to go
    // on to the second.
    preferences->SetSearchPath(PREFERENCE::kind_graphic, Path("none") + ";" + searched);

    KGEN_DOC* document = Document();
    Run(QStringLiteral("type Wipe"));
    document->SetAssociatedEffect(QStringLiteral("wipe.efx"));
    // The same graphic, effect included, goes to all three folders, so only the place it is opened
    // from can make a difference.
    for (const QString& folder : {graphics, searched, elsewhere})
        ASSERT_EQ(document->SaveNative(folder + "/wipe.kvo", true, false), 1);
    // The effect is removed for the last file, which gives a graphic with nothing to play.
    document->SetAssociatedEffect(QString());
    ASSERT_EQ(document->SaveNative(elsewhere + "/plain.kvo", true, false), 1);

    EFFECT_COUNTER counter;
    // Linked in only after the saves, so just the opens below are counted. The call returns the
    // link it replaces, which the counter needs for passing calls on.
    counter.previous = set_title_doc_link(&counter);
    for (const QString& path : {graphics + "/wipe.kvo", searched + "/wipe.kvo", elsewhere + "/wipe.kvo",
                                elsewhere + "/plain.kvo"}) {
        document->OnNewDocument();
        // Non-fatal, so that a failed open still reaches the lines that restore the link and the
        // preferences.
        EXPECT_EQ(document->OpenFile(path, 1), 1) << path.toStdString();
    }
    // The counter is a local object, so it must be out of the chain before the test returns, or
    // the chain would point at a dead object.
    set_title_doc_link(counter.previous);
    preferences->SetDefaultDir(PREFERENCE::kind_graphic, kept_dir);
    preferences->SetSearchPath(PREFERENCE::kind_graphic, kept_path);

    // Two of the four opens count, in the order they were made: the graphics folder and the
    // searched folder.
    EXPECT_EQ(counter.played, QStringList({graphics + "/wipe.kvo", searched + "/wipe.kvo"}));
}
} // namespace
