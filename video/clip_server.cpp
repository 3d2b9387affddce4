/*
 * Supplies registry defaults that find no server and do nothing, and holds one pointer for the
 * whole program that selects an installed registry over app_clip_servers().
 */
#include "video/clip_server.h"

#include "video/clip_server_registry.h"

namespace
{
CLIP_SERVER_REGISTRY* g_registry = nullptr;
} // namespace

CLIP_SERVER::~CLIP_SERVER() = default;

CLIP_SERVER_REGISTRY::~CLIP_SERVER_REGISTRY() = default;

CLIP_SERVER* CLIP_SERVER_REGISTRY::GetClipServerByNumber(int32_t, bool, bool)
{
    return nullptr;
}

CLIP_SERVER* CLIP_SERVER_REGISTRY::CurrentClipServer()
{
    return nullptr;
}

bool CLIP_SERVER_REGISTRY::CurrentClipPosition(int32_t, int32_t*)
{
    return false;
}

void CLIP_SERVER_REGISTRY::ShutdownClipServers(int32_t, int32_t) {}

CLIP_SERVER_REGISTRY& clip_server_registry()
{
    return g_registry ? *g_registry : app_clip_servers();
}

// Null brings app_clip_servers() back; handing in the pointer returned earlier undoes an
// installation.
CLIP_SERVER_REGISTRY* set_clip_server_registry(CLIP_SERVER_REGISTRY* registry)
{
    CLIP_SERVER_REGISTRY* previous = g_registry;
    g_registry = registry;
    return previous;
}
