// The title windows in the running program: each shows its graphic as the renderer drew
// it, the program window's picture is what the software platform's channel has on air,
// and the channel commands move pictures between the windows and the channel: swap and
// copy with their undo, show key, offline and online, a change of video standard with the
// windows put back by the layout, and the preview window that refuses to close.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/roll_view_hooks.h"

#include "core/errors.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "platform/frame_window.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "video/channel_controller.h"
#include "video/tv_platform.h"
#include "pixels/video_raster.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QInputMethodEvent>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

void PrintTo(const QColor& colour, std::ostream* out)
{
    *out << "rgb(" << colour.red() << ", " << colour.green() << ", " << colour.blue() << ")";
}

namespace
{
// Colours as the commands give them (per cent) and as pixels hold them.
constexpr const char* red_look = "look (face (rgb 80 0 0))";
constexpr const char* blue_look = "look (face (rgb 0 0 80))";
constexpr const char* green_look = "look (face (rgb 0 80 0))";
const QColor red(204, 0, 0);
const QColor blue(0, 0, 204);
const QColor green(0, 204, 0);
const QColor white(255, 255, 255);
const QColor black(0, 0, 0);

QColor colour_of(uint32_t pixel)
{
    return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

// The middle of a picture, and a point near its top left corner that no rectangle of
// these tests covers.
QColor middle_of(const FBUF* picture)
{
    return picture ? colour_of(picture->GetPixel(picture->Width() / 2, picture->Height() / 2)) : QColor();
}

QColor corner_of(const FBUF* picture)
{
    return picture ? colour_of(picture->GetPixel(4, 4)) : QColor();
}

// The picture a channel has on air.
const FBUF* on_air(const VIDEO_CHANNEL* channel)
{
    const auto* graphic = channel ? dynamic_cast<const GRAPHIC*>(channel->GraphicOnAir()) : nullptr;
    return graphic ? graphic->Buffer() : nullptr;
}

class TitleWindowTest : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({}));
        controller = get_channel_controller();
        ASSERT_NE(controller, nullptr);
        program = dynamic_cast<KGEN_DOC*>(controller->FindProgramDocument());
        preview = dynamic_cast<KGEN_DOC*>(controller->FindPreviewDocument());
        ASSERT_TRUE(program && preview);
        channel = get_platform()->GetOutputChannel();
        ASSERT_NE(channel, nullptr);
        // A rectangle in the middle of each screen: red on the preview, blue on the program.
        Draw(preview, red_look);
        Draw(program, blue_look);
        ASSERT_TRUE(WaitUntilSettled());
    }

    // Runs command text; the language error's message, or empty.
    static QString Run(const QString& text)
    {
        try {
            if (KVAL* result = execute_command_text(text))
                k_free(*result);
        } catch (const DIVUD_EXCEPTION& e) {
            kframe_pop_to(bottom_kframe());
            return e.Text().isEmpty() ? QStringLiteral("error") : e.Text();
        }
        return QString();
    }

    // A new graphic in the document: one rectangle of the look over the middle.
    static void Draw(KGEN_DOC* document, const char* look)
    {
        get_doc_manager()->SetActiveDocument(document, false);
        ASSERT_EQ(Run("@root = root"), "");
        ASSERT_EQ(Run(QStringLiteral("rectangle box=(fbox 100 -100 -150 150) look=(%1)").arg(look)), "");
    }

    static KGEN_VIEW* ViewOf(const KGEN_DOC* document)
    {
        return document ? dynamic_cast<KGEN_VIEW*>(document->GetView()) : nullptr;
    }

    CHANNEL_CONTROLLER* controller = nullptr;
    KGEN_DOC* program = nullptr;
    KGEN_DOC* preview = nullptr;
    VIDEO_CHANNEL* channel = nullptr;
};

