#!/usr/bin/env bash
# The extra CI variants after the normal build and test, each timed:
# AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer, the threaded
# tests under ThreadSanitizer, and a short run of every fuzz target. The
# sanitizer variants run a reduced set (see README, Development) so that the
# whole CI stays well inside its time limit on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

# ASan runs every suite except the long numeric runs of the amplifier core
# and processor (Core, Amp) and the every-rate program (rates_tests): those
# exercise the same code as the Release suite with no host input involved.
export ASAN_EXCLUDE=${ASAN_EXCLUDE:-^(Core|Amp)\.}
export ASAN_TARGETS=${ASAN_TARGETS:-krt_clap krt-render dk_tests krt_tests spkv_tests plugin_tests proc_tests gui_tests editor_itests editor_htests stress_tests tools_tests fuzz_state fuzz_t2v fuzz_events fuzz_audio}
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
