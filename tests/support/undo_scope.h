// An undo manager recording while it lives, as the program's is while its window is open.
#pragma once

#include <functional>
#include <memory>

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
