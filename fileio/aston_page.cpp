/*
 * Builds command lines in two stages: the header's records fill colour and font tables, then the
 * DC0 words are gathered into runs of text that look themselves up in those tables. ReadHeader
 * therefore has to come before ConvertFields, and before ConvertBackground, which uses the name it
 * stores. A run becomes a TITLE_ATTRIBUTES, whose Lines() writes the commands, and CloseRun passes
 * them on in order through the run_line hook. Damaged data ends the step that reads it, while
 * lines already passed on stay passed on.
 */
#include "fileio/aston_page.h"

#include "core/fstring.h"
#include "fileio/aston_disk.h"

#include <QChar>
#include <algorithm>
#include <utility>

namespace
{
// Page header: the header block ends at 508; the background's name starts at 384.
constexpr qsizetype aston_records_at = 508;
// The name's room runs from here to the records, 508 - 384 = 124 bytes.
constexpr qsizetype aston_background_at = 384;
// "DC0": six 0xFF, then fields of 92-byte records, each after 90 bytes skipped.
constexpr int aston_field_skip = 90;
// The 90 skipped bytes and the two-byte end mark make up the shortest record, 90 + 2 = 92.
constexpr int aston_field_record = 92;
constexpr uint16_t aston_field_end = 0x1000;

// The percentage the RGB command takes: channel * 100 / 255, whole numbers.
QString aston_rgb_line(const char* name, uint32_t colour)
{
    // Multiplying before dividing keeps the fraction until the end, which is then cut: 0x63 is 99,
    // and 99 * 100 / 255 gives 38.
    return QStringLiteral("%1 = RGB red=%2 green=%3 blue=%4")
        .arg(QLatin1String(name))
        .arg(int((colour >> 16) & 0xFF) * 100 / 255)
        .arg(int((colour >> 8) & 0xFF) * 100 / 255)
        .arg(int(colour & 0xFF) * 100 / 255);
}

// A decimal number as the header's colour records give it: leading blanks and a sign,
// digits up to the first other character. Nothing when there is no digit.
bool aston_leading_number(const QByteArray& text, bool whole, int& value)
{
    // With whole set, anything after the digits refuses the text: "12 " gives 12 without it and
    // false with it. On false, value is left as it was.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const qsizetype digits_at = i;
    int64_t number = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The cap keeps a long row of digits from overflowing. It lies far above table_size, so a
        // capped number still fails the callers' range checks.
        number = std::min<int64_t>(number * 10 + (text[i] - '0'), 1 << 20);
        ++i;
    }
    if (i == digits_at || (whole && i != text.size()))
        return false;
    value = int(negative ? -number : number);
    return true;
}

// Any other character counts as 0, so a damaged digit never refuses the record.
int aston_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

// Reads the header's records byte by byte; every read stops at the end of the bytes.
class ASTON_RECORD_READER {
public:
    // Only a reference to the bytes is kept, so they must outlive the reader.
    ASTON_RECORD_READER(const QByteArray& bytes, qsizetype at) : m_bytes(bytes), m_at(at) {}
    bool AtEnd() const { return m_at >= m_bytes.size(); }
    // Does not check the end itself: call it only after AtEnd() returned false.
    char Next() { return m_bytes[m_at++]; }
    // The bytes up to the delimiter (left behind it); false at the end without one.
    bool Upto(char delimiter, QByteArray& text)
    {
        // A failed search leaves the position and the text unchanged.
        const qsizetype found = m_bytes.indexOf(delimiter, m_at);
        if (found < 0)
            return false;
        text = m_bytes.mid(m_at, found - m_at);
        m_at = found + 1;
        return true;
    }
    bool Take(qsizetype count, QByteArray& bytes)
    {
        // Comparing with what is left, not adding to the position, means nothing is taken unless
        // all of it is there.
        if (count > m_bytes.size() - m_at)
            return false;
        bytes = m_bytes.mid(m_at, count);
        m_at += count;
        return true;
    }

private:
    const QByteArray& m_bytes;
    qsizetype m_at;
};

uint16_t aston_be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
} // namespace

// ---- the look of a run ----------------------------------------------------------------

TITLE_ATTRIBUTES::TITLE_ATTRIBUTES() : typeface(default_font_name()) {}

