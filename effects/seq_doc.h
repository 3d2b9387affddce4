// SEQ_DOC: the sequence document (kind 13): an ordered list of events, each an EFFECT
// that names its graphic and what the sequence does around it, with a cursor and a mark
// on each event. It is edited by the sequence commands, read and written as a .seq file,
// copied and pasted as sequence events, turned into a play list when it plays and played
// from the idle loop step by step. The first one made brings the effect worker into being
// and the last one gone takes it away.
//
// seq_doc.cpp holds the event list, the file and the clipboard; seq_play_list.cpp the
// play list; seq_playback.cpp the step machine.
#pragma once

#include "devices/sync_event.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "klang/remote_mark.h"
#include "shell/browser_source.h"
#include "effects/effect_sequence.h"
#include "shell/divud_doc.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class EFFECT;
class EFFECT_TARGET;
class KGEN_DOC;
class QMimeData;
class TIMECODE_READER;

// One entry of the play list: the event it came from, its place in the order of creation
// and the effect to play (the event itself, or an effect made from it).
struct PLAY_ITEM {
    int32_t event_index = 0;
    int32_t serial = 0;
    KPTR<EFFECT> effect;
};

// A loop being unrolled while the play list is built.
struct LOOP_RECORD {
    int32_t remaining = 0;
    int32_t start = 0;
    int32_t end = 0;
};

// Where the program output's pictures come from while a sequence plays, and what the
// sequence asks of the program window. Installed by the program; the default shows
// nothing and has no program output.
// Sent on the motion notifier when a run locks the interface (first value 1, second the
// stepping mode of the effect that steps it) and when it unlocks it (first value 0).
inline constexpr uint16_t notify_sequence_playing = 9273;

class SEQUENCE_OUTPUT {
public:
    virtual ~SEQUENCE_OUTPUT();
    // The target the job's fields go to; null: none.
    virtual EFFECT_TARGET* Target() { return nullptr; }
    // The program output shows the target from now on.
    virtual void Attach() {}
    // Called every step on the main thread: the latest field the job handed over is shown.
    virtual void Present() {}
    // The run (or stepping) ended: the program output shows its graphic again, whole.
    virtual void Detach() {}
    // The preview window shows the incoming picture.
    virtual void ShowResult(EFFECT*) {}
    // The window of the sequence exists and is hidden (a pause then does nothing).
    virtual bool WindowHidden() { return false; }
    // The preview becomes the program (the channel controller swaps them; with more
    // events to come the new program is copied back into the preview).
    virtual void Transfer(EFFECT* effect, bool copy_back);
    // The rest of the user interface is locked while a sequence plays, and unlocked.
    virtual void LockUserInterface(bool) {}
    // The run has begun: the window of the program output is shown (and activated unless
    // the first effect is being stepped).
    virtual void ShowProgramWindow(bool /*activate*/) {}
};
SEQUENCE_OUTPUT* set_sequence_output(SEQUENCE_OUTPUT* output);
SEQUENCE_OUTPUT& sequence_output();

class SEQ_DOC : public DIVUD_DOC, public EFFECT_SEQUENCE, public BROWSER_SOURCE {
    DECLARE_SERIAL_CLASS(SEQ_DOC)

public:
    // More events than this are refused: an index or an unrolled loop past it is an error.
    static constexpr int32_t max_events = 100000;
    // Step states of the player.
    enum STEP_STATE : int32_t { step_run = 1, step_transfer = 2, step_advance = 3, step_finish = 4, step_stopped = 5 };
    // The clipboard form of events: our own type, with the events as command lines beside.
    static const char* const mime_type;

    SEQ_DOC();
    ~SEQ_DOC() override;

    // ---- events (0-based indexes) ----
    int32_t GetEventCount() const { return m_events.GetCount(); }
    // With create, empty events are appended up to the index (at most max_events).
    EFFECT* GetEvent(int32_t index, bool create = false);
    void InsertEvent(EFFECT* effect) override;
    void DeleteEvent(int32_t index);
    void SetEventAt(int32_t index, EFFECT* effect);
    void MarkEvent(int32_t index, bool on);
    void MarkRange(int32_t first, int32_t last, bool on);
    void UnmarkAll();
    bool HasMarked() const;
    bool IsMarked(int32_t index) const;
    // Removes the marked events; the gotos after them follow their targets.
    void DeleteMarked();
    void RemoveTrailingEmpty();
    int32_t GetCursor() const { return m_cursor; }
    void SetCursor(int32_t index);
    // The cursor event's name through sequence_edit (one undo step, learned); false when
    // it was the name already.
    bool SetCursorEventName(const QString& name);
    void OffsetTimecodes(int32_t offset, bool add);
    // Events of control stop (or pause) from lines of absolute paths; stops at the first
    // line that is none.
    void PasteStillNames(const QString& text, bool with_stops);
    void AppendEvents(SEQ_DOC& other);
    // Rebuilds the sequence through the language, each command learned into the macro
    // recorder (clear, then each event's creating command and a cursor move), so the macro
    // makes it again. Nothing while it plays.
    void RecordAsCommands();
    // An event that is not empty is in the list (what Sequence to Macro would write).
    bool HoldsEvents() const;
    void Clear();
    void SelectAll();
    KOBJ_LIST& Events() { return m_events; }

