// The shader window's CAP page, its video page and the keyhole: a new CAP file asks for
// 1000 frames before it loads, a new frame count loads again and the same file and count
// load nothing; only the rate changed keeps the clip's file and frames; a clip keeps its
// aspect choices to itself (the settings stay as they were); a clip that cannot be read is
// said with its name; fields out of range refuse. The video page loads and builds its
// fill; the keyhole's Apply gives a keyhole. In the real program the CAP and video pages
// show for a face of those kinds, and their pictures are saved for people to look at.
#include "shader_page_fixture.h"

#include "klang/settings.h"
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
// The settings' aspect choices, put back when the test ends.
class SETTINGS_ASPECT {
public:
    SETTINGS_ASPECT(int32_t nonnative, int32_t unknown)
    {
        SETTINGS* settings = GetSettings();
        if (!settings)
            return;
        m_saved = {settings->nonnative_aspect, settings->unknown_resolution};
        settings->nonnative_aspect = nonnative;
        settings->unknown_resolution = unknown;
    }
    ~SETTINGS_ASPECT()
    {
        if (SETTINGS* settings = GetSettings()) {
            settings->nonnative_aspect = m_saved.first;
            settings->unknown_resolution = m_saved.second;
        }
    }

private:
    std::pair<int32_t, int32_t> m_saved{0, 0};
};

class CapPage : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        first = numbered_pictures(folder, QStringLiteral("clip"), 5);
        other = numbered_pictures(folder, QStringLiteral("other"), 3);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(other.isEmpty());
    }
    SHADER_CAP_PAGE* Page() const { return view->CapPage(); }
    CLIP_SHDR* Given() const { return dynamic_cast<CLIP_SHDR*>(target.shader.get()); }

    QTemporaryDir folder;
    QString first, other;
};

TEST_F(CapPage, ANewFileAsksForAThousandFramesAndTheSameFileAndCountLoadNothing)
{
    // Two frames of the five asked for, playing backward at 25 frames a second.
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(first, 2, 0, 0, 1, 1, 0, 25.0));
    ASSERT_EQ(clip->frames, 2);
    Show(clip.get());
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_cap);
    EXPECT_TRUE(Page()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->KindRadio(SHADER_VIEW::page_cap)->isVisibleTo(view.get()));
    EXPECT_EQ(Page()->Name()->text(), shader_page_shown_name(first));
    EXPECT_EQ(Page()->Frames()->text(), QStringLiteral("2"));
    EXPECT_TRUE(Page()->Backward()->isChecked());
    EXPECT_TRUE(Page()->Oscillate()->isChecked());
    EXPECT_FALSE(Page()->Continuous()->isChecked());
    EXPECT_EQ(Page()->Rate()->GetValue(), 25.0);

    // The same file and count left: nothing.
    emit Page()->Name()->editingFinished();
    emit Page()->Frames()->editingFinished();
    EXPECT_EQ(target.given, 0);

    // Another file: all three of its frames (1000 were asked for, not 2), the page reloaded.
    type_and_leave(Page()->Name(), other);
    ASSERT_EQ(target.given, 1);
    ASSERT_NE(Given(), nullptr);
    EXPECT_EQ(Given()->name, other);
    EXPECT_EQ(Given()->frames, 3);
    EXPECT_EQ(Given()->direction, 1u);
    EXPECT_EQ(Given()->rate, 25.0);
    EXPECT_EQ(Page()->Frames()->text(), QStringLiteral("3"));
    EXPECT_EQ(status, QString()) << "a clip of several frames clears the status line";

    // Return in the file field with the first file again: 1000 asked for, all five there.
    Page()->Name()->setText(first);
    QTest::keyClick(Page()->Name(), Qt::Key_Return);
    ASSERT_EQ(target.given, 2);
    EXPECT_EQ(Given()->name, first);
    EXPECT_EQ(Given()->frames, 5);

    // A new count loads again; Return in the count as well.
    type_and_leave(Page()->Frames(), QStringLiteral("4"));
    ASSERT_EQ(target.given, 3);
    EXPECT_EQ(Given()->frames, 4);
    Page()->Frames()->setText(QStringLiteral("2"));
    QTest::keyClick(Page()->Frames(), Qt::Key_Return);
    ASSERT_EQ(target.given, 4);
    EXPECT_EQ(Given()->frames, 2);
}

TEST_F(CapPage, OnlyTheRateOrADirectionChangedKeepsTheClipsFileFramesAndAspect)
{
    // A clip with aspect choices the page would not make.
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(first, 5, 1, 2, 0, 0, 1, 30.0));
    Show(clip.get());
    type_and_leave(Page()->Rate(), QStringLiteral("12.5"));
    ASSERT_EQ(target.given, 1);
    ASSERT_NE(Given(), nullptr);
    EXPECT_EQ(Given()->name, first);
    EXPECT_EQ(Given()->frames, 5);
    EXPECT_EQ(Given()->rate, 12.5);
    EXPECT_EQ(Given()->nonnative_aspect, 1);
    EXPECT_EQ(Given()->unknown_resolution, 2);
    EXPECT_EQ(Given()->continuous, 1);
    // Each playback choice applies at once.
    Page()->Backward()->click();
    ASSERT_EQ(target.given, 2);
    EXPECT_EQ(Given()->direction, 1u);
    Page()->Oscillate()->click();
    ASSERT_EQ(target.given, 3);
    EXPECT_EQ(Given()->oscillate, 1);
    Page()->Continuous()->click();
    ASSERT_EQ(target.given, 4);
    EXPECT_EQ(Given()->continuous, 0);
    EXPECT_EQ(Given()->rate, 12.5);
    EXPECT_EQ(Given()->nonnative_aspect, 1);
}

