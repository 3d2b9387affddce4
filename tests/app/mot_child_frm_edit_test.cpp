// The motion window's commands that reach it from outside its own bars, in the real program
// run inside this process: the main frame's Edit menu works on what has the focus in the
// window (the object list's objects, the timing view's record, a text field's text); Ctrl+Shift+P
// plays the motion; the Scrub button shows whether the effect is being scrubbed, and a
// step asked for while another begins (the program's title finishing its picture as the
// step renders it) waits its turn.
#include "editviews/titleview/kgen_view.h"
#include "effects/effect_doc.h"
#include "effects/effect_documents.h"
#include "effects/effect_view.h"
#include "model/kgen_doc.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/spline_motion_desc.h"
#include "motion_window_fixture.h"
#include "motionedit/window/mot_select_listview.h"
#include "motionedit/window/mot_timing_view.h"
#include "motionedit/window/motion_clipboard.h"
#include "pixels/color_shader.h"
#include "shell/controls/num_edit.h"
#include "shell/main_frame.h"
#include "support/hint_listener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace
{
enum : int { edit_copy = 57634, edit_cut = 57635, edit_paste = 57637 };

bool clipboard_holds(const char16_t* format_name)
{
    return !motion_clip_block_on_clipboard(QString::fromUtf16(format_name)).isEmpty();
}

class MotionWindowCommands : public MotionWindow {
protected:
    // The motion window the active one with the focus on `widget`, or false.
    bool FocusOn(QWidget* widget)
    {
        if (MOT_CHILD_FRM* window = motion_window())
            window->ActivateFrame();
        widget->activateWindow();
        widget->setFocus();
        return run_events_until([&] { return QApplication::focusWidget() == widget; }, 60000);
    }
    static bool Enabled(int id) { return get_main_frame()->UpdateCommand(id).enabled; }
};

TEST_F(MotionWindowCommands, TheEditMenuWorksOnWhatHasTheFocus)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(get_main_frame(), nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    auto* list = dynamic_cast<MOT_SELECT_LISTVIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_list));
    auto* timing = dynamic_cast<MOT_TIMING_VIEW*>(window->Splitter()->Pane(MOT_SPLITTER::pane_timing));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(timing, nullptr);
    QGuiApplication::clipboard()->clear();

    // The object list: Copy puts the current object there, Paste appends it, Cut copies
    // and deletes.
    ASSERT_TRUE(FocusOn(list));
    const int count = motion->GetObjectCount();
    motion->SelectObject(1, nullptr, false);
    motion->GetCurrentObject()->GetMotion()->timing.start = 0.25;
    EXPECT_TRUE(Enabled(edit_copy));
    EXPECT_TRUE(Enabled(edit_cut));
    EXPECT_FALSE(Enabled(edit_paste)) << "nothing of the list's kind on the clipboard";
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_copy));
    EXPECT_TRUE(clipboard_holds(motion_object_format_name));
    EXPECT_EQ(motion->GetObjectCount(), count);
    EXPECT_TRUE(Enabled(edit_paste));
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_paste));
    ASSERT_EQ(motion->GetObjectCount(), count + 1);
    EXPECT_DOUBLE_EQ(motion->GetMotionObj(count)->GetMotion()->timing.start, 0.25);
    motion->SelectObject(0, nullptr, false);
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_cut));
    EXPECT_EQ(motion->GetObjectCount(), count);
    EXPECT_DOUBLE_EQ(motion->GetMotionObj(0)->GetMotion()->timing.start, 0.25) << "the first object was cut";

    // The timing view: its record is copied and pasted, never cut.
    ASSERT_TRUE(FocusOn(timing));
    motion->SelectObject(0, nullptr, false);
    EXPECT_FALSE(Enabled(edit_paste)) << "an object is on the clipboard, not a timing record";
    EXPECT_FALSE(Enabled(edit_cut));
    ASSERT_TRUE(Enabled(edit_copy));
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_copy));
    EXPECT_TRUE(clipboard_holds(motion_timing_format_name));
    motion->SelectObject(1, nullptr, false);
    motion->GetCurrentObject()->GetMotion()->timing.start = 0.1;
    EXPECT_TRUE(Enabled(edit_paste));
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_paste));
    EXPECT_DOUBLE_EQ(motion->GetMotionObj(1)->GetMotion()->timing.start, 0.25);
    EXPECT_EQ(motion->GetObjectCount(), count);

    // The rate field: its selected text.
    QLineEdit* rate = window->RateBar()->RateEdit();
    ASSERT_TRUE(FocusOn(rate));
    rate->deselect();
    EXPECT_FALSE(Enabled(edit_copy));
    rate->selectAll();
    ASSERT_TRUE(Enabled(edit_copy));
    ASSERT_TRUE(get_main_frame()->RunCommand(edit_copy));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rate->text());
    EXPECT_TRUE(Enabled(edit_paste));
}

