// Single frames of the motion transitions between two titles, each over a background of
// its own: a push to the left at 0, 0.5 and 1 (the outgoing title moved left by half the
// raster, the incoming one entering from the right, each part equal to the shifted crop of
// its own picture), a wipe to the left halfway (the still pictures, the outgoing one left
// of the edge, the incoming one right of it) and the reveal with motion halfway (the first
// characters on, the others still to come). ImageMagick's compare finds no pixel different.
// Once a climb moves, the outgoing title's still parts are gone and the incoming title's
// own are on air, complete, to the end; a push played stepping shows the frame of its step. A held push serves
// further frames while its titles stay as they are, and is made again once one of them
// changed in place (and again after the change is undone).
#include "tests/motion/effect_frame_fixture.h"

#include "klang/preference.h"
#include "core/world_coords.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "motion/motion_transitions.h"
#include "pixels/fbuf.h"
#include "render/kgen_renderer.h"
#include "shell/doc_manager.h"
#include "shell/undoer.h"
#include "support/language_support.h"
#include "support/undo_scope.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
class MotionTransitionFrameTest : public EffectFrameTest {
protected:
    // A title: the text in white over a background of the colour.
    static void MakeTitle(KGEN_DOC& document, uint32_t colour, const QString& text)
    {
        document.GetRoot()->DetachChildren();
        MakeSolid(document, colour);
        document.SetBackgroundHidden(false);
        const DRECT world = render_world_box();
        AddField(document, text, DRECT(world.left + 40, world.top - 60, world.right - 40, world.top - 200));
    }
    // A card below the text, clear of it, as a layer of its own: red unless told.
    static void AddCard(KGEN_DOC& document, const QString& colour = QStringLiteral("@red"))
    {
        const DRECT world = render_world_box();
        KPTR<LOOK> look(dynamic_cast<LOOK*>(ktest::object_of_text(QStringLiteral("look (face %1)").arg(colour))));
        KPTR<FBOX> box(new FBOX(DRECT(world.right - 500, world.bottom + 300, world.right - 100, world.bottom + 100)));
        document.GetRoot()->AttachLastChild(new RECTANGLE(box.get(), look.get(), nullptr, 0, 1, 0, 0, nullptr, nullptr,
                                                          QString(), usage_none, 0.0, 0, QString()));
    }
    // How many pixels of two frames of one size differ by more than a few levels.
    static int64_t Off(const FBUF& one, const FBUF& other)
    {
        int64_t off = 0;
        for (int y = 0; y < one.Height(); ++y)
            for (int x = 0; x < one.Width(); ++x) {
                const uint32_t a = one.GetPixel(x, y), b = other.GetPixel(x, y);
                for (int shift = 0; shift < 32; shift += 8)
                    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) {
                        ++off;
                        break;
                    }
            }
        return off;
    }
    // Where the frame shows a card's pure colour: the channel at the shift (16 red, 0 blue)
    // strong, the other two weak.
    static std::vector<int> CardPixels(const FBUF& frame, int shift)
    {
        std::vector<int> found;
        for (int y = 0; y < frame.Height(); ++y)
            for (int x = 0; x < frame.Width(); ++x) {
                const uint32_t p = frame.GetPixel(x, y);
                int strong = 0, weak = 0;
                for (int at : {0, 8, 16}) {
                    const int level = int((p >> at) & 0xFF);
                    strong += at == shift && level > 150;
                    weak += at != shift && level < 40;
                }
                if (strong == 1 && weak == 2)
                    found.push_back(y * frame.Width() + x);
            }
        return found;
    }
    static std::vector<int> RedPixels(const FBUF& frame) { return CardPixels(frame, 16); }
    // The frame at the field index of the transition the command makes (ten frames).
    FBUF* Frame(const QString& command, int field_index)
    {
        const QString text = QStringLiteral("effect_frame (%1 rate=10 units=frames insert=0) frame=%2 field=%3 "
                                            "type=frame_per_field")
                                 .arg(command)
                                 .arg(field_index / 2)
                                 .arg(field_index % 2);
        return dynamic_cast<FBUF*>(Run(text));
    }
    // Whether the part of one frame equals the part of the other, pixel for pixel.
    int64_t Differing(const FBUF& a, const INT_RECT& part_a, const FBUF& b, const INT_RECT& part_b)
    {
        const QString first = folder.filePath(QStringLiteral("a%1.png").arg(++m_files));
        const QString second = folder.filePath(QStringLiteral("b%1.png").arg(m_files));
        if (!save_part(a, part_a, first) || !save_part(b, part_b, second))
            return -1;
        return pixels_differing(first, second);
    }

