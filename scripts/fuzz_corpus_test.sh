#!/usr/bin/env bash
# Checks scripts/fuzz_corpus.sh on a copy of the seed corpora: a dry run and a run without
# a target write nothing; a run for one target brings back a seed missing from its corpus,
# keeps a seed the maker would write differently and a seed of its own as they are, and
# leaves every other corpus byte for byte; a name that is not a target is refused.
#
#   scripts/fuzz_corpus_test.sh <maker> [source folder] [target]
set -uo pipefail

maker="${1:?usage: fuzz_corpus_test.sh <maker> [source folder] [target]}"
source_dir="${2:-$(cd "$(dirname "$0")/.." && pwd)}"
target="${3:-tablist}"
script="$(cd "$(dirname "$0")" && pwd)/fuzz_corpus.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"
cp -a "$source_dir/fuzz/corpus" "$corpus" || exit 1
failures=0
fail() { echo "fuzz_corpus_test: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "fuzz_corpus_test: $*"; }
# Every file below a folder with its checksum, in name order.
manifest() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# The target's corpus made awkward: a seed gone, a seed changed, a seed the maker never writes.
mapfile -t seeds < <(cd "$corpus/$target" && find . -maxdepth 1 -type f -printf '%P\n' | sort)
if [ ${#seeds[@]} -lt 2 ]; then
    echo "fuzz_corpus_test: $target needs two seeds in its corpus" >&2
    exit 2
fi
missing="${seeds[0]}"
changed="${seeds[1]}"
rm "$corpus/$target/$missing"
printf 'changed by hand' >>"$corpus/$target/$changed"
printf 'a seed made by hand' >"$corpus/$target/by_hand.seed"
before="$work/before.txt"
manifest "$corpus" >"$before"

# Told, not written: a dry run for the target, and a run that names none.
told() {
    local what="$1"
    shift
    if ! bash "$script" --corpus "$corpus" "$@" >"$work/told.log" 2>&1; then
        fail "$what failed: $(cat "$work/told.log")"
    elif ! manifest "$corpus" | cmp -s - "$before"; then
        fail "$what changed the corpora"
    elif ! grep -qE "^fuzz_corpus: $target: [0-9]+ new \\(([^)]* )?${missing//./\\.}[ )]" "$work/told.log"; then
        fail "$what did not name $missing as new: $(cat "$work/told.log")"
    else
        pass "$what wrote nothing and named $missing as new"
    fi
}
told "a dry run for $target" --dry-run "$maker" "$source_dir" "$target"
told "a run without a target" "$maker" "$source_dir"

# Written, for the one target.
if ! bash "$script" --corpus "$corpus" "$maker" "$source_dir" "$target" >"$work/run.log" 2>&1; then
    fail "the run for $target failed: $(cat "$work/run.log")"
fi
cat "$work/run.log"
others_before="$(grep -v "^[0-9a-f]*  \./$target/" "$before")"
others_after="$(manifest "$corpus" | grep -v "^[0-9a-f]*  \./$target/")"
if [ "$others_before" = "$others_after" ]; then
    pass "the other $(ls "$corpus" | grep -cvx "$target") corpora are byte for byte as they were"
else
    fail "the run for $target changed other corpora: $(diff <(echo "$others_before") <(echo "$others_after") | head -20)"
fi
# Each seed the target had, with the same bytes: lines of the manifest before that the one
# after lacks.
lost="$(comm -23 <(grep "^[0-9a-f]*  \./$target/" "$before" | sort) <(manifest "$corpus" | sort))"
if [ -z "$lost" ]; then
    pass "$target kept every seed it had (the changed one and the one by hand among them) as it was"
else
    fail "$target's seeds were rewritten or deleted: $lost"
fi
if [ -s "$corpus/$target/$missing" ]; then
    pass "$target got $missing back"
else
    fail "$target did not get $missing back"
fi

# A name that is not a target, or a path, is refused before anything runs.
for bad in "../$target" "no_such_target"; do
    if bash "$script" --corpus "$corpus" "$maker" "$source_dir" "$bad" >/dev/null 2>&1; then
        fail "'$bad' was taken as a target"
    else
        pass "'$bad' is refused"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "fuzz_corpus_test: $failures checks failed" >&2
    exit 1
fi
echo "fuzz_corpus_test: every check passed"
