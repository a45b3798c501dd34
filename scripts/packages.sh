# Sourced by the scripts beside it: installs the Debian packages that are missing.
# Usage: ensure_packages NAME...

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "Installing these packages needs root: run this as root, or install sudo first" >&2
            return 1
        }
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the programs needs: the window on Qt (with its Russian texts), zarnik1-render on
# CLI11, libpng, zlib (its checkpoints' check sums) and FFmpeg's libraries (its videos), and
# help2man for its man page.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev
    fonts-liberation libcli11-dev libpng-dev zlib1g-dev libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev
    libavutil-dev help2man)
# What the fuzz targets need on top: clang, with its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# What zarnik1-render-mpi needs on top: Open MPI, to build with and to run its test.
MPI_PACKAGES=(libopenmpi-dev openmpi-bin)
# What making the Debian package needs on top: dpkg-shlibdeps and file, which CPack runs.
PACKAGE_PACKAGES=(dpkg-dev file)
# What the tests and benchmarks need on top: GoogleTest, Google Benchmark, a real X server with
# the tools that drive the program in it and take screenshots, a window manager, the checkers of
# the package, its desktop entry, AppStream data and man pages (the file type read from the MIME
# database by GLib's gio, as desktops read it), ffprobe and ffmpeg, which read its videos back, a
# one-node Slurm cluster with MUNGE, which the Slurm example runs on, and PyYAML, which reads the
# Kubernetes example's manifests.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick x11-utils libx11-dev openbox
    wmctrl xclip python3 desktop-file-utils appstream lintian man-db shared-mime-info libglib2.0-bin ffmpeg
    slurm-wlm munge python3-yaml)
