#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh and checks it as a user and Debian's tools
# would: its control data and files, the unpacked programs (the fern it draws must be, to the
# byte, the one the build under test draws), the desktop entry, icons, AppStream data and man
# pages, and lintian.
# Usage: check_package.sh SOURCE_DIR RENDER_PROGRAM VERSION
set -euo pipefail
source_dir=$1
render=$2
version=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$("$source_dir/scripts/package.sh" | tail -1)
deb=$source_dir/$deb
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zarnik1_${version}_${arch}.deb" ] || fail "the package is $(basename "$deb")"
echo "package: $deb, $(stat -c %s "$deb") bytes"

# The control data: what apt show prints.
info=$(dpkg-deb --info "$deb")
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zarnik1 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
grep -qE '^ Maintainer: .+ <[^ >]+@[^ >]+>$' <<<"$info" || fail "no Maintainer with an address"
for needed in fonts-liberation libqt6widgets6 libpng16-16 libc6; do
    grep -qE "(^|, )$needed( |,|$)" <<<"$(field Depends)" || fail "Depends lacks $needed: $(field Depends)"
done
[ "$(field Description | head -1)" = "draw fractals of iterated function systems" ] \
    || fail "the summary is: $(field Description | head -1)"
[ "$(field Description | wc -l)" -ge 5 ] || fail "the description has no long text"

# The files: exactly these, all under /usr.
expected=$(cat <<'LIST'
./usr/bin/zarnik1
./usr/bin/zarnik1-render
./usr/share/applications/zarnik1.desktop
./usr/share/doc/zarnik1/changelog.gz
./usr/share/doc/zarnik1/copyright
./usr/share/doc/zarnik1/examples/carpets.ifs
./usr/share/doc/zarnik1/examples/dragons.ifs
./usr/share/doc/zarnik1/examples/ferns.ifs
./usr/share/doc/zarnik1/examples/spirals.ifs
./usr/share/icons/hicolor/128x128/apps/zarnik1.png
./usr/share/icons/hicolor/16x16/apps/zarnik1.png
./usr/share/icons/hicolor/256x256/apps/zarnik1.png
./usr/share/icons/hicolor/32x32/apps/zarnik1.png
./usr/share/icons/hicolor/48x48/apps/zarnik1.png
./usr/share/icons/hicolor/64x64/apps/zarnik1.png
./usr/share/man/man1/zarnik1-render.1.gz
./usr/share/man/man1/zarnik1.1.gz
./usr/share/metainfo/zarnik1.metainfo.xml
LIST
)
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$files" = "$expected" ] || fail "the package's files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$files") || true)"
dpkg-deb --contents "$deb" | awk '$1 ~ /^-rwx/ { print $6 }' | grep -qvx './usr/bin/zarnik1\(-render\)\?' \
    && fail "an executable file outside /usr/bin"

# Unpacked, the programs run from where they are.
root=$work/root
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/zarnik1-render" --version)" = "zarnik1-render $version" ] \
    || fail "the unpacked zarnik1-render --version says: $("$root/usr/bin/zarnik1-render" --version 2>&1)"
"$root/usr/bin/zarnik1-render" --preset fern -o "$work/unpacked.png" --quiet || fail "the unpacked zarnik1-render failed"
"$render" --preset fern -o "$work/built.png" --quiet
cmp -s "$work/unpacked.png" "$work/built.png" || fail "the unpacked zarnik1-render draws another fern"
"$root/usr/bin/zarnik1-render" --ifs "$root/usr/share/doc/zarnik1/examples/dragons.ifs" --name "Heighway dragon" \
    --shade log --colour maps --size 64x64 --points 100000 -o "$work/dragon.png" --quiet \
    || fail "the unpacked zarnik1-render cannot draw an installed example"

# The menu entry, its icon at every size, and the AppStream data pointing at the entry.
desktop=$root/usr/share/applications/zarnik1.desktop
report=$(desktop-file-validate "$desktop" 2>&1 || true)
grep -E 'error|warning' <<<"$report" && fail "desktop-file-validate: $report"
grep -qx 'Exec=zarnik1' "$desktop" || fail "the desktop entry does not start zarnik1"
grep -qx 'Categories=Graphics;Education;Science;' "$desktop" || fail "the desktop entry's categories"
for key in Name GenericName Comment; do
    grep -q "^$key=" "$desktop" && grep -q "^$key\[ru\]=" "$desktop" || fail "the desktop entry lacks $key or $key[ru]"
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ "$(identify -format '%wx%h %[channels]' "$png" 2>&1)" = "${size}x${size} srgba" ] \
        || fail "$png: $(identify -format '%wx%h %[channels]' "$png" 2>&1)"
done
metainfo=$root/usr/share/metainfo/zarnik1.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate rejects the AppStream data"
grep -q '<launchable type="desktop-id">zarnik1.desktop</launchable>' "$metainfo" \
    || fail "the AppStream data does not name the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream data has no release $version"

# The man pages as installed, and the examples where zarnik1-render's page says they are.
mkdir "$work/man"
for page in zarnik1 zarnik1-render; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" >"$work/man/$page.1"
done
"$source_dir/tests/package/check_man_pages.sh" "$work/man" "$root/usr/bin/zarnik1-render" window \
    || fail "the installed man pages"
grep -qF /usr/share/doc/zarnik1/examples/ "$work/man/zarnik1-render.1" || fail "zarnik1-render.1 points elsewhere for the examples"

# Debian's own checker: no error. Whatever else it says is printed for the reader.
lintian_status=0
lintian_report=$(lintian --info --fail-on error "$deb" 2>&1) || lintian_status=$?
lintian_report=$(grep -v '^running with root privileges' <<<"$lintian_report" || true)
[ -n "$lintian_report" ] && echo "lintian: $lintian_report"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"

[ "$failures" -eq 0 ] || exit 1
echo "package: all checks passed"
