// IDLE_LOOP: what the program does between messages. The application's idle driver calls
// OnIdle with a count that grows while no message waits and restarts at 0 after every
// message that counts (IsIdleMessage). Each pass serves, in a fixed order: the playing
// sequence or effect (it gets all idle time), the command language's temporaries and its
// next macro step, the video platform's health, the documents' render slices in turn,
// the status line, and the templates' watched folders. Main thread only.
//
// Everything the pass reaches outside the language and the document manager goes through
// IDLE_HOOKS, which the application (and later the renderer, the video platform, the
// automation link) fills. An unset hook does nothing and answers "nothing there".
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class DIVUD_DOC;
class QString;

// The main frame's private messages and timer that the idle loop uses.
inline constexpr int wake_up_message = 0x240C;            // asks for an idle update
inline constexpr int refresh_timer_id = 100;              // the only timer that restarts idle
inline constexpr int refresh_timer_interval_ms = 59000;
// A key in a text-entry window holds idle work back this long.
inline constexpr int64_t typing_pause_ms = 250;
// Continuous busy time after which a pass refreshes the status line.
inline constexpr int64_t busy_status_refresh_ms = 250;
// The render slice when the debug options cannot be read.
inline constexpr int default_idle_slice_ms = 50;
// The timer message as IsIdleMessage sees it (the other messages are the application's).
inline constexpr int timer_message = 0x0113;

struct IDLE_HOOKS {
    // ---- documents (defaults: the document manager's open documents, DIVUD_DOC's own answers)
    // Every open document of every kind, in DOC_ITERATOR order.
    std::function<std::vector<DIVUD_DOC*>()> open_documents;
    // The sequence document when it plays, else the effect document when its sequence
    // plays, else null. Neither is created.
    std::function<DIVUD_DOC*()> playing_document;
    // The effect document exists and its player reports one of its running flags.
    std::function<bool()> effect_player_active;
    std::function<int(DIVUD_DOC*)> play_state;
    // One idle step of a document; count is the idle count (playing document) or the
    // number of slices the document already had in this idle period.
    std::function<int(DIVUD_DOC*, int count)> idle_work;
    std::function<bool(DIVUD_DOC*)> is_busy;
    // The last active document (the manager's selector 0), without creating.
    std::function<DIVUD_DOC*()> last_active_document;
    // The program channel's title document when it has fields that update by themselves
    // (clock, macro, query or replace fields with a frequency); else null.
    std::function<DIVUD_DOC*()> live_program_document;
    // Every template polls its watched folders, in the manager's kind order.
    std::function<void()> poll_watched_folders;

    // ---- the framework's own idle work
    // Frees the framework's temporary maps unless they are locked.
    std::function<void()> free_temporary_maps;
    // The framework's base idle work for the count (command-state updates of the bars).
    std::function<void(int count)> base_idle;

    // ---- main frame
    // Posts the macro step message (0x240A). Default: the macro player host's poster.
    std::function<void()> post_step_message;
    // Posts the macro step message once delay_ms have passed, in place of one still to
    // come: a timed wait lets the loop sleep until its end. Default: a single-shot timer
    // on the main thread.
    std::function<void(int delay_ms)> post_step_later;
    // Posts the wake-up message (0x240C) to the main frame.
    std::function<void()> post_wake_up;
    // Starts idle passes again from count 0 once delay_ms have passed, in place of a start
    // still to come: a typing pause lets the loop sleep until its end, which no message may
    // follow. Default: a single-shot timer on the main thread that restarts the idle
    // processor.
    std::function<void(int delay_ms)> wake_later;
    // The status bar's macro pane and status text (RefreshMacroPane with 1).
    std::function<void()> refresh_status_bar;
    // Re-arms timer 100.
    std::function<void()> arm_refresh_timer;
    // Clears the status text when it was marked to be cleared at idle.
    std::function<void()> status_idle_clear;

    // ---- the command language and automation (defaults for the language are built in)
    // Jobs more than 20 numbers before the current one are deleted.
    std::function<void()> trim_automation_jobs;
    // Shows the pending error location of the last K error, once.
    std::function<void()> show_pending_error;

    // ---- video platform and glyphs
    // Re-initialises the platform or takes it offline on error.
    std::function<void()> platform_state_check;
    // The platform writes out its allocation list (argument 0).
    std::function<void(int)> dump_video_allocations;
    // Checks the glyph cache under its lock (debug option gm_sanity).
    std::function<void()> glyph_cache_check;
    // Empties the glyph cache under its lock (the out-of-memory routine).
    std::function<void()> flush_glyph_cache;
    std::function<void()> purge_unused_typefaces;
    // The quiet pass: what the typefaces hold that is cheap to make again.
    std::function<void()> release_typeface_resources;
    // Memory running short: the typefaces' font files and kerning tables (opened again
    // from their files when next used).
    std::function<void()> release_typeface_fonts;

    // ---- failures
    // Reports a caught exception (a DIVUD_EXCEPTION or another). Default: a DIVUD_EXCEPTION's
    // fatal handling and the unwinding of the command frames for its code; others logged.
    std::function<void(const std::exception*)> report_exception;
    // The out-of-memory message box. Default: the language's presenter.
    std::function<void(const QString&)> memory_message;

