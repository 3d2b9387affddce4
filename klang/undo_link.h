// The command executor's view of the undo manager. Every undoable command (and every
// command-bar or macro-editor line) runs inside one undo step: the executor opens it,
// names it, gives it the text that redo runs again, and commits or abandons it. The
// application's undo manager comes with the shell; until it registers itself there is
// no undo manager and no step is ever opened.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class UNDO_LINK {
public:
    virtual ~UNDO_LINK();

    // Undo is switched on.
    virtual bool IsEnabled() const = 0;
    // The main window has suspended undo for a while (commands run without steps).
    virtual bool IsSuspended() const { return false; }
    // A redo is re-running the command text of an undone step.
    virtual bool IsRedoing() const { return false; }
    // Opens a step; false when refused (disabled, suspended, or a step is already open).
    // A continuation step belongs to the step before it: one undo undoes both. macro is
    // the command row's CMD_UNDO_MACRO mark.
    virtual bool BeginStep(bool continuation, bool macro) = 0;
    // The title the undo list shows for the open step; empty clears it.
    virtual void SetStepTitle(const QString& title) = 0;
    // The command text that redo runs again for the open step.
    virtual void SetStepText(const QString& text) = 0;
    virtual void CommitStep() = 0;
    // Drops the open step and whatever it recorded.
    virtual void AbortStep() = 0;
};

// The registered undo manager, or null (not owned).
UNDO_LINK* undo_link();
void set_undo_link(UNDO_LINK* link);
// An undo manager exists, is enabled and is not suspended.
bool undo_available();

// An undo manager that only records what it is asked, for tests and for running without
// the shell. Continuation steps are merged into the step before them, as a real undo
// manager replays them.
class RECORDING_UNDO_LINK : public UNDO_LINK {
public:
    struct STEP {
        QString title;
        QString text;
        bool macro = false;
        int parts = 1;   // committed steps merged into it (1 + continuations)
    };

    bool IsEnabled() const override { return enabled; }
    bool IsSuspended() const override { return suspended; }
    bool IsRedoing() const override { return redoing; }
    bool BeginStep(bool continuation, bool macro) override;
    void SetStepTitle(const QString& title) override;
    void SetStepText(const QString& text) override;
    void CommitStep() override;
    void AbortStep() override;

    bool IsOpen() const { return m_open; }

    bool enabled = true;
    bool suspended = false;
    bool redoing = false;
    std::vector<STEP> steps;   // committed undo steps, oldest first
    int aborted = 0;           // steps dropped by AbortStep
    QStringList calls;         // "begin 0 0", "title x", "text x", "commit", "abort"

private:
    bool m_open = false;
    bool m_continuation = false;
    STEP m_step;
};
