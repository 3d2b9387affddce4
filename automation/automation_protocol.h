// The three device protocols of the automation link (EMEM register recall, PEGS keypad
// recall, I.I.I. letter commands) as pure functions: gathering input characters into one
// message and deciding that it is complete, checking and addressing a complete message,
// and the small texts the link replies and logs. The automation document calls them from
// its input thread and its main thread; nothing here touches a channel, a document or a
// thread, so every rule can be tested (and fuzzed) on its own.
//
// Characters: on a one-byte link every byte is the character of the same value (no lead
// bytes are joined and no code page is applied while framing, so check sums and control
// codes see the peer's bytes); Windows-1252 applies only where a byte becomes text of a
// graphic. On a two-byte link characters are UTF-16 code units.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

enum AUTOMATION_PROTOCOL : int32_t { automation_none = 0, automation_emem = 1, automation_pegs = 2, automation_iii = 3 };

// I.I.I. replies, each four characters and CR LF ("*" and CR LF for done).
namespace iii_reply
{
inline const QString done = QStringLiteral("*\r\n");
inline const QString no_end_marker = QStringLiteral("4190\r\n");     // no double backslash before the sum
inline const QString malformed = QStringLiteral("4191\r\n");         // no backslash, bad sum digits, missing field ...
inline const QString unrecognised = QStringLiteral("4192\r\n");      // command, control code, sub-command, range
inline const QString bad_machine_id = QStringLiteral("4193\r\n");    // the machine ID field is not a number
inline const QString no_such_field = QStringLiteral("4194\r\n");     // U names a field the message lacks
inline const QString check_sum_mismatch = QStringLiteral("400B\r\n");
inline const QString bad_directory = QStringLiteral("40B2\r\n");
inline const QString file_not_found = QStringLiteral("5000\r\n");
inline const QString file_not_written = QStringLiteral("5001\r\n");
inline const QString command_failed = QStringLiteral("5002\r\n");
inline const QString input_held = QStringLiteral("5003\r\n");
} // namespace iii_reply

// True for the three replies that the setting "don't report errors" keeps back.
bool is_iii_reportable_error(QStringView reply);

