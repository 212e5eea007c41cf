#!/usr/bin/env bash
# ThreadSanitizer run of the VST binding's thread tests: the three-thread hammer (set-up,
# audio and parameter threads on one instance) and the full-queue cases.
set -euo pipefail
root=$1
dir=$root/build/tsan
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DKES_SANITIZE=thread -DKES_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target test_vexal_vst
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" \
  "$dir/tests/test_vexal_vst" --gtest_filter='Hammer.*:Overflow.*' --gtest_repeat=5 --gtest_brief=1
