/*
 * Turns the bytes of message and font files into records and hands them to a visitor. For a
 * message, Parse reads the whole file, picks the sections from the flag byte and keeps the colours
 * apart from one list of other records; Accept then passes on the colours and after them the list.
 * For a font, ReadHeader must come first, since it works out where the shapes begin; LoadShapes
 * then visits one shape at a time and frees it before the next. Offsets are checked against the
 * bytes before use, so a short file yields fewer records.
 */
#include "fileio/foreign_records.h"

#include "core/errors.h"
#include "fileio/byte_order.h"
#include "fileio/foreign_volume.h"

#include <algorithm>

namespace
{
constexpr std::size_t message_name_at = 8;
constexpr std::size_t flash_at = 136;
constexpr std::size_t flags_at = 137;
constexpr std::size_t picture_at = 160;
constexpr std::size_t font_numbers_at = 172;
constexpr std::size_t rows_at = 204;
constexpr std::size_t row_size = 8;
constexpr std::size_t colour_block_size = 128;
constexpr std::size_t skipped_section_size = 1950;
constexpr std::size_t text_record_size = 26;
constexpr std::size_t largest_picture_bytes = 1668096; // 724 x 576 x 4
constexpr int widest_shape = 1440;
constexpr int highest_shape = 972;
constexpr std::size_t shape_header_size = 12;
constexpr std::size_t character_table_at = 264;
constexpr std::size_t character_entry_size = 10;

// Unsigned bytes are needed because a plain char may be signed, and 0xAA would then come out as
// -86. There is no range check here, so has_bytes has to be asked first.
const unsigned char* bytes_at(const QByteArray& bytes, std::size_t at)
{
    return reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
}

// The count is compared with what is left after the offset, since at + count could wrap round.
// With 100 bytes, offset 96 and count 8, the test is 8 <= 4 and fails.
bool has_bytes(const QByteArray& bytes, std::size_t at, std::size_t count)
{
    return at <= std::size_t(bytes.size()) && count <= std::size_t(bytes.size()) - at;
}

// A NUL-terminated text at the offset, never past the bytes nor the limit.
QString zero_text(const QByteArray& bytes, std::size_t at, std::size_t limit)
{
    if (at >= std::size_t(bytes.size()))
        return QString();
    const char* start = bytes.constData() + at;
    const std::size_t room = std::min(limit, std::size_t(bytes.size()) - at);
    const std::size_t length = std::size_t(std::find(start, start + room, '\0') - start);
    return QString::fromLatin1(start, qsizetype(length));
}

// An exception of the system's own family ends the visit of one record; the next is still
// visited.
template <typename VISIT> void visit_guarded(VISIT visit)
{
    try {
        visit();
    } catch (const DIVUD_EXCEPTION&) {
    }
}
} // namespace

// ---------------------------------------------------------------- records

bool CHYRON_ROW_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitRow(*this);
    return true;
}

bool CHYRON_CHAR_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitChar(*this);
    return true;
}

bool CHYRON_SPACE_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitSpace(*this);
    return true;
}

bool CHYRON_COLOUR_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitColour(*this, index);
    return true;
}

bool CHYRON_TEXT_RECORD::Accept()
{
    return m_visitor != nullptr;
}

bool CHYRON_PICTURE_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitPicture(*this, 1);
    return true;
}

void CHYRON_PICTURE_RECORD::FreePixels()
{
    pixels.clear();
    loaded = false;
}

