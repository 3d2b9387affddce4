/*
 * Turns a COM port name into a device path, opens that device exclusively in raw mode and applies
 * line settings to it. The settings travel as text: read_serial_config_text fetches them from the
 * store or falls back on the default, parse_serial_config splits them, and apply_serial_config
 * checks them and sets them on the open descriptor. Modem lines are reached through an object made
 * for the same descriptor, by a replaceable factory or, without one, by the termios version.
 */
#include "devices/serial_port.h"

#include "platform/regular_file.h"

#include "platform/settings_store.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// "COM" and its digits from a COM port name, upper-cased; empty for other names.
QString com_part(QStringView name)
{
    if (name.startsWith(u"\\\\.\\"))
        name = name.mid(4);
    if (name.size() < 3 || name.left(3).compare(u"COM", Qt::CaseInsensitive) != 0)
        return {};
    // A bare "COM" passes this loop as well; serial_device_path turns it away when it finds no
    // digits, unless the settings map it.
    for (QChar c : name.mid(3))
        if (c < u'0' || c > u'9')
            return {};
    return name.toString().toUpper();
}

// Gives a null character outside the text, so the parser can look past the end of a short text and
// simply match nothing.
QChar char_at(QStringView text, qsizetype at)
{
    return at >= 0 && at < text.size() ? text[at] : QChar();
}

// A number read like the C library's wcstod (leading blanks, sign, digits, fraction,
// exponent) without the process locale; *end is where it stopped (start when nothing was
// read, the value then 0).
double read_real(QStringView text, qsizetype start, qsizetype* end)
{
    qsizetype at = start;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    // from_chars needs plain chars, so the ASCII run is copied, one byte for each character; an
    // offset in the copy is therefore the same offset from `from` in the text.
    QByteArray digits;
    const qsizetype from = at;
    for (; at < text.size() && text[at].unicode() < 128; ++at)
        digits.append(char(text[at].unicode()));
    // from_chars does not accept a leading plus sign, which wcstod does.
    const char* first = digits.constData();
    if (!digits.isEmpty() && *first == '+')
        ++first;
    double value = 0.0;
    const auto result = std::from_chars(first, digits.constData() + digits.size(), value);
    if (result.ptr == first) {
        *end = start;
        return 0.0;
    }
    *end = from + (result.ptr - digits.constData());
    // A number out of range, an infinity or a NaN gives 0, but *end still lies behind it, so
    // parsing goes on after the number.
    if (result.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    return value;
}

// A decimal integer like wcstol (blanks, sign, digits); *end as for read_real.
int64_t read_integer(QStringView text, qsizetype start, qsizetype* end)
{
    qsizetype at = start;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    const qsizetype digits_from = at;
    int64_t value = 0;
    // The value sticks at INT32_MAX, so a long run of digits cannot overflow, and all of them are
    // still passed over.
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (text[at].unicode() - u'0'), INT32_MAX);
    if (at == digits_from) {
        *end = start;
        return 0;
    }
    *end = at;
    return negative ? -value : value;
}

