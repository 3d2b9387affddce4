// A dedicated keyboard for the tests: a device that records the requests it is sent
// (optionally holding the sending thread at its first request), and an opener scope that
// makes the keyboard object find it.
#pragma once

#include "editviews/textinput/keyboard_device.h"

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
