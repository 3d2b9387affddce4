// The dedicated keyboard's device: lamp codes of the keys, the key codes that differ by
// system version, the display's addressing, and the request ring with its sending thread.
#include "editviews/textinput/keyboard_device.h"
#include "core/log_file.h"
#include "keyboard_fake.h"
#include "support/special_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace
{
uint32_t command(uint8_t byte)
{
    return uint32_t(byte) << 16;
}

// The requests as text: "c80" an address or controller command, a letter for a character.
std::string shown(const std::vector<KEYBOARD_REQUEST_ENTRY>& requests)
{
    std::string text;
    for (const KEYBOARD_REQUEST_ENTRY& r : requests) {
        if (r.code == keyboard_display_command) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "[%02X]", unsigned(r.value >> 16));
            text += buffer;
        } else {
            text += char(r.value >> 16);
        }
    }
    return text;
}

TEST(KeyboardDevice, LampCodesOfTheKeys)
{
    struct ROW {
        int key;
        int lamp;
    };
    const ROW rows[] = {
        {136, 0},   {143, 7},   {152, 8},  {159, 15}, {168, 16}, {173, 17}, {179, 23}, {199, 24}, {181, 25},
        {183, 27},  {200, 28},  {204, 32}, {205, 33}, {207, 35}, {111, 37}, {106, 38}, {208, 39}, {209, 40},
        {210, 42},  {211, 43},  {144, no_lamp}, {180, no_lamp}, {212, no_lamp}, {0, no_lamp},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(lamp_of_key(row.key), row.lamp) << "key " << row.key;
    // Before version 5 the key of slot 29 is 180, and it has the lamp 24.
    EXPECT_EQ(lamp_of_key(180, 4), 24);
    EXPECT_EQ(lamp_of_key(199, 4), no_lamp);
    // Lamps 36 and 41 belong to no key.
    for (int key = 0; key < 256; ++key) {
        EXPECT_NE(lamp_of_key(key), 36);
        EXPECT_NE(lamp_of_key(key), 41);
    }
}

TEST(KeyboardDevice, KeyCodesThatDependOnTheSystemVersion)
{
    EXPECT_EQ(dedicated_key_code(19, 4), 170);
    EXPECT_EQ(dedicated_key_code(21, 4), 172);
    EXPECT_EQ(dedicated_key_code(29, 4), 180);
    EXPECT_EQ(dedicated_key_code(19), 197);
    EXPECT_EQ(dedicated_key_code(21), 198);
    EXPECT_EQ(dedicated_key_code(29), 199);
    EXPECT_EQ(dedicated_key_code(20), 0);
}

TEST(KeyboardDevice, DisplayTextIsAddressedByRow)
{
    struct ROW {
        const char* text;
        int position;
        const char* requests;
    };
    const ROW rows[] = {
        // Row 1 starts at address 0, row 2 at 0x40 (position 20 + 44).
        {"Hello", 0, "[80]Hello"},
        {"World", 22, "[C2]World"},
        // 25 characters from position 10: 10 in row 1, then row 2 from its start.
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", 10, "[8A]ABCDEFGHIJ[C0]KLMNOPQRSTUVWXY"},
        // From row 1 at most 20 more go to row 2.
        {"0123456789012345678901234567890123456789ZZ", 0, "[80]01234567890123456789[C0]01234567890123456789"},
        // In row 2 only what fits up to its end.
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", 30, "[CA]ABCDEFGHIJ"},
        {"AB", 39, "[D3]A"},
        // Off the display: the address 0 and no character.
        {"AB", 40, "[80]"},
        {"AB", 100, "[80]"},
        {"AB", -3, "[80]"},
    };
    for (const ROW& row : rows)
        EXPECT_EQ(shown(display_text_requests(QString::fromLatin1(row.text), row.position)), row.requests)
            << row.text << " at " << row.position;
}

TEST(KeyboardDevice, DisplayBytesAreSentSignExtended)
{
    EXPECT_EQ(display_byte_request(0x01, true), (KEYBOARD_REQUEST_ENTRY{keyboard_display_command, command(0x01)}));
    EXPECT_EQ(display_byte_request('A', false), (KEYBOARD_REQUEST_ENTRY{keyboard_display_character, 0x00410000u}));
    // Bytes 0x80 to 0xFF become 0xFF80 to 0xFFFF in the high word.
    EXPECT_EQ(display_byte_request(0xE9, false).value, 0xFFE90000u);
    // Text goes through Windows-1252: an e with an acute accent is 0xE9.
    const std::vector<KEYBOARD_REQUEST_ENTRY> requests = display_text_requests(QStringLiteral("\u00e9"), 0);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].value, 0xFFE90000u);
}

