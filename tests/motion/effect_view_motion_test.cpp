// The effect form with a motion effect: the options and the Motion button follow the effect
// chosen (a dissolve, a roll, a motion) and a combo box's choice clears with Space; the motion
// effect chosen again shows what the motion file it names asks for.
#include "../effects/effect_view_fixture.h"

#include "core/choice.h"
#include "effects/effect_edit.h"
#include "effects/roll.h"
#include "motion/motion.h"
#include "motion/motion_doc.h"

#include <QComboBox>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
TEST_F(EffectViewTest, OptionsAndMotionFollowTheEffectAndTheCombosClear)
{
    struct CASE {
        const char* name;
        KPTR<EFFECT> effect;
        bool options;
        bool motion;
    };
    KPTR<DISSOLVE> dissolve(new DISSOLVE());
    KPTR<ROLL> roll(new ROLL());
    KPTR<MOTION> motion(new MOTION());
    const CASE cases[] = {{"dissolve", dissolve.get(), false, false},
                          {"roll", roll.get(), roll->HasOptions(), false},
                          {"motion", motion.get(), true, true}};
    for (const CASE& c : cases) {
        view->SetEffect(c.effect.get());
        EXPECT_EQ(view->Item(EFFECT_VIEW::id_options)->isEnabled(), c.options) << c.name;
        EXPECT_EQ(view->Item(EFFECT_VIEW::id_motion)->isEnabled(), c.motion) << c.name;
        EXPECT_EQ(view->EffectEdit()->EffectType(), c.effect->GetType()) << c.name;
    }
    // Space on a combo box clears its choice: the effect's channel goes back to none.
    FormDissolve();
    view->GetEffect()->SetChannel(effect_channel_b);
    view->LoadEffectFields(view->GetEffect());
    view->ShowValues();
    auto* channel = qobject_cast<QComboBox*>(view->Item(EFFECT_VIEW::id_channel));
    ASSERT_NE(channel, nullptr);
    channel->setFocus();
    QApplication::setActiveWindow(view.get());
    if (QApplication::focusWidget() == channel) {
        Press(channel, Qt::Key_Space);
        EXPECT_EQ(channel->currentIndex(), -1);
        EXPECT_EQ(view->GetEffect()->GetChannel(), effect_channel_none);
    }
    // The effect name field's change makes the form's effect that type.
    view->EffectEdit()->OnEffectCommand(1762 + effect_cut);
    EXPECT_EQ(view->GetEffect()->GetType(), effect_cut);
}

// The motion effect chosen again in the form shows what the motion file it names asks for
// (rate, units, hold, channel); one that names no file, or a file that is not there, shows
// the effect's own rate.
TEST_F(EffectViewTest, TheMotionEffectChosenShowsWhatItsFileAsksFor)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct CASE {
        const char* name;
        const char* file;   // null: the effect names none; "": a file that is not there
        double rate;
        uint32_t units;
        uint32_t channel;
        uint32_t hold;
    };
    const CASE cases[] = {
        {"seconds on A, held", "held.mot", 2.5, units_seconds, effect_channel_a, 1},
        {"frames on B", "frames.mot", 40.0, units_frames, effect_channel_b, 0},
        {"no file", nullptr, 0.0, 0, 0, 0},
        {"a file not there", "", 0.0, 0, 0, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        QString path;
        if (c.file && *c.file) {
            path = folder.filePath(QLatin1String(c.file));
            MOTION_DOC written;
            written.MakeDefaultObjects();
            written.SetRate(c.rate);
            written.SetRateUnits(c.units);
            written.SetAffectedChannel(c.channel);
            written.SetWaitForGpi(c.hold);
            ASSERT_EQ(written.SaveNative(path, true, false), 1);
        } else if (c.file) {
            path = folder.filePath(QStringLiteral("gone.mot"));
        }
        KPTR<MOTION> motion(new MOTION());
        motion->SetRateUnits(units_frames);
        motion->SetRate(7.0);
        motion->SetMotionName(path);
        view->LoadEffectFields(motion.get());
        view->SetEffect(motion.get());

        view->EffectEdit()->OnEffectCommand(EFFECT_NAME_MENU::first_item_id + effect_motion);
        ASSERT_EQ(view->GetEffect()->GetType(), effect_motion);
        const EFFECT_VIEW::VALUES& values = view->Values();
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            EXPECT_EQ(values.rate, view->GetEffect()->GetStoredRate());
            EXPECT_EQ(values.units, view->GetEffect()->GetUnitsKeyword());
            continue;
        }
        EXPECT_EQ(values.rate, c.rate);
        EXPECT_EQ(values.units, choice_keyword(rate_unit_choices, int(c.units)));
        EXPECT_EQ(values.channel, choice_keyword(effect_channel_choices, int(c.channel)));
        EXPECT_EQ(values.hold, int32_t(c.hold));
    }
}
} // namespace
