// The effect form following the motion editor: a time-cursor move with the motion window
// shown puts the motion effect's frame at that time on program (the same picture
// effect_frame makes of that index); with the window hidden stepping ends; the motion
// window's play and stop reach the effect document.
#include "own_motion_fixture.h"

#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/effect_view.h"
#include "pixels/fbuf.h"

#include <cstring>

namespace
{
int g_window = 1;

uint32_t pixel_of(const QByteArray& bytes, int width, int x, int y)
{
    uint32_t pixel = 0;
    const qsizetype at = (qsizetype(y) * width + x) * 4;
    if (at + 4 <= bytes.size())
        std::memcpy(&pixel, bytes.constData() + at, 4);
    return pixel;
}

class EffectViewSteppingTest : public OwnMotionDocTest {
protected:
    void SetUp() override
    {
        OwnMotionDocTest::SetUp();
        MakeSolid(*program, 0xFFFFFFFF);
        MakeSolid(*preview, 0xFF2040C0);
        g_window = 1;
        m_previous_window = set_motion_window_state([](DIVUD_DOC*) { return g_window; });
        view = std::make_unique<EFFECT_VIEW>();
        view->AttachDocument(doc.get());
    }
    void TearDown() override
    {
        view.reset();
        set_motion_window_state(m_previous_window);
        OwnMotionDocTest::TearDown();
    }

    std::unique_ptr<EFFECT_VIEW> view;

private:
    MOTION_WINDOW_STATE m_previous_window = nullptr;
};

TEST_F(EffectViewSteppingTest, TheTimeCursorPutsTheMotionFrameOnProgram)
{
    const double time = 0.05;
    motion->SetCurrentTime(time, nullptr);
    ASSERT_TRUE(view->IsStepping());
    EFFECT* effect = view->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetType(), effect_motion);
    EXPECT_FALSE(doc->IsPlaying()) << "each step is played out at once";
    const std::vector<QByteArray> fields = output.target.Fields();
    ASSERT_FALSE(fields.empty());
    const int32_t index = int32_t(time * effect->ComputeFrameCount());

    // Hidden, the window's next time move ends stepping.
    g_window = 0;
    motion->SetCurrentTime(0.5, nullptr);
    EXPECT_FALSE(view->IsStepping());

    KPTR<EFFECT> reference(create_effect_by_type(effect, effect_motion));
    KPTR<FBUF> frame(cmd_effect_frame(reference.get(), index / 2, index % 2, frame_per_field));
    ASSERT_NE(frame.get(), nullptr);
    const int x = frame->Width() / 2;
    const int y = frame->Height() / 2;
    EXPECT_EQ(pixel_of(fields.back(), 720, x, y), frame->GetPixel(x, y));
}

TEST_F(EffectViewSteppingTest, TheMotionWindowsPlayAndStopReachTheEffect)
{
    motion_notifier().Notify(nullptr, EFFECT_VIEW::msg_play, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_EQ(view->GetEffect()->GetType(), effect_motion);
    EXPECT_TRUE(doc->IsPlaying());
    motion_notifier().Notify(nullptr, EFFECT_VIEW::msg_stop, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    Finish();
}
} // namespace
