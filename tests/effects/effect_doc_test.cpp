// The effect document: single frames of a dissolve with their fields combined each way (an
// interleaved frame, a dissolve's or a roll's, byte for byte its two fields made whole and taken row by
// row), the undo history a frame keeps unless its load changes the title being edited,
// the held copy reused for the next frame and made anew for another rate, the held still's
// expiry and release, frames of an effect named by type, one effect played while a sequence
// plays (and the other way round), and the .efx body saved and read again, with and
// without a form; what each kind of effect played here readies on the channel's graphics
// once its last field is out (a roll's views at its end, a crawl's program left with the
// background), and the views after a roll ran to its end or was cut short.
#include "recording_view.h"
#include "seq_fixture.h"

#include "core/world_coords.h"
#include "effects/crawl.h"
#include "effects/dissolve.h"
#include "effects/roll.h"
#include "effects/seq_commands.h"
#include "effects/effect_doc.h"
#include "effects/effect_doc_commands.h"
#include "effects/effect_doc_hooks.h"
#include "effects/trans_effect.h"
#include "model/kgen_doc.h"
#include "render/kgen_renderer.h"
#include "pixels/shader.h"
#include "pixels/fbuf.h"
#include "shell/checkpoint.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"

#include <QFile>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace
{
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t ochre = 0xFF804020;

std::atomic<int64_t> g_ms{1000};
int64_t test_ms()
{
    return g_ms.load();
}

class EffectDocTest : public OwnEffectDocTest {
protected:
    void SetUp() override
    {
        OwnEffectDocTest::SetUp();
        MakeSolid(*program, white);
        MakeSolid(*preview, ochre);
        g_ms = 1000;
        m_previous_clock = set_effect_doc_clock(test_ms);
    }
    void TearDown() override
    {
        set_effect_doc_clock(m_previous_clock);
        OwnEffectDocTest::TearDown();
    }

    // A dissolve over 10 frames (20 fields).
    static KPTR<DISSOLVE> TenFrameDissolve()
    {
        KPTR<DISSOLVE> dissolve(new DISSOLVE());
        dissolve->SetRateUnits(units_frames);
        dissolve->SetRate(10.0);
        return dissolve;
    }

    // The single pixel a dissolve of the two solid titles shows at a field index, from a
    // dissolve driven by hand.
    uint32_t PixelAt(int32_t field_index)
    {
        KPTR<DISSOLVE> reference = TenFrameDissolve();
        reference->SetupRenderings();
        RenderAll(*reference);
        reference->RenderFrame(field_index);
        return reference->GetLocalBuffer(false)->GetPixel(0, 0);
    }

    // Rows of text from the screen's top down, about three screens of a rolling title.
    void AddRollingRows(int rows)
    {
        QString text;
        for (int i = 0; i < rows; ++i)
            text += (i > 0 ? QStringLiteral("\n") : QString()) + QStringLiteral("ROW %1").arg(i);
        const DRECT world = render_world_box();
        preview->SetVerticalScroll(1);
        AddField(*preview, text, DRECT(world.left + 20, world.top - 10, world.right - 20, world.top - 60));
        preview->UpdateLayoutIfNeeded();
    }
    // Plays the effect here as perform_effect does, until its run is over.
    void PlayThrough(EFFECT* effect)
    {
        set_trigger_event();
        doc->Play(effect, true, false);
        ASSERT_TRUE(doc->IsPlaying());
        Finish();
    }

private:
    EFFECT_DOC_CLOCK m_previous_clock = nullptr;
};

// Every even row holds one pixel, every odd row another.
void expect_rows(const FBUF& frame, uint32_t even, uint32_t odd, const char* name)
{
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); x += 97) {
            const uint32_t expected = y % 2 == 0 ? even : odd;
            if (frame.GetPixel(x, y) != expected) {
                ADD_FAILURE() << name << ": row " << y << " column " << x << " is " << std::hex << frame.GetPixel(x, y)
                              << ", not " << expected;
                return;
            }
        }
}

