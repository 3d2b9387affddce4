// PLAYBACK_BUTTONS: a document whose own windows hold its transport buttons (the effect
// document's form: RUN, PAWS and STOP). While such a document plays, the main frame keeps the
// normal cursor over them; it asks the playing document through this interface, so the
// frame knows no kind of document above the shell.
#pragma once

class QWidget;

class PLAYBACK_BUTTONS {
public:
    // The control id when the window is one of the document's transport buttons (or inside
    // one), else 0.
    virtual int IsPlaybackButton(const QWidget* window) const = 0;

protected:
    ~PLAYBACK_BUTTONS() = default;
};
