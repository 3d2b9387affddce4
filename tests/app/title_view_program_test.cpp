// The title editing view in the running program: typing through the letter command with
// its undo steps, the key table, the render states with their partial shows and wire
// frames, the buffers the view keeps, scrolling, timer 102 and the eyedropper.
#include "editviews/titleview/kgen_view.h"
#include "editviews/titleview/roll_view_hooks.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/math_builtins.h"
#include "core/memfile.h"
#include "klang/preference.h"
#include "core/world_coords.h"
#include "model/rollinfo.h"
#include "editviews/style/style_doc.h"
#include "editviews/titleview/tools_doc.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "render/font.h"
#include "model/letter.h"
#include "model/ma_handle.h"
#include "model/marker_kinds.h"
#include "model/root.h"
#include "platform/archive.h"
#include "platform/frame_window.h"
#include "platform/private_message.h"
#include "shell/controls/fcontrols.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/doc_manager.h"
#include "shell/status_line.h"
#include "shell/undoer.h"
#include "support/app_in_process.h"
#include "title_view_fixture.h"
#include "support/language_support.h"
#include "video/channel_controller.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QTest>
#include <functional>
#include <vector>

namespace
{
// The lines learned while the test records, markers turned into blanks.
QStringList g_learned;
bool g_recording = false;
bool test_recording()
{
    return g_recording;
}
void test_learn(const QString& line)
{
    QString text = line;
    text.replace(QChar(4), QChar(' ')).replace(QChar(3), QChar('\t'));
    g_learned << text.trimmed();
}

class TitleViewTest : public TitleViewProgram {
protected:
    void SetUp() override
    {
        StartOnANewGraphic();
        if (HasFatalFailure())
            return;
        m_registry = command_registry_hooks();
        COMMAND_REGISTRY_HOOKS registry = m_registry;
        registry.recording = test_recording;
        registry.learn_line = test_learn;
        set_command_registry_hooks(registry);
        g_learned.clear();
    }

    void TearDown() override
    {
        // The channel usage is a setting: the next test finds it as the start gives it.
        Run("channel online");
        set_command_registry_hooks(m_registry);
        g_recording = false;
        g_learned.clear();
        if (TOOLS_DOC* tools = get_tools_doc(create_never))
            tools->SetTool(TOOLS_DOC::tool_select);
        if (PREFERENCE* preference = GetPreferences()) {
            preference->halo_style = 0;
            preference->auto_select = 1;
            preference->cursor_unit = PREFERENCE::cursor_pixels;
            preference->tab_stops = 1;
            preference->safe_title = 1;
        }
        if (DEBUG_OPTIONS* options = GetDebugOptions()) {
            options->wire = DEBUG_OPTIONS::wire_sometimes;
            options->idle_slice = 50;
        }
        ProgramInProcess::TearDown();
    }

    // The current field's text without the blank its last newline gives.
    QString FieldText()
    {
        QString text = document->GetCurrentFieldText();
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text;
    }

    static QColor Colour(uint32_t pixel)
    {
        return QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
    }

    // What the action records: the lines learned and the undo steps added.
    QStringList Learned(const std::function<void()>& action)
    {
        g_learned.clear();
        g_recording = true;
        action();
        g_recording = false;
        return g_learned;
    }

    // A green rectangle as the selected current layer, its selection handles shown; with
    // make unset the rectangle already there.
    DNODE* SelectedRectangle(bool make = true)
    {
        if (make && !Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 80 0)))").isEmpty())
            return nullptr;
        for (int n = 1; n <= document->GetLayerCount(); ++n)
            if (LAYER* layer = document->GetLayer(n); layer && !dynamic_cast<FIELD*>(layer)) {
                if (make && !Run(QStringLiteral("layer_select layer %1").arg(n)).isEmpty())
                    return nullptr;
                if (make && !WaitUntilSettled())
                    return nullptr;
                return layer;
            }
        return nullptr;
    }

    // The text before the cursor's letter in its field.
    QString BeforeCursor()
    {
        FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
        LETTER* cursor = document->GetCursorLetter();
        QString text;
        for (LETTER* letter = field ? field->GetFirstLetter(false) : nullptr; letter && letter != cursor;
             letter = letter->GetNextLetter())
            text += letter->Code() == 10 || letter->Code() == 13 ? QChar('|') : QChar(letter->Code());
        return text;
    }


private:
    COMMAND_REGISTRY_HOOKS m_registry;
};

TEST_F(TitleViewTest, TypedKeysBecomeLettersEachOneUndoStep)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    QTest::keyClicks(view, "Hello");
    EXPECT_EQ(FieldText(), "Hello");
    // Each letter is laid out after the one before it (typing into the empty field's
    // first row once left them all at the field's origin).
    double left = -1e9;
    for (LETTER* letter = document->GetCurrentField(KGEN_DOC::field_look)->GetFirstLetter(false); letter;
         letter = letter->GetNextLetter()) {
        DRECT bounds;
        letter->GetFreshWorldBounds(bounds);
        EXPECT_GT(bounds.left, left) << "letter " << char(letter->Code());
        left = bounds.left;
    }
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

// A frame of an effect rendered between an edit and its undo (effect_frame, effect_save)
// leaves the history as it was: the edit is the step undone, redo types it again, and
// nothing the frame did became a step.
TEST_F(TitleViewTest, AFrameRenderedAfterAnEditLeavesItsUndoAndRedo)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    ASSERT_TRUE(undoer->IsEnabled());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString frames[] = {
        QStringLiteral("effect_frame (dissolve rate=10 units=frames insert=0) frame=3"),
        QStringLiteral("effect_save name=\"%1\" effect=(dissolve rate=10 units=frames insert=0) frame1=2 frame2=2")
            .arg(folder.filePath(QStringLiteral("still02.tga"))),
    };
    // The effect document is made by the first frame: made here, before the edits.
    ASSERT_EQ(Run(frames[0]), "");
    for (const QString& frame : frames) {
        SCOPED_TRACE(frame.toStdString());
        NewGraphic();
        ASSERT_TRUE(WaitUntilSettled());
        QTest::keyClicks(view, "Hi");
        ASSERT_EQ(FieldText(), "Hi");
        ASSERT_EQ(undoer->UndoTitle(), "typing");
        const int64_t length = undoer->CurrentFileLength();
        ASSERT_EQ(Run(frame), "");
        EXPECT_TRUE(undoer->IsEnabled());
        EXPECT_FALSE(undoer->IsSuspended());
        EXPECT_EQ(undoer->CurrentFileLength(), length) << "the frame recorded nothing";
        ASSERT_TRUE(undoer->CanUndo());
        EXPECT_EQ(undoer->UndoTitle(), "typing");
        undoer->Undo();
        EXPECT_EQ(FieldText(), "H");
        ASSERT_TRUE(undoer->CanRedo());
        undoer->Redo();
        EXPECT_EQ(FieldText(), "Hi");
    }
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("still02.tga"))));
}

