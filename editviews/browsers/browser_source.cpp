/*
 * Keeps one program-wide pointer to the browser's host, through which a source reports changed
 * files and, if destroyed while being served, has the browser drop it.
 */
#include "editviews/browsers/browser_source.h"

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
    if (g_host && g_host->CurrentSource() == this)
        g_host->ForgetSource();
}

void BROWSER_SOURCE::NotifyBrowser(int kind)
{
    if (g_host)
        g_host->MarkStaleIfShowing(kind);
}
