#!/usr/bin/env bash
# Measures every factory preset once (not a test; run by hand after a change
# of the tones): renders the demo DI phrase through each at the default
# instrument level, prints the rendered peak and RMS (the peak must stay below
# 0 dBFS), and the long-term spectrum against the DI in five bands, so that
# "dark", "bright", "scooped" or "growl" can be checked as numbers.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=${OUT_DIR:-out/presets}
mkdir -p "$OUT_DIR"
render="$BUILD_DIR/tools/render/krt-render"
plot="$BUILD_DIR/tools/plot/krt-plot"
# Only the factory presets: an empty folder for the player's own.
export XDG_DATA_HOME="$OUT_DIR/xdg"

[ -f "$OUT_DIR/di.wav" ] || "$BUILD_DIR"/tools/mkdemo/krt-mkdemo "$OUT_DIR/di.wav" >/dev/null
mapfile -t names < <("$render" --list-presets | awk -F'  +' 'NR > 1 && $2 == "factory" { print $1 }')

specs=("DI=$OUT_DIR/di.wav")
printf '%-18s %9s %9s\n' preset "peak dBFS" "rms dBFS"
for name in "${names[@]}"; do
  file="$OUT_DIR/$(echo "$name" | tr 'A-Z ' 'a-z-').wav"
  summary=$("$render" "$OUT_DIR/di.wav" "$file" --preset "$name" 2>&1)
  peak=$(echo "$summary" | awk '/^output/ { print $3 }')
  rms=$(echo "$summary" | awk '/^output/ { print $6 }')
  printf '%-18s %9s %9s\n' "$name" "$peak" "$rms"
  specs+=("$name=$file")
done

echo
echo "Spectrum against the DI, dB (band means of 1/12-octave bands):"
"$plot" spectrum "$OUT_DIR/spectra.png" --table "${specs[@]}" | awk -F'\t' '
  /^# Hz/ { n = NF; for (i = 2; i <= NF; i++) label[i] = $i; next }
  /^#/ { next }
  {
    hz = $1; b = 0
    if (hz >= 40 && hz < 120) b = 1; else if (hz >= 150 && hz < 400) b = 2
    else if (hz >= 400 && hz < 1200) b = 3; else if (hz >= 1500 && hz < 5000) b = 4
    else if (hz >= 5000 && hz < 12000) b = 5
    if (!b) next
    for (i = 2; i <= n; i++) { sum[i, b] += $i; cnt[i, b]++ }
  }
  END {
    for (i = 2; i <= n; i++) if (label[i] == "DI") di = i
    printf "%-18s %8s %8s %8s %8s %8s\n", "preset", "40-120", "150-400", "400-1.2k", "1.5k-5k", "5k-12k"
    for (i = 2; i <= n; i++) {
      if (i == di) continue
      printf "%-18s", label[i]
      for (b = 1; b <= 5; b++) printf " %8.1f", sum[i, b] / cnt[i, b] - sum[di, b] / cnt[di, b]
      printf "\n"
    }
  }'
