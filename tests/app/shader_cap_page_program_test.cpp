// The cap and video pages in the running program's shader window: a background of those kinds shows
// its page.
#include "shader_window_fixture.h"

#include "editviews/shaders/shader_cap_page.h"
#include "editviews/shaders/shader_video_page.h"
#include "render/clip_shader.h"
#include "render/keyhole.h"

#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace shader_pages;

namespace
{
class CapPageWindow : public WindowFixture {};

TEST_F(CapPageWindow, TheCapAndVideoPagesShowForABackgroundOfThoseKinds)
{
    QTemporaryDir folder;
    const QString first = numbered_pictures(folder, QStringLiteral("reel"), 4);
    ASSERT_FALSE(first.isEmpty());
    TEXT_BAR* bar = get_text_bar();
    ASSERT_NE(bar, nullptr);
    SCREEN_SHADER_BUTTON* background = bar->ScreenSwatch();
    ASSERT_NE(background, nullptr);
    SHADER_VIEW* view = OpenOn(background);
    ASSERT_NE(view, nullptr);
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(first, 2, 2, 1, 0, 0, 1, 60.0));
    background->SetShader(clip.get());
    ASSERT_NE(dynamic_cast<CLIP_SHDR*>(document->GetBackgroundShader()), nullptr);
    // The shader document's idle turn (the graphic's own render work may take the idle
    // passes for a while) shows the page of the new shader.
    SHADER_DOC* shaders = get_shader_doc(create_never);
    ASSERT_NE(shaders, nullptr);
    shaders->OnIdleWork();
    ASSERT_EQ(view->Page(), SHADER_VIEW::page_cap);
    SHADER_CAP_PAGE* page = view->CapPage();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->Frames()->text(), QStringLiteral("2"));
    // The same file typed again (blanks around it): nothing loads; a new count loads.
    type_and_leave(page->Name(), first + QStringLiteral(" "));
    auto* now = dynamic_cast<CLIP_SHDR*>(document->GetBackgroundShader());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->frames, 2) << "the same file and count: nothing loaded";
    type_and_leave(page->Frames(), QStringLiteral("3"));
    now = dynamic_cast<CLIP_SHDR*>(document->GetBackgroundShader());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->frames, 3);
    SaveShot(QStringLiteral("shader_cap_page.png"));

    KPTR<VIDEO_SHDR> video(new VIDEO_SHDR());
    background->SetShader(video.get());
    ASSERT_NE(dynamic_cast<VIDEO_SHDR*>(document->GetBackgroundShader()), nullptr);
    shaders->OnIdleWork();
    EXPECT_EQ(view->Page(), SHADER_VIEW::page_video);
    EXPECT_TRUE(view->VideoPage()->isVisible());
    EXPECT_FALSE(page->isVisible());
    SaveShot(QStringLiteral("shader_video_page.png"));
}
} // namespace
