// The roll: lines per field per units, the smooth-step check of the speed advisor, the
// archive's schemas, a one-screen roll ending where the program graphic started, a
// three-screen roll played live handing over fields 0, 1, 2 ... with no gap or repeat and
// never more than three pages, the measurement every title carries (ROLLINFO), the
// advisor's offers and captions through an injected chooser, the creating command, the
// rolling mark, what the roll asks of the views, single frames, the preview's first page
// let go, and the row spacing of a named graphic file, confirmed through the save dialog.
#include "effects_fixture.h"
#include "recording_view.h"

#include "core/memfile.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "core/world_coords.h"
#include "effects/crawl.h"
#include "effects/effect_commands.h"
#include "effects/effect_rendering.h"
#include "effects/roll.h"
#include "effects/roll_crawl_dialogs.h"
#include "model/rollinfo.h"
#include "model/dnode.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "shell/divud_doc.h"
#include "shell/doc_io.h"
#include "shell/file_dialog.h"
#include "shell/file_dialog_controls.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"
#include "support/language_support.h"
#include "support/test_env.h"
#include "pixels/video_raster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

    // A roll at the rate in lines a frame, set up, rendered, played through on a paced clock
    // and so started.
    KPTR<ROLL> PlayedRoll(double rate, int32_t components)
    {
        KPTR<ROLL> roll = Roll(rate, units_lines_per_frame);
        roll->SetComponents(components);
        roll->SetupRenderings();
        RenderAll(*roll);
        PACED_TARGET target;
        RunPaced(*roll, target);
        roll->UpdateMotionFlag();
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

TEST_F(RollTest, TheLastFieldIsWhereTheTravelEndsWhateverTheHeightAndUnits)
{
    // A graphic shorter than a screen travels one screen, to its place; a taller one until
    // its bottom is the screen's. Whatever the units, the frame count is the first field
    // whose position reaches the travel, before the roll is set up as after.
    struct CASE {
        const char* name;
        int rows;
        double rate;
        int32_t units;
    };
    const CASE cases[] = {
        {"one row, lines a frame", 1, 41.0, units_lines_per_frame},
        {"one row, seconds", 1, 1.3, units_seconds},
        {"one row, frames", 1, 17.0, units_frames},
        {"one row, pages a second", 1, 0.7, units_pages_per_second},
        {"thirty rows, lines a frame", 30, 41.0, units_lines_per_frame},
        {"thirty rows, seconds", 30, 2.01, units_seconds},
        {"thirty rows, frames", 30, 33.0, units_frames},
        {"thirty rows, pages a second", 30, 1.5, units_pages_per_second},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        preview->GetRoot()->DetachChildren();
        AddRows(c.rows);
        KPTR<ROLL> roll = Roll(c.rate, c.units);
        roll->SetComponents(components_all);
        const int32_t before = roll->ComputeFrameCount();
        roll->SetupRenderings();
        const int64_t travel = roll->GetTravel();
        if (c.rows == 1)
            EXPECT_EQ(travel, 486);
        else
            EXPECT_GT(travel, 2 * 486);
        const int32_t count = roll->ComputeFrameCount();
        EXPECT_EQ(before, count);
        EXPECT_EQ(roll->PositionAt(count), double(travel));
        EXPECT_LT(roll->PositionAt(count - 1), double(travel));
        roll->EndJob();
    }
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
    KPTR<ROLL> roll = PlayedRoll(41.0, components_all);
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

// The corpus's rolling and crawling titles, and copies of the rolling one with its
// measurement damaged or cut: the sound ones read back their records; a damaged schema word
// or a cut file is refused, never a crash.
TEST_F(RollTest, DamagedMeasurementsInTitleFilesAreRefused)
{
    const QString folder = source_path(QStringLiteral("fuzz/corpus/title_doc"));
    {
        KGEN_DOC reader;
        ROLLINFO* info = reader.ReadRollInfo(folder + QStringLiteral("/roll.kvo"));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->roll_height, 534);
        EXPECT_EQ(info->blank_row_count, 2);
        EXPECT_EQ(info->row_count, 13);
    }
    {
        // The crawling title: its measurement carries the crawl's type, and it opens as one.
        KGEN_DOC reader;
        ROLLINFO* info = reader.ReadRollInfo(folder + QStringLiteral("/crawl.kvo"));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetGraphicType(), graphic_crawl);
        KGEN_DOC crawling;
        ASSERT_EQ(crawling.OpenFile(folder + QStringLiteral("/crawl.kvo"), 0), 1);
        EXPECT_EQ(crawling.GetGraphicType(), graphic_crawl);
        EXPECT_TRUE(crawling.IsHorizontalScroll());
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

// The rolling mark: on the preview graphic from the roll's set-up to the end of its job,
// each change with a fresh serial; a roll let go while set up takes it off too, and a
// roll played from its old renderings marks nothing. The crawl composes a copy marked as
// the effect's own, so the preview itself is never marked.
TEST_F(RollTest, TheRollingAndEffectCopyMarks)
{
    AddRows(30);
    EXPECT_FALSE(preview->IsRolling());
    const uint32_t before = preview->GetObjectSerial();
    KPTR<ROLL> roll = Roll(41.0, units_lines_per_frame);
    roll->SetupRenderings();
    EXPECT_TRUE(preview->IsRolling());
    const uint32_t marked = preview->GetObjectSerial();
    EXPECT_NE(marked, before);
    roll->EndJob();
    EXPECT_FALSE(preview->IsRolling());
    EXPECT_NE(preview->GetObjectSerial(), marked);
    EXPECT_FALSE(program->IsRolling());

    // Set up and let go without an end.
    {
        KPTR<ROLL> dropped = Roll(41.0, units_lines_per_frame);
        dropped->SetupRenderings();
        ASSERT_TRUE(preview->IsRolling());
    }
    EXPECT_FALSE(preview->IsRolling());

    KPTR<CRAWL> crawl(new CRAWL());
    crawl->SetRate(1.0);
    crawl->SetRateUnits(units_pages_per_second);
    crawl->AttachSequence(&sequence, 0);
    crawl->SetupRenderings();
    ASSERT_NE(crawl->GetCrawlDocument(), nullptr);
    EXPECT_TRUE(crawl->GetCrawlDocument()->IsEffectCopy());
    EXPECT_FALSE(preview->IsEffectCopy());
    EXPECT_FALSE(preview->IsRolling());
    crawl->EndJob();
}

// What the roll asks of the views: while it plays the graphic's view shows its bottom and
// the program's output takes the preview's picture; in a layer the program is cleared and
// its output draws into what it shows; after a one-screen roll the preview puts out the
// graphic's page over the static picture, after a taller one it shows its bottom again.
TEST_F(RollTest, TheViewsShowTheRollsEndThroughTheirHooks)
{
    MakeSolid(*preview, 0xFF102030);
    MakeSolid(*program, 0xFF400000);
    AddRows(30);
    RECORDING_VIEW preview_view(*preview);
    RECORDING_VIEW program_view(*program);
    preview_view.GiveOutput(0xFF00FF00);
    program_view.GiveOutput(0xFF0000FF);
    {
        // Not started: nothing asked.
        KPTR<ROLL> still = Roll(41.0, units_lines_per_frame);
        still->SetupRenderings();
        still->PrepareDocument(preview.get());
        still->EndJob();
        EXPECT_TRUE(preview_view.asked.isEmpty());
    }
    KPTR<ROLL> roll = PlayedRoll(41.0, components_all);
    ASSERT_TRUE(roll->HasStarted());
    preview->InvalidateRect(DRECT(-10, 10, 10, -10));
    roll->PrepareDocument(preview.get());
    const QStringList bottom{QStringLiteral("scroll sizes"), QStringLiteral("cursor in view"), QStringLiteral("bottom")};
    EXPECT_EQ(preview_view.asked, bottom);
    EXPECT_EQ(program_view.output->GetPixel(100, 100), 0xFF00FF00u);
    EXPECT_TRUE(preview->GetDirtyRect().IsEmpty());
    // The program's own: its view shows its bottom, no copy.
    program_view.output->Fill(0xFF0000FF);
    roll->PrepareDocument(program.get());
    EXPECT_EQ(program_view.asked, bottom);
    EXPECT_EQ(program_view.output->GetPixel(100, 100), 0xFF0000FFu);
    preview_view.Forget();
    roll->EndJob();
    EXPECT_EQ(preview_view.asked, bottom);

    // In a layer: the program's layers go, its output draws into the picture it shows.
    KPTR<ROLL> layered = Roll(41.0, units_lines_per_frame);
    layered->AfterGraphicLoaded();
    EXPECT_TRUE(program_view.asked.filter(QStringLiteral("draw into shown")).isEmpty());
    AddText(*program, QStringLiteral("ON AIR"), DRECT(-200, 100, 200, 0));
    ASSERT_FALSE(program->IsBlank());
    layered->SetInLayer(true);
    program_view.Forget();
    layered->AfterGraphicLoaded();
    EXPECT_TRUE(program->IsBlank());
    EXPECT_EQ(program_view.asked, QStringList{QStringLiteral("draw into shown")});

    // One screen tall over a static background: the end put out is the page over it.
    preview->GetRoot()->DetachChildren();
    AddText(*preview, QStringLiteral("ONE"), DRECT(-200, 100, 200, 0));
    MakeSolid(*preview, 0xFF102030);
    KPTR<ROLL> short_roll = PlayedRoll(4.0, components_layers);
    ASSERT_EQ(short_roll->GetTravel(), 486);
    ASSERT_NE(short_roll->GetStaticReference(), nullptr);
    preview_view.Forget();
    preview_view.output->Fill(0xFF00FF00);
    short_roll->EndJob();
    EXPECT_EQ(preview_view.asked, QStringList{QStringLiteral("picture")});
    // The static background behind the page, opaque: nothing of the old output is left.
    EXPECT_EQ(preview_view.output->GetPixel(5, 480), 0xFF102030u);
    EXPECT_EQ(preview_view.output->GetPixel(700, 5), 0xFF102030u);
}

// A single frame's program rendering starts out done with nothing drawn: field 0 still
// shows the graphic on air, not a hole.
TEST_F(RollTest, ASingleFrameShowsTheProgramPage)
{
    MakeSolid(*program, 0xFF400000);
    AddRows(30);
    KPTR<ROLL> roll = Roll(41.0, units_lines_per_frame);
    roll->SetComponents(components_all);
    roll->SetSingleFrameRequest(true);
    roll->SetupRenderings();
    RenderAll(*roll);
    ASSERT_NE(roll->GetProgramRendering(), nullptr);
    roll->RenderFrame(0);
    EXPECT_EQ(roll->GetLocalBuffer(false)->GetPixel(10, 10), 0xFF400000u);
    EXPECT_EQ(roll->GetLocalBuffer(false)->GetPixel(700, 480), 0xFF400000u);
    roll->EndJob();
}

// The preview rendering holds the graphic's first page until the roll has passed it: then
// it lets the picture go, so no more than three pictures live; going back draws it again.
TEST_F(RollTest, ThePreviewLetsItsFirstPageGoOnceThePagePassed)
{
    MakeSolid(*preview, 0xFF102030);
    AddRows(40);
    KPTR<ROLL> roll = Roll(41.0, units_lines_per_frame);
    roll->SetComponents(components_all);
    roll->SetupRenderings();
    RenderAll(*roll);
    ASSERT_GE(roll->GetPageCount(), 4);
    EFFECT_RENDERING_BASE* first = roll->GetPreviewRendering();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetJob(), nullptr);
    const auto field_of_page = [&](int page) { return int64_t(std::ceil(486.0 * page / roll->GetStep())); };
    roll->KeepPagesFor(field_of_page(1));
    EXPECT_NE(first->GetJob(), nullptr);   // still on screen
    roll->KeepPagesFor(field_of_page(2));
    EXPECT_EQ(first->GetJob(), nullptr);
    EXPECT_LE(roll->PictureCount(), 3);
    // Back at the start (single frames may go anywhere): the page is drawn afresh.
    roll->RenderFrame(0);
    roll->RenderFrame(int32_t(field_of_page(1) - 1));
    EXPECT_NE(roll->GetLocalBuffer(false)->GetPixel(10, 480) >> 24, 0u);
    roll->EndJob();
}

// The spacing advisor on a named graphic file: the file is read, changed and written back
// in place; the save check declining, a file that cannot be read and a single row each
// leave the file as it was.
TEST_F(RollTest, AdjustingTheRowSpacingOfANamedFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    AddRows(10, true);
    const QString path = folder.filePath(QStringLiteral("credits.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    // The preview holds another graphic from now on: the file is changed on its own.
    ASSERT_EQ(preview->SaveNative(folder.filePath(QStringLiteral("elsewhere.kvo")), true, false), 1);
    ASSERT_NE(preview->GetPathName(), path);
    const auto bytes_of = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto height_of = [](const QString& name) {
        KGEN_DOC reader;
        ROLLINFO* info = reader.ReadRollInfo(name);
        return info ? info->roll_height : -1;
    };
    const QByteArray original = bytes_of(path);
    const int32_t height = height_of(path);
    ASSERT_GT(height, 0);
    // The status line and the save check are put back however the test ends.
    struct KEPT {
        STATUS_LINE_HOOKS hooks = status_line_hooks();
        ROLL_SAVE_CHECK check;
        ~KEPT()
        {
            set_status_line_hooks(hooks);
            set_roll_save_check(std::move(check));
        }
    } kept;
    QStringList said;
    STATUS_LINE_HOOKS hooks = kept.hooks;
    hooks.main_window_exists = [] { return true; };
    hooks.set_status_text = [&](const QString& text) { said << text; };
    set_status_line_hooks(hooks);
    KPTR<ROLL> roll = Roll(6.0, units_lines_per_frame);

    // Declined: nothing changes.
    kept.check = set_roll_save_check([](KGEN_DOC&, const QString&) { return false; });
    EXPECT_FALSE(roll->AdjustRowSpacing(path, true, 4.0, 10, height, height));
    EXPECT_EQ(bytes_of(path), original);
    // Allowed, named without its extension: every row 4 lines further apart.
    QString asked_path;
    set_roll_save_check([&](KGEN_DOC&, const QString& name) {
        asked_path = name;
        return true;
    });
    const QString bare = folder.filePath(QStringLiteral("credits"));
    EXPECT_TRUE(roll->AdjustRowSpacing(bare, true, 4.0, 10, height, height));
    EXPECT_EQ(asked_path, path);
    // Twelve gaps between thirteen rows (three of them blank), four lines each and a little
    // more (the rows are laid out again at the new spacing).
    EXPECT_GE(height_of(path), height + 12 * 4);
    EXPECT_LE(height_of(path), height + 14 * 4);
    EXPECT_TRUE(said.contains(QStringLiteral("Row spacing adjusted")));
    // Blank rows only, less the growth the graphic had since its height was recorded.
    const int32_t grown = height_of(path);
    EXPECT_TRUE(roll->AdjustRowSpacing(path, false, 6.0, 10, grown - 18, grown));
    // Three blank rows, 6 - 18 / 9 = 4 lines each.
    EXPECT_NEAR(height_of(path), grown + 3 * 4, 3);
    // A missing file, a single row: left alone.
    EXPECT_FALSE(roll->AdjustRowSpacing(folder.filePath(QStringLiteral("none.kvo")), true, 4.0, 10, height, height));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("none.kvo"))));
    const QByteArray adjusted = bytes_of(path);
    EXPECT_FALSE(roll->AdjustRowSpacing(path, true, 4.0, 1, height, height));
    EXPECT_EQ(bytes_of(path), adjusted);
}

