#include "automation/automation_protocol.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr char16_t backslash = u'\\';
constexpr char16_t cr = u'\r';
constexpr char16_t lf = u'\n';
constexpr char16_t stx = 0x02;

bool is_emem_register_message(char16_t first)
{
    return first >= 0xC0 && first <= 0xFF;
}

int hex_value(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The hexadecimal number of the characters [at, at + count); -1 when one is not a digit or
// the message is shorter.
int64_t hex_number(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return -1;
    int64_t value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const int digit = hex_value(text[i].unicode());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

char16_t upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool is_line_end(char16_t c)
{
    return c == cr || c == lf;
}

AUTOMATION_CHECK check_emem(QString* message, int32_t machine_id)
{
    AUTOMATION_CHECK check;
    const char16_t first = message->isEmpty() ? 0 : message->at(0).unicode();
    if (is_emem_register_message(first)) {
        if (emem_machine_of(first) != machine_id) {
            if (machine_id >= 8)
                check.log = QStringLiteral("ID must be 0-7 for 300 series EMEM.");
            return check;
        }
        if (first <= 0xDF && message->size() != 4) {
            check.reply = QString(QChar(emem_recall_refused));
            return check;
        }
        check.result = 1;
        return check;
    }
    if (first != u'L' && first != u'R' && first != u'T') {
        message->clear();
        return check;
    }
    if (!message->contains(QChar(cr)))
        return check;
    const int64_t mask = std::max<int64_t>(hex_number(*message, 1, 6), 0);
    if (machine_id < 0 || machine_id >= 24 || !((mask >> machine_id) & 1))
        return check;
    if (first == u'T') {
        check.result = 1;
        return check;
    }
    const int64_t number = hex_number(*message, 7, 3);
    if (number < 0)
        return check;
    check.emem_register = int32_t(number);
    check.result = 1;
    return check;
}

AUTOMATION_CHECK check_pegs(QString* message)
{
    AUTOMATION_CHECK check;
    const char16_t first = message->isEmpty() ? 0 : message->at(0).unicode();
    if (first == 0xB1 || first == 0xB3 || first == 0xC3)
        check.result = 1;
    else
        message->clear();
    return check;
}

// The kinds of I.I.I. message (upper case).
bool is_iii_kind(char16_t c)
{
    switch (c) {
    case u'K': case u'M': case u'R': case u'U': case u'V': case u'W': case u'Y': case u'Z':
        return true;
    default:
        return false;
    }
}

// The sum of the low bytes of the characters, modulo 256 (iii_check_sum for either width).
template <typename CHAR>
int low_byte_sum(const CHAR* at, qsizetype count)
{
    // What the wide steps below leave is taken eight bytes at a time, summed in 16-bit lanes
    // that are gathered before one could overflow into the next; of a UTF-16 code unit only
    // the low byte counts.
    const CHAR* const end = at + count;
    constexpr qsizetype step = 8 / sizeof(CHAR);
    constexpr uint64_t low_bytes = 0x00FF00FF00FF00FFULL;
    uint32_t sum = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the sums of absolute differences against zero are the sums
    // of the bytes, in two 64-bit lanes (of a code unit only the low byte kept).
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    constexpr qsizetype wide_step = 16 / sizeof(CHAR);
    while (end - at >= wide_step) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if constexpr (sizeof(CHAR) == 2)
            v = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
        total = _mm_add_epi64(total, _mm_sad_epu8(v, zero));
        at += wide_step;
    }
    sum += uint32_t(_mm_cvtsi128_si32(total)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
#endif
    while (end - at >= step) {
        uint64_t lanes = 0;
        for (int round = 0; round < 128 && end - at >= step; ++round, at += step) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            if constexpr (sizeof(CHAR) == 1)
                lanes += (word & low_bytes) + ((word >> 8) & low_bytes);
            else
                lanes += word & low_bytes;
        }
        sum += uint32_t(lanes + (lanes >> 16) + (lanes >> 32) + (lanes >> 48));
    }
    for (; at < end; ++at)
        sum += *at;
    return int(sum & 0xFF);
}

// I.I.I. checking over the characters of a message of either width (UTF-16 code units, or
// the bytes of a one-byte link); *emptied is set when the message is to be emptied.
template <typename CHAR>
AUTOMATION_CHECK check_iii(const CHAR* m, qsizetype size, int32_t machine_id, int last_result, bool* emptied)
{
    AUTOMATION_CHECK check;
    const char16_t first = size == 0 ? 0 : char16_t(m[0]);
    if (first == 0x01 || first == 0x03) {
        check.result = (last_result != 0 && std::find(m, m + size, CHAR(stx)) != m + size) ? 1 : 0;
        return check;
    }
    if (!is_iii_kind(upper(first))) {
        *emptied = true;
        check.reply = iii_reply::unrecognised;
        return check;
    }
    qsizetype last = size - 1;
    while (last >= 0 && m[last] != CHAR(backslash))
        --last;
    if (last < 0) {
        check.reply = iii_reply::malformed;
        return check;
    }
    if (last == 0 || m[last - 1] != CHAR(backslash)) {
        check.reply = iii_reply::no_end_marker;
        return check;
    }
    if (last + 1 < size && hex_value(char16_t(m[last + 1])) >= 0) {
        const int first_digit = hex_value(char16_t(m[last + 1]));
        const int second_digit = last + 2 < size ? hex_value(char16_t(m[last + 2])) : -1;
        if (second_digit < 0) {
            check.reply = iii_reply::malformed;
            return check;
        }
        if (first_digit * 16 + second_digit != low_byte_sum(m, last + 1)) {
            check.reply = iii_reply::check_sum_mismatch;
            return check;
        }
    }
    if (first >= u'A' && first <= u'Z') {
        check.result = 1;
        return check;
    }
    if (size < 2 || m[1] != CHAR(backslash)) {
        check.reply = iii_reply::malformed;
        return check;
    }
    const CHAR* const end = std::find(m + 2, m + size, CHAR(backslash));
    QString id_text;
    for (const CHAR* at = m + 2; at < end; ++at)
        id_text.append(QChar(char16_t(*at)));
    bool number = false;
    const int id = id_text.toInt(&number);
    if (!number) {
        check.reply = iii_reply::bad_machine_id;
        return check;
    }
    check.result = id == machine_id ? 1 : 0;
    return check;
}
} // namespace

