#!/usr/bin/env bash
# The test suite under AddressSanitizer + UndefinedBehaviorSanitizer (with
# LeakSanitizer at every test program's exit) in build-asan/.
#   ASAN_TESTS    ctest -R pattern of the tests to run (default: all)
#   ASAN_EXCLUDE  ctest -E pattern of tests to leave out (default: none;
#                 the placeholders of programs not built are always left out)
#   ASAN_TARGETS  what to build (default: everything)
# -O1 keeps the instrumented build affordable on a small machine.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DKRT_ASAN=ON -DKRT_THREAD_CHECKS=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" ${ASAN_TARGETS:+--target $ASAN_TARGETS}

# intercept_tls_get_addr=0: the leak checker's tracer crashes on the dynamic
# TLS of a dlopen()ed plug-in (it reads a bogus thread-local range).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/ci/lsan.supp:print_suppressions=0}
# Instrumented code runs several times slower: stretch the tests' waits for background work.
export KRT_TEST_TIME_SCALE=${KRT_TEST_TIME_SCALE:-3}
# A test program left out of ASAN_TARGETS shows up as a <target>_NOT_BUILT placeholder.
EXCLUDE="_NOT_BUILT\$${ASAN_EXCLUDE:+|$ASAN_EXCLUDE}"
ctest --test-dir "$BUILD" -j 2 --output-on-failure ${ASAN_TESTS:+-R "$ASAN_TESTS"} -E "$EXCLUDE"
