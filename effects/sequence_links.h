// What playing a sequence tells, asks and drives outside the effects: the automation
// document (its pause and end notices, its answer wait), the timecode reader, the GPI
// settings, the clip servers and the lamps of the dedicated keyboard. Their owners fill
// the members they serve; an unset member does nothing and answers as if the device were
// absent, so a sequence plays the same with none of them.
#pragma once

#include <QString>

class KGEN_DOC;
class TIMECODE_VALUE;

// The key of the dedicated keyboard whose lamp follows the sequence.
inline constexpr int sequence_lamp_key = 209;

struct SEQUENCE_LINK_HOOKS {
    // The automation document's view hears that the sequence paused (its message 0x2414)
    // and that a run ended (0x2415).
    void (*sequence_paused)() = nullptr;
    void (*sequence_ended)() = nullptr;
    // True while the preview document still waits for the automation's answer to its
    // query (and the wait has not timed out): the event holds before its setup.
    bool (*automation_answer_pending)(KGEN_DOC* preview) = nullptr;

    // The timecode reader sets the trigger event when the time comes.
    void (*arm_timecode)(const TIMECODE_VALUE& time) = nullptr;
    void (*disarm_timecode)() = nullptr;

    // The GPI settings dialog; true when it was accepted (the GPI input then follows the
    // gpi_enabled setting).
    bool (*gpi_settings)() = nullptr;
    // The timecode reader's settings dialog; true when it was accepted.
    bool (*timecode_settings)() = nullptr;

    // The external clip server: a cue naming the clip (true when accepted), then its play.
    bool (*cue_external_clip)(const QString& clip) = nullptr;
    void (*play_external_clip)(const QString& clip) = nullptr;
    // The clip server's logging switch: while on, each play is bracketed by log lines.
    bool (*clip_logging)() = nullptr;
    // The run's end: the application's clip server stops when it is still playing.
    void (*stop_playing_clip_server)() = nullptr;

    // The lamps of the dedicated keyboard: on or off, and the paused signal.
    void (*set_key_light)(int key, bool on) = nullptr;
    void (*set_key_light_paused)(int key) = nullptr;
};

// Returns the hooks that were installed.
SEQUENCE_LINK_HOOKS set_sequence_link_hooks(const SEQUENCE_LINK_HOOKS& hooks);
const SEQUENCE_LINK_HOOKS& sequence_link_hooks();

// The calls the sequence makes; each does nothing while its member is unset.
void sequence_notify_paused();
void sequence_notify_ended();
bool sequence_automation_answer_pending(KGEN_DOC* preview);
void sequence_arm_timecode(const TIMECODE_VALUE& time);
void sequence_disarm_timecode();
bool sequence_gpi_settings();
bool sequence_timecode_settings();
// Cues the clip and plays it when the server accepts, between the log lines
// "External PlayClip - START" and "- FINISH" while clip logging is on; true when it played.
bool sequence_play_external_clip(const QString& clip);
void sequence_stop_clip_server();
void sequence_lamp(bool on);
void sequence_lamp_paused();
