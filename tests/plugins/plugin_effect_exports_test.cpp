// The effect plug-in's exports driven by the test host without the program: the interface
// and information records, the instance and its parameter block, frames that need no
// program (no graphic, a buffer too small, a skipped effect), closing an effect, and the
// names of new graphics.
#include "effect_instance.h"
#include "effect_resources.h"
#include "graphic_naming.h"
#include "plugin_host.h"
#include "support/program_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace host_records;
using effect_plugin::EFFECT_INSTANCE;
using plugin_host::EFFECT_HOST;
using plugin_host::FRAME;

// Loads the plug-in afresh for each test. Instances made through Open are closed at the end
// without the test's help, also when an assertion stops it early.
class PluginEffectExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure here keeps the test body from running, so no test calls into a library
        // that did not load.
        ASSERT_TRUE(host.Load(VELLASTRO_EFFECT, &error)) << error;
    }
    void TearDown() override
    {
        // Closing runs code in the library, so it has to come before Unload.
        for (void* instance : instances) {
            std::vector<uint8_t> params = host.MakeParams("", 720, 486);
            host.Close(instance, params);
        }
        host.Unload();
    }
    // Returns null when no instance was made; the check on the result is not fatal, so callers
    // assert the pointer themselves. The cast lets tests look into the plug-in's own structure,
    // which requires both sides to be built with the same layout.
    EFFECT_INSTANCE* Open(const std::string& file = std::string())
    {
        void* instance = nullptr;
        EXPECT_EQ(host.Open(file, &instance), 1);
        if (instance)
            instances.push_back(instance);
        return static_cast<EFFECT_INSTANCE*>(instance);
    }
    EFFECT_HOST host;
    // Handles that TearDown will close. A test that closes one itself must take it out first, or
    // it would be closed twice.
    std::vector<void*> instances;
};

TEST_F(PluginEffectExports, TheInterfaceRecordFrom224Bytes)
{
    std::vector<uint8_t> record;
    // One byte less than the record needs is refused as a whole, with no part of it filled in.
    EXPECT_EQ(host.Query(&record, 223), 0);
    // Nothing but the size the host wrote.
    for (size_t at = 4; at < record.size(); ++at)
        ASSERT_EQ(record[at], 0) << at;
    ASSERT_EQ(host.Query(&record, 224), 1);
    // The two ids differ only in their eighth digit, 1 here and 2 in the next.
    EXPECT_EQ(get_text(record.data(), effect_interface::first_id), "4BC41DD1-8EB3-11d2-AD75-00A0248C208C");
    EXPECT_EQ(get_text(record.data(), effect_interface::second_id), "4BC41DD2-8EB3-11d2-AD75-00A0248C208C");
    EXPECT_EQ(get_i32(record.data(), effect_interface::value_204), 5);
    EXPECT_EQ(get_i32(record.data(), effect_interface::value_208), 2);
    EXPECT_EQ(get_i32(record.data(), effect_interface::value_212), 1);
}

