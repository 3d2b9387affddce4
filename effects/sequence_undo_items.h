// The undo items of the sequence document: the current event's EFFECT and the index of
// the current event. Each saves its piece just before a sequence command changes it and
// puts it back on undo; the open sequence is asked again on restore (never created), and
// a restore without it does nothing. The kinds register with the undo framework through
// register_sequence_undo_items, which the effects' install calls.
#pragma once

#include "shell/checkpoint_items.h"

// The current sequence event's index and its EFFECT.
class SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM)

public:
    SAVED_SEQUENCE_EFFECT_CHECKPOINT_ITEM();
    void Restore() override;

    int32_t index = 0;

protected:
    // The index, before the image.
    void SerializeFields(ARCHIVE& archive) override;
};

class SEQUENCE_INDEX_CHECKPOINT_ITEM : public VALUE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SEQUENCE_INDEX_CHECKPOINT_ITEM)

public:
    SEQUENCE_INDEX_CHECKPOINT_ITEM();
    void Restore() override;
};

// Record functions: each does nothing unless an undo step is recording and a sequence is
// open.
void record_sequence_effect_checkpoint();
void record_sequence_index_checkpoint();

// Registers the two kinds with the undo framework (again is nothing).
void register_sequence_undo_items();
