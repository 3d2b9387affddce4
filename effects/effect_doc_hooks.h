// What the effect document asks of the windows built on it: the effect form (the effect it
// shows, loading an effect read from a file, reloading and enabling its controls, showing a
// changed rate), the motion window's control bar, and the roll's check of its rate. Each
// is filled by the part that answers it; an unset member means that part is not there.
#pragma once

#include <QString>
#include <functional>

class EFFECT;
class SEQ_DOC;

struct EFFECT_DOC_HOOKS {
    // The form's effect with its latest edits moved into it; null: no form.
    std::function<EFFECT*()> form_effect;
    // An effect read from a file, given to the form; false when there is no form.
    std::function<bool(EFFECT*)> form_load;
    // The document's current effect changed: the form reloads its controls.
    std::function<void()> form_reload;
    // Playback started or ended: the form and the motion window's control bar update the
    // state of their controls.
    std::function<void()> refresh_controls;
    // A roll checks its rate against the sequence and the preview graphic's name; true
    // when it changed the rate (the form then shows it).
    std::function<bool(EFFECT*, SEQ_DOC*, const QString&)> validate_roll;
    std::function<void(double)> show_rate;
};

// Returns the hooks that were installed.
EFFECT_DOC_HOOKS set_effect_doc_hooks(const EFFECT_DOC_HOOKS& hooks);
const EFFECT_DOC_HOOKS& effect_doc_hooks();
