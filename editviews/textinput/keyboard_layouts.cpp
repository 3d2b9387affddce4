/*
 * Translates between eight-digit layout identifiers and locales through one fixed table, and keeps
 * the start-up, active and last loaded layouts in a single LAYOUT_STATE. An identifier is reduced
 * to its low word, which finds a table row and through it a locale; the way back starts from a
 * locale name. Functions that touch the state lock its mutex first and then have it filled, from
 * the system locale on first use unless reset_keyboard_layouts came earlier. The locks are not
 * recursive, so code that holds one must not call another function here that locks.
 */
#include "editviews/textinput/keyboard_layouts.h"

#include <QMutex>
#include <QMutexLocker>
#include <iterator>

namespace
{
// Language identifiers (the low word of a layout identifier) and the locales they name.
struct LANGUAGE_ROW {
    uint16_t id;
    const char* locale;
};
// clang-format off
constexpr LANGUAGE_ROW language_rows[] = {
    {0x0401, "ar_SA"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"}, {0x0404, "zh_TW"}, {0x0405, "cs_CZ"},
    {0x0406, "da_DK"}, {0x0407, "de_DE"}, {0x0408, "el_GR"}, {0x0409, "en_US"}, {0x040A, "es_ES"},
    {0x040B, "fi_FI"}, {0x040C, "fr_FR"}, {0x040D, "he_IL"}, {0x040E, "hu_HU"}, {0x040F, "is_IS"},
    {0x0410, "it_IT"}, {0x0411, "ja_JP"}, {0x0412, "ko_KR"}, {0x0413, "nl_NL"}, {0x0414, "nb_NO"},
    {0x0415, "pl_PL"}, {0x0416, "pt_BR"}, {0x0418, "ro_RO"}, {0x0419, "ru_RU"}, {0x041A, "hr_HR"},
    {0x041B, "sk_SK"}, {0x041D, "sv_SE"}, {0x041E, "th_TH"}, {0x041F, "tr_TR"}, {0x0421, "id_ID"},
    {0x0422, "uk_UA"}, {0x0424, "sl_SI"}, {0x0425, "et_EE"}, {0x0426, "lv_LV"}, {0x0427, "lt_LT"},
    {0x0429, "fa_IR"}, {0x042A, "vi_VN"}, {0x0439, "hi_IN"}, {0x0804, "zh_CN"}, {0x0807, "de_CH"},
    {0x0809, "en_GB"}, {0x080A, "es_MX"}, {0x080C, "fr_BE"}, {0x0813, "nl_BE"}, {0x0816, "pt_PT"},
    {0x0C07, "de_AT"}, {0x0C09, "en_AU"}, {0x0C0C, "fr_CA"}, {0x1009, "en_CA"}, {0x100C, "fr_CH"},
};
// clang-format on

constexpr uint16_t us_english = 0x0409;

// The program's layout state: set at start, read and changed on the main thread (fonts
// and styles), guarded all the same because fonts may be read anywhere.
struct LAYOUT_STATE {
    QMutex mutex;
    // False until make_state_locked has run once; made_state tests it on each access.
    bool made = false;
    QString startup;
    QString active;
    // Kept exactly as passed in, while the active layout is stored in upper case.
    QString last_loaded;
};

LAYOUT_STATE& state()
{
    static LAYOUT_STATE layouts;
    return layouts;
}

// The caller holds the mutex. This also forgets the last loaded layout, so running it late would
// undo a selection.
void make_state_locked(LAYOUT_STATE& layouts, const QLocale& locale)
{
    layouts.startup = keyboard_layout_of_locale(locale);
    layouts.active = layouts.startup;
    layouts.last_loaded.clear();
    layouts.made = true;
}

// Call it with the mutex held, because the first call writes the state.
LAYOUT_STATE& made_state()
{
    LAYOUT_STATE& layouts = state();
    if (!layouts.made)
        make_state_locked(layouts, QLocale::system());
    return layouts;
}

// No row has the id 0, so the 0 that language_of gives for a malformed identifier ends as null
// here.
const LANGUAGE_ROW* row_of_language(uint16_t id)
{
    for (const LANGUAGE_ROW& row : language_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The language of a well-formed identifier (eight hexadecimal digits); 0 otherwise.
uint16_t language_of(const QString& identifier)
{
    if (identifier.size() != 8)
        return 0;
    bool ok = false;
    const uint32_t value = identifier.toUInt(&ok, 16);
    // The high word is dropped: "00010409" and "00000409" both give 0x0409 and so share a row.
    return ok ? uint16_t(value & 0xFFFF) : 0;
}

QString identifier_of(uint16_t language)
{
    // Pads to eight digits, then raises the case: 0x040C becomes "0000040c" and then "0000040C".
    return QStringLiteral("%1").arg(uint32_t(language), 8, 16, QLatin1Char('0')).toUpper();
}

bool loadable(const QString& identifier)
{
    return row_of_language(language_of(identifier)) != nullptr;
}
} // namespace

QString keyboard_layout_of_locale(const QLocale& locale)
{
    const QString name = locale.name();
    for (const LANGUAGE_ROW& row : language_rows)
        if (name == QLatin1String(row.locale))
            return identifier_of(row.id);
    // A country the table lacks: the first row of the language.
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    // Row order decides here: "de_LU" has no row of its own, so "de" matches de_DE first and gives
    // "00000407", not the later de_CH or de_AT.
    for (const LANGUAGE_ROW& row : language_rows)
        if (QString::fromLatin1(row.locale).section(QLatin1Char('_'), 0, 0) == language)
            return identifier_of(row.id);
    return identifier_of(us_english);
}

QLocale keyboard_layout_locale(const QString& identifier)
{
    const LANGUAGE_ROW* row = row_of_language(language_of(identifier));
    return row ? QLocale(QString::fromLatin1(row->locale)) : QLocale::c();
}

QString startup_keyboard_layout()
{
    LAYOUT_STATE& layouts = state();
    QMutexLocker lock(&layouts.mutex);
    return made_state().startup;
}

QString get_current_layout_name()
{
    LAYOUT_STATE& layouts = state();
    QMutexLocker lock(&layouts.mutex);
    return made_state().active;
}

bool select_keyboard_layout(const QString& identifier)
{
    LAYOUT_STATE& layouts = state();
    QMutexLocker lock(&layouts.mutex);
    // Must come before last_loaded is used: if the state were first made by a later call, that
    // would clear what is remembered below.
    made_state();
    // An empty identifier succeeds without replacing the one remembered.
    if (identifier.isEmpty() || identifier == layouts.last_loaded)
        return true;
    if (!loadable(identifier))
        return false;
    layouts.last_loaded = identifier;
    return true;
}

bool activate_keyboard_layout(const QString& identifier)
{
    // The table is constant, so this check needs no lock, and a refusal leaves the state
    // untouched.
    if (!loadable(identifier))
        return false;
    LAYOUT_STATE& layouts = state();
    QMutexLocker lock(&layouts.mutex);
    // Without this, the first later read would make the state and overwrite the active layout with
    // the start-up one.
    made_state();
    layouts.active = identifier.toUpper();
    return true;
}

QString get_layout_text(const QString& identifier)
{
    const LANGUAGE_ROW* row = row_of_language(language_of(identifier));
    if (!row)
        return QString();
    const QLocale locale(QString::fromLatin1(row->locale));
    return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(locale.language()),
                                         QLocale::territoryToString(locale.territory()));
}

QStringList keyboard_layout_list()
{
    QStringList identifiers;
    for (const LANGUAGE_ROW& row : language_rows)
        identifiers << identifier_of(row.id);
    return identifiers;
}

QString font_keyboard_default()
{
    return startup_keyboard_layout();
}

bool validate_keyboard_name(const QString& name)
{
    // A name other than the start-up layout goes through select_keyboard_layout, so validating it
    // also remembers it as last loaded. An empty name is valid by the same route.
    return name.compare(startup_keyboard_layout(), Qt::CaseInsensitive) == 0 || select_keyboard_layout(name);
}

void reset_keyboard_layouts(const QLocale& locale)
{
    LAYOUT_STATE& layouts = state();
    QMutexLocker lock(&layouts.mutex);
    // Runs whether or not the state was made before, so it also counts as the first use.
    make_state_locked(layouts, locale);
}
