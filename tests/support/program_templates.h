// The program's document templates for a test, as the program registers them, with a check
// the plain registration leaves out: a kind whose document class the test program does not
// link would be served silently by a plain document, so opening one fails the test instead,
// naming the class (the test needs the floor that makes it).
#pragma once

#include "shell/divud_doc.h"

#include <QString>
#include <functional>

class DOC_MANAGER;

// A test whose subject is the framework, not the document class, makes its own documents
// for the kinds whose classes the test program does not link: asked with the class's name.
using STAND_IN_DOCUMENTS = std::function<DIVUD_DOC*(const QString& doc_class)>;

// The framework's document under a class of the tests' own, standing in for a kind's class
// that stands on a higher floor (a style, the tools, a curve, a title graphic...).
class STAND_IN_DOC : public DIVUD_DOC {
public:
    explicit STAND_IN_DOC(const QString& stands_for) : stands_for(stands_for) {}
    // The class name of the kind's own document.
    const QString stands_for;
};
// The stand-ins of a test of the desk: STAND_IN_DOC for every kind asked.
DIVUD_DOC* make_stand_in_document(const QString& doc_class);

void register_program_templates(DOC_MANAGER& manager, const STAND_IN_DOCUMENTS& stand_in = {});
