// Motion objects: the layers each kind covers, the schema its selectors need, the load
// refusals of units and detail ranges (files only), undo records that carry everything,
// copies, settled ends, the default motion, the channels built from the fixed form, and
// the sprites made through the installed maker.
#include "motion_records_fixture.h"

#include "core/int_rect.h"
#include "effects/dve_plugin.h"
#include "geometry/curve.h"
#include "motion/easing_curve.h"
#include "motion/motion_desc.h"
#include "motion/motion_obj.h"
#include "motion/motion_sprite_maker.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// A graphic whose layers have these names, for the layer selectors; the hooks are put back
// when it goes.
class NAMED_LAYERS {
public:
    // The hooks in force are saved in the initialiser list, before the body replaces them. Saving
    // them after set_layer_lookup_hooks would record this object's own hooks, and the destructor
    // would then put back nothing useful.
    explicit NAMED_LAYERS(std::vector<QString> names) : m_saved(layer_lookup_hooks())
    {
        // The two lambdas below capture nothing and reach the names through this static member.
        // Two instances alive at once would therefore share one list, the later one overwriting
        // the names of the earlier, so a test keeps one at a time.
        s_names = std::move(names);
        LAYER_LOOKUP_HOOKS hooks;
        hooks.layer_count = [](const ARCHIVE_DOCUMENT*) { return int(s_names.size()); };
        // Layer numbers count from 1. With six names, 1 reads index 0 and 6 reads index 5, while 0
        // and 7 give a null string instead of an index outside the vector.
        hooks.layer_name = [](const ARCHIVE_DOCUMENT*, int n) {
            return n >= 1 && n <= int(s_names.size()) ? s_names[size_t(n - 1)] : QString();
        };
        set_layer_lookup_hooks(hooks);
    }
    // The destructor also runs when an ASSERT leaves a test early, so the next test in the same
    // process finds the former hooks again.
    ~NAMED_LAYERS() { set_layer_lookup_hooks(m_saved); }
    // The selectors only hand the document to the hooks.
    const DIVUD_DOC* document() const { return reinterpret_cast<const DIVUD_DOC*>(&m_token); }

private:
    static inline std::vector<QString> s_names;
    LAYER_LOOKUP_HOOKS m_saved;
    // document() returns the address of this member. It has to be non-null, because a null
    // document is a case of its own in the tests, and it must not be read as a document, since
    // there is just an int behind it.
    int m_token = 0;
};

// Builds an outgoing word object whose selector carries both a number and a name and whose Z
// rotation is live. A record or copy that drops the text, the selector kind or the ignored flag
// then differs visibly from the original.
KPTR<MOTION_OBJ> word_object_with_rotation()
{
    KPTR<MOTION_OBJ> object(new WORD_MOTION_OBJ(LAYER_DESC(2, QStringLiteral("Names"), INT_STRING::kind_both),
                                                QString(), 1, nullptr));
    MOTION_PARAM* rotation = object->GetMotion()->Channel(channel_z_rotation);
    // Channels of a new object start out ignored. The rotation has to be switched on here, or the
    // file archive would have no rotation to refuse.
    rotation->SetIgnored(false);
    object->stored_word = 42;
    return object;
}

// Takes the expected text from the exception itself, so the tables below name a refusal code and
// do not repeat its wording.
QString kind_refusal(int code)
{
    return MOTION_OBJ_EXCEPTION(code).Text();
}

// Bytes of an object read back as a new object of its class.
KPTR<MOTION_OBJ> read_object(const MOTION_OBJ& like, const QByteArray& bytes, ARCHIVE_KIND kind)
{
    // The bytes come from Serialize alone, which is called on an object that already exists, so
    // the right class must be chosen first. The serial class of `like` supplies it: a row record
    // is read by a row object.
    KPTR<MOTION_OBJ> fresh(static_cast<MOTION_OBJ*>(like.GetSerialClass()->CreateObject()));
    read_bytes(bytes, [&](ARCHIVE& a) { fresh->Serialize(a); }, kind);
    return fresh;
}
} // namespace

