/*
 * Builds the motion window's toolbars: button tables become actions that hand their id to a
 * callback, and two bars add number fields, arrows and drop-down lists. The rate bar keeps rate,
 * units and channel in its members; an operator's edit changes a member first and is then written
 * to the document, with a notification as well when rate or units are concerned. Notifications
 * from elsewhere take the shorter path, into the members and controls only. The value bar holds
 * one number within a range and passes edits to a sink instead of a document. Both bars lock their
 * fields while a motion plays.
 */
#include "motionedit/window/mot_toolbars.h"

#include "motion/motion_doc.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/window/motion_choice_lists.h"
#include "shell/controls/num_edit.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <iterator>

namespace
{
// Tool tip and prompt: the string table's "prompt\ntip" pairs.
struct BAR_BUTTON {
    int id;        // 0: a separator
    bool checkable;
    const char16_t* text;
};

const BAR_BUTTON action_buttons[] = {
    {id_motion_insert, false, u"Insert a new action\nNew action"},
    {id_motion_delete, false, u"Delete currently selected action\nDelete action"},
    {id_motion_clear, false, u"Clear all motion actions\nClear motion"},
};

const BAR_BUTTON point_buttons[] = {
    {33654, true, u"Edit points\nEdit points"},   {33655, true, u"Insert points\nInsert points"},
    {33656, false, u"Delete points\nDelete points"}, {0, false, nullptr},
    {33659, false, u"Previous point\nPrevious point"}, {33658, false, u"Next point\nNext point"},
    {0, false, nullptr},
    {33660, true, u"Move\nMove"},                 {33661, true, u"Line\nLine"},
    {33662, true, u"Curve\nCurve"},               {0, false, nullptr},
    {33663, true, u"Cusp\nCusp"},                 {33664, true, u"Smooth\nSmooth"},
    {33665, true, u"Symmetrical\nSymmetrical"},   {0, false, nullptr},
    {33737, false, u"Reset to Default\nReset to Default"},
};

// These buttons follow the rate bar's fields on the same bar; the other two tables each fill a bar
// of their own.
const BAR_BUTTON transport_buttons[] = {
    {id_motion_stop, false, u"Stop the current motion\nStop"},
    {id_motion_pause, true, u"Pause the current motion\nPause"},
    {id_motion_play, true, u"Play the current motion\nPlay"},
    {id_motion_scrub, true, u"Enable the ability to use the scrub control\nEnable scrubbing"},
    {0, false, nullptr},
    {id_motion_gpi, true, u"Wait for GPI trigger before running motion\nGPI trigger"},
    {0, false, nullptr},
    {id_motion_pgm_over_prv, true, u"Composite Program over Preview\nPgm over Prv"},
    {id_motion_prv_over_pgm, true, u"Composite Preview over Program\nPrv over Pgm"},
};

// Adds the rows in table order. Each action carries its id as data, which is how toolbar_action
// finds it again, and keeps its own copy of run, so the caller's function object need not outlive
// the call. An empty run makes a click do nothing.
void add_motion_bar_buttons(QToolBar& bar, const BAR_BUTTON* rows, size_t count, const std::function<void(int)>& run)
{
    for (size_t n = 0; n < count; ++n) {
        const BAR_BUTTON& row = rows[n];
        if (!row.id) {
            bar.addSeparator();
            continue;
        }
        const QString text = QString::fromUtf16(row.text);
        // Field 0 is the prompt and field 1 the tip: "Stop the current motion\nStop" gives the
        // button "Stop" and the status line "Stop the current motion".
        QAction* action = bar.addAction(text.section(u'\n', 1));
        action->setData(row.id);
        action->setStatusTip(text.section(u'\n', 0, 0));
        action->setToolTip(text.section(u'\n', 1));
        action->setCheckable(row.checkable);
        action->setObjectName(QStringLiteral("command_%1").arg(row.id));
        const int id = row.id;
        // Qt raises triggered for a click but not for setChecked, so code that sets a button's
        // state does not run its command.
        QObject::connect(action, &QAction::triggered, &bar, [run, id] {
            if (run)
                run(id);
        });
    }
}

// Looked up at each use rather than kept, and it can be null, so callers test the result.
MOTION_DOC* rate_bar_document()
{
    return get_motion_doc(0);
}

// Two decimals: 1 becomes "1.00" and 12.5 becomes "12.50".
QString rate_bar_text(double rate)
{
    return QString::asprintf("%3.2f", rate);
}

// Playing locks the fields unless the sender asks to keep them: (1, 0) locks, (1, 1) does not, and
// a zero first value unlocks whatever the second is.
bool bar_locked_by_playing(uintptr_t playing, intptr_t keep_enabled)
{
    return playing != 0 && keep_enabled == 0;
}

// The character set here has no minus sign. The value bar replaces it through SetRange when its
// range goes below zero.
CHAR_FILTER_EDIT* make_motion_number_edit(int id, int width, int most, QWidget* parent)
{
    auto* edit = new CHAR_FILTER_EDIT(parent);
    edit->setObjectName(QStringLiteral("item_%1").arg(id));
    edit->SetDigitsAllowed(true);
    edit->SetAllowedChars(QStringLiteral("\b\t. "));
    edit->setMaxLength(most);
    edit->setFixedWidth(width);
    return edit;
}

QComboBox* make_motion_choice_combo(int id, int width, const CHOICE_LIST& list, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("item_%1").arg(id));
    combo->setFixedWidth(width);
    list.FillCombo(*combo);
    return combo;
}
} // namespace

