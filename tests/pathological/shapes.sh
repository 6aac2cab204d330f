#!/usr/bin/env bash
# Times vellum-dump on every shape of vellum-shapes at its report scale n and
# at 2n, and prints a table: time for n, time for 2n, their ratio, and the
# peak memory of the 2n run. Doubling must not much more than double the time.
#
#   tests/pathological/shapes.sh [BUILD-DIR] [SHAPE...]
#
# BUILD-DIR (default build/shapes) is configured as a Release build with the
# tests (vellum-shapes is a test program) when it has no vellum-dump yet. The
# documents are written to a temporary directory and removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/shapes}
shift || true
if [ ! -x "$build/vellum-dump" ] || [ ! -x "$build/tests/vellum-shapes" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target vellum-dump vellum-shapes >/dev/null
fi
dump="$build/vellum-dump"
shapes="$build/tests/vellum-shapes"

work=$(mktemp -d "${TMPDIR:-/tmp}/vellum-shapes.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The best wall time of two runs in seconds, and the peak resident kilobytes,
# as "SECONDS KB".
measure() {
  local best="" kb=0
  for _ in 1 2; do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$dump" "$1" >/dev/null 2>"$work/stderr" || {
      echo "vellum-dump failed on $1:" >&2
      cat "$work/stderr" >&2
      exit 1
    }
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
    local k
    k=$(tail -n 1 "$work/time")
    if [ "$k" -gt "$kb" ]; then kb=$k; fi
  done
  awk -v ns="$best" -v kb="$kb" 'BEGIN { printf "%.3f %d\n", ns / 1e9, kb }'
}

if [ $# -gt 0 ]; then
  selected=("$@")
else
  mapfile -t selected < <("$shapes" list | cut -f1)
fi

printf '| shape | n | time n (s) | time 2n (s) | ratio | peak RSS 2n (MB) |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for name in "${selected[@]}"; do
  line=$("$shapes" list | awk -F'\t' -v s="$name" '$1 == s')
  n=$(cut -f2 <<<"$line")
  counts=$(cut -f3 <<<"$line")
  "$shapes" write "$name" "$n" "$work/n.doc"
  "$shapes" write "$name" $((2 * n)) "$work/2n.doc"
  read -r t1 _ < <(measure "$work/n.doc")
  read -r t2 kb2 < <(measure "$work/2n.doc")
  ratio=$(awk -v a="$t1" -v b="$t2" 'BEGIN { if (a > 0) printf "%.2f", b / a; else print "-" }')
  printf '| %s (%s) | %s | %s | %s | %s | %d |\n' "$name" "$counts" "$n" "$t1" "$t2" "$ratio" \
    $((kb2 / 1024))
  rm -f "$work/n.doc" "$work/2n.doc"
done
