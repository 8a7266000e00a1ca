#!/usr/bin/env bash
# Run by package-test.sh where the package is installed (in a private mount namespace), with
# copies in /usr/local/lib/lv2, ~/.lv2 and ~/.vst3 too: the installed copies are there, and an
# LV2 host may read them first (hestrel-render then refuses the build's LV2 with one line naming one);
# yet the LV2 host tests and the two-format render of this build, run as CTest runs them, pass
# and run this build's bundles.
# usage: beside-installed-package.sh BUILD_DIR VST3_BUNDLE LV2_BUNDLE WORK_DIR
set -euo pipefail

[[ $# -eq 4 ]] || { echo "usage: beside-installed-package.sh BUILD_DIR VST3_BUNDLE LV2_BUNDLE WORK_DIR" >&2; exit 2; }

build="$1" vst3="$2" lv2="$3" work="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"
hideInstalledLv2="$root/tests/common/hide-installed-lv2.sh"
fail() { echo "beside-installed-package: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"

for installed in /usr/lib/lv2/Hestrel.lv2 /usr/local/lib/lv2/Hestrel.lv2 "$HOME/.lv2/Hestrel.lv2" \
                 /usr/lib/vst3/Hestrel.vst3 "$HOME/.vst3/Hestrel.vst3" /usr/bin/hestrel-render; do
    [[ -e "$installed" ]] || fail "$installed is not installed"
done

sox -n -r 48000 -b 16 -c 1 "$work/mic.wav" synth 0.2 sine 440 vol 0.1
# Which of several bundles with one identity lilv keeps depends on their paths: the installed
# hestrel-render either runs the build's bundle (its own check found no other copy loaded) or
# refuses it with one line naming the installed copy that would run instead; never anything else.
if ! hestrel-render --plugin "$lv2" --out "$work/refused" "$work/mic.wav" > /dev/null 2> "$work/refusal.log"; then
    # (JUCE and its LV2 library print lines of their own; the tool's is one.)
    [[ "$(grep -c '^hestrel-render:' "$work/refusal.log")" -eq 1 ]] \
        && grep -q "^hestrel-render: .* loaded [^ ]*/lv2/Hestrel.lv2/libHestrel.so instead of $lv2/libHestrel.so" "$work/refusal.log" \
        || fail "the installed hestrel-render's refusal is not one line naming an installed copy: $(cat "$work/refusal.log")"
fi

bash "$hideInstalledLv2" "$build/tests/host/hestrel_host_tests" --gtest_brief=1 "--plugin=$lv2" "--other-format=$vst3" \
    > "$work/host-lv2.log" 2>&1 || { cat "$work/host-lv2.log" >&2; fail "the LV2 host tests failed"; }
grep -qF "ran from $lv2/libHestrel.so" "$work/host-lv2.log" \
    || fail "the LV2 host tests did not run $lv2: $(tail -1 "$work/host-lv2.log")"

bash "$hideInstalledLv2" bash "$root/tests/formats/render-both-formats.sh" "$build/tools/hestrel-render" \
    "$vst3" "$lv2" "$work/formats" || fail "the two-format render failed"

echo "beside-installed-package: $(tail -1 "$work/host-lv2.log")"
