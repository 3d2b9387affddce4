/*
 * Holds one pointer to the installed browser host and forwards the sources' requests to it; with
 * no host set, they do nothing.
 */
#include "shell/browser_source.h"

namespace
{
BROWSER_SOURCE_HOST* g_host = nullptr;
}

BROWSER_SOURCE_HOST* set_browser_source_host(BROWSER_SOURCE_HOST* host)
{
    BROWSER_SOURCE_HOST* previous = g_host;
    g_host = host;
    return previous;
}

BROWSER_SOURCE_HOST* browser_source_host()
{
    return g_host;
}

BROWSER_SOURCE::~BROWSER_SOURCE()
{
    // The derived part of the source is already destroyed here, so the host must not call its pure
    // virtual methods.
    if (g_host)
        g_host->ForgetSource(this);
}

void BROWSER_SOURCE::NotifyBrowser(int kind)
{
    if (g_host)
        g_host->MarkStaleIfShowing(kind);
}

void BROWSER_SOURCE::ShowInBrowser(int kind, int mode)
{
    if (g_host)
        g_host->Show(this, kind, mode);
}

void BROWSER_SOURCE::TakeOverIfShowing(int kind, int mode)
{
    if (g_host)
        g_host->TakeOverIfShowing(this, kind, mode);
}