TEST(MotionObjTest, LayersCovered)
{
    // The numbers in the table follow this order: "Name A" is layer 2, "Crawl" is 3 and "Name B"
    // is 4. The pattern "Name*" therefore covers 2 and 4 but not 3, which lies between them, so a
    // pattern is not simply a range from its first match to its last.
    NAMED_LAYERS layers({"Title", "Name A", "Crawl", "Name B", "Logo", "Bug"});
    struct CASE {
        const char* name;
        std::function<MOTION_OBJ*()> make;
        std::vector<int32_t> covered, not_covered;
    };
    // The background has a layer number of its own. The graphic covers it, the all-layers kind
    // stops at the number just below, and the background kind covers it alone, hence the probes at
    // bg and bg - 1.
    const int32_t bg = MOTION_OBJ::background_layer;
    const CASE cases[] = {
        {"graphic", [] { return new GRAPHIC_MOTION_OBJ(0, nullptr); }, {1, 6, 900, bg}, {0, -1}},
        {"all layers", [] { return new ALL_LAYERS_MOTION_OBJ(0, nullptr); }, {1, 6, bg - 1}, {0, bg}},
        {"background", [] { return new BACKGROUND_MOTION_OBJ(0, nullptr); }, {bg}, {1, 6, bg - 1}},
        {"layer 5", [] { return new LAYER_MOTION_OBJ(5, 0, nullptr); }, {5}, {4, 6}},
        {"layers 2 to 4", [] { return new MOTION_OBJ(2, 4, 0, nullptr); }, {2, 3, 4}, {1, 5}},
        {"layer named Crawl",
         [] { return new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("Crawl")), QString(), 0, nullptr); }, {3},
         {2, 4}},
        {"a name no layer has",
         [] { return new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("Gone")), QString(), 0, nullptr); }, {},
         {1, 3, bg - 1}},
        {"names by pattern",
         [] { return new ROW_MOTION_OBJ(LAYER_DESC(QStringLiteral("Name*")), QString(), 0, nullptr); }, {2, 4},
         {1, 3, 5}},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_OBJ> object(c.make());
        for (int32_t n : c.covered)
            EXPECT_EQ(object->ContainsLayer(n, layers.document()), 1) << c.name << " layer " << n;
        for (int32_t n : c.not_covered)
            EXPECT_EQ(object->ContainsLayer(n, layers.document()), 0) << c.name << " layer " << n;
        // Without a document no layer counts as covered, even for the graphic and all-layers
        // kinds, which do cover layer 1 when there is one.
        EXPECT_EQ(object->ContainsLayer(1, nullptr), 0) << c.name;
    }
    KPTR<MOTION_OBJ> graphic(new GRAPHIC_MOTION_OBJ(0, nullptr));
    KPTR<MOTION_OBJ> layer(new LAYER_MOTION_OBJ(3, 0, nullptr));
    EXPECT_EQ(graphic->IncludesBackground(), 1);
    EXPECT_EQ(layer->IncludesBackground(), 0);
    int32_t first = 0, last = 0;
    KPTR<MOTION_OBJ> gone(new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("Gone")), QString(), 0, nullptr));
    // A name that matches no layer resolves to a range beginning at the last possible layer
    // number, so ordinary layer numbers fall below it. The end of the range is not checked here.
    gone->ResolveRange(layers.document(), &first, &last);
    EXPECT_EQ(first, MOTION_OBJ::last_layer_number);
}