// The second dropped range, 0x80 to 0x9F, matters because field characters come from single bytes
// and can fall in it. A text of 5" becomes "5""" with its outer quotes.
QString aston_quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            continue;
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

// Dropping characters comes before the leading dots are removed, so "../A:B" becomes "..AB" and
// then "AB".
QString aston_bare_file_name(const QString& name)
{
    QString bare;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'"' || c.unicode() == 0x7F)
            continue;
        bare += c;
    }
    while (bare.startsWith(u'.'))
        bare.remove(0, 1);
    return bare.trimmed();
}

// Comparing with the cleaned name also refuses blanks at either end, since the cleaning trims
// them.
bool aston_name_usable(const QString& name)
{
    return !name.isEmpty() && aston_bare_file_name(name) == name;
}

QStringList TITLE_ATTRIBUTES::Lines() const
{
    // The order matters: the colours come before the ramp that names them, and the ramp before the
    // shaders that use it.
    QStringList lines;
    // The size is written at one and a half times, in whole numbers: 40 gives 60 and 45 gives 67.
    QString font = QStringLiteral("@font = FONT typeface=%1 size=%2 xresolution=1 yresolution=1 ")
                       .arg(aston_quoted(typeface))
                       .arg(size * 150 / 100);
    if (italic)
        font += QLatin1String("-italic ");
    if (bold)
        font += QLatin1String("-bold");
    // Sixteenths become degrees with two decimals: 24 is written as 01.50.
    if (rotation != 0)
        font += QString::asprintf(" rotate=%05.2f", rotation / 16.0);
    lines << font;
    lines << aston_rgb_line("$col1", face_top) << aston_rgb_line("$col2", face_bottom)
          << QStringLiteral("$ramp = RAMP top_left=$col1 top_right=$col1 bottom_left=$col2 bottom_right=$col2")
          << QStringLiteral("$face = FACE shader=$ramp") << QStringLiteral("face_shader shader=$ramp");
    // RunAttributes raises any edge that is present to at least 1, so a size below 1 means there
    // is none. The shadow distance works the same way.
    if (edge_size < 1) {
        lines << QStringLiteral("edge_shader -hide");
    } else {
        lines << aston_rgb_line("$Ecol1", edge_top) << aston_rgb_line("$Ecol2", edge_bottom)
              << QStringLiteral(
                     "$Eramp = RAMP top_left=$Ecol1 top_right=$Ecol1 bottom_left=$Ecol2 bottom_right=$Ecol2")
              << QStringLiteral("$edge = EDGE shader=$Eramp type=inner size=%1").arg(edge_size)
              << QStringLiteral("edge_shader shader=$Eramp ");
    }
    if (shadow_distance < 1) {
        lines << QStringLiteral("shadow_shader -hide");
    } else {
        lines << aston_rgb_line("$Scol1", shadow_top) << aston_rgb_line("$Scol2", shadow_bottom)
              << QStringLiteral(
                     "$Sramp = RAMP top_left=$Scol1 top_right=$Scol1 bottom_left=$Scol2 bottom_right=$Scol2")
              << QStringLiteral("$shadow = SHADOW shader=$Sramp distance=%1 direction=%2 ")
                     .arg(shadow_distance)
                     .arg(shadow_direction)
              << QStringLiteral("shadow_shader shader=$Sramp ");
    }
    // Only a field's first run carries this flag, so later runs add their TYPE without another
    // FIELD.
    if (new_field) {
        lines << QStringLiteral("$fbox1 = FBOX top=@lines/2 bottom=-@lines/2 left=-@dots/2 right=@dots/2 ")
              << QStringLiteral("FIELD -add box=$fbox1");
    }
    lines << QStringLiteral("TYPE %1").arg(aston_quoted(text));
    return lines;
}

// ---- the converter -------------------------------------------------------------------

ASTON_PAGE_CONVERTER::ASTON_PAGE_CONVERTER(ASTON_PAGE_HOOKS hooks) : m_hooks(std::move(hooks))
{
    // Fields converted without a header still get a white face from this.
    ResetColours();
}

void ASTON_PAGE_CONVERTER::ResetColours()
{
    // White face top and bottom, black for the rest, until a 'C' record replaces the entry.
    for (COLOUR_ENTRY& entry : m_colours) {
        entry.fill(0);
        entry[0] = entry[1] = 0xFFFFFF;
    }
}

