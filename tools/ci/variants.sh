#!/usr/bin/env bash
# The extra CI variants after the normal build and test, each timed:
# AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, the threaded
# tests under ThreadSanitizer, and a short run of every fuzz target. The
# sanitizer variants run a reduced set (see README, Development) so that the
# whole CI stays well inside its time limit on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The stress run, the whole-life leak check and the fuzz corpora replayed:
# they drive the host-facing code, processing, builders and editor together.
# Other suites under ASan are run by hand (tools/ci/asan.sh with ASAN_TESTS).
export ASAN_TESTS=${ASAN_TESTS:-^(Stress|Cycle|Fuzz)\.}
export ASAN_TARGETS=${ASAN_TARGETS:-krt_clap stress_tests fuzz_state fuzz_t2v fuzz_events fuzz_audio}
export FUZZ_SECONDS=${FUZZ_SECONDS:-20}

timed() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "ci: $name passed in $((SECONDS - start)) s"
}

timed "asan+ubsan+lsan" bash tools/ci/asan.sh
timed "tsan" bash tools/ci/tsan.sh
timed "fuzz" bash tools/ci/fuzz.sh
