#!/usr/bin/env bash
# Plays a clip in the video surface under Xvfb (software OpenGL) and checks that a picture
# taken of the window shows the clip's frame, not a black area. Pictures are taken at several
# times: on a loaded machine, or under the sanitizers, the first frame can take several
# seconds to come, and one late frame is not the fault this test looks for.
set -eu
preview="$1"
scene="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=30 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/clip.ts"
# Its own session, so that the run can be ended whole (Xvfb and the preview).
HOME="$work" setsid bash "$(dirname "$0")/xvfb_run.sh" 1280x720 \
  "$preview" --video "$work/clip.ts" "$scene" 640x360 \
  "2500:$work/frame1.png" "6000:$work/frame2.png" "12000:$work/frame3.png" "20000:$work/frame4.png" \
  >"$work/out.log" 2>&1 &
pid=$!
# The generated clip is a colourful test pattern: hundreds of colours. A surface that shows
# nothing is one or two. Each picture is judged as soon as it is written; the first that
# shows the frame ends the run.
taken=0
for n in 1 2 3 4; do
  frame="$work/frame$n.png"
  while [ ! -s "$frame" ] && kill -0 "$pid" 2>/dev/null; do
    read -r -t 0.2 < /dev/zero || true
  done
  # The picture is written whole before the next one is due; give the writer a moment.
  read -r -t 0.3 < /dev/zero || true
  [ -s "$frame" ] || break
  taken=$((taken + 1))
  colours=$(identify -format '%k' "$frame" 2>/dev/null || echo 0)
  echo "video surface: frame$n.png: $colours colours"
  if [ "$colours" -ge 100 ]; then
    kill -- -"$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    cat "$work/out.log"
    exit 0
  fi
done
kill -- -"$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
cat "$work/out.log"
if [ "$taken" -eq 0 ]; then
  echo "video surface: no picture was taken"
else
  echo "video surface: no picture shows a video frame"
fi
exit 1
