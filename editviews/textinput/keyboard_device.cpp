#include "editviews/textinput/keyboard_device.h"

#include "core/log_file.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// The device node: the driver takes the request code as the ioctl number and the value
// through a pointer, as the device protocol passes four input bytes.
class DEVICE_NODE : public KEYBOARD_DEVICE {
public:
    explicit DEVICE_NODE(int descriptor) : m_descriptor(descriptor) {}
    ~DEVICE_NODE() override { ::close(m_descriptor); }
    bool Control(uint32_t code, uint32_t value) override
    {
        uint32_t input = value;
        return ::ioctl(m_descriptor, static_cast<unsigned long>(code), &input) >= 0;
    }

private:
    int m_descriptor;
};

KEYBOARD_DEVICE_OPENER& installed_opener()
{
    static KEYBOARD_DEVICE_OPENER opener;
    return opener;
}

uint32_t high_word(uint16_t value)
{
    return uint32_t(value) << 16;
}
} // namespace

std::unique_ptr<KEYBOARD_DEVICE> open_keyboard_device_node(const QString& path)
{
    // Only a character device is the keyboard's driver: a file or a pipe of that name
    // would take every request without a word, and a device that is slow to open must
    // not hold the start.
    const OPENED_DESCRIPTOR opened = open_character_device(path, O_RDWR);
    if (opened.wrong_kind) {
        log_write(QStringLiteral("Dedicated keyboard: %1 is not a character device; the keyboard is not used\n")
                      .arg(path));
        return nullptr;
    }
    if (!opened.IsOpen()) {
        // No device is the usual case and says nothing; any other reason is worth a line.
        if (opened.os_error != ENOENT)
            log_write(QStringLiteral("Dedicated keyboard: %1 cannot be opened (%2); the keyboard is not used\n")
                          .arg(path, QString::fromLocal8Bit(std::strerror(opened.os_error))));
        return nullptr;
    }
    return std::make_unique<DEVICE_NODE>(opened.fd);
}

std::unique_ptr<KEYBOARD_DEVICE> open_keyboard_device()
{
    if (const KEYBOARD_DEVICE_OPENER& opener = installed_opener())
        return opener();
    return open_keyboard_device_node(QString::fromLatin1(keyboard_device_node));
}

KEYBOARD_DEVICE_OPENER set_keyboard_device_opener(KEYBOARD_DEVICE_OPENER opener)
{
    KEYBOARD_DEVICE_OPENER previous = std::move(installed_opener());
    installed_opener() = std::move(opener);
    return previous;
}

// ---------------------------------------------------------------------------------------
// KEYBOARD_QUEUE

struct KEYBOARD_QUEUE::STATE {
    std::shared_ptr<KEYBOARD_DEVICE> device;
    KEYBOARD_REQUEST_ENTRY ring[ring_size];
    std::atomic<int> write{0};
    std::atomic<int> read{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;

    void Run()
    {
        while (!stop.load()) {
            const int at = read.load(std::memory_order_relaxed);
            if (at != write.load(std::memory_order_acquire)) {
                const KEYBOARD_REQUEST_ENTRY entry = ring[at];
                read.store((at + 1) % ring_size, std::memory_order_release);
                // The device's answer is not looked at: a lamp that did not change is
                // no reason to stop the others.
                device->Control(entry.code, entry.value);
            }
            // One request per pace at most, whether or not one was sent; a stop ends the
            // sleep early.
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(pace_ms), [this] { return stop.load(); });
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        wake.notify_all();
    }
};

KEYBOARD_QUEUE::KEYBOARD_QUEUE(std::shared_ptr<KEYBOARD_DEVICE> device) : m_state(std::make_shared<STATE>())
{
    m_state->device = std::move(device);
    std::shared_ptr<STATE> state = m_state;
    m_thread = std::thread([state] {
        // Below normal priority: lamps may lag, the user interface may not.
        (void)::nice(1);
        state->Run();
    });
}

KEYBOARD_QUEUE::~KEYBOARD_QUEUE()
{
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->stop.store(true);
        m_state->wake.notify_all();
        ended = m_state->wake.wait_for(lock, std::chrono::milliseconds(stop_wait_ms), [this] { return m_state->done; });
    }
    // A thread stuck in the device cannot be ended from here; it keeps its own share of
    // the state and the device and ends when the device answers.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

bool KEYBOARD_QUEUE::Post(uint32_t code, uint32_t value)
{
    STATE& state = *m_state;
    const int at = state.write.load(std::memory_order_relaxed);
    const int next = (at + 1) % ring_size;
    if (next == state.read.load(std::memory_order_acquire))
        return false;
    state.ring[at] = {code, value};
    state.write.store(next, std::memory_order_release);
    return true;
}

int KEYBOARD_QUEUE::Pending() const
{
    const int write = m_state->write.load();
    const int read = m_state->read.load();
    return (write - read + ring_size) % ring_size;
}

bool KEYBOARD_QUEUE::Drain(int timeout_ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Pending() > 0) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Keys, lamps and the display

int dedicated_key_code(int slot, int os_major)
{
    const bool new_codes = os_major >= 5;
    switch (slot) {
    case 19: return new_codes ? 197 : 170;
    case 21: return new_codes ? 198 : 172;
    case 29: return new_codes ? 199 : 180;
    default: return 0;
    }
}

uint16_t lamp_of_key(int key, int os_major)
{
    if (key == dedicated_key_code(29, os_major))
        return 24;
    struct RUN {
        int first, last;
        uint16_t lamp;
    };
    // clang-format off
    static constexpr RUN runs[] = {
        {136, 143, 0}, {152, 159, 8}, {168, 168, 16}, {173, 179, 17}, {181, 183, 25}, {200, 207, 28},
        {111, 111, 37}, {106, 106, 38}, {208, 208, 39}, {209, 209, 40}, {210, 210, 42}, {211, 211, 43},
    };
    // clang-format on
    for (const RUN& run : runs)
        if (key >= run.first && key <= run.last)
            return uint16_t(run.lamp + (key - run.first));
    return no_lamp;
}

KEYBOARD_REQUEST_ENTRY display_byte_request(uint8_t byte, bool command)
{
    if (command)
        return {keyboard_display_command, high_word(byte)};
    // Characters go sign-extended: bytes 0x80-0xFF become 0xFF80-0xFFFF.
    return {keyboard_display_character, high_word(uint16_t(int16_t(int8_t(byte))))};
}

std::vector<KEYBOARD_REQUEST_ENTRY> display_text_requests(const QString& text, int position)
{
    std::vector<KEYBOARD_REQUEST_ENTRY> requests;
    const QByteArray bytes = unicode_to_cp1252(text);
    const auto characters = [&](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count && i < bytes.size(); ++i)
            requests.push_back(display_byte_request(uint8_t(bytes[i]), false));
    };
    // Row 2 starts at controller address 0x40; a position off the display addresses 0
    // and shows nothing (a negative one too).
    int address = position < display_columns ? position : position + 44;
    if (position < 0 || address >= 84)
        address = 0;
    requests.push_back(display_byte_request(uint8_t(display_address + address), true));
    if (position < 0 || position >= display_positions)
        return requests;
    if (position >= display_columns) {
        characters(0, display_positions - position);
    } else if (position + bytes.size() <= display_columns) {
        characters(0, bytes.size());
    } else {
        const qsizetype first = display_columns - position;
        characters(0, first);
        requests.push_back(display_byte_request(uint8_t(display_address + 0x40), true));
        characters(first, display_columns);
    }
    return requests;
}
