/*
 * A dialog that edits a clock's settings and set time. The constructor builds the controls, fills
 * them from the clock or from defaults, and then connects the signals; from there ApplyLayout
 * adapts ranges, formats and enabled states to the type, the hour format and the tenths boxes.
 * Whether the clock runs is noted once at opening and locks the type and the time. The clock
 * itself is not changed until the caller uses Apply, which reads the controls back through Config.
 */
#include "video/clock_dialog.h"

#include "platform/control_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <algorithm>

namespace
{
// The edits with their spins, made apart from the table (one spin box each).
constexpr int id_hours_label = 4910;
constexpr int id_minutes_label = 4911;
constexpr int id_seconds_label = 4912;
constexpr int id_limit_label = 4913;

// clang-format off
const CONTROL_ROW clock_rows[] = {
    {0, control_label, u"Clock Type", {10, 8, 110, 16}},
    {CLOCK_DIALOG::id_type, control_drop_list, u"", {10, 26, 110, 24}},
    {0, control_label, u"Format", {130, 8, 100, 16}},
    {CLOCK_DIALOG::id_format, control_drop_list, u"", {130, 26, 100, 24}},
    {0, control_label, u"Hr/Min", {240, 8, 60, 16}},
    {CLOCK_DIALOG::id_hour_separator, control_combo, u"", {240, 26, 60, 24}},
    {0, control_label, u"Min/Sec", {310, 8, 60, 16}},
    {CLOCK_DIALOG::id_minute_separator, control_combo, u"", {310, 26, 60, 24}},
    {CLOCK_DIALOG::id_time_group, control_group_box, u"Time Offset", {10, 58, 360, 56}},
    {id_hours_label, control_label, u"Hours", {20, 78, 40, 22}},
    {id_minutes_label, control_label, u"Min", {135, 78, 30, 22}},
    {id_seconds_label, control_label, u"Sec", {250, 78, 30, 22}},
    {CLOCK_DIALOG::id_leading_zeros, control_check_box, u"Keep leading zeros", {10, 122, 170, 20}},
    {0, control_group_box, u"Hour Format", {190, 118, 180, 46}},
    {CLOCK_DIALOG::id_12_hour, control_radio_button, u"12 Hour", {200, 136, 80, 20}, true},
    {CLOCK_DIALOG::id_24_hour, control_radio_button, u"24 Hour", {285, 136, 80, 20}},
    {CLOCK_DIALOG::id_stop_at_zero, control_check_box, u"Stop at zero", {10, 146, 170, 20}, true},
    {CLOCK_DIALOG::id_plus, control_check_box, u"Add \"+\" when pos.", {10, 170, 170, 20}},
    {CLOCK_DIALOG::id_minus, control_check_box, u"Add \"-\" when neg.", {10, 194, 170, 20}},
    {CLOCK_DIALOG::id_am_pm, control_check_box, u"Append AM/PM", {200, 170, 170, 20}},
    {CLOCK_DIALOG::id_tenths, control_check_box, u"Display tenths", {10, 222, 130, 20}},
    {CLOCK_DIALOG::id_only_under, control_check_box, u"Display only under", {145, 222, 150, 20}},
    {id_limit_label, control_label, u"Min/Sec", {20, 248, 60, 22}},
    {CLOCK_DIALOG::id_ok, control_push_button, u"OK", {190, 284, 85, 26}},
    {CLOCK_DIALOG::id_cancel, control_push_button, u"Cancel", {285, 284, 85, 26}},
};
// clang-format on

// The ranges the values are taken in: a time of day's offset within a day, other clocks'
// times up to 999999 of each unit, the tenths limit within 9999.
constexpr int day_hours = 24;
// These bounds apply on both sides of zero, so an offset may be -24 to 24 hours with -60 to 60
// minutes and seconds.
constexpr int day_minutes = 60;
constexpr int count_range = 999999;
constexpr int limit_range = 9999;

QSpinBox* make_spin(QWidget* parent, int id, const QRect& place)
{
    // The parent owns the spin box and deletes it, so callers keep a plain pointer.
    auto* spin = new QSpinBox(parent);
    spin->setGeometry(place);
    set_dlg_item_id(spin, id);
    spin->show();
    return spin;
}

// Selects the text in a separator list, adding it when the list does not have it; an
// empty text selects the first entry.
void select_separator(QComboBox* list, const QStringList& offered, const QString& text)
{
    list->addItems(offered);
    if (text.isEmpty()) {
        list->setCurrentIndex(0);
        // Selecting an entry also fills the edit line. Clearing it again lets an empty separator
        // come back from Config as empty and not as ":".
        list->setEditText(QString());
        return;
    }
    // findText answers -1 for a text that is not listed. The text is then appended, so after three
    // offered entries it gets index 3.
    int index = list->findText(text);
    if (index < 0) {
        list->addItem(text);
        index = list->count() - 1;
    }
    list->setCurrentIndex(index);
}
} // namespace

