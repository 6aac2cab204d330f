#!/usr/bin/env bash
# Times vellum-dump on benchmark documents of every shape and prints one table.
#
#   bench/run.sh [--quick] [--peers] [--huge] [--runs N] [--build DIR] [--work DIR]
#
# For each document: vellum-dump's wall time and peak RSS with standard output
# to /dev/null and to a file; the token stream alone (vellum-bench-stream, which
# releases every token and prints nothing); `wc -l` and `cat` on the same file
# as this machine's baseline; and the floor of the dump, vellum-bench-floor,
# which only writes the same tags with one write and one flush each. Then the
# ratios: the dump's time per token against the floor's, its peak RSS against
# cat's, and the time of each doubled document against its half.
#
# --peers also writes real Word 97 files of every shape (prose in 8-bit and in
# 16-bit pieces, tables, fields and a mix with the shared docgen97.py, lists
# with the project's builder, vellum-benchdoc --word) and times catdoc and
# antiword beside vellum-dump, the token stream, the example converter
# examples/plain_text and vellum-convert in every format on them (json too),
# and -j 8 against -j 1 on a batch of 64 files of 1 MB; start-up on
# a one-paragraph Word 97 file (instructions and wall time) and the corpus,
# one process a file, against catdoc; and, on the prose and tables files, the
# default source (the document's structure) against --scan (the byte pattern)
# for the dump and for the token stream alone, time and peak RSS. The shared
# directory is VELLUM_SHARED (default ../shared beside the repository).
# Then the UTF-8 mode against the 8-bit mode (--utf8) on the prose and tables
# documents (with --peers also on every Word 97 file), for the dump and the
# token stream alone.
# --quick uses small documents and two runs: it only shows that everything
# still builds and runs (CI), and judges nothing.
# --huge also measures peak RSS on docgen97 prose of 1 MB, 100 MB and 1 GB
# (the last in 16-bit text, as 8-bit text ends at 512 MB), read by structure
# and by the scan, from the file and from a pipe, for the dump and the token
# stream alone; by structure may cost at most 4 MiB over the scan, which is
# judged with --quick too. Its documents are the same with --quick (which only
# shortens the other tables) and take 1.2 GB of the work directory.
#
# The commands of one document run in rounds, each command once per round
# (timed by hyperfine), so that a slow spell of a shared machine hits all of
# them alike; times are medians over the rounds, and every ratio is the median
# of the per-round ratios. Memory is /usr/bin/time -v's maximum resident set
# size. The documents stay in the work directory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
peers=0
huge=0
runs=7
build="$root/build/perf-release"
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --peers) peers=1 ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --work) work=$2; shift ;;
    --huge) huge=1 ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$work" ] || work="$build/bench-docs"
warmup=1
if [ "$quick" = 1 ]; then runs=2; warmup=0; fi

# ---- tools ----
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ "$peers" = 1 ]; then
  command -v catdoc >/dev/null || need+=(catdoc)
  command -v antiword >/dev/null || need+=(antiword)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq "${need[@]}" >/dev/null 2>&1 ||
    { apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null; }
fi

# ---- build ----
echo "== building in $build" >&2
# A plain Release build, as a user makes it (link-time optimisation and the
# static runtime come from CMakeLists.txt).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUM_BENCH=ON -DVELLUM_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j "${VELLUM_JOBS:-$(nproc)}" --target vellum-dump vellum-benchdoc \
  vellum-bench-stream vellum-bench-floor plain_text vellum-convert >/dev/null
dump="$build/vellum-dump"
benchdoc="$build/bench/vellum-benchdoc"
stream="$build/bench/vellum-bench-stream"
floor="$build/bench/vellum-bench-floor"
plain="$build/examples/plain_text"
convert="$build/vellum-convert"
mkdir -p "$work"

