// The reveal: the fraction a step advances, the units it counts (letters, words, rows; an
// underlined space shown but not counted; empty rows no unit; letters off screen counted
// and left alone; letters the graphic hides stay hidden), single frames on a private copy
// at the start and the end, the live job on the worker presenting counts 1 to 10 in order
// through its handshake, the document's own shown flags kept however the reveal ends,
// the creating command, and the archive byte for byte.
#include "effects_fixture.h"

#include "core/memfile.h"
#include "core/world_coords.h"
#include "effects/effect_commands.h"
#include "effects/effect_thread.h"
#include "effects/effect_worker.h"
#include "effects/reveal.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/archive.h"
#include "pixels/fbuf.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Fills the whole preview behind the text, so a frame in which each pixel has this value shows no
// letter.
constexpr uint32_t background = 0xFF800000;

// Gathers the helpers the reveal tests share: they put text on the preview document, read back
// which letters show, and run a reveal either frame by frame or live.
class RevealTest : public EffectsTest {
protected:
    void SetUp() override
    {
        // The base sets up first, because the next line already draws on the preview document.
        EffectsTest::SetUp();
        MakeSolid(*preview, background);
    }

    // A field of the text in the box (world units) with white letters; the look's other
    // details from the text given.
    static FIELD* AddText(KGEN_DOC& document, const QString& text, const DRECT& box,
                          const QString& look_text = QStringLiteral("look (face @white)"))
    {
        return AddField(document, text, box, look_text);
    }

    static FIELD* AddText(KGEN_DOC& document, const QString& text)
    {
        // A box 600 units wide and 300 high about the origin, which keeps the text on screen. A
        // test that wants letters off screen passes its own box.
        return AddText(document, text, DRECT(-300, 150, 300, -150));
    }

    // The printable letters of the document in order: the letter when shown, '.' when not.
    static QString Shown(KGEN_DOC& document)
    {
        // Codes below the space, such as line ends, are left out, so the rows run together: "AB\n
        // \nCD" fully shown gives "AB CD". A space counts as printable and turns into '.' when it
        // is hidden.
        QString out;
        for (FIELD* field = document.GetField(1); field; field = field->GetNextField(false))
            for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
                if (letter->Code() >= u' ')
                    out += letter->GetShow() != 0 ? QChar(letter->Code()) : QChar(u'.');
        return out;
    }

    // Counts the letters whose shown state is for now set from outside their own flag. After
    // EndJob the tests expect 0, whatever the reveal had reached.
    static int Overridden(KGEN_DOC& document)
    {
        int count = 0;
        for (FIELD* field = document.GetField(1); field; field = field->GetNextField(false))
            for (LETTER* letter = field->GetFirstLetter(false); letter; letter = letter->GetNextLetter())
                count += letter->ShowOverridden() ? 1 : 0;
        return count;
    }

    // Stores the root with everything below it. Two equal results mean that a save would write the
    // same document, so a reveal in progress has not leaked into the stored flags.
    static QByteArray DocumentBytes(KGEN_DOC& document)
    {
        MEMFILE image;
        {
            ARCHIVE archive(&image, ARCHIVE::store, &document);
            document.GetRoot()->Serialize(archive);
        }
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    }

