#!/usr/bin/env bash
# Cross-builds Hestrel for 64-bit Windows with MinGW-w64, in build/windows:
#
#   Hestrel.vst3/Contents/x86_64-win/Hestrel.vst3   the plug-in bundle, and Hestrel-windows-x64.zip of it
#   hestrel-render.exe, hestrel_host_tests.exe        the renderer and the host tests, for Wine
#   hestrel-studio.exe                                the renderer's window, also in the zip
#
#   bash scripts/build-windows.sh [--setup]
#
# --setup first installs the cross compilers and Wine (scripts/setup.sh --windows).
# HESTREL_WINDOWS_TARGETS=Hestrel_VST3 builds the bundle (and its zip) only.
# Everything is linked statically (C and C++ runtimes, winpthreads, zlib, libpng, libjpeg,
# libebur128, GoogleTest), so the bundle needs no DLLs beside it. JUCE's graphics module needs
# libpng and libjpeg, and the renderer's loudness measurement libebur128, which Debian ships for
# Windows only as sources: they are cross-built once from Debian's source packages into
# build/windows/deps and reused (remove that folder to rebuild them).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/windows"
deps="$build/deps"
prefix="$deps/prefix"
triplet=x86_64-w64-mingw32

fail() { echo "build-windows.sh: error: $*" >&2; exit 2; }

case "${1:-}" in
    "") ;;
    --setup) bash "$root/scripts/setup.sh" --windows ;;
    *) fail "unknown argument '$1' (usage: scripts/build-windows.sh [--setup])" ;;
esac
[[ $# -le 1 ]] || fail "too many arguments (usage: scripts/build-windows.sh [--setup])"

for tool in "$triplet-g++-posix" "$triplet-gcc-posix" "$triplet-windres" cmake dpkg-source apt-get zip; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup.sh --windows)"
done
[[ -f "/usr/$triplet/lib/libz.a" ]] || fail "no MinGW zlib (run scripts/setup.sh --windows)"
[[ -d /usr/src/googletest ]] || fail "no GoogleTest sources in /usr/src/googletest (run scripts/setup.sh)"

export CCACHE_BASEDIR="$root"
toolchain="$root/cmake/MinGW-w64-x86_64.cmake"
jobs="$(nproc)"

# ---------------------------------------------------------------------------------------------
# libpng, libjpeg-turbo, libebur128 and GoogleTest for Windows, static, into $prefix.

# The source packages come from the same Debian release as this machine, through a private apt
# configuration (its own source list and package lists under $deps), so the machine's apt
# sources stay as they are.
fetch_sources ()
{
    local apt_dir="$deps/apt"
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache" "$deps/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" \
        > "$apt_dir/sources.list"

    local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
                    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -qq)
    apt-get "${apt_opts[@]}" update
    (cd "$deps/src" && apt-get "${apt_opts[@]}" source "$@" >/dev/null 2>"$deps/src/apt-source.log") \
        || { cat "$deps/src/apt-source.log" >&2; fail "could not fetch the sources of $*"; }
}

# Through ccache too (as the project's own build, cmake/Ccache.cmake), so that a fresh clone
# compiles them again from the cache.
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake_for_windows ()
{
    local source="$1" binary="$2"
    shift 2
    cmake -S "$source" -B "$binary" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DHESTREL_WINDOWS_PREFIX="$prefix" "${launcher[@]}" "$@" >/dev/null
    cmake --build "$binary" -j "$jobs" >/dev/null
    cmake --install "$binary" >/dev/null
}

build_dependencies ()
{
    local stamp="$prefix/versions"
    local wanted="libpng1.6 libjpeg-turbo libebur128 googletest $(dpkg-query -W -f='${Version}' googletest)"

    if [[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]]; then
        return
    fi

    echo "build-windows.sh: cross-building libpng, libjpeg-turbo, libebur128 and GoogleTest for Windows (once)"
    rm -rf "$deps"
    fetch_sources libpng1.6 libjpeg-turbo

    # Of libebur128's source package the upstream tarball is all that is needed: Debian's part
    # holds its packaging only.
    fetch_sources --tar-only libebur128
    tar -xf "$(find "$deps/src" -maxdepth 1 -name 'libebur128_*.orig.tar.*' | head -n 1)" -C "$deps/src" \
        || fail "libebur128's sources did not unpack (see $deps/src)"

    local png jpeg ebur128
    png="$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)"
    jpeg="$(find "$deps/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n 1)"
    ebur128="$(find "$deps/src" -maxdepth 1 -type d -name 'libebur128-*' | head -n 1)"
    [[ -n "$png" && -n "$jpeg" && -n "$ebur128" ]] || fail "the fetched sources did not unpack (see $deps/src)"

    cmake_for_windows "$png" "$deps/build-png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include"
    cmake_for_windows "$jpeg" "$deps/build-jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF
    # JUCE's JPEG loader includes the library's internal header, which Debian's libjpeg-dev installs too,
    # and includes jpeglib.h inside a namespace of its own after windows.h: "boolean" must be declared
    # there even though windows.h (rpcndr.h) declared it globally, as the same type.
    cp "$jpeg/jpegint.h" "$prefix/include/"
    sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1|' "$prefix/include/jconfig.h"
    grep -q '^#if 1' "$prefix/include/jconfig.h" || fail "libjpeg's jconfig.h has changed: check its boolean type"
    # libebur128 uses its own queue.h where MinGW has no sys/queue.h.
    cmake_for_windows "$ebur128" "$deps/build-ebur128" -DBUILD_SHARED_LIBS=OFF
    cmake_for_windows /usr/src/googletest "$deps/build-gtest" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF

    echo "$wanted" > "$stamp"
}

build_dependencies

# ---------------------------------------------------------------------------------------------
# Hestrel itself: the bundle, the renderer and the host tests. Release: these are what a Windows
# user gets, and Wine runs them faster.

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triplet/lib/pkgconfig"
unset PKG_CONFIG_PATH

cmake -S "$root" -B "$build/hestrel" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DHESTREL_WINDOWS_PREFIX="$prefix" -DHESTREL_BUILD_TESTS=OFF -DHESTREL_BUILD_TOOLS=ON >/dev/null
cmake --build "$build/hestrel" -j "$jobs" --target "${HESTREL_WINDOWS_TARGETS:-all}"

bundle="$build/hestrel/Hestrel_artefacts/Release/VST3/Hestrel.vst3"
module="$bundle/Contents/x86_64-win/Hestrel.vst3"
[[ -f "$module" ]] || fail "the build made no $module"

# Only Windows' own DLLs may be imported: a MinGW runtime DLL would be missing on the user's machine.
imports="$("$triplet-objdump" -p "$module" | awk '/DLL Name:/ { print $3 }' | sort -u)"
if grep -Eiq '^(libstdc\+\+|libgcc|libwinpthread|zlib|libpng|libjpeg|libebur128)' <<< "$imports"; then
    fail "$module imports MinGW DLLs: $(tr '\n' ' ' <<< "$imports")"
fi

zip="$build/Hestrel-windows-x64.zip"
rm -f "$zip"
(cd "$(dirname "$bundle")" && zip -qr -X "$zip" Hestrel.vst3)
studio="$build/hestrel/tools/hestrel-studio.exe"
[[ ! -f "$studio" ]] || zip -qj -X "$zip" "$studio"
echo "build-windows.sh: $bundle"
echo "build-windows.sh: $zip (unzip Hestrel.vst3 into C:\\Program Files\\Common Files\\VST3; hestrel-studio.exe runs from anywhere)"
