#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time on its seed corpus (ASan + UBSan).
set -euo pipefail
root=$1
seconds=${KES_FUZZ_SECONDS:-60}
shopt -s nullglob
targets=("$root"/fuzz/*.cpp)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
names=()
for src in "${targets[@]}"; do names+=("fuzz_$(basename "$src" .cpp)"); done
"$root/tools/build" fuzz "${names[@]}"
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  work=$root/build/fuzz-corpus/$name
  mkdir -p "$work"
  seeds=$root/fuzz/corpus/$name
  [ -d "$seeds" ] || seeds=
  echo "-- fuzz_$name for ${seconds}s"
  log=$root/build/fuzz-$name.log
  if ! (cd "$root/build" && "$root/build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" \
          -print_final_stats=1 "$work" $seeds >"$log" 2>&1); then
    tail -n 60 "$log"
    echo "fuzz_$name found a failure"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true
done
