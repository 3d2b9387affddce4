/*
 * Draws a picture pair at a position t: the program and preview renderings are mixed, the static
 * reference goes behind them, and t is kept as the progress. RenderFrame and RenderFieldPair work
 * t out from frame indices and draw into the local buffer, then publish the position; ComposeField
 * is given both position and buffer by its caller. The dip classes inherit this drawing and differ
 * in class record, type code, cloning, action and archive level.
 */
#include "effects/dissolve.h"

#include "core/archive_queries.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "effects/effect_commands.h"
#include "effects/field_compose.h"
#include "pixels/fbuf.h"

#include <algorithm>

IMPLEMENT_KCLASS(DISSOLVE, TRANS_EFFECT, 0, "dslv")

namespace
{
constexpr uint16_t level_schema = 1;

EFFECT* make_dissolve(const EFFECT* source, const QString&)
{
    return new DISSOLVE(source);
}

} // namespace

DISSOLVE::DISSOLVE() : TRANS_EFFECT(&kclass_DISSOLVE)
{
    Recompute();
}

DISSOLVE::DISSOLVE(const EFFECT_SETTINGS& settings) : TRANS_EFFECT(&kclass_DISSOLVE, settings)
{
    Recompute();
}

DISSOLVE::DISSOLVE(const EFFECT* source) : TRANS_EFFECT(&kclass_DISSOLVE, source)
{
    Recompute();
}

// For subclasses, which pass their own class record. Recompute runs here while the object is still
// a DISSOLVE, so a virtual call made from it does not reach a dip's overrides.
DISSOLVE::DISSOLVE(KCLASS* record) : TRANS_EFFECT(record)
{
    Recompute();
}

DISSOLVE::DISSOLVE(KCLASS* record, const EFFECT* source) : TRANS_EFFECT(record, source)
{
    Recompute();
}

ACTION* DISSOLVE::GetAction() const
{
    return make_effect_action(cmd_dissolve, *this);
}

void DISSOLVE::Serialize(ARCHIVE& archive)
{
    SerializeDissolve(archive);
}

void DISSOLVE::SerializeDissolve(ARCHIVE& archive)
{
    serialize_schema(archive, this, level_schema);
    SerializeTransition(archive);
}

bool DISSOLVE::IsAllowedRestricted(int32_t components) const
{
    switch (components) {
    // Layers depend on the preferences: without a preferences object they are allowed, just as
    // when it is not restricted.
    case components_layers: {
        const PREFERENCE* preferences = GetPreferences();
        return !preferences || !preferences->IsRestricted();
    }
    case components_bgd:
    case components_all: return true;
    default: return false;
    }
}

void DISSOLVE::Mix(FBUF& field, double t)
{
    // The mix goes first, since the static picture is composed behind what the field already
    // holds.
    compose_mix(field, placed_picture(GetProgramRendering()), placed_picture(GetPreviewRendering()), t);
    compose_behind(field, placed_picture(GetStaticReference()));
    m_progress = t;
}

void DISSOLVE::RenderFrame(int32_t frame)
{
    // Frame 15 of 30 gives 0.5, and frame 31 is held at 1.0. With a count of 0, frame 0 divides to
    // NaN, and std::min with 1.0 as its first argument still returns 1.0.
    const double t = std::min(1.0, double(frame) / double(ComputeFrameCount()));
    // Without a buffer nothing is mixed and m_progress stays, yet the shown position below still
    // advances.
    if (FBUF* local = GetLocalBuffer(true))
        Mix(*local, t);
    // Whoever renders frame by frame sees when the last one is reached.
    SetShownPosition(t);
}

bool DISSOLVE::RenderFieldPair(int32_t even_index, int32_t odd_index)
{
    FBUF* local = GetLocalBuffer(true);
    if (!local)
        return false;
    const double frames = double(ComputeFrameCount());
    // Indices 4 and 5 of 10 frames give 0.4 and 0.5; the pair then reports 0.5.
    const double t_even = std::min(1.0, double(even_index) / frames);
    const double t_odd = std::min(1.0, double(odd_index) / frames);
    compose_mix_fields(*local, placed_picture(GetProgramRendering()), placed_picture(GetPreviewRendering()), t_even,
                       t_odd);
    compose_behind(*local, placed_picture(GetStaticReference()));
    // Where the later field stands, as when the two are drawn one after the other.
    const double t = even_index > odd_index ? t_even : t_odd;
    m_progress = t;
    SetShownPosition(t);
    return true;
}

// The position is used as given, without a clamp, and the shown position is left alone; m_progress
// does change.
bool DISSOLVE::ComposeField(double position, FBUF& field)
{
    Mix(field, position);
    return true;
}

// ---------------------------------------------------------------------------------------
// The dips

#define IMPLEMENT_DIP(N)                                                            \
    IMPLEMENT_KCLASS(DIP##N, DISSOLVE, 0, "dip" #N)                                \
    DIP##N::DIP##N() : DISSOLVE(&kclass_DIP##N) {}                                    \
    DIP##N::DIP##N(const EFFECT* source) : DISSOLVE(&kclass_DIP##N, source) {}     \
    void DIP##N::Serialize(ARCHIVE& archive)                                       \
    {                                                                              \
        serialize_schema(archive, this, level_schema);                             \
        SerializeDissolve(archive);                                                \
    }
// A dip's archive holds its own schema word, then the dissolve's, then the transition's data.
// Reading follows the same path, so the order must stay.
IMPLEMENT_DIP(1)
IMPLEMENT_DIP(2)
IMPLEMENT_DIP(3)
IMPLEMENT_DIP(4)
IMPLEMENT_DIP(5)
IMPLEMENT_DIP(6)
#undef IMPLEMENT_DIP

void register_dissolve()
{
    register_effect_maker(effect_dissolve, make_dissolve);
}

void register_dissolve_classes()
{
    register_class_DISSOLVE();
    register_class_DIP1();
    register_class_DIP2();
    register_class_DIP3();
    register_class_DIP4();
    register_class_DIP5();
    register_class_DIP6();
}
