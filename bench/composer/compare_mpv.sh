#!/usr/bin/env bash
# The whole player's CPU beside mpv's, side by side on one X server: a
# 1280 x 720, 30 frames/s H.264 clip through an ISF pass-through filter
# in a 1280 x 720 window (a bundle packed with --input inputImage=video:),
# then mpv (from Debian) playing the same clip in a window of the same
# size, both on Mesa's software OpenGL under Xvfb, SECONDS each after two
# seconds of settling. Prints each process's CPU share (user + system over
# wall time) and their ratio.
#
# usage: bench/composer/compare_mpv.sh [BUILD] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
command -v mpv >/dev/null || { echo "compare_mpv: mpv is not installed (apt-get install mpv)"; exit 1; }
command -v Xvfb >/dev/null || { echo "compare_mpv: Xvfb is not installed"; exit 1; }
dir=$(mktemp -d)
xvfb=
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -t $((seconds + 8)) \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$dir/clip.mp4"
cat > "$dir/pass.fs" <<'SHADER'
/*{"ISFVSN": "2", "INPUTS": [{"NAME": "inputImage", "TYPE": "image"}]}*/
void main() { gl_FragColor = IMG_THIS_NORM_PIXEL(inputImage); }
SHADER
"$build/bin/lwpack" "$dir/pass.fs" -o "$dir/Pass.app" --input "inputImage=video:$dir/clip.mp4" \
  --set net.morvane.lw.width=1280 --set net.morvane.lw.height=720 >/dev/null

Xvfb -displayfd 7 -screen 0 1920x1080x24 -nolisten tcp 7>"$dir/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
export LIBGL_ALWAYS_SOFTWARE=1

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The CPU share of process $1 over $seconds, after two seconds of settling.
measure() {
  sleep 2
  kill -0 "$1" 2>/dev/null || { echo "compare_mpv: $2 ended early" >&2; return 1; }
  local before after
  before=$(cpu_ticks "$1")
  sleep "$seconds"
  after=$(cpu_ticks "$1")
  awk -v d=$((after - before)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * d / t / s }'
}

XDG_CONFIG_HOME="$dir/config" "$dir/Pass.app/Contents/Linux/Pass" >"$dir/player.log" 2>&1 &
player=$!
player_cpu=$(measure "$player" "the player") || { cat "$dir/player.log"; exit 1; }
kill "$player"; wait "$player" 2>/dev/null || true

mpv --no-config --really-quiet --no-audio --loop=inf --geometry=1280x720 --vo=gpu --gpu-context=x11egl --hwdec=no \
  "$dir/clip.mp4" >"$dir/mpv.log" 2>&1 &
mpv=$!
mpv_cpu=$(measure "$mpv" "mpv") || { cat "$dir/mpv.log"; exit 1; }
kill "$mpv"; wait "$mpv" 2>/dev/null || true

echo "player (ISF pass-through fed by the clip): CPU ${player_cpu}%"
echo "mpv (the same clip, same window size):     CPU ${mpv_cpu}%"
awk -v p="$player_cpu" -v m="$mpv_cpu" 'BEGIN { printf "player / mpv: %.2fx\n", p / m }'
