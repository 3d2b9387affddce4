// The archive's bytes as the object-core tests read and write them: a memory file's
// contents, a value type (a geometry record, an integer rectangle) stored through its
// Serialize and read back from bytes, and a double as the archive writes it.
#pragma once

#include "platform/archive.h"
#include "platform/byte_file.h"

#include <QByteArray>

inline QByteArray bytes_of(const MEMORY_FILE& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.Data()), file.Length());
}

template <class T>
QByteArray archived(T value)
{
    MEMORY_FILE file;
    ARCHIVE archive(&file, ARCHIVE::store);
    value.Serialize(archive);
    return bytes_of(file);
}

// The value the bytes give, read into a copy of start.
template <class T>
T read_back(const QByteArray& bytes, T start = T())
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    start.Serialize(archive);
    return start;
}

inline QByteArray f64(double value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 8);   // the test host is little-endian
}
