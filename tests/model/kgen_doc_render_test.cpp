// The title document's rendering half: the renderer it lends or makes, the pictures of its
// pages, the idle render step through its view, and the ways to finish rendering.
#include "render_test_support.h"

#include "klang/debug_options.h"
#include "fileio/targa.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/title_render_view.h"
#include "platform/byte_file.h"
#include "pixels/fbuf.h"
#include "render/glyph_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

// Drives a title document's rendering with an offscreen view and checks the result mostly by
// reading single pixels of the pictures. The fixture installs a maker that gives the document such
// a view, and the tests reach the view's renderer and picture through View(). Shapes are placed in
// world units with the origin at the screen centre, y upwards and 640 by 480 units to a screen,
// while pictures are 720 by 486 pixels, so world (0, 0) is pixel (360, 243). Playout conditions
// are simulated through hooks in render_environment(), which is shared state and is reset after
// each test.
class KgenDocRenderTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        set_title_view_maker([](KGEN_DOC& doc) { return std::make_shared<OFFSCREEN_TITLE_VIEW>(doc); });
        options->idle_slice = 0;
    }
    void TearDown() override
    {
        // Reset before the base teardown: a hook may hold a reference to a local of the finished
        // test body, such as busy_cleared, and must not be called after this point.
        render_environment() = RENDER_ENVIRONMENT();
        set_title_view_maker(nullptr);
        RenderTest::TearDown();
    }
    // Gives null when the document has no view or one of another class. The tests dereference the
    // result directly, so they rely on the maker set in SetUp().
    OFFSCREEN_TITLE_VIEW* View() { return dynamic_cast<OFFSCREEN_TITLE_VIEW*>(document->GetRenderView()); }
};

TEST_F(KgenDocRenderTest, TheViewsRendererIsLentOnlyWhileVideoIsOnlineAndItMatches)
{
    KGEN_RENDERER* own = View()->GetRenderer();
    const VIDEO_RASTER raster = own->GetRaster();
    const DMATRIX transform = own->Transform();
    // The first row meets every condition for lending; each later row breaks just one of them, so
    // a failure points at the condition that was missed.
    const struct {
        const char* name;
        bool offline;
        VIDEO_RASTER raster;
        int quality;
        bool lent;
    } cases[] = {
        {"online and matching", false, raster, 4, true},
        {"offline", true, raster, 4, false},
        {"another quality", false, raster, 2, false},
        {"another raster", false, VIDEO_RASTER(360, 243, raster.aspect), 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is copied into the hook, which stays installed after this pass of the loop and
        // so must not refer to the loop variable.
        render_environment().video_offline = [offline = c.offline] { return offline; };
        KPTR<KGEN_RENDERER> renderer(document->MakeRenderer(c.raster, transform, c.quality, KGEN_RENDERER::mode_all));
        // Identity tells lending from making: the same pointer means the view's own renderer was
        // handed out. The raster check that follows must hold in both cases.
        EXPECT_EQ(renderer.get() == own, c.lent);
        EXPECT_TRUE(renderer->GetRaster().Matches(c.raster));
    }
}

TEST_F(KgenDocRenderTest, PagesAreScreensMovedDownTheWorld)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    // One shape on the screen, one a screen height (480) below it.
    AddShape(false, DRECT(-50, 50, 50, -50), red.get(), "on the screen");
    // Page 1 is centred on world y -480, the middle of this shape's -430 to -530, so there the
    // shape is at row 243. Across, 720 / 640 gives 1.125 pixels a unit: x from -300 to -200
    // becomes about 22 to 135, which takes in the tested column 56.
    AddShape(false, DRECT(-300, -430, -200, -530), red.get(), "below");
    KPTR<FBUF> first(document->RenderPage(0, KGEN_RENDERER::mode_all, 4));
    KPTR<FBUF> second(document->RenderPage(1, KGEN_RENDERER::mode_all, 4));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetPixel(360, 243), RGBA::Red.Word());
    EXPECT_EQ(second->GetPixel(360, 243), 0u);
    EXPECT_EQ(first->GetPixel(56, 243), 0u);
    EXPECT_EQ(second->GetPixel(56, 243), RGBA::Red.Word());
    KPTR<FBUF> whole(document->RenderWhole());
    EXPECT_EQ(whole->GetPixel(360, 243), RGBA::Red.Word());
}

