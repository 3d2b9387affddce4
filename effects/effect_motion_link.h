// What the effect form and the play of a graphic's associated effect ask of the motion
// editor: its document (the one the motion window shows: rate, units, channel, hold and
// time cursor) and the motion effect (type 21), which plays a motion file. The motion
// engine installs its link when it loads; until then every answer is that of a program
// without motions: no document, no motion file, nothing read.
#pragma once

#include <QString>
#include <cstdint>

class DIVUD_DOC;
class EFFECT;

// What a motion asks of the effect that plays it.
struct MOTION_PLAY_SETTINGS {
    double rate = 0.0;
    uint32_t rate_units = 0;
    uint32_t channel = 0;
    bool wait_for_gpi = false;
};

class EFFECT_MOTION_LINK {
public:
    virtual ~EFFECT_MOTION_LINK();
    // The motion document (mode: the document manager's creation modes; 0 only finds one);
    // null when there is none.
    virtual DIVUD_DOC* Document(int mode);
    // The document's time cursor, 0 to 1.
    virtual double CurrentTime(DIVUD_DOC* document);
    virtual MOTION_PLAY_SETTINGS Settings(DIVUD_DOC* document);
    // A graphic's own rate put into the document.
    virtual void SetRate(DIVUD_DOC* document, double rate);
    // The document's rate, channel and hold told to the motion editor, in that order.
    virtual void NotifySettings(DIVUD_DOC* document);

    // The motion file the effect plays (empty: the motion in the window); false for an
    // effect that plays none.
    virtual bool MotionName(const EFFECT* effect, QString* name);
    virtual void SetMotionName(EFFECT* effect, const QString& name);
    // The effect's motion file read into the document (emptied first); the open's answer,
    // 0 for an effect that plays none.
    virtual int LoadMotion(EFFECT* effect, DIVUD_DOC* document);
    // What the effect's motion file asks for, read into a document of its own; false when
    // the effect names no file or it cannot be read.
    virtual bool FileSettings(EFFECT* effect, MOTION_PLAY_SETTINGS* settings);
};
EFFECT_MOTION_LINK& effect_motion_link();
// Not owned; returns the previous one (null: the default). Null puts the default back.
EFFECT_MOTION_LINK* set_effect_motion_link(EFFECT_MOTION_LINK* link);
