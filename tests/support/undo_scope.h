// An undo manager recording while it lives, as the program's is while its window is open.
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class UNDOER;

class UNDO_SCOPE {
public:
    UNDO_SCOPE();
    ~UNDO_SCOPE();
    UNDO_SCOPE(const UNDO_SCOPE&) = delete;
    UNDO_SCOPE& operator=(const UNDO_SCOPE&) = delete;
    UNDOER* operator->() const { return m_undoer.get(); }

    // Runs the recording and the change inside one committed step.
    void Step(const std::function<void()>& record_and_change);
    // Undoes the last step, which must be there.
    void Undo();

private:
    std::unique_ptr<UNDOER> m_undoer;
};

// A fixture of BASE with an undo manager recording from the end of BASE's set-up to the
// start of its tear-down, and whole steps taken and undone on it.
template <class BASE>
class UndoStepsTest : public BASE {
protected:
    void SetUp() override
    {
        BASE::SetUp();
        if (!BASE::HasFatalFailure())
            undoer.emplace();
    }
    void TearDown() override
    {
        undoer.reset();
        BASE::TearDown();
    }
    void Step(const std::function<void()>& record_and_change) { undoer->Step(record_and_change); }
    void Undo() { undoer->Undo(); }

    std::optional<UNDO_SCOPE> undoer;
};
