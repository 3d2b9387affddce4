/*
 * Extends QString with printf-style formatting, number and text conversion, and in-place editing.
 * FormatV() parses a format into FIELD records and passes each with a tagged argument to a
 * format_* helper, which goes by the argument's real kind, so a mismatch between format and
 * argument cannot misread memory. Numbers pass through c_printf() under a thread-local switch to
 * the C locale. Most editing methods build their result in a separate string and assign it at the
 * end. Message boxes and loaded strings come through g_hooks, which is shared by the whole program
 * and may have unset members.
 */
#include "core/fstring.h"

#include "core/errors.h"
#include "core/resource_strings.h"
#include "platform/archive.h"
#include "platform/codepage.h"
#include "platform/file_error.h"

#include <QChar>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{
FSTRING_HOOKS g_hooks;

// Numbers of the command language and of formatted messages are written in the C
// locale whatever the user's locale says: QCoreApplication adopts the environment's
// locale, and a German LC_NUMERIC would turn "3.5" into "3,5".
locale_t c_locale()
{
    // Created once, on first use, and kept for the life of the process. The result is null if
    // newlocale fails, and the users of c_locale() check for that.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// Switches the calling thread to the C locale for the life of the object and then puts back what
// uselocale() returned. Other threads keep their locale, which setlocale() would not allow. If
// there is no C locale object, m_previous stays null and the destructor changes nothing. Copies
// are ruled out because a second destructor would restore the locale at the wrong time.
class C_LOCALE_SCOPE {
public:
    C_LOCALE_SCOPE() : m_previous(c_locale() ? uselocale(c_locale()) : locale_t(nullptr)) {}
    ~C_LOCALE_SCOPE()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    C_LOCALE_SCOPE(const C_LOCALE_SCOPE&) = delete;
    C_LOCALE_SCOPE& operator=(const C_LOCALE_SCOPE&) = delete;

private:
    locale_t m_previous;
};

// One printf conversion of a number, in the C locale.
template <class T>
QString c_printf(const char* form, T value)
{
    C_LOCALE_SCOPE scope;
    char small[128];
    // The result is the length wanted without the closing zero, even when the buffer was too
    // small. Up to 127 characters fit here; "%200d" reports 200, so the second pass gets 201
    // bytes.
    const int n = std::snprintf(small, sizeof small, form, value);
    if (n < 0)
        return QString();
    if (size_t(n) < sizeof small)
        return QString::fromLatin1(small, n);
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), form, value);
    return QString::fromLatin1(big.data(), n);
}

// Widths and precisions beyond this are a mistake in a format, not a wish.
constexpr int format_field_limit = 4096;

// One parsed conversion. A width or precision of -1 means none was given. A minus sign is kept
// twice: in left for pad_text(), and in flags for the form handed to snprintf.
struct FIELD {
    bool left = false;
    QByteArray flags;   // as given, for numbers
    int width = -1;
    int precision = -1;
    int bits = 32;      // integer size from the length letters
};

// The width counts UTF-16 units. An unset width of -1 is below any size, so the text comes back
// unchanged. Padding is done with blanks even if the format has a 0 flag.
QString pad_text(const QString& text, const FIELD& field)
{
    if (field.width <= text.size())
        return text;
    const QString fill(field.width - text.size(), u' ');
    return field.left ? text + fill : fill + text;
}

// Rebuilds a printf form from the parsed parts, with a length that suits the C type really passed
// instead of the one written. "%-8.3I64d" becomes "%-8.3lld". A negative precision is left out,
// which printf treats as none given.
QString narrow_form(const FIELD& field, const char* length, char conversion)
{
    QString s = QStringLiteral("%") + QString::fromLatin1(field.flags);
    if (field.width >= 0)
        s += QString::number(field.width);
    if (field.precision >= 0)
        s += u'.' + QString::number(field.precision);
    return s + QString::fromLatin1(length) + QChar(conversion);
}

