#!/usr/bin/env bash
# Runs every fuzz target of a build for a number of seconds each, on its seed corpus
# (fuzz/corpus/<name>/) and dictionary (fuzz/<name>.dict), several at a time. New inputs
# go to a scratch corpus, never into the repository; a crash, a leak or a time-out leaves
# its input in <build>/fuzz-findings/ and fails the run.
#
#   scripts/run_fuzz.sh <build folder> <seconds per target> [jobs]
set -uo pipefail

build="${1:?usage: run_fuzz.sh <build folder> <seconds per target> [jobs]}"
seconds="${2:?usage: run_fuzz.sh <build folder> <seconds per target> [jobs]}"
jobs="${3:-$(nproc)}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
case "$seconds" in ''|*[!0-9]*) echo "run_fuzz: seconds must be a number, not '$seconds'" >&2; exit 2 ;; esac

mapfile -t targets < <(find "$build" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if [ ${#targets[@]} -eq 0 ]; then
    echo "run_fuzz: no fuzz targets in $build" >&2
    exit 2
fi
findings="$build/fuzz-findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

run_one() {
    local target="$1" name seeds dict log
    name="$(basename "$target")"; name="${name#fuzz_}"
    seeds="$source_dir/fuzz/corpus/$name"
    dict="$source_dir/fuzz/$name.dict"
    log="$scratch/$name.log"
    mkdir -p "$scratch/$name" "$findings/$name"
    local arguments=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
                     -artifact_prefix="$findings/$name/" "$scratch/$name")
    # Every reader comes with its seeds: a target without them is a mistake, not a pass.
    if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then
        echo "run_fuzz: $name FAILED: it has no seed corpus ($seeds)" >&2
        return 1
    fi
    arguments+=("$seeds")
    [ -f "$dict" ] && arguments=(-dict="$dict" "${arguments[@]}")
    if QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$source_dir/scripts/lsan_suppressions.txt" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$target" "${arguments[@]}" >"$log" 2>&1; then
        echo "run_fuzz: $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds} s, no finding"
    else
        echo "run_fuzz: $name FAILED; the input is in $findings/$name/; the end of its log:" >&2
        tail -40 "$log" >&2
        return 1
    fi
}
export -f run_one
export scratch findings seconds source_dir

echo "== fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time"
if printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}; then
    echo "run_fuzz: every target ran without a finding"
else
    echo "run_fuzz: at least one target found a fault (see above)" >&2
    exit 1
fi
