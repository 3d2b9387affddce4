// Disk files: bytes that cannot reach the disk are reported with the system's reason,
// never dropped in silence; only regular files are opened; what the buffer holds reads
// and writes like the file itself.
#include "platform/byte_file.h"

#include "platform/file_error.h"
#include "support/special_files.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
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

TEST(MemoryFile, BytesWrittenOrPlacedBeyondTheEndLeaveZerosBeforeThem)
{
    // A write after a move past the end reads back zeros in the gap, as a disk file does;
    // so do bytes placed there to be filled in place. The buffer is reused dirty first, so
    // that old bytes would show.
    const QString path = test_root_dir() + "/gap.bin";
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "in place" : "written");
        MEMORY_FILE memory(16);
        const std::vector<uint8_t> dirt(100, 0xEE);
        memory.Write(dirt.data(), int64_t(dirt.size()));
        memory.SetLength(10);
        DISK_FILE disk;
        disk.Open(path, DISK_FILE::ReadWrite | DISK_FILE::Create);
        disk.Write(dirt.data(), 10);
        const uint8_t tail[3] = {1, 2, 3};
        memory.Seek(40);
        disk.Seek(40);
        disk.Write(tail, 3);
        if (in_place) {
            uint8_t* place = memory.WriteInPlace(3);
            ASSERT_EQ(place, memory.Data() + 40);
            std::memcpy(place, tail, 3);
        } else {
            memory.Write(tail, 3);
        }
        EXPECT_EQ(memory.Position(), 43);
        ASSERT_EQ(memory.Length(), 43);
        disk.Close();
        DISK_FILE reread;
        reread.Open(path, DISK_FILE::ReadOnly);
        std::vector<uint8_t> all(43);
        ASSERT_EQ(reread.Read(all.data(), 43), 43);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), memory.Data()));
        // Placing nothing moves nothing; placing inside the file keeps its length.
        memory.Seek(5);
        EXPECT_EQ(memory.WriteInPlace(0), memory.Data() + 5);
        EXPECT_EQ(memory.WriteInPlace(4), memory.Data() + 5);
        EXPECT_EQ(memory.Position(), 9);
        EXPECT_EQ(memory.Length(), 43);
        // Reserving grows the buffer only: the length stays, the data stays in place.
        memory.Reserve(4096);
        EXPECT_GE(memory.BufferSize(), 4096);
        EXPECT_EQ(memory.Length(), 43);
        const uint8_t* data = memory.Data();
        memory.Seek(43);
        memory.WriteInPlace(4000);
        EXPECT_EQ(memory.Data(), data);
    }
}
