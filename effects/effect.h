// EFFECT: one way of bringing a graphic to air (a cut, clear, dissolve, push, roll ...)
// and the event record of sequences: the graphic it shows, which part of it moves, what
// the sequence does after it, its channel, time codes and raster, its rate with units and
// preset, and its three renderings (what leaves, what comes, what stays). Every effect and
// transition class derives from it; its type code names the class in sequences, views and
// automation.
//
// Rate model: a frame count in raster steps (fields for interlaced standards) from the
// rate and its units; always 1 to 2^31 - 1, whatever the rate. Presets 0 to 9 pick a rate
// from the class's table, -1 keeps a custom rate; no other number reaches a table.
//
// effect.cpp holds the settings, rate model and factory, effect_archive.cpp the archive
// form, effect_setup.cpp the choice of renderings.
#pragma once

#include "core/choice.h"
#include "core/kobj.h"
#include "klang/remote_mark.h"
#include "effects/effect_rendering.h"
#include "video/timecode_value.h"
#include "pixels/video_raster.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

class EFFECT_SEQUENCE;
class EFFECT_TARGET;
class EFFECT_THREAD;
class FBUF;
class KGEN_DOC;

// Type codes (EFFECT::GetType).
enum EFFECT_TYPE : int32_t {
    effect_dissolve = 1,
    effect_push_up = 2,
    effect_reveal = 14,
    effect_roll = 15,
    effect_crawl = 16,
    effect_cut = 17,
    effect_repeat_thru = 18,
    effect_command = 19,
    effect_clear = 20,
    effect_motion = 21,
    effect_none = 26,
    effect_climb = 27,
    effect_dip1 = 34,
    effect_dip6 = 39,
    effect_associated = 40,
    effect_reveal_motion = 41,
    effect_plugin = 42,
};

// Control types, graphic components, channels and rate units (the values stored).
enum EFFECT_CONTROL : int32_t {
    control_pause = 1, control_delay = 2, control_goto = 3, control_loop = 4, control_end = 5, control_stop = 6,
    control_skip = 7, control_tcode = 8, control_none = 9, control_hold = 10,
};
enum EFFECT_COMPONENTS : int32_t {
    components_layers = 0, components_bgd = 1, components_all = 2, components_layer = 3, components_rows = 4,
    components_words = 5, components_chars = 6,
};
enum EFFECT_CHANNEL : int32_t { effect_channel_none = 0, effect_channel_a = 1, effect_channel_b = 2, effect_channel_other = 3, effect_channel_same = 4 };
enum EFFECT_UNITS : int32_t {
    units_seconds = 0, units_frames = 1, units_pages_per_second = 2, units_chars_per_second = 3,
    units_lines_per_frame = 4, units_none = 5,
};

// The choice lists of the settings (rate units: rate_unit_choices of core/choice.h) and
// the effect-type keywords.
extern const CHOICE_TABLE_ENTRY effect_control_choices[];
extern const CHOICE_TABLE_ENTRY effect_components_choices[];
extern const CHOICE_TABLE_ENTRY effect_channel_choices[];
extern const CHOICE_TABLE_ENTRY effect_type_choices[];

// What a creating command hands the creating constructor.
struct EFFECT_SETTINGS {
    int32_t control = control_none;
    double delay = 0.0;
    int32_t components = components_all;
    QString name;
    double rate = 0.0;
    int32_t units = units_seconds;
    int32_t preset = -1;
    TIMECODE_VALUE in_time;
    TIMECODE_VALUE out_time;
    int32_t channel = effect_channel_none;
    bool name_final = false;   // the name is used as given, not made absolute
};

class EFFECT : public KOBJ {
    DECLARE_KCLASS(EFFECT)

public:
    static constexpr int32_t custom_preset = -1;
    static constexpr int32_t last_preset = 9;
    static constexpr int32_t longest_frame_count = 0x7FFFFFFF;

    // Defaults: no time codes, the current raster, preset 0.
    EFFECT();
    // The creating commands' constructor. A name that is not final is made absolute
    // against the graphic folder, a mapped drive becoming its folder.
    EFFECT(KCLASS* record, const EFFECT_SETTINGS& settings);
    // Copies another effect's settings and raster (never its playback or renderings);
    // without a source the defaults, with time codes of frame count 0.
    EFFECT(KCLASS* record, const EFFECT* source);
    ~EFFECT() override;
    EFFECT(const EFFECT&) = delete;
    EFFECT& operator=(const EFFECT&) = delete;

