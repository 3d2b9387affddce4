// The effect worker under ThreadSanitizer: 10,000 random submit, resume and cancel
// cycles (scripts/tsan_effect_thread.sh builds this file with the worker alone).
#include "tests/effects/effect_thread_cycles.h"

#include <cstdio>

int main()
{
    const EFFECT_THREAD_CYCLES result = run_effect_thread_cycles(10000, 20240601u);
    std::printf("submitted %d, refused %d, ran %d\n", result.submitted, result.refused, result.ran);
    if (!result.fault.empty()) {
        std::printf("fault: %s\n", result.fault.c_str());
        return 1;
    }
    return 0;
}
