// Opening names of a kind: regular files only for what the program reads and writes,
// character devices only for the devices it drives; everything else is refused at once.
#include "platform/regular_file.h"

#include "support/special_files.h"
#include "support/test_env.h"

#include <QFile>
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
