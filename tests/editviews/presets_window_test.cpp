// The presets window and the Current Style window on the real desktop: the eight buttons
// rendered, a right click storing the style and a left click selecting it (each learned
// and one undo step) with the selected letters taking it, Shift+F3, the menu entry of a
// preset with its check mark, the sample window's pair, sample text and rectangle and its
// pixels on the window colour, the keypad line in the menu bar, the preset macros dialog
// (letters, the file chooser, typing in a row), and screenshots for people to look at.
#include "core/fstring.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/style/keypad_line_window.h"
#include "editviews/style/letter_button.h"
#include "editviews/style/preset_macros_dialog.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/presets_window.h"
#include "editviews/style/sample_window.h"
#include "editviews/style/script_support.h"
#include "editviews/style/style_doc.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/shape.h"
#include "pixels/color_shader.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "shell/child_frame.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "shell/window_layout.h"
#include "support/desktop_test_support.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{
// Works the presets window, the Current Style window, the keypad line and the macros dialog
// through real widgets, sending clicks and keys and then comparing documents, undo titles, learned
// commands and drawn pictures. A document is fetched from the manager with create_visible, and its
// frame leads to the view and the view's buttons. Button pictures come from idle work, so a test
// runs idle passes until no work is left before it looks at one. The sample text, the settings and
// the preferences are shared state, which tests set themselves and in part put back.
class PresetsWindow : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Clears a sample text that an earlier test may have left, since it would replace the
        // characters the sample window shows.
        set_sample_text(QString());
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the text goes while the desktop still stands.
        set_sample_text(QString());
        DesktopTest::TearDown();
    }
    PRESETS_DOC* ShowPresets()
    {
        auto* presets = dynamic_cast<PRESETS_DOC*>(manager->GetDocument(kind_presets, create_visible));
        Settle();
        return presets;
    }
    // Null if the document has no window or the window holds another kind of view, so callers
    // check before use.
    static PRESETS_VIEW* ViewOf(PRESETS_DOC* presets)
    {
        CHILD_FRAME* window = frame_of_document(presets);
        return window ? dynamic_cast<PRESETS_VIEW*>(window->GetView()) : nullptr;
    }
    static int RenderAll(const std::function<int()>& idle)
    {
        int passes = 0;
        // The callback returns nonzero while work is left. The limit turns work that never ends
        // into a finished loop, so the checks after it can fail where the test would otherwise
        // hang.
        while (idle() && passes < 200000)
            ++passes;
        return passes;
    }
    // The graphic drawn whole, small.
    static QImage Drawn(KGEN_DOC* graphic)
    {
        DMATRIX transform;
        // Maps the whole world box onto 360 by 243 pixels, the size also given to the renderer and
        // its raster; the three have to agree for the graphic to fill the picture.
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, 360, 243));
        KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(graphic, nullptr, INT_RECT(0, 0, 360, 243), transform,
                                                       VIDEO_RASTER(360, 243, aspect_4x3), 4,
                                                       KGEN_RENDERER::mode_all));
        // The whole picture is marked for drawing first, then rendered to the end in one call.
        renderer->InvalidateRect(INT_RECT(0, 0, 360, 243));
        renderer->RenderAll();
        FBUF* target = renderer->Target();
        QImage image(target->Width(), target->Height(), QImage::Format_ARGB32_Premultiplied);
        // Copied row by row, because a QImage may pad its lines. The copy also outlives the
        // renderer, whose buffer is only borrowed here.
        for (int y = 0; y < target->Height(); ++y)
            std::copy(target->Row(y), target->Row(y) + target->Width(), reinterpret_cast<uint32_t*>(image.scanLine(y)));
        return image;
    }
    static QString OutputFolder()
    {
        // A folder beside the one of the test program, created when needed; the pictures stay
        // there after the run.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
        QDir().mkpath(folder);
        return folder;
    }
    // The Current Style window, shown for a style of that look in DejaVu Sans at 30.
    SAMPLE_VIEW* ShowCurrentStyle(const QString& look, SAMPLE_DOC*& sample)
    {
        // The style document is fetched before the commands that change it, and without showing a
        // window.
        EXPECT_NE(get_style_doc(create_hidden), nullptr);
        execute_command_text(QStringLiteral("look_replace ") + look);
        execute_command_text(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=30"));
        // Hands the document back through the reference. It is null when the window could not be
        // made, and the function then returns null as well.
        sample = dynamic_cast<SAMPLE_DOC*>(manager->GetDocument(kind_sample, create_visible));
        if (!sample)
            return nullptr;
        Settle();
        CHILD_FRAME* window = frame_of_document(sample);
        return window ? dynamic_cast<SAMPLE_VIEW*>(window->GetView()) : nullptr;
    }
    KGEN_DOC* TypedGraphic(const QString& text)
    {
        auto* graphic = dynamic_cast<KGEN_DOC*>(Preview());
        EXPECT_NE(graphic, nullptr);
        execute_command_text(QStringLiteral("field box=(fbox 100 -100 -200 200)"));
        // The text goes between quotes as it is, so it must not contain a quote itself.
        execute_command_text(QStringLiteral("type \"%1\"").arg(text));
        return graphic;
    }
};

