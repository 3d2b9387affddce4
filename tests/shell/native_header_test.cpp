/*
 * Checks the header of natively saved documents from both sides: the bytes that saving writes, and
 * what loading makes of good, damaged, old and foreign bytes. A test typically saves an
 * HDR_TEST_DOC into the fixture's folder, reads the raw bytes, finds a field by adding to the size
 * of HeaderStart, and loads the file into a second document. Refusal tests patch a good file, so
 * that little more than the field in question differs. Hooks, preferences and the program name are
 * process-wide, so the fixture puts them back after each test.
 */
#include "doc_test_docs.h"
#include "test_doc_manager.h"

#include "core/memfile.h"
#include "core/version.h"
#include "platform/archive.h"
#include "klang/preference.h"
#include "pixels/video_raster.h"
#include "shell/native_header.h"

#include <QCoreApplication>
#include <QtEndian>
#include <gtest/gtest.h>

namespace
{
// TearDown also runs when a failed ASSERT leaves a test body early, so the process-wide state is
// put back then too. The program name set here is part of the refusal texts the tests expect.
class NativeHeaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        divud_doc_hooks() = DIVUD_DOC_HOOKS();
        // Documents take the world source's raster: NTSC until a standard is applied.
        reset_video_world();
        // Refusals name the program when no template names the document.
        m_program_name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("Vellastro Pro"));
        folder = fresh_folder("header");
    }
    void TearDown() override
    {
        divud_doc_hooks() = DIVUD_DOC_HOOKS();
        reset_preferences();
        QCoreApplication::setApplicationName(m_program_name);
    }

    // The bytes a document of the test class writes up to its picture table.
    static QByteArray HeaderStart(uint16_t format, const QString& comment)
    {
        // The first 10 bytes are fixed: four of magic at 0, the format at 4, the class schema at 6
        // and the length of the class name at 8. The 12 bytes of the name follow without a
        // terminator, so the release string starts at 22.
        QByteArray bytes("kavo");
        bytes += le16(format) + le16(1) + le16(12) + QByteArray("HDR_TEST_DOC");
        bytes += wide_string(QString::fromLatin1(vellastro_release)) + le32(vellastro_build_number);
        // The NTSC raster that SetUp puts in force, then the 4:3 ratio and the world height of
        // 480. Loading sets the file's height against the current one to get the world scale.
        bytes += le32(720) + le32(486) + f64(4.0 / 3.0) + f64(480.0);
        bytes += wide_string(comment);
        return bytes;
    }
    // The leading word is the schema of the document's own body, apart from the class schema in
    // the header. Bodies of the old two-byte form lack it.
    static QByteArray Body(int32_t value, const QString& text) { return le16(1) + le32(value) + wide_string(text); }

    QString folder;

private:
    QString m_program_name;
};

// The content decides the format from the top down: a header value other than 0 needs 4, else a
// cap size needs 3, else more than one table entry needs 2, else 1 is enough. So -1 with a cap
// size and nine pictures still gives 4.
TEST_F(NativeHeaderTest, FormatVersionFollowsWhatTheHeaderMustHold)
{
    struct ROW {
        const char* name;
        int32_t header_value;
        bool cap_size;
        int count;
        int format;
    } rows[] = {
        {"nothing extra", 0, false, 1, 1},
        {"several pictures", 0, false, 3, 2},
        {"cap size", 0, true, 1, 3},
        {"cap size and pictures", 0, true, 3, 3},
        {"header value wins", 5, false, 1, 4},
        {"header value with everything", -1, true, 9, 4},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(native_header_format(row.header_value, row.cap_size, row.count), row.format);
    }
}

