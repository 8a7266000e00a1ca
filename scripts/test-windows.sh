#!/usr/bin/env bash
# Tests the Windows build under Wine (64-bit, in a Wine prefix of its own, build/windows/wine):
#
#   1. the host tests, cross-built, against the Windows Hestrel.vst3;
#   2. the demo session rendered by the Windows hestrel-render.exe through the Windows bundle,
#      compared with the same render on Linux (the Linux hestrel-render and bundle of LINUX_BUILD);
#   3. a mix published by it (--auto --balance --loudness -16), its loudness and true peak read
#      by ffmpeg;
#   4. hestrel-studio.exe, its window on a private X screen, rendering the demo session with its
#      default choices through the bundle installed in the prefix (C:\Program Files\Common
#      Files\VST3), compared byte for byte with hestrel-render.exe given the same options.
#
#   bash scripts/test-windows.sh [--no-build] [LINUX_BUILD]   (default: build/debug, as scripts/test.sh makes it)
#
# Builds the Windows side first (scripts/build-windows.sh) unless --no-build (scripts/test.sh
# builds it as a part of its own, to time it apart); the Linux build must exist. Run by
# scripts/test.sh, after the Linux tests.
#
# Wine runs without a question: no Mono or Gecko installer is offered, a crash ends the program
# instead of opening Wine's debugger, and every Wine program is bounded in time. The prefix's
# graphics driver is Wine's null driver, so that the command-line programs need no display; the
# window, which cannot start without one, runs in a Wine desktop of its own with Wine's X11
# driver, on an Xvfb screen of its own (tests/window/with-xvfb.sh). Any failure ends the script
# with one line saying why, as "test-windows.sh: error: ...".
set -Eeuo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "test-windows.sh: error: $*" >&2; exit 2; }
# A command that fails without a message of its own still ends the script with one line.
trap 'fail "line $LINENO: '"'"'$BASH_COMMAND'"'"' failed"' ERR

usage="usage: scripts/test-windows.sh [--no-build] [LINUX_BUILD]"
build_first=1
if [[ "${1:-}" == --no-build ]]; then
    build_first=0
    shift
