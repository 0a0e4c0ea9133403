#!/usr/bin/env bash
# The main job after setup: run the engine demo.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
"$BUILD_DIR"/tools/dkdemo/dk-demo
