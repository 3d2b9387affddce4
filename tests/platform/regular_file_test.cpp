// Opening names of a kind: regular files only for what the program reads and writes,
// character devices only for the devices it drives; everything else is refused at once.
#include "platform/regular_file.h"

#include "support/special_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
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

namespace
{
// A judge that hears every path and refuses those with "refused" in their name, as the
// program's raises its refusal.
QStringList g_judged;
void recording_judge(const QString& path)
{
    g_judged << QFileInfo(path).fileName();
    if (path.contains(QStringLiteral("refused")))
        throw std::runtime_error("refused");
}

struct JUDGE_SCOPE {
    JUDGE_SCOPE()
    {
        g_judged.clear();
        set_file_change_judge(recording_judge);
    }
    ~JUDGE_SCOPE() { set_file_change_judge(nullptr); }
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// Every change of the layer asks the judge about each path it touches before it acts; a
// refusal leaves the disk as it was, and the program's own functions ask nothing.
TEST(FileLayer, EveryChangeAsksTheJudgeAboutEachPathFirst)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString dir = folder.path();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        QStringList judged;
    } cases[] = {
        {"a write-open", [&] { ::close(open_regular_file(dir + "/refused.txt", O_WRONLY | O_CREAT).fd); },
         {"refused.txt"}},
        {"a removal", [&] { remove_file(dir + "/refused_old.txt"); }, {"refused_old.txt"}},
        {"a rename's new name", [&] { rename_file(dir + "/old.txt", dir + "/refused_new.txt"); },
         {"old.txt", "refused_new.txt"}},
        {"a rename's old name", [&] { rename_file_no_replace(dir + "/refused_old.txt", dir + "/new.txt"); },
         {"refused_old.txt"}},
        {"a folder made", [&] { make_folder(dir + "/refused_folder"); }, {"refused_folder"}},
        {"a folder path made", [&] { make_folder_path(dir + "/refused_deep/inner"); }, {"refused_deep"}},
        {"a copy", [&] { copy_file(dir + "/old.txt", dir + "/refused_copy.txt"); }, {"refused_copy.txt"}},
        {"a scratch beside its target", [&] { open_scratch_beside(dir + "/refused_doc.kvo", 0644, nullptr); },
         {"refused_doc.kvo"}},
        {"a Qt writer", [&] {
             QFile file(dir + "/refused_q.txt");
             open_qfile_for_writing(file, QIODevice::WriteOnly);
         }, {"refused_q.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir + "/old.txt", "old");
        write(dir + "/refused_old.txt", "kept");
        const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const JUDGE_SCOPE judge;
        EXPECT_ANY_THROW(c.change());
        EXPECT_EQ(g_judged, c.judged);
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        EXPECT_EQ(contents(dir + "/refused_old.txt"), "kept");
    }
    // What the judge allows is done; the program's own files ask it nothing.
    const JUDGE_SCOPE judge;
    EXPECT_TRUE(rename_file(dir + "/old.txt", dir + "/moved.txt"));
    EXPECT_TRUE(make_folder_path(dir + "/deep/inner"));
    EXPECT_TRUE(QFileInfo(dir + "/deep/inner").isDir());
    EXPECT_EQ(g_judged, QStringList({"old.txt", "moved.txt", "deep", "inner"}));
    g_judged.clear();
    EXPECT_TRUE(remove_program_file(dir + "/refused_old.txt"));
    EXPECT_TRUE(make_program_folder(dir + "/refused_own", 0700));
    const OPENED_DESCRIPTOR own = open_program_file(dir + "/refused_log.txt", O_WRONLY | O_CREAT | O_APPEND);
    EXPECT_TRUE(own.IsOpen());
    ::close(own.fd);
    EXPECT_TRUE(g_judged.isEmpty()) << g_judged.join(u' ').toStdString();
}

// The rename that never replaces: a taken name is refused with EEXIST and both files stay;
// a free one is taken.
TEST(FileLayer, ARenameThatNeverReplacesLeavesATakenNameAlone)
{
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString from = folder.filePath("take_0001.kvo");
    const QString taken = folder.filePath("take_0002.kvo");
    const QString free = folder.filePath("take_0003.kvo");
    for (const auto& [path, bytes] : {std::pair{from, QByteArray("first")}, std::pair{taken, QByteArray("second")}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    int error = 0;
    EXPECT_FALSE(rename_file_no_replace(from, taken, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(contents(from), "first");
    EXPECT_EQ(contents(taken), "second");
    EXPECT_TRUE(rename_file_no_replace(from, free, &error));
    EXPECT_EQ(contents(free), "first");
    EXPECT_FALSE(QFileInfo::exists(from));
    // The program's own form behaves alike.
    EXPECT_FALSE(rename_program_file_no_replace(free, taken, &error));
    EXPECT_EQ(error, EEXIST);
    EXPECT_EQ(contents(taken), "second");
}