QString format_integer(const FORMAT_ARG& arg, const FIELD& field, char conversion)
{
    uint64_t bits;
    switch (arg.Kind()) {
    case FORMAT_ARG::signed_int:
        bits = uint64_t(arg.Int());
        break;
    case FORMAT_ARG::unsigned_int:
        bits = arg.Uint();
        break;
    case FORMAT_ARG::real:
        // Converting a double outside the int64_t range is undefined in C++, so NaN, infinities
        // and magnitudes from 9.2e18 up, just below 2^63, become 0. Others lose their fraction:
        // 3.9 gives 3.
        bits = std::isfinite(arg.Real()) && std::fabs(arg.Real()) < 9.2e18 ? uint64_t(int64_t(arg.Real())) : 0;
        break;
    case FORMAT_ARG::pointer:
        bits = uint64_t(reinterpret_cast<uintptr_t>(arg.Address()));
        break;
    default:
        // A text under a number conversion is shown as text, padded to the width, instead of being
        // read as a number.
        return pad_text(arg.Text(), field);
    }
    // The value is cut to the size the conversion names, as the varargs reader would.
    const bool is_signed = conversion == 'd' || conversion == 'i';
    // Keeps the low bits and then copies the sign bit upwards. With "hh" (8 bits) 300 becomes 300
    // & 255 = 44, and 200 under 'd' has bit 7 set and becomes -56. At 64 bits the step is skipped,
    // since shifting by 64 is undefined.
    if (field.bits < 64) {
        const uint64_t mask = (uint64_t(1) << field.bits) - 1;
        bits &= mask;
        if (is_signed && (bits >> (field.bits - 1)) & 1)
            bits |= ~mask;
    }
    const QByteArray form = narrow_form(field, "ll", conversion).toLatin1();
    if (is_signed)
        return c_printf(form.constData(), static_cast<long long>(bits));
    return c_printf(form.constData(), static_cast<unsigned long long>(bits));
}

// The value must reach snprintf as a double, so integers are converted first; "%f" with the
// integer 2 gives "2.000000". Other kinds fall back to their text, as in format_integer().
QString format_real(const FORMAT_ARG& arg, const FIELD& field, char conversion)
{
    double value;
    switch (arg.Kind()) {
    case FORMAT_ARG::real:
        value = arg.Real();
        break;
    case FORMAT_ARG::signed_int:
        value = double(arg.Int());
        break;
    case FORMAT_ARG::unsigned_int:
        value = double(arg.Uint());
        break;
    default:
        return pad_text(arg.Text(), field);
    }
    const QByteArray form = narrow_form(field, "", conversion).toLatin1();
    return c_printf(form.constData(), value);
}

QString format_text(const FORMAT_ARG& arg, const FIELD& field)
{
    QString text;
    switch (arg.Kind()) {
    case FORMAT_ARG::text16:
    case FORMAT_ARG::text8:
        text = arg.Text();
        break;
    case FORMAT_ARG::signed_int:
        text = QString::number(arg.Int());
        break;
    case FORMAT_ARG::unsigned_int:
        text = QString::number(arg.Uint());
        break;
    case FORMAT_ARG::real:
        text = double_to_cstring(arg.Real());
        break;
    default:
        break;
    }
    // The precision is a limit in UTF-16 units, applied before padding: "%5.2s" with "abc" gives
    // three blanks and "ab".
    if (field.precision >= 0 && field.precision < text.size()) {
        qsizetype cut = field.precision;
        if (cut > 0 && text[cut - 1].isHighSurrogate())
            --cut;   // never leave half a character
        text.truncate(cut);
    }
    return pad_text(text, field);
}

