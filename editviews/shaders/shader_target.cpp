/*
 * Keeps one host pointer for the whole program and passes a target's activation, change notice and
 * destruction on to it; with no host installed each of these does nothing and IsTarget answers
 * false.
 */
#include "editviews/shaders/shader_target.h"

namespace
{
SHADER_TARGET_HOST* g_host = nullptr;
}

SHADER_TARGET_HOST* set_shader_target_host(SHADER_TARGET_HOST* host)
{
    SHADER_TARGET_HOST* previous = g_host;
    g_host = host;
    return previous;
}

SHADER_TARGET_HOST* shader_target_host()
{
    return g_host;
}

void SHADER_TARGET::Activate()
{
    if (g_host)
        g_host->SetTarget(this);
}

void SHADER_TARGET::NotifyChanged()
{
    if (g_host)
        g_host->NotifyChanged(this);
}

SHADER_TARGET::~SHADER_TARGET()
{
    if (g_host)
        g_host->DetachTarget(this);
}

bool SHADER_TARGET::IsTarget() const
{
    return g_host && g_host->CurrentTarget() == this;
}
