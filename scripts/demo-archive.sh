#!/usr/bin/env bash
# Builds VEKMAR and runs the drawing archive on the bundled example drawing:
#  1. examples/symbols.dxf is saved into a compressed drawing file in each
#     of the four modes (the drawing file compressed, whole or purged; every
#     entity coded with its tables and saved state, or the entities alone);
#  2. a few companion files (LISP programs, a script) are added to one of
#     them and the archive is listed;
#  3. everything is extracted into a folder, and the drawing is opened again
#     in place of a new drawing and saved as reopened.dxf;
#  4. the sizes are shown beside the DXF's, its zip and its xz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
out=${OUT_DIR:-$root/out-archive}
rm -rf "$out"
mkdir -p "$out"
cd "$out"
vekmar="$build/cad/vekmar"
cp "$root/examples/symbols.dxf" .

echo "== Saving symbols.dxf in each mode"
for mode in 0 1 2 3; do
  "$vekmar" -e '(progn (setvar "CMDECHO" 0) (princ))' -e "(veksave \"PLAN$mode\" $mode)" symbols.dxf
done
plan0=$(stat -c %s PLAN0.VEK)
echo
echo "== Adding companion files to PLAN0.VEK"
cp "$root/examples/define_blocks.lsp" "$root/examples/write_library.lsp" .
printf '(load "define_blocks.lsp")\n' > start.scr
"$vekmar" -e '(vekadd "PLAN0" "define_blocks.lsp")' -e '(vekadd "PLAN0" "write_library.lsp")' \
          -e '(vekadd "PLAN0" "start.scr")'
echo
echo "== What PLAN0.VEK holds"
"$build/tools/vektool" list PLAN0.VEK
echo
echo "== Extracting everything into extracted/"
mkdir -p extracted
"$vekmar" -e '(vekopen "PLAN0" "XO" "*" "extracted")'
echo
echo "== Opening PLAN2.VEK in place of a new drawing, saved as reopened.dxf"
"$vekmar" -e '(progn (setvar "CMDECHO" 0) (princ))' -e '(vekopen "PLAN2" "Q")' --save reopened.dxf
echo
zip -q -9 symbols.zip symbols.dxf
xz -9 -k symbols.dxf
echo "== Sizes (bytes)"
for f in symbols.dxf symbols.zip symbols.dxf.xz; do
  printf '%-30s %8d\n' "$f" "$(stat -c %s "$f")"
done
printf '%-30s %8d\n' "PLAN0.VEK (before the files)" "$plan0"
for f in PLAN1.VEK PLAN2.VEK PLAN3.VEK; do
  printf '%-30s %8d\n' "$f" "$(stat -c %s "$f")"
done
echo
echo "Results in $out:"
ls -l "$out" "$out/extracted"