// Takes a number as a code point or the first unit of a text. Zero, values above 0x10FFFF and
// negative numbers, which turn into huge unsigned ones, give an empty text that is still padded to
// the width.
QString format_char(const FORMAT_ARG& arg, const FIELD& field)
{
    uint64_t code = 0;
    if (arg.Kind() == FORMAT_ARG::signed_int)
        code = uint64_t(arg.Int());
    else if (arg.Kind() == FORMAT_ARG::unsigned_int)
        code = arg.Uint();
    else if (arg.Kind() == FORMAT_ARG::text16 || arg.Kind() == FORMAT_ARG::text8)
        return pad_text(arg.Text().left(1), field);
    QString text;
    if (code > 0 && code <= 0xFFFF)
        text = QChar(char16_t(code));
    else if (code > 0xFFFF && code <= 0x10FFFF) {
        // Code points above 0xFFFF need two UTF-16 units, which fromUcs4 produces.
        const char32_t point = char32_t(code);
        text = QString::fromUcs4(&point, 1);
    }
    return pad_text(text, field);
}

bool is_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
}

// ---- hooks ----

void set_fstring_hooks(const FSTRING_HOOKS& hooks)
{
    g_hooks = hooks;
}

const FSTRING_HOOKS& fstring_hooks()
{
    return g_hooks;
}

// ---- FORMAT_ARG ----

QString FORMAT_ARG::Text() const
{
    // A negative size means the text runs to its closing zero; otherwise exactly m_size units are
    // taken. A null pointer gives "(null)" in both text kinds, and a kind that holds no text gives
    // an empty string.
    if (m_kind == text16) {
        const auto* units = static_cast<const char16_t*>(m_text);
        if (!units)
            return QStringLiteral("(null)");
        return m_size < 0 ? QString::fromUtf16(units) : QString(reinterpret_cast<const QChar*>(units), m_size);
    }
    if (m_kind == text8) {
        const auto* bytes = static_cast<const char*>(m_text);
        return bytes ? QString::fromUtf8(bytes) : QStringLiteral("(null)");
    }
    return QString();
}

// ---- FSTRING: formatting ----

FSTRING::FSTRING(int count, const char16_t* text)
{
    // Takes at most count units and stops earlier at the end of the text. A null text or a
    // negative count gives an empty string. The room for count units is reserved after the
    // assignment, which may replace the buffer.
    const QStringView source = text ? QStringView(text) : QStringView();
    const qsizetype keep = count < 0 ? 0 : qMin<qsizetype>(count, source.size());
    QString::operator=(source.left(keep).toString());
    reserve(qMax(count, 0));
}

QString FSTRING::LoadResourceString(unsigned id)
{
    // The hook is asked first. An empty answer counts as not found, so resource_string() also
    // serves when no hook is set.
    const QString text = g_hooks.load_string ? g_hooks.load_string(id) : QString();
    return text.isEmpty() ? resource_string(id) : text;
}

