#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (libFuzzer + ASan + UBSan).
# Separate from the CMake build, which stays on the default compiler.
#
#   fuzz/build.sh [OUT_DIR]        (default: build-fuzz beside the checkout)
#   OUT_DIR/url_fuzz WORK_DIR fuzz/corpus/url -dict=fuzz/url.dict \
#     -max_total_time=600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$(dirname "$root")/build-fuzz}"
cxx="${CXX_FUZZ:-}"
if [[ -z "$cxx" ]]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null; then cxx="$c"; break; fi
  done
fi
if [[ -z "$cxx" ]]; then
  echo "fuzz/build.sh: no clang++ found; install clang-14 and libclang-rt-14-dev" >&2
  exit 1
fi
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/lib")
"$cxx" "${flags[@]}" \
  "$here/url_fuzz.cc" "$root/lib/url/url.cc" "$root/lib/url/idna.cc" \
  $(pkg-config --cflags --libs icu-uc) -o "$out/url_fuzz"
echo "built $out/url_fuzz"
