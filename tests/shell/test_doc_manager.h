// The program's document manager for the tests of the document base: a manager installed
// for the life of the object with the program's templates registered as at start-up, so
// that a document finds its template, names and flags, and the manager its open
// documents, the way the program does. The template and manager hooks start empty.
#pragma once

#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <memory>

class TEST_DOC_MANAGER {
public:
    explicit TEST_DOC_MANAGER(const DOC_TEMPLATE_HOOKS& template_hooks = {});
    ~TEST_DOC_MANAGER();
    TEST_DOC_MANAGER(const TEST_DOC_MANAGER&) = delete;
    TEST_DOC_MANAGER& operator=(const TEST_DOC_MANAGER&) = delete;

    DOC_MANAGER& Manager() { return *m_manager; }
    // The first template of the kind; fails the test when the program registers none.
    DOC_TEMPLATE* Template(int kind) const;
    // A document of the test's own, handed to the kind's template as a loader hands one
    // over: the template owns it from then on.
    template <class DOC> DOC* Adopt(int kind, DOC* document)
    {
        Template(kind)->AddDocument(document);
        return document;
    }

private:
    std::unique_ptr<DOC_MANAGER> m_manager;
    DOC_TEMPLATE_HOOKS m_template_hooks;
    DOC_MANAGER_HOOKS m_manager_hooks;
};
