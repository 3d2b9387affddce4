/*
 * Saves custom typefaces to files and reads them back, whole, damaged, changed on disk or replaced
 * by something that is no regular file. Several tests start from save_two_characters, which keeps
 * the typeface in memory for comparison and takes its name out of the live ones. Reading has two
 * stages: read_fac_file loads the descriptors, and GetChar fetches a character's data when it is
 * first asked for. Damage to the first stage therefore gives a null typeface and an error string,
 * while damage to one character gives a null character and a message text.
 */
#include "core/errors.h"
#include "core/kobj_list.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/file_error.h"
#include "render/fac_file.h"
#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "support/special_files.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace
{
// Builds a right-angled triangle whose last point repeats the first, so the figure is closed. Size
// sets the outline and its box, while width is independent of both, so a mix-up of the two would
// show in the tests.
TFCHAR* make_char(char16_t code, int32_t size, double width)
{
    auto* character = new TFCHAR;
    character->code = code;
    character->width = width;
    auto* outline = new POLYDATA;
    outline->AddPoint(POLYDATA::pt_moveto, 0, 0);
    outline->AddPoint(POLYDATA::pt_lineto, size, 0);
    outline->AddPoint(POLYDATA::pt_lineto, size, size);
    outline->AddPoint(POLYDATA::pt_lineto, 0, 0);
    character->outline = outline;
    // Taken after the last AddPoint, since the box is computed from the points present at this
    // moment.
    character->box = outline->GetBounds(true);
    character->name = QStringLiteral("char %1").arg(QChar(code));
    return character;
}

// A custom typeface with edited characters 'A' and 'B', saved to a file.
struct SAVED_FACE {
    // The typeface as it was built, still holding its characters. Saving also leaves file
    // positions in its descriptors, which the damage tests use to find the bytes to change.
    KPTR<TYPEFACE> typeface;
    QString path;
};

SAVED_FACE save_two_characters(const QString& file_name)
{
    SAVED_FACE saved;
    saved.typeface = new TYPEFACE(QStringLiteral("Two (Kavo)"), false, false, true);
    saved.typeface->ascent = 0.75;
    saved.typeface->reference_height = 0.25;
    saved.typeface->AddEditedChar(make_char(u'A', 1000, 0.5));
    saved.typeface->AddEditedChar(make_char(u'B', 1500, 0.625));
    saved.path = test_root_dir() + u'/' + file_name;
    QString error;
    // An EXPECT, because the fatal ASSERT forms of GoogleTest cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(save_fac_file(saved.path, *saved.typeface, &error)) << error.toStdString();
    // Without this the name would stay live, and a later lookup could find this object instead of
    // the file.
    forget_typeface(QStringLiteral("Two (Kavo)"));
    return saved;
}

// Overwrites four bytes in place, lowest byte first: 0x7FFFFFF0 goes out as F0 FF FF 7F. A failed
// ASSERT leaves this helper but not the calling test.
void patch_u32(const QString& path, uint32_t at, uint32_t value)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    file.write(bytes, 4);
}
} // namespace

TEST(FacFileTest, TwoCharactersRoundTrip)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("two.fac"));
    QString error;
    KPTR<TYPEFACE> read(read_fac_file(saved.path, &error));
    ASSERT_TRUE(read) << error.toStdString();
    // read_fac_file gives this general name, not the one the typeface was saved under;
    // find_typeface is what supplies the requested name.
    EXPECT_EQ(read->name, QStringLiteral("Custom Typeface"));
    EXPECT_EQ(read->custom, 1);
    EXPECT_DOUBLE_EQ(read->ascent, 0.75);
    EXPECT_DOUBLE_EQ(read->reference_height, 0.25);
    EXPECT_DOUBLE_EQ(read->x_height, 0.6);   // fixed on reading
    EXPECT_EQ(read->Descriptors().GetCount(), 2);
    EXPECT_TRUE(read->Characters().IsEmpty());   // characters stay on disk until asked for

    for (char16_t code : {u'A', u'B'}) {
        SCOPED_TRACE(char(code));
        TFC_DESC* descriptor = read->FindDescriptor(code);
        ASSERT_NE(descriptor, nullptr);
        // An offset of 0 stands for a character that has no readable data, so a saved one must
        // have another value.
        EXPECT_NE(descriptor->offset, 0u);
        TFCHAR* original = saved.typeface->FindLoadedChar(code);
        TFCHAR* loaded = read->GetChar(code);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->typeface, read.get());
        EXPECT_EQ(loaded->name, original->name);
        EXPECT_DOUBLE_EQ(loaded->width, original->width);
        EXPECT_EQ(loaded->box.top, original->box.top);
        EXPECT_EQ(loaded->box.right, original->box.right);
        EXPECT_TRUE(loaded->outline->IsEquivalent(original->outline.get()));
        // Compares pointers: a second request must return the same object, not a fresh copy from
        // disk.
        EXPECT_EQ(read->GetChar(code), loaded);   // read once, then cached
    }
    // The custom scale: 1 / (6 x reference height).
    TFCHAR* a = read->GetChar(u'A');
    // With a reference height of 0.25 the scale is 1 / 1.5, so the stored width of 0.5 comes out
    // as about 0.333.
    EXPECT_DOUBLE_EQ(a->GetWidth(), 0.5 * (1.0 / 1.5));
    EXPECT_EQ(read->GetChar(u'C'), nullptr);
}

