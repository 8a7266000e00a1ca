#!/usr/bin/env bash
# Installs what building and testing Hestrel needs, skipping what is already there.
# Safe to run again and again; needs root (or sudo) only when something is missing.
#
#   scripts/setup.sh [--windows]
#
# --windows adds what the Windows cross-build needs (scripts/build-windows.sh): MinGW-w64,
# Wine to run its tests, and the tools that unpack Debian's libpng and libjpeg sources.
set -euo pipefail

case "${1:-}" in
    "" | --windows) ;;
    *) echo "setup: unknown argument '$1' (usage: scripts/setup.sh [--windows])" >&2; exit 2 ;;
esac

packages=(
    # build
    cmake g++ make pkg-config ccache juce-modules-source patch
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # loudness measurement of the published mix (EBU R128 / BS.1770)
    libebur128-dev
    # inputs at other rates resampled (libsoxr); MP3 inputs decoded (FFmpeg), an MP3 mix encoded (LAME)
    libsoxr-dev libavformat-dev libavcodec-dev libavutil-dev libmp3lame-dev
    # tests and benchmarks; clang and llvm for the fuzzer (libFuzzer, symbolizer), expat for its judge
    googletest libgtest-dev libbenchmark-dev time clang llvm libclang-rt-14-dev libexpat1-dev
    # a second loudness meter to check the published mix against
    ffmpeg
    # fonts, so that text renders the same on every machine
    fonts-dejavu-core
    # a real window: virtual X server, atom interning, screenshots
    xvfb x11-utils x11-apps imagemagick
    # the demo session; the varied test sessions of the quality sweep
    espeak-ng sox python3-numpy python3-scipy
    # the Debian package: dependencies from the binaries (dpkg-shlibdeps), its checks
    dpkg-dev file lintian desktop-file-utils
    # the LV2 bundle's Turtle as LV2's tools read it: lv2_validate (with sord_validate), lv2info
    lv2-dev sordi lilv-utils
)

if [ "${1:-}" = --windows ]; then
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 dpkg-dev zip)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
