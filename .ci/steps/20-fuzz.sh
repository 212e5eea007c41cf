#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time on its seed corpus (ASan + UBSan). Any
# sanitizer report ends the run; the input that caused it is kept in build/fuzz-findings/.
set -euo pipefail
root=$1
seconds=${KES_FUZZ_SECONDS:-60}
shopt -s nullglob
targets=("$root"/fuzz/*.cpp)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $root/fuzz" >&2; exit 1; }
names=()
for src in "${targets[@]}"; do names+=("fuzz_$(basename "$src" .cpp)"); done
"$root/tools/build" fuzz "${names[@]}"
findings=$root/build/fuzz-findings
mkdir -p "$findings"
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  work=$root/build/fuzz-corpus/$name
  mkdir -p "$work"
  seeds=$root/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  echo "-- fuzz_$name for ${seconds}s"
  log=$root/build/fuzz-$name.log
  if ! (cd "$root/build" && "$root/build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" \
          -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" $seeds >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "fuzz_$name found a failure; its input:" $(ls "$findings/$name-"* 2>/dev/null)
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
done
