// BROWSER_SOURCE: what the file browser serves, embedded in each source document (the
// title, sequence, shader presets and current-style documents). The source decides which
// kind of file and browse mode it accepts, what the browser's title is while it is
// served, and what picking a file does. The browser document reaches its sources through
// BROWSER_SOURCE_HOST, which it installs; without one there is no browser.
#pragma once

#include <QString>

class BROWSER_SOURCE;

// Browse modes.
enum BROWSE_MODE : int { browse_graphics = 0, browse_backgrounds = 1, browse_typefaces = 2, browse_textures = 3 };

// The browser document as its sources see it.
class BROWSER_SOURCE_HOST {
public:
    virtual ~BROWSER_SOURCE_HOST() = default;
    virtual BROWSER_SOURCE* CurrentSource() const = 0;
    // The browser forgets its source (its mode and kind stay).
    virtual void ForgetSource() = 0;
    // Files of the kind changed: the browser refreshes when it shows them.
    virtual void MarkStaleIfShowing(int kind) = 0;
};
// Not owned; returns the host installed before.
BROWSER_SOURCE_HOST* set_browser_source_host(BROWSER_SOURCE_HOST* host);
BROWSER_SOURCE_HOST* browser_source_host();

class BROWSER_SOURCE {
public:
    BROWSER_SOURCE() = default;
    BROWSER_SOURCE(const BROWSER_SOURCE&) = delete;
    BROWSER_SOURCE& operator=(const BROWSER_SOURCE&) = delete;

    // The browser leaves a source that goes while it serves it.
    virtual ~BROWSER_SOURCE();
    virtual QString GetBrowserTitle(int mode) = 0;
    // The operator picked the file (a full path) in the mode.
    virtual void ApplyBrowserItem(const QString& item, int mode) = 0;
    virtual bool AcceptsBrowse(int kind, int mode) = 0;
    void NotifyBrowser(int kind);
};