TEST_F(NativeHeaderTest, DocumentWithoutPicturesIsWrittenByteForByteAndReloadsEqual)
{
    HDR_TEST_DOC document;
    document.value = -123456;
    document.text = "Weather at six";
    document.SetComment("Evening news");
    const QString path = folder + "/news.kvo";
    ASSERT_EQ(document.SaveNativeToFile(path, true), 1);

    // The two zero words are the preview offset and the single table entry, which exists even
    // without pictures. Format 1 writes no count before them.
    const QByteArray expected =
        HeaderStart(1, "Evening news") + le32(0) + le32(0) + Body(-123456, "Weather at six");
    EXPECT_EQ(read_file(path).toHex(' '), expected.toHex(' '));

    {
        HDR_TEST_DOC reloaded;
        ASSERT_EQ(reloaded.LoadFromFile(path, nullptr, 0), 1) << reloaded.GetLoadWarnings().ErrorText().toStdString();
        EXPECT_EQ(reloaded.value, -123456);
        EXPECT_EQ(reloaded.text, "Weather at six");
        EXPECT_EQ(reloaded.GetComment(), "Evening news");
        EXPECT_EQ(reloaded.GetRelease(), QString::fromLatin1(vellastro_release));
        EXPECT_EQ(reloaded.GetBuildNumber(), vellastro_build_number);
        EXPECT_EQ(reloaded.GetRaster(), document.GetRaster());
        EXPECT_EQ(reloaded.GetPictureTable(), std::vector<uint32_t>{0});
        EXPECT_EQ(reloaded.GetPreviewOffset(), 0u);
        EXPECT_DOUBLE_EQ(reloaded.GetWorldScale(), 1.0);
        EXPECT_EQ(reloaded.GetPathName(), path);
        EXPECT_FALSE(reloaded.IsModified());
    }
}

TEST_F(NativeHeaderTest, OptionalFieldsFollowTheFormatVersion)
{
    // Cap size 7 shows that the header holds just a flag: it is written and read back as 1. The
    // header value row sets a cap size as well, because format 4 carries both fields.
    struct ROW {
        const char* name;
        int32_t cap_size;
        int32_t header_value;
        int pictures;
        uint16_t format;
    } rows[] = {
        {"two pictures", 0, 0, 2, 2},
        {"cap size", 7, 0, 0, 3},
        {"header value", 1, 0x12345678, 0, 4},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        use_cap_size(row.cap_size);
        HDR_TEST_DOC document;
        document.header_value = row.header_value;
        for (int i = 0; i < row.pictures; ++i)
            document.pictures.emplace_back(new HDR_TEST_PIC(i + 1));
        const QString path = folder + "/optional.kvo";
        ASSERT_EQ(document.SaveNativeToFile(path, true), 1);
        const QByteArray bytes = read_file(path);
        EXPECT_EQ(bytes.mid(4, 2), le16(row.format));

        const int count = std::max(row.pictures, 1);
        // Walks the optional fields in file order. Beyond the common start, two pictures take 4 +
        // 4 + 8 = 16 bytes, the cap size row 4 + 4 + 4 + 4 = 16, and the header value row 4 more,
        // 20, before the body begins.
        int at = HeaderStart(row.format, QString()).size();
        if (row.format >= 2) {
            EXPECT_EQ(bytes.mid(at, 4), le32(count));
            at += 4;
        }
        at += 4 + 4 * count;   // preview offset and table
        if (row.format >= 3) {
            EXPECT_EQ(bytes.mid(at, 4), le32(row.cap_size != 0 ? 1 : 0));
            at += 4;
        }
        if (row.format == 4) {
            EXPECT_EQ(bytes.mid(at, 4), le32(row.header_value));
            at += 4;
        }
        EXPECT_EQ(bytes.mid(at, 2), le16(1)) << "the body follows the header";

        HDR_TEST_DOC reloaded;
        ASSERT_EQ(reloaded.LoadFromFile(path, nullptr, 0), 1);
        // Relies on each row of format 3 or 4 having a cap size other than 0.
        EXPECT_EQ(reloaded.GetCapSize(), row.format >= 3 ? 1 : 0);
        EXPECT_EQ(reloaded.HeaderValue(), row.header_value);
        EXPECT_EQ(static_cast<int>(reloaded.GetPictureTable().size()), count);
    }
}

