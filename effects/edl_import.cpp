#include "effects/edl_import.h"

#include "core/errors.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "klang/execute.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"

#include <QFile>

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

bool edl_is_graphic_line(const EDL_RECORD& line, const QString& reel_name)
{
    return edl_has_reel(&line, 1, reel_name);
}

EFFECT_SETTINGS edl_settings(int32_t control, const QString& name, double rate, int32_t units,
                             const TIMECODE_VALUE& in_time, const TIMECODE_VALUE& out_time)
{
    EFFECT_SETTINGS settings;
    settings.control = control;
    settings.delay = 0.0;
    settings.components = components_all;
    settings.name = name;
    settings.rate = rate;
    settings.units = units;
    settings.preset = -1;
    settings.in_time = in_time;
    settings.out_time = out_time;
    settings.channel = effect_channel_none;
    return settings;
}

void edl_cursor_down()
{
    call_sequence_cursor(EXEC_RUN | EXEC_NO_LEARN, cursor_down, 0);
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

void cmd_readedl(const QString& name, const QString& reel_name)
{
    QFile file(name);
    if (!open_regular_qfile(file)) {
        report_error(QStringLiteral("Could not open %1. Check to make sure the file name is correct.\n").arg(name));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError)
        return;
    const QString text = cp1252_to_unicode(bytes);

    // Without a sequence every event would go to the temporary list and be lost: the
    // sequence is made.
    if (!get_seq_doc(true))
        throw_error(QStringLiteral("There is no sequence to import the list into."));

    call_efx_clear(EXEC_RUN | EXEC_NO_LEARN, edl_settings(control_none, QString(), 0.0, units_none, {}, {}), true);
    edl_cursor_down();

    bool cleared = true;
    QString current_clip;
    EDL_EVENT records;
    qsizetype position = 0;
    for (int count = ReadEdl(text, position, records); count > 0; count = ReadEdl(text, position, records)) {
        const EDL_RECORD& first = records[0];
        if (!edl_has_reel(records.data(), count, reel_name)) {
            if (!cleared) {
                call_efx_clear(EXEC_RUN | EXEC_NO_LEARN,
                               edl_settings(control_tcode, QString(), 0.0, units_frames, first.record_in,
                                            first.record_out),
                               true);
                // Past the clear, as after every other event: the next one is inserted at
                // the cursor, and would come before the clear in the sequence.
                edl_cursor_down();
            }
            current_clip.clear();
            cleared = true;
            continue;
        }
        cleared = false;
        if (first.transition != u"C")
            continue;   // keys and the other transitions make no event
        if (count == 1) {
            call_efx_cut(EXEC_RUN | EXEC_NO_LEARN,
                         edl_settings(control_tcode, first.clip, 0.0, units_frames, first.record_in, first.record_out),
                         true);
            current_clip = first.clip;
            edl_cursor_down();
            continue;
        }
        if (edl_is_graphic_line(first, reel_name) && first.clip != current_clip) {
            call_efx_cut(EXEC_RUN | EXEC_NO_LEARN,
                         edl_settings(control_tcode, first.clip, 0.0, units_frames, first.record_in, first.record_out),
                         true);
            edl_cursor_down();
        }
        const EDL_RECORD& second = records[1];
        QString target;
        if (edl_is_graphic_line(second, reel_name)) {
            target = second.clip;
            current_clip = target;
        } else {
            target = QStringLiteral("clear");
            current_clip.clear();
        }
        call_dissolve(EXEC_RUN | EXEC_NO_LEARN,
                      edl_settings(control_tcode, target, double(second.duration), units_frames, second.record_in,
                                   second.record_out),
                      true);
        if (current_clip.isEmpty())
            cleared = true;
        edl_cursor_down();
    }
}
