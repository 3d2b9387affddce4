// The foreign character generator's volume on a raw disk: the header at byte 2048, the
// directory of 128-byte entries, each file a list of extents, folders of name records; and
// the catalogue built from it: messages and font files by group and number.
//
// Nothing is read outside the disk: the walk stops at the directory's end, the disk's end
// or a failed read; an entry of more than 138 extents is refused, an extent is cut at the
// disk's end, a name of 14 bytes without NUL is cut there, and a file whose sector read
// fails gives nothing.
#pragma once

#include "fileio/foreign_records.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QVarLengthArray>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class RAW_DISK_READER;

// A date as the directory stores it (year 0: none); made a QDateTime only when asked, as
// the walk meets thousands of them and uses none.
struct CHYRON_DATE {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Local time; invalid for no date or an impossible one.
    QDateTime ToDateTime() const;
};

struct CHYRON_EXTENT {
    std::uint64_t offset = 0; // bytes
    std::uint64_t length = 0;
};

class CHYRON_FILE {
public:
    CHYRON_FILE(RAW_DISK_READER* reader, CHYRON_FILE* parent, const QString& name, const CHYRON_DATE& date);

    std::uint64_t TotalLength() const;
    // Every extent end to end; false (and the buffer emptied) when a read fails or the
    // extents hold more than the limit.
    bool ReadAll(QByteArray& buffer, std::uint64_t limit = std::uint64_t(INT_MAX)) const;
    // What a folder's name records are trusted to take at most (some 300,000 records): the
    // extents of a damaged folder may claim the whole disk.
    static constexpr std::uint64_t folder_limit = std::uint64_t(4) << 20;
    // The first 1024 bytes at the first extent's offset (fewer when the extent is shorter);
    // false when there is no extent or the read fails.
    bool ReadFirstBlock(QByteArray& buffer) const;

    RAW_DISK_READER* reader;
    CHYRON_FILE* parent;
    QString name;
    std::vector<CHYRON_FILE*> children;
    CHYRON_DATE date;
    bool folder = false;
    // Most files have one or two extents: those live in the file itself.
    QVarLengthArray<CHYRON_EXTENT, 2> extents;
};

class CHYRON_VOLUME {
public:
    static constexpr int block_size = 1024;
    static constexpr int most_extents = 138; // 10 in the entry and 128 in one overflow block

    explicit CHYRON_VOLUME(RAW_DISK_READER* reader);
    ~CHYRON_VOLUME();
    CHYRON_VOLUME(const CHYRON_VOLUME&) = delete;
    CHYRON_VOLUME& operator=(const CHYRON_VOLUME&) = delete;

    bool Load();
    void Clear();
    bool IsLoaded() const { return m_loaded; }
    QDateTime CreationDate() const { return m_created.ToDateTime(); }

    bool GetMessageGroups(QStringList& groups) const;
    bool GetFontGroups(QStringList& groups) const;
    bool GetMessageNumbers(const QString& group, std::vector<std::uint16_t>& numbers) const;
    bool GetFontNumbers(const QString& group, std::vector<std::uint16_t>& numbers) const;
    CHYRON_MESSAGE* FindMessage(const QString& group, std::uint16_t number) const;
    using FONT_GROUP = QMap<std::uint16_t, std::shared_ptr<CHYRON_MACHINE>>;
    const FONT_GROUP* FindFontGroup(const QString& group) const;
    CHYRON_MACHINE* FindFont(const QString& group, std::uint16_t number) const;

    bool GetMessageName(const QString& group, std::uint16_t number, QString& name) const;
    bool GetMessageFontNumbers(const QString& group, std::uint16_t number, std::vector<std::uint16_t>& numbers) const;
    bool GetFontNames(const QString& group, int number, QString& name, QString& second_name) const;
    std::uint64_t ReadMessageFile(const QString& group, std::uint16_t number, QByteArray& buffer) const;
    std::uint64_t ReadFontFile(const QString& group, std::uint16_t number, QByteArray& buffer) const;

    // The message's records handed to the visitor: the font slots first when the message
    // has rows (a plain row message is refused), then its colours and records. The message
    // is read before the rows are tested, so a second conversion writes the same lines.
    bool ConvertMessage(const QString& message_group, const QString& font_group, std::uint16_t number,
                        CHYRON_VISITOR* visitor) const;
    // The font file's shapes handed to the visitor.
    bool ImportFontShapes(const QString& font_group, std::uint16_t number, CHYRON_VISITOR* visitor) const;

private:
    // A group's messages by ascending number. The directory lists them mostly in that order,
    // so nearly every one goes to the end, without a tree node of its own.
    using MESSAGE_GROUP = std::vector<std::pair<std::uint16_t, std::shared_ptr<CHYRON_MESSAGE>>>;
    // The message at its number's place; the one it replaced, if any.
    static std::shared_ptr<CHYRON_MESSAGE> PutMessage(MESSAGE_GROUP& group, std::uint16_t number,
                                                      std::shared_ptr<CHYRON_MESSAGE> message);
    QMap<QString, MESSAGE_GROUP> m_messages;
    QMap<QString, FONT_GROUP> m_fonts;
    RAW_DISK_READER* m_reader;
    CHYRON_DATE m_created;
    bool m_loaded = false;
};

// The number of a numbered file's name after its dot: leading blanks, a sign, then the
// leading digits; 0 when there are none.
int numbered_file_number(QStringView text);
