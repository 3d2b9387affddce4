// The motion window in the real program, run inside this process: samples/motion_window.mcr
// builds a motion and opens its window, which shows five panes under four toolbars. Typing
// a rate stores it in the motion, its arrows stay within 1 to 1000 and the units chosen
// tell the panes; Play with a rate of nothing posts nothing, with a rate
// the effect form plays the motion, and while it plays the panes are disabled and cannot
// be resized. A .mot file opened into a new window keeps its rate, units and channel and
// stays unmodified. A screenshot of the window is left in build/test-output.
#include "app/person_at_the_screen.h"
#include "effects/effect_doc.h"
#include "effects/effect_view.h"
#include "motion/motion.h"
#include "motionedit/forms/form_spin.h"
#include "motionedit/graphs/mot_graph_view_base.h"
#include "motionedit/window/motion_select_dlg.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "motion/motion_doc.h"
#include "motionedit/window/mot_child_frm.h"
#include "motionedit/window/mot_toolbars.h"
#include "motionedit/window/motion_channel_table.h"
#include "shell/child_frame.h"
#include "shell/controls/num_edit.h"
#include "motion_window_fixture.h"
#include "support/app_in_process.h"
#include "support/hint_listener.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QSplitterHandle>
#include <QTest>
#include <QToolBar>

namespace
{
TEST_F(MotionWindow, ShowsFivePanesUnderFourBarsAndPlaysAtItsRate)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    MOTION_DOC* motion = get_motion_doc(0);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->GetObjectCount(), 3);
    window->resize(1200, 420);

    // Five panes by class, the graph pane the X position's.
    MOT_SPLITTER* splitter = window->Splitter();
    ASSERT_EQ(splitter->count(), 5);
    const char* classes[] = {"MOT_SELECT_LISTVIEW", "MOT_FORM_VIEW", "MOT_PARAM_VIEW", "MOT_X_POSITION_GRPH_VW",
                             "MOT_TIMING_VIEW"};
    for (int pane = 0; pane < 5; ++pane) {
        ASSERT_NE(splitter->Pane(pane), nullptr);
        EXPECT_EQ(splitter->Pane(pane)->objectName(), classes[pane]);
        EXPECT_EQ(splitter->Pane(pane)->GetDocument(), motion);
    }
    EXPECT_EQ(window->findChildren<QToolBar*>().size(), 4);
    EXPECT_EQ(toolbar_action(*window->ActionBar(), id_motion_delete)->isEnabled(), true); // three objects
    MOT_RATE_TOOLBAR* rate = window->RateBar();
    EXPECT_EQ(rate->RateEdit()->text(), "3.00");
    EXPECT_EQ(rate->UnitsCombo()->currentText(), "Seconds");
    EXPECT_EQ(rate->ChannelCombo()->currentText(), "Channel same");

    // 12.5 typed is the motion's rate, and the motion is modified.
    motion->SetModified(false);
    TypeInto(rate->RateEdit(), "12.5");
    EXPECT_DOUBLE_EQ(motion->GetRate(), 12.5);
    EXPECT_TRUE(motion->IsModified());
    // A letter is refused, and a seventh character.
    QTest::keyClick(rate->RateEdit(), Qt::Key_X);
    QTest::keyClicks(rate->RateEdit(), "123");
    EXPECT_EQ(rate->RateEdit()->text(), "12.512");

    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    run_event_pass();
    EXPECT_TRUE(window->grab().save(output + QStringLiteral("/motion_window.png")));

    // Play with a rate of nothing posts nothing.
    HINT_LISTENER heard({motion_msg_play, motion_msg_playing}, motion_notifier());
    TypeInto(rate->RateEdit(), "0.00");
    Click(rate, id_motion_play);
    run_event_pass();
    EXPECT_TRUE(heard.Take().isEmpty());

    // At 3 seconds the effect form plays the motion, and while it plays the panes are
    // disabled and keep their sizes.
    TypeInto(rate->RateEdit(), "3");
    const QList<int> before = splitter->sizes();
    Click(rate, id_motion_play);
    EFFECT_DOC* effect = get_effect_doc(false);
    ASSERT_NE(effect, nullptr);
    QStringList messages;
    ASSERT_TRUE(run_events_until([&] {
        messages += heard.Take();
        return messages.contains("9273:1");
    }, 120000)) << messages.join(' ').toStdString();
    EXPECT_TRUE(messages.contains("9260:0"));
    for (int pane = 0; pane < 5; ++pane)
        EXPECT_FALSE(splitter->Pane(pane)->isEnabled()) << pane;
    EXPECT_FALSE(rate->RateEdit()->isEnabled());
    EXPECT_EQ(DragFirstBar(splitter), before);
    ASSERT_TRUE(run_events_until([&] {
        messages += heard.Take();
        return messages.contains("9273:0");
    }, 600000)) << messages.join(' ').toStdString();
    for (int pane = 0; pane < 5; ++pane)
        EXPECT_TRUE(splitter->Pane(pane)->isEnabled()) << pane;
    EXPECT_TRUE(rate->RateEdit()->isEnabled());
    EXPECT_NE(DragFirstBar(splitter), before);
}