TEST_F(TitleWindowTest, EachWindowShowsItsGraphicAndTheProgramIsOnAir)
{
    KGEN_VIEW* program_view = ViewOf(program);
    KGEN_VIEW* preview_view = ViewOf(preview);
    ASSERT_TRUE(program_view && preview_view);
    EXPECT_EQ(middle_of(program_view->Picture()), blue);
    EXPECT_EQ(corner_of(program_view->Picture()), black);
    EXPECT_EQ(middle_of(preview_view->Picture()), red);
    EXPECT_EQ(program_view->Picture()->Width(), current_raster().Width());
    EXPECT_EQ(program_view->Picture()->Height(), current_raster().Height());

    // The window shows the picture scaled to it.
    preview_view->resize(360, 243);
    const QImage shown = preview_view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(180, 121), red);

    // One output: the program reaches the channel, the preview no channel.
    EXPECT_EQ(program_view->OutputChannel(), channel);
    EXPECT_EQ(preview_view->OutputChannel(), nullptr);
    EXPECT_EQ(preview_view->OutputPlatform(), get_platform());
    EXPECT_EQ(channel->Attached(), 1);
    EXPECT_EQ(middle_of(on_air(channel)), blue);
    // The picture on air is the output's own: a render under way does not reach it.
    EXPECT_NE(on_air(channel), program_view->Picture());
}

TEST_F(TitleWindowTest, PicturesDrawnOutsideTheIdleLoopReachTheWindowAndTheOutput)
{
    // A repaint at once (the new program after read-next) renders, shows and puts out
    // before it returns.
    Draw(program, green_look);
    program->RepaintNow();
    EXPECT_EQ(middle_of(ViewOf(program)->Picture()), green);
    const QImage& shown = ViewOf(program)->Shown();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), green);
    EXPECT_EQ(middle_of(on_air(channel)), green);

    // A render of the page borrows the view's renderer, with the change already handed to
    // it; the window shows the picture all the same.
    Draw(preview, green_look);
    preview->FlushDirtyRegion();
    KPTR<FBUF> page(preview->RenderPage(0, KGEN_RENDERER::mode_all, 4));
    EXPECT_EQ(page.get(), ViewOf(preview)->Picture());
    EXPECT_EQ(middle_of(page.get()), green);
    ASSERT_TRUE(WaitUntilSettled());
    const QImage& preview_shown = ViewOf(preview)->Shown();
    EXPECT_EQ(preview_shown.pixelColor(preview_shown.width() / 2, preview_shown.height() / 2), green);
}

TEST_F(TitleWindowTest, ConnectingTheOutputAnswersAtOnceWhenNothingChanges)
{
    KGEN_VIEW* view = ViewOf(preview);
    const struct {
        const char* name;
        TV_PLATFORM* platform;
        VIDEO_CHANNEL* channel;
        VIDEO_CHANNEL* connected;
    } cases[] = {
        {"a channel", get_platform(), channel, channel},
        {"the same again", get_platform(), channel, channel},
        {"no platform clears the channel", nullptr, channel, nullptr},
        {"a platform without a channel", get_platform(), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview->ConnectOutput(c.platform, c.channel), 1);
        EXPECT_EQ(view->OutputChannel(), c.connected);
        EXPECT_EQ(view->OutputPlatform(), c.platform);
        EXPECT_EQ(view->OutputGraphic() != nullptr, c.connected != nullptr);
    }
    // A finished picture goes out as soon as it is connected.
    preview->ConnectOutput(get_platform(), channel);
    EXPECT_EQ(middle_of(on_air(channel)), red);
}