private:
    int m_files = 0;
};

TEST_F(MotionTransitionFrameTest, APushLeftMovesBothTitlesByHalfTheRasterHalfway)
{
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going"));
    MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming"));
    KPTR<FBUF> first(Frame(QStringLiteral("push_left"), 0));
    KPTR<FBUF> middle(Frame(QStringLiteral("push_left"), 10));
    KPTR<FBUF> last(Frame(QStringLiteral("push_left"), 20));
    ASSERT_TRUE(first && middle && last);
    const int w = first->Width();
    const int h = first->Height();
    const int half = w / 2;
    // The ends are the two titles as they stand.
    EXPECT_EQ(first->GetPixel(2, 2), 0xFF204060u);
    EXPECT_EQ(last->GetPixel(2, 2), 0xFF806020u);
    EXPECT_NE(pixels_of(*first), pixels_of(*last));
    // Halfway: the outgoing title's right half on the left, the incoming one's left half on
    // the right.
    EXPECT_EQ(Differing(*middle, INT_RECT(0, 0, half, h), *first, INT_RECT(w - half, 0, w, h)), 0);
    EXPECT_EQ(Differing(*middle, INT_RECT(half, 0, w, h), *last, INT_RECT(0, 0, w - half, h)), 0);
}

TEST_F(MotionTransitionFrameTest, AWipeLeftShowsTheStillTitlesOnEitherSideOfItsEdge)
{
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going away"));
    MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming in"));
    KPTR<FBUF> first(Frame(QStringLiteral("wipe_left"), 0));
    KPTR<FBUF> middle(Frame(QStringLiteral("wipe_left"), 10));
    KPTR<FBUF> last(Frame(QStringLiteral("wipe_left"), 20));
    ASSERT_TRUE(first && middle && last);
    const int w = first->Width();
    const int h = first->Height();
    const int half = w / 2;
    const INT_RECT left(0, 0, half, h);
    const INT_RECT right(half, 0, w, h);
    EXPECT_EQ(Differing(*middle, left, *first, left), 0);
    EXPECT_EQ(Differing(*middle, right, *last, right), 0);
    // Neither end: a wipe shows something while it runs.
    EXPECT_NE(pixels_of(*middle), pixels_of(*first));
    EXPECT_NE(pixels_of(*middle), pixels_of(*last));
}

TEST_F(MotionTransitionFrameTest, TheFirstFrameOfARowTransitionIsTheProgramTitleWithItsBackground)
{
    // The same background on both: what stays on air while the rows move.
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going\nNow"));
    MakeTitle(*preview, 0xFF204060u, QStringLiteral("Coming\nNext"));
    KPTR<FBUF> whole(Frame(QStringLiteral("push_left"), 0));
    for (const char* command : {"climb components=rows", "altpush_left"}) {
        SCOPED_TRACE(command);
        KPTR<FBUF> rows(Frame(QString::fromLatin1(command), 0));
        ASSERT_TRUE(whole && rows);
        EXPECT_EQ(rows->GetPixel(2, 2), 0xFF204060u);
        // The rows rendered alone and put over the background: the same picture, but for
        // a few levels on the letters' edges.
        EXPECT_LT(Off(*whole, *rows), int64_t(whole->Width()) * whole->Height() / 200);
    }
}

