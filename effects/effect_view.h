// EFFECT_VIEW: the window of the effect document (kind 17), the "Effect Playback" bar. It
// shows the form's own effect (its type with the effect menu, channel, layers, rate and
// units, Hold, Options and Motion) and plays, pauses, resumes and stops it through the
// effect document with recorded commands, so that every action is learned and logged as
// typed. It answers the playback keys while it has the focus, and follows the motion
// editor: when the motion document moves its time cursor the form shows its motion
// effect's frame at that time on program (stepping).
//
// While it lives it answers what the effect document asks of its form
// (effect_doc_hooks.h); the command efx_preset reaches it through the document.
#pragma once

#include "core/kobj.h"
#include "core/notification.h"
#include "platform/view_window.h"
#include "shell/controls/fcontrols.h"

#include <QCursor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class DIVUD_DOC;
class EFFECT;
class EFFECT_DOC;
class EFFECT_EDIT;
class FFORM_VIEW;
class QKeyEvent;
struct EFFECT_DOC_HOOKS;

// Motion... first asks which motion file the effect plays (the motion editor answers):
// true after OK with the chosen name (empty: the motion in the motion window). Unset:
// the effect keeps its name.
using MOTION_FILE_CHOOSER = bool (*)(const QString& present, QString& chosen, QWidget* parent);
MOTION_FILE_CHOOSER set_motion_file_chooser(MOTION_FILE_CHOOSER chooser);

class EFFECT_VIEW : public DOC_VIEW, public NOTIFY_TARGET {
    Q_OBJECT

public:
    // The items of form 239.
    enum ITEM : int {
        id_channel = 1696, id_effect = 1688, id_effect_list = 1820, id_layers = 1694, id_rate = 1693,
        id_units = 1692, id_options = 1827, id_motion = 4781, id_hold = 1830, id_stop = 1699, id_pause = 1698,
        id_run = 1695,
    };
    // Motion notifications the form follows.
    enum MESSAGE : uint16_t {
        msg_time_changed = 9253, msg_structure_changed = 9254, msg_channel_changed = 9255,
        msg_editor_changed = 9256, msg_render_changed = 9257, msg_timing_link = 9258, msg_stepping_switch = 9259,
        msg_play = 9260, msg_stop = 9261, msg_pause = 9262, msg_leave_stepping = 9265, msg_composite_order = 9272,
        msg_motion_loaded = 9326,
    };
    // The dedicated keyboard's stop and pause keys.
    static constexpr int key_stop = 208;
    static constexpr int key_pause = 209;

    explicit EFFECT_VIEW(QWidget* parent = nullptr);
    ~EFFECT_VIEW() override;

    // ---- DOC_VIEW ----
    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    // ---- NOTIFY_TARGET ----
    intptr_t OnNotify(uint16_t message, uintptr_t first, intptr_t second) override;

    FFORM_VIEW* Form() const { return m_form; }
    QWidget* Item(int id) const;
    EFFECT_EDIT* EffectEdit() const { return m_effect_edit; }
    EFFECT_DOC* Document() const;

    // ---- the form's effect ----
    EFFECT* GetEffect() const;
    // The effect's settings into the form's values (a null effect changes nothing).
    void LoadEffectFields(EFFECT* effect);
    // The effect becomes the form's, and the values are shown.
    void SetEffect(EFFECT* effect);
    void ApplyHold();
    void ShowRate(double rate);
    void ApplyPreset(int32_t preset);
    void RefreshRate();
    // The controls into the form's values, and the values into the effect.
    void TakeControlValues();
    void ShowValues();
    // The effect name field shows the form's effect.
    void ShowEffectName();
    void UpdateControls();

    // ---- playback ----
    // RUN without the focus handling: leaves stepping, plays or resumes.
    void OnRun();
    void OnRunButton();
    void OnPauseButton();
    void OnStopButton();
    bool IsPlaying() const;
    bool IsPaused() const;
    // The form's answer to a key press; true when it took (or swallowed) the key.
    bool HandleKey(QKeyEvent& event);

    // ---- playback buttons (the busy cursor spares them) ----
    // The control id of RUN, PAWS or STOP for the window (or a child of it), else 0.
    static int IsPlaybackButton(const QWidget* window);
    static int IsPlaybackButtonAt(const QPoint& global);

    // ---- the motion editor ----
    bool IsStepping() const;
    void EnterStepping();
    void LeaveStepping();
    // The frame of the motion at the position on program (only while stepping, with the
    // motion window shown).
    void ShowStepFrame(double position, bool fresh);
    void LoadMotionDocument();
    void MakeMotionEffect();

    // The form values, as the handlers read them.
    struct VALUES {
        int32_t hold = 0;
        int32_t delay = 0;
        double delay_time = 0.0;
        QString channel;
        QString components;
        double rate = 0.0;
        QString units;
    };
    const VALUES& Values() const { return m_values; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm();
    void Connect();
    void InstallHooks();
    void MarkModified();
    void OnEffectNameChanged();
    void OnOptions();
    void OnMotion();
    void OnHold();
    void OnComboChange(int id);
    void RunCommand(const std::function<void()>& command);
    void PlaybackRate(int32_t amount, int32_t type);
    // Keypad plus or minus while playing: the press is counted and the rate step taken
    // once the presses already queued are in (TakeRateStep).
    void CountRatePress(int sign, int presses);
    void TakeRateStep();
    void CloseDropDown();
    bool CommandEffectWaiting() const;
    void SetPauseLamp(int state);
    void ShowBusyCursor(bool busy);
    // The effect played through the effect document for one stepped frame, to its end;
    // errors reported, or swallowed.
    void PlayStep(EFFECT* effect, bool report_errors);
    // Whether a motion message changes what the stepped frame shows (or stepping itself).
    static bool StepsAgain(uint16_t message);
    // The messages kept while a step played, handled in their order, each once.
    void HandleDeferredSteps();
    QString MotionFileOf(EFFECT* effect) const;

    QPointer<FFORM_VIEW> m_form;
    EFFECT_EDIT* m_effect_edit = nullptr;
    VALUES m_values;
    KPTR<EFFECT> m_effect;
    QPointer<QWidget> m_focus_restore;
    std::unique_ptr<EFFECT_DOC_HOOKS> m_previous_hooks;
    bool m_window_was_hidden = false;
    bool m_showing = false;
    bool m_busy = false;
    bool m_program_attached = false;
    // A step is being played: the motion messages that would step again wait for its end
    // (a step begins by finishing the program's picture, which tells of a finished render).
    int m_step_depth = 0;
    std::vector<uint16_t> m_deferred_steps;
    // Presses of keypad plus (1) or minus (-1) since the last rate step taken.
    int m_rate_sign = 0;
    int m_rate_presses = 0;
    std::vector<std::pair<QPointer<QWidget>, QCursor>> m_own_cursors;
};

// Whether the motion document has a window (-1: none) and whether it is shown (1) or
// hidden (0); tests put in their own and put it back. Unset: the document's child frame.
using MOTION_WINDOW_STATE = int (*)(DIVUD_DOC* document);
MOTION_WINDOW_STATE set_motion_window_state(MOTION_WINDOW_STATE state);

// The form of the effect document, or null.
EFFECT_VIEW* effect_view_of(EFFECT_DOC* document);

// The view class of the effect documents' template; the efx_preset command.
void register_effect_view();
void cmd_efx_preset(int32_t preset);