TEST_F(EffectDocTest, EffectFrameCombinesTheFieldsAsItsTypeSays)
{
    const uint32_t field6 = PixelAt(6);
    const uint32_t field7 = PixelAt(7);
    ASSERT_NE(field6, field7);
    struct CASE {
        const char* name;
        const char* arguments;
        uint32_t even;
        uint32_t odd;
    };
    const CASE cases[] = {
        {"interleaved: field 0 on even rows", "frame=3 type=interleave_fields", field6, field7},
        {"reversed: field 1 on even rows", "frame=3 type=reverse_interleave_fields", field7, field6},
        {"the field asked of an interleaved frame does not matter", "frame=3 field=1", field6, field7},
        {"one field a frame: index 7 is frame 3, field 1", "frame=3 field=1 type=frame_per_field", field7, field7},
        {"one field a frame: field 0", "frame=3 type=frame_per_field", field6, field6},
    };
    for (const CASE& c : cases) {
        const QString text =
            QStringLiteral("effect_frame (dissolve rate=10 units=frames insert=0) %1").arg(QLatin1String(c.arguments));
        auto* frame = dynamic_cast<FBUF*>(Run(text));
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_EQ(frame->Width(), 720) << c.name;
        EXPECT_EQ(frame->Height(), 486) << c.name;
        expect_rows(*frame, c.even, c.odd, c.name);
    }
}

TEST_F(EffectDocTest, FramesInARowAreRightWhetherTheirBuffersAreHeldOrLetGo)
{
    // The document draws a frame into the buffers of the last one once nobody holds them:
    // a frame let go is drawn over, a frame still held never is.
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    KPTR<FBUF> held(doc->RenderEffectFrame(dissolve.get(), 4, interleave_fields));
    ASSERT_TRUE(held);
    for (const int32_t index : {8, 12, 2, 16}) {
        for (const int32_t how : {interleave_fields, reverse_interleave_fields, frame_per_field}) {
            KPTR<FBUF> frame(doc->RenderEffectFrame(dissolve.get(), index, how));
            ASSERT_TRUE(frame);
            KOBJ::FreeTempList();
            const std::string name = "frame at " + std::to_string(index) + ", how " + std::to_string(how);
            if (how == frame_per_field)
                expect_rows(*frame, PixelAt(index), PixelAt(index), name.c_str());
            else if (how == interleave_fields)
                expect_rows(*frame, PixelAt(index), PixelAt(index + 1), name.c_str());
            else
                expect_rows(*frame, PixelAt(index + 1), PixelAt(index), name.c_str());
        }
        expect_rows(*held, PixelAt(4), PixelAt(5), "the frame still held");
    }
}

// The frame at a field index as `how` combines its fields, through the effect document.
using FRAME_MAKER = std::function<KPTR<FBUF>(int32_t field_index, int32_t how)>;

// The interleaved frame at the field index must be byte for byte the frame's two fields,
// each made whole on its own, one field's rows taken into the other's frame.
void expect_fields_row_by_row(const FRAME_MAKER& frame, int32_t index, int32_t how, const std::string& name)
{
    KPTR<FBUF> first = frame(index - index % 2, frame_per_field);
    KPTR<FBUF> second = frame(index - index % 2 + 1, frame_per_field);
    ASSERT_TRUE(first && second) << name;
    EXPECT_FALSE(pixels_of(*first) == pixels_of(*second)) << name << ": the two fields differ";
    KPTR<FBUF> expected(new FBUF(*(how == interleave_fields ? first : second)));
    expected->TakeOddField(*(how == interleave_fields ? second : first));
    KPTR<FBUF> interleaved = frame(index, how);
    ASSERT_TRUE(interleaved) << name;
    ASSERT_EQ(interleaved->Height(), first->Height()) << name;
    EXPECT_TRUE(pixels_of(*interleaved) == pixels_of(*expected)) << name;
}

TEST_F(EffectDocTest, AnInterleavedFrameIsItsTwoFieldsWholeFramesRowByRow)
{
    // A dissolve draws both fields of an interleaved frame in one pass, each row at its
    // field's position: whichever order, height, position and components, and over buffers
    // a frame before left other pictures in.
    const DRECT world = render_world_box();
    AddField(*preview, QStringLiteral("INTERLEAVED\nFIELDS"),
             DRECT(world.left + 20, world.top - 10, world.right - 20, world.top - 200));
    AddField(*program, QStringLiteral("ROWS"),
             DRECT(world.left + 40, world.top - 100, world.right - 40, world.top - 180),
             QStringLiteral("look (face @black)"));
    const VIDEO_RASTER standard = current_raster();
    struct CASE {
        const char* name;
        int32_t how;
        int32_t lines;
        int32_t components;
    };
    const CASE cases[] = {
        {"interleaved, even height", interleave_fields, standard.Height(), components_all},
        {"reversed, even height", reverse_interleave_fields, standard.Height(), components_all},
        {"interleaved, odd height", interleave_fields, standard.Height() - 1, components_all},
        {"reversed, odd height", reverse_interleave_fields, standard.Height() - 1, components_all},
        {"interleaved over a static background", interleave_fields, standard.Height(), components_layers},
        {"reversed over a static background, odd height", reverse_interleave_fields, standard.Height() - 1,
         components_layers},
    };
    for (const CASE& c : cases) {
        const VIDEO_RASTER raster(standard.Width(), c.lines, standard.aspect);
        const FRAME_MAKER frame = [&](int32_t field_index, int32_t how) {
            KPTR<FBUF> made(doc->RenderEffectFrameOfType(effect_dissolve, c.components, field_index, 10, how, raster));
            KOBJ::FreeTempList();
            return made;
        };
        for (const int32_t index : {6, 12, 0, 19})
            expect_fields_row_by_row(frame, index, c.how,
                                     std::string(c.name) + ", field index " + std::to_string(index));
    }
}