// A frame of an effect that names a graphic reads it into the title being edited. The
// steps of the title it replaced go with it, as a run to air lets them go: undone into the
// graphic read they would take away its letters or put the old ones into it. Editing
// afterwards records steps again.
TEST_F(TitleViewTest, AFrameThatReadsAGraphicIntoTheEditedTitleDropsItsSteps)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    ASSERT_TRUE(undoer->IsEnabled());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString card = folder.filePath(QStringLiteral("card.kvo"));
    QTest::keyClicks(view, "CARD");
    ASSERT_EQ(FieldText(), "CARD");
    ASSERT_EQ(document->SaveNative(card, true, false), 1);
    NewGraphic();
    ASSERT_TRUE(WaitUntilSettled());
    QTest::keyClicks(view, "Hi");
    ASSERT_EQ(FieldText(), "Hi");
    ASSERT_TRUE(undoer->CanUndo());

    const QString frame =
        QStringLiteral("effect_frame (dissolve name=\"%1\" rate=10 units=frames insert=0) frame=3").arg(card);
    ASSERT_EQ(Run(frame), "");
    ASSERT_EQ(FieldText(), "CARD");
    EXPECT_EQ(document->GetPathName(), card);
    EXPECT_TRUE(undoer->IsEnabled());
    EXPECT_FALSE(undoer->IsSuspended());
    EXPECT_FALSE(undoer->CanUndo());
    EXPECT_FALSE(undoer->CanRedo());
    undoer->Undo();
    EXPECT_EQ(FieldText(), "CARD") << "a step of the title replaced was undone into the card";

    // The cursor of a graphic read stands before its first letter.
    QTest::keyClicks(view, "S");
    ASSERT_EQ(FieldText(), "SCARD");
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    EXPECT_EQ(FieldText(), "CARD");
    EXPECT_FALSE(undoer->CanUndo());
}

// A frame naming the graphic the title already holds, saved and unchanged, reads nothing:
// the title's steps stay, and undo and redo go on as before the frame.
TEST_F(TitleViewTest, AFrameNamingTheGraphicTheTitleHoldsKeepsItsSteps)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString card = folder.filePath(QStringLiteral("card.kvo"));
    QTest::keyClicks(view, "Hi");
    ASSERT_EQ(document->SaveNative(card, true, false), 1);
    ASSERT_FALSE(document->IsModified());
    ASSERT_EQ(document->GetPathName(), card);
    const int64_t length = undoer->CurrentFileLength();

    ASSERT_EQ(Run(QStringLiteral("effect_frame (dissolve name=\"%1\" rate=10 units=frames insert=0) frame=3").arg(card)),
              "");
    EXPECT_EQ(FieldText(), "Hi");
    EXPECT_EQ(undoer->CurrentFileLength(), length);
    ASSERT_TRUE(undoer->CanUndo());
    EXPECT_EQ(undoer->UndoTitle(), "typing");
    undoer->Undo();
    EXPECT_EQ(FieldText(), "H");
    ASSERT_TRUE(undoer->CanRedo());
    undoer->Redo();
    EXPECT_EQ(FieldText(), "Hi");
}

// An edit of a long field typed in the view, taken back, leaves the graphic's bytes as they
// were before it: saved as a file, and its tree of nodes as a memory image (which writes
// every node's tree place and each font or look the letters share once), so the letters
// share their objects as they did then. The roll measurement a save takes after the edit
// does not outlive the undo. Done again, the bytes are those after it.
TEST_F(TitleViewTest, AnEditUndoneAndRedoneGivesTheGraphicBack)
{
    UNDOER* undoer = get_undoer();
    ASSERT_NE(undoer, nullptr);
    const auto bytes = [this] {
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        document->StoreToFile(file);
        MEMFILE nodes;
        {
            ARCHIVE archive(&nodes, ARCHIVE::store, document);
            archive.WriteObject(document->GetRoot());
        }
        return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length())) + "|" +
               QByteArray(reinterpret_cast<const char*>(nodes.Data()), qsizetype(nodes.Length()));
    };
    const auto key = [this](Qt::Key code) { return [this, code] { QTest::keyClick(view, code); }; };
    const auto type = [this](const char* keys) { return [this, keys] { QTest::keyClicks(view, keys); }; };
    const QString text = QStringLiteral("Evening news from the town hall and the weather across the region");
    struct CASE {
        const char* name;
        std::function<void()> before;
        std::function<void()> edit;
        const char* after;   // the field's text after the edit (with text standing for the typed text)
    };
    const CASE cases[] = {
        {"a key at the end", [] {}, type("x"), "%1x"},
        {"Backspace at the end", [] {}, key(Qt::Key_Backspace), nullptr},
        {"Return at the end", [] {}, key(Qt::Key_Return), nullptr},
        {"a key at the start of the row", key(Qt::Key_Home), type("y"), nullptr},
        {"Delete at the start of the row", key(Qt::Key_Home), key(Qt::Key_Delete), nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NewGraphic();
        ASSERT_TRUE(WaitUntilSettled());
        QTest::keyClicks(view, text);
        c.before();
        const QString text_before = FieldText();
        const QByteArray before = bytes();
        c.edit();
        const QString text_after = FieldText();
        const QByteArray after = bytes();
        ASSERT_NE(after, before);
        if (c.after)
            EXPECT_EQ(text_after, QString::fromLatin1(c.after).arg(text));
        undoer->Undo();
        EXPECT_EQ(document->GetRollInfo()->flags & ROLLINFO::flag_measured, 0);
        EXPECT_EQ(FieldText(), text_before);
        EXPECT_EQ(bytes(), before);
        undoer->Redo();
        EXPECT_EQ(FieldText(), text_after);
        EXPECT_EQ(bytes(), after);
    }
}

// Typing in the style of the text keeps the style's own font and look: nothing is copied
// into it and no copy of the style goes into the key's undo step.
TEST_F(TitleViewTest, TypingKeepsTheStylesObjects)
{
    STYLE_DOC* style = get_style_doc(create_never);
    ASSERT_NE(style, nullptr);
    QTest::keyClicks(view, "Ev");
    const FONT* font = style->PeekFont();
    const LOOK* look = style->PeekLook();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(look, nullptr);
    QTest::keyClicks(view, "ening");
    EXPECT_EQ(style->PeekFont(), font);
    EXPECT_EQ(style->PeekLook(), look);
    EXPECT_EQ(FieldText(), "Evening");
    // Every key is still a step of its own.
    UNDOER* undoer = get_undoer();
    for (const char* left : {"Evenin", "Eveni"}) {
        undoer->Undo();
        EXPECT_EQ(FieldText(), left);
    }
}

