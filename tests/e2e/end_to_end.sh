#!/usr/bin/env bash
# Starts zarnik1 in the X server of xvfb-run, draws the fern as a user would and checks the
# screenshot, also against zarnik1-render's picture of the fern; then checks that "Refresh" with
# nothing chosen opens the message box.
# Usage: end_to_end.sh PROGRAM RENDER_PROGRAM SCREENSHOT_DIR
set -euo pipefail
program=$1
render=$2
shots=$3
mkdir -p "$shots"
fail() { echo "FAIL: $*"; exit 1; }

# The program runs in this X server whatever the caller's environment says, and never outlives the
# test: whatever path the script leaves by, it is killed.
export QT_QPA_PLATFORM=xcb
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; true' EXIT

start_program() {
    "$program" &
    pid=$!
    for _ in $(seq 50); do
        window=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "${window:-}" ] || fail "the window Form1 did not appear"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool windowfocus --sync "$window" || true
    sleep 0.3
}

# Ends the program as a user does, with "Выход", so that it exits by itself (and the sanitizers'
# leak check runs); it must end within ten seconds and exit with status 0.
stop_program() {
    xdotool mousemove --window "$window" 344 220 click 1
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end after Выход"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "the program exited with status $status"
}

# The drawing area starts 2 pixels inside the picture box at the window's top-left corner.
count_green() { # x y w h: green pixels in that part of the drawing area of the screenshot
    convert "$shots/fern.png" -crop "$3x$4+$((X + 2 + $1))+$((Y + 2 + $2))" +repage \
        -fill black +opaque "rgb(0,128,0)" -fill white -opaque "rgb(0,128,0)" \
        -format "%[fx:round(mean*w*h)]" info:
}

# 1. The fern: Tab to the list, choose the second entry with the arrow keys, click "Refresh".
start_program
xdotool key Tab
sleep 0.2
xdotool key Down Down
sleep 0.2
xdotool mousemove --window "$window" 340 188 click 1
sleep 2
import -window root "$shots/fern.png"
import -window "$window" -crop 293x229+2+2 +repage "$shots/fern-area.png"
stop_program

# The fern spans x from about -2.2 to 2.7 and y from 0 to 10; it is plotted at (x, 10.8 - y) in
# a window 10 wide from -3 and 12 high from -1: columns 23 to 167 and rows 34 to 225 of the
# 293 x 229 area.
inside=$(count_green 15 25 165 204)
outside=$(( $(count_green 0 0 293 229) - inside ))
echo "green pixels: $inside where the fern is, $outside elsewhere"
[ "$inside" -gt 3000 ] || fail "too few fern pixels ($inside)"
[ "$outside" -eq 0 ] || fail "green pixels far from the fern ($outside)"

# zarnik1-render draws the same pixels without a window.
"$render" --preset fern -o "$shots/fern-render.png"
differ=$(compare -metric AE "$shots/fern-area.png" "$shots/fern-render.png" null: 2>&1 || true)
echo "pixels that differ between the window and zarnik1-render: $differ"
[ "$differ" = 0 ] || fail "the window and zarnik1-render drew different ferns ($differ pixels)"

# 2. "Refresh" with nothing chosen opens the message box titled zarnik1.
start_program
xdotool mousemove --window "$window" 340 188 click 1
box=""
for _ in $(seq 25); do
    box=$(xdotool search --onlyvisible --name '^zarnik1$' 2>/dev/null | head -1) && [ -n "$box" ] && break
    sleep 0.2
done
import -window root "$shots/message.png"
[ -n "$box" ] || fail "no message box titled zarnik1"
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name '^zarnik1$' >/dev/null 2>&1 && fail "the message box did not close on Enter"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the message"
stop_program

echo "end to end: passed"