    // ---- KOBJ ----
    KOBJ* Clone() const override;
    bool IsEquivalent(const KOBJ* other) const override;
    void Serialize(ARCHIVE& archive) override;

    // ---- the effect's own operations, in slot order ----
    virtual int32_t GetType() const { return effect_none; }
    virtual bool AffectsLayers() const { return m_components == components_layers; }
    virtual bool AffectsBackground() const { return m_components == components_bgd; }
    virtual bool TransfersToProgram() const { return true; }
    virtual bool WaitsForSpeed() const { return true; }
    virtual bool IsAllowedRestricted(int32_t components) const;
    virtual void SetName(const QString& name) { m_name = name; }
    virtual void SetRate(double rate);
    virtual double GetPresetRate(int32_t preset) const;
    virtual void SetPreset(int32_t preset);
    virtual int32_t GetEndHoldCount() const { return 2; }
    virtual bool IsUnitsAllowed(int32_t) const { return true; }
    virtual void SetRateUnits(int32_t units);
    virtual int32_t GetDefaultUnits() const { return units_none; }
    virtual void PrepareDocument(KGEN_DOC*) {}
    virtual EFFECT_RENDERING_BASE* GetCurrentRendering() const;
    virtual bool HasOptions() const { return false; }
    virtual void ShowOptions() {}
    virtual double GetStepFraction(double position) const;
    virtual int32_t ComputeFrameCount() const;
    virtual void UpdateMotionFlag();
    // 1 loaded, 0 cancelled, -1 skip, -2 read error; through the playing sequence.
    virtual int LoadEventGraphic();
    virtual void AfterGraphicLoaded() {}
    virtual int StepRenderings();
    virtual void Recompute() { ApplyPreset(); }
    virtual int SetupRenderings();
    // One still frame into the local buffer; the base draws nothing.
    virtual void RenderFrame(int32_t) {}
    // Both fields of an interleaved still frame in one pass into the local buffer: its even
    // rows the picture at even_index, its odd rows the one at odd_index. False when the
    // effect draws one field at a time (the base), which is then asked for each.
    virtual bool RenderFieldPair(int32_t /*even_index*/, int32_t /*odd_index*/) { return false; }
    virtual int StartJob() { return 0; }
    virtual int RunJobStep() { return 0; }
    virtual void EndJob() {}
    virtual int Start();
    virtual int Prepare();
    // A roll answers the world top its scroll has reached, so the graphic it leaves on
    // program goes on from there; other effects have none.
    virtual bool GetScrollValue(double& world_top) const
    {
        (void)world_top;
        return false;
    }

    // ---- settings ----
    int32_t GetControl() const { return m_control; }
    void SetControl(int32_t control) { m_control = control; }
    double GetDelay() const { return m_delay; }
    void SetDelay(double delay) { m_delay = delay; }
    int32_t GetComponents() const { return m_components; }
    void SetComponents(int32_t components) { m_components = components; }
    int32_t GetChannel() const { return m_channel; }
    void SetChannel(int32_t channel) { m_channel = channel; }
    const QString& GetName() const { return m_name; }
    // Who gave the graphic's name (klang/remote_mark.h): the creating commands take the
    // mark of the work under way, copies and TakeSettings keep it, and the event's graphic
    // is opened under it whenever the event plays.
    const REMOTE_MARK& GetNameMark() const { return m_name_mark; }
    // Events that came through the clipboard carry no giver (no mark is read from bytes
    // from outside): a remote caller that pastes them gives their names.
    void SetNameMark(const REMOTE_MARK& mark) { m_name_mark = mark; }
    // The files the effect opens by the names it keeps (the event's graphic; a motion's
    // script), as they are opened: a remote caller that gives a name the judge would
    // refuse there learns it when the effect is made.
    virtual QStringList NamedFiles() const;
    int32_t GetPreset() const { return m_preset; }
    const TIMECODE_VALUE& GetInTime() const { return m_in_time; }
    const TIMECODE_VALUE& GetOutTime() const { return m_out_time; }
    void SetInTime(const TIMECODE_VALUE& time) { m_in_time = time; }
    void SetOutTime(const TIMECODE_VALUE& time) { m_out_time = time; }
    const VIDEO_RASTER& GetRaster() const { return m_raster; }
    void SetRaster(const VIDEO_RASTER& raster);
    double GetStoredRate() const { return m_rate; }
    int32_t GetStoredUnits() const { return m_units; }
    double GetSavedRate() const { return m_saved_rate; }
    int32_t GetSavedUnits() const { return m_saved_units; }
    // Every setting of another effect, the raster and the saved copies included (the
    // command "edit" moves a re-created effect's settings into this one this way).
    void TakeSettings(const EFFECT& other);