    // ---- time and input
    // Monotonic milliseconds. Default: tick_count_ms.
    std::function<int64_t()> now_ms;
    // True when a message waits in the main thread's queue (peeked, not removed).
    // Default: the platform's input_pending.
    std::function<bool()> input_pending;
};
void set_idle_hooks(const IDLE_HOOKS& hooks);
IDLE_HOOKS& idle_hooks();

class IDLE_LOOP {
public:
    // One idle pass; non-zero asks for another pass before the next message.
    int OnIdle(int count);
    // Whether a message restarts idle processing: every message the framework counts does,
    // except a timer message for any timer but 100.
    static bool IsIdleMessage(int message, int timer_id);

    // The document slice step: serves the priority document first, then every other open
    // document in turn; a document keeps its turn while its idle work answers non-zero.
    // Count 0 only resets the rotation. Non-zero while there may be render work left.
    int DocumentSliceStep(int count);

    // --- state the application's methods forward to
    void SetIdleSwitch(bool on) { m_idle_switch = on; }
    bool IdleSwitch() const { return m_idle_switch; }
    // Entering busy stores the busy-start tick; with refresh the status bar is refreshed
    // when the flag changed.
    void SetBusy(bool busy, bool refresh);
    bool IsBusy() const { return m_rendering_busy; }
    // On: the deadline becomes now + 250 ms (every key restarts it); off clears it.
    void SetTypingDeadline(bool on);
    int64_t TypingDeadline() const { return m_typing_deadline; }
    // Sets the update-requested flag and posts the wake-up message when it was clear, so
    // at most one wake-up waits in the queue; the next pass clears the flag.
    void RequestIdleUpdate();
    bool IdleUpdateRequested() const { return m_idle_update_requested; }
    int64_t BusyStartTick() const { return m_busy_start; }

    // --- the application's questions about documents
    DIVUD_DOC* PlayingDocument() const;
    // The play state of the playing document, 0 when none plays.
    int GetPlayState() const;
    bool AnyDocumentBusy() const;
    bool IsEffectPlayerActive() const;

    // A closing document leaves the rotation.
    void ForgetDocument(const DIVUD_DOC* document);

    // The out-of-memory routine: the glyph cache is emptied and "Overflowed memory
    // limits!" shown. The operator's graphic is never cleared to make room.
    void OutOfMemory(DIVUD_DOC* document);

    // Rotation state, for the status line and for tests.
    DIVUD_DOC* PriorityDocument() const { return m_priority_flag ? m_priority_document : nullptr; }
    int VisitIndex() const { return m_visit_index; }
    int SliceCounter() const { return m_slice_counter; }

    void Reset();

private:
    int PlayingPass(int count, int play_state);
    int QuietPass(int count);
    int PassPlayState();
    int QuietCount(int count);
    int WaitForTypingPause();
    void ServeLanguageAtBase(bool full);
    void RefreshStatus();
    void PostStep();
    void StepWhenDue(int poll);
    int64_t Now() const;
    std::vector<DIVUD_DOC*> OpenDocuments() const;
    void Report(const std::exception* exception);

    bool m_idle_switch = true;
    bool m_rendering_busy = false;
    bool m_idle_update_requested = false;
    int64_t m_typing_deadline = 0;
    int64_t m_busy_start = 0;
    bool m_priority_flag = false;
    DIVUD_DOC* m_priority_document = nullptr;
    int m_visit_index = 0;
    int m_slice_counter = 0;
    int m_last_slice_result = 0;
    // Passes went to a playing document or were held back since the period began; the
    // quiet passes after them count from 0 again (m_quiet_count) until the next period.
    bool m_passes_held = false;
    bool m_recounting = false;
    int m_quiet_count = 0;
};

// The program's idle loop.
IDLE_LOOP& idle_loop();

// A render slice: the idle_slice debug option (50 ms by default) from its start, cut
// short as soon as input waits. Documents' idle work runs its renderer while !Expired().
// The same as the platform's IDLE_SLICE with the option's budget, on the loop's clock.
class RENDER_SLICE {
public:
    RENDER_SLICE();
    bool Expired() const;
    int64_t Limit() const { return m_limit; }

private:
    int64_t m_start;
    int64_t m_limit;
};
// The idle_slice debug option in milliseconds (at least 1).
int idle_slice_ms();

// Commands of this loop (the diagnostics' guard numbers are this system's own).
inline constexpr int32_t suicide_fault_number = 1046271;     // a fault inside a guarded block
inline constexpr int32_t suicide_event_number = 1046272;     // a warning in the system log
inline constexpr int32_t suicide_exit_number = 1046273;      // ends at once, no shut-down (only
                                                             // the abnormal-end files go first)
inline constexpr int32_t dump_allocations_number = 1046281;
void cmd_set_idle(int32_t on);
void cmd_suicide(int32_t number);
void cmd_dump_tv_allocations(int32_t number);
