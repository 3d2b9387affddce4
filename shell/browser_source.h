// BROWSER_SOURCE: what the file browser serves, embedded in each source document (the
// title, sequence, shader presets and current-style documents). The source decides which
// kind of file and browse mode it accepts, what the browser's title is while it is
// served, and what picking a file does. The browser reaches its sources, and they reach
// the browser, through BROWSER_SOURCE_HOST, which the browser installs at start-up;
// without one there is no browser and asking for it does nothing.
#pragma once

#include <QString>

class BROWSER_SOURCE;

// Browse modes.
enum BROWSE_MODE : int { browse_graphics = 0, browse_backgrounds = 1, browse_typefaces = 2, browse_textures = 3 };

// The browser document as its sources see it.
class BROWSER_SOURCE_HOST {
public:
    virtual ~BROWSER_SOURCE_HOST() = default;
    // The open browser's source; null without a browser or a source.
    virtual BROWSER_SOURCE* CurrentSource() const = 0;
    // The browser forgets the source when it is the current one (its mode and kind stay).
    virtual void ForgetSource(BROWSER_SOURCE* source) = 0;
    // Files of the kind changed: the open browser refreshes when it shows them.
    virtual void MarkStaleIfShowing(int kind) = 0;
    // Opens the browser (making it when missing) on the source, kind and mode.
    virtual void Show(BROWSER_SOURCE* source, int kind, int mode) = 0;
    // An open browser listing that kind in that mode takes the source.
    virtual void TakeOverIfShowing(BROWSER_SOURCE* source, int kind, int mode) = 0;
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
    // Opens the browser on this source.
    void ShowInBrowser(int kind, int mode);
    // An open browser showing that kind and mode serves this source from now on.
    void TakeOverIfShowing(int kind, int mode);
};
