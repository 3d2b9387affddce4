/*
 * Pins down the byte format of ARCHIVE for strings, counts and objects, along with the
 * Windows-1252 conversion behind the 8-bit strings. Most tests store into a MEMORY_FILE, compare
 * the raw bytes, then rewind and load them through a second archive. Others feed handwritten hex
 * through load_cause, which turns a thrown ARCHIVE_ERROR into its cause so that good and bad input
 * fit in the same table. NUMBER_OBJ is the sample class for the object tests and must be
 * registered before its name can be looked up on loading.
 */
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/codepage.h"
#include "platform/serial_class.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// A plain serialisable object with one number.
class NUMBER_OBJ : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(NUMBER_OBJ)

public:
    uint32_t number = 0;
    // One method serves both directions, so the two branches must keep the same field order and
    // widths.
    void Serialize(ARCHIVE& archive) override
    {
        if (archive.IsStoring())
            archive.WriteU32(number);
        else
            number = archive.ReadU32();
    }
};
// The 3 is the schema written into class records. Loading accepts a record with 2 but refuses one
// with 4, so changing it alters the expected bytes and the schema rows below.
IMPLEMENT_SERIAL_CLASS(NUMBER_OBJ, SERIAL_OBJECT, 3)

// The test classes register as the program loads: the registry takes records in any order.
static const bool archive_test_classes_registered = (register_class_NUMBER_OBJ(), true);

// The constructor copies the bytes, so the result stays valid after the file changes or goes away.
QByteArray bytes_of(const MEMORY_FILE& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.Data()), file.Length());
}

// fromHex skips characters that are not hex digits, so rows may contain spaces to group bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Loads bytes through an archive and returns what the body read, or the error cause.
template <class F>
int load_cause(const QByteArray& bytes, F body)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    try {
        // The body hands its results back through its captures, as the return value carries just
        // the cause.
        body(archive);
    } catch (const ARCHIVE_ERROR& e) {
        return e.cause();
    }
    return ARCHIVE_ERROR::none;
}
} // namespace

TEST(Archive, StringLengthForms)
{
    // Rows sit on both sides of each change of form. 254 fits the single length byte, while 255
    // takes ff and a 16-bit length. 65534 already needs ff, ffff and a 32-bit length, because fffe
    // in the 16-bit place is the marker for wide strings.
    struct ROW {
        int length;
        const char* prefix;   // 0xFF, the 0xFFFE marker, then the length bytes
    } rows[] = {
        {0, "fffeff00"},
        {254, "fffefffe"},
        {255, "fffeffffff00"},
        {65534, "fffeff" "ffffff" "feff0000"},
        {65535, "fffeff" "ffffff" "ffff0000"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.length);
        QString text(row.length, QChar(0x4E2D));   // a character beyond Latin-1
        if (row.length > 0)
            text[0] = 'A';
        MEMORY_FILE file;
        {
            // The inner scope ends the archive before the file's bytes are examined, so anything
            // written at its destruction is included.
            ARCHIVE archive(&file, ARCHIVE::store);
            archive.WriteString(text);
        }
        const QByteArray bytes = bytes_of(file);
        const QByteArray expected_prefix = hex(row.prefix);
        ASSERT_EQ(bytes.left(expected_prefix.size()).toHex(), expected_prefix.toHex());
        // Each character takes two bytes, so length 254 gives 4 + 508 = 512 bytes.
        EXPECT_EQ(bytes.size(), expected_prefix.size() + row.length * 2);
        if (row.length > 0) {
            EXPECT_EQ(bytes.mid(expected_prefix.size(), 2), hex("4100"));
        }

        file.Seek(0);
        ARCHIVE reader(&file, ARCHIVE::load);
        EXPECT_EQ(reader.ReadString(), text);
        EXPECT_EQ(reader.BytesLeft(), 0);
    }
}

TEST(Archive, EightBitStringsAreAcceptedOnReading)
{
    // The first byte is the length and the rest are Windows-1252: 03 43 e9 6b is three characters,
    // C, é and k.
    struct ROW {
        const char* name;
        const char* bytes;
        QString text;
    } rows[] = {
        {"short", "0343e96b", QString::fromUtf8("Cék")},
        {"euro and quotes", "0280 93", QString::fromUtf8("€“")},
        {"empty", "00", QString()},
        {"single zero character reads as empty", "0100", QString()},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        QString read;
        EXPECT_EQ(load_cause(hex(row.bytes), [&](ARCHIVE& a) { read = a.ReadString(); }), ARCHIVE_ERROR::none);
        EXPECT_EQ(read, row.text);
    }
    // A 16-bit 8-bit length: 0xFF, then 300.
    QByteArray long_form = hex("ff2c01");
    // The length bytes 2c 01 are low byte first, 0x012C = 300, matching the bytes appended here.
    long_form.append(QByteArray(300, 'x'));
    QString read;
    EXPECT_EQ(load_cause(long_form, [&](ARCHIVE& a) { read = a.ReadString(); }), ARCHIVE_ERROR::none);
    EXPECT_EQ(read, QString(300, 'x'));

    // Written in the 8-bit form and read back.
    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        archive.WriteString8(QString::fromUtf8("Ä€"));
    }
    EXPECT_EQ(bytes_of(file).toHex(), QByteArray("02c480"));
}

