// Threads that share out pieces of pixel work whose pieces touch nothing another piece
// touches (the bands of a frame). The calling thread takes pieces too and returns when every
// piece is done. One set of threads serves the whole program: a caller that finds it busy
// (a renderer on another thread) does its pieces alone, so nobody waits on anybody.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(i) once for every i below count, on at most `threads` threads (the caller's
// among them), and returns when all are done. On the threads, the first exception a piece
// throws is thrown again here once the others have finished; alone, at once.
void run_band_pieces(size_t count, int threads, const std::function<void(size_t)>& work);

// The threads a renderer of a pass run to its end composites on (1 at first: the program
// sets its own at start).
int render_threads();
void set_render_threads(int threads);
// The processors the calling thread may run on (its affinity mask), at least 1.
int allowed_cores();
// What the program asks for: the cores it may run on, at most 8 (a frame's bands are memory
// bound beyond that).
int default_render_threads();