TEST(KeyboardDevice, TheQueueSendsInOrderAndRefusesWhenFull)
{
    auto device = std::make_shared<RECORDING_KEYBOARD_DEVICE>();
    {
        KEYBOARD_QUEUE queue(forward_to(device));
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_TRUE(queue.Post(keyboard_set_lamp, i));
        ASSERT_TRUE(device->WaitFor(10));
        const std::vector<KEYBOARD_REQUEST_ENTRY> sent = device->Requests();
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(sent[i], (KEYBOARD_REQUEST_ENTRY{keyboard_set_lamp, i}));

        // The thread is held at the next request: the ring then takes 255 and no more.
        device->Hold();
        ASSERT_TRUE(queue.Post(keyboard_all_lamps_off, 0));
        ASSERT_TRUE(device->WaitFor(11));
        int accepted = 0;
        while (queue.Post(keyboard_display_command, 0) && accepted < 1000)
            ++accepted;
        EXPECT_EQ(accepted, KEYBOARD_QUEUE::ring_size - 1);
        EXPECT_EQ(queue.Pending(), KEYBOARD_QUEUE::ring_size - 1);
        device->Release();
    }
    // What still waited when the queue went was not sent.
    EXPECT_LT(device->Requests().size(), size_t(11 + KEYBOARD_QUEUE::ring_size - 1));
}

// All the program's log files hold, oldest first.
QString log_text()
{
    QString all;
    const QStringList names = get_log_file().FileNames();
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        QFile file(*it);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

TEST(KeyboardDevice, OnlyACharacterDeviceIsTheKeyboard)
{
    // A regular file, a pipe, a socket, a folder or a link to a pipe at the node's place
    // is refused at once with one log line; a character device opens without waiting.
    const QString folder = test_root_dir() + "/keyboard_nodes";
    const SPECIAL_FILES specials(folder, QString());
    std::vector<SPECIAL_FILE> nodes = specials.All();
    const QString plain = folder + "/plain";
    QFile made(plain);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    nodes.push_back({"regular file", plain});
    log_configure(folder + "/log", 1, 1000000);
    HANG_WATCHDOG watchdog("the keyboard device");
    for (const SPECIAL_FILE& node : nodes) {
        SCOPED_TRACE(node.kind);
        const bool device = QString(node.kind) == "device";
        const QString line = "Dedicated keyboard: " + node.path + " is not a character device";
        const qsizetype before = log_text().count(line);
        std::unique_ptr<KEYBOARD_DEVICE> opened = open_keyboard_device_node(node.path);
        EXPECT_EQ(opened != nullptr, device);
        EXPECT_EQ(log_text().count(line), before + (device ? 0 : 1));
        if (opened)   // /dev/zero knows none of the requests: refused, and nothing more
            EXPECT_FALSE(opened->Control(keyboard_all_lamps_off, 0));
    }
    log_reset();
}

TEST(KeyboardDevice, NoDeviceNodeNoDevice)
{
    // The usual case says nothing in the log.
    log_configure(test_root_dir() + "/keyboard_missing_log", 1, 1000000);
    const QString missing = QDir::temp().filePath(QStringLiteral("no-such-keyboard"));
    EXPECT_EQ(open_keyboard_device_node(missing), nullptr);
    EXPECT_TRUE(log_line("marker"));
    EXPECT_FALSE(log_text().contains(missing));
    log_reset();
    // Without an opener the system's node is tried, which this machine does not have.
    const KEYBOARD_DEVICE_OPENER previous = set_keyboard_device_opener({});
    EXPECT_EQ(open_keyboard_device(), nullptr);
    set_keyboard_device_opener(previous);
}
} // namespace
