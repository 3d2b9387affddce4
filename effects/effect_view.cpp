#include "effects/effect_view.h"

#include "core/choice.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/textinput/keyboard.h"
#include "effects/command_effect.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/effect_doc_hooks.h"
#include "effects/effect_documents.h"
#include "effects/effect_edit.h"
#include "effects/effect_motion_link.h"
#include "effects/null_effect.h"
#include "effects/seq_doc.h"
#include "effects/effect_target.h"
#include "pixels/fbuf.h"
#include "klang/kval.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "model/kgen_doc.h"
#include "platform/control_table.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/ownerdraw_button.h"
#include "shell/desktop_manager.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>
#include <utility>

namespace
{
// clang-format off
// Form 239, "Effect Playback": a bar of two rows, the labels above their controls.
const CONTROL_ROW form_rows[] = {
    {-1, control_label, u"&Channel", {4, 2, 76, 16}},
    {EFFECT_VIEW::id_channel, control_drop_list, u"", {4, 20, 76, 24}},
    {-1, control_label, u"&Effect", {84, 2, 120, 16}},
    {EFFECT_VIEW::id_effect, control_edit, u"", {84, 20, 124, 24}},
    {EFFECT_VIEW::id_effect_list, control_owner_button, u"", {208, 20, 20, 24}},
    {-1, control_label, u"&Layers", {232, 2, 80, 16}},
    {EFFECT_VIEW::id_layers, control_drop_list, u"", {232, 20, 84, 24}},
    {-1, control_label, u"&Rate", {320, 2, 56, 16}},
    {EFFECT_VIEW::id_rate, control_edit, u"", {320, 20, 56, 24}},
    {-1, control_label, u"&Units", {380, 2, 96, 16}},
    {EFFECT_VIEW::id_units, control_drop_list, u"", {380, 20, 112, 24}},
    {EFFECT_VIEW::id_options, control_push_button, u"&Options...", {496, 2, 76, 20}},
    {EFFECT_VIEW::id_motion, control_push_button, u"Motion...", {496, 24, 76, 20}},
    {EFFECT_VIEW::id_hold, control_check_box, u"&Hold", {578, 20, 56, 22}},
    {EFFECT_VIEW::id_stop, control_owner_button, u"STOP", {638, 4, 48, 40}},
    {EFFECT_VIEW::id_pause, control_owner_button, u"PAWS", {688, 4, 48, 40}},
    {EFFECT_VIEW::id_run, control_owner_button, u"RUN", {738, 4, 48, 40}},
};
// clang-format on
constexpr QSize form_size(790, 48);

// The control type of each form state.
constexpr int32_t playback_rate_preset = 5;
constexpr int32_t playback_rate_adjust = 6;

// The transport buttons' pictures: the caption on the button's face, a lit face when
// checked.
void register_transport_bitmaps()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const struct {
        const char* name;
        QColor face;
    } buttons[] = {{"STOP", QColor(200, 40, 40)}, {"PAWS", QColor(210, 170, 30)}, {"RUN", QColor(40, 160, 60)}};
    for (const auto& button : buttons) {
        for (const bool checked : {false, true}) {
            QImage image(40, 32, QImage::Format_RGB32);
            image.fill(checked ? button.face : QColor(192, 192, 192));
            QPainter painter(&image);
            painter.setPen(checked ? Qt::white : button.face.darker(130));
            QFont font = painter.font();
            font.setBold(true);
            font.setPixelSize(11);
            painter.setFont(font);
            painter.drawText(image.rect(), Qt::AlignCenter, QString::fromLatin1(button.name));
            painter.end();
            const QString name = QString::fromLatin1(button.name) + (checked ? QStringLiteral("_CHK") : QString());
            if (button_bitmap(name).isNull())
                register_button_bitmap(name, image);
        }
    }
    // 252: the arrow that opens the effect list.
    if (button_bitmap(QStringLiteral("#252")).isNull()) {
        QImage arrow(12, 12, QImage::Format_RGB32);
        arrow.fill(QColor(192, 192, 192));
        QPainter painter(&arrow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.setPen(Qt::NoPen);
        const QPointF points[] = {{2, 4}, {10, 4}, {6, 9}};
        painter.drawPolygon(points, 3);
        painter.end();
        register_button_bitmap(QStringLiteral("#252"), arrow);
    }
}

template <class T> T* item_as(const EFFECT_VIEW& view, int id)
{
    return qobject_cast<T*>(view.Item(id));
}

bool is_keypad_digit(const QKeyEvent& event)
{
    return (event.modifiers() & Qt::KeypadModifier) && event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9;
}

// ---- efx_preset ----
constexpr unsigned efx_preset_title_id = 4484;
const PARAMETER_TABLE_ENTRY efx_preset_params[] = {
    {u"preset", u"preset rate", PT_INT | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(9), 0,
     nullptr, nullptr},
};
const COMMAND_DATA efx_preset_rows[] = {
    {u"efx_preset", u"Select an preset playback rate", efx_preset_params, 0x420, u"reset effect preset"},
};
void glue_efx_preset(KVAL* c, int)
{
    cmd_efx_preset(glue::int_arg(c[0], 9));
}
const COMMAND_HANDLER efx_preset_handlers[] = {
    COMMAND_HANDLER_ROW(u"efx_preset", glue_efx_preset, cmd_efx_preset),
    {},
};

MOTION_WINDOW_STATE g_window_state = nullptr;

int window_state(DIVUD_DOC* motion)
{
    if (g_window_state)
        return g_window_state(motion);
    CHILD_FRAME* frame = motion ? frame_of_document(motion) : nullptr;
    return frame ? (frame->isVisible() ? 1 : 0) : -1;
}

// The motion document with a window, or null.
DIVUD_DOC* motion_with_window()
{
    DIVUD_DOC* motion = effect_motion_link().Document(0);
    return motion && window_state(motion) >= 0 ? motion : nullptr;
}

bool motion_window_visible(DIVUD_DOC* motion)
{
    return window_state(motion) == 1;
}
} // namespace

