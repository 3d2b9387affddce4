/*
 * Puts a document manager of the test's own in the program's global place, and restores the
 * earlier hooks when it goes.
 */
#include "test_doc_manager.h"

#include <gtest/gtest.h>

TEST_DOC_MANAGER::TEST_DOC_MANAGER(const DOC_TEMPLATE_HOOKS& template_hooks)
    : m_template_hooks(doc_template_hooks()), m_manager_hooks(doc_manager_hooks())
{
    // The initialisers have already saved the earlier hooks.
    set_doc_template_hooks(template_hooks);
    set_doc_manager_hooks({});
    m_manager = std::make_unique<DOC_MANAGER>();
    set_doc_manager(m_manager.get());
    register_standard_templates(*m_manager);
}

TEST_DOC_MANAGER::~TEST_DOC_MANAGER()
{
    // The templates go with the manager, and the documents they hold with them.
    m_manager.reset();
    set_doc_manager(nullptr);
    set_doc_manager_hooks(m_manager_hooks);
    set_doc_template_hooks(m_template_hooks);
}

DOC_TEMPLATE* TEST_DOC_MANAGER::Template(int kind) const
{
    DOC_TEMPLATE* found = m_manager->GetTemplate(kind);
    // The expectation does not stop the test: the caller still receives null.
    EXPECT_NE(found, nullptr) << "no template of kind " << kind;
    return found;
}
