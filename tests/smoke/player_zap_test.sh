#!/usr/bin/env bash
# The player page over real streams under Xvfb: two live channels served as MPEG-TS by a
# loopback HTTP server, the first opened, a channel-up zap to the second. Pictures taken
# before and after the zap must both show video, and different video. The pictures are
# kept in TIVALO_SMOKE_ARTEFACTS (a folder) when it is set.
set -eu
preview="$1"
scene="$2"
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/live"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=12 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mpegts "$work/live/1.ts"
ffmpeg -v error -y -f lavfi -i mandelbrot=size=640x360:rate=25 -t 12 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mpegts "$work/live/2.ts"

# Port 0: the system picks a free port; the server prints it.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/live" >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  read -r -t 0.1 < /dev/zero || true
done
if [ -z "$port" ]; then
  echo "player zap: the stream server did not start"
  exit 1
fi
base="http://127.0.0.1:$port"

HOME="$work" xvfb-run -a -s '-screen 0 1280x720x24' \
  "$preview" --channels "$base/1.ts,$base/2.ts" "$scene" 640x360 \
  "2500:$work/before.png" "6500:$work/after.png" >"$work/out.log" 2>&1 || true
cat "$work/out.log"
for shot in before after; do
  if [ ! -s "$work/$shot.png" ]; then
    echo "player zap: no picture $shot the zap"
    exit 1
  fi
done
if [ -n "${TIVALO_SMOKE_ARTEFACTS:-}" ]; then
  mkdir -p "$TIVALO_SMOKE_ARTEFACTS"
  cp "$work/before.png" "$TIVALO_SMOKE_ARTEFACTS/player-zap-before.png"
  cp "$work/after.png" "$TIVALO_SMOKE_ARTEFACTS/player-zap-after.png"
fi
before=$(identify -format '%k' "$work/before.png")
after=$(identify -format '%k' "$work/after.png")
echo "player zap: $before colours before, $after after"
if [ "$before" -lt 100 ] || [ "$after" -lt 100 ]; then
  echo "player zap: a picture shows no video frame"
  exit 1
fi
# Both channels requested from the server: the zap opened the second one.
if ! grep -q 'GET /2.ts' "$work/server.log"; then
  echo "player zap: the second channel was never opened"
  exit 1
fi
difference=$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1 || true)
echo "player zap: $difference pixels differ"
if [ "${difference%%.*}" -lt 10000 ]; then
  echo "player zap: the picture did not change with the channel"
  exit 1
fi
