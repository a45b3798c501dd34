#!/usr/bin/env bash
# The real zarnik1 in the X server of xvfb-run, driven as a user drives it and checked on
# screenshots: the fern (also against zarnik1-render's), the message box, the first layout, the
# drawing surviving a shrink and a grow, 3000 quick Refresh clicks, and the window destroyed from
# outside. Under a window manager
# (WINDOW_MANAGER=openbox) also the centred frame, maximize, minimize and restore, and closing by
# the frame in the middle of a run and while the list's drop-down is open. Last, IFS files on the
# command line: an entry drawn as zarnik1-render draws it, copied with Ctrl+C and saved with
# Ctrl+S, and a file that cannot be read told in the message box and on standard error.
# Usage: end_to_end.sh PROGRAM RENDER_PROGRAM DESTROY_WINDOW_PROGRAM SCREENSHOT_DIR EXAMPLES_DIR
set -euo pipefail
program=$1
render=$2
destroy_window=$3
shots=$4
examples=$5
manager=${WINDOW_MANAGER:-}
mkdir -p "$shots"
fail() { echo "FAIL: $*"; exit 1; }

# The program runs in this X server whatever the caller's environment says, and neither it nor the
# window manager outlives the test: whatever path the script leaves by, they are killed. Neither
# reads the caller's settings: a home of their own, messages in the C locale, no scaling, theme or
# session bus of the caller's desktop.
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 HOME=$shots/home
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE XDG_CURRENT_DESKTOP \
    XDG_CONFIG_HOME XDG_DATA_HOME DBUS_SESSION_BUS_ADDRESS QT_LOGGING_RULES QT_FATAL_WARNINGS
rm -rf "$HOME"
mkdir -p "$HOME"
pid=""
manager_pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null; true' EXIT

if [ -n "$manager" ]; then
    "$manager" >/dev/null 2>&1 &
    manager_pid=$!
    for _ in $(seq 50); do
        wmctrl -m >/dev/null 2>&1 && break
        sleep 0.2
    done
    wmctrl -m >/dev/null 2>&1 || fail "the window manager $manager did not start"
fi
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, size, "x"); print size[1], size[2] }')

# The id of the visible window whose title is exactly $1, waiting up to $2 tenths of a second for
# it; empty when none appears.
find_window() {
    local found=""
    for _ in $(seq "$2"); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$found" ] && break
        sleep 0.1
    done
    echo "$found"
}

start_program() {
    "$program" "$@" 2>"$shots/stderr.txt" &
    pid=$!
    window=$(find_window Form1 200)
    # Once in a CI run the X server refused the program's very first connection, while it answered
    # xdpyinfo just before and just after. That is the server's doing, not the program's: such a
    # refusal is told and the program started once more.
    if [ -z "$window" ] && grep -q "could not connect to display" "$shots/stderr.txt" \
        && xdpyinfo >/dev/null 2>&1; then
        echo "the X server refused the program's connection; starting it again"
        wait "$pid" 2>/dev/null || true
        "$program" "$@" 2>"$shots/stderr.txt" &
        pid=$!
        window=$(find_window Form1 200)
    fi
    if [ -z "$window" ]; then
        cat "$shots/stderr.txt"
        # Not the program's fault when the X server itself has gone: its messages are in the
        # log xvfb-run keeps beside the screenshots.
        xdpyinfo >/dev/null 2>&1 || fail "the window Form1 did not appear: the X server no longer answers"
        fail "the window Form1 did not appear"
    fi
    sleep 0.5
    timeout 5 xdotool windowactivate --sync "$window" >/dev/null 2>&1 \
        || timeout 5 xdotool windowfocus --sync "$window" || true
    sleep 0.3
}

# Waits up to ten seconds for the program to end by itself; it must exit with status 0.
expect_exit() {
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end: $1"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" -eq 0 ] || fail "the program exited with status $status: $1"
}

# Ends the program as a user does, with "Выход", so that it exits by itself (and the sanitizers'
# leak check runs at its exit).
stop_program() {
    xdotool mousemove --window "$window" 344 220 click 1
    expect_exit "after Выход"
}

click_refresh() { xdotool mousemove --window "$window" 340 188 click 1; }

shot() { import -window "$window" "$shots/$1.png"; }