TEST(Archive, LengthsAndCountsBeyondTheDataAreRefusedBeforeAllocating)
{
    // In the first row the length 05 promises ten bytes but one follows. The huge rows end in
    // ffffff7f, a length of 0x7FFFFFFF with no data behind it.
    struct ROW {
        const char* name;
        const char* bytes;
        int cause;
    } rows[] = {
        {"unicode length past the end", "fffeff0541", ARCHIVE_ERROR::endOfFile},
        {"huge 32-bit unicode length", "fffeffffffffffffff7f", ARCHIVE_ERROR::endOfFile},
        {"huge 32-bit 8-bit length", "ffffffffffff7f", ARCHIVE_ERROR::endOfFile},
        {"no bytes at all", "", ARCHIVE_ERROR::endOfFile},
        {"half a length word", "ff", ARCHIVE_ERROR::endOfFile},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(load_cause(hex(row.bytes), [](ARCHIVE& a) { a.ReadString(); }), row.cause);
    }
    EXPECT_EQ(load_cause(hex("ffffffffff00"), [](ARCHIVE& a) { a.ReadCount(4); }), ARCHIVE_ERROR::endOfFile);
    // The argument is the least size of one element. Three elements of 2 bytes need 6 and 4
    // remain, so this fails; two need exactly 4 and pass below.
    EXPECT_EQ(load_cause(hex("0300aabbccdd"), [](ARCHIVE& a) { a.ReadCount(2); }), ARCHIVE_ERROR::endOfFile);
    EXPECT_EQ(load_cause(hex("0200aabbccdd"), [](ARCHIVE& a) { EXPECT_EQ(a.ReadCount(2), 2u); }),
              ARCHIVE_ERROR::none);
}

TEST(Archive, CountForms)
{
    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        // 0xFFFE still fits in a plain word here. 0xFFFF is the escape for a 32-bit count, so that
        // value itself must be written in the long form.
        archive.WriteCount(0xFFFE);
        archive.WriteCount(0xFFFF);
        archive.WriteCount(0x12345678);
    }
    EXPECT_EQ(bytes_of(file).toHex(), QByteArray("feffffffffff0000ffff78563412"));
    file.Seek(0);
    ARCHIVE reader(&file, ARCHIVE::load);
    EXPECT_EQ(reader.ReadCount(), 0xFFFEu);
    EXPECT_EQ(reader.ReadCount(), 0xFFFFu);
    EXPECT_EQ(reader.ReadCount(), 0x12345678u);
}

TEST(Archive, ObjectsPastTheShortIndexUseTheLongForm)
{
    // Index 1 is the class, then objects from 2: the 0x8000th entry needs 32 bits.
    const int count = 0x8001;
    std::vector<std::unique_ptr<NUMBER_OBJ>> objects;
    for (int i = 0; i < count; ++i) {
        objects.push_back(std::make_unique<NUMBER_OBJ>());
        objects.back()->number = i;
    }
    MEMORY_FILE file;
    {
        ARCHIVE archive(&file, ARCHIVE::store);
        for (auto& object : objects)
            archive.WriteObject(object.get());
        // Object i gets index i + 2, so the last one, i = 0x8000, has index 0x8002. Both repeats
        // must be stored as references without a second body.
        archive.WriteObject(objects[0].get());        // index 2: short back-reference
        archive.WriteObject(objects.back().get());    // index 0x8002: long back-reference
    }
    const QByteArray bytes = bytes_of(file);
    // The parts are the new-class tag ffff, schema 3, name length 10 and the ten letters of the
    // name.
    EXPECT_EQ(bytes.left(16).toHex(), QByteArray("ffff03000a004e554d4245525f4f424a"));
    // The short reference is 0200. The long one is the escape ff7f followed by 0x8002 in 32 bits.
    EXPECT_EQ(bytes.right(8).toHex(), QByteArray("0200ff7f02800000"));

    file.Seek(0);
    ARCHIVE reader(&file, ARCHIVE::load);
    std::vector<std::unique_ptr<SERIAL_OBJECT>> read;
    for (int i = 0; i < count; ++i)
        read.emplace_back(reader.ReadObject(SERIAL_CLASS_OF(NUMBER_OBJ)));
    EXPECT_EQ(static_cast<NUMBER_OBJ*>(read[count - 1].get())->number, uint32_t(count - 1));
    // A back-reference yields the pointer already owned by read, so it is compared and not wrapped
    // in another unique_ptr.
    EXPECT_EQ(reader.ReadObject(SERIAL_CLASS_OF(NUMBER_OBJ)), read[0].get());
    EXPECT_EQ(reader.ReadObject(SERIAL_CLASS_OF(NUMBER_OBJ)), read.back().get());
    EXPECT_EQ(reader.LastObjectSchema(), 3);
}

