/*
 * Supplies the platform without video hardware, the base class behaviour it rests on, and the idle
 * poll for trouble. make_video_platform only builds a platform; set_platform makes it the one
 * get_platform returns, and ownership stays with the caller. Once opened, a SOFTWARE_ONLY_PFORM
 * has a channel that remembers the graphic on air. An event set by SetState waits until
 * platform_state_check finds video online, clears it and acts through the presenter and the
 * channel controller.
 */
#include "video/tv_platform.h"

#include "core/math_builtins.h"
#include "klang/presenter.h"
#include "shell/divud_app.h"
#include "video/channel_controller.h"
#include "video/hardware.h"
#include "pixels/video_raster.h"

namespace
{
TV_PLATFORM* g_platform = nullptr;
std::function<std::unique_ptr<TV_PLATFORM>()> g_factory;

QString application_name()
{
    DIVUD_APP* app = get_divud_app();
    const QString name = app ? app->AppName() : QString();
    return name.isEmpty() ? QString::fromUtf16(app_default_name) : name;
}
} // namespace

// ---- channels ----

VIDEO_CHANNEL::VIDEO_CHANNEL(TV_PLATFORM* platform, int32_t number) : m_platform(platform), m_number(number) {}

VIDEO_CHANNEL::~VIDEO_CHANNEL() = default;

// Multiplying before dividing keeps the part of a second: at a rate of 60, 1500 ms gives 90, where
// dividing first would give 60.
int64_t VIDEO_CHANNEL::GetStepTime()
{
    // 64-bit product: the tick count times a rate overflows 32 bits within days.
    return tick_count_ms() * int64_t(current_rate()) / 1000;
}

void VIDEO_CHANNEL::ShowGraphic(KOBJ*, int, int, int) {}

void VIDEO_CHANNEL::Refresh(int copy_dirty, int mode)
{
    if (KOBJ* graphic = m_on_air.get())
        ShowGraphic(graphic, copy_dirty, mode, 0);
}

void VIDEO_CHANNEL::Clear() {}

void SOFTWARE_CHANNEL::ShowGraphic(KOBJ* graphic, int, int, int)
{
    if (!graphic) {
        Clear();
        return;
    }
    SetGraphicOnAir(graphic);
}

// ---- platforms ----

TV_PLATFORM::TV_PLATFORM() = default;

TV_PLATFORM::~TV_PLATFORM() = default;

bool TV_PLATFORM::Open()
{
    m_error_text.clear();
    m_open = 1;
    m_active = 1;
    return true;
}

bool TV_PLATFORM::IsOnline()
{
    return !is_video_offline();
}

SOFTWARE_ONLY_PFORM::~SOFTWARE_ONLY_PFORM()
{
    // The base destructor can no longer reach this class's Close, so it is called here.
    Close();
}

bool SOFTWARE_ONLY_PFORM::Open()
{
    // The raster the hardware settings put out: opened again during a change of standard
    // the outputs take the new size (the new settings are not current yet), and the one
    // channel stays.
    if (!current_raster().IsEmpty()) {
        m_output_width = current_raster().Width();
        m_output_height = current_raster().Height();
    } else if (HARDWARE* hardware = get_hardware()) {
        m_output_width = hardware->GetWidth();
        m_output_height = hardware->GetHeight();
    }
    // The size is updated by now, but the channel is kept, so pointers from GetOutputChannel stay
    // valid across a reopening.
    if (m_open)
        return true;
    m_channel_created = 1;
    m_active = 1;
    m_channel = std::make_unique<SOFTWARE_CHANNEL>(this, 0);
    m_error_text.clear();
    m_open = 1;
    return true;
}

void SOFTWARE_ONLY_PFORM::Close()
{
    // Pointers handed out by GetOutputChannel dangle from here on; the next Open makes a new
    // channel.
    m_channel.reset();
    m_channel_created = 0;
    m_open = 0;
}

TV_PLATFORM* get_platform()
{
    return g_platform;
}

void set_platform(TV_PLATFORM* platform)
{
    g_platform = platform;
}

std::unique_ptr<TV_PLATFORM> make_video_platform()
{
    if (g_factory)
        return g_factory();
    return std::make_unique<SOFTWARE_ONLY_PFORM>();
}

void set_video_platform_factory(std::function<std::unique_ptr<TV_PLATFORM>()> factory)
{
    g_factory = std::move(factory);
}

void platform_state_check(TV_PLATFORM* platform)
{
    if (!platform || !platform->IsOpen())
        return;
    // Events raised while video is offline wait until it is online again.
    const int usage = get_channel_usage();
    if (usage == usage_offline)
        return;
    const int32_t state = platform->GetState();
    if (state == platform_state_none)
        return;
    // Cleared before a box opens, so a poll that runs meanwhile does not serve the same event
    // twice, and an event raised meanwhile is not wiped.
    platform->SetState(platform_state_none);
    CHANNEL_CONTROLLER* controller = get_channel_controller();
    switch (state) {
    case platform_state_report:
        presenter().ShowStatus(platform->GetErrorText());
        break;
    case platform_state_reinitialise: {
        const QString why =
            QStringLiteral("%1 will temporarily go Offline in order to reinitialize video processing.")
                .arg(application_name());
        // The two-argument arg fills both places in one pass, so a %1 inside the error text stays
        // as it is.
        presenter().MessageBox(QStringLiteral("%1\n%2").arg(platform->GetErrorText(), why), MB_BUTTONS_OK, 0);
        if (controller) {
            controller->SetUsage(usage_offline);
            // Back to the usage read before going offline, which is why it was kept in a variable.
            controller->SetUsage(usage);
        }
        break;
    }
    case platform_state_offline: {
        const QString why = QStringLiteral("%1 is going offline due to fatal video error.").arg(application_name());
        presenter().MessageBox(QStringLiteral("%1\n%2").arg(platform->GetErrorText(), why), MB_BUTTONS_OK, 0);
        if (controller)
            controller->SetUsage(usage_offline);
        break;
    }
    // An unknown state was cleared above and is dropped.
    default:
        break;
    }
}