# The size of the drawing area in a screenshot of the window, where nothing is drawn near its
# top-left corner: the white run that starts 2 pixels inside the picture box, less the 2 white
# pixels of the sunken border's light edge at its end.
drawing_area() {
    local across down
    across=$(convert "$shots/$1.png" -crop "x1+0+10" +repage txt:- \
        | awk -F'[ ,:]+' 'NR > 1 && $1 >= 2 { if ($0 ~ /#FFFFFF/) n++; else exit } END { print n - 2 }')
    down=$(convert "$shots/$1.png" -crop "1x+10+0" +repage txt:- \
        | awk -F'[ ,:]+' 'NR > 1 && $2 >= 2 { if ($0 ~ /#FFFFFF/) n++; else exit } END { print n - 2 }')
    echo "${across}x${down}"
}

# The frame's left, right, top and bottom widths that the window manager reports around a window.
frame_extents() {
    xprop -id "$1" _NET_FRAME_EXTENTS | tr -d ',' | awk '{ print $3, $4, $5, $6 }'
}

# The drawing area the proportional layout gives a window whose outer size (frame included) is
# OUTER_WIDTH x OUTER_HEIGHT, when its frame at the design size was LEFT RIGHT TOP BOTTOM: the
# picture box keeps its share of the outer size, 297x233 pixels of 384x266 and the frame, reckoned
# as the program reckons (the outer size in twips, 15 a pixel, the share in single precision,
# rounded to whole pixels),
# and the drawing area is the box less its 2-pixel border on each side.
proportional_area() { # LEFT RIGHT TOP BOTTOM OUTER_WIDTH OUTER_HEIGHT
    python3 - "$@" <<'PYTHON'
import math, struct, sys
left, right, top, bottom, outer_width, outer_height = map(int, sys.argv[1:])
single = lambda x: struct.unpack("f", struct.pack("f", x))[0]
def side(design, client, frame, outer):
    share = single(design / ((client + frame) * 15))
    return math.floor(single(outer * 15 * share) + 0.5) - 4
print(f"{side(297, 384, left + right, outer_width)}x{side(233, 266, top + bottom, outer_height)}")
PYTHON
}

expect_area() { # shot expected what
    local area
    area=$(drawing_area "$1")
    echo "drawing area $3: $area"
    [ "$area" = "$2" ] || fail "the drawing area $3 is $area, not $2"
}

green_in() { # shot x y w h: green pixels in that part of the drawing area
    convert "$shots/$1.png" -crop "$4x$5+$((2 + $2))+$((2 + $3))" +repage \
        -fill black +opaque "rgb(0,128,0)" -fill white -opaque "rgb(0,128,0)" \
        -format "%[fx:round(mean*w*h)]" info:
}

# The lowest row with dark pixels in a part of a screenshot: for letters without descenders, the
# row above their baseline.
text_bottom() { # shot x y w h
    convert "$shots/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace gray -threshold 40% -negate \
        -format "%@" info: | awk -F'[x+]' -v top="$3" '{ print top + $4 + $2 }'
}

# The text of a PNG file's chunk with key $2, compressed or not.
png_text() {
    python3 - "$1" "$2" <<'PYTHON'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
at = 8
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    at += 12 + length
    key, _, rest = body.partition(b"\0")
    if key.decode("latin-1") != sys.argv[2]:
        continue
    if kind == b"tEXt":
        print(rest.decode("latin-1"))
    elif kind == b"iTXt":
        compressed = rest[0]
        text = rest[2:].split(b"\0", 2)[2]
        print((zlib.decompress(text) if compressed else text).decode("utf-8"))
PYTHON
}

choose_fern() {
    xdotool key Tab
    sleep 0.2
    xdotool key Down Down
    sleep 0.2
}

# 1. The first layout, and the fern: Tab to the list, choose the second entry with the arrow keys,
# click "Refresh".
start_program
shot start
expect_area start 293x229 "at start"
# The label's text stands on the text box's baseline ("Число" beside "10000").
label_bottom=$(text_bottom start 2 240 36 18)
box_bottom=$(text_bottom start 92 241 40 19)
echo "text bottoms: label $label_bottom, text box $box_bottom"
[ "$label_bottom" = "$box_bottom" ] || fail "the label's text is not on the text box's baseline"
if [ -n "$manager" ]; then
    # The frame (the client's parent) is centred on the screen, to within a pixel.
    eval "$(xwininfo -id "$(xwininfo -id "$window" -children | awk '/Parent window id:/ { print $4 }')" \
        | awk '/Absolute upper-left X:/ { print "fx=" $4 } /Absolute upper-left Y:/ { print "fy=" $4 }
               /Width:/ { print "fw=" $2 } /Height:/ { print "fh=" $2 }')"
    echo "frame at ${fx},${fy}, ${fw}x${fh}, on a ${screen_width}x${screen_height} screen"
    [ $(( (2 * fx + fw - screen_width) ** 2 <= 4 && (2 * fy + fh - screen_height) ** 2 <= 4 )) = 1 ] \
        || fail "the frame is not centred"