// Only exact matches count. Other rates give B0, which apply_serial_config refuses.
speed_t speed_of(int64_t baud)
{
    static const struct {
        int64_t rate;
        speed_t code;
    } table[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
                 {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                 {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
                 {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (const auto& row : table)
        if (row.rate == baud)
            return row.code;
    return B0;
}

// Reads and sets the modem lines with ioctl calls. The descriptor is borrowed: this class never
// closes it, so it must stay open as long as the object is used.
class TERMIOS_MODEM_LINES final : public SERIAL_MODEM_LINES {
public:
    explicit TERMIOS_MODEM_LINES(int fd) : m_fd(fd) {}

    // Translates the kernel's TIOCM bits into the interface's own; on failure *lines is left
    // unwritten and the errno value is kept.
    bool GetLines(uint32_t* lines) override
    {
        int status = 0;
        if (::ioctl(m_fd, TIOCMGET, &status) != 0) {
            m_last_error = errno;
            return false;
        }
        uint32_t result = 0;
        if (status & TIOCM_CTS)
            result |= cts;
        if (status & TIOCM_DSR)
            result |= dsr;
        if (status & TIOCM_RNG)
            result |= ring;
        if (status & TIOCM_CAR)
            result |= rlsd;
        if (status & TIOCM_DTR)
            result |= dtr;
        if (status & TIOCM_RTS)
            result |= rts;
        *lines = result;
        return true;
    }
    bool SetDtr(bool high) override { return Change(TIOCM_DTR, high); }
    bool SetRts(bool high) override { return Change(TIOCM_RTS, high); }

private:
    bool Change(int bit, bool high)
    {
        // TIOCMBIS and TIOCMBIC set or clear just the given bit, so changing DTR leaves RTS as it
        // was and the reverse.
        if (::ioctl(m_fd, high ? TIOCMBIS : TIOCMBIC, &bit) != 0) {
            m_last_error = errno;
            return false;
        }
        return true;
    }

    int m_fd;
};

// Guards g_factory, which may be replaced while another thread opens modem lines.
std::mutex g_factory_mutex;
MODEM_LINES_FACTORY g_factory;
}   // namespace

QString serial_device_path(QStringView port_name)
{
    const QString port = com_part(port_name);
    if (port.isEmpty())
        return {};
    // A mapping in the user's settings wins over the numbering and is consulted before the range
    // check, so even COM300 can be given a device. A missing or empty mapping falls through to the
    // number.
    const SETTINGS_KEY map = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), false, true);
    if (map.IsOpen())
        if (const auto mapped = map.GetText(port); mapped && !mapped->isEmpty())
            return *mapped;
    qsizetype end = 0;
    // Reading starts behind "COM", so an end of 3 means there were no digits. COM3 becomes
    // /dev/ttyS2.
    const int64_t number = read_integer(port, 3, &end);
    if (end == 3 || number < 1 || number > 256)
        return {};
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

// Works by position, not by searching for commas. In "9600,n,8,1" the number ends at 4, the parity
// letter is at 5, the data bits start at 7 and end at 8, and the stop bits are at 9. Nothing is
// rejected here; values that cannot be used are left for apply_serial_config to refuse.
SERIAL_CONFIG parse_serial_config(QStringView text)
{
    SERIAL_CONFIG config;
    qsizetype at = 0;
    const double baud = read_real(text, 0, &at);
    // The range is tested before the cast, because converting a double that does not fit int64_t
    // is undefined. A rate of 0 is later refused, as it is not in the speed table.
    config.baud = baud >= 1.0 && baud < 1.0e12 ? int64_t(baud) : 0;
    // The comma after the number is passed over unseen; the letter after it is the parity.
    switch (char_at(text, at + 1).unicode()) {
    case u'n':
        config.parity_check = false;
        config.parity = SERIAL_CONFIG::no_parity;
        break;
    case u'o':
        config.parity_check = true;
        config.parity = SERIAL_CONFIG::odd_parity;
        break;
    case u'e':
        config.parity_check = true;
        config.parity = SERIAL_CONFIG::even_parity;
        break;
    case u'm':
        config.parity_check = true;
        config.parity = SERIAL_CONFIG::mark_parity;
        break;
    case u's':
        config.parity_check = true;
        config.parity = SERIAL_CONFIG::space_parity;
        break;
    // Any other character, an upper-case letter or the end of the text included, turns the parity
    // check on but keeps the device's parity mode.
    default:
        config.parity_check = true;
        config.parity = SERIAL_CONFIG::keep_parity;
        break;
    }
    at += 3;
    qsizetype end = at;
    // The start is held within the text. For "9600" alone, at is 7 but reading starts at 4 and
    // finds nothing, so the data bits are 0 and end is moved back up to 7.
    config.data_bits = int(read_integer(text, std::min(at, text.size()), &end));
    if (end < at)   // nothing read
        end = at;
    // The stop bits follow one separator: "2" there means two, and a point right after that
    // character, as in "1.5", means one and a half. Anything else is one stop bit.
    if (char_at(text, end + 1) == u'2')
        config.stop_bits = SERIAL_CONFIG::two_stop_bits;
    else if (char_at(text, end + 2) == u'.')
        config.stop_bits = SERIAL_CONFIG::one_and_half_stop_bits;
    else
        config.stop_bits = SERIAL_CONFIG::one_stop_bit;
    return config;
}

bool read_serial_config_text(QStringView port_name, QString* text, QString* message)
{
    // The value is named after the port's last name part and a colon: "COM1:".
    const qsizetype slash = port_name.lastIndexOf(u'\\');
    // "\\.\COM1" gives "COM1:". Without a backslash lastIndexOf returns -1, so mid(0) keeps the
    // whole name.
    const QString value_name = port_name.mid(slash + 1).toString() + u':';
    *text = QString::fromUtf16(default_port_settings);
    if (!SETTINGS_STORE::FileProblem(machine_root).isEmpty()) {
        *message = QStringLiteral("Couldn't open registry to get com port info.");
        return false;
    }
    const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(machine_root, QString::fromUtf16(port_settings_key), false, true);
    // A missing key or value is no error: the default already stored in *text stands and the
    // result is true.
    if (!key.IsOpen())
        return true;
    switch (key.TypeOf(value_name)) {
    case SETTINGS_KEY::none:
        if (key.ValueNames().contains(value_name, Qt::CaseInsensitive))
            break;   // there, but of another kind
        return true;
    case SETTINGS_KEY::text:
        if (const auto stored = key.GetText(value_name)) {
            *text = stored->left(20);
            return true;
        }
        break;
    default:
        break;
    }
    *message = QStringLiteral("Couldn't read registry key to get com port info.");
    return false;
}

// Returns a descriptor the caller must close, or -1 with *error set. Once the device is open, each
// failure path closes it again, and errno is copied before close() can change it.
int open_serial_device(const QString& device_path, int* error)
{
    if (device_path.isEmpty()) {
        *error = ENOENT;
        return -1;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal; O_NONBLOCK keeps the open
    // from waiting for a carrier.
    const int fd = open_device_descriptor(device_path, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    termios settings{};
    if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0) {
        *error = ENOTTY;
        ::close(fd);
        return -1;
    }
    // No sharing: other opens of the device are refused, and other processes that lock
    // their serial ports see it taken.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        *error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&settings);
    // CLOCAL ignores the carrier line, so a device that does not drive it still works; CREAD
    // enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts from the device's present settings and changes only speed, data bits, parity and stop
// bits, so the raw mode set by open_serial_device survives.
bool apply_serial_config(int fd, const SERIAL_CONFIG& config, int* error)
{
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        *error = errno;
        return false;
    }
    const speed_t speed = speed_of(config.baud);
    tcflag_t size = 0;
    switch (config.data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: break;
    }
    // Checked before anything is written: B0 would tell the driver to hang up the line.
    if (speed == B0 || size == 0) {
        *error = EINVAL;
        return false;
    }
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    // CSIZE is a field of several bits, so the old size must be cleared before the new one is
    // merged in.
    settings.c_cflag = (settings.c_cflag & ~CSIZE) | size;
    if (config.parity_check)
        settings.c_iflag |= INPCK;
    else
        settings.c_iflag &= ~INPCK;
    if (config.parity != SERIAL_CONFIG::keep_parity) {
        // All three bits are cleared first, so no part of the old mode remains. With CMSPAR,
        // PARODD selects mark parity and its absence space parity.
        settings.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        switch (config.parity) {
        case SERIAL_CONFIG::odd_parity: settings.c_cflag |= PARENB | PARODD; break;
        case SERIAL_CONFIG::even_parity: settings.c_cflag |= PARENB; break;
        case SERIAL_CONFIG::mark_parity: settings.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case SERIAL_CONFIG::space_parity: settings.c_cflag |= PARENB | CMSPAR; break;
        default: break;
        }
    }
    // termios has a single flag for this, so one and a half stop bits are set the same way as two.
    if (config.stop_bits == SERIAL_CONFIG::one_stop_bit)
        settings.c_cflag &= ~CSTOPB;
    else
        settings.c_cflag |= CSTOPB;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

std::unique_ptr<SERIAL_MODEM_LINES> make_termios_modem_lines(int fd)
{
    return std::make_unique<TERMIOS_MODEM_LINES>(fd);
}

// Affects later calls of open_modem_lines only; an empty factory brings back the termios version.
void set_modem_lines_factory(MODEM_LINES_FACTORY factory)
{
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}

std::unique_ptr<SERIAL_MODEM_LINES> open_modem_lines(int fd)
{
    MODEM_LINES_FACTORY factory;
    {
        std::lock_guard lock(g_factory_mutex);
        // Copied under the lock but called outside it, so a factory may itself call
        // set_modem_lines_factory without a deadlock.
        factory = g_factory;
    }
    return factory ? factory(fd) : make_termios_modem_lines(fd);
}
