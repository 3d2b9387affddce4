// A stand-in for the playback library in the reader's tests: "QuoPlayEntry" notes every
// call (operation, operands, and the value an operand points to where it points to one),
// hands out device 5, gives back the value it was passed plus 10, and refuses the
// operation the test names (after writing what it writes).
#include <cstdint>

namespace
{
struct CALL {
    int32_t operation;
    intptr_t first;
    intptr_t second;
    int32_t pointed;   // the value at the operand that is an address (open, first and next frame)
};
CALL g_calls[64];
int g_count = 0;
int32_t g_refused = 0;
} // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t QuoPlayEntry(int32_t operation, int32_t, intptr_t first,
                                                               intptr_t second)
{
    CALL call{operation, first, second, 0};
    if (operation == 6 || operation == 7)
        call.pointed = *reinterpret_cast<int32_t*>(second);
    if (g_count < 64)
        g_calls[g_count++] = call;
    // A refused operation writes what it would have written all the same.
    if (operation == 7779)
        *reinterpret_cast<int32_t*>(first) = 5;
    if (operation == 6 || operation == 7)
        *reinterpret_cast<int32_t*>(second) += 10;
    return operation == g_refused ? 1 : 0;
}

// The test's view: the calls so far (cleared by the reset) and the operation to refuse.
__attribute__((visibility("default"))) int fake_playback_calls(const void** calls)
{
    *calls = g_calls;
    return g_count;
}
__attribute__((visibility("default"))) void fake_playback_reset(int32_t refused)
{
    g_count = 0;
    g_refused = refused;
}
}
