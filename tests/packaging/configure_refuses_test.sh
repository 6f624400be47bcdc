#!/usr/bin/env bash
# A bad service domain stops CMake's configure step with a message naming
# the setting, before anything is built.
#
#   configure_refuses_test.sh SOURCE WORK
set -euo pipefail
source_dir=$1 work=$2

# setting|value: each value is wrong in its own way.
cases=(
  "NUVE_SERVICE_DOMAIN|Nuve.example"
  "NUVE_SERVICE_DOMAIN|https://nuve.example"
  "NUVE_SERVICE_DOMAIN|nuve.example/"
  "NUVE_SERVICE_DOMAIN|nuve.example:8443"
  "NUVE_SERVICE_DOMAIN|nuve.example."
  "NUVE_SERVICE_DOMAIN|nuve..example"
  "NUVE_SERVICE_DOMAIN|-nuve.example"
  "NUVE_SERVICE_DOMAIN|127.0.0.1"
  "NUVE_SERVICE_DOMAIN|nuve.0x7f"
  "NUVE_SERVICE_DOMAIN|nuve example"
  "NUVE_SERVICE_DOMAIN|"
  "NUVE_SERVICE_DOMAIN|$(printf 'a%.0s' {1..64}).example"
  "NUVE_E2E_DOMAIN|nuve_test"
)

failures=0
rm -rf "$work"
for case in "${cases[@]}"; do
  setting=${case%%|*} value=${case#*|}
  # One scratch tree for all: the compiler checks are made once, and each
  # run sets both domains anew (the later -D wins).
  if out=$(cmake -S "$source_dir" -B "$work" -DNUVE_SERVICE_DOMAIN=nuve.example \
      -DNUVE_E2E_DOMAIN=nuve.test "-D$setting=$value" \
      -DNUVE_BUILD_TESTS=OFF -DNUVE_BUILD_BENCH=OFF 2>&1); then
    echo "FAIL: $setting=\"$value\" was accepted"
    failures=$((failures + 1))
  # CMake wraps its messages: compare with the lines joined.
  elif ! tr -s ' \n' '  ' <<<"$out" |
      grep -qF "$setting is \"$value\", which is not a plain DNS name"; then
    echo "FAIL: $setting=\"$value\" was refused without naming the setting:"
    echo "$out"
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "ok: ${#cases[@]} domains refused"
exit $((failures > 0))
