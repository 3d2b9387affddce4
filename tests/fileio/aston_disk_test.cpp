// The Aston disk reader on a 2,880-sector image that a Python script builds from the
// format's tables: paths walked (letter case, short folders, one-sector items), reads cut
// at an item's size and its extents, damaged images refused, and the allocation map patch.
#include "fileio/aston_disk.h"

#include "aston_fixture.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>
#include <vector>

namespace
{
// The fixture, built once per test that asks (each test its own folder).
QString fixture(const QString& name, const QStringList& options = {})
{
    // The Python script runs afresh in a folder named after the test's own string, so a test may
    // write damaged copies or patch disk.img in place without disturbing another test's image.
    QString error;
    const QString folder = aston_test::build_fixture(name, options, &error);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and would not
    // compile in a function that returns a QString. The empty string goes back to the caller,
    // which stops its test with ASSERT_FALSE(folder.isEmpty()).
    EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
    return folder;
}

// "path size first-sector" lines the script wrote.
QHash<QString, QPair<int64_t, int64_t>> layout(const QString& folder)
{
    QHash<QString, QPair<int64_t, int64_t>> items;
    for (const QByteArray& line : ftest::read_bytes(folder + "/layout.txt").split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Lines that do not split into exactly three parts are passed over, such as the empty
        // piece after a closing newline. In the stored pair, first is the size and second is the
        // first sector.
        if (parts.size() == 3)
            items.insert(QString::fromLatin1(parts[0]), {parts[1].toLongLong(), parts[2].toLongLong()});
    }
    return items;
}

// Takes the disk as well as a folder opened by path; for the disk the names are those of the root
// folder. Counting starts at 2, so the first two entries are left out of the expected lists, and a
// folder with two entries or fewer, or one that was refused, gives an empty list.
QStringList entries(ASTON_DIRECTORY& folder)
{
    QStringList names;
    for (int i = 2; i < folder.EntryCount(); ++i)
        names << folder.EntryName(i);
    return names;
}

// The assertions here are fatal to this helper alone: on a failure it returns and the calling test
// goes on, already marked as failed.
void patch_bytes(const QString& path, int64_t at, const QByteArray& bytes)
{
    QFile file(path);
    // ReadWrite keeps the file's present contents. WriteOnly by itself would truncate the image to
    // nothing before the patch is written.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
} // namespace

TEST(AstonDisk, PathsWalkedByTheTable)
{
    const QString folder = fixture(QStringLiteral("aston_disk_walk"));
    ASSERT_FALSE(folder.isEmpty());
    const auto items = layout(folder);
    ASTON_DISK disk;
    ASSERT_EQ(disk.Open(folder + "/disk.img"), 1) << disk.Error().toStdString();
    EXPECT_EQ(disk.SectorCount(), 2880);
    EXPECT_EQ(disk.RootSector(), 20);
    EXPECT_EQ(entries(disk), (QStringList{"IMAGE", "TYPEFACE", "USERS"}));

    // One path with what OpenPath must answer. The directory flag is compared only when the path
    // opens, so it is a mere filler in the cases that are refused.
    struct CASE {
        const char* path;
        bool opens;
        bool directory;
    } cases[] = {
        {"/", true, true},
        {"/IMAGE/BACK.s0", true, false},
        {"IMAGE/BACK.s0", true, false},
        {"/IMAGE/LOWER.S0", true, false},
        {"/IMAGE/ONE", true, true},
        {"/TYPEFACE", true, true},          // type 3: a folder by its "." entry
        {"/TYPEFACE/ROSE.LM", true, false},
        {"/USERS/JOHN/NEWS/PAGE1", true, true},
        {"/USERS/JOHN/NEWS/PAGE1/DC0", true, false},
        {"/USERS/JOHN/NEWS/PLAIN/page_header", true, false},
        {"/USERS/JOHN/SHORT", true, true},
        {"/image/BACK.s0", false, false},   // letter case counts
        {"/IMAGE/back.s0", false, false},
        {"/IMAGE/BACK.S0", false, false},
        {"/USERS/JOHN/SHORT/X", false, false},   // fewer than 3 entries: not walked into
        {"/IMAGE/BACK.s0/X", false, false},      // not a folder
        {"/NOPE", false, false},
        {"", false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path);
        ASTON_FILE file;
        // Compared fatally, since the checks below depend on whether the item is open. A refused
        // path must leave the file reporting size -1, the same as a file that was not opened at
        // all.
        ASSERT_EQ(file.OpenPath(&disk, QString::fromLatin1(c.path)), c.opens);
        if (!c.opens) {
            EXPECT_EQ(file.Size(), -1);
            continue;
        }
        EXPECT_EQ(file.IsDirectory(), c.directory);
        // The script's layout lists paths from the root with a leading slash, so the case written
        // without one gets it here before the lookup.
        const QString key = QString::fromLatin1(c.path).startsWith('/') ? QString::fromLatin1(c.path)
                                                                          : "/" + QString::fromLatin1(c.path);
        // A path that layout.txt does not list is still checked for opening and for its folder
        // flag, but not for size or first sector.
        if (items.contains(key)) {
            EXPECT_EQ(file.Size(), items[key].first);
            EXPECT_EQ(file.SectorOf(0), items[key].second);
        }
    }

    ASTON_DIRECTORY john;
    ASSERT_TRUE(john.OpenPath(&disk, "/USERS/JOHN"));
    // SHORT is listed here although a path cannot lead through it: the limit on entries applies to
    // walking into a folder, not to showing it in its parent. Names with a leading dot are listed
    // too.
    EXPECT_EQ(entries(john), (QStringList{"NEWS", "IMAGE", "TYPEFACE", "SHORT", ".OLD"}));
    ASTON_DIRECTORY image;
    ASSERT_TRUE(image.OpenPath(&disk, "/IMAGE"));
    // The last character's bit 7 is cleared.
    EXPECT_EQ(entries(image), (QStringList{"BACK.s0", "LOWER.S0", "ONE"}));
    // Indexes outside the table are answered with an empty name or sector -1, above the end as
    // well as below zero, so a caller need not check the range first.
    EXPECT_EQ(image.EntryName(99), QString());
    EXPECT_EQ(image.EntrySector(-1), -1);
}

TEST(AstonDisk, ReadsCutAtTheSizeAndFollowTheExtents)
{
    const QString folder = fixture(QStringLiteral("aston_disk_read"));
    ASSERT_FALSE(folder.isEmpty());
    ASTON_DISK disk;
    ASSERT_EQ(disk.Open(folder + "/disk.img"), 1);

    // A picture in three extents with gaps between them reads back as the script wrote it.
    ASTON_FILE back;
    ASSERT_TRUE(back.OpenPath(&disk, "/IMAGE/BACK.s0"));
    const QByteArray expected = ftest::read_bytes(folder + "/back.s0");
    EXPECT_EQ(back.ReadAll(), expected);
    char buffer[100];
    // A hundred bytes are asked for where ten remain: the count returned is what was really read,
    // and the position then stands at the item's size. From there ReadByte gives -1, and ReadAt
    // from beyond the size gives 0 rather than an error.
    EXPECT_EQ(back.ReadAt(expected.size() - 10, buffer, 100), 10);
    EXPECT_EQ(QByteArray(buffer, 10), expected.right(10));
    EXPECT_EQ(back.Position(), expected.size());
    EXPECT_EQ(back.ReadByte(), -1);
    EXPECT_EQ(back.ReadAt(expected.size() + 5, buffer, 10), 0);
    // Across a sector's end and an extent's end, byte by byte.
    ASSERT_EQ(back.Seek(510), 510);
    // Bytes 510 and 511 end the first sector and 512 to 515 come from the next one, so the loop
    // fails if reading goes on from the wrong sector. The cast is needed because a char may be
    // negative while ReadByte returns 0 to 255.
    for (int i = 510; i < 516; ++i)
        EXPECT_EQ(back.ReadByte(), uint8_t(expected[i]));
    EXPECT_EQ(back.Seek(-1), -1);

    // A one-sector item is its own header sector, 512 bytes.
    ASTON_FILE one;
    ASSERT_TRUE(one.OpenPath(&disk, "/IMAGE/ONE"));
    EXPECT_EQ(one.Type(), 46);
    const QByteArray bytes = one.ReadAll();
    ASSERT_EQ(bytes.size(), 512);
    EXPECT_EQ(uint8_t(bytes[0]), 46);
    EXPECT_EQ(bytes.mid(100, 10), "ONE SECTOR");

    // The unused header numbers are kept, in machine order.
    EXPECT_EQ(back.Header().value1, 0x1234);
    EXPECT_EQ(back.Header().value2, 0xCAFEBABEu);
    EXPECT_EQ(back.Header().value3, 0x4321);

    // A file that has had no OpenPath must answer like an empty one: size -1, no bytes read, and
    // -1 from ReadByte.
    ASTON_FILE closed;
    EXPECT_EQ(closed.Size(), -1);
    EXPECT_EQ(closed.Read(buffer, 10), 0);
    EXPECT_EQ(closed.ReadByte(), -1);
}

TEST(AstonDisk, DamagedImagesAreRefusedOrCut)
{
    const QString folder = fixture(QStringLiteral("aston_disk_damage"));
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray image = ftest::read_bytes(folder + "/disk.img");
    // The place of the picture's header is taken from the undamaged image, so the patches below
    // still hit it if the script lays the disk out differently.
    int64_t back_header = -1;
    {
        ASTON_DISK disk;
        ASSERT_EQ(disk.Open(folder + "/disk.img"), 1);
        ASTON_FILE back;
        ASSERT_TRUE(back.OpenPath(&disk, "/IMAGE/BACK.s0"));
        back_header = back.HeaderSector();
    }
    // Sector number to byte offset. The patches count from here: the type is at +0, the four-byte
    // size at +9 and the extents at +16. An extent takes five bytes, a three-byte start and a
    // two-byte count, so the second one starts at +21.
    const int64_t header_at = back_header * 512;
    // Writes the low bytes of a number with the highest first, as the disk stores them:
    // be(0x010000, 3) gives 01 00 00.
    auto be = [](uint64_t v, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char(v >> (8 * i)));
        return out;
    };

