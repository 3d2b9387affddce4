// RAW_DISK_READER: a removable disk (or an image of one) read sector by sector, for disks
// that carry no file system the machine understands. The device opens read-only, never
// waiting, and only as a block device or a regular file; offsets are 64-bit, so a disk
// past 4 GB is read where it says, and nothing is read past the device's end.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

class RAW_DISK_READER {
public:
    RAW_DISK_READER() = default;
    virtual ~RAW_DISK_READER();
    RAW_DISK_READER(const RAW_DISK_READER&) = delete;
    RAW_DISK_READER& operator=(const RAW_DISK_READER&) = delete;

    // Opens the device (closing the one open before) and reads the sector at the index in
    // the device's own sector size: found when its text, up to its first NUL, begins with
    // the signature. False when the device cannot be opened or read, or the signature is
    // not there (Error says why).
    bool Open(const QString& device, std::uint32_t sector_index, const QByteArray& signature);
    void Close();

    // Whole sectors at a byte offset: fails without reading when nothing is open, when the
    // count is smaller than a sector, when the count or the offset is not a whole number
    // of sectors, or when the sectors run past the device's end.
    virtual bool ReadSectors(std::uint64_t offset, std::uint32_t count, void* buffer);
    // Any byte range, through the whole sectors that cover it.
    bool ReadBytes(std::uint64_t offset, std::uint32_t count, void* buffer);

    bool IsOpen() const { return m_fd >= 0; }
    bool Found() const { return m_found; }
    unsigned SectorSize() const { return m_sector_size; }
    std::uint64_t Size() const { return m_size; }
    const QString& Device() const { return m_device; }
    const QString& Error() const { return m_error; }

private:
    int m_fd = -1;
    unsigned m_sector_size = 0;
    std::uint64_t m_size = 0;
    bool m_found = false;
    QString m_device;
    QString m_error;
};

// The sector and the text that identify the foreign volume.
struct VOLUME_SIGNATURE {
    std::uint32_t sector;
    QByteArray text;
};
VOLUME_SIGNATURE volume_signature();
