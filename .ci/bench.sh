#!/usr/bin/env bash
# CI: the benchmarks must keep building and running. Small documents and two
# runs each, a few seconds in all; no time is judged here.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=build/perf-ci
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELLUM_BENCH=ON -DVELLUM_TESTS=OFF \
  -DVELLUM_WERROR=ON >/dev/null
cmake --build "$build" -j "${VELLUM_JOBS:-$(nproc)}" >/dev/null

# Micro-benchmarks over documents of 20 kB, each for a moment only.
VELLUM_BENCH_DOC_BYTES=20000 "$build/bench/vellum_micro_bench" --benchmark_min_time=0.001 \
  >/dev/null

bash bench/run.sh --quick --build "$build"
