// The raster conversion is reported only while the debug option asks for it: the options
// are made by their command, which the title model's command table holds.
#include "klang/debug_options.h"
#include "core/errors.h"
#include "klang/command_language.h"
#include "pixels/raster_fit.h"
#include "pixels/video_raster.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace
{
constexpr double a43 = 4.0 / 3.0;

const VIDEO_RASTER ntsc(720, 486, a43);
const VIDEO_RASTER pal(720, 576, a43);

QStringList g_shown;

TEST(RasterFit, ReportedOnlyWhileTheOptionIsOn)
{
    const ERROR_UI_HOOKS saved = error_ui_hooks();
    ERROR_UI_HOOKS ui;
    ui.message_box = [](const QString& text, int) { g_shown << text; };
    ui.status_text = [](const QString& text) { g_shown << text; };
    set_error_ui_hooks(ui);
    g_shown.clear();
    start_command_language();

    // Options never made are the defaults: nothing is reported.
    reset_debug_options();
    EXPECT_FALSE(report_raster_conversion(ntsc, pal, "pic", fit_clip, 0));

    DEBUG_OPTIONS* options = GetDebugOptions();
    ASSERT_NE(options, nullptr);
    options->prompt_if_converting = 0;
    EXPECT_FALSE(report_raster_conversion(ntsc, pal, "pic", fit_clip, 0));
    EXPECT_TRUE(g_shown.isEmpty());

    options->prompt_if_converting = 1;
    EXPECT_TRUE(report_raster_conversion(ntsc, pal, "pic", fit_clip, 0));
    ASSERT_FALSE(g_shown.isEmpty());
    EXPECT_EQ(g_shown.last(), "Converting resolution of \"pic\" from original PAL to NTSC");
    EXPECT_EQ(current_message_text(), "Converting resolution of \"pic\" from original PAL to NTSC");

    reset_debug_options();
    stop_command_language();
    set_error_ui_hooks(saved);
}
} // namespace
