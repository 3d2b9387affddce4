/*
 * Keeps the callback that finds the open sequence, and two playback settings held as atomics so
 * that threads can share them.
 */
#include "effects/effect_sequence.h"

#include <atomic>
#include <utility>

namespace
{
CURRENT_SEQUENCE_SOURCE g_source = nullptr;
} // namespace

EFFECT_SEQUENCE::~EFFECT_SEQUENCE() = default;

// The previous source is handed back so that the caller can reinstall it later; after a null,
// current_sequence answers null.
CURRENT_SEQUENCE_SOURCE set_current_sequence_source(CURRENT_SEQUENCE_SOURCE source)
{
    return std::exchange(g_source, source);
}

EFFECT_SEQUENCE* current_sequence()
{
    return g_source ? g_source() : nullptr;
}

namespace
{
std::atomic<int32_t> g_intime_adjust{0};
std::atomic<int32_t> g_clip_cue{1};
} // namespace

int32_t intime_adjust()
{
    return g_intime_adjust.load();
}

void set_intime_adjust(int32_t frames)
{
    g_intime_adjust.store(frames);
}

int32_t clip_cue_switch()
{
    return g_clip_cue.load();
}

void set_clip_cue_switch(int32_t on)
{
    g_clip_cue.store(on);
}
