/*
 * Reads items and folders from a disk with its own sector layout, and can mark extra sectors in
 * the allocation map of a fresh one. The disk's first sector names the root folder's header
 * sector; a header gives an item's type, size and extents, through which byte positions are turned
 * into disk sectors. Folders list names with header sectors, so a path is followed one folder at a
 * time from the root. Items read through the disk they were opened on, so it has to stay open
 * while they are in use. The map patch works on its own descriptor, apart from these classes.
 */
#include "fileio/aston_disk.h"

#include "platform/regular_file.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Big-endian value of up to four bytes: 00 01 2C gives 300.
uint32_t aston_disk_be(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}
} // namespace

// ---- items ---------------------------------------------------------------------------

bool ASTON_FILE::IsExtentType(int type)
{
    switch (type) {
    case 3: case 11: case 27: case 63: case 155: case 175: case 191:
        return true;
    default:
        return false;
    }
}

ASTON_FILE::ASTON_FILE() = default;
ASTON_FILE::~ASTON_FILE() = default;

void ASTON_FILE::Close()
{
    m_position = -1;
    // Forgets the buffered sector; otherwise the next item opened could be served this item's data
    // for the same sector index.
    m_buffered = -1;
    m_header = HEADER();
    m_header_sector = -1;
}

bool ASTON_FILE::Open(ASTON_DISK* disk, int64_t header_sector)
{
    // Not the virtual close: the disk opens itself as its root folder.
    ASTON_FILE::Close();
    if (!disk || !disk->IsDiskOpen())
        return false;
    uint8_t sector[sector_size];
    if (!disk->ReadSectors(header_sector, sector, sector_size))
        return false;
    // Filled aside and stored only once the type is accepted, so a failed open leaves the item
    // closed.
    HEADER header;
    header.type = sector[0];
    if (IsExtentType(header.type)) {
        header.value1 = uint16_t(aston_disk_be(sector + 1, 2));
        header.value2 = aston_disk_be(sector + 3, 4);
        header.value3 = uint16_t(aston_disk_be(sector + 7, 2));
        header.size = aston_disk_be(sector + 9, 4);
        for (int i = 0; i < max_extents; ++i) {
            // Five bytes per extent, from byte 16 on: one high byte, a two-byte low part and a
            // two-byte sector count. The bytes 01 00 20 00 04 give high 1, low 0x0020 and count 4.
            const uint8_t* e = sector + 16 + 5 * i;
            header.extents[i].high = e[0];
            header.extents[i].low = uint16_t(aston_disk_be(e + 1, 2));
            header.extents[i].count = uint16_t(aston_disk_be(e + 3, 2));
        }
    } else if (header.type == one_sector_type) {
        // The item is its own sector.
        header.size = sector_size;
        // Sector 0x012345 is split into high 0x01 and low 0x2345, the same form as a stored
        // extent.
        header.extents[0].high = uint8_t(header_sector >> 16);
        header.extents[0].low = uint16_t(header_sector);
        header.extents[0].count = 1;
    } else {
        return false;
    }
    m_disk = disk;
    m_header = header;
    m_header_sector = header_sector;
    m_position = 0;
    m_buffered = -1;
    return true;
}

// Turns the item's k-th sector into a disk sector by walking the extents in order. With counts 4
// and 10, k = 6 falls in the second extent, 2 sectors after its start. Gives -1 when k lies beyond
// the extents or the result beyond the disk.
int64_t ASTON_FILE::SectorOf(int64_t k) const
{
    if (k < 0)
        return -1;
    int64_t before = 0;
    for (const EXTENT& extent : m_header.extents) {
        // Such an extent ends the list; ReadAll stops at the same mark, and the two must agree.
        if (extent.low == 0 && extent.high != 0)
            return -1;
        if (k < before + extent.count) {
            const int64_t sector = extent.Start() + (k - before);
            return m_disk && sector < m_disk->SectorCount() ? sector : -1;
        }
        before += extent.count;
    }
    return -1;
}