TEST_F(TitleViewTest, WhatTheInputMethodCommitsIsTyped)
{
    QInputMethodEvent composing(QStringLiteral("a"), {});
    QCoreApplication::sendEvent(view, &composing);
    EXPECT_EQ(FieldText(), "");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ab"));
    QCoreApplication::sendEvent(view, &commit);
    EXPECT_EQ(FieldText(), "ab");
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

TEST_F(TitleViewTest, AWindowOfAnotherSizeShowsItsPictureAtThatSize)
{
    // Online the picture is rendered at the raster's size and only scaled to the window: a
    // new window size needs no render, but the picture must fill the window again.
    ASSERT_EQ(Run("channel online"), "");
    ASSERT_NE(SelectedRectangle(), nullptr);
    const auto green_at = [this](double x, double y) {
        ASSERT_TRUE(WaitUntilSettled());
        const QImage shot = view->grab().toImage();
        const QColor colour = shot.pixelColor(int(x * view->width()), int(y * view->height()));
        EXPECT_GT(colour.green(), 60) << view->width() << " x " << view->height() << " at " << x << ", " << y;
        EXPECT_LT(colour.red(), 30);
    };
    struct SIZE_CASE {
        const char* name;
        QSize frame;
    };
    for (const SIZE_CASE& c : {SIZE_CASE{"larger", {700, 520}}, SIZE_CASE{"smaller", {300, 220}}}) {
        SCOPED_TRACE(c.name);
        child_frame_of(view)->resize(c.frame);
        // The rectangle stands in the middle of the world, 300 wide: its inner edges in
        // fractions of the window.
        green_at(0.5, 0.45);
        green_at(0.3, 0.45);
        green_at(0.7, 0.45);
    }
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
    ASSERT_TRUE(run_events_until([&] { return view->RefreshTimerTick() == 0; }, 60000));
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

// The eyedropper asks through the one typed call the buttons use: the middle of the view
// shows the box, its left edge (where a point read with x lost would land) and its top
// left corner do not.
TEST_F(TitleViewTest, TheEyedropperAnswersThePixelUnderAPoint)
{
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150) look=(look (face (rgb 0 0 80)))"), "");
    const int width = view->ClientRect().Width();
    const int height = view->ClientRect().Height();
    const KCOLOR* middle = query_colour_at(view, QPoint(width / 2, height / 2));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(Colour(middle->Pixel().Word()), QColor(0, 0, 204));
    for (const QPoint& outside : {QPoint(0, height / 2), QPoint(1, 1)}) {
        const KCOLOR* colour = query_colour_at(view, outside);
        ASSERT_NE(colour, nullptr);
        EXPECT_NE(Colour(colour->Pixel().Word()), QColor(0, 0, 204)) << outside.x() << "," << outside.y();
    }
    // Outside the picture: no colour.
    EXPECT_EQ(query_colour_at(view, QPoint(-5, height / 2)), nullptr);
}
} // namespace

namespace
{
TEST_F(TitleViewTest, HomeAndEndFollowTheKeyStylePreference)
{
    // Two rows; the cursor at the end of the second.
    QTest::keyClicks(view, "ab");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "cd");
    ASSERT_EQ(BeforeCursor(), "ab|cd");
    const struct {
        const char* name;
        int cg_style;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* learned;
        const char* before_cursor;
    } cases[] = {
        {"Home, Windows style: the row's start", 0, Qt::Key_Home, Qt::NoModifier, "text_cursor rowbegin", "ab|"},
        {"Ctrl+Home, Windows style: the field's start", 0, Qt::Key_Home, Qt::ControlModifier, "text_cursor home", ""},
        {"End, Windows style: the row's end", 0, Qt::Key_End, Qt::NoModifier, "text_cursor rowend", "ab"},
        {"Ctrl+End, Windows style: the field's end", 0, Qt::Key_End, Qt::ControlModifier, "text_cursor end", "ab|cd"},
        {"Home, CG style: the field's start", 1, Qt::Key_Home, Qt::NoModifier, "text_cursor home", ""},
        {"Ctrl+End, CG style: the row's end", 1, Qt::Key_End, Qt::ControlModifier, "text_cursor rowend", "ab"},
        {"Ctrl+Home, CG style: the row's start", 1, Qt::Key_Home, Qt::ControlModifier, "text_cursor rowbegin", ""},
        {"End, CG style: the field's end", 1, Qt::Key_End, Qt::NoModifier, "text_cursor end", "ab|cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetPreferences()->halo_style = c.cg_style;
        const QStringList learned = Learned([&] { QTest::keyClick(view, c.key, c.modifiers); });
        ASSERT_EQ(learned.size(), 1) << learned.join(" / ").toStdString();
        EXPECT_TRUE(learned[0].startsWith(c.learned)) << learned[0].toStdString();
        EXPECT_EQ(BeforeCursor(), c.before_cursor);
    }
}

TEST_F(TitleViewTest, EditingKeysRunTheirCommands)
{
    QTest::keyClicks(view, "abc");
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* learned;
    } cases[] = {
        {"Left", Qt::Key_Left, Qt::NoModifier, "text_cursor left"},
        {"Shift+Left selects", Qt::Key_Left, Qt::ShiftModifier, "text_cursor left"},
        {"Backspace with a selection deletes it", Qt::Key_Backspace, Qt::NoModifier, "text_delete selected"},
        {"Backspace deletes the letter before the cursor", Qt::Key_Backspace, Qt::NoModifier, "text_delete previous"},
        {"Insert switches to typing over", Qt::Key_Insert, Qt::NoModifier, "insert"},
        {"Enter while typing over goes to the next row", Qt::Key_Return, Qt::NoModifier, "text_cursor nextrow"},
        {"Insert switches back", Qt::Key_Insert, Qt::NoModifier, "insert"},
        {"Enter inserts a row end", Qt::Key_Return, Qt::NoModifier, "newline"},
        {"Up goes to the row above", Qt::Key_Up, Qt::NoModifier, "text_cursor up"},
        {"Ctrl+Right goes to the next word", Qt::Key_Right, Qt::ControlModifier, "text_cursor nextword"},
        {"Ctrl+Up in a horizontal field goes up", Qt::Key_Up, Qt::ControlModifier, "text_cursor up"},
        {"Shift+Tab goes to the tab before", Qt::Key_Backtab, Qt::ShiftModifier, "text_cursor prevtab"},
        {"Tab without tab stops goes to the next", Qt::Key_Tab, Qt::NoModifier, "text_cursor nexttab"},
        {"Delete deletes the letter at the cursor", Qt::Key_Delete, Qt::NoModifier, "text_delete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList learned = Learned([&] { QTest::keyClick(view, c.key, c.modifiers); });
        ASSERT_FALSE(learned.isEmpty());
        EXPECT_TRUE(learned.last().startsWith(c.learned)) << learned.last().toStdString();
    }
}

TEST_F(TitleViewTest, DraggingTheMoveHandleRecordsOnePositionAndOneUndoRestoresTheBox)
{
    DNODE* shape = SelectedRectangle();
    ASSERT_NE(shape, nullptr);
    MA_HANDLE* handle = view->GetHandleMarker();
    ASSERT_NE(handle, nullptr);
    const DRECT before = shape->GetBox();
    UNDOER* undoer = get_undoer();
    const QPoint from = view->WorldToClient(before.GetCenter());
    const QPoint to = from + QPoint(30, 0);
    const QStringList learned = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + QPoint(10, 0));
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    });
    ASSERT_EQ(learned.size(), 1) << learned.join(" / ").toStdString();
    EXPECT_TRUE(learned[0].startsWith("position")) << learned[0].toStdString();
    // 30 pixels in world units, on the grid of hundredths the handles measure in.
    const double per_pixel = 1.0 / view->WorldToClientMatrix().m[0];
    const DRECT after = shape->GetBox();
    EXPECT_NEAR(after.left - before.left, 30 * per_pixel, 0.01);
    EXPECT_NEAR(after.top, before.top, 1e-9);
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    shape = SelectedRectangle(false);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetBox(), before);
}

