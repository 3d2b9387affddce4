// The program started inside the test's process: its windows, documents and singletons
// are the test's to reach, and the Qt event loop runs its idle passes while a test waits.
#pragma once

#include "shell/divud_app.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

class CHANNEL_CONTROLLER;
class QWidget;
class DIVUD_DOC;
class EFFECT;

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
// One look of the event loop: what is queued, the idle passes, what comes in the next
// few milliseconds.
void run_event_pass();
// Runs the event loop until the keyboard is in a widget of the window (twenty seconds at
// most: a guard against a hang); whether it came there.
bool wait_for_keyboard_in(const QWidget* window);
// The class of the widget that holds the keyboard, "nothing" when none does (for messages).
std::string keyboard_holder();

// A field of the playing sequence as the program window shows it.
struct PROGRAM_FIELD {
    EFFECT& effect;                 // the playing event's effect
    DIVUD_DOC& program;             // the document on program, its view up
    CHANNEL_CONTROLLER& channels;
};

// How the sequence the program plays in this process is paced.
struct SEQUENCE_PACING {
    // Moves the clock the effects keep one step (a field) on.
    std::function<void()> advance;
    // The effects whose fields are awaited and looked at (unset: every one).
    std::function<bool(const EFFECT&)> paced = nullptr;
    // Steps the clock may move while the sequence plays before the run counts as stuck.
    int64_t most_steps = 20000;
    // A guard against a hang only (a worker that never hands a field over, a macro that
    // never plays): far beyond what the slowest machine takes.
    int64_t hang_guard_ms = 600000;
};

// Lets the program run its macro and play its sequence on the test's clock until the
// sequence has ended, calling field() once for each field shown while a paced effect plays.
// Each look moves the clock one step, but while a paced effect's job renders only once the
// field of the step before was handed over and shown, or the job waits for a later step
// with no field left to show: a late pass would skip fields to catch the clock up, and on a
// slow machine a whole transition could go by unseen. No deadline: true once nothing plays,
// a field was seen and the command stack is back at its bottom; false when the clock moved
// most_steps steps while the sequence played, or when the hang guard ran out, with a
// failure that says where the run stood.
bool play_sequence_fields(const SEQUENCE_PACING& pacing, const std::function<void(const PROGRAM_FIELD&)>& field);

// The program started with arguments (none: it plays no macro), ended after the test.
class KGEN_DOC;

class ProgramInProcess : public ::testing::Test {
protected:
    ProgramInProcess();
    ~ProgramInProcess() override;
    void TearDown() override;

    // InitInstance with the arguments; false when the start ended early.
    bool Start(const QStringList& arguments);
    // Waits until no macro plays and no document has render work left.
    bool WaitUntilSettled(int timeout_ms = 120000);
    // As the window tests begin: the program started without a file, its channels offline,
    // the preview graphic emptied and made the active document in its activated frame.
    // The graphic; null when a step failed (the failure is reported).
    KGEN_DOC* StartOnAnEmptyPreview();

    std::unique_ptr<DIVUD_APP> app;

private:
    std::unique_ptr<PROCESS_STATE_KEPT> m_kept;
};
