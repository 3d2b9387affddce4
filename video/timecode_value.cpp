#include "video/timecode_value.h"

#include "pixels/video_raster.h"

#include <algorithm>
#include <limits>

namespace
{
// Units per second; 0 while no standard has set a rate.
int64_t units_per_second()
{
    return std::max<int64_t>(current_rate(), 0);
}

QString two_digits(int64_t value)
{
    return QString::number(value).rightJustified(2, u'0');
}
} // namespace

void TIMECODE_VALUE::SetFrames(int32_t count)
{
    const int64_t rate = units_per_second();
    // Without a rate there is no day to hold the count to.
    if (rate > 0)
        count = int32_t(std::min<int64_t>(count, 86400 * rate));
    m_count = count;
}

void TIMECODE_VALUE::SetText(const QString& text)
{
    m_count = Parse(text);
}

int32_t TIMECODE_VALUE::Parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return unset;
    const int64_t second = units_per_second();
    const int64_t units[4] = {2, second, 60 * second, 3600 * second};
    // Beyond this a count no longer fits; digits past it only keep the sum there.
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();

    qsizetype at = trimmed.size();
    int64_t count = 0;
    if (trimmed[at - 1] == u'.') {
        count = 1;
        --at;
    }
    for (int group = 0; group < 4 && at > 0; ++group) {
        qsizetype start = at;
        while (start > 0 && trimmed[start - 1].isDigit() && trimmed[start - 1].unicode() < 128)
            --start;
        int64_t value = 0;
        for (qsizetype i = start; i < at; ++i)
            value = std::min<int64_t>(value * 10 + (trimmed[i].unicode() - u'0'), limit + 1);
        count = std::min<int64_t>(count + value * units[group], limit + 1);
        // The character before the digits, whatever it is, separates this group.
        at = start > 0 ? start - 1 : 0;
    }
    if (at > 0 || count > limit)
        return unset;
    return int32_t(count);
}

QString TIMECODE_VALUE::Format(int32_t count)
{
    const int64_t second = units_per_second();
    if (count < 0 || second == 0)
        return {};
    int64_t hours = count / (3600 * second);
    if (hours > 24)
        hours -= 24;
    int64_t rest = count % (3600 * second);
    const int64_t minutes = rest / (60 * second);
    rest %= 60 * second;
    const int64_t seconds = rest / second;
    const int64_t frames = (rest % second) / 2;
    QString text = two_digits(hours) + u':' + two_digits(minutes) + u':' + two_digits(seconds) + u':' +
                   two_digits(frames);
    if (count & 1)
        text += u'.';
    return text;
}