TEST_F(PluginEffectExports, TheInformationRecordFrom1132Bytes)
{
    EFFECT_INSTANCE* instance = Open();
    ASSERT_NE(instance, nullptr);
    std::vector<uint8_t> record;
    EXPECT_EQ(host.GetInfo(instance, &record, 1131), 0);
    // The record still holds 0xEE after the refusal, so the host fills it with that before the
    // call. The zeros expected below must therefore have been written by the plug-in.
    EXPECT_EQ(record[4], 0xEE) << "nothing written";
    ASSERT_EQ(host.GetInfo(instance, &record, 1132), 1);
    const uint8_t* r = record.data();
    struct CASE {
        uint32_t at;
        int32_t value;
    };
    for (const CASE& c : {CASE{4, 0}, CASE{8, 0}, CASE{20, 2}, CASE{24, 0}, CASE{28, 1}, CASE{64, 8}, CASE{1080, 1},
                          CASE{1084, 0}, CASE{1088, 0}, CASE{1092, 0}})
        EXPECT_EQ(get_i32(r, i32(c.at)), c.value) << "at " << c.at;
    // These 32 bytes lie between the field at 28, which ends at 32, and the one at 64.
    for (uint32_t at = 32; at < 64; ++at)
        EXPECT_EQ(r[at], 0) << "at " << at;
    // The blank before the word is part of the expected name.
    EXPECT_STREQ(get_ptr<const char>(r, effect_info::name), " Vellastro");
    EXPECT_STREQ(get_ptr<const char>(r, effect_info::description), "This video effect adds a Vellastro text graphic.");
    // The address itself is compared: the host is given the instance's own block, not a copy of
    // it.
    EXPECT_EQ(get_ptr<uint8_t>(r, effect_info::parameter_block), instance->parameter_block);
    // The icon pointer is at the pixels, 40 bytes past the bitmap's start.
    const uint8_t* pixels = get_ptr<const uint8_t>(r, effect_info::icon);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::memcmp(pixels, effect_resources::icon.data() + 40, effect_resources::icon_pixel_bytes), 0);
    // Stepping back from the pixels must reach the bitmap's header, so header and pixels have to
    // lie in one piece. A pointer to a copy of the pixels alone would fail here.
    EXPECT_EQ(std::memcmp(pixels - 40, effect_resources::icon.data(), 40), 0);
}

TEST_F(PluginEffectExports, AnOpenedEffectHasItsInstanceAndParameterBlock)
{
    EFFECT_INSTANCE* instance = Open();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->own_size, 1056);
    EXPECT_EQ(instance->parameter_count, 1);
    EXPECT_EQ(instance->file_name[0], 0);
    ASSERT_NE(instance->parameter_block, nullptr);
    // The first field holds 236, which is also where the text checked next ends: it starts at 12
    // and has room for 224 bytes.
    EXPECT_EQ(get_i32(instance->parameter_block, i32(0)), 236);
    EXPECT_EQ(get_text(instance->parameter_block, text(12, 224)), "575CE120-C7B3-11d0-AA07-000094753D70");
    // A file that is not a graphic: the name is kept, the header's fields stay clear.
    EFFECT_INSTANCE* named = Open("/no/such/graphic.qvx");
    // Open has already checked for the result 1, so a file that cannot be read does not make the
    // opening fail.
    ASSERT_NE(named, nullptr);
    EXPECT_STREQ(named->file_name, "/no/such/graphic.qvx");
    EXPECT_EQ(named->stored_width, 0);
    EXPECT_EQ(named->frame_data_size, 0u);
    // No place for the instance.
    std::vector<uint8_t> record(effect_open::size);
    // The export is called through its symbol with null as the place for the instance, and must
    // answer 0. Nothing checks the cast, so it has to match the export's real signature.
    EXPECT_EQ(reinterpret_cast<int32_t (*)(void**, void*, uint8_t*)>(
                  host.Library().Symbol("AVFILE_OpenEffect", nullptr))(nullptr, nullptr, record.data()),
              0);
}

