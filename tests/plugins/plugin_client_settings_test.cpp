// The client reads what the program writes: its settings store's INI files, and the names
// of its socket folder and shared objects. Both sides run here on the same environment.
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include "platform/settings_store.h"
#include "shell/divud_app.h"

#include <gtest/gtest.h>

#include <QString>

namespace
{
namespace pc = plugin_client;

// Keys the test writes through the store, removed again at the end.
class PluginClientSettings : public ::testing::Test {
protected:
    // GoogleTest calls this after a fatal assertion too, so both deletes still happen when a test
    // stops halfway.
    void TearDown() override
    {
        // Each delete names an ancestor of the key the test opened, so the cleanup counts on
        // DeleteKey taking the subkeys along.
        SETTINGS_STORE::DeleteKey(user_root, QStringLiteral("Software\\Quorvale Systems"));
        SETTINGS_STORE::DeleteKey(machine_root, QStringLiteral("Software\\Microsoft"));
    }

    pc::PLUGIN_GLOBALS globals;   // the process's own environment, as the store's
};

// Both key handles are still open while the client reads, so a write must have reached the INI
// file by the time SetText or SetNumber returns, not when the handle closes.
TEST_F(PluginClientSettings, ValuesTheStoreWroteAreReadBack)
{
    // This path must lead to the same key as pc::plugin_settings_key, or the reads below find
    // nothing.
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QStringLiteral("Software\\Quorvale Systems\\Vellastro"),
                                               true, false);
    ASSERT_TRUE(key.IsOpen());
    // After a plain first row come texts that an unescaped INI line could lose or misread: outer
    // blanks, separators and quotes, escape characters and a tab, letters outside ASCII, a leading
    // @, and a text that is there but empty.
    struct TEXT_ROW {
        const char* name;
        QString text;
    } texts[] = {
        {"KeyType", QStringLiteral("Alpha Channel")},
        {"Spaced", QStringLiteral("  two  blanks  ")},
        {"Listed", QStringLiteral("a, \"b\", c=d; e")},
        {"Escapes", QStringLiteral("back\\slash/slash%25 and \t tab")},
        {"Accents", QStringLiteral("Grüße, 画")},
        {"At", QStringLiteral("@String(x)")},
        {"Empty", QString()},
    };
    for (const TEXT_ROW& row : texts)
        ASSERT_TRUE(key.SetText(QString::fromLatin1(row.name), row.text));
    ASSERT_TRUE(key.SetNumber(QStringLiteral("DiagnosticsLevel"), 0x2A));
    // The slash, the backslash and the percent sign belong to the value's name and must not be
    // taken for a path or an escape.
    ASSERT_TRUE(key.SetText(QStringLiteral("a/b\\c%d"), QStringLiteral("odd name")));
    // An empty name addresses the key's unnamed value, which is not the same as the row called
    // Empty, whose text is empty.
    ASSERT_TRUE(key.SetText(QString(), QStringLiteral("default")));
    SETTINGS_KEY paths = SETTINGS_STORE::OpenKey(
        machine_root, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\vellastropro.exe"),
        true, false);
    ASSERT_TRUE(paths.SetText(QStringLiteral("Path"), QStringLiteral("/opt/Vellastro Pro/bin")));

    for (const TEXT_ROW& row : texts) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> read =
            pc::read_setting_text(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, row.name);
        // The Empty row must give an optional that holds "", since nullopt stands for a missing
        // value or one of the other kind.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, row.text.toStdString());
    }
    // Names match without regard to case; a number is not a text, nor a text a number.
    EXPECT_EQ(pc::read_setting_number(globals, pc::SETTINGS_ROOT::user, "software/QUORVALE systems\\vellastro",
                                      "diagnosticslevel"),
              0x2Au);
    // A value of the wrong kind gives the same nullopt as a missing one, so a caller cannot tell
    // the two apart.
    EXPECT_FALSE(pc::read_setting_text(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, "DiagnosticsLevel"));
    EXPECT_FALSE(pc::read_setting_number(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, "KeyType"));
    EXPECT_FALSE(pc::read_setting_text(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, "Missing"));
    // Either slash separates keys in a path, as software/QUORVALE above shows, but in a value's
    // name both are ordinary characters.
    EXPECT_EQ(pc::read_setting_text(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, "a/b\\c%d"),
              std::string("odd name"));
    EXPECT_EQ(pc::read_setting_text(globals, pc::SETTINGS_ROOT::user, pc::plugin_settings_key, ""),
              std::string("default"));
    // The program's name is appended directly, so app_paths_key has to end with its own separator.
    EXPECT_EQ(pc::read_setting_text(globals, pc::SETTINGS_ROOT::machine,
                                    std::string(pc::app_paths_key) + "VellastroPro.EXE", "path"),
              std::string("/opt/Vellastro Pro/bin"));
    // The other root holds neither.
    EXPECT_FALSE(pc::read_setting_text(globals, pc::SETTINGS_ROOT::machine, pc::plugin_settings_key, "KeyType"));
}

