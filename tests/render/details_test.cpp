// Look details: the commands that make them, their archive form, similarity and
// equivalence, the underline and frame outlines and the bounds each kind adds.
#include "render/details.h"

#include "core/errors.h"
#include "klang/action.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "klang/presenter.h"
#include "klang/sysvar.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "pixels/color_shader.h"
#include "geometry/polydata.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include "support/language_support.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
using ktest::archived;
using ktest::run_text;
using ktest::TEXT_RESULT;
using ktest::creating_text;
// Reads one object record back from bytes. A failed read throws out of here, which the
// damaged-archive test relies on. The static_cast is unchecked, so the bytes must hold a DETAIL
// record.
KPTR<DETAIL> loaded(const QByteArray& data)
{
    MEMORY_FILE file;
    file.Attach(data.constData(), data.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<DETAIL>(static_cast<DETAIL*>(archive.ReadObject(DETAIL::StaticSerialClass())));
}

// Runs command text and returns the detail it yields, or null when the value is no object or an
// object of another class. The error check is an EXPECT, so the code goes on after a failure and
// callers have to test the result. The KPTR is built while r still holds the value.
KPTR<DETAIL> detail_of(const QString& text)
{
    const TEXT_RESULT r = run_text(text);
    EXPECT_TRUE(r.error.isEmpty()) << text.toStdString() << ": " << r.error.toStdString();
    return KPTR<DETAIL>(r.value.type == KT::OBJ ? dynamic_cast<DETAIL*>(k_object_or_null(r.value)) : nullptr);
}

// Swaps process-wide state (error hooks, command index, two system variables, presenter) for the
// length of one test. Whatever SetUp replaces and saves, TearDown must put back, or later tests in
// the same program would see it.
class DetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ui = error_ui_hooks();
        ktest::install_language_runtime();
        destroy_command_index();   // an index another test left would be kept
        create_command_index();
        install_color_commands();
        // Both variables are emptied before install_detail_commands runs, and the accessors they
        // had are kept for TearDown.
        saved_whiteface = set_sysvar_accessors(u"whiteface", {});
        saved_underline = set_sysvar_accessors(u"underline_shader", {});
        install_detail_commands();
        previous_presenter = set_presenter(&scripted);
    }
    // Frames a test left behind are popped before the accessors and the command index go. The
    // temporary objects are freed last, once everything above has let go of its own.
    void TearDown() override
    {
        set_presenter(previous_presenter);
        kframe_pop_to(bottom_kframe());
        restore_sysvar_accessors(u"whiteface", saved_whiteface);
        restore_sysvar_accessors(u"underline_shader", saved_underline);
        set_detail_style_hooks(DETAIL_STYLE_HOOKS());
        destroy_command_index();
        set_error_ui_hooks(saved_ui);
        KOBJ::FreeTempList();
    }
    ERROR_UI_HOOKS saved_ui;
    SYSVAR_ACCESSORS saved_whiteface;
    SYSVAR_ACCESSORS saved_underline;
    SCRIPTED_PRESENTER scripted;
    // Borrowed, not owned: it is the presenter that was active before SetUp and is handed back in
    // TearDown.
    PRESENTER* previous_presenter = nullptr;
};