TEST_F(EffectDocTest, AnInterleavedFrameOfAnEffectThatDrawsEveryRowIsItsTwoFieldsRowByRow)
{
    // A roll draws one field at a time: its fields are drawn apart and interleaved.
    AddRollingRows(30);
    KPTR<ROLL> roll(new ROLL());
    roll->SetComponents(components_all);
    roll->SetRateUnits(units_lines_per_frame);
    roll->SetRate(41.0);
    const FRAME_MAKER frame = [&](int32_t field_index, int32_t how) {
        KPTR<FBUF> made(doc->RenderEffectFrame(roll.get(), field_index, how));
        KOBJ::FreeTempList();
        return made;
    };
    for (const int32_t how : {interleave_fields, reverse_interleave_fields})
        for (const int32_t index : {6, 8})
            expect_fields_row_by_row(frame, index, how,
                                     "how " + std::to_string(how) + ", field index " + std::to_string(index));
}

TEST_F(EffectDocTest, ANullEffectGivesANullFrameAndNothingIsHeld)
{
    EXPECT_EQ(Run("effect_frame @null"), nullptr);
    EXPECT_EQ(ErrorOf("effect_frame frame=1"), ErrorOf("effect_frame")) << "the effect is required";
    EXPECT_NE(ErrorOf("effect_frame"), "no error");
    EXPECT_FALSE(doc->IsHoldingStill());
}

TEST_F(EffectDocTest, ConsecutiveFramesReuseTheHeldCopyAndAnotherRateMakesANewOne)
{
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    KPTR<FBUF> frame3(doc->RenderEffectFrame(dissolve.get(), 6, frame_per_field));
    ASSERT_TRUE(frame3);
    EFFECT* held = doc->GetEffect();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, dissolve.get()) << "the caller's effect is never the one played";
    EXPECT_TRUE(doc->IsHoldingStill());
    const EFFECT_RENDERING_BASE* rendering = held->GetPreviewRendering();
    ASSERT_NE(rendering, nullptr);

    KPTR<FBUF> frame4(doc->RenderEffectFrame(dissolve.get(), 8, frame_per_field));
    ASSERT_TRUE(frame4);
    EXPECT_EQ(doc->GetEffect(), held) << "set up once";
    EXPECT_EQ(held->GetPreviewRendering(), rendering) << "the renderings were not made again";
    EXPECT_NE(frame3.get(), frame4.get()) << "each frame is a buffer of its own";
    EXPECT_EQ(frame3->GetPixel(0, 0), PixelAt(6));
    EXPECT_EQ(frame4->GetPixel(0, 0), PixelAt(8));
    // Where the render stands is copied back into the caller's effect.
    EXPECT_DOUBLE_EQ(dissolve->GetShownPosition(), 8.0 / 20.0);

    const double nearby = std::nextafter(10.0, 11.0);
    dissolve->SetRate(nearby);
    KPTR<FBUF> other(doc->RenderEffectFrame(dissolve.get(), 8, frame_per_field));
    ASSERT_TRUE(other);
    // (The new copy may well take the old one's place in memory: its rate tells them apart.)
    EXPECT_EQ(doc->GetEffect()->GetRate(), nearby) << "a rate one step away is another effect";
    EXPECT_TRUE(doc->IsHoldingStill());
}

