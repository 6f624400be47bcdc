#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (libFuzzer + ASan + UBSan) in a
# build tree of their own; the normal build stays on the default compiler
# and only replays the kept corpora (ctest -R FuzzCorpus).
#
#   fuzz/build.sh [OUT_DIR]        (default: build/fuzz in the checkout)
#   OUT_DIR/fuzz/url_fuzz WORK_DIR fuzz/corpus/url -dict=fuzz/url.dict \
#     -max_total_time=600
#   OUT_DIR/fuzz/bridge_fuzz WORK_DIR fuzz/corpus/bridge \
#     -dict=fuzz/bridge.dict -max_total_time=600
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="${1:-$root/build/fuzz}"
NUVE_WITH_FUZZ=1 "$root/scripts/deps"
cc="" cxx=""
# clang 16: older ones cannot compile std::source_location with libstdc++ 12.
for v in -16 ""; do
  if command -v "clang++$v" >/dev/null; then cc="clang$v" cxx="clang++$v"; break; fi
done
if [[ -z "$cxx" ]]; then
  echo "fuzz/build.sh: no clang++ found; install clang-16 and libclang-rt-16-dev" >&2
  exit 1
fi
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DNUVE_FUZZ=ON \
  -DNUVE_BUILD_GTK=OFF -DNUVE_BUILD_TESTS=OFF -DNUVE_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target url_fuzz bridge_fuzz
echo "built $out/fuzz/url_fuzz and $out/fuzz/bridge_fuzz"