// Reads a header of three 16-bit values and then takes the pixels. On failure loaded stays false
// and pixels empty, though width and height may already hold the header's values.
bool CHYRON_PICTURE_RECORD::ReadPicture(const QByteArray& bytes, std::size_t offset, QString* why)
{
    FreePixels();
    if (!has_bytes(bytes, offset, 6)) {
        if (why)
            *why = QStringLiteral("The picture is cut short");
        return false;
    }
    const unsigned char* head = bytes_at(bytes, offset);
    top = std::uint16_t(be16(head) - 22);
    width = be16(head + 2);
    height = be16(head + 4);
    const std::size_t count = std::size_t(width) * height * 4;
    if (count >= largest_picture_bytes) {
        if (why)
            *why = QStringLiteral("The picture of %1 x %2 is too large").arg(width).arg(height);
        return false;
    }
    if (!has_bytes(bytes, offset + 6, count)) {
        if (why)
            *why = QStringLiteral("The picture is cut short");
        return false;
    }
    pixels = bytes.mid(qsizetype(offset + 6), qsizetype(count));
    loaded = true;
    return true;
}

bool CHYRON_SHAPE_RECORD::Accept()
{
    if (m_visitor)
        m_visitor->VisitShape(*this);
    return true;
}

CHYRON_SHAPE_RECORD::READ CHYRON_SHAPE_RECORD::ReadShape(const QByteArray& bytes, std::size_t offset)
{
    FreePixels();
    if (!has_bytes(bytes, offset, shape_header_size))
        return READ::cut;
    const unsigned char* head = bytes_at(bytes, offset);
    record_length = be32(head);
    // A length below the header's own 12 bytes is refused, since LoadShapes steps on by it and a
    // length of 0 would leave it on the same record.
    if (record_length < shape_header_size)
        return READ::cut;
    // The file holds each side plus one: 33 and 41 give 32 x 40, or 5120 bytes of pixels. A stored
    // 0 wraps to 65535 and so falls to the too_big test, unless the other side comes out as 0.
    width = std::uint16_t(be16(head + 8) - 1);
    height = std::uint16_t(be16(head + 10) - 1);
    top = 0;
    if (std::size_t(width) * height == 0)
        return READ::too_small;
    if (width > widest_shape || height > highest_shape)
        return READ::too_big;
    const std::size_t count = std::size_t(width) * height * 4;
    if (!has_bytes(bytes, offset + shape_header_size, count))
        return READ::cut;
    pixels = bytes.mid(qsizetype(offset + shape_header_size), qsizetype(count));
    loaded = true;
    return READ::shape;
}

// ---------------------------------------------------------------- CHYRON_MESSAGE

CHYRON_MESSAGE::CHYRON_MESSAGE(std::unique_ptr<CHYRON_FILE> file) : m_file(std::move(file))
{
}

// Defined here and not in the header, where CHYRON_FILE is only declared: unique_ptr needs the
// whole type to delete it.
CHYRON_MESSAGE::~CHYRON_MESSAGE() = default;

// Frees the records and colours but keeps the file, so a later Parse reads it afresh. Until then
// GetKind answers not_read and Accept refuses.
void CHYRON_MESSAGE::Clear()
{
    m_records.clear();
    for (auto& colour : m_colours)
        colour.reset();
    m_read = false;
}

// The upper five flag bits, when one is set, are the kind themselves; otherwise bit 2 chooses
// between the two negative kinds. Flags 0x25 give kind 32 and layout 5, flags 0x04 give
// row_message and flags 0x00 give picture_message.
int CHYRON_MESSAGE::GetKind() const
{
    if (!m_read)
        return not_read;
    if (m_flags & 0xF8)
        return m_flags & 0xF8;
    return (m_flags & 4) ? row_message : picture_message;
}

int CHYRON_MESSAGE::GetLayout() const
{
    return m_read ? (m_flags & 7) : 0;
}

void CHYRON_MESSAGE::ReadFontNumbers(const QByteArray& bytes)
{
    for (std::size_t slot = 0; slot < 16; ++slot) {
        const std::size_t at = font_numbers_at + 2 * slot;
        m_font_numbers[slot] = has_bytes(bytes, at, 2) ? std::uint16_t(be16(bytes_at(bytes, at))) : 0;
    }
}

