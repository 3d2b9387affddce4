/*
 * Checks the way from a COM name and a settings text to an open, configured serial device. The
 * text comes from the settings store or its default, parse_serial_config turns it into a
 * SERIAL_CONFIG, and apply_serial_config puts that on a descriptor from open_serial_device. Pseudo
 * terminals take the place of real ports. They have no modem lines, so a factory installed by the
 * test supplies simulated ones, and it has to be taken out again afterwards.
 */
#include "devices/serial_port.h"
#include "support/comm_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

// The expected values stand in the order baud, parity check, parity, data bits, stop bits.
struct CONFIG_CASE {
    const char16_t* text;
    SERIAL_CONFIG expected;
};

TEST(SerialConfig, ReadsTheSettingsTextLikeThePortsDid)
{
    using C = SERIAL_CONFIG;
    // Only the letter n turns the parity check off; an unknown or missing letter leaves it on with
    // keep_parity. A missing data bits field gives 0 and a missing stop bits field one stop bit,
    // so "9600" alone yields 9600, true, keep_parity, 0, one_stop_bit. Rates that are negative,
    // too large or not a number become 0.
    const CONFIG_CASE cases[] = {
        {u"9600,n,8,1", {9600, false, C::no_parity, 8, C::one_stop_bit}},
        {u"19200,e,7,2", {19200, true, C::even_parity, 7, C::two_stop_bits}},
        {u"9600,n,8,1.5", {9600, false, C::no_parity, 8, C::one_and_half_stop_bits}},
        {u"4800,o,8,1", {4800, true, C::odd_parity, 8, C::one_stop_bit}},
        {u"1200,m,5,1", {1200, true, C::mark_parity, 5, C::one_stop_bit}},
        {u"1200,s,6,2", {1200, true, C::space_parity, 6, C::two_stop_bits}},
        {u"9600,x,8,1", {9600, true, C::keep_parity, 8, C::one_stop_bit}},    // unknown letter
        {u"9600.9,n,8,1", {9600, false, C::no_parity, 8, C::one_stop_bit}},  // truncated
        {u"115200,n,8,1", {115200, false, C::no_parity, 8, C::one_stop_bit}},
        // Short and broken texts read nothing past their end.
        {u"9600", {9600, true, C::keep_parity, 0, C::one_stop_bit}},
        {u"", {0, true, C::keep_parity, 0, C::one_stop_bit}},
        {u"-300,n,8,1", {0, false, C::no_parity, 8, C::one_stop_bit}},
        {u"1e400,n,8,1", {0, false, C::no_parity, 8, C::one_stop_bit}},
        {u"nan,n", {0, false, C::no_parity, 0, C::one_stop_bit}},   // "nan" is read as a number
    };
    for (const auto& row : cases) {
        const QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        const SERIAL_CONFIG got = parse_serial_config(text);
        EXPECT_EQ(got.baud, row.expected.baud);
        EXPECT_EQ(got.parity_check, row.expected.parity_check);
        EXPECT_EQ(got.parity, row.expected.parity);
        EXPECT_EQ(got.data_bits, row.expected.data_bits);
        EXPECT_EQ(got.stop_bits, row.expected.stop_bits);
    }
}

TEST(SerialConfig, SettingsComeFromTheStoreWithADefault)
{
    QString text, message;
    // Nothing is stored for COM5 yet, and that counts as success with the default text.
    ASSERT_TRUE(read_serial_config_text(u"\\\\.\\COM5", &text, &message));
    EXPECT_EQ(text, "9600,n,8,1");

    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(machine_root, QString::fromUtf16(port_settings_key), true, false);
    // The value's name is the port's with the "\\.\" prefix dropped and a colon added.
    ASSERT_TRUE(key.SetText("COM5:", "19200,e,7,2"));
    // A number where text belongs is an error and does not fall back to the default, which is only
    // for a missing value.
    ASSERT_TRUE(key.SetNumber("COM6:", 9600));
    ASSERT_TRUE(read_serial_config_text(u"\\\\.\\COM5", &text, &message));
    EXPECT_EQ(text, "19200,e,7,2");
    EXPECT_FALSE(read_serial_config_text(u"\\\\.\\COM6", &text, &message));
    EXPECT_EQ(message, "Couldn't read registry key to get com port info.");
}

TEST(SerialDevice, ComNamesMapToDevices)
{
    // An entry here wins over the usual rule that COMn is /dev/ttyS(n-1): COM12 gives ttyS11, but
    // COM4 gives ttyUSB0 and not ttyS3. Case and the "\\.\" prefix make no difference, and a name
    // without a usable number gives an empty path.
    SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), true, false).SetText("COM4", "/dev/ttyUSB0");
    const struct {
        const char16_t* name;
        const char* device;
    } cases[] = {
        {u"COM1", "/dev/ttyS0"},        {u"com2", "/dev/ttyS1"},
        {u"\\\\.\\COM12", "/dev/ttyS11"}, {u"\\\\.\\com4", "/dev/ttyUSB0"},
        {u"COM", ""},                   {u"COM0", ""},
        {u"COM99999999999", ""},        {u"auto", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(QString::fromUtf16(row.name).toStdString());
        EXPECT_EQ(serial_device_path(QString::fromUtf16(row.name)), QString::fromLatin1(row.device));
    }
}

