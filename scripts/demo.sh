#!/usr/bin/env bash
# The main job's demo: builds the three-talker demo session twice (as recorded in a prepared
# studio, and --unmatched: one mic 10 dB low, one with preamp hiss), cleans each through Hestrel
# with hestrel-render at its defaults and with --auto, and prints the quality reports.
#
#   scripts/demo.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [--update-docs]
#
# WORK_DIR gets session/ (the demo multitrack and its components), hestrel-out/ (the cleaned
# tracks, gains.csv, gains.png), hestrel-out-auto/ (the same with --auto), and the same three for
# the unmatched session with the suffix -unmatched; all are the demo's own and are rebuilt on
# every run. --update-docs also copies both sessions' gains.png to docs/ (the README shows them).
set -euo pipefail

fail() { echo "demo.sh: error: $*" >&2; exit 2; }

[[ $# -eq 3 || ( $# -eq 4 && "${4:-}" == "--update-docs" ) ]] \
    || fail "usage: scripts/demo.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [--update-docs]"

render="$1"
bundle="$2"
work="$3"
here="$(cd "$(dirname "$0")" && pwd)"

[[ -f "$render" && -x "$render" ]] || fail "hestrel-render not found or not executable: $render"
report="$(dirname "$render")/hestrel-report"
[[ -f "$report" && -x "$report" ]] || fail "hestrel-report not found next to hestrel-render: $report"
[[ -d "$bundle" ]] || fail "plug-in bundle not found: $bundle"
[[ -n "$work" && ! -e "$work" || -d "$work" ]] || fail "work dir is not a directory: $work"

mkdir -p "$work"

# One session: build it, render it both ways, report.
run_session() {
    local suffix="$1" title="$2"
    shift 2
    local session="$work/session$suffix" out="$work/hestrel-out$suffix" auto="$work/hestrel-out$suffix-auto"

    "$here/make-demo-session.sh" "$session" "$@"

    echo "rendering the demo session$suffix through $bundle, at the defaults and with --auto"
    "$render" --plugin "$bundle" --out "$out" --force "$session"/mic1.wav "$session"/mic2.wav "$session"/mic3.wav
    "$render" --auto --plugin "$bundle" --out "$auto" --force "$session"/mic1.wav "$session"/mic2.wav "$session"/mic3.wav

    echo
    echo "quality report ($title):"
    echo
    "$report" "$session" "$out" --auto "$auto" | tee "$work/report$suffix.md"
    echo
    echo "plots: $out/gains.png $auto/gains.png   per-frame data: gains.csv beside them"
    echo
}

run_session "" "demo session, Hestrel at its defaults and with --auto"
run_session "-unmatched" "the same session recorded unmatched: mic2 10 dB low, hiss on mic3" --unmatched

if [[ "${4:-}" == "--update-docs" ]]; then
    cp "$work/hestrel-out/gains.png" "$here/../docs/gains.png"
    cp "$work/hestrel-out-unmatched-auto/gains.png" "$here/../docs/gains-unmatched-auto.png"
    echo "updated docs/gains.png and docs/gains-unmatched-auto.png"
fi
