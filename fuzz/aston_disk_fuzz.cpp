// Fuzz target: arbitrary bytes as an Aston disk image: sector 0's root, headers of every
// type, extents and their end marks, folders of any size pointing anywhere (themselves
// too). The tree is walked to a few levels, every item read whole and in pieces, and a
// few paths opened; nothing may read past the image or loop.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_aston_disk fuzz/corpus/aston_disk -max_len=65536 -max_total_time=60
#include "fileio/aston_disk.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
void aston_fuzz_walk(ASTON_DISK& disk, int64_t sector, int depth, int& budget)
{
    if (depth > 4 || --budget < 0)
        return;
    ASTON_DIRECTORY folder;
    if (!folder.Open(&disk, sector))
        return;
    if (folder.Size() > ASTON_DIRECTORY::size_limit && folder.EntryCount() != 0)
        std::abort();
    char piece[700];
    folder.ReadAt(500, piece, sizeof piece);
    folder.ReadByte();
    // A whole item is read only where the image is small: a picture's bytes are the
    // caller's to bound.
    if (folder.Size() <= ASTON_DIRECTORY::size_limit)
        (void)folder.ReadAll();
    for (int i = 2; i < folder.EntryCount() && budget > 0; ++i) {
        (void)folder.EntryName(i);
        aston_fuzz_walk(disk, folder.EntrySector(i), depth + 1, budget);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The disk reads a file by name: the bytes in a memory file of the process.
    const int fd = memfd_create("aston_disk_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    if (size % 2 == 1 && ::ftruncate(fd, off_t(3) << 30) != 0) {
        ::close(fd);
        return 0;
    }
    ASTON_DISK disk;
    if (disk.Open(QStringLiteral("/proc/self/fd/%1").arg(fd)) == 1) {
        int budget = 64;
        aston_fuzz_walk(disk, disk.RootSector(), 0, budget);
        for (const char* path : {"/", "/IMAGE", "/USERS/A/B/C/page_header", "TYPEFACE/X.LM", "//A//"}) {
            ASTON_FILE file;
            if (file.OpenPath(&disk, QString::fromLatin1(path)) && file.Size() <= ASTON_DIRECTORY::size_limit)
                (void)file.ReadAll();
        }
    }
    ::close(fd);
    return 0;
}
