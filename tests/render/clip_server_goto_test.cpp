// The clip commands and the clip go-to reaching a configured server through the
// application's registry and the wrapper over a component, with the component made by a
// fake maker.
#include "../video/clip_server_fixture.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "klang/settings.h"
#include "platform/settings_store.h"
#include "render/clip_commands.h"
#include "render/clip_goto.h"
#include "shell/status_line.h"
#include "support/language_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
// Fresh settings before and nothing left behind after; boxes and status lines noted.
class CLIP_SETTINGS_TEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        ktest::install_noting_runtime(&shown);
    }
    void TearDown() override
    {
        set_clip_pacing({});
        release_settings();
        QFile::remove(SETTINGS_STORE::FilePath(user_root));
        set_status_line_hooks({});
        set_error_ui_hooks({});
        KOBJ::FreeTempList();
    }
    QStringList shown;
};

class ClipServerTest : public CLIP_SERVER_FIXTURE<CLIP_SETTINGS_TEST> {};
} // namespace

TEST_F(ClipServerTest, TheClipCommandsAndTheGoToReachTheServer)
{
    Configure(0, "5", "server", protocol_a);
    prototype.clips = {QStringLiteral("intro"), QStringLiteral("outro")};
    set_clip_pacing({[] { return int64_t(1) << 40; }, [](int64_t) { return false; }});
    EXPECT_EQ(cmd_clip(clip_init, 5, QString(), 0, 0), 1);
    EXPECT_EQ(cmd_clipinfo(clipinfo_first, 5), QStringLiteral("intro"));
    EXPECT_EQ(cmd_clipinfo(clipinfo_next, 5), QStringLiteral("outro"));
    EXPECT_EQ(cmd_clipinfo(clipinfo_next, 5), QString());
    EXPECT_EQ(cmd_clip(clip_status, 5, QString(), 0, 0), 0x42);
    // The go-to of a player kind follows the current clip's position.
    ASSERT_NE(made, nullptr);
    made->kind = 2;
    EXPECT_TRUE(app_clip_servers().IsClipServerState2());
    EXPECT_NE(app_clip_servers().GetActiveClipServer(), nullptr);
    log.clear();
    EXPECT_EQ(kgen_clip_goto(40, -1, 1), 1);
    EXPECT_EQ(log, QStringList{QStringLiteral("position 120")});
    set_clip_pacing({});
}