// Formats into a separate string and assigns it last, so the format and the text arguments may
// point into this very string. Each conversion is read in the printf order: flags, width,
// precision, length, letter.
FSTRING& FSTRING::FormatV(QStringView format, const FORMAT_ARG* args, int count)
{
    QString out;
    int next = 0;
    // Once the arguments run out, a default FORMAT_ARG stands in, so a format with too many
    // conversions does not read past the array.
    const auto take = [&]() -> FORMAT_ARG { return next < count ? args[next++] : FORMAT_ARG(); };
    // Reads a '*' width or precision, held within plus or minus format_field_limit; a kind other
    // than an integer gives 0. An unsigned value is capped before the cast, as a huge one would
    // turn negative in int64_t.
    const auto take_int = [&]() -> int {
        const FORMAT_ARG arg = take();
        int64_t v = 0;
        if (arg.Kind() == FORMAT_ARG::signed_int)
            v = arg.Int();
        else if (arg.Kind() == FORMAT_ARG::unsigned_int)
            v = int64_t(qMin<uint64_t>(arg.Uint(), format_field_limit));
        return int(std::clamp<int64_t>(v, -format_field_limit, format_field_limit));
    };
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        // Remembers where the '%' stands, so that an unfinished or unknown conversion can be
        // copied as written.
        const qsizetype start = i++;
        if (i < n && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        FIELD field;
        while (i < n && QStringView(u"-+ #0").contains(format[i])) {
            if (format[i] == u'-')
                field.left = true;
            field.flags += char(format[i].unicode());
            ++i;
        }
        if (i < n && format[i] == u'*') {
            field.width = take_int();
            // As in printf, a negative '*' width means left alignment: -8 becomes "-" and 8. The
            // limit in take_int() keeps the negation from overflowing.
            if (field.width < 0) {
                field.left = true;
                field.flags += '-';
                field.width = -field.width;
            }
            ++i;
        } else {
            int width = -1;
            // The first digit turns the unset -1 into 0 before adding, so "12" runs through 1 to
            // 12. Capping at each digit keeps a long row of digits from overflowing the int.
            for (; i < n && is_digit(format[i]); ++i)
                width = qMin(format_field_limit, qMax(width, 0) * 10 + (format[i].unicode() - u'0'));
            field.width = width;
        }
        if (i < n && format[i] == u'.') {
            ++i;
            // A point with no digits after it means precision 0, not an unset one: "%.f" with 2.6
            // gives "3".
            field.precision = 0;
            if (i < n && format[i] == u'*') {
                field.precision = take_int();   // a negative precision counts as none
                ++i;
            } else {
                for (; i < n && is_digit(format[i]); ++i)
                    field.precision = qMin(format_field_limit, field.precision * 10 + (format[i].unicode() - u'0'));
            }
        }
        // Length letters; a plain "l" stays 32 bits, as a long is on the original system.
        if (i + 1 < n && format[i] == u'h' && format[i + 1] == u'h') {
            field.bits = 8;
            i += 2;
        } else if (i < n && format[i] == u'h') {
            field.bits = 16;
            ++i;
        } else if (i + 1 < n && format[i] == u'l' && format[i + 1] == u'l') {
            field.bits = 64;
            i += 2;
        } else if (i + 2 < n && format.mid(i, 3) == u"I64") {
            field.bits = 64;
            i += 3;
        } else if (i + 2 < n && format.mid(i, 3) == u"I32") {
            i += 3;
        } else if (i < n && QStringView(u"Ijzt").contains(format[i])) {
            // The single 'I' has to come after "I64" and "I32". Tried earlier, it would take their
            // first letter and leave the digits to be read as the conversion.
            field.bits = 64;
            ++i;
        } else if (i < n && QStringView(u"lLwq").contains(format[i])) {
            // These letters are skipped and the size stays at 32 bits. For 's' and 'c' the length
            // makes no difference, because the argument itself knows how its text is stored.
            ++i;
        }
        if (i >= n) {
            out += format.mid(start);   // an unfinished conversion is kept as written
            break;
        }
        // A letter outside ASCII becomes '?', which ends in the default case. Cutting it to a char
        // could make a valid conversion of it: U+0164 has the low byte 0x64, which is 'd'.
        const char conversion = format[i].unicode() < 0x80 ? char(format[i].unicode()) : '?';
        ++i;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            out += format_integer(take(), field, conversion);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            out += format_real(take(), field, conversion);
            break;
        case 's':
        case 'S':
            out += format_text(take(), field);
            break;
        case 'c':
        case 'C':
            out += format_char(take(), field);
            break;
        case 'p': {
            const FORMAT_ARG arg = take();
            // Prints 16 upper-case hex digits with leading zeros, whatever flags, width or
            // precision were given.
            out += c_printf("%016llX", static_cast<unsigned long long>(
                                           arg.Kind() == FORMAT_ARG::pointer
                                               ? reinterpret_cast<uintptr_t>(arg.Address())
                                               : uintptr_t(arg.Uint())));
            break;
        }
        case 'n':
            // The argument is still used up, so that the conversions after it get the right ones.
            take();   // never writes through a pointer
            break;
        default:
            // An unknown conversion is copied from its '%' on and takes no argument, apart from
            // those its '*' fields have already used.
            out += format.mid(start, i - start);
            break;
        }
    }
    QString::operator=(out);
    return *this;
}

FSTRING& FSTRING::FormatInt(int32_t value)
{
    QString::operator=(QString::number(value));
    return *this;
}

