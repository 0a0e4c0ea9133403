#!/usr/bin/env bash
# The tests that run several threads (builders, plot jobs, the stress host)
# under ThreadSanitizer in build-tsan2/; only what they need is built.
#   TSAN_TESTS  ctest -R pattern (default: the threaded suites)
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${TSAN_BUILD_DIR:-build-tsan2}
TESTS=${TSAN_TESTS:-^(Stress|Builder|Handoff|AmpCache|Teardown|Curves)\.}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DKRT_TSAN=ON -DKRT_THREAD_CHECKS=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target krt_clap stress_tests proc_tests plugin_tests editor_itests

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/ci/tsan.supp}
# Everything runs many times slower instrumented: stretch the tests' waits for background work.
export KRT_TEST_TIME_SCALE=${KRT_TEST_TIME_SCALE:-6}
ctest --test-dir "$BUILD" -j 2 --output-on-failure -R "$TESTS"