    // ---- clipboard (sequence events) ----
    // The marked events as their own data and as command lines (CR LF after each); null
    // when none is marked. With cut they leave the list.
    std::unique_ptr<QMimeData> CopyEvents(bool cut);
    // The events in place of the marked ones (before the cursor event when none is
    // marked); false when the data holds none or cannot be read (nothing changes then).
    bool PasteEvents(const QMimeData& data);

    // ---- the graphics browser: a picked graphic names the cursor event ----
    QString GetBrowserTitle(int mode) override;
    // With the auto_advance setting the cursor then moves on, to a new event like this one
    // when the next is missing or empty. Nothing while the sequence plays.
    void ApplyBrowserItem(const QString& item, int mode) override;
    bool AcceptsBrowse(int kind, int mode) override;

    // ---- the document ----
    void Serialize(ARCHIVE& archive) override;
    // Every change of the list, the marks or the cursor is shown in the window's list.
    void SetModified(bool modified) override;
    void DeleteContents() override;
    bool OnNewDocument() override;
    int OpenFile(const QString& path, uint32_t flags) override;
    int AppendFile(const QString& path) override;
    int OnIdleWork() override;
    int GetPlayState() const override;

    // ---- options of playback ----
    bool ignore_pauses = false;
    bool ignore_delays = false;
    bool ignore_stops = false;
    bool ignore_channels = false;

    // ---- the play list (seq_play_list.cpp) ----
    void BuildPlayList();
    void ClearPlayList();
    PLAY_ITEM* FirstPlayItem();
    PLAY_ITEM* NextPlayItem();
    bool HasNextPlayItem() const;
    int32_t FindPlayItem(int32_t event_index) const;
    PLAY_ITEM* GetPreviousItem(const PLAY_ITEM* item) const;
    EFFECT* GetItemEffect(int32_t play_item) override;
    const std::vector<std::unique_ptr<PLAY_ITEM>>& PlayList() const { return m_play_list; }
    int32_t WrapPosition() const { return m_wrap_position; }

    // ---- playback (seq_playback.cpp) ----
    // From the start index; a paused sequence resumes instead, a playing one goes on.
    void Play(int32_t start, bool swap);
    void Cancel();
    void Pause() override;
    void Resume() override;
    void Skip();
    bool IsPlaying() const { return m_play_state == 1; }
    bool IsPaused() const { return m_paused; }
    int32_t GetStepState() const { return m_step_state; }
    // The reader that starts timecode events, made with the document and gone with it.
    TIMECODE_READER& TimecodeReader() { return *m_timecode_reader; }
    EFFECT* CurrentEffect() const;
    // The current event waits for the operator to choose its speed.
    bool NeedsSpeed() const;
    // One round of the step machine (the idle work runs it until it wants no more).
    int PlayStep();
    bool IsStopHere() override;
    EFFECT* CurrentItemEffect() override { return CurrentEffect(); }
    int LoadEventGraphic(EFFECT* effect) override;
    void BeginGraphicLoad() override;
    void EndGraphicLoad() override;
    bool FinishPending() override;
    void WaitForTimecode(const TIMECODE_VALUE& time) override;
    bool HasProgramOutput() override;
    EFFECT_TARGET* GetTargetBuffer() override;
    void AttachTarget(EFFECT* effect) override;
    void ShowResult(EFFECT* effect) override;
    bool IgnoresDelays() const override { return ignore_delays; }
    bool IgnoresPauses() const override { return ignore_pauses; }
    // The step when the current event waits (for its delay) and nothing else is to do,
    // -1 when it waits for a trigger only; 0 while there is work now.
    int64_t WakeStep() const;
    // The message of the last failure of a step ("Unexpected failure ...").
    const QString& LastFailure() const { return m_last_failure; }

protected:
    bool TakeLoadedContents(DIVUD_DOC& loaded) override;

private:
    // Play list
    int32_t ResolveEvent(int32_t index, EFFECT** event);
    int32_t GotoTarget(int32_t index);
    int32_t LoopStart(int32_t index);
    int32_t LoopEnd(int32_t index);
    bool ValidateLoops();
    bool ExpandRepeatThrough(int32_t index, EFFECT* event);
    void AppendPlayItem(EFFECT* effect, int32_t event_index);
    EFFECT* ResolveAssociated(EFFECT* event);
    PLAY_ITEM* GetPlayItem();
    // Playback
    void InitPlayback();
    // While a sequence plays undo is switched off; while single frames are taken it is only
    // suspended, and the operator's history stays.
    void LockUserInterface();
    void UnlockUserInterface();
    // Every event is a single frame taken for whoever asked for it (a held still).
    bool RunsSingleFrames() const;
    int RunSteps();
    int RunEvent();
    void Transfer();
    void Advance();
    void Finish();
    void EndPlayback();
    void FinishPending(bool all);
    void StoppedMachine();
    void ReportStepFailure(EFFECT* effect, const QString& detail);
    void ReportStepRefusal(EFFECT* effect, const QString& refusal);
    // The views show the list as it is now (nothing once the document is going).
    void Changed();
    // Loading
    void MakePlayable();
    QString LocateGraphic(const QString& name) const;