CLOCK_DIALOG::CLOCK_DIALOG(const QString& title, const CClock* clock, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    setObjectName(QStringLiteral("configure_clock_492"));
    // The controls must exist before the lookups below. Those casts are unchecked, so an id must
    // keep a control of the matching kind in clock_rows.
    build_controls(this, clock_rows);
    setFixedSize(380, 320);
    m_type = static_cast<QComboBox*>(Item(id_type));
    m_format = static_cast<QComboBox*>(Item(id_format));
    m_hour_separator = static_cast<QComboBox*>(Item(id_hour_separator));
    m_minute_separator = static_cast<QComboBox*>(Item(id_minute_separator));
    m_group = static_cast<QGroupBox*>(Item(id_time_group));
    m_12_hour = static_cast<QRadioButton*>(Item(id_12_hour));
    m_24_hour = static_cast<QRadioButton*>(Item(id_24_hour));
    m_hours = make_spin(this, id_hours, {62, 78, 68, 22});
    m_minutes = make_spin(this, id_minutes, {167, 78, 68, 22});
    m_seconds = make_spin(this, id_seconds, {282, 78, 68, 22});
    m_limit_minutes = make_spin(this, id_limit_minutes, {85, 248, 70, 22});
    m_limit_seconds = make_spin(this, id_limit_seconds, {160, 248, 70, 22});
    // The limits have the same range for each type, so they are set once here, while the time's
    // ranges change in ApplyLayout.
    for (QSpinBox* limit : {m_limit_minutes, m_limit_seconds})
        limit->setRange(-limit_range, limit_range);
    // The entries follow the order of CClock::TYPE, so the list index is the type value; the
    // selection below, ApplyLayout and Config all rely on it.
    for (int type : {CClock::time_of_day, CClock::countdown, CClock::countup})
        m_type->addItem(clock_type_text(type));

    // Without a clock the defaults of CONFIG apply, which have stop at zero and the minus sign on,
    // unlike a newly made CClock.
    const CClock::CONFIG config = clock ? clock->GetConfig() : CClock::CONFIG{};
    m_running = clock && clock->IsRunning();
    // A type outside the list falls back to the first entry, the time of day.
    m_type->setCurrentIndex(config.type >= 0 && config.type < 3 ? config.type : 0);
    select_separator(m_hour_separator, {QStringLiteral(":"), QStringLiteral(";"), QStringLiteral(",")},
                     config.hour_separator);
    select_separator(m_minute_separator, {QStringLiteral(":"), QStringLiteral(";"), QStringLiteral("'")},
                     config.minute_separator);
    Check(id_leading_zeros)->setChecked(config.leading_zeros);
    (config.hours_24 ? m_24_hour : m_12_hour)->setChecked(true);
    Check(id_stop_at_zero)->setChecked(config.stop_at_zero);
    Check(id_plus)->setChecked(config.plus_sign);
    Check(id_minus)->setChecked(config.minus_sign);
    Check(id_am_pm)->setChecked(config.am_pm);
    Check(id_tenths)->setChecked(config.tenths);
    Check(id_only_under)->setChecked(config.tenths_only_under);
    // No signal is connected yet, so setting the controls has not run the layout. This call does
    // it once the boxes it reads are filled, and it also fills the format list, which is empty
    // until now.
    ApplyLayout();
    // The time after the layout, whose ranges it must fit.
    m_hours->setValue(clock ? clock->Hours() : 0);
    m_minutes->setValue(clock ? clock->Minutes() : 0);
    m_seconds->setValue(clock ? clock->Seconds() : 0);
    m_limit_minutes->setValue(config.limit_minutes);
    m_limit_seconds->setValue(config.limit_seconds);
    // A format the type's list does not have becomes the first.
    m_format->setCurrentIndex(config.format >= 0 && config.format < m_format->count() ? config.format : 0);

    connect(m_type, &QComboBox::currentIndexChanged, this, [this] { ApplyLayout(); });
    // Switching the hour format toggles both buttons and runs the layout twice, which does no harm
    // because it derives its result from the controls' present state.
    for (QRadioButton* radio : {m_12_hour, m_24_hour})
        connect(radio, &QRadioButton::toggled, this, [this] { ApplyLayout(); });
    for (int id : {int(id_tenths), int(id_only_under)})
        connect(Check(id), &QCheckBox::toggled, this, [this] { ApplyLayout(); });
    auto* ok = static_cast<QPushButton*>(Item(id_ok));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(Item(id_cancel)), &QPushButton::clicked, this, &QDialog::reject);
    ok->setDefault(true);
}

CLOCK_DIALOG::~CLOCK_DIALOG() = default;

