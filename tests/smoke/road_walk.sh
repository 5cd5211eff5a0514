#!/usr/bin/env bash
# Walks the road of a new user through the built program under Xvfb, as a user drives it:
# the first start, the setup form with an M3U link that a loopback host serves, the first
# profile, the dashboard; then (with --until profiles or live) a second, kid profile with a
# parental PIN and a switch of profiles; then (--until live) the Live TV tab, a scroll, and a
# channel played from the loopback live stream, closed and played again twice, then (by the
# keyboard) recorded from the card's action sheet, stopped on the downloads tab and the
# recording played. --until panels plays a channel the same way, then opens the player's
# quick-select panel, moves in it and closes it, types a channel number, and brings the
# hidden controls back with Left to open the options sheet's audio page, then its main
# page, where Down and OK turn the stats panel on; last it types the number of a channel off
# the air and opens the diagnostics page from the error overlay.
# --until guide opens the Live TV tab's guide over the host's gzip XMLTV, walks the grid with
# the arrows, opens a programme's details and closes them, and plays a programme on air from
# the guide's search.
# --until xtream sets the profile up with an
# Xtream Codes account of a loopback panel that sends the shapes real panels send: first its
# series list is no JSON (the dashboard names that list), then, mended, Try Again loads it
# and the Live TV tab shows the group of the channels filed under no listed category.
# The account roads run the program against the test suite's fake backend, started as a
# process of its own (fake_backend_host, found beside the program's build folder or named by
# ROAD_BACKEND_HOST), whose one account holds two profiles, the first on the loopback
# playlist. --until account signs in with the password, through the device gate and the
# first sync to the profile picker, and signs out by the picker's back arrow to the sign-in
# screen; --until pairing (with --tv) signs in by the pairing code the fake backend marks
# claimed, then signs out the same way. --until settings goes the guest's road to the
# dashboard, opens the settings, signs in on the account card, opens the account's first
# profile and its settings again, syncs now, then signs out and clears the data: back on the
# sign-in screen with the data boxes empty; on a TV it signs in on the account pane, syncs
# from the tools pane's cloud-sync row and signs out from the account pane's last row, all by
# the arrows, OK and Back. --until tools goes the guest's road to the
# settings and opens the tools: sends a feedback row to the backend, receives a playlist sent
# to the device code, finds it in the playlist manager and scans the playlist with the
# analyzer; then, signed in, signs the account's phone out and shows the sign-in methods.
# On a TV it signs in on the account pane first (the pane offers the feedback form to an
# account only), ends on the provider account of the account's Xtream Codes playlist, and
# enters a pane from its category tile with Right before the arrows steer to a row; the
# settings-tabs road does the same on every pane.
# --until settings-tabs goes the guest's road to the settings and through every tab (every
# pane on a TV), writes a backup to a file and restores it, checks for updates against the
# fake backend and runs the speed test against a loopback measuring host.
# --until wipe, without a backend, clears a
# guest's local data from the settings the same way, back to an empty profile picker (on a
# TV from the account pane).
# --until tabs (best with --entries 200000) opens the Movies tab, a genre chip's titles, the
# category order (the first category moved below the second: by the row's handle with the
# mouse, by Ctrl+Down on the focused row with the desktop's keyboard, by Move down on a TV),
# saved and checked on the tab, then hides a
# category and checks that its row left the tab, and ends on the Series tab.
# --until home stays on the home tab: the hero and the trending grid of the catalogue's own
# pictures, a movie of the host (a ten-minute film made with ffmpeg) played and moved on,
# its continue-watching card with the time left, removed, and its history gone from the boxes.
# --until browse (with --entries 200000) opens a live see-all page, searches a channel and
# plays it, makes a custom group, then ticks four channels for multiview and plays the wall.
# --until series points the program's TMDB client at the fake TMDB of the tests (fake_tmdb_host,
# beside the program's build folder or named by ROAD_TMDB_HOST), opens a series of the Series
# tab, plays episode 3 of its season 2 and opens a cast member's page.
# --until detail opens the first movie of the Movies tab on its detail page, plays it (the
# host's ten-minute film), goes back to the page and back to the tab, then opens the first
# series of the Series tab on its page and leaves it.
#
# The program runs with a private home and data folders, its own session bus and display.
# It is driven with xdotool: by the keyboard alone, or (--mouse) by pointing and clicking.
# In TV mode (--tv) the keyboard is a remote: the arrows, OK (Return) and Back (Escape)
# only, never Tab; only text fields are typed into. The live road then ends back on the
# channel list, left by Back.
# Screens are recognised through the program's accessibility tree (tests/smoke/road_a11y.py),
# the way a screen reader sees them, and through its log. Pictures of every screen go to the
# --shots folder when one is given.
#
#   road_walk.sh PROGRAM [--lang CODE] [--tv] [--size WxH] [--mouse] [--shots DIR]
#                        [--entries N] [--until STAGE] [--prefix NAME]
#   STAGE: dashboard|first|profiles|live|panels|guide|xtream|account|pairing|settings|tools|wipe|tabs|home|browse|series|settings-tabs|detail
#
# --until dashboard ends as soon as the dashboard opens, under its warm-up curtain; first
# waits for the curtain to lift, which it does once the catalogue's own rows are drawn. Each
# dashboard open is timed from the key press or click on the profile to the program's log
# line that the curtain lifted (the rows are drawn); the switch to a second profile, over
# the catalogue already cached, fails beyond 3 s.
#
# Exits 77 (ctest's skip) when a tool it needs is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ -z "${ROAD_INNER:-}" ]; then
    missing=()
    for tool in xdotool Xvfb dbus-run-session gdbus import /usr/libexec/at-spi-bus-launcher; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    /usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null || missing+=("gir1.2-atspi-2.0")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "road walk: skipped, missing: ${missing[*]} (scripts/install-deps installs them)"
        exit 77
    fi
    work=$(mktemp -d "${TMPDIR:-/tmp}/tivalo-road.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    size=1280x720
    for ((i = 2; i <= $#; ++i)); do
        [ "${!i}" = --size ] && { j=$((i + 1)); size=${!j}; }
    done
    # A session bus of our own (the accessibility bus starts on it) and a free display.
    ROAD_INNER=1 ROAD_WORK="$work" dbus-run-session -- \
        bash "$(dirname "$0")/xvfb_run.sh" "$size" bash "$0" "$@" 2>&1 \
        | grep -v -e '^dbus-daemon\[' -e 'SpiRegistry daemon is running'
    exit "${PIPESTATUS[0]}"
fi

# ---- inside the private session and display ----
program=$1
shift
lang=en
tv=
size=1280x720
input=keyboard
shots=
entries=
until=first
prefix=
while [ $# -gt 0 ]; do
    case $1 in
        --lang) lang=$2; shift ;;
        --tv) tv=1 ;;
        --size) size=$2; shift ;;
        --mouse) input=mouse ;;
        --shots) shots=$2; shift ;;
        --entries) entries=$2; shift ;;
        --until) until=$2; shift ;;
        --prefix) prefix=$2; shift ;;
        *) echo "road walk: unknown option $1"; exit 2 ;;
    esac
    shift
