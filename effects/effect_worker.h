// The process's one effect worker: made with the first sequence document and deleted
// with the last (each sequence document acquires it while it lives). While it exists the
// process-priority commands reach its thread.
#pragma once

#include <cstdint>

class EFFECT_THREAD;

// The worker, or null while no sequence document holds it.
EFFECT_THREAD* effect_worker();
// Counted: the first acquire makes the worker, the last release deletes it (waiting at
// most five seconds for a job that will not end; past that the program ends through its
// fault path).
void acquire_effect_worker();
void release_effect_worker();
// The worker's kernel thread id; 0 without a worker.
int64_t effect_worker_thread_id();