TEST_F(NativeHeaderTest, DamagedOrForeignHeadersAreRefusedAndTheDocumentKeepsItsContents)
{
    HDR_TEST_DOC source;
    source.value = 42;
    const QString good_path = folder + "/good.kvo";
    ASSERT_EQ(source.SaveNativeToFile(good_path, true), 1);
    const QByteArray good = read_file(good_path);
    const int after_class = 10 + 12;

    // Keeps the magic, schema and class of the good file and exchanges format, release and build.
    // The skip past the old release counts on it having as many characters as "1.0".
    auto with_format = [&](uint16_t format, const QString& release, uint32_t build) {
        QByteArray bytes = good.left(4) + le16(format) + good.mid(6, after_class - 6);
        bytes += wide_string(release) + le32(build) + good.mid(after_class + wide_string("1.0").size() + 4);
        return bytes;
    };
    auto with_class = [&](uint16_t schema, const QByteArray& name) {
        return good.left(6) + le16(schema) + le16(name.size()) + name + good.mid(after_class);
    };

    // A newer format is refused whatever follows it, and the release and build that could be read
    // go into the text. In the two cut rows none could, so the empty release leaves two spaces
    // before "Build". The row cut inside its class holds no class name, so the HDR_TEST_DOC in its
    // message cannot come from the file.
    struct ROW {
        const char* name;
        QByteArray bytes;
        QString error;   // empty: any text
        // Just the DIVUD_DOC row gives 1: its class is wrong for an HDR_TEST_DOC but right for the
        // plain document that reads the header at the end of the loop.
        int plain = 0;   // what a plain document's header read gives
    } rows[] = {
        {"format version 5", with_format(5, "9.1", 77), "Incompatible HDR_TEST_DOC created with Release 9.1 Build 77"},
        {"format version 5 cut after its class", with_format(5, "", 0).left(after_class),
         "Incompatible HDR_TEST_DOC created with Release  Build 0"},
        {"format version 5 cut inside its class", good.left(4) + le16(5) + le16(1),
         "Incompatible HDR_TEST_DOC created with Release  Build 0"},
        {"wrong magic", "kava" + good.mid(4), "Not a Vellastro Pro document"},
        {"two bytes of nothing", QByteArray("\x01\x02", 2) + good.mid(2), "Not a Vellastro Pro document"},
        {"unknown class", with_class(1, "NO_SUCH_DOC"), "Not a Vellastro Pro document"},
        {"another document class", with_class(1, "DIVUD_DOC"), "Not a Vellastro Pro document", 1},
        {"not a document class", with_class(1, "HDR_TEST_PIC"), "Not a Vellastro Pro document"},
        {"class name of 64 characters", with_class(1, QByteArray(64, 'A')), "Not a Vellastro Pro document"},
        {"other class schema", with_class(2, "HDR_TEST_DOC"), "Unexpected Vellastro Pro schema 2"},
        {"cut inside the header", good.left(40), QString()},
        {"empty file", QByteArray(), QString()},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = folder + "/bad.kvo";
        write_file(path, row.bytes);
        HDR_TEST_DOC document;
        // Differs from the 42 in the good file, so a load that changed the document before
        // refusing would show.
        document.value = 7;
        document.SetComment("kept");
        EXPECT_EQ(document.LoadFromFile(path, nullptr, 0), 0);
        const QString error = document.GetLoadWarnings().ErrorText();
        if (row.error.isEmpty())
            EXPECT_FALSE(error.isEmpty());
        else
            EXPECT_EQ(error, row.error);
        EXPECT_EQ(document.value, 7);
        EXPECT_EQ(document.GetComment(), "kept");
        EXPECT_TRUE(document.GetPathName().isEmpty());

        DIVUD_DOC plain;
        EXPECT_EQ(plain.ReadHeader(path), row.plain) << "a plain document reads any document's header";
    }
}

// A count of 0x7FFFFFFF entries at four bytes each would ask for about 8.6 GB. The load has to
// fail with an error text and leave the document its one-entry table.
TEST_F(NativeHeaderTest, HugePictureCountIsRefusedBeforeAnythingIsAllocated)
{
    HDR_TEST_DOC source;
    source.pictures.emplace_back(new HDR_TEST_PIC(1));
    source.pictures.emplace_back(new HDR_TEST_PIC(2));
    const QString path = folder + "/count.kvo";
    ASSERT_EQ(source.SaveNativeToFile(path, true), 1);
    QByteArray bytes = read_file(path);
    const int count_at = HeaderStart(2, QString()).size();
    ASSERT_EQ(bytes.mid(count_at, 4), le32(2));
    bytes.replace(count_at, 4, le32(0x7FFFFFFF));
    write_file(path, bytes);

    HDR_TEST_DOC document;
    EXPECT_EQ(document.LoadFromFile(path, nullptr, 0), 0);
    EXPECT_FALSE(document.GetLoadWarnings().ErrorText().isEmpty());
    EXPECT_EQ(document.GetPictureTable().size(), 1u);
}

