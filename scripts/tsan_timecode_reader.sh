#!/bin/bash
# Builds the timecode reader with the comm channel under ThreadSanitizer (the settings store
# and Qt are linked as they are) and runs random Start, Cancel and destruction cycles
# against a socat pty pair with the sample responder on its far end.
# Usage: scripts/tsan_timecode_reader.sh [build folder] [normal build folder with libplatform.a]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-tsan}"
normal="${2:-$top/build}"
mkdir -p "$out"
# libplatform.a needs what the platform library links (see CMakeLists.txt).
qt_flags=$(pkg-config --cflags --libs Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport Qt6DBus freetype2 fontconfig \
    harfbuzz Magick++ xcb)
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -fPIC -I"$top" \
    "$top/video/timecode_reader.cpp" "$top/video/timecode_reply.cpp" \
    "$top/devices/comm_channel.cpp" "$top/devices/serial_port.cpp" \
    "$top/devices/comport_reservations.cpp" "$top/devices/sync_event.cpp" \
    "$top/devices/byte_ring.cpp" "$top/tests/video/tsan/timecode_reader_tsan.cpp" \
    "$normal/libplatform.a" $qt_flags -o "$out/timecode_reader_tsan" -lpthread
run="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$run"' EXIT
socat pty,raw,echo=0,link="$run/program-end" pty,raw,echo=0,link="$run/source-end" &
for _ in $(seq 600); do [ -e "$run/program-end" ] && [ -e "$run/source-end" ] && break; sleep 0.1; done
python3 -c 'import json,sys; json.dump(["00:00:%02d:00 \r" % s for s in range(0, 60)], open(sys.argv[1], "w"))' \
    "$run/replies.json"
python3 "$top/samples/timecode_responder.py" "$run/source-end" 1 "$run/replies.json" "$run/responder.log" &
for _ in $(seq 600); do grep -q ready "$run/responder.log" 2>/dev/null && break; sleep 0.1; done
XDG_CONFIG_HOME="$run/config" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$out/timecode_reader_tsan" "$run/program-end" || { echo "responder: $(tr '\n' ' ' < "$run/responder.log")"; exit 1; }
