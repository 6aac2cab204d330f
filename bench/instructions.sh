#!/usr/bin/env bash
# Counts the instructions (callgrind, user space) that vellum-dump, the token
# stream alone and vellum-convert in every format execute on docgen97 documents
# of every shape, for one build or for two side by side.
#
#   bench/instructions.sh [--size 10M] [--work DIR] [--formats "text markdown"]
#                         [--shapes "prose wide"] BUILD [BASE_BUILD]
#
# BUILD and BASE_BUILD are build trees holding vellum-dump and vellum-convert
# (vellum-bench-stream too, under bench/, when built with -DVELLUM_BENCH=ON;
# its column is left out otherwise, and so is the column of the stream's
# allocator floor, vellum-bench-alloc-floor, which only BUILD's is given for:
# what allocating and freeing the handed-out tokens costs at the least). Counts do not depend on the machine's
# load, so one run of each command is enough and a change of 1% shows. The
# documents (docgen97.py from VELLUM_SHARED, default ../shared beside the
# repository: --seed 1, --wide, --tables, --fields, --mix) stay in the work
# directory. Prints one Markdown table, millions of instructions, "base → now"
# with the change in percent when two builds are given.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
shared=${VELLUM_SHARED:-$root/../shared}
size=10M
work=""
formats="text markdown html jsonl json"
shapes="prose wide tables fields mix"
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift ;;
    --work) work=$2; shift ;;
    --formats) formats=$2; shift ;;
    --shapes) shapes=$2; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "instructions.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bench/instructions.sh [options] BUILD [BASE_BUILD]" >&2
  exit 2
fi
now=$(cd "$1" && pwd)
base=""
[ $# -eq 2 ] && base=$(cd "$2" && pwd)
[ -n "$work" ] || work="${TMPDIR:-/tmp}/vellum-instructions"
mkdir -p "$work"
command -v valgrind >/dev/null || { echo "instructions.sh: valgrind is needed" >&2; exit 2; }

doc_of() {
  local shape=$1 doc="$work/$1-$size.doc" flag=""
  case "$shape" in
    prose) ;;
    wide) flag=--wide ;;
    tables) flag=--tables ;;
    fields) flag=--fields ;;
    mix) flag=--mix ;;
    *) echo "instructions.sh: unknown shape $shape" >&2; exit 2 ;;
  esac
  # written under a name of its own and renamed, so that runs sharing the work
  # directory never read a half-written document
  if [ ! -f "$doc" ]; then
    python3 "$shared/tools/docgen97.py" --out "$doc.$$" --text-size "$size" --seed 1 $flag >/dev/null
    mv "$doc.$$" "$doc"
  fi
  echo "$doc"
}

# millions of instructions of one command, its output thrown away
# millions of instructions of one command, its output thrown away; "–" when
# the command fails (a format the base build does not have)
count() {
  local log
  log=$(mktemp)
  if valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$log"; then
    awk '/Collected :/ { printf "%.1f", $NF / 1e6 }' "$log"
  else
    printf '–'
  fi
  rm -f "$log"
}

# one cell: "now" or "base → now (+x%)"
cell() {
  local tree_cmd=("$@") n b
  n=$(count "${tree_cmd[@]/#@/$now/}")
  if [ -z "$base" ]; then
    printf '%s' "$n"
    return
  fi
  b=$(count "${tree_cmd[@]/#@/$base/}")
  if [ "$b" = – ] || [ "$n" = – ]; then
    printf '%s → %s' "$b" "$n"
    return
  fi
  awk -v b="$b" -v n="$n" 'BEGIN { printf "%s → %s (%+.0f%%)", b, n, (n - b) * 100 / b }'
}

# the allocator's floor of the token stream on a document (this build only):
# vellum-bench-alloc-floor over the stream's token sizes, less its reading
alloc_floor() {
  local sizes="$work/sizes.$$" a b
  "$now/bench/vellum-bench-stream" "$1" --sizes "$sizes" >/dev/null
  a=$(count "$now/bench/vellum-bench-alloc-floor" "$sizes")
  b=$(count "$now/bench/vellum-bench-alloc-floor" "$sizes" --read-only)
  rm -f "$sizes"
  awk -v a="$a" -v b="$b" 'BEGIN { printf "%.1f", a - b }'
}

has_floor() { [ -x "$now/bench/vellum-bench-alloc-floor" ]; }

has_stream() { [ -x "$now/bench/vellum-bench-stream" ] && { [ -z "$base" ] || [ -x "$base/bench/vellum-bench-stream" ]; }; }

header="| $size document | dump"
rule="|---|---:"
has_stream && { header+=" | stream"; rule+="|---:"; }
has_stream && has_floor && { header+=" | its allocator floor"; rule+="|---:"; }
for f in $formats; do header+=" | -t $f"; rule+="|---:"; done
echo "$header |"
echo "$rule|"
for shape in $shapes; do
  doc=$(doc_of "$shape")
  row="| $shape | $(cell @vellum-dump "$doc")"
  has_stream && row+=" | $(cell @bench/vellum-bench-stream "$doc")"
  has_stream && has_floor && row+=" | $(alloc_floor "$doc")"
  for f in $formats; do row+=" | $(cell @vellum-convert -t "$f" "$doc")"; done
  echo "$row |"
done