// What a roll asks of the program window: the buffer its output draws, a picture put on
// air in place of its own, and drawing into the picture on air; the preview window has no
// output to give.
TEST_F(TitleWindowTest, TheRollReachesTheOutputThroughTheWindowsHooks)
{
    EXPECT_EQ(roll_view_hooks(nullptr), nullptr);
    ROLL_VIEW_HOOKS* on_air_view = roll_view_hooks(program);
    ASSERT_EQ(on_air_view, static_cast<ROLL_VIEW_HOOKS*>(ViewOf(program)));
    FBUF* draw = on_air_view->OutputDrawBuffer();
    ASSERT_NE(draw, nullptr);
    KPTR<FBUF> picture(new FBUF(draw->Width(), draw->Height()));
    picture->Fill(0xFF00CC00);
    EXPECT_TRUE(on_air_view->PutOutPicture(*picture));
    EXPECT_EQ(middle_of(on_air(channel)), green);
    KPTR<FBUF> small(new FBUF(10, 10));
    EXPECT_FALSE(on_air_view->PutOutPicture(*small));
    on_air_view->DrawIntoShownBuffer();
    MULTI_GRAPHIC* output = ViewOf(program)->OutputGraphic();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetDrawGraphic(), output->GetShownGraphic());
    EXPECT_EQ(on_air_view->OutputDrawBuffer(), output->GetShownGraphic()->Buffer());

    ROLL_VIEW_HOOKS* preview_view = roll_view_hooks(preview);
    ASSERT_NE(preview_view, nullptr);
    EXPECT_EQ(preview_view->OutputDrawBuffer(), nullptr);
    EXPECT_FALSE(preview_view->PutOutPicture(*picture));
    preview_view->DrawIntoShownBuffer();
    // The program's own picture goes back on air once it is drawn again.
    program->InvalidateRect(program->GetViewWorldRect());
    program->RepaintNow();
    EXPECT_EQ(middle_of(on_air(channel)), blue);
}

