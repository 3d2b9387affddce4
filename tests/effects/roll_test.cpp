// The roll: lines per field per units, the smooth-step check of the speed advisor, the
// archive's schemas, a one-screen roll ending where the program graphic started, a
// three-screen roll played live handing over fields 0, 1, 2 ... with no gap or repeat and
// never more than three pages, the measurement every title carries (ROLLINFO), the
// advisor's offers and captions through an injected chooser, and the creating command.
#include "effects_fixture.h"
#include "recording_view.h"

#include "core/memfile.h"
#include "core/preference.h"
#include "core/settings.h"
#include "core/world_coords.h"
#include "effects/effect_commands.h"
#include "effects/roll.h"
#include "effects/rollinfo.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/archive.h"
#include "render/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"
#include "video/video_raster.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <limits>

namespace
{
class RollTest : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        m_previous_chooser = set_roll_adjust_chooser(nullptr);
    }
    void TearDown() override
    {
        set_roll_adjust_chooser(m_previous_chooser);
        if (SETTINGS* settings = GetSettings())
            settings->roll_adjust = 0;
        EffectsTest::TearDown();
    }

    static FIELD* AddText(KGEN_DOC& document, const QString& text, const DRECT& box)
    {
        return AddField(document, text, box);
    }

    // Rows of text starting at the screen's top: a graphic about rows x 48 units tall.
    FIELD* AddRows(int rows, bool blank_between = false)
    {
        QString text;
        for (int i = 0; i < rows; ++i) {
            if (i > 0)
                text += blank_between && i % 3 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
            text += QStringLiteral("ROW %1").arg(i);
        }
        const DRECT world = render_world_box();
        preview->SetVerticalScroll(1);
        FIELD* field = AddText(*preview, text, DRECT(world.left + 20, world.top - 10, world.right - 20, world.top - 60));
        preview->UpdateLayoutIfNeeded();
        return field;
    }

    KPTR<ROLL> Roll(double rate, int32_t units)
    {
        KPTR<ROLL> roll(new ROLL());
        roll->SetRate(rate);
        roll->SetRateUnits(units);
        roll->AttachSequence(&sequence, 0);
        return roll;
    }

    static QByteArray Saved(EFFECT& effect) { return SavedBytes(effect); }
    static void Load(EFFECT& effect, const QByteArray& bytes) { LoadBytes(effect, bytes); }

private:
    ROLL_ADJUST_CHOOSER m_previous_chooser;
};

TEST(RollStep, LinesPerFieldPerUnits)
{
    const double fps = 60.0;
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(4.0, units_lines_per_frame, 5000, fps, 486), 2.0);
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(4.0, units_lines_per_frame, 10, fps, 486), 2.0);
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(10.0, units_seconds, 1200, fps, 486), 2.0);
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(100.0, units_frames, 1000, fps, 486), 5.0);
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(1.0, units_pages_per_second, 1000, fps, 480), 8.0);
    EXPECT_DOUBLE_EQ(ROLL::LinesPerField(1.0, units_chars_per_second, 1000, fps, 480), 2.0);
    for (const double rate : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(ROLL::LinesPerField(rate, units_seconds, 1000, fps, 480), 0.0) << rate;
}

TEST(RollStep, TheSmoothStepCheckOfEachAdjustment)
{
    struct CASE {
        double step;
        int adjust;
        bool smooth;
        double lower;
        double upper;
    };
    const CASE cases[] = {
        {3.0, 0, true, 0, 0},          // none: always smooth
        {3.3, 0, true, 0, 0},
        {3.0, 1, true, 0, 0},          // good and better: any whole step
        {3.0, 2, true, 0, 0},
        {3.0, 3, false, 2.0, 4.0},     // best: odd steps are not smooth
        {4.0, 3, true, 0, 0},
        {2.9999999, 3, false, 2.0, 4.0},   // within 1e-6 below 3 counts as 3
        {0.4, 1, false, 0.3, 1.0},     // a lower step of 0 becomes 0.3
        {0.4, 3, false, 0.3, 2.0},
        {2.5, 2, false, 2.0, 3.0},
        {5.5, 3, false, 4.0, 6.0},
    };
    for (const CASE& c : cases) {
        double lower = -1.0;
        double upper = -1.0;
        EXPECT_EQ(ROLL::CheckStep(c.step, c.adjust, &lower, &upper), c.smooth) << c.step << " " << c.adjust;
        if (!c.smooth) {
            EXPECT_DOUBLE_EQ(lower, c.lower) << c.step << " " << c.adjust;
            EXPECT_DOUBLE_EQ(upper, c.upper) << c.step << " " << c.adjust;
        }
    }
}

