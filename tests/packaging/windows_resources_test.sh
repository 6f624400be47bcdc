#!/usr/bin/env bash
# Compiles resources/nuve.rc with the MinGW-w64 tools into a small 64-bit
# Windows GUI image and checks its resources field by field
# (check_windows_resources.py).
#
#   windows_resources_test.sh SOURCE WORK PYTHON
#
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail
source_dir=$1 work=$2 python=$3
prefix=x86_64-w64-mingw32-

for tool in ${prefix}windres ${prefix}as ${prefix}ld cpp; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done
if ! "$python" -c 'import pefile' 2>/dev/null; then
  echo "SKIPPED: $python cannot import pefile (scripts/deps installs python3-pefile)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# windres would preprocess with the MinGW C compiler; the script includes
# no headers, so the host's preprocessor does as well.
"${prefix}windres" --preprocessor=cpp --preprocessor-arg=-xc \
  --preprocessor-arg=-DRC_INVOKED -I "$source_dir/resources" \
  -i "$source_dir/resources/nuve.rc" -o resources.o
# An entry point that returns at once: the image only carries the resources.
printf '\t.text\n\t.globl start\nstart:\n\txorl %%eax, %%eax\n\tret\n' >entry.s
"${prefix}as" -o entry.o entry.s
"${prefix}ld" --subsystem windows:6.0 -e start -o nuve.exe entry.o resources.o
"$python" "$source_dir/tests/packaging/check_windows_resources.py" nuve.exe \
  "$source_dir/config/nuve.json"
