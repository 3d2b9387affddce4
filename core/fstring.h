// FSTRING: the operations the whole program applies to its text (a QString): printf-style
// formatting, the number texts of the command language, editing, searching, path
// splitting and joining with drive-letter translation, and the wrapping of command text
// into continued lines. Beside it stand small utilities: natural comparison, rounding and
// tolerance tests, hexadecimal parsing, character classes and the default font name.
//
// Paths are POSIX paths. Text that arrives in Windows form (old documents, command text
// written for the original system) is understood too: '\' separates like '/', "X:" at the
// front is a drive, and a drive is translated through the drive map in the settings store
// (drive_map_key: one text value per drive letter, "C" -> "/some/folder").
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <type_traits>

class ARCHIVE;
class QLocale;
struct CHOICE_TABLE_ENTRY;

// The unset markers of the command language's numbers.
inline constexpr int32_t unset_int_marker = int32_t(0x80000000u);
inline constexpr double unset_double_marker = 123987654332465.84;

// Command text may hold these break markers; only there may it be wrapped.
inline constexpr char16_t marker_tab = 3;     // shown as a tab, 4 columns wide
inline constexpr char16_t marker_blank = 4;   // shown as a blank

// User settings key of the drive map; value names are drive letters.
inline constexpr char16_t drive_map_key[] = u"Software\\Quorvale Systems\\Vellastro Pro\\DriveMap";

// One argument of FSTRING::Format, captured by type so that a mismatch between a
// conversion and its argument can never read the wrong thing. Texts are referred to, not
// copied: an argument lives only for the call.
class FORMAT_ARG {
public:
    enum KIND : uint8_t { missing, signed_int, unsigned_int, real, text16, text8, pointer };

    FORMAT_ARG() = default;
    template <class T>
        requires std::is_integral_v<T>
    FORMAT_ARG(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            m_kind = signed_int;
            m_int = value;
        } else {
            m_kind = unsigned_int;
            m_uint = value;
        }
    }
    template <class T>
        requires std::is_enum_v<T>
    FORMAT_ARG(T value) : FORMAT_ARG(static_cast<std::underlying_type_t<T>>(value))
    {
    }
    FORMAT_ARG(double value) : m_kind(real), m_real(value) {}
    FORMAT_ARG(QChar c) : m_kind(unsigned_int), m_uint(c.unicode()) {}
    FORMAT_ARG(const QString& text) : m_kind(text16), m_text(text.constData()), m_size(text.size()) {}
    FORMAT_ARG(QStringView text) : m_kind(text16), m_text(text.data()), m_size(text.size()) {}
    // Zero-terminated UTF-16; null prints as "(null)".
    FORMAT_ARG(const char16_t* text) : m_kind(text16), m_text(text), m_size(-1) {}
    // Zero-terminated UTF-8 (the program's own literals); null prints as "(null)".
    FORMAT_ARG(const char* text) : m_kind(text8), m_text(text), m_size(-1) {}
    FORMAT_ARG(const void* address) : m_kind(pointer), m_text(address) {}

    KIND Kind() const { return m_kind; }
    int64_t Int() const { return m_int; }
    uint64_t Uint() const { return m_uint; }
    double Real() const { return m_real; }
    const void* Address() const { return m_text; }
    qsizetype Size() const { return m_size; }
    // The text of a text argument.
    QString Text() const;

private:
    KIND m_kind = missing;
    union {
        int64_t m_int = 0;
        uint64_t m_uint;
        double m_real;
    };
    const void* m_text = nullptr;
    qsizetype m_size = 0;
};

// A table of text pairs for FSTRING::MapByTable, ended by a pair whose first text is
// empty (or null).
struct TEXT_PAIR {
    const char16_t* first;
    const char16_t* second;
};

class FSTRING : public QString {
public:
    using QString::QString;
    FSTRING() = default;
    FSTRING(const QString& text) : QString(text) {}
    FSTRING(QString&& text) noexcept : QString(std::move(text)) {}
    // Room for count characters, holding the first min(count, length) of the text.
    FSTRING(int count, const char16_t* text);
    FSTRING& operator=(const QString& text)
    {
        QString::operator=(text);
        return *this;
    }
    FSTRING& operator=(QString&& text) noexcept
    {
        QString::operator=(std::move(text));
        return *this;
    }

