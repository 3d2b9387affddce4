// The clip commands: `clip` drives a clip server (cue, play, stop, delete, loop and output
// modes, zoom, status, go to a frame), `clipinfo` asks it for stored clip names and its last
// error, and `trelliva_info` (clip information of the clip-playback edition) answers
// nothing here. Servers come from the clip-server registry (video/clip_server.h); without
// one `clip` gives 0 and `clipinfo` an empty text.
//
// A server needs 2000 ms between cueing a clip and playing it (and between a play and the
// next cue): `clip play` and `clip load` wait out the rest of that time first. The wait
// parks the running program as `wait` does and performs the command when it wakes; a
// program run to its end in one call cannot be parked and goes on at once.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// The `function` choices of `clip`.
enum CLIP_FUNCTION : int32_t {
    clip_init = 0,
    clip_play = 1,
    clip_stop = 2,
    clip_load = 3,
    clip_delete = 4,
    clip_empty = 5,
    clip_command = 7,
    clip_once = 8,
    clip_continuous = 9,
    clip_ping = 10,
    clip_zoom = 11,
    clip_digital = 12,
    clip_analog = 13,
    clip_lose = 14,
    clip_shutdown = 15,
    clip_cancel_render = 16,
    clip_status = 17,
    clip_goto = 18,
    clip_mute = 19,
    clip_unmute = 20,
};
// The `function` choices of `clipinfo`.
enum CLIPINFO_FUNCTION : int32_t { clipinfo_first = 4, clipinfo_next = 5, clipinfo_error = 6 };

int32_t cmd_clip(int32_t function, int32_t server, const QString& name, int32_t intime, int32_t outtime);
QString cmd_clipinfo(int32_t function, int32_t server);
QString cmd_trelliva_info(const QString& clip_name, int32_t function);
// The zoom factor `clip zoom` sends: intime, or when it is 0 the number in the name
// (decimal, 0x hexadecimal, leading-0 octal; 1 for an empty name); 1, 2, 4 and 8 kept,
// other values up to 8 become 1 and larger ones 8.
int32_t clip_zoom_factor(const QString& name, int32_t intime);

// The pacing of load and play: the clock (monotonic milliseconds) and the wait. park
// (milliseconds) makes the running program wait that long and run the command again
// then; false when it cannot wait, and the command goes on at once. Unset: the tick
// count and the macro player's frames.
struct CLIP_PACING {
    std::function<int64_t()> now;
    std::function<bool(int64_t milliseconds)> park;
};
// Installs the pacing (returning the previous one) and forgets the times of the last load
// and play, which the next `clip` takes from the clock as its first run does.
CLIP_PACING set_clip_pacing(CLIP_PACING pacing);
// The milliseconds a play (or load) would wait now; 0 when it would not.
int64_t clip_pacing_delay(int32_t function);
