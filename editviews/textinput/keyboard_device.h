// The dedicated control keyboard's device: a keyboard with extra keys, key lamps and a
// 2 x 20 character display. Its keys arrive as ordinary key events; its lamps and display
// are driven by device requests (a request code and one 32-bit value), which never block
// the user interface: they go into a ring that a thread below normal priority sends to
// the device at one request per 5 ms.
//
// The device is reached through KEYBOARD_DEVICE. On this system the device node is
// /dev/KEYBOARD1 and a request is an ioctl with the request code and a pointer to the
// value; when the node is missing (the usual case) there is no device and every lamp and
// display operation does nothing. Tests install an opener of their own.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The request codes (device type 0x0B, buffered, any access) and what their value holds.
enum KEYBOARD_REQUEST : uint32_t {
    keyboard_set_lamp = 0xB2000,           // high word: lamp code, | 0x40 to switch on
    keyboard_flash_lamp = 0xB2008,         // high word: lamp code | 0x40
    keyboard_all_lamps_off = 0xB2020,      // 0
    keyboard_display_command = 0xB2040,    // high word: the controller command byte
    keyboard_display_character = 0xB2060,  // high word: the character byte, sign-extended
};

// Controller commands of the display.
inline constexpr uint8_t display_clear = 0x01;
inline constexpr uint8_t display_address = 0x80;   // + address; row 2 starts at 0x40
inline constexpr int display_columns = 20;
inline constexpr int display_positions = 2 * display_columns;

// A key without a lamp.
inline constexpr uint16_t no_lamp = 0xFFFF;

struct KEYBOARD_REQUEST_ENTRY {
    uint32_t code = 0;
    uint32_t value = 0;
    bool operator==(const KEYBOARD_REQUEST_ENTRY&) const = default;
};

// The open device. Control sends one request; a failure is the caller's to ignore.
class KEYBOARD_DEVICE {
public:
    virtual ~KEYBOARD_DEVICE() = default;
    virtual bool Control(uint32_t code, uint32_t value) = 0;
};

// Opens the device; null when there is none. The installed opener is used, else the
// device node of this system.
using KEYBOARD_DEVICE_OPENER = std::function<std::unique_ptr<KEYBOARD_DEVICE>()>;
std::unique_ptr<KEYBOARD_DEVICE> open_keyboard_device();
// Installs an opener (empty: the device node again); returns the one installed before.
KEYBOARD_DEVICE_OPENER set_keyboard_device_opener(KEYBOARD_DEVICE_OPENER opener);
// The device node: opened read-write without waiting, requests as ioctls. Null when it
// cannot be opened or is not a character device (refused with one log line).
std::unique_ptr<KEYBOARD_DEVICE> open_keyboard_device_node(const QString& path);
inline constexpr char keyboard_device_node[] = "/dev/KEYBOARD1";

// KEYBOARD_QUEUE: the device's request ring (256 entries, so at most 255 wait) and the
// thread that sends them. One producer (the main thread) and one consumer (the thread):
// each side writes its own index only, after the entry it hands over.
class KEYBOARD_QUEUE {
public:
    static constexpr int ring_size = 256;
    static constexpr int pace_ms = 5;
    static constexpr int stop_wait_ms = 5000;

    // The thread shares the device with the keyboard, so a thread that outlives the
    // queue still has it.
    explicit KEYBOARD_QUEUE(std::shared_ptr<KEYBOARD_DEVICE> device);
    // Stops the thread; requests still waiting are not sent. A thread that does not end
    // within 5000 ms is left to end by itself.
    ~KEYBOARD_QUEUE();
    KEYBOARD_QUEUE(const KEYBOARD_QUEUE&) = delete;
    KEYBOARD_QUEUE& operator=(const KEYBOARD_QUEUE&) = delete;

    // False when the ring is full (the request is lost).
    bool Post(uint32_t code, uint32_t value);
    // Requests not yet taken by the thread.
    int Pending() const;
    // Waits until the thread took every request, at most the time given; true when it did.
    bool Drain(int timeout_ms);

    struct STATE;

private:
    std::shared_ptr<STATE> m_state;
    std::thread m_thread;
};

// The dedicated key codes that differ by the operating system's major version (slots 19,
// 21 and 29 of the keyboard's key list): 170/172/180 before version 5, 197/198/199 from
// version 5; any other slot 0. This system counts as version 5 and later.
inline constexpr int keyboard_os_major_version = 5;
int dedicated_key_code(int slot, int os_major = keyboard_os_major_version);

// The lamp of a dedicated key (its virtual-key code); no_lamp for a key without one.
uint16_t lamp_of_key(int key, int os_major = keyboard_os_major_version);

// The requests that show a text at a display position (0-19 row 1, 20-39 row 2): the
// address command, then the characters that fit (Windows-1252 bytes).
std::vector<KEYBOARD_REQUEST_ENTRY> display_text_requests(const QString& text, int position);
// One display byte as a request: a controller command or a character.
KEYBOARD_REQUEST_ENTRY display_byte_request(uint8_t byte, bool command);
