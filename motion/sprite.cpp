/*
 * Defines how the sprite kinds are built, stored and registered. Each constructor passes its
 * kind's class record down to KOBJ, so the object carries the record of its most derived class.
 * Serialize writes and reads the fields in one fixed order, which the two branches must keep in
 * step.
 */
#include "motion/sprite.h"

#include "core/archive_queries.h"
#include "motion/motion_desc.h"
#include "platform/archive.h"
#include "motion/motion_registrations.h"

IMPLEMENT_KCLASS(SPRITE, KOBJ, 1, "sprt")
IMPLEMENT_KCLASS(PLAY_SPRITE, SPRITE, 1, "sprp")
IMPLEMENT_KCLASS(GRAPHIC_SPRITE, SPRITE, 1, "sprg")
IMPLEMENT_KCLASS(LAYERS_SPRITE, SPRITE, 1, "spls")
IMPLEMENT_KCLASS(BACKGROUND_SPRITE, SPRITE, 1, "sprb")
IMPLEMENT_KCLASS(LAYER_SPRITE, SPRITE, 1, "sprl")
IMPLEMENT_KCLASS(ROW_SPRITE, LAYER_SPRITE, 1, "sprr")
IMPLEMENT_KCLASS(WORD_SPRITE, LAYER_SPRITE, 1, "sprw")
IMPLEMENT_KCLASS(CHAR_SPRITE, LAYER_SPRITE, 1, "sprc")

SPRITE::SPRITE() : SPRITE(&kclass_SPRITE) {}

// The other constructors all end here, so a description exists from the start and the storing
// branch of Serialize can dereference it without a test.
SPRITE::SPRITE(KCLASS* record) : KOBJ(record)
{
    KPTR<MOTION_DESC> description(new MOTION_DESC);
    m_description = description;
}

SPRITE::~SPRITE() = default;

void SPRITE::Serialize(ARCHIVE& archive)
{
    serialize_schema(archive, this, schema);
    if (archive.IsStoring()) {
        // Serialize runs on a copy, so nothing it does to its object reaches m_description.
        KPTR<MOTION_DESC> copy(new MOTION_DESC(*m_description));
        copy->Serialize(archive);
        archive.WriteI32(first_layer);
        archive.WriteI32(last_layer);
        archive.WriteU32(outgoing);
        return;
    }
    // Read into a fresh object first: if the read throws, the old description stays in place.
    KPTR<MOTION_DESC> description(new MOTION_DESC);
    description->Serialize(archive);
    m_description = description;
    first_layer = archive.ReadI32();
    last_layer = archive.ReadI32();
    outgoing = archive.ReadU32();
}

// ROW_SPRITE(), for example, hands &kclass_ROW_SPRITE through LAYER_SPRITE and SPRITE to KOBJ.
#define DEFINE_SPRITE_KIND(CLASS, BASE)                  \
    CLASS::CLASS() : BASE(&kclass_##CLASS) {}            \
    CLASS::CLASS(KCLASS* record) : BASE(record) {}
DEFINE_SPRITE_KIND(GRAPHIC_SPRITE, SPRITE)
DEFINE_SPRITE_KIND(LAYERS_SPRITE, SPRITE)
DEFINE_SPRITE_KIND(BACKGROUND_SPRITE, SPRITE)
DEFINE_SPRITE_KIND(LAYER_SPRITE, SPRITE)
DEFINE_SPRITE_KIND(ROW_SPRITE, LAYER_SPRITE)
DEFINE_SPRITE_KIND(WORD_SPRITE, LAYER_SPRITE)
DEFINE_SPRITE_KIND(CHAR_SPRITE, LAYER_SPRITE)
#undef DEFINE_SPRITE_KIND

PLAY_SPRITE::PLAY_SPRITE() : SPRITE(&kclass_PLAY_SPRITE) {}

PLAY_SPRITE::~PLAY_SPRITE() = default;

void register_sprite_classes()
{
    register_class_SPRITE();
    register_class_PLAY_SPRITE();
    register_class_GRAPHIC_SPRITE();
    register_class_LAYERS_SPRITE();
    register_class_BACKGROUND_SPRITE();
    register_class_LAYER_SPRITE();
    register_class_ROW_SPRITE();
    register_class_WORD_SPRITE();
    register_class_CHAR_SPRITE();
}