# ---- measuring ----
csv="$work/hyperfine.csv"
# seconds of one run of a command, stdout to $1 (null or a file name)
once() {
  local out=$1
  shift
  hyperfine -N --style none --runs 1 --output "$out" --export-csv "$csv" "$*" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.5f", $2 }' "$csv"
}
# the median of its arguments
med() {
  printf '%s\n' "$@" | sort -g |
    awk '{ a[NR] = $1 } END { if (NR % 2) printf "%.4f", a[(NR + 1) / 2];
                               else printf "%.4f", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
# peak RSS in MiB of one command, stdout to /dev/null or to $1
peak_rss() {
  local out=$1
  shift
  [ "$out" = null ] && out=/dev/null
  /usr/bin/time -v "$@" 2>&1 >"$out" | awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }'; }
per_token() { awk -v t="$1" -v n="$2" 'BEGIN { if (n > 0) printf "%.3f", t * 1e6 / n; else print "-" }'; }
two() { awk -v a="$1" 'BEGIN { printf "%.2f", a }'; }
over() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# ---- documents ----
if [ "$quick" = 1 ]; then
  docs="prose:10K prose:100K prose:200K prose:1M tables:100K tables:200K fields:100K fields:200K
        lists:100K lists:200K equations:100K equations:200K"
else
  docs="prose:1M prose:10M prose:20M prose:100M tables:10M tables:20M fields:10M fields:20M
        lists:10M lists:20M equations:10M equations:20M"
fi

echo "== $(nproc) cores; $runs rounds per document; documents in $work" >&2
declare -A size_of
rows=()
fails=()
for entry in $docs; do
  shape=${entry%%:*}
  size=${entry#*:}
  name="$shape-$size"
  doc="$work/$name.doc"
  tags="$work/$name.tags"
  out="$work/$name.out"
  echo "== $name" >&2
  [ -f "$doc" ] || "$benchdoc" "$shape" "$size" "$doc"
  tokens=$("$stream" "$doc" --tags "$tags" | awk '{ print $1 }')
  bytes=$(stat -c %s "$doc")
  size_of[$name]=$bytes
  # the document of the same shape and half this size, when the set has one
  half=""
  for h in "${!size_of[@]}"; do
    [ "${h%%-*}" = "$shape" ] || continue
    awk -v a="${size_of[$h]}" -v b="$bytes" 'BEGIN { exit !(a * 2 > b * 0.98 && a * 2 < b * 1.02) }' &&
      half=$h
  done

  tn=() tf=() ts=() tw=() fn=() ff=() rn=() rf=() rd=()
  for ((round = -warmup; round < runs; round++)); do
    a=$(once null "$dump" "$doc")
    b=$(once "$out" "$dump" "$doc")
    c=$(once null "$stream" "$doc")
    d=$(once null wc -l "$doc")
    e=$(once null "$floor" "$tags")
    f=$(once "$out.floor" "$floor" "$tags")
    [ -n "$half" ] && g=$(once null "$dump" "$work/$half.doc")
    [ "$round" -ge 0 ] || continue
    tn+=("$a") tf+=("$b") ts+=("$c") tw+=("$d") fn+=("$e") ff+=("$f")
    rn+=("$(ratio "$a" "$e")") rf+=("$(ratio "$b" "$f")")
    [ -n "$half" ] && rd+=("$(ratio "$a" "$g")")
  done
  t_null=$(med "${tn[@]}")
  r_null=$(two "$(med "${rn[@]}")")
  r_file=$(two "$(med "${rf[@]}")")
  doubling="-"
  [ -n "$half" ] && doubling=$(two "$(med "${rd[@]}")")
  m_null=$(peak_rss null "$dump" "$doc")
  m_file=$(peak_rss "$out" "$dump" "$doc")
  m_stream=$(peak_rss null "$stream" "$doc")
  m_cat=$(peak_rss null cat "$doc")
  extra=$(awk -v a="$m_null" -v b="$m_cat" 'BEGIN { printf "%+.1f", a - b }')

  [ "$doubling" != - ] && over "$doubling" 2.3 && fails+=("$name: doubling took ${doubling}x")
  over "$r_null" 1.3 && fails+=("$name: dump/floor into /dev/null $r_null")
  over "$r_file" 1.3 && fails+=("$name: dump/floor into a file $r_file")
  over "$extra" 4 && fails+=("$name: peak RSS $extra MiB over cat")
  # flat with size: no prose document may need more than the smallest one
  if [ "$shape" = prose ]; then
    [ -n "${prose_rss:-}" ] || prose_rss=$m_null
    over "$(awk -v a="$m_null" -v b="$prose_rss" 'BEGIN { print a - b }')" 1 &&
      fails+=("$name: peak RSS $m_null MiB against $prose_rss MiB for the smallest prose")
  fi

  rows+=("| $name | $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') | $tokens | $t_null \
| $(med "${tf[@]}") | $(med "${ts[@]}") | $(med "${tw[@]}") | $(med "${fn[@]}") | $(med "${ff[@]}") \
| $(per_token "$t_null" "$tokens") | $(per_token "$(med "${fn[@]}")" "$tokens") | **$r_null** | **$r_file** \
| $doubling | $m_null | $m_file | $m_stream | $m_cat | $extra |")
  rm -f "$out" "$out.floor"
done

echo
echo "vellum-dump benchmarks: $(nproc) cores, medians of $runs rounds (seconds; ratios: medians of the per-round ratios), peak RSS in MiB"
echo
echo "| document | MB | tokens | dump >null | dump >file | stream | wc -l | floor >null | floor >file \
| µs/token dump | µs/token floor | dump/floor null | dump/floor file | ×2 time \
| RSS dump null | RSS dump file | RSS stream | RSS cat | RSS dump − cat |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"

# ---- peers ----
if [ "$peers" = 1 ]; then
  shared=${VELLUM_SHARED:-$root/../shared}
  docgen="$shared/tools/docgen97.py"
  if [ ! -f "$docgen" ]; then
    echo "run.sh: --peers needs $docgen (set VELLUM_SHARED to the shared directory)" >&2
    exit 1
  fi
  # A Word 97 file of a shape: prose in 8-bit pieces and (wide) in 16-bit
  # pieces, tables, fields and a mix of everything from docgen97.py, lists
  # from the project's own Word file builder (vellum-benchdoc --word).
  word_doc() {
    local shape=$1 size=$2 doc=$3
    [ -f "$doc" ] && return
    case $shape in
      lists) "$benchdoc" --word lists "$size" "$doc" ;;
      prose) python3 "$docgen" --out "$doc" --text-size "$size" --seed 102 >/dev/null ;;
      wide) python3 "$docgen" --out "$doc" --text-size "$size" --seed 102 --wide >/dev/null ;;
      *) python3 "$docgen" --out "$doc" --text-size "$size" --seed 102 "--$shape" >/dev/null ;;
    esac
  }
  # One run of a peer, which may end with a status other than 0 on a file it
  # does not like: its time still counts.
  once_peer() {
    local out=$1
    shift
    hyperfine -N -i --style none --runs 1 --output "$out" --export-csv "$csv" "$*" >/dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.5f", $2 }' "$csv"
  }
  if [ "$quick" = 1 ]; then
    peer_docs="prose:1M prose:2M wide:1M tables:1M fields:1M lists:1M mix:1M"
  else
    peer_docs="prose:10M prose:100M wide:10M tables:10M fields:10M lists:10M mix:10M"
  fi
  formats="text markdown html jsonl json"
  peer_rows=()
  ratio_rows=()
  for entry in $peer_docs; do
    shape=${entry%%:*}
    size=${entry#*:}
    doc="$work/word97-$shape-$size.doc"
    echo "== word97-$shape-$size" >&2
    word_doc "$shape" "$size" "$doc"
    tc=() ta=() td=() ts=() tp=() rd=() rs=() rp=()
    declare -A tv=() rv=()
    for ((round = -warmup; round < runs; round++)); do
      a=$(once_peer null catdoc "$doc")
      b=$(once_peer null antiword "$doc")
      c=$(once null "$dump" "$doc")
      d=$(once null "$stream" "$doc")
      e=$(once null "$plain" "$doc")
      declare -A f=()
      for t in $formats; do f[$t]=$(once null "$convert" -t "$t" "$doc"); done
      [ "$round" -ge 0 ] || continue
      tc+=("$a") ta+=("$b") td+=("$c") ts+=("$d") tp+=("$e")
      rd+=("$(ratio "$a" "$c")") rs+=("$(ratio "$a" "$d")") rp+=("$(ratio "$a" "$e")")
      for t in $formats; do
        tv[$t]="${tv[$t]:-} ${f[$t]}"
        rv[$t]="${rv[$t]:-} $(ratio "$a" "${f[$t]}")"
      done
    done
    name="$shape $size"
    r_dump=$(two "$(med "${rd[@]}")")
    r_stream=$(two "$(med "${rs[@]}")")
    r_plain=$(two "$(med "${rp[@]}")")
    over 10 "$r_stream" && fails+=("word97-$shape-$size: stream only ${r_stream}x as fast as catdoc")
    over 5 "$r_plain" && fails+=("word97-$shape-$size: plain_text only ${r_plain}x as fast as catdoc")
    times="| $name | $(med "${tc[@]}") | $(med "${ta[@]}") | $(med "${td[@]}") | $(med "${ts[@]}") \
| $(med "${tp[@]}")"
    ratios="| $name | **$r_dump** | **$r_stream** | **$r_plain**"
    for t in $formats; do
      # shellcheck disable=SC2086 # the lists of one format's figures
      times="$times | $(med ${tv[$t]})"
      # shellcheck disable=SC2086
      r=$(two "$(med ${rv[$t]})")
      ratios="$ratios | **$r**"
      # 5 for every format; 8 for -t text on prose of either width.
      want=5
      [ "$t" = text ] && { [ "$shape" = prose ] || [ "$shape" = wide ]; } && want=8
      over "$want" "$r" &&
        fails+=("word97-$shape-$size: vellum-convert -t $t only ${r}x as fast as catdoc (target $want)")
    done
    peer_rows+=("$times | $(peak_rss null catdoc "$doc") | $(peak_rss null "$dump" "$doc") \
| $(peak_rss null "$convert" -t text "$doc") | $(peak_rss null "$convert" -t html "$doc") |")
    ratio_rows+=("$ratios |")
    unset tv rv f
  done
  echo
  echo "Word 97 documents (docgen97.py; lists from vellum-benchdoc --word; stdout to /dev/null): medians of $runs rounds (seconds), peak RSS in MiB"
  echo
  echo "| document | catdoc | antiword | vellum-dump | stream | plain_text | convert -t text \
| -t markdown | -t html | -t jsonl | -t json | RSS catdoc | RSS dump | RSS convert -t text | RSS convert -t html |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${peer_rows[@]}"
  echo
  echo "The same runs as catdoc's time over each (medians of the per-round ratios; targets: the stream 10, every format 5, -t text on prose 8)"
  echo
  echo "| document | dump | stream | plain_text | -t text | -t markdown | -t html | -t jsonl | -t json |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${ratio_rows[@]}"

  # A batch: 64 Word 97 files of 1 MB of prose (each its own seed), converted
  # to json into a folder one at a time and eight at a time (-j 8).
  batch="$work/batch-64x1M"
  mkdir -p "$batch"
  for ((i = 0; i < 64; i++)); do
    [ -f "$batch/doc$i.doc" ] ||
      python3 "$docgen" --out "$batch/doc$i.doc" --text-size 1M --seed $((200 + i)) >/dev/null
  done
  j1=() j8=() rj=()
  for ((round = -warmup; round < runs; round++)); do
    rm -rf "$work/batch-out"
    a=$(once null "$convert" -t json -q -O "$work/batch-out" -j 1 "$batch"/*.doc)
    rm -rf "$work/batch-out"
    b=$(once null "$convert" -t json -q -O "$work/batch-out" -j 8 "$batch"/*.doc)
    [ "$round" -ge 0 ] || continue
    j1+=("$a") j8+=("$b") rj+=("$(ratio "$a" "$b")")
  done
  r_jobs=$(two "$(med "${rj[@]}")")
  cores=$(nproc)
  [ "$cores" -ge 8 ] && over 4 "$r_jobs" &&
    fails+=("64 documents of 1 MB: -j 8 only ${r_jobs}x as fast as -j 1 on $cores cores")
  echo
  echo "A batch of 64 Word 97 files of 1 MB of prose, -t json -O DIR ($cores cores; target with 8 or more: 4x): medians of $runs rounds (seconds)"
  echo
  echo "| -j 1 | -j 8 | -j 1 / -j 8 |"
  echo "|---:|---:|---:|"
  echo "| $(med "${j1[@]}") | $(med "${j8[@]}") | **$r_jobs** |"

  # Start-up: a one-paragraph document, where the cost is the process's own;
  # instructions from callgrind (user space, the dynamic loader included),
  # which do not depend on the machine's load, and wall times of many runs.
  # Then every file of the corpus, one process each, against catdoc's loop.
  small="$work/word97-one-paragraph.doc"
  [ -f "$small" ] || python3 "$docgen" --out "$small" --paragraphs 1 --seed 102 >/dev/null
  echo "== start-up" >&2
  startup_rows=()
  instructions() {
    command -v valgrind >/dev/null || { echo -; return; }
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      awk '/Collected/ { printf "%.2f", $4 / 1e6 }'
  }
  startup_runs=200
  [ "$quick" = 1 ] && startup_runs=5
  startup_median() {
    hyperfine -N -i --style none --warmup 5 --runs "$startup_runs" --export-csv "$csv" "$*" \
      >/dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.3f", $4 * 1000 }' "$csv"
  }
  for cmd in catdoc antiword "$dump" "$convert -t text" "$plain"; do
    # shellcheck disable=SC2086 # a command with its options
    startup_rows+=("| $(basename "${cmd%% *}")${cmd#"${cmd%% *}"} | $(instructions $cmd "$small") \
| $(startup_median $cmd "$small") |")
  done
  i_dump=$(instructions "$dump" "$small")
  i_catdoc=$(instructions catdoc "$small")
  [ "$i_dump" != - ] && over "$i_dump" "$i_catdoc" &&
    fails+=("one paragraph: vellum-dump executes $i_dump M instructions, catdoc $i_catdoc M")
  corpus_dir="$shared/corpus"
  if [ -d "$corpus_dir" ]; then
    corpus_list="$work/corpus-files.txt"
    find "$corpus_dir" -maxdepth 1 -type f -iname '*.doc' | sort >"$corpus_list"
    n_corpus=$(wc -l <"$corpus_list")
    # PROGRAM on every file of the list, one process each.
    corpus_loop="$work/corpus-loop.sh"
    # shellcheck disable=SC2016 # expanded by the loop script itself
    printf '%s\n' 'list=$1' 'shift' \
      'while IFS= read -r f; do "$@" "$f" >/dev/null 2>&1; done <"$list"' >"$corpus_loop"
    lc=() ld=() rl=()
    for ((round = -warmup; round < runs; round++)); do
      a=$(once_peer null bash "$corpus_loop" "$corpus_list" catdoc)
      b=$(once_peer null bash "$corpus_loop" "$corpus_list" "$dump")
      [ "$round" -ge 0 ] || continue
      lc+=("$a") ld+=("$b") rl+=("$(ratio "$b" "$a")")
    done
    r_loop=$(two "$(med "${rl[@]}")")
    over "$r_loop" 1.0 &&
      fails+=("corpus: $n_corpus files one process each take ${r_loop}x catdoc's time")
  fi
  echo
  echo "Start-up: the one-paragraph Word 97 document (docgen97.py --paragraphs 1): millions of instructions (callgrind) and the median of $startup_runs runs (milliseconds)"
  echo
  echo "| program | instructions (M) | median (ms) |"
  echo "|---|---:|---:|"
  printf '%s\n' "${startup_rows[@]}"
  if [ -d "$corpus_dir" ]; then
    echo
    echo "The $n_corpus corpus files, one process each, stdout to /dev/null: medians of $runs rounds (seconds)"
    echo
    echo "| catdoc | vellum-dump | vellum-dump/catdoc |"
    echo "|---:|---:|---:|"
    echo "| $(med "${lc[@]}") | $(med "${ld[@]}") | **$r_loop** |"
  fi

  # The document's structure against the byte pattern: the same text, read
  # through the piece table with seeks instead of straight from the file.
  if [ "$quick" = 1 ]; then
    source_docs="prose:1M tables:1M"
  else
    source_docs="prose:100M tables:10M"
  fi
  source_rows=()
  for entry in $source_docs; do
    shape=${entry%%:*}
    size=${entry#*:}
    doc="$work/word97-$shape-$size.doc"
    echo "== word97-$shape-$size: structure against scan" >&2
    word_doc "$shape" "$size" "$doc"
    td=() tds=() ts=() tss=() rd=() rs=()
    for ((round = -warmup; round < runs; round++)); do
      a=$(once null "$dump" "$doc")
      b=$(once null "$dump" --scan "$doc")
      c=$(once null "$stream" "$doc")
      d=$(once null "$stream" "$doc" --scan)
      [ "$round" -ge 0 ] || continue
      td+=("$a") tds+=("$b") ts+=("$c") tss+=("$d")
      rd+=("$(ratio "$a" "$b")") rs+=("$(ratio "$c" "$d")")
    done
    r_dump=$(two "$(med "${rd[@]}")")
    r_stream=$(two "$(med "${rs[@]}")")
    m_dump=$(peak_rss null "$dump" "$doc")
    m_dump_scan=$(peak_rss null "$dump" --scan "$doc")
    m_stream=$(peak_rss null "$stream" "$doc")
    m_stream_scan=$(peak_rss null "$stream" "$doc" --scan)
    e_dump=$(awk -v a="$m_dump" -v b="$m_dump_scan" 'BEGIN { printf "%+.1f", a - b }')
    e_stream=$(awk -v a="$m_stream" -v b="$m_stream_scan" 'BEGIN { printf "%+.1f", a - b }')
    over "$r_dump" 1.10 && fails+=("word97-$shape-$size: dump by structure ${r_dump}x the scan's time")
    over "$r_stream" 1.10 &&
      fails+=("word97-$shape-$size: stream by structure ${r_stream}x the scan's time")
    over "$e_dump" 4 && fails+=("word97-$shape-$size: dump by structure $e_dump MiB over the scan")
    over "$e_stream" 4 &&
      fails+=("word97-$shape-$size: stream by structure $e_stream MiB over the scan")
    source_rows+=("| $shape $size | $(med "${td[@]}") | $(med "${tds[@]}") | **$r_dump** \
| $(med "${ts[@]}") | $(med "${tss[@]}") | **$r_stream** | $m_dump | $m_dump_scan | $e_dump \
| $m_stream | $m_stream_scan | $e_stream |")
  done
  echo
  echo "The document's structure against the byte pattern (stdout to /dev/null): medians of $runs rounds (seconds; ratios: medians of the per-round ratios), peak RSS in MiB"
  echo
  echo "| document | dump | dump --scan | dump/scan | stream | stream --scan | stream/scan \
| RSS dump | RSS dump --scan | RSS difference | RSS stream | RSS stream --scan | RSS difference |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${source_rows[@]}"
fi

# ---- memory at 1 MB, 100 MB and 1 GB (--huge) ----
# Peak RSS of one run each: the document's structure against the scan of the
# same bytes, from the file and from a pipe (cat into standard input, which a
# document that cannot be positioned spools past 2 MiB), for the dump and the
# token stream alone (which reads a pipe as /dev/stdin).
if [ "$huge" = 1 ]; then
  shared=${VELLUM_SHARED:-$root/../shared}
  [ -f "$shared/tools/docgen97.py" ] ||
    { echo "run.sh: --huge needs $shared/tools/docgen97.py (set VELLUM_SHARED)" >&2; exit 1; }
  # peak RSS in MiB of a command reading the document from a pipe
  pipe_rss() {
    local doc=$1
    shift
    # shellcheck disable=SC2002 # a pipe on purpose: standard input that cannot be positioned
    cat "$doc" | /usr/bin/time -v "$@" 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }'
  }
  huge_rows=() huge_fails=()
  for entry in prose:1M prose:100M wide:500M; do
    shape=${entry%%:*}
    size=${entry#*:}
    doc="$work/huge-$shape-$size.doc"
    flag=""
    [ "$shape" = wide ] && flag=--wide
    echo "== huge-$shape-$size: peak RSS" >&2
    if [ ! -f "$doc" ]; then
      python3 "$shared/tools/docgen97.py" --out "$doc.part" --text-size "$size" --seed 1 $flag \
        >/dev/null
      mv "$doc.part" "$doc"
    fi
    cells=""
    for reader in dump stream; do
      for from in file pipe; do
        if [ "$reader" = dump ]; then
          if [ "$from" = file ]; then
            s=$(peak_rss null "$dump" "$doc") c=$(peak_rss null "$dump" --scan "$doc")
          else
            s=$(pipe_rss "$doc" "$dump" -) c=$(pipe_rss "$doc" "$dump" --scan -)
          fi
        elif [ "$from" = file ]; then
          s=$(peak_rss null "$stream" "$doc") c=$(peak_rss null "$stream" "$doc" --scan)
        else
          s=$(pipe_rss "$doc" "$stream" /dev/stdin) c=$(pipe_rss "$doc" "$stream" /dev/stdin --scan)
        fi
        e=$(awk -v a="$s" -v b="$c" 'BEGIN { printf "%+.1f", a - b }')
        over "$e" 4 &&
          huge_fails+=("huge-$shape-$size: $reader from a $from by structure $e MiB over the scan")
        cells="$cells | $s | $c | **$e**"
      done
    done
    mb=$(awk -v b="$(stat -c %s "$doc")" 'BEGIN { printf "%.1f", b / 1e6 }')
    huge_rows+=("| $shape $size | $mb$cells |")
  done
  echo
  echo "Peak RSS in MiB by structure against the scan (docgen97.py prose, --seed 1; 16-bit text for the largest), from the file and from a pipe; target: by structure at most 4 MiB over the scan"
  echo
  echo "| document | MB | dump file | --scan | difference | dump pipe | --scan | difference \
| stream file | --scan | difference | stream pipe | --scan | difference |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${huge_rows[@]}"
  echo
  if [ ${#huge_fails[@]} -eq 0 ]; then
    echo "memory target met"
  else
    echo "memory target missed:"
    printf '  %s\n' "${huge_fails[@]}"
    fails+=("${huge_fails[@]}")
  fi
fi

# ---- the UTF-8 mode against the 8-bit mode ----
# The same documents with --utf8: the scan's prose and tables, and with --peers
# the Word 97 prose and tables read by their structure, in 8-bit pieces and
# (prose) in 16-bit pieces. --utf8 may cost at most 10% for the dump and for
# the token stream alone.
if [ "$quick" = 1 ]; then
  utf8_docs="$work/prose-1M.doc $work/tables-200K.doc"
else
  utf8_docs="$work/prose-100M.doc $work/tables-20M.doc"
fi
if [ "$peers" = 1 ]; then
  # Every shape of the Word 97 files above.
  for entry in $peer_docs; do
    utf8_docs="$utf8_docs $work/word97-${entry%%:*}-${entry#*:}.doc"
  done
fi
utf8_rows=()
for doc in $utf8_docs; do
  [ -f "$doc" ] || continue
  name=$(basename "$doc" .doc)
  echo "== $name: --utf8 against 8-bit" >&2
  t8=() t16=() s8=() s16=() rd=() rs=()
  for ((round = -warmup; round < runs; round++)); do
    a=$(once null "$dump" "$doc")
    b=$(once null "$dump" --utf8 "$doc")
    c=$(once null "$stream" "$doc")
    d=$(once null "$stream" "$doc" --utf8)
    [ "$round" -ge 0 ] || continue
    t8+=("$a") t16+=("$b") s8+=("$c") s16+=("$d")
    rd+=("$(ratio "$b" "$a")") rs+=("$(ratio "$d" "$c")")
  done
  r_dump=$(two "$(med "${rd[@]}")")
  r_stream=$(two "$(med "${rs[@]}")")
  over "$r_dump" 1.10 && fails+=("$name: dump --utf8 takes ${r_dump}x the 8-bit time")
  over "$r_stream" 1.10 && fails+=("$name: stream --utf8 takes ${r_stream}x the 8-bit time")
  utf8_rows+=("| $name | $(med "${t8[@]}") | $(med "${t16[@]}") | **$r_dump** | $(med "${s8[@]}") \
| $(med "${s16[@]}") | **$r_stream** | $(peak_rss null "$dump" "$doc") \
| $(peak_rss null "$dump" --utf8 "$doc") |")
done
echo
echo "The UTF-8 mode against the 8-bit mode (stdout to /dev/null): medians of $runs rounds (seconds), peak RSS in MiB"
echo
echo "| document | dump | dump --utf8 | ratio | stream | stream --utf8 | ratio | RSS dump | RSS dump --utf8 |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${utf8_rows[@]}"

echo
if [ "$quick" = 1 ]; then
  echo "quick mode: small documents, no target is judged"
elif [ ${#fails[@]} -eq 0 ]; then
  echo "all targets met"
else
  echo "targets missed:"
  printf '  %s\n' "${fails[@]}"
fi