int64_t ASTON_FILE::Size() const
{
    return IsOpen() ? int64_t(m_header.size) : -1;
}

int64_t ASTON_FILE::Seek(int64_t position)
{
    if (!IsOpen() || position < 0)
        return -1;
    // A position past the end is accepted; the next Read then returns 0.
    m_position = position;
    return position;
}

int64_t ASTON_FILE::ReadAt(int64_t position, void* buffer, int64_t count)
{
    if (Seek(position) < 0)
        return 0;
    return Read(buffer, count);
}

// Reads from the current position, one sector at a time through m_buffer, and returns the bytes
// delivered. A short count means the item ended or a sector could not be read; the position moves
// only past what was delivered.
int64_t ASTON_FILE::Read(void* buffer, int64_t count)
{
    if (!IsOpen() || count <= 0)
        return 0;
    // Becomes zero or negative at or past the end, and then the loop does not run.
    count = std::min<int64_t>(count, int64_t(m_header.size) - m_position);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t k = (m_position + done) / sector_size;
        if (k != m_buffered) {
            const int64_t sector = SectorOf(k);
            if (sector < 0 || !m_disk->ReadSectors(sector, m_buffer, sector_size)) {
                // The failed read may have overwritten part of the buffer, so it no longer stands
                // for any sector.
                m_buffered = -1;
                break;
            }
            m_buffered = k;
        }
        const int64_t within = (m_position + done) % sector_size;
        // Stops at the sector's edge: 20 bytes starting 12 before the edge are copied as 12 and
        // then 8.
        const int64_t part = std::min<int64_t>(count - done, sector_size - within);
        std::memcpy(out + done, m_buffer + within, size_t(part));
        done += part;
    }
    m_position += done;
    return done;
}

int ASTON_FILE::ReadByte()
{
    uint8_t byte;
    // Bytes come back as 0 to 255, so -1 can only mean the end or a failed read.
    return Read(&byte, 1) == 1 ? byte : -1;
}

QByteArray ASTON_FILE::ReadAll()
{
    if (!IsOpen())
        return QByteArray();
    // The size is the header's word: never more than the extents hold on this disk.
    int64_t held = 0;
    for (const EXTENT& extent : m_header.extents) {
        if (extent.low == 0 && extent.high != 0)
            break;
        held += extent.count;
    }
    const int64_t limit = std::min<int64_t>(held, m_disk ? m_disk->SectorCount() : 0) * sector_size;
    QByteArray bytes(qsizetype(std::min<int64_t>(int64_t(m_header.size), limit)), Qt::Uninitialized);
    // Cuts the array to what was really read, so no uninitialized bytes are handed out.
    bytes.resize(qsizetype(ReadAt(0, bytes.data(), bytes.size())));
    Seek(0);
    return bytes;
}

bool ASTON_FILE::IsDirectory()
{
    if (!IsOpen())
        return false;
    // These types are folders by type alone; others are recognised by their first two bytes.
    if (m_header.type == one_sector_type || m_header.type == 155 || m_header.type == 191)
        return true;
    const int64_t keep = m_position;
    uint8_t start[2] = {};
    // 174 is '.' with its top bit set. ReadAt moves the position, which is why it is kept and put
    // back.
    const bool marked = ReadAt(0, start, 2) == 2 && start[0] == '.' && start[1] == 174;
    m_position = keep;
    return marked;
}

bool ASTON_FILE::OpenPath(ASTON_DISK* disk, const QString& path)
{
    ASTON_FILE::Close();
    if (!disk || !disk->IsDiskOpen() || path.isEmpty())
        return false;
    // Empty parts are dropped, so "/a//b" is a then b, and "/" alone opens the root.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int64_t sector = disk->RootSector();
    for (int i = 0; i < parts.size(); ++i) {
        ASTON_DIRECTORY folder;
        // The first two entries are not searched, so a folder with fewer than three has nothing to
        // find.
        if (!folder.Open(disk, sector) || folder.EntryCount() < 3)
            return false;
        int64_t found = -1;
        for (int e = 2; e < folder.EntryCount() && found < 0; ++e) {
            // The match is exact, including case, and the first one wins.
            if (folder.EntryName(e) == parts[i])
                found = folder.EntrySector(e);
        }
        if (found < 0)
            return false;
        sector = found;
    }
    return Open(disk, sector);
}

