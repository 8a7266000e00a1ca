#!/usr/bin/env bash
# Makes the Debian package hestrel_<version>_amd64.deb with CPack from a build tree that is
# built: the plug-in in both formats, hestrel-render, hestrel-report and hestrel-studio.
#
#   scripts/package.sh [--version VERSION] [--force] [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR defaults to build/release (scripts/build.sh makes it), OUT_DIR to BUILD_DIR.
# --version names the version that the package must have: the build's own (project() in
# CMakeLists.txt), as the binaries report it to hosts. --force replaces an earlier package.
set -euo pipefail

fail() { echo "package: $*" >&2; exit 2; }

root="$(cd "$(dirname "$0")/.." && pwd)"
version="" force=0 positional=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --version) [[ $# -ge 2 ]] || fail "--version needs a value"; version="$2"; shift 2 ;;
        --force) force=1; shift ;;
        -*) fail "unknown option $1 (usage: scripts/package.sh [--version VERSION] [--force] [BUILD_DIR [OUT_DIR]])" ;;
        *) positional+=("$1"); shift ;;
    esac
done

[[ ${#positional[@]} -le 2 ]] || fail "too many arguments (usage: scripts/package.sh [--version VERSION] [--force] [BUILD_DIR [OUT_DIR]])"
build="${positional[0]:-$root/build/release}"
out="${positional[1]:-$build}"

[[ -f "$build/CMakeCache.txt" ]] || fail "no build in $build: configure and build it first (see the README's 'Building by hand')"
[[ -f "$build/CPackConfig.cmake" ]] || fail "$build was configured without the tools (HESTREL_BUILD_TOOLS=OFF): nothing to package"
command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps is missing: run scripts/setup.sh"

config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
artefacts="$build/Hestrel_artefacts/${config:-Release}"
for built in "$artefacts/VST3/Hestrel.vst3/Contents/$(uname -m)-linux/Hestrel.so" "$artefacts/LV2/Hestrel.lv2/dsp.ttl" \
             "$build/tools/hestrel-render" "$build/tools/hestrel-report" "$build/tools/hestrel-studio" "$build/packaging/changelog.gz"; do
    [[ -f "$built" ]] || fail "$build is not built (no ${built#"$build"/}): run cmake --build $build first"
done

buildVersion="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
builtVersion="$(sed -n 's/^\t\tdoap:revision "\(.*\)" ;$/\1/p' "$artefacts/LV2/Hestrel.lv2/dsp.ttl")"

if [[ -n "$version" ]]; then
    [[ "$version" =~ ^[0-9][A-Za-z0-9.+~]*$ ]] || fail "'$version' is not a Debian version (digits first, then letters, digits, . + ~)"
    [[ "$version" == "$buildVersion" ]] || fail "version $version is not the build's ($buildVersion, from project() in CMakeLists.txt)"
fi

[[ "$builtVersion" == "$buildVersion" ]] \
    || fail "the binaries in $build are of version $builtVersion, its configuration is of $buildVersion: rebuild it"

deb="$out/hestrel_${buildVersion}_amd64.deb"
[[ ! -e "$deb" || $force -eq 1 ]] || fail "$deb exists (pass --force to replace it)"
mkdir -p "$out"

# CPack works in a folder of its own; only the finished package is moved into place.
work="$(mktemp -d "${TMPDIR:-/tmp}/hestrel-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed (its output is above)"
fi

mv -f "$work/hestrel_${buildVersion}_amd64.deb" "$deb"
echo "$deb"