// Writes a real so that it keeps a point and can be told from an integer: 2 gives "2.", 3.5 gives
// "3.5" and 0.25 gives ".25". The fixed forms add decimals as the number shrinks, and StripZeros()
// then removes the padding: 0.05 is printed as "0.0500000" and ends as ".05".
FSTRING& FSTRING::FormatReal(double value)
{
    if (std::isnan(value)) {
        QString::operator=(QStringLiteral("nan"));
        return *this;
    }
    if (std::isinf(value)) {
        QString::operator=(value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
        return *this;
    }
    const double a = std::fabs(value);
    // Fixed decimals that keep about seven significant digits for numbers of ordinary
    // size; below a ten-thousandth only "0." or the exponent form.
    const char* fixed = nullptr;
    if (a > 1.0 && a < 1e7)
        fixed = "%.6f";
    else if (a >= 0.1 && a <= 1.0)
        fixed = "%.6f";
    else if (a >= 0.01 && a < 0.1)
        fixed = "%.7f";
    else if (a >= 0.001 && a < 0.01)
        fixed = "%.8f";
    else if (a >= 0.0001 && a < 0.001)
        fixed = "%.9f";
    if (fixed) {
        QString::operator=(c_printf(fixed, value));
        return StripZeros();
    }
    // Reached by magnitudes below 0.0001 or from 1e7 up. Those up to 1e-6, zero included, collapse
    // to "0."; larger ones go on to "%.9g", where 0.00005 gives "5e-05".
    if (value >= -1e-6 && value <= 1e-6) {
        QString::operator=(QStringLiteral("0."));
        return *this;
    }
    QString text = c_printf("%.9g", value);
    if (text.contains(u'e') || text.contains(u'E')) {
        QString::operator=(text);
        return *this;
    }
    // "%.9g" prints 10000000 without a point. Adding one marks it as a real and makes StripZeros()
    // stop there, so the zeros of the whole part stay.
    if (!text.contains(u'.'))
        text += u'.';
    QString::operator=(text);
    return StripZeros();
}

FSTRING& FSTRING::FormatThousands(int64_t value)
{
    // The magnitude in unsigned arithmetic: INT64_MIN has no positive counterpart.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const QString digits = QString::number(magnitude);
    QString out = value < 0 ? QStringLiteral("-") : QString();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. For 1234567
        // that is at i = 1 (six left) and i = 4 (three left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    QString::operator=(out);
    return *this;
}

FSTRING& FSTRING::SetLastErrorText()
{
    // Reads errno at the time of the call, so call this before anything else that may change it.
    return SetLastErrorText(errno);
}

FSTRING& FSTRING::SetLastErrorText(int error)
{
    char buffer[256];
    // The GNU strerror_r: returns the text, which may or may not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    QString::operator=(text ? QString::fromLocal8Bit(text) : QString());
    return *this;
}

// Tries the program's own exception types before falling back to what(), whose bytes are read as
// UTF-8. The result has at most 79 units, or 78 when the cut would split a surrogate pair.
FSTRING& FSTRING::FromException(const std::exception& error)
{
    QString text;
    if (const auto* divud = dynamic_cast<const DIVUD_EXCEPTION*>(&error))
        text = divud->Text();
    else if (const auto* archive = dynamic_cast<const ARCHIVE_ERROR*>(&error))
        text = archive->Describe();
    else if (const auto* file = dynamic_cast<const FILE_ERROR*>(&error))
        text = file->Describe();
    else
        text = QString::fromUtf8(error.what());
    constexpr qsizetype limit = 79;
    if (text.size() > limit)
        text.truncate(text[limit - 1].isHighSurrogate() ? limit - 1 : limit);
    QString::operator=(text);
    return *this;
}

int FSTRING::MessageBox(unsigned type, unsigned help_id) const
{
    // Returns 0 when no hook is set, as nobody can answer.
    return g_hooks.message_box ? g_hooks.message_box(*this, type, help_id) : 0;
}

void FSTRING::ShowPrompt() const
{
    // The text becomes the thread's message text even when there is no status hook to show it.
    set_message_text(*this);
    if (error_ui_hooks().status_text)
        error_ui_hooks().status_text(*this);
}

int FSTRING::ReportError() const
{
    return report_error_text(*this);
}

void FSTRING::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring())
        archive.WriteString(*this);
    else
        QString::operator=(archive.ReadString());
}