TEST_F(RollTest, ArchiveSchemasAndTheLegacyFlag)
{
    KPTR<ROLL> plain = Roll(4.0, units_lines_per_frame);
    QByteArray bytes = Saved(*plain);
    EXPECT_EQ(uint8_t(bytes[0]), 1);
    KPTR<ROLL> layered(new ROLL(EFFECT_SETTINGS(), true));
    EXPECT_EQ(layered->GetComponents(), components_layers);
    bytes = Saved(*layered);
    EXPECT_EQ(uint8_t(bytes[0]), 3);
    KPTR<ROLL> loaded(new ROLL());
    Load(*loaded, bytes);
    EXPECT_TRUE(loaded->IsInLayer());
    EXPECT_EQ(Saved(*loaded), bytes);

    // Schema 2: the legacy flag is read back as 0 whatever was stored.
    QByteArray two = Saved(*plain);
    two[0] = 2;
    two.append(char(1));
    const double legacy = 100.0;
    two.append(reinterpret_cast<const char*>(&legacy), 8);
    KPTR<ROLL> old(new ROLL());
    Load(*old, two);
    EXPECT_FALSE(old->IsInLayer());
    EXPECT_EQ(uint8_t(Saved(*old)[0]), 1);
    // A cut archive is refused, not read past its end.
    KPTR<ROLL> damaged(new ROLL());
    EXPECT_ANY_THROW(Load(*damaged, bytes.left(bytes.size() - 1)));
}

TEST_F(RollTest, AOneScreenRollEndsWhereTheProgramGraphicStarted)
{
    MakeSolid(*program, 0xFF400000);
    preview->SetVerticalScroll(1);
    AddText(*preview, QStringLiteral("ONE"), DRECT(-200, 100, 200, 0));
    KPTR<ROLL> roll = Roll(4.0, units_lines_per_frame);
    // The whole graphic rolls: the program's background leaves with it.
    roll->SetComponents(components_all);
    roll->SetupRenderings();
    RenderAll(*roll);
    EXPECT_EQ(roll->GetTravel(), 486);
    EXPECT_EQ(roll->GetPageCount(), 2);
    // Field 0: the program graphic.
    roll->RenderFrame(0);
    EXPECT_EQ(roll->GetLocalBuffer(false)->GetPixel(10, 10), 0xFF400000u);
    // Two lines a field: after 243 fields the graphic fills the screen, nothing of the
    // program left.
    const auto last = int32_t(486 / roll->GetStep());
    EXPECT_EQ(last, 243);
    roll->RenderFrame(last);
    const FBUF* local = roll->GetLocalBuffer(false);
    EXPECT_NE(local->GetPixel(10, 10), 0xFF400000u);
    EXPECT_NE(local->GetPixel(10, 480), 0xFF400000u);
    // Halfway the program's lower half stands at the top.
    roll->RenderFrame(last / 2 + 1);
    EXPECT_EQ(roll->GetLocalBuffer(false)->GetPixel(10, 10), 0xFF400000u);
    EXPECT_NE(roll->GetLocalBuffer(false)->GetPixel(10, 480), 0xFF400000u);
    EXPECT_LE(roll->PictureCount(), 3);
}