TEST_F(TitleWindowTest, SwappingPutsTheOtherPictureOnAirAndTwiceRestores)
{
    ASSERT_EQ(Run("transfer swap"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(controller->FindProgramDocument(), preview);
    EXPECT_EQ(controller->FindPreviewDocument(), program);
    EXPECT_EQ(ViewOf(preview)->OutputChannel(), channel);
    EXPECT_EQ(ViewOf(program)->OutputChannel(), nullptr);
    EXPECT_EQ(middle_of(on_air(channel)), red);
    // The windows keep their graphics; only their roles changed.
    EXPECT_EQ(middle_of(ViewOf(preview)->Picture()), red);
    EXPECT_TRUE(preview->GetTitle().startsWith("Program")) << preview->GetTitle().toStdString();

    ASSERT_EQ(Run("transfer swap"), "");
    EXPECT_EQ(controller->FindProgramDocument(), program);
    EXPECT_EQ(controller->FindPreviewDocument(), preview);
    EXPECT_EQ(middle_of(on_air(channel)), blue);

    // Undo of a swap swaps again.
    UNDOER* undoer = get_undoer();
    ASSERT_TRUE(undoer && undoer->CanUndo());
    EXPECT_EQ(undoer->UndoTitle(), "channel transfer");
    undoer->Undo();
    EXPECT_EQ(controller->FindProgramDocument(), preview);
    EXPECT_EQ(middle_of(on_air(channel)), red);
}

TEST_F(TitleWindowTest, TransferCopiesThePreviewToAirAndUndoGivesTheProgramBack)
{
    ASSERT_EQ(Run("transfer preview_to_program"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(controller->FindProgramDocument(), program);
    EXPECT_EQ(middle_of(ViewOf(program)->Picture()), red);
    EXPECT_EQ(middle_of(on_air(channel)), red);
    EXPECT_EQ(middle_of(ViewOf(preview)->Picture()), red);

    UNDOER* undoer = get_undoer();
    ASSERT_TRUE(undoer && undoer->CanUndo());
    undoer->Undo();
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(ViewOf(program)->Picture()), blue);
    EXPECT_EQ(middle_of(on_air(channel)), blue);

    // Program to preview goes the other way and puts nothing new on air.
    ASSERT_EQ(Run("transfer program_to_preview"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(ViewOf(preview)->Picture()), blue);
    EXPECT_EQ(middle_of(on_air(channel)), blue);
}

TEST_F(TitleWindowTest, ShowKeyPutsTheKeyOnTheProgramOutput)
{
    get_doc_manager()->SetActiveDocument(program, false);
    ASSERT_EQ(Run("show_key_output 1"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(program->GetShowKey());
    // The rectangle is opaque, what lies around it clear.
    EXPECT_EQ(middle_of(ViewOf(program)->Picture()), white);
    EXPECT_EQ(corner_of(ViewOf(program)->Picture()), black);
    EXPECT_EQ(middle_of(on_air(channel)), white);

    ASSERT_EQ(Run("show_key_output 0"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(on_air(channel)), blue);
}

TEST_F(TitleWindowTest, OfflineDisconnectsTheWindowsAndOnlineBringsProgramAndPreviewBack)
{
    ASSERT_EQ(Run("channel offline"), "");
    EXPECT_EQ(ViewOf(program)->OutputPlatform(), nullptr);
    EXPECT_EQ(ViewOf(program)->OutputChannel(), nullptr);
    EXPECT_EQ(ViewOf(preview)->OutputPlatform(), nullptr);

    ASSERT_EQ(Run("channel online"), "");
    EXPECT_EQ(get_channel_usage(), usage_program_preview);
    EXPECT_EQ(ViewOf(program)->OutputChannel(), channel);
    EXPECT_EQ(ViewOf(preview)->OutputPlatform(), get_platform());
    EXPECT_EQ(middle_of(on_air(channel)), blue);
}

TEST_F(TitleWindowTest, AChangeOfStandardReRastersTheWindowsAndTheirOutput)
{
    ASSERT_EQ(Run("@hardware = hardware video_standard=pal"), "");
    EXPECT_EQ(current_raster().Width(), 720);
    EXPECT_EQ(current_raster().Height(), 576);
    EXPECT_EQ(current_rate(), 50);
    EXPECT_EQ(world_box().Height(), 576.0);
    ASSERT_TRUE(WaitUntilSettled());
    for (KGEN_DOC* document : {program, preview}) {
        EXPECT_EQ(document->GetRaster().Height(), 576);
        ASSERT_NE(ViewOf(document)->Picture(), nullptr);
        EXPECT_EQ(ViewOf(document)->Picture()->Height(), 576);
    }
    EXPECT_EQ(middle_of(ViewOf(preview)->Picture()), red);
    // Video came back online with a picture of the new size on air.
    EXPECT_EQ(get_channel_usage(), usage_program_preview);
    ASSERT_NE(on_air(channel), nullptr);
    EXPECT_EQ(on_air(channel)->Height(), 576);
    EXPECT_EQ(middle_of(on_air(channel)), blue);
}

TEST_F(TitleWindowTest, APutOutStandardPutsTheWindowsBackWhereTheLayoutWantsThem)
{
    ASSERT_EQ(Run("window load_layout \"Sequence Playback\""), "");
    MDI_CHILD_WINDOW* program_frame = child_frame_of(ViewOf(program));
    MDI_CHILD_WINDOW* preview_frame = child_frame_of(ViewOf(preview));
    const QRect program_place = program_frame->geometry();
    const QRect preview_place = preview_frame->geometry();
    ASSERT_NE(program_place, preview_place);
    program_frame->setGeometry(30, 40, 200, 150);
    preview_frame->setGeometry(60, 80, 200, 150);

    // A value that does not change the standard leaves the windows alone.
    ASSERT_EQ(Run("@hardware = hardware video_standard=ntsc out_vits=1"), "");
    EXPECT_EQ(program_frame->geometry(), QRect(30, 40, 200, 150));

    ASSERT_EQ(Run("@hardware = hardware video_standard=pal"), "");
    EXPECT_EQ(program_frame->geometry(), program_place);
    EXPECT_EQ(preview_frame->geometry(), preview_place);
}

TEST_F(TitleWindowTest, ThePreviewWindowRefusesToClose)
{
    auto* frame = child_frame_of(ViewOf(preview));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->CloseFrame());
    EXPECT_EQ(controller->FindPreviewDocument(), preview);
    EXPECT_EQ(ViewOf(preview)->Document(), preview);
}
} // namespace

namespace
{
TEST_F(TitleWindowTest, TheInputMethodComposesAtTheTextCursorOfTheActiveTitle)
{
    KGEN_VIEW* view = ViewOf(preview);
    ASSERT_NE(view, nullptr);
    get_doc_manager()->SetActiveDocument(preview, false);
    const DPOINT cursor = preview->GetCursorWorldPoint().Transformed(view->WorldToClientMatrix());
    QWidget* widget = view;
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(),
              QPoint(int(cursor.x), int(cursor.y)));
    EXPECT_NE(view->CompositionPoint(), QPoint(0, 0));
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImFont).value<QFont>().pixelSize(), 30);

    // Another document last active: the composition goes to the corner.
    get_doc_manager()->SetActiveDocument(program, false);
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft(), QPoint(0, 0));

}
} // namespace

// ---------------------------------------------------------------------------------------
// A graphic copied into another window

// A pixel no render of these graphics draws: only a picture taken over holds it.
constexpr uint32_t taken_mark = 0xFFFF00FFu;

TEST_F(TitleWindowTest, AGraphicCopiedOnlineTakesTheSourcePictureAndPutsItOnAir)
{
    KGEN_VIEW* from = ViewOf(preview);
    KGEN_VIEW* into = ViewOf(program);
    ASSERT_TRUE(from && into && from->Picture() && into->Picture());
    // Online both windows draw at the raster's size.
    ASSERT_EQ(from->RenderRect(), into->RenderRect());
    from->Picture()->SetPixel(4, 4, taken_mark);

    ASSERT_EQ(Run("transfer preview_to_program"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(into->Picture()->GetPixel(4, 4), taken_mark);
    EXPECT_EQ(middle_of(into->Picture()), red);
    ASSERT_NE(on_air(channel), nullptr);
    EXPECT_EQ(on_air(channel)->GetPixel(4, 4), taken_mark);
    EXPECT_EQ(middle_of(on_air(channel)), red);
    const QImage& shown = into->Shown();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), red);

    // Undo gives the program its own graphic back, drawn again; redo the copy.
    UNDOER* undoer = get_undoer();
    ASSERT_TRUE(undoer && undoer->CanUndo());
    undoer->Undo();
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(into->Picture()), blue);
    EXPECT_EQ(middle_of(on_air(channel)), blue);
    ASSERT_TRUE(undoer->CanRedo());
    undoer->Redo();
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(into->Picture()), red);
    EXPECT_EQ(middle_of(on_air(channel)), red);

    // The copy's picture is its own: an edit is drawn into it and goes on air.
    Draw(program, green_look);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(middle_of(into->Picture()), green);
    EXPECT_EQ(middle_of(on_air(channel)), green);
    EXPECT_EQ(middle_of(from->Picture()), red);
}