MOTION_WINDOW_STATE set_motion_window_state(MOTION_WINDOW_STATE state)
{
    return std::exchange(g_window_state, state);
}

EFFECT_VIEW* effect_view_of(EFFECT_DOC* document)
{
    if (!document)
        return nullptr;
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* form = qobject_cast<EFFECT_VIEW*>(view))
            return form;
    return nullptr;
}

void cmd_efx_preset(int32_t preset)
{
    if (EFFECT_VIEW* view = effect_view_of(get_effect_doc(false)))
        view->ApplyPreset(preset);
}

void register_effect_view()
{
    register_view_class(QStringLiteral("EFFECT_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new EFFECT_VIEW; });
}

// ---------------------------------------------------------------------------------------
// Construction

EFFECT_VIEW::EFFECT_VIEW(QWidget* parent) : DOC_VIEW(parent), m_effect(new NULL_EFFECT)
{
    setObjectName(QStringLiteral("EFFECT_VIEW"));
    BuildForm();
    for (const uint16_t message :
         {msg_time_changed, msg_editor_changed, msg_structure_changed, msg_channel_changed, msg_timing_link,
          msg_render_changed, msg_stop, msg_pause, msg_play, msg_stepping_switch, msg_leave_stepping,
          msg_composite_order, msg_motion_loaded})
        motion_notifier().Subscribe(message, this);
    InstallHooks();
}

EFFECT_VIEW::~EFFECT_VIEW()
{
    // A form closed while its effect plays stops it first: nothing it started outlives it.
    if (EFFECT_DOC* document = Document(); document && document->IsPlaying() && document->Sequence())
        document->Sequence()->Cancel();
    if (m_program_attached)
        sequence_output().Detach();
    motion_notifier().Unsubscribe(this);
    if (m_previous_hooks)
        set_effect_doc_hooks(*m_previous_hooks);
    SetPauseLamp(0);
}

void EFFECT_VIEW::BuildForm()
{
    register_transport_bitmaps();
    m_form = new FFORM_VIEW(this);
    m_form->setObjectName(QStringLiteral("Effect Playback"));
    m_form->resize(form_size);
    build_controls(m_form, form_rows);
    for (const int id : {id_stop, id_pause, id_run}) {
        auto* button = new BITMAP_BUTTON(m_form);
        button->SubclassWithTextBitmap(id, m_form, OWNERDRAW_BUTTON::own_check_state);
        button->setFocusPolicy(Qt::TabFocus);
    }
    m_effect_edit = new EFFECT_EDIT(m_form);
    m_effect_edit->SubclassItem(id_effect, m_form);
    auto* list_button = new BITMAP_BUTTON(m_form);
    list_button->SubclassWithBitmapIds(id_effect_list, m_form, 0, 252, 0);
    const std::pair<int, const CHOICE_TABLE_ENTRY*> combos[] = {
        {id_channel, effect_channel_choices}, {id_layers, effect_components_choices}, {id_units, rate_unit_choices}};
    for (const auto& [id, choices] : combos) {
        auto* combo = new FCOMBO(m_form);
        combo->SubclassItem(id, m_form, FCOMBO::underscores_as_blanks);
        combo->FillFromChoiceTable(choices, nullptr);
    }
    auto* rate = new NUM_EDIT(m_form);
    rate->SubclassWithBuddy(id_rate, m_form, 0, 0);
    rate->SetRange(0.0, 1000.0);
    rate->SetStep(0.1);

    // Tool tips: the status text, then the tip.
    const struct {
        int id;
        const char* status;
        const char* tip;
    } tips[] = {{id_stop, "Stop Effect playback", "Stop Effect"},
                {id_pause, "Pause/resume the current Effect", "Pause/resume Effect"},
                {id_run, "Play the current Effect", "Play Effect"},
                {id_effect_list, "Display list of effects", "Display list of effects"}};
    for (const auto& tip : tips)
        if (QWidget* button = Item(tip.id)) {
            button->setStatusTip(QString::fromLatin1(tip.status));
            button->setToolTip(QString::fromLatin1(tip.tip));
        }
    if (auto* run = item_as<QAbstractButton>(*this, id_run))
        run->setCheckable(true);
    if (auto* pause = item_as<QAbstractButton>(*this, id_pause))
        pause->setCheckable(true);

    // Each label names the control below it, its underlined letter reaching that control.
    for (QLabel* label : m_form->findChildren<QLabel*>())
        for (QWidget* control : m_form->findChildren<QWidget*>())
            if (control != label && control->parentWidget() == m_form && control->x() == label->x() &&
                control->y() > label->y() && !qobject_cast<QLabel*>(control))
                label->setBuddy(control);
    // Every key of every control passes the form first.
    m_form->installEventFilter(this);
    for (QWidget* child : m_form->findChildren<QWidget*>())
        child->installEventFilter(this);
    Connect();
    setMinimumSize(form_size);
    resize(form_size);
    ShowEffectName();
    ShowValues();
    UpdateControls();
}

void EFFECT_VIEW::Connect()
{
    if (auto* run = item_as<QAbstractButton>(*this, id_run))
        connect(run, &QAbstractButton::clicked, this, [this] { OnRunButton(); });
    if (auto* pause = item_as<QAbstractButton>(*this, id_pause))
        connect(pause, &QAbstractButton::clicked, this, [this] { OnPauseButton(); });
    if (auto* stop = item_as<QAbstractButton>(*this, id_stop))
        connect(stop, &QAbstractButton::clicked, this, [this] { OnStopButton(); });
    if (auto* hold = item_as<QAbstractButton>(*this, id_hold))
        connect(hold, &QAbstractButton::clicked, this, [this] { OnHold(); });
    if (auto* options = item_as<QAbstractButton>(*this, id_options))
        connect(options, &QAbstractButton::clicked, this, [this] { OnOptions(); });
    if (auto* motion = item_as<QAbstractButton>(*this, id_motion))
        connect(motion, &QAbstractButton::clicked, this, [this] { OnMotion(); });
    if (auto* list = item_as<QAbstractButton>(*this, id_effect_list))
        connect(list, &QAbstractButton::clicked, this, [this] {
            m_effect_edit->ShowEffectMenu();
            m_effect_edit->setFocus();
        });
    for (const int id : {id_channel, id_layers, id_units})
        if (auto* combo = item_as<FCOMBO>(*this, id))
            connect(combo, &QComboBox::activated, this, [this, id] { OnComboChange(id); });
    if (auto* rate = item_as<NUM_EDIT>(*this, id_rate))
        connect(rate, &QLineEdit::textEdited, this, [this] {
            TakeControlValues();
            if (EFFECT* effect = GetEffect())
                effect->SetRate(m_values.rate);
            MarkModified();
        });
    connect(m_effect_edit, &EFFECT_EDIT::changed, this, [this] { OnEffectNameChanged(); });
}

void EFFECT_VIEW::InstallHooks()
{
    EFFECT_DOC_HOOKS hooks = effect_doc_hooks();
    m_previous_hooks = std::make_unique<EFFECT_DOC_HOOKS>(hooks);
    QPointer<EFFECT_VIEW> self(this);
    hooks.form_effect = [self]() -> EFFECT* {
        if (!self)
            return nullptr;
        self->TakeControlValues();
        return self->GetEffect();
    };
    hooks.form_load = [self](EFFECT* effect) {
        if (!self)
            return false;
        self->LoadEffectFields(effect);
        self->SetEffect(effect);
        return true;
    };
    hooks.form_reload = [self] {
        if (self)
            self->ShowValues();
    };
    // A run started or ended. One another caller started (perform_effect from a macro, not
    // a single frame) shows its effect in the form, so that RUN plays it again.
    hooks.refresh_controls = [self] {
        if (!self)
            return;
        EFFECT_DOC* document = self->Document();
        EFFECT* playing = document && document->IsPlaying() ? document->GetEffect() : nullptr;
        if (playing && playing != self->GetEffect() && !playing->HasSingleFrameRequest()) {
            self->LoadEffectFields(playing);
            self->SetEffect(playing);
        }
        self->UpdateControls();
    };
    hooks.show_rate = [self](double rate) {
        if (self)
            self->ShowRate(rate);
    };
    set_effect_doc_hooks(hooks);
}

void EFFECT_VIEW::OnInitialUpdate()
{
    DOC_VIEW::OnInitialUpdate();
    ShowValues();
    UpdateControls();
}

void EFFECT_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    ShowValues();
    UpdateControls();
}

void EFFECT_VIEW::OnActivateView(bool active)
{
    if (!active)
        return;
    if (EFFECT_DOC* document = Document())
        document->SetActiveView(this);
}

void EFFECT_VIEW::resizeEvent(QResizeEvent* event)
{
    DOC_VIEW::resizeEvent(event);
    if (m_form)
        m_form->resize(std::max(width(), form_size.width()), std::max(height(), form_size.height()));
}

QWidget* EFFECT_VIEW::Item(int id) const
{
    return m_form ? dlg_item(m_form, id) : nullptr;
}

EFFECT_DOC* EFFECT_VIEW::Document() const
{
    if (auto* document = dynamic_cast<EFFECT_DOC*>(static_cast<DIVUD_DOC*>(GetDocument())))
        return document;
    return get_effect_doc(false);
}

// ---------------------------------------------------------------------------------------
// The form's effect and values

EFFECT* EFFECT_VIEW::GetEffect() const
{
    return m_effect.get();
}

void EFFECT_VIEW::LoadEffectFields(EFFECT* effect)
{
    if (!effect)
        return;
    m_values.hold = effect->GetControl() == control_hold ? 1 : 0;
    // A delay event stays one when Hold is switched off again.
    m_values.delay = effect->GetControl() == control_delay ? 1 : 0;
    m_values.delay_time = effect->GetDelay();
    m_values.channel = effect->GetChannelKeyword();
    m_values.components = effect->GetComponentsKeyword();
    m_values.rate = effect->GetStoredRate();
    m_values.units = effect->GetUnitsKeyword();
}

void EFFECT_VIEW::SetEffect(EFFECT* effect)
{
    if (effect)
        m_effect = effect;
    ShowEffectName();
    ShowValues();
    UpdateControls();
}

void EFFECT_VIEW::ApplyHold()
{
    EFFECT* effect = GetEffect();
    if (!effect)
        return;
    effect->SetControl(m_values.hold ? control_hold : m_values.delay ? control_delay : control_none);
}

void EFFECT_VIEW::ShowRate(double rate)
{
    if (EFFECT* effect = GetEffect())
        effect->SetRate(rate);
    RefreshRate();
}

void EFFECT_VIEW::ApplyPreset(int32_t preset)
{
    if (EFFECT* effect = GetEffect())
        effect->SetPreset(preset);
    RefreshRate();
}

void EFFECT_VIEW::RefreshRate()
{
    if (EFFECT* effect = GetEffect()) {
        m_values.rate = effect->GetStoredRate();
        m_values.units = effect->GetUnitsKeyword();
    }
    ShowValues();
    MarkModified();
}

void EFFECT_VIEW::TakeControlValues()
{
    if (auto* hold = item_as<QAbstractButton>(*this, id_hold))
        m_values.hold = hold->isChecked() ? 1 : 0;
    if (auto* channel = item_as<FCOMBO>(*this, id_channel))
        channel->ExchangeText(exchange_save, m_values.channel, nullptr);
    if (auto* layers = item_as<FCOMBO>(*this, id_layers))
        layers->ExchangeText(exchange_save, m_values.components, nullptr);
    if (auto* units = item_as<FCOMBO>(*this, id_units))
        units->ExchangeText(exchange_save, m_values.units, nullptr);
    if (auto* rate = item_as<NUM_EDIT>(*this, id_rate)) {
        double value = m_values.rate;
        if (rate->ReadValue(value))
            m_values.rate = std::clamp(value, 0.0, 1000.0);
    }
}

void EFFECT_VIEW::ShowValues()
{
    if (m_showing)
        return;
    m_showing = true;
    if (auto* hold = item_as<QAbstractButton>(*this, id_hold))
        hold->setChecked(m_values.hold != 0);
    if (auto* channel = item_as<FCOMBO>(*this, id_channel))
        channel->ExchangeText(exchange_load, m_values.channel, nullptr);
    if (auto* layers = item_as<FCOMBO>(*this, id_layers))
        layers->ExchangeText(exchange_load, m_values.components, nullptr);
    if (auto* units = item_as<FCOMBO>(*this, id_units))
        units->ExchangeText(exchange_load, m_values.units, nullptr);
    if (auto* rate = item_as<NUM_EDIT>(*this, id_rate))
        rate->ExchangeDouble(exchange_load, m_values.rate, false);
    m_showing = false;
}

void EFFECT_VIEW::ShowEffectName()
{
    if (EFFECT* effect = GetEffect(); effect && m_effect_edit)
        m_effect_edit->SetEffect(effect->GetType(), MotionFileOf(effect));
}

QString EFFECT_VIEW::MotionFileOf(EFFECT* effect) const
{
    QString name;
    effect_motion_link().MotionName(effect, &name);
    return name;
}

void EFFECT_VIEW::MarkModified()
{
    if (EFFECT_DOC* document = Document())
        document->SetModified(true);
}

void EFFECT_VIEW::UpdateControls()
{
    const bool playing = IsPlaying();
    const bool paused = IsPaused();
    if (auto* run = item_as<OWNERDRAW_BUTTON>(*this, id_run)) {
        run->setChecked(playing && !paused);
        run->SetCheck(playing && !paused ? 1 : 0);
    }
    if (auto* pause = item_as<OWNERDRAW_BUTTON>(*this, id_pause)) {
        pause->setEnabled(paused);
        pause->setChecked(paused);
        pause->SetCheck(paused ? 1 : 0);
    }
    if (QWidget* stop = Item(id_stop))
        stop->setEnabled(playing);
    EFFECT* effect = GetEffect();
    if (QWidget* options = Item(id_options))
        options->setEnabled(effect && effect->HasOptions());
    if (QWidget* motion = Item(id_motion))
        motion->setEnabled(effect && effect->GetType() == effect_motion);
    ShowBusyCursor(playing);
}

void EFFECT_VIEW::ShowBusyCursor(bool busy)
{
    if (!m_form || busy == m_busy)
        return;
    m_busy = busy;
    // Controls with a cursor of their own (the edits' I-beam) get it back afterwards.
    if (busy) {
        m_own_cursors.clear();
        m_form->setCursor(Qt::WaitCursor);
        for (QWidget* child : m_form->findChildren<QWidget*>()) {
            if (IsPlaybackButton(child)) {
                child->setCursor(Qt::ArrowCursor);
                continue;
            }
            if (child->testAttribute(Qt::WA_SetCursor))
                m_own_cursors.emplace_back(child, child->cursor());
            child->setCursor(Qt::WaitCursor);
        }
        return;
    }
    m_form->unsetCursor();
    for (QWidget* child : m_form->findChildren<QWidget*>())
        child->unsetCursor();
    for (const auto& [child, cursor] : m_own_cursors)
        if (child)
            child->setCursor(cursor);
    m_own_cursors.clear();
}

int EFFECT_VIEW::IsPlaybackButton(const QWidget* window)
{
    for (; window; window = window->parentWidget()) {
        const int id = dlg_item_id(window);
        if (id == id_run || id == id_pause || id == id_stop)
            return qobject_cast<const EFFECT_VIEW*>(window->parentWidget() ? window->parentWidget()->parentWidget()
                                                                          : nullptr)
                       ? id
                       : 0;
        if (qobject_cast<const EFFECT_VIEW*>(window))
            return 0;
    }
    return 0;
}

int EFFECT_VIEW::IsPlaybackButtonAt(const QPoint& global)
{
    return IsPlaybackButton(QApplication::widgetAt(global));
}

// ---------------------------------------------------------------------------------------
// Handlers

void EFFECT_VIEW::OnHold()
{
    TakeControlValues();
    if (m_values.hold && m_values.delay) {
        m_values.delay = 0;
        ShowValues();
    }
    ApplyHold();
    MarkModified();
}

void EFFECT_VIEW::OnComboChange(int id)
{
    TakeControlValues();
    EFFECT* effect = GetEffect();
    if (!effect)
        return;
    switch (id) {
    case id_channel: {
        const int value = choice_value(effect_channel_choices, m_values.channel);
        effect->SetChannel(value < 0 ? effect_channel_none : value);
        break;
    }
    case id_layers: effect->SetComponents(choice_value(effect_components_choices, m_values.components)); break;
    case id_units: effect->SetRateUnits(choice_value(rate_unit_choices, m_values.units)); break;
    default: break;
    }
    MarkModified();
}

void EFFECT_VIEW::OnEffectNameChanged()
{
    TakeControlValues();
    const int32_t type = m_effect_edit->EffectType();
    const QString file = m_effect_edit->FileName();
    if (EFFECT* current = GetEffect(); current && (type != current->GetType() || type == effect_motion)) {
        KPTR<EFFECT> made(create_effect_by_type(current, type, file));
        if (made && made.get() != current && made->GetType() == type)
            m_effect = made;
        else if (type != current->GetType())
            // The field shows the choice, so that the keys step on past it; what plays
            // stays the effect the form had.
            status_message_text(QStringLiteral("The effect %1 is not available yet")
                                    .arg(EFFECT_EDIT::GetText(type, QString())));
    }
    EFFECT* effect = GetEffect();
    if (!effect)
        return;
    m_values.rate = effect->GetStoredRate();
    m_values.units = effect->GetUnitsKeyword();
    // What a motion file asks for is what the form shows.
    if (MOTION_PLAY_SETTINGS reading; effect_motion_link().FileSettings(effect, &reading)) {
        m_values.rate = reading.rate;
        m_values.units = choice_keyword(rate_unit_choices, int(reading.rate_units));
        m_values.hold = reading.wait_for_gpi ? 1 : 0;
        m_values.channel = choice_keyword(effect_channel_choices, int(reading.channel));
    }
    ShowValues();
    UpdateControls();
    MarkModified();
}

void EFFECT_VIEW::OnOptions()
{
    EFFECT* effect = GetEffect();
    if (!effect || !effect->HasOptions())
        return;
    effect->ShowOptions();
    RefreshRate();
    MarkModified();
}

namespace
{
MOTION_FILE_CHOOSER g_motion_file_chooser = nullptr;
} // namespace

MOTION_FILE_CHOOSER set_motion_file_chooser(MOTION_FILE_CHOOSER chooser)
{
    return std::exchange(g_motion_file_chooser, chooser);
}

void EFFECT_VIEW::OnMotion()
{
    EFFECT_MOTION_LINK& link = effect_motion_link();
    EFFECT* motion = GetEffect();
    QString name;
    if (!link.MotionName(motion, &name))
        return;
    if (g_motion_file_chooser) {
        QString chosen;
        if (!g_motion_file_chooser(name, chosen, this))
            return;
        if (chosen != name) {
            link.SetMotionName(motion, chosen);
            link.MotionName(motion, &name);
            MarkModified();
        }
    }
    DIVUD_DOC* document = link.Document(3);
    if (!document)
        return;
    bool read = name.isEmpty();
    if (!read) {
        // The motion in the window is the operator's work: a file replaces it only when asked.
        if (document->IsModified()) {
            if (!questions_reach_a_person()) {
                log_line(QStringLiteral("The motion was not replaced: nobody is there to answer whether its changes may go"));
                return;
            }
            constexpr int yes_no_question = 0x04 | 0x20;
            constexpr int yes = 6;
            if (do_message_box(QStringLiteral("The motion in the motion window has changed. Replace it with %1?")
                                   .arg(name),
                               yes_no_question) != yes)
                return;
        }
        read = link.LoadMotion(motion, document) != 0;
    }
    if (read)
        RunCommand([] { call_view_show(EXEC_RUN, kind_motion, 0, -1, false, true); });
}

// ---------------------------------------------------------------------------------------
// Playback

bool EFFECT_VIEW::IsPlaying() const
{
    const EFFECT_DOC* document = Document();
    return document && document->IsPlaying();
}

bool EFFECT_VIEW::IsPaused() const
{
    const EFFECT_DOC* document = Document();
    return document && document->IsPaused();
}

void EFFECT_VIEW::RunCommand(const std::function<void()>& command)
{
    guard_message_handler(0, false, [&command] {
        command();
        return 0;
    });
}

void EFFECT_VIEW::OnRun()
{
    LeaveStepping();
    EFFECT* effect = GetEffect();
    if (!effect)
        return;
    if (!IsPlaying()) {
        KPTR<EFFECT> played(effect);
        RunCommand([&played] {
            call_perform_effect(EXEC_RUN, played.get(), 1, played->GetType() == effect_roll ? 1 : 0);
        });
    } else if (IsPaused()) {
        RunCommand([] { call_effect_resume(EXEC_RUN); });
    }
    UpdateControls();
}

void EFFECT_VIEW::OnRunButton()
{
    LeaveStepping();
    if (!IsPlaying()) {
        m_focus_restore = QApplication::focusWidget();
        if (QWidget* run = Item(id_run))
            run->setFocus();
    }
    OnRun();
}

void EFFECT_VIEW::OnPauseButton()
{
    if (!IsPaused())
        RunCommand([] { call_effect_pause(EXEC_RUN); });
    else
        RunCommand([] { call_effect_resume(EXEC_RUN); });
    UpdateControls();
}

void EFFECT_VIEW::OnStopButton()
{
    RunCommand([] { call_effect_cancel(EXEC_RUN); });
    UpdateControls();
}

void EFFECT_VIEW::PlaybackRate(int32_t amount, int32_t type)
{
    RunCommand([amount, type] { call_playback_rate(EXEC_RUN, amount, type); });
}

void EFFECT_VIEW::CountRatePress(int sign, int presses)
{
    // The repeat count is the number of presses since the last step taken: a key held down
    // repeats one press an event here, and the repeats that queue up while the program is
    // busy are taken as one step. The other key first takes the step counted so far.
    if (m_rate_presses > 0 && sign != m_rate_sign)
        TakeRateStep();
    const bool first = m_rate_presses == 0;
    m_rate_sign = sign;
    m_rate_presses = int(std::min<int64_t>(int64_t(m_rate_presses) + presses, 1 << 20));
    // The step is taken once the events already queued (the rest of the repeats) are in.
    if (first)
        QMetaObject::invokeMethod(this, &EFFECT_VIEW::TakeRateStep, Qt::QueuedConnection);
}

void EFFECT_VIEW::TakeRateStep()
{
    const int presses = std::exchange(m_rate_presses, 0);
    if (presses <= 0 || !IsPlaying())
        return;
    const int amount = presses > 5 ? 4 : presses;
    PlaybackRate(m_rate_sign * amount, playback_rate_adjust);
    RefreshRate();
}

void EFFECT_VIEW::CloseDropDown()
{
    if (auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget()))
        if (combo->view() && combo->view()->isVisible())
            combo->hidePopup();
}

