#!/usr/bin/env bash
# Hestrel Studio against hestrel-render: a render of the podcast preset (--auto --mix --balance
# --loudness -16) started from the window and by the command line, in turn, on a synthetic
# session of mono 24-bit 48 kHz tracks made here with sox (deleted again), with the longest
# stall of the window's message thread while it renders. Build Release first.
#
#   benchmarks/studio-benchmark.sh BUILD_DIR WORK_DIR [RUNS] [TRACKSxMINUTES]
#
# Defaults: 3 runs of 4x30. Prints one Markdown table row.
set -euo pipefail

fail() { echo "studio-benchmark: error: $*" >&2; exit 2; }

[[ $# -ge 2 ]] || fail "usage: benchmarks/studio-benchmark.sh BUILD_DIR WORK_DIR [RUNS] [TRACKSxMINUTES]"
[[ -d "$1" ]] || fail "no build in $1"
build="$(cd "$1" && pwd)"; mkdir -p "$2"; work="$(cd "$2" && pwd)"; runs="${3:-3}"; shape="${4:-4x30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
bundle="$build/Hestrel_artefacts/${config:-Release}/VST3/Hestrel.vst3"
benchmark="$build/benchmarks/hestrel_studio_benchmark"

[[ -x "$benchmark" ]] || fail "$benchmark is not built (cmake --build $build --target hestrel_studio_benchmark)"
[[ -x "$build/tools/hestrel-render" ]] || fail "$build/tools/hestrel-render is not built"
[[ -d "$bundle" ]] || fail "no plug-in bundle at $bundle"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number, not $runs"
[[ "$shape" =~ ^([0-9]+)x([0-9]+)$ ]] || fail "the session looks like TRACKSxMINUTES, not $shape"
tracks="${BASH_REMATCH[1]}"; minutes="${BASH_REMATCH[2]}"

session="$work/session"
trap 'rm -rf "$session"' EXIT
rm -rf "$session"; mkdir -p "$session"
files=()

# As benchmarks/render-benchmark.sh makes them: one talker per track, pink noise under a slow tremolo.
for ((t = 1; t <= tracks; t++)); do
    sox -R -D -V1 -n -r 48000 -b 24 -c 1 "$session/t$t.wav" synth "$((minutes * 60))" pinknoise \
        tremolo "0.$((t + 10))" 95 vol "0.$((t % 4 + 2))"
    files+=("$session/t$t.wav")
done

bash "$root/tests/window/with-xvfb.sh" "$benchmark" "--tool=$build/tools/hestrel-render" "--plugin=$bundle" \
    "--work=$work" "--runs=$runs" "${files[@]}"
