/*
 * Registers the test classes with the class registry and gives TEST_OBJ its archive form and its
 * comparison.
 */
#include "test_objects.h"

#include "core/archive_queries.h"
#include "platform/archive.h"

IMPLEMENT_KCLASS(TEST_OBJ, KOBJ, 2, "tsto")
IMPLEMENT_KCLASS(TEST_SUB, TEST_OBJ, 1, "tsts")
IMPLEMENT_KCLASS(TEST_OTHER, KOBJ, 1, "tsoo")

// The test classes register as the program loads: the registry takes records in any order.
static const bool test_objects_classes_registered = (register_class_TEST_OBJ(),
                                                     register_class_TEST_SUB(),
                                                     register_class_TEST_OTHER(),
                                                     true);

void TEST_OBJ::Serialize(ARCHIVE& archive)
{
    // The schema goes ahead of the fields; value, text and child must then be read in the order
    // they are written.
    serialize_schema(archive, this, 2);
    if (archive.IsStoring()) {
        archive.WriteI32(value);
        archive.WriteString(text);
    } else {
        value = archive.ReadI32();
        text = archive.ReadString();
    }
    child.Serialize(archive);
}

bool TEST_OBJ::IsEquivalent(const KOBJ* other) const
{
    // Must come first: the unchecked cast below relies on it to turn away null and other classes.
    if (!KOBJ::IsEquivalent(other))
        return false;
    const auto* o = static_cast<const TEST_OBJ*>(other);
    // Children compare by address, so two equal but separate children make the objects differ.
    return value == o->value && text == o->text && child.get() == o->child.get();
}