DETAIL_METRICS letter_metrics()
{
    DETAIL_METRICS m;
    m.advance = 0.5;
    m.underline_position = -0.1;
    m.underline_thickness = 0.05;
    m.cap_height = 0.7;
    m.ascent = 0.9;
    m.descent = -0.2;
    // DRECT takes left, top, right, bottom, so this box is 0.5 wide and stands on the baseline
    // with its top at the cap height.
    m.glyph_box = DRECT(0.0, 0.7, 0.5, 0.0);
    m.screen_aspect = 1.0;
    return m;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Commands, archive and command text

TEST_F(DetailsTest, DetailsMadeByCommandsArchiveAndReloadEqual)
{
    // The bare commands cover the defaults; the longer rows move options away from them, so a
    // field dropped by the archive or by the command text shows up as a lost equivalence.
    // Underline appears with and without hzoffset because the two are stored under different
    // schemas.
    const char* texts[] = {
        "face",
        "underline hzoffset=5",
        "underline",
        "edge",
        "shadow",
        "frame",
        "face shader=@red blur=12.5 -hide priority=3 export=merged",
        "underline shape=round height=150 width=7 offset=-3 spaces=0 export=this",
        "frame shape=round descender=0 spaces=0 height=120 width=5 hzoffset=2 vtoffset=-4",
        "edge type=inner shape=square size=7 blur=20 import=face export=previous",
        "shadow type=deep direction=45 distance=3 import=underline",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        KPTR<DETAIL> made = detail_of(QString::fromLatin1(text));
        ASSERT_TRUE(made);
        ASSERT_TRUE(made->Shader());
        KPTR<DETAIL> again = loaded(archived(made.get()));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetClassName(), made->GetClassName());
        // Asked in both directions, since each call runs from a different object and a one-sided
        // comparison would pass one of them.
        EXPECT_TRUE(again->IsEquivalent(made.get()));
        EXPECT_TRUE(made->IsEquivalent(again.get()));
        EXPECT_EQ(again->hide, made->hide);

        // The command text makes an equivalent detail too.
        const QString line = creating_text(made.get());
        // The text written for the detail is run as a new command, so it must parse as well as
        // describe the detail fully.
        KPTR<DETAIL> remade = detail_of(line);
        ASSERT_TRUE(remade) << line.toStdString();
        EXPECT_TRUE(remade->IsEquivalent(made.get())) << line.toStdString();
    }
}

TEST_F(DetailsTest, CommandDefaultsAreTheOperatorsDefaults)
{
    KPTR<DETAIL> face = detail_of("face");
    KPTR<DETAIL> underline = detail_of("underline");
    KPTR<DETAIL> frame = detail_of("frame");
    KPTR<DETAIL> edge = detail_of("edge");
    KPTR<DETAIL> shadow = detail_of("shadow");
    ASSERT_TRUE(face && underline && frame && edge && shadow);
    EXPECT_EQ(face->priority, 10.0);
    EXPECT_EQ(underline->priority, 20.0);
    EXPECT_EQ(frame->priority, 50.0);
    EXPECT_EQ(edge->priority, 30.0);
    EXPECT_EQ(shadow->priority, 40.0);
    EXPECT_EQ(underline->exported, detail_export_merged);
    EXPECT_EQ(edge->exported, detail_export_this);

    // The unchecked casts below rest on each command making the class it is named after.
    const auto* u = static_cast<const UNDERLINE*>(underline.get());
    EXPECT_EQ(u->height, 100.0);
    EXPECT_EQ(u->spaces, 1);
    EXPECT_EQ(u->shape, 1);
    const auto* f = static_cast<const FRAME*>(frame.get());
    EXPECT_EQ(f->height, 140.0);
    EXPECT_EQ(f->width, 20.0);
    EXPECT_EQ(f->descender, 1);
    const auto* e = static_cast<const EDGE*>(edge.get());
    EXPECT_EQ(e->size, 4.0);
    EXPECT_EQ(e->type, EDGE::type_filled);
    const auto* s = static_cast<const SHADOW*>(shadow.get());
    EXPECT_EQ(s->direction, 135.0);
    EXPECT_EQ(s->distance, 10.0);

    // Shaders: white face, white underline (no style document), blue frame, black edge.
    const auto same = [](const DETAIL* d, const char* name) {
        KPTR<KCOLOR> named(make_named_color(QString::fromLatin1(name)));
        // A detail without a shader compares as false here, so the test fails instead of
        // dereferencing null.
        return d->Shader() && d->Shader()->IsEquivalent(named.get());
    };
    EXPECT_TRUE(same(face.get(), "white"));
    EXPECT_TRUE(same(underline.get(), "white"));
    EXPECT_TRUE(same(frame.get(), "blue"));
    EXPECT_TRUE(same(edge.get(), "black"));
    EXPECT_TRUE(same(shadow.get(), "black"));

    EXPECT_EQ(default_detail_priority(kclass_code("face")), 10.0);
    EXPECT_EQ(default_detail_priority(kclass_code("shad")), 40.0);
    // A class code that belongs to no detail gives priority 0 and no error.
    EXPECT_EQ(default_detail_priority(kclass_code("xxxx")), 0.0);
}

