#!/usr/bin/env bash
# Starts the built program offscreen over a data folder that holds catalogue snapshot files
# from before they were sealed, and checks that the catalogue is published from them at
# start (a guest reaches the profile selection, which starts the catalogue) and that the
# files are sealed afterwards.
set -u
program="$1"
home=$(mktemp -d)
# The walk runs as a guest without a title service whatever keys this build folder was
# configured with, unless the caller points it at services (loopback fakes) through the
# same variables: the program reads them at start, over the build's values.
export TIVALO_BACKEND_URL="${TIVALO_BACKEND_URL-}" TIVALO_BACKEND_ANON_KEY="${TIVALO_BACKEND_ANON_KEY-}"
export TIVALO_TMDB_API_KEY="${TIVALO_TMDB_API_KEY-}"
log="$home/out.log"
data="$home/data/tivalo/tivalo"
mkdir -m 700 "$home/run"
mkdir -p "$data"
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT

cat >"$data/catalog_cache_xtream_cache_channels.bin" <<'JSON'
[{"name":"Smoke Haber","url":"http://smoke.example/live/1.ts","logo":"","group":"Haber","type":0},
 {"name":"Smoke Film","url":"http://smoke.example/movie/2.mp4","logo":"http://smoke.example/2.png","group":"Filmler","type":1,"dateAdded":1700000000}]
JSON
cat >"$data/catalog_cache_xtream_cache_series.bin" <<'JSON'
[{"name":"Smoke Dizi","logo":"","group":"Diziler","seriesId":"s1"}]
JSON

HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  "$program" >"$log" 2>&1 &
pid=$!

expect="[boot] katalog önbellekten yayınlandı (2 öğe)"
for _ in $(seq 1 300); do
  if grep -qF "fastBoot bitti" "$log"; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

cat "$log"
if ! grep -qF "$expect" "$log"; then
  echo "fast boot smoke: the program never logged \"$expect\""
  exit 1
fi
if grep -qF "Smoke Haber" "$data/catalog_cache_xtream_cache_channels.bin"; then
  echo "fast boot smoke: the snapshot file was left unsealed"
  exit 1
fi
echo "fast boot smoke: the catalogue was published from the snapshot files"
