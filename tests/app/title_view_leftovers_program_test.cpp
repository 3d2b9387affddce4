// What an operator's edits leave on the screen of the title window in the running program:
// after each, the window shows what a fresh render of the document shows, with nothing
// left behind of the markers, letters or details of before (row marks and handles after
// Clear All, letters' edges, shadows and frames once they are switched off). Fresh: the
// window made anew at another size and back. A differing pair is kept in the build
// folder's test-output for people to look at.
#include "editviews/shaders/shader_buttons.h"
#include "editviews/textbar/text_bar.h"
#include "editviews/titleview/kgen_view.h"
#include "klang/execute.h"
#include "model/kgen_doc.h"
#include "platform/frame_window.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "support/app_in_process.h"
#include "title_view_fixture.h"
#include "support/language_support.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <functional>

namespace
{
class TitleViewLeftovers : public TitleViewProgram {
protected:
    void SetUp() override { StartOnANewGraphic(); }
    void TearDown() override
    {
        Run("channel online");
        ProgramInProcess::TearDown();
    }

    // The window as it is painted.
    QImage Grab() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QImage FreshScreen()
    {
        MDI_CHILD_WINDOW* frame = child_frame_of(view);
        const QSize size = frame->size();
        frame->resize(size + QSize(24, 0));
        EXPECT_TRUE(WaitUntilSettled());
        frame->resize(size);
        EXPECT_TRUE(WaitUntilSettled());
        return Grab();
    }
};

TEST_F(TitleViewLeftovers, EditsLeaveTheScreenAFreshRenderShows)
{
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    auto* main = static_cast<MAIN_FRAME*>(app->MainFrame());
    ASSERT_NE(main, nullptr);
    // A detail switch of the text bar, as the operator clicks it.
    const auto toggle = [bar](int id) {
        return [bar, id] {
            DETAIL_SHADER_BUTTON* swatch = bar->DetailSwatch(id);
            ASSERT_NE(swatch, nullptr);
            swatch->Toggle();
        };
    };
    struct STEP {
        const char* name;
        std::function<void()> action;
    };
    const STEP steps[] = {
        {"edge on", toggle(id_bar_edge_color)},
        {"shadow on", toggle(id_bar_shadow_color)},
        {"underline on", toggle(id_bar_underline_color)},
        {"frame on", toggle(id_bar_frame_color)},
        {"face off", toggle(id_bar_face_color)},
        {"frame off", toggle(id_bar_frame_color)},
        {"shadow off", toggle(id_bar_shadow_color)},
        {"edge off", toggle(id_bar_edge_color)},
        {"a rectangle selected, its handles shown",
         [] { ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))"), ""); }},
        {"Clear All", [main] { ASSERT_TRUE(main->RunCommand(57633)); }},
        // Five effects on text typed into the graphic Clear All left.
        {"typed after Clear All",
         [this] {
             QTest::keyClicks(view, "Hello");
             QTest::keyClick(view, Qt::Key_Home);
             QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
         }},
        {"edge switched", toggle(id_bar_edge_color)},
        {"shadow switched", toggle(id_bar_shadow_color)},
        {"underline switched", toggle(id_bar_underline_color)},
        {"frame switched", toggle(id_bar_frame_color)},
        {"face switched", toggle(id_bar_face_color)},
    };
    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_EQ(Run("field box=(fbox 120 -120 -300 300) font=(font \"Liberation Sans\" size=90.) "
                  "look=(look (face @white)) string=\"Hello\"\ntext_cursor home\nselect letters"),
              "");
    ASSERT_TRUE(WaitUntilSettled());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    int n = 0;
    for (const STEP& step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        ASSERT_TRUE(WaitUntilSettled());
        const QImage shown = Grab();
        const QImage fresh = FreshScreen();
        ASSERT_EQ(shown.size(), fresh.size());
        int different = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                different += shown.pixel(x, y) != fresh.pixel(x, y);
        EXPECT_EQ(different, 0);
        if (different) {
            shown.save(folder + QStringLiteral("/title_view_leftover_%1_shown.png").arg(n));
            fresh.save(folder + QStringLiteral("/title_view_leftover_%1_fresh.png").arg(n));
        }
        ++n;
    }
    // Clear All left one field, the one typed into.
    EXPECT_LE(document->GetLayerCount(), 1);
}
} // namespace
