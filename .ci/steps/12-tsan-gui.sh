#!/usr/bin/env bash
# The GUI's dirty-rectangle list is written from host, audio and window threads at once:
# run its tests under ThreadSanitizer (only that test executable is built).
set -euo pipefail
root=$1
dir=${KES_TSAN_BUILD_DIR:-$root/build/tsan}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DKES_SANITIZE=thread -DKES_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target test_vexal_gui
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  "$dir/tests/test_vexal_gui" --gtest_filter='DirtyRectList.*' --gtest_repeat=5 --gtest_brief=1
