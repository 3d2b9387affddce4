// What an effect needs of the sequence document that holds and plays it, as one small
// interface: the sequence document fills it in. Until one exists, effects are made on
// their own (the creating commands return them without inserting) and never reach the
// worker. Every answer has a default that acts as if nothing else were there.
#pragma once

#include <cstdint>

class EFFECT;
class EFFECT_TARGET;
class TIMECODE_VALUE;

class EFFECT_SEQUENCE {
public:
    virtual ~EFFECT_SEQUENCE();

    // The creating commands' insert: the effect becomes an event at the cursor.
    virtual void InsertEvent(EFFECT* effect) = 0;
    // The effect of the event before the play item (the previous event's effect), or null.
    virtual EFFECT* GetItemEffect(int32_t play_item) = 0;
    // Reads the event's graphic into the preview document: 1 loaded, 0 cancelled, -1 skip,
    // -2 read error.
    virtual int LoadEventGraphic(EFFECT* effect) = 0;
    // Around the part of an event's load that may change what the channel's graphics hold
    // (a graphic read into the preview or emptied, layers carried over or cleared): the end
    // comes however the load ends, a throw included.
    virtual void BeginGraphicLoad() {}
    virtual void EndGraphicLoad() {}
    // A playing event whose stored rate is 0 waits for a speed; a preset of 0 chosen for
    // it signals one.
    virtual void SignalSpeed() {}
    // Finishes the effects still pending, which lets their renderings go; true when any
    // finished.
    virtual bool FinishPending() { return false; }

    // ---- playback ----
    // The program output exists (an effect without one only waits and controls).
    virtual bool HasProgramOutput() { return true; }
    // Where the job's fields go while it runs; null: "Missing target fbuf!".
    virtual EFFECT_TARGET* GetTargetBuffer() { return nullptr; }
    // The program output shows the target from now on (its current picture copied in
    // first).
    virtual void AttachTarget(EFFECT*) {}
    // The incoming picture is ready: the preview window shows it.
    virtual void ShowResult(EFFECT*) {}
    // The options of the run.
    virtual bool IgnoresDelays() const { return false; }
    virtual bool IgnoresPauses() const { return false; }
    virtual bool PlaysWithoutClips() const { return false; }
    // The run stops before the next event.
    virtual bool IsStopHere() { return false; }
    // The effect of the play item the sequence is on, or null.
    virtual EFFECT* CurrentItemEffect() { return nullptr; }
    // Pause (the trigger event reset) and resume (set); the resume of a trigger wait.
    virtual void Pause() {}
    virtual void Resume() {}
    // Pauses and arms the timecode reader with the time.
    virtual void WaitForTimecode(const TIMECODE_VALUE&) {}
    // Playback priorities while video is on line.
    virtual void RaisePlaybackPriorities() {}
    virtual void RestorePriorities() {}
};

// The sequence document that is open, or null (it installs its own answer; never made
// here). Returns the previous source.
using CURRENT_SEQUENCE_SOURCE = EFFECT_SEQUENCE* (*)();
CURRENT_SEQUENCE_SOURCE set_current_sequence_source(CURRENT_SEQUENCE_SOURCE source);
EFFECT_SEQUENCE* current_sequence();

// The in-time adjustment of tcode events, in frames (the settings value "intime_adjust").
int32_t intime_adjust();
void set_intime_adjust(int32_t frames);
// Whether clips are cued when an event starts (allow_cue_for_playback).
int32_t clip_cue_switch();
void set_clip_cue_switch(int32_t on);