fi
[[ "${1:-}" != -* ]] || fail "unknown option '$1' ($usage)"
[[ $# -le 1 ]] || fail "too many arguments ($usage)"
linux_build="${1:-$root/build/debug}"
[[ -d "$linux_build" ]] || fail "no Linux build at '$linux_build' (run scripts/test.sh or scripts/build.sh first)"
linux_build="$(cd "$linux_build" && pwd)"

linux_render="$linux_build/tools/hestrel-render"
linux_bundle="$(find "$linux_build/Hestrel_artefacts" -maxdepth 3 -type d -name Hestrel.vst3 2>/dev/null | head -n 1)"
[[ -x "$linux_render" ]] || fail "'$linux_render' is not built"
[[ -n "$linux_bundle" ]] || fail "no Hestrel.vst3 under '$linux_build/Hestrel_artefacts'"

for tool in wine wineboot wineserver timeout cmp sox Xvfb xprop; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (run scripts/setup.sh --windows)"
done

if [[ $build_first == 1 ]]; then
    bash "$root/scripts/build-windows.sh" || fail "the Windows cross-build failed (scripts/build-windows.sh, above)"
fi

windows="$root/build/windows"
bundle="$windows/hestrel/Hestrel_artefacts/Release/VST3/Hestrel.vst3"
windows_render="$windows/hestrel/tools/hestrel-render.exe"
windows_studio="$windows/hestrel/tools/hestrel-studio.exe"
windows_host_tests="$windows/hestrel/tests/host/hestrel_host_tests.exe"
for built in "$bundle/Contents/x86_64-win/Hestrel.vst3" "$windows_render" "$windows_studio" "$windows_host_tests"; do
    [[ -f "$built" ]] || fail "'$built' is not built (run scripts/build-windows.sh)"
done

# A prefix of the project's own, so the user's ~/.wine is left alone; no Mono or Gecko prompts,
# no debugger waiting on a crash, no sound drivers (the window's player says it has no device),
# no debug output, no X display: Wine's null graphics driver.
export WINEPREFIX="$windows/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d;winealsa.drv,winepulse.drv,wineoss.drv=d"
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY

# Each Wine program gets a time limit (wine_timeout=N run_wine ... for another), so that a dialog
# waiting for an answer that never comes fails the run instead of hanging it; what it leaves
# running in the prefix is stopped with it.
wine_timeout=900
run_wine ()
{
    local what="$1" status=0
    shift
    timeout --kill-after=30 "$wine_timeout" "$@" || status=$?
    if [[ $status == 124 || $status == 137 ]]; then
        wineserver -k 2>/dev/null || true
        fail "$what: still running after ${wine_timeout} s under Wine, stopped"
    fi
    return "$status"
}

# The prefix is ready once the null driver is set in it: a prefix whose set-up was cut short is
# made again.
ready="$WINEPREFIX/.hestrel-headless"
if [[ ! -f "$ready" ]]; then
    echo "test-windows.sh: creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    run_wine "creating the Wine prefix (wineboot --init)" wineboot --init >"$windows/wineboot.log" 2>&1 \
        || { cat "$windows/wineboot.log" >&2; fail "wineboot --init could not create the Wine prefix $WINEPREFIX"; }
    run_wine "setting Wine's null graphics driver" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f \
        >>"$windows/wineboot.log" 2>&1 \
        || { cat "$windows/wineboot.log" >&2; fail "could not set Wine's null graphics driver in $WINEPREFIX"; }
    run_wine "waiting for the Wine server" wineserver --wait
    touch "$ready"
fi

# Wine sees this machine's root as drive Z:.
windows_path() { echo "Z:${1//\//\\}"; }

echo "test-windows.sh: host tests under Wine"
run_wine "the host tests" wine "$windows_host_tests" --gtest_brief=1 "--plugin=$(windows_path "$bundle")" \
    || fail "the host tests failed under Wine (hestrel_host_tests.exe, above)"

echo "test-windows.sh: the demo session rendered on Windows (Wine) and on Linux"
work="$windows/demo"
rm -rf "$work"
mkdir -p "$work"
bash "$root/scripts/make-demo-session.sh" "$work/session" >/dev/null

mics=(mic1 mic2 mic3)
linux_inputs=()
windows_inputs=()
for mic in "${mics[@]}"; do
    linux_inputs+=("$work/session/$mic.wav")
    windows_inputs+=("$(windows_path "$work/session/$mic.wav")")
done

"$linux_render" --plugin "$linux_bundle" --out "$work/linux" "${linux_inputs[@]}" >"$work/linux.log" 2>&1 \
    || { cat "$work/linux.log" >&2; fail "the Linux render failed"; }

run_wine "the Windows render" wine "$windows_render" --plugin "$(windows_path "$bundle")" --out "$(windows_path "$work/windows")" \
    "${windows_inputs[@]}" >"$work/windows.log" 2>&1 || { cat "$work/windows.log" >&2; fail "the Windows render failed"; }

# Same length, same header and the same gains.csv; the samples within rounding: the largest
# difference must stay below -140 dBFS, under one step of 24-bit audio (the two builds use
# different compilers and maths libraries, so float rounding may differ in the last bits).
cmp -s "$work/linux/gains.csv" "$work/windows/gains.csv" || fail "gains.csv differs between the Windows and the Linux render"

for mic in "${mics[@]}"; do
    linux_out="$work/linux/$mic-hestrel.wav"
    windows_out="$work/windows/$mic-hestrel.wav"
    [[ -f "$windows_out" ]] || fail "the Windows render wrote no $mic-hestrel.wav"
    [[ "$(stat -c %s "$linux_out")" == "$(stat -c %s "$windows_out")" ]] || fail "$mic-hestrel.wav differs in length"

    if cmp -s "$linux_out" "$windows_out"; then
        echo "  $mic: the same bytes as on Linux"
        continue
    fi

    first="$( (cmp "$linux_out" "$windows_out" || true) | awk '{ print $5 }' | tr -d ,)"
    [[ "$first" -gt 44 ]] || fail "$mic-hestrel.wav: the headers differ (byte $first)"

    peak="$(sox -m -v 1 "$linux_out" -v -1 "$windows_out" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')"
    echo "  $mic: largest sample difference from Linux $peak dBFS"
    awk -v peak="$peak" 'BEGIN { exit !(peak == "-inf" || peak + 0 < -140) }' \
        || fail "$mic-hestrel.wav differs from the Linux render by $peak dBFS (limit -140)"
done

echo "test-windows.sh: a published mix (--balance --loudness -16) rendered on Windows (Wine), read by ffmpeg"
run_wine "the Windows render of a published mix" wine "$windows_render" --plugin "$(windows_path "$bundle")" --out "$(windows_path "$work/published")" \
    --auto --balance --loudness -16 --mix "$(windows_path "$work/published-mix.wav")" "${windows_inputs[@]}" \
    >"$work/published.log" 2>&1 || { cat "$work/published.log" >&2; fail "the Windows render of a published mix failed"; }
[[ -f "$work/published/mix-loudness.json" ]] || fail "the Windows render of a published mix wrote no mix-loudness.json"

command -v ffmpeg >/dev/null || fail "ffmpeg is not installed (run scripts/setup.sh)"
ffmpeg -hide_banner -nostats -i "$work/published-mix.wav" -af ebur128=peak=true -f null - >"$work/published-ffmpeg.log" 2>&1 \
    || { cat "$work/published-ffmpeg.log" >&2; fail "ffmpeg could not read the published mix"; }

# The summary at the end of ffmpeg's log: "I: -16.0 LUFS" and, under "True peak:", "Peak: -1.1 dBFS".
integrated="$(awk '/Integrated loudness:/ { section = 1 } section && $1 == "I:" { print $2; exit }' "$work/published-ffmpeg.log")"
true_peak="$(awk '/True peak:/ { section = 1 } section && $1 == "Peak:" { print $2; exit }' "$work/published-ffmpeg.log")"
echo "  ffmpeg reads the published mix at $integrated LUFS, true peak $true_peak dBFS"
awk -v i="$integrated" 'BEGIN { exit !(i != "" && i + 0 >= -16.5 && i + 0 <= -15.5) }' \
    || fail "the published mix reads $integrated LUFS in ffmpeg, not -16 (within 0.5)"
awk -v p="$true_peak" 'BEGIN { exit !(p != "" && p + 0 <= -1.0) }' \
    || fail "the published mix's true peak reads $true_peak dBFS in ffmpeg, above the -1 dBTP ceiling"

echo "test-windows.sh: hestrel-studio.exe's window (Wine, on its own X screen) rendering the demo session, against hestrel-render.exe"
# Both use the default bundle, installed where a Windows user unzips it.
installed_vst3="$WINEPREFIX/drive_c/Program Files/Common Files/VST3"
mkdir -p "$installed_vst3"
rm -rf "$installed_vst3/Hestrel.vst3"
cp -R "$bundle" "$installed_vst3/"

# --test-render adds the files, keeps the window's default choices with the outputs in the
# folder given, presses Render and quits when the job ends, printing the window's status line.
# Wine's explorer runs it in a desktop with the X11 driver; it returns explorer's exit code, so
# the status line tells whether it rendered.
wine_timeout=300 run_wine "hestrel-studio.exe" bash "$root/tests/window/with-xvfb.sh" \
    wine explorer /desktop=hestrel-studio-test,1024x768,x11 "$windows_studio" --test-render "$(windows_path "$work/studio")" \
    "${windows_inputs[@]}" >"$work/studio.log" 2>&1 || { cat "$work/studio.log" >&2; fail "hestrel-studio.exe could not be run under Wine"; }
grep -q '^hestrel-studio: Done' "$work/studio.log" || { cat "$work/studio.log" >&2
    fail "hestrel-studio.exe did not render the demo session under Wine: $(grep -m 1 '^hestrel-studio: ' "$work/studio.log" || echo 'it said nothing')"; }

# The window's default choices, as hestrel-render's options: clean automatically, a balanced
# WAV mix at the Podcast stereo preset (-16 LUFS) under a -1 dBTP ceiling.
mkdir -p "$work/studio-cli"
run_wine "hestrel-render.exe with the window's choices" wine "$windows_render" --auto --mix "$(windows_path "$work/studio-cli/mix.wav")" --balance \
    --loudness -16 --true-peak -1 --out "$(windows_path "$work/studio-cli")" "${windows_inputs[@]}" >"$work/studio-cli.log" 2>&1 \
    || { cat "$work/studio-cli.log" >&2; fail "hestrel-render.exe with the window's choices failed"; }

from_window="$(cd "$work/studio" && find . -type f | sort)"
[[ "$from_window" == "$(cd "$work/studio-cli" && find . -type f | sort)" ]] \
    || fail "hestrel-studio.exe wrote other files than hestrel-render.exe: $(tr '\n' ' ' <<< "$from_window")"
while read -r written; do
    cmp -s "$work/studio/$written" "$work/studio-cli/$written" || fail "hestrel-studio.exe's ${written#./} differs from hestrel-render.exe's"
done <<< "$from_window"
echo "  the same $(wc -l <<< "$from_window") files, byte for byte: $(tr '\n' ' ' <<< "${from_window//.\//}")"

echo "test-windows.sh: passed"
