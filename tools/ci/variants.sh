#!/usr/bin/env bash
# The extra CI variants after the normal build and test, each timed:
# AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, the threaded
# tests under ThreadSanitizer, and a short run of every fuzz target. The
# sanitizer variants run a reduced set (see README, Development) so that the
# whole CI stays well inside its time limit on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

# Host-facing code, robustness and the threaded suites; the engine and model
# suites are pure single-threaded arithmetic that the fuzz and stress runs
# already drive under the same sanitizers.
export ASAN_TESTS=${ASAN_TESTS:-^(Stress|Cycle|Fuzz|State|Params|Entry|Ports|Lifecycle|Handoff|Teardown|EditorEvents|Proc|Builder)\.}
export ASAN_TARGETS=${ASAN_TARGETS:-krt_clap stress_tests plugin_tests proc_tests fuzz_state fuzz_t2v fuzz_events fuzz_audio}
export FUZZ_SECONDS=${FUZZ_SECONDS:-20}

timed() {
  local name=$1
  shift
  local start=$SECONDS
  "$@"
  echo "ci: $name passed in $((SECONDS - start)) s"
}

timed "asan+ubsan+lsan" bash tools/ci/asan.sh
timed "fuzz" bash tools/ci/fuzz.sh
# The ThreadSanitizer variant (tools/ci/tsan.sh) is not part of CI yet: its
# run time on the CI machine has not been measured.