// Appends rows to m_records, each followed by its characters, and returns the offset after the
// list. ended tells the caller that no further section can be read. end_length is the number of
// bytes the closing row takes, and stop_at_end_mark lets a marked character close the list
// instead.
std::size_t CHYRON_MESSAGE::ReadRows(const QByteArray& bytes, std::size_t at, std::size_t end_length,
                                     bool stop_at_end_mark, bool* ended)
{
    *ended = false;
    while (has_bytes(bytes, at, 2)) {
        const unsigned char* head = bytes_at(bytes, at);
        // A zero in byte 1 closes the list. Two bytes are enough to see it, so the returned offset
        // may lie past the end, which the caller's has_bytes catches.
        if (head[1] == 0)
            return at + end_length;
        if (!has_bytes(bytes, at, row_size))
            break;
        auto row = std::make_unique<CHYRON_ROW_RECORD>();
        row->line = std::uint16_t((head[0] & 3) * 256 + head[1]);
        row->unused3 = head[3];
        row->unused5 = head[5];
        row->count = std::uint8_t(head[4] >> 2);
        // The characters keep a pointer to their row. It stays good when m_records grows, as the
        // vector moves the unique_ptr and not the row itself.
        const CHYRON_ROW_RECORD* row_read = row.get();
        m_records.push_back(std::move(row));
        at += row_size;
        for (int i = 0; i < row_read->count; ++i) {
            if (!has_bytes(bytes, at, row_size)) {
                *ended = true;
                return at;
            }
            const unsigned char* c = bytes_at(bytes, at);
            auto character = std::make_unique<CHYRON_CHAR_RECORD>();
            character->space_before = (c[0] & 0x40) != 0;
            character->flag5 = (c[0] & 0x20) != 0;
            character->flag4 = (c[0] & 0x10) != 0;
            character->row = row_read;
            character->dot = std::uint16_t((c[0] & 3) * 256 + c[1]);
            character->colour = std::uint8_t((c[2] >> 2) & 7);
            character->unused3 = c[3];
            character->slot = std::uint8_t((c[4] >> 2) & 15);
            character->code = c[5];
            character->end_mark = c[7];
            at += row_size;
            // The space goes into the list before its character, so the visitor meets them in that
            // order. Its pointer has to be taken before the character is moved from below, and it
            // stays good because the object itself does not move.
            if (character->space_before)
                m_records.push_back(std::make_unique<CHYRON_SPACE_RECORD>(character.get()));
            const bool last = stop_at_end_mark && character->end_mark == 0x7F;
            m_records.push_back(std::move(character));
            if (last) {
                *ended = true;
                return at;
            }
        }
    }
    // The rows run past the file's end: what was read stands, nothing follows.
    *ended = true;
    return std::size_t(bytes.size());
}

