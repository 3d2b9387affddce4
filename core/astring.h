// ASTRING: 8-bit text in Windows-1252 for text that leaves the program as bytes (8-bit
// files, the automation link, the plug-in request server). WSTRING: counted UTF-16 text
// with an explicit capacity, for code that builds text unit by unit. The two convert into
// each other through Windows-1252; characters outside it become '?'.
//
// Both keep length and capacity in 32-bit counts of their own unit, always terminate the
// text with a zero unit after the length, and grow to exactly the size asked: no spare
// room is reserved, and assignment never shrinks the buffer. Every empty string shares
// one static buffer that is never freed or written.
#pragma once

#include <QString>
#include <cstdint>

template <class UNIT>
class COUNTED_TEXT {
public:
    int32_t Length() const { return m_length; }
    int32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_length == 0; }
    // Always terminated; the shared empty buffer for an empty string.
    const UNIT* Data() const { return m_data; }
    bool UsesSharedEmptyBuffer() const { return m_data == s_empty; }

    // A buffer of at least minimum units to write into. The current buffer when it is big
    // enough, else a new one of exactly minimum units holding the current text.
    UNIT* GetBuffer(int32_t minimum);

protected:
    COUNTED_TEXT() noexcept = default;
    COUNTED_TEXT(const UNIT* units, int32_t count);
    ~COUNTED_TEXT();
    COUNTED_TEXT(const COUNTED_TEXT& other) : COUNTED_TEXT(other.m_data, other.m_length) {}
    COUNTED_TEXT& operator=(const COUNTED_TEXT& other);

    // Count 0 gives the shared empty buffer.
    void Allocate(int32_t count);
    void Free();
    void AssignUnits(const UNIT* units, int32_t count);
    void AppendUnits(const UNIT* units, int32_t count);
    // Sets the length inside the capacity and terminates there.
    void SetLength(int32_t length);

private:
    static UNIT s_empty[1];

    UNIT* m_data = s_empty;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

extern template class COUNTED_TEXT<char>;
extern template class COUNTED_TEXT<char16_t>;

class WSTRING;

class ASTRING : public COUNTED_TEXT<char> {
public:
    ASTRING() noexcept = default;
    ASTRING(const ASTRING& other) = default;
    explicit ASTRING(const WSTRING& text);
    explicit ASTRING(const QString& text);
    // Copies up to the first zero byte; null gives the empty string.
    ASTRING(const char* bytes);
    // Converts up to the first zero unit; null gives the empty string.
    explicit ASTRING(const char16_t* text);
    ~ASTRING() = default;

    ASTRING& operator=(const ASTRING& other) = default;
    ASTRING& operator=(const char* bytes);
    ASTRING& operator=(const QString& text);
    ASTRING& operator=(const char16_t* text);

    // A count below 0, or bytes missing for a positive count, is a program error.
    void Append(int32_t count, const char* bytes);
    ASTRING& operator+=(const ASTRING& other);
    ASTRING& operator+=(const char* bytes);   // null appends nothing
    ASTRING& operator+=(char c);

    // Sets the length after writing into GetBuffer: -1 measures up to the first zero byte
    // (never beyond the buffer). A length outside the buffer is a program error.
    void ReleaseBuffer(int32_t length = -1);
    ASTRING Left(int32_t count) const;

    QString ToQString() const;
    // The one static empty instance.
    static const ASTRING& Empty();
};

ASTRING operator+(const ASTRING& text, const char* bytes);
ASTRING operator+(const char* bytes, const ASTRING& text);

class WSTRING : public COUNTED_TEXT<char16_t> {
public:
    WSTRING() noexcept = default;
    WSTRING(const WSTRING& other) = default;
    explicit WSTRING(const ASTRING& text);
    WSTRING(const QString& text);
    // Converts up to the first zero byte; null gives the empty string.
    explicit WSTRING(const char* bytes);
    // Copies up to the first zero unit; null gives the empty string.
    WSTRING(const char16_t* text);
    ~WSTRING() = default;

    WSTRING& operator=(const WSTRING& other) = default;
    WSTRING& operator=(const QString& text);
    WSTRING& operator=(const char16_t* text);

    // A count below 0, or units missing for a positive count, is a program error.
    void Append(int32_t count, const char16_t* units);
    WSTRING& operator+=(char16_t unit);

    WSTRING Left(int32_t count) const;
    // Unit by unit up to the first zero unit on either side, as unsigned 16-bit values; the
    // no-case form compares the simple lower-case mapping of each unit. Null counts as
    // empty. Negative, 0 or positive.
    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;

    QString ToQString() const;
    static const WSTRING& Empty();
};