// A frame taken from an effect locks the interface as a run does, but the operator's undo
// history stays, and nothing the frame does is recorded in it; a sequence played to air
// still switches undo off for its run and on again after it.
TEST_F(EffectDocTest, AFrameKeepsTheUndoHistoryAndRecordsNothingInIt)
{
    UNDO_SCOPE undoer;
    ASSERT_TRUE(undoer->IsEnabled());
    const auto commit_step = [&] {
        ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
        undoer->SetTitle(QStringLiteral("edit"));
        preview->SetModifiedFlag(!preview->IsModified());
        record_doc_modified_checkpoint(preview.get());
        undoer->CommitCheckpoint();
        ASSERT_TRUE(undoer->CanUndo());
    };
    commit_step();
    const int64_t length = undoer->CurrentFileLength();
    ASSERT_GT(length, 0);

    const char* frames[] = {"effect_frame (dissolve rate=10 units=frames insert=0) frame=3",
                            "effect_frame (dissolve rate=10 units=frames insert=0) frame=4 type=frame_per_field"};
    for (const char* text : frames) {
        SCOPED_TRACE(text);
        // Inside a step of its own, as a typed line runs.
        ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
        ASSERT_NE(Run(QString::fromLatin1(text)), nullptr);
        EXPECT_FALSE(output.locked);
        EXPECT_TRUE(undoer->IsStepOpen());
        undoer->CommitCheckpoint();
        EXPECT_TRUE(undoer->IsEnabled());
        EXPECT_FALSE(undoer->IsSuspended());
        EXPECT_TRUE(undoer->CanUndo());
        EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("edit"));
        EXPECT_EQ(undoer->CurrentFileLength(), length);
    }

    // Played to air, the run switches undo off; the history does not outlive it.
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    set_trigger_event();
    doc->Play(dissolve.get(), true, false);
    ASSERT_TRUE(doc->IsPlaying());
    EXPECT_FALSE(undoer->IsEnabled());
    Finish();
    EXPECT_TRUE(undoer->IsEnabled());
    EXPECT_FALSE(undoer->CanUndo());
}

