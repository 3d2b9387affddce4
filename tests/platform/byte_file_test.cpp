// Disk files: bytes that cannot reach the disk are reported with the system's reason,
// never dropped in silence; only regular files are opened; what the buffer holds reads
// and writes like the file itself.
#include "platform/byte_file.h"

#include "platform/file_error.h"
#include "support/special_files.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

TEST(DiskFile, AFullDiskIsReportedWhenTheBufferGoesOut)
{
    // /dev/full takes every write into the buffer and refuses it on the way out. It is a
    // device, which Open refuses, so the file takes over a descriptor opened here.
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const struct {
        const char* name;
        std::function<void(DISK_FILE&)> step;
    } cases[] = {
        {"flush", [](DISK_FILE& file) { file.Flush(); }},
        {"seek back to patch", [](DISK_FILE& file) { file.Seek(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int descriptor = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        DISK_FILE file;
        file.Attach(descriptor, "/dev/full", true);
        const char bytes[64] = {};
        file.Write(bytes, sizeof bytes);
        try {
            c.step(file);
            ADD_FAILURE() << "the lost bytes went unnoticed";
        } catch (const FILE_ERROR& error) {
            EXPECT_EQ(error.cause(), FILE_ERROR::diskFull);
            EXPECT_EQ(error.os_error(), ENOSPC);
        }
    }
}

TEST(DiskFile, SpecialFilesAreRefusedAtOnceInEveryMode)
{
    const SPECIAL_FILES specials(test_root_dir() + "/disk_file_specials", QString());
    ASSERT_EQ(specials.All().size(), 5u);
    HANG_WATCHDOG watchdog("DISK_FILE::Open");
    const struct {
        const char* name;
        int mode;
    } modes[] = {
        {"read", DISK_FILE::ReadOnly},
        {"write", DISK_FILE::WriteOnly},
        {"read and write", DISK_FILE::ReadWrite},
        {"create", DISK_FILE::WriteOnly | DISK_FILE::Create},
    };
    for (const SPECIAL_FILE& special : specials.All()) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(special.kind) + ", " + mode.name);
            DISK_FILE file;
            try {
                file.Open(special.path, mode.mode);
                ADD_FAILURE() << "opened";
            } catch (const FILE_ERROR& error) {
                EXPECT_EQ(error.cause(), FILE_ERROR::notAFile);
                EXPECT_EQ(error.Describe(), "'" + special.path + "' is not a file");
            }
            EXPECT_FALSE(file.IsOpen());
        }
    }
}

TEST(DiskFile, AFileSizeLimitIsNamedInTheSystemsWords)
{
    // A process limited in file size gets EFBIG; the message must say so, not "disk full".
    const QString path = test_root_dir() + "/limited.bin";
    QString described;
    int cause = -1, os_error = -1;
    {
        const FILE_SIZE_LIMIT limit(4096);
        ASSERT_TRUE(limit.IsSet());
        try {
            DISK_FILE file;
            file.Open(path, DISK_FILE::WriteOnly | DISK_FILE::Create);
            const std::vector<char> bytes(100000, 'x');
            file.Write(bytes.data(), int64_t(bytes.size()));
            file.Flush();
        } catch (const FILE_ERROR& error) {
            described = error.Describe();
            cause = error.cause();
            os_error = error.os_error();
        }
    }
    EXPECT_EQ(os_error, EFBIG);
    EXPECT_EQ(cause, FILE_ERROR::generic);
    EXPECT_EQ(described, "File too large: " + path);
}

TEST(DiskFile, ReadsAndWritesThroughTheBufferAsAMemoryFileDoes)
{
    // The same steps on a disk file and a memory file: every read, position and length
    // must agree, across the buffer's edges (64 KiB) and with writes behind reads.
    const QString path = test_root_dir() + "/buffered.bin";
    DISK_FILE disk;
    disk.Open(path, DISK_FILE::ReadWrite | DISK_FILE::Create);
    MEMORY_FILE memory;
    QRandomGenerator random(39);
    std::vector<uint8_t> bytes(200000), got_disk(200000), got_memory(200000);
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const int64_t length = memory.Length();
        switch (random.bounded(4)) {
        case 0: {   // write somewhere up to just past the end
            const int64_t at = random.bounded(int(length + 1));
            const int count = random.bounded(1, step % 50 == 0 ? 150000 : 3000);
            for (int i = 0; i < count; ++i)
                bytes[size_t(i)] = uint8_t(random.bounded(256));
            disk.Seek(at);
            memory.Seek(at);
            disk.Write(bytes.data(), count);
            memory.Write(bytes.data(), count);
            break;
        }
        case 1:
        case 2: {   // read from anywhere, past the end too
            const int64_t at = random.bounded(int(length + 10));
            const int count = random.bounded(1, step % 40 == 0 ? 150000 : 5000);
            disk.Seek(at);
            memory.Seek(at);
            const int64_t from_disk = disk.Read(got_disk.data(), count);
            const int64_t from_memory = memory.Read(got_memory.data(), count);
            ASSERT_EQ(from_disk, from_memory);
            ASSERT_TRUE(std::equal(got_disk.begin(), got_disk.begin() + from_disk, got_memory.begin()));
            break;
        }
        default: {   // cut or extend
            const int64_t to = random.bounded(int(length + 1000));
            disk.SetLength(to);
            memory.SetLength(to);
            break;
        }
        }
        ASSERT_EQ(disk.Position(), memory.Position());
        ASSERT_EQ(disk.Length(), memory.Length());
    }
    disk.Close();
    DISK_FILE reread;
    reread.Open(path, DISK_FILE::ReadOnly);
    ASSERT_EQ(reread.Length(), memory.Length());
    std::vector<uint8_t> all(size_t(memory.Length()));
    ASSERT_EQ(reread.Read(all.data(), int64_t(all.size())), int64_t(all.size()));
    EXPECT_TRUE(std::equal(all.begin(), all.end(), memory.Data()));
    // A file opened for reading takes no writes.
    EXPECT_THROW(reread.Write(all.data(), 1), FILE_ERROR);
}