bool ASTON_PAGE_CONVERTER::Convert(ASTON_DISK& disk, const QString& page_folder)
{
    QString folder = page_folder;
    // Leaves one slash in the joined paths; "/" alone shrinks to nothing and gives "/page_header".
    while (folder.endsWith(u'/'))
        folder.chop(1);
    // Both files are opened before anything is read, so a false return has changed no table and
    // run no command.
    ASTON_FILE header;
    ASTON_FILE dc0;
    if (!header.OpenPath(&disk, folder + QLatin1String("/page_header")) ||
        !dc0.OpenPath(&disk, folder + QLatin1String("/DC0")))
        return false;
    ReadHeader(&disk, header.ReadAll());
    ConvertFields(dc0.ReadAll());
    ConvertBackground(disk);
    return true;
}

void ASTON_PAGE_CONVERTER::ReadHeader(ASTON_DISK* disk, const QByteArray& header)
{
    // Cleared before the size check, so a header too short to read cannot leave an earlier page's
    // background behind.
    m_background.clear();
    if (header.size() <= aston_records_at)
        return;
    const QByteArray name = header.mid(aston_background_at, aston_records_at - aston_background_at);
    // The name ends at its first zero byte, or fills the whole room when there is none.
    m_background = QString::fromLatin1(name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0')));
    ResetColours();

    ASTON_RECORD_READER reader(header, aston_records_at);
    // A break inside the switch leaves only the switch, so this flag is what ends the loop on a
    // bad record.
    bool reading = true;
    while (reading && !reader.AtEnd()) {
        const char tag = reader.Next();
        switch (tag) {
        case 'C': {
            QByteArray number_text;
            QByteArray colours;
            int entry = -1;
            // The number is three characters wide and may be padded behind, as in "7  ". It is
            // checked before the 32 colour bytes are taken.
            if (!reader.Take(3, number_text) || !aston_leading_number(number_text, false, entry) || entry < 0 ||
                entry >= table_size || !reader.Take(32, colours)) {
                reading = false;
                break;
            }
            // Bytes 10 00 20 30 (hex) become 0x302010.
            const auto* c = reinterpret_cast<const uint8_t*>(colours.constData());
            // Each colour stored blue, an unread byte, green, red.
            for (int i = 0; i < 8; ++i)
                m_colours[size_t(entry)][size_t(i)] =
                    uint32_t(c[4 * i + 3]) << 16 | uint32_t(c[4 * i + 2]) << 8 | c[4 * i];
            break;
        }
        case 'F':
        case 'G':
        case 'T': {
            // The parts in order, with 'F' as the example: F3=text/NAME.OM/hex/hex/note and a
            // carriage return. 'G' and 'T' have a comma after the number instead of the equals
            // sign. A part without its delimiter ends the reading before any table is changed.
            QByteArray number_text, unused, font_name, kind, first, second, note;
            int font = -1;
            if (!reader.Upto(tag == 'F' ? '=' : ',', number_text) ||
                !aston_leading_number(number_text, true, font) || font < 0 || font >= table_size ||
                !reader.Upto('/', unused) || !reader.Upto('.', font_name) || !reader.Upto('/', kind) ||
                !reader.Upto('/', first) || !reader.Upto('/', second) || !reader.Upto('\r', note)) {
                reading = false;
                break;
            }
            // The three lists grow together and keep one length; numbers skipped over get empty
            // names.
            if (size_t(font) >= m_font_names.size()) {
                m_font_names.resize(size_t(font) + 1);
                m_typefaces.resize(size_t(font) + 1);
                m_font_kinds.resize(size_t(font) + 1);
            }
            m_unused_text = QString::fromLatin1(unused);
            const QString name = QString::fromLatin1(font_name);
            const QString font_kind = QString::fromLatin1(kind);
            m_font_names[size_t(font)] = name;
            m_font_kinds[size_t(font)] = font_kind;
            // Two digits make a byte, so "0A1F" gives 0x0A and 0x1F. Missing bytes stay 0, an odd
            // last digit is dropped and anything past 14 bytes is ignored.
            auto fill = [](ATTRIBUTES& table, const QByteArray& hex) {
                table.fill(0);
                for (qsizetype i = 0; i + 1 < hex.size() && size_t(i / 2) < table.size(); i += 2)
                    table[size_t(i / 2)] = uint8_t(aston_hex_digit(hex[i]) << 4 | aston_hex_digit(hex[i + 1]));
            };
            fill(m_first[size_t(font)], first);
            fill(m_second[size_t(font)], second);
            // Stays empty for a kind other than OM and LM, and RunAttributes then keeps the
            // default typeface.
            QString typeface;
            if (font_kind.compare(QLatin1String("OM"), Qt::CaseInsensitive) == 0) {
                typeface = m_hooks.mapped_typeface ? m_hooks.mapped_typeface(name) : QString();
                if (typeface.isEmpty())
                    typeface = default_font_name();
            } else if (font_kind.compare(QLatin1String("LM"), Qt::CaseInsensitive) == 0) {
                typeface = disk && m_hooks.logo_typeface ? m_hooks.logo_typeface(*disk, name) : QString();
                if (typeface.isEmpty())
                    typeface = default_font_name();
            }
            m_typefaces[size_t(font)] = typeface;
            break;
        }
        case 'S':
        case 'V':
            reading = false;
            break;
        // Bytes that are no known tag are stepped over one at a time.
        default:
            break;
        }
    }
    // Runs after the loop, so a font number given twice is reported once, with its last name and
    // typeface.
    if (m_hooks.remember_mapping) {
        for (size_t i = 0; i < m_font_names.size(); ++i)
            if (!m_font_names[i].isEmpty())
                m_hooks.remember_mapping(m_font_names[i], m_typefaces[i]);
    }
}

// Both numbers index tables of 256 without a check, so they must be 0 to 255; the fields' codes
// supply them as single bytes.
TITLE_ATTRIBUTES ASTON_PAGE_CONVERTER::RunAttributes(int colour, int font) const
{
    TITLE_ATTRIBUTES look;
    const COLOUR_ENTRY& entry = m_colours[size_t(colour)];
    const ATTRIBUTES& first = m_first[size_t(font)];
    const ATTRIBUTES& second = m_second[size_t(font)];
    look.face_top = entry[0];
    look.face_bottom = entry[1];
    // The typeface list reaches only to the highest font number read, unlike the fixed tables
    // above.
    if (size_t(font) < m_typefaces.size() && !m_typefaces[size_t(font)].isEmpty())
        look.typeface = m_typefaces[size_t(font)];
    const int bold = aston_be16(&first[4]);
    look.bold = bold != 0;
    look.italic = bold != 0 && first[8] > 0;
    // The word is signed: 0xFFF0 is -16, one degree the other way.
    look.rotation = int16_t(aston_be16(&first[9]));
    look.size = first[13];
    const int edge_divisor = aston_be16(&first[1]);
    if (edge_divisor != 0) {
        // The whole-number division comes first: divisor 3000 and size 40 give 5 * 40 = 200. A
        // divisor above 16000 gives 0, which is raised to 1 so that the edge is still drawn.
        look.edge_size = std::max(1, 16000 / edge_divisor * look.size);
        look.edge_top = entry[2];
        look.edge_bottom = entry[3];
    } else {
        look.edge_size = 0;
    }
    const int shadow_divisor = aston_be16(&second[12]);
    if (shadow_divisor != 0) {
        look.shadow_distance = std::max(1, 16000 / shadow_divisor * look.size);
        look.shadow_direction = aston_be16(&second[10]) & 0x0FFF;
        look.shadow_top = entry[6];
        look.shadow_bottom = entry[7];
    }
    return look;
}

void ASTON_PAGE_CONVERTER::CloseRun(QString& run, int colour, int font, bool& first, int& largest)
{
    // An empty run leaves first set, so codes ahead of the text do not use up the new field.
    if (run.isEmpty())
        return;
    TITLE_ATTRIBUTES look = RunAttributes(colour, font);
    look.new_field = first;
    look.text = run;
    first = false;
    largest = std::max(largest, look.size);
    if (m_hooks.run_line) {
        for (const QString& line : look.Lines())
            m_hooks.run_line(line);
    }
    run.clear();
}

void ASTON_PAGE_CONVERTER::ConvertFields(const QByteArray& dc0)
{
    // Data without the opening bytes runs no command, not even the clear.
    if (dc0.size() < 6 || !dc0.startsWith(QByteArray(6, char(0xFF))))
        return;
    auto run = [&](const QString& line) {
        if (m_hooks.run_line)
            m_hooks.run_line(line);
    };
    run(QStringLiteral("clear"));
    const auto* bytes = reinterpret_cast<const uint8_t*>(dc0.constData());
    const qsizetype size = dc0.size();
    qsizetype at = 6;
    for (;;) {
        // The record ends with 0x10 0x01 somewhere after 90 bytes; the byte after a 0x10
        // is never itself taken for one.
        qsizetype scan = at + aston_field_skip;
        // With at = 6 the scan starts at 96; a mark there gives record_end = 98, and 98 - 92 = 6
        // is the record's start. A later mark moves the start on by as much, so it never falls
        // before at.
        qsizetype record_end = -1;
        while (scan + 1 < size) {
            if (bytes[scan] == 0x10) {
                if (bytes[scan + 1] == 0x01) {
                    record_end = scan + 2;
                    break;
                }
                scan += 2;
            } else {
                ++scan;
            }
        }
        // The only way out of the outer loop; each round moves at least 92 bytes on, so it is
        // reached.
        if (record_end < 0)
            return;
        const uint8_t* record = bytes + record_end - aston_field_record;
        auto be32 = [](const uint8_t* p) {
            return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        };
        const int y = be32(record + 6) / 16;
        const int x = be32(record + 10) / 16;

        at = record_end;
        // Colour, font and the flags start afresh with each field.
        int colour = 0;
        int font = 0;
        bool accent = false;
        bool first = true;
        // The largest size among the field's runs shifts its place: y = 300 with largest 40 moves
        // to y=260 negated, -260.
        int largest = 0;
        QString text;
        while (at + 2 <= size) {
            const uint16_t code = aston_be16(bytes + at);
            at += 2;
            if (code == aston_field_end)
                break;
            // The high byte says what the word is, the low byte its value. C005 0041 F002 0042
            // gives "A" in colour 5 and font 0, then "B" in colour 5 and font 2.
            const int high = code >> 8;
            const int low = code & 0xFF;
            if (high == 0xC0 || high == 0xF0) {
                // The gathered text belongs to the old colour and font, so it is closed before
                // either changes.
                CloseRun(text, colour, font, first, largest);
                (high == 0xC0 ? colour : font) = low;
            } else if (high == 0xE0) {
                accent = true;
            } else if (high == 0) {
                // An 0xE0 word puts a blank before the next character, unless that character is
                // itself a blank.
                if (accent && low != ' ')
                    text += u' ';
                text += QChar(char16_t(low));
                accent = false;
            } else {
                accent = false;
            }
        }
        // Closes the last run, whether the end code or the end of the data stopped the loop.
        CloseRun(text, colour, font, first, largest);
        // Further end codes are passed over so that the next record's 90 bytes are counted from
        // its own start.
        while (at + 2 <= size && aston_be16(bytes + at) == aston_field_end)
            at += 2;
        // A field without text made no field: nothing to move.
        if (!first)
            run(QStringLiteral("MOVE  x=%1 y=%2 what=field -pixel").arg(x).arg(-(y - largest)));
    }
}

void ASTON_PAGE_CONVERTER::ConvertBackground(ASTON_DISK& disk)
{
    // The name finds the picture on the disk only as one name inside "/IMAGE".
    if (m_background.isEmpty() || m_background.contains(u'/') || !m_hooks.background_file)
        return;
    // The name as stored finds the picture on the disk; the cleaned one names the file to be
    // written.
    const QString bare = aston_bare_file_name(m_background);
    if (bare.isEmpty())
        return;
    ASTON_FILE picture;
    if (!picture.OpenPath(&disk, QLatin1String("/IMAGE/") + m_background + QLatin1String(".s0")))
        return;
    const QString written = m_hooks.background_file(picture.ReadAll(), bare + QLatin1String(".TGA"));
    if (written.isEmpty())
        return;
    // "/tmp/a/BACK.TGA" is split into "/tmp/a" and "BACK.TGA".
    const qsizetype slash = written.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : written.left(slash);
    const QString file = slash < 0 ? written : written.mid(slash + 1);
    if (m_hooks.run_line) {
        // The folder has to be set first, because the next command gives only the file's name.
        m_hooks.run_line(QStringLiteral("cd name=%1 ").arg(aston_quoted(folder)));
        m_hooks.run_line(QStringLiteral("replace_background name=%1").arg(aston_quoted(file)));
    }
}
