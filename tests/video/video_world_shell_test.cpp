// What the shell reads of the raster's world: the desk's window metrics from the standard
// that runs, and the world a document read from tells the objects it loads.
#include "core/rescalable.h"
#include "klang/preference.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "shell/divud_doc.h"
#include "shell/window_layout.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"
#include "pixels/video_world_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// The desk below the video layer places its windows by the screen aspect of the standard
// that runs, which it reads through the source the video layer gives it.
TEST_F(VideoWorld, TheDesksMetricsTakeTheScreenAspectOfTheStandardThatRuns)
{
    set_desktop_metrics_source(nullptr);   // the program's own metrics
    const struct {
        int standard;
        double aspect;
    } cases[] = {
        {vs_pal_16x9, a169},
        {vs_ntsc, a43},
        {vs_pal, a43},
        {vs_pal_16x9, a169},
    };
    for (const auto& one : cases) {
        ApplyStandard(one.standard);
        EXPECT_DOUBLE_EQ(current_desktop_metrics().aspect, one.aspect) << "standard " << one.standard;
    }
}

// An object read from a document's archive is told how that document's world differs.
TEST_F(VideoWorld, RescaleOnLoadFromADocument)
{
    ApplyStandard(vs_ntsc);
    DIVUD_DOC document;   // its world scale is 1.0 and its cap-size flag 0
    KPTR<PREFERENCE> preferences(new PREFERENCE);
    preferences->cap_size = 1;
    InstallPreferences(preferences.get());

    SCALED object;
    MEMORY_FILE file;
    ARCHIVE loading(&file, ARCHIVE::load, &document);
    object.RescaleOnLoad(loading);
    EXPECT_TRUE(object.factors.empty());
    EXPECT_EQ(object.cap_sizes, std::vector<int32_t>{1});

    // No document, or storing: nothing.
    ARCHIVE bare(&file, ARCHIVE::load);
    object.RescaleOnLoad(bare);
    ARCHIVE storing(&file, ARCHIVE::store, &document);
    object.RescaleOnLoad(storing);
    EXPECT_EQ(object.cap_sizes.size(), 1u);
    reset_preferences();
}
} // namespace
