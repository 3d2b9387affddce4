// A dedicated keyboard for the tests: a device that records the requests it is sent
// (optionally holding the sending thread at its first request), and an opener scope that
// makes the keyboard object find it; header only, for the program's tests that watch the
// lamps too.
#pragma once

#include "editviews/textinput/keyboard_device.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class RECORDING_KEYBOARD_DEVICE : public KEYBOARD_DEVICE {
public:
    bool Control(uint32_t code, uint32_t value) override;

    std::vector<KEYBOARD_REQUEST_ENTRY> Requests() const;
    // Waits (at most 5 s) until the device holds at least count requests.
    bool WaitFor(size_t count) const;
    // The thread stops at its next request until Release.
    void Hold();
    void Release();
    // The lamps as the requests so far left them: lamp code -> on.
    std::map<int, bool> Lamps() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<KEYBOARD_REQUEST_ENTRY> m_requests;
    bool m_hold = false;
};

// While it lives, the keyboard object opens this device (null: no device at all).
class KEYBOARD_DEVICE_SCOPE {
public:
    explicit KEYBOARD_DEVICE_SCOPE(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device);
    ~KEYBOARD_DEVICE_SCOPE();
    KEYBOARD_DEVICE_SCOPE(const KEYBOARD_DEVICE_SCOPE&) = delete;
    KEYBOARD_DEVICE_SCOPE& operator=(const KEYBOARD_DEVICE_SCOPE&) = delete;

private:
    KEYBOARD_DEVICE_OPENER m_previous;
};

// A device object the keyboard owns that forwards to a shared recorder.
std::unique_ptr<KEYBOARD_DEVICE> forward_to(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device);

namespace keyboard_fake
{
class FORWARDER : public KEYBOARD_DEVICE {
public:
    explicit FORWARDER(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device) : m_device(std::move(device)) {}
    bool Control(uint32_t code, uint32_t value) override { return m_device->Control(code, value); }

private:
    std::shared_ptr<RECORDING_KEYBOARD_DEVICE> m_device;
};
} // namespace keyboard_fake

inline bool RECORDING_KEYBOARD_DEVICE::Control(uint32_t code, uint32_t value)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back({code, value});
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_hold; });
    return true;
}

inline std::vector<KEYBOARD_REQUEST_ENTRY> RECORDING_KEYBOARD_DEVICE::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

inline bool RECORDING_KEYBOARD_DEVICE::WaitFor(size_t count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_requests.size() >= count; });
}

inline void RECORDING_KEYBOARD_DEVICE::Hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
}

inline void RECORDING_KEYBOARD_DEVICE::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
}

inline std::map<int, bool> RECORDING_KEYBOARD_DEVICE::Lamps() const
{
    std::map<int, bool> lamps;
    for (const KEYBOARD_REQUEST_ENTRY& request : Requests()) {
        if (request.code == keyboard_all_lamps_off)
            lamps.clear();
        if (request.code == keyboard_set_lamp) {
            const int high = int(request.value >> 16);
            lamps[high & ~0x40] = (high & 0x40) != 0;
        }
    }
    for (auto at = lamps.begin(); at != lamps.end();)
        at = at->second ? std::next(at) : lamps.erase(at);
    return lamps;
}

inline std::unique_ptr<KEYBOARD_DEVICE> forward_to(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device)
{
    return std::make_unique<keyboard_fake::FORWARDER>(std::move(device));
}

inline KEYBOARD_DEVICE_SCOPE::KEYBOARD_DEVICE_SCOPE(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device)
{
    m_previous = set_keyboard_device_opener([device]() -> std::unique_ptr<KEYBOARD_DEVICE> {
        return device ? forward_to(device) : nullptr;
    });
}

inline KEYBOARD_DEVICE_SCOPE::~KEYBOARD_DEVICE_SCOPE()
{
    set_keyboard_device_opener(std::move(m_previous));
}
