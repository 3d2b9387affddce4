// A motion played through the effect document: once its run is over the program graphic's
// pending redraw is dropped, not drawn (what went on air is the motion's last frame), and
// the preview's is left to be drawn; another kind of effect leaves both.
#include "own_motion_fixture.h"

#include "core/geometry.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "model/kgen_doc.h"

#include <map>

namespace
{
// An effect of a kind that, as the run readies each channel graphic, finds a change pending
// on it (as a title edited while the effect played would be) and notes whether its kind
// left that change to be drawn.
template <class KIND> class READIED : public KIND {
public:
    void PrepareDocument(KGEN_DOC* document) override
    {
        document->InvalidateRect(DRECT(-100, 100, 100, -100));
        KIND::PrepareDocument(document);
        left_to_draw[document] = !document->GetDirtyRect().IsEmpty();
    }
    std::map<KGEN_DOC*, bool> left_to_draw;
};

class MotionEffectPlayTest : public OwnMotionDocTest {
protected:
    void SetUp() override
    {
        OwnMotionDocTest::SetUp();
        MakeSolid(*program, 0xFFFFFFFF);
        MakeSolid(*preview, 0xFF804020);
    }
    // Plays the effect over ten frames through the effect document, as the effect form and
    // perform_effect do, and runs its idle work until the run is over (the worker draws
    // meanwhile; a minute at most, as a guard against a hang).
    void PlayThrough(EFFECT& effect)
    {
        effect.SetRateUnits(units_frames);
        effect.SetRate(10.0);
        set_trigger_event();
        doc->Play(&effect, true, false);
        ASSERT_TRUE(doc->IsPlaying());
        Finish();
    }
};

TEST_F(MotionEffectPlayTest, OnlyTheProgramGraphicsPendingRedrawIsDroppedOnceAMotionHasPlayed)
{
    KPTR<READIED<MOTION>> window_motion(new READIED<MOTION>());
    KPTR<READIED<DISSOLVE>> dissolve(new READIED<DISSOLVE>());
    struct CASE {
        const char* name;
        EFFECT* effect;
        const std::map<KGEN_DOC*, bool>* left_to_draw;
        bool program_left, preview_left;
    };
    const CASE cases[] = {
        {"the motion window's motion", window_motion.get(), &window_motion->left_to_draw, false, true},
        {"a dissolve", dissolve.get(), &dissolve->left_to_draw, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(PlayThrough(*c.effect));
        ASSERT_EQ(c.left_to_draw->count(program.get()), 1u) << "the run did not ready the program graphic";
        ASSERT_EQ(c.left_to_draw->count(preview.get()), 1u) << "the run did not ready the preview graphic";
        EXPECT_EQ(c.left_to_draw->at(program.get()), c.program_left);
        EXPECT_EQ(c.left_to_draw->at(preview.get()), c.preview_left);
        program->ClearDirtyRect();
        preview->ClearDirtyRect();
    }
}
} // namespace
