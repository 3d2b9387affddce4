// Accessors of system-variable rows whose values the language can answer from what it and
// the object core hold: the list argument of the current macro, the raster of the world
// source, the memory figures, the current folder, the keypad counter without a keypad
// line, and the date and time texts.
#include "klang/sysvar.h"

#include "core/int_rect.h"
#include "core/memory.h"
#include "core/rescalable.h"
#include "klang/call_args.h"
#include "klang/kval.h"
#include "platform/settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

namespace
{
// The settings object's key under the user root.
const QString settings_key_path = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\settings");

std::optional<SYSVAR_TIME_FORM> s_date_form;
std::optional<SYSVAR_TIME_FORM> s_time_form;

// 64-bit figures as an INT: held at the ends of the 32-bit range rather than wrapped.
int32_t held_to_int32(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// An empty text that is not null: a null text would store the null object in a cell.
void set_text(const QString& text, KVAL& result)
{
    k_set_string(text.isNull() ? QString("") : text, result);
}

SYSVAR_TIME_FORM form_of_setting(const QString& value_name)
{
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, settings_key_path, false, true);
    if (!key.IsOpen())
        return time_form_long;
    const QString text = key.GetText(value_name).value_or(QString()).trimmed();
    if (text.compare(u"short", Qt::CaseInsensitive) == 0)
        return time_form_short;
    if (text.compare(u"ctime", Qt::CaseInsensitive) == 0)
        return time_form_ctime;
    return time_form_long;
}

// The locale's time format without its time-zone field; quoted literal text is kept as
// it stands.
QString time_format_without_zone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == u't') {
            while (i + 1 < format.size() && format.at(i + 1) == u't')
                ++i;
            continue;
        }
        out += c;
    }
    return out.simplified();
}

// strftime of the local time; an empty text when the form does not fit or fails.
QString c_library_text(const char* form, int64_t seconds)
{
    const std::time_t when = std::time_t(seconds);
    std::tm local{};
    if (!localtime_r(&when, &local))
        return QString("");
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, form, &local);
    return QString::fromLocal8Bit(buffer, qsizetype(length));
}

QDateTime local_time(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds);
}

int64_t now_seconds()
{
    return QDateTime::currentSecsSinceEpoch();
}
} // namespace

// ---------------------------------------------------------------------------------------
// The list argument

void listcount_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(list_value_count(), result);
}

void listnext_get(KVAL& result, SYSVAR_ROW*)
{
    k_copy(take_list_value(), result);
}

// ---------------------------------------------------------------------------------------
// Raster, memory, folder, counter

void dots_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(current_raster_rect().Width(), result);
}

void lines_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(current_raster_rect().Height(), result);
}

void resolution_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_real(world_height(), result);
}

void working_set_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(held_to_int32(working_set_size()), result);
}

void heap_max_sysvar_get(KVAL& result, SYSVAR_ROW*)
{
    k_set_int(held_to_int32(heap_max_get()), result);
}

void current_dir_get(KVAL& result, SYSVAR_ROW*)
{
    // The case is kept: POSIX names differ by case.
    set_text(QDir::currentPath(), result);
}

void counter_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(QString(), result);
}

int counter_set(const KVAL&, SYSVAR_ROW*)
{
    return 1;
}

// ---------------------------------------------------------------------------------------
// Date and time

QString sysvar_date_text(SYSVAR_TIME_FORM form, int64_t seconds)
{
    if (form == time_form_ctime)
        return c_library_text("%x", seconds);
    const QLocale locale;   // the default locale: the system's unless the program chose one
    const QDate date = local_time(seconds).date();
    const QString text =
        locale.toString(date, form == time_form_short ? QLocale::ShortFormat : QLocale::LongFormat);
    return text.isNull() ? QString("") : text;
}

QString sysvar_time_text(SYSVAR_TIME_FORM form, int64_t seconds)
{
    if (form == time_form_ctime)
        return c_library_text("%X", seconds);
    const QLocale locale;   // the default locale: the system's unless the program chose one
    const QString format = time_format_without_zone(locale.timeFormat(QLocale::LongFormat));
    QString text = locale.toString(local_time(seconds).time(), format);
    if (form == time_form_short) {
        // The marker goes from the text, not from the format: a format without one
        // would count hours to 23 instead of keeping the 12-hour clock.
        for (const QString& marker : {locale.amText(), locale.pmText()}) {
            if (!marker.isEmpty())
                text.replace(marker, QString(), Qt::CaseInsensitive);
        }
        text = text.simplified();
    }
    return text.isNull() ? QString("") : text;
}

SYSVAR_TIME_FORM sysvar_date_form()
{
    if (!s_date_form)
        s_date_form = form_of_setting(QStringLiteral("date_format"));
    return *s_date_form;
}

SYSVAR_TIME_FORM sysvar_time_form()
{
    if (!s_time_form)
        s_time_form = form_of_setting(QStringLiteral("time_format"));
    return *s_time_form;
}

void reset_sysvar_time_forms()
{
    s_date_form.reset();
    s_time_form.reset();
}

void date_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_date_text(sysvar_date_form(), now_seconds()), result);
}

void time_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_time_text(sysvar_time_form(), now_seconds()), result);
}

void ldate_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_date_text(time_form_long, now_seconds()), result);
}

void ltime_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_time_text(time_form_long, now_seconds()), result);
}

void sdate_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_date_text(time_form_short, now_seconds()), result);
}

void stime_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_time_text(time_form_short, now_seconds()), result);
}

void cdate_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_date_text(time_form_ctime, now_seconds()), result);
}

void ctime_get(KVAL& result, SYSVAR_ROW*)
{
    set_text(sysvar_time_text(time_form_ctime, now_seconds()), result);
}
