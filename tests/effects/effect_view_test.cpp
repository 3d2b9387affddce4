// The effect form on a real effect document: Alt+Enter plays from every control through
// the learned perform_effect (validate_roll for a roll); while the effect plays letters
// are swallowed and the keypad still speaks (playback_rate; plus and minus held down take the
// auto-repeats queued since the last step as one step); PAWS only
// resumes a paused effect, as Pause and the dedicated pause key do; Ctrl+keypad n is the
// undoable efx_preset; the busy cursor spares RUN, PAWS and STOP; hold switched off gives a
// delay event its delay back; a graphic's associated effect file plays through the form; and
// pictures of the form and of its open menu. (The form with a motion effect: tests/motion.)
#include "effect_view_fixture.h"

#include "core/choice.h"
#include "klang/preference.h"
#include "editviews/textinput/keyboard.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_hooks.h"
#include "effects/effect_edit.h"
#include "effects/effect_view.h"
#include "effects/null_effect.h"
#include "effects/roll.h"
#include "klang/command_registry.h"
#include "klang/kval.h"
#include "model/doc_links.h"
#include "model/kgen_doc.h"
#include "shell/controls/num_edit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <thread>

namespace
{
TEST_F(EffectViewTest, AltEnterPlaysFromEveryControl)
{
    const int controls[] = {EFFECT_VIEW::id_channel, EFFECT_VIEW::id_effect, EFFECT_VIEW::id_layers,
                            EFFECT_VIEW::id_rate,    EFFECT_VIEW::id_units,  EFFECT_VIEW::id_hold,
                            EFFECT_VIEW::id_run,     EFFECT_VIEW::id_stop};
    for (const int id : controls) {
        SCOPED_TRACE(id);
        FormDissolve();
        learned().clear();
        QWidget* control = view->Item(id);
        ASSERT_NE(control, nullptr);
        Press(control, Qt::Key_Return, Qt::AltModifier);
        EXPECT_TRUE(doc->IsPlaying());
        ASSERT_EQ(Learned("perform_effect").size(), 1) << learned().join(u'|').toStdString();
        EXPECT_TRUE(Learned("perform_effect").first().contains(QStringLiteral("validate_roll=0")) ||
                    !Learned("perform_effect").first().contains(QStringLiteral("validate_roll")))
            << Learned("perform_effect").first().toStdString();
        doc->Sequence()->Cancel();
        Finish();
    }
    // Enter alone only takes the values: nothing plays.
    learned().clear();
    Press(view->Item(EFFECT_VIEW::id_rate), Qt::Key_Return);
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_TRUE(Learned("perform_effect").isEmpty());
}

TEST_F(EffectViewTest, ARollIsPlayedWithItsRateValidated)
{
    KPTR<ROLL> roll(new ROLL());
    view->LoadEffectFields(roll.get());
    view->SetEffect(roll.get());
    // The run itself is not the point: the learned line is.
    learned().clear();
    view->OnRun();
    ASSERT_EQ(Learned("perform_effect").size(), 1);
    EXPECT_TRUE(Learned("perform_effect").first().contains(QStringLiteral("validate_roll")))
        << Learned("perform_effect").first().toStdString();
}

TEST_F(EffectViewTest, WhilePlayingLettersAreSwallowedAndTheKeypadSpeaks)
{
    FormDissolve();
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    EFFECT_EDIT* edit = view->EffectEdit();
    const int32_t type = edit->EffectType();
    int menus = 0;
    const EFFECT_MENU_TRACKER previous = set_effect_menu_tracker([&menus](EFFECT_NAME_MENU&, const QPoint&) {
        ++menus;
        return static_cast<QAction*>(nullptr);
    });
    learned().clear();
    Press(edit, Qt::Key_W);
    Press(edit, Qt::Key_Plus);
    Press(view->Item(EFFECT_VIEW::id_rate), Qt::Key_5);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(edit->EffectType(), type);
    EXPECT_TRUE(learned().isEmpty()) << learned().join(u'|').toStdString();

    // Keypad 7: a preset rate. The rows as learned (preset is the type's default).
    learned().clear();
    Press(edit, Qt::Key_7, Qt::KeypadModifier);
    EXPECT_EQ(Learned("playback_rate"), (QStringList{"playback_rate 7."})) << learned().join(u'|').toStdString();

    // Keypad plus and minus: a key held down arrives as one press and then its auto-repeats,
    // one event each (as X11 sends them, each counting 1). The presses queued before the
    // program looks again are one step of that many, 4 above 5; the other key takes the
    // step counted so far first.
    struct CASE {
        const char* name;
        std::vector<std::pair<int, int>> keys;   // key, auto-repeats after its press
        QStringList steps;
    };
    const CASE cases[] = {
        {"one press", {{Qt::Key_Plus, 0}}, {"playback_rate 1. adjust"}},
        {"held for 8 repeats", {{Qt::Key_Plus, 8}}, {"playback_rate 4. adjust"}},
        {"held for 4 repeats", {{Qt::Key_Minus, 4}}, {"playback_rate -5. adjust"}},
        {"plus, then minus held", {{Qt::Key_Plus, 1}, {Qt::Key_Minus, 2}},
         {"playback_rate 2. adjust", "playback_rate -3. adjust"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc->IsPlaying());
        learned().clear();
        for (const auto& [key, repeats] : c.keys) {
            Press(edit, key, Qt::KeypadModifier);
            for (int i = 0; i < repeats; ++i)
                Press(edit, key, Qt::KeypadModifier, 1, true);
        }
        // Taken once the program looks at its events again.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Learned("playback_rate").size() < c.steps.size() && std::chrono::steady_clock::now() < guard)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(Learned("playback_rate"), c.steps) << learned().join(u'|').toStdString();
    }
    set_effect_menu_tracker(previous);

    // Escape stops.
    learned().clear();
    Press(edit, Qt::Key_Escape);
    EXPECT_EQ(Learned("effect_cancel").size(), 1);
    Finish();
    EXPECT_FALSE(doc->IsPlaying());
}

TEST_F(EffectViewTest, PawsOnlyResumesAPausedEffectAsThePauseKeysDo)
{
    auto* run = qobject_cast<QAbstractButton*>(view->Item(EFFECT_VIEW::id_run));
    auto* paws = qobject_cast<QAbstractButton*>(view->Item(EFFECT_VIEW::id_pause));
    auto* stop = qobject_cast<QAbstractButton*>(view->Item(EFFECT_VIEW::id_stop));
    ASSERT_TRUE(run && paws && stop);
    EXPECT_FALSE(paws->isEnabled());
    EXPECT_FALSE(stop->isEnabled());

    FormDissolve();
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    view->UpdateControls();
    EXPECT_TRUE(run->isChecked());
    EXPECT_FALSE(paws->isEnabled()) << "pausing comes from the effect's own control type";
    EXPECT_TRUE(stop->isEnabled());
    doc->Sequence()->Cancel();
    Finish();

    // An effect that waits paused: PAWS, Pause and the dedicated pause key each resume it.
    struct CASE {
        const char* name;
        int key;
    };
    const CASE cases[] = {{"PAWS", 0}, {"Pause", Qt::Key_Pause}, {"key 209", qt_key_of_virtual_key(EFFECT_VIEW::key_pause)}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FormDissolve(control_pause);
        view->OnRun();
        for (int i = 0; i < 100 && doc->IsPlaying() && !doc->IsPaused(); ++i)
            doc->OnIdleWork();
        ASSERT_TRUE(doc->IsPaused());
        view->UpdateControls();
        EXPECT_TRUE(paws->isEnabled());
        EXPECT_FALSE(run->isChecked());
        learned().clear();
        if (c.key)
            Press(view->Item(EFFECT_VIEW::id_rate), c.key);
        else
            paws->click();
        EXPECT_EQ(Learned("effect_resume").size(), 1) << learned().join(u'|').toStdString();
        EXPECT_FALSE(doc->IsPaused());
        doc->Sequence()->Cancel();
        Finish();
    }
}

TEST_F(EffectViewTest, CtrlKeypadDigitIsTheUndoablePreset)
{
    FormDissolve();
    learned().clear();
    Press(view->Item(EFFECT_VIEW::id_units), Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
    const QStringList presets = Learned("efx_preset");
    ASSERT_EQ(presets.size(), 1) << learned().join(u'|').toStdString();
    EXPECT_EQ(presets.first(), QStringLiteral("efx_preset 3"));
    EXPECT_EQ(command_display_name(QStringLiteral("efx_preset")), QStringLiteral("reset effect preset"));
    EXPECT_EQ(view->GetEffect()->GetPreset(), 3);
    EXPECT_DOUBLE_EQ(view->Values().rate, view->GetEffect()->GetStoredRate());
    EXPECT_FALSE(doc->IsPlaying());
    // Without a form the command does nothing.
    view->AttachDocument(nullptr);
    EXPECT_EQ(ErrorOf(QStringLiteral("efx_preset 5")), QStringLiteral("no error"));
    EXPECT_EQ(view->GetEffect()->GetPreset(), 3);
}

TEST_F(EffectViewTest, TheBusyCursorSparesTheTransport)
{
    FormDissolve();
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    view->UpdateControls();
    EXPECT_EQ(view->Form()->cursor().shape(), Qt::WaitCursor);
    for (const int id : {EFFECT_VIEW::id_run, EFFECT_VIEW::id_pause, EFFECT_VIEW::id_stop}) {
        EXPECT_EQ(view->Item(id)->cursor().shape(), Qt::ArrowCursor) << id;
        EXPECT_EQ(EFFECT_VIEW::IsPlaybackButton(view->Item(id)), id);
    }
    EXPECT_EQ(view->Item(EFFECT_VIEW::id_rate)->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(EFFECT_VIEW::IsPlaybackButton(view->Item(EFFECT_VIEW::id_rate)), 0);
    EXPECT_EQ(EFFECT_VIEW::IsPlaybackButton(nullptr), 0);
    doc->Sequence()->Cancel();
    Finish();
    view->UpdateControls();
    EXPECT_NE(view->Form()->cursor().shape(), Qt::WaitCursor);
}

TEST_F(EffectViewTest, ClosingTheFormWhileItPlaysStopsTheEffect)
{
    FormDissolve();
    view->OnRun();
    ASSERT_TRUE(doc->IsPlaying());
    view.reset();
    Finish();
    EXPECT_FALSE(doc->IsPlaying());
    // The document asks no dead form for its effect.
    EXPECT_FALSE(effect_doc_hooks().form_effect && effect_doc_hooks().form_effect() != nullptr);
}

TEST_F(EffectViewTest, HoldSwitchedOffGivesADelayEventItsDelayBack)
{
    struct CASE {
        const char* name;
        int32_t control;
        bool hold_clicked_twice;
        int32_t after;
    };
    const CASE cases[] = {
        {"none, hold on", control_none, false, control_hold},
        {"none, hold on and off", control_none, true, control_none},
        {"delay, hold on", control_delay, false, control_hold},
        {"delay, hold on and off", control_delay, true, control_none},
    };
    auto* hold = qobject_cast<QAbstractButton*>(view->Item(EFFECT_VIEW::id_hold));
    ASSERT_NE(hold, nullptr);
    for (const CASE& c : cases) {
        FormDissolve(c.control);
        hold->click();
        if (c.hold_clicked_twice)
            hold->click();
        EXPECT_EQ(view->GetEffect()->GetControl(), c.after) << c.name;
    }
    // Applied without a click, a delay event keeps its delay.
    FormDissolve(control_delay);
    view->ApplyHold();
    EXPECT_EQ(view->GetEffect()->GetControl(), control_delay);
}

TEST_F(EffectViewTest, NoMotionMessageReachesAClosedForm)
{
    view.reset();
    for (const uint16_t message : {EFFECT_VIEW::msg_time_changed, EFFECT_VIEW::msg_play, EFFECT_VIEW::msg_motion_loaded})
        EXPECT_EQ(motion_notifier().SubscriberCount(message), 0) << message;
    motion_notifier().Notify(nullptr, EFFECT_VIEW::msg_play, 0, 0, NOTIFY_CHANNEL::mode_send, nullptr);
    EXPECT_FALSE(doc->IsPlaying());
}

TEST_F(EffectViewTest, AGraphicsAssociatedEffectPlaysThroughTheForm)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("wipe_in.efx"));
    FormDissolve();
    ASSERT_EQ(doc->SaveNative(path, true, false), 1);
    KPTR<NULL_EFFECT> plain(new NULL_EFFECT());
    view->SetEffect(plain.get());
    ASSERT_EQ(view->GetEffect()->GetType(), effect_none);

    // The graphic is the preview (a title with a view, numbered as the preview is).
    DOC_VIEW title_view;
    title_view.AttachDocument(preview.get());
    const int number = preview->GetNumber();
    preview->SetChannel(2);
    preview->SetAssociatedEffect(path);
    learned().clear();
    title_doc_link().PlayAssociatedEffect(preview.get(), true);
    EXPECT_EQ(view->GetEffect()->GetType(), effect_dissolve);
    EXPECT_TRUE(doc->IsPlaying());
    EXPECT_EQ(Learned("perform_effect").size(), 1) << learned().join(u'|').toStdString();
    Finish();

    // Not forced and not asked for by the preferences: nothing plays.
    PREFERENCE* preferences = GetPreferences();
    const int32_t autoplay = preferences->autoplay_effects;
    preferences->autoplay_effects = 0;
    learned().clear();
    title_doc_link().PlayAssociatedEffect(preview.get(), false);
    EXPECT_TRUE(Learned("perform_effect").isEmpty());
    preferences->autoplay_effects = autoplay;
    // A file that is not there plays nothing either.
    preview->SetAssociatedEffect(folder.filePath(QStringLiteral("gone.efx")));
    title_doc_link().PlayAssociatedEffect(preview.get(), true);
    EXPECT_TRUE(Learned("perform_effect").isEmpty());
    preview->SetAssociatedEffect(QString());
    preview->SetChannel(number);
    title_view.AttachDocument(nullptr);
}

TEST_F(EffectViewTest, PicturesOfTheFormAndItsOpenMenu)
{
    const QString output = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(output);
    FormDissolve();
    view->resize(view->Form()->size());
    const QImage form = view->grab().toImage();
    EXPECT_FALSE(form.isNull());
    EXPECT_TRUE(form.save(output + QStringLiteral("/effect_form.png")));

    QImage shown;
    const EFFECT_MENU_TRACKER previous = set_effect_menu_tracker([&shown](EFFECT_NAME_MENU& menu, const QPoint& at) {
        menu.popup(at);
        menu.ShowActive();
        QCoreApplication::processEvents();
        // The menu with its open submenu beside it, side by side in one picture.
        QImage top = menu.grab().toImage();
        QImage sub;
        if (menu.ActiveTop() && menu.ActiveTop()->menu())
            sub = menu.ActiveTop()->menu()->grab().toImage();
        shown = QImage(top.width() + sub.width(), std::max(top.height(), sub.height()), QImage::Format_RGB32);
        shown.fill(Qt::white);
        QPainter painter(&shown);
        painter.drawImage(0, 0, top);
        if (!sub.isNull())
            painter.drawImage(top.width(), menu.actionGeometry(menu.ActiveTop()).top(), sub);
        painter.end();
        if (menu.ActiveTop() && menu.ActiveTop()->menu())
            menu.ActiveTop()->menu()->close();
        menu.close();
        return static_cast<QAction*>(nullptr);
    });
    view->EffectEdit()->ShowMenuAt(QStringLiteral("push left"), view->EffectEdit()->rect());
    set_effect_menu_tracker(previous);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown.save(output + QStringLiteral("/effect_menu.png")));
}
} // namespace
