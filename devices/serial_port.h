// Serial ports on Linux: which device a "COMn" name stands for (the port map in the settings
// store), the port's line settings ("9600,n,8,1"), opening a device for exclusive raw use,
// and the modem status lines behind a small interface that tests can drive (a pty has no
// modem lines).
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <memory>

// User settings key of the port map: one text value per port ("COM1" -> "/dev/ttyUSB0").
// A port without a value maps to /dev/ttyS<n-1> (COM1 -> /dev/ttyS0).
inline constexpr char16_t port_map_key[] = u"Software\\Quorvale Systems\\Vellastro Pro\\PortMap";
// Machine settings key of the ports' line settings: value "COM1:" -> "9600,n,8,1".
inline constexpr char16_t port_settings_key[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
inline constexpr char16_t default_port_settings[] = u"9600,n,8,1";

// The device path of a COM port name in any of its forms ("com3", "\\.\COM3"); empty when
// the name is not a COM port name or has no device ("COM", "COM0" without a map entry).
QString serial_device_path(QStringView port_name);

struct SERIAL_CONFIG {
    enum PARITY { no_parity = 0, odd_parity = 1, even_parity = 2, mark_parity = 3, space_parity = 4, keep_parity = -1 };
    enum STOP_BITS { one_stop_bit, one_and_half_stop_bits, two_stop_bits };

    int64_t baud = 0;
    bool parity_check = false;
    PARITY parity = keep_parity;
    int data_bits = 0;
    STOP_BITS stop_bits = one_stop_bit;

    bool operator==(const SERIAL_CONFIG&) const = default;
};

// Reads a settings text the way the port settings are written: the baud rate (a number,
// truncated), a comma, a parity letter (n, o, e, m, s; any other letter checks parity and
// keeps it), a comma, the data bits, a comma, the stop bits (1, 1.5, 2). Characters past
// the end of the text read as nothing; missing numbers read as 0.
SERIAL_CONFIG parse_serial_config(QStringView text);

// The settings text of a port from port_settings_key, the default when there is none. False
// with a message when the settings store cannot be read.
bool read_serial_config_text(QStringView port_name, QString* text, QString* message);

// Opens a serial device for this process alone (TIOCEXCL and an exclusive lock), raw,
// non-blocking, close-on-exec. The descriptor, or -1 with *error set to the errno value
// (ENOTTY for something that is not a terminal).
int open_serial_device(const QString& device_path, int* error);
// Applies the line settings (over the device's current ones). False with *error set; one and
// a half stop bits become two, the nearest a POSIX terminal has.
bool apply_serial_config(int fd, const SERIAL_CONFIG& config, int* error);

// The modem status and control lines of an open port.
class SERIAL_MODEM_LINES {
public:
    enum LINE : uint32_t { cts = 1, dsr = 2, ring = 4, rlsd = 8, dtr = 16, rts = 32 };

    virtual ~SERIAL_MODEM_LINES() = default;
    // The lines now high, as LINE bits; false with LastError set when they cannot be read.
    virtual bool GetLines(uint32_t* lines) = 0;
    virtual bool SetDtr(bool high) = 0;
    virtual bool SetRts(bool high) = 0;
    int LastError() const { return m_last_error; }

protected:
    int m_last_error = 0;
};

// The lines of a real port through the terminal's modem ioctls; the descriptor stays the
// caller's.
std::unique_ptr<SERIAL_MODEM_LINES> make_termios_modem_lines(int fd);
// What the GPI code calls: the factory set here (tests put a simulated port in), else the
// termios lines.
using MODEM_LINES_FACTORY = std::function<std::unique_ptr<SERIAL_MODEM_LINES>(int fd)>;
void set_modem_lines_factory(MODEM_LINES_FACTORY factory);
std::unique_ptr<SERIAL_MODEM_LINES> open_modem_lines(int fd);