// Null when no button has the id. Separators and the bar's embedded widgets carry no data, which
// reads as 0, so only nonzero ids identify a button.
QAction* toolbar_action(const QToolBar& bar, int id)
{
    for (QAction* action : bar.actions())
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    return nullptr;
}

// The parent owns the bar; without one, that falls to the caller.
QToolBar* make_motion_action_toolbar(const std::function<void(int id)>& run, QWidget* parent)
{
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("motion_action_bar"));
    add_motion_bar_buttons(*bar, action_buttons, std::size(action_buttons), run);
    return bar;
}

QToolBar* make_motion_point_toolbar(const std::function<void(int id)>& run, QWidget* parent)
{
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QStringLiteral("motion_point_bar"));
    add_motion_bar_buttons(*bar, point_buttons, std::size(point_buttons), run);
    return bar;
}

// ---- MOT_RATE_TOOLBAR ----

MOT_RATE_TOOLBAR::MOT_RATE_TOOLBAR(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("motion_rate_bar"));
    m_rate_edit = make_motion_number_edit(id_motion_rate, 48, 6, this);
    m_rate_edit->setToolTip(QStringLiteral("Playback rate"));
    m_spin = new FORM_SPIN(this);
    m_spin->setObjectName(QStringLiteral("item_%1").arg(id_motion_rate_spin));
    m_spin->SetRange(lowest_rate, highest_rate);
    m_units_combo = make_motion_choice_combo(id_motion_units, 80, rate_units_list(), this);
    m_units_combo->setToolTip(QStringLiteral("Units of playback rate"));
    m_channel_combo = make_motion_choice_combo(id_motion_channel, 112, affected_channel_list(), this);
    m_channel_combo->setToolTip(QStringLiteral("Affected channel"));
    addWidget(m_rate_edit);
    addWidget(m_spin);
    addSeparator();
    addWidget(m_units_combo);
    addWidget(m_channel_combo);
    addSeparator();
    // Reads m_run at the click, not now, so a callback set after construction still takes effect.
    add_motion_bar_buttons(*this, transport_buttons, std::size(transport_buttons), [this](int id) {
        if (m_run)
            m_run(id);
    });

    // The motion's own settings when there is one; a new bar's otherwise.
    if (MOTION_DOC* document = rate_bar_document()) {
        m_rate = document->GetRate();
        m_units = int(document->GetRateUnits());
        // A channel the list does not know (a new motion's 0) shows "Channel same".
        const int channel = int(document->GetAffectedChannel());
        // The fallback stays in the bar for now: the document's channel is not rewritten until an
        // operator edit calls StoreInDocument.
        m_channel = affected_channel_list().FindRow(channel) ? channel : 4;
    }
    LoadControls();

    // Operator edits only: a text the program shows raises no edit.
    connect(m_rate_edit, &QLineEdit::textEdited, this, [this] { OnRateEdited(); });
    // Text that is no number never reached m_rate, so the last good rate can be put back when
    // editing ends: with m_rate at 2.5 the field returns to "2.50".
    connect(m_rate_edit, &QLineEdit::editingFinished, this, [this] {
        if (!m_rate_edit->IsValidReal())
            m_rate_edit->setText(rate_bar_text(m_rate));
    });
    connect(m_spin, &FORM_SPIN::Stepped, this, [this](int delta) { OnRateStepped(delta); });
    connect(m_units_combo, &QComboBox::activated, this, [this] {
        ddx_choice_combo(true, *m_units_combo, m_units, rate_units_list());
        PostRate();
        StoreInDocument();
    });
    // No PostRate here, since that message carries only units and rate; the channel goes to the
    // document alone.
    connect(m_channel_combo, &QComboBox::activated, this, [this] {
        ddx_choice_combo(true, *m_channel_combo, m_channel, affected_channel_list());
        StoreInDocument();
    });
    for (uint16_t message : {uint16_t(motion_rate_changed), uint16_t(motion_affected_channel),
                             uint16_t(motion_msg_ask_rate), uint16_t(motion_msg_playing)})
        motion_notifier().Subscribe(message, this);
    // The graph and timing panes learn the rate the bar starts with.
    PostRate();
}