TEST_F(RollTest, AThreeScreenRollPlaysFieldsZeroOneTwoWithNoGapOrRepeat)
{
    MakeSolid(*preview, 0xFF102030);
    MakeSolid(*program, 0xFF400000);
    AddRows(30);
    // 20.5 lines a field: every field drawn with the weighted draw.
    KPTR<ROLL> roll = Roll(41.0, units_lines_per_frame);
    roll->SetComponents(components_all);
    roll->SetupRenderings();
    RenderAll(*roll);
    ASSERT_GT(roll->GetTravel(), 2 * 486);
    EXPECT_GE(roll->GetPageCount(), 4);
    PACED_TARGET target;
    RunPaced(*roll, target);
    const std::vector<QByteArray> fields = target.Fields();
    const auto last = int64_t(std::ceil(double(roll->GetTravel()) / roll->GetStep()));
    ASSERT_EQ(int64_t(fields.size()), last + 1);
    KPTR<FBUF> expected(new FBUF(720, 486));
    for (size_t n = 0; n < fields.size(); ++n) {
        roll->KeepPagesFor(int64_t(n));
        roll->ComposeField(int64_t(n), *expected);
        ASSERT_EQ(fields[n], pixels_of(*expected)) << "field " << n;
        ASSERT_LE(roll->PictureCount(), 3);
        // A solid title keeps alpha 255 everywhere.
        for (int y = 0; y < 486; y += 37)
            ASSERT_EQ(expected->GetPixel(360, y) >> 24, 255u) << n << " line " << y;
        if (n > 0)
            ASSERT_NE(fields[n], fields[n - 1]) << "field " << n << " repeats";
    }
    roll->EndJob();
}

TEST_F(RollTest, AfterARollThatMovedThePreviewAndProgramViewsShowTheirGraphicsAgain)
{
    MakeSolid(*preview, 0xFF102030);
    MakeSolid(*program, 0xFF400000);
    AddRows(30);
    RECORDING_VIEW preview_view(*preview);
    RECORDING_VIEW program_view(*program);
    KPTR<ROLL> roll = Roll(41.0, units_lines_per_frame);
    roll->SetComponents(components_all);
    roll->SetupRenderings();
    RenderAll(*roll);
    PACED_TARGET target;
    RunPaced(*roll, target);
    roll->UpdateMotionFlag();
    ASSERT_TRUE(roll->HasStarted());
    // While it plays the preview's pending redraw is dropped: the roll shows in its place.
    roll->PrepareViews(preview.get());
    preview_view.Forget();
    program_view.Forget();
    roll->EndJob();
    for (RECORDING_VIEW* view : {&preview_view, &program_view}) {
        EXPECT_TRUE(view->WholeBoxWasStale());
        EXPECT_EQ(view->refreshes, 1);
        EXPECT_TRUE(view->refreshed_after_stale);
        EXPECT_EQ(view->outputs, 1);
    }
    // Ended again, nothing more is asked of the views.
    preview_view.Forget();
    roll->EndJob();
    EXPECT_EQ(preview_view.refreshes, 0);

    // A roll that never moved leaves the views as they are.
    KPTR<ROLL> still = Roll(41.0, units_lines_per_frame);
    still->SetupRenderings();
    RenderAll(*still);
    preview_view.Forget();
    program_view.Forget();
    still->EndJob();
    EXPECT_EQ(preview_view.refreshes + program_view.refreshes, 0);
    EXPECT_EQ(preview_view.outputs + program_view.outputs, 0);
}