TEST(PluginClientNames, TheClientNamesWhatTheProgramMakes)
{
    pc::PLUGIN_GLOBALS globals;
    EXPECT_EQ(QString::fromStdString(pc::runtime_dir(globals)), app_runtime_dir());
    for (const char* name : {plugin_block::memory_name, plugin_block::event_name, plugin_block::initialized_event_name})
        EXPECT_EQ(pc::object_name(globals, name), plugin_object_name(name)) << name;
    // Another runtime folder, other names: two sessions of one user do not meet.
    globals.environment = {"XDG_RUNTIME_DIR=/"};
    // Only the client's environment was replaced. plugin_object_name still goes by the process's
    // own, so the names must part.
    EXPECT_NE(pc::object_name(globals, plugin_block::memory_name), plugin_object_name(plugin_block::memory_name));
}

TEST(PluginClientTexts, EachBuildHasItsWords)
{
    struct ROW {
        int id;
        const char* premiere;
        const char* speed_razor;
    } rows[] = {
        {pc::text_went_away, "Kavo went away!", "Vellastro went away!"},
        {pc::text_not_responding, "Kavo not responding", "Vellastro not responding"},
        {pc::text_cannot_start, "Couldn't start Kavo! ", "Couldn't start Vellastro! "},
        {pc::text_host_name, "Premiere", "Speed Razor"},
        {pc::text_caption, "Vellastro", "Vellastro"},
        {pc::text_mapping_exists, "Shared memory mapping file already exists?",
         "Shared memory mapping file already exists?"},
        {40010, "???", "???"},
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(pc::plugin_text(pc::PLUGIN_BUILD::premiere_qvx, row.id), row.premiere);
        EXPECT_EQ(pc::plugin_text(pc::PLUGIN_BUILD::premiere_vellastro, row.id), row.premiere);
        EXPECT_EQ(pc::plugin_text(pc::PLUGIN_BUILD::speed_razor, row.id), row.speed_razor);
    }
}

TEST(PluginClientTexts, TextsCrossTheBlockInBothEncodings)
{
    // The second text has the 27 characters that Windows-1252 puts between 0x80 and 0x9F, where
    // Latin-1 has control codes; ÿ is its last code, 0xFF.
    const std::string texts[] = {"plain", "Grüße €‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ", "", "ÿ"};
    for (const std::string& text : texts) {
        std::string bytes;
        ASSERT_TRUE(pc::cp1252_from_utf8(text, &bytes)) << text;
        EXPECT_EQ(pc::utf8_from_cp1252(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), text);
        const std::u16string units = pc::utf16_from_utf8(text);
        // The length is in bytes, two for each unit. The units lie in the machine's own order, so
        // reading them as UTF-16LE presumes a little-endian machine.
        EXPECT_EQ(pc::utf8_from_utf16le(reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2), text);
    }
    std::string ignored;
    // Valid UTF-8 without a Windows-1252 code makes the conversion fail; no substitute character
    // is put in.
    EXPECT_FALSE(pc::cp1252_from_utf8("画", &ignored));
    EXPECT_FALSE(pc::cp1252_from_utf8("\xC3", &ignored)) << "cut short";
    EXPECT_FALSE(pc::cp1252_from_utf8("\xFF", &ignored)) << "not UTF-8";
    // These four bytes are U+1F3AC, beyond 16 bits, so UTF-16 needs the surrogate pair D83C DFAC:
    // two units, four bytes.
    const std::u16string astral = pc::utf16_from_utf8("\xF0\x9F\x8E\xAC");
    ASSERT_EQ(astral.size(), 2u);
    EXPECT_EQ(pc::utf8_from_utf16le(reinterpret_cast<const uint8_t*>(astral.data()), 4), "\xF0\x9F\x8E\xAC");
    // Read as little-endian, the first two bytes are D800, a high surrogate with no partner. It
    // becomes U+FFFD, and the letter after it must survive.
    const uint8_t lone[] = {0x00, 0xD8, 'a', 0};
    // The literal is split because a hex escape takes every hex digit that follows, and the letter
    // a would count as one.
    EXPECT_EQ(pc::utf8_from_utf16le(lone, 4), "\xEF\xBF\xBD" "a");
}
} // namespace