done
# A remote has no pointer: the TV walk goes by its keys alone.
[ -n "$tv" ] && [ "$input" = mouse ] && { echo "road walk: --tv walks by the remote's keys, never --mouse"; exit 2; }
# The tools road scans the whole playlist with the analyzer: a small one unless asked.
[ -n "$entries" ] || entries=$([ "$until" = tools ] && echo 40 || echo 600)
width=${size%x*}
height=${size#*x}
mode=$([ -n "$tv" ] && echo tv || echo desktop)
[ -n "$prefix" ] || prefix="$lang-$mode-$size-$input"
[ -n "$shots" ] && mkdir -p "$shots"

work=$ROAD_WORK
home="$work/home"
log="$work/program.log"
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
# The interface language follows the system's until the user picks one.
export LANG="$lang.UTF-8" LC_ALL="$lang.UTF-8" LANGUAGE="$lang"
export ROAD_LANG=$lang
# The program joins the accessibility bus even though no screen reader asked for it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The walk runs as a guest without a title service whatever keys this build folder was
# configured with, unless the caller points it at services (loopback fakes) through the
# same variables: the program reads them at start, over the build's values.
export TIVALO_BACKEND_URL="${TIVALO_BACKEND_URL-}" TIVALO_BACKEND_ANON_KEY="${TIVALO_BACKEND_ANON_KEY-}"
export TIVALO_TMDB_API_KEY="${TIVALO_TMDB_API_KEY-}"
program_pid=
host_pid=
backend_pid=
bus_pid=
speed_pid=
panel_pid=
watch_pid=
step=0
started=$SECONDS

finish() {
    # The program's log goes with the pictures, for the timings and messages behind them.
    [ -n "$shots" ] && [ -f "$log" ] && cp "$log" "$shots/$prefix-program.log"
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
    [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    [ -n "$speed_pid" ] && kill "$speed_pid" 2>/dev/null
    [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null
    [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
    wait 2>/dev/null
}
trap finish EXIT

say() { echo "road walk [$prefix +$((SECONDS - started))s]: $*"; }
now_ms() { date +%s%3N; }
fail() {
    say "FAILED: $*"
    if [ -n "$shots" ]; then
        import -window root "$shots/$prefix-failure.png" 2>/dev/null
        /usr/bin/python3 "$here/road_a11y.py" dump >"$shots/$prefix-failure-tree.txt" 2>&1
        cp "$log" "$shots/$prefix-failure.log"
    fi
    echo "---- program log (last 40 lines) ----"
    tail -n 40 "$log"
    exit 1
}
alive() { [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; }
# The accessibility library aborts now and then when an object goes away while it is read
# (a dialog closing): such a reading is taken again.
a11y() {
    local rc from
    for _ in 1 2 3 4; do
        from=$(now_ms)
        /usr/bin/python3 "$here/road_a11y.py" "$@" 2>>"$ROAD_WORK/a11y.log"
        rc=$?
        # With ROAD_DEBUG a slow reading is named: the program answers the bus from its GUI thread.
        [ -n "${ROAD_DEBUG:-}" ] && [ $(($(now_ms) - from)) -ge 2000 ] \
            && say "a11y $1 took $(($(now_ms) - from)) ms (exit $rc)" >&2
        [ "$rc" -le 2 ] && return "$rc"
        sleep 0.2
    done
    return "$rc"
}

# Waits for a line of the program's log, counting from line FROM (default 1).
wait_log() { # TEXT SECONDS [FROM]
    local deadline=$((SECONDS + $2))
    until tail -n +"${3:-1}" "$log" | grep -qF -- "$1"; do
        alive || fail "the program ended while waiting for \"$1\""
        [ $SECONDS -ge $deadline ] && fail "the program never logged \"$1\""
        sleep 0.1
    done
}
log_lines() { wc -l <"$log"; }
# Waits until the screen shows an object so named ("@key": that text of the string table).
see() { # NAME [SECONDS] [ROLE]
    a11y find "$1" "${3:-}" "${2:-30}" >/dev/null || fail "the screen never showed \"$1\""
}
gone() { a11y gone "$1" "${2:-30}" || fail "\"$1\" stayed on the screen"; }
# A picture of the screen once its animations are over (they last up to 350 ms).
shot() { # NAME
    step=$((step + 1))
    [ -n "$shots" ] || return 0
    sleep 0.6
    local name
    name=$(printf '%s-%02d-%s.png' "$prefix" "$step" "$1")
    import -window root "$shots/$name"
    say "picture $name"
}
# acted_ms: when the last key or click went to the program, the start of what a user waits for.
acted_ms=0
press() { acted_ms=$(now_ms); xdotool key --clearmodifiers --delay 80 "$@"; sleep 0.15; }
type_text() { xdotool type --clearmodifiers --delay 50 -- "$1"; sleep 0.15; }
# TV: the arrows alone, each pressed towards NAME as a user looking at the screen would.
# Fails when the focus stops moving before it gets there: a trap, or a control the
# arrows cannot reach.
steer_to() { # NAME
    local arrow before now stuck=0
    # A remote has no pointer to start from: a TV screen shows with a control focused.
    if [ -n "$tv" ] && ! a11y focused >/dev/null; then
        sleep 2
        a11y focused >/dev/null || fail "no control has the focus on the way to \"$1\": a remote has nowhere to start"
    fi
    for _ in $(seq 40); do
        a11y is-focused "$1" && return 0
        arrow=$(a11y steer "$1") || fail "nothing named \"$1\" to move the focus to"
        before=$(a11y focused)
        [ -n "${ROAD_DEBUG:-}" ] && say "focus on: $before (last focus event: $(cat "$ROAD_FOCUS_FILE" 2>/dev/null)); pressing $arrow"
        press "$arrow"
        now=$(a11y focused)
        if [ "$now" = "$before" ]; then
            stuck=$((stuck + 1))
            [ "$stuck" -ge 3 ] && fail "the arrows cannot reach \"$1\": $arrow leaves the focus on $now"
        else
            stuck=0
        fi
    done
    a11y is-focused "$1" && return 0
    fail "the arrows never brought the focus to \"$1\" (it is on: $(a11y focused))"
}
# Keyboard: Tab until the focus is on NAME (in TV mode: the arrows). Fails when it never
# gets there: a control that the keyboard cannot reach.
focus_on() { # NAME [KEY] [MOST]
    local key=${2:-Tab}
    if [ -n "$tv" ] && [ "$key" = Tab ]; then
        steer_to "$1"
        return
    fi
    for _ in $(seq "${3:-14}"); do
        a11y is-focused "$1" && return 0
        [ -n "${ROAD_DEBUG:-}" ] && say "focus on: $(a11y focused) (last focus event: $(cat "$ROAD_FOCUS_FILE" 2>/dev/null))"
        press "$key"
    done
    a11y is-focused "$1" && return 0
    fail "the keyboard focus never reached \"$1\" with $key (it is on: $(a11y focused))"
}
# Mouse: a click on the middle of the object so named, after turning the wheel over the
# page until it is in view.
click() { # NAME [ROLE]
    local x y
    a11y find "$1" "${2:-}" 30 >/dev/null 2>&1 || true
    for _ in $(seq 20); do
        x=
        y=
        read -r x y < <(a11y locate "$1" "${2:-}") || true
        [ -n "$y" ] || fail "nothing to click named \"$1\""
        if [ "$y" -ge $((height - 8)) ]; then
            xdotool mousemove --sync "$((width / 2))" "$((height / 2))" click 5
        elif [ "$y" -lt 8 ]; then
            xdotool mousemove --sync "$((width / 2))" "$((height / 2))" click 4
        else
            xdotool mousemove --sync "$x" "$y"
            acted_ms=$(now_ms)
            xdotool click 1
            sleep 0.2
            return 0
        fi
        sleep 0.15
    done
    fail "\"$1\" never came into view"
}
# Either way: activate the control so named.
activate() { # NAME [ROLE] [MOST]
    if [ "$input" = mouse ]; then
        click "$1" "${2:-}"
    else
        focus_on "$1" Tab "${3:-14}"
        # Space flips a switch on the desktop; the remote's select key does it on a TV.
        if [ "${2:-}" = "check box" ] && [ -z "$tv" ]; then
            press space
        else
            press Return
        fi
    fi
}
# Opens the top bar's tab so named: the remote steers to it, the keyboard goes back to it
# with up to MOST Shift+Tabs, the mouse clicks it.
open_tab() { # NAME [MOST]
    if [ -n "$tv" ]; then
        steer_to "$1"
    elif [ "$input" = keyboard ]; then
        focus_on "$1" shift+Tab "${2:-14}"
    else
        click "$1" "push button"
        return
    fi
    press Return
}
# On a TV, with the keyboard on the account pane's e-mail field: the walk's account typed in.
# The sign-in card's fields take the text at once (no gate) and pass Down on to the next
# entry; OK in the password field then signs in.
# Empties the focused text field: the desktop's keyboard selects it all; a remote's on-screen
# keyboard has no such key, so a TV deletes back from the end, where the cursor of a field
# filled before it was entered stands.
clear_field() {
    if [ -n "$tv" ]; then
        xdotool key --clearmodifiers --delay 10 --repeat 60 BackSpace
        sleep 0.15
    else
        press ctrl+a
    fi
}
tv_type_account() {
    clear_field
    type_text "walk@example.com"
    press Down
    a11y is-focused "@password" 3 || fail "Down left the focus on $(a11y focused), not on the password field"
    type_text "walk-password"
}
# Either way: type TEXT into the text field so named.
fill() { # NAME TEXT
    if [ "$input" = mouse ]; then
        case $1 in
            "#"*) click "$1" ;;
            *) click "$1" text ;;
        esac
    else
        focus_on "$1"
        # A TV text field is entered with the select key first.
        [ -n "$tv" ] && press Return
    fi
    # Whatever the field holds (the setup form suggests a name) gives way to the new text.
    clear_field
    type_text "$2"
}

start_program() {
    "$program" >>"$log" 2>&1 &
    program_pid=$!
    local window= _
    # Polled rather than waited for with --sync: xdotool reads every window's attributes as
    # it searches, and a window that goes away meanwhile (the program makes and drops
    # short-lived ones as it starts) ends that search with a BadWindow error, so a failed
    # search is simply tried again.
    for _ in $(seq 1200); do
        window=$(xdotool search --onlyvisible --name '^Tivalo$' 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        alive || fail "the program ended before it opened its window"
        sleep 0.1
    done
    [ -n "$window" ] || fail "the program never opened its window"
    # No window manager: the walk places the window over the whole screen and gives it the
    # keyboard, as a desktop would.
    xdotool windowmove "$window" 0 0 windowsize "$window" "$width" "$height" windowfocus "$window"
    # The pointer rests in a corner, where it hovers nothing, until the mouse walk moves it.
    xdotool mousemove --sync "$((width - 1))" "$((height - 1))"
}
stop_program() {
    kill "$program_pid" 2>/dev/null
    wait "$program_pid" 2>/dev/null
    program_pid=
}

# The accessibility bus of this session, up before the program asks for it (under load its
# activation on first use can come too late for the program, which then runs without it).
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus_pid=$!
for _ in $(seq 100); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done
# The program's focus events, followed from before it starts: a focus check reads the last
# one at once, where a reading of the tree of a busy program can take longer than controls
# stay up (road_a11y.py watch).
export ROAD_FOCUS_FILE="$ROAD_WORK/focus"
/usr/bin/python3 "$here/road_a11y.py" watch "$ROAD_FOCUS_FILE" 2>>"$ROAD_WORK/a11y.log" &
watch_pid=$!

# ---- the loopback host: a playlist of $entries entries with logos and a live stream ----
ts="$root/tests/fixtures/ts/muxjs_test-middle-pat-pmt.ts"
# The live stream of the catalogue road: a moving test picture (the small fixture is black),
# so that the picture of the playing channel shows video.
if { [ "$until" = live ] || [ "$until" = panels ] || [ "$until" = guide ] || [ "$until" = browse ]; } && command -v ffmpeg >/dev/null 2>&1; then
    # The player's road also opens the audio page: a tone in English gives it a track to list.
    audio=()
    [ "$until" = panels ] && audio=(-f lavfi -i sine=frequency=440:duration=10 -c:a aac -metadata:s:a:0 language=eng)
    ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=10 "${audio[@]}" \
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f mpegts "$work/live.ts" && ts="$work/live.ts"
fi
if [ "$until" = xtream ]; then
    echo broken >"$work/panel-mode"
    python3 "$root/tools/preview/loopback_xtream.py" "$root/tests/fixtures/xtream" "$work/panel-mode" \
        >"$work/port" 2>"$work/host.log" &
else
    # Paced like a live channel (the clip lasts 10 s): the walk records it. The home road's
    # movies are a ten-minute film, small and quick to make.
    movie=()
    if [ "$until" = home ] || [ "$until" = series ] || [ "$until" = detail ]; then
        command -v ffmpeg >/dev/null 2>&1 || { echo "road walk: skipped, missing: ffmpeg"; exit 77; }
        ffmpeg -v error -y -f lavfi -i testsrc2=size=480x270:rate=10:duration=600 -c:v libx264 -preset ultrafast \
            -g 20 -pix_fmt yuv420p -movflags +faststart "$work/movie.mp4" || fail "ffmpeg made no film"
        movie=("$work/movie.mp4")
    fi
    python3 "$root/tools/preview/loopback_catalogue.py" "$entries" "$ts" 9 "${movie[@]}" >"$work/port" 2>"$work/host.log" &
fi
host_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")
[ -n "$port" ] || fail "the loopback host did not start"
playlist="http://127.0.0.1:$port/playlist.m3u"
if [ "$until" = xtream ]; then
    say "walking with the $input: $lang, $mode, $size; Xtream Codes panel at http://127.0.0.1:$port"
else
    say "walking with the $input: $lang, $mode, $size; playlist of $entries entries at $playlist"
fi

# ---- the account roads: the fake backend of the tests, its account on the loopback playlist ----
case $until in account | pairing | settings | tools | settings-tabs) backend_walk=1 ;; *) backend_walk= ;; esac
if [ -n "$backend_walk" ]; then
    backend_host=${ROAD_BACKEND_HOST:-$(cd "$(dirname "$program")" && pwd)/tests/fake_backend_host}
    [ -x "$backend_host" ] || fail "no fake backend program at $backend_host (build the fake_backend_host target)"
    # The tools road's account also holds an Xtream Codes playlist of a loopback panel, whose
    # provider account the TV's account pane shows.
    panel=()
    if [ "$until" = tools ]; then
        echo mended >"$work/panel-mode"
        python3 "$root/tools/preview/loopback_xtream.py" "$root/tests/fixtures/xtream" "$work/panel-mode" \
            >"$work/panel-port" 2>"$work/panel.log" &
        panel_pid=$!
        for _ in $(seq 100); do [ -s "$work/panel-port" ] && break; sleep 0.1; done
        [ -s "$work/panel-port" ] || fail "the loopback Xtream Codes panel did not start"
        panel=(--xtream "http://127.0.0.1:$(head -n 1 "$work/panel-port")")
    fi
    "$backend_host" --playlist "$playlist" "${panel[@]}" --claim-file "$work/claim" --send-file "$work/send" \
        --release-file "$work/release" >"$work/backend-url" 2>"$work/backend.log" &
    backend_pid=$!
    for _ in $(seq 100); do [ -s "$work/backend-url" ] && break; sleep 0.1; done
    backend_url=$(head -n 1 "$work/backend-url")
    [ -n "$backend_url" ] || fail "the fake backend did not start"
    export TIVALO_BACKEND_URL=$backend_url TIVALO_BACKEND_ANON_KEY=anon-test-key
    say "the fake backend at $backend_url"
fi
# ---- the series road: the fake TMDB of the tests, the program's TMDB client pointed at it ----
if [ "$until" = series ]; then
    tmdb_host=${ROAD_TMDB_HOST:-$(cd "$(dirname "$program")" && pwd)/tests/fake_tmdb_host}
    [ -x "$tmdb_host" ] || fail "no fake TMDB program at $tmdb_host (build the fake_tmdb_host target)"
    "$tmdb_host" >"$work/tmdb" 2>"$work/tmdb.log" &
    tmdb_pid=$!
    trap 'kill "$tmdb_pid" 2>/dev/null; finish' EXIT
    # Three lines: the API's address, the image service's, the key it takes.
    for _ in $(seq 100); do [ "$(wc -l <"$work/tmdb")" -ge 3 ] && break; sleep 0.1; done
    { read -r tmdb_api; read -r tmdb_images; read -r tmdb_key; } <"$work/tmdb"
    [ -n "${tmdb_key:-}" ] || fail "the fake TMDB did not start"
    export TIVALO_TMDB_API_BASE=$tmdb_api TIVALO_TMDB_IMAGE_BASE=$tmdb_images TIVALO_TMDB_API_KEY=$tmdb_key
    say "the fake TMDB at $tmdb_api"
fi
# The settings' speed test measures against a loopback host of its own (the program reads its
# address at start, over the build's).
if [ "$until" = settings-tabs ]; then
    python3 "$root/tools/preview/loopback_speed.py" >"$work/speed-port" 2>"$work/speed.log" &
    speed_pid=$!
    for _ in $(seq 100); do [ -s "$work/speed-port" ] && break; sleep 0.1; done
    [ -s "$work/speed-port" ] || fail "the loopback measuring host did not start"
    export TIVALO_SPEED_TEST_URL="http://127.0.0.1:$(head -n 1 "$work/speed-port")"
fi
# The entries of a data box of the program (0 when the box is not there); read once the
# program has ended, since it holds its boxes locked while it runs.
box_entries() { # NAME
    python3 - "$home/data/tivalo/tivalo/$1.box" <<'PY'
import os, sqlite3, sys
if not os.path.exists(sys.argv[1]):
    print(0)
else:
    print(sqlite3.connect(sys.argv[1]).execute("SELECT COUNT(*) FROM entries").fetchone()[0])
PY
}
# The sign-in screen of this mode: the form on the desktop, the pairing code on a TV.
sign_in_screen() {
    if [ -n "$tv" ]; then see "@quickSignInWithYourPhone" 60; else see "@continueAsGuest" 60; fi
}

# TV mode is the device setting "tv_mode_override": written before the first start, as a
# box of the settings store in its plain form (the program seals it on opening).
if [ -n "$tv" ]; then
    documents="$home/data/tivalo/tivalo"
    mkdir -p "$documents"
    python3 - "$documents/settings.box" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("CREATE TABLE box_meta(name TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;"
                 "CREATE TABLE entries(id INTEGER PRIMARY KEY, h BLOB NOT NULL UNIQUE, k BLOB, v BLOB NOT NULL);"
                 "INSERT INTO box_meta VALUES('format', 1);")
# The CBOR text string "tv".
db.execute("INSERT INTO entries(h, k, v) VALUES(?, NULL, ?)", (b"tv_mode_override", b"\x62tv"))
db.commit()
PY
fi

# ---- first start: the intro, then the profile picker of a guest with nothing yet ----
start_program
wait_log "TivaloIntro: bitti" 30
[ -n "$tv" ] && { grep -qF "arayüz modu zorlandı: tv" "$log" || fail "the program did not take the TV setting"; }

if [ "$until" = account ] || [ "$until" = pairing ]; then
    # ---- sign-in: the password (or the pairing code), the device gate, the first sync ----
    sign_in_screen
    shot sign-in
    mark=$(log_lines)
    if [ "$until" = pairing ]; then
        [ -n "$tv" ] || fail "the pairing road is the TV's (--tv)"
        # The phone claims the code shown (the TV's next poll after the claim signs in).
        for _ in $(seq 300); do grep -qF "registered a pairing code" "$work/backend.log" && break; sleep 0.1; done
        grep -qF "registered a pairing code" "$work/backend.log" || fail "the TV never registered a pairing code"
        shot tv-login-code
        touch "$work/claim"
        for _ in $(seq 100); do grep -qF "claimed the code" "$work/backend.log" && break; sleep 0.1; done
        grep -qF "claimed the code" "$work/backend.log" || fail "the TV never asked about its code"
        say "the phone claimed the TV's code"
    else
        fill "@emailAddress" "walk@example.com"
        fill "#password text" "walk-password"
        shot sign-in-filled
        activate "@signIn" "push button"
    fi
    # The account's profiles, pulled by the first sync behind the device gate.
    see "Deniz" 60
    see "Mira" 10
    grep -qF "register_device for the walk user" "$work/backend.log" || fail "the device gate never registered the device"
    shot picker-account
    say "signed in: the account's profiles on the picker"
    # Signing out: the picker's back arrow leads back to the sign-in screen.
    activate "@goBack" "push button"
    sign_in_screen
    gone "Deniz" 30
    shot signed-out
    say "signed out by the picker's back arrow"
    say "done"
    exit 0
fi
if [ "$until" = settings ] || [ "$until" = tools ] || [ "$until" = settings-tabs ]; then
    # The guest's road first.
    sign_in_screen
    activate "@continueAsGuest" "push button"
fi
see "@addProfile" 30
shot picker-empty

# The add-profile dialog: Escape cancels it, then it opens again for real.
activate "@addProfile"
see "@addNewPlaylist" 10
shot add-profile-dialog
if [ "$input" = mouse ]; then
    click "@cancel2" "push button"
else
    press Escape
fi
gone "@addNewPlaylist" 10
# Closed, the dialog gives the keyboard back to the card that opened it.
[ "$input" = mouse ] || a11y is-focused "@addProfile" 5 \
    || fail "closing the add-profile dialog left the focus on $(a11y focused), not on its card"
activate "@addProfile"
see "@addNewPlaylist" 10
fill "@profileName" "Ada"

# No playlist yet: the setup form over the dialog, with the loopback M3U link.
activate "@addNewPlaylist"
see "@enterYourM3uLinkEG" 10
shot setup-empty
fill "@playlistNameEGHomeSummer" "Road"
if [ "$until" = xtream ]; then
    activate "Xtream Codes" "page tab"
    see "@serverUrlEGHttpDomain" 10
    fill "@username" "road"
    # The remote rests on the password field's gate, named by its hint; the field itself is
    # found by its role.
    if [ -n "$tv" ]; then fill "@password" "walk"; else fill "#password text" "walk"; fi
    fill "@serverUrlEGHttpDomain" "http://127.0.0.1:$port"
else
    fill "@enterYourM3uLinkEG" "$playlist"
fi
shot setup-filled
mark=$(log_lines)
activate "@savePlaylistAndStart"
# Back in the dialog with the new playlist chosen.
see "Road" 60
shot add-profile-ready
activate "@add" "push button"
see "Ada" 20
gone "@addNewPlaylist" 10
shot picker-one-profile

if [ "$until" = xtream ]; then
    # The panel answers every list, but its series list is no JSON: the dashboard says so,
    # naming the list, with Edit Playlist and Try Again.
    mark=$(log_lines)
    activate "Ada"
    wait_log "Xtream Fetch Başarısız: get_series" 60 "$mark"
    see "@tryAgain" 30
    see "@editPlaylist" 10
    shot xtream-list-error
    # Mended, the panel loads: the Live TV tab holds the channels of no listed category under
    # the group that takes them, named in the interface's language.
    echo mended >"$work/panel-mode"
    activate "@tryAgain" "push button"
    see "@liveTv" 60
    gone "@tryAgain" 30
    shot xtream-dashboard
    activate "@liveTv"
    # The channels of no listed category are there, in the fallback group's row (row titles
    # are drawn text: the picture shows them).
    see "Listed News" 60
    see "Unlisted Live" 10
    see "No Category Live" 10
    shot xtream-live-tv
    say "done"
    exit 0
fi

# Open the profile: the dashboard over the catalogue of the loopback playlist. Each open is
# timed from the key press (or click) on the profile to the program's log line that the
# curtain lifted, read at once; reading the accessibility tree takes seconds on a busy
# machine, so the tree is asked only afterwards, whether the rows are really there.
from=$(( $(log_lines) + 1 ))
activate "Ada"
picked=$acted_ms
if [ "$until" = dashboard ]; then
    see "@liveTv" 90
    say "the first profile opened the dashboard (its warm-up curtain up)"
    say "done"
    exit 0
fi
# The warm-up curtain lifts once the catalogue's rows are there.
wait_log "Dashboard: curtain lifted" 150 "$from"
drawn=$(( $(now_ms) - picked ))
see "@liveTv" 30
gone "@preparingContent" 30
say "dashboard: profile pick to first row drawn in $drawn ms (catalogue loaded; $(tail -n +"$from" "$log" | grep -F "Dashboard: curtain lifted" | head -n 1 | sed 's/^.*Dashboard: //'))"
shot dashboard
say "first profile reached the dashboard"
[ "$until" = first ] && { say "done"; exit 0; }

# The settings of the dashboard: the top bar's action (the arrows on a TV).
open_settings() {
    if [ -n "$tv" ]; then
        steer_to "@settings"
        press Return
    elif [ "$input" = mouse ]; then
        click "@settings" "push button"
    else
        focus_on "@settings" ISO_Left_Tab 30
        press Return
    fi
    # The TV screen opens on its category list (the cloud section is the desktop's).
    if [ -n "$tv" ]; then see "@advancedNetwork" 30; else see "@tivaloCloudSync" 30; fi

    # A TV opens on its account pane, which names no cloud sync before a sign-in: its heading.
    if [ -n "$tv" ]; then see "@settings" 30 heading; else see "@tivaloCloudSync" 30; fi
}
# Cleared data: the boxes of the profiles' data are empty (read after the program ended).
expect_wiped() {
    local left
    stop_program
    for box in playlists favorites history; do
        left=$(box_entries "$box")
        [ "$left" = 0 ] || fail "the $box box kept $left entries after the wipe"
    done
    say "the data boxes are empty"
}
# The TV settings: the remote moves along the category list, where a category shows its pane
# as soon as it has the focus; Right enters the pane, Left returns to its category.
tv_category() { # NAME
    a11y is-focused "$1" && return 0
    press Left
    steer_to "$1"
}
tv_pane_entry() { # NAME: an entry of the pane shown
    press Right
    steer_to "$1"
}
if [ "$until" = wipe ]; then
    open_settings
    shot settings-guest
    if [ -n "$tv" ]; then
        tv_pane_entry "@clearLocalDataOnThisDevice"
        press Return
    else
        activate "@clearLocalDataOnThisDevice"
    fi
    # The question opens on Cancel; its confirmation is named as the row behind it.
    see "@cancel2" 10 "push button"
    shot clear-data-dialog
    if [ "$input" = mouse ]; then
        click "@clearLocalDataOnThisDevice" "push button"
    elif [ -n "$tv" ]; then
        # The confirmation stands right of Cancel.
        press Right
        a11y is-focused "@clearLocalDataOnThisDevice" 3 || fail "Right left the focus on $(a11y focused), not on the confirmation"
        press Return
    else
        focus_on "@clearLocalDataOnThisDevice" Tab 3
        press Return
    fi
    see "@addProfile" 60
    gone "Ada" 30
    shot picker-after-wipe
    expect_wiped
    say "done"
    exit 0
fi
if [ "$until" = settings ]; then
    open_settings
    shot settings-signed-out
    if [ -n "$tv" ]; then
        tv_pane_entry "@emailAddress"
        tv_type_account
        shot settings-sign-in-filled
        press Return
    else
        fill "@emailAddress" "walk@example.com"
        fill "#password text" "walk-password"
        activate "@signIn2" "push button"
    fi
    # Another user: the program starts over at the auth gate, on the account's profiles.
    see "Deniz" 60
    see "Mira" 10
    shot picker-account
    from=$(( $(log_lines) + 1 ))
    activate "Deniz"
    wait_log "Dashboard: curtain lifted" 150 "$from"
    gone "@preparingContent" 30
    shot dashboard-account
    open_settings
    if [ -n "$tv" ]; then
        shot settings-signed-in-account
        # A TV syncs from the cloud-sync row of its tools pane.
        tv_category "@tools"
        tv_pane_entry "~@cloudSync"
    else
        see "@syncNow" 30
    fi
    shot settings-signed-in
    mark=$(log_lines)
    if [ -n "$tv" ]; then press Return; else activate "@syncNow" "push button"; fi
    # Its toast passes by the accessibility tree: the sync is read from the log.
    wait_log "CloudSync: Pull tamam" 60 "$mark"
    shot synced
    if [ -n "$tv" ]; then
        # The sign-out row ends the account pane.
        tv_category "@account"
        tv_pane_entry "@signOut"
        press Return
    # Sign Out stands above Sync Now: the keyboard goes back to it rather than round the page.
    elif [ "$input" = keyboard ]; then
        focus_on "@signOut" ISO_Left_Tab
        press Return
    else
        activate "@signOut" "push button"
    fi
    see "@signOutAndClearData" 10
    shot sign-out-dialog
    activate "@signOutAndClearData" "push button"
    sign_in_screen
    shot signed-out-wiped
    expect_wiped
    say "done"
    exit 0
fi

if [ "$until" = tools ]; then
    # ---- the account and playlist tools of the settings, as a guest and then signed in ----
    # A desktop opens them from the account tab; a TV from its account and tools panes.
    tools_pane() { # NAME CATEGORY: into the TV's pane that holds NAME, by its category tile
        [ -n "$tv" ] || return 0
        a11y is-focused "$1" && return 0
        a11y find "$1" "" 1 >/dev/null 2>&1 || tv_category "$2"
        # The tile lies beside the pane's rows: Right enters the pane.
        if a11y is-focused "$2"; then press Right; fi
    }
    open_tool() { # ROW [TV CATEGORY]
        tools_pane "$1" "${2:-@account}"
        if [ -n "$tv" ]; then
            steer_to "$1"
            press Return
        elif [ "$input" = mouse ]; then
            click "$1"
        else
            # The account tab holds many controls before its tools.
            focus_on "$1" Tab 60
            press Return
        fi
    }
    leave_tool() { # back to the settings (a TV's on the pane the tool was opened from)
        if [ -n "$tv" ] || [ "$input" != mouse ]; then press Escape; else click "@goBack" "push button"; fi
        if [ -n "$tv" ]; then see "@settings" 30 heading; else see "@tivaloCloudSync" 30; fi
    }
    # Signs in with the account's password and opens the settings of its first profile.
    tools_sign_in() {
        tools_pane "@emailAddress" "@account"
        if [ -n "$tv" ]; then
            steer_to "@emailAddress"
            tv_type_account
            press Return
        else
            if [ "$input" = mouse ]; then
                fill "@emailAddress" "walk@example.com"
            else
                # The sign-in form is at the top of the tab, far behind the tools' rows.
                focus_on "@emailAddress" ISO_Left_Tab 60
                press ctrl+a
                type_text "walk@example.com"
            fi
            fill "#password text" "walk-password"
            activate "@signIn2" "push button"
        fi
        see "Deniz" 60
        from=$(( $(log_lines) + 1 ))
        activate "Deniz"
        wait_log "Dashboard: curtain lifted" 150 "$from"
        gone "@preparingContent" 30
        open_settings
    }
    settings_shown() { if [ -n "$tv" ]; then see "@settings" 30 heading; else see "@tivaloCloudSync" 30; fi; }
    open_settings
    shot tools-settings
    # A TV's account pane offers the feedback form to a signed-in account only.
    [ -n "$tv" ] && tools_sign_in
    # Feedback: a message sent to the backend's feedback table.
    open_tool "~@sendFeedback"
    see "@feedbackMessage" 20
    shot tools-feedback
    fill "@feedbackMessage" "Road walk feedback: the guide opens slowly"
    activate "@send" "push button"
    for _ in $(seq 300); do grep -qF "feedback row arrived: Road walk feedback" "$work/backend.log" && break; sleep 0.1; done
    grep -qF "feedback row arrived: Road walk feedback" "$work/backend.log" || fail "the feedback row never reached the backend"
    settings_shown
    say "the feedback form sent its row to the backend"
    # The device code: the web site sends a playlist to the code shown.
    open_tool "~@deviceCode" "@tools"
    see "@newDeviceCode" 30 "push button"
    shot tools-device-code
    touch "$work/send"
    for _ in $(seq 300); do grep -qF "sent a playlist to the device code" "$work/backend.log" && break; sleep 0.1; done
    grep -qF "sent a playlist to the device code" "$work/backend.log" || fail "the device code never asked for its playlists"
    sleep 1
    shot tools-device-code-received
    activate "@close" "push button"
    gone "@newDeviceCode" 30
    # The playlist manager holds the playlist received.
    open_tool "~@managePlaylists" "@tools"
    see "@myPlaylists" 30 list
    if [ -n "$tv" ]; then
        # The received playlist is the last of the account's lists, below the screen's
        # first rows: the remote goes down the grid until it shows.
        for _ in $(seq 12); do
            a11y find "~Sent from the web" "" 1 >/dev/null 2>&1 && break
            press Down
        done
    fi
    see "~Sent from the web" 30
    shot tools-playlist-manager
    say "the playlist sent to the device code is in the playlist manager"
    leave_tool
    # The analyzer scans the profile's loopback playlist to its end.
    open_tool "~@playlistAnalyzer" "@tools"
    see "@startScan" 20 "push button"
    activate "@startScan" "push button"
    shot tools-analyzer-running
    see "@rescan" 180 "push button"
    shot tools-analyzer-done
    say "the analyzer scanned the loopback playlist"
    leave_tool
    # The account info of an M3U profile: no Xtream account to show.
    if [ -z "$tv" ]; then
        open_tool "~@accountInfo"
        see "@close" 20 "push button"
        shot tools-account-info
        press Escape
        gone "@close" 10
    fi

    # Signed in: the account's devices (the phone signed out) and its sign-in methods.
    [ -n "$tv" ] || tools_sign_in
    open_tool "~@deviceManagement"
    see "~Walk Phone" 30
    shot tools-devices
    if [ -n "$tv" ]; then
        # The remote: OK on the phone's card asks to sign it out.
        # The card is named by the device and its last sign-in.
        steer_to "~Walk Phone"
        press Return
    else
        # The card's sign-out button, pointed at: Tab stops on the cards, not on their buttons.
        click "~: Walk Phone" "push button"
    fi
    see "@remove" 10 "push button"
    shot tools-device-remove
    activate "@remove" "push button"
    for _ in $(seq 300); do grep -qF "revoked device walk-phone-0001" "$work/backend.log" && break; sleep 0.1; done
    grep -qF "revoked device walk-phone-0001" "$work/backend.log" || fail "the phone was never signed out"
    gone "~Walk Phone" 30
    shot tools-device-removed
    say "the account's phone was signed out"
    leave_tool
    open_tool "~@linkedAccounts"
    see "walk@example.com" 30
    shot tools-linked-accounts
    leave_tool
    if [ -n "$tv" ]; then
        # The account's Xtream Codes playlist: its provider account as the account pane's last
        # card but one, its rows read from the loopback panel (the fixture's account: active,
        # one connection). Rows scrolled away above cannot be steered to, so this comes last.
        tools_pane "~@maxConnections" "@account"
        steer_to "~@trialAccount"
        shot tools-provider-card
        say "the account pane shows the provider account of the Xtream Codes playlist"
    fi
    say "done"
    exit 0
fi
if [ "$until" = settings-tabs ]; then
    # ---- every tab of the settings (every pane on a TV), a backup written to a file and
    # restored, the update check against the fake backend, a speed test against the loopback
    # measuring host. The desktop by the keyboard (Tab, Return, Escape); a TV by the remote.
    guide="http://127.0.0.1:$port/guide.xml"
    # A sidebar tab (a TV's category: it opens as the focus reaches it).
    settings_tab() { # LABEL [KEY]
        if [ -n "$tv" ]; then
            # From a pane's row, Left first returns to the category list.
            tv_category "$1"
            tv_tile=$1
        else
            # The sidebar stands before the tab's rows: back to it (Shift+Tab), then Return.
            focus_on "$1" "${2:-ISO_Left_Tab}" 60
            press Return
        fi
    }
    # A TV's category tile lies beside its pane's rows, not above or below them: from the
    # tile, Right enters the pane before the arrows steer to a row.
    tv_tile=
    into_pane() {
        if [ -n "$tv" ] && [ -n "$tv_tile" ] && a11y is-focused "$tv_tile"; then press Right; fi
    }
    pane_activate() { # NAME [ROLE] [MOST]
        into_pane
        activate "$@"
    }
    # Opens the row so named (a picker or sheet), pictures it and closes it with Escape (Back).
    open_and_close() { # ROW HEADING SHOT
        pane_activate "$1"
        see "$2" 10
        shot "$3"
        press Escape
        gone "$2" 10
    }
    row_key() { if [ -n "$tv" ]; then echo "$2"; else echo "$1"; fi; }
    open_settings
    shot tabs-account

    settings_tab "@player" Tab
    see "~@fastForwardDuration" 10
    shot tabs-player
    open_and_close "~@fastForwardDuration" "@fastForwardDuration" tabs-player-sheet

    settings_tab "$(row_key @appearance @appearanceLanguage)"
    see "~@defaultMovieSorting" 10
    shot tabs-appearance
    open_and_close "~@defaultMovieSorting" "@defaultMovieSorting" tabs-appearance-sheet

    settings_tab "$(row_key @profile @parentalControls)"
    see "~@parentalLockPin2" 10
    shot tabs-parental
    # The parental sheet on the desktop (no PIN yet: it opens at once); a TV's picker.
    if [ -n "$tv" ]; then
        open_and_close "~@autoProfileOnLaunch" "@autoProfileOnLaunch" tabs-parental-picker
    else
        open_and_close "~@parentalControlsPin" "@parentalControlSettings" tabs-parental-sheet
    fi

    settings_tab "$(row_key @advanced @advancedNetwork)"
    # A TV's user-agent field is named by its hint; the desktop's card by its label.
    see "$(row_key User-Agent Tivalo/1.0)" 10
    shot tabs-advanced
    # A guide address, kept in the backup and removed after it: the restore brings it back.
    into_pane
    fill "@addNewEpgAddressXmltv" "$guide"
    press Return
    see "~$guide" 10
    shot tabs-advanced-guide

    # The backup: its password twice, then the save-file dialog, into the walk's folder.
    [ -n "$tv" ] && settings_tab "@tools"
    pane_activate "~@backUpData"
    see "@secureConfirmPassword" 10
    type_text "walk-backup-key-1"
    press Return
    type_text "walk-backup-key-1"
    shot tabs-backup-password
    press Return
    # The save-file dialog (a TV's chooser) opens in the home folder (no documents folder
    # here) with the suggested name: its Save button.
    see "@save2" 30 "push button"
    shot tabs-backup-save
    focus_on "@save2" Tab 12
    if [ -n "$tv" ]; then press Return; else press space; fi
    backup_file=
    for _ in $(seq 100); do
        backup_file=$(ls "$home"/tivalo_backup_*.json 2>/dev/null | head -n 1)
        [ -n "$backup_file" ] && [ -s "$backup_file" ] && break
        sleep 0.1
    done
    [ -n "$backup_file" ] || fail "the backup never reached the home folder"
    say "the backup is written to $(basename "$backup_file") ($(stat -c %s "$backup_file") bytes)"

    # The guide address goes; the restore brings it back.
    [ -n "$tv" ] && settings_tab "@advancedNetwork"
    # Its remove button on the desktop (named after the address), its row on a TV.
    pane_activate "~$guide"
    gone "~$guide" 10
    [ -n "$tv" ] && settings_tab "@tools"
    pane_activate "~@restoreFromBackup"
    if [ -n "$tv" ]; then
        # The remote's chooser opens on the folder's first backup: OK opens it.
        see "$(basename "$backup_file")" 30 "push button"
        shot tabs-restore-open
        steer_to "$(basename "$backup_file")"
        press Return
    else
        see "Open" 30 "push button"
        shot tabs-restore-open
        # The file by its path: the dialog's path field (Ctrl+L), then Return.
        press ctrl+l
        press ctrl+a
        type_text "$backup_file"
        press Return
    fi
    # The password dialog (its heading is no control: its field), then the preview.
    see "@password" 20 "password text"
    type_text "walk-backup-key-1"
    press Return
    see "@restoreFromBackup" 20 "push button"
    shot tabs-restore-preview
    activate "@restoreFromBackup" "push button"
    [ -n "$tv" ] && settings_tab "@advancedNetwork"
    see "~$guide" 30
    shot tabs-restored
    say "the backup was restored: the guide address removed after it is back"

    # The update check: the fake backend lists a newer release now.
    touch "$work/release"
    for _ in $(seq 100); do grep -qF "a newer release is listed" "$work/backend.log" && break; sleep 0.1; done
    [ -n "$tv" ] && settings_tab "@about"
    # The advanced tab's last rows lie past the fourteen Tabs a control is usually reached in.
    pane_activate "~@checkForUpdates" "" 40
    see "@maybeLater" 30 "push button"
    shot tabs-update-dialog
    activate "@maybeLater" "push button"
    gone "@maybeLater" 10
    say "the update check found the fake backend's release"

    # The speed test against the loopback measuring host.
    [ -n "$tv" ] && settings_tab "@tools"
    if [ -n "$tv" ]; then
        # The row heads the pane, which the backup left scrolled down past it, where the
        # screen does not show it: the remote goes up the pane until it does.
        into_pane
        for _ in $(seq 20); do
            a11y find "~@speedTestAndNetworkTools" "" 1 >/dev/null 2>&1 && break
            press Up
        done
    fi
    pane_activate "~@speedTestAndNetworkTools" "" 40
    see "@startSpeedTest" 20 "push button"
    shot tabs-network-tools
    activate "@startSpeedTest" "push button"
    see "@measuringDownload" 30
    shot tabs-network-tools-running
    see "@testCompleted" 90
    shot tabs-network-tools-done
    press Escape
    gone "@testCompleted" 30
    say "the speed test measured the loopback host"
    if [ -n "$tv" ]; then
        # The tools pane's other screens: the playlist manager, the device code, the analyzer.
        settings_tab "@tools"
        pane_activate "~@managePlaylists"
        see "@myPlaylists" 20
        shot tabs-tv-playlist-manager
        press Escape
        gone "@myPlaylists" 30
        pane_activate "~@deviceCode"
        see "@newDeviceCode" 30 "push button"
        shot tabs-tv-device-code
        press Escape
        gone "@newDeviceCode" 10
        pane_activate "~@playlistAnalyzer"
        see "@startScan" 20 "push button"
        shot tabs-tv-analyzer
        press Escape
        gone "@startScan" 30
    fi
    say "done"
    exit 0
fi
if [ "$until" = profiles ]; then
    # ---- a second, kid profile with a parental PIN, then a switch of profiles ----
    if [ -n "$tv" ]; then
        # TV: the profile button of the top navigation opens the picker.
        activate "Ada"
    else
        # The desktop dashboard has no profile button (its settings page does that): the
        # user starts the program again, which opens on the picker.
        stop_program
        start_program
        wait_log "TivaloIntro: bitti" 30 "$(log_lines)"
    fi
    see "@addProfile" 30
    shot picker-two-cards
    activate "@addProfile"
    see "@addNewPlaylist" 10
    fill "@profileName" "Kid"
    activate "Road"
    shot add-kid-profile
    activate "@add" "push button"
    see "Kid" 20
    gone "@addNewPlaylist" 10
    # The editor: kid type, parental lock and its PIN.
    activate "@edit" "push button"
    see "@done" 10
    shot picker-edit-mode
    activate "Kid"
    see "@kidsProfile" 10
    shot profile-editor
    activate "@kidsProfile" "check box"
    activate "@parentalLockPin" "check box"
    fill "#password text" "1234"
    shot profile-editor-kid
    activate "@save" "push button"
    gone "@kidsProfile" 10
    activate "@done" "push button"
    see "@edit" 10
    shot picker-kid-profile
    # The switch: the kid profile opens its dashboard.
    from=$(( $(log_lines) + 1 ))
    activate "Kid"
    picked=$acted_ms
    wait_log "Dashboard: curtain lifted" 60 "$from"
    drawn=$(( $(now_ms) - picked ))
    see "@liveTv" 30
    gone "@preparingContent" 30
    say "dashboard: profile pick to first row drawn in $drawn ms (catalogue cached; $(tail -n +"$from" "$log" | grep -F "Dashboard: curtain lifted" | head -n 1 | sed 's/^.*Dashboard: //'))"
    [ "$drawn" -le 3000 ] || fail "the dashboard took $drawn ms from the profile pick to its first row"
    shot dashboard-kid
    say "switched to the kid profile"
    say "done"
    exit 0
fi

if [ "$until" = tabs ]; then
    # ---- the movies and series tabs: a genre chip, the category order and hidden categories ----
    # The host files its movies under "Filmler | Aksiyon", "Filmler | Komedi", ... in that
    # order; the walk moves the first below the second, then hides the second.
    case $lang in
        en) chip=Comedy ;;
        de) chip=Komödie ;;
        ar) chip=كوميديا ;;
        *) fail "the tabs road knows its genre chip's name in en, de and ar only" ;;
    esac
    first="Filmler | Aksiyon"
    second="Filmler | Komedi"
    # Where a row stands: on the tab its title (a heading), found by "locate" (the rows below
    # the fold are made ahead of the scroll); on the sort screen its list item, by "find"
    # (the page shows only its own rows).
    row_y() { # NAME find|locate
        local x y
        if [ "$2" = find ]; then
            read -r x y < <(a11y find "$1" "list item" 30) || true
        else
            read -r x y < <(a11y locate "$1" heading) || true
        fi
        echo "${y:-}"
    }
    # Fails unless the row named UPPER stands above the one named LOWER.
    expect_above() { # UPPER LOWER find|locate WHERE
        local upper lower
        for _ in $(seq 50); do
            upper=$(row_y "$1" "$3")
            lower=$(row_y "$2" "$3")
            [ -n "$upper" ] && [ -n "$lower" ] && [ "$upper" -lt "$lower" ] && return 0
            sleep 0.2
        done
        fail "on $4, \"$1\" (at ${upper:-none}) is not above \"$2\" (at ${lower:-none})"
    }
    open_tab "@movies"
    see "$first" 90 heading
    see "$chip" 30 "push button"
    shot movies-tab
    say "the movies tab shows its rows"

    # A genre chip opens the titles of that genre over the whole library.
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "$chip" Tab 60
        press Return
    else
        activate "$chip" "push button"
    fi
    see "~$chip" 60 heading
    see "~Film " 30 "push button"
    shot genre-page
    if [ "$input" = mouse ]; then click "@goBack" "push button"; else press Escape; fi
    see "$first" 30 heading
    say "the $chip chip opened its titles"

    # The category order: the first category goes below the second, then SAVE.
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "@sort2" Tab 60
        press Return
    else
        activate "@sort2" "push button"
    fi
    see "@categoryOrder" 30 heading
    see "$second" 30 "list item"
    expect_above "$first" "$second" find "the sort screen"
    shot sort-screen
    if [ -n "$tv" ]; then
        # The remote: the first row's Move down (its Move up is off at the top).
        steer_to "@moveDown"
        press Return
    elif [ "$input" = keyboard ]; then
        # The desktop's keyboard: Tab to the first row, Ctrl+Down moves it below the second.
        focus_on "$first" Tab 10
        press ctrl+Down
    else
        # The mouse moves a desktop row by its handle: pressed on the first row's handle (at
        # the row's far end), drawn down by a row (56 px and 6 between) and let go over the
        # second.
        read -r _ y < <(a11y find "$first" "list item" 10) || fail "no row \"$first\" to drag"
        handle_x=$((width - 37))
        xdotool mousemove --sync "$handle_x" "$y" mousedown 1
        for offset in 4 10 20 30 40 50 60 70; do
            xdotool mousemove --sync "$handle_x" $((y + offset))
            sleep 0.05
        done
        sleep 0.2
        xdotool mouseup 1
        xdotool mousemove --sync "$((width - 1))" "$((height - 1))"
    fi
    expect_above "$second" "$first" find "the sort screen after the move"
    shot sort-moved
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        # SAVE comes before the rows: back from the moved row.
        focus_on "@save" ISO_Left_Tab 5
        press Return
    else
        activate "@save" "push button"
    fi
    gone "@categoryOrder" 30
    expect_above "$second" "$first" locate "the movies tab after the new order was saved"
    shot movies-new-order
    say "the saved order puts \"$second\" before \"$first\" on the tab"

    # Hidden categories: "$second" switched off, SAVE, and its row leaves the tab.
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "@showHide" Tab 60
        press Return
    else
        activate "@showHide" "push button"
    fi
    see "@showHideCategories" 30 heading
    see "$second" 30 "check box"
    shot hide-screen
    if [ "$input" = mouse ]; then
        click "$second" "check box"
    else
        focus_on "$second" Tab 20
        press Return
    fi
    shot hide-switched-off
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        # SAVE comes before the rows: back from the first row.
        focus_on "@save" ISO_Left_Tab 5
        press Return
    else
        activate "@save" "push button"
    fi
    gone "@showHideCategories" 30
    for _ in $(seq 100); do
        a11y locate "$second" heading >/dev/null 2>&1 || break
        sleep 0.2
    done
    a11y locate "$first" heading >/dev/null 2>&1 || fail "the movies tab lost \"$first\" too"
    a11y locate "$second" heading >/dev/null 2>&1 && fail "the hidden \"$second\" stayed on the movies tab"
    shot movies-hidden
    say "the hidden \"$second\" left the movies tab"

    # The series tab over the same catalogue.
    open_tab "@series" 60
    see "Diziler | Aksiyon" 90 heading
    see "~Dizi " 30 "push button"
    shot series-tab
    say "the series tab shows its rows"
    say "done"
    exit 0