TEST_F(KgenDocRenderTest, TheIdleStepRendersThroughTheViewUntilNothingIsLeft)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<LOOK> green(Look("look (face (rgb 0 100 0))"));
    SHAPE* shape = AddShape(false, DRECT(-50, 50, 50, -50), red.get());
    int busy_cleared = 0;
    // Counts just the calls that clear the busy state. The expected total of 1 means it is cleared
    // once for the whole run, not after each step.
    render_environment().set_busy = [&busy_cleared](bool busy) { busy_cleared += busy ? 0 : 1; };
    // Slices of 50 ms on a clock that moves 100 ms a reading: a step at a time.
    options->idle_slice = 50;
    clock_step = 100;
    // The clock belongs to the view's renderer, so it has to be set before the first idle step.
    // Each reading adds 100 to simulated_ms, which is already more than a 50 ms slice.
    View()->GetRenderer()->SetClock([this] { return simulated_ms += clock_step; });
    int steps = 0;
    // A result other than 0 means work is left. The last call, which returns 0, is not counted, so
    // more than one step means at least three calls.
    while (document->OnIdleWork() != 0)
        ++steps;
    EXPECT_GT(steps, 1);
    EXPECT_EQ(busy_cleared, 1);
    EXPECT_FALSE(View()->HasRenderWorkDue());
    EXPECT_EQ(View()->Picture()->GetPixel(360, 243), RGBA::Red.Word());

    // A change reaches the view through the document's dirty area.
    shape->SetLook(green.get());
    shape->MarkChanged();
    // One call has to finish the job without a loop: afterwards the dirty area is used up and the
    // view is no longer busy.
    document->RenderToCompletion();
    EXPECT_TRUE(document->GetDirtyRect().IsEmpty());
    EXPECT_EQ(View()->Picture()->GetPixel(360, 243), RGBA::Green.Word());
    EXPECT_FALSE(View()->IsBusy());

    // While playout runs with video online, the idle loop gets no render work.
    shape->SetLook(red.get());
    shape->MarkChanged();
    render_environment().video_offline = [] { return false; };
    render_environment().playing = [] { return true; };
    // The shape has just been changed, so 0 here means that the work is withheld, not that none is
    // left. The change stays pending.
    EXPECT_EQ(document->OnIdleWork(), 0);
    render_environment().playing = nullptr;
    // With the playing hook gone, the change held back above is drawn: the pixel goes from green
    // to red without another MarkChanged().
    document->RenderUntilInput();
    EXPECT_EQ(View()->Picture()->GetPixel(360, 243), RGBA::Red.Word());
}

// A graphic that takes another tree (`@root = root`) or reads another title over itself
// leaves nothing of the old picture: what its view shows (and a channel with it) and the
// pictures made later follow the document.
TEST_F(KgenDocRenderTest, AReplacedGraphicLeavesNothingOfTheOldPictureBehind)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    KPTR<LOOK> green(Look("look (face (rgb 0 100 0))"));
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("saved.kvo"));
    const QString other = folder.filePath(QStringLiteral("other.kvo"));
    AddShape(false, DRECT(-300, 50, -200, -50), green.get(), "the other title's");
    // The file keeps the green shape for the second case, since the loop below starts by dropping
    // the tree that holds it.
    ASSERT_EQ(document->SaveNative(saved, true, false), 1);
    // Under a name of its own: the graphic does not hold it already.
    ASSERT_TRUE(QFile::copy(saved, other));

    const struct {
        const char* name;
        bool read_other;   // else a new tree
        uint32_t left;     // what the left of the screen shows afterwards
    } cases[] = {
        {"a new tree", false, 0u},
        {"another title read over it", true, RGBA::Green.Word()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree. Otherwise the green shape, or what the previous
        // case left, would still cover the left of the screen.
        document->SetRoot(nullptr);
        AddShape(false, DRECT(-50, 50, 50, -50), red.get(), "the old title's")->MarkChanged();
        document->RenderToCompletion();
        // The old shape must be seen first, or the later check for 0 at this pixel would prove
        // nothing.
        ASSERT_EQ(View()->Picture()->GetPixel(360, 243), RGBA::Red.Word());

        if (c.read_other)
            ASSERT_EQ(document->OpenFile(other, 0), 1);
        else
            document->SetRoot(nullptr);
        // Nothing is marked as changed by hand here: replacing the contents must itself cause the
        // old shape's area to be drawn again.
        document->RenderToCompletion();
        EXPECT_EQ(View()->Picture()->GetPixel(360, 243), 0u);
        // Column 96 is world x (96 - 360) / 1.125, about -235, inside the green shape's -300 to
        // -200 and well clear of the red one.
        EXPECT_EQ(View()->Picture()->GetPixel(96, 243), c.left);
        KPTR<FBUF> whole(document->RenderWhole());
        EXPECT_EQ(whole->GetPixel(360, 243), 0u);
        EXPECT_EQ(whole->GetPixel(96, 243), c.left);
    }
}

TEST_F(KgenDocRenderTest, RenderingNowNeverLeavesTheNoYieldRequestSet)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    SHAPE* shape = AddShape(false, DRECT(-50, 50, 50, -50), red.get(), "throws");
    // The same renderer is looked at after both ways out of RenderPendingNow(), the exception and
    // the normal return. A request still set would carry over into later rendering.
    KGEN_RENDERER* renderer = View()->GetRenderer();
    EXPECT_THROW(document->RenderPendingNow(), std::runtime_error);
    EXPECT_FALSE(renderer->no_yield);
    // The steps up to Start() undo the failed attempt: the name, the cached glyphs and the shape's
    // own glyph description go, so the second rendering begins afresh and can succeed.
    shape->SetLayerName(QStringLiteral("fine"));
    manager->Flush();
    shape->SetGlyphDesc(nullptr);
    shape->MarkChanged();
    renderer->Start();
    document->RenderPendingNow();
    EXPECT_FALSE(renderer->no_yield);
    EXPECT_EQ(View()->Picture()->GetPixel(360, 243), RGBA::Red.Word());
}

