// TV_PLATFORM: the system's single point of contact with video output, and
// SOFTWARE_ONLY_PFORM, the platform without video hardware that the system ships. The
// software platform owns one output channel (number 0); the preview and program title
// windows on the screen are its outputs, and the channel records which graphic is on air
// and gives the frame clock.
//
// The application makes, opens, polls and closes the one platform (get_platform). A
// platform reports trouble through its state field, which platform_state_check serves
// from the idle loop while video is online.
#pragma once

#include "core/kobj.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TV_PLATFORM;

// A channel of the platform: which graphic is on air, and the frame clock.
class VIDEO_CHANNEL {
public:
    VIDEO_CHANNEL(TV_PLATFORM* platform, int32_t number);
    virtual ~VIDEO_CHANNEL();
    VIDEO_CHANNEL(const VIDEO_CHANNEL&) = delete;
    VIDEO_CHANNEL& operator=(const VIDEO_CHANNEL&) = delete;

    // Frames (fields for interlaced standards) since the system started, at the current
    // rate, in 64 bits (the effects' frame clock), and cut to 32 bits.
    virtual int64_t GetStepTime();
    uint32_t GetFrameTime() { return uint32_t(uint64_t(GetStepTime())); }
    // Puts a graphic on air; the base does nothing. The arguments after the graphic are
    // the caller's flags (copy the dirty area, 4, show the draw buffer).
    virtual void ShowGraphic(KOBJ* graphic, int copy_dirty, int mode, int draw_buffer);
    // Shows the graphic on air again; nothing when none is.
    virtual void Refresh(int copy_dirty, int mode);
    virtual void Clear();
    // Operations a hardware channel would give meaning; none here.
    virtual void ReservedOperation1(int) {}
    virtual void ReservedOperation2(int) {}
    virtual int ReservedQuery1(int) { return 0; }
    virtual void ReservedOperation3() {}

    TV_PLATFORM* Platform() const { return m_platform; }
    int32_t Number() const { return m_number; }
    KOBJ* GraphicOnAir() const { return m_on_air.get(); }
    // Set by the channel controller: whether a title view is connected to this channel.
    int32_t Attached() const { return m_attached; }
    void SetAttached(int32_t attached) { m_attached = attached; }

protected:
    void SetGraphicOnAir(KOBJ* graphic) { m_on_air = graphic; }

private:
    TV_PLATFORM* m_platform;
    int32_t m_number;
    KPTR<KOBJ> m_on_air;
    int32_t m_attached = 0;
};

// The software platform's one channel: it records the graphic put on air.
class SOFTWARE_CHANNEL : public VIDEO_CHANNEL {
public:
    using VIDEO_CHANNEL::VIDEO_CHANNEL;
    // A null graphic clears (which does nothing); any other becomes the graphic on air.
    void ShowGraphic(KOBJ* graphic, int copy_dirty, int mode, int draw_buffer) override;
    void Clear() override {}
    virtual int ReservedQuery2() { return 0; }
    virtual void ReservedOperation4() {}
};

// Platform events that the idle poll serves (one at a time).
enum PLATFORM_STATE : int32_t {
    platform_state_none = 0,
    platform_state_report = 1,       // the error text on the status line
    platform_state_reinitialise = 2, // a box, then offline and online again
    platform_state_offline = 3,      // a box, then offline for good
};

class TV_PLATFORM {
public:
    TV_PLATFORM();
    virtual ~TV_PLATFORM();
    TV_PLATFORM(const TV_PLATFORM&) = delete;
    TV_PLATFORM& operator=(const TV_PLATFORM&) = delete;

    virtual QString GetClassName() const { return QStringLiteral("TV_PLATFORM"); }
    // Empties the error text and sets the open and active flags.
    virtual bool Open();
    virtual void Close() {}
    virtual void DumpAllocations(int) {}
    virtual VIDEO_CHANNEL* GetOutputChannel() { return nullptr; }
    virtual VIDEO_CHANNEL* GetSecondOutputChannel() { return nullptr; }
    virtual int IsSoftwareOnly() { return 0; }
    // Operations a hardware platform would give meaning, with the defaults they have.
    virtual void ReservedOperation1(int) {}
    virtual int ReservedOperation2(int, int, int) { return 0; }
    virtual void ReservedOperation3(int) {}
    virtual void ReservedOperation4(int) {}
    virtual void ReservedOperation5(int) {}
    virtual void ReservedOperation6(int) {}
    virtual void ReservedOperation7(int) {}
    virtual void ReservedOperation8() {}
    virtual void ReservedOperation9() {}
    virtual void ReservedOperation10(int, int) {}
    virtual int ReservedQuery1() { return 0; }
    virtual int ReservedQuery2() { return 0; }
    virtual int ReservedOperation11(int value, int) { return value; }
    virtual int ReservedQuery3() { return 1; }
    virtual int ReservedQuery4() { return 0; }
    virtual void ReservedOperation12(int, int) {}
    virtual int ReservedQuery5() { return 0; }
    virtual void ReservedOperation13(int, int) {}

    bool IsOpen() const { return m_open != 0; }
    // True when a platform exists and was ever opened.
    static bool IsActive(const TV_PLATFORM* platform) { return platform && platform->m_active != 0; }
    // True unless the channel usage is offline.
    static bool IsOnline();

    const QString& GetErrorText() const { return m_error_text; }
    void SetErrorText(const QString& text) { m_error_text = text; }
    int32_t GetState() const { return m_state; }
    // Only a platform implementation raises an event; the idle poll clears it.
    void SetState(int32_t state) { m_state = state; }
    int32_t OutputWidth() const { return m_output_width; }
    int32_t OutputHeight() const { return m_output_height; }
    bool ChannelCreated() const { return m_channel_created != 0; }

protected:
    int32_t m_open = 0;
    int32_t m_active = 0;
    int32_t m_channel_created = 0;
    QString m_error_text;
    int32_t m_state = platform_state_none;
    int32_t m_output_width = 0;
    int32_t m_output_height = 0;
};

class SOFTWARE_ONLY_PFORM : public TV_PLATFORM {
public:
    SOFTWARE_ONLY_PFORM() = default;
    ~SOFTWARE_ONLY_PFORM() override;

    QString GetClassName() const override { return QStringLiteral("SOFTWARE_ONLY_PFORM"); }
    // Takes the output size of the current hardware standard and makes the one channel;
    // open already, it only takes the size again (the channel stays).
    bool Open() override;
    // Deletes the channel; the platform stays active.
    void Close() override;
    VIDEO_CHANNEL* GetOutputChannel() override { return m_channel.get(); }
    int IsSoftwareOnly() override { return 1; }

private:
    std::unique_ptr<SOFTWARE_CHANNEL> m_channel;
};

// The application's platform (null before start-up made it). Not owned here.
TV_PLATFORM* get_platform();
void set_platform(TV_PLATFORM* platform);

// The platform start-up makes: the software platform, unless a test asks for another.
std::unique_ptr<TV_PLATFORM> make_video_platform();
void set_video_platform_factory(std::function<std::unique_ptr<TV_PLATFORM>()> factory);

// The idle poll: serves the platform's pending event while video is online.
void platform_state_check(TV_PLATFORM* platform);
