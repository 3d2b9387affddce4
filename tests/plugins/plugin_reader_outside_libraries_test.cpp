// The two outside libraries: stand-ins built for the tests are copied into a test's folder
// under the libraries' names, and the calls they note are checked against the order the
// plug-ins make them; without a library every call does nothing.
#include "plugins/reader/outside_libraries.h"
#include "plugins/reader/fake_libraries.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct NOTED_CALL {
    int32_t operation;
    intptr_t first;
    intptr_t second;
    int32_t pointed;
};

class OutsideLibraries : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    void TearDown() override
    {
        playback_free(device);
        host_probe_free(probe);
    }

    // The library copied into the folder as `file`, with `link` (when given) a symbolic
    // link to it, as an installation names a versioned library.
    std::string Install(const char* library, const std::string& file, const std::string& link = {})
    {
        const QString target = folder.filePath(QString::fromStdString(file));
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QString::fromLatin1(library), target));
        if (!link.empty()) {
            const std::string at = folder.filePath(QString::fromStdString(link)).toStdString();
            ::unlink(at.c_str());
            EXPECT_EQ(::symlink(file.c_str(), at.c_str()), 0);
        }
        return folder.path().toStdString();
    }
    // The calls the playback stand-in noted since its reset.
    std::vector<NOTED_CALL> Calls() const
    {
        using CALLS = int (*)(const void**);
        const auto calls = reinterpret_cast<CALLS>(::dlsym(device.library, "fake_playback_calls"));
        const void* at = nullptr;
        const int count = calls ? calls(&at) : 0;
        const auto* noted = static_cast<const NOTED_CALL*>(at);
        return std::vector<NOTED_CALL>(noted, noted + count);
    }
    void ResetPlayback(int32_t refused = 0) const
    {
        using RESET = void (*)(int32_t);
        reinterpret_cast<RESET>(::dlsym(device.library, "fake_playback_reset"))(refused);
    }

    QTemporaryDir folder;
    PLAYBACK_DEVICE device;
    HOST_PROBE probe;
};

TEST(LibraryVersions, TheVersionIsInTheNameTheLinksLeadTo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string base = folder.path().toStdString() + "/";
    const struct {
        const char* file;
        bool found;
        uint16_t parts[4];
        bool accepted;
    } cases[] = {
        {"libqrCoreZ.so.6.0.0.66", true, {6, 0, 0, 66}, false},
        {"libqrCoreZ.so.6.0.0.67", true, {6, 0, 0, 67}, true},
        {"libqrCoreZ.so.6.1.0.0", true, {6, 1, 0, 0}, true},
        {"libqrCoreZ.so.6.0.1.0", true, {6, 0, 1, 0}, true},
        {"libqrCoreZ.so.5.9.9.999", true, {5, 9, 9, 999}, false},
        {"libqrCoreZ.so.7", true, {7, 0, 0, 0}, true},
        {"libqrCoreZ.so.6", true, {6, 0, 0, 0}, false},
        {"libqrCoreZ.so", false, {}, false},
        {"libqrCoreZ.so.6.0.0.67.1", false, {}, false},
        {"libqrCoreZ.so.6..0", false, {}, false},
        {"libqrCoreZ.so.6.0.0.", false, {}, false},
        {"libqrCoreZ.so.65536", false, {}, false},
        {"libqrCoreZ.so.6.0.0.67x", false, {}, false},
    };
    for (const auto& c : cases) {
        QFile file(QString::fromStdString(base + c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        uint16_t parts[4] = {9, 9, 9, 9};
        EXPECT_EQ(file_product_version((base + c.file).c_str(), parts), c.found) << c.file;
        if (c.found) {
            EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4), std::vector<uint16_t>(c.parts, c.parts + 4)) << c.file;
            EXPECT_EQ(playback_version_accepted(parts), c.accepted) << c.file;
        }
    }
    // Through a link: the name it leads to.
    ASSERT_EQ(::symlink("libqrCoreZ.so.6.0.0.67", (base + "libqrCoreZ.so.6link").c_str()), 0);
    uint16_t parts[4] = {};
    ASSERT_TRUE(file_product_version((base + "libqrCoreZ.so.6link").c_str(), parts));
    EXPECT_EQ(parts[3], 67);
    EXPECT_FALSE(file_product_version((base + "missing.so.1").c_str(), parts));
    EXPECT_FALSE(file_product_version(nullptr, parts));
}

TEST_F(OutsideLibraries, APlaybackLibraryOf6_0_0_66IsNotUsedAndLaterOnesAre)
{
    const struct {
        const char* versioned;
        bool used;
    } cases[] = {
        {"libqrCoreZ.so.6.0.0.66", false},
        {"libqrCoreZ.so.6.0.0.67", true},
        {"libqrCoreZ.so.6.1.0.0", true},
    };
    for (const auto& c : cases) {
        // Each in a folder of its own: a library once loaded stays the process's.
        QTemporaryDir own;
        ASSERT_TRUE(own.isValid());
        const std::string target = own.filePath(QString::fromLatin1(c.versioned)).toStdString();
        ASSERT_TRUE(QFile::copy(QString::fromLatin1(fake_playback_library), QString::fromStdString(target)));
        ASSERT_EQ(::symlink(c.versioned, (own.path().toStdString() + "/libqrCoreZ.so").c_str()), 0);
        PLAYBACK_DEVICE tried;
        EXPECT_EQ(playback_load(tried, own.path().toStdString().c_str()), c.used) << c.versioned;
        EXPECT_EQ(tried.library != nullptr, c.used) << c.versioned;
        EXPECT_EQ(tried.entry != nullptr, c.used) << c.versioned;
        playback_free(tried);
    }
    // A library that is not installed, and one without a version in its name.
    EXPECT_FALSE(playback_load(device, folder.path().toStdString().c_str()));
    Install(fake_playback_library, "libqrCoreZ.so");
    EXPECT_FALSE(playback_load(device, folder.path().toStdString().c_str()));
    EXPECT_EQ(device.library, nullptr);
}