fi

# Escape (Back on a remote), pressed until the player gives way to the channel list: the
# first press only hides the controls while they show.
leave_player() { # CHANNEL
    for _ in $(seq 4); do
        press Escape
        sleep 0.8
        a11y find "$1" "push button" 1 >/dev/null 2>&1 && break
    done
}

if [ "$until" = home ]; then
    # ---- the home tab: the hero and the trending grid, a movie played, its card, removed ----
    # Without a title service the hero pages the catalogue's own movies (those with a logo)
    # and the trending grid falls back to the hero's movies: both are there before anything
    # was watched, and no continue-watching card yet. The hero is the first thing the keyboard
    # reaches below the top bar.
    see "~Film" 60 "push button"
    a11y is-focused "~Film" 3 || focus_on "~Film"
    hero=$(a11y focused | cut -f2)
    case $hero in Film*) ;; *) fail "the home tab opened with the keyboard on $hero, not on the hero" ;; esac
    a11y gone "@removeFromHistory2" 1 || fail "a new user's home shows a continue-watching card"
    say "the hero shows \"$hero\""
    shot home
    # Down the tab to the trending grid, ranked tiles of the hero's movies.
    for _ in $(seq 6); do
        a11y is-focused "~. Film" && break
        press Down
    done
    a11y is-focused "~. Film" || fail "Down never reached the trending grid (focus on $(a11y focused))"
    shot home-trending
    # OK on the tile opens the movie's page, whose Play plays the host's ten-minute film.
    press Return
    see "@play" 30 "push button"
    shot movie-detail
    mark=$(log_lines)
    focus_on "@play"
    press Return
    wait_log "Player: playing \"Film" 60 "$mark"
    movie=$(tail -n +"$mark" "$log" | sed -n 's/^.*Player: playing "\(Film [^"]*\)".*$/\1/p' | head -n 1)
    say "playing \"$movie\""
    # Forward two minutes, ten seconds a press once the controls hid: a fifth of the film,
    # with minutes left, which keeps the card on the row.
    gone "@play" 15
    for _ in $(seq 12); do press Right; done
    sleep 3 # a few seconds of the film after the seek
    shot playing-movie
    # Back (Escape) to the movie's page, then to the home tab: the film waits on the row
    # with its progress and the time left.
    for _ in $(seq 4); do
        press Escape
        a11y find "@play" "push button" 2 >/dev/null 2>&1 && break
    done
    see "@play" 10 "push button"
    press Escape
    gone "@play" 10
    card="~$movie, "
    steer_to "$card"
    shot continue-watching
    say "the continue-watching row shows \"$(a11y focused | cut -f2)\""
    # Removed: on the desktop by the card's remove button, on a TV by OK on the card and the
    # remove row of its actions.
    if [ -n "$tv" ]; then
        press Return
        see "@removeFromHistory" 10
        shot continue-watching-actions
        steer_to "@removeFromHistory"
        press Return
    else
        focus_on "@removeFromHistory2" Tab 3
        press Return
    fi
    gone "$card" 15
    shot continue-watching-removed
    # The history of the film is gone from the four boxes the row reads.
    stop_program
    for box in history history_meta history_ts durations; do
        left=$(box_entries "$box")
        [ "$left" = 0 ] || fail "the $box box kept $left entries after the card was removed"
    done
    say "the card and the film's history are gone"
    say "done"
    exit 0