// A frame whose load changes the title being edited (another graphic read into it, the
// title emptied, an in-layer roll clearing the program's layers) lets the history go, as a
// run to air does: its steps would be undone into what the load put there. Undo records
// again after the frame. A frame whose load leaves that title as it was keeps the history.
TEST_F(EffectDocTest, AFrameLetsTheHistoryGoOnlyWhenItsLoadChangesTheEditedTitle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString card = folder.filePath("card.kvo");
    ASSERT_EQ(preview->SaveNative(card, true, false), 1);
    const DRECT world = render_world_box();
    const DRECT box(world.left + 20, world.top - 10, world.right - 20, world.top - 60);

    enum TITLE { title_preview, title_program, title_none };
    struct CASE {
        const char* name;
        std::function<EFFECT*()> make;
        TITLE edited;
        TITLE loaded;   // the graphic the load changes
        bool kept;
    };
    const auto dissolve = [](const QString& name) {
        return [name]() -> EFFECT* {
            auto* made = new DISSOLVE();
            made->SetRateUnits(units_frames);
            made->SetRate(10.0);
            made->SetName(name);
            return made;
        };
    };
    const auto in_layer_roll = []() -> EFFECT* { return new ROLL(EFFECT_SETTINGS(), true); };
    const auto clear = []() -> EFFECT* { return new CLEAR_EFFECT(); };
    const CASE cases[] = {
        {"a graphic read into the edited title", dissolve(card), title_preview, title_preview, false},
        {"the edited title emptied", clear, title_preview, title_preview, false},
        {"an in-layer roll clears the edited program", in_layer_roll, title_program, title_program, false},
        {"no graphic named", dissolve(QString()), title_preview, title_none, true},
        {"a graphic read into a title not edited", dissolve(card), title_program, title_preview, true},
        {"no title edited", dissolve(card), title_none, title_preview, true},
        {"an in-layer roll over an edited preview", in_layer_roll, title_preview, title_program, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        preview->OnNewDocument();
        MakeSolid(*preview, white);
        AddField(*preview, QStringLiteral("EDIT"), box);
        program->OnNewDocument();
        MakeSolid(*program, ochre);
        AddField(*program, QStringLiteral("AIR"), box);
        KGEN_DOC* titles[] = {preview.get(), program.get(), nullptr};
        const EDITED_TITLE_MODEL model(titles[c.edited]);

        UNDO_SCOPE undoer;
        ASSERT_TRUE(undoer->IsEnabled());
        KGEN_DOC* edited = titles[c.edited] ? titles[c.edited] : preview.get();
        const auto commit_step = [&] {
            ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
            undoer->SetTitle(QStringLiteral("edit"));
            edited->SetModifiedFlag(!edited->IsModified());
            record_doc_modified_checkpoint(edited);
            undoer->CommitCheckpoint();
            ASSERT_TRUE(undoer->CanUndo());
        };
        commit_step();
        const int64_t length = undoer->CurrentFileLength();

        // Inside a step of its own, as a typed line runs.
        ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
        KPTR<EFFECT> effect(c.make());
        const uint64_t before = titles[c.loaded] ? titles[c.loaded]->GetContentCount() : 0;
        KPTR<FBUF> frame(doc->RenderEffectFrame(effect.get(), 6, frame_per_field));
        undoer->CommitCheckpoint();
        if (titles[c.loaded])
            EXPECT_NE(titles[c.loaded]->GetContentCount(), before) << "the load changed its graphic";
        EXPECT_FALSE(doc->IsPlaying());
        EXPECT_TRUE(undoer->IsEnabled());
        EXPECT_FALSE(undoer->IsSuspended());
        EXPECT_EQ(undoer->CanUndo(), c.kept);
        EXPECT_EQ(undoer->CurrentFileLength(), c.kept ? length : 0);
        EXPECT_EQ(undoer->UndoTitle(), c.kept ? QStringLiteral("edit") : QString());
        commit_step();
        EXPECT_EQ(undoer->UndoTitle(), QStringLiteral("edit"));
        doc->StopClipPlayback();
    }
}

TEST_F(EffectDocTest, TheGraphicAnEffectNamesIsLoadedForEachFrameAndTheCopyStaysHeld)
{
    QTemporaryDir folder;
    const QString card = folder.filePath("card.kvo");
    ASSERT_EQ(preview->SaveNative(card, true, false), 1);
    MakeSolid(*preview, white);
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    dissolve->SetName(card);
    KPTR<FBUF> frame3(doc->RenderEffectFrame(dissolve.get(), 6, frame_per_field));
    ASSERT_TRUE(frame3);
    EFFECT* held = doc->GetEffect();
    KPTR<FBUF> frame4(doc->RenderEffectFrame(dissolve.get(), 8, frame_per_field));
    ASSERT_TRUE(frame4);
    EXPECT_EQ(doc->GetEffect(), held) << "loading the graphic again does not let the copy go";
    EXPECT_TRUE(doc->IsHoldingStill());
    // The card read back is the ochre one the frames dissolve to.
    EXPECT_EQ(frame4->GetPixel(3, 3), PixelAt(8));
}

TEST_F(EffectDocTest, TheHeldStillExpiresAfterFiftySecondsAndGoesWithItsGraphic)
{
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    EXPECT_EQ(doc->HeldStillAge(), -1);
    ASSERT_TRUE(KPTR<FBUF>(doc->RenderEffectFrame(dissolve.get(), 0, interleave_fields)));
    EXPECT_EQ(doc->HeldStillAge(), 0);
    g_ms = 1000 + EFFECT_DOC::still_expiry_ms;
    EXPECT_FALSE(doc->IsStillExpired());
    g_ms = 1001 + EFFECT_DOC::still_expiry_ms;
    EXPECT_TRUE(doc->IsStillExpired());

    KGEN_DOC other;
    doc->ReleaseIfUsing(&other);
    EXPECT_TRUE(doc->IsHoldingStill()) << "a graphic it does not render from changes nothing";
    doc->ReleaseIfUsing(preview.get());
    EXPECT_FALSE(doc->IsHoldingStill());
    EXPECT_EQ(doc->HeldStillAge(), -1);
    EXPECT_EQ(doc->GetEffect()->GetLocalBuffer(false), nullptr) << "its frame went with it";
}

// The clip the document plays is its held still: stopping it lets the still and its frame
// go; with nothing held it changes nothing.
TEST_F(EffectDocTest, StoppingTheClipLetsTheHeldStillGo)
{
    doc->StopClipPlayback();
    EXPECT_FALSE(doc->IsHoldingStill());
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    ASSERT_TRUE(KPTR<FBUF>(doc->RenderEffectFrame(dissolve.get(), 4, interleave_fields)));
    ASSERT_TRUE(doc->IsHoldingStill());
    doc->StopClipPlayback();
    EXPECT_FALSE(doc->IsHoldingStill());
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(doc->HeldStillAge(), -1);
    EXPECT_EQ(doc->GetEffect()->GetLocalBuffer(false), nullptr);
    // The next frame sets the effect up again.
    ASSERT_TRUE(KPTR<FBUF>(doc->RenderEffectFrame(dissolve.get(), 6, interleave_fields)));
    EXPECT_TRUE(doc->IsHoldingStill());
}

TEST_F(EffectDocTest, FramesOfAnEffectNamedByType)
{
    const VIDEO_RASTER raster = current_raster();
    struct CASE {
        const char* name;
        int32_t type;
        int32_t field_index;
        int32_t frame_count;
        bool frame;
    };
    const CASE cases[] = {
        {"a dissolve", effect_dissolve, 3, 10, true},
        {"a frame count below 1 is 1", effect_dissolve, 2, 0, true},
        {"a position past the end is the end", effect_dissolve, 1000, 4, true},
        {"no effect has type 999", 999, 0, 10, false},
        {"nor type -3", -3, 0, 10, false},
    };
    for (const CASE& c : cases) {
        shown.clear();
        KPTR<FBUF> frame(doc->RenderEffectFrameOfType(c.type, components_all, c.field_index, c.frame_count,
                                                       frame_per_field, raster));
        EXPECT_EQ(bool(frame), c.frame) << c.name;
        EXPECT_EQ(shown.isEmpty(), c.frame) << c.name << ": an unknown type is reported";
    }
    // The end of a dissolve is the incoming picture.
    KPTR<FBUF> end(doc->RenderEffectFrameOfType(effect_dissolve, components_all, 1000, 4, frame_per_field, raster));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->GetPixel(5, 5), PixelAt(20));
    // The host's request is the same render.
    KPTR<FBUF> host(doc->RenderHostFrame(effect_dissolve, components_all, 1000, 4, frame_per_field, raster));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->GetPixel(5, 5), end->GetPixel(5, 5));
}