TEST_F(MotionTransitionFrameTest, TheRevealWithMotionShowsOnlyItsFirstCharactersHalfway)
{
    MakeSolid(*program, 0xFF000000u);
    // Each frame of a reveal of its own rate over ten or more frames (no held still is
    // taken for another's).
    const auto frame_of = [&](const QString& text, double rate, int field_index) {
        MakeTitle(*preview, 0xFF806020u, text);
        KPTR<EFFECT> source(new EFFECT());
        KPTR<EFFECT> reveal(create_effect_by_type(source.get(), effect_reveal_motion));
        reveal->SetRateUnits(units_frames);
        reveal->SetRate(rate);
        return KPTR<FBUF>(doc->RenderEffectFrame(reveal.get(), field_index, frame_per_field));
    };
    // Four characters: the third starts at 2 / 3.01 of the effect, after the middle.
    KPTR<FBUF> middle = frame_of(QStringLiteral("ABCD"), 10.0, 10);
    KPTR<FBUF> two = frame_of(QStringLiteral("AB"), 11.0, 22);
    KPTR<FBUF> all = frame_of(QStringLiteral("ABCD"), 12.0, 24);
    ASSERT_TRUE(middle && two && all);
    const INT_RECT whole(0, 0, middle->Width(), middle->Height());
    EXPECT_EQ(Differing(*middle, whole, *two, whole), 0);
    EXPECT_GT(Differing(*middle, whole, *all, whole), 0);
}

TEST_F(MotionTransitionFrameTest, OnceTheRowsClimbTheOutgoingCardIsGone)
{
    // Only the outgoing title has a card; no row moves it, nor either background. It is a
    // still part of the outgoing title, which has none on air once the rows move: the rows
    // climb over the incoming title's own still parts (its background), never over the
    // outgoing card to drop it at the last field.
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going\nNow"));
    AddCard(*program);
    MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming\nNext"));
    const QString climb = QStringLiteral("climb components=rows");
    KPTR<FBUF> first(Frame(climb, 0));
    KPTR<FBUF> last(Frame(climb, 20));
    KPTR<FBUF> incoming(Frame(QStringLiteral("push_left"), 20));
    ASSERT_TRUE(first && last && incoming);
    // The first frame is the outgoing title's layers as they stand, card and all (over the
    // background that stays, the incoming one).
    ASSERT_GT(RedPixels(*first).size(), size_t(1000));
    for (const int field_index : {1, 2, 10, 18}) {
        SCOPED_TRACE(field_index);
        KPTR<FBUF> frame(Frame(climb, field_index));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(RedPixels(*frame).empty());
        // The incoming background, where no row passes.
        EXPECT_EQ(frame->GetPixel(2, frame->Height() - 3), 0xFF806020u);
    }
    // At the end only the incoming title is on air (its rows over the background, as the
    // whole title but for the letters' edges).
    EXPECT_TRUE(RedPixels(*last).empty());
    EXPECT_EQ(last->GetPixel(2, last->Height() - 3), 0xFF806020u);
    EXPECT_LT(Off(*last, *incoming), int64_t(last->Width()) * last->Height() / 200);
}