TEST(MotionObjTest, KindsAndUnits)
{
    struct CASE {
        std::function<MOTION_OBJ*()> make;
        int kind;
        const char* name;
        // range_kind is expected to be 1 for the kinds numbered 1 to 3, which take no layer
        // selector. `separately` tells whether the object moves several units on their own instead
        // of one whole.
        int range_kind, separately;
    };
    // For the layer kind the selector decides: layer 3 moves as one piece, while layer 0 and the
    // pattern "A*" move their layers separately. Rows, words and characters move separately even
    // when a single layer is named.
    const CASE cases[] = {
        {[] { return new MOTION_OBJ(1, 2, 0, nullptr); }, 0, "", 0, 0},
        {[] { return new GRAPHIC_MOTION_OBJ(0, nullptr); }, 1, "graphic", 1, 0},
        {[] { return new ALL_LAYERS_MOTION_OBJ(0, nullptr); }, 2, "all_layers", 1, 0},
        {[] { return new BACKGROUND_MOTION_OBJ(0, nullptr); }, 3, "background", 1, 0},
        {[] { return new LAYER_MOTION_OBJ(3, 0, nullptr); }, 4, "layer", 0, 0},
        {[] { return new LAYER_MOTION_OBJ(0, 0, nullptr); }, 4, "layer", 0, 1},
        {[] { return new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("A*")), QString(), 0, nullptr); }, 4, "layer", 0,
         1},
        {[] { return new ROW_MOTION_OBJ(3, 0, nullptr); }, 5, "row", 0, 1},
        {[] { return new WORD_MOTION_OBJ(3, 0, nullptr); }, 6, "word", 0, 1},
        {[] { return new CHAR_MOTION_OBJ(3, 0, nullptr); }, 7, "character", 0, 1},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_OBJ> object(c.make());
        EXPECT_EQ(object->GetKind(), c.kind);
        EXPECT_EQ(MOTION_OBJ::KindName(c.kind), QString(c.name));
        EXPECT_EQ(object->IsLayerRangeKind(), c.range_kind) << c.name;
        EXPECT_EQ(object->MovesUnitsSeparately(), c.separately) << c.name << " " << c.kind;
    }
    // A character is its own unit; the others need a field.
    KPTR<CHAR_MOTION_OBJ> character(new CHAR_MOTION_OBJ(1, 0, nullptr));
    // The letter is nothing but an address for comparison. A character ends where it begins, so
    // GetUnitEnd must hand back the pointer it was given without reading through it.
    LETTER* letter = reinterpret_cast<LETTER*>(&character);
    EXPECT_EQ(character->GetUnitEnd(letter), letter);
    KPTR<WORD_MOTION_OBJ> word(new WORD_MOTION_OBJ(1, 0, nullptr));
    // A null letter gives a null end for a word, so the call needs no check for null beforehand.
    EXPECT_EQ(word->GetUnitEnd(nullptr), nullptr);
}

TEST(MotionObjTest, SchemasAndRefusals)
{
    struct CASE {
        const char* name;
        std::function<MOTION_OBJ*()> make;
        // The schema grows with what the selector needs: 1 for a plain number, 2 as soon as a name
        // is involved, 3 when there is a detail range. The unit kind does not raise it, as the row
        // with schema 1 shows.
        uint16_t schema;
        QString file_refusal;
    };
    // The refusal codes follow the two things a file may not hold: a unit kind alone gives 1, a
    // detail range alone gives 2, and a character with a detail range, which is both, gives 3. A
    // null string means that the file archive accepts the object.
    const CASE cases[] = {
        {"layer by number", [] { return new LAYER_MOTION_OBJ(4, 0, nullptr); }, 1, QString()},
        {"graphic", [] { return new GRAPHIC_MOTION_OBJ(1, nullptr); }, 1, QString()},
        {"layer by name", [] { return new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("Logo")), QString(), 0, nullptr); },
         2, QString()},
        {"layer by number and name",
         [] {
             return new LAYER_MOTION_OBJ(LAYER_DESC(5, QStringLiteral("Logo"), INT_STRING::kind_both), QString(), 0,
                                         nullptr);
         },
         2, QString()},
        {"layer with a detail range",
         [] { return new LAYER_MOTION_OBJ(LAYER_DESC(4), QStringLiteral("1-3"), 0, nullptr); }, 3, kind_refusal(2)},
        {"row", [] { return new ROW_MOTION_OBJ(4, 0, nullptr); }, 1, kind_refusal(1)},
        {"character with a detail range",
         [] { return new CHAR_MOTION_OBJ(LAYER_DESC(4), QStringLiteral("2"), 0, nullptr); }, 3, kind_refusal(3)},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_OBJ> object(c.make());
        object->stored_word = -5;
        EXPECT_EQ(object->GetSchemaToWrite(), c.schema) << c.name;
        // The bytes are written as an undo record, not as a file, because writing a refused object
        // to a file would stop before there was anything to read back.
        const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { object->Serialize(a); });
        // The schema is the first thing in the record. It is a 16-bit number with its low byte
        // first, and the values here are small, so one byte is enough to compare.
        EXPECT_EQ(uint8_t(bytes[0]), c.schema) << c.name;
        // An undo record reads back equal; a file load refuses units and detail ranges.
        KPTR<MOTION_OBJ> back = read_object(*object, bytes, ARCHIVE_KIND::memory);
        EXPECT_TRUE(back->IsEquivalent(object.get())) << c.name;
        EXPECT_EQ(refusal_of([&] { read_object(*object, bytes, ARCHIVE_KIND::file); }), c.file_refusal) << c.name;
        // The writing side is held to the same rule and the same text as the reading side, so an
        // object that a file load would refuse cannot get into a file in the first place.
        EXPECT_EQ(refusal_of([&] { stored_bytes([&](ARCHIVE& a) { object->Serialize(a); }, ARCHIVE_KIND::file); }),
                  c.file_refusal)
            << c.name;
    }
}