    // ---- rate model ----
    double GetRate() const;
    int32_t GetUnits() const;
    void ApplyPreset();

    // ---- keywords of the current values ----
    QString GetTypeKeyword() const;
    QString GetControlKeyword() const;
    QString GetComponentsKeyword() const;
    QString GetChannelKeyword() const;
    QString GetUnitsKeyword() const;

    // True for null, or an effect of type none with every setting at its empty value.
    static bool IsEmpty(const EFFECT* effect);

    // ---- renderings (effect_setup.cpp) ----
    EFFECT_RENDERING_LIST& Renderings() { return m_renderings; }
    EFFECT_RENDERING_BASE* GetProgramRendering() const;
    EFFECT_RENDERING_BASE* GetPreviewRendering() const;
    EFFECT_RENDERING_BASE* GetStaticReference() const;
    void SetProgramRendering(EFFECT_RENDERING_BASE* rendering);
    void SetPreviewRendering(EFFECT_RENDERING_BASE* rendering);
    void SetStaticRendering(EFFECT_RENDERING_BASE* rendering);
    EFFECT_RENDERING_BASE* GetStaticRendering() const;
    EFFECT_RENDERING_BASE* GetRenderingForDocument(KGEN_DOC* document) const;
    EFFECT_RENDERING_BASE* FindLayersRendering(KGEN_DOC* document) const;
    EFFECT_RENDERING_BASE* FindBackgroundRendering(KGEN_DOC* document) const;
    void DefaultRenderingSetup();
    void LayersRenderingSetup();
    void BackgroundRenderingSetup();
    int ReleaseRenderings(bool clear_pending);
    void ClearRenderingsStarted();
    bool HasBothRenderings() const;
    bool RenderingsReady(bool all) const;
    bool CanReuseRenderings() const;
    bool RelinkPrevious(EFFECT* previous);
    void RestartRenderings();

    // ---- playback (the sequence player drives these) ----
    // The sequence that plays the effect (null outside playback) and the play item of the
    // previous event.
    void AttachSequence(EFFECT_SEQUENCE* sequence, int32_t play_item);
    EFFECT_SEQUENCE* GetSequence() const { return m_sequence; }
    int32_t GetPlayItem() const { return m_play_item; }
    // The previous event's effect that the renderings were built against.
    EFFECT* GetPrevious() const { return m_previous; }
    void SetPrevious(EFFECT* previous) { m_previous = previous; }
    // The process-wide worker while the effect has a sequence, else null.
    EFFECT_THREAD* GetWorker() const;
    // Where a transition's job puts its fields (not owned); null shows nothing.
    void SetTarget(EFFECT_TARGET* target) { m_target = target; }
    EFFECT_TARGET* GetTarget() const { return m_target; }
    // The effect has somewhere to show its frames.
    bool HasOutput() const;
    void SetHasOutput(bool output) { m_has_output = output; }
    // The job renders the requested frame position only (field + 2 x frame).
    bool IsStepping() const { return m_stepping; }
    void SetStepping(bool stepping, int32_t frame, int32_t field);
    int32_t GetFrame() const { return m_frame; }
    int32_t GetField() const { return m_field; }
    bool HasSingleFrameRequest() const { return m_single_frame; }
    void SetSingleFrameRequest(bool request) { m_single_frame = request; }
    // The single frame is both fields of an interleaved frame, its even rows at field index
    // even_index and its odd ones at odd_index, when the effect can draw them in one pass;
    // -1 for either: one field only. FieldPairRendered says whether the last one did.
    void SetFieldPair(int32_t even_index, int32_t odd_index)
    {
        m_pair_even = even_index;
        m_pair_odd = odd_index;
        m_pair_rendered = false;
    }
    bool FieldPairRendered() const { return m_pair_rendered; }
    // Written by the main thread, read by the worker's loop.
    bool IsWaitingForTrigger() const { return m_trigger_wait.load() != 0; }
    // In the automation wait, the preview document's query still has no answer.
    bool IsWaitingForAutomation() const;
    void SetWaitingForTrigger(bool waiting) { m_trigger_wait.store(waiting ? 1 : 0); }
    // The picture last made: -1.0 before the first, 0.0 to 1.0 while playing.
    double GetShownPosition() const { return m_shown_position.load(); }
    void SetShownPosition(double position) { m_shown_position.store(position); }
    bool HasStarted() const { return m_started; }
    // The incoming graphic took the program's layers.
    bool LayersCarriedOver() const { return m_layers_carried_over; }
    void SetLayersCarriedOver(bool carried) { m_layers_carried_over = carried; }
    // The single-frame result; made at the raster's size when missing.
    FBUF* GetLocalBuffer(bool create);
    void ClearLocalBuffer();
    // The next single-frame result goes into this buffer, when it is of the raster's size
    // (its pixels are drawn over, as a new buffer's would be); otherwise nothing changes.
    void UseLocalBuffer(FBUF* buffer);
    const QString& GetErrorText() const { return m_error_text; }
    // The end handler runs (the effect lets its job and renderings go), the message becomes
    // the error text and is thrown (DIVUD_EXCEPTION, code 0).
    [[noreturn]] void Fail(const QString& message);

