#include "shell/divud_doc.h"

#include "core/kobj.h"
#include "core/version.h"

IMPLEMENT_DYNAMIC_CLASS(DIVUD_DOC, SERIAL_OBJECT)

DIVUD_DOC::DIVUD_DOC() : m_build_number(vellastro_build_number), m_release(vellastro_release)
{
}

DIVUD_DOC::~DIVUD_DOC() = default;

KOBJ* DIVUD_DOC::ShareEquivalent(KOBJ* object)
{
    for (KOBJ* shared : m_shared) {
        if (shared->IsEquivalent(object)) {
            m_shared.MoveToHead(shared);
            return shared;
        }
    }
    m_shared.AddHead(object);
    return object;
}

void DIVUD_DOC::NoteReferencedObject(KOBJ* object)
{
    m_referenced.AddTail(object);
}
