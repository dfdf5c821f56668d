#!/usr/bin/env bash
# Builds VEKMAR and runs the main job on the bundled example drawing:
# a console session that loads the plug-in, shows its version and the
# settings for new libraries, creates a library and reports on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
out=${OUT_DIR:-$root/out}
mkdir -p "$out"
drawing="$root/examples/symbols.dxf"
args=()
[ -f "$drawing" ] && args+=("$drawing")
cd "$out"
"$build/cad/vekmar" \
  -e '(vekver)' \
  -e '(vekset)' \
  -e '(veknewlib "SYMBOLS")' \
  -e '(vekinfo "SYMBOLS")' \
  "${args[@]}"
echo
echo "Results are in $out"
