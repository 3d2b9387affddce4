/*
 * Reads a disk in whole sectors through one descriptor that the object owns and closes. Open must
 * come first: it takes the sector size and length from the opened disk, then checks one sector for
 * a signature. ReadBytes widens a range to sector bounds and hands it to ReadSectors, which checks
 * alignment and the disk's end.
 */
#include "fileio/raw_disk_reader.h"

#include "platform/regular_file.h"

#include <cstring>
#include <unistd.h>
#include <vector>

RAW_DISK_READER::~RAW_DISK_READER()
{
    Close();
}

void RAW_DISK_READER::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_sector_size = 0;
    m_size = 0;
    m_found = false;
}

bool RAW_DISK_READER::Open(const QString& device, std::uint32_t sector_index, const QByteArray& signature)
{
    Close();
    m_device = device;
    m_error.clear();
    const OPENED_DISK disk = open_disk_read_only(device);
    if (!disk.IsOpen()) {
        m_error = disk.wrong_kind ? not_a_file_text(device) : QString::fromLocal8Bit(std::strerror(disk.os_error));
        return false;
    }
    m_fd = disk.fd;
    m_sector_size = disk.sector_size;
    m_size = disk.size;
    // The extra zero byte ends the text even when the sector holds no NUL.
    std::vector<char> sector(m_sector_size + 1, 0);
    if (!ReadSectors(std::uint64_t(sector_index) * m_sector_size, m_sector_size, sector.data())) {
        m_error = QStringLiteral("'%1' cannot be read").arg(device);
        return false;
    }
    // The sector as text, up to its first NUL.
    const QByteArray head(sector.data());
    m_found = head.startsWith(signature);
    // A missing signature leaves the descriptor open, so reads still work until Close.
    if (!m_found)
        m_error = QStringLiteral("'%1' holds no volume of this kind").arg(device);
    return m_found;
}

bool RAW_DISK_READER::ReadSectors(std::uint64_t offset, std::uint32_t count, void* buffer)
{
    if (m_fd < 0 || m_sector_size == 0 || count < m_sector_size || count % m_sector_size != 0
        || offset % m_sector_size != 0)
        return false;
    // Subtracting from the size, once the offset is within it, cannot wrap as offset + count
    // could.
    if (offset > m_size || count > m_size - offset)
        return false;
    return read_disk_bytes(m_fd, offset, buffer, count);
}

bool RAW_DISK_READER::ReadBytes(std::uint64_t offset, std::uint32_t count, void* buffer)
{
    if (m_fd < 0 || m_sector_size == 0)
        return false;
    if (count == 0)
        return true;
    // With 512-byte sectors, offset 500 and count 20 give first 0, end 520 and last 1024: two
    // sectors are read and 20 bytes copied from position 500.
    const std::uint64_t first = offset - offset % m_sector_size;
    const std::uint64_t end = offset + count;
    const std::uint64_t last = (end + m_sector_size - 1) / m_sector_size * m_sector_size;
    if (offset == first && end == last)
        return ReadSectors(offset, count, buffer);
    if (last - first > UINT32_MAX)
        return false;
    std::vector<char> sectors(std::size_t(last - first));
    if (!ReadSectors(first, std::uint32_t(last - first), sectors.data()))
        return false;
    std::memcpy(buffer, sectors.data() + (offset - first), count);
    return true;
}

VOLUME_SIGNATURE volume_signature()
{
    return VOLUME_SIGNATURE{4, QByteArrayLiteral("SCRIBEVOL3")};
}
