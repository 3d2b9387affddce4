#!/bin/bash
# Builds the effect worker on its own with ThreadSanitizer and runs 10,000 random submit,
# resume and cancel cycles against it, then the reveal's handshake alone, then the crawl's and the
# roll's job (pages rendered ahead, a field per clock step). Usage: scripts/tsan_effect_thread.sh [build folder]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-tsan}"
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/effects/effect_thread.cpp" "$top/automation/sync_event.cpp" \
    "$top/tests/effects/tsan/effect_thread_tsan.cpp" -o "$out/effect_thread_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/effect_thread_tsan"
# The reveal's handshake between its worker and the main thread, alone.
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/effects/reveal_handshake.cpp" "$top/tests/effects/tsan/reveal_handshake_tsan.cpp" \
    -o "$out/reveal_handshake_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/reveal_handshake_tsan"
# The crawl's and the roll's job: the worker draws a field per clock step from the pages the
# main thread renders ahead and lets go, alone.
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/tests/effects/tsan/scroll_job_tsan.cpp" -o "$out/scroll_job_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/scroll_job_tsan"