TEST_F(EffectDocTest, OnePlaybackAtATime)
{
    const auto expect_refused = [this](const char* text) {
        const QString error = ErrorOf(QString::fromLatin1(text));
        EXPECT_TRUE(error.contains(QStringLiteral("Cannot play sequence while playing an effect")))
            << text << ": " << error.toStdString();
    };
    EXPECT_EQ(Run("perform_effect"), nullptr) << "a null effect plays nothing";
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(ktest::run_text(QStringLiteral("effect_resume")).value.payload.i, 0) << "nothing is paused";

    // A sequence plays: no effect may start.
    seq->InsertEvent(TenFrameDissolve().get());
    seq->Play(0, true);
    ASSERT_TRUE(seq->IsPlaying());
    expect_refused("perform_effect (efx_cut insert=0)");
    EXPECT_FALSE(doc->IsPlaying());
    seq->Cancel();
    Drive();
    ASSERT_FALSE(seq->IsPlaying());

    // An effect plays: it is the playing document, and no sequence may start.
    set_trigger_event();
    EXPECT_EQ(ErrorOf("perform_effect (dissolve rate=10 units=frames insert=0)"), "no error");
    ASSERT_TRUE(doc->IsPlaying());
    EXPECT_EQ(get_playing_doc(), doc.get());
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_playing")).value.payload.i, 1);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_paused")).value.payload.i, 0);
    expect_refused("sequence_play");
    expect_refused("perform_effect (efx_cut insert=0)");
    EXPECT_EQ(ErrorOf("effect_cancel"), "no error");
    for (int round = 0; round < 100000 && doc->IsPlaying(); ++round)
        doc->OnIdleWork();
    EXPECT_FALSE(doc->IsPlaying());
    EXPECT_EQ(doc->OnIdleWork(), 0);
    EXPECT_EQ(get_playing_doc(), nullptr);
    EXPECT_EQ(ktest::run_text(QStringLiteral("@effect_playing")).value.payload.i, 0);
}

// An effect of any kind that notes the graphics it was asked to ready and when its job
// ended, then does what its kind does.
template <class KIND> class NOTING : public KIND {
public:
    void PrepareDocument(KGEN_DOC* document) override
    {
        noted.push_back(document);
        KIND::PrepareDocument(document);
    }
    void EndJob() override
    {
        noted.push_back(nullptr);
        KIND::EndJob();
    }
    // What was noted up to the first end of the job: the graphics readied.
    std::vector<KGEN_DOC*> ReadiedBeforeTheEnd() const
    {
        std::vector<KGEN_DOC*> readied;
        for (KGEN_DOC* document : noted) {
            if (!document && !readied.empty())
                break;
            if (document)
                readied.push_back(document);
        }
        return readied;
    }
    std::vector<KGEN_DOC*> noted;
};

TEST_F(EffectDocTest, EveryKindPlayedHereReadiesTheProgramThenThePreviewBeforeItsEnd)
{
    AddField(*preview, QStringLiteral("COMING"), DRECT(-300, 100, 300, 0));
    output.with_target = true;
    KPTR<NOTING<CUT_EFFECT>> cut(new NOTING<CUT_EFFECT>());
    KPTR<NOTING<DISSOLVE>> dissolve(new NOTING<DISSOLVE>());
    dissolve->SetRateUnits(units_frames);
    dissolve->SetRate(3.0);
    KPTR<NOTING<CRAWL>> crawl(new NOTING<CRAWL>());
    crawl->SetRateUnits(units_frames);
    crawl->SetRate(5.0);
    KPTR<NOTING<ROLL>> roll(new NOTING<ROLL>());
    roll->SetRateUnits(units_lines_per_frame);
    roll->SetRate(200.0);
    const auto check = [&](const char* name, EFFECT* effect, auto& noting) {
        SCOPED_TRACE(name);
        PlayThrough(effect);
        EXPECT_EQ(noting.ReadiedBeforeTheEnd(), (std::vector<KGEN_DOC*>{program.get(), preview.get()}));
        EXPECT_NE(std::find(noting.noted.begin(), noting.noted.end(), nullptr), noting.noted.end())
            << "the run ended its job";
    };
    check("a cut", cut.get(), *cut);
    check("a dissolve", dissolve.get(), *dissolve);
    check("a crawl", crawl.get(), *crawl);
    check("a roll", roll.get(), *roll);
}

