/*
 * Keeps counted, zero-terminated text in buffers that each string owns, apart from one static
 * empty buffer per unit type. Constructors and assignments first bring their source to the
 * string's own encoding, then pass units and a count to AssignUnits; the appending operators end
 * in AppendUnits. Those two and GetBuffer decide when a buffer is replaced, and any code that
 * releases one must first compare it with the shared empty buffer. Code that writes through
 * ASTRING's GetBuffer calls ReleaseBuffer afterwards, since the length does not follow the writing
 * by itself.
 */
#include "core/astring.h"

#include "core/errors.h"
#include "platform/codepage.h"

#include <QByteArray>
#include <QChar>
#include <cstring>
#include <limits>

namespace
{
// Counts in size_t and checks before narrowing, so a text too long for the 32-bit length raises an
// error instead of wrapping to a wrong or negative count.
template <class UNIT>
int32_t zero_terminated_length(const UNIT* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    if (n > size_t(std::numeric_limits<int32_t>::max()))
        throw_program_error(QStringLiteral("Text of %1 characters is too long").arg(n));
    return int32_t(n);
}

int32_t checked_count(qsizetype n)
{
    if (n > std::numeric_limits<int32_t>::max())
        throw_program_error(QStringLiteral("Text of %1 characters is too long").arg(n));
    return int32_t(n);
}
}

// ---- COUNTED_TEXT ----

template <class UNIT>
UNIT COUNTED_TEXT<UNIT>::s_empty[1] = {0};

template <class UNIT>
COUNTED_TEXT<UNIT>::COUNTED_TEXT(const UNIT* units, int32_t count)
{
    Allocate(count);
    if (count > 0)
        std::memcpy(m_data, units, size_t(count) * sizeof(UNIT));
}

template <class UNIT>
COUNTED_TEXT<UNIT>::~COUNTED_TEXT()
{
    Free();
}

template <class UNIT>
COUNTED_TEXT<UNIT>& COUNTED_TEXT<UNIT>::operator=(const COUNTED_TEXT& other)
{
    AssignUnits(other.m_data, other.m_length);
    return *this;
}

// Leaves the units before the terminator unset for the caller to fill. The capacity leaves out the
// terminator: a count of 5 allocates 6 units and records 5. A previous buffer is not released
// here, so Free has to run first.
template <class UNIT>
void COUNTED_TEXT<UNIT>::Allocate(int32_t count)
{
    if (count <= 0) {
        m_data = s_empty;
        m_length = m_capacity = 0;
        return;
    }
    m_data = new UNIT[size_t(count) + 1];
    m_data[count] = 0;
    m_length = m_capacity = count;
}

// Leaves a valid empty string behind, so if the allocation that follows in AssignUnits throws, the
// object can still be used and destroyed.
template <class UNIT>
void COUNTED_TEXT<UNIT>::Free()
{
    if (m_data != s_empty)
        delete[] m_data;
    m_data = s_empty;
    m_length = m_capacity = 0;
}

// With capacity 10, assigning 3 units keeps the buffer and its capacity, while assigning 12
// replaces it. Freeing before the copy is possible because a run of units inside this buffer never
// exceeds its capacity, so only a foreign source gets that far. A negative count is rejected by
// SetLength.
template <class UNIT>
void COUNTED_TEXT<UNIT>::AssignUnits(const UNIT* units, int32_t count)
{
    if (count > m_capacity) {
        Free();
        Allocate(count);
    }
    // memmove: the source may be this very buffer (a self-assignment).
    if (count > 0)
        std::memmove(m_data, units, size_t(count) * sizeof(UNIT));
    SetLength(count);
}

