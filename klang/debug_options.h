// DEBUG_OPTIONS: the engineering switches (render slices and time-outs, wire frames,
// buffering and alpha toward the video board, glyph-cache size, glyph-manager checks).
// Never stored: every run starts from the defaults of the "debug_options" command, and
// the language changes them ("@debug_options", edit). Readers ask GetDebugOptions each
// time, so a change takes effect at once.
//
// TIMER_SAMPLER: the program-wide sampler behind the "timer" command, which effects and
// clip playback call with their own labels to time themselves.
#pragma once

#include "core/kobj.h"
#include "klang/action.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class DEBUG_OPTIONS : public KOBJ {
    DECLARE_KCLASS(DEBUG_OPTIONS)

public:
    DEBUG_OPTIONS();
    DEBUG_OPTIONS(const DEBUG_OPTIONS& other);

    // The "debug_options" call with every current value, in parameter order.
    ACTION* GetAction() const override;
    // Applies the edited values when this object is the current one.
    void EditDone(KOBJ* edited) override;
    KOBJ* Clone() const override { return new DEBUG_OPTIONS(*this); }
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSimilar(const KOBJ* other) const override { return IsEquivalent(other); }

    enum WIRE : int32_t { wire_sometimes = 0, wire_always = 1, wire_never = 2 };

    // Fields in object order; all 32-bit. Times are milliseconds, the cache megabytes.
    int32_t ugly = 0;
    int32_t wire_over = 0;
    int32_t idle_slice = 50;
    int32_t read_timeout = 1000;
    int32_t fastread = 0;
    int32_t tvres = 0;
    int32_t double_buffer = 1;
    int32_t render_onboard = 0;
    int32_t alpha = 1;
    int32_t desktop = 1;
    int32_t wire = wire_sometimes;
    int32_t cache_size = 0;   // 0: the glyph cache's own default
    int32_t markers = 1;
    int32_t prompt_if_converting = 0;
    int32_t gm_trace = 0;
    int32_t gm_sanity = 0;
};

// The current options: made from the command's defaults on first use and installed.
DEBUG_OPTIONS* GetDebugOptions();
// The current object without making one (null before first use).
DEBUG_OPTIONS* current_debug_options();
// Applies the differences from the current options (none at the first installation) and
// makes the object current.
void InstallDebugOptions(DEBUG_OPTIONS* options);
// Forgets the current options (tests; the end of the run).
void reset_debug_options();

// The "debug_options" command: a new object from the 16 parameter values in parameter
// order (ugly, wire_over, idle_slice, read_timeout, gm_trace, gm_sanity, fastread, tvres,
// double_buffer, render_onboard, alpha, desktop, wire, cache_size, markers,
// prompt_if_converting). Not installed.
DEBUG_OPTIONS* cmd_debug_options(int32_t ugly, int32_t wire_over, int32_t idle_slice, int32_t read_timeout,
                                 int32_t gm_trace, int32_t gm_sanity, int32_t fastread, int32_t tvres,
                                 int32_t double_buffer, int32_t render_onboard, int32_t alpha, int32_t desktop,
                                 int32_t wire, int32_t cache_size, int32_t markers, int32_t prompt_if_converting);

// ---- the timing sampler ----
class TIMER_SAMPLER {
public:
    static constexpr int slot_count = 4000;

    TIMER_SAMPLER();

    // Records one time stamp with its label when sampling is enabled for the id: with a
    // timer filter only for that id, with the effect filter only for id 1.
    void Sample(const QString& label, int32_t id);
    void Clear();
    // Clears and samples only the id from now on.
    void Enable(int32_t id);
    void EnableEffect();
    void Disable();
    // The report lines of the samples taken since the last clear ("Timer resolution" and
    // one line per sample); empty when there are none.
    QStringList Report() const;

    int32_t TimerFilter() const { return m_timer_filter; }
    int32_t EffectFilter() const { return m_effect_filter; }
    int SampleCount() const { return m_count; }
    // The label and counter reading of one slot (tests).
    QString Label(int slot) const;
    int64_t Reading(int slot) const;
    // Counter ticks per second.
    int64_t Frequency() const { return m_frequency; }

    // Counter readings come from here; tests put a counter of their own in place.
    using COUNTER = int64_t (*)();
    void SetCounter(COUNTER counter, int64_t frequency);

private:
    struct SLOT {
        int64_t reading = 0;
        QString label;
    };
    std::vector<SLOT> m_slots;   // allocated once, slot_count long
    int32_t m_timer_filter = 0;
    int32_t m_effect_filter = 0;
    int m_count = 0;
    int64_t m_frequency = 1;
    COUNTER m_counter = nullptr;
};

TIMER_SAMPLER& timer_sampler();

// The "timer" command: function enable 0, disable 1, clear 2, dump 3, sample 4, effect 5;
// value is the timer id (enable) or the sample's number (sample).
void cmd_timer(int32_t function, int32_t value);

// What the debug options and the timer need of parts built later. Unset members do
// nothing.
struct DEBUG_OPTIONS_HOOKS {
    // Every open title document invalidated and redrawn (wire frame display changed).
    void (*redraw_title_documents)() = nullptr;
    // The channel controller applies its outputs again (buffering or alpha changed).
    void (*reapply_outputs)() = nullptr;
    // Shows the macro-text window (document kind 2).
    void (*show_macro_window)() = nullptr;
};
void set_debug_options_hooks(const DEBUG_OPTIONS_HOOKS& hooks);
const DEBUG_OPTIONS_HOOKS& debug_options_hooks();

// Connects the language: the "@debug_options" accessors and in-place editing. Called at
// start-up after the command index is built; calling it again does no harm.
void install_debug_options_hooks();