TEST_F(MotionWindow, TheRateArrowsStayWithinTheRangeAndTheUnitsTellThePanes)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    MOT_RATE_TOOLBAR* rate = window->RateBar();
    ASSERT_EQ(rate->RateEdit()->text(), "3.00");
    // Down five times from 3: 2, 1, and there it stays; a step past the end changes nothing.
    const char* shown[] = {"2.00", "1.00", "1.00", "1.00", "1.00"};
    for (const char* text : shown) {
        motion->SetModified(false);
        const double before = motion->GetRate();
        QTest::mouseClick(rate->RateSpin()->DownButton(), Qt::LeftButton);
        EXPECT_EQ(rate->RateEdit()->text(), text);
        EXPECT_DOUBLE_EQ(motion->GetRate(), rate->RateEdit()->text().toDouble());
        EXPECT_EQ(motion->IsModified(), motion->GetRate() != before) << text;
    }
    // Up from a typed 999.5: 1000, the top, and no further (the edit holds six characters).
    TypeInto(rate->RateEdit(), "999.5");
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(rate->RateSpin()->UpButton(), Qt::LeftButton);
        EXPECT_EQ(rate->RateEdit()->text(), "1000.0");
        EXPECT_DOUBLE_EQ(motion->GetRate(), 1000.0);
    }

    // Frames chosen with the keys: the motion keeps the units, and the rate message tells
    // the graph pane, which counts the motion's length in frames from it.
    HINT_LISTENER heard({motion_rate_changed}, motion_notifier());
    rate->UnitsCombo()->setFocus();
    QTest::keyClick(rate->UnitsCombo(), Qt::Key_Down);
    EXPECT_EQ(rate->UnitsCombo()->currentText(), "Frames");
    QStringList messages;
    EXPECT_TRUE(run_events_until([&] {
        messages += heard.Take();
        return messages.contains("9264:1");
    }, 20000)) << messages.join(' ').toStdString();
    EXPECT_EQ(motion->GetRateUnits(), 1u);
    auto* graph = dynamic_cast<MOT_GRAPH_VIEW_BASE*>(window->GetGraphPane());
    ASSERT_NE(graph, nullptr);
    EXPECT_DOUBLE_EQ(graph->MotionFrames(), 1000.0);
}

TEST_F(MotionWindow, FollowsThePlaybackStateAsTheMessageSays)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    MOT_SPLITTER* splitter = window->Splitter();
    struct CASE {
        const char* name;
        int playing, keep_enabled;
        bool panes_enabled, bars_enabled, bars_resizable;
    } cases[] = {
        {"playing", 1, 0, false, false, false},
        {"playing, kept enabled", 1, 1, true, true, false},
        {"ended", 0, 0, true, true, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // What the sequence playback sends when a run starts and ends.
        motion_notifier().Notify(nullptr, motion_msg_playing, uintptr_t(c.playing), c.keep_enabled,
                                 NOTIFY_CHANNEL::mode_send, nullptr);
        for (int pane = 0; pane < 5; ++pane)
            EXPECT_EQ(splitter->Pane(pane)->isEnabled(), c.panes_enabled) << pane;
        EXPECT_EQ(window->RateBar()->RateEdit()->isEnabled(), c.bars_enabled);
        EXPECT_EQ(window->ValueBar()->ValueEdit()->isEnabled(), c.bars_enabled);
        EXPECT_EQ(toolbar_action(*window->ActionBar(), id_motion_insert)->isEnabled(), c.bars_enabled);
        EXPECT_EQ(splitter->handle(2)->isEnabled(), c.bars_resizable);
    }
}

