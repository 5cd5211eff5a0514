#!/usr/bin/env bash
# The cold M3U road against the JavaScript parser iptv-playlist-parser on the same generated
# 200,000-entry playlist, fresh processes alternated in the same minutes, and their ratio.
# Never part of `make test`; runs only when a folder with the peer installed is given
# (`npm install --prefix DIR iptv-playlist-parser`), and node is on the path.
#
#   bench/m3u_peer_ratio.sh BUILD_DIR PEER_DIR [RUNS] [CPUS] [SPIN]
#
# CPUS, when given, runs both sides under `taskset -c CPUS` (say 0,1 for two cores). SPIN
# starts that many CPU-bound shell loops for the length of the run (the "loaded" figures),
# each pinned to the same CPUS when those are given.
set -euo pipefail

build=${1:?build folder}
peer=${2:-}
runs=${3:-5}
cpus=${4:-}
spin=${5:-0}
if [[ -z $peer || ! -d $peer/node_modules/iptv-playlist-parser ]]; then
    echo "m3u_peer_ratio: skipped (no iptv-playlist-parser under '$peer')"
    exit 0
fi
command -v node >/dev/null || { echo "m3u_peer_ratio: skipped (no node)"; exit 0; }
bench=$build/bench/catalogue_bench
work=$(mktemp -d)
spinners=()
cleanup() {
    for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

"$bench" --write-playlist "$work/playlist.m3u" >/dev/null
"$bench" --seal "$work/playlist.m3u" "$work/playlist.sealed" >/dev/null
cat >"$work/peer.js" <<JS
const fs = require('fs');
const parser = require('$peer/node_modules/iptv-playlist-parser');
const start = process.hrtime.bigint();
const text = fs.readFileSync(process.argv[2], 'utf8');
const result = parser.parse(text);
const ms = Number(process.hrtime.bigint() - start) / 1e6;
console.log('peer_cold: ' + ms.toFixed(1) + ' ms (' + result.items.length + ' items)');
JS

pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
for ((i = 0; i < spin; i++)); do
    "${pin[@]}" bash -c 'while :; do :; done' &
    spinners+=($!)
done

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); cpus: ${cpus:-all}; spinning loops: $spin"
ours=()
theirs=()
for ((run = 1; run <= runs; run++)); do
    line=$("${pin[@]}" "$bench" --m3u-road "$work/playlist.sealed")
    ms=$(sed -n 's/^m3u_road_cold: \([0-9]*\) ms.*/\1/p' <<<"$line")
    peerLine=$("${pin[@]}" node "$work/peer.js" "$work/playlist.m3u")
    peerMs=$(sed -n 's/^peer_cold: \([0-9.]*\) ms.*/\1/p' <<<"$peerLine")
    ours+=("$ms")
    theirs+=("$peerMs")
    awk -v r="$run" -v a="$ms" -v b="$peerMs" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        'BEGIN { printf "run %d: road %d ms, peer %.1f ms, ratio %.2fx (load %s)\n", r, a, b, b / a, l }'
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
a=$(median "${ours[@]}")
b=$(median "${theirs[@]}")
awk -v a="$a" -v b="$b" 'BEGIN { printf "medians: road %.1f ms, peer %.1f ms, ratio %.2fx\n", a, b, b / a }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
