#!/usr/bin/env bash
# Builds VEKMAR and runs the main job on the bundled example drawing:
#  1. every block of examples/symbols.dxf goes into a new library SYMBOLS.VEK,
#     with the layers, linetypes and text styles it needs, and the library is
#     listed;
#  2. some of its blocks are defined into a new drawing (one at twice its
#     size), inserted, and the drawing is saved as plan.dxf.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# Only what the demo runs: the console, the plug-ins and vektool (the tests
# and benchmarks are built by scripts/test.sh).
VEK_BUILD_TARGETS="vekmar VEK20R15 VEK20R16 VEK20R14 vektool" \
  "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
out=${OUT_DIR:-$root/out}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
vekmar="$build/cad/vekmar"

echo "== Writing the blocks of examples/symbols.dxf into SYMBOLS.VEK"
"$vekmar" -e "(load \"$root/examples/write_library.lsp\")" "$root/examples/symbols.dxf"
echo
echo "== Defining blocks from SYMBOLS.VEK into a new drawing"
"$vekmar" -e '(progn (setvar "CMDECHO" 0) (princ))' -e "(load \"$root/examples/define_blocks.lsp\")"
echo
echo "== What the library file holds"
"$build/tools/vektool" list SYMBOLS.VEK
echo
echo "== A catalog of the library: catalog/index.html"
"$build/tools/vektool" catalog SYMBOLS.VEK -o catalog
echo
echo "Results in $out:"
ls -l "$out"
