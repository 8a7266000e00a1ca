#!/usr/bin/env bash
# Builds the plug-in (VST3 and LV2) and hestrel-render (Release, without the tests) in
# build/release, installs Hestrel.vst3 into ~/.vst3 and Hestrel.lv2 into ~/.lv2, then renders the
# demo podcast session through the installed VST3 in build/demo and prints the report.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"

bash "$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DHESTREL_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target Hestrel_VST3 Hestrel_LV2 hestrel-render hestrel-studio

bundle="$build/Hestrel_artefacts/Release/VST3/Hestrel.vst3"
installed="$HOME/.vst3/Hestrel.vst3"
lv2Bundle="$build/Hestrel_artefacts/Release/LV2/Hestrel.lv2"
lv2Installed="$HOME/.lv2/Hestrel.lv2"
lv2Uri="$(sed -n 's/.*hestrelLv2Uri = "\([^"]*\)".*/\1/p' "$root/source/identity/HestrelIdentity.h")"

# Replaces only earlier Hestrel bundles, never anything else of the user's.
if [ -e "$installed" ] && [ ! -f "$installed/Contents/$(uname -m)-linux/Hestrel.so" ]; then
    echo "build: $installed exists but is not a Hestrel bundle; not replacing it" >&2
    exit 1
fi
if [ -e "$lv2Installed" ] && ! grep -qF "<$lv2Uri>" "$lv2Installed/manifest.ttl" 2>/dev/null; then
    echo "build: $lv2Installed exists but is not a Hestrel bundle; not replacing it" >&2
    exit 1
fi
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$installed" "$lv2Installed"
cp -R "$bundle" "$installed"
cp -R "$lv2Bundle" "$lv2Installed"
echo "Installed $installed and $lv2Installed"

bash "$root/scripts/demo.sh" "$build/tools/hestrel-render" "$installed" "$root/build/demo"
