#!/usr/bin/env bash
# The player page over real streams under Xvfb, bound to the application's playback session
# with a libmpv player, the local proxy and the video item: two live channels of a small
# catalogue served as MPEG-TS by a loopback stream host, the first opened, a channel-up zap
# to the second. The pictures taken before and after the zap must both show video, and
# different video. The pictures are kept in TIVALO_SMOKE_ARTEFACTS (a folder) when it is set.
set -eu
preview="$1"
scene="$2"
streams_host="$(dirname "$0")/../../tools/preview/player_streams.py"
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/live" "$work/shots"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -f mpegts "$work/live/1.ts"
ffmpeg -v error -y -f lavfi -i mandelbrot=size=640x360:rate=25 -t 4 \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -f mpegts "$work/live/2.ts"

# Port 0: the system picks a free port; the host prints it.
python3 -u "$streams_host" "$work/live" >"$work/port" 2>"$work/server.log" &
server_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(head -n 1 "$work/port")
  [ -n "$port" ] && break
  read -r -t 0.1 < /dev/zero || true
done
if [ -z "$port" ]; then
  echo "player zap: the stream host did not start"
  exit 1
fi

# One run of the scene.
run_once() {
  # The last picture time is only a limit: the scene saves its pictures and ends by itself.
  HOME="$work" bash "$(dirname "$0")/xvfb_run.sh" 1280x720 \
    "$preview" --guest --streams "http://127.0.0.1:$port" --shots "$work/shots" "$scene" 640x360 \
    "40000:$work/limit.png" >"$work/out.log" 2>&1 || true
  cat "$work/out.log"
  for shot in before after; do
    if [ ! -s "$work/shots/$shot.png" ]; then
      echo "player zap: no picture $shot the zap"
      return 1
    fi
  done
  if [ -n "${TIVALO_SMOKE_ARTEFACTS:-}" ]; then
    mkdir -p "$TIVALO_SMOKE_ARTEFACTS"
    cp "$work/shots/before.png" "$TIVALO_SMOKE_ARTEFACTS/player-zap-before.png"
    cp "$work/shots/after.png" "$TIVALO_SMOKE_ARTEFACTS/player-zap-after.png"
  fi
  before=$(identify -format '%k' "$work/shots/before.png")
  after=$(identify -format '%k' "$work/shots/after.png")
  echo "player zap: $before colours before, $after after"
  # The video of the two channels gives a picture tens of thousands of colours; the player's
  # controls and banners over a black surface give at most a few thousand.
  if [ "$before" -lt 8000 ] || [ "$after" -lt 8000 ]; then
    echo "player zap: a picture shows no video frame"
    return 1
  fi
  # Both channels were asked of the host (through the local proxy) and both played.
  if ! grep -q 'GET /live/2.ts' "$work/server.log"; then
    echo "player zap: the second channel was never opened"
    return 1
  fi
  for name in "Kanal 1" "Kanal 2"; do
    if ! grep -q "Player: playing \"$name\"" "$work/out.log"; then
      echo "player zap: no first frame of $name"
      return 1
    fi
  done
  # Healthy streams never look failed to the session (a hardware decoder that cannot start is
  # no playback error).
  if grep -q 'Player Fatal Error' "$work/out.log"; then
    echo "player zap: a healthy stream was taken for a failed one"
    return 1
  fi
  difference=$(compare -metric AE "$work/shots/before.png" "$work/shots/after.png" null: 2>&1 || true)
  echo "player zap: $difference pixels differ"
  if [ "${difference%%.*}" -lt 10000 ]; then
    echo "player zap: the picture did not change with the channel"
    return 1
  fi
  return 0
}

run_once