TEST_F(KgenDocRenderTest, WithoutAViewNothingRendersInIdleTime)
{
    // The maker must be gone before the document is made and asked for its view.
    set_title_view_maker(nullptr);
    auto bare = std::make_unique<KGEN_DOC>();
    EXPECT_EQ(bare->GetRenderView(), nullptr);
    EXPECT_EQ(bare->OnIdleWork(), 0);
    bare->RenderToCompletion();
    bare->RenderPendingNow();
    // A page can still be made: there is no view to lend a renderer, so the document has to make
    // one for the picture.
    KPTR<FBUF> page(bare->RenderPage(0, KGEN_RENDERER::mode_all, 4));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->Width(), 720);
}

TEST_F(KgenDocRenderTest, FlushingAChangedDocumentTrimsTheGlyphCache)
{
    options->cache_size = 1;
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    // The left edge moves by one unit each time, giving widths from 300 down to 281, so no two
    // shapes have the same size and could share a glyph on that ground.
    for (int i = 0; i < 20; ++i)
        AddShape(false, DRECT(-150 + i, 100, 150, -100), red.get(), "grain");
    document->RenderToCompletion();
    // The shapes go: nothing holds their glyphs but the cache, which is over its budget.
    document->DetachRoot();
    document->GetRoot();
    // Dropping the shapes does not trim the cache by itself. It must be over budget here for the
    // check after the flush to mean anything.
    ASSERT_GT(manager->Used(), manager->GetBudget());
    document->SetModified(true);
    document->FlushDirtyRegion();
    EXPECT_LE(manager->Used(), manager->GetBudget());
}

TEST_F(KgenDocRenderTest, AGraphicSavedAsAPictureIsRenderedWholeOrCroppedToItsLayers)
{
    KPTR<LOOK> red(Look("look (face (rgb 100 0 0))"));
    AddShape(false, DRECT(-50, 50, 50, -50), red.get());
    AddShape(false, DRECT(100, -100, 200, -150), red.get());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Gives a null pointer when the header or the pixels cannot be read; the caller asserts on it
    // before use.
    const auto read = [](const QString& path) {
        KPTR<FBUF> picture;
        DISK_FILE file;
        file.Open(path, DISK_FILE::ReadOnly);
        TARGA_HEADER header;
        QString error;
        if (read_targa_header(file, header, error) != 1)
            return picture;
        // The header was read just to size the buffer. read_targa() starts at the header again, so
        // the file goes back to its beginning.
        file.Seek(0);
        picture = new FBUF(header.width, header.height);
        if (read_targa(file, *picture, error) != 1)
            picture.Reset();
        return picture;
    };
    // The layers reach from (-50, 50) to (200, -150): pixels 304 to 583 across (each
    // world unit 720 / 640 pixels) and 192 to 396 down (486 / 480).
    const struct {
        const char* name;
        bool crop;
        int width, height;
        // Both points are the same spot of the graphic: the crop starts at pixel (304, 192), so
        // (360, 243) becomes (56, 51).
        IPOINT red_at;
    } cases[] = {{"whole", false, 720, 486, IPOINT(360, 243)}, {"cropped", true, 282, 204, IPOINT(56, 51)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::fromLatin1(c.name) + ".tga");
        ASSERT_EQ(document->SaveNative(path, true, c.crop), 1);
        KPTR<FBUF> picture = read(path);
        ASSERT_TRUE(picture);
        // The layers' box is 250 by 200 units, or 281.25 by 202.5 pixels, so the size depends on
        // how the edges fall on whole pixels.
        EXPECT_NEAR(picture->Width(), c.width, 1);
        EXPECT_NEAR(picture->Height(), c.height, 1);
        EXPECT_EQ(picture->GetPixel(c.red_at.x, c.red_at.y), RGBA::Red.Word());
    }

    // A scrolling graphic is not one picture.
    shown.clear();
    document->SetVerticalScroll(1);
    const QString roll = folder.filePath("roll.tga");
    // Refusal has three signs: a result of 0, no file left on the disk and a message to the user.
    // The list of messages was emptied above so that an earlier one cannot pass for it.
    EXPECT_EQ(document->SaveNative(roll, false, false), 0);
    EXPECT_FALSE(QFileInfo::exists(roll));
    EXPECT_TRUE(shown.contains("Scrollable graphic can only be saved as a Kavo file or vii file."))
        << shown.join(u'|').toStdString();
    document->SetVerticalScroll(0);
}
