#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and checks them as a user and Debian's tools
# would: zarnik1-render, which must install alone on a machine without Qt, zarnik1, the window,
# which depends on it, and zarnik1-render-mpi, the MPI program, which depends on it too and alone
# pulls MPI in. Their control data and files, the unpacked programs (the fern the unpacked
# zarnik1-render draws must be, to the byte, the one the build under test draws), the desktop
# entry, icons, AppStream data and man pages (every path a page names must be where it says), and
# lintian.
# Usage: check_package.sh SOURCE_DIR RENDER_PROGRAM VERSION
set -euo pipefail
source_dir=$1
render=$2
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

arch=$(dpkg --print-architecture)
packages=(zarnik1-render zarnik1 zarnik1-render-mpi)
# package.sh prints the build's progress, then the packages, one a line.
mapfile -t built < <("$source_dir/scripts/package.sh" | tail -n ${#packages[@]})
declare -A deb
for i in "${!packages[@]}"; do
    package=${packages[i]}
    deb[$package]=$source_dir/${built[i]:-}
    [ "$(basename "${deb[$package]}")" = "${package}_${version}_${arch}.deb" ] \
        || fail "package.sh printed ${built[i]:-nothing} for $package"
    [ -f "${deb[$package]}" ] || { fail "${deb[$package]} was not made"; exit 1; }
    echo "package: ${deb[$package]}, $(stat -c %s "${deb[$package]}") bytes"
done
others=$(find "$source_dir/build/package" -maxdepth 1 -name '*.deb' \
    ! -name "zarnik1-render_*.deb" ! -name "zarnik1_*.deb" ! -name "zarnik1-render-mpi_*.deb")
[ -z "$others" ] && [ "$(find "$source_dir/build/package" -maxdepth 1 -name '*.deb' | wc -l)" -eq 3 ] \
    || fail "cpack made other packages than the three: $(ls "$source_dir/build/package"/*.deb)"

# The control data: what apt show prints.
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
# The package names in a Depends or Recommends field, one a line, without versions or alternatives'
# bars.
names() { field "$1" "$2" | tr ',|' '\n\n' | sed -E 's/^ *//; s/[ (:].*//' | sed '/^$/d'; }
has_relation() { grep -qE "(^|, )$3( |,|$)" <<<"$(field "$1" "$2")"; }
declare -A summary=(
    [zarnik1-render]="draw fractals of iterated function systems into PNG files"
    [zarnik1]="draw fractals of iterated function systems"
    [zarnik1-render-mpi]="draw one fractal picture with the ranks of an MPI job")
for package in "${packages[@]}"; do
    [ "$(field "$package" Package)" = "$package" ] || fail "$package: Package: $(field "$package" Package)"
    [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version: $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: Architecture: $(field "$package" Architecture)"
    [ "$(field "$package" Section)" = graphics ] || fail "$package: Section: $(field "$package" Section)"
    [ "$(field "$package" Priority)" = optional ] || fail "$package: Priority: $(field "$package" Priority)"
    grep -qE '^ Maintainer: .+ <[^ >]+@[^ >]+>$' <<<"$(dpkg-deb --info "${deb[$package]}")" \
        || fail "$package: no Maintainer with an address"
    [ "$(field "$package" Description | head -1)" = "${summary[$package]}" ] \
        || fail "$package: the summary is: $(field "$package" Description | head -1)"
    [ "$(field "$package" Description | wc -l)" -ge 5 ] || fail "$package: the description has no long text"
    has_relation "$package" Depends libc6 || fail "$package: Depends lacks libc6: $(field "$package" Depends)"
done
[ "$(field zarnik1 Description)" != "$(field zarnik1-render Description)" ] \
    || fail "the two packages have the same description"
for package in zarnik1-render zarnik1-render-mpi; do
    [ "$(field $package Source)" = zarnik1 ] || fail "$package: Source: $(field $package Source)"
done
# The MPI program comes with the zarnik1-render of its version, and Open MPI; no Qt.
grep -qF "zarnik1-render (= $version)" <<<"$(field zarnik1-render-mpi Depends)" \
    || fail "zarnik1-render-mpi does not depend on zarnik1-render (= $version): $(field zarnik1-render-mpi Depends)"
names zarnik1-render-mpi Depends | grep -q '^libopenmpi' \
    || fail "zarnik1-render-mpi does not depend on Open MPI: $(field zarnik1-render-mpi Depends)"
names zarnik1-render-mpi Depends | grep -qi 'qt' && fail "zarnik1-render-mpi depends on Qt: $(field zarnik1-render-mpi Depends)"

# zarnik1-render must install on a server without pulling in Qt or fonts: it depends on libpng,
# zlib (its checkpoints' check sums), FFmpeg's libraries (its videos) and the C and C++ runtime,
# nothing else.
for needed in libpng16-16 libavformat59 libavcodec59 libavfilter8 libswscale6 libavutil57; do
    has_relation zarnik1-render Depends "$needed" \
        || fail "zarnik1-render: Depends lacks $needed: $(field zarnik1-render Depends)"
done
for name in $(names zarnik1-render Depends); do
    case $name in
        libc6 | libgcc-s1 | libstdc++6 | libpng16-16 | zlib1g | libavformat59 | libavcodec59 | libavfilter8 \
            | libswscale6 | libavutil57) ;;
        *) fail "zarnik1-render depends on $name: $(field zarnik1-render Depends)" ;;
    esac
done
[ -z "$(field zarnik1-render Recommends)" ] || fail "zarnik1-render: Recommends: $(field zarnik1-render Recommends)"
# The window comes with the zarnik1-render it was built with, whose examples its page points to.
has_relation zarnik1 Depends "zarnik1-render \(= ${version//./\\.}\)" \
    || fail "zarnik1 does not depend on zarnik1-render (= $version): $(field zarnik1 Depends)"
for needed in fonts-liberation libqt6widgets6; do
    has_relation zarnik1 Depends "$needed" || fail "zarnik1: Depends lacks $needed: $(field zarnik1 Depends)"
done
has_relation zarnik1 Recommends qt6-translations-l10n \
    || fail "zarnik1: Recommends lacks qt6-translations-l10n: $(field zarnik1 Recommends)"

# The files: exactly these, all under /usr, each in one package.
declare -A expected
expected[zarnik1-render]=$(cat <<'LIST'
./usr/bin/zarnik1-render
./usr/lib/x86_64-linux-gnu/zarnik1/zarnik1-video.so
./usr/share/doc/zarnik1-render/changelog.gz
./usr/share/doc/zarnik1-render/copyright
./usr/share/doc/zarnik1-render/examples/carpets.ifs
./usr/share/doc/zarnik1-render/examples/dragons.ifs
./usr/share/doc/zarnik1-render/examples/ferns.ifs
./usr/share/doc/zarnik1-render/examples/kubernetes/Dockerfile
./usr/share/doc/zarnik1-render/examples/kubernetes/merge-job.yaml
./usr/share/doc/zarnik1-render/examples/kubernetes/shards-job.yaml
./usr/share/doc/zarnik1-render/examples/kubernetes/volume.yaml
./usr/share/doc/zarnik1-render/examples/slurm/merge.sbatch
./usr/share/doc/zarnik1-render/examples/slurm/poster.sh
./usr/share/doc/zarnik1-render/examples/slurm/shard.sbatch
./usr/share/doc/zarnik1-render/examples/spirals.ifs
./usr/share/doc/zarnik1-render/examples/unfolding.scene
./usr/share/man/man1/zarnik1-render.1.gz
LIST
)
expected[zarnik1]=$(cat <<'LIST'
./usr/bin/zarnik1
./usr/share/applications/zarnik1.desktop
./usr/share/doc/zarnik1/changelog.gz
./usr/share/doc/zarnik1/copyright
./usr/share/icons/hicolor/128x128/apps/zarnik1.png
./usr/share/icons/hicolor/16x16/apps/zarnik1.png
./usr/share/icons/hicolor/256x256/apps/zarnik1.png
./usr/share/icons/hicolor/32x32/apps/zarnik1.png
./usr/share/icons/hicolor/48x48/apps/zarnik1.png
./usr/share/icons/hicolor/64x64/apps/zarnik1.png
./usr/share/man/man1/zarnik1.1.gz
./usr/share/metainfo/zarnik1.metainfo.xml
./usr/share/mime/packages/zarnik1.xml
LIST
)
expected[zarnik1-render-mpi]=$(cat <<'LIST'
./usr/bin/zarnik1-render-mpi
./usr/share/doc/zarnik1-render-mpi/changelog.gz
./usr/share/doc/zarnik1-render-mpi/copyright
./usr/share/man/man1/zarnik1-render-mpi.1.gz
LIST
)
root=$work/root
for package in "${packages[@]}"; do
    files=$(dpkg-deb --contents "${deb[$package]}" | awk '$1 !~ /^d/ { print $6 }' | sort)
    [ "$files" = "${expected[$package]}" ] || fail "$package: its files differ from the expected ones:
$(diff <(echo "${expected[$package]}") <(echo "$files") || true)"
    dpkg-deb --contents "${deb[$package]}" | awk '$1 ~ /^-rwx/ { print $6 }' | grep -qvx "./usr/bin/$package" \
        && fail "$package: an executable file other than /usr/bin/$package"
    # Each alone, to check that a page's paths are in its own package, then both together, as
    # installed.
    dpkg -x "${deb[$package]}" "$work/$package"
    dpkg -x "${deb[$package]}" "$root"
done

# Unpacked, the programs run from where they are.
[ "$("$root/usr/bin/zarnik1-render" --version)" = "zarnik1-render $version" ] \
    || fail "the unpacked zarnik1-render --version says: $("$root/usr/bin/zarnik1-render" --version 2>&1)"
"$root/usr/bin/zarnik1-render" --preset fern -o "$work/unpacked.png" --quiet || fail "the unpacked zarnik1-render failed"
"$render" --preset fern -o "$work/built.png" --quiet
cmp -s "$work/unpacked.png" "$work/built.png" || fail "the unpacked zarnik1-render draws another fern"
"$root/usr/bin/zarnik1-render" --ifs "$root/usr/share/doc/zarnik1-render/examples/dragons.ifs" \
    --name "Heighway dragon" --shade log --colour maps --size 64x64 --points 100000 -o "$work/dragon.png" --quiet \
    || fail "the unpacked zarnik1-render cannot draw an installed example"
# It writes videos through the module beside it, which links FFmpeg as the program does not.
"$root/usr/bin/zarnik1-render" --scene "$root/usr/share/doc/zarnik1-render/examples/unfolding.scene" --size 64x48 \
    --points 10000 --frames 0-2 -o "$work/unpacked.mp4" --quiet || fail "the unpacked zarnik1-render writes no video"
[ "$(ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 "$work/unpacked.mp4")" \
    = "h264,3" ] || fail "the unpacked zarnik1-render's video is not 3 frames of H.264"
readelf -d "$root/usr/bin/zarnik1-render" | grep -q 'NEEDED.*libav' \
    && fail "zarnik1-render links FFmpeg's libraries itself: every picture would load them"
# The unpacked MPI program, on two ranks, draws what zarnik1-render draws.
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 \
    mpirun -np 2 "$root/usr/bin/zarnik1-render-mpi" --preset fern --fit --shade log --size 96x72 --points 200000 \
    -o "$work/mpi.png" --quiet >/dev/null 2>&1 || fail "the unpacked zarnik1-render-mpi failed under mpirun"
"$render" --preset fern --fit --shade log --size 96x72 --points 200000 -o "$work/mpi-built.png" --quiet
cmp -s "$work/mpi.png" "$work/mpi-built.png" || fail "the unpacked zarnik1-render-mpi draws another fern"

# The menu entry, with one main category so that menus list it once, its icon at every size, and
# the AppStream data pointing at the entry.
desktop=$root/usr/share/applications/zarnik1.desktop
report=$(desktop-file-validate "$desktop" 2>&1 || true)
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx 'Exec=zarnik1 %F' "$desktop" || fail "the desktop entry does not start zarnik1 with the files it opens"
grep -qx 'MimeType=text/x-ifs;' "$desktop" || fail "the desktop entry does not open IFS files"
grep -qx 'Categories=Graphics;2DGraphics;RasterGraphics;' "$desktop" || fail "the desktop entry's categories"
for key in Name GenericName Comment; do
    grep -q "^$key=" "$desktop" && grep -q "^$key\[ru\]=" "$desktop" || fail "the desktop entry lacks $key or $key[ru]"
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ "$(identify -format '%wx%h %[channels]' "$png" 2>&1)" = "${size}x${size} srgba" ] \
        || fail "$png: $(identify -format '%wx%h %[channels]' "$png" 2>&1)"
