#include "platform/byte_file.h"

#include "platform/file_error.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>

int64_t BYTE_FILE::BytesLeft() const
{
    return std::max<int64_t>(0, Length() - Position());
}

DISK_FILE::DISK_FILE() = default;
DISK_FILE::~DISK_FILE() = default;

void DISK_FILE::Open(const QString& path, int mode)
{
    m_file = std::make_unique<QFile>(path);
    QIODevice::OpenMode open_mode;
    if (mode & ReadOnly)
        open_mode |= QIODevice::ReadOnly;
    if (mode & WriteOnly)
        open_mode |= QIODevice::WriteOnly;
    if (mode & Create)
        open_mode |= QIODevice::WriteOnly | QIODevice::Truncate;
    else if (mode & WriteOnly)
        open_mode |= QIODevice::ExistingOnly;
    if (!m_file->open(open_mode)) {
        FILE_ERROR::Cause cause = FILE_ERROR::generic;
        switch (m_file->error()) {
        case QFileDevice::OpenError:
            cause = QFile::exists(path) ? FILE_ERROR::accessDenied : FILE_ERROR::fileNotFound;
            break;
        case QFileDevice::PermissionsError: cause = FILE_ERROR::accessDenied; break;
        default: break;
        }
        const QString detail = m_file->errorString();
        m_file.reset();
        throw FILE_ERROR(cause, path, detail);
    }
}

bool DISK_FILE::IsOpen() const
{
    return m_file && m_file->isOpen();
}

void DISK_FILE::Close()
{
    if (m_file)
        m_file->close();
    m_file.reset();
}

int64_t DISK_FILE::Read(void* buffer, int64_t count)
{
    if (!m_file || count <= 0)
        return 0;
    const qint64 got = m_file->read(static_cast<char*>(buffer), count);
    return got < 0 ? 0 : got;
}

void DISK_FILE::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (!m_file || m_file->write(static_cast<const char*>(buffer), count) != count)
        throw FILE_ERROR(FILE_ERROR::diskFull, FilePath(), m_file ? m_file->errorString() : QString());
}

int64_t DISK_FILE::Seek(int64_t position)
{
    // Moving writes out what is buffered: on a full disk the bytes already "written"
    // are lost, which must not pass unnoticed.
    if (m_file && !m_file->seek(position) && m_file->isWritable())
        throw FILE_ERROR(FILE_ERROR::diskFull, FilePath(), m_file->errorString());
    return Position();
}

int64_t DISK_FILE::Position() const
{
    return m_file ? m_file->pos() : 0;
}

int64_t DISK_FILE::Length() const
{
    return m_file ? m_file->size() : 0;
}

void DISK_FILE::SetLength(int64_t length)
{
    if (!m_file || !m_file->resize(length))
        throw FILE_ERROR(FILE_ERROR::generic, FilePath(), m_file ? m_file->errorString() : QString());
}

void DISK_FILE::Flush()
{
    if (m_file && m_file->isWritable() && !m_file->flush())
        throw FILE_ERROR(FILE_ERROR::diskFull, FilePath(), m_file->errorString());
}

QString DISK_FILE::FilePath() const
{
    return m_file ? m_file->fileName() : QString();
}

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
    int64_t capacity = std::max(needed, m_capacity + m_grow_by);
    capacity = (capacity + m_grow_by - 1) / m_grow_by * m_grow_by;
    auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer, capacity));
    if (!grown)
        throw FILE_ERROR(FILE_ERROR::diskFull, QString(), "out of memory");
    m_buffer = grown;
    m_capacity = capacity;
}

int64_t MEMORY_FILE::Read(void* buffer, int64_t count)
{
    const int64_t n = std::clamp<int64_t>(m_length - m_position, 0, std::max<int64_t>(count, 0));
    if (n > 0)
        std::memcpy(buffer, m_buffer + m_position, n);
    m_position += n;
    return n;
}

void MEMORY_FILE::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    Reserve(m_position + count);
    std::memcpy(m_buffer + m_position, buffer, count);
    m_position += count;
    m_length = std::max(m_length, m_position);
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
    Close();
    if (length > 0) {
        Reserve(length);
        std::memcpy(m_buffer, bytes, length);
        m_length = length;
    }
}

void MEMORY_FILE::ShrinkToLength()
{
    if (m_length > 0 && m_buffer && m_length < m_capacity) {
        if (auto* shrunk = static_cast<uint8_t*>(std::realloc(m_buffer, m_length))) {
            m_buffer = shrunk;
            m_capacity = m_length;
        }
    }
}