fi
if [ "$until" = browse ]; then
    # ---- a large catalogue: a live see-all page, a title searched and played, the wall ----
    [ "$input" = keyboard ] && [ -z "$tv" ] && focus_on "@liveTv" shift+Tab
    activate "@liveTv"
    see "~Kanal" 60
    shot live-tv
    # The first row's See All: the page of every channel of its category.
    activate "@seeAll"
    see "@goBack" 30 "push button"
    see "~Kanal" 30
    shot see-all
    press Escape
    gone "@goBack" 30
    # The search, from the top bar: a channel's number finds it among the 200,000 titles.
    if [ -n "$tv" ]; then
        steer_to "@search"
        press Return
    elif [ "$input" = mouse ]; then
        click "@search" "push button"
    else
        focus_on "@search" ISO_Left_Tab 30
        press Return
    fi
    see "@searchMoviesSeriesOrChannels" 30
    shot search-idle
    # A query nothing answers says so; then a channel's number finds it.
    fill "@searchMoviesSeriesOrChannels" "Qxzw"
    see "@noResultsFound" 30
    shot search-none
    fill "@searchMoviesSeriesOrChannels" "Kanal 4242"
    see "Kanal 4242 HD" 30 "push button"
    shot search-results
    mark=$(log_lines)
    # The arrows lead from the field past the genre chips to the live row.
    if [ "$input" = mouse ]; then
        click "Kanal 4242 HD" "push button"
    else
        steer_to "Kanal 4242 HD"
        press Return
    fi
    wait_log "Player: playing \"Kanal 4242 HD\"" 60 "$mark"
    sleep 1.5
    shot playing-from-search
    say "the search played \"Kanal 4242 HD\""
    leave_player "Kanal 4242 HD"
    see "@searchMoviesSeriesOrChannels" 30
    press Escape
    gone "@searchMoviesSeriesOrChannels" 30
    # The custom groups page (a pill of the Live TV tab), its new-group dialog, a group made.
    # The remote comes back from the search on the top bar, which shows the tab it rests on;
    # the arrows then scroll the tab down to the pill.
    if [ -n "$tv" ]; then
        steer_to "@liveTv"
        press Return
        # The tab keeps its place, and the row of the channel just watched can push the pills
        # out of view: Down into the tab, then Up until they show.
        if ! a11y find "@myCustomGroups" "" 2 >/dev/null 2>&1; then
            press Down
            for _ in $(seq 8); do
                a11y find "@myCustomGroups" "" 2 >/dev/null 2>&1 && break
                press Up
            done
        fi
    else
        see "@myCustomGroups" 30
    fi
    activate "@myCustomGroups"
    see "@newGroup" 30
    shot groups
    activate "@newGroup"
    see "@groupNameEGWatchlist" 10
    fill "@groupNameEGWatchlist" "Evening"
    shot groups-dialog
    activate "@create" "push button"
    see "Evening" 10
    shot groups-one
    press Escape
    gone "@newGroup" 30
    # Multiview: four channels ticked on the selection page, then the 2x2 wall, each tile
    # on a loopback live stream of its own.
    # Back from the groups the keyboard is on the tab's rows: the arrows lead up to the button.
    if [ "$input" = mouse ]; then
        click "@multiView" "push button"
    else
        steer_to "@multiView"
        press Return
    fi
    see "@multiViewSelect" 30
    shot multiview-selection
    # The list runs in the catalogue's order: the first group's first four channels.
    # A press the loaded machine delivers late reads as a held key (or repeats, ticking
    # twice): the count on Play tells whether the row was ticked, else OK goes again.
    picked=0
    for n in 0 2000 4000 6000; do
        steer_to "Kanal $n HD"
        picked=$((picked + 1))
        for _ in 1 2 3; do
            press Return
            a11y find "~($picked/4)" "" 5 >/dev/null 2>&1 && break
        done
    done
    see "~(4/4)" 10
    shot multiview-four
    mark=$(log_lines)
    if [ "$input" = mouse ]; then
        click "~(4/4)" "push button"
    else
        # Going down a list of this length never ends: Right on a row goes to Play.
        press Right
        a11y is-focused "~(4/4)" 3 || fail "Right on a ticked row left the keyboard on $(a11y focused), not on Play"
        press Return
    fi
    for tile in 1 2 3 4; do
        wait_log "Multiview: tile $tile playing" 90 "$mark"
    done
    tail -n +"$mark" "$log" | grep -F "Multiview: tile" | grep -F "failed" && fail "a tile of the wall failed"
    sleep 2 # the tiles' first pictures
    shot multiview-wall
    say "the wall plays four channels"
    say "done"
    exit 0