TEST_F(PluginEffectExports, FramesThatNeedNoProgram)
{
    EFFECT_INSTANCE* instance = Open();
    ASSERT_NE(instance, nullptr);
    // buffer_size is what the host claims, not what the test allocates. When zeroed is set, the
    // claimed bytes must be cleared; otherwise the buffer must stay as it was.
    struct CASE {
        const char* name;
        const char* file;
        int32_t width, height;
        int32_t buffer_size;   // -1: width x height x 4
        int32_t skip, call_kind;
        int32_t result;
        const char* message;   // on stderr, or nullptr for none
        bool zeroed;
    };
    // A frame takes width x height x 4 bytes: 64 x 48 x 4 is 12288, so a claim of 12287 is too
    // small. With a width of 0 the plug-in reckons with 720 x 486 x 4, or 1399680. A buffer that
    // is too small is reported and cleared, yet the call still returns 1; only the skipped effect
    // returns 0.
    const CASE cases[] = {
        {"no graphic yet", "", 64, 48, -1, 0, 1, 1, nullptr, true},
        {"one byte short", "/no/such/graphic.qvx", 64, 48, 64 * 48 * 4 - 1, 0, 1, 1,
         "Vellastro: Video output buffer too small: width=64 height=48 size=12287 expected=12288\n", true},
        {"no raster: 720 by 486 is expected", "/no/such/graphic.qvx", 0, 48, 100, 0, 1, 1,
         "Vellastro: Video output buffer too small: width=720 height=486 size=100 expected=1399680\n", true},
        {"skipped", "/no/such/graphic.qvx", 64, 48, -1, 1, 1, 0, nullptr, false},
        {"another call kind", "/no/such/graphic.qvx", 64, 48, -1, 0, 2, 1, nullptr, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> params = host.MakeParams(c.file, c.width, c.height);
        set_i32(params.data(), effect_params::skip, c.skip);
        // The buffer has room past what the host says it is: nothing is written there.
        std::vector<uint8_t> buffer(64 * 48 * 4 + 64, 0xCD);
        const int32_t size = c.buffer_size < 0 ? c.width * c.height * 4 : c.buffer_size;
        set_ptr(params.data(), effect_params::buffer, buffer.data());
        set_i32(params.data(), effect_params::buffer_size, size);
        // The capture redirects the stderr descriptor itself, so what the loaded library prints is
        // caught as well. It starts just before the call to keep other output away.
        testing::internal::CaptureStderr();
        const int32_t result = reinterpret_cast<int32_t (*)(void*, int32_t, uint8_t*)>(
            host.Library().Symbol("AVFILE_ExecuteEffectVideo", nullptr))(instance, c.call_kind, params.data());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        // A case without a message requires silence.
        EXPECT_EQ(said, c.message ? c.message : "");
        // In the case that claims 100 bytes, bytes 0 to 99 must be zero and those from 100 on
        // still 0xCD, although the frame would need far more.
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], c.zeroed && i < size_t(size) ? 0 : 0xCD) << "byte " << i;
    }
}

TEST_F(PluginEffectExports, ClosingAnEffectFreesTheHostsMemoryBlock)
{
    EFFECT_INSTANCE* instance = Open();
    ASSERT_NE(instance, nullptr);
    instances.clear();   // closed here
    std::vector<uint8_t> params = host.MakeParams("", 720, 486);
    // The block passes to the plug-in with the call, so the test does not free it. The cleared
    // pointer checked below is the sign of it that the test can see.
    set_ptr(params.data(), effect_params::memory, std::malloc(100));
    EXPECT_EQ(host.Close(instance, params), 1);
    EXPECT_EQ(get_ptr<void>(params.data(), effect_params::memory), nullptr);
}