template <class UNIT>
void COUNTED_TEXT<UNIT>::AppendUnits(const UNIT* units, int32_t count)
{
    if (count < 0 || (count > 0 && !units))
        throw_program_error(QStringLiteral("Bad append of %1 characters").arg(count));
    if (count == 0)
        return;
    // Subtracting keeps the test itself from overflowing: at length 2147483000 there is room for
    // 647 more units, so a count of 1000 is refused.
    if (count > std::numeric_limits<int32_t>::max() - m_length)
        throw_program_error(QStringLiteral("Text of more than %1 characters is too long")
                                .arg(std::numeric_limits<int32_t>::max()));
    const int32_t total = m_length + count;
    // Growth is exact, so appending one unit at a time to a full buffer copies the whole text each
    // time. A GetBuffer call with the final size beforehand avoids this, as later appends stay
    // within its capacity.
    if (total > m_capacity) {
        // The old buffer is released only after the copy: units may point into it.
        UNIT* grown = new UNIT[size_t(total) + 1];
        std::memcpy(grown, m_data, size_t(m_length) * sizeof(UNIT));
        std::memcpy(grown + m_length, units, size_t(count) * sizeof(UNIT));
        if (m_data != s_empty)
            delete[] m_data;
        m_data = grown;
        m_capacity = total;
    } else {
        std::memmove(m_data + m_length, units, size_t(count) * sizeof(UNIT));
    }
    m_length = total;
    m_data[total] = 0;
}

// A length equal to the capacity is allowed, because the buffer has one more unit for the
// terminator.
template <class UNIT>
void COUNTED_TEXT<UNIT>::SetLength(int32_t length)
{
    if (length < 0 || length > m_capacity)
        throw_program_error(QStringLiteral("Text length %1 is outside a buffer of %2")
                                .arg(length)
                                .arg(m_capacity));
    if (m_data == s_empty)
        return;   // length 0, and the shared buffer is never written
    m_length = length;
    m_data[length] = 0;
}

// The length stays as it was even when the buffer grows. For a text of 2 units and a minimum of 5,
// 6 units are allocated: the text, its terminator at index 2, and 3 cleared units. A minimum of 0
// on a string without its own buffer returns the shared one, which must not be written.
template <class UNIT>
UNIT* COUNTED_TEXT<UNIT>::GetBuffer(int32_t minimum)
{
    if (minimum <= m_capacity)
        return m_data;
    UNIT* grown = new UNIT[size_t(minimum) + 1];
    std::memcpy(grown, m_data, size_t(m_length) * sizeof(UNIT));
    grown[m_length] = 0;
    // Past the text the buffer is the caller's to fill; keep it defined for the sanitizers.
    std::memset(grown + m_length + 1, 0, size_t(minimum - m_length) * sizeof(UNIT));
    if (m_data != s_empty)
        delete[] m_data;
    m_data = grown;
    m_capacity = minimum;
    return m_data;
}

// The member bodies are visible only in this file and the header declares these instances extern,
// so a further unit type needs its own line here to link.
template class COUNTED_TEXT<char>;
template class COUNTED_TEXT<char16_t>;

// ---- ASTRING ----

ASTRING::ASTRING(const WSTRING& text)
{
    const QByteArray bytes = unicode_to_cp1252(QStringView(text.Data(), text.Length()));
    AssignUnits(bytes.constData(), checked_count(bytes.size()));
}

ASTRING::ASTRING(const QString& text)
{
    *this = text;
}

ASTRING::ASTRING(const char* bytes)
{
    AssignUnits(bytes, zero_terminated_length(bytes));
}

ASTRING::ASTRING(const char16_t* text)
{
    *this = text;
}

ASTRING& ASTRING::operator=(const char* bytes)
{
    AssignUnits(bytes, zero_terminated_length(bytes));
    return *this;
}

ASTRING& ASTRING::operator=(const QString& text)
{
    const QByteArray bytes = unicode_to_cp1252(text);
    AssignUnits(bytes.constData(), checked_count(bytes.size()));
    return *this;
}

ASTRING& ASTRING::operator=(const char16_t* text)
{
    const QByteArray bytes = unicode_to_cp1252(QStringView(text, zero_terminated_length(text)));
    AssignUnits(bytes.constData(), checked_count(bytes.size()));
    return *this;
}

void ASTRING::Append(int32_t count, const char* bytes)
{
    AppendUnits(bytes, count);
}

// Appending a string to itself works: the length is taken before the call, and AppendUnits copies
// from the old buffer before releasing it.
ASTRING& ASTRING::operator+=(const ASTRING& other)
{
    AppendUnits(other.Data(), other.Length());
    return *this;
}