// The old form is built by hand: a two-byte mark stands in place of magic and format, and neither
// release nor build number is stored. The reader supplies them itself, as 0.8 and 0.
TEST_F(NativeHeaderTest, OldTwoByteFormLoadsAsRelease08Build0WithoutSchemaWords)
{
    QByteArray bytes("\xC0\xDE", 2);
    bytes += le16(1) + le16(12) + QByteArray("HDR_TEST_DOC");
    bytes += le32(640) + le32(480) + f64(4.0 / 3.0) + f64(240.0) + wide_string("from 1995");
    bytes += le32(0) + le32(0);   // preview offset, one table entry
    bytes += le32(99) + wide_string("old body");   // no schema word in an old body
    const QString path = folder + "/old.kvo";
    write_file(path, bytes);

    HDR_TEST_DOC document;
    ASSERT_EQ(document.LoadFromFile(path, nullptr, 0), 1) << document.GetLoadWarnings().ErrorText().toStdString();
    EXPECT_EQ(document.GetRelease(), "0.8");
    EXPECT_EQ(document.GetBuildNumber(), 0);
    EXPECT_TRUE(document.IsOldFormat());
    EXPECT_EQ(document.value, 99);
    EXPECT_EQ(document.text, "old body");
    EXPECT_EQ(document.GetComment(), "from 1995");
    EXPECT_EQ(document.GetPictureTable(), std::vector<uint32_t>{0});
    // The file's world was half the current height: its coordinates scale up by 2.
    EXPECT_DOUBLE_EQ(document.GetWorldScale(), 2.0);
    // The box stays in the file's own units, measured from the middle: 240 / 2 = 120 to the top,
    // and 240 * 4 / 3 / 2 = 160 to the right.
    EXPECT_DOUBLE_EQ(document.GetWorldBox().top, 120.0);
    EXPECT_DOUBLE_EQ(document.GetWorldBox().right, 160.0);
}

TEST_F(NativeHeaderTest, PictureTableKeepsEveryEntryAndFindsLaterPictures)
{
    HDR_TEST_DOC document;
    document.preview = new HDR_TEST_PIC(5);
    document.pictures.emplace_back(new HDR_TEST_PIC(11));
    // A null picture keeps its place as offset 0, so the picture after it stays at index 2 instead
    // of moving up.
    document.pictures.emplace_back(nullptr);
    document.pictures.emplace_back(new HDR_TEST_PIC(33));
    const QString path = folder + "/pictures.kvo";
    ASSERT_EQ(document.SaveNativeToFile(path, true), 1);

    // The header's offsets point at the pictures behind the body.
    const QByteArray bytes = read_file(path);
    // Three entries need format 2, so a 4-byte count comes before the preview offset. The entries
    // lie 4, 8 and 12 bytes after that offset.
    const int preview_at = HeaderStart(2, QString()).size() + 4;
    const uint32_t preview = qFromLittleEndian<uint32_t>(bytes.constData() + preview_at);
    const uint32_t first = qFromLittleEndian<uint32_t>(bytes.constData() + preview_at + 4);
    EXPECT_EQ(qFromLittleEndian<uint32_t>(bytes.constData() + preview_at + 8), 0u);
    const uint32_t third = qFromLittleEndian<uint32_t>(bytes.constData() + preview_at + 12);
    ASSERT_GT(preview, 0u);
    EXPECT_EQ(bytes.mid(preview, 4), le32(5));
    EXPECT_EQ(bytes.mid(first, 4), le32(11));
    EXPECT_EQ(bytes.mid(third, 4), le32(33));
    EXPECT_EQ(document.GetPreviewOffset(), preview);

    HDR_TEST_DOC header;   // reads its stored pictures as the test's pictures
    ASSERT_EQ(header.ReadHeader(path), 1);
    EXPECT_EQ(header.GetPictureTable(), (std::vector<uint32_t>{first, 0, third}));
    struct ROW {
        int index;
        int value;   // 0: no picture
    } rows[] = {{0, 11}, {1, 0}, {2, 33}, {3, 0}, {-1, 0}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.index);
        auto* picture = dynamic_cast<HDR_TEST_PIC*>(header.ReadStoredPicture(row.index));
        EXPECT_EQ(picture ? picture->value : 0, row.value);
    }
    auto* read_preview = dynamic_cast<HDR_TEST_PIC*>(header.ReadPreview());
    ASSERT_NE(read_preview, nullptr);
    EXPECT_EQ(read_preview->value, 5);
    EXPECT_EQ(header.ReadPictureAt(path, uint32_t(bytes.size()) + 100), nullptr);
    // Comes after the last use of the pictures read above, which the test does not delete itself.
    KOBJ::FreeTempList();
}