TEST(MotionObjTest, AWordObjectWithRotationTravelsThroughUndoButNotFiles)
{
    KPTR<MOTION_OBJ> object = word_object_with_rotation();
    // WriteObject records the class along with the body, unlike a bare Serialize call. The reader
    // can therefore ask for a MOTION_OBJ and still get a word object, which the check of the kind
    // confirms.
    const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { a.WriteObject(object.get()); });
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    ARCHIVE reader(&image, ARCHIVE::load);
    KPTR<MOTION_OBJ> back(static_cast<MOTION_OBJ*>(reader.ReadObject(SERIAL_CLASS_OF(MOTION_OBJ))));
    // ASSERT and not EXPECT, because the lines after it read through the pointer.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetKind(), MOTION_OBJ::kind_word);
    EXPECT_TRUE(back->IsEquivalent(object.get()));
    EXPECT_EQ(back->first_layer.kind, INT_STRING::kind_both);
    EXPECT_EQ(back->first_layer.text, QStringLiteral("Names"));
    EXPECT_FALSE(back->GetMotion()->Channel(channel_z_rotation)->IsIgnored());
    // The object is a word as well as a rotated one, and the text expected is the one about
    // rotation.
    EXPECT_EQ(refusal_of([&] { stored_bytes([&](ARCHIVE& a) { a.WriteObject(object.get()); }, ARCHIVE_KIND::file); }),
              QStringLiteral("Cannot read motion files with rotation on this machine."));
    // A refused load leaves the object as it was.
    KPTR<GRAPHIC_MOTION_OBJ> target(new GRAPHIC_MOTION_OBJ(0, nullptr));
    // The clone is taken before the load, so it keeps the state that the target must still have
    // after the refusal.
    KPTR<GRAPHIC_MOTION_OBJ> before(static_cast<GRAPHIC_MOTION_OBJ*>(target->Clone()));
    // This is the body without its class, which is why a graphic object can be made to read what a
    // word object wrote. Read as a file it is refused, and the point is that no field of the
    // target has been changed by then.
    const QByteArray body = stored_bytes([&](ARCHIVE& a) { object->Serialize(a); });
    EXPECT_NE(refusal_of([&] { read_bytes(body, [&](ARCHIVE& a) { target->Serialize(a); }, ARCHIVE_KIND::file); }),
              QString());
    EXPECT_TRUE(target->IsEquivalent(before.get()));
}

TEST(MotionObjTest, CopiesOwnTheirDescription)
{
    KPTR<MOTION_OBJ> object = word_object_with_rotation();
    object->sprite_count = 3;
    KPTR<MOTION_OBJ> copy(static_cast<MOTION_OBJ*>(object->Clone()));
    // The sprite count belongs to one object and is not copied. The next line shows that it does
    // not count for equality either, since 3 against 0 still compares as equivalent.
    EXPECT_EQ(copy->sprite_count, 0u);
    EXPECT_TRUE(copy->IsEquivalent(object.get()));
    // Both edits go to the copy: one to a flag, one to a reference inside a channel. The original
    // must show neither, which fails if the two objects share the motion description or its
    // channels.
    copy->GetMotion()->Channel(channel_opacity)->SetIgnored(false);
    copy->GetMotion()->Channel(channel_x_position)->start_ref.value = 3;
    EXPECT_TRUE(object->GetMotion()->Channel(channel_opacity)->IsIgnored());
    EXPECT_EQ(object->GetMotion()->Channel(channel_x_position)->start_ref.value, 0.0);
    // The base object cannot be cloned.
    KPTR<MOTION_OBJ> base(new MOTION_OBJ(1, 1, 0, nullptr));
    EXPECT_EQ(base->Clone(), nullptr);
}

