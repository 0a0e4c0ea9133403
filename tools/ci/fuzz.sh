#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ and runs each for a bounded
# time from its seed corpus in tests/fuzz/corpus/<target>/.
#   FUZZ_SECONDS  seconds per target (default 30)
#   FUZZ_TARGETS  which targets (default: state t2v events audio)
# New inputs go to build-fuzz/corpus/<target>/, crashes to
# build-fuzz/artifacts/; a crash fails the script. Keep a fixed crash as a
# regression test by copying it into the target's seed corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."

SECONDS_EACH=${FUZZ_SECONDS:-30}
TARGETS=${FUZZ_TARGETS:-state t2v events audio}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ missing (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g -DNDEBUG" \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DKRT_ASAN=ON -DKRT_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target $(printf 'fuzz_%s ' $TARGETS)

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$BUILD/artifacts"
for t in $TARGETS; do
  mkdir -p "$BUILD/corpus/$t"
  start=$(date +%s)
  "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=300 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$t-" \
    "$BUILD/corpus/$t" "tests/fuzz/corpus/$t" 2>"$BUILD/fuzz_$t.log" || {
      tail -40 "$BUILD/fuzz_$t.log" >&2
      echo "fuzz: $t failed; the input is in $BUILD/artifacts/" >&2
      exit 1
    }
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz_$t.log" | grep -o '[0-9]*$' || echo '?')
  echo "fuzz: $t clean, $runs inputs in $(( $(date +%s) - start ))s"
done
