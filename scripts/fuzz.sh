#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz) and runs each for a
# bounded time: SECONDS per target (default 20). The seed is fixed
# (VEK_FUZZ_SEED, default 1) so that a run is repeatable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVEK_BUILD_FUZZ=ON -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null
targets=$(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$(nproc)" --target $targets
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in $targets; do
  mkdir -p "$work/$t"
  # The readers start from real files: from nothing, they would spend their
  # time finding out what a group code or a list is.
  case $t in
    fuzz_dxf_reader) cp "$root/examples/symbols.dxf" "$work/$t/" ;;
    fuzz_lisp_reader) cp "$root"/examples/*.lsp "$work/$t/" ;;
  esac
  echo "fuzzing $t for ${seconds}s"
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$t" -seed="${VEK_FUZZ_SEED:-1}" -max_total_time="$seconds" \
      -print_final_stats=0 "$work/$t" 2>"$work/$t.log") || { tail -50 "$work/$t.log"; exit 1; }
  grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$work/$t.log" | tail -1 || true
done
