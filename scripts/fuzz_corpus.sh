#!/usr/bin/env bash
# Adds seeds from the corpus maker (fuzz/tools/make_corpus.cpp) to the fuzz targets' seed
# corpora (fuzz/corpus/<target>/). The maker writes every corpus it knows afresh, so it
# writes into a scratch folder here, and only the targets named take anything from there:
# a seed that is not in the corpus yet is added; a seed already there is never rewritten
# or deleted (one the maker now writes differently is named and kept: delete it first to
# take the new one). The corpora of the targets not named are not touched.
#
#   scripts/fuzz_corpus.sh [--dry-run] [--corpus <folder>] <maker> <source folder> [target ...]
#
# Without a target, or with --dry-run, nothing is written: it tells, target by target, what
# the maker would add and which seeds it now writes differently. --corpus names the
# corpora to add to (by default <source folder>/fuzz/corpus).
set -uo pipefail

usage="usage: fuzz_corpus.sh [--dry-run] [--corpus <folder>] <maker> <source folder> [target ...]"
dry_run=""
corpus=""
while [ $# -gt 0 ]; do
    case "$1" in
        --dry-run) dry_run=1; shift ;;
        --corpus) corpus="${2:?$usage}"; shift 2 ;;
        --) shift; break ;;
        -*) echo "fuzz_corpus: unknown option '$1'" >&2; echo "$usage" >&2; exit 2 ;;
        *) break ;;
    esac
done
maker="${1:?$usage}"
source_dir="${2:?$usage}"
shift 2
targets=("$@")

[ -x "$maker" ] || { echo "fuzz_corpus: no corpus maker at $maker" >&2; exit 2; }
[ -d "$source_dir/fuzz" ] || { echo "fuzz_corpus: $source_dir has no fuzz folder" >&2; exit 2; }
maker="$(cd "$(dirname "$maker")" && pwd)/$(basename "$maker")"
source_dir="$(cd "$source_dir" && pwd)"
corpus="${corpus:-$source_dir/fuzz/corpus}"
[ -d "$corpus" ] || { echo "fuzz_corpus: no corpus folder at $corpus" >&2; exit 2; }
for target in "${targets[@]}"; do
    # A target is a plain name: it becomes a folder name below the corpus.
    if ! [[ "$target" =~ ^[a-z0-9_]+$ ]] || [ ! -f "$source_dir/fuzz/${target}_fuzz.cpp" ]; then
        echo "fuzz_corpus: '$target' is not a fuzz target (fuzz/<target>_fuzz.cpp)" >&2
        exit 2
    fi
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# The maker reads the macros of the tests and the samples for the language's targets, and
# adds some seeds beside the ones kept in a corpus: it finds the folders, empty.
mkdir -p "$scratch/fuzz/corpus"
ln -s "$source_dir/tests" "$scratch/tests"
ln -s "$source_dir/samples" "$scratch/samples"
for folder in "$corpus"/*/; do
    [ -d "$folder" ] && mkdir -p "$scratch/fuzz/corpus/$(basename "$folder")"
done
if ! "$maker" "$scratch" >"$scratch/maker.log" 2>&1; then
    echo "fuzz_corpus: the corpus maker failed:" >&2
    cat "$scratch/maker.log" >&2
    exit 1
fi
made="$scratch/fuzz/corpus"

for target in "${targets[@]}"; do
    if [ -z "$(find "$made/$target" -type f 2>/dev/null | head -1)" ]; then
        echo "fuzz_corpus: the corpus maker writes no seeds for $target: its seeds are kept as committed" >&2
        exit 2
    fi
done
writing=""
if [ ${#targets[@]} -gt 0 ] && [ -z "$dry_run" ]; then
    writing=1
else
    # Told, not written: every target the maker writes seeds for.
    targets=()
    for folder in "$made"/*/; do
        [ -n "$(find "$folder" -type f | head -1)" ] && targets+=("$(basename "$folder")")
    done
fi

for target in "${targets[@]}"; do
    added=() differing=() same=0
    while IFS= read -r name; do
        kept="$corpus/$target/$name"
        if [ ! -e "$kept" ]; then
            added+=("$name")
            if [ -n "$writing" ]; then
                mkdir -p "$(dirname "$kept")" && cp "$made/$target/$name" "$kept" \
                    || { echo "fuzz_corpus: cannot write $kept" >&2; exit 1; }
            fi
        elif cmp -s "$made/$target/$name" "$kept"; then
            same=$((same + 1))
        else
            differing+=("$name")
        fi
    done < <(cd "$made/$target" && find . -type f -printf '%P\n' | sort)
    others=0
    if [ -d "$corpus/$target" ]; then
        others=$(cd "$corpus/$target" && find . -type f -printf '%P\n' | while IFS= read -r name; do
                     [ -e "$made/$target/$name" ] || echo; done | wc -l)
    fi
    line="$target: ${#added[@]} $([ -n "$writing" ] && echo added || echo new)"
    [ ${#added[@]} -gt 0 ] && line+=" (${added[*]})"
    line+=", $same as committed"
    [ ${#differing[@]} -gt 0 ] && line+=", ${#differing[@]} written differently now, the committed ones kept (${differing[*]})"
    [ "$others" -gt 0 ] && line+=", $others not from the maker, kept"
    echo "fuzz_corpus: $line"
done
if [ -n "$dry_run" ]; then
    echo "fuzz_corpus: a dry run, nothing written"
elif [ -z "$writing" ]; then
    echo "fuzz_corpus: nothing written; name the targets to add to (make fuzz-corpus FUZZ_TARGET=\"<target> ...\")"
fi
