// The title editing view in the running program: typing through the letter command with
// its undo steps, the key table, the render states with their partial shows and wire
// frames, the buffers the view keeps, scrolling, timer 102 and the eyedropper.
#include "editviews/titleview/kgen_view.h"

#include "core/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "platform/frame_window.h"
#include "platform/private_message.h"
#include "render/color_shader.h"
#include "render/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace
{
class TitleViewTest : public ProgramInProcess {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start({}));
        // Offline the view renders at its own size.
        ASSERT_EQ(Run("channel offline"), "");
        // The preview window with a new graphic: one empty field holding the cursor.
        document = dynamic_cast<KGEN_DOC*>(get_channel_controller()->FindPreviewDocument());
        ASSERT_NE(document, nullptr);
        get_doc_manager()->SetActiveDocument(document, false);
        NewGraphic();
        view = dynamic_cast<KGEN_VIEW*>(document->GetView());
        ASSERT_NE(view, nullptr);
        child_frame_of(view)->resize(420, 300);
        view->setFocus();
        ASSERT_TRUE(WaitUntilSettled());
    }

    void TearDown() override
    {
        if (DEBUG_OPTIONS* options = GetDebugOptions()) {
            options->wire = DEBUG_OPTIONS::wire_sometimes;
            options->idle_slice = 50;
        }
        ProgramInProcess::TearDown();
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

    // The current field's text without the blank its last newline gives.
    QString FieldText()
    {
        QString text = document->GetCurrentFieldText();
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    void NewGraphic()
    {
        document->DeleteContents();
        document->OnNewDocument();
    }

    static QColor Colour(uint32_t pixel)
    {
        return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
    }

    KGEN_DOC* document = nullptr;
    KGEN_VIEW* view = nullptr;
};

TEST_F(TitleViewTest, TypedKeysBecomeLettersEachOneUndoStep)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    QTest::keyClicks(view, "Hello");
    EXPECT_EQ(FieldText(), "Hello");
    ASSERT_TRUE(undoer->CanUndo());
    EXPECT_EQ(undoer->UndoTitle(), "typing");
    // One step for each key.
    for (const char* left : {"Hell", "Hel", "He", "H", ""}) {
        undoer->Undo();
        EXPECT_EQ(FieldText(), left);
    }
    undoer->Redo();
    EXPECT_EQ(FieldText(), "H");
}

TEST_F(TitleViewTest, TextThatIsNoLetterAndKeysWhileAButtonIsHeldTypeNothing)
{
    // Control characters go to default processing; Alt keys are the menus'.
    QTest::keyClick(view, Qt::Key_A, Qt::AltModifier);
    view->OnChar(QStringLiteral("\x01\x1b"));
    EXPECT_EQ(FieldText(), "");
    // A press under way drops typed characters.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(view->DragState(), KGEN_VIEW::drag_pressed);
    QTest::keyClicks(view, "ab");
    EXPECT_EQ(FieldText(), "");
    // Esc still works: the press is cancelled, and the button's release ends it.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->DragState(), KGEN_VIEW::drag_none);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::keyClicks(view, "ab");
    EXPECT_EQ(FieldText(), "ab");
}

TEST_F(TitleViewTest, TheLamAlefKeyTypesTwoLetters)
{
    const struct {
        int scan;
        bool shift;
        const char16_t* typed;
    } cases[] = {
        {0x30, false, u"\u0644\u0627"},
        {0x30, true, u"\u0644\u0622"},
        {0x22, true, u"\u0644\u0623"},
        {0x14, true, u"\u0644\u0625"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << c.scan << " shift " << c.shift);
        NewGraphic();
        EXPECT_TRUE(view->OnChar(QString(QChar(0xF002)), c.scan, c.shift));
        EXPECT_EQ(FieldText(), QString::fromUtf16(c.typed));
    }
}

