// What the tests of the motion records share: bodies written and read through memory
// archives, either as undo records and the clipboard write them or flagged as a document
// file (where the features this machine cannot play are refused), and the little-endian
// bytes of the records built field by field.
#pragma once

#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "platform/archive.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <functional>

enum class ARCHIVE_KIND { memory, file };

// The bytes a body writes.
inline QByteArray stored_bytes(const std::function<void(ARCHIVE&)>& body, ARCHIVE_KIND kind = ARCHIVE_KIND::memory)
{
    MEMFILE image;
    image.SetFileArchiveFlag(kind == ARCHIVE_KIND::file ? 1 : 0);
    {
        ARCHIVE archive(&image, ARCHIVE::store);
        body(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

// Reads the bytes with the body; true when every byte was used.
inline bool read_bytes(const QByteArray& bytes, const std::function<void(ARCHIVE&)>& body,
                       ARCHIVE_KIND kind = ARCHIVE_KIND::memory)
{
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    image.SetFileArchiveFlag(kind == ARCHIVE_KIND::file ? 1 : 0);
    ARCHIVE archive(&image, ARCHIVE::load);
    body(archive);
    return archive.BytesLeft() == 0;
}

// The message of what the body throws, "" when it throws nothing; an archive error gives
// "archive error".
inline QString refusal_of(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& error) {
        return error.Text();
    } catch (const ARCHIVE_ERROR&) {
        return QStringLiteral("archive error");
    }
    return QString();
}

// Little-endian bytes as the archive writes them.
class BYTES {
public:
    BYTES& u16(uint16_t v) { return put(&v, 2); }
    BYTES& u32(uint32_t v) { return put(&v, 4); }
    BYTES& i32(int32_t v) { return put(&v, 4); }
    BYTES& f32(float v) { return put(&v, 4); }
    BYTES& f64(double v) { return put(&v, 8); }
    // The wide string form with a one-byte length.
    BYTES& text(const QString& v)
    {
        m_bytes.append(char(0xFF));
        u16(0xFFFE);
        m_bytes.append(char(v.size()));
        for (QChar c : v)
            u16(c.unicode());
        return *this;
    }
    BYTES& bytes(const QByteArray& v)
    {
        m_bytes.append(v);
        return *this;
    }
    const QByteArray& get() const { return m_bytes; }

private:
    BYTES& put(const void* v, int n)
    {
        m_bytes.append(static_cast<const char*>(v), n);
        return *this;
    }
    QByteArray m_bytes;
};