TEST_F(TitleWindowTest, ACopiedGraphicIsDrawnAgainWhenTheWindowsDrawDifferentRectangles)
{
    // Offline each window draws at its own size.
    ASSERT_EQ(Run("channel offline"), "");
    struct ONLINE_AGAIN {
        ~ONLINE_AGAIN() { Run("channel online"); }
    } online_again;
    KGEN_VIEW* from = ViewOf(preview);
    KGEN_VIEW* into = ViewOf(program);
    ASSERT_TRUE(from && into);
    // Both windows on the screen (the program's starts hidden and minimised).
    child_frame_of(into)->showNormal();
    ASSERT_TRUE(WaitUntilSettled());
    // The source's window is made the copy's size, or larger.
    const QSize into_size(400, 300);
    child_frame_of(into)->resize(into_size);
    const struct {
        const char* name;
        QSize grown;
        bool taken;
    } cases[] = {
        {"windows of one size: the picture is taken", QSize(0, 0), true},
        {"another size: the copy is drawn again", QSize(40, 30), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        child_frame_of(from)->resize(into_size + c.grown);
        Draw(program, blue_look);
        ASSERT_TRUE(WaitUntilSettled());
        ASSERT_TRUE(from->Picture() && into->Picture());
        EXPECT_EQ(from->RenderRect() == into->RenderRect(), c.taken);
        from->Picture()->SetPixel(4, 4, taken_mark);

        program->CopyFrom(*preview, true, true);
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_EQ(into->Picture()->GetPixel(4, 4) == taken_mark, c.taken);
        EXPECT_EQ(middle_of(into->Picture()), red);
        const QImage& shown = into->Shown();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), red);
    }
}

