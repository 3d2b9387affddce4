// A guard against SIGBUS for one access to memory another process may cut short (a shared
// mapping shrunk under it). Plain C++: the plug-ins' client, which loads into another
// vendor's program, guards its accesses through the same call.
#pragma once

#include <type_traits>

// Runs the access with a SIGBUS it raises on this thread ending the access instead of the
// process: false when it faulted, the access left where the fault came. Guards nest. In the
// program the one handler is the fault handler (core/errors.h), put on SIGBUS at the first
// guarded access and kept there; any other SIGBUS ends the program as a fault. Inside another
// program (the plug-ins' client) the guard's handler is put in place once and hands any other
// SIGBUS to what handled it before.
bool run_bus_guarded(void (*access)(void* context), void* context);
template <typename ACCESS>
bool bus_guarded(ACCESS&& access)
{
    return run_bus_guarded([](void* context) { (*static_cast<std::remove_reference_t<ACCESS>*>(context))(); },
                           &access);
}
