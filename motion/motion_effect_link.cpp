// The motion engine's answers to the effect form and to the play of a graphic's associated
// effect: the motion window's document and the motion effect (MOTION), installed when the
// library loads, as the effect makers are.
#include "effects/effect_motion_link.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"
#include "motion/motion_registrations.h"

namespace
{
// A null document or one of another class gives null, and the methods below test for it, so the
// form may pass in whatever document it has.
MOTION_DOC* motion_document(DIVUD_DOC* document)
{
    return dynamic_cast<MOTION_DOC*>(document);
}

// The settings are copied out by value, so they outlive the document they came from; FileSettings
// depends on this because its document is a local one.
MOTION_PLAY_SETTINGS settings_of(const MOTION_DOC& document)
{
    MOTION_PLAY_SETTINGS settings;
    settings.rate = document.GetRate();
    settings.rate_units = document.GetRateUnits();
    settings.channel = document.GetAffectedChannel();
    settings.wait_for_gpi = document.GetWaitForGpi() != 0;
    return settings;
}

class MOTION_EFFECT_LINK : public EFFECT_MOTION_LINK {
public:
    DIVUD_DOC* Document(int mode) override { return get_motion_doc(mode); }
    double CurrentTime(DIVUD_DOC* document) override
    {
        const MOTION_DOC* motion = motion_document(document);
        // With no motion document the time reads as 0.0, the same as a motion standing at its
        // start.
        return motion ? motion->GetCurrentTime() : 0.0;
    }
    MOTION_PLAY_SETTINGS Settings(DIVUD_DOC* document) override
    {
        const MOTION_DOC* motion = motion_document(document);
        return motion ? settings_of(*motion) : MOTION_PLAY_SETTINGS();
    }
    void SetRate(DIVUD_DOC* document, double rate) override
    {
        if (MOTION_DOC* motion = motion_document(document))
            motion->SetRate(rate);
    }
    void NotifySettings(DIVUD_DOC* document) override
    {
        MOTION_DOC* motion = motion_document(document);
        if (!motion)
            return;
        motion->NotifyRate();
        motion->NotifyAffectedChannel();
        motion->NotifyWaitForGpi();
    }
    // The name is written only when the answer is true; for an effect that is not a MOTION the
    // caller's string stays as it was.
    bool MotionName(const EFFECT* effect, QString* name) override
    {
        const auto* motion = dynamic_cast<const MOTION*>(effect);
        if (!motion)
            return false;
        *name = motion->GetMotionName();
        return true;
    }
    void SetMotionName(EFFECT* effect, const QString& name) override
    {
        if (auto* motion = dynamic_cast<MOTION*>(effect))
            motion->SetMotionName(name);
    }
    int LoadMotion(EFFECT* effect, DIVUD_DOC* document) override
    {
        auto* motion = dynamic_cast<MOTION*>(effect);
        MOTION_DOC* into = motion_document(document);
        // Zero comes back when either cast fails, so a caller can't tell a wrong effect or
        // document from a LoadMotion that itself returned 0.
        return motion && into ? motion->LoadMotion(*into) : 0;
    }
    // Reads the play settings of the motion the effect names by loading it into a document of its
    // own, so the motion window's document is not the one loaded into. The caller's settings
    // change only on success.
    bool FileSettings(EFFECT* effect, MOTION_PLAY_SETTINGS* settings) override
    {
        auto* motion = dynamic_cast<MOTION*>(effect);
        // An effect with no motion name has nothing to load, so it is turned away before a
        // document is built.
        if (!motion || motion->GetMotionName().isEmpty())
            return false;
        MOTION_DOC reading;
        if (!motion->LoadMotion(reading))
            return false;
        *settings = settings_of(reading);
        return true;
    }
};

// The link is registered by address, so it has static storage and stays in place after
// register_motion_effect_link returns.
MOTION_EFFECT_LINK g_link;
} // namespace

void register_motion_effect_link()
{
    set_effect_motion_link(&g_link);
}
