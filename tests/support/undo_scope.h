// An undo manager recording while it lives, as the program's is while its window is open.
#pragma once

#include <memory>

class UNDOER;

class UNDO_SCOPE {
public:
    UNDO_SCOPE();
    ~UNDO_SCOPE();
    UNDO_SCOPE(const UNDO_SCOPE&) = delete;
    UNDO_SCOPE& operator=(const UNDO_SCOPE&) = delete;
    UNDOER* operator->() const { return m_undoer.get(); }

private:
    std::unique_ptr<UNDOER> m_undoer;
};
