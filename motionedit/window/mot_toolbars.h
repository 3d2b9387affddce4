// The motion window's four toolbars: the action bar (insert, delete, clear), the
// point-editing bar (the graph pane's tools), the rate bar (the motion's playback rate and
// units, the channel it affects, the transport buttons, GPI trigger and compositing order)
// and the value bar (the value of the current curve point).
//
// The rate and value bars start from the document and write back only what the operator
// edits: showing a value never changes the motion or marks it modified.
#pragma once

#include "core/notification.h"

#include <QToolBar>
#include <functional>

class CHAR_FILTER_EDIT;
class FORM_SPIN;
class MOT_CHILD_FRM;
class QComboBox;

// Command ids of the motion window's buttons and its Motion menu.
enum MOTION_WINDOW_COMMAND : int {
    id_motion_append = 33421, id_motion_clear = 33422, id_motion_insert = 33423, id_motion_delete = 33424,
    id_motion_units = 4696, id_motion_rate = 4697, id_motion_rate_spin = 4698, id_motion_stop = 4699,
    id_motion_pause = 4700, id_motion_play = 4701, id_motion_scrub = 4703, id_motion_value = 4705,
    id_motion_value_spin = 4706, id_motion_gpi = 4707, id_motion_pgm_over_prv = 4708,
    id_motion_prv_over_pgm = 4709, id_motion_channel = 4714,
};

// Motion messages the window and its bars use beyond those of the document.
enum MOTION_WINDOW_MESSAGE : uint16_t {
    motion_msg_scrub = 9259, motion_msg_play = 9260, motion_msg_stop = 9261, motion_msg_pause = 9262,
    motion_msg_composite_order = 9272, motion_msg_playing = 9273, motion_msg_ask_rate = 9290,
};

// What 9290 asks the rate bar to fill.
struct MOTION_RATE_QUERY {
    int32_t units = 0;
    int32_t answered = 0;
    double rate = 0.0;
};

class MOT_RATE_TOOLBAR : public QToolBar, public NOTIFY_TARGET {
    Q_OBJECT
public:
    // The rate spin's range (a typed rate may lie outside it).
    static constexpr int lowest_rate = 1;
    static constexpr int highest_rate = 1000;

    explicit MOT_RATE_TOOLBAR(QWidget* parent = nullptr);
    ~MOT_RATE_TOOLBAR() override;

    double Rate() const { return m_rate; }
    int Units() const { return m_units; }
    int AffectedChannel() const { return m_channel; }
    CHAR_FILTER_EDIT* RateEdit() const { return m_rate_edit; }
    FORM_SPIN* RateSpin() const { return m_spin; }
    QComboBox* UnitsCombo() const { return m_units_combo; }
    QComboBox* ChannelCombo() const { return m_channel_combo; }
    QAction* Button(int id) const;

    // The transport buttons run the frame's commands.
    void SetCommandRunner(std::function<void(int id)> run) { m_run = std::move(run); }
    void SetPauseImage(bool paused);
    void SetPlayPressed(bool pressed);
    // The controls shown from the fields.
    void LoadControls();

    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void OnRateEdited();
    void OnRateStepped(int delta);
    void PostRate();
    void StoreInDocument();

    double m_rate = 3.0;
    int m_units = 0;
    int m_channel = 4;
    CHAR_FILTER_EDIT* m_rate_edit = nullptr;
    FORM_SPIN* m_spin = nullptr;
    QComboBox* m_units_combo = nullptr;
    QComboBox* m_channel_combo = nullptr;
    std::function<void(int)> m_run;
};

class MOT_VALUE_TOOLBAR : public QToolBar, public NOTIFY_TARGET {
    Q_OBJECT
public:
    explicit MOT_VALUE_TOOLBAR(QWidget* parent = nullptr);

    // What an operator's edit of the value is handed to (the graph pane's current point).
    void SetValueSink(std::function<void(double)> sink) { m_sink = std::move(sink); }
    void SetRange(int lower, int upper, double step);
    // Shown when it differs from the value kept.
    void ShowValue(double value);
    double Value() const { return m_value; }
    double ClampValue(double value) const;
    CHAR_FILTER_EDIT* ValueEdit() const { return m_edit; }
    FORM_SPIN* ValueSpin() const { return m_spin; }

    intptr_t OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam) override;

private:
    void DisplayValue();
    void OnEdited();

    double m_value = 0.0;
    double m_step = 0.5;
    int m_upper = 0x7FFFFFFF;
    int m_lower = -0x7FFFFFFF;
    CHAR_FILTER_EDIT* m_edit = nullptr;
    FORM_SPIN* m_spin = nullptr;
    std::function<void(double)> m_sink;
};

// The action bar and the point-editing bar: each button runs `run` with its command id.
QToolBar* make_motion_action_toolbar(const std::function<void(int id)>& run, QWidget* parent);
QToolBar* make_motion_point_toolbar(const std::function<void(int id)>& run, QWidget* parent);
// The toolbar's button of that command id, else null.
QAction* toolbar_action(const QToolBar& bar, int id);
