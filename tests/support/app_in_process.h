// The program started inside the test's process: its windows, documents and singletons
// are the test's to reach, and the Qt event loop runs its idle passes while a test waits.
#pragma once

#include "shell/vellastro_app.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The program's log files, oldest first, as one text.
QString read_program_log();
// The program's state folder (log, undo) below the test's private folder.
void use_private_state_dir();

// A start-up in this process installs what the whole process shares: hooks that lead into
// the application object, and the preferences, settings and world it made. The tests after
// it find all of that as it was.
class PROCESS_STATE_KEPT {
public:
    PROCESS_STATE_KEPT();
    ~PROCESS_STATE_KEPT();
    PROCESS_STATE_KEPT(const PROCESS_STATE_KEPT&) = delete;
    PROCESS_STATE_KEPT& operator=(const PROCESS_STATE_KEPT&) = delete;

private:
    struct HELD;
    std::unique_ptr<HELD> m_held;
};

// Runs the event loop (and with it the program's idle passes) until done() answers true or
// the time runs out; done()'s last answer.
bool run_events_until(const std::function<bool()>& done, int timeout_ms);

// The program started with arguments (none: it plays no macro), ended after the test.
class ProgramInProcess : public ::testing::Test {
protected:
    ProgramInProcess();
    ~ProgramInProcess() override;
    void TearDown() override;

    // InitInstance with the arguments; false when the start ended early.
    bool Start(const QStringList& arguments);
    // Waits until no macro plays and no document has render work left.
    bool WaitUntilSettled(int timeout_ms = 120000);

    std::unique_ptr<DIVUD_APP> app;

private:
    std::unique_ptr<PROCESS_STATE_KEPT> m_kept;
};
