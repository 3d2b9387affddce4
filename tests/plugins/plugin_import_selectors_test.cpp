// The import plug-ins' selectors driven by the test host as an editor drives them, without
// the program: initialisation for old and new editors, the one initialised copy of impt-qvx,
// the format, the host's open files, the file information and its private record, frames
// that need no program, forgetting a clip, and the library staying loaded.
#include "plugin_host.h"
#include "support/program_folders.h"


#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace host_records;
using plugin_host::FRAME;
using plugin_host::IMPORT_HOST;

struct BUILD {
    const char* name;
    const char* path;
    bool qvx;
};
const BUILD builds[] = {{"impt-qvx", VELLASTRO_IMPT_QVX, true}, {"impt-vellastro", VELLASTRO_IMPT_VELLASTRO, false}};

// A host with the plug-in loaded; shut down and unloaded when it goes.
class LOADED {
public:
    explicit LOADED(const BUILD& build, int32_t version = 3)
    {
        std::string error;
        loaded = host.Load(build.path, &error);
        EXPECT_TRUE(loaded) << error;
        host.SetVersion(version);
    }
    ~LOADED()
    {
        if (initialised)
            host.ShutDown();
    }
    int32_t Initialise()
    {
        const int32_t result = host.Initialise();
        initialised = result == 0;
        return result;
    }
    IMPORT_HOST host;
    bool loaded = false;
    bool initialised = false;
};

int32_t info_value(const IMPORT_HOST& host, uint32_t at)
{
    return get_i32(host.ImportInfo().data(), i32(at));
}

TEST(PluginImportSelectors, InitialisationFillsTheImportInformationForEachEditor)
{
    // Values at 0 .. 60 of the import-information record; 0x71767820 is "qvx ".
    struct CASE {
        bool qvx;
        int32_t version;
        std::vector<std::pair<uint32_t, int32_t>> values;
    };
    const CASE cases[] = {
        {true, 2, {{0, 0x71767820}, {4, 0}, {24, 1}, {28, 0}, {32, 0}, {36, 1}, {44, 1}, {48, 0}, {60, 0}}},
        {true, 3, {{0, 0}, {4, 1}, {24, 1}, {28, 1}, {32, 1}, {36, 1}, {44, 1}, {48, 0}, {60, 1}}},
        {false, 2, {{0, 0}, {24, 1}, {28, 1}, {32, 1}, {36, 1}, {44, 1}, {48, 1}, {60, 0}}},
        {false, 3, {{0, 0}, {24, 1}, {28, 1}, {32, 0}, {36, 1}, {44, 1}, {48, 1}, {60, 0}}},
    };
    for (const CASE& c : cases) {
        const BUILD& build = builds[c.qvx ? 0 : 1];
        SCOPED_TRACE(std::string(build.name) + " version " + std::to_string(c.version));
        LOADED loaded(build, c.version);
        ASSERT_TRUE(loaded.loaded);
        ASSERT_EQ(loaded.Initialise(), 0);
        for (const auto& [at, value] : c.values)
            EXPECT_EQ(info_value(loaded.host, at), value) << "at " << at;
    }
}

TEST(PluginImportSelectors, AnEditorOfVersion1IsRefusedAndLeavesNothingBehind)
{
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        LOADED old(build, 1);
        ASSERT_TRUE(old.loaded);
        EXPECT_EQ(old.Initialise(), 3);
        // Nothing was kept: every selector that needs the state says so.
        for (int32_t selector : {1, 2, 4, 5, 9})
            EXPECT_EQ(old.host.Call(selector, nullptr, nullptr), 4) << selector;
        // A later initialisation of a new editor is not refused as a second copy.
        old.host.SetVersion(3);
        EXPECT_EQ(old.Initialise(), 0);
    }
}

TEST(PluginImportSelectors, SelectorsBeforeInitialisationAndUnknownOnes)
{
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        LOADED loaded(build);
        ASSERT_TRUE(loaded.loaded);
        for (int32_t selector : {1, 2, 4, 5, 9})
            EXPECT_EQ(loaded.host.Call(selector, nullptr, nullptr), 4) << selector;
        ASSERT_EQ(loaded.Initialise(), 0);
        // A second initialisation while the first holds.
        EXPECT_EQ(loaded.host.Initialise(), 4);
        for (int32_t selector : {3, 6, 10, 11, 12, 13, 15, -1, 1000})
            EXPECT_EQ(loaded.host.Call(selector, nullptr, nullptr), 3) << selector;
    }
}