TEST(MotionObjTest, TheDefaultMotion)
{
    // Channel: start kind and value, end kind and value, easing, y0 -> y1 when outgoing.
    struct ROW {
        int channel;
        uint32_t start_kind;
        double start_value;
        uint32_t end_kind;
        double end_value;
        int easing;
        double y0, y1;
    };
    // The curve's end values are given for an outgoing object, and an incoming one swaps them.
    // Opacity, channel 10, has 1 and 0: outgoing it fades from 1 to 0, incoming from 0 to 1. The
    // references in the first columns are the same in both directions.
    const ROW rows[] = {
        {1, 0, 0, 18, 0, 5, 0, 1},     {2, 3, 0, 18, 0, 5, 0, 1},       {3, 20, 4, 20, 0, 5, 1, 0},
        {4, 20, 4, 20, 0, 5, 1, 0},    {5, 20, 360, 20, -360, 5, 0, 360}, {6, 20, 360, 20, -360, 5, 0, 360},
        {7, 20, 360, 20, -360, 5, 0, 360}, {8, 20, 100, 20, -100, 5, 0, 10}, {9, 20, 100, 20, -100, 5, 0, 50},
        {10, 20, 1, 20, 0, 5, 1, 0},   {11, 20, 1, 20, 0, 0, 1, 0},     {12, 20, 1, 20, 0, 5, 0, 1},
        {13, 20, 1, 20, 0, 5, 0, 1},
    };
    for (const int outgoing : {0, 1}) {
        KPTR<MOTION_OBJ> object(new GRAPHIC_MOTION_OBJ(outgoing, nullptr));
        const SPLINE_MOTION_DESC* motion = object->GetMotion();
        EXPECT_EQ(motion->motion_kind, 0u);
        EXPECT_EQ(motion->GetPlugin(), nullptr);
        EXPECT_TRUE(motion->timing == MOTION_TIMING());
        for (const ROW& r : rows) {
            MOTION_PARAM* p = motion->Channel(r.channel);
            EXPECT_TRUE(p->IsIgnored()) << r.channel;
            EXPECT_EQ(p->start_ref, MOTION_REF_VALUE(r.start_kind, r.start_value)) << r.channel;
            EXPECT_EQ(p->end_ref, MOTION_REF_VALUE(r.end_kind, r.end_value)) << r.channel;
            // The swap happens in the arguments: incoming rotation, channel 5, takes y1 first and
            // runs from 360 to 0.
            KPTR<CURVE> expected(make_easing_curve(r.easing, outgoing ? r.y0 : r.y1, outgoing ? r.y1 : r.y0));
            EXPECT_TRUE(p->GetCurve()->IsEquivalent(expected.get())) << r.channel << " outgoing " << outgoing;
        }
        // Position(false) is the X channel and Position(true) the Y channel. Their default presets
        // differ, 0 and 3, because their start references have different kinds, 0 and 3 in the
        // table.
        EXPECT_EQ(motion->Position(false)->GetPreset(), 0);
        EXPECT_EQ(motion->Position(true)->GetPreset(), 3);
        // Resetting a channel after an edit gives the default back (the Y position too).
        for (const ROW& r : rows) {
            MOTION_PARAM* p = motion->Channel(r.channel);
            // The start reference and the curve are both moved away from the default, so a reset
            // that restored just one of them would fail one of the checks below.
            p->start_ref = MOTION_REF_VALUE(19, 0.5);
            KPTR<CURVE> other(make_easing_curve(1, 0.25, 0.5));
            p->SetCurve(other.get());
            object->ResetChannel(r.channel);
            EXPECT_EQ(p->start_ref, MOTION_REF_VALUE(r.start_kind, r.start_value)) << r.channel;
            KPTR<CURVE> expected(make_easing_curve(r.easing, outgoing ? r.y0 : r.y1, outgoing ? r.y1 : r.y0));
            EXPECT_TRUE(p->GetCurve()->IsEquivalent(expected.get())) << r.channel;
        }
        // The channels run from 1 to 13, so 0 and 14 lie just outside. No result is checked: the
        // calls have to return without touching memory beyond the channels.
        object->ResetChannel(0);
        object->ResetChannel(14);
    }
}