TEST_F(PresetsWindow, ClicksOnTheButtonsSetAndSelectPresetsAsOneLearnedStepEach)
{
    STYLE_DOC* style = get_style_doc(create_hidden);
    ASSERT_NE(style, nullptr);
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_NE(presets, nullptr);
    PRESETS_VIEW* view = ViewOf(presets);
    ASSERT_NE(view, nullptr);
    // The pictures do not exist before the idle passes have run to the end.
    RenderAll([&] { return view->OnIdleUpdate(0); });
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        ASSERT_NE(view->Button(n), nullptr) << n;
        EXPECT_NE(view->Button(n)->Picture(), nullptr) << n;
    }
    // Rendered presets are not rendered again on later passes.
    const int passes = view->Button(2)->PassCount();
    view->OnIdleUpdate(0);
    // An unchanged pass count shows that a finished button is left alone when nothing about its
    // preset changed.
    EXPECT_EQ(view->Button(2)->PassCount(), passes);

    KGEN_DOC* graphic = TypedGraphic(QStringLiteral("Hello"));
    ASSERT_NE(graphic, nullptr);
    // The letters must be selected for the left click below to reach them and not just the current
    // style.
    graphic->SelectAll(true);
    ASSERT_TRUE(graphic->HasSelection());
    const QImage before = Drawn(graphic);

    // The right click stores the current style.
    execute_command_text(QStringLiteral("look_replace (look (face (rgb 100 0 0)) (edge (rgb 0 0 100) size=6))"));
    // Recording stays on across both clicks, so the learned text collects the commands of each.
    Recording() = true;
    QTest::mouseClick(view->Button(3), Qt::RightButton);
    EXPECT_TRUE(Learned().contains(QStringLiteral("set_style_preset 3"))) << Learned().join('|').toStdString();
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("style preset"));
    // The slot now matches the red look with the blue edge that was set just before the click.
    EXPECT_TRUE(presets->GetLook(3)->IsEquivalent(style->GetLook()));

    // Another style, then the left click brings preset 3 back onto the selected letters.
    execute_command_text(QStringLiteral("select_style_preset 1"));
    // Selected again before the picture is taken, so that both pictures are drawn in the same
    // state and differ by the click alone.
    graphic->SelectAll(true);
    const QImage plain = Drawn(graphic);
    QTest::mouseClick(view->Button(3), Qt::LeftButton);
    Recording() = false;
    EXPECT_TRUE(Learned().contains(QStringLiteral("select_style_preset 3"))) << Learned().join('|').toStdString();
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("style preset"));
    EXPECT_EQ(presets->FindCurrentPreset(), 3);
    const QImage styled = Drawn(graphic);
    // The pictures must differ here, or the comparisons after undo and redo would prove nothing.
    EXPECT_NE(styled, plain);
    (void)before;

    // One undo puts the letters back as they were drawn before the click.
    undoer->Undo();
    // The whole picture is compared, which catches a letter left half restored.
    EXPECT_EQ(Drawn(graphic), plain);
    undoer->Redo();
    EXPECT_EQ(Drawn(graphic), styled);
    graphic->SelectAll(false);

    // The button of the current preset is checked.
    view->OnIdleUpdate(0);
    // The view sets the check marks in an idle pass with count 0, which is why one runs before
    // this.
    EXPECT_EQ(view->Button(3)->GetCheck(), 1);
    EXPECT_EQ(view->Button(1)->GetCheck(), 0);
}

TEST_F(PresetsWindow, ShiftF3SelectsPresetThreeAndItsMenuEntryNamesTheFont)
{
    STYLE_DOC* style = get_style_doc(create_hidden);
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_TRUE(style && presets);
    execute_command_text(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=80"));
    execute_command_text(QStringLiteral("set_style_preset 3"));
    // Moves away from preset 3, so the key press has a change to make.
    execute_command_text(QStringLiteral("select_style_preset 5"));
    ASSERT_EQ(presets->FindCurrentPreset(), 5);

    // The frame is made the active window before it gets the key.
    frame->activateWindow();
    QTest::keyClick(frame, Qt::Key_F3, Qt::ShiftModifier);
    Settle();
    EXPECT_EQ(presets->FindCurrentPreset(), 3);
    EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("style preset"));

    // Asks the frame and not the presets document, which shows that the entry's state travels
    // through the main window to the menu.
    const COMMAND_UI entry = frame->UpdateCommand(id_select_preset_base + 3);
    EXPECT_EQ(entry.text, QStringLiteral("3 - DejaVu Sans 80.\tShift+F3"));
    EXPECT_TRUE(entry.checked);
    // Preset 5 was current before the key press, so its mark must have gone.
    EXPECT_FALSE(frame->UpdateCommand(id_select_preset_base + 5).checked);
    EXPECT_EQ(frame->UpdateCommand(id_set_preset_base + 3).text, QStringLiteral("3 - DejaVu Sans 80.\t03"));
    EXPECT_EQ(presets->LampState(3), 1);

    // A picture of the window for people to look at.
    PRESETS_VIEW* view = ViewOf(presets);
    ASSERT_NE(view, nullptr);
    // The buttons are rendered to the end first, so the picture saved below shows finished
    // presets.
    RenderAll([&] { return view->OnIdleUpdate(0); });
    const QImage shot = frame_of_document(presets)->grab().toImage();
    EXPECT_TRUE(shot.save(OutputFolder() + QStringLiteral("/presets.png")));
}

