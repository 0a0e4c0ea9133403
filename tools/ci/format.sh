#!/usr/bin/env bash
# Fails, naming each place, where a tracked C++ source strays from the house
# style in .clang-format. The fast-math tables are generated
# (krt/fastmath_gen.py) and left as written.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -z '*.cpp' '*.hpp' | grep -zv '^krt/fastmath.hpp$' | xargs -0 clang-format --dry-run -Werror
