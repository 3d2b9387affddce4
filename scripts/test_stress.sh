#!/usr/bin/env bash
# Every test program run whole and shuffled the way a slow, busy CI machine runs them:
# pinned to two cores that two busy loops also hold, with a temporary folder about 200
# characters deep, for several rounds with new seeds. Each failure is printed with its
# seed and the command that replays it; the script fails when any round failed.
#
#   scripts/test_stress.sh <build folder> [rounds]
#
# STRESS_CORES (default 0,1) names the cores; the busy loops hold each of them.
set -uo pipefail

build="${1:?usage: test_stress.sh <build folder> [rounds]}"
rounds="${2:-3}"
cores="${STRESS_CORES:-0,1}"
build="$(cd "$build" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"

# A folder whose path is 217 characters long (past what several path fields hold), inside
# the usual temporary folder.
base="$(mktemp -d "${TMPDIR:-/tmp}/stress-XXXXXX")"
deep="$base"
segment=0
while [ ${#deep} -lt 217 ]; do
    segment=$(( segment + 1 ))
    deep="$deep/a-deep-temporary-folder-$segment"
done
deep="${deep:0:217}"
mkdir -p "$deep"

busy=()
cleanup() {
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$base"
}
trap cleanup EXIT
IFS=',' read -r -a core_list <<<"$cores"
for core in "${core_list[@]}"; do
    taskset -c "$core" bash -c 'while :; do :; done' &
    busy+=("$!")
done

echo "== test-stress: $rounds rounds on cores $cores beside ${#busy[@]} busy loops, TMPDIR of ${#deep} characters"
echo "   TMPDIR=$deep"
failed=0
for round in $(seq 1 "$rounds"); do
    echo "== round $round of $rounds"
    started=$SECONDS
    if TMPDIR="$deep" RUN_BUSY_CORES="$cores" \
        taskset -c "$cores" bash "$here/run_test_programs.sh" "$build" "${#core_list[@]}"; then
        echo "== round $round passed in $(( SECONDS - started )) s"
    else
        echo "== round $round FAILED after $(( SECONDS - started )) s (the replay commands are above)"
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "test-stress: a round failed" >&2
    exit 1
fi
echo "test-stress: every round passed"