TEST_F(PresetsWindow, ButtonsAtSizeEightyAndLayoutsThatCannotBeSelected)
{
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_NE(presets, nullptr);
    PRESETS_VIEW* view = ViewOf(presets);
    ASSERT_NE(view, nullptr);
    PREFERENCE* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);

    // Every preset shows at size 80 while the preference is off; the presets keep their
    // own sizes (the button renders a copy).
    KPTR<FONT> small(static_cast<FONT*>(presets->GetFont(2)->Clone()));
    // A size other than 80 is needed to tell the shown size from the preset's own.
    small->SetSize(20.0);
    presets->SetFont(2, small.get());
    const double kept = presets->GetFont(2)->size;
    preferences->show_actual_font_size = 0;
    // Updates the one button at once, without waiting for an idle pass.
    view->UpdateButton(2);
    ASSERT_NE(view->Button(2)->SampleFont(), nullptr);
    EXPECT_DOUBLE_EQ(view->Button(2)->SampleFont()->size, 80.0);
    // The enlargement belongs to the button's copy. Were the preset itself changed, its size 20
    // would be lost for good.
    EXPECT_DOUBLE_EQ(presets->GetFont(2)->size, kept);
    preferences->show_actual_font_size = 1;
    view->UpdateButton(2);
    EXPECT_DOUBLE_EQ(view->Button(2)->SampleFont()->size, kept);

    // A layout that cannot be selected becomes the current one, once.
    KPTR<FONT> foreign(static_cast<FONT*>(presets->GetFont(4)->Clone()));
    // Stores a layout the update below is expected to replace.
    foreign->SetKeyboard(QStringLiteral("000003FF"));
    presets->SetFont(4, foreign.get());
    view->UpdateButton(4);
    // Fetched anew after the update, since replacing the layout may have put another object into
    // the slot.
    FONT* rewritten = presets->GetFont(4);
    EXPECT_NE(rewritten->keyboard, QStringLiteral("000003FF"));
    const uint32_t serial = rewritten->Serial();
    view->UpdateButton(4);
    EXPECT_EQ(presets->GetFont(4), rewritten);
    // The same object with the same serial shows that the second update found nothing to rewrite.
    // A rewrite on each update would keep changing the document.
    EXPECT_EQ(presets->GetFont(4)->Serial(), serial);
}

TEST_F(PresetsWindow, PresetsAndCheckMarksAreLookedAtOnTheFirstIdlePassOnly)
{
    STYLE_DOC* style = get_style_doc(create_hidden);
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_TRUE(style && presets);
    PRESETS_VIEW* view = ViewOf(presets);
    ASSERT_NE(view, nullptr);
    PREFERENCE* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // With the preference off every button shows size 80, and halving the preset's size below
    // would not be visible.
    preferences->show_actual_font_size = 1;
    RenderAll([&] { return view->OnIdleUpdate(0); });
    ASSERT_NE(view->Button(2), nullptr);
    const double shown = view->Button(2)->SampleFont()->size;

    // A preset changed and another selected between passes: the later passes of a round
    // leave the button and the check marks alone; the next round's first pass takes both.
    KPTR<FONT> small(static_cast<FONT*>(presets->GetFont(2)->Clone()));
    // Half of whatever is shown is sure to differ, whatever size the default preset has.
    small->SetSize(shown / 2);
    presets->SetFont(2, small.get());
    execute_command_text(QStringLiteral("select_style_preset 4"));
    // Confirms that the document already knows the new preset, so an old mark in the window comes
    // from the view's waiting.
    ASSERT_EQ(presets->FindCurrentPreset(), 4);
    // Counts above 0 stand for the later passes of a round.
    for (int count = 1; count <= 3; ++count)
        view->OnIdleUpdate(count);
    EXPECT_DOUBLE_EQ(view->Button(2)->SampleFont()->size, shown);
    EXPECT_EQ(view->Button(4)->GetCheck(), 0);
    view->OnIdleUpdate(0);
    EXPECT_DOUBLE_EQ(view->Button(2)->SampleFont()->size, shown / 2);
    EXPECT_EQ(view->Button(4)->GetCheck(), 1);

    // The document hands the view the idle loop's count for its turn, not a count of its own.
    presets->OnIdleWork();
    EXPECT_EQ(presets->IdleCount(), idle_loop().SliceCounter());
    // Called twice while the idle loop itself does not advance: a counter kept by the document
    // would differ from the loop's after the second call.
    presets->OnIdleWork();
    EXPECT_EQ(presets->IdleCount(), idle_loop().SliceCounter());
}