bool EFFECT_VIEW::CommandEffectWaiting() const
{
    const EFFECT_DOC* document = Document();
    const auto* command = document ? dynamic_cast<const COMMAND_EFFECT*>(document->GetEffect()) : nullptr;
    if (!command || !command->HasStarted())
        return false;
    const KFRAME* frame = current_kframe();
    return frame && frame->state >= KFRAME::input_wait && frame->state <= KFRAME::resume_wait;
}

void EFFECT_VIEW::SetPauseLamp(int state)
{
    KEYBOARD* keyboard = get_keyboard();
    if (!keyboard)
        return;
    if (state == 2)
        keyboard->FlashKeyLight(key_pause);
    else
        keyboard->SetKeyLight(key_pause, state != 0);
}

bool EFFECT_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return HandleKey(*static_cast<QKeyEvent*>(event));
    return DOC_VIEW::eventFilter(watched, event);
}

bool EFFECT_VIEW::HandleKey(QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_AltGr)
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool keypad = modifiers & Qt::KeypadModifier;
    const int vk = virtual_key_of(event);
    const bool playing = IsPlaying();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool pause_key = key == Qt::Key_Pause && !ctrl;
    const bool break_key = key == Qt::Key_Pause && ctrl;
    const bool digit = is_keypad_digit(event);
    const bool multiply = keypad && key == Qt::Key_Asterisk;
    const bool plus = keypad && key == Qt::Key_Plus;
    const bool minus = keypad && key == Qt::Key_Minus;

    // While the effect plays only the playback keys reach the form.
    if (playing && !(enter || pause_key || break_key || key == Qt::Key_Escape || digit || multiply || plus ||
                     minus || vk == key_stop || vk == key_pause))
        return true;

    if (enter && alt) {
        OnRunButton();
        return true;
    }
    if (break_key) {
        if (playing)
            OnStopButton();
        else
            CloseDropDown();
        return true;
    }
    if (digit) {
        const int n = key - Qt::Key_0;
        if (playing) {
            PlaybackRate(n, playback_rate_preset);
            return true;
        }
        if (ctrl) {
            TakeControlValues();
            RunCommand([n] { call_routine_as_command(EXEC_RUN, cmd_efx_preset, {K_ARG(int32_t(n))}); });
            return true;
        }
        return false;
    }
    if (enter) {
        TakeControlValues();
        EFFECT* effect = GetEffect();
        EFFECT_DOC* document = Document();
        const SETTINGS* settings = GetSettings();
        const auto& validate = effect_doc_hooks().validate_roll;
        if (effect && effect->GetType() == effect_roll && document && settings && settings->roll_adjust && validate) {
            effect->SetRate(m_values.rate);
            const KGEN_DOC* preview = effect_preview_document();
            if (validate(effect, document->Sequence(), preview ? preview->GetPathName() : QString()))
                ShowRate(effect->GetStoredRate());
        }
        if (m_focus_restore)
            m_focus_restore->setFocus();
        return true;
    }
    if ((pause_key || vk == key_pause)) {
        if (pause_key && CommandEffectWaiting())
            return false;
        if (!playing)
            return false;
        OnPauseButton();
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (playing)
            OnStopButton();
        else
            CloseDropDown();
        return true;
    }
    if ((key == Qt::Key_Space || key == Qt::Key_Delete) && !keypad)
        if (auto* combo = qobject_cast<FCOMBO*>(QApplication::focusWidget()); combo && combo->parentWidget() == m_form) {
            combo->SelectIndex(-1);
            OnComboChange(dlg_item_id(combo));
            return true;
        }
    if (multiply && playing && !ctrl) {
        RunCommand([] { call_finish_effect(EXEC_RUN); });
        return true;
    }
    if ((plus || minus) && playing && !ctrl) {
        CountRatePress(plus ? 1 : -1, std::max(1, event.count()));
        return true;
    }
    if (vk == key_stop && playing) {
        OnStopButton();
        return true;
    }
    return playing;
}

