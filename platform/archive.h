// The archive: objects, class records, strings and little-endian primitives in the
// byte form that stored documents, undo files and the clipboard use.
//
// Objects: 0x0000 is the null object; 0xFFFF starts a new class record (schema u16,
// name length u16, ASCII name) followed by the object's own fields; 0x8000|index refers
// back to a class already written; a plain index refers back to an object. Classes and
// objects share one index counter that starts at 1; indexes of 0x7FFF and above are
// written as 0x7FFF and a 32-bit value (with bit 31 set for a class).
//
// Every object read stays alive until the archive ends (see SERIAL_OBJECT::HoldForArchive).
//
// Reading never trusts a count or a length: each is checked against the bytes left in
// the file before anything is allocated, and refused with ARCHIVE_ERROR.
#pragma once

#include "platform/file_error.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

class BYTE_FILE;
class SERIAL_OBJECT;
struct SERIAL_CLASS;

class ARCHIVE {
public:
    enum Mode { store = 0, load = 1 };

    ARCHIVE(BYTE_FILE* file, Mode mode, SERIAL_OBJECT* document = nullptr);
    ~ARCHIVE();
    ARCHIVE(const ARCHIVE&) = delete;
    ARCHIVE& operator=(const ARCHIVE&) = delete;

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }
    BYTE_FILE* File() const { return m_file; }
    SERIAL_OBJECT* Document() const { return m_document; }
    void SetDocument(SERIAL_OBJECT* document) { m_document = document; }

    // Bytes still to be read (loading).
    int64_t BytesLeft() const;
    // Refuses (endOfFile) unless at least count bytes are left to read.
    void Require(int64_t count) const;

    void WriteBytes(const void* bytes, int64_t count);
    void ReadBytes(void* bytes, int64_t count);

    void WriteU8(uint8_t v) { WriteBytes(&v, 1); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteU64(uint64_t v);
    void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    void WriteI64(int64_t v) { WriteU64(static_cast<uint64_t>(v)); }
    void WriteF32(float v);
    void WriteF64(double v);

    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    uint64_t ReadU64();
    int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    int64_t ReadI64() { return static_cast<int64_t>(ReadU64()); }
    float ReadF32();
    double ReadF64();

    // Element counts: 16 bits, or 0xFFFF and 32 bits.
    void WriteCount(uint32_t count);
    uint32_t ReadCount();
    // A count whose elements take at least element_size bytes each; refused when the
    // rest of the file cannot hold them.
    uint32_t ReadCount(int64_t element_size);

    // Text in the Unicode form: 0xFF, 0xFFFE, the length in UTF-16 units (one byte below
    // 255; else 0xFF and 16 bits below 0xFFFE; else 0xFF, 0xFFFF and 32 bits), the units.
    void WriteString(const QString& text);
    // Text in the 8-bit form (the same lengths without the 0xFFFE marker), Windows-1252.
    void WriteString8(const QString& text);
    // Reads either form. A text of the single character 0 reads as empty.
    QString ReadString();

    // Writes an object reference: null, a back-reference, or the class and the object.
    void WriteObject(const SERIAL_OBJECT* object);
    // Reads an object reference; the object must be of the expected class (or derived)
    // else badClass. New objects are made by their class's factory.
    SERIAL_OBJECT* ReadObject(const SERIAL_CLASS* expected);
    // Storing: true when the object has already been written (would be a back-reference).
    bool IsStored(const SERIAL_OBJECT* object) const;
    // Loading: the last ReadObject made a new object (not null, not a back-reference).
    bool LastObjectWasNew() const { return m_last_was_new; }
    // Schema number of the class record read with the last new object.
    uint16_t LastObjectSchema() const { return m_last_schema; }

    [[noreturn]] void Fail(ARCHIVE_ERROR::Cause cause) const;

private:
    void CheckStoring() const;
    void CheckLoading() const;
    void WriteStringLength(uint32_t length);
    void WriteClass(const SERIAL_CLASS* record);
    uint32_t NextIndex();

    struct LOADED {
        const SERIAL_CLASS* record;   // set for a class entry
        SERIAL_OBJECT* object;        // set for an object entry
    };

    BYTE_FILE* m_file;
    Mode m_mode;
    SERIAL_OBJECT* m_document;
    int64_t m_load_end = 0;
    uint32_t m_map_count = 1;         // index 0 is the null object
    uint16_t m_last_schema = 0;
    bool m_last_was_new = false;
    QHash<const void*, uint32_t> m_stored;   // objects and class records already written
    std::vector<LOADED> m_loaded;            // by index, loading
    std::vector<SERIAL_OBJECT*> m_held;      // read objects that took the archive's hold
};