TEST_F(TitleViewTest, EscDuringAHandleDragLeavesTheObjectAlone)
{
    DNODE* shape = SelectedRectangle();
    ASSERT_NE(shape, nullptr);
    const DRECT before = shape->GetBox();
    const QPoint from = view->WorldToClient(before.GetCenter());
    const QStringList learned = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view, from + QPoint(40, 20));
        QTest::keyClick(view, Qt::Key_Escape);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 20));
    });
    EXPECT_TRUE(learned.isEmpty()) << learned.join(" / ").toStdString();
    EXPECT_EQ(shape->GetBox(), before);
}

TEST_F(TitleViewTest, AltArrowsNudgeByTheStepOfTheCursorUnit)
{
    QTest::keyClicks(view, "abcd");
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Right);
    const struct {
        const char* name;
        int unit;
        Qt::Key key;
        const char* learned;
    } cases[] = {
        // Nothing selected: the rest of the row moves right by one coarse step, 10 pixels.
        {"Alt+Right in pixels", PREFERENCE::cursor_pixels, Qt::Key_Right, "position 10. what=rowend -pixel"},
        // Nothing selected: the cursor's row shifts up.
        {"Alt+Up in pixels", PREFERENCE::cursor_pixels, Qt::Key_Up, "shift_row 10. -pixel"},
        // In screen units the coarse step is 2 % of the world height (486 units).
        {"Alt+Left in screen units", PREFERENCE::cursor_screen_units, Qt::Key_Left, "position -9.72 what=rowend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetPreferences()->cursor_unit = c.unit;
        const QStringList learned = Learned([&] { QTest::keyClick(view, c.key, Qt::AltModifier); });
        ASSERT_EQ(learned.size(), 1) << learned.join(" / ").toStdString();
        EXPECT_EQ(learned[0], c.learned);
    }
}

TEST_F(TitleViewTest, ATextToolBandMakesOneFieldAndTheToolReturnsToSelect)
{
    TOOLS_DOC* tools = get_tools_doc(create_hidden);
    ASSERT_NE(tools, nullptr);
    tools->SetTool(TOOLS_DOC::tool_text);
    const int layers = document->GetLayerCount();
    const QStringList learned = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
        QTest::mouseMove(view, QPoint(120, 80));
        QTest::mouseMove(view, QPoint(220, 130));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(220, 130));
    });
    ASSERT_EQ(learned.size(), 1) << learned.join(" / ").toStdString();
    EXPECT_TRUE(learned[0].startsWith("field")) << learned[0].toStdString();
    EXPECT_EQ(document->GetLayerCount(), layers + 1);
    EXPECT_EQ(tools->GetTool(), TOOLS_DOC::tool_select);
    // The new field's box is the band's.
    FIELD* field = dynamic_cast<FIELD*>(document->GetLayer(1));
    ASSERT_NE(field, nullptr);
    const DRECT box = static_cast<DNODE*>(field)->GetBox();
    EXPECT_EQ(view->WorldToClient(DPOINT(box.left, box.top)), QPoint(60, 50));
    EXPECT_EQ(view->WorldToClient(DPOINT(box.right, box.bottom)), QPoint(220, 130));
}

TEST_F(TitleViewTest, ARubberBandWithoutAreaMakesNothing)
{
    TOOLS_DOC* tools = get_tools_doc(create_hidden);
    tools->SetTool(TOOLS_DOC::tool_rectangle);
    const int layers = document->GetLayerCount();
    const QStringList learned = Learned([&] {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
        QTest::mouseMove(view, QPoint(60, 130));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 130));
    });
    EXPECT_TRUE(learned.isEmpty()) << learned.join(" / ").toStdString();
    EXPECT_EQ(document->GetLayerCount(), layers);
}
} // namespace

