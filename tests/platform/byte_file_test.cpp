// Disk files: bytes that cannot reach the disk are reported, never dropped in silence.
#include "platform/byte_file.h"

#include "platform/file_error.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

TEST(DiskFile, AFullDiskIsReportedWhenTheBufferGoesOut)
{
    // /dev/full takes every write into the buffer and refuses it on the way out.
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
        DISK_FILE file;
        file.Open("/dev/full", DISK_FILE::WriteOnly);
        const char bytes[64] = {};
        file.Write(bytes, sizeof bytes);
        try {
            c.step(file);
            ADD_FAILURE() << "the lost bytes went unnoticed";
        } catch (const FILE_ERROR& error) {
            EXPECT_EQ(error.cause(), FILE_ERROR::diskFull);
        }
    }
}
