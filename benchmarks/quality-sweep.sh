#!/usr/bin/env bash
# The quality of hestrel-render, at its defaults and with --auto, over a set of varied test
# sessions (scripts/make-test-session.py: 2 to 8 talkers, unequal preamps, hiss or hum, 16-bit,
# 24-bit and float files; dry, with bleed through a short tail, recorded in a simulated meeting
# room, or in a live room with low margins), against the tuned noise gate, the oracle gate and the
# ideal frame gate. Writes the tables, one per kind of session, to benchmarks/QUALITY.md (or OUT_FILE).
#
#   benchmarks/quality-sweep.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [SEEDS] [OUT_FILE]
#
# SEEDS: a space-separated list (default "1 2 3 4 5 6 7 8 9 10 r1 r2 r3 r4 r5 k1 k2 k3 k4 k5"); a
# seed written rN builds seed N's conversation and preamps in a room (--room), kN seed N's
# conversation in a live room where each talker's mic stands only 2 to 7 dB above the others
# (--room --low-margin). Seed 0 (and r0, k0) builds a session whose mics are matched and quiet;
# every other seed picks its own conditions, 2 to 6 talkers among them; a suffix tT asks for T
# talkers (2 to 8), for example 21t8, r21t8 and k21t8 for eight.
set -euo pipefail

fail() { echo "quality-sweep.sh: error: $*" >&2; exit 2; }