QWidget* CLOCK_DIALOG::Item(int id) const
{
    // The const_cast lets const readers such as Config use the same lookup.
    return dlg_item(const_cast<CLOCK_DIALOG*>(this), id);
}

QCheckBox* CLOCK_DIALOG::Check(int id) const
{
    // The id must belong to a check box, as the cast does not test it.
    return static_cast<QCheckBox*>(Item(id));
}

void CLOCK_DIALOG::ApplyLayout()
{
    const bool of_day = m_type->currentIndex() == CClock::time_of_day;
    // The index is saved before the list is cleared and put back if the new list still has it.
    // Both lists share their first two formats, so 1 survives a change to time of day, while 3
    // becomes 0.
    const int format = m_format->currentIndex();
    // Signals are held back while the list is emptied and refilled, so that listeners do not see
    // the passing selections.
    m_format->blockSignals(true);
    m_format->clear();
    // Countdown stands for both counting types here, since they offer the same four formats.
    for (int i = 0; i < clock_format_count(of_day ? CClock::time_of_day : CClock::countdown); ++i)
        m_format->addItem(clock_format_text(i));
    m_format->setCurrentIndex(format >= 0 && format < m_format->count() ? format : 0);
    m_format->blockSignals(false);

    m_group->setTitle(m_running ? QStringLiteral("N/A - Clock is running")
                                : of_day ? QStringLiteral("Time Offset") : QStringLiteral("Start Time"));
    // Hiding or disabling a box does not clear it, and Config reads it all the same. A choice made
    // for one type is thus still there when the user switches back.
    Check(id_am_pm)->setVisible(of_day && m_12_hour->isChecked());
    for (int id : {int(id_stop_at_zero), int(id_plus), int(id_minus)})
        Check(id)->setVisible(!of_day);
    m_12_hour->setEnabled(of_day);
    m_24_hour->setEnabled(of_day);
    // Narrowing a range also pulls the present value into it: a countdown of 100 hours turned into
    // a time of day becomes 24, and switching back does not restore the 100.
    m_hours->setRange(of_day ? -day_hours : -count_range, of_day ? day_hours : count_range);
    for (QSpinBox* part : {m_minutes, m_seconds})
        part->setRange(of_day ? -day_minutes : -count_range, of_day ? day_minutes : count_range);
    // The tenths settings depend on each other in steps: "Display only under" needs tenths on, and
    // the limit needs both.
    const bool tenths = Check(id_tenths)->isChecked();
    const bool under = Check(id_only_under)->isChecked();
    Check(id_tenths)->setEnabled(!of_day);
    Check(id_only_under)->setEnabled(!of_day && tenths);
    m_limit_minutes->setEnabled(!of_day && tenths && under);
    m_limit_seconds->setEnabled(!of_day && tenths && under);
    // A running clock keeps its type and time, but its format, separators and the other display
    // settings stay open to change.
    m_type->setEnabled(!m_running);
    for (QSpinBox* part : {m_hours, m_minutes, m_seconds})
        part->setEnabled(!m_running);
}

CClock::CONFIG CLOCK_DIALOG::Config() const
{
    CClock::CONFIG config;
    config.type = m_type->currentIndex();
    // A list with nothing selected has index -1, which is stored as format 0.
    config.format = std::max(0, m_format->currentIndex());
    // The current text is taken, not an index, so a separator typed by hand is kept too.
    config.hour_separator = m_hour_separator->currentText();
    config.minute_separator = m_minute_separator->currentText();
    config.leading_zeros = Check(id_leading_zeros)->isChecked();
    config.hours_24 = m_24_hour->isChecked();
    config.stop_at_zero = Check(id_stop_at_zero)->isChecked();
    config.plus_sign = Check(id_plus)->isChecked();
    config.minus_sign = Check(id_minus)->isChecked();
    config.am_pm = Check(id_am_pm)->isChecked();
    config.tenths = Check(id_tenths)->isChecked();
    config.tenths_only_under = Check(id_only_under)->isChecked();
    config.limit_minutes = m_limit_minutes->value();
    config.limit_seconds = m_limit_seconds->value();
    return config;
}

int32_t CLOCK_DIALOG::Hours() const
{
    return m_hours->value();
}

int32_t CLOCK_DIALOG::Minutes() const
{
    return m_minutes->value();
}

int32_t CLOCK_DIALOG::Seconds() const
{
    return m_seconds->value();
}

void CLOCK_DIALOG::Apply(CClock& clock) const
{
    clock.SetConfig(Config());
    // The clock's present state decides, not the one noted at opening, so a clock started in the
    // meantime keeps its time. For a paused clock the elapsed time stays: a countdown paused after
    // 10 s and changed from 60 to 30 then shows 20.
    if (!clock.IsRunning())
        clock.SetTime(Hours(), Minutes(), Seconds());
}