// ---- folders -------------------------------------------------------------------------

void ASTON_DIRECTORY::Close()
{
    m_entries.clear();
    ASTON_FILE::Close();
}

bool ASTON_DIRECTORY::Open(ASTON_DISK* disk, int64_t header_sector)
{
    m_entries.clear();
    if (!ASTON_FILE::Open(disk, header_sector))
        return false;
    // The result is not checked: an item that is not a folder still opens, with an empty list.
    ReadEntries();
    return true;
}

bool ASTON_DIRECTORY::OpenPath(ASTON_DISK* disk, const QString& path)
{
    m_entries.clear();
    if (!ASTON_FILE::OpenPath(disk, path))
        return false;
    ReadEntries();
    return true;
}

bool ASTON_DIRECTORY::ReadEntries()
{
    m_entries.clear();
    // The size limit is checked before ReadAll, so an oversized folder is never loaded.
    if (!IsDirectory() || Size() > size_limit)
        return false;
    const QByteArray bytes = ReadAll();
    // Counts whole entries within the bytes really read; a partial last one is dropped.
    const int64_t count = std::min<int64_t>(Size(), bytes.size()) / entry_size;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = data + i * entry_size;
        // A zero first byte ends the list, even if more entries would fit.
        if (e[0] == 0)
            break;
        ENTRY entry;
        QByteArray name;
        // The top bit of each byte is masked off, and a zero after masking ends the name: 41 C2 00
        // gives "AB".
        for (int b = 0; b < name_bytes && (e[b] & 0x7F) != 0; ++b)
            name.append(char(e[b] & 0x7F));
        entry.name = QString::fromLatin1(name);
        // Byte 29 is both the name's last byte and the sector's high byte.
        entry.sector = int64_t(aston_disk_be(e + 29, 3));
        m_entries.push_back(entry);
    }
    return true;
}

QString ASTON_DIRECTORY::EntryName(int index) const
{
    return index >= 0 && index < EntryCount() ? m_entries[size_t(index)].name : QString();
}

int64_t ASTON_DIRECTORY::EntrySector(int index) const
{
    return index >= 0 && index < EntryCount() ? m_entries[size_t(index)].sector : -1;
}

// ---- the disk ------------------------------------------------------------------------

ASTON_DISK::ASTON_DISK() = default;

ASTON_DISK::~ASTON_DISK()
{
    Close();
}

void ASTON_DISK::Close()
{
    // The root folder's own state goes first, then the descriptor; clearing m_fd makes a second
    // Close harmless and lets ReadSectors refuse.
    ASTON_DIRECTORY::Close();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_sectors = 0;
    m_root_sector = -1;
}

int ASTON_DISK::Open(const QString& path, int mode)
{
    Close();
    m_path = path;
    m_mode = mode;
    m_error.clear();
    if (mode != plain) {
        m_error = QStringLiteral("The mapped access mode is not available");
        return 0;
    }
    const OPENED_DISK opened = open_disk_read_only(path);
    if (!opened.IsOpen()) {
        m_error = opened.wrong_kind ? not_a_file_text(path) : QString::fromLocal8Bit(std::strerror(opened.os_error));
        return 0;
    }
    if (opened.size < uint64_t(sector_size)) {
        m_error = QStringLiteral("The disk is empty");
        ::close(opened.fd);
        // m_fd does not hold the descriptor yet, so Close() would not release it and it is closed
        // here.
        return 0;
    }
    m_fd = opened.fd;
    // A partial last sector is dropped, and the cap keeps the sector count times sector_size
    // within 64 bits for ReadSectors.
    m_sectors = int64_t(std::min<uint64_t>(opened.size / sector_size, uint64_t(INT64_MAX / sector_size)));
    if (!ReadSectors(0, m_first_sector, sector_size)) {
        m_error = QStringLiteral("Disk read error");
        // Close() leaves m_error alone, so the reason set above stays readable.
        Close();
        return 0;
    }
    // Bytes 8 to 10 of the first sector. The descriptor and sector count must be set before this
    // point, as opening the root reads through them.
    m_root_sector = int64_t(aston_disk_be(m_first_sector + 8, 3));
    // The root is read now; a disk whose root cannot be read still opens (empty).
    ASTON_DIRECTORY::Open(this, m_root_sector);
    return 1;
}