[[ $# -ge 3 && $# -le 5 ]] || fail "usage: benchmarks/quality-sweep.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [SEEDS] [OUT_FILE]"

render="$1"
bundle="$2"
work="$3"
seeds="${4:-1 2 3 4 5 6 7 8 9 10 r1 r2 r3 r4 r5 k1 k2 k3 k4 k5}"
here="$(cd "$(dirname "$0")" && pwd)"
out_file="${5:-$here/QUALITY.md}"
report="$(dirname "$render")/hestrel-report"

[[ -x "$render" ]] || fail "hestrel-render not found or not executable: $render"
[[ -x "$report" ]] || fail "hestrel-report not found next to hestrel-render: $report"
[[ -d "$bundle" ]] || fail "plug-in bundle not found: $bundle"
for seed in $seeds; do
    [[ "$seed" =~ ^[rk]?[0-9]+(t[2-8])?$ ]] \
        || fail "a seed is a number, rN for a session in a room or kN for one with low margins, each optionally followed by tT for T talkers: $seed"
done
mkdir -p "$work"

formats=(float 16 24)
noises=(hiss hum)
dry_table="$work/quality-dry.md"
room_table="$work/quality-room.md"
low_margin_table="$work/quality-low-margin.md"
for table in "$dry_table" "$room_table" "$low_margin_table"; do
    {
        echo "| session | method | SBI total (dB) | oracle SBI (dB) | ideal frame gate SBI (dB) | direct kept total (dB) | worst mic direct (dB) | direct kept in overlaps total (dB) | worst mic in overlaps (dB) | onset kept total (dB) | worst mic own turns open (%) | noise jumps / min |"
        echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
    } > "$table"
done

for token in $seeds; do
    seed="${token#[rk]}"
    talkers=()
    if [[ "$seed" == *t* ]]; then
        talkers=(--talkers "${seed#*t}")
        seed="${seed%t*}"
    fi
    room=()
    table="$dry_table"
    if [[ "$token" == r* ]]; then
        room=(--room)
        table="$room_table"
    elif [[ "$token" == k* ]]; then
        room=(--room --low-margin)
        table="$low_margin_table"
    fi

    session="$work/session-$token"
    rm -rf "$session" "$work/out-$token" "$work/auto-$token"

    if [[ "$seed" == 0 ]]; then
        description=$("$here/../scripts/make-test-session.py" "$session" --seed 0 --talkers "${talkers[1]:-3}" --matched "${room[@]}")
    else
        description=$("$here/../scripts/make-test-session.py" "$session" --seed "$seed" \
            --format "${formats[seed % 3]}" --noise "${noises[seed % 2]}" "${talkers[@]}" "${room[@]}")
    fi

    echo "$description"
    mics=("$session"/mic*.wav)
    "$render" --plugin "$bundle" --out "$work/out-$token" "${mics[@]}" > /dev/null
    "$render" --auto --plugin "$bundle" --out "$work/auto-$token" "${mics[@]}" > "$work/auto-$token.log"
    "$report" "$session" "$work/out-$token" --auto "$work/auto-$token" > "$work/report-$token.md"

    # Summarise each method's rows: totals, the worst mic for direct kept (over the whole turns and
    # within overlaps, "n/a" where the report has none) and turns open, and the session's noise
    # jumps from the report's second table.
    label=$(echo "$description" | sed -E 's/^test session: [^ ]+ \((.*)\)$/\1/')
    awk -F'|' -v label="seed $token: $label" '
        function trim(s) { gsub(/^ +| +$/, "", s); return s }
        NR > 2 && NF > 7 {
            method = trim($2); mic = trim($3)
            if (mic == "**total**") { sbi[method] = trim($7); direct[method] = trim($5); onset[method] = trim($6); overlap[method] = trim($9); order[++n] = method }
            else {
                if (!(method in worstDirect) || trim($5) + 0 < worstDirect[method] + 0) worstDirect[method] = trim($5)
                if (!(method in worstOpen) || trim($8) + 0 < worstOpen[method] + 0) worstOpen[method] = trim($8)
                if (trim($9) != "n/a" && (!(method in worstOverlap) || trim($9) + 0 < worstOverlap[method] + 0)) worstOverlap[method] = trim($9)
            }
        }
        NF == 4 && trim($2) != "method" && trim($2) != "---" { jumps[trim($2)] = trim($3) }
        END {
            for (i = 1; i <= n; ++i) {
                m = order[i]
                if (m == "no processing" || m == "oracle gate" || m == "ideal frame gate") continue
                printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", label, m, sbi[m], sbi["oracle gate"], sbi["ideal frame gate"],
                       direct[m], worstDirect[m], overlap[m], (m in worstOverlap) ? worstOverlap[m] : "n/a", onset[m], worstOpen[m], jumps[m]
            }
        }' "$work/report-$token.md" >> "$table"
done

{
    echo "# Quality over varied test sessions"
    echo
    echo "Made by \`benchmarks/quality-sweep.sh\` on $(date -u +%Y-%m-%d) with seeds: $seeds."
    echo "Each session is built by \`scripts/make-test-session.py\` (the seed picks the talkers, voices,"
    echo "texts, preamp gains, bleed paths and which mic is noisy); SBI is the signal-to-bleed improvement."
    echo "Targets for --auto: SBI at least the oracle gate's, noise jumps at most 10 a minute more than the"
    echo "oracle gate's (in each session's report-N.md), direct kept >= -1 dB in total and >= -2 dB on every"
    echo "mic, onset kept >= -1.5 dB in total, every mic open >= 85 % of its talker's turns."
    echo "The ideal frame gate opens each mic in the 10 ms frames where its own talker outweighs its bleed:"
    echo "a second mark, which also shuts the pauses inside a turn. Noise jumps / min counts how often the"
    echo "level of the mics' noise through their gains, summed as in a mix (20 ms frames), jumps by more"
    echo "than 6 dB during speech: closed mics chattering open between another talker's syllables."
    echo "Direct kept in overlaps is the direct kept over only the samples where two or more talkers' turns"
    echo "overlap, where a gate that gives the floor to one talker cuts the other (n/a: no overlaps)."
    echo
    echo "## Dry sessions"
    echo
    echo "Each talker on their own mic as is; the others' bleed 8 to 18 dB down, 2 to 10 ms late, through a short tail."
    echo
    cat "$dry_table"
    echo
    echo "## Sessions in a room"
    echo
    echo "The same seed's conversation and preamps (seed rN) through a simulated shoebox room: every talker into"
    echo "every mic, their own included; one talker leaves their seat and comes back; a low cut on one mic and a"
    echo "presence rise on another; hiss or hum on one or two mics. The RT60 measured back (Schroeder) and the"
    echo "talkers' margins over their bleed are in each session's description."
    echo
    cat "$room_table"
    echo
    echo "## Sessions in a live room with low margins"
    echo
    echo "Seed kN's conversation in a larger, livelier shoebox room (RT60 0.5 to 0.8 s) with the omni mics 35 to"
    echo "50 cm from their talkers, laid out (and the talkers' levels evened) until each talker's own mic stands"
    echo "only 2 to 7 dB above every other talker it hears, measured from the components; one talker leaves their"
    echo "seat and comes back, a low cut on one mic and a presence rise on another. Preamps of its own: a hot mic"
    echo "that is also the loudest mic for a neighbour whose own mic is recorded about 8 dB low, the others 2 to"
    echo "6 dB below the hot one; hiss on the low mic besides the seed's hiss or hum. Each session's description"
    echo "gives the margins and which mics are the loudest for more than their own talker."
    echo
    cat "$low_margin_table"
} > "$out_file"

cat "$out_file"