TEST_F(MotionWindowCommands, CtrlShiftPPlaysTheMotion)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    DOC_VIEW* list = window->Splitter()->Pane(MOT_SPLITTER::pane_list);
    HINT_LISTENER heard({motion_msg_play, motion_msg_playing}, motion_notifier());
    ASSERT_TRUE(FocusOn(list));
    // Shift+P alone is not Play.
    QTest::keyClick(list, Qt::Key_P, Qt::ShiftModifier);
    run_event_pass();
    EXPECT_FALSE(heard.Take().contains("9260:0"));
    QTest::keyClick(list, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QStringList messages;
    ASSERT_TRUE(run_events_until([&] {
        messages += heard.Take();
        return messages.contains("9260:0") && messages.contains("9273:1");
    }, 120000)) << messages.join(' ').toStdString();
    // The run ends by itself (the motion lasts 3 seconds).
    ASSERT_TRUE(run_events_until([&] {
        messages += heard.Take();
        return messages.contains("9273:0");
    }, 600000)) << messages.join(' ').toStdString();
}

TEST_F(MotionWindowCommands, TheScrubButtonShowsWhetherTheEffectIsScrubbed)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    EFFECT_VIEW* form = effect_view_of(get_effect_doc(false));
    ASSERT_NE(form, nullptr);
    form->MakeMotionEffect();
    form->UpdateControls();
    QAction* scrub = window->RateBar()->Button(id_motion_scrub);
    ASSERT_NE(scrub, nullptr);
    ASSERT_FALSE(form->IsStepping());
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        Click(window->RateBar(), id_motion_scrub);
        EXPECT_TRUE(run_events_until([&] { return form->IsStepping() == on && scrub->isChecked() == on; }, 120000))
            << form->IsStepping() << scrub->isChecked();
    }
    // Left by the effect (as playing leaves it), the button follows once the window hears
    // of the run.
    Click(window->RateBar(), id_motion_scrub);
    ASSERT_TRUE(run_events_until([&] { return form->IsStepping() && scrub->isChecked(); }, 120000));
    form->LeaveStepping();
    motion_notifier().Notify(nullptr, motion_msg_playing, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_FALSE(scrub->isChecked());
}

// A step begins by finishing the program's picture; a finished picture asks the effect
// form for a fresh step. That step is played after the one beginning, never inside it:
// played inside, its end left the form's document idle while the first step's run went on,
// and the window waited for ever. Each case leaves the program's title with a picture to
// finish just before the scrub button is pressed.
TEST_F(MotionWindowCommands, AStepAskedForWhileAStepBeginsIsPlayedAfterIt)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    EFFECT_DOC* document = get_effect_doc(false);
    EFFECT_VIEW* form = effect_view_of(document);
    ASSERT_NE(form, nullptr);
    form->MakeMotionEffect();
    form->UpdateControls();
    QAction* scrub = window->RateBar()->Button(id_motion_scrub);
    ASSERT_NE(scrub, nullptr);
    KGEN_DOC* program = effect_program_document();
    ASSERT_NE(program, nullptr);
    auto* program_view = dynamic_cast<KGEN_VIEW*>(program->GetView());
    ASSERT_NE(program_view, nullptr);
    const auto stepped = [&](bool on) {
        return run_events_until([&] {
            return form->IsStepping() == on && scrub->isChecked() == on && !document->IsPlaying() &&
                   (program_view->PlayedPicture() != nullptr) == on;
        }, 120000);
    };
    struct CASE {
        const char* name;
        // What happens between the scrub being switched off and on again, no event between.
        std::function<void()> between;
    };
    const CASE cases[] = {
        // Leaving stepping draws the program's title anew, whole.
        {"switched off and on again at once", [] {}},
        {"the program's background changed", [&] {
             KPTR<KCOLOR> red(new KCOLOR(RGBA::Red));
             program->SetBackgroundShader(red.get(), false);
         }},
    };
    for (const CASE& each : cases) {
        SCOPED_TRACE(each.name);
        Click(window->RateBar(), id_motion_scrub);
        ASSERT_TRUE(stepped(true));
        Click(window->RateBar(), id_motion_scrub);
        each.between();
        Click(window->RateBar(), id_motion_scrub);
        ASSERT_TRUE(stepped(true)) << form->IsStepping() << scrub->isChecked() << document->IsPlaying();
        Click(window->RateBar(), id_motion_scrub);
        ASSERT_TRUE(stepped(false)) << form->IsStepping() << scrub->isChecked() << document->IsPlaying();
    }
}
} // namespace
