#!/usr/bin/env bash
# Regenerates the README's pictures in docs/ from the built plug-in: the
# editor at the default and at the demo's driven setting, the small-signal
# response of characteristic settings, and the spectrum of the demo renders
# (made afresh by tools/demo.sh), and a driven high note at 1x against 4x.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${OUT_DIR:-out}
DOCS_DIR=${DOCS_DIR:-docs}
mkdir -p "$DOCS_DIR"

cmake --build "$BUILD_DIR" -j 2 --target krt_clap krt-render krt-mkdemo krt-shot krt-plot
BUILD_DIR="$BUILD_DIR" OUT_DIR="$OUT_DIR" bash tools/demo.sh >/dev/null

shot="$BUILD_DIR/tools/shot/krt-shot"
plot="$BUILD_DIR/tools/plot/krt-plot"

echo "== editor screenshots (a private X server when there is no DISPLAY)"
# A 55 Hz sine at about -10 dBFS plays through each before the picture, for the meters.
"$shot" --width 960 --signal 0.3 "$DOCS_DIR/editor-default.png"
# The driven setting of tools/demo.sh: Gain 8, Master 7, Bass 7, Ultra Lo,
# schematic supply at 50 Hz, speaker on, output -8 dB.
"$shot" --width 960 --signal 0.3 --set 0=8 --set 5=7 --set 1=7 --set 7=1 --set 16=1 --set 20=1 --set 14=-8 \
  "$DOCS_DIR/editor-driven.png"

echo "== charts"
"$plot" response "$DOCS_DIR/response.png"
"$plot" spectrum "$DOCS_DIR/demo-bands.png" "DI input=$OUT_DIR/demo-di.wav" \
  "Default setting=$OUT_DIR/demo-default.wav" "Driven setting=$OUT_DIR/demo-driven.wav"

echo "== the highest fretted note driven hard, at 1x and 4x"
render="$BUILD_DIR/tools/render/krt-render"
"$BUILD_DIR"/tools/mkdemo/krt-mkdemo --note 392 "$OUT_DIR/note-392.wav" >/dev/null
for os in 1x 4x; do
  "$render" --quiet "$OUT_DIR/note-392.wav" "$OUT_DIR/note-392-$os.wav" --tail 0 --set Gain=10 --set Master=7 \
    --set "Instrument level (mV peak)=1000" --set "Input reference=1" --set Oversampling=$os
done
"$plot" note "$DOCS_DIR/oversampling.png" \
  "1x, 48 kHz inside=$OUT_DIR/note-392-1x.wav" "4x, 192 kHz inside=$OUT_DIR/note-392-4x.wav"

ls -l "$DOCS_DIR"/*.png