TEST_F(MotionWindow, AMotionFileOpensWithItsOwnRateUnitsAndChannel)
{
    ASSERT_TRUE(Start({}));
    ASSERT_TRUE(WaitUntilSettled());
    // A motion of three objects, 5 frames long, for channel B.
    const QString path = qEnvironmentVariable("TMPDIR") + QStringLiteral("/five_frames.mot");
    {
        MOTION_DOC saved;
        saved.MakeDefaultObjects();
        saved.AppendObject(nullptr);
        saved.SetRate(5.0);
        saved.SetRateUnits(1);
        saved.SetAffectedChannel(2);
        ASSERT_EQ(saved.SaveNative(path, true, false), 1);
    }
    ASSERT_EQ(motion_window(), nullptr);
    ASSERT_TRUE(ktest::run_text(QStringLiteral("file_open \"%1\"").arg(path)).error.isEmpty());
    ASSERT_TRUE(WaitUntilSettled());
    MOT_CHILD_FRM* window = motion_window();
    ASSERT_NE(window, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    ASSERT_NE(motion, nullptr);
    run_event_pass();
    EXPECT_EQ(motion->GetObjectCount(), 3);
    EXPECT_DOUBLE_EQ(motion->GetRate(), 5.0);
    EXPECT_EQ(motion->GetRateUnits(), 1u);
    EXPECT_EQ(motion->GetAffectedChannel(), 2u);
    EXPECT_FALSE(motion->IsModified());
    MOT_RATE_TOOLBAR* rate = window->RateBar();
    EXPECT_EQ(rate->RateEdit()->text(), "5.00");
    EXPECT_EQ(rate->UnitsCombo()->currentText(), "Frames");
    EXPECT_EQ(rate->ChannelCombo()->currentText(), "Channel B");

    // Another window made for the motion read (as the desktop makes one for a document it
    // already holds) shows it as it is: the read motion is not replaced by a new one.
    const std::vector<CHILD_FRAME*> before = frames_of_document(motion);
    ASSERT_TRUE(create_document_frame(motion, false));
    const std::vector<CHILD_FRAME*> after = frames_of_document(motion);
    ASSERT_EQ(after.size(), before.size() + 1);
    run_event_pass();
    EXPECT_EQ(motion->GetObjectCount(), 3);
    EXPECT_DOUBLE_EQ(motion->GetRate(), 5.0);
    EXPECT_FALSE(motion->IsModified());
    delete after.back();
    run_event_pass();
}

// Motion... on the effect form asks Select a Motion first: Cancel changes nothing; a file
// chosen becomes the effect's motion and is read into the motion window as before.
TEST_F(MotionWindow, MotionOnTheEffectFormAsksWhichMotionFirst)
{
    MOT_CHILD_FRM* window = StartWithTheSample();
    ASSERT_NE(window, nullptr);
    EFFECT_VIEW* form = effect_view_of(get_effect_doc(false));
    ASSERT_NE(form, nullptr);
    // The operator picked the motion effect on the form.
    form->MakeMotionEffect();
    form->UpdateControls();
    auto* effect = dynamic_cast<MOTION*>(form->GetEffect());
    ASSERT_NE(effect, nullptr);
    MOTION_DOC* motion = window->MotionDocument();
    ASSERT_EQ(motion->GetObjectCount(), 3);
    motion->SetModified(false);

    // Spin, a motion of four objects, in the motion files' folder: one of the test's own,
    // where the program would take the folder the operator set up.
    const QString folder = qEnvironmentVariable("TMPDIR") + QStringLiteral("/motions");
    ASSERT_TRUE(QDir().mkpath(folder));
    const DOC_TEMPLATE_HOOKS saved_hooks = doc_template_hooks();
    DOC_TEMPLATE_HOOKS hooks = saved_hooks;
    hooks.get_default_dir = [folder, previous = saved_hooks.get_default_dir](int kind) {
        return kind == MOTION_DOC::kind ? folder : previous ? previous(kind) : QString();
    };
    set_doc_template_hooks(hooks);
    struct HOOKS_BACK {
        DOC_TEMPLATE_HOOKS hooks;
        ~HOOKS_BACK() { set_doc_template_hooks(hooks); }
    } hooks_back{saved_hooks};
    ASSERT_EQ(get_doc_manager()->GetTemplate(MOTION_DOC::kind)->GetFolder(), folder);
    const QString spin = QDir(folder).filePath(QStringLiteral("Spin.mot"));
    {
        MOTION_DOC saved;
        saved.MakeDefaultObjects();
        saved.AppendObject(nullptr);
        saved.AppendObject(nullptr);
        ASSERT_EQ(saved.SaveNative(spin, true, false), 1);
    }
    // Someone is there to answer the dialog (and any question, with No).
    PERSON_AT_THE_SCREEN person(window, QStringLiteral("No"));
    PRESENTER_SCOPE present(&person);
    struct CASE {
        const char* name;
        bool choose_spin;
        QString motion_name;
        int objects;
    } cases[] = {
        {"cancelled", false, "", 3},
        {"Spin chosen", true, spin, 4},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        QTimer::singleShot(0, form, [&] {
            auto* dialog = qobject_cast<MOTION_SELECT_DLG*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            if (!c.choose_spin) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("item_2")), Qt::LeftButton);
                return;
            }
            QList<QListWidgetItem*> lines = dialog->List()->findItems(QStringLiteral("Spin"), Qt::MatchExactly);
            if (lines.size() == 1)
                QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {},
                                  dialog->List()->visualItemRect(lines.front()).center());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("item_1")), Qt::LeftButton);
        });
        auto* button = qobject_cast<QAbstractButton*>(form->Item(EFFECT_VIEW::id_motion));
        ASSERT_NE(button, nullptr);
        // The form's window is not shown in this headless desktop (the effect bar's frame
        // stays hidden here), so the button is pressed as a click of its own.
        button->click();
        EXPECT_TRUE(seen) << read_program_log().right(600).toStdString();
        EXPECT_EQ(effect->GetMotionName(), c.motion_name);
        EXPECT_TRUE(run_events_until([&] { return motion->GetObjectCount() == c.objects; }, 60000))
            << motion->GetObjectCount();
    }
}
} // namespace