// A custom typeface's own size survives being read and saved again: the second file is the
// first byte for byte, and reading it gives the size again (drawing still scales by 1.0).
TEST(FacFileTest, ASavedTypefaceReadAndSavedAgainKeepsItsOwnSize)
{
    const struct {
        const char* name;
        double own_size;
    } cases[] = {{"a size of its own", 2.5}, {"the plain size", 1.0}, {"a small one", 0.125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<TYPEFACE> made(new TYPEFACE(QStringLiteral("Sized (Kavo)"), false, false, true));
        // The size is set as scale, but after reading it sits in stored_scale while scale is 1.0.
        // Saving has to write the stored one back, or the second file would lose the size.
        made->scale = c.own_size;
        made->AddEditedChar(make_char(u'A', 1000, 0.5));
        const QString first = test_root_dir() + QStringLiteral("/sized_first.fac");
        const QString second = test_root_dir() + QStringLiteral("/sized_second.fac");
        QString error;
        ASSERT_TRUE(save_fac_file(first, *made, &error)) << error.toStdString();
        // The next case builds a typeface of the same name, so this one must be gone from the live
        // names first.
        forget_typeface(QStringLiteral("Sized (Kavo)"));

        KPTR<TYPEFACE> read(read_fac_file(first, &error));
        ASSERT_TRUE(read) << error.toStdString();
        EXPECT_DOUBLE_EQ(read->stored_scale, c.own_size);
        EXPECT_DOUBLE_EQ(read->scale, 1.0);
        ASSERT_TRUE(save_fac_file(second, *read, &error)) << error.toStdString();

        QFile a(first);
        QFile b(second);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll());
        KPTR<TYPEFACE> again(read_fac_file(second, &error));
        ASSERT_TRUE(again) << error.toStdString();
        EXPECT_DOUBLE_EQ(again->stored_scale, c.own_size);
        ASSERT_NE(again->GetChar(u'A'), nullptr);
        // The raw width is the same for every size in the table, so the size is not multiplied
        // into the characters.
        EXPECT_DOUBLE_EQ(again->GetChar(u'A')->width, 0.5);
    }
}

TEST(FacFileTest, OffsetPastTheEndGivesTheMessage)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("past_end.fac"));
    TFC_DESC* descriptor = saved.typeface->FindDescriptor(u'B');
    ASSERT_NE(descriptor, nullptr);
    // The field holding B's offset is patched, not B's data. This comes before read_fac_file
    // because a file altered after reading is refused for every character, which would hide the
    // case meant here.
    patch_u32(saved.path, descriptor->offset_position, 0x7FFFFFF0u);

    QString error;
    KPTR<TYPEFACE> read(read_fac_file(saved.path, &error));
    // The typeface itself still loads: offsets are stored on reading and followed when a character
    // is asked for.
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_NE(read->GetChar(u'A'), nullptr);
    set_message_text(QString());
    EXPECT_EQ(read->GetChar(u'B'), nullptr);
    EXPECT_EQ(current_message_text(), QStringLiteral("Couldn't read custom character 'B' (hex 42) from disk"));
    // The failed read sets the offset to 0, and that is what stops the next request from trying
    // the disk again.
    EXPECT_EQ(read->FindDescriptor(u'B')->offset, 0u);
    // Not tried again: no second message.
    set_message_text(QString());
    EXPECT_EQ(read->GetChar(u'B'), nullptr);
    EXPECT_TRUE(current_message_text().isEmpty());
}