fi
if [ "$until" = series ]; then
    # ---- a series page over the fake TMDB: season 2 chosen, its episode 3 played, a cast
    # member's page opened ----
    # The host's series, as TMDB's recorded answers name it, and the one member of its
    # recorded cast, whose page the fake answers with the recorded person.
    series="Game of Thrones"
    member="Pablo Schreiber"
    # A text of the string table with its number put in ("Season 2").
    numbered() { # KEY N
        sed -n "s/^$1\t//p" "$root/app/l10n/strings/$lang.tsv" | sed "s/{1}/$2/"
    }
    season2=$(numbered season 2)
    first=$(numbered episode2 1)
    third=$(numbered episode2 3)
    open_tab "@series" 60
    see "Diziler | Aksiyon" 90 heading
    see "$series" 30 "push button"
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "$series" Tab 80
        press Return
    else
        activate "$series" "push button"
    fi
    # The page: its seasons from the catalogue, then the TMDB record (its cast row lies
    # below the window).
    see "~$season2" 60 "push button"
    wait_log "TMDB Match Found: $series" 60
    for _ in $(seq 100); do
        a11y locate "$member" "push button" >/dev/null 2>&1 && break
        sleep 0.2
    done
    a11y locate "$member" "push button" >/dev/null 2>&1 || fail "the page never showed the cast of its TMDB record"
    shot series-page
    say "the page of \"$series\" shows its seasons and the cast of its TMDB record"

    # Season 2, then its third episode on the rail (the rail takes the keyboard at its
    # current card, the first; the arrows move along it).
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "~$season2" Tab 40
        press Return
        focus_on "~$first" Tab 20
        focus_on "~$third" Right 4
    else
        activate "~$season2" "push button"
        [ -n "$tv" ] && steer_to "~$third"
    fi
    shot season-2
    mark=$(log_lines)
    if [ "$input" = mouse ]; then click "~$third"; else press Return; fi
    wait_log "Player: playing \"$series S02 E03\"" 60 "$mark"
    sleep 3 # a few seconds of the episode
    shot playing-s2e3
    say "playing \"$series S02 E03\""
    # Back (Escape) to the series page: the first press may only hide the controls.
    for _ in $(seq 4); do
        press Escape
        a11y find "~$season2" "push button" 2 >/dev/null 2>&1 && break
    done
    see "~$season2" 10 "push button"
    shot series-page-after-play

    # The cast member's card opens the person page: the recorded biography (its More
    # button) and, of the recorded credits, the movie the catalogue holds.
    if [ "$input" = keyboard ] && [ -z "$tv" ]; then
        focus_on "$member" Tab 40
        press Return
    else
        activate "$member" "push button"
    fi
    see "~The Two Towers" 60 "push button"
    see "@more" 10 "push button"
    shot actor-page
    say "the page of the cast member shows the biography and the movie of the library"
    # Back on the series page, with the card that opened the person page.
    press Escape
    see "$member" 30 "push button"
    say "done"
    exit 0