TEST_F(TitleWindowTest, ACopiedRollIsScrolledWhereTheSourceShowsIt)
{
    // A roll of text rows that run three screens down, shown from its second screen.
    get_doc_manager()->SetActiveDocument(preview, false);
    const DRECT world = render_world_box();
    ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
    preview->GetCurrentField(KGEN_DOC::field_place_cursor);
    preview->SetGraphicType(graphic_roll);
    KGEN_VIEW* from = ViewOf(preview);
    KGEN_VIEW* into = ViewOf(program);
    ASSERT_TRUE(from && into);
    for (int row = 0; row < 36; ++row) {
        QTest::keyClicks(from, "row");
        QTest::keyClick(from, Qt::Key_Return);
    }
    // The window followed the text cursor down.
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_LT(from->VisibleWorldRect().top, world.top);

    // Into the program window while it is hidden (as it starts, and minimised): to within
    // one of its scroll steps, which are not the source's.
    ASSERT_FALSE(into->isVisible());
    DRECT source_shown = from->VisibleWorldRect();
    program->CopyFrom(*preview, true, true);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(program->IsVerticalScroll());
    const double step = world.Height() / std::max(1, into->ClientRect().Height());
    EXPECT_NEAR(into->VisibleWorldRect().top, source_shown.top, step);

    // Both windows on the screen at one size: a scroll step is the same stretch of the
    // roll in both, and the copy shows the very screen the source does.
    // The restore is settled first, and the source takes the size the restored window
    // settled at: a restored graphic window keeps the video aspect.
    child_frame_of(into)->showNormal();
    ASSERT_TRUE(WaitUntilSettled());
    child_frame_of(into)->resize(400, 300);
    ASSERT_TRUE(WaitUntilSettled());
    child_frame_of(from)->resize(child_frame_of(into)->size());
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_EQ(into->ClientRect().Width(), from->ClientRect().Width());
    ASSERT_EQ(into->ClientRect().Height(), from->ClientRect().Height());
    source_shown = from->VisibleWorldRect();
    ASSERT_LT(source_shown.top, world.top);
    from->Picture()->SetPixel(4, 4, taken_mark);

    program->CopyFrom(*preview, true, true);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(program->IsVerticalScroll());
    EXPECT_DOUBLE_EQ(into->VisibleWorldRect().top, source_shown.top);
    EXPECT_DOUBLE_EQ(into->VisibleWorldRect().left, source_shown.left);
    // The same screen of the roll: the picture is taken.
    EXPECT_EQ(into->Picture()->GetPixel(4, 4), taken_mark);
}