done
# The file type, as a desktop sees it once the package has added it to the MIME database: *.ifs
# is text/x-ifs, a kind of text/plain, with a comment in English and Russian, and the desktop
# entry is the application for it. GLib's reading of the database (gio) is what GTK desktops and
# their file managers use; it needs no desktop environment to be running, and it lists a desktop
# entry only where its program is on the PATH, as the installed one is.
data_dir=$work/xdg
mkdir -p "$data_dir/mime/packages" "$data_dir/applications"
cp "$root/usr/share/mime/packages/zarnik1.xml" "$data_dir/mime/packages/"
cp "$desktop" "$data_dir/applications/"
update-mime-database "$data_dir/mime" >/dev/null || fail "update-mime-database rejects the file type"
update-desktop-database "$data_dir/applications" || fail "update-desktop-database rejects the desktop entry"
grep -qF 'text/x-ifs:*.ifs' "$data_dir/mime/globs2" || fail "the MIME database has no glob *.ifs for text/x-ifs"
grep -qx 'text/x-ifs text/plain' "$data_dir/mime/subclasses" || fail "text/x-ifs is not a sub-class of text/plain"
grep -q '<comment xml:lang="ru">' "$root/usr/share/mime/packages/zarnik1.xml" || fail "the file type has no Russian comment"
as_desktop() {
    env -u XDG_CONFIG_HOME -u XDG_CONFIG_DIRS HOME="$work/home" PATH="$root/usr/bin:$PATH" LC_ALL=C.UTF-8 \
        XDG_DATA_HOME="$data_dir" XDG_DATA_DIRS="$data_dir:/usr/share" "$@"
}
filetype=$(as_desktop gio info -a standard::content-type "$source_dir/examples/ferns.ifs" 2>&1 \
    | sed -n 's/^ *standard::content-type: //p' || true)