    // Draws the document as its letters stand now, with a renderer of its own, as the reference
    // for a finished reveal. It has to be called before a reveal hides letters of this document,
    // or they would be missing from the reference too.
    static KPTR<FBUF> FullRender(KGEN_DOC& document)
    {
        const VIDEO_RASTER raster = render_current_raster();
        const INT_RECT rect(0, 0, raster.Width(), raster.Height());
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), rect);
        KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(&document, nullptr, rect, transform, raster, 4,
                                                       KGEN_RENDERER::mode_all));
        renderer->no_stored_bitmap = true;
        // Marks the whole raster as stale, so that RenderAll draws the full picture and not just a
        // part.
        renderer->InvalidateRect(rect);
        renderer->RenderAll();
        // The result holds the target itself, since the renderer is let go when this function
        // returns.
        return KPTR<FBUF>(renderer->Target());
    }

    // A reveal of the components at the rate in chars/sec, set up on the preview document.
    KPTR<REVEAL> Reveal(int32_t components, double rate = 20.0)
    {
        KPTR<REVEAL> reveal(new REVEAL());
        reveal->SetComponents(components);
        reveal->SetRate(rate);
        // Letters per second is the unit most tests want; a test of other units sets them again
        // before the first frame.
        reveal->SetRateUnits(units_chars_per_second);
        return reveal;
    }

    // Runs the live job to its end; the counts shown on the display, in the order shown.
    static std::vector<int32_t> PlayLive(REVEAL& reveal, EFFECT_TARGET& target, TEST_SEQUENCE& sequence)
    {
        // The presenter may run on another thread than the loop below, so the list of counts is
        // touched only under this lock.
        std::mutex mutex;
        std::vector<int32_t> presented;
        // Sequence, target and presenter are all in place before StartJob, since the job may
        // present as soon as it runs.
        reveal.AttachSequence(&sequence, 0);
        reveal.SetTarget(&target);
        reveal.SetPresenter([&](const FBUF& picture) {
            if (FBUF* field = target.FieldBuffer()) {
                // The picture is only lent for the call, so it is copied into the target's own
                // field buffer before that is shown.
                field->CopyFrom(picture);
                target.ShowField(field);
            }
            std::lock_guard lock(mutex);
            presented.push_back(reveal.GetCurrentCount());
        });
        reveal.StartJob();
        // A step that returns 0 ends the job. Yielding between steps gives the worker a chance to
        // run, as this loop does not wait for it in any other way.
        while (reveal.RunJobStep() != 0)
            std::this_thread::yield();
        std::lock_guard lock(mutex);
        return presented;
    }
};

