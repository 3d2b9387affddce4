// The transitions made of motions: what each command (and the factory) makes with its
// units, preset and components; the motion objects each builds from the rows of the two
// graphics (staggering, the climb's order, the alternate pushes' directions, the fallback
// without fields); the reveal with motion's frame count (never a division by zero); the
// archive's schema words, a damaged body refused; insertion into the open sequence.
#include "effects/effects_fixture.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/memfile.h"
#include "core/world_coords.h"
#include "effects/effect_commands.h"
#include "model/kgen_doc.h"
#include "model/root.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/motion_sprite.h"
#include "motion/motion_transitions.h"
#include "motion/spline_motion_desc.h"
#include "platform/archive.h"
#include "platform/file_error.h"
#include "render/kgen_renderer.h"
#include "support/language_support.h"
#include "pixels/video_raster.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace
{
// Fixture that runs each case without a current sequence, so a command builds its object without
// finding one to insert it into. The cases work on the two documents inherited from EffectsTest,
// program for the outgoing graphic and preview for the incoming one.
class MotionTransitionsTest : public EffectsTest {
protected:
    void SetUp() override
    {
        // The base is set up first, so the source kept for later is whatever is in force after
        // that, including one the base itself installs.
        EffectsTest::SetUp();
        m_previous_sequence = set_current_sequence_source(nullptr);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the former source is back before the base takes
        // its own state down.
        set_current_sequence_source(m_previous_sequence);
        EffectsTest::TearDown();
    }

    // No layer left: the fields of the case before go.
    static void Empty(KGEN_DOC& document) { document.GetRoot()->DetachChildren(); }
    // The rows of the text (one a line) as one field of the document.
    static void AddRows(KGEN_DOC& document, const char* text)
    {
        // The field is inset by 40 at the sides and 20 above and below. The signs take the world's
        // top as larger than its bottom, unlike raster rows.
        const DRECT world = render_world_box();
        AddField(document, QString::fromLatin1(text), DRECT(world.left + 40, world.top - 20, world.right - 40,
                                                             world.bottom + 20));
    }
    static TRANS_MOTION* Make(const QString& text)
    {
        // Null when the text makes no object or one of another class, so callers assert on the
        // result. They take the raw pointer into a KPTR at once.
        return dynamic_cast<TRANS_MOTION*>(ktest::object_of_text(text));
    }

    // What SetUp replaced with null; TearDown hands it back so that later tests see the source
    // they had before.
    CURRENT_SEQUENCE_SOURCE m_previous_sequence = nullptr;
};

// What one built object is: its side, kind, layer, times, and where it goes to (or
// comes from) horizontally: -1 left, 0 in place, 1 right.
struct BUILT {
    // 1 for a part of the outgoing graphic, 0 for the incoming one.
    int outgoing;
    int kind;
    // Number of the first layer the object covers. The cases expect 1 for the rows of the added
    // field and 0 for the pair made when there is no field.
    int32_t layer;
    // Start and end are read before the sprites are built, so they count steps of the build (0..1,
    // 1..2) and are not yet scaled to a whole of 1.0.
    double start;
    double end;
    int side;
    bool operator==(const BUILT& other) const
    {
        // Times are compared exactly, without tolerance, so the tables have to hold the very
        // values the build arrives at.
        return outgoing == other.outgoing && kind == other.kind && layer == other.layer && start == other.start &&
               end == other.end && side == other.side;
    }
};

// GoogleTest finds this operator when a comparison fails and prints the objects as text instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const BUILT& b)
{
    return out << "{" << b.outgoing << ", kind " << b.kind << ", layer " << b.layer << ", " << b.start << ".."
               << b.end << ", side " << b.side << "}";
}

// The far end of the object's horizontal move, as a side of its home.
int horizontal_side(const MOTION_OBJ& object)
{
    // Only the horizontal parameter is asked for. A missing or ignored one means no sideways move,
    // which is why the vertical pushes and the climb show side 0 in the tables.
    POSN_MOTION_PARAM* x = object.GetMotion()->Position(false);
    if (!x || x->IsIgnored())
        return 0;
    // Any plausible raster and sprite would do, because only the sign of the result is used. The
    // sprite spans 300 to 420, so its centre is 360, which is also the middle of the 720 raster
    // and the home passed below.
    const INT_RECT raster(0, 0, 720, 486);
    const INT_RECT sprite(300, 200, 420, 260);
    const double home = 360.0;
    // An outgoing object is away from home at the end of its move (1.0), an incoming one at the
    // start (0.0). In a push to the left the outgoing row therefore gives -1 and the incoming one,
    // entering from the right, gives 1.
    const double far = x->ResolvePosition(x->GetValue(object.outgoing ? 1.0 : 0.0), home, sprite, raster, raster, 1.0,
                                          raster.Width());
    return far < home ? -1 : far > home ? 1 : 0;
}

std::vector<BUILT> built_objects(MOTION_DOC& motion)
{
    // Kept in the document's own order, so comparing the vectors also checks the order in which
    // the build adds outgoing and incoming objects.
    std::vector<BUILT> objects;
    for (int i = 0; i < motion.GetObjectCount(); ++i) {
        const MOTION_OBJ* object = motion.GetMotionObj(i);
        const MOTION_TIMING& timing = object->GetMotion()->timing;
        objects.push_back({object->outgoing, object->GetKind(), object->first_layer.number, timing.start,
                           timing.end, horizontal_side(*object)});
    }
    return objects;
}

TEST_F(MotionTransitionsTest, EachCommandMakesItsClassWithTheUnitsAndComponentsItAllows)
{
    struct CASE {
        const char* text;   // null: the factory's type 41 from a source with the settings below
        int32_t type;
        const char* class_name;
        bool vertical;
        // The units the object ends up with, not those asked for. The vertical push_up keeps
        // lines/frame while the horizontal push_left falls back to seconds; altpush_right drops
        // chars/sec for seconds but keeps pages/sec.
        int32_t units;
        // -1 when the command names no preset. A preset comes with units of its own choosing:
        // wipe_down with preset 3 has lines/frame although the text gives no units, slide_right
        // with preset 2 has seconds.
        int32_t preset;
        // Components the class does not take are replaced, not refused: climb turns bgd into all,
        // slideoff_right turns words into all, and the alternate pushes have rows even when all is
        // asked for.
        int32_t components;
    };
    const CASE cases[] = {
        {"push_up rate=8 units=lines/frame", 2, "PUSHUP", true, units_lines_per_frame, -1, components_all},
        {"push_down", 3, "PUSHDOWN", true, units_seconds, -1, components_all},
        {"push_left rate=2 units=lines/frame", 4, "PUSHLEFT", false, units_seconds, -1, components_all},
        {"push_right components=rows", 5, "PUSHRIGHT", false, units_seconds, -1, components_rows},
        {"wipe_up rate=8 units=lines/frame", 6, "WIPEUP", true, units_lines_per_frame, -1, components_all},
        {"wipe_down preset=3", 7, "WIPEDOWN", true, units_lines_per_frame, 3, components_all},
        {"wipe_left", 8, "WIPELEFT", false, units_seconds, -1, components_all},
        {"wipe_right rate=2 units=lines/frame", 9, "WIPERIGHT", false, units_seconds, -1, components_all},
        {"slide_up", 10, "PUSHWIPEUP", true, units_seconds, -1, components_all},
        {"slide_down", 11, "PUSHWIPEDOWN", true, units_seconds, -1, components_all},
        {"slide_left", 12, "PUSHWIPELEFT", false, units_seconds, -1, components_all},
        {"slide_right preset=2", 13, "PUSHWIPERIGHT", false, units_seconds, 2, components_all},
        {"slideoff_up", 22, "SLIDEOFFUP", true, units_seconds, -1, components_all},
        {"slideoff_down", 23, "SLIDEOFFDOWN", true, units_seconds, -1, components_all},
        {"slideoff_left", 24, "SLIDEOFFLEFT", false, units_seconds, -1, components_all},
        {"slideoff_right components=words", 25, "SLIDEOFFRIGHT", false, units_seconds, -1, components_all},
        {"climb components=bgd", 27, "CLIMB", true, units_seconds, -1, components_all},
        {"climb components=rows rate=4 units=lines/frame", 27, "CLIMB", true, units_lines_per_frame, -1,
         components_rows},
        {"altpush_left components=all", 30, "ALTPUSHLEFT", false, units_seconds, -1, components_rows},
        {"altpush_right rate=5 units=chars/sec", 31, "ALTPUSHRIGHT", false, units_seconds, -1, components_rows},
        {"altpush_right rate=3 units=pages/sec", 31, "ALTPUSHRIGHT", false, units_pages_per_second, -1,
         components_rows},
        {nullptr, 41, "REVEAL_MOTION", false, units_chars_per_second, -1, components_all},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "the factory's reveal with motion");
        KPTR<EFFECT> made;
        if (c.text) {
            // insert=0 makes the command only create its object, which the case then owns alone.
            made = Make(QString::fromLatin1(c.text) + QStringLiteral(" insert=0"));
        } else {
            // Layers and lines/frame are not the reveal's: all and chars/sec.
            EFFECT_SETTINGS settings;
            settings.components = components_layers;
            settings.units = units_lines_per_frame;
            settings.rate = 6.0;
            // The source is of another class on purpose: the type code decides what is made, and
            // the source only supplies settings.
            KPTR<EFFECT> source(new WIPEUP(settings));
            made = create_effect_by_type(source.get(), effect_reveal_motion);
        }
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetType(), c.type);
        EXPECT_STREQ(made->GetSerialClass()->name, c.class_name);
        EXPECT_TRUE(made->IsKindOf(TRANS_MOTION::StaticSerialClass()));
        // The serial class and the C++ type are separate records of what the object is, so both
        // are checked.
        const auto* transition = dynamic_cast<TRANS_MOTION*>(made.get());
        ASSERT_TRUE(transition);
        EXPECT_EQ(transition->IsVertical(), c.vertical);
        EXPECT_EQ(made->GetStoredUnits(), c.units);
        EXPECT_EQ(made->GetPreset(), c.preset);
        EXPECT_EQ(made->GetComponents(), c.components);
        // The factory makes the same class for the code, from any source.
        KPTR<EFFECT> again(create_effect_by_type(made.get(), c.type));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->GetKClass(), made->GetKClass());
        // The reveal stops here: without an action there is no command text to write and read
        // back.
        if (!c.text) {
            EXPECT_EQ(made->GetAction(), nullptr) << "no command makes it";
            continue;
        }
        // Written back as its command, it reads back the same.
        const QString text = ktest::creating_text(made.get());
        // Only the first word is compared, since the written text may spell out its options
        // differently from the table.
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.text).section(u' ', 0, 0))) << qPrintable(text);
        KPTR<EFFECT> back(dynamic_cast<EFFECT*>(ktest::object_of_text(text + QStringLiteral(" insert=0"))));
        ASSERT_TRUE(back) << qPrintable(text);
        EXPECT_EQ(back->GetKClass(), made->GetKClass());
        // Comparing the archives covers every setting that is saved, beyond those the table names.
        EXPECT_EQ(SavedBytes(*back).toHex(), SavedBytes(*made).toHex()) << qPrintable(text);
    }
}