[ "$filetype" = text/x-ifs ] || fail "gio info examples/ferns.ifs gives the content type: ${filetype:-none}"
application=$(as_desktop gio mime text/x-ifs 2>&1 | sed -n '1s/^Default application for .*: //p' || true)
[ "$application" = zarnik1.desktop ] || fail "gio mime text/x-ifs gives the default application: ${application:-none}"

metainfo=$root/usr/share/metainfo/zarnik1.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate rejects the AppStream data"
grep -q '<launchable type="desktop-id">zarnik1.desktop</launchable>' "$metainfo" \
    || fail "the AppStream data does not name the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream data has no release $version"

# The man pages as installed: as man shows them, and every path their FILES sections name is
# there, in the page's own package or in one it depends on or recommends (Qt's translations).
files_section() {
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2>/dev/null | col -b \
        | awk '/^FILES$/ { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on && $1 ~ /^\// { print $1 }'
}
mkdir "$work/man"
declare -A page_package=([zarnik1-render]=zarnik1-render [zarnik1]=zarnik1 [zarnik1-render-mpi]=zarnik1-render-mpi)
for page in "${!page_package[@]}"; do
    package=${page_package[$page]}
    gzip -dc "$work/$package/usr/share/man/man1/$page.1.gz" >"$work/man/$page.1" \
        || { fail "$package has no man page $page.1"; continue; }
    paths=$(files_section "$work/man/$page.1")
    # The MPI program's page points to zarnik1-render's for the files.
    [ -n "$paths" ] || [ "$page" = zarnik1-render-mpi ] || fail "$page.1 names no file in FILES"
    for path in $paths; do
        if [ -e "$work/$package$path" ]; then
            continue
        fi
        owner=$(dpkg-query -S "$path" 2>/dev/null | sed 's/:.*//; s/, /\n/g' | head -1 || true)
        if [ -n "$owner" ] && { has_relation "$package" Depends "$owner" || has_relation "$package" Recommends "$owner"; }; then
            [ -e "$path" ] || fail "$page.1 names $path, which $owner does not hold here"
        else
            fail "$page.1 names $path, which is neither in $package nor in a package it depends on or recommends"
        fi
    done