TEST(PluginImportSelectors, OnlyOneInitialisedImptQvxPerUser)
{
    // Another editor process on the same desktop (the same runtime folder) is refused while
    // this one holds the plug-in, and served once it let go.
    const auto second_editor = []() {
        QProcess host;
        host.start(QStringLiteral(VELLASTRO_PLUGIN_HOST), {QStringLiteral("import"), QStringLiteral(VELLASTRO_IMPT_QVX)});
        EXPECT_TRUE(host.waitForFinished(60000));
        return QString::fromUtf8(host.readAllStandardOutput());
    };
    {
        LOADED first(builds[0]);
        ASSERT_TRUE(first.loaded);
        ASSERT_EQ(first.Initialise(), 0);
        const QString refused = second_editor();
        EXPECT_TRUE(refused.startsWith(QStringLiteral("initialise 4\n"))) << refused.toStdString();
        // impt-vellastro keeps its state in the process: a second editor may use it.
        LOADED other(builds[1]);
        EXPECT_EQ(other.Initialise(), 0);
    }
    const QString served = second_editor();
    EXPECT_TRUE(served.startsWith(QStringLiteral("initialise 0\n"))) << served.toStdString();
}

TEST(PluginImportSelectors, TheFormatOfEachBuild)
{
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        LOADED loaded(build);
        ASSERT_TRUE(loaded.loaded);
        std::vector<uint8_t> record;
        EXPECT_EQ(loaded.host.DescribeFormat(1, &record), 301);
        EXPECT_EQ(loaded.host.DescribeFormat(0, &record), 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), 4), build.qvx ? "qvx " : "kavo");
        EXPECT_EQ(get_i32(record.data(), format::value_57600), build.qvx ? 57600 : 0);
        EXPECT_EQ(get_text(record.data(), format::description), build.qvx ? "Vellastro graphics" : "");
        EXPECT_EQ(get_text(record.data(), format::maker), build.qvx ? "Vellastro" : "");
        EXPECT_EQ(get_text(record.data(), format::extension), build.qvx ? "qvx" : "");
    }
}

TEST(PluginImportSelectors, ImptQvxOpensAndClosesTheHostsFileFromVersion3)
{
    // Short, whatever TMPDIR is: the host names the file in its 255-character field.
    const std::unique_ptr<QTemporaryDir> folder = make_short_folder();
    const std::string path = folder->filePath(QStringLiteral("title.qvx")).toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("kavo", f);
        std::fclose(f);
    }
    struct CASE {
        const BUILD& build;
        int32_t version;
        const char* file;
        int32_t open_result;
        int32_t close_result;
    };
    const CASE cases[] = {
        {builds[0], 3, path.c_str(), 0, 0},
        {builds[0], 3, "/no/such/folder/title.qvx", 2, 0},
        {builds[0], 2, path.c_str(), 3, 3},
        {builds[1], 3, path.c_str(), 3, 3},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.build.name) + " " + c.file + " version " + std::to_string(c.version));
        LOADED loaded(c.build, c.version);
        ASSERT_TRUE(loaded.loaded);
        IMPORT_HOST::CLIP clip = loaded.host.MakeClip(c.file);
        EXPECT_EQ(loaded.host.OpenFile(clip), c.open_result);
        const int fd = get_i32(clip.file.data(), file::open_file);
        if (c.open_result == 0) {
            ASSERT_GE(fd, 0);
            char magic[4] = {};
            EXPECT_EQ(::pread(fd, magic, 4, 0), 4);
            EXPECT_EQ(std::string(magic, 4), "kavo");
        } else {
            EXPECT_EQ(fd, -1);
        }
        EXPECT_EQ(loaded.host.CloseFile(clip), c.close_result);
        if (c.open_result == 0)
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor was closed";
    }
}

