// The program started inside the test's process on a step clock the test moves: the
// effects keep time by it, one field a step, so what a test sees of a playing effect does
// not depend on the machine's speed.
#pragma once

#include "effects/effect.h"
#include "support/app_in_process.h"

#include <atomic>
#include <cstdint>

class ProgramOnStepClock : public ProgramInProcess {
protected:
    void SetUp() override { m_previous_clock = set_step_clock(&ProgramOnStepClock::Now); }
    void TearDown() override
    {
        ProgramInProcess::TearDown();
        set_step_clock(m_previous_clock);
    }

    // The clock's step, and one step on.
    static int64_t Now() { return Steps().load(); }
    static void Advance() { ++Steps(); }

private:
    static std::atomic<int64_t>& Steps()
    {
        static std::atomic<int64_t> steps{0};
        return steps;
    }
    STEP_CLOCK m_previous_clock = nullptr;
};
