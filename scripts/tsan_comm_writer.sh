#!/bin/bash
# Builds the comm channel with its queued writer under ThreadSanitizer (the platform library
# and Qt linked as they are) and runs tests/automation/tsan/comm_writer_tsan.cpp: replies
# queued from two threads while the reader runs, clients that finish sending, stop reading
# or read to the end, relistens and a close with replies queued.
# Usage: scripts/tsan_comm_writer.sh [build folder] [normal build folder with libplatform.a]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-tsan}"
normal="${2:-$top/build}"
mkdir -p "$out"
qt_flags=$(pkg-config --cflags --libs Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport Qt6DBus freetype2 fontconfig \
    harfbuzz Magick++ xcb)
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -fPIC -I"$top" \
    "$top/devices/comm_channel.cpp" "$top/devices/serial_port.cpp" \
    "$top/devices/comport_reservations.cpp" "$top/devices/sync_event.cpp" \
    "$top/devices/byte_ring.cpp" "$top/tests/automation/tsan/comm_writer_tsan.cpp" \
    "$normal/libplatform.a" $qt_flags -o "$out/comm_writer_tsan" -lpthread
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
mkdir -m 700 "$run/runtime"
XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$out/comm_writer_tsan"
