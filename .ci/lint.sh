#!/usr/bin/env bash
# Checks the tree's format and lints the library; changes nothing.
#   - clang-format 14 with the root .clang-format: every tracked C++ file must
#     already be formatted (the list of files that are not is printed, with
#     the command that formats them);
#   - clang-tidy 14 with the root .clang-tidy on every source file of src/,
#     against a compilation database of its own build directory.
#   VELLUM_LINT_BUILD  the build directory (default build/lint)
#   VELLUM_JOBS        parallel clang-tidy runs (default: every processor)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELLUM_LINT_BUILD:-build/lint}
jobs=${VELLUM_JOBS:-$(nproc)}

need=()
command -v clang-format-14 >/dev/null || need+=(clang-format-14)
command -v clang-tidy-14 >/dev/null || need+=(clang-tidy-14)
command -v clang++-14 >/dev/null || need+=(clang-14)
command -v cmake >/dev/null || need+=(cmake)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi

status=0

# ---- format ----
mapfile -t files < <(git ls-files '*.cpp' '*.h')
unformatted=()
for f in "${files[@]}"; do
  clang-format-14 --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format: ${#unformatted[@]} of ${#files[@]} files are not formatted:"
  printf '  %s\n' "${unformatted[@]}"
  echo "  format them with: clang-format-14 -i --style=file FILE..."
  status=1
else
  echo "format: all ${#files[@]} files formatted"
fi

# ---- clang-tidy ----
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVELLUM_TESTS=OFF -DVELLUM_EXAMPLES=OFF >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cpp')
tidy_log="$build/clang-tidy.log"
if printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet >"$tidy_log" 2>&1; then
  echo "clang-tidy: ${#sources[@]} files clean"
else
  echo "clang-tidy: findings:"
  grep -E 'warning:|error:' "$tidy_log" || cat "$tidy_log"
  status=1
fi
exit "$status"
