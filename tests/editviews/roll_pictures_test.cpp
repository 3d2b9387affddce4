// A roll saved as pictures is drawn from the graphic itself: the background a view shows
// stays out of the pictures, and the graphic comes out of the save as it went in: what
// its view shows and has still to draw, its background flags, its modified state and its
// undo and redo.
#include "klang/debug_options.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/renderer_link.h"
#include "model/title_render_view.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"
#include "pixels/kcolor.h"
#include "render/kgen_renderer.h"
#include "shell/undoer.h"
#include "support/test_env.h"
#include "support/undo_scope.h"
#include "../model/text_fixture.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <memory>

namespace
{
bool same_pixels(const FBUF& a, const FBUF& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

class RollPicturesSaveTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        set_current_raster(VIDEO_RASTER(720, 486, aspect_4x3), 0);
        m_folder = test_root_dir() + QStringLiteral("/roll_pictures/");
        QDir().mkpath(m_folder);
        // Letters drawn by their own glyphs, in a glyph cache of the test's.
        m_previous_link = set_title_render_link(&m_link);
        m_manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
        m_previous_manager = set_glyph_manager(m_manager.get());
        GetDebugOptions()->idle_slice = 0;
        // Video online: the view's renderer is lent to pictures of the screen it shows.
        m_environment = render_environment();
        render_environment().video_offline = [] { return false; };
    }
    void TearDown() override
    {
        if (KGEN_DOC* document = get_kgen_doc_if_open())
            document->SetRenderView(nullptr);
        m_view.reset();
        render_environment() = m_environment;
        KOBJ::FreeTempList();
        m_manager->Flush();
        set_glyph_manager(m_previous_manager);
        m_manager.reset();
        set_title_render_link(m_previous_link);
        reset_debug_options();
        TextTest::TearDown();
    }
    // The current graphic as a roll of credits about two screens deep, over a blue
    // background that its view shows (a roll hides its background when it becomes one).
    KGEN_DOC* CreditsRoll()
    {
        KGEN_DOC* document = Document();
        Run(QStringLiteral("font_edit typeface=\"Liberation Sans\" size=60. bold=0 italic=0"));
        for (const char* row : {"Producer", "Director", "Writer", "Editor", "Music", "Sound", "Lights", "Camera",
                                "Grip", "Catering", "Driver", "Extras", "Thanks"}) {
            Run(QStringLiteral("type \"%1\"").arg(QLatin1String(row)));
            Run(QStringLiteral("newline"));
        }
        document->SetGraphicType(graphic_roll);
        KPTR<SHADER> blue(new KCOLOR(RGBA::Blue));
        document->SetBackgroundShader(blue.get(), false);
        m_view = std::make_shared<OFFSCREEN_TITLE_VIEW>(*document);
        document->SetRenderView(m_view.get());
        document->RenderToCompletion();
        return document;
    }
    // The graphic as a native save writes it.
    QByteArray Saved()
    {
        const QString path = m_folder + QStringLiteral("credits.kvo");
        EXPECT_EQ(Document()->SaveNative(path, true, false), 1);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<OFFSCREEN_TITLE_VIEW> m_view;
    QString m_folder;

private:
    RENDERER_TITLE_LINK m_link;
    TITLE_RENDER_LINK* m_previous_link = nullptr;
    std::unique_ptr<GLYPH_MEMORY_MANAGER> m_manager;
    GLYPH_MEMORY_MANAGER* m_previous_manager = nullptr;
    RENDER_ENVIRONMENT m_environment;
};

TEST_F(RollPicturesSaveTest, TheRollLeavesOutTheBackgroundItsViewShowsAndTheViewDrawsTheSameAfter)
{
    KGEN_DOC* document = CreditsRoll();
    ASSERT_GE(document->CountPages(), 2);
    document->SetModified(false);
    document->RenderToCompletion();
    ASSERT_TRUE(m_view->Picture());
    // The view shows the background round the text; its renderer is the one lent for
    // the first screen.
    EXPECT_EQ(m_view->Picture()->GetPixel(3, 3), RGBA::Blue.Word());
    const FBUF shown_before(*m_view->Picture());
    KGEN_RENDERER* renderer = m_view->GetRenderer();

    for (const bool vii : {false, true}) {
        SCOPED_TRACE(vii ? "vii" : "tga");
        const DRECT dirty_before = document->GetDirtyRect();
        MEMORY_FILE file(1 << 16);
        ASSERT_TRUE(vii ? document->SaveVii(file, true) : document->SaveTga(file, true));
        if (!vii) {
            // The first row of the picture is the first screen's top row, without the
            // background: clear where the view shows blue.
            ASSERT_GT(file.Length(), 18 + 720 * 4);
            uint32_t corner = 0;
            std::memcpy(&corner, file.Data() + 18 + 3 * 4, 4);
            EXPECT_EQ(corner, 0u);
        }
        // Nothing of the graphic or its view changed: flags, stale area, modified state,
        // the view's renderer and what it shows and has to draw.
        EXPECT_FALSE(document->IsBackgroundHidden());
        EXPECT_FALSE(document->IsSubBackgroundHidden());
        EXPECT_TRUE(document->GetDirtyRect() == dirty_before);
        EXPECT_FALSE(document->IsModified());
        EXPECT_FALSE(document->LayersModified() || document->BackgroundModified() || document->ClipModified());
        EXPECT_EQ(m_view->GetRenderer(), renderer);
        EXPECT_FALSE(m_view->HasRenderWorkDue());
        EXPECT_TRUE(same_pixels(*m_view->Picture(), shown_before));
        // Drawn again from scratch, the view shows the same.
        m_view->GetRenderer()->InvalidateRect(INT_RECT(0, 0, 720, 486));
        document->RenderToCompletion();
        EXPECT_TRUE(same_pixels(*m_view->Picture(), shown_before));
    }
}

TEST_F(RollPicturesSaveTest, ASaveInTheMiddleOfACommandRecordsNoUndoAndLeavesUndoAndRedoAsTheyWere)
{
    KGEN_DOC* document = CreditsRoll();
    const QByteArray before_edit = Saved();
    UNDO_SCOPE undoer;
    Run(QStringLiteral("type \"Caterer\""));
    const QByteArray after_edit = Saved();
    ASSERT_FALSE(before_edit == after_edit);
    ASSERT_TRUE(undoer->CanUndo());
    const QString title = undoer->UndoTitle();
    const bool modified = document->IsModified();

    // Saved while a step is open, as a command saving the roll would.
    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
    MEMORY_FILE targa(1 << 16);
    MEMORY_FILE vii(1 << 16);
    EXPECT_TRUE(document->SaveTga(targa, true));
    EXPECT_TRUE(document->SaveVii(vii, true));
    undoer->CommitCheckpoint();
    EXPECT_EQ(document->IsModified(), modified);
    EXPECT_EQ(undoer->UndoTitle(), title);
    EXPECT_FALSE(undoer->CanRedo());

    // The first undo takes back the typing, the redo brings it again.
    undoer->Undo();
    EXPECT_TRUE(Saved() == before_edit);
    ASSERT_TRUE(undoer->CanRedo());
    undoer->Redo();
    EXPECT_TRUE(Saved() == after_edit);
}
} // namespace
