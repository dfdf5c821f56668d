#!/usr/bin/env bash
# The main job at full size: every drawing of a real symbol library (the
# DXF symbols of Debian's librecad-data, about 1,300 files under
# /usr/share/librecad/library) is defined as a block and written into one
# library file. Prints the sizes of the folder, a zip of it and the library,
# and the time taken.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source_dir=${SYMBOL_DIR:-/usr/share/librecad/library}
if [ ! -d "$source_dir" ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq librecad-data zip >/dev/null
fi
command -v zip >/dev/null || { SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"; $SUDO apt-get install -y -qq zip >/dev/null; }
# Only what the demo runs: the console, the plug-ins and vektool (the tests
# and benchmarks are built by scripts/test.sh).
VEK_BUILD_TARGETS="vekmar VEK20R15 VEK20R16 VEK20R14 vektool" \
  "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release
out=${OUT_DIR:-$root/out/library}
rm -rf "$out"
mkdir -p "$out"
cd "$out"

folders=$(find "$source_dir" -type d -exec sh -c 'ls "$1"/*.dxf >/dev/null 2>&1' _ {} \; -print |
          sort | sed 's/.*/"&"/' | tr '\n' ' ')
start=$(date +%s.%N)
"$build/cad/vekmar" -e '(setvar "CMDECHO" 0)' -e "(setq folders (list $folders))" \
  -e "(load \"$root/examples/library_from_folders.lsp\")" > vekmar.log 2>&1
end=$(date +%s.%N)
grep -E "^(Defined|Wrote|Invalid drawing file)" vekmar.log || true

files=$(find "$source_dir" -name '*.dxf' | wc -l)
folder_bytes=$(find "$source_dir" -name '*.dxf' -printf '%s\n' | awk '{s+=$1} END {print s}')
(cd "$(dirname "$source_dir")" && zip -qr -9 "$out/library.zip" "$(basename "$source_dir")" -i '*.dxf')
printf '\n%-34s %12s\n' "" "bytes"
printf '%-34s %12d\n' "$files DXF files in $source_dir" "$folder_bytes"
printf '%-34s %12d\n' "the same as a zip (-9)" "$(stat -c %s library.zip)"
printf '%-34s %12d\n' "LIBRARY.VEK" "$(stat -c %s LIBRARY.VEK)"
awk -v a="$start" -v b="$end" 'BEGIN { printf "time: %.1f s (define every file and write every block)\n", b - a }' 
echo "Results in $out (vekmar.log has the console's output)"