TEST_F(OutsideLibraries, ThePlaybackDeviceIsDrivenInThePluginsOrder)
{
    const std::string at = Install(fake_playback_library, "libqrCoreZ.so.6.0.0.70", "libqrCoreZ.so");
    ASSERT_TRUE(playback_load(device, at.c_str()));
    void* first_handle = device.library;
    EXPECT_TRUE(playback_load(device, at.c_str()));   // loaded already: the same
    EXPECT_EQ(device.library, first_handle);
    ResetPlayback();

    ASSERT_TRUE(playback_open(device));
    EXPECT_EQ(device.device, 5);
    const uint8_t frame[16] = {};
    playback_show_frame(device, frame);
    playback_after_frame(device);   // first: operation 7 with a 0
    playback_show_frame(device, frame);
    playback_after_frame(device);   // then 6 with the kept value (10), which comes back as 20
    EXPECT_EQ(device.kept, 20);
    EXPECT_TRUE(playback_close(device));
    EXPECT_EQ(device.device, -1);

    const std::vector<NOTED_CALL> calls = Calls();
    const intptr_t pixels = reinterpret_cast<intptr_t>(frame);
    const struct {
        int32_t operation;
        intptr_t first, second;
        int32_t pointed;
    } expected[] = {
        {7777, 0, 0, 0}, {7779, reinterpret_cast<intptr_t>(&device.device), 0, 0},
        {7782, 5, pixels, 0}, {7, 5, -1, 0}, {7782, 5, pixels, 0}, {6, 5, -1, 10},
        {7780, 5, 0, 0}, {7777, 1, 0, 0},
    };
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].operation, expected[i].operation);
        EXPECT_EQ(calls[i].first, expected[i].first);
        if (expected[i].second != -1)   // -1: the address of a value of the device's
            EXPECT_EQ(calls[i].second, expected[i].second);
        EXPECT_EQ(calls[i].pointed, expected[i].pointed);
    }
}

TEST_F(OutsideLibraries, ARefusedOpenOrCloseLeavesTheDeviceClosed)
{
    const std::string at = Install(fake_playback_library, "libqrCoreZ.so.6.0.0.70", "libqrCoreZ.so");
    ASSERT_TRUE(playback_load(device, at.c_str()));

    // The library refuses the open: the handle it wrote does not count.
    ResetPlayback(7779);
    EXPECT_FALSE(playback_open(device));
    EXPECT_EQ(device.device, -1);
    const uint8_t frame[4] = {};
    playback_show_frame(device, frame);   // nothing: no device
    playback_after_frame(device);
    EXPECT_TRUE(playback_close(device));   // 7780 not needed
    std::vector<NOTED_CALL> calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].operation, 7777);
    EXPECT_EQ(calls[2].first, 1);

    // A refused frame keeps the value; a refused close reports it and still ends the session.
    ResetPlayback(7);
    ASSERT_TRUE(playback_open(device));
    playback_after_frame(device);
    EXPECT_EQ(device.kept, 0);
    ResetPlayback(7780);
    EXPECT_FALSE(playback_close(device));
    EXPECT_EQ(device.device, -1);
    calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].operation, 7777);
}

TEST_F(OutsideLibraries, WithoutTheLibrariesEveryCallDoesNothing)
{
    // Nothing installed in the folder.
    EXPECT_FALSE(playback_load(device, folder.path().toStdString().c_str()));
    EXPECT_FALSE(playback_open(device));
    playback_show_frame(device, nullptr);
    playback_after_frame(device);
    EXPECT_TRUE(playback_close(device));
    playback_free(device);

    host_probe_load(probe, folder.path().toStdString().c_str());
    EXPECT_TRUE(probe.tried);
    EXPECT_EQ(probe.library, nullptr);
    host_probe_get_info(probe, 7);
    host_probe_release_file(probe, 7);
    EXPECT_EQ(host_probe_project_scale(probe), 0);
    // Installed afterwards: a missing library is not looked for again until it is freed.
    const std::string at = Install(fake_host_probe_library, host_probe_library_name);
    host_probe_load(probe, at.c_str());
    EXPECT_EQ(probe.library, nullptr);
    host_probe_free(probe);
    EXPECT_FALSE(probe.tried);
}

TEST_F(OutsideLibraries, TheHostInformationLibraryIsCalledByName)
{
    const std::string at = Install(fake_host_probe_library, host_probe_library_name);
    host_probe_load(probe, at.c_str());
    ASSERT_NE(probe.library, nullptr);
    using RESET = void (*)();
    using LOG = const char* (*)();
    reinterpret_cast<RESET>(::dlsym(probe.library, "fake_host_probe_reset"))();
    host_probe_get_info(probe, 12);
    host_probe_release_file(probe, -3);
    EXPECT_EQ(host_probe_project_scale(probe), 2997);
    EXPECT_STREQ(reinterpret_cast<LOG>(::dlsym(probe.library, "fake_host_probe_log"))(),
                 "GetInfo 12;ReleaseFile -3;ForceFileQuiet -3;psetGetProjectScale 0;");
}
} // namespace
