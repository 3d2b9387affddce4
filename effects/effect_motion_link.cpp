/*
 * Gives the answers of a program without motions and hands out the installed link, or one shared
 * default object while none is installed, so callers never have to test for null.
 */
#include "effects/effect_motion_link.h"

#include <utility>

namespace
{
EFFECT_MOTION_LINK* g_motion_link = nullptr;
} // namespace

EFFECT_MOTION_LINK::~EFFECT_MOTION_LINK() = default;
DIVUD_DOC* EFFECT_MOTION_LINK::Document(int) { return nullptr; }
double EFFECT_MOTION_LINK::CurrentTime(DIVUD_DOC*) { return 0.0; }
MOTION_PLAY_SETTINGS EFFECT_MOTION_LINK::Settings(DIVUD_DOC*) { return {}; }
void EFFECT_MOTION_LINK::SetRate(DIVUD_DOC*, double) {}
void EFFECT_MOTION_LINK::NotifySettings(DIVUD_DOC*) {}
bool EFFECT_MOTION_LINK::MotionName(const EFFECT*, QString*) { return false; }
void EFFECT_MOTION_LINK::SetMotionName(EFFECT*, const QString&) {}
int EFFECT_MOTION_LINK::LoadMotion(EFFECT*, DIVUD_DOC*) { return 0; }
bool EFFECT_MOTION_LINK::FileSettings(EFFECT*, MOTION_PLAY_SETTINGS*) { return false; }

EFFECT_MOTION_LINK& effect_motion_link()
{
    static EFFECT_MOTION_LINK default_link;
    return g_motion_link ? *g_motion_link : default_link;
}

EFFECT_MOTION_LINK* set_effect_motion_link(EFFECT_MOTION_LINK* link)
{
    // Only the pointer is swapped: whoever installs a link must keep it alive until it is
    // replaced.
    return std::exchange(g_motion_link, link);
}
