// Runtime class records and the base of every object that archives can write and
// recreate by class name. A record holds the class name, its schema number, a factory
// and the base class; the registry finds records by name when an archive is read.
#pragma once

#include <cstddef>
#include <cstdint>

class ARCHIVE;
class SERIAL_OBJECT;

struct SERIAL_CLASS {
    const char* name;                 // class name as written into archives (ASCII)
    uint16_t schema;                  // current schema number of the class
    SERIAL_OBJECT* (*factory)();      // default-constructs an object on the heap; null: cannot be created
    const SERIAL_CLASS* base;         // base class record, null at the root
    SERIAL_CLASS* next_registered;    // registry chain (filled by serial_class_register)

    bool IsDerivedFrom(const SERIAL_CLASS* other) const;
    SERIAL_OBJECT* CreateObject() const { return factory ? factory() : nullptr; }
};

// Adds a record to the registry of classes by name. Called at start-up by the registration
// of the file that defines the class; a record registered before is left as it is.
void serial_class_register(SERIAL_CLASS* record);
// The record registered under a name (exact, case-sensitive), or null.
const SERIAL_CLASS* serial_class_find(const char* name, size_t length);
const SERIAL_CLASS* serial_class_find(const char* name);

class SERIAL_OBJECT {
public:
    virtual ~SERIAL_OBJECT() = default;
    virtual const SERIAL_CLASS* GetSerialClass() const;
    // Writes or reads the object's own fields; the base writes nothing.
    virtual void Serialize(ARCHIVE& archive);

    bool IsKindOf(const SERIAL_CLASS* record) const;

    // An archive that reads an object holds it until the archive ends: a later
    // back-reference names it by its place in the archive, whoever let go of it meanwhile.
    // False for a class without a count: its owner decides when it goes, and the archive
    // never touches it again.
    virtual bool HoldForArchive() { return false; }
    virtual void ReleaseFromArchive() {}

    static SERIAL_CLASS class_SERIAL_OBJECT;
    static const SERIAL_CLASS* StaticSerialClass() { return &class_SERIAL_OBJECT; }
};

// Declares the record and its accessor inside a class body.
#define DECLARE_SERIAL_CLASS(CLASS)                          \
public:                                                      \
    static SERIAL_CLASS class_##CLASS;                       \
    static const SERIAL_CLASS* StaticSerialClass() { return &class_##CLASS; } \
    const SERIAL_CLASS* GetSerialClass() const override;     \
                                                             \
private:

#define SERIAL_CLASS_OF(CLASS) (&CLASS::class_##CLASS)

// Defines the record of a class that archives can recreate (needs a default constructor),
// without registering it.
#define DEFINE_SERIAL_CLASS_RECORD(CLASS, BASE, SCHEMA)                                       \
    static SERIAL_OBJECT* create_##CLASS() { return new CLASS; }                              \
    SERIAL_CLASS CLASS::class_##CLASS = {#CLASS, SCHEMA, &create_##CLASS, SERIAL_CLASS_OF(BASE), nullptr}; \
    const SERIAL_CLASS* CLASS::GetSerialClass() const { return &class_##CLASS; }

// Defines the record of a class that archives can recreate and register_class_CLASS(),
// which adds it to the registry: the file's registration calls it at start-up.
#define IMPLEMENT_SERIAL_CLASS(CLASS, BASE, SCHEMA)                                          \
    DEFINE_SERIAL_CLASS_RECORD(CLASS, BASE, SCHEMA)                                          \
    static void register_class_##CLASS() { serial_class_register(&CLASS::class_##CLASS); }

// Defines the record of a class with run-time identity only (not created by archives).
#define IMPLEMENT_DYNAMIC_CLASS(CLASS, BASE)                                                  \
    SERIAL_CLASS CLASS::class_##CLASS = {#CLASS, 0xFFFF, nullptr, SERIAL_CLASS_OF(BASE), nullptr}; \
    const SERIAL_CLASS* CLASS::GetSerialClass() const { return &class_##CLASS; }
