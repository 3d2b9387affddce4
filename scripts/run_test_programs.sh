#!/usr/bin/env bash
# Runs every test program of a build whole, as one process each, in a shuffled order
# (--gtest_shuffle; the seed is printed), several programs at a time. A test that only
# passes with its own suite alone in the process (as ctest runs them) fails here.
#
#   scripts/run_test_programs.sh <build folder> [jobs] [extra gtest arguments]
#
# RUN_PARTS="test_app=3 ..." runs each program named there as that many processes, each
# with its share of the tests (every n-th of the tests it lists), whole and shuffled: a
# long program then keeps no core waiting for it alone at the end. The share is given by a
# filter, not by gtest's shard variables, which a copy of the program a test starts would
# inherit.
set -uo pipefail

build="${1:?usage: run_test_programs.sh <build folder> [jobs]}"
jobs="${2:-$(nproc)}"
shift $(( $# >= 2 ? 2 : 1 ))
mapfile -t found < <(find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x | sort)
# The programs that run longest start first: with a few at a time, one long program left
# for the end would keep the others' cores idle (under the sanitizers test_app alone takes
# about a third of the whole). The rest follow in name order.
longest_first=(test_app test_render test_editviews test_klang test_model test_fileio test_automation
               test_shell test_effects)
programs=()
for name in "${longest_first[@]}"; do
    for program in "${found[@]}"; do
        [ "$(basename "$program")" = "$name" ] && programs+=("$program")
    done
done
for program in "${found[@]}"; do
    case " ${longest_first[*]} " in *" $(basename "$program") "*) ;; *) programs+=("$program") ;; esac
done
# A program run in parts stands in the list once for each: "<program>#<part>/<parts>".
for part in ${RUN_PARTS:-}; do
    split=()
    for program in "${programs[@]}"; do
        if [ "$(basename "$program")" = "${part%%=*}" ]; then
            for (( i = 0; i < ${part#*=}; i++ )); do split+=("$program#$i/${part#*=}"); done
        else
            split+=("$program")
        fi
    done
    programs=("${split[@]}")
done
if [ ${#programs[@]} -eq 0 ]; then
    echo "run_test_programs: no test programs in $build/tests" >&2
    exit 2
fi
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

# The processor seconds (user and system) that the processes this shell started have used,
# from the second line of `times` (run in this shell: a subshell would count its own).
cpu_seconds_of() {
    awk 'function secs(t, m) { split(t, m, /[ms]/); return m[1] * 60 + m[2] }
         NR == 2 { printf "%.0f", secs($1) + secs($2) }' "$1"
}

# The command that replays a failed run as it ran, to be pasted into a fresh shell: from the
# same folder, with what the run's environment had of the sanitizers' options, the
# temporary folder and the Qt platform (a part's filter among the arguments), pinned to
# the cores this runner was pinned to, and with busy loops on the cores test_stress.sh kept
# busy (RUN_BUSY_CORES), stopped at the end.
replay_command() {
    local command variable
    command="cd $(printf '%q' "$PWD") &&"
    [ -z "${TMPDIR:-}" ] || command+=" mkdir -p $(printf '%q' "$TMPDIR") &&"
    command+=" ("
    if [ -n "${RUN_BUSY_CORES:-}" ]; then
        command+=" trap 'kill \$(jobs -p) 2>/dev/null' EXIT;"
        command+=" for core in ${RUN_BUSY_CORES//,/ }; do taskset -c \$core bash -c 'while :; do :; done' & done;"
    fi
    command+=" env"
    for variable in $(compgen -v | grep -E '^[A-Z]+SAN_OPTIONS$|^TMPDIR$' | sort); do
        command+=" $variable=$(printf '%q' "${!variable}")"
    done
    command+=" QT_QPA_PLATFORM=offscreen"
    [ -z "$RUN_PIN_CORES" ] || command+=" taskset -c $RUN_PIN_CORES"
    command+="$(printf ' %q' "$@") )"
    printf '%s\n' "$command"
}

run_program() {
    local program="$1" name log seed started
    shift
    started=$SECONDS
    name="$(basename "${program%#*}")"
    log="$logs/$name.log"
    if [ "$program" != "${program%#*}" ]; then
        local part="${program##*#}" index parts tests
        index="${part%/*}"
        parts="${part#*/}"
        program="${program%#*}"
        name="$name (part $(( index + 1 )) of $parts)"
        log="$logs/$name.log"
        # Every n-th test: a suite's line begins in the first column and ends its name with a
        # dot, its tests follow indented (a parameter's comment after them). A long suite is
        # so shared among the parts, which then take about as long as each other.
        tests="$(QT_QPA_PLATFORM=offscreen "$program" --gtest_list_tests 2>/dev/null \
                 | awk -v i="$index" -v n="$parts" '/^[^ #][^ ]*\./ { suite = $1; next }
                     /^  [^ ]/ && suite != "" { if (k++ % n == i) printf "%s%s%s", (f++ ? ":" : ""), suite, $1 }')"
        if [ -z "$tests" ]; then
            echo "run_test_programs: $name FAILED: its tests could not be listed" >&2
            return 1
        fi
        set -- --gtest_filter="$tests" "$@"
    fi
    seed=$(( (RANDOM << 15 | RANDOM) % 99999 + 1 ))
    if QT_QPA_PLATFORM=offscreen "$program" --gtest_shuffle --gtest_random_seed="$seed" "$@" >"$log" 2>&1; then
        times >"$log.cpu"
        echo "run_test_programs: $name: $(grep -o '\[  PASSED  \] [0-9]* test' "$log" | grep -o '[0-9]*') tests passed whole (seed $seed) in $(( SECONDS - started )) s, $(cpu_seconds_of "$log.cpu") s of processor time"
    else
        echo "run_test_programs: $name FAILED run whole with --gtest_shuffle --gtest_random_seed=$seed after $(( SECONDS - started )) s:" >&2
        echo "run_test_programs: replay: $(replay_command "$program" --gtest_shuffle --gtest_random_seed="$seed" "$@")" >&2
        # Each failure with its message (the lines up to the test's next bracketed line, at
        # most twelve), so that a CI log tells what failed without a replay.
        awk '/Failure$|ERROR: AddressSanitizer|runtime error/ { left = 13 }
             left > 0 && /^\[/ && !/Failure/ { left = 0 }
             left > 0 { print; left-- }
             /^\[  FAILED  \]/ { print }' "$log" | head -120 >&2
        tail -20 "$log" >&2
        return 1
    fi
}
# The cores this runner is pinned to, when it is pinned to fewer than all.
RUN_PIN_CORES="$(taskset -cp $$ 2>/dev/null | sed 's/.*: *//')"
[ "$RUN_PIN_CORES" != "0-$(( $(nproc --all) - 1 ))" ] || RUN_PIN_CORES=""
export -f run_program cpu_seconds_of replay_command
export logs RUN_PIN_CORES RUN_BUSY_CORES="${RUN_BUSY_CORES:-}"

echo "== running ${#programs[@]} test programs (or parts) whole and shuffled, $jobs at a time"
if printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_program "$@"' _ {} "$@"; then
    echo "run_test_programs: every program passed"
else
    echo "run_test_programs: a program failed (see above)" >&2
    exit 1
fi