TEST_F(RollTest, TheMeasurementOfATitle)
{
    // Without vertical scrolling: one raster height, no rows.
    AddText(*preview, QStringLiteral("A\nB"), DRECT(-200, 100, 200, 0));
    ROLLINFO flat(preview.get());
    measure_rollinfo(flat, *preview);
    EXPECT_EQ(flat.roll_height, 486);
    EXPECT_EQ(flat.recorded_height, 486);
    EXPECT_EQ(flat.row_count, 0);
    EXPECT_EQ(flat.blank_row_count, -1);
    EXPECT_EQ(flat.flags & ROLLINFO::flag_measured, ROLLINFO::flag_measured);
    // Two fields: the height but no rows.
    preview->SetVerticalScroll(1);
    AddText(*preview, QStringLiteral("C"), DRECT(-200, -100, 200, -200));
    ROLLINFO two(preview.get());
    measure_rollinfo(two, *preview);
    EXPECT_EQ(two.row_count, 0);
    EXPECT_EQ(two.blank_row_count, -1);
    // One field, taller than the screen, with blank rows.
    preview->GetRoot()->DetachChildren();
    AddRows(30, true);
    ROLLINFO tall(preview.get());
    tall.recorded_height = 700;   // recorded before: kept
    measure_rollinfo(tall, *preview);
    EXPECT_GT(tall.roll_height, 2 * 486);
    EXPECT_EQ(tall.recorded_height, 700);
    EXPECT_EQ(tall.row_count, preview->GetField(1)->GetRowCount());
    EXPECT_EQ(tall.blank_row_count, 9);
    EXPECT_LT(tall.first_row_line, tall.last_row_line);
    EXPECT_EQ(tall.height_copy, tall.roll_height);
    EXPECT_EQ(tall.reserved, 0);
    // The language installs the measurer: every title's record measures itself.
    preview->GetRollInfo()->Invalidate();
    EXPECT_EQ(preview->GetRollInfo()->GetRollHeight(), tall.roll_height);
}

TEST_F(RollTest, TheAdvisorOffersThroughTheChooserAndKeepsTheRateWithoutOne)
{
    GetSettings()->roll_adjust = 3;
    AddRows(30, true);
    KPTR<ROLL> roll = Roll(3.0 * 2.0, units_lines_per_frame);   // 3 lines a field: odd
    EXPECT_DOUBLE_EQ(roll->GetStep(), 3.0);
    // Headless: nothing asked, the rate kept, validated.
    EXPECT_EQ(roll->ValidateRate(QString(), false), 1);
    EXPECT_DOUBLE_EQ(roll->GetRate(), 6.0);
    EXPECT_TRUE(roll->IsValidated());
    EXPECT_EQ(roll->ValidateRate(QString(), false), 0);

    // Lines a frame: rates only (the rate-only dialog), steps 4 and 2.
    std::vector<ROLL_ADJUST_OFFER> offers;
    set_roll_adjust_chooser([&](const ROLL_ADJUST_OFFER& offer) {
        offers.push_back(offer);
        return 0;
    });
    EXPECT_EQ(roll->ValidateRate(QString(), true), 1);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].RatesOnly());
    EXPECT_DOUBLE_EQ(offers[0].faster_rate, 8.0);
    EXPECT_DOUBLE_EQ(offers[0].slower_rate, 4.0);
    EXPECT_DOUBLE_EQ(roll->GetRate(), 8.0);
    const auto captions = roll_adjust_captions(offers[0]);
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].text, QStringLiteral("Increase rate to 8.000 lines/frame"));
    EXPECT_EQ(captions[1].text, QStringLiteral("Decrease rate to 4.000 lines/frame"));

    // Seconds over a graphic of many rows: the spacing options too.
    offers.clear();
    KPTR<ROLL> timed = Roll(0.0, units_seconds);
    const int32_t height = preview->GetRollInfo()->GetRollHeight();
    timed->SetRate(double(height) / (60.0 * 3.0));   // 3 lines a field
    timed->SetRateUnits(units_seconds);
    set_roll_adjust_chooser([&](const ROLL_ADJUST_OFFER& offer) {
        offers.push_back(offer);
        return -1;
    });
    EXPECT_EQ(timed->ValidateRate(QString(), false), 1);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_FALSE(offers[0].RatesOnly());
    EXPECT_GT(offers[0].spacing[0], 0.0);
    EXPECT_LT(offers[0].spacing[1], 0.0);
    const auto all = roll_adjust_captions(offers[0]);
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(all[0].text.startsWith(QStringLiteral("Decrease duration to ")));
    EXPECT_TRUE(all[2].text.startsWith(QStringLiteral("Increase all row spacing by ")));
    // Unknown blank rows: the old-file caption, disabled.
    ROLL_ADJUST_OFFER unknown = offers[0];
    unknown.blank_rows_unknown = true;
    const auto old = roll_adjust_captions(unknown);
    EXPECT_EQ(old[4].text, QStringLiteral("Old file cannot determine - re-record"));
    EXPECT_FALSE(old[4].enabled);
    EXPECT_FALSE(old[5].enabled);
    ROLL_ADJUST_OFFER useless = offers[0];
    useless.usable = {false, false, false, false};
    const auto none = roll_adjust_captions(useless);
    EXPECT_EQ(none[2].text, QStringLiteral("Increasing all row spacing won't help"));
    EXPECT_EQ(none[5].text, QStringLiteral("Decreasing blank row spacing won't help"));
    EXPECT_FALSE(none[2].enabled);
}

