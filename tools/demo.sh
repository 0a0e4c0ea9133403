#!/usr/bin/env bash
# The main job after setup: install the plug-in into ~/.clap, make the demo
# DI bass phrase and render it through the amplifier at the default setting
# and at a driven one.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${OUT_DIR:-out}
mkdir -p "$OUT_DIR"

cmake --install "$BUILD_DIR" >/dev/null
plugin="$HOME/.clap/valvora-krt.clap"
render="$BUILD_DIR/tools/render/krt-render"

"$BUILD_DIR"/tools/mkdemo/krt-mkdemo "$OUT_DIR/demo-di.wav"
echo "== default setting"
"$render" --plugin "$plugin" "$OUT_DIR/demo-di.wav" "$OUT_DIR/demo-default.wav"
echo "== driven: gain 8, master 7, bass 7, Ultra Lo, schematic supply, speaker on, output -8 dB"
"$render" --plugin "$plugin" "$OUT_DIR/demo-di.wav" "$OUT_DIR/demo-driven.wav" \
  --set Gain=8 --set Master=7 --set Bass=7 --set "Ultra Lo=On" \
  --set "Power supply=As schematic, 50 Hz mains" --set "Speaker (8x10 sealed, estimated)=On" \
  --set "Output level (dB)=-8"

echo
echo "plug-in installed: $plugin"
echo "demo input:        $OUT_DIR/demo-di.wav"
echo "rendered:          $OUT_DIR/demo-default.wav"
echo "                   $OUT_DIR/demo-driven.wav"
