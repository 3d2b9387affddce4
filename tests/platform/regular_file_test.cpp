// Opening names of a kind: regular files only for what the program reads and writes,
// character devices only for the devices it drives; everything else is refused at once.
#include "platform/regular_file.h"

#include "support/special_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(RegularFile, OnlyRegularFilesOpenAndOthersAreRefusedAtOnce)
{
    const QString folder = test_root_dir() + "/regular_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_regular_file");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        for (int flags : {O_RDONLY, O_WRONLY, O_RDWR, O_WRONLY | O_CREAT | O_TRUNC}) {
            const OPENED_DESCRIPTOR opened = open_regular_file(special.path, flags);
            EXPECT_FALSE(opened.IsOpen()) << flags;
            EXPECT_TRUE(opened.wrong_kind) << flags;
        }
        QFile file(special.path);
        QString why;
        EXPECT_FALSE(open_regular_qfile(file, &why));
        EXPECT_EQ(why, "'" + special.path + "' is not a file");
        EXPECT_TRUE(is_special_file(special.path));
    }

    // A regular file opens, and reads and writes wait as usual afterwards.
    const QString plain = folder + "/plain.txt";
    const OPENED_DESCRIPTOR made = open_regular_file(plain, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_TRUE(made.IsOpen());
    EXPECT_EQ(::fcntl(made.fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::write(made.fd, "abc", 3), 3);
    ::close(made.fd);
    QFile file(plain);
    ASSERT_TRUE(open_regular_qfile(file));
    EXPECT_EQ(file.readAll(), "abc");
    EXPECT_FALSE(is_special_file(plain));

    // A missing name is no refusal: the system's reason comes back.
    const OPENED_DESCRIPTOR missing = open_regular_file(folder + "/missing", O_RDONLY);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.wrong_kind);
    EXPECT_EQ(missing.os_error, ENOENT);
}

TEST(RegularFile, ADeviceMustBeACharacterDevice)
{
    const QString folder = test_root_dir() + "/device_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_character_device");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        const OPENED_DESCRIPTOR opened = open_character_device(special.path, O_RDWR);
        const bool device = QString(special.kind) == "device";
        EXPECT_EQ(opened.IsOpen(), device);
        EXPECT_EQ(opened.wrong_kind, !device);
        if (opened.IsOpen())
            ::close(opened.fd);
    }
    QFile plain(folder + "/plain");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_TRUE(open_character_device(plain.fileName(), O_RDWR).wrong_kind);
}

TEST(RegularFile, ADiskIsABlockDeviceOrAnImageOpenedReadOnly)
{
    const QString folder = test_root_dir() + "/disk_specials";
    const SPECIAL_FILES specials(folder, QString());
    HANG_WATCHDOG watchdog("open_disk_read_only");
    for (const SPECIAL_FILE& special : specials.All()) {
        SCOPED_TRACE(special.kind);
        const OPENED_DISK disk = open_disk_read_only(special.path);
        EXPECT_FALSE(disk.IsOpen());
        EXPECT_TRUE(disk.wrong_kind);
    }
    EXPECT_EQ(open_disk_read_only(folder + "/missing").os_error, ENOENT);

    // An image past 4 GB (sparse): its last bytes are read where they are, not 4 GB lower.
    const QString image = folder + "/big.img";
    const std::uint64_t far = (std::uint64_t(1) << 32) + 2048;
    {
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "near", 4, 2048), 4);
        ASSERT_EQ(::pwrite(fd, "far!", 4, off_t(far)), 4);
        ::close(fd);
    }
    const OPENED_DISK disk = open_disk_read_only(image);
    ASSERT_TRUE(disk.IsOpen());
    EXPECT_EQ(disk.sector_size, 512u);
    EXPECT_EQ(disk.size, far + 4);
    EXPECT_EQ(::fcntl(disk.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(::fcntl(disk.fd, F_GETFL) & O_NONBLOCK, 0);
    char bytes[5] = {};
    ASSERT_TRUE(read_disk_bytes(disk.fd, far, bytes, 4));
    EXPECT_STREQ(bytes, "far!");
    ASSERT_TRUE(read_disk_bytes(disk.fd, 2048, bytes, 4));
    EXPECT_STREQ(bytes, "near");
    // A read that runs past the end fails rather than giving part of what was asked.
    EXPECT_FALSE(read_disk_bytes(disk.fd, far, bytes, 5));
    EXPECT_FALSE(read_disk_bytes(disk.fd, far + 4, bytes, 1));
    EXPECT_EQ(::write(disk.fd, "x", 1), -1);
    ::close(disk.fd);
    EXPECT_FALSE(read_disk_bytes(-1, 0, bytes, 1));
}

TEST(RegularFile, RemovableDrivesAreTheWholeDisksTheKernelMarksRemovable)
{
    // A block folder laid out as the kernel's: a fixed disk, a stick with its model, a card
    // reader with no card in it, and a folder with no removable mark at all.
    const QString blocks = test_root_dir() + "/removable_sys/block";
    const auto put = [&](const QString& relative, const QByteArray& value) {
        const QString path = blocks + "/" + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value);
    };
    put("sda/removable", "0\n");
    put("sda/size", "1000000\n");
    put("sdc/removable", "1\n");
    put("sdc/size", "2880\n");
    put("sdc/device/vendor", "ACME    \n");
    put("sdc/device/model", "Stick 3000      \n");
    put("mmcblk0/removable", "1\n");
    put("mmcblk0/size", "0\n");
    put("loop0/size", "8\n");
    const std::vector<REMOVABLE_DRIVE> drives = removable_drives(blocks, "/dev");
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].device, "/dev/mmcblk0");
    EXPECT_EQ(drives[0].size, 0u);
    EXPECT_EQ(drives[0].description, "");
    EXPECT_EQ(drives[1].device, "/dev/sdc");
    EXPECT_EQ(drives[1].size, 2880u * 512u);
    EXPECT_EQ(drives[1].description, "ACME Stick 3000");
    EXPECT_TRUE(removable_drives(blocks + "/none", "/dev").empty());
}