bool is_iii_reportable_error(QStringView reply)
{
    return reply == iii_reply::file_not_found || reply == iii_reply::file_not_written ||
           reply == iii_reply::command_failed;
}

// ---------------------------------------------------------------------------------------
// Framing

AUTOMATION_FRAMER::AUTOMATION_FRAMER(int protocol) : m_protocol(protocol)
{
    m_message.reserve(4096);
}

void AUTOMATION_FRAMER::SetProtocol(int protocol)
{
    m_protocol = protocol;
    Clear();
    m_skipping = false;
}

void AUTOMATION_FRAMER::Clear()
{
    m_message.resize(0);
    m_complete = false;
}

AUTOMATION_FRAMER::STEP AUTOMATION_FRAMER::AddByte(uint8_t byte)
{
    if (byte == 0)
        return m_complete ? complete : more;
    if (byte == u' ' && m_protocol == automation_iii && m_message.isEmpty() && !m_skipping)
        return more;
    return Append(byte);
}

AUTOMATION_FRAMER::STEP AUTOMATION_FRAMER::AddChar(char16_t character)
{
    return Append(character);
}

namespace
{
bool stops_iii_line(uint8_t byte)
{
    return byte == 0 || byte == cr || byte == lf;
}

// Dropped before an I.I.I. message: NULs, blanks and the ends of empty lines.
bool is_dropped_before_iii(uint8_t byte)
{
    return byte == u' ' || stops_iii_line(byte);
}

// The first byte in [at, end) that stops an I.I.I. line (NUL, CR, LF), or end. What the
// wide steps leave, eight bytes at a time: a word without a byte below 14 holds none of them.
qsizetype find_iii_line_stop(const uint8_t* bytes, qsizetype at, qsizetype end)
{
#if defined(__SSE2__)
    // Sixteen at a time first: the three bytes compared for at once.
    const __m128i nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (at + 16 <= end) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        const __m128i hits =
            _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (const unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask != 0)
            return at + __builtin_ctz(mask);
        at += 16;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ULL;
    while (at + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        if (((word - ones * 14) & ~word & ones * 0x80) != 0)
            break;
        at += 8;
    }
    while (at < end && !stops_iii_line(bytes[at]))
        ++at;
    return at;
}
} // namespace