bool CHYRON_MESSAGE::Parse()
{
    if (m_read)
        return true;
    QByteArray bytes;
    if (!m_file || !m_file->ReadAll(bytes) || bytes.isEmpty())
        return false;
    m_flags = has_bytes(bytes, flags_at, 1) ? std::uint8_t(bytes[qsizetype(flags_at)]) : 0;
    // GetKind and GetLayout answer from the flags only once this is set, so it has to come before
    // they are called below.
    m_read = true;
    if (has_bytes(bytes, flash_at, 1) && bytes[qsizetype(flash_at)] != 0) {
        report_error(QStringLiteral("Flash fonts not supported"));
        return false;
    }
    m_records.clear();
    for (auto& colour : m_colours)
        colour.reset();
    const int kind = GetKind();
    bool ended = false;
    if (kind == row_message) {
        ReadFontNumbers(bytes);
        ReadRows(bytes, rows_at, row_size, true, &ended);
    } else if (kind == picture_message) {
        if (GetLayout() == 0) {
            auto picture = std::make_unique<CHYRON_PICTURE_RECORD>();
            QString why;
            if (!picture->ReadPicture(bytes, picture_at, &why))
                report_error(why);
            m_records.push_back(std::move(picture));
        }
    } else if (kind == 32) {
        // In this kind the sections follow each other without an index, so at has to pass each
        // present one to find the next. Flags 0x21 put the colours at 204 and the header of the
        // texts at 204 + 8 x 128 + 2 = 1230; flags 0x22 put that header at 204 + 1950 = 2154.
        ReadFontNumbers(bytes);
        std::size_t at = rows_at;
        if (m_flags & 4)
            at = ReadRows(bytes, at, 4, false, &ended);
        if (!ended && (m_flags & 1)) {
            for (int index = 0; index < 8; ++index, at += colour_block_size) {
                if (!has_bytes(bytes, at, colour_block_size)) {
                    ended = true;
                    break;
                }
                auto colour = std::make_unique<CHYRON_COLOUR_RECORD>();
                colour->index = index;
                std::copy_n(bytes_at(bytes, at + 4), 8, colour->bytes.begin());
                m_colours[std::size_t(index)] = std::move(colour);
            }
            at += 2;
        }
        if (!ended && (m_flags & 2))
            at += skipped_section_size;
        if (!ended && has_bytes(bytes, at, 4)) {
            const int count = bytes_at(bytes, at)[1] / 13;
            at += 4;
            for (int i = 0; i < count && has_bytes(bytes, at, text_record_size); ++i, at += text_record_size) {
                const unsigned char* r = bytes_at(bytes, at);
                auto record = std::make_unique<CHYRON_TEXT_RECORD>();
                record->first = be16(r);
                record->second = be16(r + 2);
                record->byte4 = r[4];
                record->name = zero_text(bytes, at + 5, 17);
                // These fields are packed across two bytes. With 0x0D and 0x86, count is 3 + 1 =
                // 4, value3 is 1 x 4 + 2 = 6 and value4 is 3.
                record->count = (r[22] >> 2) + 1;
                record->value3 = (r[22] & 1) * 4 + (r[23] >> 6);
                record->value4 = (r[23] >> 1) & 15;
                record->flags = std::uint8_t(r[24] & 0x17);
                record->top_bits = std::uint8_t(r[24] >> 5);
                m_records.push_back(std::move(record));
            }
        }
    }
    m_read = true;
    return true;
}

// The list gets 16 entries even when Parse fails, so a caller can index it by slot. Numbers above
// 9999 become 0xFFFF, which ConvertMessage's own test against 9999 then turns away.
bool CHYRON_MESSAGE::GetFontNumbers(std::vector<std::uint16_t>& numbers)
{
    numbers.assign(16, 0);
    if (!Parse())
        return false;
    for (std::size_t slot = 0; slot < 16; ++slot)
        numbers[slot] = m_font_numbers[slot] > 9999 ? 0xFFFF : m_font_numbers[slot];
    return true;
}

// Reads the first block by itself, so it works without Parse. The limit of 128 bytes from offset 8
// stops the name before the flash byte at 136.
QString CHYRON_MESSAGE::GetName() const
{
    QByteArray first;
    if (!m_file || !m_file->ReadFirstBlock(first))
        return QString();
    return zero_text(first, message_name_at, 128);
}

bool CHYRON_MESSAGE::Accept()
{
    const int kind = GetKind();
    if (!m_visitor || kind == 8 || kind == 16 || kind == 64 || kind == 128 || kind == not_read)
        return false;
    for (auto& colour : m_colours) {
        if (!colour)
            continue;
        colour->SetVisitor(m_visitor);
        visit_guarded([&] { colour->Accept(); });
    }
    for (auto& record : m_records) {
        record->SetVisitor(m_visitor);
        visit_guarded([&] { record->Accept(); });
    }
    return true;
}

// ---------------------------------------------------------------- CHYRON_MACHINE

CHYRON_MACHINE::CHYRON_MACHINE(std::unique_ptr<CHYRON_FILE> file) : m_file(std::move(file))
{
}

CHYRON_MACHINE::~CHYRON_MACHINE() = default;