TEST_F(PresetsWindow, ThePresetsMenuRunsThePresetCommands)
{
    STYLE_DOC* style = get_style_doc(create_hidden);
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_TRUE(style && presets);
    PREFERENCE* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // Turned off ahead of the last row, which clears the presets.
    preferences->prompt_if_clearing = 0;
    // Gives the pick commands letters to take a style from.
    KGEN_DOC* graphic = TypedGraphic(QStringLiteral("Ab"));
    ASSERT_NE(graphic, nullptr);

    // The menu comes with the presets window.
    QMenu* menu = frame->TopMenu(QStringLiteral("Presets"));
    ASSERT_NE(menu, nullptr);
    // The menu belongs to the presets window, so that window is made active before the menu bar is
    // brought up to date and looked at.
    frame_of_document(presets)->ActivateFrame();
    Settle();
    frame->UpdateMenuBar();
    EXPECT_TRUE(frame->TopMenuShown(menu));

    struct ROW {
        int id;
        const char* learned;
    };
    // The ids run in step with the preset numbers: 33057 to 33064 select presets 1 to 8, and 33190
    // to 33197 set them. The first and last of each range are tried.
    const ROW rows[] = {
        {33054, "pick_style"},           {33055, "pick_look"},           {33056, "pick_font"},
        {33071, "pick_presets"},         {33057, "select_style_preset 1"}, {33064, "select_style_preset 8"},
        {33190, "set_style_preset 1"},   {33197, "set_style_preset 8"},  {33216, "clear style_presets"},
    };
    for (const ROW& row : rows) {
        QAction* item = MAIN_FRAME::FindMenuItem(menu, row.id);
        ASSERT_NE(item, nullptr) << row.id;
        // Emptied for each row, so a command learned from an earlier row cannot satisfy this one.
        Learned().clear();
        Recording() = true;
        item->trigger();
        Settle();
        Recording() = false;
        // Searched for within the learned text, since an entry may record more than the command
        // itself.
        EXPECT_TRUE(Learned().join('|').contains(QLatin1String(row.learned)))
            << row.id << ": " << Learned().join('|').toStdString();
    }

    // The entries of the presets are named after their fonts when the menu opens, and the
    // current one is checked.
    execute_command_text(QStringLiteral("font_edit typeface=\"DejaVu Sans\" size=80"));
    execute_command_text(QStringLiteral("set_style_preset 6"));
    frame->UpdateMenu(menu);
    // Entries in a submenu are brought up to date with their own menu, so each is visited as if it
    // had been opened.
    for (QAction* action : menu->actions())
        if (action->menu())
            frame->UpdateMenu(action->menu());
    // With preset 1 at 33057 and 33190, preset 6 is five further on, at 33062 and 33195.
    QAction* select = MAIN_FRAME::FindMenuItem(menu, 33062);
    QAction* set = MAIN_FRAME::FindMenuItem(menu, 33195);
    ASSERT_TRUE(select && set);
    EXPECT_EQ(select->text(), QStringLiteral("6 - DejaVu Sans 80.\tShift+F6"));
    EXPECT_EQ(set->text(), QStringLiteral("6 - DejaVu Sans 80.\t06"));
    EXPECT_TRUE(select->isChecked());
}

TEST(PresetsLabelFont, TheDefaultFaceElseMsSansSerifElseTheDialogFont)
{
    // A family and a size found in none of the other outcomes, so the fallback can be recognised.
    QFont dialog(QStringLiteral("DialogFace"));
    dialog.setPixelSize(11);
    struct CASE {
        const char* default_face;
        QStringList available;
        const char* family;   // empty: the dialog font
        int pixels;
    };
    // An available default face is taken at 12 pixels, except Arial in either spelling, which is
    // passed over even if it is there. MS Sans Serif at 8 pixels comes next. With neither, the
    // dialog font is returned with its own 11 pixels.
    const CASE cases[] = {
        {"DejaVu Sans", {"DejaVu Sans", "MS Sans Serif"}, "DejaVu Sans", 12},
        {"Arial", {"Arial", "MS Sans Serif"}, "MS Sans Serif", 8},
        {"arial", {"arial", "MS Sans Serif"}, "MS Sans Serif", 8},
        {"Missing Face", {"MS Sans Serif"}, "MS Sans Serif", 8},
        {"", {"MS Sans Serif"}, "MS Sans Serif", 8},
        {"Arial", {"Arial"}, "", 11},
        {"Missing Face", {}, "", 11},
    };
    for (const CASE& c : cases) {
        const QStringList have = c.available;
        // Availability is answered from the list of the case, so the result does not depend on the
        // fonts of the machine.
        const QFont chosen = presets_label_font(QString::fromUtf8(c.default_face), dialog,
                                                [&have](const QString& face) { return have.contains(face); });
        const QString family = *c.family ? QString::fromUtf8(c.family) : dialog.family();
        EXPECT_EQ(chosen.family(), family) << c.default_face;
        EXPECT_EQ(chosen.pixelSize(), c.pixels) << c.default_face;
    }
}

