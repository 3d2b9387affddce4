// TITLE_CHANNEL_DOC: what the channel controller and the hardware settings need of a title
// document and its view. The title document (KGEN_DOC, a DIVUD_DOC of the graphic kind)
// derives from it; the controller keeps documents by their DIVUD_DOC and reaches these
// operations through title_channel_doc. The channel letter and number, the display kind,
// the frame and the window title are the document base's own.
//
// Every operation that concerns the view does nothing (and answers 0 or false) while the
// document has none. The window title's type name of a title document is the controller's
// label (CHANNEL_CONTROLLER::GetChannelLabel); the slots let go of a document through the
// document base's destructor, and the preview refuses to close through the template.
#pragma once

#include <QString>

class DIVUD_DOC;
class TV_PLATFORM;
class VIDEO_CHANNEL;

class TITLE_CHANNEL_DOC {
public:
    virtual ~TITLE_CHANNEL_DOC();

    // ---- the view's output ----
    // Connects the view to a platform (null while video is offline) and an output channel
    // (null for none; no platform clears the channel too). The connection's result: 1
    // connected, else 0; unchanged values answer 1 at once.
    virtual int ConnectOutput(TV_PLATFORM* platform, VIDEO_CHANNEL* channel) = 0;
    // Exchanges the output targets (platform and channel) of the two views.
    virtual void ExchangeOutputs(TITLE_CHANNEL_DOC& other) = 0;
    // The view's pair of graphics shows its draw buffer (effects put the program out).
    virtual void ShowDrawGraphic() = 0;
    // Show-key flag of the view; setting it redraws the whole view at change level 3.
    virtual bool GetShowKey() const = 0;
    virtual void SetShowKey(bool on) = 0;
    // Repaints the view at once (a new program after read-next).
    virtual void RepaintNow() = 0;

    // ---- rendering ----
    // Runs the view's render steps to the end, or only while work is pending (the fast
    // path while video is offline).
    virtual void RenderToCompletion() = 0;
    virtual void RenderPendingNow() = 0;

    // ---- the title ----
    // 0 clears the selection of every node.
    virtual void SelectAll(int select) = 0;
    // This title becomes a copy of the source (recording its undo state first).
    virtual void CopyFrom(TITLE_CHANNEL_DOC& source) = 0;
    // The names set by associate_clip and associate_ext_clip; empty when none.
    virtual QString GetAssociatedClip() const = 0;
    virtual QString GetAssociatedExtClip() const = 0;
    // After a change of video standard (the document has its new raster): the whole world
    // box is invalidated and the frame lays itself out again; narrowed is set for a change
    // from a 16:9 to a 4:3 standard, where the frame takes a placement of the new shape.
    virtual void VideoStandardChanged(bool narrowed) = 0;
};

// The title-document operations of a document: null for a document that is not a title
// document (another kind, or a graphic document class without them).
TITLE_CHANNEL_DOC* title_channel_doc(DIVUD_DOC* document);
