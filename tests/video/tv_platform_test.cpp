// The video platform: the software platform's one channel through Open and Close, the
// graphic on air and the frame clock, and the platform events the idle poll serves.
#include "video_test_support.h"

#include "core/math_builtins.h"
#include "support/language_support.h"
#include "klang/settings.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QStringList>

namespace
{
// Any K object stands for a graphic put on air.
using GRAPHIC = HARDWARE;

TEST_F(VideoTest, SoftwarePlatformOpensOnceAndTakesTheStandardsSize)
{
    StartHardware();
    SOFTWARE_ONLY_PFORM platform;
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_FALSE(TV_PLATFORM::IsActive(&platform));
    EXPECT_FALSE(TV_PLATFORM::IsActive(nullptr));
    EXPECT_EQ(platform.GetOutputChannel(), nullptr);

    platform.SetErrorText("old trouble");
    ASSERT_TRUE(platform.Open());
    EXPECT_TRUE(platform.IsOpen());
    EXPECT_TRUE(TV_PLATFORM::IsActive(&platform));
    EXPECT_TRUE(platform.ChannelCreated());
    EXPECT_EQ(platform.GetErrorText(), "");
    EXPECT_EQ(platform.IsSoftwareOnly(), 1);
    EXPECT_EQ(platform.GetSecondOutputChannel(), nullptr);
    VIDEO_CHANNEL* channel = platform.GetOutputChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Number(), 0);
    EXPECT_EQ(channel->Platform(), &platform);
    EXPECT_EQ(platform.OutputWidth(), 720);
    EXPECT_EQ(platform.OutputHeight(), 486);

    // Open again under another standard: the new size, the same one channel.
    set_current_raster(VIDEO_RASTER(vs_1080i), vs_1080i);
    ASSERT_TRUE(platform.Open());
    EXPECT_EQ(platform.GetOutputChannel(), channel);
    EXPECT_EQ(platform.OutputWidth(), 1920);
    EXPECT_EQ(platform.OutputHeight(), 1080);

    platform.Close();
    EXPECT_FALSE(platform.IsOpen());
    EXPECT_FALSE(platform.ChannelCreated());
    EXPECT_EQ(platform.GetOutputChannel(), nullptr);
    EXPECT_TRUE(TV_PLATFORM::IsActive(&platform));
    ASSERT_TRUE(platform.Open());
    EXPECT_NE(platform.GetOutputChannel(), nullptr);

    // The base platform: open without any channel.
    TV_PLATFORM base;
    ASSERT_TRUE(base.Open());
    EXPECT_TRUE(base.IsOpen());
    EXPECT_EQ(base.GetOutputChannel(), nullptr);
    EXPECT_EQ(base.IsSoftwareOnly(), 0);
    EXPECT_EQ(base.ReservedOperation11(17, 3), 17);
    EXPECT_EQ(base.ReservedQuery3(), 1);
}

TEST_F(VideoTest, SoftwareChannelKeepsTheGraphicOnAirAndCountsFrames)
{
    SOFTWARE_ONLY_PFORM platform;
    StartHardware();
    ASSERT_TRUE(platform.Open());
    VIDEO_CHANNEL* channel = platform.GetOutputChannel();

    // Nothing on air: a refresh does nothing, a null graphic changes nothing.
    channel->Refresh(1, 4);
    channel->ShowGraphic(nullptr, 1, 4, 0);
    EXPECT_EQ(channel->GraphicOnAir(), nullptr);
    KPTR<GRAPHIC> first(new GRAPHIC);
    KPTR<GRAPHIC> second(new GRAPHIC);
    channel->ShowGraphic(first.get(), 1, 4, 0);
    EXPECT_EQ(channel->GraphicOnAir(), first.get());
    EXPECT_EQ(first->RefCount(), 2);
    channel->ShowGraphic(nullptr, 1, 4, 0);
    EXPECT_EQ(channel->GraphicOnAir(), first.get());
    channel->Refresh(0, 4);
    EXPECT_EQ(channel->GraphicOnAir(), first.get());
    channel->ShowGraphic(second.get(), 1, 4, 1);
    EXPECT_EQ(channel->GraphicOnAir(), second.get());
    EXPECT_EQ(first->RefCount(), 1);
    platform.Close();
    EXPECT_EQ(second->RefCount(), 1);

    // Frames (NTSC: fields) since the system started, at the current rate.
    ASSERT_TRUE(platform.Open());
    channel = platform.GetOutputChannel();
    for (const int code : {int(vs_ntsc), int(vs_pal), int(vs_1080p24)}) {
        SCOPED_TRACE(code);
        set_current_raster(VIDEO_RASTER(code), code);
        const int64_t before = tick_count_ms() * current_rate() / 1000;
        const uint32_t frames = channel->GetFrameTime();
        const int64_t after = tick_count_ms() * current_rate() / 1000;
        EXPECT_GE(frames, uint32_t(before));
        EXPECT_LE(frames, uint32_t(after));
    }
}

TEST_F(VideoTest, PlatformEventsWaitWhileOfflineAndAreServedOnce)
{
    StartHardware();
    SOFTWARE_ONLY_PFORM platform;
    ASSERT_TRUE(platform.Open());
    set_platform(&platform);
    CHANNEL_CONTROLLER controller;
    set_channel_controller(&controller);
    platform.SetErrorText("Frame store lost sync");

    const struct {
        const char* name;
        int32_t state;
        const char* asked;   // what the operator saw
        int usage_after;
    } cases[] = {
        {"an error to report", platform_state_report, "status: Frame store lost sync", usage_single_channel},
        {"a reinitialisation", platform_state_reinitialise,
         "box: Frame store lost sync\nVellastro Pro will temporarily go Offline in order to reinitialize video "
         "processing.",
         usage_single_channel},
        {"a fatal error", platform_state_offline,
         "box: Frame store lost sync\nVellastro Pro is going offline due to fatal video error.", usage_offline},
        {"an unknown event", 9, nullptr, usage_single_channel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Offline, the event waits.
        controller.SetUsage(usage_offline);
        presenter.asked.clear();
        platform.SetState(c.state);
        platform_state_check(&platform);
        EXPECT_EQ(platform.GetState(), c.state);
        EXPECT_TRUE(presenter.asked.isEmpty());
        // Online, it is served once.
        controller.SetUsage(usage_single_channel);
        platform_state_check(&platform);
        platform_state_check(&platform);
        EXPECT_EQ(platform.GetState(), platform_state_none);
        // A box shows on the status line as well.
        ASSERT_EQ(presenter.asked.isEmpty(), !c.asked);
        if (c.asked) {
            EXPECT_EQ(presenter.asked.first(), c.asked);
        }
        EXPECT_EQ(get_channel_usage(), c.usage_after);
    }
    // A closed platform, or none, is not asked.
    platform.SetState(platform_state_report);
    platform.Close();
    platform_state_check(&platform);
    platform_state_check(nullptr);
    EXPECT_EQ(platform.GetState(), platform_state_report);

    set_channel_controller(nullptr);
    set_platform(nullptr);
}
} // namespace
