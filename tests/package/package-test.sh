#!/usr/bin/env bash
# Builds the Debian package from this build tree, checks its files and dependencies, unpacks it
# into a temporary root (dpkg -x) and renders the demo session with the unpacked hestrel-render
# through the unpacked Hestrel.vst3 and Hestrel.lv2 (the same bytes from both). Then it installs
# the package where only its own processes see it (a private mount namespace) and runs the LV2
# host tests and the two-format render of this build beside it: they must still load this
# build's bundles. Last, lintian.
# usage: package-test.sh BUILD_DIR WORK_DIR
set -euo pipefail

[[ $# -eq 2 ]] || { echo "usage: package-test.sh BUILD_DIR WORK_DIR" >&2; exit 2; }

build="$1" work="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
failures=0
check() { echo "package-test: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work/home"

# Bad input: one line on stderr and a non-zero exit, nothing made.
for args in "$work/no-such-build" "--version 9.9.9 $build $work/out" "--version 1..0/x $build $work/out" "--bogus"; do
    # shellcheck disable=SC2086
    if bash "$root/scripts/package.sh" $args > "$work/bad.out" 2> "$work/bad.err"; then
        check "scripts/package.sh $args succeeded"
    elif [[ "$(wc -l < "$work/bad.err")" -ne 1 || -e "$work/out" ]]; then
        check "scripts/package.sh $args: expected one line and no output, got: $(cat "$work/bad.err")"
    fi
done

deb="$(bash "$root/scripts/package.sh" "$build" "$work/out")"
[[ "$(basename "$deb")" == "hestrel_${version}_amd64.deb" ]] || check "the package is called $(basename "$deb")"

# Asked again, it refuses to replace the package.
if bash "$root/scripts/package.sh" "$build" "$work/out" 2> /dev/null; then
    check "a second run replaced $deb without --force"
fi

dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -v '/$' | sort > "$work/files"
cat > "$work/expected" <<FILES
./usr/bin/hestrel-render
./usr/bin/hestrel-report
./usr/bin/hestrel-studio
./usr/lib/lv2/Hestrel.lv2/dsp.ttl
./usr/lib/lv2/Hestrel.lv2/libHestrel.so
./usr/lib/lv2/Hestrel.lv2/manifest.ttl
./usr/lib/lv2/Hestrel.lv2/ui.ttl
./usr/lib/vst3/Hestrel.vst3/Contents/$(uname -m)-linux/Hestrel.so
./usr/share/applications/hestrel-studio.desktop
./usr/share/doc/hestrel/changelog.gz
./usr/share/doc/hestrel/copyright
./usr/share/icons/hicolor/scalable/apps/hestrel-studio.svg
./usr/share/man/man1/hestrel-render.1.gz
./usr/share/man/man1/hestrel-report.1.gz
./usr/share/man/man1/hestrel-studio.1.gz
FILES
diff -u "$work/expected" "$work/files" >&2 || check "the package's files differ from the list above"

[[ "$(dpkg-deb --field "$deb" Package)" == hestrel ]] || check "the package is not called hestrel"
[[ "$(dpkg-deb --field "$deb" Version)" == "$version" ]] || check "the package's version is not $version"
[[ "$(dpkg-deb --field "$deb" Architecture)" == amd64 ]] || check "the package is not for amd64"
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 libfreetype6 libflac12 libvorbis0a; do
    [[ "$depends" == *"$library"* ]] || check "Depends lacks $library: $depends"
done

dpkg -x "$deb" "$work/root"
tool="$work/root/usr/bin/hestrel-render"
vst3="$work/root/usr/lib/vst3/Hestrel.vst3"
lv2="$work/root/usr/lib/lv2/Hestrel.lv2"

# The demo through the unpacked VST3, then the same session through the unpacked LV2. A home of
# its own keeps an installed ~/.vst3 bundle out of the way; the LV2 render sees no installed LV2.
hideInstalledLv2="$root/tests/common/hide-installed-lv2.sh"
HOME="$work/home" bash "$root/scripts/demo.sh" "$tool" "$vst3" "$work/demo" > "$work/demo.log" 2>&1 \
    || { cat "$work/demo.log" >&2; check "the demo failed with the unpacked tool and VST3"; }
session="$work/demo/session"
bash "$hideInstalledLv2" "$tool" --plugin "$lv2" --out "$work/demo/lv2-out" \
    "$session/mic1.wav" "$session/mic2.wav" "$session/mic3.wav" > "$work/lv2.log" 2>&1 \
    || { cat "$work/lv2.log" >&2; check "the render failed with the unpacked tool and LV2"; }

for mic in mic1 mic2 mic3; do
    cmp -s "$work/demo/hestrel-out/$mic-hestrel.wav" "$work/demo/lv2-out/$mic-hestrel.wav" \
        || check "$mic: the VST3 and the LV2 render of the demo differ"
done

grep -q "Hestrel | \*\*total\*\*" "$work/demo/report.md" || check "the demo's report has no Hestrel total"

# The LV2 bundle that the package installs has the build's corrected Turtle files.
uri="$(sed -n 's/.*hestrelLv2Uri = "\([^"]*\)".*/\1/p' "$root/source/identity/HestrelIdentity.h")"
vendor="$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
bash "$root/tests/metadata/lv2-metadata-test.sh" "$lv2" "$uri" "$vendor" "$work/metadata" > "$work/metadata.log" 2>&1 \
    || { cat "$work/metadata.log" >&2; check "the package's Hestrel.lv2 does not pass lv2_validate and lv2info"; }

# The package installed, and copies in every other place JUCE's LV2 host reads first: /usr as
# after installing the package (the unpacked root laid over it, read-only), /usr/local/lib/lv2
# with a copy of its LV2 bundle, and a home whose ~/.lv2 and ~/.vst3 hold copies as
# scripts/build.sh installs them. Only the processes in the namespace see any of it.
# shellcheck source=../common/private-mounts.sh
source "$root/tests/common/private-mounts.sh"
config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")"
builtLv2="$build/Hestrel_artefacts/${config:-Release}/LV2/Hestrel.lv2"
builtVst3="$build/Hestrel_artefacts/${config:-Release}/VST3/Hestrel.vst3"
export HESTREL_PACKAGE_USR="$work/root/usr" HESTREL_LOCAL_USR="$work/local/usr"
mkdir -p "$HESTREL_LOCAL_USR/local/lib/lv2" "$work/installed-home/.lv2" "$work/installed-home/.vst3"
cp -R "$lv2" "$HESTREL_LOCAL_USR/local/lib/lv2/"
cp -R "$lv2" "$work/installed-home/.lv2/"
cp -R "$vst3" "$work/installed-home/.vst3/"

install_package_privately()
{
    mount -t overlay hestrel-installed -o "lowerdir=$HESTREL_PACKAGE_USR:$HESTREL_LOCAL_USR:/usr" /usr
}

if ! private_mounts_available; then
    check "this system gives no private mount namespace (unshare): the build's tests beside the installed package did not run"
elif ! HOME="$work/installed-home" in_private_mounts install_package_privately \
        bash "$root/tests/package/beside-installed-package.sh" "$build" "$builtVst3" "$builtLv2" "$work/beside" \
        > "$work/installed.log" 2>&1; then
    cat "$work/installed.log" >&2
    check "beside the installed package, the build's LV2 tests failed or did not load the build's bundles"
fi

# Hestrel Studio's menu entry as the desktop reads it.
desktop-file-validate "$work/root/usr/share/applications/hestrel-studio.desktop" >&2 \
    || check "hestrel-studio.desktop does not validate"

lintian --tag-display-limit 0 "$deb" > "$work/lintian.log" 2>&1 || true
if grep -q '^E:' "$work/lintian.log"; then
    grep '^E:' "$work/lintian.log" >&2
    check "lintian reports errors"
fi

[[ $failures -eq 0 ]] || { echo "package-test: $failures failure(s)" >&2; exit 1; }
echo "package-test: beside the installed package, $(tail -1 "$work/installed.log")"
echo "package-test: $(basename "$deb") checked; lintian: $(grep -c '^W:' "$work/lintian.log" || true) warning(s)"
