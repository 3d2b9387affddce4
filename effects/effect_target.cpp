/*
 * Shows a transition's fields on a video channel by alternating between two graphics, and paces
 * them by the channel's step time. A pass composes into FieldBuffer and gives that same buffer to
 * ShowField, which shows it and turns drawing to the other graphic; WaitForStep then holds the
 * next pass back.
 */
#include "effects/effect_target.h"

#include "model/root.h"
#include "pixels/fbuf.h"
#include "video/tv_platform.h"

#include <algorithm>
#include <chrono>
#include <thread>

EFFECT_TARGET::~EFFECT_TARGET() = default;

// Puts each shown graphic on the channel.
class CHANNEL_EFFECT_TARGET::DISPLAY : public GRAPHIC_DISPLAY_TARGET {
public:
    explicit DISPLAY(VIDEO_CHANNEL* channel) : m_channel(channel) {}
    void UseGraphic(GRAPHIC* graphic, int flag, int mode, bool show) override
    {
        if (m_channel && graphic)
            m_channel->ShowGraphic(graphic, flag, mode, show ? 1 : 0);
    }

private:
    VIDEO_CHANNEL* m_channel;
};

CHANNEL_EFFECT_TARGET::CHANNEL_EFFECT_TARGET(VIDEO_CHANNEL* channel, const VIDEO_RASTER& raster)
    : m_channel(channel), m_display(new DISPLAY(channel))
{
    KPTR<FBUF> owner(new FBUF(raster.Width(), raster.Height()));
    KOBJ::SetPtr(m_owner, owner.get());
    KPTR<MULTI_GRAPHIC> output(new MULTI_GRAPHIC(owner.get(), 2));
    output->SetTarget(m_display);
    KOBJ::SetPtr(m_output, output.get());
}

CHANNEL_EFFECT_TARGET::~CHANNEL_EFFECT_TARGET()
{
    // The output is counted and may outlive this object, so it is cut off from m_display before
    // that is deleted.
    if (MULTI_GRAPHIC* output = Output())
        output->SetTarget(nullptr);
    KOBJ::UnsetPtr(&m_output);
    KOBJ::UnsetPtr(&m_owner);
    delete m_display;
}

MULTI_GRAPHIC* CHANNEL_EFFECT_TARGET::Output() const
{
    return m_output ? static_cast<MULTI_GRAPHIC*>(m_output) : nullptr;
}

FBUF* CHANNEL_EFFECT_TARGET::FieldBuffer()
{
    MULTI_GRAPHIC* output = Output();
    GRAPHIC* draw = output ? output->GetDrawGraphic() : nullptr;
    return draw ? draw->Buffer() : nullptr;
}

void CHANNEL_EFFECT_TARGET::ShowField(FBUF* field)
{
    MULTI_GRAPHIC* output = Output();
    // Only the current draw buffer is accepted. Showing the same field twice in a row therefore
    // has no second effect, since drawing has moved to the other graphic by then.
    if (!output || !field || field != FieldBuffer())
        return;
    output->ShowDrawGraphic(0);
    // The next field goes into the graphic that is not on air.
    const int next = output->DrawIndex() == 0 ? 1 : 0;
    if (GRAPHIC* other = output->GraphicAt(next))
        output->SetDrawGraphic(other);
}

int64_t CHANNEL_EFFECT_TARGET::CurrentStep()
{
    return m_channel ? m_channel->GetStepTime() : 0;
}

int64_t CHANNEL_EFFECT_TARGET::WaitForStep(int64_t step, const std::function<bool()>& cancelled)
{
    for (;;) {
        const int64_t now = CurrentStep();
        // Read anew on each turn, so a rate that drops to 0 ends the wait, with at least the
        // wanted step as the answer. A cancelled wait may answer an earlier step.
        const int32_t rate = current_rate();
        // Without a rate the clock stands still: the passes are not held back.
        if (now >= step || rate <= 0 || (cancelled && cancelled()))
            return std::max(now, rate <= 0 ? step : now);
        // One step at rate 200 gives 5 ms; at rate 50 the 20 ms are cut to 10, so that cancelled
        // and the clock are asked again soon.
        const int64_t wait_ms = std::clamp<int64_t>((step - now) * 1000 / rate, 1, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
}