TEST(Archive, ClassRecordsAreChecked)
{
    // In the reference rows the high bit marks a class: 0180 asks for class 1, while 0500 asks for
    // object 5. The two mix-up rows first load a valid object, which makes index 1 the class and 2
    // the object, then use each number as the other kind.
    struct ROW {
        const char* name;
        const char* bytes;
        int cause;
    } rows[] = {
        {"unknown class", "ffff01000300585858", ARCHIVE_ERROR::badClass},
        {"newer schema", "ffff04000a004e554d4245525f4f424a01000000", ARCHIVE_ERROR::badSchema},
        {"older schema is read", "ffff02000a004e554d4245525f4f424a01000000", ARCHIVE_ERROR::none},
        {"empty class name", "ffff01000000", ARCHIVE_ERROR::badClass},
        {"class name past the end", "ffff0100ff00414243", ARCHIVE_ERROR::endOfFile},
        {"back-reference to nothing", "0500", ARCHIVE_ERROR::badIndex},
        {"class back-reference to nothing", "0180", ARCHIVE_ERROR::badIndex},
        {"long back-reference to nothing", "ff7f00000100", ARCHIVE_ERROR::badIndex},
        {"class used as an object", "ffff03000a004e554d4245525f4f424a010000000100", ARCHIVE_ERROR::badIndex},
        {"object used as a class", "ffff03000a004e554d4245525f4f424a010000000280", ARCHIVE_ERROR::badIndex},
        {"record without a factory", "ffff00000d0053455249414c5f4f424a454354", ARCHIVE_ERROR::badClass},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<SERIAL_OBJECT>> made;
        EXPECT_EQ(load_cause(hex(row.bytes),
                             [&](ARCHIVE& a) {
                                 // Looping to the end reaches the second tag in rows that have
                                 // one. The first object goes into made, which frees it even when
                                 // a later read throws.
                                 while (a.BytesLeft() > 0)
                                     if (SERIAL_OBJECT* o = a.ReadObject(SERIAL_CLASS_OF(SERIAL_OBJECT));
                                         o && made.empty())
                                         made.emplace_back(o);
                             }),
                  row.cause);
    }
}

TEST(Archive, WritingALoadingArchiveAndReadingAStoringOneAreRefused)
{
    MEMORY_FILE file;
    ARCHIVE storing(&file, ARCHIVE::store);
    EXPECT_THROW(storing.ReadU8(), ARCHIVE_ERROR);
    ARCHIVE loading(&file, ARCHIVE::load);
    EXPECT_THROW(loading.WriteU8(1), ARCHIVE_ERROR);
}

TEST(CodePage, Windows1252BothWays)
{
    // Bytes 81 and 8d have no character in Windows-1252 and map to U+0081 and U+008D, so they
    // survive the round trip.
    struct ROW {
        const char* name;
        const char* utf8;
        const char* cp1252_hex;
    } rows[] = {
        {"ascii", "Title 1", "5469746c652031"},
        {"accented", "Ünïcødé", "dc6eef63f864e9"},
        {"euro, dashes and quotes", "€–—‘’“”", "809697919293 94"},
        {"undefined bytes pass through", "\xc2\x81\xc2\x8d", "818d"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QString::fromUtf8(row.utf8);
        const QByteArray bytes = QByteArray::fromHex(QByteArray(row.cp1252_hex).replace(' ', ""));
        EXPECT_EQ(unicode_to_cp1252(text).toHex(), bytes.toHex());
        EXPECT_EQ(cp1252_to_unicode(bytes), text);
    }
    // Characters outside the code page become one '?' each, surrogate pairs included.
    EXPECT_EQ(unicode_to_cp1252(QString::fromUtf8("中文 😀")), QByteArray("?? ?"));
}