// ---------------------------------------------------------------------------------------
// The motion editor

bool EFFECT_VIEW::StepsAgain(uint16_t message)
{
    switch (message) {
    case msg_time_changed:
    case msg_channel_changed:
    case msg_editor_changed:
    case msg_composite_order:
    case msg_structure_changed:
    case msg_render_changed:
    case msg_timing_link:
    case msg_stepping_switch:
    case msg_leave_stepping: return true;
    default: return false;
    }
}

void EFFECT_VIEW::HandleDeferredSteps()
{
    while (m_step_depth == 0 && !m_deferred_steps.empty()) {
        const uint16_t message = m_deferred_steps.front();
        m_deferred_steps.erase(m_deferred_steps.begin());
        OnNotify(message, 0, 0);
    }
}

intptr_t EFFECT_VIEW::OnNotify(uint16_t message, uintptr_t, intptr_t)
{
    // What arrives while a step plays (sent from inside it) is taken once it has ended: a
    // step played inside another would end the effect document's run under it.
    if (m_step_depth > 0 && StepsAgain(message)) {
        if (std::find(m_deferred_steps.begin(), m_deferred_steps.end(), message) == m_deferred_steps.end())
            m_deferred_steps.push_back(message);
        return 0;
    }
    DIVUD_DOC* motion = effect_motion_link().Document(0);
    const double position = motion ? effect_motion_link().CurrentTime(motion) : 0.0;
    switch (message) {
    // The steps leave the playback as it is (entering stepping stops a run through STOP,
    // which updates the controls itself): nothing more to show for them.
    case msg_time_changed:
        EnterStepping();
        ShowStepFrame(position, false);
        return 0;
    case msg_channel_changed:
    case msg_editor_changed:
    case msg_composite_order: ShowStepFrame(position, false); return 0;
    case msg_structure_changed:
    case msg_render_changed:
    case msg_timing_link:
        ShowStepFrame(position, true);
        ShowStepFrame(position, false);
        return 0;
    case msg_stepping_switch:
        if (IsStepping())
            LeaveStepping();
        else
            EnterStepping();
        break;
    case msg_leave_stepping: LeaveStepping(); break;
    case msg_play:
        LoadMotionDocument();
        if (!IsPlaying()) {
            SetPauseLamp(1);
            OnRun();
        } else if (IsPaused()) {
            SetPauseLamp(1);
            RunCommand([] { call_effect_resume(EXEC_RUN); });
        }
        break;
    case msg_stop:
        if (IsPlaying()) {
            SetPauseLamp(0);
            OnStopButton();
        }
        break;
    case msg_pause:
        if (IsPaused()) {
            SetPauseLamp(1);
            RunCommand([] { call_effect_resume(EXEC_RUN); });
        } else {
            if (IsPlaying())
                SetPauseLamp(2);
            RunCommand([] { call_effect_pause(EXEC_RUN); });
        }
        break;
    case msg_motion_loaded:
        if (motion)
            LoadMotionDocument();
        break;
    default: break;
    }
    UpdateControls();
    return 0;
}

