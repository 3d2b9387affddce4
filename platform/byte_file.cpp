/*
 * Implements the disk and memory files behind BYTE_FILE. The disk file tracks its own position and
 * moves bytes with pread and pwrite, small transfers going through one buffer that holds either
 * read-ahead or pending output; m_dirty tells which. Pending output goes out before a read, a
 * seek, a change of length or the close, so disk and buffer never disagree about what a read
 * returns. The memory file keeps length, position and capacity apart and makes room with Reserve
 * before it touches bytes beyond its capacity.
 */
#include "platform/byte_file.h"

#include "platform/file_error.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int64_t BYTE_FILE::BytesLeft() const
{
    // Seek accepts a position past the end, so the difference can be negative: length 10 and
    // position 15 give 0, not -5.
    return std::max<int64_t>(0, Length() - Position());
}

namespace
{
// Big enough that an archive's many small reads and writes cost few system calls.
constexpr int64_t disk_buffer_bytes = 64 * 1024;
} // namespace

DISK_FILE::DISK_FILE() = default;

DISK_FILE::~DISK_FILE()
{
    Close();
}

void DISK_FILE::Open(const QString& path, int mode)
{
    Close();
    int flags = O_RDONLY;
    const bool writable = (mode & (WriteOnly | Create)) != 0;
    // ReadWrite (3) contains the ReadOnly bit, so it opens with O_RDWR; Create alone (4) lacks it
    // and opens for writing only.
    if (writable)
        flags = (mode & ReadOnly) ? O_RDWR : O_WRONLY;
    if (mode & Create)
        flags |= O_CREAT | O_TRUNC;
    const OPENED_DESCRIPTOR opened = open_regular_file(path, flags);
    // Tested before IsOpen so that a refused kind of file is reported as notAFile and not through
    // os_error.
    if (opened.wrong_kind)
        throw FILE_ERROR(FILE_ERROR::notAFile, path);
    if (!opened.IsOpen())
        throw FILE_ERROR::FromSystem(opened.os_error, path);
    Attach(opened.fd, path, writable);
}

void DISK_FILE::Attach(int descriptor, const QString& path, bool writable)
{
    Close();
    m_fd = descriptor;
    m_path = path;
    m_writable = writable;
    m_position = 0;
    m_buffer_at = 0;
    m_buffer_length = 0;
    m_dirty = false;
    // -1 makes Length ask the system each time, which a writable file needs because its length
    // changes.
    m_fixed_length = -1;
    if (!writable) {
        // A file only read keeps the length it had: asked often, never again of the system.
        struct stat status;
        if (::fstat(descriptor, &status) == 0)
            m_fixed_length = int64_t(status.st_size);
    }
    if (!m_buffer)
        m_buffer = std::make_unique<uint8_t[]>(size_t(disk_buffer_bytes));
}

bool DISK_FILE::IsOpen() const
{
    return m_fd >= 0;
}

void DISK_FILE::Close()
{
    if (m_fd < 0)
        return;
    // The destructor calls Close, so an exception must not leave it; catching it here also lets
    // the descriptor be closed after a failed write.
    try {
        WriteOut();
    } catch (const FILE_ERROR&) {
    }
    ::close(m_fd);
    m_fd = -1;
    m_buffer_length = 0;
    m_dirty = false;
}

void DISK_FILE::WriteAt(const uint8_t* bytes, int64_t count, int64_t offset)
{
    while (count > 0) {
        const ssize_t written = ::pwrite(m_fd, bytes, size_t(count), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FILE_ERROR::FromSystem(errno, m_path);
        }
        // Without this a write that makes no progress would repeat forever.
        if (written == 0)
            throw FILE_ERROR::FromSystem(EIO, m_path);
        bytes += written;
        count -= written;
        offset += written;
    }
}

void DISK_FILE::WriteOut()
{
    if (!m_dirty)
        return;
    // The buffer is let go even when the bytes cannot go out: they are reported once.
    m_dirty = false;
    const int64_t length = m_buffer_length;
    m_buffer_length = 0;
    WriteAt(m_buffer.get(), length, m_buffer_at);
}

