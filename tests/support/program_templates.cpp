#include "support/program_templates.h"

#include "platform/serial_class.h"
#include "shell/divud_doc.h"
#include "shell/doc_template.h"

#include <QString>
#include <gtest/gtest.h>

namespace
{
// The kinds the whole program serves with the plain document: no class of their own exists.
const char* const plain_document_classes[] = {"AUTO_DOC", "EMEM_DOC"};

bool is_plain_document_class(const QByteArray& doc_class)
{
    for (const char* plain : plain_document_classes)
        if (doc_class == plain)
            return true;
    return false;
}
} // namespace

void register_program_templates(DOC_MANAGER& manager, const STAND_IN_DOCUMENTS& stand_in)
{
    register_standard_templates(manager, [stand_in](const QString& doc_class) -> DIVUD_DOC* {
        const QByteArray name = doc_class.toLatin1();
        if (serial_class_find(name.constData()) || is_plain_document_class(name))
            return nullptr;
        if (stand_in)
            return stand_in(doc_class);
        ADD_FAILURE() << "The document class " << name.constData()
                      << " is not linked into this test program: a test that opens this kind of document "
                         "belongs with the tests of the floor that makes it";
        // The registration makes the document: the class when it is linked, else a plain one.
        return nullptr;
    });
}

DIVUD_DOC* make_stand_in_document(const QString& doc_class)
{
    return new STAND_IN_DOC(doc_class);
}
