/*
 * Holds one table of function pointers and forwards the sequence's calls to whichever of them are
 * set. The table is replaced as a whole by set_sequence_link_hooks, and the other functions test a
 * member before calling it, so an unset question answers false and an unset notice is skipped.
 */
#include "effects/sequence_links.h"

#include "core/log_file.h"

#include <utility>

namespace
{
// Starts with all members null, so the calls work before anything has been installed.
SEQUENCE_LINK_HOOKS g_hooks;
} // namespace

SEQUENCE_LINK_HOOKS set_sequence_link_hooks(const SEQUENCE_LINK_HOOKS& hooks)
{
    // Hands back the old table, so a caller can install its own for a while and then restore the
    // previous one.
    return std::exchange(g_hooks, hooks);
}

const SEQUENCE_LINK_HOOKS& sequence_link_hooks()
{
    return g_hooks;
}

void sequence_notify_paused()
{
    if (g_hooks.sequence_paused)
        g_hooks.sequence_paused();
}

void sequence_notify_ended()
{
    if (g_hooks.sequence_ended)
        g_hooks.sequence_ended();
}

bool sequence_automation_answer_pending(KGEN_DOC* preview)
{
    return g_hooks.automation_answer_pending && g_hooks.automation_answer_pending(preview);
}

void sequence_arm_timecode(const TIMECODE_VALUE& time)
{
    if (g_hooks.arm_timecode)
        g_hooks.arm_timecode(time);
}

void sequence_disarm_timecode()
{
    if (g_hooks.disarm_timecode)
        g_hooks.disarm_timecode();
}

bool sequence_gpi_settings()
{
    return g_hooks.gpi_settings && g_hooks.gpi_settings();
}

bool sequence_timecode_settings()
{
    return g_hooks.timecode_settings && g_hooks.timecode_settings();
}

bool sequence_play_external_clip(const QString& clip)
{
    // An empty name, a missing cue hook or a refused cue ends here, before anything is logged or
    // played.
    if (clip.isEmpty() || !g_hooks.cue_external_clip || !g_hooks.cue_external_clip(clip))
        return false;
    // Asked once and kept, so a START line gets its FINISH line even if the switch changes during
    // the play call.
    const bool logging = g_hooks.clip_logging && g_hooks.clip_logging();
    if (logging)
        log_line(QStringLiteral("External PlayClip - START"));
    if (g_hooks.play_external_clip)
        g_hooks.play_external_clip(clip);
    if (logging)
        log_line(QStringLiteral("External PlayClip - FINISH"));
    return true;
}

void sequence_stop_clip_server()
{
    if (g_hooks.stop_playing_clip_server)
        g_hooks.stop_playing_clip_server();
}

void sequence_lamp(bool on)
{
    if (g_hooks.set_key_light)
        g_hooks.set_key_light(sequence_lamp_key, on);
}

void sequence_lamp_paused()
{
    if (g_hooks.set_key_light_paused)
        g_hooks.set_key_light_paused(sequence_lamp_key);
}