    // ---- event playback (effect_playback.cpp) ----
    // The play states: one handler runs per step.
    enum PLAY_STATE : int32_t {
        play_idle = 0, play_load = 1, play_automation = 2, play_setup = 3, play_prerender = 4, play_target = 5,
        play_start_job = 6, play_run = 8, play_single_frame = 9, play_finished = 11, play_end = 12,
    };
    // What the sequence reads of a playing event.
    enum PLAY_STATUS : int32_t {
        status_idle = 0, status_busy = 1, status_unarmed = 2, status_waiting = 3, status_done = 4,
    };
    // Playback begins for the sequence and the play item of the previous event: state 1
    // (a command effect starts at 8), the due time from now.
    void BeginPlayback(EFFECT_SEQUENCE* sequence, int32_t play_item);
    void ResetPlayback();
    // Now, plus the delay in raster steps for a delay event unless the sequence ignores
    // delays.
    void SetDueTime();
    int64_t GetDueTime() const { return m_due_time; }
    // The sequence releases the event: pause and hold pause it, a tcode event with an in
    // time waits for that time (plus the in-time adjustment).
    void Arm();
    bool IsArmed() const { return m_armed; }
    // One handler of the current state; 0 in state 0. No guard of its own.
    int RunPlayState();
    // RunPlayState inside a guard: any exception ends the job and the playback; 0 then.
    int PlayStep();
    int32_t GetPlayStatus() const;
    int32_t GetPlayState() const { return m_play_state; }
    void SetPlayState(int32_t state) { m_play_state = state; }
    // State 12 and steps until idle.
    void Finish();
    // Renderings released, the target dropped, disarmed.
    void EndPlayback();
    void ReleaseSingleFrame();
    void CopyPositionFrom(const EFFECT* other);
    double GetSecondPosition() const { return m_second_position; }
    void SetSecondPosition(double position) { m_second_position = position; }
    bool GetKeepResult() const { return m_keep_result; }
    void SetKeepResult(bool keep) { m_keep_result = keep; }
    bool ResultShown() const { return m_result_shown; }
    // The waiting of an event without output (delays, triggers): 1 while it waits.
    int WaitStep();
    // The trigger part of that wait (an operator's release, a time code): true while the
    // event waits for it. Entering the wait pauses the sequence, leaving it resumes it.
    bool HoldForTrigger();
    // The sequence shows the finished result once the preview (and the held still) is drawn.
    void ShowResultWhenReady();
    // Once the last field is out: PrepareDocument of the program graphic, then the preview.
    void PrepareChannelDocuments();
    // The preview and program documents a single-frame request was made against.
    KGEN_DOC* RememberedPreview() const { return m_remembered_preview; }
    KGEN_DOC* RememberedProgram() const { return m_remembered_program; }

protected:
    // The command effect's archive form is the one the transitions, motions and reveals
    // write too; it holds the one copy and reads the effect body through this.
    friend class COMMAND_EFFECT;

