#!/usr/bin/env bash
# Runs a command on a private Xvfb display of WIDTHxHEIGHT. The server picks a free display
# itself and tells its number (-displayfd): several runs started together never share one.
# (xvfb-run -a picks the number before its server starts, so two runs starting at once can
# pick the same one, and the second then talks to the first's windows.)
# Usage: xvfb_run.sh WIDTHxHEIGHT command [argument...]
set -uo pipefail
size=$1
shift
fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-display.XXXXXX")
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
display=
read -r -t 60 display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
    echo "xvfb_run: Xvfb did not start" >&2
    kill "$server" 2>/dev/null
    exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