TEST_F(PresetsWindow, TheLabelsTakeTheChosenFont)
{
    PRESETS_DOC* presets = ShowPresets();
    ASSERT_NE(presets, nullptr);
    PRESETS_VIEW* view = ViewOf(presets);
    ASSERT_NE(view, nullptr);
    // Worked out from the same inputs as the view's labels, so the test holds whichever fonts are
    // installed.
    const QFont expected = presets_label_font(default_font_name(), view->font());
    for (int n = 1; n <= PRESETS_DOC::preset_count; ++n) {
        ASSERT_NE(view->Label(n), nullptr);
        EXPECT_EQ(view->Label(n)->font().family(), expected.family()) << n;
        EXPECT_EQ(view->Label(n)->font().pixelSize(), expected.pixelSize()) << n;
    }
}

TEST_F(PresetsWindow, TheSampleWindowMovedOffTheDesktopGoesBackToItsPlace)
{
    // x, y, client height, off the area (0, 0)-(400, 300).
    struct CASE {
        int x, y, h;
        bool off;
    };
    const QRect area(0, 0, 400, 300);
    // Past the right edge means x above 400, so 400 stays and 401 is off. At the left edge the
    // bottom counts as well: with x at 0, 150 plus 100 is 250 and fits, while 201 plus 100 is 301
    // and is off. With x at 200 a bottom of 380 is accepted.
    const CASE cases[] = {
        {10, 10, 100, false}, {400, 10, 100, false}, {401, 10, 100, true},  {0, 150, 100, false},
        {0, 201, 100, true},  {-30, 250, 100, true}, {-30, 10, 100, false}, {200, 280, 100, false},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(SAMPLE_FRAME::IsOffDesktop(c.x, c.y, c.h, area), c.off) << c.x << "," << c.y;

    auto* sample = dynamic_cast<SAMPLE_DOC*>(manager->GetDocument(kind_sample, create_visible));
    ASSERT_NE(sample, nullptr);
    Settle();
    CHILD_FRAME* window = frame_of_document(sample);
    ASSERT_NE(window, nullptr);
    const LAYOUT_LIST* list = get_layout_list();
    ASSERT_NE(list, nullptr);
    // The place the window is expected to return to, taken from the layout's entry for this kind
    // of document.
    const INT_RECT box = list->Rect(layout_entry_of_kind(kind_sample));
    ASSERT_FALSE(box.IsEmpty());
    const QSize desk = frame->MdiArea()->viewport()->size();

    // A move inside the desktop stays; one past its right edge goes back to the layout's place.
    window->move(box.left + 5, box.top + 5);
    EXPECT_EQ(window->pos(), QPoint(box.left + 5, box.top + 5));
    window->move(desk.width() + 20, 10);
    // The whole geometry is compared, so the size has to match the layout along with the position.
    EXPECT_EQ(window->geometry(), QRect(box.left, box.top, box.Width(), box.Height()));
    // So does one down the left edge below the bottom.
    window->move(-10, desk.height());
    EXPECT_EQ(window->geometry(), QRect(box.left, box.top, box.Width(), box.Height()));
}

TEST_F(PresetsWindow, CurrentStyleShowsThePairTheSampleTextAndASelectedRectangle)
{
    SAMPLE_DOC* sample = nullptr;
    SAMPLE_VIEW* view = ShowCurrentStyle(QStringLiteral("(look (face (rgb 100 60 0)) (edge))"), sample);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->Button(), nullptr);
    CHILD_FRAME* window = frame_of_document(sample);
    // The button fills the view, so the picture below is everything the window shows.
    EXPECT_EQ(view->Button()->size(), view->size());

    // The document's idle work drives the rendering here; the view is not called directly.
    RenderAll([&] { return sample->OnIdleWork(); });
    ASSERT_NE(view->Button()->Picture(), nullptr);
    const QImage pair = view->Button()->PictureImage();
    pair.save(OutputFolder() + QStringLiteral("/current_style_pair.png"));
    // Once the picture is finished the button no longer holds the document it was drawn from.
    EXPECT_EQ(view->Button()->Document(), nullptr);

    set_sample_text(QStringLiteral("Xy"));
    RenderAll([&] { return sample->OnIdleWork(); });
    const QImage text = view->Button()->PictureImage();
    // The text must change the picture, or the return to the first one below would show nothing.
    EXPECT_NE(text, pair);
    set_sample_text(QString());
    RenderAll([&] { return sample->OnIdleWork(); });
    // An empty text means no sample text, and the pair has to come back with the very same pixels.
    EXPECT_EQ(view->Button()->PictureImage(), pair);

    // A selected rectangle shows as the rectangle in the current look.
    Preview();
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    ASSERT_NE(graphic, nullptr);
    const KVAL* made = execute_command_text(QStringLiteral("rectangle box=(fbox 80 -80 -150 150)"));
    // The command may give no value, or one that is no shape; both end as null and are caught by
    // the next line.
    auto* shape = made ? dynamic_cast<SHAPE*>(k_object_or_null(*made)) : nullptr;
    ASSERT_NE(shape, nullptr);
    // The shape has to be the graphic's current node for the sample window to take it up.
    graphic->SetCurrentNode(shape);
    ASSERT_EQ(graphic->GetCurrentNode(), shape);
    RenderAll([&] { return sample->OnIdleWork(); });
    // A node tells that the rectangle itself is being shown; a changed picture alone could have
    // other causes.
    ASSERT_NE(view->Button()->SampleNode(), nullptr);
    const QImage rectangle = view->Button()->PictureImage();
    EXPECT_NE(rectangle, pair);
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(OutputFolder() + QStringLiteral("/current_style.png")));
}

