#!/usr/bin/env bash
# The quality of hestrel-render, at its defaults and with --auto, over a set of varied test
# sessions (scripts/make-test-session.py: 2 to 6 talkers, unequal preamps, hiss or hum on one
# mic, bleed with a room tail, 16-bit, 24-bit and float files), against the tuned noise gate
# and the oracle gate. Writes the table to benchmarks/QUALITY.md (or OUT_FILE).
#
#   benchmarks/quality-sweep.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [SEEDS] [OUT_FILE]
#
# SEEDS: a space-separated list (default "1 2 3 4 5 6 7 8 9 10"). Seed 0 builds a session whose
# mics are matched and quiet; every other seed picks its own conditions.
set -euo pipefail

fail() { echo "quality-sweep.sh: error: $*" >&2; exit 2; }

[[ $# -ge 3 && $# -le 5 ]] || fail "usage: benchmarks/quality-sweep.sh PATH/TO/hestrel-render PATH/TO/Hestrel.vst3 WORK_DIR [SEEDS] [OUT_FILE]"

render="$1"
bundle="$2"
work="$3"
seeds="${4:-1 2 3 4 5 6 7 8 9 10}"
here="$(cd "$(dirname "$0")" && pwd)"
out_file="${5:-$here/QUALITY.md}"
report="$(dirname "$render")/hestrel-report"

[[ -x "$render" ]] || fail "hestrel-render not found or not executable: $render"
[[ -x "$report" ]] || fail "hestrel-report not found next to hestrel-render: $report"
[[ -d "$bundle" ]] || fail "plug-in bundle not found: $bundle"
mkdir -p "$work"

formats=(float 16 24)
noises=(hiss hum)
table="$work/quality.md"
{
    echo "| session | method | SBI total (dB) | oracle SBI (dB) | direct kept total (dB) | worst mic direct (dB) | onset kept total (dB) | worst mic own turns open (%) |"
    echo "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"
} > "$table"

for seed in $seeds; do
    session="$work/session-$seed"
    rm -rf "$session" "$work/out-$seed" "$work/auto-$seed"

    if [[ "$seed" == 0 ]]; then
        description=$("$here/../scripts/make-test-session.py" "$session" --seed 0 --talkers 3 --matched)
    else
        description=$("$here/../scripts/make-test-session.py" "$session" --seed "$seed" \
            --format "${formats[seed % 3]}" --noise "${noises[seed % 2]}")
    fi

    echo "$description"
    mics=("$session"/mic*.wav)
    "$render" --plugin "$bundle" --out "$work/out-$seed" "${mics[@]}" > /dev/null
    "$render" --auto --plugin "$bundle" --out "$work/auto-$seed" "${mics[@]}" > "$work/auto-$seed.log"
    "$report" "$session" "$work/out-$seed" --auto "$work/auto-$seed" > "$work/report-$seed.md"

    # Summarise each method's rows: totals, and the worst mic for direct kept and turns open.
    label=$(echo "$description" | sed -E 's/^test session: [^ ]+ \((.*)\)$/\1/')
    awk -F'|' -v label="seed $seed: $label" '
        function trim(s) { gsub(/^ +| +$/, "", s); return s }
        NR > 2 && NF > 7 {
            method = trim($2); mic = trim($3)
            if (mic == "**total**") { sbi[method] = trim($7); direct[method] = trim($5); onset[method] = trim($6); order[++n] = method }
            else {
                if (!(method in worstDirect) || trim($5) + 0 < worstDirect[method] + 0) worstDirect[method] = trim($5)
                if (!(method in worstOpen) || trim($8) + 0 < worstOpen[method] + 0) worstOpen[method] = trim($8)
            }
        }
        END {
            for (i = 1; i <= n; ++i) {
                m = order[i]
                if (m == "no processing" || m == "oracle gate") continue
                printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", label, m, sbi[m], sbi["oracle gate"], direct[m], worstDirect[m], onset[m], worstOpen[m]
            }
        }' "$work/report-$seed.md" >> "$table"
done

{
    echo "# Quality over varied test sessions"
    echo
    echo "Made by \`benchmarks/quality-sweep.sh\` on $(date -u +%Y-%m-%d) with seeds: $seeds."
    echo "Each session is built by \`scripts/make-test-session.py\` (the seed picks the talkers, voices,"
    echo "texts, preamp gains, bleed paths and which mic is noisy); SBI is the signal-to-bleed improvement."
    echo "Targets for --auto: SBI within 3 dB of the oracle gate, direct kept >= -1 dB in total and"
    echo ">= -2 dB on every mic, onset kept >= -1.5 dB in total, every mic open >= 85 % of its talker's turns."
    echo
    cat "$table"
} > "$out_file"

cat "$out_file"
