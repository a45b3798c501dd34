#!/usr/bin/env bash
# Makes the README's pictures in docs/ again: the seven fractals of the window's list, a few of
# the example IFS files in log shading with map colours, a clip of the example scene, and a
# screenshot of the window after the fern has been drawn (in Xvfb, with openbox for the frame).
# The README shows the command that made each picture; the pictures are the same on every machine,
# the screenshot's frame and fonts aside.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth xdotool x11-utils imagemagick openbox wmctrl

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZARNIK_BUILD_TESTS=OFF -DZARNIK_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release --target zarnik1 zarnik1-render
render=build/release/render/zarnik1-render
mkdir -p docs

# The fractals of the list, in the window's green and proportions, with ten times its points.
presets=(triangle fern tree square snail pug leaf)
for preset in "${presets[@]}"; do
    "$render" --preset "$preset" --points 100000 --size 400x313 --quiet -o "docs/preset-$preset.png"
done

# Entries of the example files, shaded by their density and coloured by their maps.
example() { # FILE ENTRY PICTURE
    "$render" --ifs "examples/$1" --name "$2" --points 20000000 --size 480x360 --shade log --colour maps \
        --quiet -o "docs/$3.png"
}
example dragons.ifs "Heighway dragon" heighway-dragon
example carpets.ifs "Sierpinski carpet" sierpinski-carpet
example ferns.ifs "Barnsley fern" barnsley-fern
example spirals.ifs "Spiral of dust" spiral-of-dust

# What the stages of log shading do: the tip of the fern from 10^6 points, with one cell a pixel
# and nothing after it, and with the defaults; and a palette on a dark background.
tip=(--preset fern --view=-1,6,3,10 --shade log --points 1000000 --size 480x360 --quiet)
"$render" "${tip[@]}" --supersample 1 --estimator 0 --filter 0 -o docs/tip-one-cell.png
"$render" "${tip[@]}" -o docs/tip-defaults.png
"$render" --ifs examples/dragons.ifs --name "Twin dragon" --shade log --palette plasma:0.2-1 --background black \
    --points 20000000 --size 480x360 --quiet -o docs/twin-dragon-plasma.png

# The Heighway dragon from 2·10^5 points with the kernel estimator, and with the defaults, which
# estimate its density from the maps.
few=(--ifs examples/dragons.ifs --name "Heighway dragon" --shade log --colour maps --points 200000 --size 480x360
     --quiet)
"$render" "${few[@]}" --estimator 4 -o docs/dragon-few-kernel.png
"$render" "${few[@]}" -o docs/dragon-few-defaults.png

# An animation that loops: the fern unfolding from a triangle (examples/unfolding.scene), as a GIF
# of 15 frames a second.
"$render" --scene examples/unfolding.scene --shade log --colour maps --fps 15 --points 2000000 --size 320x240 \
    --quiet -o docs/unfolding.gif

# The window: choose the fern with the keyboard (Tab to the list, Down twice), click Refresh, and
# take the window with its frame once the drawing has ended.
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -euo pipefail
    export QT_QPA_PLATFORM=xcb
    openbox >/dev/null 2>&1 & manager=$!
    trap "kill $manager 2>/dev/null || true" EXIT
    for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.2; done
    "$1" & program=$!
    trap "kill $program $manager 2>/dev/null || true" EXIT
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name "^Form1\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
    sleep 1
    xdotool windowactivate --sync "$window" key Tab
    sleep 0.2
    xdotool key Down Down
    sleep 0.2
    xdotool mousemove --window "$window" 340 188 click 1
    sleep 2
    # The client window grown by the frame the window manager reports around it.
    read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | tr -d "," | awk "{ print \$3, \$4, \$5, \$6 }")
    read -r x y width height < <(xwininfo -id "$window" | awk "
        /Absolute upper-left X/ { x = \$NF } /Absolute upper-left Y/ { y = \$NF }
        /Width:/ { w = \$NF } /Height:/ { h = \$NF } END { print x, y, w, h }")
    import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
' gallery build/release/app/zarnik1 docs/window.png

ls -l docs/*.png
