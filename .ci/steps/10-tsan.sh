#!/usr/bin/env bash
# The multi-threaded tests under ThreadSanitizer: the VST instance hammered from three
# threads, its full queue and callbacks from several threads, its program bank shared by
# two host threads, parameter listeners, the dirty-rectangle list, the font's glyph cache
# and the compositor's parallel tiles.
set -euo pipefail
root=$1
"$root/tools/build" tsan test_vexal_vst test_vexal_client test_vexal_gui
cd "$root"
export KES_SOURCE_DIR="$root" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
run() {
  local test=$1 filter=$2 repeat=$3
  echo "-- $test $filter x$repeat"
  "$root/build/tsan/tests/$test" --gtest_filter="$filter" --gtest_repeat="$repeat" --gtest_brief=1
}
run test_vexal_vst 'Hammer.*:Overflow.*:BankThreads.*' 5
run test_vexal_client 'ParameterThreads.*' 1
run test_vexal_gui 'DirtyRectList.*' 5
run test_vexal_gui 'FontThreads.*' 5
run test_vexal_gui 'CompositeTile.ParallelTilesMatchOneCall' 5