// A roll's window made larger or smaller shows the very place of the roll it showed; its
// bars stand on the new size's step nearest that place, so the next scroll goes on from
// there, and a copy of the roll shows the place the source shows, between two steps or not.
TEST_F(TitleWindowTest, ARollWindowOfANewSizeKeepsItsPlaceAndCountsItInItsNewSteps)
{
    get_doc_manager()->SetActiveDocument(preview, false);
    const DRECT world = render_world_box();
    ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
    preview->GetCurrentField(KGEN_DOC::field_place_cursor);
    preview->SetGraphicType(graphic_roll);
    KGEN_VIEW* view = ViewOf(preview);
    ASSERT_NE(view, nullptr);
    child_frame_of(view)->showNormal();
    child_frame_of(view)->resize(431, 317);
    ASSERT_TRUE(WaitUntilSettled());
    // A window that has not scrolled yet shows the first screen at any size.
    EXPECT_DOUBLE_EQ(view->VisibleWorldRect().left, world.left);
    EXPECT_DOUBLE_EQ(view->VisibleWorldRect().top, world.top);
    for (int row = 0; row < 36; ++row) {
        QTest::keyClicks(view, "row");
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_TRUE(WaitUntilSettled());
    // Somewhere in the middle of the roll.
    view->ScrollToTop();
    view->ScrollToWorldPoint(DPOINT(world.left, world.top - world.Height() * 1.37));
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_LT(view->VisibleWorldRect().top, world.top);

    // The top the window shows for a scroll position, in the window's present steps.
    const auto top_of = [&](int position) {
        return world.top - position * world.Height() / view->ClientRect().Height();
    };
    // Sizes whose steps do not divide one another.
    const QSize sizes[] = {{400, 300}, {517, 389}, {353, 263}, {431, 317}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        const double before = view->VisibleWorldRect().top;
        child_frame_of(view)->resize(size);
        ASSERT_TRUE(WaitUntilSettled());
        const double step = world.Height() / view->ClientRect().Height();
        EXPECT_DOUBLE_EQ(view->VisibleWorldRect().top, before);
        EXPECT_NEAR(top_of(view->ScrollPosition().y()), before, step / 2 + 1e-9);
        // The wheel's step up goes on from the place shown: the window moves as far as its
        // bar does, give or take the part of a step it stood off the bar's step.
        const int position = view->ScrollPosition().y();
        QWheelEvent wheel(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
        ASSERT_TRUE(WaitUntilSettled());
        ASSERT_LT(view->ScrollPosition().y(), position);
        EXPECT_NEAR(view->VisibleWorldRect().top, top_of(view->ScrollPosition().y()), 1e-6);
        EXPECT_NEAR(view->VisibleWorldRect().top - before, (position - view->ScrollPosition().y()) * step,
                    step / 2 + 1e-9);
    }

    // Made smaller once more, the window stands between two steps: a copy at the window's
    // size shows the very screen the source shows.
    const double before = view->VisibleWorldRect().top;
    child_frame_of(view)->resize(389, 283);
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_DOUBLE_EQ(view->VisibleWorldRect().top, before);
    KGEN_VIEW* into = ViewOf(program);
    ASSERT_NE(into, nullptr);
    child_frame_of(into)->showNormal();
    ASSERT_TRUE(WaitUntilSettled());
    child_frame_of(into)->resize(child_frame_of(view)->size());
    ASSERT_TRUE(WaitUntilSettled());
    // The restored program window settles at the video aspect: the source takes its size.
    child_frame_of(view)->resize(child_frame_of(into)->size());
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_DOUBLE_EQ(view->VisibleWorldRect().top, before);
    ASSERT_EQ(into->ClientRect().Height(), view->ClientRect().Height());
    ASSERT_NE(view->VisibleWorldRect().top, top_of(view->ScrollPosition().y()));
    const DRECT shown = view->VisibleWorldRect();
    program->CopyFrom(*preview, true, true);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_DOUBLE_EQ(into->VisibleWorldRect().top, shown.top);
    EXPECT_EQ(into->ScrollPosition(), view->ScrollPosition());
}

// The program window starts hidden (and minimised): a roll in it still scrolls, keeps its
// place while nothing is shown, and is shown from there when the window comes up.
TEST_F(TitleWindowTest, AHiddenTitleWindowKeepsItsScrollPlace)
{
    KGEN_VIEW* view = ViewOf(program);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->isVisible());
    get_doc_manager()->SetActiveDocument(program, false);
    const DRECT world = render_world_box();
    ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
    program->GetCurrentField(KGEN_DOC::field_place_cursor);
    program->SetGraphicType(graphic_roll);
    for (int row = 0; row < 36; ++row) {
        QTest::keyClicks(view, "row");
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_TRUE(program->IsVerticalScroll());
    // The bar is out even though nothing of the window is on the screen: the graphic is
    // shown beside it.
    EXPECT_LT(view->ClientRect().Width(), view->width());

    // One screen down the roll, to within one scroll step.
    const double step = world.Height() / std::max(1, view->ClientRect().Height());
    const double wanted = world.top - world.Height();
    view->ScrollToTop();
    view->ScrollToWorldPoint(DPOINT(world.left, wanted));
    EXPECT_NEAR(view->VisibleWorldRect().top, wanted, step);
    const double kept = view->VisibleWorldRect().top;
    ASSERT_LT(kept, world.top);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_DOUBLE_EQ(view->VisibleWorldRect().top, kept);

    // Shown, the window is where it was scrolled to.
    child_frame_of(view)->showNormal();
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_TRUE(view->isVisible());
    EXPECT_NEAR(view->VisibleWorldRect().top, kept, 2 * step);
    EXPECT_LT(view->VisibleWorldRect().top, world.top - world.Height() / 2);
}
