// The go-to in the current clip: what `clip goto` does for servers of the
// player kinds, which follow the graphic's own clip record.
#pragma once

#include <cstdint>

// Asks the clip-server registry for the current server, never making one, and for the
// channel's current clip record (a negative channel is 0). Without either the result is
// 0; otherwise the server is set to position 0 when frame + flag is 0, else to the
// record's position, and the result is that call's.
int32_t kgen_clip_goto(int32_t frame, int32_t channel, int32_t flag);