MOT_RATE_TOOLBAR::~MOT_RATE_TOOLBAR() = default;

QAction* MOT_RATE_TOOLBAR::Button(int id) const
{
    return toolbar_action(*this, id);
}

// Copies the members into the controls. Neither setText nor filling the lists from code raises the
// signals connected above (textEdited, activated), so OnNotify can call this without starting
// another edit.
void MOT_RATE_TOOLBAR::LoadControls()
{
    m_rate_edit->setText(rate_bar_text(m_rate));
    ddx_choice_combo(false, *m_units_combo, m_units, rate_units_list());
    ddx_choice_combo(false, *m_channel_combo, m_channel, affected_channel_list());
}

// Runs at every keystroke: typing 12 applies 1 and then 12. Text that does not parse leaves the
// members and the document alone. The field is not reformatted here, which would disturb the
// typing.
void MOT_RATE_TOOLBAR::OnRateEdited()
{
    double rate = 0.0;
    if (!parse_real_strict(m_rate_edit->text(), rate))
        return;
    m_rate = rate;
    ddx_choice_combo(true, *m_units_combo, m_units, rate_units_list());
    ddx_choice_combo(true, *m_channel_combo, m_channel, affected_channel_list());
    PostRate();
    StoreInDocument();
}

void MOT_RATE_TOOLBAR::OnRateStepped(int delta)
{
    // A rate of nothing plays nothing: the arrows stay within the range, and a step past
    // an end changes nothing.
    const double rate = m_spin->StepValue(m_rate, delta);
    if (rate == m_rate)
        return;
    // Set before the three calls below, which all read m_rate. LoadControls is needed because the
    // arrows do not change the field themselves.
    m_rate = rate;
    LoadControls();
    PostRate();
    StoreInDocument();
}

// The units travel in wparam and the rate in lparam, packed by motion_rate_message_value.
// Receivers must unpack it with motion_rate_of_message, as OnNotify does; a plain integer
// conversion would turn 2.5 into 2.
void MOT_RATE_TOOLBAR::PostRate()
{
    motion_notifier().Notify(this, motion_rate_changed, uintptr_t(m_units), motion_rate_message_value(m_rate),
                             NOTIFY_CHANNEL::mode_post, nullptr);
}

// Writes all three settings, whichever one changed, and marks the document modified. Call it for
// operator edits only. Without a document the settings live on in the bar's members.
void MOT_RATE_TOOLBAR::StoreInDocument()
{
    MOTION_DOC* document = rate_bar_document();
    if (!document)
        return;
    document->SetRate(m_rate);
    document->SetRateUnits(uint32_t(m_units));
    document->SetAffectedChannel(uint32_t(m_channel));
    document->SetModified(true);
}

// Qt flips a checkable button by itself on a click; this sets it to the given state without
// running the pause command.
void MOT_RATE_TOOLBAR::SetPauseImage(bool paused)
{
    if (QAction* pause = Button(id_motion_pause); pause && pause->isChecked() != paused)
        pause->setChecked(paused);
}

void MOT_RATE_TOOLBAR::SetPlayPressed(bool pressed)
{
    if (QAction* play = Button(id_motion_play); play && play->isChecked() != pressed)
        play->setChecked(pressed);
}

