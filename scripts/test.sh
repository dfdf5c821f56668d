#!/usr/bin/env bash
# Checks the style, then builds everything and runs every test: the optimised
# build the demos run (Release, in build), or with --sanitize one with
# AddressSanitizer and UndefinedBehaviorSanitizer (Debug, in build-sanitize).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=(-DCMAKE_BUILD_TYPE=Release)
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=${BUILD_DIR:-$root/build-sanitize}
  args=(-DVEK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
fi
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/check-style.sh"
"$root/scripts/build.sh" "${args[@]}"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 300

# The fuzz targets, for a bounded time each (VEK_FUZZ_SECONDS=0 skips them).
fuzz_seconds=${VEK_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" != "0" ] && command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