namespace
{
TEST_F(TitleViewTest, ARollFollowsTheCursorAndScrollsByPages)
{
    // A field of text 40 units high that rolls.
    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
    document->GetCurrentField(KGEN_DOC::field_place_cursor);
    document->SetGraphicType(graphic_roll);
    ASSERT_TRUE(document->IsVerticalScroll());
    const DRECT world = render_world_box();
    for (int row = 0; row < 24; ++row) {
        QTest::keyClicks(view, "row");
        QTest::keyClick(view, Qt::Key_Return);
    }
    // The cursor went below the screen: the view followed it down.
    const DRECT shown = view->VisibleWorldRect();
    EXPECT_LT(shown.top, world.top);
    EXPECT_DOUBLE_EQ(shown.Height(), world.Height());
    DRECT cursor;
    document->GetCursorLetter()->GetFreshWorldBounds(cursor);
    EXPECT_GE(cursor.bottom, shown.bottom);
    EXPECT_LE(cursor.top, shown.top);

    // Back to the start of the text: its top a tenth of the screen below the window's,
    // but never beyond the graphic's top.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    document->GetCursorLetter()->GetFreshWorldBounds(cursor);
    const double top = view->VisibleWorldRect().top;
    EXPECT_NEAR(top, std::min(cursor.top + world.Height() / 10, world.top), 2.0);
    // Page Down scrolls one screen.
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_NEAR(view->VisibleWorldRect().top, top - world.Height(), world.Height() / 50);
    ASSERT_TRUE(WaitUntilSettled());
    // A still graphic does not scroll: the view goes back to the top.
    document->SetGraphicType(graphic_cut);
    view->UpdateScrollSizes();
    EXPECT_DOUBLE_EQ(view->VisibleWorldRect().top, world.top);
}

// What a roll asks of the view of a rolling graphic once it has played: the scroll range,
// then the last screen of the graphic, the cursor kept in sight on the way.
TEST_F(TitleViewTest, TheRollBringsTheViewToTheGraphicsLastScreen)
{
    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
    document->GetCurrentField(KGEN_DOC::field_place_cursor);
    document->SetGraphicType(graphic_roll);
    for (int row = 0; row < 24; ++row) {
        QTest::keyClicks(view, "row");
        QTest::keyClick(view, Qt::Key_Return);
    }
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    const DRECT world = render_world_box();
    ROLL_VIEW_HOOKS* hooks = roll_view_hooks(document);
    ASSERT_EQ(hooks, static_cast<ROLL_VIEW_HOOKS*>(view));
    hooks->UpdateScrollSizes();
    hooks->KeepCursorVisible();
    EXPECT_NEAR(view->VisibleWorldRect().top, world.top, 2.0);
    hooks->ScrollToBottom();
    const DRECT shown = view->VisibleWorldRect();
    EXPECT_LT(shown.top, world.top - world.Height());
    // The last row stands inside the last screen.
    LETTER* last = document->GetCurrentField(KGEN_DOC::field_look)->GetLastLetter(false);
    DRECT bottom;
    last->GetFreshWorldBounds(bottom);
    EXPECT_GE(bottom.bottom, shown.bottom);
    EXPECT_LE(bottom.top, shown.top);
    // A view without an output has no draw buffer to give and puts nothing out.
    if (!view->OutputGraphic()) {
        EXPECT_EQ(hooks->OutputDrawBuffer(), nullptr);
        KPTR<FBUF> picture(new FBUF(8, 8));
        EXPECT_FALSE(hooks->PutOutPicture(*picture));
    }
    ASSERT_TRUE(WaitUntilSettled());
}

TEST_F(TitleViewTest, PageDownOnAStillGraphicStepsThroughTheLayers)
{
    ASSERT_EQ(Run("rectangle box=(fbox 100 -100 -150 150)"), "");
    ASSERT_EQ(Run("rectangle box=(fbox 50 -50 -50 50)"), "");
    QStringList learned = Learned([&] { QTest::keyClick(view, Qt::Key_PageDown); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_TRUE(learned[0].startsWith("layer_select layer")) << learned[0].toStdString();
    learned = Learned([&] { QTest::keyClick(view, Qt::Key_PageDown); });
    ASSERT_EQ(learned.size(), 1);
    EXPECT_TRUE(learned[0].startsWith("layer_select next")) << learned[0].toStdString();
}

// Typing keys where the current node cannot take typing are refused with a word and the
// system's beep: a layer selected by the keys in a graphic with text says to press Esc, and
// Esc goes back to the cursor's place in the text; a graphic without text says to click,
// and Esc there only deselects (no field is made).
TEST_F(TitleViewTest, TypingKeysNothingCanTakeSayWhyAndEscGoesBackToTheText)
{
    QStringList shown;
    int beeps = 0;
    // The status line noted here for the test, the program's put back after it.
    struct NOTED_STATUS {
        const STATUS_LINE_HOOKS program = status_line_hooks();
        ~NOTED_STATUS() { set_status_line_hooks(program); }
    } status;
    STATUS_LINE_HOOKS noting = status.program;
    noting.set_status_text = [&shown](const QString& text) { shown << text; };
    noting.beep = [&beeps](int, int) { ++beeps; };
    set_status_line_hooks(noting);
    const auto refused = [&](const QString& said) {
        shown.clear();
        beeps = 0;
        QTest::keyClicks(view, "xy");
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Backspace);
        EXPECT_EQ(beeps, 4);
        EXPECT_EQ(shown.count(said), 4) << shown.join(" | ").toStdString();
    };

    QTest::keyClicks(view, "ab");
    ASSERT_NE(SelectedRectangle(), nullptr);
    // (The field's text is read once Esc has gone: reading it puts the cursor back.)
    refused(QStringLiteral("A layer is selected: press Esc to type in the text"));
    const QStringList learned = Learned([&] { QTest::keyClick(view, Qt::Key_Escape); });
    ASSERT_EQ(learned.size(), 2) << learned.join(" | ").toStdString() << "; current "
                                 << (document->GetCurrentNode() ? document->GetCurrentNode()->GetClassName() : QString())
                                        .toStdString()
                                 << ", selected " << document->GetSelectedCount();
    EXPECT_EQ(learned[0], "select clear");
    EXPECT_TRUE(learned[1].startsWith("text_cursor nearest")) << learned[1].toStdString();
    QTest::keyClicks(view, "c");
    EXPECT_EQ(FieldText(), "abc");

    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_NE(SelectedRectangle(), nullptr);
    refused(QStringLiteral("Nothing here takes typing: click in the graphic to place the text cursor"));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(document->GetLayerCount(), 1);
    EXPECT_EQ(document->GetSelectedCount(), 0);
}

TEST_F(TitleViewTest, TheMarkersStandOverThePictureAndGoWhenStale)
{
    QTest::keyClicks(view, "Hi");
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_GT(view->Markers().Count(), 0);
    // The screen is the picture with the markers over it: they differ where a marker is.
    const QImage shown = view->Shown();
    const QImage* picture = view->DisplayBuffer();
    ASSERT_NE(picture, nullptr);
    int different = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            different += shown.pixel(x, y) != picture->pixel(x, y);
    EXPECT_GT(different, 0);
    // The window shows the screen.
    EXPECT_EQ(view->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, shown.width(), shown.height()),
              shown.convertToFormat(QImage::Format_RGB32));
}
} // namespace