TEST(PluginImportSelectors, FileInformationOfAGraphicTheReaderCannotRead)
{
    // Short, whatever TMPDIR is: the host names the file in its 255-character field.
    const std::unique_ptr<QTemporaryDir> folder = make_short_folder();
    const std::string path = folder->filePath(QStringLiteral("not_a_graphic.qvx")).toStdString();
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a graphic", f);
        std::fclose(f);
    }
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        const int live_before = plugin_host::live_handles();
        {
            LOADED loaded(build);
            ASSERT_TRUE(loaded.loaded);
            loaded.host.Project() = {1920, 1080, 1, 1};
            ASSERT_EQ(loaded.Initialise(), 0);
            IMPORT_HOST::CLIP clip = loaded.host.MakeClip(path);
            std::vector<uint8_t> info;
            ASSERT_EQ(loaded.host.FileInfo(clip, &info), 0);
            EXPECT_EQ(get_u8(info.data(), file_info::has_video), 1);
            EXPECT_EQ(get_u8(info.data(), file_info::has_audio), 0);
            EXPECT_EQ(get_i16(info.data(), file_info::depth), 32);
            EXPECT_EQ(get_u8(info.data(), file_info::alpha_kind), 2);
            EXPECT_EQ(get_u8(info.data(), file_info::still), 1);   // the header gave no kind
            EXPECT_EQ(get_u8(info.data(), file_info::second_flag), 1);
            EXPECT_EQ(get_i32(info.data(), file_info::aspect_num), 1);
            EXPECT_EQ(get_i32(info.data(), file_info::aspect_den), 1);
            // The private record: 324 bytes, its name at 64 (impt-qvx takes the file's name;
            // impt-vellastro has no preferences here, so no name).
            ASSERT_NE(clip.private_data, nullptr);
            EXPECT_EQ(plugin_host::handle_size(clip.private_data), 324);
            const uint8_t* record = reinterpret_cast<const uint8_t*>(*clip.private_data);
            EXPECT_EQ(get_i32(record, i32(0)), 324);
            EXPECT_EQ(get_i32(record, i32(32)), 64);
            EXPECT_EQ(get_i32(record, i32(36)), 260);
            EXPECT_EQ(get_text(record, text(64, 260)), build.qvx ? path : "");
            // Asked again, the host's handle of the right size is used again.
            char** first = clip.private_data;
            ASSERT_EQ(loaded.host.FileInfo(clip, &info), 0);
            EXPECT_EQ(clip.private_data, first);
            // Forgetting the clip disposes the handle through the host's memory table.
            EXPECT_EQ(loaded.host.Forget(clip), 0);
        }
        EXPECT_EQ(plugin_host::live_handles(), live_before);
    }
}

TEST(PluginImportSelectors, FramesThatNeedNoProgramAreZeroedWithinTheBuffer)
{
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        LOADED loaded(build);
        ASSERT_TRUE(loaded.loaded);
        ASSERT_EQ(loaded.Initialise(), 0);
        std::vector<uint8_t> request(image::size);
        // A buffer the host says is shorter than its rows: only that much is written.
        std::vector<uint8_t> pixels(64 * 4 * 10 + 16, 0xCD);
        set_i32(request.data(), image::width, 64);
        set_i32(request.data(), image::height, 10);
        set_i32(request.data(), image::row_bytes, 64 * 4);
        set_i32(request.data(), image::buffer_size, 64 * 4 * 5);
        set_ptr(request.data(), image::buffer, pixels.data());
        // impt-qvx: no file record; impt-vellastro: no preferences pointer.
        IMPORT_HOST::CLIP clip = loaded.host.MakeClip("whatever.qvx");
        EXPECT_EQ(loaded.host.Call(5, build.qvx ? nullptr : clip.file.data(), request.data()), 0);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(pixels[i], i < size_t(64 * 4 * 5) ? 0 : 0xCD) << "byte " << i;
    }
}

TEST(PluginImportSelectors, ImptQvxStaysLoadedImptVellastroDoesNot)
{
    for (const BUILD& build : builds) {
        SCOPED_TRACE(build.name);
        {
            LOADED loaded(build);
            ASSERT_TRUE(loaded.loaded);
        }
        void* still = ::dlopen(build.path, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still != nullptr, build.qvx);
        if (still)
            ::dlclose(still);
    }
}
} // namespace