TEST_F(MotionTransitionFrameTest, TheFirstFrameOfAClimbIsTheOutgoingLayersOverTheStaticBackground)
{
    // Each title over a background of its own. A climb moves layers: its renderings are the
    // layers of each title and the background that stays, the incoming one. The first frame
    // is the outgoing title's layers as they stand (card and rows where they were) over it.
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going\nNow"));
    AddCard(*program);
    MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming\nNext"));
    // A wipe shows the outgoing title's own picture at its start.
    KPTR<FBUF> whole(Frame(QStringLiteral("wipe_left"), 0));
    KPTR<FBUF> first(Frame(QStringLiteral("climb components=rows"), 0));
    ASSERT_TRUE(whole && first);
    const int h = first->Height();
    EXPECT_EQ(whole->GetPixel(2, 2), 0xFF204060u);
    EXPECT_EQ(first->GetPixel(2, 2), 0xFF806020u);
    EXPECT_EQ(first->GetPixel(2, h - 3), 0xFF806020u);
    // The card where it was, pixel for pixel inside its edges.
    std::vector<int> inside;
    for (int at : RedPixels(*whole))
        if ((whole->GetPixel(at % whole->Width(), at / whole->Width()) & 0xFFFFu) == 0)
            inside.push_back(at);
    ASSERT_GT(inside.size(), size_t(1000));
    int64_t moved = 0;
    for (int at : inside)
        moved += first->GetPixel(at % first->Width(), at / first->Width()) !=
                 whole->GetPixel(at % whole->Width(), at / whole->Width());
    EXPECT_EQ(moved, 0);
}
TEST_F(MotionTransitionFrameTest, TheIncomingCardTakesTheOutgoingOnesPlaceAtTheFirstMove)
{
    // Both titles have a card in the same place, in colours of their own (red going, blue
    // coming); the rows climb, the cards stay. Over hidden backgrounds each card is a still
    // part of one layer, over visible ones it is one with its background. From the first
    // moving frame the incoming card is on air, complete, and nothing of the outgoing one:
    // no frame shows the incoming rows over the outgoing card and the cards never change
    // again, at the last field least of all.
    for (const bool backgrounds : {false, true}) {
        SCOPED_TRACE(backgrounds);
        MakeTitle(*program, 0xFF204060u, QStringLiteral("Going\nNow"));
        AddCard(*program);
        MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming\nNext"));
        AddCard(*preview, QStringLiteral("@blue"));
        program->SetBackgroundHidden(!backgrounds);
        preview->SetBackgroundHidden(!backgrounds);
        const QString climb = QStringLiteral("climb components=rows");
        KPTR<FBUF> first(Frame(climb, 0));
        KPTR<FBUF> last(Frame(climb, 20));
        ASSERT_TRUE(first && last);
        const std::vector<int> card = RedPixels(*first);
        ASSERT_GT(card.size(), size_t(1000));
        EXPECT_TRUE(CardPixels(*first, 0).empty());
        const std::vector<int> incoming_card = CardPixels(*last, 0);
        EXPECT_EQ(incoming_card.size(), card.size());
        EXPECT_TRUE(RedPixels(*last).empty());
        for (const int field_index : {1, 2, 10, 18, 19}) {
            SCOPED_TRACE(field_index);
            KPTR<FBUF> frame(Frame(climb, field_index));
            ASSERT_TRUE(frame);
            EXPECT_TRUE(RedPixels(*frame).empty());
            EXPECT_EQ(CardPixels(*frame, 0), incoming_card);
        }
    }
}
TEST_F(MotionTransitionFrameTest, AHeldPushServesItsTitlesUnchangedAndIsMadeAgainOnceOneChanges)
{
    // The graphics without views are found again by undo as the render graphic.
    const DOC_MANAGER_HOOKS hooks = doc_manager_hooks();
    struct PUT_BACK {
        const DOC_MANAGER_HOOKS& hooks;
        ~PUT_BACK() { set_doc_manager_hooks(hooks); }
    } put_back{hooks};
    struct CASE {
        const char* name;
        KGEN_DOC* title;
        uint32_t colour;
        int field_index;   // a frame showing that title's background at (2, 2)
    };
    const CASE cases[] = {
        {"the incoming title", preview.get(), 0xFF806020u, 20},
        {"the outgoing title", program.get(), 0xFF204060u, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTitle(*program, 0xFF204060u, QStringLiteral("Going"));
        MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming"));
        const QString push = QStringLiteral("push_left");
        KPTR<FBUF> before(Frame(push, c.field_index));
        ASSERT_TRUE(before);
        EXPECT_EQ(before->GetPixel(2, 2), c.colour);
        // Kept counted, so that no new copy can take its place in memory unnoticed.
        KPTR<EFFECT> held(doc->GetEffect());
        ASSERT_TRUE(held && doc->IsHoldingStill());

        // Titles left as they are: each frame is the held copy's, without a new set-up.
        for (const int field_index : {10, c.field_index}) {
            KPTR<FBUF> frame(Frame(push, field_index));
            ASSERT_TRUE(frame);
            EXPECT_EQ(doc->GetEffect(), held.get()) << field_index;
        }

        // The background changed in place: the next frame shows it.
        MakeSolid(*c.title, 0xFF00FF00u);
        KPTR<FBUF> changed(Frame(push, c.field_index));
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->GetPixel(2, 2), 0xFF00FF00u);
        EXPECT_NE(doc->GetEffect(), held.get()) << "the held copy was of the title before the change";
        EXPECT_TRUE(doc->IsHoldingStill());

        // Changes undone (each a step as the command makes it; a frame ends the undo
        // history, as any run does): back to a state never rendered, then back to the one
        // the held copy shows. Each frame is the title as undo left it.
        DOC_MANAGER_HOOKS finding = hooks;
        KGEN_DOC* title = c.title;
        finding.output_document = [title](int selector, bool) -> DIVUD_DOC* {
            return selector == select_render ? title : nullptr;
        };
        set_doc_manager_hooks(finding);
        struct STEP {
            std::vector<uint32_t> colours;   // each one undo step
            uint32_t shown;                  // after one undo
        };
        const STEP steps[] = {
            {{0xFF0000FFu, 0xFF806020u}, 0xFF0000FFu},
            {{0xFFC0C0C0u}, 0xFF0000FFu},
        };
        for (const STEP& step : steps) {
            {
                UNDO_SCOPE undoer;
                for (const uint32_t colour : step.colours) {
                    ASSERT_TRUE(undoer->BeginCheckpoint(false, false));
                    MakeSolid(*c.title, colour);
                    undoer->CommitCheckpoint();
                }
                ASSERT_TRUE(undoer->CanUndo());
                undoer->Undo();
            }
            KPTR<FBUF> undone(Frame(push, c.field_index));
            ASSERT_TRUE(undone);
            EXPECT_EQ(undone->GetPixel(2, 2), step.shown) << std::hex << step.shown;
        }
        set_doc_manager_hooks(hooks);
    }
}