fi
if [ "$until" = detail ]; then
    # ---- the detail pages: a movie of the Movies tab played and left, then a series ----
    # The Movies tab: its first movie card (the keyboard goes past the genre chips and the
    # row tools; the remote's arrows go down to the cards).
    # Opens the tab named $1 and its first card whose name begins with $2, after a picture
    # named $3; the card's name is left in $opened.
    open_first_card() { # TAB PREFIX SHOT
        open_tab "@$1" 60
        see "~$2" 90 "push button"
        shot "$3"
        if [ "$input" = mouse ]; then
            opened=$(a11y dump | sed -n "s/^ *push button '\($2[^']*\)'.*/\1/p" | head -n 1)
            [ -n "$opened" ] || fail "no card of \"$2\" to click"
            click "$opened" "push button"
        else
            if [ -n "$tv" ]; then steer_to "~$2"; else focus_on "~$2" Tab 60; fi
            opened=$(a11y focused | cut -f2)
            press Return
        fi
    }
    open_first_card movies "Film " detail-movies-tab
    movie=$opened
    # The page: its title, and Play (which has the remote's focus on a TV).
    see "@play" 30 "push button"
    see "$movie" 10 heading
    [ -n "$tv" ] && { a11y is-focused "@play" 5 || fail "the movie page opened with the focus on $(a11y focused), not on Play"; }
    shot movie-page
    say "the movie page of \"$movie\" is open"
    # Play: the host serves the movie as a film (a ten-minute clip made with ffmpeg).
    mark=$(log_lines)
    if [ "$input" = mouse ]; then
        click "@play" "push button"
    else
        focus_on "@play"
        press Return
    fi
    wait_log "Player: playing \"$movie" 60 "$mark"
    gone "@play" 15
    sleep 2 # a few seconds of the film in the picture
    shot movie-playing
    say "playing \"$movie\""
    # Back (Escape) to the movie's page: the first press may only hide the controls.
    for _ in $(seq 4); do
        press Escape
        a11y find "@play" "push button" 2 >/dev/null 2>&1 && break
    done
    see "@play" 10 "push button"
    see "$movie" 10 heading
    shot movie-page-again
    # Back again: the Movies tab, with its cards.
    if [ "$input" = mouse ]; then click "@goBack" "push button"; else press Escape; fi
    gone "@play" 10
    see "~Film " 30 "push button"
    say "back on the Movies tab"

    # The Series tab and its first series.
    open_first_card series "Dizi " detail-series-tab
    series=$opened
    # The series page starts on the first episode of season 1.
    see "@startSeason1Episode1" 30 "push button"
    see "$series" 10 heading
    shot series-page
    say "the series page of \"$series\" is open"
    if [ "$input" = mouse ]; then click "@goBack" "push button"; else press Escape; fi
    gone "@startSeason1Episode1" 10
    see "~Dizi " 30 "push button"
    say "back on the Series tab"
    say "done"
    exit 0
