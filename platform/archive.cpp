/*
 * Writes and reads object graphs as a flat stream of tags, class records and little-endian fields.
 * Storing gives each new class and object the next index and remembers it by address; loading
 * appends to a table in the same order, so an index in the stream finds the same entry on both
 * sides. WriteObject and ReadObject recurse through the objects' Serialize, which calls back into
 * the primitives here. Errors leave as exceptions through Fail, and the destructor uses the count
 * of exceptions in flight to tell a failed read from a finished one when it releases the held
 * objects.
 */
#include "platform/archive.h"

#include "platform/archive_release.h"
#include "platform/byte_file.h"
#include "platform/codepage.h"
#include "platform/serial_class.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace
{
constexpr uint16_t null_tag = 0x0000;
constexpr uint16_t new_class_tag = 0xFFFF;
constexpr uint16_t class_tag = 0x8000;
constexpr uint32_t big_class_tag = 0x80000000u;
// Short references stop below this value: 0x8000 | 0x7FFF would be 0xFFFF, the new-class tag, and
// a plain 0x7FFF is this tag itself.
constexpr uint16_t big_object_tag = 0x7FFF;
// Keeps every index clear of bit 31, which marks a class in the 32-bit form.
constexpr uint32_t max_map_count = 0x3FFFFFFE;
constexpr uint16_t max_class_name = 255;   // class names are short identifiers

// The reading archives of this thread, each with the number of exceptions in flight when
// it began: one that ends with more has been left by an exception, its read failed.
thread_local std::vector<std::pair<const ARCHIVE*, int>> t_reading;
// Set while an archive whose read failed lets go of what it read.
thread_local bool t_releasing_failed_read = false;
}

bool archive_releasing_failed_read()
{
    return t_releasing_failed_read;
}

ARCHIVE::ARCHIVE(BYTE_FILE* file, Mode mode, SERIAL_OBJECT* document)
    : m_file(file), m_mode(mode), m_document(document)
{
    if (mode == load) {
        m_load_end = file->Length();
        // Fills index 0, the null object, so that an entry's position in m_loaded equals its
        // archive index. NextIndex and a push_back must therefore go together when loading.
        m_loaded.push_back({nullptr, nullptr});
        // Comes after Length(): if that throws, the destructor does not run and no stale entry may
        // remain in the list.
        t_reading.emplace_back(this, std::uncaught_exceptions());
    }
}

ARCHIVE::~ARCHIVE()
{
    bool failed = false;
    if (m_mode == load) {
        const auto entry = std::find_if(t_reading.rbegin(), t_reading.rend(),
                                        [this](const auto& reading) { return reading.first == this; });
        if (entry != t_reading.rend()) {
            // Compared with the count at the start, not with zero: an archive opened during
            // another exception's unwinding starts at 1 and has failed only if it ends with 2 or
            // more.
            failed = std::uncaught_exceptions() > entry->second;
            // A reverse iterator's base() lies one element further on, so the next one's base() is
            // the entry itself.
            t_reading.erase(std::next(entry).base());
        }
    }
    // What only a failed read held is freed now: no caller will take it, and left on the
    // temporary list it would outlive the read until the next idle pass.
    const bool outer = std::exchange(t_releasing_failed_read, failed);
    // Releases in the reverse order of reading. The flag is saved and restored around the loop
    // because a release may end another archive on this thread, which sets the flag for itself.
    for (auto held = m_held.rbegin(); held != m_held.rend(); ++held)
        (*held)->ReleaseFromArchive();
    t_releasing_failed_read = outer;
}

void ARCHIVE::Fail(ARCHIVE_ERROR::Cause cause) const
{
    throw ARCHIVE_ERROR(cause, m_file ? m_file->FilePath() : QString());
}

void ARCHIVE::CheckStoring() const
{
    if (m_mode != store)
        Fail(ARCHIVE_ERROR::readOnly);
}

void ARCHIVE::CheckLoading() const
{
    if (m_mode != load)
        Fail(ARCHIVE_ERROR::writeOnly);
}

int64_t ARCHIVE::BytesLeft() const
{
    if (m_mode != load)
        return 0;
    const int64_t left = m_load_end - m_file->Position();
    // The end was taken when the archive was opened; a position beyond it counts as nothing left,
    // not as a negative number.
    return left > 0 ? left : 0;
}

void ARCHIVE::Require(int64_t count) const
{
    CheckLoading();
    if (count < 0 || count > BytesLeft())
        Fail(ARCHIVE_ERROR::endOfFile);
}

void ARCHIVE::WriteBytes(const void* bytes, int64_t count)
{
    CheckStoring();
    m_file->Write(bytes, count);
}

void ARCHIVE::ReadBytes(void* bytes, int64_t count)
{
    Require(count);
    // The length check does not guarantee the read itself, so a short result is refused as well.
    if (m_file->Read(bytes, count) != count)
        Fail(ARCHIVE_ERROR::endOfFile);
}

void ARCHIVE::WriteU16(uint16_t v)
{
    uint8_t b[2];
    qToLittleEndian(v, b);
    WriteBytes(b, 2);
}