    // Nothing but the defaults: subclass constructors finish the rate with Recompute.
    explicit EFFECT(KCLASS* record);
    // The picture has begun to change (or, for an event without one, it has begun).
    void MarkStarted() { m_started = true; }
    // An event of one step (cuts, clears, command and repeat-through events): always rate
    // 0.0, preset 0, units none unless allowed, components all unless allowed.
    void RecomputeOneStep();
    bool GraphicNameIsText() const { return GetType() == effect_command; }
    // The EFFECT body of the archive (after the subclasses' schema words).
    void SerializeEffect(ARCHIVE& archive);

    int32_t m_components = components_all;
    int32_t m_control = control_none;
    double m_delay = 0.0;
    int32_t m_channel = effect_channel_none;
    QString m_name;
    REMOTE_MARK m_name_mark;
    int32_t m_preset = 0;
    TIMECODE_VALUE m_in_time;
    TIMECODE_VALUE m_out_time;
    VIDEO_RASTER m_raster;
    double m_rate = 0.0;
    int32_t m_units = units_none;
    double m_saved_rate = 0.0;
    int32_t m_saved_units = units_none;

private:
    void ReleaseReferences();
    void LoadState();
    void CarryOverUnchanged();
    void SetupState();
    void TargetState();
    void RunState();
    void EndState();
    // An event that waits for its release (a pause, a hold, a time code) with nothing on
    // air yet, whose preview graphic changed since the wait began (edited, or another
    // graphic read into the window), makes its pictures again from the set-up on: what the
    // release takes to air is what the preview shows.
    bool PreviewChangedWhileHeld() const;
    void Recue();

    EFFECT_RENDERING_LIST m_renderings;
    KOBJ* m_program_rendering = nullptr;   // counted EFFECT_RENDERING_BASE
    KOBJ* m_preview_rendering = nullptr;
    KOBJ* m_static_rendering = nullptr;

    EFFECT* m_previous = nullptr;           // not counted
    EFFECT_SEQUENCE* m_sequence = nullptr;  // not owned
    int32_t m_play_item = 0;
    EFFECT_TARGET* m_target = nullptr;      // not owned
    bool m_has_output = true;
    bool m_stepping = false;
    bool m_single_frame = false;
    int32_t m_pair_even = -1;
    int32_t m_pair_odd = -1;
    bool m_pair_rendered = false;
    int32_t m_frame = 0;
    int32_t m_field = 0;
    std::atomic<int32_t> m_trigger_wait{0};
    int32_t m_play_state = play_idle;
    int64_t m_due_time = 0;
    bool m_armed = false;
    bool m_keep_result = false;
    bool m_result_shown = false;
    double m_second_position = 1.0;
    KGEN_DOC* m_remembered_preview = nullptr;   // not owned
    KGEN_DOC* m_remembered_program = nullptr;
    // The event waits for its release with its pictures made from this preview graphic, at
    // this content count (the graphic only compared, never followed).
    bool m_was_held = false;
    const KGEN_DOC* m_held_preview = nullptr;
    uint64_t m_held_count = 0;
    std::atomic<double> m_shown_position{-1.0};
    bool m_started = false;
    bool m_layers_carried_over = false;
    KOBJ* m_local_buffer = nullptr;         // counted FBUF
    QString m_error_text;
};

// The effect of the type made from the source's settings (no source: defaults), on the
// thread's temporary list; for 21 the motion file is the given one, else the source's.
// A code no class answers (and a class not in this build) gives the source itself.
// The file an event's graphic name opens: the name as it stands, with ".kvo" when it has
// no extension.
QString event_graphic_file(const QString& name);

EFFECT* create_effect_by_type(EFFECT* source, int32_t type, const QString& motion_name = QString());
// Each built class registers how it is made from a source.
using EFFECT_MAKER = EFFECT* (*)(const EFFECT* source, const QString& motion_name);
void register_effect_maker(int32_t type, EFFECT_MAKER maker);

// The shared preset-table builders: units 0 the base table, units 2 its reciprocals, any
// other units leave the table; lines per frame 16 for preset 0 and 4 n for preset n.
void fill_preset_rates(double* table, int32_t units);
void fill_line_preset_rates(double* table);

// The current time in raster steps (64 bits): the monotonic milliseconds times the raster
// rate, unless a clock is installed (tests step their own). Returns the previous clock.
int64_t current_step_time();
using STEP_CLOCK = int64_t (*)();
STEP_CLOCK set_step_clock(STEP_CLOCK clock);
