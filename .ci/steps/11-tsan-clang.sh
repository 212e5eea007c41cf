#!/usr/bin/env bash
# The threaded tests again under clang's ThreadSanitizer, which reports races (an
# element's position read off the window thread, for one) that GCC's does not.
set -euo pipefail
root=$1
bash "$root/.ci/tsan-tests" "$root" tsan-clang