    // ---- formatting ----
    // printf conversions (flags, width, precision, '*', the length letters h hh l ll I64 z)
    // applied to typed arguments; "%s" takes any text argument. Numbers never depend on
    // the process locale. A missing argument formats as nothing; the result has no limit.
    template <class... ARGS>
    FSTRING& Format(const char16_t* format, const ARGS&... args)
    {
        const FORMAT_ARG list[sizeof...(ARGS) + 1] = {FORMAT_ARG(args)...};
        return FormatV(format ? QStringView(format) : QStringView(), list, int(sizeof...(ARGS)));
    }
    template <class... ARGS>
    FSTRING& Format(const QString& format, const ARGS&... args)
    {
        const FORMAT_ARG list[sizeof...(ARGS) + 1] = {FORMAT_ARG(args)...};
        return FormatV(format, list, int(sizeof...(ARGS)));
    }
    // The format in UTF-8, as the program's own literals are written.
    template <class... ARGS>
    FSTRING& Format(const char* format, const ARGS&... args)
    {
        const FORMAT_ARG list[sizeof...(ARGS) + 1] = {FORMAT_ARG(args)...};
        return FormatV(QString::fromUtf8(format), list, int(sizeof...(ARGS)));
    }
    // The format is the string resource of the id (empty when there is none).
    template <class... ARGS>
    FSTRING& Format(unsigned id, const ARGS&... args)
    {
        const FORMAT_ARG list[sizeof...(ARGS) + 1] = {FORMAT_ARG(args)...};
        return FormatV(LoadResourceString(id), list, int(sizeof...(ARGS)));
    }
    FSTRING& FormatV(QStringView format, const FORMAT_ARG* args, int count);
    static QString LoadResourceString(unsigned id);

    FSTRING& FormatInt(int32_t value);
    // The command-language text of a double: 3.5 "3.5", 0.05 ".05", 12.0 "12.", 0 "0.".
    FSTRING& FormatReal(double value);
    // Decimal digits with "," between groups of three ("1,234,567"); a negative number
    // gets its minus sign in front of the grouped magnitude.
    FSTRING& FormatThousands(int64_t value);
    // The system's text for errno (or for the given error number).
    FSTRING& SetLastErrorText();
    FSTRING& SetLastErrorText(int error);
    // The message of a caught exception, at most 79 characters.
    FSTRING& FromException(const std::exception& error);

    // A message box with the text (type: buttons and icon); the button pressed, 0 when no
    // box could be shown.
    int MessageBox(unsigned type, unsigned help_id = 0) const;
    // The text becomes the status-line prompt (and the thread's current text).
    void ShowPrompt() const;
    // Reports the text as an error; 1 after a message box, 0 on the remote path.
    int ReportError() const;
    // The archive's text form; a loaded text of the single character 0 becomes empty.
    void Serialize(ARCHIVE& archive);

    // ---- editing ----
    void Reserve(int count);
    // Length 0 in the existing buffer.
    void ClearInPlace();
    FSTRING& Trim();
    // The number of characters replaced or removed.
    int ReplaceChar(char16_t from, char16_t to);
    // Left to right, case-sensitive; inserted text is not searched again. An empty old text
    // replaces nothing.
    int Replace(QStringView old_text, QStringView new_text);
    int RemoveChar(char16_t c);
    // All lower case, then the first character upper case.
    FSTRING& Capitalize();
    // When the whole text equals a pair's first text (its second with reverse), it becomes
    // the other one; the first matching pair wins. True when a pair matched.
    bool MapByTable(const TEXT_PAIR* table, bool reverse);
    // The text in double quotes, each double quote inside doubled.
    FSTRING& Quoted();
    // Marker 4 becomes a blank and marker 3 a tab.
    FSTRING& ExpandMarkers();
    // Display lines of command text, broken where a line passes the width (below 1: 72):
    // at the last break marker with "\", CR LF and a tab, else right there with "\", CR LF.
    FSTRING& WrapCommandText(int width = 72);
    // Drops the zero before the point ("0.5" -> ".5") and trailing zeros after it
    // ("12.000" -> "12."), leaving exponents alone.
    FSTRING& StripZeros();

