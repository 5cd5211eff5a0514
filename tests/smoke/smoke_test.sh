#!/usr/bin/env bash
# Starts the built program offscreen, waits for its root view, and fails on any QML warning.
set -u
program="$1"
expect="${2:-ms migrations}"
home=$(mktemp -d)
# The walk runs as a guest without a title service whatever keys this build folder was
# configured with, unless the caller points it at services (loopback fakes) through the
# same variables: the program reads them at start, over the build's values.
export TIVALO_BACKEND_URL="${TIVALO_BACKEND_URL-}" TIVALO_BACKEND_ANON_KEY="${TIVALO_BACKEND_ANON_KEY-}"
export TIVALO_TMDB_API_KEY="${TIVALO_TMDB_API_KEY-}"
log="$home/out.log"
# A runtime folder of its own: the program's single-instance socket lives there, and no
# desktop session's services are reached.
mkdir -m 700 "$home/run"
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT

HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  "$program" >"$log" 2>&1 &
pid=$!

for _ in $(seq 1 300); do
  if grep -qF "$expect" "$log"; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
sleep 0.5
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

cat "$log"
if ! grep -qF "$expect" "$log"; then
  echo "smoke: the program never logged \"$expect\""
  exit 1
fi
if grep -E '\.qml:[0-9]+|QQmlComponent|ReferenceError|TypeError|Unable to assign|is not a type|module .* is not installed' "$log"; then
  echo "smoke: QML warnings above"
  exit 1
fi
echo "smoke: the root view loaded without QML warnings"
