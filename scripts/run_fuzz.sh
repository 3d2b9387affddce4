#!/usr/bin/env bash
# Runs every fuzz target of a build for a number of seconds each, on its seed corpus
# (fuzz/corpus/<name>/) and dictionary (fuzz/<name>.dict), several at a time. New inputs
# go to a scratch corpus, never into the repository; a crash, a leak or a time-out leaves
# its input in <build>/fuzz-findings/ and fails the run.
#
# The targets are those of the fuzz program <build>/vellastro_fuzz, each run through its
# link <build>/fuzz_<name> (the command that replays a finding). Before any fuzzing the
# program must hold a target for every fuzz/<name>_fuzz.cpp and nothing else, each link
# must be that program, and a name it does not hold must be refused.
#
#   scripts/run_fuzz.sh <build folder> <seconds per target> [jobs]
set -uo pipefail

build="${1:?usage: run_fuzz.sh <build folder> <seconds per target> [jobs]}"
seconds="${2:?usage: run_fuzz.sh <build folder> <seconds per target> [jobs]}"
jobs="${3:-$(nproc)}"
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
case "$seconds" in ''|*[!0-9]*) echo "run_fuzz: seconds must be a number, not '$seconds'" >&2; exit 2 ;; esac

program="$build/vellastro_fuzz"
if [ ! -f "$program" ] || [ ! -x "$program" ]; then
    echo "run_fuzz: no fuzz program $program (cmake --build $build --target fuzz_targets)" >&2
    exit 2
fi
# The program's targets against the sources: a difference is a build that is not up to date
# or a source the build does not take.
mapfile -t names < <("$program" --list-targets)
mapfile -t sources < <(cd "$source_dir/fuzz" && find . -maxdepth 1 -type f -name '*_fuzz.cpp' -printf '%f\n' \
                           | sed 's/_fuzz\.cpp$//' | sort)
if [ ${#names[@]} -eq 0 ] || [ "$(printf '%s\n' "${names[@]}" | sort)" != "$(printf '%s\n' "${sources[@]}")" ]; then
    echo "run_fuzz: the targets of $program are not those of fuzz/<name>_fuzz.cpp:" >&2
    diff <(printf '%s\n' "${names[@]}" | sort) <(printf '%s\n' "${sources[@]}") \
        | sed -n 's/^< /  only in the program: /p; s/^> /  only in the sources: /p' >&2
    exit 2
fi
targets=()
for name in "${names[@]}"; do
    if [ ! "$build/fuzz_$name" -ef "$program" ]; then
        echo "run_fuzz: $build/fuzz_$name is not a link to $program" >&2
        exit 2
    fi
    targets+=("$build/fuzz_$name")
done
# A name the program does not hold ends it with the list of those it does, never runs another.
if refusal="$("$program" --target=no_such_target -runs=0 2>&1)" \
    || ! grep -q "no fuzz target 'no_such_target'.*${names[0]}" <<<"$refusal"; then
    echo "run_fuzz: $program did not refuse an unknown target with the list of targets:" >&2
    echo "$refusal" | tail -5 >&2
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
        # The program names the target it ran: the link's name must have picked this one.
        if ! grep -qx "vellastro_fuzz: running the target '$name'" "$log"; then
            echo "run_fuzz: $name FAILED: its link ran another target: $(grep -m1 '^vellastro_fuzz:' "$log")" >&2
            return 1
        fi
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