qsizetype AUTOMATION_FRAMER::AddBytes(const uint8_t* bytes, qsizetype count, STEP* step)
{
    *step = m_complete ? complete : more;
    if (m_complete)
        return 0;
    qsizetype at = 0;
    while (at < count) {
        // An I.I.I. line is taken in runs: what comes before a message and is dropped is
        // passed over, and every byte of its body up to a line end or a NUL is simply
        // appended (it neither ends the message nor is dropped); the run stops short of the
        // length limit so that the byte reaching it goes through AddByte.
        if (m_protocol == automation_iii && !m_skipping) {
            if (m_message.isEmpty()) {
                while (at < count && is_dropped_before_iii(bytes[at]))
                    ++at;
                if (at == count)
                    break;
            }
            const char16_t first = m_message.isEmpty() ? char16_t(bytes[at]) : m_message.at(0).unicode();
            if (first != 0x01 && first != 0x03) {
                const qsizetype end = std::min(count, at + (max_length - 1 - m_message.size()));
                const qsizetype run = find_iii_line_stop(bytes, at, end);
                if (run > at) {
                    m_message.append(QLatin1String(reinterpret_cast<const char*>(bytes + at), run - at));
                    at = run;
                    if (at == count)
                        break;
                }
                // A line end after the body completes the message (a CR is kept as LF).
                if (at < end && is_line_end(bytes[at]) && !m_message.isEmpty()) {
                    m_message.append(QChar(lf));
                    m_complete = true;
                    *step = complete;
                    return at + 1;
                }
            }
        }
        const STEP taken = AddByte(bytes[at++]);
        if (taken != more) {
            *step = taken;
            break;
        }
    }
    return at;
}

void AUTOMATION_FRAMER::FrameBytes(const uint8_t* bytes, qsizetype from, qsizetype to, AUTOMATION_BATCH* batch)
{
    qsizetype at = from;
    while (at < to) {
        // An I.I.I. line whole in the bytes, its body free of NULs, goes over as it stands.
        if (m_protocol == automation_iii && !m_skipping && !m_complete && m_message.isEmpty()) {
            while (at < to && is_dropped_before_iii(bytes[at]))
                ++at;
            if (at == to)
                break;
            if (bytes[at] != 0x01 && bytes[at] != 0x03) {
                const qsizetype end = std::min(to, at + (max_length - 1));
                const qsizetype stop = find_iii_line_stop(bytes, at, end);
                if (stop < end && is_line_end(bytes[stop])) {
                    batch->AddLine(bytes + at, stop - at, stop + 1);
                    at = stop + 1;
                    continue;
                }
            }
        }
        STEP step = more;
        at += AddBytes(bytes + at, to - at, &step);
        if (step == complete) {
            batch->Add(m_message, at);
            Clear();
        } else if (step == overflow) {
            batch->AddOverflow(at);
        } else if (step == broken) {
            batch->AddBroken(m_broken_count, at);
        }
    }
}

AUTOMATION_BATCH::AUTOMATION_BATCH()
{
    m_bytes.reserve(1 << 16);
    m_entries.reserve(4096);
}

void AUTOMATION_BATCH::Clear()
{
    m_bytes.clear();
    m_entries.clear();
}

QString AUTOMATION_BATCH::Text(qsizetype index) const
{
    const QByteArrayView bytes = Bytes(index);
    QString text = QString::fromLatin1(bytes.data(), bytes.size());
    if (EndsLine(index))
        text.append(QChar(lf));
    return text;
}

void AUTOMATION_BATCH::Add(QStringView message, qsizetype input_end)
{
    const qsizetype start = qsizetype(m_bytes.size());
    for (const QChar c : message)
        m_bytes.push_back(uint8_t(c.unicode()));
    m_entries.push_back({nullptr, start, message.size(), input_end, false});
}

void AUTOMATION_BATCH::AddOverflow(qsizetype input_end)
{
    m_entries.push_back({nullptr, qsizetype(m_bytes.size()), overflow_entry, input_end, false});
}

void AUTOMATION_BATCH::AddBroken(qsizetype count, qsizetype input_end)
{
    m_entries.push_back({nullptr, count, broken_entry, input_end, false});
}

// Whether the character ends a message that began with first (the character itself is not
// the first one).
bool AUTOMATION_FRAMER::Ends(char16_t first, char16_t c) const
{
    switch (m_protocol) {
    case automation_emem:
        if (first == u'L' || first == u'R' || first == u'T')
            return c == cr;
        return true;
    case automation_pegs:
        if (first == 0xB3 || first == 0xC3)
            return c == 0xA0;
        return true;
    case automation_iii:
        // A control form ends at its STX, or broken at a line end before it.
        if (first == 0x01 || first == 0x03)
            return c == stx || is_line_end(c);
        return is_line_end(c);
    default:
        return false;
    }
}