namespace
{
// Each key paints only the band it changed onto the screen, the markers over it: after a
// run of keys the screen is the one a window of that graphic painted whole shows.
TEST_F(TitleViewTest, TheScreenAfterTypedKeysIsTheScreenPaintedWhole)
{
    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_EQ(Run("field box=(fbox 100 -100 -300 300) font=(font \"Liberation Sans\" size=40.) "
                  "look=(look (face @white) (edge @black size=3.)) string=\"News at ten\""),
              "");
    document->GetCurrentField(KGEN_DOC::field_place_cursor);
    ASSERT_EQ(Run("text_cursor end"), "");
    ASSERT_TRUE(WaitUntilSettled());
    const QSize size = child_frame_of(view)->size();
    struct CASE {
        const char* name;
        const char* keys;
        int backspaces;
        std::vector<const char*> commands;   // run after the keys
    } cases[] = {
        {"letters at the end", "xyz", 0, {}},
        {"letters typed and taken back", "ab", 2, {}},
        {"a letter taken back where nothing was typed", "", 1, {}},
        {"a letter typed and undone", "q", 0, {"undo"}},
        {"a letter typed, undone and redone", "w", 0, {"undo", "redo"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClicks(view, c.keys);
        for (int i = 0; i < c.backspaces; ++i)
            QTest::keyClick(view, Qt::Key_Backspace);
        for (const char* command : c.commands) {
            ASSERT_TRUE(WaitUntilSettled());
            ASSERT_EQ(Run(QString::fromLatin1(command)), "") << command;
        }
        ASSERT_TRUE(WaitUntilSettled());
        const QImage typed = view->Shown().copy();
        ASSERT_FALSE(typed.isNull());
        // A window of another size and back: its screen is made anew and painted whole.
        child_frame_of(view)->resize(size + QSize(40, 30));
        ASSERT_TRUE(WaitUntilSettled());
        child_frame_of(view)->resize(size);
        ASSERT_TRUE(WaitUntilSettled());
        const QImage whole = view->Shown();
        ASSERT_EQ(whole.size(), typed.size());
        int different = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                different += whole.pixel(x, y) != typed.pixel(x, y);
        EXPECT_EQ(different, 0);
    }
}

TEST_F(TitleViewTest, LettersArePaintedInsideTheirBoundsAndNowhereElse)
{
    // A field of large white letters.
    ASSERT_EQ(Run("@root = root"), "");
    ASSERT_EQ(Run("field box=(fbox 120 -120 -300 300) font=(font \"Liberation Sans\" size=90.) "
                  "look=(look (face @white)) string=\"Hello\""),
              "");
    ASSERT_TRUE(WaitUntilSettled());

    // The letters' drawn bounds on the screen, a pixel of smoothing around them.
    std::vector<QRect> letters;
    FIELD* field = document->GetField(1);
    ASSERT_NE(field, nullptr);
    for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter()) {
        if (letter->Code() == 10)
            continue;
        const DRECT drawn = letter->GetDrawnWorldBounds(nullptr);
        const QPoint a = view->WorldToClient(DPOINT(drawn.left, drawn.top));
        const QPoint b = view->WorldToClient(DPOINT(drawn.right, drawn.bottom));
        letters.push_back(QRect(a, b).normalized().adjusted(-2, -2, 2, 2));
    }
    ASSERT_EQ(letters.size(), 5u);
    // The picture without the markers: the background where no letter is, and each
    // letter's area has pixels of the letter.
    const QImage* picture = view->DisplayBuffer();
    ASSERT_NE(picture, nullptr);
    const QRgb background = picture->pixel(2, 2);
    std::vector<int> inside(letters.size(), 0);
    int outside_differs = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            const bool differs = picture->pixel(x, y) != background;
            bool in = false;
            for (size_t i = 0; i < letters.size(); ++i)
                if (letters[i].contains(x, y)) {
                    in = true;
                    inside[i] += differs;
                }
            if (!in)
                outside_differs += differs;
        }
    EXPECT_EQ(outside_differs, 0);
    for (size_t i = 0; i < letters.size(); ++i)
        EXPECT_GT(inside[i], 20) << "letter " << i;

    // For people to look at.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    EXPECT_TRUE(view->grab().save(folder + QStringLiteral("/title_view_letters.png")));
}
} // namespace

namespace
{
// Clicks an operator makes into a title with the select tool, real presses on the view at
// the height of a row near its start: the text cursor goes to the row under the click.
TEST_F(TitleViewTest, AClickPutsTheCursorOnTheRowUnderIt)
{
    // Where the rows of a new graphic's field stand: three typed rows measured.
    for (const char* row : {"one", "two", "three"}) {
        QTest::keyClicks(view, row);
        QTest::keyClick(view, Qt::Key_Return);
    }
    ASSERT_TRUE(WaitUntilSettled());
    FIELD* measured = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(measured, nullptr);
    ASSERT_GE(measured->GetRowCount(), 3);
    DRECT first, second;
    measured->GetRowStart(0, false)->GetFreshWorldBounds(first);
    measured->GetRowStart(1, false)->GetFreshWorldBounds(second);
    const double top_row = (first.top + first.bottom) / 2;
    const double pitch = (first.top + first.bottom) / 2 - (second.top + second.bottom) / 2;
    ASSERT_GT(pitch, 10.0);
    // Clear of the field's frame, where a click picks the field rather than a place in it.
    const double left = first.left + pitch / 2;

    struct CASE {
        const char* name;
        const char* typed;   // rows typed before the click, '|' for Enter
        int clicked_row;     // the row whose height is clicked
        int cursor_row;      // the row the cursor goes to
        int rows_before;     // the text before the cursor after the click, '|' ending a row
    };
    const CASE cases[] = {
        {"an empty title, the first row", "", 1, 1, 0},
        // Below the last row of a field whose last letter is the nearest: rows are added
        // down to the clicked one.
        {"an empty title, the third row", "", 3, 3, 2},
        {"an empty title, the second row", "", 2, 2, 1},
        {"a title of two rows, the first", "alpha|beta", 1, 1, 0},
        {"a title of two rows, the second", "alpha|beta", 2, 2, 1},
        {"a title of three rows, the second", "alpha|beta|gamma", 2, 2, 1},
        {"a title of three rows, the third", "alpha|beta|gamma", 3, 3, 2},
        // Below the last row at its start the nearest letter is that row's first: the
        // cursor goes there, no row is added (rows are added only when the letter found
        // is the field's last).
        {"a title of two rows, two rows below its start", "alpha|beta", 4, 2, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NewGraphic();
        ASSERT_TRUE(WaitUntilSettled());
        for (const QString& row : QString::fromLatin1(c.typed).split(u'|', Qt::SkipEmptyParts)) {
            if (document->GetCurrentFieldText().trimmed().size() > 0)
                QTest::keyClick(view, Qt::Key_Return);
            QTest::keyClicks(view, row);
        }
        ASSERT_TRUE(WaitUntilSettled());
        const QPoint at = view->WorldToClient(DPOINT(left, top_row - (c.clicked_row - 1) * pitch));
        ASSERT_TRUE(view->rect().contains(at));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(WaitUntilSettled());
        EXPECT_EQ(BeforeCursor().count(u'|'), c.rows_before) << qPrintable(BeforeCursor());
        // The cursor's letter stands on the clicked row.
        DRECT cursor;
        document->GetCursorLetter()->GetFreshWorldBounds(cursor);
        const double cursor_middle = (cursor.top + cursor.bottom) / 2;
        EXPECT_NEAR(cursor_middle, top_row - (c.cursor_row - 1) * pitch, pitch / 2);
    }

    // On the field's frame the click picks the field, whatever row it is beside: no row is
    // added, no text cursor placed.
    NewGraphic();
    ASSERT_TRUE(WaitUntilSettled());
    FIELD* empty = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(empty, nullptr);
    const int rows = empty->GetRowCount();
    const QPoint on_frame = view->WorldToClient(DPOINT(first.left, top_row - 2 * pitch));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, on_frame);
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(empty->IsSelected());
    EXPECT_EQ(empty->GetRowCount(), rows);
}

// The view follows the cursor of a graphic that scrolls: typing past the window's bottom
// edge of a roll, or its right edge of a crawl, scrolls the window to the cursor, and
// Ctrl+End after Ctrl+Home shows the end of the text.
TEST_F(TitleViewTest, TheViewFollowsTheCursorPastItsEdges)
{
    struct CASE {
        const char* name;
        int graphic_type;
        int rows;            // rows typed, Enter after each
        int letters_a_row;
    };
    const CASE cases[] = {
        {"a roll typed past the bottom", graphic_roll, 30, 6},
        {"a crawl typed past the right edge", graphic_crawl, 1, 120},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NewGraphic();
        ASSERT_EQ(Run("field box=(fbox 200 -200 -250 250) font=(font size=40.)"), "");
        document->GetCurrentField(KGEN_DOC::field_place_cursor);
        document->SetGraphicType(c.graphic_type);
        // A crawl composed across (the setting's choice; by default a crawl composes down).
        if (c.graphic_type == graphic_crawl) {
            document->SetVerticalScroll(0);
            document->SetHorizontalScroll(1);
        }
        view->UpdateScrollSizes();
        const auto cursor_shown = [this] {
            DRECT cursor;
            document->GetCursorLetter()->GetFreshWorldBounds(cursor);
            const DRECT shown = view->VisibleWorldRect();
            return cursor.left >= shown.left - 1 && cursor.right <= shown.right + 1 && cursor.top <= shown.top + 1 &&
                   cursor.bottom >= shown.bottom - 1;
        };
        for (int row = 0; row < c.rows; ++row) {
            QTest::keyClicks(view, QString(c.letters_a_row, u'w'));
            if (c.rows > 1)
                QTest::keyClick(view, Qt::Key_Return);
        }
        EXPECT_TRUE(cursor_shown()) << "after typing";
        QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_TRUE(cursor_shown()) << "after Ctrl+Home";
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_TRUE(cursor_shown()) << "after Ctrl+End";
        ASSERT_TRUE(WaitUntilSettled());
    }
    document->SetGraphicType(graphic_cut);
    view->UpdateScrollSizes();
}
} // namespace