TEST(MotionObjTest, BuildFromDesc)
{
    struct CASE {
        const char* name;
        int outgoing;
        std::function<void(MOTION_DESC&)> set;
        std::function<void(const SPLINE_MOTION_DESC&)> check;
    };
    // Compares a channel's curve with a newly made one of the given easing and end values. The
    // easing argument must be given even where the description leaves it alone; the cases below
    // expect 0 then.
    const auto curve_is = [](const MOTION_PARAM* p, int easing, double y0, double y1) {
        KPTR<CURVE> expected(make_easing_curve(easing, y0, y1));
        return p->GetCurve()->IsEquivalent(expected.get());
    };
    const CASE cases[] = {
        {"X entry in place", 0, [](MOTION_DESC& d) { d.x_entry = 0; },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_TRUE(m.Channel(1)->IsIgnored());
             EXPECT_EQ(m.Position(false)->GetPreset(), 0);
         }},
        {"X entry centre", 0,
         [](MOTION_DESC& d) {
             // The entry codes are 0 in place, 1 left, 2 centre and 3 right. A live position
             // channel runs between its start reference at value 1 and home at value 0, so an
             // entry has a curve from 1 to 0 and an exit one from 0 to 1.
             d.x_entry = 2;
             d.x_position_easing = 3;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_FALSE(m.Channel(1)->IsIgnored());
             EXPECT_EQ(m.Channel(1)->start_ref.kind, 1u);
             EXPECT_EQ(m.Channel(1)->end_ref, MOTION_REF_VALUE(18, 0));
             EXPECT_EQ(m.Position(false)->GetPreset(), 6);
             EXPECT_TRUE(curve_is(m.Channel(1), 3, 1, 0));
         }},
        {"X entry right", 0, [](MOTION_DESC& d) { d.x_entry = 3; },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_EQ(m.Channel(1)->start_ref.kind, 2u);
             EXPECT_EQ(m.Position(false)->GetPreset(), 1);
         }},
        {"Y exit bottom, outgoing", 1, [](MOTION_DESC& d) { d.y_exit = 3; },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_EQ(m.Channel(2)->start_ref.kind, 5u);
             EXPECT_EQ(m.Position(true)->GetPreset(), 4);
             EXPECT_TRUE(curve_is(m.Channel(2), 0, 0, 1));
         }},
        {"Y entry centre", 0, [](MOTION_DESC& d) { d.y_entry = 2; },
         [&](const SPLINE_MOTION_DESC& m) {
             // Preset 6 means the centre for both axes, but the reference kind differs: 4 here for
             // Y, 1 for X in the case above.
             EXPECT_EQ(m.Channel(2)->start_ref.kind, 4u);
             EXPECT_EQ(m.Position(true)->GetPreset(), 6);
         }},
        {"a code beyond 0..3 is in place", 0, [](MOTION_DESC& d) { d.x_entry = 9; },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_TRUE(m.Channel(1)->IsIgnored());
             EXPECT_EQ(m.Position(false)->GetPreset(), 0);
         }},
        {"push out to the right", 1,
         [](MOTION_DESC& d) {
             // A push is not kept as a motion kind: the result has kind 0 and a position channel
             // with preset 9. Its references lie one full span before and after home, so home is
             // the value 0.5 in the middle. Leaving to the right runs from 0.5 to 0, the end
             // reference, and coming from the left runs from 1 to 0.5.
             d.motion_kind = 4;
             d.x_exit = 3;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_EQ(m.motion_kind, 0u);
             EXPECT_EQ(m.Position(false)->GetPreset(), 9);
             EXPECT_EQ(m.Channel(1)->start_ref, MOTION_REF_VALUE(19, -1));
             EXPECT_EQ(m.Channel(1)->end_ref, MOTION_REF_VALUE(19, 1));
             EXPECT_TRUE(curve_is(m.Channel(1), 0, 0.5, 0));
         }},
        {"push in from the left", 0,
         [](MOTION_DESC& d) {
             d.motion_kind = 4;
             d.x_entry = 1;
         },
         [&](const SPLINE_MOTION_DESC& m) { EXPECT_TRUE(curve_is(m.Channel(1), 0, 1, 0.5)); }},
        {"scale in from half", 0, [](MOTION_DESC& d) { d.entry_x_scale = 0.5; },
         [&](const SPLINE_MOTION_DESC& m) {
             // Just the X scale was set, so channel 3 becomes live and runs from 0.5 to the full
             // size of 1, while channel 4 for the Y scale stays ignored.
             EXPECT_FALSE(m.Channel(3)->IsIgnored());
             EXPECT_TRUE(curve_is(m.Channel(3), 0, 0.5, 1));
             EXPECT_TRUE(m.Channel(4)->IsIgnored());
         }},
        {"rotation out by 90", 1,
         [](MOTION_DESC& d) {
             // The three elements of the rotation go to channels 5, 6 and 7. An exit starts at the
             // neutral angle 0 and ends at the given 90, and the elements left alone leave their
             // channels ignored.
             d.exit_rotation[0] = 90;
             d.rotation_easing = 2;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_TRUE(curve_is(m.Channel(5), 2, 0, 90));
             EXPECT_TRUE(m.Channel(6)->IsIgnored());
             EXPECT_TRUE(m.Channel(7)->IsIgnored());
         }},
        {"skew out, kern out", 1,
         [](MOTION_DESC& d) {
             d.exit_skew = 20;
             d.exit_kern = 30;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_TRUE(curve_is(m.Channel(8), 0, 0, 20));
             EXPECT_TRUE(curve_is(m.Channel(9), 0, 0, 30));
         }},
        {"skew in", 0, [](MOTION_DESC& d) { d.entry_skew = 20; },
         [&](const SPLINE_MOTION_DESC& m) { EXPECT_TRUE(curve_is(m.Channel(8), 0, 20, 0)); }},
        {"fade in with an easing code beyond the table", 0,
         [](MOTION_DESC& d) {
             d.entry_opacity = 0;
             // An easing code of 99 has no entry, and the curve expected is the one for code 0
             // instead of a refusal or a read outside the table.
             d.opacity_easing = 99;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             EXPECT_FALSE(m.Channel(10)->IsIgnored());
             EXPECT_TRUE(curve_is(m.Channel(10), 0, 0, 1));
         }},
        {"progress and blur stay ignored, the plug-in is copied", 0,
         [](MOTION_DESC& d) {
             KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
             plugin->SetEffect(3);
             // The local KPTR goes away at the end of this lambda, before BuildFromDesc runs, so
             // the description must hold the plug-in by itself.
             d.SetPlugin(plugin.get());
             d.start_time = 0.25;
             d.end_time = 0.5;
         },
         [&](const SPLINE_MOTION_DESC& m) {
             for (int c : {11, 12, 13})
                 EXPECT_TRUE(m.Channel(c)->IsIgnored()) << c;
             // An ASSERT inside a lambda leaves the lambda and not the test. That is enough here,
             // as it keeps the next line from reading through a null pointer.
             ASSERT_NE(m.GetPlugin(), nullptr);
             EXPECT_EQ(m.GetPlugin()->GetEffect(), 3);
             EXPECT_TRUE(m.timing == MOTION_TIMING(0.25, 0.5, 1, 0, 0, 0, 0));
         }},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_DESC> desc(new MOTION_DESC);
        // Kind 0 is set before the case makes its change, so the cases start from the same kind
        // and the push cases can set 4 over it.
        desc->motion_kind = 0;
        c.set(*desc);
        KPTR<MOTION_OBJ> object(new GRAPHIC_MOTION_OBJ(c.outgoing, nullptr));
        object->BuildFromDesc(*desc);
        // The checks inside the lambdas do not print the name of the case; the trace adds it to a
        // failure message.
        SCOPED_TRACE(c.name);
        c.check(*object->GetMotion());
    }
}