done
grep -qxF /usr/share/doc/zarnik1-render/examples/ <<<"$(files_section "$work/man/zarnik1-render.1")" \
    || fail "zarnik1-render.1 points elsewhere for the examples: $(files_section "$work/man/zarnik1-render.1")"
"$source_dir/tests/package/check_man_pages.sh" "$work/man" "$root/usr/bin/zarnik1-render" window \
    || fail "the installed man pages"

# Installed from the same build into another prefix than the packages' (configured) one, the page
# names that prefix: it is filled in when installing, not when configuring. zarnik1-render's part
# installs alone.
prefix=$work/prefix
cmake --install "$source_dir/build/package" --prefix "$prefix" --component render >/dev/null \
    || fail "cmake --install --component render into $prefix failed"
[ -x "$prefix/bin/zarnik1-render" ] || fail "cmake --install put no zarnik1-render into $prefix/bin"
[ ! -e "$prefix/bin/zarnik1" ] || fail "installing zarnik1-render's part installed the window too"
gzip -dc "$prefix/share/man/man1/zarnik1-render.1.gz" >"$work/prefix.1" || fail "cmake --install put no man page into $prefix"
named=$(files_section "$work/prefix.1")
[ "$named" = "$prefix/share/doc/zarnik1-render/examples/" ] \
    || fail "installed into $prefix, zarnik1-render.1 names: $named"
[ -f "$named/dragons.ifs" ] || fail "installed into $prefix, the directory zarnik1-render.1 names holds no examples"

# Debian's own checker: no error. Whatever else it says is printed for the reader.
for package in "${packages[@]}"; do
    lintian_status=0
    lintian_report=$(lintian --info --fail-on error "${deb[$package]}" 2>&1) || lintian_status=$?
    lintian_report=$(grep -v '^running with root privileges' <<<"$lintian_report" || true)
    [ -n "$lintian_report" ] && echo "lintian, $package: $lintian_report"
    [ "$lintian_status" -eq 0 ] || fail "lintian reports errors in $package"
done

[ "$failures" -eq 0 ] || exit 1
echo "package: all checks passed"
