// The crawl's and the roll's forms: "Crawl Options" shows rows 2 to 4 (a row that takes row
// 1's rate shows the effect's), OK stores the typed rates, the units chosen and the in-layer
// box, Cancel changes nothing, the restrict preference opens nothing; "Roll Options" stores
// its box; the two "Smooth Roll Playback Adjustment" forms show the advisor's captions,
// disable what cannot help, and answer the option chosen or -1 for Ignore.
#include "effects_fixture.h"

#include "core/choice.h"
#include "klang/preference.h"
#include "effects/crawl.h"
#include "effects/roll.h"
#include "effects/roll_crawl_dialogs.h"
#include "shell/controls/num_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTest>

namespace
{
class RollCrawlDialogTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        m_hooks = roll_crawl_dialog_hooks();
    }
    void TearDown() override
    {
        roll_crawl_dialog_hooks() = m_hooks;
        EffectsTest::TearDown();
    }
    ROLL_CRAWL_DIALOG_HOOKS m_hooks;
};

ROLL_ADJUST_OFFER spacing_offer()
{
    ROLL_ADJUST_OFFER offer;
    offer.faster_rate = 10.0;
    offer.slower_rate = 12.5;
    offer.units_keyword = QStringLiteral("seconds");
    offer.spacing = {3.3, -0.5, 8.0, -2.0};
    offer.usable = {true, true, true, false};
    return offer;
}

TEST_F(RollCrawlDialogTest, CrawlOptionsShowTheRowsAndStoreWhatOkConfirms)
{
    KPTR<CRAWL> crawl(new CRAWL(EFFECT_SETTINGS(), {2.0, 0.0, 0.0}, {units_seconds, units_none, units_none}, false,
                                false));
    crawl->SetRowRate(1, 2.0, units_seconds);
    int opened = 0;
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) {
        ++opened;
        auto& form = dynamic_cast<CRAWL_OPTIONS_DLG&>(dialog);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Crawl Options"));
        EXPECT_EQ(form.Rate(2)->GetValue(), 2.0);
        EXPECT_EQ(form.Units(2)->currentText(), QStringLiteral("seconds"));
        // Row 3 takes row 1's: it shows the effect's rate and units.
        EXPECT_EQ(form.Units(3)->currentText(), choice_keyword(rate_unit_choices, crawl->GetUnits()));
        EXPECT_TRUE(form.Check(CRAWL_OPTIONS_DLG::id_continuous)->isHidden());
        form.Rate(4)->selectAll();
        QTest::keyClicks(form.Rate(4), QStringLiteral("7.5"));
        form.Units(4)->setCurrentText(QStringLiteral("frames"));
        form.Check(CRAWL_OPTIONS_DLG::id_in_layer)->setChecked(true);
        form.accept();
    };
    EXPECT_TRUE(edit_crawl_options(*crawl));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(crawl->GetRowRate(3), 7.5);
    EXPECT_EQ(crawl->GetRowUnits(3), units_frames);
    EXPECT_TRUE(crawl->IsInLayer());

    // Cancel changes nothing.
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<CRAWL_OPTIONS_DLG&>(dialog);
        form.Rate(2)->SetValue(99.0);
        form.Check(CRAWL_OPTIONS_DLG::id_in_layer)->setChecked(false);
        form.reject();
    };
    EXPECT_FALSE(edit_crawl_options(*crawl));
    EXPECT_EQ(crawl->GetRowRate(1), 2.0);
    EXPECT_TRUE(crawl->IsInLayer());

    // Restricted: no form.
    GetPreferences()->restrict_mode = 1;
    opened = 0;
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) {
        ++opened;
        dialog.reject();
    };
    crawl->ShowOptions();
    EXPECT_EQ(opened, 0);
    GetPreferences()->restrict_mode = 0;
}

TEST_F(RollCrawlDialogTest, RollOptionsStoreTheInLayerBox)
{
    KPTR<ROLL> roll(new ROLL());
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<ROLL_OPTIONS_DLG&>(dialog);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Roll Options"));
        EXPECT_FALSE(form.InLayer()->isChecked());
        QTest::mouseClick(form.InLayer(), Qt::LeftButton);
        form.accept();
    };
    EXPECT_TRUE(edit_roll_options(*roll));
    EXPECT_TRUE(roll->IsInLayer());
}

TEST_F(RollCrawlDialogTest, TheAdjustmentFormsAnswerTheOptionChosen)
{
    // Rates only: dialog 235 with two options.
    ROLL_ADJUST_OFFER rates;
    rates.faster_rate = 8.0;
    rates.slower_rate = 4.0;
    rates.units_keyword = QStringLiteral("lines/frame");
    {
        ROLL_ADJUST_DLG form(rates);
        EXPECT_EQ(form.Number(), 235);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Smooth Roll Playback Adjustment"));
        EXPECT_EQ(form.Option(0)->text(), QStringLiteral("Increase rate to 8.000 lines/frame"));
        EXPECT_EQ(form.Option(1)->text(), QStringLiteral("Decrease rate to 4.000 lines/frame"));
        EXPECT_EQ(form.Option(2), nullptr);
        QTest::mouseClick(form.Option(1), Qt::LeftButton);
        form.accept();
        EXPECT_EQ(form.Answer(), 1);
    }
    // Rates and spacing: dialog 233; an option that cannot help is disabled.
    {
        ROLL_ADJUST_DLG form(spacing_offer());
        EXPECT_EQ(form.Number(), 233);
        EXPECT_EQ(form.Option(0)->text(), QStringLiteral("Decrease duration to 10.000 seconds"));
        EXPECT_EQ(form.Option(2)->text(), QStringLiteral("Increase all row spacing by 3.3 lines"));
        EXPECT_EQ(form.Option(3)->text(), QStringLiteral("Decrease all row spacing by less than 1 line"));
        EXPECT_FALSE(form.Option(5)->isEnabled());
        EXPECT_EQ(form.Option(5)->text(), QStringLiteral("Decreasing blank row spacing won't help"));
        QTest::mouseClick(form.Option(4), Qt::LeftButton);
        form.accept();
        EXPECT_EQ(form.Answer(), 4);
    }
    // Ignore answers -1, through the chooser the advisor uses.
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) { dialog.reject(); };
    EXPECT_EQ(choose_roll_adjustment(spacing_offer()), -1);
    roll_crawl_dialog_hooks().run_modal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<ROLL_ADJUST_DLG&>(dialog);
        form.Option(2)->setChecked(true);
        form.accept();
    };
    EXPECT_EQ(choose_roll_adjustment(spacing_offer()), 2);
}
} // namespace