    // A case either overwrites bytes at an offset or shortens the image. A damaged root still lets
    // Open succeed with 1, and the damage shows only when the picture's path is walked; an image
    // of 300 bytes, less than one sector, fails in Open itself.
    struct CASE {
        const char* name;
        int64_t at;               // -1: the image cut to `cut` bytes instead
        QByteArray bytes;
        int64_t cut;
        int disk_opens;
        // Negative values are codes, not sizes: -2 stands for all three extents in full and -3 for
        // the first extent alone. The expected sizes are worked out below from the header that was
        // read, so they follow the fixture.
        int64_t back_bytes;       // what the picture reads whole (-1: does not open)
    } cases[] = {
        {"an image shorter than a sector", -1, {}, 300, 0, -1},
        {"the root beyond the image opens an empty disk", 8, be(0xFFFFFF, 3), 0, 1, -1},
        {"the root at a sector of an unknown type", 8, be(1, 3), 0, 1, -1},
        {"an item of unknown type", header_at, QByteArray(1, char(7)), 0, 1, -1},
        {"a size far beyond the extents is cut to them", header_at + 9, be(0xFFFFFFFF, 4), 0, 1, -2},
        {"an extent that starts beyond the image stops the read", header_at + 16, be(0x2FFFFF, 3), 0, 1, 0},
        {"an end mark in the extents stops the read", header_at + 21, be(0x010000, 3), 0, 1, -3},
        {"an image cut before its folders opens an empty disk", -1, {}, 41 * 512 + 700, 1, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/damaged.img";
        // The file is written anew from the good image in each round, so one case's damage does
        // not carry over into the next.
        ftest::write_bytes(path, c.at < 0 ? image.left(qsizetype(c.cut)) : image);
        if (c.at >= 0)
            patch_bytes(path, c.at, c.bytes);
        ASTON_DISK disk;
        ASSERT_EQ(disk.Open(path), c.disk_opens);
        if (!c.disk_opens) {
            // An image that is refused must also leave a message for the user.
            EXPECT_FALSE(disk.Error().isEmpty());
            continue;
        }
        ASTON_FILE back;
        const bool opened = back.OpenPath(&disk, "/IMAGE/BACK.s0");
        if (c.back_bytes == -1) {
            EXPECT_FALSE(opened);
            continue;
        }
        ASSERT_TRUE(opened);
        const QByteArray bytes = back.ReadAll();
        const int64_t sectors_in_first_extent = back.Header().extents[0].count;
        switch (c.back_bytes) {
        case -2:   // three extents' worth
            // The size field claims 0xFFFFFFFF bytes, so the extents are what limits the read, and
            // it runs to the end of their last sector.
            EXPECT_EQ(bytes.size(), (back.Header().extents[0].count + back.Header().extents[1].count +
                                     back.Header().extents[2].count) * 512);
            break;
        case -3:   // only the first extent
            EXPECT_EQ(bytes.size(), sectors_in_first_extent * 512);
            // The bytes before the end mark must still be the picture's true beginning, not just
            // the right number of bytes.
            EXPECT_EQ(bytes, ftest::read_bytes(folder + "/back.s0").left(bytes.size()));
            break;
        default:
            EXPECT_EQ(bytes.size(), c.back_bytes);
        }
    }
}

TEST(AstonDisk, FoldersPastFourMegabytesAreRefused)
{
    // The root's header claims a size and one extent of 65,535 sectors (32 MB) on an image
    // made that long without being written (sparse): up to 4 MB the folder is read, past
    // it refused before anything is taken for it.
    const QString folder = fixture(QStringLiteral("aston_disk_large_folder"));
    ASSERT_FALSE(folder.isEmpty());
    const QByteArray image = ftest::read_bytes(folder + "/disk.img");
    const int64_t root_header = 20 * 512;
    const int64_t root_extent = layout(folder).value("/").second;
    // value() gives a pair of zeros when the layout has no "/" line; without this check the extent
    // would be patched to start at sector 0.
    ASSERT_GT(root_extent, 0);
    auto be = [](uint64_t v, int bytes) {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char(v >> (8 * i)));
        return out;
    };
    const struct {
        const char* name;
        int64_t size;
        bool listed;
    } cases[] = {
        {"a folder of 4 MB is read", int64_t(4) << 20, true},
        {"a folder past 4 MB is refused", (int64_t(4) << 20) + 32, false},
        {"a folder of 2 GB is refused", int64_t(0x7FFFFFFF), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + "/large.img";
        ftest::write_bytes(path, image);
        // The four-byte size and then the first extent are replaced in the root's header. The
        // extent keeps its true start, so the real entries still come first.
        patch_bytes(path, root_header + 9, be(uint64_t(c.size), 4));
        patch_bytes(path, root_header + 16, be(uint64_t(root_extent), 3) + be(0xFFFF, 2));
        {
            QFile file(path);
            // Room for 65,536 sectors from the extent's start, one more than its count of 65,535,
            // so a refusal cannot come from the extent running off the image. The enclosing block
            // closes the file before the disk opens it.
            ASSERT_TRUE(file.resize((root_extent + 0x10000) * 512));
        }
        ASTON_DISK disk;
        ASSERT_EQ(disk.Open(path), 1);
        EXPECT_EQ(disk.ReadEntries(), c.listed);
        // 4 MB is 8,192 sectors, far more than the 2,880 of the real image, so the claimed folder
        // runs on over other data and then zeros, and still lists just its three names.
        EXPECT_EQ(entries(disk), c.listed ? (QStringList{"IMAGE", "TYPEFACE", "USERS"}) : QStringList{});
        ASTON_FILE back;
        // Open gives 1 in all three cases, so the refusal shows here: with a root that is not
        // listed, no path can be walked.
        EXPECT_EQ(back.OpenPath(&disk, "/IMAGE/BACK.s0"), c.listed);
    }
}

TEST(AstonDisk, PatchDiskMarksAFreshMapOnly)
{
    const QString folder = fixture(QStringLiteral("aston_disk_patch"));
    ASSERT_FALSE(folder.isEmpty());
    const QString path = folder + "/disk.img";
    const QByteArray before = ftest::read_bytes(path);
    QString message;
    ASSERT_EQ(patch_aston_disk_map(path, &message), ASTON_PATCH::done) << message.toStdString();
    const QByteArray after = ftest::read_bytes(path);
    // Bits 18-20 of every 21 as the script computed them; nothing else changed.
    EXPECT_EQ(after.mid(512, 512), ftest::read_bytes(folder + "/patched_map.bin"));
    EXPECT_EQ(after.left(512), before.left(512));
    EXPECT_EQ(after.mid(1024), before.mid(1024));
    EXPECT_EQ(patched_aston_map(fresh_aston_map()), ftest::read_bytes(folder + "/patched_map.bin"));

    // Patched once, the map is no longer fresh: refused, nothing written.
    EXPECT_EQ(patch_aston_disk_map(path, &message), ASTON_PATCH::invalid_format);
    EXPECT_EQ(message, "Invalid disk format");
    EXPECT_EQ(ftest::read_bytes(path), after);

    const QString used = fixture(QStringLiteral("aston_disk_patch_used"), {"--map", "used"});
    ASSERT_FALSE(used.isEmpty());
    const QByteArray used_before = ftest::read_bytes(used + "/disk.img");
    EXPECT_EQ(patch_aston_disk_map(used + "/disk.img", &message), ASTON_PATCH::invalid_format);
    EXPECT_EQ(ftest::read_bytes(used + "/disk.img"), used_before);

    const QString missing = folder + "/no_such.img";
    // A missing image must not be created by the attempt to open it for writing, and a folder
    // given as the image is answered in the same way.
    EXPECT_EQ(patch_aston_disk_map(missing, &message), ASTON_PATCH::cannot_open);
    EXPECT_EQ(message, "Can't open disk " + missing);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_EQ(patch_aston_disk_map(folder, &message), ASTON_PATCH::cannot_open);
    const QString short_image = folder + "/short.img";
    // 700 bytes hold the first sector and 188 bytes of the map, so the file opens but the map
    // cannot be read whole. The file must keep its length and contents.
    ftest::write_bytes(short_image, before.left(700));
    EXPECT_EQ(patch_aston_disk_map(short_image, &message), ASTON_PATCH::read_error);
    EXPECT_EQ(message, "Disk read error " + short_image);
    EXPECT_EQ(ftest::read_bytes(short_image), before.left(700));
}