namespace
{
// The markers of one kind in the view's list.
std::vector<MARKER*> markers_of(KGEN_VIEW* view, const KCLASS* kind)
{
    std::vector<MARKER*> found;
    for (int i = 0; i < view->Markers().Count(); ++i)
        if (MARKER* marker = view->Markers().At(i); marker->GetKClass() == kind)
            found.push_back(marker);
    return found;
}

// Pixels of the window's screenshot inside the rectangle that the rendered picture does
// not have there: what the markers drew.
int marker_pixels(const QImage& grab, const QImage& picture, const QRect& area)
{
    int count = 0;
    const QRect inside = area.intersected(grab.rect()).intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (grab.pixel(x, y) & 0xFFFFFF) != (picture.pixel(x, y) & 0xFFFFFF);
    return count;
}

// Pixels of the window's screenshot in the column, between the two rows, that are red.
int red_pixels(const QImage& grab, int x, int top, int bottom)
{
    int count = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, grab.height() - 1); ++y) {
        const QColor colour(grab.pixel(x, y));
        count += colour.red() > 160 && colour.green() < 90 && colour.blue() < 90;
    }
    return count;
}

void save_for_people(QWidget* view, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    EXPECT_TRUE(view->grab().save(folder + u'/' + name));
}

// A click in the empty part of a row puts the cursor there: the typed text starts at the
// clicked place behind a left indent, which the view marks with its "[" symbol; the next
// row typed after Enter starts at the margin, without one. A click at the row's start
// types there with no indent and no symbol; with the tab stop markers turned off in the
// preferences the symbol goes while the indent stays.
TEST_F(TitleViewTest, TypingAtAClickInARowsFreeSpaceStartsThereBehindAnIndentMarker)
{
    struct CASE {
        const char* name;
        double across;    // the click's place from the box's left, in parts of its width
        bool indented;
    };
    const CASE cases[] = {
        {"a third of the way across", 1.0 / 3, true},
        {"half way across", 0.5, true},
        {"at the row's start", 0.0, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        NewGraphic();
        ASSERT_TRUE(WaitUntilSettled());
        FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
        ASSERT_NE(field, nullptr);
        const DRECT box = field->GetBox();
        DRECT row;
        field->GetRowStart(0, false)->GetFreshWorldBounds(row);
        const double clicked_x = box.left + (box.right - box.left) * c.across;
        const QPoint at = view->WorldToClient(DPOINT(clicked_x + (c.indented ? 0.0 : 1.0), (row.top + row.bottom) / 2));
        ASSERT_TRUE(view->rect().contains(at));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at);
        QTest::keyClicks(view, "abc");
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClicks(view, "def");
        ASSERT_TRUE(WaitUntilSettled());

        // The first row: an indent code, then the text where the click was.
        LETTER* first = field->GetRowStart(0, false);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Code() == 11, c.indented) << int(first->Code());
        LETTER* a = first->Code() == 11 ? first->GetNextLetter() : first;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->Code(), u'a');
        // Within a third of a line: a letter's breadth.
        const double space = (row.top - row.bottom) / 3;
        DRECT a_bounds;
        a->GetFreshWorldBounds(a_bounds);
        if (c.indented)
            EXPECT_NEAR(a_bounds.left, clicked_x, space) << "the text starts where the click was";
        // The second row starts at the margin.
        LETTER* second = field->GetRowStart(1, false);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->Code(), u'd');
        DRECT d_bounds;
        second->GetFreshWorldBounds(d_bounds);
        EXPECT_NEAR(d_bounds.left, box.left, space);

        // The indent's symbol: one, on the first row, just before the text.
        const std::vector<MARKER*> indents = markers_of(view, &MA_TAB::kclass_MA_TAB);
        ASSERT_EQ(indents.size(), c.indented ? 1u : 0u);
        const QImage* picture = view->DisplayBuffer();
        ASSERT_NE(picture, nullptr);
        const QImage grab = view->grab().toImage();
        if (c.indented) {
            const MA_TAB* indent = static_cast<MA_TAB*>(indents[0]);
            EXPECT_EQ(indent->Kind(), 11);
            const QRect symbol(indent->Bounds().left, indent->Bounds().top,
                               indent->Bounds().right - indent->Bounds().left + 1,
                               indent->Bounds().bottom - indent->Bounds().top + 1);
            const QPoint a_left = view->WorldToClient(DPOINT(a_bounds.left, (a_bounds.top + a_bounds.bottom) / 2));
            EXPECT_LE(symbol.right(), a_left.x() + 1);
            EXPECT_GE(symbol.right(), a_left.x() - symbol.height());
            EXPECT_TRUE(view->WorldToClient(DPOINT(clicked_x, row.top)).y() <= symbol.center().y() &&
                        symbol.center().y() <= view->WorldToClient(DPOINT(clicked_x, row.bottom)).y());
            // The screen shows it: its left stroke is drawn down the whole symbol.
            EXPECT_GE(marker_pixels(grab, *picture, QRect(symbol.left(), symbol.top(), 1, symbol.height())),
                      symbol.height() - 2);
            save_for_people(view, QStringLiteral("title_view_indent_marker.png"));

            // Turned off in the preferences, the symbol goes and the indent stays.
            ASSERT_EQ(Run("edit @preference tab_stops=0"), "");
            ASSERT_TRUE(WaitUntilSettled());
            EXPECT_TRUE(markers_of(view, &MA_TAB::kclass_MA_TAB).empty());
            EXPECT_EQ(marker_pixels(view->grab().toImage(), *view->DisplayBuffer(), symbol), 0);
            EXPECT_EQ(field->GetRowStart(0, false)->Code(), 11);
            ASSERT_EQ(Run("edit @preference tab_stops=1"), "");
        }
        // Nothing marks the second row's start.
        const QPoint d_left = view->WorldToClient(DPOINT(d_bounds.left, (d_bounds.top + d_bounds.bottom) / 2));
        for (MARKER* marker : markers_of(view, &MA_TAB::kclass_MA_TAB))
            EXPECT_FALSE(marker->Bounds().top <= d_left.y() && d_left.y() <= marker->Bounds().bottom);
    }
}