AUTOMATION_FRAMER::STEP AUTOMATION_FRAMER::Append(char16_t c)
{
    if (m_complete)
        return complete;
    if (m_skipping) {
        if (Ends(m_skipped_first, c))
            m_skipping = false;
        return more;
    }
    m_message.append(QChar(c));
    const char16_t first = m_message[0].unicode();
    if (m_message.size() == 1) {
        // Messages that are whole in their first character.
        switch (m_protocol) {
        case automation_emem:
            m_complete = !(first >= 0xC0 && first <= 0xDF) && first != u'L' && first != u'R' && first != u'T';
            break;
        case automation_pegs:
            m_complete = first != 0xB3 && first != 0xC3;
            break;
        case automation_iii:
            // A line end alone is an empty line.
            if (is_line_end(first))
                m_message.resize(0);
            break;
        default:
            break;
        }
    } else if (m_protocol == automation_emem && first >= 0xC0 && first <= 0xDF) {
        m_complete = m_message.size() == 4;
    } else if (m_protocol == automation_iii && (first == 0x01 || first == 0x03) && is_line_end(c)) {
        m_broken_count = m_message.size();
        m_message.resize(0);
        return broken;
    } else if (Ends(first, c)) {
        m_complete = true;
        if (m_protocol == automation_iii && c == cr && first != 0x01 && first != 0x03)
            m_message.back() = QChar(lf);
    }
    if (m_complete)
        return complete;
    if (m_message.size() >= max_length) {
        m_skipping = true;
        m_skipped_first = first;
        m_message.resize(0);
        return overflow;
    }
    return more;
}

// ---------------------------------------------------------------------------------------
// Checking

AUTOMATION_CHECK check_automation_message(int protocol, QString* message, int32_t machine_id, int last_result)
{
    switch (protocol) {
    case automation_emem: return check_emem(message, machine_id);
    case automation_pegs: return check_pegs(message);
    case automation_iii: {
        bool emptied = false;
        AUTOMATION_CHECK check = check_iii(message->utf16(), message->size(), machine_id, last_result, &emptied);
        if (emptied)
            message->clear();
        return check;
    }
    default: return {};
    }
}

AUTOMATION_CHECK check_automation_bytes(int protocol, QByteArrayView message, int32_t machine_id, int last_result)
{
    if (protocol == automation_iii) {
        bool emptied = false;
        return check_iii(reinterpret_cast<const uint8_t*>(message.data()), message.size(), machine_id, last_result,
                         &emptied);
    }
    QString text = QString::fromLatin1(message.data(), message.size());
    return check_automation_message(protocol, &text, machine_id, last_result);
}

// ---------------------------------------------------------------------------------------
// EMEM and PEGS

int emem_machine_of(char16_t first)
{
    return (first >> 2) & 7;
}

QString emem_learn_reply(char16_t first, int32_t register_number)
{
    QString reply;
    reply.append(QChar(char16_t(first & ~0x20)));
    reply.append(u'^');
    reply.append(QChar(char16_t(0x01)));
    reply.append(QChar(char16_t(register_number)));
    return reply;
}

int32_t emem_recall_register(QStringView message)
{
    if (message.size() != 4 || message[1] != u'^' || message[2].unicode() != 0x01)
        return -1;
    const int32_t number = message[3].unicode();
    return (number >= 1 && number <= 64) ? number : -1;
}

QString pegs_message_number(QStringView message)
{
    static constexpr struct {
        char16_t key;
        char digit;
    } keypad[] = {{0xCB, '0'}, {0xC7, '1'}, {0xC8, '2'}, {0xC9, '3'}, {0xC4, '4'},
                  {0xC5, '5'}, {0xC6, '6'}, {0xC1, '7'}, {0xC2, '8'}, {0xC3, '9'}};
    qsizetype at = 0;
    if (!message.isEmpty() && message[0].unicode() == 0xB3) {
        while (at < message.size() && message[at].unicode() == 0xB3)
            ++at;
    } else if (message.isEmpty() || message[0].unicode() != 0xC3) {
        return {};
    }
    if (message.size() != at + 5 || message[at + 4].unicode() != 0xA0)
        return {};
    QString number;
    for (qsizetype i = at; i < at + 4; ++i) {
        const char16_t key = message[i].unicode();
        char digit = 0;
        for (const auto& entry : keypad)
            if (entry.key == key)
                digit = entry.digit;
        if (!digit)
            return {};
        number.append(QLatin1Char(digit));
    }
    return number;
}

// ---------------------------------------------------------------------------------------
// I.I.I.

int iii_check_sum(QStringView text)
{
    return low_byte_sum(text.utf16(), text.size());
}

