// The undo items of the style and the style presets: the style document's remembered
// letter style and the preset that matches the current style. Each saves its piece just
// before a command changes it and puts it back on undo; the documents are asked again on
// restore (never created), and a restore without its document does nothing. The kinds
// register with the undo framework through register_style_undo_items, which the edit
// views' install calls.
#pragma once

#include "shell/checkpoint_items.h"

// The style document's remembered letter style: its FONT, then its LOOK.
class LETTER_STYLE_CHECKPOINT_ITEM : public IMAGE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(LETTER_STYLE_CHECKPOINT_ITEM)

public:
    LETTER_STYLE_CHECKPOINT_ITEM();
    // Plain assignment of both: no update follows.
    void Restore() override;
};

// The preset (1 to 8) whose font and look match the current style's; 0 when none.
class PRESET_SELECT_CHECKPOINT_ITEM : public VALUE_CHECKPOINT_ITEM {
    DECLARE_KCLASS(PRESET_SELECT_CHECKPOINT_ITEM)

public:
    PRESET_SELECT_CHECKPOINT_ITEM();
    // 1 to 8 selects that preset again (not applied to the graphic while undo restores);
    // any other number clears the current preset.
    void Restore() override;
};

// Record functions: each does nothing unless an undo step is recording.
void record_letter_style_checkpoint();
void record_preset_select_checkpoint();

// Registers the two kinds with the undo framework (again is nothing).
void register_style_undo_items();