fi
# ---- the catalogue road: Live TV, a scroll, a channel played, closed and played again ----
# The dashboard opens with the keyboard on the home tab's hero; the top bar is a few
# Shift+Tabs back from there, but every card of the home rows forward.
[ "$input" = keyboard ] && [ -z "$tv" ] && focus_on "@liveTv" shift+Tab
activate "@liveTv"
see "~Kanal" 60
shot live-tv

if [ "$until" = guide ]; then
    # ---- the guide, opened from the Live TV tab over the host's gzip XMLTV ----
    # The host's programmes run hourly and are named by their UTC hour: the one on air now
    # (local times on the screen may differ; the names are matched in part).
    hour=$(date -u +%H)
    [ "$(date -u +%M)" -ge 58 ] && sleep 130 && hour=$(date -u +%H)
    activate "@tvGuide"
    see "~Kanal 1 Saat $hour:00 Haberleri" 120 "push button"
    shot guide
    # The arrows walk the grid, on the desktop as on a remote: into the second channel's
    # programme on air, one later along its row, and back.
    steer_to "~Kanal 1 Saat $hour:00 Haberleri"
    next=$(printf '%02d' $(( (10#$hour + 1) % 24 )))
    press Right
    a11y is-focused "~Kanal 1 Saat $next:00 Haberleri" 3 || fail "Right left the focus on $(a11y focused), not on the next programme"
    shot guide-moved
    press Left
    a11y is-focused "~Kanal 1 Saat $hour:00 Haberleri" 3 || fail "Left left the focus on $(a11y focused)"
    # OK opens the programme's details; Back closes them onto the same programme.
    # On air: Play, which has the keyboard.
    press Return
    see "@play" 10 "push button"
    a11y is-focused "@play" 3 || fail "the details opened with the keyboard on $(a11y focused), not on Play"
    shot programme-details
    press Escape
    gone "@play" 10
    a11y is-focused "~Kanal 1 Saat $hour:00 Haberleri" 3 || fail "closing the details left the focus on $(a11y focused)"
    # The search: a programme on air now is played from its result. The hour is read again
    # as the query is typed: on a loaded machine the walk through the grid may have run past
    # the hour, and a result that has ended brings the grid to it instead of playing.
    steer_to "@searchPrograms"
    press Return
    [ -n "$tv" ] && { a11y is-focused "@searchPrograms2" 3 || press Return; }
    hour=$(date -u +%H)
    [ "$(date -u +%M)" -ge 58 ] && sleep 130 && hour=$(date -u +%H)
    type_text "Kanal 3 Saat $hour"
    see "~Kanal 3 Saat $hour:00 Haberleri" 20 "push button"
    shot guide-search
    mark=$(log_lines)
    focus_on "~Kanal 3 Saat $hour:00 Haberleri"
    press Return
    wait_log "Player: playing \"Kanal 3 HD\"" 60 "$mark"
    sleep 1.5
    shot playing-from-guide
    say "the guide's search played \"Kanal 3 HD\""
    say "done"
    exit 0
fi
if [ "$input" = mouse ]; then
    xdotool mousemove --sync "$((width / 2))" "$((height * 2 / 3))"
    for _ in $(seq 12); do xdotool click 5; sleep 0.1; done
else
    for _ in $(seq 8); do press Down; done
fi
shot live-tv-scrolled
mark=$(log_lines)
if [ "$input" = mouse ]; then
    # A card wholly in view, clear of the top bar.
    channel=$(a11y dump | sed -n "s/^ *push button '\(Kanal [0-9]* HD\)' (\([0-9-]*\), \([0-9-]*\), [0-9]*, \([0-9]*\)).*/\1 \3 \4/p" \
        | awk -v h="$height" '$4 > 120 && $4 + $5 < h - 10 { print $1 " " $2 " " $3; exit }')
    [ -n "$channel" ] || fail "no channel card to click"
    click "$channel" "push button"
else
    channel=$(a11y focused | cut -f2)
    press Return
fi
say "playing \"$channel\""
# The player logs its first frame; the channel's address is the loopback live stream.
wait_log "Player: playing \"$channel\"" 60 "$mark"
sleep 1.5
shot playing

if [ "$until" = panels ]; then
    # ---- the player's quick-select panel and a typed channel number ----
    # The controls hide after 4 s without a key; OK (Return) on a live channel then opens
    # the panel, which takes the keyboard on the playing row.
    gone "@audio" 15
    press Return
    see "~Kanal Grubu 0000" 10 "push button"
    shot panel
    press Down
    shot panel-next-row
    press Escape
    gone "~Kanal Grubu 0000" 10
    shot panel-closed
    say "the quick-select panel opened on \"$channel\", moved and closed"

    # A typed number plays the catalogue's channel of that number: the playlist's live
    # channels are numbered from 1 in its order ("Kanal 0 HD" is 1), one per category here.
    number=3
    [ "$channel" = "Kanal 2 HD" ] && number=4
    expected="Kanal $((number - 1)) HD"
    mark=$(log_lines)
    press "$number"
    wait_log "Player: playing \"$expected\"" 30 "$mark"
    sleep 1.5
    shot typed-number
    say "typing $number played \"$expected\""

    # ---- the options sheet's audio page, by keys alone ----
    # Left on a live channel with the controls hidden brings them back with the keyboard on
    # the settings button; Right twice is the audio button (settings, subtitles, audio, in
    # either direction of writing), and OK opens its page. Each key keeps the controls up
    # for 4 s more, time enough for one look at the focus between keys.
    gone "@audio" 15
    press Left
    # The focus moves once the controls' first frame is drawn: a loaded machine takes a moment.
    a11y is-focused "@settings" 3 || fail "Left brought the controls back with the keyboard on $(a11y focused), not on Settings"
    press Right
    a11y is-focused "@subtitles" 3 || fail "Right from Settings left the keyboard on $(a11y focused), not on Subtitles"
    press Right
    a11y is-focused "@audio" 3 || fail "Right from Subtitles left the keyboard on $(a11y focused), not on Audio"
    press Return
    see "@goBack" 10
    a11y gone "@openSubtitleFile" 1 || fail "OK on Audio opened the subtitle page"
    shot options-audio
    say "the options sheet opened on its audio page"
    press Escape
    gone "@goBack" 10

    # ---- the statistics, from the sheet's main page ----
    # On a live channel the main page starts on the sleep timer; Down is the statistics row,
    # whose OK shows the stats panel and keeps the keyboard on the row.
    gone "@audio" 15
    press Left
    # The focus moves once the controls' first frame is drawn: a loaded machine takes a moment.
    a11y is-focused "@settings" 3 || fail "Left brought the controls back with the keyboard on $(a11y focused), not on Settings"
    press Return
    see "~@sleepTimer" 10
    a11y is-focused "~@sleepTimer" 3 || fail "the main page opened with the keyboard on $(a11y focused), not on the sleep timer"
    press Down
    a11y is-focused "~@playbackStats" 3 || fail "Down from the sleep timer left the keyboard on $(a11y focused)"
    press Return
    see "@playbackStats" 10
    a11y is-focused "~@playbackStats" 3 || fail "OK on the statistics row moved the keyboard to $(a11y focused)"
    shot options-stats
    say "the statistics row turned the stats panel on"
    press Escape
    gone "~@sleepTimer" 10
    shot stats-panel

    # ---- a channel off the air, its error and the diagnostics page ----
    # "Kanal 300 HD" (number 301) answers 404: the error overlay comes with its buttons, and
    # "Why did playback fail?" opens the diagnostics, which check no account for an M3U list.
    press 3 0 1
    see "@diagnoseStream" 60 "push button"
    shot error-overlay
    # The keyboard reaches the overlay's buttons with Tab, a remote (which lands on Retry)
    # with the arrows.
    focus_on "@diagnoseStream" Tab 6
    press Return
    see "@diagnoseM3u" 20
    shot diagnostics
    say "the error overlay opened the diagnostics page"
    press Escape
    gone "@diagnoseM3u" 10

    say "done"
    exit 0
fi
if [ -n "$tv" ]; then
    leave_player "$channel"
    see "$channel" 10 "push button"
    shot back-to-channels
    say "back from the player to the channel list"
else
    # Closed and played again, twice: every open reaches its first frame, not only the first
    # of the run.
    for round in 2 3; do
        if [ "$input" = mouse ]; then
            # A moving pointer brings the hidden controls back.
            xdotool mousemove --sync "$((width / 2))" "$((height / 2))" mousemove_relative 8 8
            see "@close" 10 "push button"
            click "@close" "push button"
        else
            leave_player "$channel"
        fi
        see "~Kanal" 30
        shot "closed-$round"
        mark=$(log_lines)
        if [ "$input" = mouse ]; then
            click "$channel" "push button"
        else
            # The card that was played has the keyboard again.
            a11y is-focused "$channel" || fail "the keyboard focus did not come back to \"$channel\" (it is on: $(a11y focused))"
            press Return
        fi
        wait_log "Player: playing \"$channel\"" 60 "$mark"
        sleep 1.5
        shot "playing-$round"
        say "played \"$channel\" again (open $round)"
    done
fi

# ---- a recording: the card's action sheet (Menu key; a held OK on a TV), the downloads tab,
# the recording stopped there and played ----
if [ "$input" != mouse ]; then
    if [ -z "$tv" ]; then
        leave_player "$channel"
        see "$channel" 30 "push button"
    fi
    a11y is-focused "$channel" || steer_to "$channel"
    if [ -n "$tv" ]; then
        # Held past the 550 ms of a long press, let go before the display's key repeat
        # begins (660 ms): Qt can take a repeat on a busy machine for a new press, which
        # would then choose the sheet's first row.
        xdotool keydown Return
        sleep 0.62
        xdotool keyup Return
    else
        press Menu
    fi
    see "@startRecording" 10 "push button"
    shot actions
    steer_to "@startRecording"
    press Return
    say "recording \"$channel\""
    # The top bar's downloads entry: the arrows on a TV; on the desktop a click.
    if [ -n "$tv" ]; then
        steer_to "@downloads"
        press Return
    else
        click "@downloads" "push button"
    fi
    see "~$channel," 20 "push button"
    sleep 3 # a few seconds of the live stream
    shot downloads-recording
    if [ -n "$tv" ]; then
        steer_to "@stopRecording"
        press Return
    else
        click "@stopRecording" "push button"
    fi
    # On a busy two-core machine the stop has once not come within 20 s of the press. The
    # button still focused then is pressed once more, as a user would, and given 30 s more.
    if ! a11y gone "@stopRecording" 20; then
        say "\"@stopRecording\" still shown 20 s after the press: pressing it again"
        if [ -n "$tv" ]; then
            a11y is-focused "@stopRecording" || steer_to "@stopRecording"
            press Return
        else
            click "@stopRecording" "push button"
        fi
        gone "@stopRecording" 30
    fi
    shot downloads-recorded
    say "recording of \"$channel\" stopped"
    mark=$(log_lines)
    if [ -n "$tv" ]; then
        steer_to "~$channel,"
        press Return
    else
        click "~$channel," "push button"
    fi
    wait_log "Player: playing \"$channel\"" 60 "$mark"
    sleep 1.5
    shot playing-recording
    say "played the recording of \"$channel\""
fi
say "done"
