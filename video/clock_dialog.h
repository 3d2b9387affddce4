// The Configure Clock dialog: a clock's type, format, separators, time, hour format, signs,
// stop at zero, AM/PM and tenths. The layout follows the type (a time of day has an offset
// and two formats, a countdown or countup a start time and four) and a running clock's
// type and time cannot be changed.
#pragma once

#include "video/clock.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QRadioButton;
class QSpinBox;

class CLOCK_DIALOG : public QDialog {
    Q_OBJECT

public:
    enum ITEM : int {
        id_ok = 1,
        id_cancel = 2,
        id_hours = 1920,
        id_type = 4868,
        id_format = 4870,
        id_hour_separator = 4873,
        id_minute_separator = 4876,
        id_minutes = 4881,
        id_seconds = 4883,
        id_leading_zeros = 4892,
        id_12_hour = 4894,
        id_24_hour = 4895,
        id_time_group = 4898,
        id_stop_at_zero = 4900,
        id_plus = 4901,
        id_minus = 4902,
        id_am_pm = 4903,
        id_limit_minutes = 4904,
        id_limit_seconds = 4906,
        id_tenths = 4908,
        id_only_under = 4909,
    };

    // For the clock's values, or the defaults of a new clock when there is none.
    CLOCK_DIALOG(const QString& title, const CClock* clock, QWidget* parent = nullptr);
    ~CLOCK_DIALOG() override;

    // The values as the controls hold them.
    CClock::CONFIG Config() const;
    int32_t Hours() const;
    int32_t Minutes() const;
    int32_t Seconds() const;
    // Puts the values into the clock: its settings, and its time unless it runs.
    void Apply(CClock& clock) const;

    QWidget* Item(int id) const;
    QComboBox* TypeList() const { return m_type; }
    QComboBox* FormatList() const { return m_format; }
    QSpinBox* HoursEdit() const { return m_hours; }
    QSpinBox* MinutesEdit() const { return m_minutes; }
    QSpinBox* SecondsEdit() const { return m_seconds; }
    QGroupBox* TimeGroup() const { return m_group; }
    // Lays the controls out for the type chosen (as a change of the type list does).
    void ApplyLayout();

private:
    QCheckBox* Check(int id) const;

    bool m_running = false;
    QComboBox* m_type = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_hour_separator = nullptr;
    QComboBox* m_minute_separator = nullptr;
    QSpinBox* m_hours = nullptr;
    QSpinBox* m_minutes = nullptr;
    QSpinBox* m_seconds = nullptr;
    QSpinBox* m_limit_minutes = nullptr;
    QSpinBox* m_limit_seconds = nullptr;
    QGroupBox* m_group = nullptr;
    QRadioButton* m_12_hour = nullptr;
    QRadioButton* m_24_hour = nullptr;
};