// The sample is drawn over nothing and laid over the window colour when painted. A renderer
// drawing the same sample straight onto the window colour (a shown plain background of that
// colour) gives the same pixels within rounding, translucent and soft edges included: what
// the user sees does not depend on which of the two gets the colour.
TEST_F(PresetsWindow, TheSampleWindowShowsTheSampleOnTheWindowColour)
{
    SAMPLE_DOC* sample = nullptr;
    SAMPLE_VIEW* view =
        ShowCurrentStyle(QStringLiteral("(look (face (rgb 100 80 0 opacity=50)) (edge (rgb 0 0 100) size=4.))"), sample);
    ASSERT_NE(view, nullptr);
    LETTER_BUTTON* button = view->Button();
    ASSERT_NE(button, nullptr);
    // The button's picture is finished before it is read, and its sample font and look are
    // borrowed for the second drawing further down.
    RenderAll([&] { return sample->OnIdleWork(); });
    ASSERT_NE(button->Picture(), nullptr);
    const QImage shown = button->PictureImage();
    // Opaque, so it can be compared directly with the pixels of the picture, alpha included.
    const QRgb window_colour = QColor::fromRgb(letter_button_window_colour()).rgb();

    uint32_t first = 0, second = 0;
    // Picks the characters from the style's font, so the second drawing shows the same letters as
    // the window.
    get_sample_characters(&first, &second, get_style_doc(create_never)->GetFont());
    std::unique_ptr<KGEN_DOC> document =
        LETTER_BUTTON::MakeCharacterDocument(first, second, button->SampleFont(), button->SampleLook());
    KPTR<KCOLOR> colour(new KCOLOR(RGBA::FromWord(letter_button_window_colour())));
    document->SetBackgroundShader(colour.get(), false);
    // The size is the button's and the scale 1, which makes target, matrix and raster fit those of
    // the button. Any shift would show up as false differences along the edges.
    const LETTER_BUTTON::PASS pass = LETTER_BUTTON::SamplePass(button->SampleSize(), 1.0);
    const PREFERENCE* preferences = current_preferences();
    // Drawn with the render mode of the preferences, or 4 where there are none, because another
    // mode would smooth the edges differently.
    KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(document.get(), nullptr, pass.target, pass.matrix, pass.raster,
                                                   preferences ? preferences->RenderMode() : 4,
                                                   KGEN_RENDERER::mode_all));
    renderer->Start();
    // Each step does part of the work; the loop ends when none is left.
    while (renderer->RenderStep())
        ;
    FBUF* over = renderer->Target();
    ASSERT_NE(over, nullptr);
    // Fatal, because the loop reads both pictures at the same coordinates and would run past the
    // smaller one.
    ASSERT_EQ(QSize(over->Width(), over->Height()), shown.size());

    int worst = 0, window_pixels = 0, drawn = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const RGBA b = RGBA::FromWord(over->Row(y)[x]);
            // Keeps the largest difference of a single channel over all pixels, so one wrong pixel
            // is enough to be noticed and is not averaged away.
            worst = std::max({worst, std::abs(qRed(a) - b.red), std::abs(qGreen(a) - b.green),
                              std::abs(qBlue(a) - b.blue)});
            (a == window_colour ? window_pixels : drawn) += 1;
        }
    // Rounding may differ by one step: a channel of 127 against 128 passes, 127 against 129 does
    // not.
    EXPECT_LE(worst, 1);
    // More than a quarter of the picture must be bare window colour, and more than 100 pixels must
    // not be. Together these rule out an empty picture and one covered entirely, either of which
    // could agree without testing anything.
    EXPECT_GT(window_pixels, shown.width() * shown.height() / 4);
    EXPECT_GT(drawn, 100);
}

