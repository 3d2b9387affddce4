// The reader of edit decision lists: tokens, event lines and the lines of one event.
// Nothing here reaches beyond the text it is handed (the fuzz target edl runs it alone).
#include "effects/edl_import.h"

#include <algorithm>

namespace
{
bool edl_is_blank(QChar c)
{
    return c == u' ';
}

bool edl_is_line_end(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The position after the line the position is in: past its carriage return, its line
// feed, or both together.
qsizetype edl_past_line(QStringView text, qsizetype position)
{
    while (position < text.size() && !edl_is_line_end(text[position]))
        ++position;
    if (position < text.size() && text[position] == u'\r')
        ++position;
    if (position < text.size() && text[position] == u'\n')
        ++position;
    return position;
}

// 001 to 999: three decimal digits, not all zero.
bool edl_is_event_number(QStringView token)
{
    if (token.size() != 3)
        return false;
    for (const QChar c : token)
        if (c < u'0' || c > u'9')
            return false;
    return token != u"000";
}

int32_t edl_decimal(QStringView token)
{
    // Leading digits only, as the C library reads them; a short token cannot overflow.
    int32_t value = 0;
    for (const QChar c : token) {
        if (c < u'0' || c > u'9' || value > 99999999)
            break;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The rest of the line from the position, leading blanks skipped; the position is left at
// the line's end. Never crosses into the next line: a "CLIP:" with nothing after it names
// no clip.
QString edl_rest_of_line(QStringView text, qsizetype& position)
{
    while (position < text.size() && edl_is_blank(text[position]))
        ++position;
    const qsizetype start = position;
    while (position < text.size() && !edl_is_line_end(text[position]))
        ++position;
    return text.mid(start, position - start).toString().trimmed();
}

} // namespace

QString edl_next_token(QStringView text, qsizetype& position, bool to_end_of_line)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    while (position < text.size() && (edl_is_blank(text[position]) || edl_is_line_end(text[position])))
        ++position;
    const qsizetype start = position;
    while (position < text.size() && !edl_is_line_end(text[position]) &&
           (to_end_of_line || !edl_is_blank(text[position])))
        ++position;
    return text.mid(start, position - start).toString();
}

qsizetype edl_find_event(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    while (position < text.size()) {
        qsizetype at = position;
        while (at < text.size() && edl_is_blank(text[at]))
            ++at;
        const qsizetype start = at;
        while (at < text.size() && !edl_is_blank(text[at]) && !edl_is_line_end(text[at]))
            ++at;
        const QStringView token = text.mid(start, at - start);
        if (token == u"CLIP:" || edl_is_event_number(token))
            return position;
        position = edl_past_line(text, at);
    }
    return -1;
}

int ReadEdl(QStringView text, qsizetype& position, EDL_EVENT& records)
{
    for (EDL_RECORD& record : records)
        record.Clear();
    int event = -1;
    int count = 0;
    int clip_target = 0;
    for (;;) {
        const qsizetype line = edl_find_event(text, position);
        if (line < 0) {
            position = text.size();
            return count;
        }
        qsizetype at = line;
        const QString first = edl_next_token(text, at);
        if (first == u"CLIP:" && count >= 1) {
            if (clip_target < count && (records[size_t(clip_target)].reel == u"BL" ||
                                        records[size_t(clip_target)].reel == u"AX"))
                ++clip_target;
            // A "CLIP:" line past the event's lines names nothing.
            const QString clip = edl_rest_of_line(text, at);
            if (clip_target < count)
                records[size_t(clip_target)].clip = clip;
            ++clip_target;
        } else {
            const int number = edl_decimal(first);
            if (event >= 0 && number != event) {
                position = line;
                return count;
            }
            event = number;
            if (count < edl_event_lines) {
                EDL_RECORD& record = records[size_t(count)];
                record.reel = edl_next_token(text, at);
                record.clip = record.reel;
                edl_next_token(text, at);   // the channel
                record.transition = edl_next_token(text, at);
                QString token = edl_next_token(text, at);
                if (token == u"B" || token == u"O") {
                    record.transition += token;
                    token = edl_next_token(text, at);
                    if (token == u"(F)")
                        token = edl_next_token(text, at);
                }
                if (token.size() == 3) {
                    record.duration = edl_decimal(token);
                    token = edl_next_token(text, at);
                }
                record.source_in = TIMECODE_VALUE(token);
                record.source_out = TIMECODE_VALUE(edl_next_token(text, at));
                record.record_in = TIMECODE_VALUE(edl_next_token(text, at));
                record.record_out = TIMECODE_VALUE(edl_next_token(text, at));
                ++count;
            }
        }
        // A line that gave no tokens still ends: the walk always moves on.
        position = edl_past_line(text, std::max(at, line + 1));
    }
}

bool edl_has_reel(const EDL_RECORD* records, int count, const QString& reel_name)
{
    for (int i = 0; i < count; ++i) {
        const QString& reel = records[i].reel;
        if (reel_name.isEmpty() ? reel.startsWith(QLatin1String("KV")) : reel == reel_name)
            return true;
    }
    return false;
}