int64_t DISK_FILE::Read(void* buffer, int64_t count)
{
    if (m_fd < 0 || count <= 0)
        return 0;
    // Pending bytes go out and the buffer is emptied, so the loop below fetches them back from the
    // file like any others.
    WriteOut();
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t got = 0;
    while (got < count) {
        // Serves what the buffer covers, then goes round again. With 65536 bytes buffered from 0,
        // a read of 10 at 65530 copies 6, refills at 65536 and copies the other 4.
        if (m_position >= m_buffer_at && m_position < m_buffer_at + m_buffer_length) {
            const int64_t n = std::min(count - got, m_buffer_at + m_buffer_length - m_position);
            std::memcpy(out + got, m_buffer.get() + (m_position - m_buffer_at), size_t(n));
            got += n;
            m_position += n;
            continue;
        }
        const int64_t wanted = count - got;
        // A remainder of at least a whole buffer is read straight into the caller's memory, which
        // saves a copy and leaves the buffer's range as it was.
        uint8_t* target = wanted >= disk_buffer_bytes ? out + got : m_buffer.get();
        const int64_t size = wanted >= disk_buffer_bytes ? wanted : disk_buffer_bytes;
        ssize_t n;
        do
            n = ::pread(m_fd, target, size_t(size), off_t(m_position));
        while (n < 0 && errno == EINTR);
        // The end of the file and a read error both end the loop, and the caller sees a short
        // count.
        if (n <= 0)
            break;
        if (target == m_buffer.get()) {
            m_buffer_at = m_position;
            m_buffer_length = n;
        } else {
            got += n;
            m_position += n;
        }
    }
    return got;
}

void DISK_FILE::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (m_fd < 0 || !m_writable)
        throw FILE_ERROR(FILE_ERROR::accessDenied, m_path, QStringLiteral("not open for writing"));
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (!m_dirty) {
        // What was read ahead is no longer the file's.
        m_buffer_at = m_position;
        m_buffer_length = 0;
    } else if (m_position != m_buffer_at + m_buffer_length) {
        WriteOut();
        m_buffer_at = m_position;
    }
    // With 65000 bytes pending, a write of 1000 would not fit in 65536: the 65000 go out first and
    // the 1000 start a new run at the current position. A write of a whole buffer or more then
    // skips the buffer.
    if (m_buffer_length + count > disk_buffer_bytes) {
        WriteOut();
        m_buffer_at = m_position;
        if (count >= disk_buffer_bytes) {
            WriteAt(bytes, count, m_position);
            m_position += count;
            return;
        }
    }
    std::memcpy(m_buffer.get() + m_buffer_length, bytes, size_t(count));
    m_buffer_length += count;
    m_dirty = true;
    m_position += count;
}

int64_t DISK_FILE::Seek(int64_t position)
{
    // Moving writes out what is buffered: on a full disk the bytes already "written"
    // are lost, which must not pass unnoticed.
    if (m_fd < 0)
        return 0;
    WriteOut();
    m_position = std::max<int64_t>(0, position);
    return m_position;
}

int64_t DISK_FILE::Position() const
{
    return m_fd >= 0 ? m_position : 0;
}

int64_t DISK_FILE::Length() const
{
    if (m_fd < 0)
        return 0;
    if (m_fixed_length >= 0)
        return m_fixed_length;
    struct stat status;
    const int64_t on_disk = ::fstat(m_fd, &status) == 0 ? int64_t(status.st_size) : 0;
    // Pending bytes may reach past the end on disk: with 100 bytes there and 10 pending at 95, the
    // length is 105.
    return m_dirty ? std::max(on_disk, m_buffer_at + m_buffer_length) : on_disk;
}