intptr_t MOT_RATE_TOOLBAR::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case motion_rate_changed:
        // Members and controls only: posting again from here would answer a rate message with
        // another one, and storing would mark the document modified without an edit.
        m_units = int(wparam);
        m_rate = motion_rate_of_message(lparam);
        LoadControls();
        return 0;
    case motion_affected_channel:
        m_channel = int(wparam);
        LoadControls();
        return 0;
    case motion_msg_ask_rate:
        // The answer is written straight into the asker's structure, so that must stay alive until
        // the call returns; answered tells the asker that the fields were filled.
        if (auto* query = reinterpret_cast<MOTION_RATE_QUERY*>(lparam)) {
            query->units = m_units;
            query->rate = m_rate;
            query->answered = 1;
        }
        return 1;
    case motion_msg_playing: {
        const bool enabled = !bar_locked_by_playing(wparam, lparam);
        // Only the fields are locked. The transport buttons stay enabled, so a playing motion can
        // still be stopped or paused.
        for (QWidget* control : {static_cast<QWidget*>(m_rate_edit), static_cast<QWidget*>(m_spin),
                                 static_cast<QWidget*>(m_units_combo), static_cast<QWidget*>(m_channel_combo)})
            control->setEnabled(enabled);
        return 0;
    }
    default: return 0;
    }
}

// ---- MOT_VALUE_TOOLBAR ----

MOT_VALUE_TOOLBAR::MOT_VALUE_TOOLBAR(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("motion_value_bar"));
    m_edit = make_motion_number_edit(id_motion_value, 60, 8, this);
    m_edit->setAlignment(Qt::AlignRight);
    m_edit->setToolTip(QStringLiteral("Current value"));
    m_spin = new FORM_SPIN(this);
    m_spin->setObjectName(QStringLiteral("item_%1").arg(id_motion_value_spin));
    addWidget(m_edit);
    addWidget(m_spin);
    // Needs both the field and the arrows to exist, as it sets the limits of one and the permitted
    // characters of the other.
    SetRange(m_lower, m_upper, m_step);
    DisplayValue();
    connect(m_edit, &QLineEdit::textEdited, this, [this] { OnEdited(); });
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        if (!m_edit->IsValidReal())
            DisplayValue();
    });
    connect(m_spin, &FORM_SPIN::Stepped, this, [this](int delta) {
        // Only the sign of delta counts: with m_step 0.5, a delta of -3 steps by -0.5. The result
        // is clamped again, and a step that changes nothing does not reach the sink.
        const double value = ClampValue(m_spin->StepValue(m_value, delta < 0 ? -m_step : m_step));
        if (value == m_value)
            return;
        m_value = value;
        DisplayValue();
        if (m_sink)
            m_sink(m_value);
    });
    motion_notifier().Subscribe(motion_msg_playing, this);
}

// Leaves the value and the shown text as they are; the new limits apply from the next ClampValue.
// A minus sign can be typed only if a bound is negative: -10 to 10 permits it, 0 to 100 does not.
void MOT_VALUE_TOOLBAR::SetRange(int lower, int upper, double step)
{
    m_lower = lower;
    m_upper = upper;
    m_step = step;
    m_spin->SetRange(lower, upper);
    m_edit->SetAllowedChars(lower >= 0 && upper >= 0 ? QStringLiteral("\b\t. ") : QStringLiteral("\b\t. -"));
}

double MOT_VALUE_TOOLBAR::ClampValue(double value) const
{
    if (value > m_upper)
        return m_upper;
    if (value < m_lower)
        return m_lower;
    // Never a negative zero on show.
    if (value > -0.01 && value < 0.0)
        return 0.0;
    return value;
}

// Clamps only what is shown; m_value keeps its own number.
void MOT_VALUE_TOOLBAR::DisplayValue()
{
    m_edit->setText(QString::asprintf("%4.2f", ClampValue(m_value)));
}

// For values set by the program, so the sink is not called. The early return also protects typing:
// after the operator types 5, a ShowValue(5) coming back leaves "5" in place instead of rewriting
// it as "5.00".
void MOT_VALUE_TOOLBAR::ShowValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    DisplayValue();
}

void MOT_VALUE_TOOLBAR::OnEdited()
{
    double value = 0.0;
    if (!parse_real_strict(m_edit->text(), value))
        return;
    // The sink gets the clamped number: with an upper bound of 100, typing 150 sends 100. Unlike
    // the arrows, typing calls the sink even when the value stays the same.
    m_value = ClampValue(value);
    if (m_sink)
        m_sink(m_value);
}

intptr_t MOT_VALUE_TOOLBAR::OnNotify(uint16_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == motion_msg_playing) {
        const bool enabled = !bar_locked_by_playing(wparam, lparam);
        m_edit->setEnabled(enabled);
        m_spin->setEnabled(enabled);
    }
    return 0;
}