// The command and the system variable need only be equivalent, not the same object. The red face
// shows that the comparison does look at the shader; without it, an IsEquivalent that returned
// true for everything would pass.
TEST_F(DetailsTest, FaceWithoutArgumentsEqualsWhiteface)
{
    KPTR<DETAIL> face = detail_of("face");
    KPTR<DETAIL> white = detail_of("@whiteface");
    ASSERT_TRUE(face && white);
    EXPECT_EQ(white->GetClassName(), QStringLiteral("FACE"));
    EXPECT_TRUE(face->IsEquivalent(white.get()));
    KPTR<DETAIL> red = detail_of("face @red");
    EXPECT_FALSE(red->IsEquivalent(white.get()));
}

// The schema number is chosen per object at store time: 1 while hzoffset is 0, and 2 once it is
// set, which adds one 8-byte double to the record. An archive of schema 1 has no such field, so
// loading it has to leave hzoffset at 0.
TEST_F(DetailsTest, UnderlineSchemaFollowsHorizontalOffset)
{
    KPTR<DETAIL> plain = detail_of("underline");
    KPTR<DETAIL> shifted = detail_of("underline hzoffset=5");
    ASSERT_TRUE(plain && shifted);
    EXPECT_EQ(static_cast<UNDERLINE*>(plain.get())->StoreSchema(), 1);
    EXPECT_EQ(static_cast<UNDERLINE*>(shifted.get())->StoreSchema(), 2);
    const QByteArray a = archived(plain.get());
    const QByteArray b = archived(shifted.get());
    EXPECT_EQ(b.size(), a.size() + 8);   // the extra double
    KPTR<DETAIL> back = loaded(b);
    EXPECT_EQ(static_cast<UNDERLINE*>(back.get())->hzoffset, 5.0);
    EXPECT_EQ(static_cast<UNDERLINE*>(loaded(a).get())->hzoffset, 0.0);
}

TEST_F(DetailsTest, DamagedArchivesAreRefused)
{
    KPTR<DETAIL> edge = detail_of("edge");
    ASSERT_TRUE(edge);
    // Set directly on the object, as the point is the check made on loading: storing the value
    // goes through, and reading it back is what throws.
    edge->import = 7;
    // Kept outside the try block, so an exception from storing could not be mistaken for the
    // expected one from loading.
    const QByteArray bad = archived(edge.get());
    try {
        loaded(bad);
        FAIL() << "a bad import byte loaded";
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Text().toStdString(), "Error in input file: bad EDGE");
    }

    // A cut archive fails without a detail.
    KPTR<DETAIL> shadow = detail_of("shadow");
    const QByteArray whole = archived(shadow.get());
    // Three bytes short, the last field read cannot be complete. The type of exception is left
    // open here, unlike the exact text wanted above.
    EXPECT_ANY_THROW(loaded(whole.left(whole.size() - 3)));
}

