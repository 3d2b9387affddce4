// DIVUD_DOC: the base of every document. Here only what archives ask of the document
// they belong to: the release and build that wrote it, and the lists of objects shared
// and referenced while it is written or read.
#pragma once

#include "core/kobj_list.h"
#include "platform/serial_class.h"

#include <QString>

class KOBJ;

class DIVUD_DOC : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(DIVUD_DOC)

public:
    DIVUD_DOC();
    ~DIVUD_DOC() override;

    // Build number of the program that wrote the loaded file; 0 for the old two-byte
    // header form, which carries no schema words.
    int GetBuildNumber() const { return m_build_number; }
    void SetBuildNumber(int build) { m_build_number = build; }
    bool IsOldFormat() const { return m_build_number == 0; }
    QString GetRelease() const { return m_release; }
    void SetRelease(const QString& release) { m_release = release; }

    // The shared object equivalent to the given one: an equal object already in the
    // shared list (moved to the front), or the object itself, added at the front.
    KOBJ* ShareEquivalent(KOBJ* object);
    // Notes an object written or read through a counted reference.
    void NoteReferencedObject(KOBJ* object);
    KOBJ_LIST& SharedObjects() { return m_shared; }
    KOBJ_LIST& ReferencedObjects() { return m_referenced; }

private:
    int m_build_number;
    QString m_release;
    KOBJ_LIST m_shared;
    KOBJ_LIST m_referenced;
};
