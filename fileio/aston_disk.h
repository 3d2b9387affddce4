// The file system of an Aston character generator's floppy disk, read from an image file
// or the drive itself: 512-byte sectors, big-endian numbers, items (files and folders)
// that start with a header sector holding their size and up to 99 extents of sectors, and
// folders whose data is a list of 32-byte entries. Read-only; only the allocation map of a
// freshly formatted disk is ever written (patch_aston_disk_map).
//
// Every count from the disk is bounded by what is there: a read stops at the item's size,
// at the sectors its extents name and at the end of the image; a folder lists at most the
// entries its size and extents hold, and one whose size passes 4 MB is refused (a sparse
// image of a few GB once made the root's listing take gigabytes).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

class ASTON_DISK;

class ASTON_FILE {
public:
    static constexpr int sector_size = 512;
    static constexpr int max_extents = 99;
    // The item types that carry an extent list; 46 (".") is an item of one sector.
    static constexpr uint8_t one_sector_type = 46;
    static bool IsExtentType(int type);

    struct EXTENT {
        uint8_t high = 0;      // the start sector's high byte
        uint16_t low = 0;      // and its 16-bit low part
        uint16_t count = 0;    // sectors
        int64_t Start() const { return int64_t(high) << 16 | low; }
    };
    // The header sector with its numbers in machine order.
    struct HEADER {
        uint8_t type = 0;
        uint16_t value1 = 0;     // kept in its place, not used
        uint32_t value2 = 0;     // kept in its place, not used
        uint16_t value3 = 0;     // kept in its place, not used
        uint32_t size = 0;
        EXTENT extents[max_extents];
    };

    ASTON_FILE();
    virtual ~ASTON_FILE();
    ASTON_FILE(const ASTON_FILE&) = delete;
    ASTON_FILE& operator=(const ASTON_FILE&) = delete;

    // Opens the item whose header is at the sector; false (closed) for a disk that is not
    // open, a sector that cannot be read or a type outside the known ones.
    virtual bool Open(ASTON_DISK* disk, int64_t header_sector);
    // Opens the item a path names from the root ("/USERS/JOHN/NEWS"; a leading "/" is
    // optional, "/" alone is the root); components are compared exactly, letter case too.
    virtual bool OpenPath(ASTON_DISK* disk, const QString& path);
    virtual void Close();
    bool IsOpen() const { return m_position >= 0; }

    // Reads at most count bytes at the position, cut at the item's size and stopped at a
    // sector that cannot be read; the bytes read. The position moves past them.
    int64_t ReadAt(int64_t position, void* buffer, int64_t count);
    int64_t Read(void* buffer, int64_t count);
    int ReadByte();   // -1 at the end or on failure
    int64_t Seek(int64_t position);   // the position, or -1 when closed or negative
    int64_t Position() const { return m_position; }
    // The header's size, or -1 when closed.
    int64_t Size() const;
    // The item's bytes from the start: at most its size and what its extents hold.
    QByteArray ReadAll();

    int Type() const { return m_header.type; }
    int64_t HeaderSector() const { return m_header_sector; }
    const HEADER& Header() const { return m_header; }
    // Types 46, 155 and 191, or data that starts with a "." entry (".", 174).
    bool IsDirectory();
    // The disk sector that holds the item's sector k, or -1 (the extents end before it, or
    // its start is not on the disk).
    int64_t SectorOf(int64_t k) const;

protected:
    ASTON_DISK* m_disk = nullptr;

private:
    int64_t m_header_sector = -1;
    HEADER m_header;
    int64_t m_position = -1;
    uint8_t m_buffer[sector_size] = {};
    int64_t m_buffered = -1;
};

class ASTON_DIRECTORY : public ASTON_FILE {
public:
    static constexpr int entry_size = 32;
    static constexpr int name_bytes = 30;
    // A folder's size as its header gives it is trusted no further than this (131,072
    // entries, far more than a floppy holds): a larger one is refused, not read.
    static constexpr int64_t size_limit = int64_t(4) << 20;
    struct ENTRY {
        QString name;
        int64_t sector = 0;
    };

    // Opening also reads the entries; a folder that is not one opens with none.
    bool Open(ASTON_DISK* disk, int64_t header_sector) override;
    bool OpenPath(ASTON_DISK* disk, const QString& path) override;
    void Close() override;
    // False for an item that is not a folder, or one past the size limit (no entries).
    virtual bool ReadEntries();

    int EntryCount() const { return int(m_entries.size()); }
    QString EntryName(int index) const;
    int64_t EntrySector(int index) const;   // -1 for an index out of range

private:
    std::vector<ENTRY> m_entries;
};

// The disk: its root folder, reached through the image or device it was opened on.
class ASTON_DISK : public ASTON_DIRECTORY {
public:
    enum MODE { plain = 0, mapped = 1 };

    ASTON_DISK();
    ~ASTON_DISK() override;

    // Opens an image file or a disk device read-only, reads sector 0 and the root folder.
    // 1, or 0 when it cannot be opened or read. Only the plain mode is built: the mapped
    // one is refused.
    int Open(const QString& path, int mode = plain);
    void Close() override;
    bool IsDiskOpen() const { return m_fd >= 0; }
    const QString& Path() const { return m_path; }
    int64_t RootSector() const { return m_root_sector; }
    int64_t SectorCount() const { return m_sectors; }
    // Why the last Open failed (the system's words), empty after a success.
    const QString& Error() const { return m_error; }

    // Reads whole sectors from first on; true only when every byte was read.
    bool ReadSectors(int64_t first, void* buffer, int64_t bytes);

private:
    using ASTON_DIRECTORY::Open;
    int m_fd = -1;
    int m_mode = plain;
    QString m_path;
    QString m_error;
    int64_t m_sectors = 0;
    int64_t m_root_sector = -1;
    uint8_t m_first_sector[sector_size] = {};
};

// Marks the sectors an Aston machine keeps for itself in the allocation map (sector 1) of
// a freshly formatted disk: bits 18, 19 and 20 of every group of 21 over the first 3,360.
// The map must be exactly the fresh one or nothing is written. The outcome and, for a
// failure, the message to show ("Can't open disk <path>", "Disk read error <path>",
// "Invalid disk format", "Disk write error <path>").
enum class ASTON_PATCH { done, cannot_open, read_error, invalid_format, write_error };
ASTON_PATCH patch_aston_disk_map(const QString& path, QString* message = nullptr);
// The map of a freshly formatted disk, and the same map patched.
QByteArray fresh_aston_map();
QByteArray patched_aston_map(const QByteArray& map);
