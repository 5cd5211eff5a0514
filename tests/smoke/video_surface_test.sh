#!/usr/bin/env bash
# Plays a clip in the video surface under Xvfb (software OpenGL) and checks that the picture
# taken of the window shows the clip's frame, not a black area.
set -eu
preview="$1"
scene="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=5 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p "$work/clip.ts"
HOME="$work" xvfb-run -a -s '-screen 0 1280x720x24' \
  "$preview" --video "$work/clip.ts" "$scene" 640x360 "2500:$work/frame.png" >"$work/out.log" 2>&1 || true
cat "$work/out.log"
if [ ! -s "$work/frame.png" ]; then
  echo "video surface: no picture was taken"
  exit 1
fi
# The generated clip is a colourful test pattern: hundreds of colours. A surface that shows
# nothing is one or two.
colours=$(identify -format '%k' "$work/frame.png")
echo "video surface: $colours colours"
if [ "$colours" -lt 100 ]; then
  echo "video surface: the picture shows no video frame"
  exit 1
fi