void EFFECT_VIEW::MakeMotionEffect()
{
    EFFECT* effect = GetEffect();
    if (!effect || effect->GetType() == effect_motion)
        return;
    KPTR<EFFECT> made(create_effect_by_type(effect, effect_motion));
    if (!made || made->GetType() != effect_motion)
        return;
    m_effect = made;
    m_values.rate = made->GetStoredRate();
    m_values.units = made->GetUnitsKeyword();
    ShowEffectName();
}

void EFFECT_VIEW::LoadMotionDocument()
{
    MakeMotionEffect();
    EFFECT* effect = GetEffect();
    DIVUD_DOC* motion = effect_motion_link().Document(0);
    if (effect && motion) {
        const MOTION_PLAY_SETTINGS settings = effect_motion_link().Settings(motion);
        effect->SetRate(settings.rate);
        effect->SetRateUnits(int32_t(settings.rate_units));
        effect->SetControl(settings.wait_for_gpi ? control_hold : control_none);
        effect->SetChannel(int32_t(settings.channel));
    }
    LoadEffectFields(effect);
    ShowValues();
    if (EFFECT_DOC* document = Document()) {
        document->SetModified(false);
        document->SetPathText(QString());
        document->UpdateTitle();
    }
    LeaveStepping();
    ApplyHold();
}