TEST(MotionObjTest, EndsSettled)
{
    struct CASE {
        const char* name;
        int outgoing;
        std::function<void(SPLINE_MOTION_DESC&)> change;
        // Settled means different things by direction: an incoming object must end at home in full
        // view, an outgoing one must end out of sight.
        int settled;
    };
    // Gives a channel a curve and switches it on. Without the second step the curve would have no
    // effect, since an ignored channel counts as resting.
    const auto set_live = [](SPLINE_MOTION_DESC& d, int c, double y0, double y1) {
        KPTR<CURVE> curve(make_easing_curve(0, y0, y1));
        d.Channel(c)->SetCurve(curve.get());
        d.Channel(c)->SetIgnored(false);
    };
    // The same idle motion gives opposite answers: with all channels ignored an incoming object is
    // already at home, while an outgoing one never leaves. An opacity ending at 0.5 is short of
    // the neutral 1, so that entry is not settled. For the outgoing object a plug-in is enough,
    // with no live channel at all.
    const CASE cases[] = {
        {"incoming, all ignored", 0, [](SPLINE_MOTION_DESC&) {}, 1},
        {"incoming, ends at home", 0, [&](SPLINE_MOTION_DESC& d) { set_live(d, 1, 1, 0); }, 1},
        {"incoming, ends half faded", 0, [&](SPLINE_MOTION_DESC& d) { set_live(d, 10, 0, 0.5); }, 0},
        {"outgoing, all ignored", 1, [](SPLINE_MOTION_DESC&) {}, 0},
        {"outgoing, faded out", 1, [&](SPLINE_MOTION_DESC& d) { set_live(d, 10, 1, 0); }, 1},
        {"outgoing, off to the left", 1, [&](SPLINE_MOTION_DESC& d) { set_live(d, 1, 0, 1); }, 1},
        {"outgoing, with a plug-in", 1,
         [](SPLINE_MOTION_DESC& d) {
             KPTR<DVE_PLUGIN> plugin(new DVE_PLUGIN);
             d.SetPlugin(plugin.get());
         },
         1},
    };
    for (const CASE& c : cases) {
        KPTR<MOTION_OBJ> object(new LAYER_MOTION_OBJ(1, c.outgoing, nullptr));
        c.change(*object->GetMotion());
        EXPECT_EQ(object->EndsSettled(), c.settled) << c.name;
    }
}