    KOBJ_LIST m_events;
    std::vector<std::unique_ptr<PLAY_ITEM>> m_play_list;
    bool m_goto_copy = false;
    int32_t m_play_position = -1;   // index of the next item; -1 not started or at the end
    int32_t m_wrap_position = -1;
    int32_t m_next_serial = 0;
    PLAY_ITEM* m_current_item = nullptr;
    PLAY_ITEM* m_previous_item = nullptr;
    int32_t m_previous_type = 26;
    int32_t m_resume_cursor = -1;
    KOBJ_LIST m_finished;
    int32_t m_play_state = 0;
    bool m_paused = false;
    bool m_first_event = false;
    // The run plays a stepped frame (the effect form's): its frame stays on program.
    bool m_stepping_run = false;
    bool m_swap = true;
    bool m_skip = false;
    int32_t m_cursor = 0;
    // False only while no event can carry a mark: set by every way a mark or a marked
    // event comes in, cleared when all are unmarked.
    bool m_marks_possible = true;
    int32_t m_step_state = step_stopped;
    int32_t m_saved_step_state = step_stopped;
    SYNC_EVENT m_speed_event{SYNC_EVENT::auto_reset, false};
    std::vector<LOOP_RECORD> m_loops;
    bool m_paused_message = false;
    bool m_speed_message = false;
    bool m_undo_was_enabled = false;
    bool m_undo_suspended = false;
    // Who started the run (empty: the operator): what it opens is done on that errand.
    REMOTE_MARK m_play_caller;
    // The title being edited as a single frame's load found it, and its content count.
    KGEN_DOC* m_load_title = nullptr;
    uint64_t m_load_title_count = 0;
    bool m_ui_locked = false;
    bool m_going = false;
    bool m_reported = false;
    QString m_last_failure;
    std::unique_ptr<TIMECODE_READER> m_timecode_reader;
};

// The effect stored with an associated event's graphic, made ready to play in its place,
// or null when it resolves to nothing (the event then plays as a plain one). The effect
// and motion documents answer this once they exist; until then nothing resolves.
using ASSOCIATED_RESOLVER = EFFECT* (*)(EFFECT* event);
ASSOCIATED_RESOLVER set_associated_resolver(ASSOCIATED_RESOLVER resolver);

// The sequence document: the open one, or (create) a new hidden one; null when none.
SEQ_DOC* get_seq_doc(bool create = false);
// The event reads a graphic into the preview title when it plays: the one it names, or a
// clear's empty one.
bool event_reads_into_preview(const EFFECT* event);
// Whether the Pause key may reach a macro while the sequence plays: with no current event,
// or a command event whose macro has begun; any other event plays on untouched.
bool sequence_lets_pause_key_through();
// What clearing the sequence does (the clear command's sequence choice): the sequence
// document, made when there is none, emptied; null when none could be made.
SEQ_DOC* clear_sequence_document();
// Which sequence get_seq_doc answers (tests put their own; null: the document manager's).
using SEQ_DOC_SOURCE = SEQ_DOC* (*)(bool create);
SEQ_DOC_SOURCE set_seq_doc_source(SEQ_DOC_SOURCE source);