// ---- FSTRING: editing ----

void FSTRING::Reserve(int count)
{
    // Grows the buffer or does nothing; a smaller or negative count leaves it as it is.
    if (count > capacity())
        reserve(count);
}

void FSTRING::ClearInPlace()
{
    // Keeps the allocated buffer of an unshared string for refilling, where clear() would give it
    // up.
    truncate(0);
}

FSTRING& FSTRING::Trim()
{
    QString::operator=(trimmed());
    return *this;
}

int FSTRING::ReplaceChar(char16_t from, char16_t to)
{
    int n = 0;
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i).unicode() == from) {
            (*this)[i] = QChar(to);
            ++n;
        }
    }
    return n;
}

// Searches the old text while building the new one, so inserted text is not searched again and
// replacing "a" by "aa" ends. Hits do not overlap: "aa" to "b" turns "aaa" into "ba" and returns
// 1. Both arguments may point into this string, since it is assigned after their last use.
int FSTRING::Replace(QStringView old_text, QStringView new_text)
{
    if (old_text.isEmpty())
        return 0;
    QString out;
    int n = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = QStringView(*this).indexOf(old_text, from);
        if (hit < 0)
            break;
        out += QStringView(*this).mid(from, hit - from);
        out += new_text;
        from = hit + old_text.size();
        ++n;
    }
    if (n > 0) {
        out += QStringView(*this).mid(from);
        QString::operator=(out);
    }
    return n;
}

int FSTRING::RemoveChar(char16_t c)
{
    const qsizetype before = size();
    remove(QChar(c));
    return int(before - size());
}

// Lowers the whole text, then raises its first character: "hELLO" gives "Hello". A first character
// stored as a surrogate pair is converted as one code point, because its halves have no upper case
// of their own.
FSTRING& FSTRING::Capitalize()
{
    QString text = toLower();
    if (!text.isEmpty()) {
        if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(text[0], text[1]));
            text.replace(0, 2, QString::fromUcs4(&upper, 1));
        } else {
            text[0] = text[0].toUpper();
        }
    }
    QString::operator=(text);
    return *this;
}

// The whole text must equal an entry, case included. The first match ends the search, so a mapped
// text is not mapped again. The table ends at a pair whose first member is null or empty, in the
// reverse direction too. A null replacement gives an empty text.
bool FSTRING::MapByTable(const TEXT_PAIR* table, bool reverse)
{
    if (!table)
        return false;
    for (const TEXT_PAIR* pair = table; pair->first && pair->first[0]; ++pair) {
        const char16_t* from = reverse ? pair->second : pair->first;
        const char16_t* to = reverse ? pair->first : pair->second;
        if (from && QStringView(*this) == QStringView(from)) {
            QString::operator=(to ? QString::fromUtf16(to) : QString());
            return true;
        }
    }
    return false;
}

FSTRING& FSTRING::Quoted()
{
    QString text = *this;
    // Inner quotes are doubled before the outer ones are added; the other order would double those
    // as well. A text a"b becomes "a""b".
    text.replace(u'"', QStringLiteral("\"\""));
    QString::operator=(u'"' + text + u'"');
    return *this;
}

FSTRING& FSTRING::ExpandMarkers()
{
    ReplaceChar(marker_blank, u' ');
    ReplaceChar(marker_tab, u'\t');
    return *this;
}

