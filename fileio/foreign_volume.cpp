/*
 * Reads a foreign disk's directory and builds a catalogue of its messages and fonts, by group and
 * number. Load walks the entries in order, gives each file its extents, links it to its parent
 * folder and names it from that folder's records. Files with a dotted name in a MESSAGE or MACHINE
 * folder go into the catalogue, while the rest last until the walk ends. The other methods look
 * things up there and find nothing before Load has succeeded. File contents are read on demand
 * through the borrowed reader, which therefore has to stay alive as long as they are wanted.
 */
#include "fileio/foreign_volume.h"

#include "fileio/byte_order.h"
#include "fileio/raw_disk_reader.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace
{
constexpr std::uint64_t header_offset = 2048;
constexpr int entry_size = 128;
constexpr int entries_per_block = 8;
constexpr int name_record_size = 16;
// Parent numbers are two bytes: no entry past this can be a folder.
constexpr int most_parents = 0x10000;

// The hour has its own pointer because one byte lies between day and hour in both places that hold
// a date: a directory entry has the day at 7 and the hour at 9.
CHYRON_DATE volume_date(const unsigned char* year, const unsigned char* month, const unsigned char* hour)
{
    CHYRON_DATE date;
    date.year = std::uint16_t(be16(year));
    date.month = month[0];
    date.day = month[1];
    date.hour = hour[0];
    date.minute = hour[1];
    date.second = hour[2];
    return date;
}

// The name of a 14-byte record: up to its NUL, or all 14 bytes when it has none.
QString record_name(const char* bytes)
{
    const int length = int(std::find(bytes, bytes + 14, '\0') - bytes);
    return QString::fromLatin1(bytes, length);
}

// A folder's name records, read once, and where each entry number's first record lies:
// (number, offset) pairs sorted by number, the earlier record first among equals. A name is
// made only for the entry that asks for it.
struct FOLDER_NAMES {
    QByteArray records;
    std::vector<std::pair<int, qsizetype>> by_number;

    explicit FOLDER_NAMES(const CHYRON_FILE& folder)
    {
        // A failed read or a folder above the limit leaves records empty. NameOf then answers with
        // an empty name for the folder's files, and they stay out of the catalogue.
        folder.ReadAll(records, CHYRON_FILE::folder_limit);
        const auto* bytes = reinterpret_cast<const unsigned char*>(records.constData());
        by_number.reserve(std::size_t(records.size() / name_record_size));
        for (qsizetype at = 0; at + name_record_size <= records.size(); at += name_record_size)
            by_number.emplace_back(be16(bytes + at), at);
        // The stable sort keeps equal numbers in folder order, so lower_bound in NameOf lands on
        // the earliest record.
        std::stable_sort(by_number.begin(), by_number.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    QString NameOf(int number) const
    {
        const auto found = std::lower_bound(by_number.begin(), by_number.end(), number,
                                            [](const auto& record, int wanted) { return record.first < wanted; });
        if (found == by_number.end() || found->first != number)
            return QString();
        return record_name(records.constData() + found->second + 2);
    }
};
} // namespace

// Skips leading blanks, takes one sign and reads digits up to the first other character: "12a"
// gives 12, "-7" gives -7, and a text without digits gives 0. Larger values stop at INT_MAX.
int numbered_file_number(QStringView text)
{
    int at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    long long value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = std::min<long long>(value * 10 + (text[at].unicode() - u'0'), INT_MAX);
        ++at;
    }
    return int(negative ? -value : value);
}

QDateTime CHYRON_DATE::ToDateTime() const
{
    if (year == 0)
        return QDateTime();
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

// ---------------------------------------------------------------- CHYRON_FILE

CHYRON_FILE::CHYRON_FILE(RAW_DISK_READER* reader, CHYRON_FILE* parent, const QString& name, const CHYRON_DATE& date)
    : reader(reader), parent(parent), name(name), date(date)
{
}

std::uint64_t CHYRON_FILE::TotalLength() const
{
    std::uint64_t total = 0;
    for (const CHYRON_EXTENT& extent : extents)
        total += extent.length;
    return total;
}

// Joins the extents in order into one buffer. It gives false, with the buffer empty, for a missing
// reader, a total above the limit or a failed read. A file of no bytes gives true, so a caller
// that needs content must test for that itself, as Parse does.
bool CHYRON_FILE::ReadAll(QByteArray& buffer, std::uint64_t limit) const
{
    buffer.clear();
    const std::uint64_t total = TotalLength();
    if (!reader || total > std::min<std::uint64_t>(limit, std::uint64_t(INT_MAX)))
        return false;
    buffer.resize(qsizetype(total));
    char* into = buffer.data();
    for (const CHYRON_EXTENT& extent : extents) {
        // One read of at most 1 MB at a time: an extent may be as large as the disk.
        std::uint64_t done = 0;
        while (done < extent.length) {
            const std::uint32_t part = std::uint32_t(std::min<std::uint64_t>(extent.length - done, 1u << 20));
            if (!reader->ReadBytes(extent.offset + done, part, into)) {
                buffer.clear();
                return false;
            }
            into += part;
            done += part;
        }
    }
    return true;
}

bool CHYRON_FILE::ReadFirstBlock(QByteArray& buffer) const
{
    buffer.clear();
    if (!reader || extents.empty())
        return false;
    const std::uint32_t length = std::uint32_t(std::min<std::uint64_t>(extents.front().length, 1024));
    buffer.resize(length);
    if (!reader->ReadBytes(extents.front().offset, length, buffer.data())) {
        buffer.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- CHYRON_VOLUME

CHYRON_VOLUME::CHYRON_VOLUME(RAW_DISK_READER* reader) : m_reader(reader)
{
}

CHYRON_VOLUME::~CHYRON_VOLUME()
{
    Clear();
}

void CHYRON_VOLUME::Clear()
{
    m_messages.clear();
    m_fonts.clear();
    m_loaded = false;
}

// Keeps the group sorted by number, which FindMessage's binary search needs; rising numbers are
// appended without a search. With 3 and 7 present, 5 goes between them, while a second 7 replaces
// the first, which is returned so that the caller can keep it alive.
std::shared_ptr<CHYRON_MESSAGE> CHYRON_VOLUME::PutMessage(MESSAGE_GROUP& group, std::uint16_t number,
                                                          std::shared_ptr<CHYRON_MESSAGE> message)
{
    if (group.empty() || group.back().first < number) {
        group.emplace_back(number, std::move(message));
        return nullptr;
    }
    const auto at = std::lower_bound(group.begin(), group.end(), number,
                                     [](const auto& entry, std::uint16_t wanted) { return entry.first < wanted; });
    // A later file of the same number takes the earlier one's place.
    if (at != group.end() && at->first == number) {
        std::swap(at->second, message);
        return message;
    }
    group.emplace(at, number, std::move(message));
    return nullptr;
}

// Builds the catalogue anew. A missing reader or an unreadable header gives false; a directory
// that breaks off later still gives true, with what was found up to there.
bool CHYRON_VOLUME::Load()
{
    if (!m_reader)
        return false;
    Clear();
    const std::uint64_t disk_size = m_reader->Size();
    unsigned char header[block_size];
    if (!m_reader->ReadBytes(header_offset, block_size, header))
        return false;
    m_created = volume_date(header + 16, header + 18, header + 21);

    // Entries that may still be named as parents, by number; the files that became
    // messages or font files move to the catalogue, the rest go with the walk.
    std::vector<std::unique_ptr<CHYRON_FILE>> files;
    std::vector<CHYRON_FILE*> by_number;
    // Each folder's name records, read once (the first record of a number names it). The
    // entries of one folder mostly follow each other: the last folder and group are kept.
    std::unordered_map<int, FOLDER_NAMES> folder_names;
    int names_of = -1;
    const FOLDER_NAMES* names = nullptr;
    int group_folder = -1;
    // Files of a number met again: their places taken, they may still be named as parents
    // by later entries, so they last as long as the walk.
    std::vector<std::shared_ptr<void>> retired;
    MESSAGE_GROUP* messages = nullptr;
    FONT_GROUP* fonts = nullptr;

    // Turns blocks into bytes, in 64 bits since 32 could overflow, and cuts the extent at the
    // disk's end. On a disk of 10 blocks, start 8 with length 5 gives 2 blocks, and start 12 gives
    // length 0.
    const auto cut_extent = [&](std::uint32_t start, std::uint32_t length) {
        CHYRON_EXTENT extent;
        extent.offset = std::uint64_t(start) * block_size;
        extent.length = std::uint64_t(length) * block_size;
        if (extent.offset >= disk_size)
            extent.length = 0;
        else
            extent.length = std::min(extent.length, disk_size - extent.offset);
        return extent;
    };

    // The directory is read some blocks at a time (a removable drive answers one large read
    // far sooner than many small ones), never past the disk's end; a failed read ends it.
    constexpr int blocks_a_read = 16;
    std::vector<unsigned char> directory;
    std::uint64_t next_block = header[39];
    std::size_t in_directory = 0; // entries read and not yet walked
    std::size_t at_entry = 0;
    int k = 0;
    bool ended = false;
    while (!ended) {
        if (at_entry == in_directory) {
            if (next_block * block_size >= disk_size)
                break;
            std::uint64_t blocks =
                std::min<std::uint64_t>(blocks_a_read, (disk_size - next_block * block_size) / block_size);
            if (blocks == 0)
                break;
            directory.resize(std::size_t(blocks) * block_size);
            if (!m_reader->ReadBytes(next_block * block_size, std::uint32_t(directory.size()), directory.data())) {
                // A bad sector further on must not end a directory that ends before it.
                blocks = 1;
                // The buffer already has room for the one block. next_block then moves on by one,
                // so the following refill tries a large read again.
                if (!m_reader->ReadBytes(next_block * block_size, block_size, directory.data()))
                    break;
            }
            next_block += blocks;
            in_directory = std::size_t(blocks) * entries_per_block;
            at_entry = 0;
            by_number.reserve(std::min<std::size_t>(std::size_t(k) + in_directory, most_parents));
        }
        // k is the entry's number, which parent fields and name records refer to, so it has to go
        // up for skipped entries as well.
        for (; at_entry < in_directory && !ended; ++at_entry, ++k) {
            const unsigned char* entry = directory.data() + at_entry * entry_size;
            if (entry[123] == 0 && k != 0) {
                ended = true;
                break;
            }
            if ((entry[1] & 1) == 0)
                continue;
            const int count = be16(entry + 14);
            // The overflow block is read at 8 bytes per extent below, so most_extents must not be
            // above 10 + block_size / 8.
            if (count > most_extents)
                continue;
            auto file = std::make_unique<CHYRON_FILE>(
                m_reader, nullptr, QString(),
                volume_date(entry + 4, entry + 6, entry + 9));
            // Up to ten pairs of start and length fill bytes 20 to 99, and the number at byte 100
            // leads to the block with the rest. A count of 12 takes ten here and two from that
            // block.
            for (int i = 0; i < std::min(count, 10); ++i)
                file->extents.push_back(cut_extent(be32(entry + 20 + 8 * i), be32(entry + 24 + 8 * i)));
            if (count > 10) {
                unsigned char overflow[block_size];
                const std::uint64_t at = std::uint64_t(be32(entry + 100)) * block_size;
                if (at >= disk_size || !m_reader->ReadBytes(at, block_size, overflow))
                    continue;
                for (int i = 0; i < count - 10; ++i)
                    file->extents.push_back(cut_extent(be32(overflow + 8 * i), be32(overflow + 8 * i + 4)));
            }
            // A file cannot be larger than the disk it is on (extents may overlap).
            if (file->TotalLength() > disk_size)
                continue;
            // file is moved away below, so the links between files need a plain pointer. It stays
            // good for the whole walk, as the file ends up in files, in the catalogue or in
            // retired.
            CHYRON_FILE* made = file.get();
            if (k < most_parents) {
                if (by_number.size() <= std::size_t(k))
                    by_number.resize(std::size_t(k) + 1, nullptr);
                by_number[std::size_t(k)] = made;
            }
            const int p = be16(entry + 2);
            // A parent must come earlier in the directory, which rules out loops and a file being
            // its own parent. 0 means no parent, and an entry that was skipped is null here; in
            // both cases the file stays unnamed and out of the catalogue.
            CHYRON_FILE* parent = p != 0 && p < k && std::size_t(p) < by_number.size() ? by_number[std::size_t(p)] : nullptr;
            bool catalogued = false;
            if (parent) {
                // try_emplace reads the folder only when p is new. The pointer stays good because
                // unordered_map does not move its elements when it grows.
                if (p != names_of) {
                    names = &folder_names.try_emplace(p, *parent).first->second;
                    names_of = p;
                }
                made->name = names->NameOf(k);
                made->parent = parent;
                parent->children.push_back(made);
                parent->folder = true;
                // A path such as group, MESSAGE, .12 gives message 12 of that group. The group's
                // name comes from the folder above the parent, so that folder has to exist.
                if (made->name.startsWith(u'.') && parent->parent) {
                    const std::uint16_t number = std::uint16_t(numbered_file_number(QStringView(made->name).mid(1)));
                    if (p != group_folder) {
                        group_folder = p;
                        // Both pointers are renewed whenever the folder changes, and groups are
                        // added at no other place, so neither is used after an insertion could
                        // have moved its group. A group comes into being with its first dotted
                        // file.
                        const QString& group = parent->parent->name;
                        messages = parent->name == QLatin1String("MESSAGE") ? &m_messages[group] : nullptr;
                        fonts = parent->name == QLatin1String("MACHINE") ? &m_fonts[group] : nullptr;
                    }
                    if (messages) {
                        // The replaced message has to live on, since by_number still points at its
                        // file.
                        if (auto old = PutMessage(*messages, number, std::make_shared<CHYRON_MESSAGE>(std::move(file))))
                            retired.push_back(std::move(old));
                        catalogued = true;
                    } else if (fonts) {
                        std::shared_ptr<CHYRON_MACHINE>& slot = (*fonts)[number];
                        if (slot)
                            retired.push_back(std::move(slot));
                        slot = std::make_shared<CHYRON_MACHINE>(std::move(file));
                        catalogued = true;
                    }
                }
            }
            if (!catalogued)
                files.push_back(std::move(file));
        }
    }
    // The catalogued files outlive the folders they were found in.
    // Nor do they keep the walk's files they were named parents of.
    for (MESSAGE_GROUP& group : m_messages)
        for (const auto& message : group) {
            message.second->File()->parent = nullptr;
            message.second->File()->children.clear();
        }
    for (FONT_GROUP& group : m_fonts)
        for (const std::shared_ptr<CHYRON_MACHINE>& font : group) {
            font->File()->parent = nullptr;
            font->File()->children.clear();
        }
    m_loaded = true;
    return true;
}

bool CHYRON_VOLUME::GetMessageGroups(QStringList& groups) const
{
    groups.clear();
    if (!m_loaded)
        return false;
    groups = m_messages.keys();
    return true;
}

bool CHYRON_VOLUME::GetFontGroups(QStringList& groups) const
{
    groups.clear();
    if (!m_loaded)
        return false;
    groups = m_fonts.keys();
    return true;
}

bool CHYRON_VOLUME::GetMessageNumbers(const QString& group, std::vector<std::uint16_t>& numbers) const
{
    numbers.clear();
    const auto found = m_messages.constFind(group);
    if (!m_loaded || found == m_messages.cend())
        return false;
    numbers.reserve(found->size());
    for (const auto& message : *found)
        numbers.push_back(message.first);
    return true;
}

bool CHYRON_VOLUME::GetFontNumbers(const QString& group, std::vector<std::uint16_t>& numbers) const
{
    numbers.clear();
    const auto found = m_fonts.constFind(group);
    if (!m_loaded || found == m_fonts.cend())
        return false;
    for (auto it = found->cbegin(); it != found->cend(); ++it)
        numbers.push_back(it.key());
    return true;
}

// The catalogue keeps ownership: the pointer is good until the next Clear or Load.
CHYRON_MESSAGE* CHYRON_VOLUME::FindMessage(const QString& group, std::uint16_t number) const
{
    const auto found = m_messages.constFind(group);
    if (!m_loaded || found == m_messages.cend())
        return nullptr;
    const auto message = std::lower_bound(found->cbegin(), found->cend(), number,
                                          [](const auto& entry, std::uint16_t wanted) { return entry.first < wanted; });
    return message == found->cend() || message->first != number ? nullptr : message->second.get();
}

const CHYRON_VOLUME::FONT_GROUP* CHYRON_VOLUME::FindFontGroup(const QString& group) const
{
    const auto found = m_fonts.constFind(group);
    return !m_loaded || found == m_fonts.cend() ? nullptr : &found.value();
}

CHYRON_MACHINE* CHYRON_VOLUME::FindFont(const QString& group, std::uint16_t number) const
{
    const FONT_GROUP* fonts = FindFontGroup(group);
    if (!fonts)
        return nullptr;
    const auto font = fonts->constFind(number);
    return font == fonts->cend() ? nullptr : font->get();
}

// Parse comes first so that an unreadable or empty file gives false, though GetName reads for
// itself. The parsed records stay in memory afterwards, pixels included, until ConvertMessage or
// Clear frees them.
bool CHYRON_VOLUME::GetMessageName(const QString& group, std::uint16_t number, QString& name) const
{
    CHYRON_MESSAGE* message = FindMessage(group, number);
    if (!message || !message->Parse())
        return false;
    name = message->GetName();
    return true;
}

// A picture message has no font numbers read for it, so it gives true with an empty list. Other
// kinds give 16 numbers, with 0xFFFF for those above 9999.
bool CHYRON_VOLUME::GetMessageFontNumbers(const QString& group, std::uint16_t number,
                                          std::vector<std::uint16_t>& numbers) const
{
    numbers.clear();
    CHYRON_MESSAGE* message = FindMessage(group, number);
    if (!message || !message->Parse())
        return false;
    if (message->GetKind() == CHYRON_MESSAGE::picture_message)
        return true;
    return message->GetFontNumbers(numbers);
}

bool CHYRON_VOLUME::GetFontNames(const QString& group, int number, QString& name, QString& second_name) const
{
    // The range is tested on the int, before the cast: 65537 would otherwise turn into font 1.
    if (!m_loaded || number < 0 || number > 9999)
        return false;
    CHYRON_MACHINE* font = FindFont(group, std::uint16_t(number));
    if (!font || !font->ReadHeader())
        return false;
    name = font->Name();
    second_name = font->SecondName();
    return true;
}

std::uint64_t CHYRON_VOLUME::ReadMessageFile(const QString& group, std::uint16_t number, QByteArray& buffer) const
{
    buffer.clear();
    const CHYRON_MESSAGE* message = FindMessage(group, number);
    if (!message || !message->File()->ReadAll(buffer))
        return 0;
    return std::uint64_t(buffer.size());
}

std::uint64_t CHYRON_VOLUME::ReadFontFile(const QString& group, std::uint16_t number, QByteArray& buffer) const
{
    buffer.clear();
    const CHYRON_MACHINE* font = FindFont(group, number);
    if (!font || !font->File()->ReadAll(buffer))
        return 0;
    return std::uint64_t(buffer.size());
}

// Parses the message, announces its fonts where it has rows, visits its records and frees them
// again, so a second conversion reads the file anew.
bool CHYRON_VOLUME::ConvertMessage(const QString& message_group, const QString& font_group, std::uint16_t number,
                                   CHYRON_VISITOR* visitor) const
{
    CHYRON_MESSAGE* message = m_loaded && visitor ? FindMessage(message_group, number) : nullptr;
    if (!message || !message->Parse())
        return false;
    // Bit 2 of the layout says that the message has rows, whose characters refer to font slots.
    // The fonts therefore go to the visitor before the records do.
    if (message->GetLayout() & 4) {
        if (message->GetKind() == CHYRON_MESSAGE::row_message) {
            message->Clear();
            return false;
        }
        std::vector<std::uint16_t> numbers;
        message->GetFontNumbers(numbers);
        const FONT_GROUP* fonts = FindFontGroup(font_group);
        for (int slot = 0; slot < 16; ++slot) {
            CHYRON_MACHINE* font = nullptr;
            // 0xFFFF fails this test, so its slot is announced with a null font, like one whose
            // number is not in the group.
            if (fonts && numbers[std::size_t(slot)] <= 9999) {
                const auto found = fonts->constFind(numbers[std::size_t(slot)]);
                if (found != fonts->cend())
                    font = found->get();
            }
            visitor->VisitFont(font, slot);
        }
    }
    message->SetVisitor(visitor);
    message->Accept();
    message->Clear();
    return true;
}

// Reads the header first, because LoadShapes refuses to work without it. True tells that the font
// was found, not that shapes were visited.
bool CHYRON_VOLUME::ImportFontShapes(const QString& font_group, std::uint16_t number, CHYRON_VISITOR* visitor) const
{
    CHYRON_MACHINE* font = FindFont(font_group, number);
    if (!font)
        return false;
    font->ReadHeader();
    font->SetVisitor(visitor);
    font->LoadShapes(0);
    // The font stays in the catalogue after this call and the visitor may not last as long, so the
    // pointer is taken back.
    font->SetVisitor(nullptr);
    return true;
}
