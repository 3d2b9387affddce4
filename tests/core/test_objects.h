// Small K classes the object-core tests build their fixtures from.
#pragma once

#include "core/kobj.h"

#include <QString>

// A value and an optional counted child; copyable and comparable field by field.
class TEST_OBJ : public KOBJ {
    DECLARE_KCLASS(TEST_OBJ)

public:
    explicit TEST_OBJ(int value = 0, KCLASS* record = &kclass_TEST_OBJ) : KOBJ(record), value(value) {}
    TEST_OBJ(const TEST_OBJ& other) = default;

    int value;
    QString text;
    KPTR<KOBJ> child;

    void Serialize(ARCHIVE& archive) override;
    KOBJ* Clone() const override { return new TEST_OBJ(*this); }
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return sharable; }

    bool sharable = false;
};

// A second class, derived from the first, for class checks.
class TEST_SUB : public TEST_OBJ {
    DECLARE_KCLASS(TEST_SUB)

public:
    TEST_SUB() : TEST_OBJ(0, &kclass_TEST_SUB) {}
};

// An unrelated class for wrong-class checks.
class TEST_OTHER : public KOBJ {
    DECLARE_KCLASS(TEST_OTHER)

public:
    TEST_OTHER() : KOBJ(&kclass_TEST_OTHER) {}
};
