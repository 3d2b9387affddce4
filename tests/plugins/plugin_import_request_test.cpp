// What the import plug-ins' requests put in the block, read back from the mapping the
// client made (no program is needed to build a request): the clip's private record within
// 64 to 584 bytes or refused with its text, and the display aspect of the raster (16:9 or
// 4:3 as two numbers, any other ratio, the edges included, as a real).
#include "plugins/client/plugin_client.h"
#include "plugins/client/plugin_settings.h"

#include "support/program_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <vector>

namespace
{
namespace pc = plugin_client;
using namespace plugin_block;

// An impt-qvx state in folders of its own, with the user's diagnostics on (its settings
// file there), its texts collected.
class PluginImportRequest : public ::testing::Test {
protected:
    // The order matters: the folders must exist before the environment names them, and build and
    // environment are set before settings_file is asked for the path.
    void SetUp() override
    {
        runtime = make_short_runtime_dir();
        ASSERT_TRUE(runtime->isValid());
        ASSERT_TRUE(home.isValid());
        const std::string root = home.path().toStdString();
        globals.build = pc::PLUGIN_BUILD::premiere_qvx;
        globals.environment = {"XDG_RUNTIME_DIR=" + runtime->path().toStdString(), "HOME=" + root,
                               "XDG_CONFIG_HOME=" + root + "/config", "PATH=/usr/bin:/bin"};
        // The callback holds this fixture's address and keeps only the second argument, the text,
        // so that tests can count and compare what was reported.
        globals.diagnostic = [this](const std::string&, const std::string& text) { shown.push_back(text); };
        const std::string user_ini = pc::settings_file(globals, pc::SETTINGS_ROOT::user);
        // rfind with position 0 is a starts-with test. A path outside the temporary home ends the
        // set-up here, before the truncating write below could replace a real settings file.
        ASSERT_EQ(user_ini.rfind(root, 0), 0u) << user_ini;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(user_ini)).absolutePath()));
        std::ofstream ini(user_ini, std::ios::binary | std::ios::trunc);
        ini << "[Software]\nQuorvale%20Systems\\Vellastro\\DiagnosticsLevel=dword:00000001\n";
    }
    // This also covers a test body that a failed ASSERT left before its own close call. After a
    // normal run it is a second close with nothing open.
    void TearDown() override { pc::close_request_objects(globals); }
    // Only builds the request; the test runs it. The record is zeros with its own size in the
    // first four bytes, so record_size must be at least 4.
    pc::HOST_REQUEST Execute(int32_t width, int32_t height, uint32_t record_size)
    {
        pc::HOST_REQUEST request;
        request.code = request_execute;
        request.width = width;
        request.height = height;
        request.duration = 1;
        request.record.assign(record_size, 0);
        std::memcpy(request.record.data(), &record_size, 4);
        // The second number is written only if the record really has the 64 bytes it states; the
        // 63-byte record keeps zero there.
        if (record_size >= 64) {
            const uint32_t head = 64;
            std::memcpy(request.record.data() + 4, &head, 4);
        }
        return request;
    }
    // Points into the current request's mapping, so the pointer must not be used after
    // close_request_objects.
    const uint8_t* Block() { return globals.request.Data(); }

    // Members are destroyed in reverse order, so both temporary folders outlive the globals whose
    // environment names them.
    std::unique_ptr<QTemporaryDir> runtime;
    QTemporaryDir home;
    pc::PLUGIN_GLOBALS globals;
    std::vector<std::string> shown;
};

// Each limit is tried on both sides: 64 and 584 are accepted, 63 and 585 refused. A refusal must
// leave no open request and report exactly one text.
TEST_F(PluginImportRequest, TheClipsRecordFrom64To584Bytes)
{
    struct CASE {
        uint32_t size;
        bool built;
        const char* text;
    };
    const CASE cases[] = {
        {63, false, "Saved parameters no good"},
        {64, true, nullptr},
        {584, true, nullptr},
        {585, false, "Saved parameters too large?"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.size);
        // Texts pile up across cases; without this, the refusal of 63 would still be counted in
        // the case of 64.
        shown.clear();
        EXPECT_EQ(pc::run_host_request(globals, Execute(64, 48, c.size)), c.built);
        if (c.built) {
            ASSERT_NE(Block(), nullptr);
            EXPECT_EQ(read_u32(Block(), record_at + record_size_at), c.size);
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_FALSE(globals.request.IsOpen());
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.text);
        }
        pc::close_request_objects(globals);
    }
}

TEST_F(PluginImportRequest, TheDisplayAspectOfTheRaster)
{
    struct CASE {
        const char* name;
        int32_t width, height;            // the request's
        int32_t project_width, project_height, num, den;
        int16_t x, y;                     // the two numbers, 0 and 0 for none
        double ratio;                     // the real, 0 for none
    };
    // 720x486 with pixels of 9/10 gives 720 / 486 * 0.9 = 1.333, hence 4 and 3. The first case has
    // no pixel aspect and follows the request's 720x405, 1.778, not the project's 720x486. The
    // values 1.3 and 1.4 lie around 4:3, and 1.7 and 1.82 around 16:9; all four must come out as
    // reals.
    const CASE cases[] = {
        {"720x405 is 16:9 without a pixel aspect", 720, 405, 720, 486, 0, 0, 16, 9, 0.0},
        {"720x486 at 9/10 is 4:3", 720, 486, 720, 486, 9, 10, 4, 3, 0.0},
        {"1920x1080 square pixels is 16:9", 1920, 1080, 1920, 1080, 1, 1, 16, 9, 0.0},
        {"exactly 1.3 is a real", 130, 100, 130, 100, 1, 1, 0, 0, 1.3},
        {"exactly 1.4 is a real", 140, 100, 140, 100, 1, 1, 0, 0, 1.4},
        {"exactly 1.7 is a real", 170, 100, 170, 100, 1, 1, 0, 0, 1.7},
        {"exactly 1.82 is a real", 182, 100, 182, 100, 1, 1, 0, 0, 1.82},
        {"2:1 is a real", 200, 100, 200, 100, 1, 1, 0, 0, 2.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        globals.project_width = c.project_width;
        globals.project_height = c.project_height;
        globals.pixel_aspect_num = c.num;
        globals.pixel_aspect_den = c.den;
        // A record of 324 bytes lies well inside the accepted sizes, so only the aspect is at
        // stake here.
        ASSERT_TRUE(pc::run_host_request(globals, Execute(c.width, c.height, 324)));
        const uint8_t* block = Block();
        ASSERT_NE(block, nullptr);
        // The values are copied out of the block, so their offsets need no particular alignment.
        int16_t x = 0, y = 0;
        double ratio = 0.0;
        std::memcpy(&x, block + aspect_x_at, 2);
        std::memcpy(&y, block + aspect_y_at, 2);
        std::memcpy(&ratio, block + aspect_at, 8);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(ratio, c.ratio);
        EXPECT_EQ(read_i32(block, width_at), c.width);
        EXPECT_EQ(read_i32(block, height_at), c.height);
        pc::close_request_objects(globals);
    }
}
} // namespace