TEST_F(EffectDocTest, ACrawlPlayedHereLeavesTheProgramWithThePreviewsBackgroundAlone)
{
    AddField(*program, QStringLiteral("ON AIR"), DRECT(-200, 100, 200, 0));
    AddField(*preview, QStringLiteral("A LINE THAT CRAWLS ACROSS"), DRECT(-300, 100, 300, 0));
    ASSERT_FALSE(program->IsBlank());
    output.with_target = true;
    KPTR<CRAWL> crawl(new CRAWL());
    crawl->SetRateUnits(units_frames);
    crawl->SetRate(10.0);
    PlayThrough(crawl.get());
    EXPECT_TRUE(crawl->HasStarted());
    EXPECT_TRUE(program->IsBlank()) << "what was on air crawled off with the text";
    ASSERT_NE(program->GetBackgroundShader(), nullptr);
    EXPECT_TRUE(program->GetBackgroundShader()->IsEquivalent(preview->GetBackgroundShader()));
    EXPECT_FALSE(preview->IsBlank()) << "the preview keeps its graphic";
}

TEST_F(EffectDocTest, ARollPlayedHereEndsWithItsViewsAtTheBottom)
{
    AddRollingRows(30);
    RECORDING_VIEW preview_view(*preview);
    RECORDING_VIEW program_view(*program);
    preview_view.GiveOutput(0xFF00FF00);
    program_view.GiveOutput(0xFF0000FF);
    output.with_target = true;
    preview->SetChangeLevel(0);
    KPTR<ROLL> roll(new ROLL());
    roll->SetComponents(components_all);
    roll->SetRateUnits(units_lines_per_frame);
    roll->SetRate(41.0);
    PlayThrough(roll.get());
    ASSERT_TRUE(roll->HasStarted());
    ASSERT_GT(roll->GetTravel(), 2 * 486);
    const QStringList bottom{QStringLiteral("scroll sizes"), QStringLiteral("cursor in view"), QStringLiteral("bottom")};
    // Readied: the program's view at its bottom, and what the preview's output holds put out
    // on the program's as well.
    EXPECT_EQ(program_view.asked, bottom);
    EXPECT_EQ(program_view.output->GetPixel(100, 100), 0xFF00FF00u);
    // The preview's view went to the bottom when readied and again when its end put it back.
    EXPECT_EQ(preview_view.asked, bottom + bottom);
    // Then the idle loop redraws the preview; a roll that ran its course leaves no more stale.
    EXPECT_EQ(preview->GetChangeLevel(), 2);
    const DRECT world = render_world_box();
    const DRECT dirty = preview->GetDirtyRect();
    EXPECT_TRUE(dirty.IsEmpty() || std::min(dirty.top, dirty.bottom) >= world.bottom - 1.0)
        << "stale down to " << std::min(dirty.top, dirty.bottom);
}

// A field target that moves only as the test lets it, put where the effect document's
// sequence finds its output.
class PACED_OUTPUT : public TEST_OUTPUT {
public:
    EFFECT_TARGET* Target() override { return &paced; }
    PACED_TARGET paced;
};