fi
choose_fern
click_refresh
sleep 2
shot fern
import -window "$window" -crop 293x229+2+2 +repage "$shots/fern-area.png"

# The fern spans x from about -2.2 to 2.7 and y from 0 to 10; it is plotted at (x, 10.8 - y) in
# a window 10 wide from -3 and 12 high from -1: columns 23 to 167 and rows 34 to 225 of the
# 293 x 229 area.
inside=$(green_in fern 15 25 165 204)
outside=$(( $(green_in fern 0 0 293 229) - inside ))
echo "green pixels: $inside where the fern is, $outside elsewhere"
[ "$inside" -gt 3000 ] || fail "too few fern pixels ($inside)"
[ "$outside" -eq 0 ] || fail "green pixels far from the fern ($outside)"

# zarnik1-render draws the same pixels without a window.
"$render" --preset fern -o "$shots/fern-render.png"
differ=$(compare -metric AE "$shots/fern-area.png" "$shots/fern-render.png" null: 2>&1 || true)
echo "pixels that differ between the window and zarnik1-render: $differ"
[ "$differ" = 0 ] || fail "the window and zarnik1-render drew different ferns ($differ pixels)"

# 2. The drawing survives the window being made smaller and larger again.
xdotool windowsize "$window" 200 150
sleep 1
xdotool windowsize "$window" 384 266
sleep 1
import -window "$window" -crop 293x229+2+2 +repage "$shots/regrown-area.png"
differ=$(compare -metric AE "$shots/fern-area.png" "$shots/regrown-area.png" null: 2>&1 || true)
echo "pixels that differ after shrinking to 200x150 and growing back: $differ of $inside green"
[ "$differ" = 0 ] || fail "the drawing did not survive shrinking and growing ($differ pixels)"