void ARCHIVE::WriteU32(uint32_t v)
{
    uint8_t b[4];
    qToLittleEndian(v, b);
    WriteBytes(b, 4);
}

void ARCHIVE::WriteU64(uint64_t v)
{
    uint8_t b[8];
    qToLittleEndian(v, b);
    WriteBytes(b, 8);
}

void ARCHIVE::WriteF32(float v)
{
    uint32_t bits;
    // Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000 and is stored
    // as 00 00 80 3F.
    std::memcpy(&bits, &v, 4);
    WriteU32(bits);
}

void ARCHIVE::WriteF64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    WriteU64(bits);
}

uint8_t ARCHIVE::ReadU8()
{
    uint8_t v;
    ReadBytes(&v, 1);
    return v;
}

uint16_t ARCHIVE::ReadU16()
{
    uint8_t b[2];
    ReadBytes(b, 2);
    return qFromLittleEndian<uint16_t>(b);
}

uint32_t ARCHIVE::ReadU32()
{
    uint8_t b[4];
    ReadBytes(b, 4);
    return qFromLittleEndian<uint32_t>(b);
}

uint64_t ARCHIVE::ReadU64()
{
    uint8_t b[8];
    ReadBytes(b, 8);
    return qFromLittleEndian<uint64_t>(b);
}

