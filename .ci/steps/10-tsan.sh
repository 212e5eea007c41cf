#!/usr/bin/env bash
# The multi-threaded tests under ThreadSanitizer: the VST instance hammered from three
# threads and its full queue, parameter listeners, the dirty-rectangle list, the font's
# glyph cache, the compositor's parallel tiles, the hint bubble's flags and the waveform
# display fed by an audio thread while paints run.
set -euo pipefail
root=$1
"$root/tools/build" tsan test_vexal_vst test_vexal_client test_vexal_gui test_tormel_gui test_kestrune_panels
cd "$root"
export KES_SOURCE_DIR="$root" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
run() {
  local test=$1 filter=$2 repeat=$3
  echo "-- $test $filter x$repeat"
  "$root/build/tsan/tests/$test" --gtest_filter="$filter" --gtest_repeat="$repeat" --gtest_brief=1
}
run test_vexal_vst 'Hammer.*:Overflow.*' 5
run test_vexal_client 'ParameterThreads.*' 1
run test_vexal_gui 'DirtyRectList.*' 5
run test_vexal_gui 'FontThreads.*' 5
run test_vexal_gui 'CompositeTile.ParallelTilesMatchOneCall' 5
run test_tormel_gui 'ParamHintThreads.*' 5
run test_kestrune_panels 'WaveformThreads.*' 5