TEST_F(MotionTransitionsTest, TheBuildPairsThePartsOfBothGraphicsInOrder)
{
    struct CASE {
        const char* name;
        // Null: the reveal with motion, which the factory makes because no command does.
        const char* command;
        const char* program_rows;   // null: a graphic without any field
        const char* preview_rows;
        // In the order of BUILT's fields: outgoing, kind, layer, start, end, side.
        std::vector<BUILT> objects;
    };
    constexpr int row = MOTION_OBJ::kind_row;
    constexpr int graphic = MOTION_OBJ::kind_graphic;
    constexpr int character = MOTION_OBJ::kind_character;
    // Pushes by rows give pair i the time i to i+1. In the climb a pair takes two steps, so pair i
    // leaves at 2i and arrives at 2i+1; the third row still arrives at 5 to 6 though nothing
    // leaves at 4. The alternate pushes run all pairs at 0 to 1 and swap sides after each: the
    // blank second row of "D\n \nF" gives no object, yet B still goes right and C left again. The
    // reveal skips the space in "AB C" and gives each character 0.01 at steps 0, 1 and 2.
    const CASE cases[] = {
        {"a push by rows over three rows starts the pairs one after another", "push_left components=rows", "A\nB\nC",
         "D\nE\nF",
         {{1, row, 1, 0, 1, -1}, {0, row, 1, 0, 1, 1}, {1, row, 1, 1, 2, -1}, {0, row, 1, 1, 2, 1},
          {1, row, 1, 2, 3, -1}, {0, row, 1, 2, 3, 1}}},
        {"push down by rows over two and three rows: the third pair has no outgoing row", "push_down components=rows",
         "A\nB", "D\nE\nF",
         {{1, row, 1, 0, 1, 0}, {0, row, 1, 0, 1, 0}, {1, row, 1, 1, 2, 0}, {0, row, 1, 1, 2, 0},
          {0, row, 1, 2, 3, 0}}},
        {"the climb: each row leaves, then its successor arrives", "climb components=rows", "A\nB", "D\nE\nF",
         {{1, row, 1, 0, 1, 0}, {0, row, 1, 1, 2, 0}, {1, row, 1, 2, 3, 0}, {0, row, 1, 3, 4, 0},
          {0, row, 1, 5, 6, 0}}},
        {"the alternate push turns after every pair, one-sided ones too", "altpush_left", "A\nB\nC", "D\n \nF",
         {{1, row, 1, 0, 1, -1}, {0, row, 1, 0, 1, 1}, {1, row, 1, 0, 1, 1}, {1, row, 1, 0, 1, -1},
          {0, row, 1, 0, 1, 1}}},
        {"the alternate push right starts the other way", "altpush_right", "A\nB", "D\nE",
         {{1, row, 1, 0, 1, 1}, {0, row, 1, 0, 1, -1}, {1, row, 1, 0, 1, -1}, {0, row, 1, 0, 1, 1}}},
        {"no field: one row pair for every layer", "push_left components=rows", nullptr, nullptr,
         {{1, row, 0, 0, 1, -1}, {0, row, 0, 0, 1, 1}}},
        {"the whole graphic", "wipe_right", "A", "B", {{1, graphic, 1, 0, 1, 1}, {0, graphic, 1, 0, 1, -1}}},
        {"the reveal's characters: incoming only, one after another", nullptr, "XY", "AB C",
         {{0, character, 1, 0, 0.01, 0}, {0, character, 1, 1, 1.01, 0}, {0, character, 1, 2, 2.01, 0}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share both documents, so each starts by emptying them. A case with null rows
        // leaves them empty and so reaches the build's fallback.
        Empty(*program);
        Empty(*preview);
        if (c.program_rows)
            AddRows(*program, c.program_rows);
        if (c.preview_rows)
            AddRows(*preview, c.preview_rows);
        KPTR<TRANS_MOTION> transition;
        if (c.command) {
            transition = Make(QString::fromLatin1(c.command) + QStringLiteral(" insert=0"));
        } else {
            KPTR<EFFECT> source(new EFFECT());
            transition = dynamic_cast<TRANS_MOTION*>(create_effect_by_type(source.get(), effect_reveal_motion));
        }
        ASSERT_TRUE(transition);
        // Built twice: every build starts afresh, with the same direction.
        for (int build = 0; build < 2; ++build) {
            // The alternate push over three pairs is what would show a direction left over: it
            // turns an odd number of times, so a second build that went on from there would come
            // out mirrored.
            transition->BuildMotion();
            ASSERT_NE(transition->GetMotionDoc(), nullptr);
            EXPECT_EQ(built_objects(*transition->GetMotionDoc()), c.objects) << "build " << build;
        }
        // Lets the motion go before the next case empties the documents it was built from.
        transition->EndJob();
    }
}

TEST_F(MotionTransitionsTest, TheClimbSpansSixStepsBeforeItsSpritesAreBroughtBackToOne)
{
    // Two rows against three make three pairs, the last without an outgoing row. At two steps a
    // pair the climb spans 6.0.
    AddRows(*program, "AB\nCD");
    AddRows(*preview, "EF\nGH\nIJ");
    KPTR<TRANS_MOTION> climb(Make(QStringLiteral("climb components=rows rate=10 units=frames insert=0")));
    climb->BuildMotion();
    MOTION_DOC* motion = climb->GetMotionDoc();
    ASSERT_NE(motion, nullptr);
    double latest = 0.0;
    for (const BUILT& b : built_objects(*motion))
        latest = std::max(latest, b.end);
    // The 10 frames of the command do not show here: object times count steps, whatever the
    // duration.
    EXPECT_EQ(latest, 6.0);
    // The sprites run to 1.0: the third incoming row from 5/6 on.
    motion->BuildSprites(climb.get(), program.get(), preview.get());
    // Looks for the sprite that ends last and, among those ending together, the one that starts
    // last. Without the second condition a sprite that also ends at 1.0 but starts earlier could
    // hide the last row.
    double last_start = 0.0, last_end = 0.0;
    for (int i = 0; i < motion->GetSpriteCount(); ++i) {
        const MOTION_SPRITE* sprite = motion->GetSprite(i);
        if (sprite->end_time > last_end || (sprite->end_time == last_end && sprite->start_time > last_start)) {
            last_end = sprite->end_time;
            last_start = sprite->start_time;
        }
    }
    EXPECT_DOUBLE_EQ(last_end, 1.0);
    EXPECT_DOUBLE_EQ(last_start, 5.0 / 6.0);
    // The sprites go first, then the renderings, and the job that holds the motion last.
    motion->ReleaseSprites();
    climb->ReleaseRenderings(true);
    climb->EndJob();
}

TEST_F(MotionTransitionsTest, OnlyTheIncomingTitleGetsStillSprites)
{
    // Backgrounds of their own or the same: the incoming background is a still sprite at the
    // head of the list, drawn first; the outgoing title gives only its moving rows.
    for (const uint32_t coming : {0xFF806020u, 0xFF204060u}) {
        SCOPED_TRACE(coming);
        // The outgoing colour is the same in both rounds; only the incoming one changes, first to
        // a different colour and then to the same.
        for (auto [document, colour, text] : {std::tuple{program.get(), 0xFF204060u, "AB\nCD"},
                                              std::tuple{preview.get(), coming, "EF\nGH"}}) {
            document->GetRoot()->DetachChildren();
            MakeSolid(*document, colour);
            // The background has to be showing, or there would be none to make a still sprite of.
            document->SetBackgroundHidden(false);
            AddRows(*document, text);
        }
        KPTR<TRANS_MOTION> climb(Make(QStringLiteral("climb components=rows rate=10 units=frames insert=0")));
        climb->BuildMotion();
        MOTION_DOC* motion = climb->GetMotionDoc();
        ASSERT_NE(motion, nullptr);
        motion->BuildSprites(climb.get(), program.get(), preview.get());
        int incoming_stills = 0, outgoing_stills = 0;
        for (int i = 0; i < motion->GetSpriteCount(); ++i) {
            const MOTION_SPRITE* sprite = motion->GetSprite(i);
            // Sprites of kind_base are the still ones; the moving rows are of other kinds and are
            // passed over.
            if (sprite->GetObject()->GetKind() != MOTION_OBJ::kind_base)
                continue;
            if (sprite->IsOutgoing()) {
                ++outgoing_stills;
                continue;
            }
            ++incoming_stills;
            // The still reaches no higher than the background, so the text rows are not in it as
            // well as in their moving sprites.
            EXPECT_EQ(sprite->last_layer, MOTION_OBJ::background_layer);
            // Index 0 is the head of the list, hence under everything that moves.
            EXPECT_EQ(i, 0);
        }
        EXPECT_EQ(incoming_stills, 1);
        EXPECT_EQ(outgoing_stills, 0);
        motion->ReleaseSprites();
        climb->ReleaseRenderings(true);
        climb->EndJob();
    }
}

TEST_F(MotionTransitionsTest, SpriteTimesWithALatestEndOfZeroAreLeftAsTheyAre)
{
    // No build here: the sprites are put in by hand to get times that leave nothing to scale by.
    MOTION_DOC motion;
    KPTR<MOTION_SPRITE> first(new MOTION_SPRITE());
    KPTR<MOTION_SPRITE> second(new MOTION_SPRITE());
    first->start_time = first->end_time = 0.0;
    // Negative to zero: a sprite with a real length of 2 whose end is still 0. Dividing by the
    // latest end, as the climb's 5 becomes 5/6, would give -2/0 here and 0/0 for the first sprite.
    second->start_time = -2.0;
    second->end_time = 0.0;
    motion.Sprites().AddTail(first.get());
    motion.Sprites().AddTail(second.get());
    motion.NormalizeSpriteTimes();
    EXPECT_EQ(first->start_time, 0.0);
    EXPECT_EQ(first->end_time, 0.0);
    EXPECT_EQ(second->start_time, -2.0);
    EXPECT_EQ(second->end_time, 0.0);
    // -1.0 lies halfway between -2 and 0. Only a finite result is asked for, not a particular
    // value.
    EXPECT_TRUE(std::isfinite(second->GetProgress(-1.0)));
    // The two KPTRs are declared after the document and so destroyed before it; the list is
    // emptied while they still hold the sprites.
    motion.ReleaseSprites();
}

TEST_F(MotionTransitionsTest, TheRevealWithMotionCountsItsUnitsAtTheRateWithoutDividingByZero)
{
    // Every ordered comparison with NaN is false, so a test such as rate <= 0 does not catch it.
    // It therefore gets a case of its own beside 0 and -3.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct CASE {
        const char* name;
        const char* text;   // of the incoming graphic; null: not built
        int32_t units;
        double rate;
        // For chars/sec, characters times 60 over the rate, cut to a whole number: 3 * 60 / 3 =
        // 60, and 7 * 60 / 9 = 46.67 gives 46. A single character gives 1 even at 0.25, where the
        // formula would say 240. At 1e-300 the quotient is far beyond an int32_t and the count
        // stops at longest_frame_count.
        int32_t steps;
        // One over the count before it is cut: the seven characters at 9 a second expect 9/420,
        // that is 1/46.67 and not 1/46.
        double fraction;   // 0: not checked
    };
    // NTSC: 60 raster steps a second.
    const CASE cases[] = {
        {"ABC at 3 chars/sec lasts a second", "ABC", units_chars_per_second, 3.0, 60, 1.0 / 60.0},
        {"a truncated count", "ABCDEFG", units_chars_per_second, 9.0, 46, 9.0 / 420.0},
        {"one character is one step whatever the rate", "A", units_chars_per_second, 0.25, 1, 0.0},
        {"one character in seconds too", "A", units_seconds, 4.0, 1, 0.0},
        {"a rate of 0", "ABC", units_chars_per_second, 0.0, 1, 1.0},
        {"a rate below 0", "ABC", units_chars_per_second, -3.0, 1, 1.0},
        {"a rate that is no number", "ABC", units_chars_per_second, nan, 1, 1.0},
        {"a rate beyond measure", "ABC", units_chars_per_second, 1e-300, EFFECT::longest_frame_count, 0.0},
        {"other units: the base's count", "ABC", units_frames, 10.0, 20, 1.0 / 20.0},
        {"not built yet: the base's count", nullptr, units_chars_per_second, 3.0, 1, 1.0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Empty(*preview);
        if (c.text)
            AddRows(*preview, c.text);
        KPTR<EFFECT> source(new EFFECT());
        KPTR<EFFECT> made(create_effect_by_type(source.get(), effect_reveal_motion));
        auto* reveal = dynamic_cast<REVEAL_MOTION*>(made.get());
        ASSERT_TRUE(reveal);
        // Set after creation, so the case's units and rate replace whatever the factory chose from
        // the source.
        reveal->SetRateUnits(c.units);
        reveal->SetRate(c.rate);
        if (c.text)
            reveal->BuildMotion();
        EXPECT_EQ(reveal->ComputeFrameCount(), c.steps);
        const double fraction = reveal->GetStepFraction(0.0);
        // Asked of every case, including those whose exact fraction the table leaves open: a step
        // that is zero, infinite or NaN would never carry the transition to its end.
        EXPECT_TRUE(std::isfinite(fraction) && fraction > 0.0) << fraction;
        if (c.fraction != 0.0)
            EXPECT_DOUBLE_EQ(fraction, c.fraction);
        reveal->EndJob();
        // Once the motion is let go the count is the base's again.
        EXPECT_EQ(reveal->GetMotionDoc(), nullptr);
    }
}

TEST_F(MotionTransitionsTest, ArchivesHoldTheirSchemaWordsAndRefuseADamagedBody)
{
    EFFECT_SETTINGS settings;
    settings.rate = 2.5;
    settings.units = units_seconds;
    settings.control = control_pause;
    KPTR<EFFECT> push(new PUSHLEFT(settings));
    KPTR<EFFECT> reveal(create_effect_by_type(push.get(), effect_reveal_motion));
    ASSERT_TRUE(reveal);
    // Units and rate are made equal to the push's, so that the two archives can be compared byte
    // for byte below.
    reveal->SetRateUnits(units_seconds);
    reveal->SetRate(2.5);
    const QByteArray push_bytes = SavedBytes(*push);
    const QByteArray reveal_bytes = SavedBytes(*reveal);
    // A push: its schema word 1, the motion effect's 1, then what the reveal with motion holds.
    EXPECT_EQ(push_bytes.left(4).toHex(), QByteArray("01000100"));
    // Schema words take two bytes, low byte first, so 1 is written as 01 00.
    EXPECT_EQ(reveal_bytes.left(2).toHex(), QByteArray("0100"));
    // Without its own leading word the push is the same bytes as the reveal, whose first word is
    // therefore the motion effect's.
    EXPECT_EQ(push_bytes.mid(2).toHex(), reveal_bytes.toHex());

    struct CASE {
        KPTR<EFFECT> saved;
        // Made without settings, so what it holds after loading has to come from the archive.
        KPTR<EFFECT> empty;
    };
    std::vector<CASE> cases;
    cases.push_back({push, KPTR<EFFECT>(new PUSHLEFT())});
    cases.push_back({KPTR<EFFECT>(new WIPELEFT(settings)), KPTR<EFFECT>(new WIPELEFT())});
    cases.push_back({KPTR<EFFECT>(new CLIMB(settings)), KPTR<EFFECT>(new CLIMB())});
    cases.push_back({reveal, KPTR<EFFECT>(new REVEAL_MOTION())});
    for (CASE& c : cases) {
        SCOPED_TRACE(c.saved->GetSerialClass()->name);
        const QByteArray bytes = SavedBytes(*c.saved);
        LoadBytes(*c.empty, bytes);
        EXPECT_EQ(c.empty->GetType(), c.saved->GetType());
        EXPECT_EQ(c.empty->GetControl(), control_pause);
        // Saving what was loaded must give the same bytes, which shows that the fields were read
        // in the order they were written.
        EXPECT_EQ(SavedBytes(*c.empty).toHex(), bytes.toHex());
        // Cut short, or with a schema word from a later release: refused, never half read.
        for (const QByteArray& damaged : {bytes.left(bytes.size() - 3), QByteArray("\x09\x00", 2) + bytes.mid(2)}) {
            // A new object for each damaged body, so one failed load cannot influence the next.
            // The replaced word is given with its length of 2, because its second byte is zero and
            // would otherwise end the string.
            KPTR<EFFECT> fresh(create_effect_by_type(nullptr, c.saved->GetType()));
            ASSERT_TRUE(fresh);
            bool refused = false;
            try {
                LoadBytes(*fresh, damaged);
            } catch (const ARCHIVE_ERROR&) {
                // Either exception counts as a refusal; one of any other type leaves the test and
                // fails it.
                refused = true;
            } catch (const DIVUD_EXCEPTION&) {
                refused = true;
            }
            EXPECT_TRUE(refused) << damaged.toHex().constData();
        }
    }
}

TEST_F(MotionTransitionsTest, InsertPutsTheTransitionIntoTheOpenSequenceUnlessItIsZero)
{
    // Static, so the lambda below can name it without a capture.
    static TEST_SEQUENCE* open = nullptr;
    open = &sequence;
    set_current_sequence_source([] { return static_cast<EFFECT_SEQUENCE*>(open); });
    // Made while a sequence is open, so the empty list shows the effect of insert=0 and not of a
    // missing source.
    KPTR<KOBJ> alone(ktest::object_of_text(QStringLiteral("push_right insert=0")));
    ASSERT_TRUE(alone);
    EXPECT_TRUE(sequence.events.empty());
    KOBJ* inserted = Run(QStringLiteral("climb"));
    ASSERT_EQ(sequence.events.size(), 1u);
    EXPECT_EQ(sequence.events[0].get(), inserted);
    // The source is taken away before the pointer it reads is cleared; TearDown then restores the
    // one from before the test.
    set_current_sequence_source(nullptr);
    open = nullptr;
}
} // namespace