// Turns markers into blanks and tabs and breaks lines that grow past width, ending them with a
// backslash. With width 5, "abc", a blank marker and "def" reach column 6 at 'e'; the output is
// cut back to "abc ", the backslash, line end and tab follow, and reading resumes at 'd'. A width
// below 1 means 72.
FSTRING& FSTRING::WrapCommandText(int width)
{
    if (width < 1)
        width = 72;
    const QString in = *this;
    QString out;
    int column = 0;
    // The last break marker of the current line: where to resume in the input and where to
    // cut the output (just after the marker's tab or blank).
    qsizetype break_input = -1;
    qsizetype break_output = -1;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char16_t c = in[i].unicode();
        if (c == marker_tab || c == marker_blank) {
            // A marker at the very start of a line would only make an empty line.
            const bool usable = column > 0;
            out += c == marker_tab ? u'\t' : u' ';
            // A tab counts as four columns wherever it stands.
            column += c == marker_tab ? 4 : 1;
            if (usable) {
                break_input = i;
                break_output = out.size();
            }
        } else if (c == u'\n') {
            out += QChar(c);
            column = 0;
            // The marker belongs to the line just finished; breaking there later would cut that
            // line out of the output.
            break_input = break_output = -1;
        } else if (c == u'\r') {
            out += QChar(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < in.size() && in[i + 1].isLowSurrogate()) {
            // One character in two units: a line break between them would leave two
            // halves that no longer name any character.
            out += in[i];
            out += in[++i];
            ++column;
        } else {
            out += QChar(c);
            ++column;
        }
        if (column > width) {
            if (break_input >= 0) {
                out.truncate(break_output);
                out += QStringLiteral("\\\r\n\t");
                // The loop's own ++i then resumes just after the marker. Text after it was cut
                // from the output and is read again.
                i = break_input;
            } else {
                // With no marker to go back to, the line breaks right after the current character.
                // No tab follows, as it would put white space inside a word.
                out += QStringLiteral("\\\r\n");
            }
            column = 0;
            break_input = break_output = -1;
        }
    }
    QString::operator=(out);
    return *this;
}

// Drops the zero before a leading point and the zeros that end the fraction: "0.50" gives ".5",
// "-0.250" gives "-.25" and "12.00" gives "12.". A text without a point is left alone, so "100"
// keeps its zeros.
FSTRING& FSTRING::StripZeros()
{
    qsizetype point = indexOf(u'.');
    if (point < 0)
        return *this;
    QString text = *this;
    if (text.size() >= 3 && text[0] == u'0' && text[1] == u'.') {
        text.remove(0, 1);
        // After a leading point, point holds the index of the first digit, not of the point
        // itself. The loop below stops there, so "0.000" ends as ".0".
        point = 1;
    } else if (text.size() >= 4 && text[0] == u'-' && text[1] == u'0' && text[2] == u'.') {
        text.remove(1, 1);
        point = 1;
    } else if (point == 0) {
        point = 1;
    }
    // The first digit after a leading point always stays (".0" is not cut to ".").
    const qsizetype exponent = text.indexOf(u'e', point, Qt::CaseInsensitive);
    // With an exponent the zeros at the end belong to it: cutting "1.5e+10" would change the
    // value.
    if (exponent < 0) {
        qsizetype end = text.size();
        while (end - 1 > point && text[end - 1] == u'0')
            --end;
        text.truncate(end);
    }
    QString::operator=(text);
    return *this;
}

// ---- FSTRING: searching and numbers ----

int FSTRING::Find(char16_t c) const
{
    return int(indexOf(QChar(c)));
}

int FSTRING::Find(char c) const
{
    // The byte is read as code page 1252, so one from 0x80 up is looked for as the character it
    // has there.
    return Find(cp1252_to_unicode(&c, 1)[0].unicode());
}

int FSTRING::FindNoCase(QStringView text) const
{
    // Unit by unit, so that the index found is an index into this text.
    const auto upper = [](QStringView s) {
        // Each unit maps to one unit, so the length stays the same. QString::toUpper() may
        // lengthen a text, as "ß" becomes "SS", and would shift the index.
        QString u(s.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i)
            u[i] = QChar(wchar_upper(s[i].unicode()));
        return u;
    };
    return int(upper(*this).indexOf(upper(text)));
}