bool EFFECT_VIEW::IsStepping() const
{
    const EFFECT* effect = GetEffect();
    return effect && effect->IsStepping();
}

void EFFECT_VIEW::EnterStepping()
{
    EFFECT* effect = GetEffect();
    if (!effect || effect->IsStepping())
        return;
    if (IsPlaying())
        OnStopButton();
    effect->SetStepping(true, 0, 0);
    DIVUD_DOC* motion = effect_motion_link().Document(0);
    ShowStepFrame(motion ? effect_motion_link().CurrentTime(motion) : 0.0, true);
}

void EFFECT_VIEW::PlayStep(EFFECT* effect, bool report_errors)
{
    EFFECT_DOC* document = Document();
    if (!document || !effect)
        return;
    // While a sequence plays or waits at a pause the program window is the run's: a step
    // (from the motion window, which stays open to the operator) draws nothing there.
    if (const SEQ_DOC* sequence = get_seq_doc(false); sequence && sequence->IsPlaying())
        return;
    // The program shows what the job hands over from the first step on, and keeps the
    // stepped frame when the run is over (a stepping run ends without putting the program's
    // own graphic back).
    if (!m_program_attached) {
        sequence_output().Attach();
        m_program_attached = true;
    }
    const auto play = [document, effect] {
        if (!document->Play(effect, false, false))
            return 0;
        // Played out at once: a pause its control asks for has nothing to wait for here.
        while (document->IsPlaying()) {
            if (document->IsPaused())
                document->Sequence()->Resume();
            if (document->OnIdleWork() == 0)
                std::this_thread::yield();
        }
        return 1;
    };
    {
        ++m_step_depth;
        const auto ended = qScopeGuard([this] { --m_step_depth; });
        if (report_errors) {
            guard_message_handler(0, false, play);
        } else {
            try {
                play();
            } catch (const DIVUD_EXCEPTION&) {
                // Leaving stepping says nothing of a frame that could not be made.
            }
        }
    }
    HandleDeferredSteps();
}