TEST_F(MotionTransitionFrameTest, APushPlayedSteppingShowsItsFrameAtTheStepOnce)
{
    // Played in stepping mode the job puts the one frame of its step on the target: the
    // same picture as the still of that step.
    MakeTitle(*program, 0xFF204060u, QStringLiteral("Going"));
    MakeTitle(*preview, 0xFF806020u, QStringLiteral("Coming"));
    KPTR<FBUF> still(Frame(QStringLiteral("push_left"), 11));
    ASSERT_TRUE(still);
    doc->ReleaseHeldStill();
    output.with_target = true;
    KPTR<EFFECT> push(dynamic_cast<EFFECT*>(
        ktest::object_of_text(QStringLiteral("push_left rate=10 units=frames insert=0"))));
    ASSERT_TRUE(push);
    push->SetStepping(true, 5, 1);
    ASSERT_TRUE(doc->Play(push.get(), false, false));
    for (int round = 0; doc->IsPlaying() && round < 1000000; ++round)
        doc->OnIdleWork();
    EXPECT_FALSE(doc->IsPlaying());
    const std::vector<QByteArray> fields = output.target.Fields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_TRUE(fields[0] == pixels_of(*still));
    EXPECT_DOUBLE_EQ(push->GetShownPosition(), 0.55);
}
} // namespace