// Walks ShowCount up from 0 to the total for each kind of component and compares the letters shown
// after each call. The total returned must stay the same whatever count is asked for.
TEST_F(RevealTest, UnitsAreCountedAndShownByTheComponents)
{
    struct CASE {
        const char* name;
        const char* text;
        int32_t components;
        bool underline;
        int total;
        // The index is the count, so a case with a total of 3 has four entries, from nothing shown
        // to everything shown.
        std::vector<const char*> shown;   // after ShowCount(0), (1), (2) ...
    };
    // In the underlined case count 2 gives "AB..." with the space still hidden, and count 3 brings
    // the space and C together, so the total stays 4. In the plain case the space is left showing
    // from count 0 on. In the rows case the middle row holds just a blank, so AB and CD make a
    // total of 2.
    const CASE cases[] = {
        {"letters: blanks never count", "AB CD", components_chars, false, 4,
         {".. ..", "A. ..", "AB ..", "AB C.", "AB CD"}},
        {"an underlined space comes with the letter after it, uncounted", "AB CD", components_chars, true, 4,
         {".....", "A....", "AB...", "AB C.", "AB CD"}},
        {"all reveals letters", "AB", components_all, false, 2, {"..", "A.", "AB"}},
        {"words", "AB CD EF", components_words, false, 3, {".. .. ..", "AB .. ..", "AB CD ..", "AB CD EF"}},
        {"rows: an empty row is no unit", "AB\n \nCD", components_rows, false, 2, {".. ..", "AB ..", "AB CD"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one document. Without this the letters of the case before would still be
        // counted, and GetField(1) would find the old field.
        preview->GetRoot()->DetachChildren();
        AddText(*preview, QString::fromLatin1(c.text), DRECT(-300, 150, 300, -150),
                c.underline ? QStringLiteral("look (face @white) (underline)") : QStringLiteral("look (face @white)"));
        if (c.underline) {
            // The third letter after A and B. If the text were laid out without a letter for the
            // space, the underlined case would prove nothing.
            const LETTER* space = preview->GetField(1)->GetFirstLetter(false)->GetNextLetter()->GetNextLetter();
            ASSERT_EQ(space->Code(), u' ');
        }
        KPTR<REVEAL> reveal = Reveal(c.components);
        for (size_t n = 0; n < c.shown.size(); ++n) {
            EXPECT_EQ(reveal->ShowCount(int(n)), c.total) << n;
            EXPECT_EQ(Shown(*preview), QString::fromLatin1(c.shown[n])) << n;
        }
        reveal->EndJob();
        // Ending the job must leave the full text with its own flags. Line ends are removed from
        // the expected text because Shown skips them as well.
        EXPECT_EQ(Shown(*preview), QString::fromLatin1(c.text).remove(u'\n'));
        EXPECT_EQ(Overridden(*preview), 0);
    }
}

TEST_F(RevealTest, LettersOffScreenAreCountedButLeftAsTheyAre)
{
    AddText(*preview, QStringLiteral("AB"));
    // This box starts at x = 5000, far to the right of the picture.
    AddText(*preview, QStringLiteral("XY"), DRECT(5000, 150, 5600, -150));
    KPTR<REVEAL> reveal = Reveal(components_chars);
    // Two letters on screen and two off make 4. At count 0 only A and B are hidden, while X and Y
    // keep showing.
    EXPECT_EQ(reveal->ShowCount(0), 4);
    EXPECT_EQ(Shown(*preview), QStringLiteral("..XY"));
    // The third turn belongs to X, which showed already, so the picture is the same as at count 2.
    EXPECT_EQ(reveal->ShowCount(3), 4);
    EXPECT_EQ(Shown(*preview), QStringLiteral("ABXY"));
}

TEST_F(RevealTest, ALetterTheGraphicHidesStaysHiddenAndFilesKeepTheOwnFlags)
{
    FIELD* field = AddText(*preview, QStringLiteral("ABCD"));
    // C, the third letter, is hidden by its own flag before the reveal begins, and the bytes taken
    // next include that.
    LETTER* c = field->GetFirstLetter(false)->GetNextLetter()->GetNextLetter();
    c->SetShow(0);
    const QByteArray before = DocumentBytes(*preview);
    KPTR<REVEAL> reveal = Reveal(components_chars);
    reveal->ShowCount(1);
    // B and D are hidden by the reveal, C by the graphic; Shown cannot tell these apart, but the
    // stored bytes can.
    EXPECT_EQ(Shown(*preview), QStringLiteral("A..."));
    // A save in the middle keeps what the graphic itself shows.
    EXPECT_EQ(DocumentBytes(*preview).toHex(), before.toHex());
    // It still takes its turn.
    EXPECT_EQ(reveal->ShowCount(4), 4);
    EXPECT_EQ(Shown(*preview), QStringLiteral("AB.D"));
    // Hides everything once more, so that EndJob has letters to give back and the check after it
    // is not met by the state left from count 4.
    reveal->ShowCount(0);
    reveal->EndJob();
    EXPECT_EQ(Shown(*preview), QStringLiteral("AB.D"));
    EXPECT_EQ(DocumentBytes(*preview).toHex(), before.toHex());
}

// The step is the rate divided by units times fields per second: 20 / (10 x 60) = 1/30 on a clock
// of 60. Rates that give no usable quotient must end in a step of 1.0, which reveals everything at
// once.
TEST_F(RevealTest, TheStepIsTheRateOverUnitsAndFieldsAndNeverDividesByZero)
{
    AddText(*preview, QStringLiteral("ABCDEFGHIJ"));
    const double fps = double(current_rate());
    ASSERT_GT(fps, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct CASE {
        const char* name;
        double rate;
        int32_t units;
        double step;
    };
    // For frames the step 0.1 is one over the 10 frames that the base effect counts for a rate of
    // 5; the letters do not enter into it.
    const CASE cases[] = {
        {"10 letters at 20 chars/sec", 20.0, units_chars_per_second, 20.0 / (10.0 * fps)},
        {"rate 0: all in one step", 0.0, units_chars_per_second, 1.0},
        {"a rate that is not a number: all in one step", nan, units_chars_per_second, 1.0},
        {"a negative rate: all in one step", -5.0, units_chars_per_second, 1.0},
        {"frames: the base frame count", 5.0, units_frames, 0.1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<REVEAL> reveal = Reveal(components_chars, c.rate);
        reveal->SetRateUnits(c.units);
        // Asked for before RenderFrame, because that first frame sets up the total and the step
        // read below.
        reveal->SetSingleFrameRequest(true);
        reveal->RenderFrame(0);
        EXPECT_EQ(reveal->GetTotalCount(), 10);
        EXPECT_NEAR(reveal->GetStep(), c.step, 1e-12);
        reveal->EndJob();
    }
    // A graphic without units reveals in one step too.
    preview->GetRoot()->DetachChildren();
    KPTR<REVEAL> empty = Reveal(components_chars);
    empty->SetSingleFrameRequest(true);
    empty->RenderFrame(5);
    EXPECT_EQ(empty->GetTotalCount(), 0);
    EXPECT_EQ(empty->GetStep(), 1.0);
    // With a step of 1.0, frame 5 would lie at 5.0; the position stops at 1.0.
    EXPECT_EQ(empty->GetShownPosition(), 1.0);
}

TEST_F(RevealTest, TheFrameCountComesFromTheUnitsAndTheRateAndIsNeverZeroOrTooLarge)
{
    const double fps = double(current_rate());
    ASSERT_GT(fps, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The largest count StepCount may return. The last two cases ask for far more, the final one
    // for about 1.3e14 steps, which no int32_t can hold.
    constexpr int32_t longest = EFFECT::longest_frame_count;
    struct CASE {
        const char* name;
        int32_t units;
        double rate;
        double steps_per_second;
        int32_t count;
    };
    // The count is units / rate x steps per second, rounded up: one letter at 7 on a clock of 60
    // gives 8.57, so 9. The case with a rounding error comes to a hair over 30 and must stay 30,
    // where a plain ceil would give 31. Two letters at 1000 need 0.12 of a step and still get one.
    const CASE cases[] = {
        {"10 letters at 20 chars/sec on the program's clock", 10, 20.0, fps, int32_t(std::ceil(10.0 / 20.0 * fps))},
        {"10 letters at 20 chars/sec, 60 fields", 10, 20.0, 60.0, 30},
        {"10 letters at 20 chars/sec, 50 fields", 10, 20.0, 50.0, 25},
        {"the last part of a step is a step", 7, 20.0, 60.0, 21},
        {"one letter at 7 chars/sec", 1, 7.0, 60.0, 9},
        {"3 letters at 3 chars/sec", 3, 3.0, 60.0, 60},
        {"a rounding error above a whole count", 10, 20.0 / (1.0 + 1e-12), 60.0, 30},
        {"faster than the clock: one step", 2, 1000.0, 60.0, 1},
        {"no units", 0, 20.0, 60.0, 1},
        {"units below 0", -3, 20.0, 60.0, 1},
        {"rate 0", 10, 0.0, 60.0, 1},
        {"a rate that is not a number", 10, nan, 60.0, 1},
        {"a negative rate", 10, -20.0, 60.0, 1},
        {"an endless rate", 10, inf, 60.0, 1},
        {"no clock", 10, 20.0, 0.0, 1},
        {"a clock that is not a number", 10, 20.0, nan, 1},
        {"a rate next to nothing", 10, 1e-300, 60.0, longest},
        {"every unit there is at a slow rate", std::numeric_limits<int32_t>::max(), 1e-3, 60.0, longest},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t count = REVEAL::StepCount(c.units, c.rate, c.steps_per_second);
        EXPECT_EQ(count, c.count);
        // The step and the count agree: the count's steps reach the end, one fewer do not.
        const double step = REVEAL::StepOf(c.units, c.rate, c.steps_per_second);
        // A step of 0 would never reach the end, and one above 1.0 would overshoot it: 1000 / (2 x
        // 60) is about 8.3 and must be cut to 1.0.
        EXPECT_GT(step, 0.0);
        EXPECT_LE(step, 1.0);
        // For one letter at 7 the step is 7/60: nine steps reach 1.05, eight only 0.93. The small
        // allowance is there for rounding. A count cut to the longest must still reach the end,
        // but is left out of the check for one step fewer.
        EXPECT_GT(double(count) * step, 1.0 - 1e-8);
        if (count > 1 && count < longest)
            EXPECT_LT(double(count - 1) * step, 1.0 - 1e-8);
    }

    // The effect itself: letters counted in the document it reveals, before and after it
    // is set up; other units the base's count; rows counted by rows.
    AddText(*preview, QStringLiteral("ABCDE FGHIJ"));
    KPTR<REVEAL> reveal = Reveal(components_chars);
    const int32_t ten_at_twenty = int32_t(std::ceil(10.0 / 20.0 * fps));
    // No frame has been drawn yet, so the count has to come from the letters in the document. The
    // space is not one of them, which leaves 10, the same total the set-up finds afterwards.
    EXPECT_EQ(reveal->ComputeFrameCount(), ten_at_twenty);
    reveal->SetSingleFrameRequest(true);
    reveal->RenderFrame(0);
    EXPECT_EQ(reveal->GetTotalCount(), 10);
    EXPECT_EQ(reveal->ComputeFrameCount(), ten_at_twenty);
    EXPECT_DOUBLE_EQ(reveal->GetStepFraction(0.0), 20.0 / (10.0 * fps));
    // Its last frame shows every letter at the end of the effect; the one before does not.
    reveal->RenderFrame(ten_at_twenty);
    EXPECT_EQ(reveal->GetCurrentCount(), 10);
    EXPECT_EQ(reveal->GetShownPosition(), 1.0);
    // On a clock of 60 this is frame 29 of 30, at about 0.97 of the way.
    reveal->RenderFrame(ten_at_twenty - 1);
    EXPECT_LT(reveal->GetShownPosition(), 1.0);
    // The reveal is ended before its units and rate change, so the next count is not taken from
    // the earlier set-up.
    reveal->EndJob();
    reveal->SetRateUnits(units_frames);
    reveal->SetRate(5.0);
    EXPECT_EQ(reveal->ComputeFrameCount(), 10);
    KPTR<REVEAL> rows = Reveal(components_rows, 2.0);
    // The text makes one row, so at 2 rows a second it lasts half a second: 30 steps on a clock of
    // 60.
    EXPECT_EQ(rows->ComputeFrameCount(), int32_t(std::ceil(1.0 / 2.0 * fps)));
    // Nothing to reveal: one step.
    preview->GetRoot()->DetachChildren();
    EXPECT_EQ(Reveal(components_chars)->ComputeFrameCount(), 1);
}

TEST_F(RevealTest, CountsFromAFractionLiveAndForSingleFrames)
{
    struct CASE {
        int32_t total;
        double f;
        int32_t live;
        int32_t frame;
    };
    // At 0.95 of 10 letters the live count is still 9, as the tenth is not complete, while a
    // single frame already gets 10. A fraction 1e-10 short of 0.3 counts as 3 for both, so
    // rounding loses no letter. Past 1.0 the total is the limit, and a total below 0 or a fraction
    // that is not a number gives 0.
    const CASE cases[] = {
        {10, 0.0, 0, 0},       {10, 0.1, 1, 1},          {10, 0.3 - 1e-10, 3, 3}, {10, 0.95, 9, 10},
        {10, 1.0, 10, 10},     {10, 2.0, 10, 10},        {0, 0.5, 0, 0},          {-1, 0.5, 0, 0},
        {10, std::nan(""), 0, 0},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(REVEAL::LiveCount(c.total, c.f), c.live) << c.total << " " << c.f;
        EXPECT_EQ(REVEAL::FrameCount(c.total, c.f), c.frame) << c.total << " " << c.f;
    }
}

TEST_F(RevealTest, SingleFramesRevealAPrivateCopyNothingAtTheStartAndAllAtTheEnd)
{
    AddText(*preview, QStringLiteral("ABCDEFGHIJ"));
    // Drawn before the reveal starts, as the picture its last frame must match pixel for pixel.
    const KPTR<FBUF> everything = FullRender(*preview);
    KPTR<REVEAL> reveal = Reveal(components_chars);
    reveal->SetSingleFrameRequest(true);
    reveal->RenderFrame(0);
    const FBUF* frame = reveal->GetLocalBuffer(false);
    ASSERT_NE(frame, nullptr);
    // Both loops stop at the first pixel that differs, so a wrong frame gives one failure and not
    // one for each pixel.
    bool only_background = true;
    for (int y = 0; y < frame->Height() && only_background; ++y)
        for (int x = 0; x < frame->Width() && only_background; ++x)
            only_background = frame->GetPixel(x, y) == background;
    EXPECT_TRUE(only_background);
    EXPECT_EQ(reveal->GetShownPosition(), 0.0);
    // The preview document itself is never touched.
    EXPECT_EQ(Shown(*preview), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(Overridden(*preview), 0);

    // The number of steps that reaches the end, 30 for a step of 1/30. Should rounding make it one
    // more, the frame still shows the end, because the position stops at 1.0.
    const int32_t last = int32_t(std::ceil(1.0 / reveal->GetStep()));
    reveal->RenderFrame(last);
    EXPECT_EQ(reveal->GetCurrentCount(), 10);
    EXPECT_EQ(reveal->GetShownPosition(), 1.0);
    EXPECT_TRUE(pixels_of(*reveal->GetLocalBuffer(false)) == pixels_of(*everything));
    // Halfway part of the text shows.
    reveal->RenderFrame(last / 2);
    EXPECT_GT(reveal->GetCurrentCount(), 0);
    EXPECT_LT(reveal->GetCurrentCount(), 10);
    EXPECT_FALSE(pixels_of(*reveal->GetLocalBuffer(false)) == pixels_of(*everything));
    reveal->EndJob();
    EXPECT_EQ(Overridden(*preview), 0);
}

TEST_F(RevealTest, LiveTenLettersAtTwentyCharsASecondPresentCountsOneToTenInOrder)
{
    AddText(*preview, QStringLiteral("ABCDEFGHIJ"));
    const KPTR<FBUF> everything = FullRender(*preview);
    TEST_TARGET target;
    KPTR<REVEAL> reveal = Reveal(components_chars);
    const std::vector<int32_t> presented = PlayLive(*reveal, target, sequence);
    // Starts with the empty picture at count 0, hence eleven entries for ten letters. A count can
    // last several steps of the clock, yet it must be presented once only.
    EXPECT_EQ(presented, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(effect_worker()->GetStatus(), EFFECT_THREAD::status_ok);
    EXPECT_EQ(reveal->GetShownPosition(), 1.0);
    const std::vector<QByteArray> fields = target.Fields();
    // The presenter records a count even when the target has no field buffer, so equal sizes show
    // that no picture was lost. The loop below also relies on both lists matching.
    ASSERT_EQ(fields.size(), presented.size());
    // Each picture shows more than the one before; the last is the whole graphic.
    for (size_t i = 1; i < fields.size(); ++i)
        EXPECT_FALSE(fields[i] == fields[i - 1]) << i;
    EXPECT_TRUE(fields.back() == pixels_of(*everything));
    // While it ran the letters were the reveal's; afterwards their own again.
    reveal->EndJob();
    EXPECT_EQ(Overridden(*preview), 0);
    EXPECT_EQ(Shown(*preview), QStringLiteral("ABCDEFGHIJ"));
}

TEST_F(RevealTest, ARevealEndedHalfwayGivesTheLettersBackAndTheWorkerIsFree)
{
    AddText(*preview, QStringLiteral("ABCDEFGHIJ"));
    FIELD* field = preview->GetField(1);
    // B is hidden by its own flag, so giving the letters back can be told from simply showing them
    // all.
    field->GetFirstLetter(false)->GetNextLetter()->SetShow(0);
    TEST_TARGET target;
    // At 2 letters a second the step is 2 / (10 x 60) = 1/300 on a clock of 60, which leaves the
    // job far from done when the third letter appears.
    KPTR<REVEAL> reveal = Reveal(components_chars, 2.0);
    reveal->AttachSequence(&sequence, 0);
    reveal->SetTarget(&target);
    reveal->StartJob();
    for (int steps = 0; reveal->GetCurrentCount() < 3; ++steps) {
        // A 0 here would mean that the job ended before the third letter; without the check the
        // loop could then run for ever.
        ASSERT_NE(reveal->RunJobStep(), 0);
        std::this_thread::yield();
    }
    // Shows that the reveal does hold letters at this point, without which the 0 after EndJob
    // would say nothing.
    EXPECT_GT(Overridden(*preview), 0);
    reveal->EndJob();
    EXPECT_FALSE(reveal->HasJob());
    // Ending early has to free the worker as well as the letters, or it would still be tied to a
    // job that is gone.
    EXPECT_TRUE(effect_worker()->IsIdle());
    EXPECT_EQ(Overridden(*preview), 0);
    EXPECT_EQ(Shown(*preview), QStringLiteral("A.CDEFGHIJ"));
}

TEST_F(RevealTest, TheCommandMakesARevealWithAllowedUnitsAndComponents)
{
    struct CASE {
        const char* text;
        int32_t units;
        int32_t components;
        double rate;
    };
    // Units of lines/frame and components of layers are not taken over: the reveal falls back to
    // letters per second and to all components, but keeps the rate of 3. Without a rate the
    // command leaves 0.0, and preset 4 brings a rate of 15.0.
    const CASE cases[] = {
        {"reveal insert=0", units_chars_per_second, components_all, 0.0},
        {"reveal preset=4 insert=0", units_chars_per_second, components_all, 15.0},
        {"reveal rate=3 units=lines/frame components=layers insert=0", units_chars_per_second, components_all, 3.0},
        {"reveal rate=2 units=seconds components=words insert=0", units_seconds, components_words, 2.0},
        {"reveal rate=9 units=frames components=rows insert=0", units_frames, components_rows, 9.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        KPTR<REVEAL> reveal(dynamic_cast<REVEAL*>(Run(QString::fromLatin1(c.text))));
        ASSERT_TRUE(reveal);
        EXPECT_EQ(reveal->GetType(), effect_reveal);
        EXPECT_EQ(reveal->GetUnits(), c.units);
        EXPECT_EQ(reveal->GetComponents(), c.components);
        EXPECT_EQ(reveal->GetRate(), c.rate);
        EXPECT_NE(reveal->GetAction(), nullptr);
    }
    // The factory also has to work with no source effect to copy from.
    KPTR<EFFECT> made(create_effect_by_type(nullptr, effect_reveal));
    EXPECT_NE(dynamic_cast<REVEAL*>(made.get()), nullptr);
}

// Little-endian words as the archive writes them.
QByteArray golden(std::initializer_list<std::pair<int, double>> words)
{
    QByteArray bytes;
    // Each pair is a size in bytes and a value. Size 8 stands for a double; other sizes are whole
    // numbers cut to that many bytes, so {2, 3} gives 03 00.
    for (const auto& [size, value] : words) {
        if (size == 8) {
            char raw[8];
            // Copies the double as it lies in memory, which is the archive's order on a
            // little-endian machine.
            std::memcpy(raw, &value, 8);
            bytes.append(raw, 8);
            continue;
        }
        // Goes through int32_t first, since turning a negative double straight into an unsigned
        // type is undefined; -1 becomes four bytes of FF.
        const auto word = uint32_t(int32_t(value));
        for (int i = 0; i < size; ++i)
            bytes.append(char((word >> (8 * i)) & 0xFF));
    }
    return bytes;
}

TEST_F(RevealTest, TheArchiveIsTheCommandEffectsFormByteForByte)
{
    // Serialize is called on the reveal directly, so the bytes start with its own schema word and
    // not with a record of its class.
    const auto stored = [](KOBJ& object) {
        MEMFILE image;
        {
            ARCHIVE archive(&image, ARCHIVE::store);
            object.Serialize(archive);
        }
        return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
    };
    // Schema word 1, then the effect body (schema 3; control, delay, components, name,
    // rate, units, preset), the empty name as 0xFF FE FF 00.
    const QByteArray empty_name = QByteArray::fromHex("fffeff00");
    REVEAL plain;
    // In all 40 bytes: 20 up to the components, 4 for the name and 16 after it. A new reveal has a
    // rate of 20.0, units 3, which are letters per second, and preset 0.
    const QByteArray plain_bytes = golden({{2, 1}, {2, 3}, {4, -1}, {8, 0.0}, {4, -1}}) + empty_name +
                                   golden({{8, 20.0}, {4, 3}, {4, 0}});
    EXPECT_EQ(stored(plain).toHex(), plain_bytes.toHex());

    REVEAL rows;
    rows.SetComponents(components_rows);
    rows.SetRate(12.5);
    // Rows are stored as 4. The preset is now -1 where the untouched reveal had 0, so setting the
    // values by hand leaves no preset chosen.
    const QByteArray rows_bytes = golden({{2, 1}, {2, 3}, {4, -1}, {8, 0.0}, {4, 4}}) + empty_name +
                                  golden({{8, 12.5}, {4, 3}, {4, -1}});
    EXPECT_EQ(stored(rows).toHex(), rows_bytes.toHex());

    REVEAL back;
    MEMFILE image;
    // The load reads the bytes put together by hand and not ones a reveal has stored, so a mistake
    // made alike in storing and loading cannot cancel itself out.
    image.Attach(reinterpret_cast<const uint8_t*>(rows_bytes.constData()), rows_bytes.size());
    {
        ARCHIVE archive(&image, ARCHIVE::load);
        back.Serialize(archive);
    }
    EXPECT_EQ(back.GetComponents(), components_rows);
    EXPECT_EQ(back.GetRate(), 12.5);
    EXPECT_EQ(back.GetUnits(), units_chars_per_second);
    // Storing again also covers what is not asked for above, such as control, delay and preset:
    // had one of them been lost in the load, the bytes would differ.
    EXPECT_EQ(stored(back).toHex(), rows_bytes.toHex());
}
} // namespace