void DISK_FILE::SetLength(int64_t length)
{
    if (m_fd < 0)
        throw FILE_ERROR(FILE_ERROR::generic, m_path);
    WriteOut();
    // Read-ahead may hold bytes beyond the new end, so it is dropped.
    m_buffer_length = 0;
    length = std::max<int64_t>(0, length);
    if (::ftruncate(m_fd, off_t(length)) != 0)
        throw FILE_ERROR::FromSystem(errno, m_path);
    // As a file cut short leaves nothing to stand on past its end.
    m_position = std::min(m_position, length);
}

void DISK_FILE::Flush()
{
    if (m_fd >= 0)
        WriteOut();
}

QString DISK_FILE::FilePath() const
{
    // m_path outlives Close, so the descriptor decides whether there is a path to give.
    return m_fd >= 0 ? m_path : QString();
}

// Reserve divides by the growth size, so it must be positive.
MEMORY_FILE::MEMORY_FILE(int64_t grow_by) : m_grow_by(grow_by > 0 ? grow_by : 1024)
{
}

MEMORY_FILE::~MEMORY_FILE()
{
    std::free(m_buffer);
}

void MEMORY_FILE::Reserve(int64_t needed)
{
    if (needed <= m_capacity)
        return;
    // Grows by at least one step, rounded up to whole steps. With a step and capacity of 1024,
    // needing 1025 gives 2048 and needing 3000 gives 3072.
    int64_t capacity = std::max(needed, m_capacity + m_grow_by);
    capacity = (capacity + m_grow_by - 1) / m_grow_by * m_grow_by;
    // The result is held apart because a failed realloc leaves the old block valid and still owned
    // by m_buffer.
    auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer, capacity));
    if (!grown)
        throw FILE_ERROR(FILE_ERROR::diskFull, QString(), "out of memory");
    m_buffer = grown;
    m_capacity = capacity;
}

int64_t MEMORY_FILE::Read(void* buffer, int64_t count)
{
    // A position past the end, or a negative count, yields 0 and leaves the position alone.
    const int64_t n = std::clamp<int64_t>(m_length - m_position, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return n;
}

// Call Reserve up to the position first, since this writes into the buffer up to there.
void MEMORY_FILE::ClearGap()
{
    if (m_position > m_length)
        std::memset(m_buffer + m_length, 0, m_position - m_length);
}

void MEMORY_FILE::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    Reserve(m_position + count);
    ClearGap();
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position += count;
    m_length = std::max(m_length, m_position);
}

uint8_t* MEMORY_FILE::WriteInPlace(int64_t count)
{
    count = std::max<int64_t>(count, 0);
    Reserve(m_position + count);
    ClearGap();
    uint8_t* place = m_buffer + m_position;
    m_position += count;
    m_length = std::max(m_length, m_position);
    return place;
}

int64_t MEMORY_FILE::Seek(int64_t position)
{
    m_position = std::max<int64_t>(0, position);
    return m_position;
}

void MEMORY_FILE::SetLength(int64_t length)
{
    length = std::max<int64_t>(0, length);
    Reserve(length);
    // After a cut from 100 to 40 the old bytes stay in the buffer; growing again must clear them.
    if (length > m_length)
        std::memset(m_buffer + m_length, 0, length - m_length);
    m_length = length;
    m_position = std::min(m_position, m_length);
}

void MEMORY_FILE::Close()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_capacity = m_length = m_position = 0;
}

void MEMORY_FILE::Attach(const void* bytes, int64_t length)
{
    // Frees the old buffer before copying, so the bytes must not lie inside it.
    Close();
    if (length > 0) {
        Reserve(length);
        std::memcpy(m_buffer, bytes, length);
        m_length = length;
    }
}

void MEMORY_FILE::ShrinkToLength()
{
    // An empty file is left alone, since realloc to size 0 may free the block. If shrinking fails,
    // the larger block stays in use.
    if (m_length > 0 && m_buffer && m_length < m_capacity) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(m_buffer, m_length))) {
            m_buffer = shrunk;
            m_capacity = m_length;
        }
    }
}