bool ASTON_DISK::ReadSectors(int64_t first, void* buffer, int64_t bytes)
{
    // Refuses the whole request if any part lies outside: on 100 sectors, a read from sector 98
    // may cover at most two. Subtracting first avoids an overflowing sum.
    if (m_fd < 0 || first < 0 || bytes < 0 || first >= m_sectors ||
        bytes > (m_sectors - first) * int64_t(sector_size))
        return false;
    return read_disk_bytes(m_fd, uint64_t(first) * sector_size, buffer, size_t(bytes));
}

// ---- the allocation map --------------------------------------------------------------

QByteArray fresh_aston_map()
{
    // One bit per position, highest bit first: the first 11 bits are set, then all from bit 3360
    // (byte 420) on.
    QByteArray map(ASTON_FILE::sector_size, '\0');
    map[0] = char(0xFF);
    map[1] = char(0xE0);
    for (int i = 420; i < ASTON_FILE::sector_size; ++i)
        map[i] = char(0xFF);
    return map;
}

QByteArray patched_aston_map(const QByteArray& map)
{
    QByteArray patched = map;
    for (int bit = 0; bit < 3360 && bit / 8 < patched.size(); ++bit) {
        // Sets the last three bits of every group of 21, keeping those already set. Bits 18 to 20
        // add 0x38 to byte 2; bits 39 to 41 add 0x01 to byte 4 and 0xC0 to byte 5.
        if (bit % 21 >= 18)
            patched[bit / 8] = char(uint8_t(patched[bit / 8]) | (0x80 >> (bit % 8)));
    }
    return patched;
}

ASTON_PATCH patch_aston_disk_map(const QString& path, QString* message)
{
    // Also used for success, where it clears the caller's message to an empty text.
    auto fail = [&](ASTON_PATCH outcome, const QString& text) {
        if (message)
            *message = text;
        return outcome;
    };
    const OPENED_DISK disk = open_disk_read_write(path);
    if (!disk.IsOpen())
        return fail(ASTON_PATCH::cannot_open, QStringLiteral("Can't open disk %1").arg(path));
    const int fd = disk.fd;
    QByteArray map(ASTON_FILE::sector_size, '\0');
    ASTON_PATCH outcome = ASTON_PATCH::done;
    QString text;
    if (!read_disk_bytes(fd, ASTON_FILE::sector_size, map.data(), size_t(map.size()))) {
        outcome = ASTON_PATCH::read_error;
        text = QStringLiteral("Disk read error %1").arg(path);
    } else if (map != fresh_aston_map()) {
        // Only an untouched fresh map is accepted. A second run therefore ends here too, because
        // the patched map no longer matches.
        outcome = ASTON_PATCH::invalid_format;
        text = QStringLiteral("Invalid disk format");
    } else {
        const QByteArray patched = patched_aston_map(map);
        // The write counts as done only after fsync has succeeded as well.
        if (!write_disk_bytes(fd, ASTON_FILE::sector_size, patched.constData(), size_t(patched.size())) ||
            ::fsync(fd) != 0) {
            outcome = ASTON_PATCH::write_error;
            text = QStringLiteral("Disk write error %1").arg(path);
        }
    }
    // The descriptor is closed on every outcome, but a failing close replaces only a success; an
    // earlier error keeps its own text.
    if (::close(fd) != 0 && outcome == ASTON_PATCH::done) {
        outcome = ASTON_PATCH::write_error;
        text = QStringLiteral("Disk write error %1").arg(path);
    }
    return fail(outcome, text);
}