TEST(SerialDevice, OpensTerminalsAloneAndRefusesOtherFiles)
{
    PTY_PAIR pty;
    ASSERT_TRUE(pty.IsValid());
    int error = 0;
    const int fd = open_serial_device(pty.slave_path, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(open_serial_device(pty.slave_path, &error), -1);   // no sharing
    EXPECT_EQ(error, EBUSY);

    // The rows are applied in turn to the same descriptor. The refused ones are 12345, which is no
    // standard rate, and "9600", which parses to 0 data bits.
    const struct {
        const char* what;
        SERIAL_CONFIG config;
        bool ok;
    } configs[] = {
        {"default", parse_serial_config(u"9600,n,8,1"), true},
        {"even 7 2", parse_serial_config(u"19200,e,7,2"), true},
        {"odd parity, one and a half", parse_serial_config(u"2400,o,8,1.5"), true},
        {"odd rate", parse_serial_config(u"12345,n,8,1"), false},
        {"no data bits", parse_serial_config(u"9600"), false},
    };
    for (const auto& row : configs) {
        SCOPED_TRACE(row.what);
        // Cleared so that an EINVAL found below comes from this row and not from an earlier one.
        error = 0;
        EXPECT_EQ(apply_serial_config(fd, row.config, &error), row.ok);
        if (!row.ok) {
            EXPECT_EQ(error, EINVAL);
        }
    }
    termios settings{};
    // Applied again because the last rows of the table were refused; the settings read back must
    // be those of a known text.
    ASSERT_TRUE(apply_serial_config(fd, parse_serial_config(u"19200,e,7,2"), &error));
    ASSERT_EQ(::tcgetattr(fd, &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), speed_t(B19200));
    // A pty keeps 8 bits without parity whatever it is told; the rest is kept.
    EXPECT_TRUE(settings.c_iflag & INPCK);
    // CSTOPB stands for the 2 at the end of "19200,e,7,2".
    EXPECT_TRUE(settings.c_cflag & CSTOPB);
    ::close(fd);

    QTemporaryDir dir;
    // The file exists and can be opened, so the ENOTTY below is about its kind and not about
    // access.
    QFile plain(dir.filePath("not-a-port"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(open_serial_device(plain.fileName(), &error), -1);
    EXPECT_EQ(error, ENOTTY);
    EXPECT_EQ(open_serial_device("", &error), -1);
    EXPECT_EQ(error, ENOENT);
}

namespace
{
// A port whose lines the test sets, as a cable to a switcher would.
struct SIMULATED_LINES final : SERIAL_MODEM_LINES {
    // Points at the test's own variable and does not own it, so that variable must outlive the
    // object. Each setter changes its own bit alone and leaves the others, ring included, as they
    // were.
    uint32_t* lines;
    explicit SIMULATED_LINES(uint32_t* shared) : lines(shared) {}
    bool GetLines(uint32_t* out) override
    {
        *out = *lines;
        return true;
    }
    bool SetDtr(bool high) override
    {
        *lines = high ? *lines | dtr : *lines & ~uint32_t(dtr);
        return true;
    }
    bool SetRts(bool high) override
    {
        *lines = high ? *lines | rts : *lines & ~uint32_t(rts);
        return true;
    }
};
}   // namespace

TEST(SerialModemLines, PtysHaveNoneAndTestsPutInTheirOwn)
{
    PTY_PAIR pty;
    ASSERT_TRUE(pty.IsValid());
    int error = 0;
    const int fd = open_serial_device(pty.slave_path, &error);
    ASSERT_GE(fd, 0);
    // A pty has no modem lines: reading them fails with a reason, never a crash.
    auto real = open_modem_lines(fd);
    uint32_t lines = 0;
    // A port that does answer is accepted too; only a failure has to come with a reason.
    if (!real->GetLines(&lines)) {
        EXPECT_NE(real->LastError(), 0);
    }

    // Starting with ring set means that reading it back proves the value came from here, since
    // lines starts at 0.
    uint32_t wire = SERIAL_MODEM_LINES::ring;
    set_modem_lines_factory([&](int) { return std::make_unique<SIMULATED_LINES>(&wire); });
    auto simulated = open_modem_lines(fd);
    ASSERT_TRUE(simulated->GetLines(&lines));
    EXPECT_EQ(lines, uint32_t(SERIAL_MODEM_LINES::ring));
    EXPECT_TRUE(simulated->SetDtr(true));
    EXPECT_TRUE(simulated->SetRts(true));
    EXPECT_TRUE(simulated->SetDtr(false));
    // Starting from ring, the calls add dtr, add rts and take dtr away again, which leaves ring
    // and rts.
    EXPECT_EQ(wire, uint32_t(SERIAL_MODEM_LINES::ring | SERIAL_MODEM_LINES::rts));
    // The installed factory refers to wire, a local of this test, so it must be gone before the
    // test returns.
    set_modem_lines_factory({});
    ::close(fd);
}
