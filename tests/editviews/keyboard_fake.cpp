/*
 * Gives tests a recorder they can read while the keyboard owns only a small object that forwards
 * to it. The scope installs an opener that hands out such forwarders, or none for a null recorder,
 * and puts the earlier opener back at its end. One mutex guards the request list and the hold
 * flag, and one condition variable wakes both a waiting test and a held sender.
 */
#include "keyboard_fake.h"

#include <chrono>

namespace
{
class FORWARDER : public KEYBOARD_DEVICE {
public:
    explicit FORWARDER(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device) : m_device(std::move(device)) {}
    bool Control(uint32_t code, uint32_t value) override { return m_device->Control(code, value); }

private:
    std::shared_ptr<RECORDING_KEYBOARD_DEVICE> m_device;
};
} // namespace

bool RECORDING_KEYBOARD_DEVICE::Control(uint32_t code, uint32_t value)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back({code, value});
    m_changed.notify_all();
    // The request is already recorded and announced here, so WaitFor can see it while its sender
    // is still held; waiting releases the mutex.
    m_changed.wait(lock, [this] { return !m_hold; });
    return true;
}

std::vector<KEYBOARD_REQUEST_ENTRY> RECORDING_KEYBOARD_DEVICE::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool RECORDING_KEYBOARD_DEVICE::WaitFor(size_t count) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_requests.size() >= count; });
}

void RECORDING_KEYBOARD_DEVICE::Hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
}

void RECORDING_KEYBOARD_DEVICE::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = false;
    m_changed.notify_all();
}

std::map<int, bool> RECORDING_KEYBOARD_DEVICE::Lamps() const
{
    std::map<int, bool> lamps;
    // Requests takes the mutex itself, so this method must not hold it.
    for (const KEYBOARD_REQUEST_ENTRY& request : Requests()) {
        if (request.code == keyboard_all_lamps_off)
            lamps.clear();
        if (request.code == keyboard_set_lamp) {
            const int high = int(request.value >> 16);
            // Bit 0x40 means on: a high word of 0x60 is lamp 32, lit.
            lamps[high & ~0x40] = (high & 0x40) != 0;
        }
    }
    // Drops the dark lamps, so the map ends up with lit ones only.
    for (auto at = lamps.begin(); at != lamps.end();)
        at = at->second ? std::next(at) : lamps.erase(at);
    return lamps;
}

std::unique_ptr<KEYBOARD_DEVICE> forward_to(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device)
{
    return std::make_unique<FORWARDER>(std::move(device));
}

KEYBOARD_DEVICE_SCOPE::KEYBOARD_DEVICE_SCOPE(std::shared_ptr<RECORDING_KEYBOARD_DEVICE> device)
{
    m_previous = set_keyboard_device_opener([device]() -> std::unique_ptr<KEYBOARD_DEVICE> {
        return device ? forward_to(device) : nullptr;
    });
}

KEYBOARD_DEVICE_SCOPE::~KEYBOARD_DEVICE_SCOPE()
{
    set_keyboard_device_opener(std::move(m_previous));
}