TEST_F(PresetsWindow, TheKeypadLineSitsInTheMenuBarAndNeverTakesTheFocus)
{
    auto* line = new KEYPAD_LINE_WINDOW(frame);
    ASSERT_TRUE(line->PlaceInMenuBar());
    EXPECT_EQ(frame->menuBar()->cornerWidget(Qt::TopRightCorner), line);
    // Taken before the click and possibly null; what counts is that it is the same afterwards.
    QWidget* focused = QApplication::focusWidget();
    line->SetText(QStringLiteral("12"));
    EXPECT_EQ(line->Text(), QStringLiteral("12"));
    // A click on an ordinary line edit would move the focus there.
    QTest::mouseClick(line->Edit(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), focused);
    line->Clear();
    EXPECT_TRUE(line->Text().isEmpty());
    // With the main window minimised the line is not placed.
    frame->showMinimized();
    EXPECT_FALSE(line->PlaceInMenuBar());
    // Restored before the line is deleted, so the frame is not left minimised.
    frame->showNormal();
    // Deleted here and not left to its parent, which takes it out of the menu bar's corner at the
    // end of the test.
    delete line;
}

TEST_F(PresetsWindow, PresetMacrosRunByLetterAndReportWhatCannotBePlayed)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const QString hello = sample_file(QStringLiteral("hello.mcr"));
    // Rows and letters run together from 0 for A, so index 2 answers to C and index 3 to D. The
    // names are set before the dialog is made, because its rows are filled from the settings.
    settings->psmacro[2] = hello;
    settings->psmacro[3].clear();
    {
        PRESET_MACROS_DIALOG dialog(frame);
        dialog.show();
        EXPECT_EQ(dialog.List()->item(2)->text(), hello);
        QTest::keyClick(dialog.List(), Qt::Key_C);
        // The letter both chooses the macro and closes the dialog; no button is needed.
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        EXPECT_EQ(dialog.Chosen(), hello);
    }
    {
        // A letter without a macro ends the dialog without one.
        PRESET_MACROS_DIALOG dialog(frame);
        dialog.show();
        QTest::keyClick(dialog.List(), Qt::Key_D);
        // D has an empty row, so the dialog ends as if cancelled and nothing is chosen.
        EXPECT_EQ(dialog.result(), int(QDialog::Rejected));
        EXPECT_TRUE(dialog.Chosen().isEmpty());
    }
    {
        // Names typed in a row are completed; Cancel drops them, OK keeps them.
        PRESET_MACROS_DIALOG dialog(frame);
        // A bare name gets the macro folder and the extension, a name with an extension just the
        // folder, an absolute path just the extension. An empty name stays empty, so clearing a
        // row does not produce a file called ".mcr".
        EXPECT_EQ(dialog.CompleteName(QStringLiteral("intro")), dialog.MacroFolder() + QStringLiteral("intro.mcr"));
        EXPECT_EQ(dialog.CompleteName(QStringLiteral("intro.txt")), dialog.MacroFolder() + QStringLiteral("intro.txt"));
        EXPECT_EQ(dialog.CompleteName(QStringLiteral("/abs/intro")), QStringLiteral("/abs/intro.mcr"));
        EXPECT_EQ(dialog.CompleteName(QString()), QString());
        dialog.SetCurrent(3);
        // Changes the dialog's own row; the settings are not written yet.
        dialog.SetName(3, dialog.CompleteName(QStringLiteral("intro")));
        dialog.reject();
        EXPECT_TRUE(settings->psmacro[3].isEmpty());
        // The dialog still holds the name after reject, so writing it now shows that SaveNames is
        // the step that reaches the settings.
        dialog.SaveNames();
        EXPECT_EQ(settings->psmacro[3], dialog.MacroFolder() + QStringLiteral("intro.mcr"));
        EXPECT_EQ(dialog.SelectedText(), QStringLiteral("Key: D\tFile: ") + settings->psmacro[3]);
    }
    // Emptied first, so the message found below comes from this call.
    presenter.asked.clear();
    EXPECT_FALSE(play_preset_macro(QStringLiteral("/nowhere/missing_macro.mcr")));
    EXPECT_TRUE(presenter.asked.join('|').contains(QStringLiteral("Could not execute /nowhere/missing_macro.mcr")))
        << presenter.asked.join('|').toStdString();
    // The settings are shared with other tests, so both names are cleared again.
    settings->psmacro[2].clear();
    settings->psmacro[3].clear();
}