void EFFECT_VIEW::ShowStepFrame(double position, bool fresh)
{
    EFFECT* effect = GetEffect();
    DIVUD_DOC* motion = motion_with_window();
    if (!effect || !effect->IsStepping() || !motion)
        return;
    if (!motion_window_visible(motion)) {
        m_window_was_hidden = true;
        LeaveStepping();
        return;
    }
    if (m_window_was_hidden) {
        fresh = true;
        m_window_was_hidden = false;
    }
    if (effect->GetType() != effect_motion) {
        MakeMotionEffect();
        effect = GetEffect();
        if (!effect || effect->GetType() != effect_motion)
            return;
        effect->SetStepping(true, 0, 0);
        fresh = true;
    }
    const double frames = double(effect->ComputeFrameCount());
    const double scaled = position * frames;
    const int32_t index = std::isfinite(scaled) ? int32_t(std::clamp(scaled, 0.0, double(INT32_MAX))) : 0;
    effect->SetStepping(true, index / 2, index % 2);
    // A fresh step sets the effect up anew; the others play from what the last one kept.
    effect->SetKeepResult(!fresh);
    if (fresh)
        effect->ReleaseRenderings(true);
    PlayStep(effect, true);
}

void EFFECT_VIEW::LeaveStepping()
{
    EFFECT* effect = GetEffect();
    if (!effect || !effect->IsStepping())
        return;
    // Played once more to its end without keeping anything: what the steps kept goes.
    effect->SetKeepResult(false);
    PlayStep(effect, false);
    effect->SetStepping(false, 0, 0);
    if (m_program_attached) {
        m_program_attached = false;
        sequence_output().Detach();
    }
    if (KGEN_DOC* program = effect_program_document())
        program->ShowDrawGraphic();
}

void register_effect_view_parts()
{
    COMMAND_TABLE_ENTRY* const efx_preset_table = make_command_rows(efx_preset_rows, 1, efx_preset_title_id);
    register_command_rows(CT_EFFECTS, efx_preset_table);
    register_command_handlers(efx_preset_handlers);
    // The template of effect documents names the view class; it is there from the start.
    register_effect_view();
}