    // ---- searching and numbers ----
    int Find(char16_t c) const;
    int Find(char c) const;   // the byte is a Windows-1252 character
    int FindNoCase(QStringView text) const;
    // The whole text as a decimal number; unset_int_marker when characters are left over,
    // 0 for an empty text. Beyond the 32-bit range the value saturates.
    int32_t ToInt() const;
    // The whole text as a decimal real; unset_double_marker when characters are left over.
    double ToReal() const;
    // Items between semicolons and blanks (words) or semicolons only; empty items dropped.
    void SplitWords(QStringList& out) const;
    void SplitSemicolons(QStringList& out) const;
    QString NthSemicolonItem(int n) const;

    // ---- paths ----
    // Two leading separators ("\\server\share", "//server/share").
    bool IsUnc() const;
    // A POSIX absolute path, a UNC path, or a drive followed by a separator ("X:\").
    bool IsAbsolutePath() const;
    // "/", "\" or a drive root ("X:\"); empty is not a root.
    bool IsRootPath() const;
    bool HasDot() const;
    bool HasDrive() const;

    // Each keeps only one part of the path: "X:" (or nothing); name and extension; name
    // without extension; the extension with its dot; drive and directory, with strip
    // without a trailing separator unless that leaves a root.
    FSTRING& ToDrive();
    FSTRING& ToFileName();
    FSTRING& ToName();
    FSTRING& ToExt();
    FSTRING& ToDir(bool strip);
    FSTRING& ToDirNoDrive(bool strip);
    // The name to show for the file: its name and extension.
    FSTRING& ToFileTitle();
    // Replaces the extension (a dot is added when it has none; empty removes it). Fails
    // for an empty path and for one that names no file (ends in a separator).
    bool SetExt(QStringView extension);
    // The path's directory equals the other text, a trailing separator of either ignored;
    // names compare case-sensitively, '\' and '/' alike. An empty side never matches.
    bool DirEquals(QStringView other) const;
    // The drive, and the directory without drive of a base folder (its last component
    // included).
    void SplitBaseDir(QString* drive, QString* dir) const;
    // The four parts; the directory without a trailing separator unless it is a root.
    void SplitPath(QString* drive, QString* dir, QString* name, QString* extension) const;
    // Sets the text to the path made full against an absolute base folder: an absolute
    // path stays as it is; a relative one takes the base's drive and folder (with join,
    // its own folder goes below the base's; without, its own folder replaces the base's).
    // Fails, changing nothing, for a drive other than the base's or a base that is not
    // absolute.
    bool MakeAbsolutePath(const QString& base, const QString& path, bool join);
    // An absolute path below the base loses the base and the separator after it.
    bool MakeRelativePath(QStringView base);
    // A non-empty relative path (a single leading '\' dropped) is put below the directory.
    bool PrependDir(QStringView directory);

    // Drive translation. A drive's folder in the drive map stands in for its network
    // name; the "network" form of a path is thus a POSIX absolute path (or a UNC path).
    // Sets the text to the folder of the drive ("X:" or "X").
    bool GetConnection(QStringView drive);
    // "X:\dir\name" becomes the drive's folder followed by "/dir/name"; empty, POSIX
    // absolute and UNC paths stay as they are; relative paths and unmapped drives fail.
    bool DriveToUnc();
    // Sets the text to "X:" for the drive whose folder holds the path (the longest folder
    // when several do).
    bool FindMappedDrive(QStringView path);
    // The reverse of DriveToUnc: "/folder/dir/name" becomes "X:\dir\name".
    bool UncToDrive();
    // The POSIX path of a text in either form: separators become '/', a drive becomes its
    // folder. Fails only for an unmapped drive, with a message naming it as the thread's
    // current text (callers report it).
    bool ToPosixPath();
};

QString int_to_cstring(int32_t value);
QString double_to_cstring(double value);
int cstring_find(QStringView text, QStringView what);
int cstring_find_a(QStringView text, const char* what);   // Windows-1252 bytes

// The routine of the command "filename_util": part 0 the directory (stripped), 1 the
// drive, 2 the name and extension, 3 the name, 4 the extension; other parts give nothing.
QString cmd_filename_util(const QString& name, int part);
// The keywords of its part parameter, in the command language's choice-table form.
extern const CHOICE_TABLE_ENTRY filename_util_part_choices[];

// What FSTRING needs of the layers built on top of it. Unset: no string resources, and
// no message boxes (MessageBox returns 0).
struct FSTRING_HOOKS {
    QString (*load_string)(unsigned id) = nullptr;
    int (*message_box)(const QString& text, unsigned type, unsigned help_id) = nullptr;
};
void set_fstring_hooks(const FSTRING_HOOKS& hooks);
const FSTRING_HOOKS& fstring_hooks();