TEST_F(EffectDocTest, ARollCutShortPutsItsWholeExtentUpForRedrawing)
{
    AddRollingRows(30);
    RECORDING_VIEW preview_view(*preview);
    RECORDING_VIEW program_view(*program);
    PACED_OUTPUT paced;
    SEQUENCE_OUTPUT* before = set_sequence_output(&paced);
    struct PUT_BACK {
        SEQUENCE_OUTPUT* output;
        ~PUT_BACK() { set_sequence_output(output); }
    } put_back{before};
    preview->SetChangeLevel(0);
    KPTR<ROLL> roll(new ROLL());
    roll->SetComponents(components_all);
    roll->SetRateUnits(units_lines_per_frame);
    roll->SetRate(41.0);
    set_trigger_event();
    doc->Play(roll.get(), true, false);
    ASSERT_TRUE(doc->IsPlaying());
    // Ten fields out, then cancelled.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (roll->GetDrawnField() < 10 && std::chrono::steady_clock::now() < guard) {
        doc->OnIdleWork();
        paced.paced.ReleaseWaiting();
        std::this_thread::yield();
    }
    ASSERT_GE(roll->GetDrawnField(), 10);
    EXPECT_EQ(ErrorOf("effect_cancel"), "no error");
    Finish();
    EXPECT_TRUE(roll->HasStarted()) << "it had moved";
    // Not readied (it never reached its end), but its end put the preview's view back at the
    // bottom and left the whole graphic, three screens deep, to be drawn again.
    EXPECT_TRUE(program_view.asked.isEmpty());
    EXPECT_EQ(preview_view.asked.count(QStringLiteral("bottom")), 1);
    EXPECT_EQ(preview->GetChangeLevel(), 2);
    const DRECT world = render_world_box();
    const DRECT dirty = preview->GetDirtyRect();
    ASSERT_FALSE(dirty.IsEmpty());
    EXPECT_LT(std::min(dirty.top, dirty.bottom), world.bottom - (world.top - world.bottom));
    EXPECT_GE(std::max(dirty.top, dirty.bottom), world.top - 1.0);
}

// A form of the test's own: the effect it shows and the effect it was given.
KPTR<EFFECT>& form_shows()
{
    static KPTR<EFFECT> effect;
    return effect;
}
KPTR<EFFECT>& form_got()
{
    static KPTR<EFFECT> effect;
    return effect;
}

TEST_F(EffectDocTest, AnEfxFileHoldsTheFormsEffectOrWithoutAFormTheCurrentOne)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("fade.efx");
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    dissolve->SetControl(control_pause);
    doc->SetEffect(dissolve.get());
    ASSERT_EQ(doc->SaveNative(path, true, false), 1);

    EFFECT_DOC loaded;
    ASSERT_EQ(loaded.OpenFile(path, 0), 1);
    ASSERT_NE(loaded.GetEffect(), nullptr);
    EXPECT_TRUE(loaded.GetEffect()->IsEquivalent(dissolve.get()));
    EXPECT_EQ(loaded.Sequence()->GetEvent(0), loaded.GetEffect()) << "the effect is the private event 0";

    // With a form, its effect is written and what is read goes to it.
    KPTR<CUT_EFFECT> cut(new CUT_EFFECT());
    form_shows() = cut.get();
    EFFECT_DOC_HOOKS hooks;
    hooks.form_effect = [] { return form_shows().get(); };
    hooks.form_load = [](EFFECT* effect) {
        form_got() = effect;
        return true;
    };
    const EFFECT_DOC_HOOKS previous = set_effect_doc_hooks(hooks);
    EXPECT_EQ(doc->SaveNative(path, true, false), 1);
    EXPECT_EQ(loaded.OpenFile(path, 0), 1);
    set_effect_doc_hooks(previous);
    ASSERT_TRUE(form_got());
    EXPECT_EQ(form_got()->GetType(), effect_cut);
    EXPECT_TRUE(loaded.GetEffect()->IsEquivalent(dissolve.get())) << "the document's effect stays";
    form_shows().Reset();
    form_got().Reset();
}

TEST_F(EffectDocTest, DamagedEfxFilesAreRefusedAndChangeNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("fade.efx");
    KPTR<DISSOLVE> dissolve = TenFrameDissolve();
    doc->SetEffect(dissolve.get());
    ASSERT_EQ(doc->SaveNative(path, true, false), 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();

    EFFECT_DOC loaded;
    KPTR<CUT_EFFECT> before(new CUT_EFFECT());
    loaded.SetEffect(before.get());
    for (const int cut : {int(whole.size()) - 1, int(whole.size()) / 2, int(whole.size()) - 12}) {
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(whole.left(cut));
        damaged.close();
        EXPECT_EQ(loaded.OpenFile(path, 0), 0) << "cut at " << cut;
        EXPECT_EQ(loaded.GetEffect(), before.get()) << "cut at " << cut;
    }
}

TEST(EffectKeyFileName, KeyGoesBeforeTheExtension)
{
    const struct {
        const char* fill;
        const char* key;
    } cases[] = {
        {"/f/shot07.tga", "/f/shot07_key.tga"},
        {"/f/spin.avi", "/f/spin_key.avi"},
        {"/f/spin", "/f/spin_key"},
        {"/f.d/spin", "/f.d/spin_key"},
        {"/f/.hidden", "/f/.hidden_key"},
        {"/f/a.b.png", "/f/a.b_key.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect_key_file_name(QString::fromLatin1(c.fill)).toStdString(), c.key);
}
} // namespace