// The whole text must be a number: leading blanks and one sign are allowed, but anything after the
// digits, even a blank, gives unset_int_marker. An empty text gives 0, one of blanks alone the
// marker. Numbers out of range are clamped, so "3000000000" gives 2147483647.
int32_t FSTRING::ToInt() const
{
    const qsizetype n = size();
    qsizetype i = 0;
    while (i < n && at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (at(i) == u'+' || at(i) == u'-'))
        negative = at(i++) == u'-';
    const qsizetype digits = i;
    int64_t value = 0;
    for (; i < n && is_digit(at(i)); ++i) {
        // Later digits are still passed over, so the check for leftover text works however long
        // the number is. The value stays below about 4.3e10, far inside int64_t.
        if (value <= int64_t(1) << 32)   // stop growing once far beyond the range
            value = value * 10 + (at(i).unicode() - u'0');
    }
    if (i == digits)
        return n == 0 ? 0 : unset_int_marker;   // nothing converted: all of it is left over
    if (i < n)
        return unset_int_marker;
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

double FSTRING::ToReal() const
{
    if (isEmpty())
        return 0.0;
    // Only the plain decimal forms: a digit or a point must follow the sign, so "inf",
    // "nan" and hexadecimal forms are left over like any other word.
    qsizetype i = 0;
    while (i < size() && at(i).isSpace())
        ++i;
    qsizetype j = i;
    if (j < size() && (at(j) == u'+' || at(j) == u'-'))
        ++j;
    if (j >= size() || !(is_digit(at(j)) || at(j) == u'.'))
        return unset_double_marker;
    // strtod would accept hexadecimal and read "0x10" as 16.
    if (at(j) == u'0' && j + 1 < size() && (at(j + 1) == u'x' || at(j + 1) == u'X'))
        return unset_double_marker;
    std::string ascii;
    ascii.reserve(size_t(size() - i));
    for (qsizetype k = i; k < size(); ++k) {
        const char16_t c = at(k).unicode();
        ascii += c > 0 && c < 0x80 ? char(c) : '\x7F';   // anything else stops the number
    }
    char* end = nullptr;
    // Without the C locale object (it can only fail for want of memory) the process
    // locale would decide what a point means; refuse rather than misread.
    if (!c_locale())
        return unset_double_marker;
    const double value = strtod_l(ascii.c_str(), &end, c_locale());
    // The number must reach the end of the text: "3,5" and "3.5 " both give unset_double_marker.
    // So does ".", from which strtod converts nothing.
    if (end != ascii.c_str() + ascii.size())
        return unset_double_marker;
    return value;
}

// Splits at blanks and semicolons alike and skips empty items, so "a; b" adds "a" and "b". Items
// are appended; what out held before stays.
void FSTRING::SplitWords(QStringList& out) const
{
    QString item;
    for (const QChar c : *this) {
        if (c == u';' || c == u' ') {
            if (!item.isEmpty())
                out.append(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        out.append(item);
}

void FSTRING::SplitSemicolons(QStringList& out) const
{
    // Blanks are kept, unlike in SplitWords(): "a; b" adds "a" and " b".
    for (const QString& item : split(u';', Qt::SkipEmptyParts))
        out.append(item);
}

QString FSTRING::NthSemicolonItem(int n) const
{
    QStringList items;
    SplitSemicolons(items);
    // Counts from zero over the non-empty items, so in "a;;b" item 1 is "b". An index out of range
    // gives an empty string.
    return n >= 0 && n < items.size() ? items[n] : QString();
}

// ---- free functions ----

QString int_to_cstring(int32_t value)
{
    return FSTRING().FormatInt(value);
}

QString double_to_cstring(double value)
{
    return FSTRING().FormatReal(value);
}

int cstring_find(QStringView text, QStringView what)
{
    return int(text.indexOf(what));
}

int cstring_find_a(QStringView text, const char* what)
{
    if (!what)
        return -1;
    // The bytes are decoded as code page 1252 first, as in Find(char), so the index counts UTF-16
    // units of text.
    return cstring_find(text, cp1252_to_unicode(what, qsizetype(std::strlen(what))));
}