TEST_F(RollTest, AddingRowSpacingMakesTheGraphicTaller)
{
    AddRows(10, true);
    const DRECT before = preview->GetScrollExtent();
    ASSERT_TRUE(add_row_spacing(*preview, 10.0));
    const DRECT after = preview->GetScrollExtent();
    EXPECT_LT(after.bottom, before.bottom - 50.0);
    ASSERT_TRUE(add_blank_row_spacing(*preview, 10.0));
    EXPECT_LT(preview->GetScrollExtent().bottom, after.bottom);
    // A single row cannot take spacing.
    preview->GetRoot()->DetachChildren();
    AddText(*preview, QStringLiteral("ONE"), DRECT(-200, 100, 200, 0));
    EXPECT_FALSE(add_row_spacing(*preview, 10.0));
}

// The corpus's rolling title, and copies with its measurement damaged or cut: the sound one
// reads back its record; a damaged schema word or a cut file is refused, never a crash.
TEST_F(RollTest, DamagedMeasurementsInTitleFilesAreRefused)
{
    QString source = QStringLiteral(__FILE__);
    if (QDir::isRelativePath(source))
        source = QCoreApplication::applicationDirPath() + QStringLiteral("/../") + source;
    const QString folder = QDir::cleanPath(source + QStringLiteral("/../../../fuzz/corpus/title_doc"));
    {
        KGEN_DOC reader;
        ROLLINFO* info = reader.ReadRollInfo(folder + QStringLiteral("/roll.kvo"));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->roll_height, 534);
        EXPECT_EQ(info->blank_row_count, 2);
        EXPECT_EQ(info->row_count, 13);
    }
    for (const char* name : {"roll_damaged0.kvo", "roll_cut.kvo"}) {
        KGEN_DOC reader;
        EXPECT_EQ(reader.ReadRollInfo(folder + u'/' + QString::fromLatin1(name)), nullptr) << name;
    }
    for (const char* name : {"roll_damaged2.kvo", "roll_damaged3.kvo", "roll_damaged11.kvo"}) {
        KGEN_DOC reader;
        (void)reader.ReadRollInfo(folder + u'/' + QString::fromLatin1(name));
    }
}

TEST_F(RollTest, TheCommandMakesARollAndItsActionMakesItAgain)
{
    KPTR<ROLL> roll(dynamic_cast<ROLL*>(Run(QStringLiteral("roll rate=4 units=lines/frame insert=0 roll_in_window=1"))));
    ASSERT_TRUE(roll);
    EXPECT_EQ(roll->GetType(), effect_roll);
    EXPECT_TRUE(roll->IsInLayer());
    EXPECT_EQ(roll->GetComponents(), components_layers);
    EXPECT_NE(roll->GetAction(), nullptr);
    KPTR<ROLL> copy(new ROLL(roll.get()));
    EXPECT_TRUE(copy->IsInLayer());
    EXPECT_EQ(roll->StaticBackgroundWarning(), QString());
    roll->SetRate(2.0);   // one line a field over a static background
    EXPECT_EQ(roll->StaticBackgroundWarning(), QStringLiteral("Roll will look smoother if no static background!"));
}
} // namespace