float ARCHIVE::ReadF32()
{
    const uint32_t bits = ReadU32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

double ARCHIVE::ReadF64()
{
    const uint64_t bits = ReadU64();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void ARCHIVE::WriteCount(uint32_t count)
{
    // 65535 itself needs the long form, since a 16-bit 0xFFFF announces the 32-bit count.
    if (count < 0xFFFF) {
        WriteU16(static_cast<uint16_t>(count));
    } else {
        WriteU16(0xFFFF);
        WriteU32(count);
    }
}

uint32_t ARCHIVE::ReadCount()
{
    const uint16_t short_count = ReadU16();
    return short_count != 0xFFFF ? short_count : ReadU32();
}

uint32_t ARCHIVE::ReadCount(int64_t element_size)
{
    const uint32_t count = ReadCount();
    // Divides instead of multiplying, so a huge count cannot overflow. With 10 bytes left and
    // elements of 4 bytes, 10 / 4 = 2, and a count of 3 is refused.
    if (element_size > 0 && static_cast<int64_t>(count) > BytesLeft() / element_size)
        Fail(ARCHIVE_ERROR::endOfFile);
    return count;
}

void ARCHIVE::WriteStringLength(uint32_t length)
{
    if (length < 0xFF) {
        WriteU8(static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        // 0xFFFE is left out of the 16-bit form because ReadString takes that word as the Unicode
        // marker. A length of 300 is written as FF 2C 01.
        WriteU8(0xFF);
        WriteU16(static_cast<uint16_t>(length));
    } else {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(length);
    }
}

void ARCHIVE::WriteString(const QString& text)
{
    WriteU8(0xFF);
    WriteU16(0xFFFE);
    const auto length = static_cast<uint32_t>(text.size());
    WriteStringLength(length);
    // UTF-16 units in memory already have the stored byte order on a little-endian host and go out
    // in one block; elsewhere they are swapped one by one.
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        WriteBytes(text.utf16(), int64_t(length) * 2);
    } else {
        for (QChar c : text)
            WriteU16(c.unicode());
    }
}

void ARCHIVE::WriteString8(const QString& text)
{
    const QByteArray bytes = unicode_to_cp1252(text);
    WriteStringLength(static_cast<uint32_t>(bytes.size()));
    WriteBytes(bytes.constData(), bytes.size());
}

// The first 0xFF leads to a word that is either the Unicode marker or an 8-bit text's length.
// After the marker the length starts afresh: "AB" in Unicode form is FF FE FF 02 41 00 42 00,
// giving wide and length 2.
QString ARCHIVE::ReadString()
{
    bool wide = false;
    uint32_t length = ReadU8();
    if (length == 0xFF) {
        uint16_t word = ReadU16();
        if (word == 0xFFFE) {
            wide = true;
            length = ReadU8();
            if (length == 0xFF)
                word = ReadU16();
        }
        if (length == 0xFF)
            length = word == 0xFFFF ? ReadU32() : word;
    }
    const int64_t byte_count = int64_t(length) * (wide ? 2 : 1);
    // Checked before the buffers are sized, so a damaged length fails here and not in a huge
    // allocation.
    Require(byte_count);
    QString text;
    if (wide) {
        text.resize(length);
        ReadBytes(text.data(), byte_count);
        if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            for (QChar& c : text)
                c = QChar(qFromLittleEndian(c.unicode()));
    } else {
        QByteArray bytes(length, Qt::Uninitialized);
        ReadBytes(bytes.data(), byte_count);
        text = cp1252_to_unicode(bytes);
    }
    if (text.size() == 1 && text.at(0).unicode() == 0)
        text.clear();
    return text;
}

uint32_t ARCHIVE::NextIndex()
{
    if (m_map_count >= max_map_count)
        Fail(ARCHIVE_ERROR::badIndex);
    return m_map_count++;
}

bool ARCHIVE::IsStored(const SERIAL_OBJECT* object) const
{
    return m_mode == store && object && m_stored.contains(object);
}

// Writes a full record the first time and a back-reference afterwards. The class takes its index
// before the object does: the first object of a new class gives 1 and 2, and a second object of
// that class writes 0x8001 and becomes 3.
void ARCHIVE::WriteClass(const SERIAL_CLASS* record)
{
    const auto found = m_stored.constFind(record);
    if (found != m_stored.constEnd()) {
        if (*found < big_object_tag) {
            WriteU16(static_cast<uint16_t>(class_tag | *found));
        } else {
            WriteU16(big_object_tag);
            WriteU32(big_class_tag | *found);
        }
        return;
    }
    const auto name_length = static_cast<uint16_t>(std::strlen(record->name));
    WriteU16(new_class_tag);
    WriteU16(record->schema);
    WriteU16(name_length);
    WriteBytes(record->name, name_length);
    m_stored.insert(record, NextIndex());
}

void ARCHIVE::WriteObject(const SERIAL_OBJECT* object)
{
    CheckStoring();
    if (!object) {
        WriteU16(null_tag);
        return;
    }
    const auto found = m_stored.constFind(object);
    if (found != m_stored.constEnd()) {
        if (*found < big_object_tag) {
            WriteU16(static_cast<uint16_t>(*found));
        } else {
            WriteU16(big_object_tag);
            WriteU32(*found);
        }
        return;
    }
    WriteClass(object->GetSerialClass());
    // Entered before Serialize, so that a cycle leading back to this object writes its index
    // instead of recursing without end.
    m_stored.insert(object, NextIndex());
    // Writing is logically const for the object; Serialize is shared with loading.
    const_cast<SERIAL_OBJECT*>(object)->Serialize(*this);
}

SERIAL_OBJECT* ARCHIVE::ReadObject(const SERIAL_CLASS* expected)
{
    CheckLoading();
    const uint16_t tag = ReadU16();
    m_last_was_new = false;
    if (tag == null_tag)
        return nullptr;

    const SERIAL_CLASS* record = nullptr;
    if (tag == new_class_tag) {
        const uint16_t schema = ReadU16();
        const uint16_t name_length = ReadU16();
        if (name_length == 0 || name_length > max_class_name)
            Fail(ARCHIVE_ERROR::badClass);
        // The length is limited to the size of the name buffer above; the name is passed on with
        // its length, as no terminator is stored.
        Require(name_length);
        char name[max_class_name];
        ReadBytes(name, name_length);
        record = serial_class_find(name, name_length);
        if (!record || !record->factory)
            Fail(ARCHIVE_ERROR::badClass);
        // Older layouts are read by the class's own schema word; newer ones are refused.
        if (schema > record->schema)
            Fail(ARCHIVE_ERROR::badSchema);
        m_last_schema = schema;
        NextIndex();
        m_loaded.push_back({record, nullptr});
    } else {
        uint32_t index;
        bool is_class;
        if (tag == big_object_tag) {
            const uint32_t big = ReadU32();
            is_class = (big & big_class_tag) != 0;
            index = big & ~big_class_tag;
        } else {
            is_class = (tag & class_tag) != 0;
            index = tag & ~class_tag;
        }
        // Only entries already read can be named. Index 0 is refused too, so a tag of 0x8000 is an
        // error, not a null class.
        if (index == 0 || index >= m_loaded.size())
            Fail(ARCHIVE_ERROR::badIndex);
        const LOADED& entry = m_loaded[index];
        if (is_class) {
            // An entry holds either a class or an object, so a reference of the wrong kind finds a
            // null pointer and is refused.
            if (!entry.record)
                Fail(ARCHIVE_ERROR::badIndex);
            record = entry.record;
        } else {
            if (!entry.object)
                Fail(ARCHIVE_ERROR::badIndex);
            if (expected && !entry.object->IsKindOf(expected))
                Fail(ARCHIVE_ERROR::badClass);
            m_last_was_new = false;
            return entry.object;
        }
    }

    // Checked before the factory runs, so an object of an unwanted class is never made.
    if (expected && !record->IsDerivedFrom(expected))
        Fail(ARCHIVE_ERROR::badClass);
    SERIAL_OBJECT* object = record->CreateObject();
    if (!object)
        Fail(ARCHIVE_ERROR::badClass);
    // Entered before its fields are read, so that they may refer back to it.
    NextIndex();
    m_loaded.push_back({nullptr, object});
    // Makes room first: once the object has taken the hold, push_back cannot throw and lose track
    // of it.
    m_held.reserve(m_held.size() + 1);
    if (object->HoldForArchive())
        m_held.push_back(object);
    object->Serialize(*this);
    // Set after Serialize, because nested ReadObject calls inside it change the flag.
    m_last_was_new = true;
    return object;
}