// ---- utilities ----

// Texts compared with runs of digits by value ("file9" < "file10"); on equal values more
// leading zeros sort first ("a010" < "a10"); elsewhere the locale's comparison of the
// remaining texts decides. A null side sorts first. Negative, 0 or positive.
int natural_compare_nocase(QStringView a, QStringView b);
int natural_compare(QStringView a, QStringView b);

// Index of the unit in a zero-terminated text; -1 when absent, for 0 and for no text.
int wchar_index(char16_t c, const char16_t* text);
void fill_dwords(uint32_t* dest, int64_t count, uint32_t value);
// Overlapping ranges are safe either way round.
void copy_bytes(const void* source, void* dest, int64_t count);
// 0 when the bytes are equal, 1 when not.
int bytes_equal(const void* a, const void* b, int64_t count);
// Copies at most count units and always terminates (dest holds count + 1); returns the
// address of the terminator.
char16_t* wcs_copy_n(char16_t* dest, const char16_t* source, int64_t count);
// Simple (one unit to one unit) case mapping.
char16_t wchar_upper(char16_t c);
char16_t wchar_lower(char16_t c);
// A Windows-1252 byte, or the first byte of the text (0 for no text), as a UTF-16 unit.
char16_t char_to_wchar(char c);
char16_t ansi_char_to_wchar(const char* text);

double min_double(double a, double b);
double ceil_double(double x);
// The integer part, tolerant of a value a hair short of an integer: 2.999999999 gives 3
// and -2.999999999 gives -3. Saturates at the 32-bit range; NaN gives 0.
int32_t trunc_tolerant(double x);
bool is_zero_1e16(double x);
bool is_zero_1e6(double x);
// The nearest multiple of the step, halves away from zero; a step of 0 returns x.
double round_to_multiple(double x, double step);
// The largest power of ten not above |x|; 0 for 0.
double power_of_ten_at_most(double x);
// x times the height of the current world box.
double world_height_times(double x);

// An empty text gives 0; any character that is not a hex digit fails and leaves the value
// alone; otherwise the digits are accumulated in 32 bits (overflowing digits shift out).
bool parse_hex(QStringView text, uint32_t* value);
int hex_digit_value(char16_t c);
uint16_t read_be16(const void* address);

// Character classes in the three sets of flags of the Windows character-type tables,
// taken from Unicode properties.
struct STRING_TYPE {
    enum KIND { ctype1 = 1, ctype2 = 2, ctype3 = 4 };
    enum C1 : uint16_t {
        c1_upper = 0x1, c1_lower = 0x2, c1_digit = 0x4, c1_space = 0x8, c1_punct = 0x10,
        c1_cntrl = 0x20, c1_blank = 0x40, c1_xdigit = 0x80, c1_alpha = 0x100, c1_defined = 0x200,
    };
    // The second set is one bidirectional category per character.
    enum C2 : uint16_t {
        c2_not_applicable = 0, c2_left_to_right = 1, c2_right_to_left = 2, c2_european_number = 3,
        c2_european_separator = 4, c2_european_terminator = 5, c2_arabic_number = 6,
        c2_common_separator = 7, c2_block_separator = 8, c2_segment_separator = 9,
        c2_white_space = 10, c2_other_neutral = 11,
    };
    enum C3 : uint16_t {
        c3_nonspacing = 0x1, c3_diacritic = 0x2, c3_vowelmark = 0x4, c3_symbol = 0x8,
        c3_katakana = 0x10, c3_hiragana = 0x20, c3_halfwidth = 0x40, c3_fullwidth = 0x80,
        c3_ideograph = 0x100, c3_kashida = 0x200, c3_high_surrogate = 0x800,
        c3_low_surrogate = 0x1000, c3_alpha = 0x8000,
    };
};
// The flags of one set (kind) for the character; 0 for an unknown kind. The prolonged
// sound mark U+30FC counts as both kana.
uint16_t string_type_of(char16_t c, int kind);
// Katakana, hiragana or ideograph.
bool is_kana_or_ideograph(char16_t c);

// "Arial"; under a Japanese user locale the full-width MS P Gothic face name.
QString default_font_name();
QString default_font_name(const QLocale& locale);