# 3. Maximize, restore, minimize and restore: the picture box where the proportional rule puts
# it, and back at the design size.
if [ -n "$manager" ]; then
    # The frame's size depends on the window manager's theme and the fonts of its title, so the
    # expected area is worked out from the frame and the outer size it actually gives.
    read -r design_left design_right design_top design_bottom < <(frame_extents "$window")
    wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
    sleep 1.5
    shot maximized
    read -r left right top bottom < <(frame_extents "$window")
    read -r client_width client_height < <(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 }
        END { print w, h }')
    outer="$((client_width + left + right))x$((client_height + top + bottom))"
    echo "maximized: outer size $outer, frame $left $right $top $bottom (at the design size $design_left" \
        "$design_right $design_top $design_bottom)"
    [ "$outer" = "${screen_width}x${screen_height}" ] || fail "the maximized window is $outer, not the screen's size"
    expect_area maximized "$(proportional_area "$design_left" "$design_right" "$design_top" "$design_bottom" \
        "${outer%x*}" "${outer#*x}")" "maximized"
    wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
    sleep 1.5
    shot restored
    expect_area restored 293x229 "restored"
    xdotool windowminimize "$window"
    sleep 1
    wmctrl -i -a "$window"
    sleep 1
    shot unminimized
    expect_area unminimized 293x229 "after minimize and restore"
fi

# 4. 3000 quick Refresh clicks during 100000-point runs: the runs nest up to their bound and the
# program goes on.
xdotool mousemove --window "$window" 152 245 click --repeat 90 --delay 20 1
sleep 1
xdotool mousemove --window "$window" 340 188 click --repeat 3000 --delay 1 1
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the program ended during 3000 Refresh clicks"
stop_program

# 5. "Refresh" with nothing chosen opens the message box titled zarnik1.
start_program
click_refresh
box=$(find_window zarnik1 50)
import -window root "$shots/message.png"
[ -n "$box" ] || fail "no message box titled zarnik1"
xdotool key Return
sleep 0.5
xdotool search --onlyvisible --name '^zarnik1$' >/dev/null 2>&1 && fail "the message box did not close on Enter"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the message"
stop_program

# 6. The window destroyed from outside: the program ends as if it had been closed.
start_program
"$destroy_window" "$window"
expect_exit "after its window was destroyed from outside"

if [ -n "$manager" ]; then
    # 7. Closing by the frame in the middle of a 100000-point run.
    start_program
    choose_fern
    xdotool mousemove --window "$window" 152 245 click --repeat 90 --delay 20 1
    sleep 0.5
    click_refresh
    wmctrl -i -c "$window"
    expect_exit "after closing by the frame during a run"

    # 8. Closing by the frame while the drop-down is open and quick spinner clicks are queued.
    start_program
    xdotool mousemove --window "$window" 361 250 click 1
    xdotool mousemove --window "$window" 152 245 click --repeat 95 --delay 1 1
    wmctrl -i -c "$window"
    expect_exit "after closing by the frame with the drop-down open"
fi

# 9. An IFS file on the command line: its entry after the seven, drawn in the view fitted to the
# drawing area exactly as zarnik1-render draws it; Ctrl+C gives the same pixels to other programs
# as a PNG image, and Ctrl+S saves them with the command line that draws them again.
start_program "$examples/ferns.ifs"
xdotool key Tab
sleep 0.2
for _ in $(seq 8); do xdotool key Down; done
sleep 0.2
click_refresh
sleep 2
shot entry
import -window "$window" -crop 293x229+2+2 +repage "$shots/entry-area.png"
"$render" --ifs "$examples/ferns.ifs" --name "Barnsley fern" --points 10000 --size 293x229 -o "$shots/entry-render.png"
differ=$(compare -metric AE "$shots/entry-area.png" "$shots/entry-render.png" null: 2>&1 || true)
echo "pixels that differ between the window's Barnsley fern and zarnik1-render's: $differ"
[ "$differ" = 0 ] || fail "the window and zarnik1-render drew different entries ($differ pixels)"
[ "$(green_in entry 0 0 293 229)" -gt 3000 ] || fail "too few pixels of the entry"

xdotool key ctrl+c
# The clipboard is served by the program, which may be slow to answer on a loaded machine.
for _ in $(seq 50); do xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -qx image/png && break; sleep 0.2; done
xclip -selection clipboard -t TARGETS -o | grep -qx image/png || fail "the clipboard offers no image/png"
xclip -selection clipboard -t image/png -o >"$shots/entry-clipboard.png"
differ=$(compare -metric AE "$shots/entry-area.png" "$shots/entry-clipboard.png" null: 2>&1 || true)
echo "pixels that differ between the window and the clipboard: $differ"
[ "$differ" = 0 ] || fail "the clipboard's picture differs from the window's ($differ pixels)"

rm -f "$shots/entry-saved.png"
xdotool key ctrl+s
dialog=$(find_window "Сохранить рисунок" 50)
[ -n "$dialog" ] || fail "no save dialog"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 5 "$shots/entry-saved.png"
xdotool key Return
for _ in $(seq 100); do [ -s "$shots/entry-saved.png" ] && break; sleep 0.1; done
[ -s "$shots/entry-saved.png" ] || fail "the picture was not saved"
differ=$(compare -metric AE "$shots/entry-area.png" "$shots/entry-saved.png" null: 2>&1 || true)
[ "$differ" = 0 ] || fail "the saved picture differs from the window's ($differ pixels)"
recipe=$(png_text "$shots/entry-saved.png" Description | sed -n 1p)
echo "saved with: $recipe"
[ "$recipe" = "zarnik1-render --ifs $examples/ferns.ifs --name 'Barnsley fern' --points 10000 --size 293x229 --shade plain --colour green --supersample 1 --background white --depth 8 --chains 1 --seed 2685821657736338717" ] \
    || fail "the saved picture's recipe is not the command line that draws it"
stop_program

# 10. A file that cannot be read: one message box, the same line on standard error, and the
# window goes on with the presets and the good file's entries; the exit status stays 0.
start_program "$shots/no-such-file.ifs" "$examples/dragons.ifs"
box=$(find_window zarnik1 50)
[ -n "$box" ] || fail "no message box for a file that cannot be read"
import -window root "$shots/file-message.png"
# Without a window manager the box has the keyboard only when given it.
timeout 5 xdotool windowfocus --sync "$box" || true
xdotool key Return
sleep 0.5
line="zarnik1: Файл «$shots/no-such-file.ifs» не открыт: $shots/no-such-file.ifs: No such file or directory"
grep -qxF "$line" "$shots/stderr.txt" || fail "standard error does not say: $line"
kill -0 "$pid" 2>/dev/null || fail "the program ended after the message about the file"
stop_program

echo "end to end${manager:+ under $manager}: passed"