TEST_F(NativeHeaderTest, EmbeddedPictureFileSitsAtTheLastTableEntry)
{
    HDR_TEST_DOC document;
    document.embedded = QByteArray("TRUEVISION-XFILE picture bytes");
    const QString path = folder + "/embedded.kvo";
    ASSERT_EQ(document.SaveNativeToFile(path, true), 1);
    const QByteArray bytes = read_file(path);
    // With a single table entry the format is 1 and has no count, so the entry comes directly
    // after the 4-byte preview offset. It is both the first and the last entry.
    const int table_at = HeaderStart(1, QString()).size() + 4;
    const uint32_t offset = qFromLittleEndian<uint32_t>(bytes.constData() + table_at);
    ASSERT_GT(offset, 0u);
    EXPECT_EQ(bytes.mid(offset, 4), le32(document.embedded.size()));
    EXPECT_EQ(bytes.mid(offset + 4), document.embedded);
    EXPECT_EQ(document.GetPictureTable(), std::vector<uint32_t>{offset});
}

TEST_F(NativeHeaderTest, OnlyMemoryImagesCarryPathAndModifiedFlag)
{
    HDR_TEST_DOC document;
    document.value = 3;
    document.SetPathText("/titles/news.kvo");
    document.SetModifiedFlag(true);

    struct ROW {
        const char* name;
        bool file_image;
    } rows[] = {{"memory image", false}, {"file image", true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        MEMFILE image;
        // The same MEMFILE is stored to and loaded from, so the flag holds for both: writer and
        // reader have to agree on whether path and modified flag are present.
        image.SetFileArchiveFlag(row.file_image ? 1 : 0);
        ASSERT_EQ(document.StoreToFile(image), 1);
        const QByteArray bytes(reinterpret_cast<const char*>(image.Data()), image.Length());
        const QByteArray trailer = wide_string("/titles/news.kvo") + QByteArray(1, '\x01');
        EXPECT_EQ(bytes.contains(trailer), !row.file_image);

        image.Seek(0);
        HDR_TEST_DOC copy;
        ARCHIVE archive(&image, ARCHIVE::load, &copy);
        copy.Serialize(archive);
        EXPECT_EQ(copy.value, 3);
        EXPECT_EQ(copy.GetPathName(), row.file_image ? QString() : QString("/titles/news.kvo"));
        EXPECT_EQ(copy.GetPathName().isEmpty(), row.file_image);
    }
}

TEST_F(NativeHeaderTest, TemplateNamesTheDocumentClassAndTheRefusal)
{
    // The program's style template, whose document class is the plain document base.
    TEST_DOC_MANAGER documents;
    documents.Template(3)->SetHeaderClass(SERIAL_CLASS_OF(DIVUD_DOC));

    HDR_TEST_DOC loose;   // no kind: its own class is written
    const QString path = folder + "/loose.kvo";
    ASSERT_EQ(loose.SaveNativeToFile(path, true), 1);

    HDR_TEST_DOC style;
    style.SetKind(3);
    // The file names HDR_TEST_DOC, but kind 3 takes its class from the template, now DIVUD_DOC.
    // The refusal therefore uses the template's name instead of the program's.
    EXPECT_EQ(style.LoadFromFile(path, nullptr, 0), 0);
    EXPECT_EQ(style.GetLoadWarnings().ErrorText(), "Not a Style document");

    const QString styled = folder + "/style.kvo";
    ASSERT_EQ(style.SaveNativeToFile(styled, true), 1);
    // From offset 6, two bytes of schema, two of length and the nine characters of DIVUD_DOC make
    // 13. The template's class is written although the object is an HDR_TEST_DOC.
    EXPECT_EQ(read_file(styled).mid(6, 13), le16(1) + le16(9) + QByteArray("DIVUD_DOC"));
}
} // namespace
