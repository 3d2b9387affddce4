// What an effect needs of the sequence document that holds and plays it, as one small
// interface: the sequence document fills it in. Until one exists, effects are made on
// their own (the creating commands return them without inserting) and never reach the
// worker.
#pragma once

#include <cstdint>

class EFFECT;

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
    // A playing event whose stored rate is 0 waits for a speed; a preset of 0 chosen for
    // it signals one.
    virtual void SignalSpeed() {}
    // Finishes the effects still pending, which lets their renderings go; true when any
    // finished.
    virtual bool FinishPending() { return false; }
};

// The sequence document that is open, or null (it installs its own answer; never made
// here). Returns the previous source.
using CURRENT_SEQUENCE_SOURCE = EFFECT_SEQUENCE* (*)();
CURRENT_SEQUENCE_SOURCE set_current_sequence_source(CURRENT_SEQUENCE_SOURCE source);
EFFECT_SEQUENCE* current_sequence();
