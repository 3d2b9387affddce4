// The program window as the output of a playing sequence. The job composes each field
// on the worker into a buffer of its own and hands it over whole; the main thread shows the
// newest field in the program window as soon as it can take it, one field a step, and at
// each play step (three buffers: the one being composed, the one handed over, the one
// shown, so neither side waits for the other). The fields keep to the effects' step clock.
#pragma once

#include "effects/effect_target.h"
#include "effects/seq_doc.h"

#include <memory>
#include <mutex>

class MAIN_FRAME;
class WORKED_IN_WINDOW;

class PROGRAM_OUTPUT : public SEQUENCE_OUTPUT {
public:
    PROGRAM_OUTPUT();
    ~PROGRAM_OUTPUT() override;

    EFFECT_TARGET* Target() override;
    void Attach() override;
    void Present() override;
    void Detach() override;
    // The preview window shows the incoming picture the effect has pre-rendered (its own
    // graphic, drawn again, would wait for render passes the run keeps for itself).
    void ShowResult(EFFECT* effect) override;
    // The swap of preview and program, the field on air kept on the program window.
    void Transfer(EFFECT* effect, bool copy_back) override;
    void LockUserInterface(bool locked) override;
    void ShowProgramWindow(bool activate) override;
    bool WindowHidden() override;

    // The field shown last in the program window (null before the first).
    FBUF* Shown() const;
    // Fields handed over and fields shown since the run began.
    int64_t FieldsHandedOver() const;
    int64_t FieldsShown() const { return m_shown_count; }
    // Whether a field handed over waits to be shown; the step the last field was shown in
    // (-1 before the first); the step the worker waits for (-1 while it does not wait).
    bool FieldWaiting() const;
    int64_t PresentedStep() const { return m_presented_step; }
    int64_t WorkerWaitsForStep() const;

private:
    class FIELDS;
    class HELD_CURSORS;
    void HoldCursors(MAIN_FRAME* frame);
    // A step of the run that left the keys with the program window (the window shown, the
    // swap that kept a role's window active) gives them back to the window worked in.
    void GiveKeysBack();
    void GiveCursorsBack();
    FIELDS* m_fields;
    bool m_attached = false;
    int64_t m_shown_count = 0;
    int64_t m_presented_step = -1;
    std::unique_ptr<HELD_CURSORS> m_held_cursors;
    // The window worked in when the run began: active again when it ends (its program
    // window shown and activated meanwhile, or the preview and program swapped).
    std::unique_ptr<WORKED_IN_WINDOW> m_worked_in;
};

// The program's output is installed at start-up and taken away at exit.
void install_program_output();
void remove_program_output();
