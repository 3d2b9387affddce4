// What a roll asks of the view of a graphic it plays: to show the graphic's last screen
// once the roll has brought it there (the scroll range from the graphic's extent, the text
// cursor kept in sight, the view scrolled to the bottom), to hand its output's picture to
// the other view or take a picture to put out, and to draw into the picture its output
// shows (a roll in a layer draws over what is on air). The title editing view implements
// it; a view without an output answers null and false.
#pragma once

class FBUF;
class KGEN_DOC;

class ROLL_VIEW_HOOKS {
public:
    virtual ~ROLL_VIEW_HOOKS();
    virtual void UpdateScrollSizes() = 0;
    virtual void KeepCursorVisible() = 0;
    virtual void ScrollToBottom() = 0;
    // The buffer the output draws into; null without an output.
    virtual FBUF* OutputDrawBuffer() = 0;
    // From now on the output draws into the buffer it shows.
    virtual void DrawIntoShownBuffer() = 0;
    // The picture (one screen of the output's size) goes into the output's draw buffer and
    // is put out; false without an output or for a picture of another size.
    virtual bool PutOutPicture(const FBUF& picture) = 0;
};

// The hooks of the view that shows the document; null for none (or a view without them).
ROLL_VIEW_HOOKS* roll_view_hooks(KGEN_DOC* document);