bool CHYRON_MACHINE::ReadHeader()
{
    if (m_header_read)
        return true;
    QByteArray header;
    if (!m_file || !m_file->ReadFirstBlock(header))
        return false;
    const auto byte = [&](std::size_t at) { return has_bytes(header, at, 1) ? bytes_at(header, at)[0] : 0; };
    const auto word = [&](std::size_t at) { return has_bytes(header, at, 2) ? std::uint16_t(be16(bytes_at(header, at))) : 0; };
    m_second_name = zero_text(header, 68, 1024);
    m_name = zero_text(header, 136, 1024);
    m_height = word(214);
    m_unused = word(216);
    m_direction = byte(220) & 15;
    m_kind = byte(220) & 0xF0;
    m_size = byte(221);
    const std::uint16_t shapes = word(258);
    // Zero leaves no shape offset, and LoadShapes then stops after the entries. Otherwise the
    // flags push the shapes further on: a value of 36 with flag 0x20 gives 264 + 36 + 1920 = 2220.
    if (shapes == 0) {
        m_shape_offset = 0;
    } else {
        m_shape_offset = character_table_at + shapes;
        const std::uint8_t flags = byte(241);
        if (flags & 0x20)
            m_shape_offset += 1920;
        if (flags & 0x04)
            m_shape_offset += 768 + (has_bytes(header, 234, 4) ? be32(bytes_at(header, 234)) : 0);
    }
    m_header_read = true;
    return true;
}

// Height 60 with size 8 gives 52 for direction 1 and 60 for direction 3. The answer is -1 until
// the header has been read.
int CHYRON_MACHINE::GetHeight() const
{
    if (!m_header_read)
        return -1;
    switch (m_direction) {
    case 0: case 1: case 2: case 4: case 5: case 6:
        return int(m_height) - int(m_size);
    default:
        return m_height;
    }
}

// Rebuilds the entries, then visits the shapes. A shape is not matched by a number of its own: the
// shapes are taken in the order of the characters that have an entry, so both loops must run in
// the same order.
bool CHYRON_MACHINE::LoadShapes(int argument)
{
    if (!m_file || !m_header_read)
        return false;
    m_argument = argument;
    QByteArray bytes;
    m_file->ReadAll(bytes);
    for (int index = 0; index < characters; ++index) {
        m_entries[std::size_t(index)].reset();
        const std::size_t at = character_table_at + character_entry_size * std::size_t(index);
        if (!has_bytes(bytes, at, character_entry_size) || bytes_at(bytes, at)[0] == 0)
            continue;
        const unsigned char* e = bytes_at(bytes, at);
        auto entry = std::make_unique<CHYRON_FONT_ENTRY>();
        entry->index = index;
        entry->type = e[0];
        if (e[0] == 0x42 || e[0] == 0x46 || e[0] == 0xAA) {
            entry->byte4 = e[4];
            entry->byte5 = e[5];
        }
        if (e[0] == 0x42 || e[0] == 0x46)
            entry->value = be32(e + 6);
        m_entries[std::size_t(index)] = std::move(entry);
    }
    if (m_shape_offset == 0)
        return true;
    std::uint64_t at = m_shape_offset;
    for (int index = 0; index < characters; ++index) {
        if (!m_entries[std::size_t(index)])
            continue;
        if (at > std::uint64_t(bytes.size()))
            break;
        CHYRON_SHAPE_RECORD shape;
        shape.index = std::uint8_t(index);
        if (shape.ReadShape(bytes, std::size_t(at)) != CHYRON_SHAPE_RECORD::READ::shape)
            break;
        if (m_visitor) {
            shape.SetVisitor(m_visitor);
            // The shape lives for this round of the loop only, so a visitor has to copy the pixels
            // it wants to keep.
            visit_guarded([&] { shape.Accept(); });
        }
        shape.FreePixels();
        at += shape.record_length;
    }
    return true;
}
