#!/usr/bin/env bash
# The threaded tests under GCC's ThreadSanitizer.
set -euo pipefail
root=$1
bash "$root/.ci/tsan-tests" "$root" tsan