TEST(FacFileTest, FileChangedSinceReadingIsNotTrusted)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("changed.fac"));
    QString error;
    KPTR<TYPEFACE> read(read_fac_file(saved.path, &error));
    ASSERT_TRUE(read) << error.toStdString();
    QFile file(saved.path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Changes the modification time and no bytes, so the refusal can come from the time alone. A
    // minute ahead is well beyond the resolution of file times.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_EQ(read->GetChar(u'A'), nullptr);
    EXPECT_EQ(current_message_text(), QStringLiteral("Couldn't read custom character 'A' (hex 41) from disk"));
}

TEST(FacFileTest, DamagedFilesAreRefused)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("whole.fac"));
    QFile whole(saved.path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Its positions were filled in by the save and mark where to cut: just before the offset
    // field, and before the character data.
    const TFC_DESC* first = saved.typeface->FindDescriptor(u'A');

    struct DAMAGE {
        const char* what;
        QByteArray content;
    };
    QByteArray huge_count = bytes;
    // The descriptor list's count follows the document schema, the class record of
    // TYPEFACE and the typeface's schema; a count of 0x7FFF entries no file this size holds.
    const int count_at = huge_count.indexOf(QByteArrayLiteral("TYPEFACE")) + 8 + 2;
    // The count is stored low byte first, so FF 7F reads as 0x7FFF. Its place is found by skipping
    // the 8 letters of the class name and the 2 bytes of the typeface's schema.
    huge_count[count_at] = char(0xFF);
    huge_count[count_at + 1] = char(0x7F);
    QByteArray bad_schema = bytes;
    // The file begins with the document schema, low byte first, so this one byte makes it 9.
    bad_schema[0] = char(9);
    const DAMAGE cases[] = {
        {"empty", QByteArray()},
        {"schema only", bytes.left(2)},
        {"cut inside the typeface", bytes.left(int(first->offset_position) - 3)},
        {"cut inside the metrics", bytes.left(int(first->offset) - 20)},
        {"document schema too new", bad_schema},
        {"descriptor count beyond the file", huge_count},
    };
    for (const DAMAGE& d : cases) {
        SCOPED_TRACE(d.what);
        const QString path = test_root_dir() + QStringLiteral("/damaged.fac");
        QFile out(path);
        // The cases share one path, so the old content must go; a tail left by a longer case would
        // turn a cut file into a different kind of damage.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(d.content);
        out.close();
        QString error;
        EXPECT_EQ(read_fac_file(path, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
    }
    // Every cut of the file reads as damaged or as a typeface, never worse.
    for (int cut = 0; cut < bytes.size(); cut += 7) {
        const QString path = test_root_dir() + QStringLiteral("/cut.fac");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.left(cut));
        out.close();
        QString error;
        KPTR<TYPEFACE> read(read_fac_file(path, &error));
        if (read) {
            // The results are not checked, as a cut may or may not have taken the character's
            // data. What matters is that asking for it returns.
            read->GetChar(u'A');
            read->GetChar(u'B');
        }
    }
}

TEST(FacFileTest, ATypefaceAmongItsOwnDescriptorsIsRefusedAndFreed)
{
    // A list of one typeface whose descriptor list refers back to the typeface itself.
    const QByteArray bytes = QByteArray::fromHex("01000100ffff01000800") + QByteArray("TYPEFACE") +
                             QByteArray::fromHex("020001000100020000ff");
    // Objects still waiting from earlier tests are freed before counting; if they went during the
    // test, the count would drop and could hide a leak.
    KOBJ::FreeTempList();
    const int typefaces = TYPEFACE::kclass_TYPEFACE.instance_count;
    {
        // The block ends the life of the list and the reader before the second count, so neither
        // can still be holding the typeface.
        MEMORY_FILE file;
        file.Attach(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
        KOBJ_LIST list;
        ARCHIVE reader(&file, ARCHIVE::load);
        EXPECT_THROW(list.Serialize(reader), ARCHIVE_ERROR);
    }
    KOBJ::FreeTempList();
    // A typeface kept in its own descriptor list would hold a reference to itself and never be
    // freed, leaving the count one higher.
    EXPECT_EQ(TYPEFACE::kclass_TYPEFACE.instance_count, typefaces) << "the typeface holds itself";
}

TEST(FacFileTest, MissingCharacterIsWrittenAsAnEmptyReference)
{
    KPTR<TYPEFACE> typeface(new TYPEFACE(QStringLiteral("Gap (Kavo)"), false, false, true));
    typeface->AddEditedChar(make_char(u'A', 100, 0.25));
    typeface->Descriptors().AddTail(new TFC_DESC(u'Z'));   // no character behind it
    const QString path = test_root_dir() + QStringLiteral("/gap.fac");
    set_message_text(QString());
    QString error;
    ASSERT_TRUE(save_fac_file(path, *typeface, &error)) << error.toStdString();
    // An empty reference takes 2 bytes, and the save reports that size without failing. 5a is the
    // code of 'Z'.
    EXPECT_EQ(current_message_text(), QStringLiteral("Size of 'Z' (hex 5a) is 2"));
    forget_typeface(QStringLiteral("Gap (Kavo)"));

    KPTR<TYPEFACE> read(read_fac_file(path, &error));
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_NE(read->GetChar(u'A'), nullptr);
    EXPECT_EQ(read->GetChar(u'Z'), nullptr);
}

TEST(FacFileTest, ACharacterThatCannotBeWrittenFailsTheSaveAndKeepsTheOldFile)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("keep.fac"));
    // Read inside a lambda so that the file is closed again before the save tries to replace it. A
    // failed open gives an empty array, which the next check catches.
    const QByteArray before = [&] {
        QFile file(saved.path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    // 'B' holds an object its archive form cannot take: writing it throws.
    KPTR<TYPEFACE> changed(new TYPEFACE(QStringLiteral("Two (Kavo)"), false, false, true));
    changed->AddEditedChar(make_char(u'A', 800, 0.5));
    TFCHAR* broken = make_char(u'B', 900, 0.5);
    KOBJ::SetPtr(broken->bitmap, new POLYDATA);
    changed->AddEditedChar(broken);
    // Placed after the broken character, so the failure falls in the middle of the save, with one
    // character already handled and one still to come.
    changed->AddEditedChar(make_char(u'C', 700, 0.5));
    set_message_text(QString());
    QString error;
    EXPECT_FALSE(save_fac_file(saved.path, *changed, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(current_message_text(), QStringLiteral("Couldn't save custom character 'B' (hex 42)"));
    forget_typeface(QStringLiteral("Two (Kavo)"));

    QFile after(saved.path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // The save works through a second file with this ending, and a failed save must not leave it
    // behind.
    EXPECT_FALSE(QFile::exists(saved.path + QStringLiteral(".saving")));
}

TEST(FacFileTest, FindTypefaceReadsACustomTypefaceFromTheFaceDirectory)
{
    SAVED_FACE saved = save_two_characters(QStringLiteral("Two.FAC"));
    // The directory is global state, so it is cleared again at the end of the test.
    set_face_directory(test_root_dir());
    TYPEFACE* typeface = find_typeface(QStringLiteral("Two (Kavo)"));
    ASSERT_NE(typeface, nullptr);
    EXPECT_EQ(typeface->custom, 1);
    EXPECT_EQ(typeface->substituted, 0);
    EXPECT_EQ(typeface->name, QStringLiteral("Two (Kavo)"));
    ASSERT_NE(typeface->GetChar(u'B'), nullptr);
    EXPECT_DOUBLE_EQ(typeface->GetChar(u'B')->width, 0.625);
    EXPECT_EQ(find_typeface(QStringLiteral("Two (Kavo)")), typeface);
    // Once its file is gone the live entry is dropped and the name is substituted.
    ASSERT_TRUE(QFile::remove(saved.path));
    // The lookup notices that the file is gone, although the same name was answered from memory a
    // moment ago. The earlier pointer is not used past this point, as its entry has been dropped.
    TYPEFACE* after = find_typeface(QStringLiteral("Two (Kavo)"));
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->substituted, 1);
    set_face_directory(QString());
}

TEST(FacFileTest, OnlyRegularFilesAreReadOrReplaced)
{
    // A custom typeface named by a pipe, a socket, a folder, a device or a link to the
    // pipe is refused at once, and a save does not replace one of them.
    SAVED_FACE saved = save_two_characters(QStringLiteral("kept.fac"));
    const SPECIAL_FILES specials(test_root_dir() + QStringLiteral("/fac_specials"), QStringLiteral(".fac"));
    ASSERT_EQ(specials.All().size(), 5u);
    // Opening a pipe can wait for its other end without limit, so a road that opened it before
    // checking its kind would hang the run.
    HANG_WATCHDOG watchdog("the typeface file road");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        QString error;
        EXPECT_EQ(read_fac_file(special.path, &error), nullptr);
        EXPECT_EQ(error, "'" + special.path + "' is not a file");
        // Emptied so that the text from the failed read cannot satisfy the check after the save.
        error.clear();
        EXPECT_FALSE(save_fac_file(special.path, *saved.typeface, &error));
        EXPECT_EQ(error, "'" + special.path + "' is not a file");
        // isFile follows links and is true for regular files, so it would turn true if the save
        // had put a file in the special one's place.
        EXPECT_FALSE(QFileInfo(special.path).isFile());
    }
}
