#!/usr/bin/env bash
# The parameter threading tests (listener lists changed during notifications, concurrent
# value writes and reads) under ThreadSanitizer. Builds only the plug-in model's tests.
set -euo pipefail
root=$1
dir=$root/build/tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DKES_SANITIZE=thread -DKES_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target test_vexal_client
cd "$root"
KES_SOURCE_DIR="$root" TSAN_OPTIONS="halt_on_error=1" \
  "$dir/tests/test_vexal_client" --gtest_filter='ParameterThreads.*'