TEST_F(TitleViewTest, OfflineTheViewRendersAtItsOwnSizeIntoOneBuffer)
{
    EXPECT_FALSE(view->RendersAtRasterSize());
    EXPECT_TRUE(view->SharesRenderBuffer());
    EXPECT_EQ(view->RenderRect(), view->ClientRect());
    EXPECT_EQ(view->Shown().size(), QSize(view->ClientRect().Width(), view->ClientRect().Height()));

    // Online the render raster is the video raster, shown through a separate buffer; a
    // window exactly the raster's size shares the buffer again.
    ASSERT_EQ(Run("channel online"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(view->RendersAtRasterSize());
    EXPECT_EQ(view->RenderRect().Width(), current_raster().Width());
    EXPECT_FALSE(view->SharesRenderBuffer());
    ASSERT_NE(view->GetDisplayBuffer(), nullptr);
    EXPECT_EQ(view->GetDisplayBuffer()->Width(), view->ClientRect().Width());
}

TEST_F(TitleViewTest, AnEmptyWorldRectangleInvalidatesNothing)
{
    view->OnDocumentUpdate(DRECT(10, 10, 10, 50));
    view->OnDocumentUpdate(DRECT(-50, 20, 50, 20));
    EXPECT_TRUE(view->DisplayDirty().IsEmpty());
    EXPECT_EQ(view->RenderState(), KGEN_VIEW::state_idle);
    EXPECT_FALSE(view->HasRenderWorkDue());
}

TEST_F(TitleViewTest, WireNeverShowsMagentaUntilTheRenderEnds)
{
    GetDebugOptions()->wire = DEBUG_OPTIONS::wire_never;
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))"), "");
    document->FlushDirtyRegion();
    ASSERT_EQ(view->RenderState(), KGEN_VIEW::state_render);
    // A paint now shows the area still to draw in magenta.
    const INT_RECT dirty = view->DisplayDirty();
    ASSERT_FALSE(dirty.IsEmpty());
    view->repaint();
    const QPoint middle((dirty.left + dirty.right) / 2, (dirty.top + dirty.bottom) / 2);
    EXPECT_EQ(view->grab().toImage().pixelColor(middle), QColor(255, 0, 255));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2), QColor(0, 204, 0));
}

TEST_F(TitleViewTest, WireAlwaysShowsWireFramesAndStartsNoRender)
{
    GetDebugOptions()->wire = DEBUG_OPTIONS::wire_always;
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))"), "");
    document->FlushDirtyRegion();
    EXPECT_EQ(view->RenderState(), KGEN_VIEW::state_idle);
    EXPECT_TRUE(view->WireShown());
    // The wire frame of the rectangle is drawn over the background, not its filled face.
    const QImage shown = view->grab().toImage();
    EXPECT_NE(shown.pixelColor(view->width() / 2, view->height() / 2), QColor(0, 204, 0));
}

TEST_F(TitleViewTest, TimerOneHundredTwoKeepsTheEarlierTick)
{
    const int64_t now = tick_count_ms();
    view->ArmRefreshTimer(now + 5000);
    EXPECT_EQ(view->RefreshTimerTick(), now + 5000);
    view->ArmRefreshTimer(now + 6000);
    EXPECT_EQ(view->RefreshTimerTick(), now + 5000);
    view->ArmRefreshTimer(now + 4000);
    EXPECT_EQ(view->RefreshTimerTick(), now + 4000);
    // A tick already past fires at once.
    view->ArmRefreshTimer(now - 100);
    EXPECT_GE(view->RefreshTimerTick(), now + 1);
    ASSERT_TRUE(run_events_until([&] { return view->RefreshTimerTick() == 0; }, 2000));
}

TEST_F(TitleViewTest, AnUnknownRenderStateIsAProgramError)
{
    view->SetRenderStateForTest(9);
    try {
        view->OnIdle(2);
        ADD_FAILURE() << "no error";
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Text(), "Oops: KGEN_VIEW::OnIdle");
    }
    EXPECT_EQ(view->RenderState(), KGEN_VIEW::state_idle);
}

TEST_F(TitleViewTest, TheEyedropperAnswersThePixelUnderAPoint)
{
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 0 80)))"), "");
    const intptr_t middle = (intptr_t(view->ClientRect().Width() / 2) << 16) | (view->ClientRect().Height() / 2);
    auto* colour = reinterpret_cast<KCOLOR*>(send_private_message(view, 0x240D, 0, middle));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Colour(colour->Pixel().Word()), QColor(0, 0, 204));
}
} // namespace