ASTRING& ASTRING::operator+=(const char* bytes)
{
    if (bytes)
        AppendUnits(bytes, zero_terminated_length(bytes));
    return *this;
}

// A zero byte is stored and counted like any other, though functions that measure up to the first
// zero will stop at it.
ASTRING& ASTRING::operator+=(char c)
{
    AppendUnits(&c, 1);
    return *this;
}

// After GetBuffer(8) and writing "abc" with its terminator, -1 gives length 3. With no zero in the
// buffer the length becomes the capacity.
void ASTRING::ReleaseBuffer(int32_t length)
{
    if (length == -1) {
        // Bounded: a caller that forgot the terminator must not send us past the buffer.
        length = int32_t(strnlen(Data(), size_t(Capacity())));
    }
    SetLength(length);
}

ASTRING ASTRING::Left(int32_t count) const
{
    ASTRING part;
    part.AssignUnits(Data(), count < 0 ? 0 : (count < Length() ? count : Length()));
    return part;
}

QString ASTRING::ToQString() const
{
    return cp1252_to_unicode(Data(), Length());
}

const ASTRING& ASTRING::Empty()
{
    static const ASTRING empty;
    return empty;
}

ASTRING operator+(const ASTRING& text, const char* bytes)
{
    ASTRING joined(text);
    joined += bytes;
    return joined;
}

ASTRING operator+(const char* bytes, const ASTRING& text)
{
    ASTRING joined(bytes);
    joined += text;
    return joined;
}

// ---- WSTRING ----

WSTRING::WSTRING(const ASTRING& text)
{
    const QString wide = cp1252_to_unicode(text.Data(), text.Length());
    AssignUnits(reinterpret_cast<const char16_t*>(wide.constData()), checked_count(wide.size()));
}

WSTRING::WSTRING(const QString& text)
{
    *this = text;
}

WSTRING::WSTRING(const char* bytes)
{
    const QString wide = cp1252_to_unicode(bytes, zero_terminated_length(bytes));
    AssignUnits(reinterpret_cast<const char16_t*>(wide.constData()), checked_count(wide.size()));
}

WSTRING::WSTRING(const char16_t* text)
{
    AssignUnits(text, zero_terminated_length(text));
}

WSTRING& WSTRING::operator=(const QString& text)
{
    AssignUnits(reinterpret_cast<const char16_t*>(text.constData()), checked_count(text.size()));
    return *this;
}

WSTRING& WSTRING::operator=(const char16_t* text)
{
    AssignUnits(text, zero_terminated_length(text));
    return *this;
}

void WSTRING::Append(int32_t count, const char16_t* units)
{
    AppendUnits(units, count);
}

WSTRING& WSTRING::operator+=(char16_t unit)
{
    AppendUnits(&unit, 1);
    return *this;
}

// Counts UTF-16 units, so a cut can fall between the two halves of a surrogate pair. Negative
// counts give an empty string and large ones the whole text.
WSTRING WSTRING::Left(int32_t count) const
{
    WSTRING part;
    part.AssignUnits(Data(), count < 0 ? 0 : (count < Length() ? count : Length()));
    return part;
}

namespace
{
// The terminator takes part in the comparison, which is how a shorter text sorts first: "ab"
// against "abc" compares 0 with 'c' and gives -1. Both sides must be terminated, as nothing else
// ends the loop.
template <class FOLD>
int compare_units(const char16_t* a, const char16_t* b, FOLD fold)
{
    static const char16_t none[1] = {0};
    if (!b)
        b = none;
    for (;; ++a, ++b) {
        const char16_t x = fold(*a);
        const char16_t y = fold(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}
}

int WSTRING::Compare(const char16_t* text) const
{
    return compare_units(Data(), text, [](char16_t c) { return c; });
}

// Folding works on single units, so surrogate halves stay unchanged and letters outside the basic
// plane still differ by case.
int WSTRING::CompareNoCase(const char16_t* text) const
{
    return compare_units(Data(), text, [](char16_t c) { return char16_t(QChar::toLower(c)); });
}

QString WSTRING::ToQString() const
{
    return QString(reinterpret_cast<const QChar*>(Data()), Length());
}

const WSTRING& WSTRING::Empty()
{
    static const WSTRING empty;
    return empty;
}