// The messages of a one-byte link framed from a block at once, in order: each complete
// message as its bytes (every byte the character of the same value), and the places where an
// overlong one was dropped. An I.I.I. line whole in the block stays where it is in the block
// (the batch holds until the block is read again); a message gathered across blocks is kept
// in the batch's own storage, which lasts from batch to batch: framing a batch makes no text
// per message.
class AUTOMATION_BATCH {
public:
    AUTOMATION_BATCH();
    void Clear();
    qsizetype Count() const { return qsizetype(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    // An overlong message was dropped here (the framer's overflow step).
    bool IsOverflow(qsizetype index) const { return m_entries[size_t(index)].length == overflow_entry; }
    // A control form ended by a line end before its STX was dropped here (the framer's
    // broken step); BrokenCount is how many characters it took, the line end included.
    bool IsBroken(qsizetype index) const { return m_entries[size_t(index)].length == broken_entry; }
    qsizetype BrokenCount(qsizetype index) const { return m_entries[size_t(index)].start; }
    // A message to hand on (neither of the two above).
    bool IsMessage(qsizetype index) const { return m_entries[size_t(index)].length >= 0; }
    // The message's bytes, of an I.I.I. line without the LF that ends it (EndsLine).
    QByteArrayView Bytes(qsizetype index) const
    {
        const ENTRY& entry = m_entries[size_t(index)];
        if (entry.length <= 0)
            return {};
        return QByteArrayView(entry.bytes ? entry.bytes : m_bytes.data() + entry.start, entry.length);
    }
    bool EndsLine(qsizetype index) const { return m_entries[size_t(index)].line_end; }
    // The message as the framer gives it (with the LF of a line), for a consumer that keeps it.
    QString Text(qsizetype index) const;
    // Where the framer's input stood after entry index (an offset into the bytes framed).
    qsizetype InputEnd(qsizetype index) const { return m_entries[size_t(index)].input_end; }

    // A line whose bytes stay where they are until the batch is taken.
    void AddLine(const uint8_t* bytes, qsizetype count, qsizetype input_end)
    {
        m_entries.push_back({bytes, 0, count, input_end, true});
    }
    void Add(QStringView message, qsizetype input_end);
    void AddOverflow(qsizetype input_end);
    void AddBroken(qsizetype count, qsizetype input_end);

private:
    static constexpr qsizetype overflow_entry = -1;
    static constexpr qsizetype broken_entry = -2;
    struct ENTRY {
        const uint8_t* bytes;   // in the framed block; null: in m_bytes from start
        qsizetype start;        // of a broken control form: its count
        qsizetype length;       // overflow_entry, broken_entry, or the message's
        qsizetype input_end;
        bool line_end;
    };
    std::vector<uint8_t> m_bytes;
    std::vector<ENTRY> m_entries;
};

// Gathers the characters of one input message until it is complete. A message that grows
// past max_length characters without completing is dropped (Add returns overflow once) and
// the rest of it, up to the character that would have ended it, is skipped, so that an
// endless message costs bounded memory and its tail is never taken for a new message.
// Completion is decided on each added character, never by scanning the message again.
// An I.I.I. control form (0x01 or 0x03 up to STX) that meets CR or LF first ends there as a
// broken message (Add returns broken, BrokenCount says how many characters it took): a
// stray control byte never swallows the lines after it.
class AUTOMATION_FRAMER {
public:
    static constexpr qsizetype max_length = 65536;
    enum STEP { more = 0, complete = 1, overflow = 2, broken = 3 };

    explicit AUTOMATION_FRAMER(int protocol = automation_none);
    void SetProtocol(int protocol);
    int Protocol() const { return m_protocol; }

    // A byte of a one-byte link: NUL is dropped, and so is a blank that would open an
    // I.I.I. message. Once the message is complete nothing more is taken until Clear.
    STEP AddByte(uint8_t byte);
    // A code unit of a two-byte link, taken as it is.
    STEP AddChar(char16_t character);
    // Bytes of a one-byte link, each as AddByte takes it, up to and including the byte that
    // completes or overflows the message; *step is what that byte gave, more when the bytes
    // ran out first. Returns the count taken. The body of an I.I.I. line is taken as a run.
    qsizetype AddBytes(const uint8_t* bytes, qsizetype count, STEP* step);
    // Bytes of a one-byte link [from, to) framed to the end, as AddBytes and Clear would in
    // turn: every message that completes and every overflow goes into the batch in order
    // (input ends as offsets from bytes); a message not complete at the end stays here. A
    // message whole in the bytes goes into the batch where it stands, never through Message().
    void FrameBytes(const uint8_t* bytes, qsizetype from, qsizetype to, AUTOMATION_BATCH* batch);

    bool IsComplete() const { return m_complete; }
    bool IsSkipping() const { return m_skipping; }
    // The characters of the last broken control form, its line end included.
    qsizetype BrokenCount() const { return m_broken_count; }
    const QString& Message() const { return m_message; }
    // The message after it was checked (the check may empty it).
    QString& Message() { return m_message; }
    // Empties the message, keeping its room, and waits for the next one.
    void Clear();

private:
    STEP Append(char16_t character);
    bool Ends(char16_t first, char16_t character) const;

    int m_protocol = automation_none;
    QString m_message;
    bool m_complete = false;
    bool m_skipping = false;      // dropping the rest of an overlong message
    char16_t m_skipped_first = 0; // the first character of the message being skipped
    qsizetype m_broken_count = 0;
};

// What checking a complete message decided.
struct AUTOMATION_CHECK {
    int result = 0;              // 1: handle the message; 0: drop it
    QString reply;               // to send now (may be empty)
    QString log;                 // a line for the status log (may be empty)
    int32_t emem_register = -1;  // the register of an EMEM L or R message
};

// Checks and addresses a complete message for this machine. The message may be emptied
// (an EMEM, PEGS or I.I.I. message of an unknown kind). last_result is the result of the
// previous check (the ^A and ^C forms of I.I.I. follow only an accepted message).
AUTOMATION_CHECK check_automation_message(int protocol, QString* message, int32_t machine_id, int last_result);
// The same for a message of a one-byte link as its bytes, left as it is (a batch's message;
// an I.I.I. line is checked alike with or without the LF that ends it).
AUTOMATION_CHECK check_automation_bytes(int protocol, QByteArrayView message, int32_t machine_id, int last_result);

// ---- EMEM ----
// The machine ID of a 0xC0..0xFF message (bits 2 to 4 of its first character).
int emem_machine_of(char16_t first);
// The reply to a learn (0xE0..0xFF): the first character without bit 0x20, "^", 0x01 and
// the register as a character.
QString emem_learn_reply(char16_t first, int32_t register_number);
// The register a recall (0xC0..0xDF, 4 characters) names when it has the form
// first, "^", 0x01, register (1 to 64); -1 otherwise.
int32_t emem_recall_register(QStringView message);
// The one-character replies to a recall.
inline constexpr char16_t emem_recall_found = 0xFF;
inline constexpr char16_t emem_recall_refused = 0xFE;

// ---- PEGS ----
// The four-digit number of a recall: any number of 0xB3, or a message starting 0xC3 (that
// character being the first digit), then exactly four keypad digits and 0xA0. Empty when
// the message is malformed.
QString pegs_message_number(QStringView message);
inline constexpr char16_t pegs_trigger = 0xB1;

// ---- I.I.I. ----
// The sum of the code units modulo 256.
int iii_check_sum(QStringView text);
// Appends "\", the sum of the text so far as two lower-case hexadecimal digits, and CR LF.
void iii_append_check_sum(QString* text);
// Where the fields of a command begin: after its letter and backslash and, for a
// lower-case letter, after the machine ID and its backslash.
qsizetype iii_header_length(QStringView message);
// Field number index (from 0, counted from the end of the header): the text up to the next
// backslash. None when no backslash ends it or it begins with CR or LF (the end of the
// message).
std::optional<QString> iii_field(QStringView message, int index);
// The text of the fields from number index on, as it stands in the message.
QStringView iii_fields_from(QStringView message, int index);
// The name a W or U message stores under: at most 260 characters, trimmed, without folder
// and extension. Empty when nothing usable is left (empty, "." or "..").
QString iii_message_name(QStringView field);
// The stored message with its field number n (from 1, after the message and template
// names) replaced by text. None when the message ends before field n, or field n is its end
// marker.
std::optional<QString> iii_replace_field(QStringView stored, int n, QStringView text);
// The effect factory's type for a V command prepared with fields a, b and e.
int iii_effect_type(QStringView a, QStringView b, QStringView e);
// How a graphic's file name stands in a query: a name of fewer than 4 characters that is a
// number from 0 to 999 as four digits, any other name as it is.
QString iii_query_name(const QString& base_name);

// ---- log texts ----
// "Got: " and the message: an EMEM register message (first character 0xC0..0xFF) as
// hexadecimal bytes, otherwise characters outside 32..127 as "<XX>".
QString automation_received_text(int protocol, QStringView message);
// "Sent: " (or "Did not send: ") and the reply: as it is when its first character is below
// 128, else every character as two hexadecimal digits and a blank.
QString automation_sent_text(QStringView reply, bool sent);
