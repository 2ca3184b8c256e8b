#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer build, and runs
# the whole test suite in both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DUSORN_BUILD_BENCH=ON
"$root/scripts/build.sh" "$root/build-asan" -DUSORN_SANITIZE=ON -DUSORN_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
status=0
for dir in build build-asan; do
  echo "== tests in $dir"
  (cd "$root/$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1
done
exit $status
