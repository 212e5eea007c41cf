#!/usr/bin/env bash
# Runs every libFuzzer target for a bounded time on its seed corpus (ASan + UBSan), as many at
# once as there are cores (each one is single-threaded). Any sanitizer report ends the run; the
# input that caused it is kept in build/fuzz-findings/.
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

fuzz() {
  local name=$1 work=$root/build/fuzz-corpus/$1 seeds=$root/fuzz/corpus/$1
  mkdir -p "$work"
  [ -d "$seeds" ] || seeds=
  (cd "$root/build" && "$root/build/fuzz/fuzz/fuzz_$name" -max_total_time="$seconds" \
     -print_final_stats=1 -artifact_prefix="$findings/$name-" "$work" $seeds >"$root/build/fuzz-$name.log" 2>&1)
}

failed=0
batch=$(nproc)
for ((i = 0; i < ${#targets[@]}; i += batch)); do
  pids=() running=()
  for src in "${targets[@]:i:batch}"; do
    name=$(basename "$src" .cpp)
    echo "-- fuzz_$name for ${seconds}s"
    fuzz "$name" &
    pids+=($!) running+=("$name")
  done
  for k in "${!pids[@]}"; do
    name=${running[k]}
    log=$root/build/fuzz-$name.log
    if wait "${pids[k]}"; then
      echo "-- fuzz_$name:" $(grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$log" || true)
    else
      tail -n 60 "$log"
      echo "fuzz_$name found a failure; its input:" $(ls "$findings/$name-"* 2>/dev/null)
      failed=1
    fi
  done
done
exit $failed
