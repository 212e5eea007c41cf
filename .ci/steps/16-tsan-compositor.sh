#!/usr/bin/env bash
# The compositor lights tiles on every worker at once: run the parallel-tiles test under
# ThreadSanitizer. Shares build/tsan with the other GUI thread checks.
set -euo pipefail
root=$1
dir=${KES_TSAN_BUILD_DIR:-$root/build/tsan}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DKES_SANITIZE=thread -DKES_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target test_vexal_gui
cd "$root"
KES_SOURCE_DIR="$root" TSAN_OPTIONS="halt_on_error=1" \
  "$dir/tests/test_vexal_gui" --gtest_filter='CompositeTile.ParallelTilesMatchOneCall' --gtest_repeat=5 --gtest_brief=1