TEST_F(PluginEffectExports, WithEveryNameTakenNoGraphicIsWrittenOver)
{
    // Short, whatever TMPDIR is: the names made there must fit the editor's 259 bytes.
    const std::unique_ptr<QTemporaryDir> short_folder = make_short_folder();
    QTemporaryDir& folder = *short_folder;
    // This takes all 900 names the plug-in can choose from. Each file gets a content, so that
    // writing over it would show.
    for (int n = 100; n <= 999; ++n) {
        QFile file(folder.filePath(QStringLiteral("rzr%1.qvx").arg(n)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    EFFECT_INSTANCE* instance = Open();
    ASSERT_NE(instance, nullptr);
    // Both folders the host can offer are the full one, so neither leaves a way to a free name.
    host.new_folder = folder.path().toStdString();
    host.host_folder = folder.path().toStdString();
    std::vector<uint8_t> params = host.MakeParams("", 720, 486);
    testing::internal::CaptureStderr();
    EXPECT_EQ(host.Setup(instance, params), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("rzr999.qvx are all taken"), std::string::npos) << said;
    // If the search ended by handing out its last candidate, this is the file that would be lost.
    QFile last(folder.filePath(QStringLiteral("rzr999.qvx")));
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray("mine"));
}

// The lowest free number from 100 up wins, wherever the gap is: with 100 and 102 taken it is 101,
// and with 101 and 500 taken it is 100.
TEST(PluginEffectNaming, TheFirstFreeNameInTheFolder)
{
    struct CASE {
        const char* name;
        std::vector<int> taken;
        const char* expected;   // the leaf name, or "" for none
    };
    const CASE cases[] = {
        {"an empty folder", {}, "rzr100.qvx"},
        {"100 and 101 taken", {100, 101}, "rzr102.qvx"},
        {"a gap is filled", {100, 102}, "rzr101.qvx"},
        {"only later ones taken", {101, 500}, "rzr100.qvx"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QTemporaryDir> short_folder = make_short_folder();
        QTemporaryDir& folder = *short_folder;
        for (int n : c.taken) {
            QFile file(folder.filePath(QStringLiteral("rzr%1.qvx").arg(n)));
            // An empty file is enough to take a name, so nothing is written.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        std::string message;
        // With and without the folder's closing slash.
        for (const QString& given : {folder.path(), folder.path() + QLatin1Char('/')}) {
            // The second round expects the same name as the first, so asking must not create the
            // file or reserve its name.
            const std::string name = effect_naming::new_graphic_name(given.toStdString(), &message);
            EXPECT_EQ(name, folder.filePath(QString::fromUtf8(c.expected)).toStdString());
        }
    }
}

TEST(PluginEffectNaming, ADanglingLinkIsTakenAndNoFolderGivesNoName)
{
    const std::unique_ptr<QTemporaryDir> short_folder = make_short_folder();
    QTemporaryDir& folder = *short_folder;
    // The link's target does not exist. A check that follows links would call rzr100.qvx free, and
    // saving under that name would then write through the link to some other place.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("gone")), folder.filePath(QStringLiteral("rzr100.qvx"))));
    std::string message;
    EXPECT_EQ(effect_naming::new_graphic_name(folder.path().toStdString(), &message),
              folder.filePath(QStringLiteral("rzr101.qvx")).toStdString());
    EXPECT_EQ(effect_naming::new_graphic_name("", &message), "");
    EXPECT_FALSE(message.empty());
}
// A folder so deep that its names would pass the 259 bytes the editor and the clip's record
// keep gives no name, and says why: a name cut to the field would be another file's.
TEST(PluginEffectNaming, AFolderTooDeepForItsNamesGivesNoName)
{
    const std::unique_ptr<QTemporaryDir> base = make_short_folder();
    ASSERT_TRUE(base->isValid());
    struct CASE {
        const char* what;
        // Counted in bytes without the closing zero, as std::string does.
        size_t name_bytes;   // of "<folder>/rzr100.qvx"
        bool named;
    };
    const CASE cases[] = {
        {"names of 259 bytes", 259, true},
        {"names of 260 bytes", 260, false},
        {"names of 400 bytes", 400, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // base/<n>/ddd.../ddd with the folder's length chosen for the names' length.
        std::string folder = base->filePath(QString::number(c.name_bytes)).toStdString();
        // The leaf with its slash is 11 bytes, so names of 259, 260 and 400 bytes need folders of
        // 248, 249 and 389.
        const size_t folder_bytes = c.name_bytes - std::strlen("/rzr100.qvx");
        // Each round adds a slash and at most 100 letters, which keeps every part well below the
        // usual limit of 255 bytes for one name. From a base of 30 bytes towards 248 the length
        // goes 131, 232, and then 15 letters fill the rest.
        while (folder.size() + 1 < folder_bytes)
            folder += "/" + std::string(std::min<size_t>(100, folder_bytes - folder.size() - 1), 'd');
        // A single missing byte cannot be filled, since a slash needs a letter after it. The loop
        // then stops one short, and this check reports it.
        ASSERT_EQ(folder.size(), folder_bytes);
        // The folder must really exist, so that a refusal can only come from its length.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        std::string message;
        const std::string name = effect_naming::new_graphic_name(folder, &message);
        if (c.named) {
            EXPECT_EQ(name, folder + "/rzr100.qvx");
            continue;
        }
        EXPECT_EQ(name, "");
        // The wording tells this refusal from others that also give an empty name, such as a
        // folder with every name taken.
        EXPECT_NE(message.find("too deep"), std::string::npos) << message;
    }
}
} // namespace