// The advisor's spacing written into a named graphic file is confirmed through the program's
// save dialog, the check the effects' start installs: where nobody can answer (an unattended
// run) the dialog is cancelled and logged and the file kept; the operator's Cancel keeps it,
// another name keeps it (the spacing goes only into the file it came from), OK writes it.
TEST_F(RollTest, TheSaveDialogConfirmsTheSpacingTheAdvisorWritesIntoANamedFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    GetSettings()->roll_adjust = 3;
    AddRows(30, true);
    const QString path = folder.filePath(QStringLiteral("credits.kvo"));
    ASSERT_EQ(preview->SaveNative(path, true, false), 1);
    // The preview holds another graphic from now on: the advisor reads the file on its own.
    ASSERT_EQ(preview->SaveNative(folder.filePath(QStringLiteral("elsewhere.kvo")), true, false), 1);
    const int32_t height = preview->GetRollInfo()->GetRollHeight();
    const auto bytes_of = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray original = bytes_of(path);
    struct KEPT {
        ROLL_SAVE_CHECK check;
        MESSAGE_POLICY_HOOKS policy = message_policy_hooks();
        FILE_DIALOG_HOOKS dialogs = file_dialog_hooks();
        ~KEPT()
        {
            uninstall_file_dialogs();
            file_dialog_hooks() = dialogs;
            set_message_policy_hooks(policy);
            set_roll_save_check(std::move(check));
        }
    } kept;
    kept.check = set_roll_save_check(confirm_roll_spacing_save);
    int offered = 0;
    set_roll_adjust_chooser([&](const ROLL_ADJUST_OFFER& offer) {
        ++offered;
        return offer.usable[0] ? 2 : -1;   // all rows further apart
    });
    // The advisor as the effect document runs it for a roll about to play the file: 3 lines
    // a field, not smooth.
    const auto advise = [&] {
        KPTR<ROLL> roll = Roll(double(height) / (60.0 * 3.0), units_seconds);
        return roll->ValidateRate(path, false);
    };

    // Unattended: the program's own dialog is not shown, nothing is written.
    install_file_dialogs();
    MESSAGE_POLICY_HOOKS unattended = kept.policy;
    unattended.renderer_mode = [] { return true; };
    set_message_policy_hooks(unattended);
    file_dialog_hooks().run_modal = nullptr;
    EXPECT_EQ(advise(), 1);
    ASSERT_EQ(offered, 1);
    EXPECT_EQ(bytes_of(path), original);
    set_message_policy_hooks(kept.policy);

    // The operator answers.
    struct ANSWER {
        const char* name;
        bool ok;
        QString chosen;   // empty: the name proposed
        bool written;
    };
    const ANSWER answers[] = {
        {"Cancel", false, QString(), false},
        {"OK under another name", true, folder.filePath(QStringLiteral("copy.kvo")), false},
        {"OK", true, QString(), true},
    };
    for (const ANSWER& answer : answers) {
        SCOPED_TRACE(answer.name);
        QString proposed;
        file_dialog_hooks().run_modal = [&](FILE_DEL_DLG& dialog) {
            proposed = QDir(dialog.Folder()).filePath(dialog.NameBox()->text());
            if (!answer.ok)
                return int(QDialog::Rejected);
            if (!answer.chosen.isEmpty()) {
                dialog.SetFolder(QFileInfo(answer.chosen).absolutePath());
                dialog.NameBox()->setText(QFileInfo(answer.chosen).fileName());
            }
            dialog.OnOk();
            return dialog.result();
        };
        EXPECT_EQ(advise(), 1);
        EXPECT_EQ(proposed, path) << "the file's own name is proposed";
        if (answer.written) {
            KGEN_DOC reader;
            ROLLINFO* info = reader.ReadRollInfo(path);
            ASSERT_NE(info, nullptr);
            EXPECT_GT(info->roll_height, height);
        } else {
            EXPECT_EQ(bytes_of(path), original);
        }
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("copy.kvo"))));
    }
}
