// The undo items of the motion document and the curve document: the current motion
// object, the current motion's index and the curve's selected point. Each saves its piece
// just before a command changes it and puts it back on undo; the documents are asked
// again on restore (never created), and a restore without its document does nothing.
// The kinds register with the undo framework through register_motion_undo_items, which
// the motion engine's install calls.
#pragma once

#include "shell/checkpoint_items.h"

// The motion document's current MOTION_OBJ.
class SAVED_MOTION_EDIT_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(SAVED_MOTION_EDIT_CHECKPOINT_ITEM)

public:
    SAVED_MOTION_EDIT_CHECKPOINT_ITEM();
    void Restore() override;
};

class MOTION_INDEX_CHECKPOINT_ITEM : public VALUE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(MOTION_INDEX_CHECKPOINT_ITEM)

public:
    MOTION_INDEX_CHECKPOINT_ITEM();
    void Restore() override;
};

// The curve document's selected point.
class CURVE_INDEX_CHECKPOINT_ITEM : public VALUE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(CURVE_INDEX_CHECKPOINT_ITEM)

public:
    CURVE_INDEX_CHECKPOINT_ITEM();
    void Restore() override;
};

// Record functions: each does nothing unless an undo step is recording and its document
// is open.
void record_motion_edit_checkpoint();
void record_motion_index_checkpoint();
void record_curve_index_checkpoint();

// Registers the three kinds with the undo framework (again is nothing).
void register_motion_undo_items();
