// The sprite records of old motion files: each kind with its whole-picture flag, the layer
// range, and the archive: a graphic sprite read back exactly, a schema above 2 refused.
#include "motion_records_fixture.h"

#include "motion/motion_desc.h"
#include "motion/sprite.h"

#include <gtest/gtest.h>
#include <functional>

// Creates each kind from its class name through the serial class table, so a class that is not
// registered, or is registered under another name, fails at the lookup.
TEST(SpriteTest, KindsAndRanges)
{
    struct CASE {
        const char* class_name;
        int kind, whole;
        bool layer_sprite;
    };
    const CASE cases[] = {
        {"SPRITE", 0, 0, false},         {"PLAY_SPRITE", 1, 0, false},  {"GRAPHIC_SPRITE", 2, 1, false},
        {"LAYERS_SPRITE", 3, 1, false},  {"BACKGROUND_SPRITE", 4, 1, false}, {"LAYER_SPRITE", 5, 0, true},
        {"ROW_SPRITE", 6, 0, true},      {"WORD_SPRITE", 7, 0, true},   {"CHAR_SPRITE", 8, 0, true},
    };
    for (const CASE& c : cases) {
        const SERIAL_CLASS* record = serial_class_find(c.class_name);
        ASSERT_NE(record, nullptr) << c.class_name;
        // The cast gives null for an object that is not a SPRITE, and the next check stops the
        // test before it is used.
        KPTR<SPRITE> sprite(dynamic_cast<SPRITE*>(record->CreateObject()));
        ASSERT_TRUE(sprite) << c.class_name;
        EXPECT_EQ(sprite->GetKind(), c.kind) << c.class_name;
        EXPECT_EQ(sprite->IsWholePicture(), c.whole) << c.class_name;
        // Kinds 5 to 8 must count as LAYER_SPRITE, whether by being that class or by deriving from
        // it.
        EXPECT_EQ(sprite->IsKindOf(SERIAL_CLASS_OF(LAYER_SPRITE)), c.layer_sprite) << c.class_name;
        EXPECT_NE(sprite->GetDescription(), nullptr);
        sprite->first_layer = 3;
        sprite->last_layer = 5;
        // Both ends of the range belong to it: 3, 4 and 5 are inside, while 1, 2, 6 and 7 cover
        // each side.
        for (int n = 1; n <= 7; ++n)
            EXPECT_EQ(sprite->ContainsLayer(n), n >= 3 && n <= 5 ? 1 : 0) << c.class_name << " " << n;
    }
}

TEST(SpriteTest, AGraphicSpriteReadsBackExactly)
{
    KPTR<GRAPHIC_SPRITE> sprite(new GRAPHIC_SPRITE);
    sprite->first_layer = -2;
    sprite->last_layer = 9;
    sprite->outgoing = 1;
    sprite->GetDescription()->exit_opacity = 0.25;
    sprite->GetDescription()->x_exit = 3;
    // WriteObject stores the class along with the object, which lets ReadObject create the right
    // one.
    const QByteArray bytes = stored_bytes([&](ARCHIVE& a) { a.WriteObject(sprite.get()); });
    MEMFILE image;
    image.Attach(bytes.constData(), bytes.size());
    image.SetFileArchiveFlag(1);
    ARCHIVE reader(&image, ARCHIVE::load);
    // Only the base class is asked for; kind 2 below shows that the archive chose GRAPHIC_SPRITE.
    KPTR<SPRITE> back(dynamic_cast<SPRITE*>(reader.ReadObject(SERIAL_CLASS_OF(SPRITE))));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetKind(), 2);
    EXPECT_EQ(back->IsWholePicture(), 1);
    EXPECT_EQ(back->first_layer, -2);
    EXPECT_EQ(back->last_layer, 9);
    EXPECT_EQ(back->outgoing, 1u);
    EXPECT_TRUE(back->GetDescription()->IsEquivalent(sprite->GetDescription()));

    // Serialize called directly writes no class record, so the body begins with the schema and
    // byte 0 is its low byte. Setting it to 3 makes a schema above the highest one accepted.
    const QByteArray body = stored_bytes([&](ARCHIVE& a) { sprite->Serialize(a); });
    QByteArray raised = body;
    raised[0] = 3;
    KPTR<SPRITE> refused(new SPRITE);
    EXPECT_TRUE(refusal_of([&] { read_bytes(raised, [&](ARCHIVE& a) { refused->Serialize(a); }); })
                    .startsWith("Incompatible"));
    // Tries each proper prefix, from no bytes to all but the last one. An empty refusal text would
    // mean that a cut record had been read as complete.
    for (int cut = 0; cut < body.size(); ++cut)
        EXPECT_NE(refusal_of([&] { read_bytes(body.left(cut), [&](ARCHIVE& a) { refused->Serialize(a); }); }),
                  QString())
            << cut;
}
