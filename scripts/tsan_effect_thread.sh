#!/bin/bash
# Builds the effect worker on its own with ThreadSanitizer and runs 10,000 random submit,
# resume and cancel cycles against it, then the reveal's handshake alone, then the renderer's
# band threads alone, then the crawl's and the roll's job (pages rendered ahead, a field per
# clock step), then the motion job (a real motion on the real worker: holds, the trigger,
# cancels) linked with the normal build's library.
# Usage: scripts/tsan_effect_thread.sh [build folder] [normal build folder]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$top/build-tsan}"
mkdir -p "$out"
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/effects/effect_thread.cpp" "$top/devices/sync_event.cpp" \
    "$top/tests/effects/tsan/effect_thread_tsan.cpp" -o "$out/effect_thread_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/effect_thread_tsan"
# The reveal's handshake between its worker and the main thread, alone.
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/effects/reveal_handshake.cpp" "$top/tests/effects/tsan/reveal_handshake_tsan.cpp" \
    -o "$out/reveal_handshake_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/reveal_handshake_tsan"
# The renderer's band threads, alone.
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/render/band_workers.cpp" "$top/tests/render/tsan/band_workers_tsan.cpp" \
    -o "$out/band_workers_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/band_workers_tsan"
# The crawl's and the roll's job: the worker draws a field per clock step from the pages the
# main thread renders ahead and lets go, alone.
clang++ -std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -I"$top" \
    "$top/tests/effects/tsan/scroll_job_tsan.cpp" -o "$out/scroll_job_tsan" -lpthread
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/scroll_job_tsan"
# The motion job: a real MOTION played on the real worker, its hold waiting for the trigger,
# its cancels and its own end. What the job runs is instrumented (the motion effect, its
# document, applier and sprites, the hold list, the transition loop, the effect's renderings,
# the worker and its done event, the trigger event, the objects' counts), each source compiled as the normal build compiles it: alone, or in its unity
# group. The rest of the program is the normal build's library without those members, linked
# whole as the program has it, so the races seen are those of the instrumented code.
normal="${2:-$top/build}"
cmake --build "$normal" -j "${JOBS:-2}" --target vellastro_app >/dev/null
job_sources=(motion/motion_effect.cpp motion/motion_doc.cpp motion/motion_applier.cpp motion/motion_sprite.cpp
    effects/trans_effect.cpp effects/effect.cpp effects/effect_rendering.cpp effects/effect_thread.cpp
    effects/effect_worker.cpp devices/sync_event.cpp klang/macro_player.cpp core/sorted_object_list.cpp
    core/kobj.cpp)
units=()
for source in "${job_sources[@]}"; do
    # The group that holds the source in this build (a group no longer made leaves its file).
    group=""
    for candidate in $(grep -lxF "#include \"$source\"" "$normal"/unity/unity_*.cpp 2>/dev/null || true); do
        if grep -qF "unity/$(basename "$candidate")" "$normal/build.ninja"; then group="$candidate"; break; fi
    done
    unit="${group:-$top/$source}"
    [[ " ${units[*]} " == *" $unit "* ]] || units+=("$unit")
done
compiler=(clang++)
command -v ccache >/dev/null && compiler=(ccache clang++)
read -r -a qt_cflags <<< "$(pkg-config --cflags Qt6Core Qt6Gui Qt6Widgets Qt6Network freetype2 harfbuzz)"
flags=(-std=c++20 -O1 -g -fsanitize=thread -fno-omit-frame-pointer -fPIC -w
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_NETWORK_LIB -DQT_WIDGETS_LIB -DQT_NO_DEBUG
    -I"$top" -I"$normal/vellastro_autogen/include" "${qt_cflags[@]}"
    -include "$out/motion_job/prelude.hxx")
# The normal build's precompiled headers as plain ones (its .pch is not for this build).
mkdir -p "$out/motion_job"
cp "$normal/CMakeFiles/vellastro_core.dir/cmake_pch.hxx" "$out/motion_job/prelude.hxx"
objects=()
members=()
running=0
for unit in "${units[@]}" "$top/tests/motion/tsan/motion_job_tsan.cpp"; do
    object="$out/motion_job/$(basename "$unit" .cpp).o"
    objects+=("$object")
    [[ "$unit" == "$top/tests/"* ]] || members+=("$(basename "$unit").o")
    "${compiler[@]}" "${flags[@]}" -c "$unit" -o "$object" &
    if (( ++running >= ${JOBS:-2} )); then wait -n; running=$((running - 1)); fi
done
while (( running > 0 )); do wait -n; running=$((running - 1)); done
# Every floor's library, less the members compiled here.
rest=()
for library in "$normal"/libvellastro*.a; do
    # Only the libraries this build makes (a library no longer made leaves its file).
    grep -qF "build $(basename "$library"): " "$normal/build.ninja" || continue
    copy="$out/motion_job/rest_$(basename "$library")"
    cp "$library" "$copy"
    present=()
    for member in "${members[@]}"; do
        ar t "$copy" | grep -qxF "$member" && present+=("$member")
    done
    (( ${#present[@]} == 0 )) || ar d "$copy" "${present[@]}"
    rest+=("$copy")
done
read -r -a libs <<< "$(pkg-config --libs Qt6Core Qt6Gui Qt6Widgets Qt6Network Qt6PrintSupport Qt6DBus freetype2 \
    fontconfig harfbuzz hunspell Magick++ xcb libavformat libavcodec libswscale libavutil)"
clang++ -fsanitize=thread "${objects[@]}" -Wl,--whole-archive "${rest[@]}" -Wl,--no-whole-archive "$normal/libplatform.a" \
    "${libs[@]}" -ljpeg -lpthread -o "$out/motion_job_tsan"
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
mkdir -m 700 "$run/runtime"
XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" XDG_CACHE_HOME="$run/cache" \
    TMPDIR="$run" QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$out/motion_job_tsan"