// Each refused value lies just past a limit: blur above 100 or below 0, height above 1000, width
// below 0, priority above 1000 or below 0. The last line shows that the upper limits for blur and
// priority are themselves allowed.
TEST_F(DetailsTest, OutOfRangeValuesAreRefused)
{
    const char* refused[] = {"face blur=101", "face blur=-1", "underline height=1001", "underline width=-1",
                             "edge priority=1001", "shadow priority=-0.5"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(run_text(QString::fromLatin1(text)).error.isEmpty());
    }
    EXPECT_TRUE(run_text("face blur=100 priority=1000").error.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Similarity and equivalence

TEST_F(DetailsTest, HideMattersToEquivalenceOnlyWithoutTemporaryHide)
{
    KPTR<DETAIL> shown = detail_of("edge");
    KPTR<DETAIL> hidden = detail_of("edge -hide");
    ASSERT_TRUE(shown && hidden);
    EXPECT_TRUE(shown->IsSimilar(hidden.get()));
    EXPECT_FALSE(shown->IsEquivalent(hidden.get()));

    shown->SetTemporaryHide(1);
    shown->SetTemporaryHide(1);   // a second hide keeps the first saved value
    EXPECT_TRUE(shown->IsEquivalent(hidden.get()));
    // One restore undoes both hides: hide is back at 0 and hide_override at 0, with nothing left
    // pending.
    shown->RestoreHide();
    EXPECT_EQ(shown->hide, 0);
    EXPECT_EQ(shown->hide_override, 0u);

    // Other shaders: similar, not equivalent; other kinds: neither.
    KPTR<DETAIL> red = detail_of("edge @red");
    EXPECT_TRUE(shown->IsSimilar(red.get()));
    EXPECT_FALSE(shown->IsEquivalent(red.get()));
    // Priority 30 is the edge's own default, so a difference in priority cannot be what makes the
    // two dissimilar.
    KPTR<DETAIL> shadow = detail_of("shadow priority=30 import=previous");
    EXPECT_FALSE(shown->IsSimilar(shadow.get()));

    // A clone is equivalent, has its own shader, and spans no letters.
    hidden->spans_letters = 1;
    KPTR<KOBJ> copy(hidden->Clone());
    auto* cloned = static_cast<DETAIL*>(copy.get());
    EXPECT_TRUE(cloned->IsEquivalent(hidden.get()));
    // Compares the pointers: with a shared shader, changing the clone's would change the
    // original's too.
    EXPECT_NE(cloned->Shader(), hidden->Shader());
    EXPECT_EQ(cloned->spans_letters, 0);
}

// ---------------------------------------------------------------------------------------
// Outlines

TEST_F(DetailsTest, UnderlineOutlineIsTheBarCentredOnTheAdvance)
{
    const DETAIL_METRICS m = letter_metrics();
    KPTR<DETAIL> made = detail_of("underline");
    const auto* u = static_cast<const UNDERLINE*>(made.get());
    POLYDATA bar;
    const DETAIL_OUTLINE_SHIFT shift = u->BuildOutline(m, bar);
    // t = trunc(1 * 0.05 * 2048) = 102, half 51; L = trunc((0.04 + 0.5) * 2048) = 1105;
    // centre = trunc(-0.1 * 2048) = -204.
    ASSERT_EQ(bar.Count(), 5);
    // The bar runs from top left to top right, bottom right and bottom left. Its edges lie half
    // the thickness from the centre: -204 + 51 = -153 and -204 - 51 = -255.
    EXPECT_EQ(bar.PointAt(0), (POLYDATA::POINT{0, -153}));
    EXPECT_EQ(bar.PointAt(1), (POLYDATA::POINT{1105, -153}));
    EXPECT_EQ(bar.PointAt(2), (POLYDATA::POINT{1105, -255}));
    EXPECT_EQ(bar.PointAt(3), (POLYDATA::POINT{0, -255}));
    EXPECT_EQ(bar.TypeAt(0), POLYDATA::pt_moveto);
    // The closing flag is combined with the point type in one value, so a plain comparison with
    // pt_lineto would fail on the last point.
    EXPECT_EQ(bar.TypeAt(4), POLYDATA::pt_lineto | POLYDATA::pt_closefigure);
    // The shift is half of what the bar has beyond the 1024-unit advance: 81 / 2 = 40.5. Moving
    // the bar back by it leaves the same overhang on both sides of the letter.
    EXPECT_DOUBLE_EQ(shift.x, (1105 - 1024) * 0.5);
    EXPECT_EQ(shift.y, 0.0);

    // Height 0: thickness 0; a negative width beyond the advance: length 0.
    KPTR<DETAIL> flat = detail_of("underline height=0");
    POLYDATA empty;
    static_cast<const UNDERLINE*>(flat.get())->BuildOutline(m, empty);
    EXPECT_EQ(empty.PointAt(0).y, empty.PointAt(3).y);
    UNDERLINE shortened;
    // Written to the field directly, because the command refuses negative widths. The length stops
    // at 0, so the right end meets the left one and does not cross it.
    shortened.width = -500;
    POLYDATA none;
    shortened.BuildOutline(m, none);
    EXPECT_EQ(none.PointAt(1).x, none.PointAt(0).x);
}

TEST_F(DetailsTest, RoundEndsFollowTheScreenAspect)
{
    struct CASE {
        double aspect;
        int32_t cap;   // width of the end cap beyond the bar
    };
    // Underline t = 102: 0.8 t = 81 at aspect 1, trunc(81.6 / (4/3)) = 61 at 4:3.
    const CASE cases[] = {{1.0, 81}, {4.0 / 3.0, 61}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.aspect);
        DETAIL_METRICS m = letter_metrics();
        m.screen_aspect = c.aspect;
        UNDERLINE u;
        // Shape 2 gives the curved ends and nine points; the default shape 1 gives the five-point
        // bar tested above.
        u.shape = 2;
        POLYDATA bar;
        u.BuildOutline(m, bar);
        ASSERT_EQ(bar.Count(), 9);
        EXPECT_EQ(bar.PointAt(2).x - bar.PointAt(1).x, c.cap);
        // The straight part of the bar starts at x = 0, so the left cap lies at negative x, by the
        // same amount that the right cap adds.
        EXPECT_EQ(bar.PointAt(6).x, -c.cap);
        EXPECT_EQ(bar.TypeAt(8), POLYDATA::pt_bezierto | POLYDATA::pt_closefigure);
    }

    // Frame: H = 1.4 em, r = trunc(1.4 * 1638.4 / a).
    DETAIL_METRICS m = letter_metrics();
    FRAME f;
    f.shape = 2;
    POLYDATA box;
    f.BuildOutline(m, box);
    ASSERT_EQ(box.Count(), 9);
    // The aspect is 1 here, so r is 1.4 * 1638.4 = 2293.76, cut to 2293.
    EXPECT_EQ(box.PointAt(2).x - box.PointAt(1).x, int32_t(1.4 * 1638.4));
}

TEST_F(DetailsTest, FrameOutlineIsCentredOnCapsAndDescent)
{
    DETAIL_METRICS m = letter_metrics();
    FRAME f;   // height 140, width 20, descender on
    f.hzoffset = 10;
    f.vtoffset = 5;
    POLYDATA box;
    const DETAIL_OUTLINE_SHIFT shift = f.BuildOutline(m, box);
    // pad = (1.4 - 0.9) / 2 = 0.25: top = trunc(0.95 * 2048), bottom = trunc(-0.45 * 2048).
    ASSERT_EQ(box.Count(), 5);
    EXPECT_EQ(box.PointAt(0).y, int32_t(0.95 * 2048));
    // The conversion cuts toward zero: -921.6 becomes -921, not -922. The top, 1945.6, becomes
    // 1945.
    EXPECT_EQ(box.PointAt(2).y, int32_t(-0.45 * 2048));
    const int32_t right = int32_t((0.24 + 0.5) * 2048);
    EXPECT_EQ(box.PointAt(1).x, right);
    // The half is an integer division, unlike the underline's: right is 1515, (1515 - 1024) / 2 is
    // 245, and the offset of 10 hundredths of an em is 204 units, so the shift is 41. Offsets
    // count negative because a shift is taken off the outline's position.
    EXPECT_EQ(shift.x, double((right - 1024) / 2 - int32_t(10 * 20.48)));
    EXPECT_EQ(shift.y, -double(int32_t(5 * 20.48)));
}

// ---------------------------------------------------------------------------------------
// Bounds

TEST_F(DetailsTest, ShadowMovesTheImportBoxAlongItsDirection)
{
    const DETAIL_METRICS m = letter_metrics();
    NODE_EXTENTS extents;
    // A shadow built with its defaults starts from the previous box, here a unit square, and
    // writes its result to current. As previous stays as it is, the same extents can serve the
    // calls that follow.
    extents.previous = DRECT(0.0, 1.0, 1.0, 0.0);
    SHADOW drop;   // direction 135, distance 10
    drop.ExtendBounds(extents, m);
    // Distance 10 is a tenth of an em, and direction 135 splits it evenly: about 0.0707 to the
    // right and as much down, which lowers both top and bottom.
    const double d = 0.1 * std::sqrt(0.5);
    EXPECT_NEAR(extents.current.left, d, 1e-12);
    EXPECT_NEAR(extents.current.right, 1.0 + d, 1e-12);
    EXPECT_NEAR(extents.current.top, 1.0 - d, 1e-12);
    EXPECT_NEAR(extents.current.bottom, -d, 1e-12);

    // A deep shadow covers the source and the moved box; all directions reach every side;
    // no distance leaves the box where it was.
    SHADOW deep;
    deep.type = SHADOW::type_deep;
    deep.ExtendBounds(extents, m);
    EXPECT_NEAR(extents.current.left, 0.0, 1e-12);
    EXPECT_NEAR(extents.current.bottom, -d, 1e-12);
    EXPECT_NEAR(extents.current.top, 1.0, 1e-12);

    // Worked on as a copy, so the flag does not carry over to the last case. Each side moves by
    // the whole distance of 0.1, not by the diagonal share d.
    NODE_EXTENTS around = extents;
    around.all_directions = true;
    drop.ExtendBounds(around, m);
    EXPECT_NEAR(around.current.left, -0.1, 1e-12);
    EXPECT_NEAR(around.current.right, 1.1, 1e-12);
    EXPECT_NEAR(around.current.top, 1.1, 1e-12);
    EXPECT_NEAR(around.current.bottom, -0.1, 1e-12);

    NODE_EXTENTS still = extents;
    still.no_distance = true;
    drop.ExtendBounds(still, m);
    // current still held the deep shadow's larger box when this copy was made, so equality shows
    // that the box is replaced and not merged.
    EXPECT_EQ(still.current, extents.previous);
}

TEST_F(DetailsTest, LookBoundsGrowByEdgeBlurAndUnderline)
{
    const DETAIL_METRICS m = letter_metrics();
    KPTR<DETAIL> face = detail_of("face");
    KPTR<DETAIL> edge = detail_of("edge size=10");
    KPTR<DETAIL> inner = detail_of("edge type=inner size=50");
    // Size 0 takes the edge's own growth out, leaving blur as the one cause of the wider box.
    KPTR<DETAIL> blurred = detail_of("edge size=0 blur=50 import=face");
    NODE_EXTENTS extents;

    DETAIL* just_face[] = {face.get()};
    EXPECT_EQ(look_bounds(just_face, 1, extents, m), m.glyph_box);

    DETAIL* with_edge[] = {face.get(), edge.get(), inner.get()};
    // Size 10 adds 0.1 em on each side: the left goes from 0 to -0.1 and the top from 0.7 to 0.8.
    // The same extents are passed to each look_bounds call, and each result still starts from the
    // glyph box.
    const DRECT grown = look_bounds(with_edge, 3, extents, m);
    EXPECT_NEAR(grown.left, -0.1, 1e-12);
    EXPECT_NEAR(grown.top, 0.8, 1e-12);
    EXPECT_EQ(extents.current, extents.previous);   // the inner edge changed nothing

    // Blur widens by blur * 0.012 ems on each side.
    DETAIL* with_blur[] = {face.get(), blurred.get()};
    const DRECT soft = look_bounds(with_blur, 2, extents, m);
    // 50 * 0.012 is 0.6 em, so the box from 0 to 0.5 becomes -0.6 to 1.1.
    EXPECT_NEAR(soft.left, -0.6, 1e-12);
    EXPECT_NEAR(soft.right, 1.1, 1e-12);

    // An edge with nothing to import grows a default face's box.
    DETAIL* alone[] = {edge.get()};
    const DRECT lone = look_bounds(alone, 1, extents, m);
    EXPECT_NEAR(lone.right, 0.6, 1e-12);

    // With the line-height flag the face reaches ascent and descent.
    NODE_EXTENTS tall;
    // Called first without the flag, so the second call also shows the flag taking effect on
    // extents that already hold a face box.
    face->ExtendBounds(tall, m);
    tall.line_height = true;
    face->ExtendBounds(tall, m);
    EXPECT_EQ(tall.face.top, 0.9);
    EXPECT_EQ(tall.face.bottom, -0.2);

    // An underline's box is the bar moved back by its shift, both signs with all directions.
    KPTR<DETAIL> under = detail_of("underline offset=10");
    NODE_EXTENTS bar;
    under->ExtendBounds(bar, m);
    // Offset 10 lifts the bar by 204 units, which cancels its centre of -204. Half the thickness
    // is left above the baseline: 51 / 2048, about 0.025.
    EXPECT_NEAR(bar.underline.top, (-204 + 204 + 51) / 2048.0 + 0.0, 0.001);
    bar.all_directions = true;
    under->ExtendBounds(bar, m);
    // With all directions the offset also counts downward: -204 - 204 - 51 = -459 units, about
    // -0.224 em.
    EXPECT_LT(bar.underline.bottom, -0.2);
}