TEST(MotionObjTest, SpritesComeFromTheInstalledMaker)
{
    struct SEEN {
        int32_t first = 0, last = 0;
        INT_RECT screen;
    };
    // Static, so that the two lambdas can reach it without a capture. The test sets `screen`
    // before a call and the maker hands it back; the layer numbers travel the other way.
    static SEEN seen;
    const MOTION_SPRITE_MAKER saved = motion_sprite_maker();
    MOTION_SPRITE_MAKER maker;
    maker.make = [](MOTION_OBJ&, KGEN_DOC*, int32_t first, int32_t last, LETTER*, LETTER*, int32_t, int32_t,
                    INT_RECT* screen) -> KOBJ* {
        seen.first = first;
        seen.last = last;
        *screen = seen.screen;
        return new DVE_PLUGIN_PARAM;
    };
    maker.make_from_rendering = [](MOTION_OBJ&, KGEN_DOC*, int32_t first, int32_t last, KOBJ*,
                                   INT_RECT* screen) -> KOBJ* {
        seen.first = first;
        seen.last = last;
        *screen = seen.screen;
        return new DVE_PLUGIN_PARAM;
    };
    KPTR<MOTION_OBJ> object(new MOTION_OBJ(2, 4, 0, nullptr));
    // This holds just as long as no earlier test has left a maker installed, which is why the
    // saved one is put back below.
    EXPECT_EQ(object->MakeSprite(nullptr, 0, nullptr, nullptr, 0, 0), nullptr);   // no maker yet
    set_motion_sprite_maker(maker);
    seen.screen = INT_RECT(0, 0, 10, 10);
    // The object covers layers 2 to 4, but the layer given in the call narrows the range, so the
    // maker sees 3 as both first and last.
    EXPECT_NE(object->MakeSprite(nullptr, 3, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(seen.first, 3);
    EXPECT_EQ(seen.last, 3);
    // The left and right edges are both 5, so the rectangle has no width. The maker still returns
    // an object, yet the caller must get null, because there is nothing to show.
    seen.screen = INT_RECT(5, 0, 5, 10);
    EXPECT_EQ(object->MakeSprite(nullptr, 3, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(object->MakeSpriteFromRendering(nullptr, nullptr), nullptr);
    KPTR<KOBJ> rendering(new DVE_PLUGIN_PARAM);
    seen.screen = INT_RECT(0, 0, 1, 1);
    EXPECT_NE(object->MakeSpriteFromRendering(rendering.get(), nullptr), nullptr);
    // Five calls were made and two returned a sprite, so the 3 is neither the number of calls nor
    // the number of sprites handed out. A change in where the count is raised shows here.
    EXPECT_EQ(object->sprite_count, 3u);
    // Reached even after a failed check, because the test uses EXPECT throughout. An ASSERT above
    // this line could leave the test's maker installed.
    set_motion_sprite_maker(saved);
    KOBJ::FreeTempList();
}