// Select File... opens a file chooser on the macro folder; the file picked becomes the
// current row's macro, a cancelled chooser changes nothing. Edit opens the current row for
// typing in place: Return keeps the completed name, Escape drops what was typed. OK writes
// the rows into the settings.
TEST_F(PresetsWindow, PresetMacrosAreAssignedByFileChooserAndByTypingInTheRow)
{
    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    // Rows 4 and 5 answer to the letters E and F; both have to start out empty for the checks
    // below.
    for (int i : {4, 5})
        settings->psmacro[i].clear();
    const QString hello = sample_file(QStringLiteral("hello.mcr"));
    ASSERT_TRUE(QFileInfo(hello).isFile());
    // Finds a button by its exact text and gives null if there is none, which the assertion after
    // the lookups catches.
    const auto button = [](QDialog& dialog, const QString& text) -> QPushButton* {
        for (QPushButton* at : dialog.findChildren<QPushButton*>())
            if (at->text() == text)
                return at;
        return nullptr;
    };
    // Answers the file chooser that the click opens, once it is up.
    struct CHOOSER {
        QString pick;   // empty: cancelled
        QString title;
        QString folder;
        int waits = 0;
        bool answered = false;
        // The click does not return while the chooser is up, so the answer has to run from a timer
        // inside the chooser's own event loop. It holds this object by pointer, so the object must
        // outlive the click.
        void Answer()
        {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser) {
                // Tries again on the next turn of the event loop until the chooser is up. After
                // the last attempt it stops with answered still false, which the assertion after
                // the click reports.
                if (++waits < 100000)
                    QTimer::singleShot(0, [this] { Answer(); });
                return;
            }
            answered = true;
            // Title and folder are read before the chooser closes, since the test cannot reach it
            // afterwards.
            title = chooser->windowTitle();
            folder = chooser->directory().absolutePath();
            if (pick.isEmpty()) {
                chooser->reject();
                return;
            }
            chooser->selectFile(pick);
            // Called by name because QFileDialog does not offer accept publicly; this has the
            // effect of pressing its accept button.
            QMetaObject::invokeMethod(chooser, "accept");
        }
    };

    PRESET_MACROS_DIALOG dialog(frame);
    dialog.show();
    QPushButton* select = button(dialog, QStringLiteral("Select File..."));
    QPushButton* edit = button(dialog, QStringLiteral("Edit"));
    QPushButton* ok = button(dialog, QStringLiteral("OK"));
    ASSERT_TRUE(select && edit && ok);

    dialog.SetCurrent(4);
    CHOOSER cancelled;
    // Scheduled before the click, which would otherwise wait for an answer that nobody gives.
    QTimer::singleShot(0, [&] { cancelled.Answer(); });
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(cancelled.answered);
    EXPECT_EQ(cancelled.title, QStringLiteral("Select Preset Macro"));
    // Without a macro folder there is nothing to compare. Otherwise both are compared as
    // directories, so a trailing slash makes no difference.
    if (!dialog.MacroFolder().isEmpty())
        EXPECT_EQ(QDir(cancelled.folder), QDir(dialog.MacroFolder()));
    EXPECT_TRUE(dialog.Name(4).isEmpty());
    // A cancelled chooser leaves the row empty and does not count as an edit.
    EXPECT_FALSE(dialog.Modified());

    // A new object with its own flag, so the first answer cannot pass for the second.
    CHOOSER picked;
    picked.pick = hello;
    QTimer::singleShot(0, [&] { picked.Answer(); });
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(picked.answered);
    EXPECT_EQ(dialog.Name(4), hello);
    EXPECT_EQ(dialog.List()->item(4)->text(), hello);
    // Row 4 is key E, and the line under the list follows the new name at once.
    EXPECT_EQ(dialog.SelectedText(), QStringLiteral("Key: E\tFile: ") + hello);
    EXPECT_TRUE(settings->psmacro[4].isEmpty());   // not before OK

    // Typing in the row: Return keeps the name completed, Escape drops it.
    dialog.SetCurrent(5);
    // The fatal check inside ends just this helper and not the test, which goes on with the
    // comparisons after the call.
    const auto type_in_row = [&](const QString& text, Qt::Key end) {
        QTest::mouseClick(edit, Qt::LeftButton);
        // The row's editor, over the row (the offscreen desktop may not give it the focus).
        QLineEdit* editor = nullptr;
        // An editor from an earlier edit may still exist for a moment, so the visible one is
        // taken.
        for (QLineEdit* at : dialog.List()->viewport()->findChildren<QLineEdit*>())
            if (at->isVisible())
                editor = at;
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), dialog.Name(5));
        // Everything is selected so that typing replaces the old name and is not added to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, end);
        // Lets the editor finish closing before the row is read or opened again.
        QApplication::processEvents();
    };
    type_in_row(QStringLiteral("intro"), Qt::Key_Return);
    EXPECT_EQ(dialog.Name(5), dialog.MacroFolder() + QStringLiteral("intro.mcr"));
    EXPECT_EQ(dialog.List()->item(5)->text(), dialog.Name(5));
    type_in_row(QStringLiteral("outro"), Qt::Key_Escape);
    // The row keeps the name from the first edit, so Escape dropped "outro" and nothing else.
    EXPECT_EQ(dialog.Name(5), dialog.MacroFolder() + QStringLiteral("intro.mcr"));
    EXPECT_EQ(dialog.List()->item(5)->text(), dialog.Name(5));

    QTest::mouseClick(ok, Qt::LeftButton);
    // OK ends the dialog with a result of its own, while running a macro by its letter ends it
    // with Accepted.
    EXPECT_EQ(dialog.result(), PRESET_MACROS_DIALOG::ended_by_ok);
    // Both rows reach the settings together, one named by the chooser and one by typing.
    EXPECT_EQ(settings->psmacro[4], hello);
    EXPECT_EQ(settings->psmacro[5], dialog.MacroFolder() + QStringLiteral("intro.mcr"));
    for (int i : {4, 5})
        settings->psmacro[i].clear();
}
} // namespace
