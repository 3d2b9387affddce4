/*
 * Gives a test a working undoer without the program's windows: the hooks answer for the main
 * frame, and each Step records one checkpoint that Undo can take back.
 */
#include "support/undo_scope.h"

#include "shell/undoer.h"

#include <gtest/gtest.h>

UNDO_SCOPE::UNDO_SCOPE()
{
    UNDOER_HOOKS hooks;
    hooks.main_frame_open = [] { return true; };
    hooks.renderer_mode = [] { return false; };
    set_undoer_hooks(hooks);
    m_undoer = std::make_unique<UNDOER>(false);
    set_undoer(m_undoer.get());
    m_undoer->Enable();
}

UNDO_SCOPE::~UNDO_SCOPE()
{
    // Unset before it is destroyed, so the global pointer does not outlive the object.
    set_undoer(nullptr);
    m_undoer.reset();
    set_undoer_hooks({});
}

void UNDO_SCOPE::Step(const std::function<void()>& record_and_change)
{
    ASSERT_TRUE(m_undoer->BeginCheckpoint(false, false));
    m_undoer->SetCommandText("test");
    record_and_change();
    m_undoer->CommitCheckpoint();
}

void UNDO_SCOPE::Undo()
{
    ASSERT_TRUE(m_undoer->CanUndo());
    m_undoer->Undo();
}