TEST_F(CapPage, ALoadedClipKeepsItsAspectChoicesToItselfAndTheSettingsStayAsTheyWere)
{
    ASSERT_NE(GetSettings(), nullptr);
    struct ROW {
        int32_t settings_unknown;
        int32_t clip_unknown;
    };
    // The clip pads non-native pictures and keeps an unknown resolution's height, unless
    // the settings leave such pictures unscaled or keep their height already.
    for (const ROW& row : {ROW{0, 1}, ROW{1, 1}, ROW{2, 1}, ROW{3, 3}}) {
        SCOPED_TRACE(row.settings_unknown);
        SETTINGS_ASPECT aspect(0, row.settings_unknown);
        KPTR<CLIP_SHDR> clip(new CLIP_SHDR(first, 5, 0, 0, 0, 0, 1, 30.0));
        Show(clip.get());
        type_and_leave(Page()->Name(), other);
        ASSERT_NE(Given(), nullptr);
        EXPECT_EQ(Given()->name, other);
        EXPECT_EQ(Given()->nonnative_aspect, 2);
        EXPECT_EQ(Given()->unknown_resolution, row.clip_unknown);
        EXPECT_EQ(GetSettings()->nonnative_aspect, 0);
        EXPECT_EQ(GetSettings()->unknown_resolution, row.settings_unknown);
    }
}

TEST_F(CapPage, AClipThatCannotBeReadIsSaidWithItsNameAndFieldsOutOfRangeRefuse)
{
    KPTR<CLIP_SHDR> clip(new CLIP_SHDR(first, 5, 0, 0, 0, 0, 1, 30.0));
    Show(clip.get());
    const QString missing = folder.filePath(QStringLiteral("gone0001.png"));
    type_and_leave(Page()->Name(), missing);
    ASSERT_EQ(target.given, 1);
    ASSERT_NE(Given(), nullptr);
    EXPECT_EQ(Given()->frames, 0);
    EXPECT_EQ(status, QStringLiteral("Error accessing '%1'.").arg(missing).left(status_bar_text_limit));
    EXPECT_EQ(beeps, 1);

    Show(clip.get());
    struct ROW {
        QLineEdit* field;
        const char* typed;
        const char* box;
    };
    const ROW rows[] = {
        {Page()->Frames(), "1001", "box: Please enter an integer between 0 and 1000."},
        {Page()->Frames(), "-1", "box: Please enter an integer between 0 and 1000."},
        {Page()->Rate(), "1000.5", "box: Please enter a number between 0 and 1000."},
    };
    const int given = target.given;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.typed);
        presenter.asked.clear();
        const QString shown = row.field->text();
        type_and_leave(row.field, QString::fromLatin1(row.typed));
        EXPECT_EQ(Boxes(), QStringList{QString::fromLatin1(row.box)});
        EXPECT_EQ(target.given, given);
        row.field->setText(shown);
    }
}

class VideoPage : public PageFixture {};

TEST_F(VideoPage, LoadsAndBuildsItsFillAndTheKeyholeAppliesAKeyhole)
{
    KPTR<VIDEO_SHDR> video(new VIDEO_SHDR(false, false, 10.0, -20.0));
    Show(video.get());
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_video);
    SHADER_VIDEO_PAGE* page = view->VideoPage();
    EXPECT_TRUE(page->isVisibleTo(view.get()));
    EXPECT_FALSE(page->ScaleToFit()->isChecked());
    EXPECT_FALSE(page->KeepAspect()->isChecked());
    EXPECT_EQ(page->Field(id_video_hoffset)->GetValue(), 10.0);
    EXPECT_EQ(page->Field(id_video_voffset)->GetValue(), -20.0);

    type_and_leave(page->Field(id_video_voffset), QStringLiteral("101"));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("box: Please enter a number between -100 and 100.")});
    EXPECT_EQ(target.given, 0);
    type_and_leave(page->Field(id_video_voffset), QStringLiteral("-50"));
    ASSERT_EQ(target.given, 1);
    auto* made = dynamic_cast<VIDEO_SHDR*>(target.shader.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->v_offset, -50.0);
    EXPECT_EQ(made->h_offset, 10.0);
    page->ScaleToFit()->click();
    ASSERT_EQ(target.given, 2);
    EXPECT_EQ(static_cast<VIDEO_SHDR*>(target.shader.get())->scale_to_fit, 1);

    KPTR<KEYHOLE> keyhole(new KEYHOLE());
    Show(keyhole.get());
    EXPECT_EQ(view->NewPage(), SHADER_VIEW::page_keyhole);
    EXPECT_FALSE(page->isVisibleTo(view.get()));
    EXPECT_TRUE(view->Apply());
    ASSERT_EQ(target.given, 3);
    EXPECT_NE(dynamic_cast<KEYHOLE*>(target.shader.get()), nullptr);
}
} // namespace
