/*
 * Sets the current clip server's position, adding frame and flag in 64 bits so that a large frame
 * cannot overflow the sum.
 */
#include "render/clip_goto.h"

#include "video/clip_server.h"

int32_t kgen_clip_goto(int32_t frame, int32_t channel, int32_t flag)
{
    CLIP_SERVER_REGISTRY& registry = clip_server_registry();
    CLIP_SERVER* server = registry.CurrentClipServer();
    int32_t position = 0;
    if (!server || !registry.CurrentClipPosition(channel < 0 ? 0 : channel, &position))
        return 0;
    return server->SetPosition(int64_t(frame) + flag == 0 ? 0 : position);
}