// Text typed past the safe title area is crossed by the safe title lines, the dotted red
// lines along the area's edges across the whole window; with the lines turned off in the
// preferences nothing red is drawn there.
TEST_F(TitleViewTest, TextRunningPastTheSafeAreaIsCrossedByTheSafeTitleLines)
{
    ASSERT_EQ(Run("edit @preference safe_title=1"), "");
    // A field wider than the safe area that does not wrap, beside the new graphic's own
    // field (whose box is the safe area, its outline drawn over the lines).
    ASSERT_EQ(Run("field box=(fbox 150 -150 -310 310) font=(font size=50.) wordwrap=0 string=\"ww\""), "");
    ASSERT_TRUE(WaitUntilSettled());
    FIELD* field = document->GetField(document->GetLayerCount());
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->GetBox().left, -310.0);
    DRECT start;
    field->GetRowStart(0, false)->GetFreshWorldBounds(start);
    // The operator clicks into its first row left of the safe area, and types.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                      view->WorldToClient(DPOINT(field->GetBox().left + 25, (start.top + start.bottom) / 2)));
    ASSERT_TRUE(WaitUntilSettled());
    ASSERT_EQ(document->GetCurrentField(KGEN_DOC::field_look), field);
    QTest::keyClicks(view, QString(40, u'w'));
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_EQ(field->GetRowCount(), 1);
    const DRECT safe = get_safe_title_box()->rect;
    DRECT row;
    field->GetRowStart(0, false)->GetFreshWorldBounds(row);
    LETTER* last = field->GetLastLetter(false)->GetPrevLetter();
    ASSERT_NE(last, nullptr);
    DRECT last_bounds;
    last->GetFreshWorldBounds(last_bounds);
    ASSERT_GT(last_bounds.right, safe.right) << "the text runs past the safe area";

    ASSERT_EQ(markers_of(view, &MA_SAFE::kclass_MA_SAFE).size(), 1u);
    const QPoint edge = view->WorldToClient(DPOINT(safe.right, row.top));
    const int row_bottom = view->WorldToClient(DPOINT(safe.right, row.bottom)).y();
    ASSERT_GT(row_bottom - edge.y(), 10);
    // Dotted: every other pixel of the line is red, over the letters too.
    EXPECT_GE(red_pixels(view->grab().toImage(), edge.x(), edge.y(), row_bottom), (row_bottom - edge.y()) / 3);
    // And along the whole window, above and below the text.
    EXPECT_GE(red_pixels(view->grab().toImage(), edge.x(), 0, view->height() - 1), view->height() / 3);
    save_for_people(view, QStringLiteral("title_view_safe_lines.png"));

    ASSERT_EQ(Run("edit @preference safe_title=0"), "");
    ASSERT_TRUE(WaitUntilSettled());
    EXPECT_TRUE(markers_of(view, &MA_SAFE::kclass_MA_SAFE).empty());
    EXPECT_EQ(red_pixels(view->grab().toImage(), edge.x(), 0, view->height() - 1), 0);
    ASSERT_EQ(Run("edit @preference safe_title=1"), "");
}
} // namespace

namespace
{
// Dragging with the select tool selects the letters the drag crosses; a drag that comes
// back to where it started selects nothing and leaves the cursor where the press put it,
// in the free space after the row too.
TEST_F(TitleViewTest, ADragSelectsTheLettersItCrossesAndOneBackToItsStartSelectsNothing)
{
    QTest::keyClicks(view, "Hello world");
    ASSERT_TRUE(WaitUntilSettled());
    FIELD* field = document->GetCurrentField(KGEN_DOC::field_look);
    ASSERT_NE(field, nullptr);
    std::vector<LETTER*> letters;
    for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
        letters.push_back(letter);
    ASSERT_GE(letters.size(), 11u);
    const auto client_at = [this](LETTER* letter, double fraction) {
        DRECT bounds;
        letter->GetFreshWorldBounds(bounds);
        return view->WorldToClient(
            DPOINT(bounds.left + (bounds.right - bounds.left) * fraction, (bounds.top + bounds.bottom) / 2));
    };
    const auto selected = [&] {
        QString text;
        for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
            if (letter->IsSelected())
                text += letter->Code() == 10 ? QChar('|') : QChar(letter->Code());
        return text;
    };
    const auto drag = [this](const QPoint& from, const std::vector<QPoint>& through, const QPoint& to) {
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        for (const QPoint& at : through)
            QTest::mouseMove(view, at);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        return WaitUntilSettled();
    };

    // From the first letter's left edge to past the fifth letter's middle.
    ASSERT_TRUE(drag(client_at(letters[0], 0.1), {client_at(letters[2], 0.5)}, client_at(letters[4], 0.9)));
    EXPECT_EQ(selected(), QStringLiteral("Hello"));

    // Out and back to the start: nothing selected, the cursor before the letter pressed.
    const QPoint start = client_at(letters[6], 0.1);
    ASSERT_TRUE(drag(start, {client_at(letters[8], 0.5), client_at(letters[10], 0.9)}, start));
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(document->GetCursorLetter(), letters[6]);

    // In the free space after the row: the place pressed stays the cursor's place.
    DRECT end;
    field->GetLastLetter(false)->GetFreshWorldBounds(end);
    const DRECT box = field->GetBox();
    const double free_x = end.left + (box.right - end.left) / 2;
    const QPoint in_free = view->WorldToClient(DPOINT(free_x, (end.top + end.bottom) / 2));
    ASSERT_TRUE(drag(in_free, {client_at(letters[8], 0.5)}, in_free));
    EXPECT_EQ(selected(), QString());
    EXPECT_EQ(document->GetCursorLetter(), field->GetLastLetter(false));
    EXPECT_NEAR(field->GetCursorOffsetAlong(), free_x - end.left, (end.top - end.bottom) / 3);
}
} // namespace
