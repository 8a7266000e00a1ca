#!/usr/bin/env bash
# hestrel-render at session scale: wall time, speed as a multiple of real time and peak resident
# memory, on synthetic sessions of mono 24-bit 48 kHz tracks made here with sox (and deleted
# again). Build Release first (bash scripts/build.sh, or cmake -DCMAKE_BUILD_TYPE=Release).
#
#   benchmarks/render-benchmark.sh [--interleave] PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [RUNS] [TRACKSxMINUTES ...]
#
# Default cases: 4x30 and 16x30, RUNS (default 3) times each; add e.g. 4x180 16x180 for the
# memory-flatness check (a 16-track 3-hour session needs ~50 GB of disk: inputs and outputs).
# A case ending in "auto" (4x30auto) renders with --auto: the first pass, then the render.
# A case ending in "mix" (4x30mix) also writes the mix; one ending in "loudness" (4x30loudness)
# writes it with --loudness -16: the mix measured, then normalised and limited into place;
# "published" (4x30published) with --auto --balance --loudness -16, "leveled" with --auto --level
# --loudness -16.
# Prints one Markdown table row per case: the median of the runs, their spread (min-max) and the
# highest peak RSS. On a shared machine the wall time depends on what else runs, so the table also
# gives the speed by the CPU time the render itself used (user + system).
#
# By default every run of a case comes before the next case. With --interleave the cases take turns
# (run 1 of each case, then run 2 of each...), with every case's session made first, so that a load
# that comes and goes on the machine falls on all cases alike: the way to compare two cases.
set -euo pipefail

fail() { echo "render-benchmark: error: $*" >&2; exit 2; }

interleave=0
if [[ "${1:-}" == "--interleave" ]]; then
    interleave=1
    shift
fi

[[ $# -ge 3 ]] || fail "usage: benchmarks/render-benchmark.sh [--interleave] PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [RUNS] [TRACKSxMINUTES ...]"
render="$1"; bundle="$2"; work="$3"; shift 3
runs="${1:-3}"; [[ $# -gt 0 ]] && shift
cases=("$@"); [[ ${#cases[@]} -gt 0 ]] || cases=(4x30 16x30)

[[ -x "$render" ]] || fail "hestrel-render not found: $render"
[[ -d "$bundle" ]] || fail "plug-in bundle not found: $bundle"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || fail "RUNS must be a whole number, not $runs"
command -v sox > /dev/null || fail "sox is missing (scripts/setup.sh installs it)"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is missing (apt-get install time)"

mkdir -p "$work"
out="$work/out"
mix="$work/mix.wav"
trap 'rm -rf "$work"/session-* "$work"/times-* "$out" "$mix"' EXIT

# One talker per track: pink noise under a slow tremolo, each at its own rate and level, so the
# instances hand the floor to each other as in a conversation.
make_session() {
    local tracks="$1" minutes="$2" session="$work/session-$1x$2"
    [[ -d "$session" ]] && return
    mkdir -p "$session"
    for ((t = 1; t <= tracks; t++)); do
        sox -R -D -V1 -n -r 48000 -b 24 -c 1 "$session/t$t.wav" synth "$((minutes * 60))" pinknoise \
            tremolo "0.$((t + 10))" 95 vol "0.$((t % 4 + 2))"
    done
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Each case's tracks, minutes, mode (what follows them) and label, by its position in the list.
tracksOf=(); minutesOf=(); modeOf=(); labelOf=()

for wanted in "${cases[@]}"; do
    [[ "$wanted" =~ ^([0-9]+)x([0-9]+)(auto|mix|loudness|published|leveled)?$ ]] \
        || fail "cases look like TRACKSxMINUTES, optionally followed by auto, mix, loudness, published or leveled, not $wanted"
    tracksOf+=("${BASH_REMATCH[1]}"); minutesOf+=("${BASH_REMATCH[2]}"); modeOf+=("${BASH_REMATCH[3]}")
    case "${BASH_REMATCH[3]}" in
        auto) labelOf+=("--auto") ;;
        mix) labelOf+=("--mix") ;;
        loudness) labelOf+=("--mix --loudness -16") ;;
        published) labelOf+=("--auto --mix --balance --loudness -16") ;;
        leveled) labelOf+=("--auto --mix --level --loudness -16") ;;
        *) labelOf+=("defaults") ;;
    esac
done

# One run of case i: its wall time, CPU time and peak RSS appended to its file.
run_case() {
    local i="$1" mode wall user system kb
    case "${modeOf[$i]}" in
        auto) mode=(--auto) ;;
        mix) mode=(--mix "$mix") ;;
        loudness) mode=(--mix "$mix" --loudness -16) ;;
        published) mode=(--auto --mix "$mix" --balance --loudness -16) ;;
        leveled) mode=(--auto --mix "$mix" --level --loudness -16) ;;
        *) mode=() ;;
    esac
    rm -rf "$out" "$mix"
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$render" "${mode[@]}" --plugin "$bundle" --out "$out" \
        "$work/session-${tracksOf[$i]}x${minutesOf[$i]}"/t*.wav > /dev/null
    read -r wall user system kb < "$work/time.txt"
    echo "$wall $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') $kb" >> "$work/times-$i"
}

# Case i's table row, from its runs.
report_case() {
    local i="$1" tracks="${tracksOf[$1]}" minutes="${minutesOf[$1]}"
    local seconds=$((minutes * 60)) walls cpus
    walls=$(cut -d ' ' -f 1 "$work/times-$i"); cpus=$(cut -d ' ' -f 2 "$work/times-$i")
    awk -v t="$tracks" -v m="$minutes" -v mode="${labelOf[$i]}" -v n="$runs" \
        -v w="$(median <<< "$walls")" -v lo="$(sort -g <<< "$walls" | head -1)" -v hi="$(sort -g <<< "$walls" | tail -1)" \
        -v c="$(median <<< "$cpus")" -v clo="$(sort -g <<< "$cpus" | head -1)" -v chi="$(sort -g <<< "$cpus" | tail -1)" \
        -v s="$seconds" -v kb="$(cut -d ' ' -f 3 "$work/times-$i" | sort -g | tail -1)" 'BEGIN {
            printf "| %d | %s | %s | %d | %.1f (%.1f-%.1f) | %.0f (%.0f-%.0f) | %.0f (%.0f-%.0f) | %.0f |\n",
                   t, (m >= 60 ? sprintf("%g h", m / 60) : m " min"), mode, n, w, lo, hi, s / w, s / hi, s / lo,
                   s / c, s / chi, s / clo, kb / 1024 }'
}

echo "| tracks | length | mode | runs | wall time (s), median (min-max) | x real time by wall time, median (min-max) | x real time by CPU time, median (min-max) | peak RSS (MB), max |"
echo "| ---: | ---: | --- | ---: | ---: | ---: | ---: | ---: |"

rm -f "$work"/times-*

if ((interleave)); then
    for i in "${!cases[@]}"; do make_session "${tracksOf[$i]}" "${minutesOf[$i]}"; done

    for ((r = 1; r <= runs; r++)); do
        for i in "${!cases[@]}"; do run_case "$i"; done
    done

    for i in "${!cases[@]}"; do report_case "$i"; done
else
    for i in "${!cases[@]}"; do
        make_session "${tracksOf[$i]}" "${minutesOf[$i]}"
        for ((r = 1; r <= runs; r++)); do run_case "$i"; done
        report_case "$i"
        rm -rf "$work"/session-*
    done
fi