void iii_append_check_sum(QString* text)
{
    text->append(backslash);
    const int sum = iii_check_sum(*text);
    text->append(QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')));
    text->append(QStringLiteral("\r\n"));
}

qsizetype iii_header_length(QStringView message)
{
    if (message.size() < 2 || message[1] != backslash)
        return std::min<qsizetype>(message.size(), 1);
    const char16_t first = message[0].unicode();
    if (first < u'a' || first > u'z')
        return 2;
    const qsizetype end = message.indexOf(backslash, 2);
    return end < 0 ? message.size() : end + 1;
}

std::optional<QString> iii_field(QStringView message, int index)
{
    qsizetype at = iii_header_length(message);
    for (int i = 0;; ++i) {
        if (at < message.size() && is_line_end(message[at].unicode()))
            return std::nullopt;
        const qsizetype end = message.indexOf(backslash, at);
        if (end < 0)
            return std::nullopt;
        if (i == index)
            return message.mid(at, end - at).toString();
        at = end + 1;
    }
}

QStringView iii_fields_from(QStringView message, int index)
{
    qsizetype at = iii_header_length(message);
    for (int i = 0; i < index; ++i) {
        const qsizetype end = message.indexOf(backslash, at);
        if (end < 0)
            return {};
        at = end + 1;
    }
    return message.mid(at);
}

QString iii_message_name(QStringView field)
{
    // The folder goes first: a path cut to 260 characters would leave a piece of a folder's
    // name, and the message would be stored under another file.
    QString name = field.trimmed().toString();
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(backslash));
    name = name.mid(slash + 1).left(260).trimmed();
    if (name == u"." || name == u"..")
        return {};
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return name.trimmed();
}

std::optional<QString> iii_replace_field(QStringView stored, int n, QStringView text)
{
    if (n < 1)
        return std::nullopt;
    qsizetype at = iii_header_length(stored);
    // Index 0 is the message name, 1 the template name, 2 the first field.
    for (int i = 0;; ++i) {
        const qsizetype end = stored.indexOf(backslash, at);
        if (end < 0 || (at < stored.size() && is_line_end(stored[at].unicode())))
            return std::nullopt;
        // An empty field past the names is the double backslash that ends the message.
        if (i >= 2 && end == at)
            return std::nullopt;
        if (i == n + 1)
            return stored.left(at).toString() + text.toString() + stored.mid(end).toString();
        at = end + 1;
    }
}

int iii_effect_type(QStringView a, QStringView b, QStringView e)
{
    // Rows: the first letter of a; columns: b "A" with e "1", "A" other, "B" with "1", "B"
    // other; any other b dissolves.
    static constexpr struct {
        char16_t letter;
        int types[4];
    } table[] = {
        {u'H', {12, 13, 10, 11}},   // push-wipes left, right, up, down
        {u'P', {4, 5, 2, 3}},       // pushes
        {u'R', {24, 25, 22, 23}},   // slide-offs
        {u'W', {8, 9, 6, 7}},       // wipes
    };
    constexpr int dissolve = 1;
    constexpr int cut = 17;
    const char16_t letter = a.isEmpty() ? 0 : upper(a[0].unicode());
    for (const auto& row : table) {
        if (row.letter != letter)
            continue;
        const char16_t side = b.isEmpty() ? 0 : upper(b[0].unicode());
        const bool one = !e.isEmpty() && e[0] == u'1';
        if (side == u'A')
            return row.types[one ? 0 : 1];
        if (side == u'B')
            return row.types[one ? 2 : 3];
        return dissolve;
    }
    return cut;
}

QString iii_query_name(const QString& base_name)
{
    bool number = false;
    const int value = base_name.toInt(&number);
    if (base_name.size() < 4 && number && value >= 0 && value <= 999)
        return QStringLiteral("%1").arg(value, 4, 10, QLatin1Char('0'));
    return base_name;
}

// ---------------------------------------------------------------------------------------
// Log texts

QString automation_received_text(int protocol, QStringView message)
{
    QString text = QStringLiteral("Got: ");
    if (protocol == automation_emem && !message.isEmpty() && is_emem_register_message(message[0].unicode())) {
        for (QChar c : message)
            text += QStringLiteral("%1 ").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
        return text;
    }
    for (QChar c : message) {
        if (c.unicode() < 32 || c.unicode() > 127)
            text += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            text += c;
    }
    return text;
}

QString automation_sent_text(QStringView reply, bool sent)
{
    QString text = sent ? QStringLiteral("Sent: ") : QStringLiteral("Did not send: ");
    if (reply.isEmpty() || reply[0].unicode() < 128)
        return text + reply.toString();
    for (QChar c : reply)
        text += QStringLiteral("%1 ").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return text;
}
